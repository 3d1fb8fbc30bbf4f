// Renders the sign-in pages and the three home shells to PNG files, for a person to look at:
// into the folder KARVELLO_RENDER_DIR names, else into a folder of its own beside the test
// program ("signin-render"). It seeds a demo gym of its own on the local backend (the demo
// tool, with a mail domain and members' phone numbers no other run uses) and signs in to it
// as each role through the sign-in screen.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "data/store.h"
#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/router/CreateWorkspaceDialog.h"
#include "ui/screens/splash/MemberLoadingScreen.h"
#include "ui/widgets/AppLogoutServices.h"
#include "ui/widgets/MyApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// Walks one MyApp window through the sign-in screens, a routing attempt and the home shells, and
// saves a picture at chosen moments. initTestCase runs first and must succeed: it seeds the gym,
// installs the process-wide services and builds the window, while the other slots only use m_app,
// m_domain and m_phonePrefix. The slots share that window, so they call logout to get back to a
// fresh sign-in screen before they fill in fields. Except for the awaited page classes, little is
// asserted about what the pictures show.
class SignInRenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signInScreens();
    void routerAndDialogs();
    void shells_data();
    void shells();

private:
    void shot(const QString &name);
    QString topClass() const;
    void logout();

    QString m_dir;
    QString m_domain;
    QString m_phonePrefix;
    std::unique_ptr<MyApp> m_app;
};

void SignInRenderTest::initTestCase()
{
    // An unset variable and one set to nothing both read as empty, so both lead to the default
    // folder.
    m_dir = qEnvironmentVariable("KARVELLO_RENDER_DIR");
    if (m_dir.isEmpty())
        m_dir = QCoreApplication::applicationDirPath() + QStringLiteral("/signin-render");
    // mkpath creates missing parents and also succeeds when the folder is already there, so
    // pictures of an earlier run are overwritten name by name.
    QVERIFY2(QDir().mkpath(m_dir), qPrintable(m_dir));
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    QVERIFY2(info, qPrintable(QStringLiteral("no local backend: ") + error));

    // A demo gym of this run: the sign-in's e-mail pattern takes last labels of 2 to 4
    // letters; members' numbers begin with 6 and four digits of this run.
    const QString demo = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/karvello-demo");
    QVERIFY2(QFileInfo::exists(demo), qPrintable(demo + QStringLiteral(" is not built")));
    // Host names take no underscores, hence the hyphens; ".test" supplies a last label of four
    // letters.
    m_domain = uniqueName(QStringLiteral("signin")).toLower().replace(QLatin1Char('_'), QLatin1Char('-'))
        + QStringLiteral(".test");
    // The upper bound is exclusive, so the number lies in 1000 to 9999 and always has four digits.
    // With 4821 the prefix is "64821", and the member login "00001" completes it to the ten digits
    // "6482100001".
    m_phonePrefix = QStringLiteral("6") + QString::number(QRandomGenerator::global()->bounded(1000, 10000));
    QProcess seeder;
    seeder.start(demo,
        { QStringLiteral("--info"), qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"),
            QStringLiteral("--domain"), m_domain, QStringLiteral("--phone-prefix"), m_phonePrefix,
            QStringLiteral("--members"), QStringLiteral("12") });
    // Seeding gets two minutes, since the default wait of 30 seconds may be too short. The exit
    // code below means something only once the process has ended.
    QVERIFY(seeder.waitForFinished(120000));
    QVERIFY2(seeder.exitCode() == 0, seeder.readAllStandardError().constData());

    // Switched off before the window exists, so that the short wait in shot does not have to
    // outlast a transition.
    ui::Animation::setEnabled(false);
    buildAppTheme(*qApp);
    PluginRegistry::instance().add<Preferences>(new MemoryPreferences(qApp));
    Supabase::SupabaseSettings settings;
    settings.baseUrl = info->url;
    settings.anonKey = info->anonKey;
    // The store's services are in place before MyApp is built, because its pages may ask for them
    // as soon as they open.
    AppStore::setProcessServices(new Supabase::SupabaseClient(settings, {}, {}, qApp), nullptr);
    m_app = std::make_unique<MyApp>([](ui::Navigator *navigator) { routes::installRootRoutes(*navigator); });
    m_app->resize(1100, 780);
    m_app->show();
    AppStore::setProcessLogoutServices(appLogoutServices(navigatorKey()));
    QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
    qInfo().noquote() << "rendering into" << m_dir;
}

// A failed check in here returns from this helper only: the running test is marked as failed, but
// its slot carries on with the next step.
void SignInRenderTest::shot(const QString &name)
{
    // qWait keeps the event loop running, so pending layout, repaint and deferred deletion happen
    // before the grab.
    QTest::qWait(150);
    const QString path = QDir(m_dir).filePath(name + QStringLiteral(".png"));
    // grab paints the widget tree into a pixmap instead of copying the screen, so other windows
    // lying on top do not show. save returns false when the file cannot be written.
    QVERIFY(m_app->grab().save(path));
    qInfo().noquote() << "rendered" << path;
}

// Reads the name from the meta object, so pages can be compared by class without including their
// headers. The result is empty while the navigator has no page.
QString SignInRenderTest::topClass() const
{
    QWidget *page = m_app->navigator()->currentPage();
    return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
}

void SignInRenderTest::logout()
{
    // Answers a test queued but did not use would otherwise be given to the dialogs of the next
    // one.
    ui::TestAnswers::clear();
    ui::OverlayManager::of(m_app->navigator())->closeAllModals();
    ui::OverlayManager::of(m_app->navigator())->clearSnackBars();
    // The QPointer turns null when the old page is destroyed. The class name alone would not do:
    // if the old page is itself a PhoneLoginScreen, the wait would end at once on a screen about
    // to go away.
    QPointer<QWidget> before = m_app->navigator()->currentPage();
    AwaitTask::run(session::performGlobalLogout());
    // The logout opens a fresh sign-in screen a moment later.
    QTRY_VERIFY_WITH_TIMEOUT(!before && topClass() == QLatin1String("PhoneLoginScreen"), 10000);
}

void SignInRenderTest::signInScreens()
{
    (void)m_app->navigator()->pushNamed(routes::splash);
    shot(QStringLiteral("splash"));
    logout();
    auto *screen = qobject_cast<PhoneLoginScreen *>(m_app->navigator()->currentPage());
    shot(QStringLiteral("signin-admin"));
    screen->setRole(QStringLiteral("Staff"));
    // section keeps what stands before the first dot, so "signin-x.test" gives
    // "reception@signin-x", an address with no last label, which the sign-in's pattern does not
    // accept.
    screen->findChild<ui::TextField *>(QStringLiteral("emailField"))
        ->setText(QStringLiteral("reception@") + m_domain.section(QLatin1Char('.'), 0, 0));
    // Queued before the click, because click runs the button's handler before it returns and a
    // dialog may open within it.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    screen->findChild<QAbstractButton *>(QStringLiteral("signInButton"))->click();
    shot(QStringLiteral("signin-staff-error"));
    screen->setRole(QStringLiteral("Member"));
    screen->findChild<ui::TextField *>(QStringLiteral("phoneField"))->setText(QStringLiteral("98450"));
    shot(QStringLiteral("signin-member"));
}

void SignInRenderTest::routerAndDialogs()
{
    logout();
    (void)m_app->navigator()->pushNamed(
        routes::postLogin, QVariantMap { { QStringLiteral("role"), "Admin" } });
    // Long enough for the router page to appear, short enough to catch it before it gives up and
    // returns to the sign-in screen, which the wait after the picture allows 10 seconds for.
    QTest::qWait(400);
    shot(QStringLiteral("router-midway"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), 10000);

    // Built directly with a made-up profile, so the dialog can be pictured without an account that
    // lacks a workspace.
    auto *dialog
        = new CreateWorkspaceDialog({ { QStringLiteral("full_name"), QStringLiteral("Sam") } }, {}, {});
    ui::ModalOptions options;
    options.barrierDismissible = false;
    (void)ui::OverlayManager::of(m_app->navigator())->showDialog(dialog, options);
    dialog->findChild<ui::TextField *>(QStringLiteral("workspacePhoneField"))
        ->setText(QStringLiteral("98765"));
    shot(QStringLiteral("workspace-dialog"));
    // The dialog has to go first, or it would lie over the loading screen pictured next.
    ui::OverlayManager::of(m_app->navigator())->closeAllModals();

    (void)m_app->navigator()->push(
        new MemberLoadingScreen(QStringLiteral("GYM0"), QStringLiteral("0"), QString()));
    shot(QStringLiteral("member-loading"));
    logout();
}

// One row per sign-in: the role picks the form, the login is completed with this run's domain or
// phone prefix, and the shell is the class name expected on top.
void SignInRenderTest::shells_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("login"); // before "@" + the demo's domain, or the member's number
    QTest::addColumn<QString>("shell");
    QTest::newRow("owner") << "Admin"
                           << "owner"
                           << "HomeShell";
    QTest::newRow("reception") << "Staff"
                               << "reception"
                               << "HomeShell";
    QTest::newRow("trainer") << "Staff"
                             << "trainer"
                             << "TrainerHomeShell";
    QTest::newRow("member") << "Member"
                            << "00001"
                            << "MemberHome";
}

void SignInRenderTest::shells()
{
    QFETCH(QString, role);
    QFETCH(QString, login);
    QFETCH(QString, shell);
    logout();
    QPointer<PhoneLoginScreen> screen = qobject_cast<PhoneLoginScreen *>(m_app->navigator()->currentPage());
    screen->setRole(role);
    if (role == QLatin1String("Member")) {
        screen->findChild<ui::TextField *>(QStringLiteral("phoneField"))->setText(m_phonePrefix + login);
        screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))
            ->setText(QStringLiteral("123456"));
    } else {
        screen->findChild<ui::TextField *>(QStringLiteral("emailField"))
            ->setText(login + QStringLiteral("@") + m_domain);
        screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))
            ->setText(QStringLiteral("demo1234"));
    }
    // An admin sign-in gets one answer more, queued ahead of the one for all roles. Whatever stays
    // unused is dropped by the next logout.
    if (role == QLatin1String("Admin"))
        ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Admin"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    const QString button = role == QLatin1String("Member") ? QStringLiteral("memberLoginButton")
                                                           : QStringLiteral("signInButton");
    screen->findChild<QAbstractButton *>(button)->click();
    // Pages shown on the way are passed over, as the check repeats until the shell is on top or 30
    // seconds are gone.
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), shell, 30000);
    ui::OverlayManager::of(m_app->navigator())->clearSnackBars();
    // The data row's name goes into the file name, so "owner" gives shell-owner.png and rows do
    // not overwrite one another.
    shot(QStringLiteral("shell-") + QString::fromLatin1(QTest::currentDataTag()));
}

// Widgets need a full QApplication, which this macro creates before the slots run.
QTEST_MAIN(SignInRenderTest)
#include "tst_signin_render.moc"
