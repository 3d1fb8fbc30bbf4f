/*
 * Drives DeepLinkService with a hand-fed link source and checks what reaches the navigator and the
 * log. The tests wire the service to the navigator through routes::routeLoginCallbacks(), run the
 * service's init() to its end with finish(), then deliver links and read the route names straight
 * after. Navigator and key are built anew for each test with two pages on the stack, so an ignored
 * link shows as an unchanged stack. The log is process-wide: one handler gathers messages for the
 * whole run, and the list is emptied before each test.
 */
#include "engine/PluginRegistry.h"
#include "services/DeepLinkService.h"
#include "system/DeepLinks.h"
#include "ui/anim/Animation.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"

#include <QtTest>

namespace {

QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedLog.append(message);
    // Passing the message on keeps it in the normal test output. The pointer is null until
    // initTestCase() has stored what qInstallMessageHandler() returned.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Runs a task to its end with a time-out of our own.
bool finish(QCoro::Task<void> &&task, int timeoutMs = 3000)
{
    // The callback holds its own share of the flag: after a time-out this function returns, and a
    // task that ends late must not write to a dead local.
    auto done = std::make_shared<bool>(false);
    QObject context;
    QCoro::connect(std::move(task), &context, [done] { *done = true; });
    QElapsedTimer timer;
    timer.start();
    // Events are run by hand, as a test slot blocks the event loop and a task waiting for a timer
    // or signal would stay suspended. False means the task had not ended after timeoutMs.
    while (!*done && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *done;
}

} // namespace

class DeepLinkServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ui::Navigator> nav;
    // The navigator is given a plain pointer to this key, so the key has to outlive it. Members
    // are destroyed in reverse order, which would take the key first; cleanup() therefore resets
    // the navigator before the key.
    std::unique_ptr<ui::NavigatorKey> key;

private Q_SLOTS:
    void initTestCase()
    {
        ui::Animation::setEnabled(false);
        previousHandler = qInstallMessageHandler(&captureMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void init()
    {
        capturedLog.clear();
        key = std::make_unique<ui::NavigatorKey>();
        nav = std::make_unique<ui::Navigator>();
        nav->setKey(key.get());
        routes::installRootRoutes(*nav);
        nav->pushNamed(routes::splash);
        nav->pushNamed(routes::home);
    }
    void cleanup()
    {
        nav.reset();
        key.reset();
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("toRouter");
        // In the rows the scheme has to match, without regard to case. After that the
        // login-callback host is enough, and so is a code in the query or an access token in the
        // fragment on another host. An error alone is not.
        QTest::newRow("callback with code") << "com.karvello.gym://login-callback?code=abc" << true;
        QTest::newRow("callback without query") << "com.karvello.gym://login-callback" << true;
        QTest::newRow("callback in capitals") << "COM.KARVELLO.GYM://LOGIN-CALLBACK" << true;
        QTest::newRow("recovery tokens in fragment")
            << "com.karvello.gym://login-callback#access_token=t&type=recovery" << true;
        QTest::newRow("other host with a code") << "com.karvello.gym://other?code=abc" << true;
        QTest::newRow("other host with a token") << "com.karvello.gym://x#access_token=t" << true;
        QTest::newRow("other host") << "com.karvello.gym://settings" << false;
        QTest::newRow("other scheme, same host") << "https://login-callback/" << false;
        QTest::newRow("error callback without code")
            << "com.karvello.gym://signin?error=access_denied" << false;
        QTest::newRow("not a link") << "hello" << false;
    }

    // A login callback leaves the router alone on the stack; other links change nothing.
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, toRouter);
        FakeDeepLinks source;
        // Declared after the source, so it is destroyed first and does not outlive the object it
        // points to.
        DeepLinkService service(&source);
        routes::routeLoginCallbacks(service, key.get());
        QVERIFY(finish(service.init()));
        source.deliver(link);
        if (toRouter) {
            QCOMPARE(nav->routeNames(), QStringList { routes::postLogin });
            // The page is opened without arguments, so the code or token of the link is not handed
            // on to it.
            QCOMPARE(nav->currentSettings().arguments, QVariant());
        } else {
            // The extra parentheses keep the comma in the braces from splitting the macro's
            // arguments.
            QCOMPARE(nav->routeNames(), (QStringList { routes::splash, routes::home }));
        }
    }

    // Two callbacks in a row leave one router page.
    void twoCallbacksLeaveOneRouter()
    {
        FakeDeepLinks source;
        DeepLinkService service(&source);
        routes::routeLoginCallbacks(service, key.get());
        QVERIFY(finish(service.init()));
        source.deliver(QStringLiteral("com.karvello.gym://login-callback?code=one"));
        source.deliver(QStringLiteral("com.karvello.gym://login-callback?code=two"));
        QCOMPARE(nav->routeNames(), QStringList { routes::postLogin });
    }

    // The start link is read before any navigator exists: it navigates nowhere and nothing
    // breaks. The scheme is registered at every start, once per start; a second init does
    // nothing more.
    void startLinkBeforeTheNavigator()
    {
        FakeDeepLinks source(QStringLiteral("com.karvello.gym://login-callback?code=abc"));
        DeepLinkService service(&source);
        ui::NavigatorKey emptyKey;
        routes::routeLoginCallbacks(service, &emptyKey);
        QVERIFY(finish(service.init()));
        QVERIFY(finish(service.init()));
        QCOMPARE(source.registrations(), 1);
        QVERIFY(capturedLog.contains(
            QStringLiteral("✅ Detected Login Callback. Navigating to PostLoginHandler...")));
        QCOMPARE(nav->routeNames(), (QStringList { routes::splash, routes::home }));
        // Later links still arrive.
        routes::routeLoginCallbacks(service, key.get());
        // Wiring the same service to the real key is enough for this link to arrive; no third
        // init() is run.
        source.deliver(QStringLiteral("com.karvello.gym://login-callback"));
        QCOMPARE(nav->routeNames(), QStringList { routes::postLogin });
    }

    // Without a registered source nothing fails; a registered one is found.
    void findsTheRegisteredSource()
    {
        {
            // Its own scope ends this service before a source is registered, so the case without a
            // source cannot pick up the one below.
            DeepLinkService service;
            QVERIFY(finish(service.init()));
        }
        FakeDeepLinks source;
        PluginRegistry::instance().add<DeepLinks>(&source);
        DeepLinkService service;
        routes::routeLoginCallbacks(service, key.get());
        QVERIFY(finish(service.init()));
        source.deliver(QStringLiteral("com.karvello.gym://login-callback?code=x"));
        QCOMPARE(nav->routeNames(), QStringList { routes::postLogin });
        // The registry is a process-wide singleton holding the address of a local source. Without
        // this the next test would find a pointer to a destroyed object.
        PluginRegistry::instance().clear();
    }

    // Links are logged as scheme and host only: no code or token reaches the log.
    void logsNoSecrets()
    {
        FakeDeepLinks source(QStringLiteral("com.karvello.gym://login-callback?code=STARTCODE"));
        DeepLinkService service(&source);
        routes::routeLoginCallbacks(service, key.get());
        QVERIFY(finish(service.init()));
        source.deliver(QStringLiteral("com.karvello.gym://login-callback?code=SECRETCODE"));
        source.deliver(QStringLiteral("com.karvello.gym://login-callback#access_token=SECRETTOKEN"
                                      "&refresh_token=SECRETREFRESH&type=recovery"));
        source.deliver(QStringLiteral("com.karvello.gym://x?token=SECRETPLAIN"));
        Q_EMIT source.streamError(QStringLiteral("a forwarded link could not be read"));

        QVERIFY(
            capturedLog.contains(QStringLiteral("🔗 Incoming Deep Link: com.karvello.gym://login-callback")));
        QVERIFY(capturedLog.contains(
            QStringLiteral("❌ DeepLink Error (Stream): a forwarded link could not be read")));
        for (const QString &line : std::as_const(capturedLog)) {
            // The payloads are in capitals and the search minds case, so a plain "code" in a
            // message does not count. STARTCODE is caught by "CODE", SECRETPLAIN by "SECRET".
            QVERIFY2(!line.contains(QLatin1String("CODE")) && !line.contains(QLatin1String("SECRET")),
                qPrintable(line));
        }
    }
};

QTEST_MAIN(DeepLinkServiceTest)
#include "tst_deeplink_service.moc"
