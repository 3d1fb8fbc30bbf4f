// The You tab and the account pages on the demo gym (seeded by karvello-demo into the local
// backend): counts, entries and regional choices, the currency and tax-label sheets, the
// dial code from the country list, log out through the logout page to the sign-in page;
// and a look at every page on the demo data.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "storage/AppDirectories.h"
#include "storage/SecureStore.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/account/UserControlScreen.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/settings/AboutScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"
#include "ui/widgets/AppLogoutServices.h"
#include "ui/widgets/LogoutLoadingScreen.h"
#include "utils/RowValues.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace screens_test;

// Runs the account screens in real windows against one seeded gym. initTestCase signs in its owner
// and fills the AdminStore and AppStore singletons, which the later tests read and change. Qt Test
// calls the private slots in the order they are declared, so a choice stored by one test is still
// there for the next, and the logout, which empties the session and the stores, has to stay at the
// end. Modals are answered in advance through ui::TestAnswers or left open to be looked at.
class YouTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void demoGymPages();
    void currencySheetMarksTheCurrentCode_data();
    void currencySheetMarksTheCurrentCode();
    void choicesReachTheStore();
    // Last: it signs the demo owner out.
    void logoutGoesThroughTheLogoutPageToSignIn();

private:
    YouScreen *openTab(Window &w);
    // Set once in initTestCase; it is both the filter of the settings queries and the text
    // expected in the gym chip.
    QString m_gym;
};

// Qt Test skips the test functions when a check in here fails, so none of them meets half-filled
// stores.
void YouTabTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    // Built from the directory of the test binary, so the working directory of the run does not
    // matter.
    const QString demo = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/karvello-demo");
    QVERIFY2(QFileInfo::exists(demo), qPrintable(demo + QStringLiteral(" is not built")));
    // A new name on each run keeps the owner's address apart from those of earlier runs in the
    // same backend. Host names take no underscore, so a name like Demo_7 would become
    // demo-7.example.
    const QString domain
        = uniqueName(QStringLiteral("demo")).toLower().replace(QLatin1Char('_'), QLatin1Char('-'))
        + QStringLiteral(".example");
    QProcess seeder;
    seeder.start(demo,
        { QStringLiteral("--info"), qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"),
            QStringLiteral("--domain"), domain, QStringLiteral("--members"), QStringLiteral("24") });
    // False after two minutes, and also when the program could not start. The exit code below has
    // a meaning only once the process has finished.
    QVERIFY(seeder.waitForFinished(120000));
    QVERIFY2(seeder.exitCode() == 0, seeder.readAllStandardError().constData());

    // The owner of the demo gym is the operator.
    Supabase::SupabaseClient &c = client();
    // The client keeps this session, so the queries below and those of the screens run as the
    // owner.
    AwaitTask::run(
        c.auth().signInWithPassword(QStringLiteral("owner@") + domain, QStringLiteral("demo1234")));
    const QString uid = c.auth().currentUser()->id;
    const Row gym = AwaitTask::run(c.from("gyms").select().eq("ownerUid", uid).maybeSingle().execute()).row();
    m_gym = gym.value("gymId").toString();
    // If no gym belongs to the owner, the id stays empty; stopping here is clearer than letting
    // queries with an empty gym id fail later.
    QVERIFY(!m_gym.isEmpty());
    Row profile = AwaitTask::run(c.from("users").select().eq("id", uid).maybeSingle().execute()).row();
    // Changed in this copy alone; the users row in the backend is not written.
    profile.insert("activeGymId", m_gym);
    if (profile.value("name").toString().isEmpty())
        profile.insert("name", "Demo Owner");
    AdminStore &admin = AdminStore::instance();
    // The stores are filled by hand because no sign-in screen runs here that could do it.
    admin.profile = profile;
    admin.isAdmin = true;
    admin.role = QStringLiteral("admin");
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    // Known starting values. choicesReachTheStore picks a tax label and a dial code that differ
    // from these, so the change can be seen.
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    store.countryDialCode = QStringLiteral("+91");
    // demoGymPages later compares the gymName in this row with the name on the account page.
    store.receiptSettings = AwaitTask::run(
        c.from("settings").select().eq("gymId", m_gym).eq("id", "receipt").maybeSingle().execute())
                                .row();
    const Row app = AwaitTask::run(
        c.from("settings").select().eq("gymId", m_gym).eq("id", "app").maybeSingle().execute())
                        .row();
    store.enrollmentFee = qint64(Rows::number(app.value("enrollmentFee")));
    // The backend function is given the zone id of this PC, such as Asia/Kolkata, along with the
    // gym.
    const QVariantMap args { { "target_gym_id", m_gym },
        { "p_timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId()) } };
    const Row counts = AwaitTask::run(c.rpc("get_realtime_dashboard_stats", args).execute()).row();
    for (const char *key : { "total", "active", "expired" })
        store.memberCounts.insert(
            QString::fromLatin1(key), qint64(Rows::number(counts.value(QString::fromLatin1(key)))));
}

void YouTabTest::cleanup()
{
    // The answers are shared by the whole process; one left over would reply to a modal of the
    // next test.
    ui::TestAnswers::clear();
}

// Pushes a new tab and waits up to two seconds for its regional card, as the callers look up child
// widgets right away. The tab is returned so that they can start its pickers without a click.
YouScreen *YouTabTest::openTab(Window &w)
{
    auto *tab = new YouScreen;
    (void)w.nav()->push(tab);
    (void)QTest::qWaitFor([&] { return w.frame->findChild<QWidget *>("regionalCard") != nullptr; }, 2000);
    return tab;
}

// Each block has a Window of its own, so no page of one block can be found by the lookups of the
// next.
void YouTabTest::demoGymPages()
{
    {
        Window w;
        openTab(w);
        QCOMPARE(w.frame->findChild<QLabel *>("gymIdChip")->text(), m_gym);
        QCOMPARE(w.frame->findChild<QLabel *>("totalMembersRowCount")->text(),
            QString::number(AppStore::instance().totalMembersCount()));
        // Two zeros would satisfy the comparison above as well; this makes sure that there were
        // members to count.
        QVERIFY(AppStore::instance().totalMembersCount() > 0);
        w.shot(QStringLiteral("demo-you-tab"));
        // "Account Settings" opens the owner's page inside the tab.
        w.frame->findChild<ui::ListTile *>("accountSettingsTile")->clicked();
        QTRY_VERIFY(w.page<AccountSettingsScreen>());
        // The page exists before its data does, so the name below is read only after loading has
        // ended.
        QTRY_VERIFY(!w.page<AccountSettingsScreen>()->isLoading());
        // The expected name is trimmed, so blanks around the stored name must not reach the label.
        QCOMPARE(w.frame->findChild<QLabel *>("activeGymValue")->text(),
            AppStore::instance().receiptSettings.value("gymName").toString().trimmed());
        w.shot(QStringLiteral("demo-account-settings"));
        // "Trainer / User Control" lists the demo gym's staff.
        w.frame->findChild<ui::ListTile *>("userControlTile")->clicked();
        QTRY_VERIFY(w.page<UserControlScreen>());
        QTRY_VERIFY_WITH_TIMEOUT(!w.page<UserControlScreen>()->isLoading(), 15000);
        // An empty list would match a count of 0, so the comparison below needs staff to mean
        // something.
        QVERIFY(!AdminStore::instance().staff.isEmpty());
        QCOMPARE(w.frame->findChild<QLabel *>("staffCount")->text(),
            QString::number(AdminStore::instance().staff.size()));
        w.shot(QStringLiteral("demo-user-control"));
    }
    {
        Window w;
        (void)w.nav()->push(new SettingsScreen);
        w.shot(QStringLiteral("demo-settings-hub"));
    }
    {
        Window w;
        // Enlarged before the page is pushed, so that the page is laid out for the tall frame and
        // not resized afterwards.
        w.frame->resize(900, 1500);
        (void)w.nav()->push(new AboutScreen);
        w.shot(QStringLiteral("demo-about-full"));
    }
}

void YouTabTest::currencySheetMarksTheCurrentCode_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("checked"); // empty: none
    QTest::newRow("listed") << "INR"
                            << "INR";
    // The sheet does not offer this code, so no tile may carry the check mark. The offered list
    // must not grow by it either.
    QTest::newRow("from the locale") << "CHF"
                                     << "";
}

void YouTabTest::currencySheetMarksTheCurrentCode()
{
    QFETCH(QString, current);
    QFETCH(QString, checked);
    AppStore &store = AppStore::instance();
    // AppStore outlives this test, so the code is put back at the end.
    const QString before = store.currencyCode;
    // Set before the tab opens, so the tab and its sheet are built with this code.
    store.currencyCode = current;
    Window w;
    YouScreen *tab = openTab(w);
    (void)tab->_showCurrencyPicker();
    // No answer was queued for this sheet, so it stays open and its tiles can be read.
    QTRY_VERIFY(w.frame->findChild<QWidget *>("currencySheet"));
    auto *sheet = w.frame->findChild<QWidget *>("currencySheet");
    QStringList shown;
    QString marked;
    for (auto *tile : sheet->findChildren<ui::ListTile *>()) {
        shown << tile->title();
        if (tile->findChild<QLabel *>("choiceCheck"))
            marked = tile->title();
    }
    // Compares the order of the tiles as well as their titles.
    QCOMPARE(shown, YouScreen::currencies());
    QCOMPARE(marked, checked);
    if (!checked.isEmpty())
        w.shot(QStringLiteral("currency-sheet"));
    ui::closeModal(sheet);
    store.currencyCode = before;
}

// Follows a choice from the sheet to the store, to the row on the tab and, for the tax label, to
// the backend. The chosen values stay in the store afterwards.
void YouTabTest::choicesReachTheStore()
{
    AppStore &store = AppStore::instance();
    Window w;
    YouScreen *tab = openTab(w);
    // A choice goes to the store; the row shows it once the store has notified.
    ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("Sales Tax"));
    (void)tab->_showTaxLabelPicker();
    QTRY_COMPARE_WITH_TIMEOUT(store.taxLabel, QStringLiteral("Sales Tax"), 15000);
    QTRY_COMPARE(w.frame->findChild<QLabel *>("taxLabelRowValue")->text(), QStringLiteral("Sales Tax"));
    // The macro evaluates its expression again on each try, so the settings row is fetched anew
    // until the write has arrived. This shows that the label was saved and not merely held in
    // memory.
    QTRY_COMPARE_WITH_TIMEOUT(
        AwaitTask::run(
            client().from("settings").select().eq("gymId", m_gym).eq("id", "app").maybeSingle().execute())
            .row()
            .value("taxLabel")
            .toString(),
        QStringLiteral("Sales Tax"), 15000);
    // The United States give the dial code "+1".
    ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("US"));
    (void)tab->_showDialCodeEditor();
    // The answer is a country code, while the store must hold the dial code that belongs to it; it
    // was "+91" before.
    QTRY_COMPARE_WITH_TIMEOUT(store.countryDialCode, QStringLiteral("+1"), 15000);
    QTRY_COMPARE(w.frame->findChild<QLabel *>("dialCodeRowValue")->text(), QStringLiteral("+1"));
}

void YouTabTest::logoutGoesThroughTheLogoutPageToSignIn()
{
    Window w;
    QTemporaryDir folders;
    MemorySecureStore secure;
    // Planted so that the check for an empty secure store at the end proves that something was
    // removed.
    AwaitTask::run(secure.write(QStringLiteral("supabase_session"), QStringLiteral("stale")));
    AppStore &store = AppStore::instance();
    // Starts from the app's own services and replaces the three that would reach the PC's key
    // storage, its folders and Google.
    AppStore::LogoutServices services = appLogoutServices(&w.key);
    services.secureStore = &secure;
    services.directories = new FixedAppDirectories(folders.path(), w.frame.get());
    services.googleSignOut = []() -> QCoro::Task<> { co_return; };
    store.logoutServices = services;
    // Without a signed-in user the later check that nobody is signed in would hold even if the
    // logout did nothing.
    QVERIFY(client().auth().currentUser());

    YouScreen *tab = openTab(w);
    // Queued before the logout starts, because the dialog takes its answer from here.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    (void)tab->_confirmLogout();
    // The logout page covers the whole window while the logout runs.
    QTRY_VERIFY(w.page<LogoutLoadingScreen>());
    QVERIFY(w.page<LogoutLoadingScreen>()->cover());
    QVERIFY(w.frame->findChild<QWidget *>("logoutProgress"));
    w.shot(QStringLiteral("you-logout-loading"));

    // It ends on the sign-in page with nothing behind it, nobody signed in and nothing kept.
    QTRY_VERIFY_WITH_TIMEOUT(w.page<PhoneLoginScreen>() && w.nav()->depth() == 1, 15000);
    QVERIFY(!w.frame->findChild<QWidget *>("logoutProgress"));
    QVERIFY(!client().auth().currentUser());
    QVERIFY(store.activeGymId.isEmpty());
    QVERIFY(!AdminStore::instance().profile);
    QVERIFY(secure.entries().isEmpty());
    // The whole list is compared, so the user was asked exactly once and by this dialog.
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { QStringLiteral("logoutDialog") });
    // The services point to the secure store and the window's key, both local to this test, while
    // the AppStore lives on.
    store.logoutServices.reset();
}

// Creates a QApplication, which the widgets in these windows need.
QTEST_MAIN(YouTabTest)
#include "tst_you_tab.moc"
