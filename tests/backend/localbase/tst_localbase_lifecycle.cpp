// localbase's own life: start on a fresh folder, e-mail confirmation (the hosted default),
// stop on SIGTERM without a postmaster left, restart keeping keys and applying only new
// migrations, --reset, and a failing migration stopping the start cleanly.

#include "LocalbaseProcess.h"
#include "TestHttp.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

class TestLocalbaseLifecycle : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir tmp { QDir::tempPath() + QStringLiteral("/lbl-XXXXXX") };
    LocalbaseProcess local { QStringLiteral(LOCALBASE_BINARY), tmp.path() };
    QProcess &server = local.process();
    QString dataDir = local.dataDir(), schemaDir, infoPath = local.infoPath();

    void writeMigration(const QString &name, const QByteArray &sql)
    {
        QFile f(schemaDir + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sql);
    }

    bool start(const QStringList &extra, QString *why)
    {
        return local.start(QStringList { "--schema", schemaDir } + extra, why);
    }

    void stop()
    {
        server.terminate(); // SIGTERM
        QVERIFY(server.waitForFinished(60000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(!QFile::exists(dataDir + "/pg/postmaster.pid"));
        QVERIFY(!QFile::exists(infoPath));
    }

    LocalbaseInfo info() { return *local.info(); }

    static QPair<int, QString> noFollow(const QUrl &url)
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

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        schemaDir = tmp.path() + "/schema";
        QVERIFY(QDir().mkpath(schemaDir));
        writeMigration("001_a.sql",
            "create table public.lt_a (id int primary key, v text);\n"
            "grant select, insert on public.lt_a to anon;\n"
            "insert into public.lt_a values (1, 'one');\n");
    }

    // A case that failed half-way leaves its server running: the next one starts its own.
    void cleanup()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(60000);
        }
    }

    void firstStartAndConfirmation()
    {
        QString why;
        QVERIFY2(start({}, &why), qPrintable(why));
        TestHttp http(info());
        QCOMPARE(http.get("/rest/v1/lt_a").array().size(), 1);

        const QString email = QStringLiteral("confirm.me@lbt.test");
        auto r = http.json("POST",
            QString("/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("http://127.0.0.1:1/welcome")),
            QVariantMap { { "email", email }, { "password", "pass-123" } });
        QCOMPARE(r.status, 200);
        QVERIFY(!r.object().contains("access_token")); // a user, no session yet
        QVERIFY(!r.object()["confirmation_sent_at"].isNull());
        QVERIFY(http.signIn(email, "pass-123").isEmpty());

        r = http.get(
            QString("/localbase/v1/outbox?email=" + QUrl::toPercentEncoding(email)), http.serviceRole());
        QCOMPARE(r.array().size(), 1);
        const QUrl link(r.array()[0].toMap()["link"].toString());
        QVERIFY(QFile::exists(dataDir + "/outbox") && !QDir(dataDir + "/outbox").isEmpty());
        const auto back = noFollow(link);
        QCOMPARE(back.first, 303);
        QVERIFY2(back.second.startsWith("http://127.0.0.1:1/welcome#access_token="), qPrintable(back.second));
        QVERIFY(back.second.contains("type=signup"));
        QVERIFY(!http.signIn(email, "pass-123").isEmpty());

        // a second sign-up of a confirmed address does not reveal that it exists
        r = http.json(
            "POST", "/auth/v1/signup", QVariantMap { { "email", email }, { "password", "other-123" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["identities"].toList().size(), 0);
        QVERIFY(!http.signIn(email, "pass-123").isEmpty());
        stop();
    }

    void restartKeepsDataAndAppliesNewMigrations()
    {
        QFile keys(dataDir + "/keys.json");
        QVERIFY(keys.open(QIODevice::ReadOnly));
        const QByteArray before = keys.readAll();
        keys.close();
        writeMigration("002_b.sql", "insert into public.lt_a values (2, 'two');\n");
        QString why;
        QVERIFY2(start({}, &why), qPrintable(why));
        TestHttp http(info());
        QCOMPARE(http.get("/rest/v1/lt_a").array().size(), 2);
        QVERIFY(!http.signIn("confirm.me@lbt.test", "pass-123").isEmpty());
        QVERIFY(keys.open(QIODevice::ReadOnly));
        QCOMPARE(keys.readAll(), before);
        keys.close();
        stop();
    }

    void resetStartsEmpty()
    {
        QString why;
        QVERIFY2(start({ "--reset" }, &why), qPrintable(why));
        TestHttp http(info());
        QCOMPARE(http.get("/rest/v1/lt_a").array().size(), 2); // both migrations again
        QVERIFY(http.signIn("confirm.me@lbt.test", "pass-123").isEmpty());
        stop();
    }

    // The local google provider and automatic confirmation are development aids: off unless
    // asked for, and announced when on.
    void developmentAidsAreOptIn()
    {
        QString why;
        QVERIFY2(start({}, &why), qPrintable(why));
        {
            TestHttp http(info());
            const QVariantMap settings = http.get("/auth/v1/settings").object();
            QCOMPARE(settings["external"].toMap()["google"].toBool(), false);
            QCOMPARE(settings["mailer_autoconfirm"].toBool(), false);
            QUrl authorize = info().url;
            authorize.setPath("/auth/v1/authorize");
            authorize.setQuery("provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A1%2Fcb");
            QCOMPARE(noFollow(authorize).first, 400);
            QUrl page = info().url;
            page.setPath("/auth/v1/localbase/google");
            page.setQuery("state=anything");
            QCOMPARE(noFollow(page).first, 400);
        }
        stop();
        QVERIFY(!server.readAll().contains("development only"));

        QVERIFY2(start({ "--dev-google", "--autoconfirm" }, &why), qPrintable(why));
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += server.readAll()).contains("--dev-google is on"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((output += server.readAll()).contains("--autoconfirm is on"), 10000);
        {
            TestHttp http(info());
            QCOMPARE(http.get("/auth/v1/settings").object()["external"].toMap()["google"].toBool(), true);
            QUrl authorize = info().url;
            authorize.setPath("/auth/v1/authorize");
            authorize.setQuery("provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A1%2Fcb");
            QCOMPARE(noFollow(authorize).first, 302);
            QVERIFY(info().url.host() == QLatin1String("127.0.0.1"));
        }
        stop();
    }

    // Signing up again before the address is confirmed sends the confirmation again. A password
    // chosen before the address was proved opens the confirmed account only when nobody chose
    // another one for it meanwhile (a stranger may have signed up first): otherwise the account
    // has no password until its owner sets one through recovery. No repeated sign-up learns
    // the first one's id or data.
    void repeatedSignUpBeforeConfirmation_data()
    {
        QTest::addColumn<QStringList>("passwords"); // of each sign-up, in turn
        QTest::addColumn<QString>("opens"); // the one that signs in after confirming, if any
        QTest::newRow("the same password again") << QStringList { "first-123", "first-123" } << "first-123";
        QTest::newRow("another password") << QStringList { "intruder-123", "owner-123" } << QString();
        QTest::newRow("the first one again after another")
            << QStringList { "intruder-123", "owner-123", "intruder-123" } << QString();
    }
    void repeatedSignUpBeforeConfirmation()
    {
        QFETCH(QStringList, passwords);
        QFETCH(QString, opens);
        QString why;
        QVERIFY2(start({}, &why), qPrintable(why));
        TestHttp http(info());
        const QString email = QStringLiteral("desk.%1@lbt.test").arg(uniqueName("r").toLower());
        QString firstId;
        for (int i = 0; i < passwords.size(); ++i) {
            const QString name = QStringLiteral("Caller %1").arg(i);
            const auto r = http.json("POST",
                QString(
                    "/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("http://127.0.0.1:1/welcome")),
                QVariantMap { { "email", email }, { "password", passwords[i] },
                    { "data", QVariantMap { { "name", name } } } });
            QCOMPARE(r.status, 200);
            const QVariantMap user = r.object();
            QVERIFY(!user.contains("access_token"));
            // every answer reads as a new sign-up's, with the caller's own data
            QCOMPARE(user["email"].toString(), email);
            QCOMPARE(user["user_metadata"].toMap()["name"].toString(), name);
            QCOMPARE(user["identities"].toList().size(), 1);
            QVERIFY(!user["confirmation_sent_at"].isNull());
            if (i == 0)
                firstId = user["id"].toString();
            else
                QVERIFY(user["id"].toString() != firstId);
        }
        const QVariantList mails
            = http.get(QString("/localbase/v1/outbox?email=" + QUrl::toPercentEncoding(email)),
                      http.serviceRole())
                  .array();
        QCOMPARE(mails.size(), passwords.size()); // each one sent to the address's owner
        const QVariantMap last = mails.last().toMap();
        QCOMPARE(last["text"].toString().contains("Forgot Password?"), opens.isEmpty());
        const auto confirmed = noFollow(QUrl(last["link"].toString()));
        QCOMPARE(confirmed.first, 303);
        QVERIFY2(confirmed.second.startsWith("http://127.0.0.1:1/welcome#access_token="),
            qPrintable(confirmed.second));
        for (const QString &password : passwords)
            QCOMPARE(!http.signIn(email, password).isEmpty(), password == opens);

        if (opens.isEmpty()) {
            // the owner sets a password through recovery; the earlier ones stay void
            QCOMPARE(http.json("POST",
                             QString("/auth/v1/recover?redirect_to="
                                 + QUrl::toPercentEncoding("http://127.0.0.1:1/reset")),
                             QVariantMap { { "email", email } })
                         .status,
                200);
            const QVariantList all
                = http.get(QString("/localbase/v1/outbox?email=" + QUrl::toPercentEncoding(email)),
                          http.serviceRole())
                      .array();
            const auto reset = noFollow(QUrl(all.last().toMap()["link"].toString()));
            QVERIFY2(
                reset.second.startsWith("http://127.0.0.1:1/reset#access_token="), qPrintable(reset.second));
            const QString token
                = QUrlQuery(QUrl(reset.second).fragment()).queryItemValue(QStringLiteral("access_token"));
            QCOMPARE(
                http.json("PUT", "/auth/v1/user", QVariantMap { { "password", "chosen-123" } }, token).status,
                200);
            QVERIFY(!http.signIn(email, "chosen-123").isEmpty());
            for (const QString &password : passwords)
                QVERIFY(http.signIn(email, password).isEmpty());
        }
        stop();
    }

    // A localbase that dies without stopping (SIGKILL here; a crash alike) leaves no
    // PostgreSQL server behind.
    void killedServerLeavesNoCluster()
    {
        QString why;
        QVERIFY2(start({}, &why), qPrintable(why));
        QVERIFY(QFile::exists(dataDir + "/pg/postmaster.pid"));
        server.kill();
        QVERIFY(server.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dataDir + "/pg/postmaster.pid"), 60000);
        // and the next start finds the folder as usual
        QVERIFY2(start({}, &why), qPrintable(why));
        stop();
    }

    void failingMigrationStopsStart()
    {
        writeMigration("003_bad.sql", "create table public.lt_c (id int primary key);\nthis is not sql;\n");
        QString why;
        QVERIFY(!start({}, &why));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QVERIFY(server.exitCode() != 0);
        QVERIFY2(why.contains("003_bad.sql"), qPrintable(why));
        QVERIFY(!QFile::exists(dataDir + "/pg/postmaster.pid"));
        // nothing of the failed file stayed behind: fixing it lets the next start apply it
        writeMigration("003_bad.sql", "create table public.lt_c (id int primary key);\n");
        QVERIFY2(start({}, &why), qPrintable(why));
        stop();
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseLifecycle)
#include "tst_localbase_lifecycle.moc"
