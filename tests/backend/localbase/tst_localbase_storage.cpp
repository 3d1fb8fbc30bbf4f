// Storage against a real localbase: upload with and without overwrite, cache-control and
// content type, public and authenticated download, access through row-level security,
// removal by prefixes, listing and the error shapes.

#include "TestHttp.h"

#include <QTcpSocket>
#include <QTest>
#include <QUrl>

// Drives the storage endpoints over HTTP as two freshly signed-up users and compares statuses,
// bodies and headers. QtTest calls initTestCase first, which fills the HTTP client, the tokens and
// the user id that the other slots share. Tests go through upload or formUpload for ordinary
// requests; where the exact bytes on the wire matter they use a plain socket. Objects are stored
// under the first user's id, so a run starts with folders of its own. A refusal is expected as
// HTTP 400, with the finer code as a string inside the JSON body.
class TestLocalbaseStorage : public QObject
{
    Q_OBJECT
private:
    // Empty until initTestCase has loaded the connection data. If that slot fails, QtTest skips
    // the test functions, so they can dereference it without checking.
    std::optional<TestHttp> http;
    // token and uid belong to the same user, and uid is the first folder of that user's keys;
    // otherToken is a second account used to check that access is denied.
    QString token, uid, otherToken;

    // `as` is the bearer token to act with, not a user name. extra is taken by value, so a caller
    // can reuse one header list for several uploads without Authorization entries piling up in it.
    HttpResult upload(const QString &bucket, const QString &name, const QByteArray &data, const QString &as,
        Headers extra = {})
    {
        extra.append(qMakePair(QByteArray("Authorization"), "Bearer " + as.toUtf8()));
        return http->send("POST", "/storage/v1/object/" + bucket + '/' + name, data, extra);
    }
    // A multipart upload as browsers and the JavaScript client send it: the cacheControl
    // field, then the file with its own content type.
    HttpResult formUpload(const QString &name, const QByteArray &cacheControl, const QByteArray &type)
    {
        // The boundary is kept without the two leading dashes: a delimiter in the body is "--"
        // plus this value, and the closing one has "--" after it as well.
        const QByteArray b = "----lbtboundary";
        // cacheControl and type are spliced in byte for byte, so a CR, LF or NUL from a test row
        // reaches the server unescaped.
        const QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
            + cacheControl + "\r\n--" + b
            + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"x.txt\"\r\nContent-Type: " + type
            + "\r\n\r\nform body\r\n--" + b + "--\r\n";
        // This Content-Type describes the form as a whole; the file's own type travels inside its
        // part. Upsert lets the same key be sent again without a duplicate refusal.
        return upload("lbt_public", name, body, token,
            { { "x-upsert", "true" }, { "Content-Type", "multipart/form-data; boundary=" + b } });
    }
    struct RawAnswer
    {
        int status = 0;
        // The lines after the status line, in the order received and trimmed, so a header smuggled
        // in through a value shows up as an entry of its own.
        QList<QByteArray> headerLines;
        QByteArray body;
        // Matches the name in any letter case and returns the first hit. A missing header gives a
        // null array, which the x-injected check relies on.
        QByteArray header(const QByteArray &name) const
        {
            // The colon is part of the comparison, so a longer header name that merely starts the
            // same does not match. For "ETag: x", mid(5) leaves " x" and trimming gives "x".
            for (const QByteArray &l : headerLines)
                if (l.toLower().startsWith(QByteArray(name.toLower() + ':')))
                    return l.mid(name.size() + 1).trimmed();
            return {};
        }
    };
    // Sends the requests on one kept-alive connection and reads the answers as a reader
    // does: head up to the first empty line, then Content-Length bytes of body.
    QList<RawAnswer> onOneConnection(const QList<QString> &paths)
    {
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        // The empty list makes the caller's comparison of the answer count fail, so a failed
        // connection is not mistaken for a pass.
        if (!socket.waitForConnected(5000))
            return {};
        // All requests are written before an answer is read. No Connection: close is sent, so
        // under HTTP/1.1 the connection stays open between them. No credentials are sent either,
        // so the paths must be public.
        for (const QString &path : paths)
            socket.write("GET " + QUrl(path).toEncoded() + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QList<RawAnswer> answers;
        QByteArray buffer;
        (void)QTest::qWaitFor(
            [&] {
                // The lambda is polled while the event loop runs, and that loop moves the socket's
                // data. An answer may come in pieces, so the buffer lives outside the lambda and
                // keeps what is still incomplete.
                buffer += socket.readAll();
                while (true) {
                    const qsizetype end = buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        break;
                    RawAnswer a;
                    // Splitting at LF leaves a CR at the end of each line, which trimmed() removes
                    // below.
                    QList<QByteArray> lines = buffer.left(end).split('\n');
                    // In "HTTP/1.1 200 OK" the code starts at index 9 and is three characters
                    // long.
                    a.status = lines.value(0).mid(9, 3).toInt();
                    for (qsizetype i = 1; i < lines.size(); ++i)
                        a.headerLines << lines[i].trimmed();
                    // Without a Content-Length this is 0 and the body is taken as empty; chunked
                    // answers are not understood here.
                    const qsizetype length = a.header("content-length").toLongLong();
                    // The body has not fully arrived: nothing has been removed from the buffer
                    // yet, so the next poll parses the same head again.
                    if (buffer.size() < end + 4 + length)
                        break;
                    a.body = buffer.mid(end + 4, length);
                    // Whatever follows the counted body is read as the start of the next answer.
                    // That is how a forged answer inside a header would be noticed: it would take
                    // the place of the real second one.
                    buffer.remove(0, end + 4 + length);
                    answers << a;
                }
                return answers.size() >= paths.size();
            },
            10000);
        // After ten seconds this may hold fewer answers than paths, so callers must check the size
        // before indexing.
        return answers;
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
        // The id is asked from the auth service because the storage policies tie write access to
        // the folder named after it.
        uid = http->get("/auth/v1/user", token).object()["id"].toString();
        otherToken = http->signUp(uniqueName("st2") + "@lbt.test", "pass-123", {}, &error);
        QVERIFY(!otherToken.isEmpty());
    }

    void uploadAndPublicUrl()
    {
        // The space and the é check that a key survives URL encoding: the returned Key must be the
        // decoded name.
        const QString name = uid + "/photos/ann smith é.png";
        auto r = upload("lbt_public", name, "first", token,
            { { "x-upsert", "false" }, { "cache-control", "max-age=3600" },
                { "Content-Type", "image/png" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["Key"].toString(), "lbt_public/" + name);
        QVERIFY(!r.object()["Id"].toString().isEmpty());

        // No x-upsert header at all, which must behave like "false": the key exists, so the upload
        // is a duplicate. HTTP says 400 while the body carries "409".
        r = upload("lbt_public", name, "second", token, { { "Content-Type", "image/png" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("409"));
        QCOMPARE(r.object()["error"].toString(), QStringLiteral("Duplicate"));

        r = upload("lbt_public", name, "third", token,
            { { "x-upsert", "true" }, { "cache-control", "max-age=60" }, { "Content-Type", "image/jpeg" } });
        QCOMPARE(r.status, 200);

        const QString url = "/storage/v1/object/public/lbt_public/" + name;
        // Both credential headers are passed empty, since a public URL has to work without a
        // login.
        r = http->send("GET", url, {}, { { "apikey", "" }, { "Authorization", "" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("third"));
        // Type and cache value changed from image/png and 3600 to image/jpeg and 60, so an
        // overwrite must replace the metadata along with the bytes.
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
        // The file itself contains a CRLF. Just the CRLF directly before the closing delimiter
        // belongs to the form, so the inner one must survive.
        QCOMPARE(r.body, QByteArray("a,b\r\n1,2"));
        QCOMPARE(r.header("content-type"), QByteArray("text/csv"));
        // The form field holds the bare number 30, and the server is expected to turn it into a
        // max-age directive.
        QCOMPARE(r.header("cache-control"), QByteArray("max-age=30"));
    }

    // The cache value and the content type of an upload come back as header lines of every
    // download of the object: anything but a plain value is refused, and nothing is stored.
    void uploadHeaderValues_data()
    {
        QTest::addColumn<QByteArray>("cacheControl");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("refusal"); // empty: stored, served with "served"
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("seconds") << QByteArray("120") << QByteArray("text/plain; charset=utf-8") << QString()
                                 << QByteArray("max-age=120");
        // "max-age=" is expected in front of the whole field, so further directives after the
        // number are kept.
        QTest::newRow("directives") << QByteArray("600, public, immutable") << QByteArray("text/plain")
                                    << QString() << QByteArray("max-age=600, public, immutable");
        QTest::newRow("header lines") << QByteArray("3600\r\nX-Injected: yes") << QByteArray("text/plain")
                                      << "Invalid cacheControl" << QByteArray();
        // Sent out unfiltered, this value would end the header block early and place a complete
        // second answer with the body "forged" on the connection.
        QTest::newRow("a forged answer")
            << QByteArray(
                   "3600\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged")
            << QByteArray("text/plain") << "Invalid cacheControl" << QByteArray();
        QTest::newRow("bare CR") << QByteArray("3600\rX-Injected: yes") << QByteArray("text/plain")
                                 << "Invalid cacheControl" << QByteArray();
        // The length is given because the constructor would otherwise stop at the NUL: four
        // digits, the NUL and the X make 6.
        QTest::newRow("NUL") << QByteArray("3600\0X", 6) << QByteArray("text/plain") << "Invalid cacheControl"
                             << QByteArray();
        QTest::newRow("CR in the content type")
            << QByteArray("60") << QByteArray("text/html\rX-Injected: yes") << "Invalid content type"
            << QByteArray();
        QTest::newRow("NUL in the content type")
            << QByteArray("60") << QByteArray("text/html\0x", 11) << "Invalid content type" << QByteArray();
        // 0xE9 opens a three-byte UTF-8 sequence and must be followed by continuation bytes; a
        // second 0xE9 is not one.
        QTest::newRow("content type not UTF-8")
            << QByteArray("60") << QByteArray("\xe9\xe9")
            << "The headers of a part of the form are not valid UTF-8" << QByteArray();
        // C0 80 is a two-byte spelling of U+0000 that UTF-8 forbids. A lenient decoder would turn
        // it into a NUL after the check for plain NUL bytes.
        QTest::newRow("content type with an overlong NUL")
            << QByteArray("60") << QByteArray("i\xc0\x80")
            << "The headers of a part of the form are not valid UTF-8" << QByteArray();
        // The literal is split because a hex escape takes in all hex digits that follow: "\xe90"
        // would be read as one oversized escape instead of the byte E9 and a "0".
        QTest::newRow("cacheControl not UTF-8")
            << QByteArray("6\xe9"
                          "0")
            << QByteArray("text/plain") << "The form field cacheControl is not valid UTF-8" << QByteArray();
    }
    void uploadHeaderValues()
    {
        QFETCH(QByteArray, cacheControl);
        QFETCH(QByteArray, type);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, served);
        // The row's tag is part of the key, so a row never finds an object that another row
        // stored.
        const QString name = uid + "/headers/" + QString::fromLatin1(QTest::currentDataTag()) + ".txt";
        const auto up = formUpload(name, cacheControl, type);
        // Fetched before the branch because both outcomes need it: a refused upload must leave a
        // 404, an accepted one must serve the file.
        const auto r = http->send("GET", "/storage/v1/object/public/lbt_public/" + name);
        if (!refusal.isEmpty()) {
            QCOMPARE(up.status, 400);
            QCOMPARE(up.object()["statusCode"].toString(), QStringLiteral("400"));
            QVERIFY2(up.object()["message"].toString().startsWith(refusal), up.body.constData());
            // The refusal must be a short message of its own, not the text of an internal
            // exception or an echo of a long input.
            QVERIFY2(!up.body.contains("exception") && up.body.size() < 500, up.body.constData());
            QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("404"));
            return;
        }
        QCOMPARE(up.status, 200);
        QCOMPARE(r.body, QByteArray("form body"));
        QCOMPARE(r.header("cache-control"), served);
        QCOMPARE(r.header("content-type"), type);
    }

    // Metadata stored before uploads were checked (or by another tool) never adds header
    // lines: the reader of a kept-alive connection gets the object, then the answer to his
    // own next request.
    void storedMetadataStaysInItsLines()
    {
        const QString poisoned = uid + "/stored/poisoned.txt";
        const QString plain = uid + "/stored/plain.txt";
        QCOMPARE(upload("lbt_public", poisoned, "the object", token).status, 200);
        QCOMPARE(
            upload("lbt_public", plain, "the next one", token, { { "Content-Type", "text/plain" } }).status,
            200);
        // Three values each try to add a line: CRLF in the type and the cache value, a lone LF in
        // the eTag. The size is the true one, as "the object" has 10 bytes.
        const QVariantMap metadata { { "mimetype", "text/html\r\nX-Injected: type" },
            { "cacheControl",
                "max-age=1\r\nX-Injected: cache\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n"
                "Content-Length: 6\r\n\r\nforged" },
            { "eTag", "\"e\"\nX-Injected: etag" }, { "size", 10 } };
        // Writes the metadata through a database function with the service role, bypassing the
        // upload checks that would refuse these values.
        auto r = http->json("POST", "/rest/v1/rpc/lbt_set_object_metadata",
            QVariantMap { { "p_bucket", "lbt_public" }, { "p_name", poisoned }, { "p_metadata", metadata } },
            http->serviceRole());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json().toBool(), true);

        // The poisoned object must come first: anything its headers let slip would be read as the
        // answer to the second request, giving "forged" instead of "the next one".
        const QList<RawAnswer> answers = onOneConnection({ "/storage/v1/object/public/lbt_public/" + poisoned,
            "/storage/v1/object/public/lbt_public/" + plain });
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].status, 200);
        QCOMPARE(answers[0].body, QByteArray("the object"));
        // Unusable stored values are replaced by neutral defaults rather than cut at the line
        // break, so neither text/html nor max-age=1 may remain.
        QCOMPARE(answers[0].header("content-type"), QByteArray("application/octet-stream"));
        QCOMPARE(answers[0].header("cache-control"), QByteArray("no-cache"));
        QCOMPARE(answers[0].header("etag"), QByteArray()); // left out by the answer writer
        for (const RawAnswer &a : answers)
            QVERIFY2(a.header("x-injected").isNull(), a.headerLines.join('|').constData());
        QCOMPARE(answers[1].status, 200);
        QCOMPARE(answers[1].body, QByteArray("the next one"));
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
        // Another user's object is reported as not found, the same code as for a missing one, so
        // the answer does not reveal that it exists.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("404"));
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_private/" + name).status, 400);
        // writing into somebody else's folder, or as anon, is refused by the policy
        r = upload("lbt_private", name, "theirs", otherToken, { { "x-upsert", "true" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("403"));
        r = upload("lbt_public", "anon/x.txt", "x", http->info().anonKey);
        QCOMPARE(r.object()["statusCode"].toString(), QStringLiteral("403"));
        // Read again by the owner to show that the refused upsert did not replace the bytes before
        // the policy check failed.
        QCOMPARE(http->get("/storage/v1/object/lbt_private/" + name, token).body, QByteArray("mine"));
    }

    void removeByPrefixes()
    {
        QCOMPARE(upload("lbt_public", uid + "/del/a.txt", "a", token).status, 200);
        QCOMPARE(upload("lbt_public", uid + "/del/b.txt", "b", token).status, 200);
        // The prefix is given without a trailing slash and still has to list the two files inside
        // the folder.
        auto r = http->json("POST", "/storage/v1/object/list/lbt_public",
            QVariantMap { { "prefix", QString(uid + "/del") } }, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 2);
        r = http->json("DELETE", "/storage/v1/object/lbt_public",
            QVariantMap { { "prefixes",
                QVariantList { QString(uid + "/del/a.txt"), QString(uid + "/del/missing.txt") } } },
            token);
        QCOMPARE(r.status, 200);
        // A prefix that matches nothing is no error: of the two names sent, just the one really
        // removed is reported back.
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), uid + "/del/a.txt");
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_public/" + uid + "/del/a.txt").status, 400);
        QCOMPARE(http->send("GET", "/storage/v1/object/public/lbt_public/" + uid + "/del/b.txt").body,
            QByteArray("b"));
    }

    // Keys are flat, as the hosted storage's are: a key may begin with another key and a
    // "/" (a photo and something "under" it), in either order, and each keeps its own bytes
    // through uploads, reads, overwrites and removal. A key whose segment is longer than a
    // file name may be is stored as well: no well-formed key gets a 500.
    void keysThatArePrefixesOfOthers_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("a key under a key, then that key") << "avatar.jpg/x.jpg"
                                                          << "avatar.jpg";
        QTest::newRow("a key, then a key under it") << "avatar.jpg"
                                                    << "avatar.jpg/x.jpg";
        QTest::newRow("a folder's place taken two levels down") << "a/b/c.jpg"
                                                                << "a";
        // Many file systems limit a name to 255 bytes, so a key segment of 300 cannot be used
        // directly as a file name.
        QTest::newRow("a segment of 300 characters")
            << QString(300, u'n') + ".jpg" << QString(300, u'n') + ".jpg/x.jpg";
    }
    void keysThatArePrefixesOfOthers()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // A fresh folder per row, because the rows reuse names such as avatar.jpg and would
        // otherwise start with objects already present.
        const QString base = uid + '/' + uniqueName("flat") + '/';
        // The explicit return type yields a finished QString even where + builds a lazy string
        // expression that refers to its operands.
        const auto path
            = [&](const QString &key) -> QString { return "/storage/v1/object/lbt_public/" + base + key; };
        const Headers upsert { { "x-upsert", "true" }, { "Content-Type", "image/jpeg" } };
        for (int round = 0; round < 2; ++round) { // the second round overwrites both
            const QByteArray suffix = QByteArray::number(round);
            auto r = upload("lbt_public", base + first, "first " + suffix, token, upsert);
            QVERIFY2(r.status == 200, r.body.constData());
            r = upload("lbt_public", base + second, "second " + suffix, token, upsert);
            QVERIFY2(r.status == 200, r.body.constData());
            // Both reads come after both uploads, so damage done to the first object by storing
            // the second is caught here.
            QCOMPARE(http->get(path(first), token).body, "first " + suffix);
            QCOMPARE(http->get(path(second), token).body, "second " + suffix);
        }
        auto r = http->send("DELETE", path(first), {}, { { "Authorization", "Bearer " + token.toUtf8() } });
        QCOMPARE(r.status, 200);
        QCOMPARE(http->get(path(first), token).object()["statusCode"].toString(), QStringLiteral("404"));
        // The last round had index 1, so its overwrite left "second 1"; removing the other key
        // must not touch it, whichever of the two is the prefix.
        QCOMPARE(http->get(path(second), token).body, QByteArray("second 1"));
    }

    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("statusCode");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no bucket") << QByteArray("POST") << "/storage/v1/object/lbt_none/x.txt"
                                   << "404" << QByteArray("{}");
        QTest::newRow("empty segment") << QByteArray("POST") << "/storage/v1/object/lbt_public/a//x.txt"
                                       << "400" << QByteArray("{}");
        QTest::newRow("missing object")
            << QByteArray("GET") << "/storage/v1/object/public/lbt_public/nothing.txt"
            << "404" << QByteArray("{}");
        QTest::newRow("prefixes missing") << QByteArray("DELETE") << "/storage/v1/object/lbt_public"
                                          << "400" << QByteArray("{}");
        // The JSON is well formed apart from one lone byte E9, so the refusal has to come from
        // checking the encoding.
        QTest::newRow("list prefix not UTF-8") << QByteArray("POST") << "/storage/v1/object/list/lbt_public"
                                               << "400" << QByteArray("{\"prefix\":\"\xe9\"}");
    }
    void badRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, statusCode);
        QFETCH(QByteArray, body);
        const auto r = http->send(method, path, body,
            { { "Authorization", "Bearer " + token.toUtf8() }, { "Content-Type", "application/json" } });
        // The HTTP status is 400 in each row, even where statusCode is "404"; clients must read
        // the body to tell the cases apart.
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
        // "%2e%2e" is an encoded "..", and two of them after the user's folder would climb out of
        // the bucket. Content-Length 1 matches the single "x" sent as the body.
        socket.write("POST /storage/v1/object/lbt_public/" + uid.toUtf8()
            + "/%2e%2e/%2e%2e/escape.txt HTTP/1.1\r\n"
              "Host: localhost\r\nAuthorization: Bearer "
            + token.toUtf8()
            + "\r\nContent-Length: 1\r\n"
              "Connection: close\r\n\r\nx");
        QByteArray answer;
        // The answer may arrive in several pieces, so reading goes on until the error code is
        // seen. It also ends when the connection closes or five seconds pass without data, and the
        // checks below then fail.
        while (!answer.contains("InvalidKey") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        QVERIFY(answer.contains("InvalidKey"));
    }

    void badToken()
    {
        // "x.y.z" has the three dot-separated parts of a JWT but no decodable content, so it has
        // to fail as a token before the object is looked up. This refusal is identified by "code",
        // not statusCode.
        const auto r = http->send(
            "GET", "/storage/v1/object/lbt_private/x", {}, { { "Authorization", "Bearer x.y.z" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("InvalidJWT"));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the sockets without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_GUILESS_MAIN(TestLocalbaseStorage)
#include "tst_localbase_storage.moc"
