#include "system/DeepLinks.h"
#include "system/SchemeRegistration.h"
#include "system/UrlLauncher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

// Links from the command line, what of them reaches a log, and the scheme registration
// files a desktop reads.
class TstDeepLinks : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QString dataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString configHome() const { return m_home.filePath(QStringLiteral("config")); }
    QString desktopFile() const
    {
        return dataHome() + QStringLiteral("/applications/com.karvello.gym.desktop");
    }
    QString mimeapps() const { return configHome() + QStringLiteral("/mimeapps.list"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", dataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    }
    void init()
    {
        QFile::remove(desktopFile());
        QFile::remove(mimeapps());
    }

    void linkFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        const QString callback = QStringLiteral("com.karvello.gym://login-callback?code=1");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("only link") << QStringList { callback } << callback;
        QTest::newRow("after options") << QStringList { QStringLiteral("--verbose"), callback } << callback;
        QTest::newRow("first of two")
            << QStringList { callback, QStringLiteral("https://x.test") } << callback;
        QTest::newRow("plain word") << QStringList { QStringLiteral("hello") } << QString();
        QTest::newRow("drive letter") << QStringList { QStringLiteral("C:\\Users\\a") } << QString();
        QTest::newRow("file path") << QStringList { QStringLiteral("/home/a/b") } << QString();
        QTest::newRow("option that looks like one") << QStringList { QStringLiteral("-x:y") } << QString();
    }
    void linkFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QCOMPARE(DeepLinks::linkFromArguments(arguments), link);
    }

    void logShowsSchemeAndHostOnly_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("logged");
        QTest::newRow("code") << QStringLiteral("com.karvello.gym://login-callback?code=SECRET")
                              << QStringLiteral("com.karvello.gym://login-callback");
        QTest::newRow("token in fragment")
            << QStringLiteral("com.karvello.gym://login-callback#access_token=SECRET&x=1")
            << QStringLiteral("com.karvello.gym://login-callback");
        QTest::newRow("credentials") << QStringLiteral("https://user:SECRET@host.test/p?SECRET")
                                     << QStringLiteral("https://host.test");
        QTest::newRow("no host") << QStringLiteral("tel:SECRET") << QStringLiteral("tel:");
        QTest::newRow("garbage") << QStringLiteral("SECRET") << QStringLiteral("(unreadable link)");
    }
    void logShowsSchemeAndHostOnly()
    {
        QFETCH(QString, link);
        QFETCH(QString, logged);
        QCOMPARE(DeepLinks::forLog(link), logged);
        QVERIFY(!DeepLinks::forLog(link).contains(QStringLiteral("SECRET")));
    }

    void forwardedLinksReachListeners()
    {
        FakeDeepLinks links(QStringLiteral("com.karvello.gym://login-callback"));
        QSignalSpy spy(&links, &DeepLinks::linkReceived);
        links.deliver(QStringLiteral("com.karvello.gym://login-callback?code=2"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(links.initialLink(), QStringLiteral("com.karvello.gym://login-callback"));
    }

    void registrationWritesDesktopEntryAndDefaultHandler()
    {
        const auto result = SchemeRegistration::registerScheme(QStringLiteral("com.karvello.gym"),
            QStringLiteral("/opt/karvello/bin/ravolin"), QStringLiteral("Karvello"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.files, (QStringList { desktopFile(), mimeapps() }));
        QCOMPARE(readAll(desktopFile()),
            QByteArray("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Karvello\n"
                       "Exec=\"/opt/karvello/bin/ravolin\" %u\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "MimeType=x-scheme-handler/com.karvello.gym;\n"));
        QCOMPARE(readAll(mimeapps()),
            QByteArray("[Default Applications]\n"
                       "x-scheme-handler/com.karvello.gym=com.karvello.gym.desktop\n"));
    }

    void registrationKeepsTheUsersOtherHandlers()
    {
        QDir().mkpath(configHome());
        writeAll(mimeapps(),
            "[Added Associations]\n"
            "text/plain=editor.desktop;\n"
            "\n"
            "[Default Applications]\n"
            "x-scheme-handler/com.karvello.gym=old.desktop\n"
            "text/html=browser.desktop\n"
            "x-scheme-handler/com.karvello.gym=older.desktop\n"
            "\n"
            "[Removed Associations]\n"
            "image/png=viewer.desktop;\n");
        const auto exe = QStringLiteral("/opt/ravolin");
        for (int start = 0; start < 2; ++start) { // written again at every start
            const auto result = SchemeRegistration::registerScheme(
                QStringLiteral("com.karvello.gym"), exe, QStringLiteral("Karvello"));
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        QCOMPARE(readAll(mimeapps()),
            QByteArray("[Added Associations]\n"
                       "text/plain=editor.desktop;\n"
                       "\n"
                       "[Default Applications]\n"
                       "x-scheme-handler/com.karvello.gym=com.karvello.gym.desktop\n"
                       "text/html=browser.desktop\n"
                       "\n"
                       "[Removed Associations]\n"
                       "image/png=viewer.desktop;\n"));
    }

    void registrationAddsTheGroupWhenMissing()
    {
        QDir().mkpath(configHome());
        writeAll(mimeapps(), "[Added Associations]\ntext/plain=editor.desktop;\n");
        QVERIFY(SchemeRegistration::registerScheme(
            QStringLiteral("com.karvello.gym"), QStringLiteral("/opt/ravolin"), QStringLiteral("K"))
                    .ok);
        QCOMPARE(readAll(mimeapps()),
            QByteArray("[Added Associations]\n"
                       "text/plain=editor.desktop;\n"
                       "\n"
                       "[Default Applications]\n"
                       "x-scheme-handler/com.karvello.gym=com.karvello.gym.desktop\n"));
    }

    void execLineQuotesThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/ravolin")
                               << QStringLiteral("\"/usr/bin/ravolin\" %u");
        QTest::newRow("space") << QStringLiteral("/opt/My Gym/ravolin")
                               << QStringLiteral("\"/opt/My Gym/ravolin\" %u");
        QTest::newRow("dollar and quote")
            << QStringLiteral("/opt/a$b\"c/ravolin") << QStringLiteral("\"/opt/a\\\\$b\\\\\"c/ravolin\" %u");
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b") << QStringLiteral("\"/opt/a\\\\\\\\b\" %u");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/ravolin")
                                 << QStringLiteral("\"/opt/100%%/ravolin\" %u");
        QTest::newRow("newline") << QStringLiteral("/opt/a\nExec=evil") << QString();
    }
    void execLineQuotesThePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(SchemeRegistration::desktopExecLine(path), exec);
    }

    void registrationRefusesAPathThatWouldBreakTheEntry()
    {
        const auto result = SchemeRegistration::registerScheme(QStringLiteral("com.karvello.gym"),
            QStringLiteral("/opt/x\nTerminal=true"), QStringLiteral("Karvello"));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!QFile::exists(desktopFile()));
    }

    void launchableLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launchable");
        QTest::newRow("tel") << QStringLiteral("tel:+919876543210") << true;
        QTest::newRow("whatsapp web") << QStringLiteral("https://wa.me/919876543210?text=Hi") << true;
        QTest::newRow("whatsapp app") << QStringLiteral("whatsapp://send?phone=91987") << true;
        QTest::newRow("web page") << QStringLiteral("https://karvello.example/about") << true;
        QTest::newRow("mail") << QStringLiteral("mailto:desk@gym.test") << true;
        QTest::newRow("empty tel") << QStringLiteral("tel:") << false;
        QTest::newRow("tel with text") << QStringLiteral("tel:+91 98765;ext=1") << false;
        QTest::newRow("tel with query") << QStringLiteral("tel:12345?x=1") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("relative") << QStringLiteral("about") << false;
        QTest::newRow("http without host") << QStringLiteral("http:///x") << false;
    }
    void launchableLinks()
    {
        QFETCH(QString, url);
        QFETCH(bool, launchable);
        QCOMPARE(UrlLauncher::isLaunchableScheme(QUrl(url)), launchable);
        RecordingUrlLauncher launcher;
        QCOMPARE(launcher.launch(QUrl(url)), launchable);
        QCOMPARE(launcher.launched(), QList<QUrl> { QUrl(url) });
    }
};

QTEST_GUILESS_MAIN(TstDeepLinks)
#include "tst_deeplinks.moc"
