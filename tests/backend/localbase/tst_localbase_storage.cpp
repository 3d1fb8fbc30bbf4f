// Storage against a real localbase: upload with and without overwrite, cache-control and
// content type, public and authenticated download, access through row-level security,
// removal by prefixes, listing and the error shapes.

#include "TestHttp.h"

#include <QTcpSocket>
#include <QTest>
#include <QUrl>

class TestLocalbaseStorage : public QObject
{
    Q_OBJECT
private:
    std::optional<TestHttp> http;
    QString token, uid, otherToken;

    HttpResult upload(const QString &bucket, const QString &name, const QByteArray &data, const QString &as,
        Headers extra = {})
    {
        extra.append(qMakePair(QByteArray("Authorization"), "Bearer " + as.toUtf8()));
        return http->send("POST", "/storage/v1/object/" + bucket + '/' + name, data, extra);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        auto info = LocalbaseInfo::load(&error);
        QVERIFY2(info, qPrintable(error));
        http.emplace(*info);
        token = http->signUp(uniqueName("st") + "@lbt.test", "pass-123", {}, &error);
        QVERIFY2(!token.isEmpty(), qPrintable(error));
        uid = http->get("/auth/v1/user", token).object()["id"].toString();
        otherToken = http->signUp(uniqueName("st2") + "@lbt.test", "pass-123", {}, &error);
        QVERIFY(!otherToken.isEmpty());
    }

    void uploadAndPublicUrl()
    {
        const QString name = uid + "/photos/ann smith é.png";
        auto r = upload("lbt_public", name, "first", token,
            { { "x-upsert", "false" }, { "cache-control", "max-age=3600" },
                { "Content-Type", "image/png" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["Key"].toString(), "lbt_public/" + name);
        QVERIFY(!r.object()["Id"].toString().isEmpty());

        r = upload("lbt_public", name, "second", token, { { "Content-Type", "image/png" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("409"));
        QCOMPARE(r.object()["error"].toString(), QStringLiteral("Duplicate"));

        r = upload("lbt_public", name, "third", token,
            { { "x-upsert", "true" }, { "cache-control", "max-age=60" }, { "Content-Type", "image/jpeg" } });
        QCOMPARE(r.status, 200);

        const QString url = "/storage/v1/object/public/lbt_public/" + name;
        r = http->send("GET", url, {}, { { "apikey", "" }, { "Authorization", "" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("third"));
        QCOMPARE(r.header("content-type"), QByteArray("image/jpeg"));
        QCOMPARE(r.header("cache-control"), QByteArray("max-age=60"));
    }

    void multipartUpload()
    {
        const QByteArray b = "----lbtboundary";
        QByteArray body = "--" + b
            + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n30\r\n"
              "--"
            + b
            + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"x.txt\"\r\n"
              "Content-Type: text/csv\r\n\r\na,b\r\n1,2\r\n--"
            + b + "--\r\n";
        auto r = upload("lbt_public", uid + "/form.csv", body, token,
            { { "Content-Type", "multipart/form-data; boundary=" + b } });
        QCOMPARE(r.status, 200);
        r = http->send("GET", "/storage/v1/object/public/lbt_public/" + uid + "/form.csv");
        QCOMPARE(r.body, QByteArray("a,b\r\n1,2"));
        QCOMPARE(r.header("content-type"), QByteArray("text/csv"));
        QCOMPARE(r.header("cache-control"), QByteArray("max-age=30"));
    }

    void privateObjectsFollowPolicies()
    {
        const QString name = uid + "/secret.txt";
        QCOMPARE(upload("lbt_private", name, "mine", token).status, 200);
        auto r = http->get("/storage/v1/object/lbt_private/" + name, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("mine"));
        QCOMPARE(http->get("/storage/v1/object/authenticated/lbt_private/" + name, token).body,
            QByteArray("mine"));
        // another user, and the public URL of a private bucket, see nothing
        r = http->get("/storage/v1/object/lbt_private/" + name, otherToken);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("404"));
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_private/" + name).status, 400);
        // writing into somebody else's folder, or as anon, is refused by the policy
        r = upload("lbt_private", name, "theirs", otherToken, { { "x-upsert", "true" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("403"));
        r = upload("lbt_public", "anon/x.txt", "x", http->info().anonKey);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("403"));
        QCOMPARE(http->get("/storage/v1/object/lbt_private/" + name, token).body, QByteArray("mine"));
    }

    void removeByPrefixes()
    {
        QCOMPARE(upload("lbt_public", uid + "/del/a.txt", "a", token).status, 200);
        QCOMPARE(upload("lbt_public", uid + "/del/b.txt", "b", token).status, 200);
        auto r = http->json("POST", "/storage/v1/object/list/lbt_public",
            QVariantMap { { "prefix", QString(uid + "/del") } }, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 2);
        r = http->json("DELETE", "/storage/v1/object/lbt_public",
            QVariantMap { { "prefixes",
                QVariantList { QString(uid + "/del/a.txt"), QString(uid + "/del/missing.txt") } } },
            token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), uid + "/del/a.txt");
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_public/" + uid + "/del/a.txt").status, 400);
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_public/" + uid + "/del/b.txt").body,
            QByteArray("b"));
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statusCode");
        QTest::newRow("no bucket") << QByteArray("POST") << "/storage/v1/object/lbt_none/x.txt"
                                   << "404";
        QTest::newRow("empty segment") << QByteArray("POST") << "/storage/v1/object/lbt_public/a//x.txt"
                                       << "400";
        QTest::newRow("missing object")
            << QByteArray("GET") << "/storage/v1/object/public/lbt_public/nothing.txt"
            << "404";
        QTest::newRow("prefixes missing") << QByteArray("DELETE") << "/storage/v1/object/lbt_public"
                                          << "400";
    }
    void badRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, statusCode);
        const auto r = http->send(method, path, "{}", { { "Authorization", "Bearer " + token.toUtf8() } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), statusCode);
        QVERIFY(r.object().contains("error"));
        QVERIFY(r.object().contains("message"));
    }

    // ".." segments must never reach the disk; sent on a raw socket because URL classes
    // would resolve them first.
    void dotSegmentsRefused()
    {
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST /storage/v1/object/lbt_public/" + uid.toUtf8()
            + "/%2e%2e/%2e%2e/escape.txt HTTP/1.1\r\n"
              "Host: localhost\r\nAuthorization: Bearer "
            + token.toUtf8()
            + "\r\nContent-Length: 1\r\n"
              "Connection: close\r\n\r\nx");
        QByteArray answer;
        while (!answer.contains("InvalidKey") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        QVERIFY(answer.contains("InvalidKey"));
    }

    void badToken()
    {
        const auto r = http->send(
            "GET", "/storage/v1/object/lbt_private/x", {}, { { "Authorization", "Bearer x.y.z" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("InvalidJWT"));
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseStorage)
#include "tst_localbase_storage.moc"
