// The end of the global logout in a real window: the sign-in page opens with nothing behind
// it, and without a navigator the logout still empties everything and says why it stayed.
#include "AwaitTask.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "storage/AppDirectories.h"
#include "storage/Preferences.h"
#include "storage/SecureStore.h"
#include "supabase/SupabaseClient.h"
#include "ui/anim/Animation.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/widgets/AppLogoutServices.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

Supabase::SupabaseSettings deadServer()
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.anonKey = QStringLiteral("anon");
    return settings;
}

} // namespace

class LogoutNavigationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::Animation::setEnabled(false); }
    void signInPageIsAloneAfterLogout();
    void withoutNavigatorNothingOpens();

private:
    AppStore::LogoutServices services(ui::NavigatorKey *key);

    // Holds the folders the logout is pointed at, and is deleted with its contents when the test
    // object goes.
    QTemporaryDir m_root;
    // Nobody is signed in, and the server is never reached.
    Supabase::SupabaseClient m_client { deadServer() };
    // Declared after the client it points to: members are built in this order and destroyed in
    // reverse, so the client outlives it.
    AdminStore m_admin { &m_client };
    MemoryPreferences m_prefs;
    MemorySecureStore m_secure;
};

AppStore::LogoutServices LogoutNavigationTest::services(ui::NavigatorKey *key)
{
    // Starts from the application's own services for this key, then swaps the stores, folders and
    // Google sign-out for the fixture's.
    AppStore::LogoutServices s = appLogoutServices(key);
    s.adminStore = &m_admin;
    s.preferences = &m_prefs;
    s.secureStore = &m_secure;
    // Owned by the test object, so it outlives the store of the case that asked for it.
    s.directories = new FixedAppDirectories(m_root.path(), this);
    // The co_return makes this lambda a coroutine, which finishes without doing anything.
    s.googleSignOut = []() -> QCoro::Task<> { co_return; };
    return s;
}

void LogoutNavigationTest::signInPageIsAloneAfterLogout()
{
    ui::NavigatorKey key;
    ui::Navigator navigator;
    navigator.setKey(&key);
    navigator.resize(400, 600);
    navigator.show();
    (void)navigator.pushNamed(routes::home);
    (void)navigator.pushNamed(routes::members);
    (void)navigator.pushNamed(routes::memberProfile);
    // Three pages must be stacked first, or the single route expected below would prove nothing.
    QCOMPARE(navigator.depth(), 3);

    AppStore store(&m_client);
    store.activeGymId = QStringLiteral("GYM1");
    store.logoutServices = services(&key);
    // Gives the logout something to erase, so the empty key list at the end means it was cleared.
    m_prefs.setValue(QStringLiteral("memberLoggedIn"), true);

    AwaitTask::run(store.performGlobalLogout());
    // Compares the whole stack, so a page left beneath the sign-in page fails too; it polls
    // because the page change may land after the awaited task.
    QTRY_COMPARE(navigator.routeNames(), QStringList { routes::phoneAuth });
    QVERIFY(store.activeGymId.isEmpty());
    QVERIFY(m_prefs.keys().isEmpty());
}

void LogoutNavigationTest::withoutNavigatorNothingOpens()
{
    ui::NavigatorKey key; // no navigator attached: the window is not up
    AppStore store(&m_client);
    store.activeGymId = QStringLiteral("GYM1");
    store.logoutServices = services(&key);
    // Set before the logout runs; Qt Test fails the case if this exact warning never comes, so the
    // line is also a check.
    QTest::ignoreMessage(QtWarningMsg, "❌ navigatorKey.currentState is NULL - cannot navigate");
    AwaitTask::run(store.performGlobalLogout());
    QVERIFY(store.activeGymId.isEmpty());
}

QTEST_MAIN(LogoutNavigationTest)
#include "tst_logout_navigation.moc"
