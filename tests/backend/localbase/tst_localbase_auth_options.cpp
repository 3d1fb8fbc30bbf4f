// localbase's auth settings, each case on a server of its own started with them: the redirect
// URLs an operator allows besides this program's own, and the limits on failed password
// sign-ins per client address and per account from an address within their window.

#include "LocalbaseProcess.h"
#include "TestHttp.h"

#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QString enc(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

const Headers kApiVersion = { { "X-Supabase-Api-Version", "2024-01-01" } };

// A GET whose redirect is not followed: returns status and Location.
QPair<int, QString> noFollow(const QUrl &url)
{
    QNetworkAccessManager nam;
    nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QPair<int, QString> out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
        QString::fromUtf8(reply->rawHeader("Location")) };
    delete reply;
    return out;
}

} // namespace

class TestLocalbaseAuthOptions : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalbaseProcess> m_server;
    std::unique_ptr<TestHttp> m_http;
    QStringList m_args;

    // A server started with `args` (kept while the cases of one test function ask for the same).
    void serve(const QStringList &args)
    {
        if (m_server && m_args == args)
            return;
        m_http.reset();
        m_server.reset();
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lba-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<LocalbaseProcess>(QStringLiteral(LOCALBASE_BINARY), m_dir->path());
        QString why;
        QVERIFY2(m_server->start(args, &why), qPrintable(why));
        m_args = args;
        m_http = std::make_unique<TestHttp>(*m_server->info());
    }

    HttpResult signIn(const QString &email, const QString &password)
    {
        return m_http->json("POST", "/auth/v1/token?grant_type=password",
            QVariantMap { { "email", email }, { "password", password } }, {}, kApiVersion);
    }

    // Whether a socket can be bound to `address` here: only then can a test sign in from it.
    static bool bindable(const QString &address)
    {
        QTcpSocket socket;
        return socket.bind(QHostAddress(address));
    }

    // A password sign-in from another address of this machine (any of 127.0.0.0/8 reaches the
    // server on loopback): status, Retry-After and the answer's JSON. Status 0 when no answer
    // came (the address was checked with bindable() before).
    struct FromAddress
    {
        int status = 0;
        QByteArray retryAfter;
        QVariantMap body;
    };
    FromAddress signInFrom(const QString &address, const QByteArray &email, const QString &password)
    {
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(address)))
            return {};
        socket.connectToHost(m_http->info().url.host(), quint16(m_http->info().url.port()));
        if (!socket.waitForConnected(5000))
            return {};
        const QByteArray body = "{\"email\":\"" + email + "\",\"password\":\"" + password.toUtf8() + "\"}";
        socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: localhost\r\napikey: "
            + m_http->info().anonKey.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        answer += socket.readAll();
        FromAddress out;
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 ") || end < 0)
            return out;
        out.status = answer.mid(9, 3).toInt();
        for (const QByteArray &line : answer.left(end).split('\n'))
            if (line.toLower().startsWith("retry-after:"))
                out.retryAfter = line.mid(12).trimmed();
        out.body = QJsonDocument::fromJson(answer.mid(end + 4)).object().toVariantMap();
        return out;
    }

private Q_SLOTS:
    void allowedRedirects_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("kept");
        QTest::newRow("under an allowed path") << "https://gym.example.com/welcome/done" << true;
        QTest::newRow("deeper, with a query") << "https://gym.example.com/welcome/a/b?x=1" << true;
        QTest::newRow("one label for *") << "https://north.gym.example.com/cb" << true;
        QTest::newRow("* does not span a dot") << "https://a.b.gym.example.com/cb" << false;
        QTest::newRow("* does not span a query") << "https://evil?.gym.example.com/cb" << false;
        QTest::newRow("allowed host, other path") << "https://gym.example.com/other" << false;
        QTest::newRow("allowed URL inside a foreign one")
            << "https://evil.example/?https://gym.example.com/welcome/x" << false;
        QTest::newRow("foreign host that starts alike")
            << "https://gym.example.com.evil.example/welcome/x" << false;
        QTest::newRow("loopback without listing") << "http://127.0.0.1:1/cb" << true;
    }
    void allowedRedirects()
    {
        QFETCH(QString, redirect);
        QFETCH(bool, kept);
        serve({ "--autoconfirm", "--redirect-url", "https://gym.example.com/welcome/**", "--redirect-url",
            "https://*.gym.example.com/cb" });
        const QString email = uniqueName(QStringLiteral("allow")).toLower() + "@lba.test";
        QVERIFY(!m_http->signUp(email, "pass-123").isEmpty());
        QCOMPARE(m_http
                     ->json("POST", "/auth/v1/recover?redirect_to=" + enc(redirect),
                         QVariantMap { { "email", email } })
                     .status,
            200);
        const QVariantList mails
            = m_http->get("/localbase/v1/outbox?email=" + enc(email), m_http->serviceRole()).array();
        QCOMPARE(mails.size(), 1);
        const auto back = noFollow(QUrl(mails[0].toMap()["link"].toString()));
        QCOMPARE(back.first, 303);
        const QString target = kept ? redirect : m_http->info().url.toString();
        QVERIFY2(back.second.startsWith(target + "#access_token="), qPrintable(back.second));
    }

    // An account that reached its limit from this address waits here, other accounts do not;
    // a client address that reached its limit waits for every account; both sign in again
    // once the window passed.
    void failedSignInsWaitForTheirWindow()
    {
        const int window = 10;
        serve({ "--autoconfirm", "--signin-failures-per-account", "2", "--signin-failures-per-address", "4",
            "--signin-window", QString::number(window) });
        const QString a = uniqueName(QStringLiteral("a")).toLower() + "@lba.test";
        const QString b = uniqueName(QStringLiteral("b")).toLower() + "@lba.test";
        QVERIFY(!m_http->signUp(a, "right-123").isEmpty());
        QVERIFY(!m_http->signUp(b, "right-456").isEmpty());

        const auto refused = [&](const HttpResult &r, const QString &why) {
            QCOMPARE(r.status, 429);
            QCOMPARE(r.object()["code"].toString(), QStringLiteral("over_request_rate_limit"));
            QVERIFY2(r.object()["message"].toString().startsWith(
                         QStringLiteral("Too many failed sign-in attempts %1. Try again in ").arg(why)),
                qPrintable(r.object()["message"].toString()));
            const int retry = r.header("retry-after").toInt();
            QVERIFY2(retry > 0 && retry <= window, r.header("retry-after").constData());
        };

        // the account's limit: its right password waits too, another account does not
        QCOMPARE(signIn(a, "wrong-1").status, 400);
        QCOMPARE(signIn(a, "wrong-2").status, 400);
        refused(signIn(a, "right-123"), QStringLiteral("for this account"));
        QCOMPARE(signIn(b, "right-456").status, 200);
        // the address's limit, reached with accounts that do not exist: every account waits
        QCOMPARE(signIn(uniqueName("u1") + "@lba.test", "wrong-3").status, 400);
        QCOMPARE(signIn(uniqueName("u2") + "@lba.test", "wrong-4").status, 400);
        refused(signIn(b, "right-456"), QStringLiteral("from this network"));

        QTRY_COMPARE_WITH_TIMEOUT(signIn(a, "right-123").status, 200, (window + 60) * 1000);
        QCOMPARE(signIn(b, "right-456").status, 200);
    }

    // Failures hold back the address they came from: a stranger's wrong passwords make the
    // account wait there, never for its owner signing in from elsewhere; the stranger's
    // address waits for every account once it reached its own limit.
    void failuresHoldBackOnlyTheirAddress()
    {
        serve({ "--autoconfirm", "--signin-failures-per-account", "2", "--signin-failures-per-address", "4",
            "--signin-window", "300" });
        const QByteArray a = uniqueName(QStringLiteral("owner-a")).toLower().toUtf8() + "@lba.test";
        const QByteArray b = uniqueName(QStringLiteral("owner-b")).toLower().toUtf8() + "@lba.test";
        QVERIFY(!m_http->signUp(QString::fromUtf8(a), "right-123").isEmpty());
        QVERIFY(!m_http->signUp(QString::fromUtf8(b), "right-456").isEmpty());
        const QString stranger = QStringLiteral("127.0.0.2"), owner = QStringLiteral("127.0.0.1");
        if (!bindable(stranger))
            QSKIP("no second loopback address here");
        QCOMPARE(signInFrom(stranger, a, "wrong-0").status, 400);
        QCOMPARE(signInFrom(stranger, a, "wrong-1").status, 400);
        FromAddress r = signInFrom(stranger, a, "right-123");
        QCOMPARE(r.status, 429);
        QVERIFY(r.retryAfter.toInt() > 0);
        QCOMPARE(signInFrom(owner, a, "right-123").status, 200);
        // the stranger's address reaches its limit with accounts that do not exist
        QCOMPARE(signInFrom(stranger, "nobody-1@lba.test", "wrong-2").status, 400);
        QCOMPARE(signInFrom(stranger, "nobody-2@lba.test", "wrong-3").status, 400);
        r = signInFrom(stranger, b, "right-456");
        QCOMPARE(r.status, 429);
        QVERIFY2(
            r.body["msg"].toString().contains("from this network"), qPrintable(r.body["msg"].toString()));
        QCOMPARE(signInFrom(owner, b, "right-456").status, 200);
        QCOMPARE(signInFrom(owner, a, "right-123").status, 200);
    }

    // An address longer than any account's is refused at once: it is no sign-in that
    // failed, so it neither counts against the address nor costs the server what was sent.
    void overlongAddressesAreNotCounted()
    {
        serve({ "--autoconfirm", "--signin-failures-per-account", "2", "--signin-failures-per-address", "4",
            "--signin-window", "300" });
        const QByteArray a = uniqueName(QStringLiteral("long")).toLower().toUtf8() + "@lba.test";
        QVERIFY(!m_http->signUp(QString::fromUtf8(a), "right-123").isEmpty());
        const QString from = QStringLiteral("127.0.0.3");
        if (!bindable(from))
            QSKIP("no third loopback address here");
        QCOMPARE(signInFrom(from, a, "right-123").status, 200);
        for (const int length : { 256, 300, 1000, 2 * 1024 * 1024 }) {
            const FromAddress r = signInFrom(from, QByteArray(length - 9, 'a') + "@lba.test", "wrong");
            QCOMPARE(r.status, 400);
            QCOMPARE(r.body["error_code"].toString(), QStringLiteral("validation_failed"));
        }
        for (int i = 0; i < 2; ++i)
            QCOMPARE(signInFrom(from, QByteArray(600, 'b') + "@lba.test", "wrong").status, 400);
        QCOMPARE(signInFrom(from, a, "right-123").status, 200);
    }

    void cleanupTestCase()
    {
        m_http.reset();
        m_server.reset();
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseAuthOptions)
#include "tst_localbase_auth_options.moc"
