// An account the owner removes or blocks while it is signed in, on the local backend: the
// member whose row the owner deletes or blocks while his portal is open, the trainer whose
// staff row the owner deletes while he works. The backend answers their reads with nothing
// rather than an error; the application notices on the next read or refused save, tells the
// user why, and takes him to the sign-in, keeping the member's own plans for his account. A
// refused save never shows the edit as gone. A member a desk gives a new id loses nothing:
// his portal follows him.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
#include "data/kept_plans.h"
#include "data/models/WorkoutPlan.h"
#include "models/SavedDietPlan.h"
#include "services/WorkoutLibrary.h"
#include "storage/AppDirectories.h"
#include "storage/LocalStore.h"
#include "storage/Preferences.h"
#include "storage/SecureStore.h"
#include "supabase/realtime/RowStream.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/routes/route_names.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/widgets/AppLogoutServices.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace screens_test;

namespace {

constexpr int kFeedMs = 15000; // the feed on a loaded 2-core machine

QWidget *shownDialog(QWidget *root)
{
    QWidget *dialog = root->findChild<QWidget *>("accountLostDialog");
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

QString dialogText(QWidget *dialog)
{
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

} // namespace

class LostAccountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void memberDeletedOrBlockedIsSignedOut_data();
    void memberDeletedOrBlockedIsSignedOut();
    void memberGivenANewIdStaysSignedIn_data();
    void memberGivenANewIdStaysSignedIn();
    void removedTrainerIsSignedOut_data();
    void removedTrainerIsSignedOut();
    void removedDeskIsToldWithoutActing_data();
    void removedDeskIsToldWithoutActing();

private:
    // Answers the dialog and checks that the sign-in page is all that is left.
    void acceptAndExpectSignIn(Window &w, const QString &why);
    // A member of the gym with a Gold admission invoice; his id.
    QString addMember(const QString &phone);

    QString m_ownerEmail;

    std::unique_ptr<Supabase::SupabaseClient> m_owner;
    QString m_gym;
    QString m_exercise;
    QTemporaryDir m_folders;
    MemorySecureStore m_secure;
    int m_next = 100;
};

void LostAccountsTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("lost"));
    m_ownerEmail = email;
    QVERIFY(!confirmedAccount(email, QStringLiteral("owner-pass-1")).isEmpty());
    m_owner = newClient();
    AwaitTask::run(m_owner->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    m_gym = newGymId();
    const QVariantMap gym { { "gymId", m_gym }, { "name", "Iron Temple" },
        { "ownerUid", m_owner->auth().currentUser()->id } };
    AwaitTask::run(m_owner->from("gyms").insert(gym).execute());
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
    m_exercise = WorkoutLibrary::instance().all().first().id;
}

void LostAccountsTest::init()
{
    ui::TestAnswers::clear();
    // Each case starts from a store that holds nobody's session (one that failed midway
    // leaves its own behind).
    AwaitTask::run(AppStore::instance().clearAll());
}

void LostAccountsTest::cleanup()
{
    AdminStore &admin = AdminStore::instance();
    admin.isStaff = false;
    admin.staffRole.reset();
}

void LostAccountsTest::acceptAndExpectSignIn(Window &w, const QString &why)
{
    // The logout reaches the window's navigator; the storage services are the test's own.
    AppStore::LogoutServices services = appLogoutServices(&w.key);
    services.secureStore = &m_secure;
    services.directories = new FixedAppDirectories(m_folders.path(), this);
    services.googleSignOut = []() -> QCoro::Task<> { co_return; };
    services.redirectDelayMs = 0;
    AppStore::instance().logoutServices = services;

    QWidget *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog(w.frame.get())), 20000);
    QVERIFY2(dialogText(dialog).contains(why), qPrintable(dialogText(dialog)));
    w.shot(
        QStringLiteral("account-lost-") + QString(why).left(12).replace(QLatin1Char(' '), QLatin1Char('-')));
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("accountLostOk"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.nav()->routeNames(), QStringList { routes::phoneAuth }, 20000);
    QVERIFY(!AppStore::instance().client->auth().currentSession());
}

void LostAccountsTest::memberDeletedOrBlockedIsSignedOut_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("why");
    // Whether he refreshes his Home; without it the portal learns of it by itself.
    QTest::addColumn<bool>("refresh");
    const QString removed = QStringLiteral("Your membership has been removed by your gym.");
    const QString blocked = QStringLiteral("Your account is blocked.");
    QTest::newRow("deleted") << true << removed << true;
    QTest::newRow("blocked") << false << blocked << true;
    QTest::newRow("deleted, no action") << true << removed << false;
    QTest::newRow("blocked, no action") << false << blocked << false;
}

QString LostAccountsTest::addMember(const QString &phone)
{
    const QString id = QString::number(++m_next);
    const QVariantMap member { { "gymId", m_gym }, { "id", id }, { "name", "Mia Member" }, { "phone", phone },
        { "countryCode", "91" }, { "plan", "Gold" },
        { "endDate", Rows::isoLocal(QDateTime::currentDateTime().addDays(20)) } };
    AwaitTask::run(m_owner->from("members").insert(member).execute());
    const QVariantMap invoice { { "id", QString(m_gym + "-" + id) }, { "gymId", m_gym }, { "memberId", id },
        { "invoiceNo", qint64(m_next) }, { "type", "Admission" }, { "plan", "Gold" },
        { "price", qint64(1000) }, { "total", qint64(1000) }, { "paid", qint64(400) } };
    AwaitTask::run(m_owner->from("payments").insert(invoice).execute());
    return id;
}

void LostAccountsTest::memberDeletedOrBlockedIsSignedOut()
{
    QFETCH(bool, deleted);
    QFETCH(QString, why);
    QFETCH(bool, refresh);
    const QString phone = TestAccounts::digits(10);
    const QString id = addMember(phone);

    // He signs in with the account the backend made for him; his portal is open.
    const QString memberEmail = phone + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    AwaitTask::run(client().auth().signInWithPassword(memberEmail, AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.initForMemberReadOnly(m_gym, id, phone));
    QVERIFY(store.memberRecord);
    // His own plans on this computer: a saved diet plan and his own workout week.
    LocalStore *local = store.localStore;
    QVERIFY(local);
    const SavedDietPlan plan { QStringLiteral("Lean"), QStringLiteral("02 Feb 2026"), 2000,
        QStringLiteral("Both"), {} };
    SavedDietPlans::ensureBoxOpen(*local)->add(QVariant::fromValue(plan));
    const QVariantMap day { { "name", "Push Day" } };
    local->openBox("custom_workout_days")->put("day1", day);

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(routes::memberHome);
    auto *shell = w.page<MemberHome>();
    QVERIFY(shell);
    MemberDashboardScreen *dashboard = nullptr;
    QTRY_VERIFY((dashboard = qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage()))
        && dashboard->findChild<QWidget *>("alertsCard"));

    // The owner deletes (or blocks) him; his next refresh finds out, or the portal hears it.
    if (deleted) {
        AwaitTask::run(m_owner->from("payments").remove().eq("gymId", m_gym).eq("memberId", id).execute());
        AwaitTask::run(m_owner->from("members").remove().eq("gymId", m_gym).eq("id", id).execute());
    } else {
        AwaitTask::run(m_owner->from("members")
                           .update(QVariantMap { { "blocked", true } })
                           .eq("gymId", m_gym)
                           .eq("id", id)
                           .execute());
    }
    if (refresh)
        QTest::mouseClick(dashboard->findChild<QAbstractButton *>("memberRefreshButton"), Qt::LeftButton);
    acceptAndExpectSignIn(w, why);

    // He did not ask to leave: his plans are kept for his account, out of sight of the next
    // person who signs in here.
    const auto shownPlans = [local] {
        return SavedDietPlans::ensureBoxOpen(*local)->size() + local->openBox("custom_workout_days")->size();
    };
    QCOMPARE(shownPlans(), 0);
    AwaitTask::run(client().auth().signInWithPassword(m_ownerEmail, QStringLiteral("owner-pass-1")));
    QCOMPARE(shownPlans(), 0);
    AwaitTask::run(client().auth().signOut());
    if (!deleted) {
        // Blocked, his account stays: signed in again, he has them back.
        AwaitTask::run(
            client().auth().signInWithPassword(memberEmail, AppSettings::current().defaultPassword));
        const QVariantList plans = SavedDietPlans::ensureBoxOpen(*local)->values();
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.first().value<SavedDietPlan>(), plan);
        QCOMPARE(local->openBox("custom_workout_days")->get("day1").toMap(), day);
        AwaitTask::run(client().auth().signOut());
    } else {
        QVERIFY(kept_plans::setAside(local).size() >= 1);
    }
    for (const QString &box : kept_plans::planBoxes())
        local->openBox(box)->clear();
}

void LostAccountsTest::memberGivenANewIdStaysSignedIn_data()
{
    // Which page he refreshes first after the desk gave him the new id.
    QTest::addColumn<bool>("attendanceFirst");
    QTest::newRow("attendance first") << true;
    QTest::newRow("home first") << false;
}

void LostAccountsTest::memberGivenANewIdStaysSignedIn()
{
    QFETCH(bool, attendanceFirst);
    const QString phone = TestAccounts::digits(10);
    const QString id = addMember(phone);
    const QString movedTo = QString::number(++m_next + 50000);
    TestHttp http(*info());
    const QVariantMap visit { { "gymId", m_gym }, { "memberId", id }, { "date", "2026-03-02T07:30:00" },
        { "status", "granted" }, { "method", "nfc" } };
    QVERIFY(http.json("POST", QStringLiteral("/rest/v1/attendance"), visit, http.serviceRole()).status < 300);

    AwaitTask::run(
        client().auth().signInWithPassword(phone + QLatin1Char('@') + AppSettings::current().memberMailDomain,
            AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.initForMemberReadOnly(m_gym, id, phone));
    session::saveMemberSession(m_gym, id, phone);
    QSignalSpy lost(&store, &AppStore::accountLost);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(routes::memberHome, QVariantMap { { "memberId", id } });
    auto *shell = w.page<MemberHome>();
    QVERIFY(shell);
    QTRY_VERIFY(qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage()));
    const auto attendancePage
        = [shell] { return qobject_cast<MemberOnlyAttendance *>(shell->tabNavigator(2)->currentPage()); };
    const auto showsVisit = [&attendancePage] {
        MemberOnlyAttendance *page = attendancePage();
        return page && page->findChild<QWidget *>("attendanceRowCard")
            && !page->findChild<QWidget *>("attendanceEmptyText");
    };
    shell->_onItemTap(2);
    QTRY_VERIFY(showsVisit());

    // A desk gives him a new id: his invoices, attendance and card go with him.
    const QVariantMap move { { "target_gym_id", m_gym }, { "old_member_id", id },
        { "new_member_id", movedTo } };
    AwaitTask::run(m_owner->rpc("change_member_id", move).execute());

    const auto refreshHome = [&] {
        shell->_onItemTap(0);
        auto *home = qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage());
        QTest::mouseClick(home->findChild<QAbstractButton *>("memberRefreshButton"), Qt::LeftButton);
        QTRY_COMPARE(store.memberId.value_or(QString()), movedTo);
    };
    if (attendanceFirst) {
        QTest::mouseClick(
            attendancePage()->findChild<QAbstractButton *>("refreshAttendanceButton"), Qt::LeftButton);
        QTRY_COMPARE(store.memberId.value_or(QString()), movedTo);
        QTRY_VERIFY(showsVisit());
        refreshHome();
    } else {
        refreshHome();
        shell->_onItemTap(2);
        QTRY_VERIFY(showsVisit());
    }
    const auto shownId = [shell] {
        QWidget *home = shell->tabNavigator(0)->currentPage();
        auto *chip = home ? home->findChild<QLabel *>("memberIdChip") : nullptr;
        return chip ? chip->text() : QString();
    };
    QTRY_COMPARE(shownId(), QStringLiteral("ID: ") + movedTo);
    w.shot(QStringLiteral("member-moved-home"));

    // His invoice is shown under the new id, and a restart resumes him there.
    shell->_onItemTap(3);
    MemberOnlyInvoices *invoices = nullptr;
    QTRY_VERIFY((invoices = qobject_cast<MemberOnlyInvoices *>(shell->tabNavigator(3)->currentPage())));
    QCOMPARE(invoices->shownRows().size(), 1);
    QCOMPARE(session::preferences().string(session::kMemberId), movedTo);

    // Signed in all along: nothing told him his access ended.
    QTest::qWait(500);
    QCOMPARE(lost.count(), 0);
    QVERIFY(!shownDialog(w.frame.get()));
    QCOMPARE(store.standing, AppStore::Standing::Belongs);
    QVERIFY(client().auth().currentSession());
    AwaitTask::run(client().auth().signOut());
}

void LostAccountsTest::removedTrainerIsSignedOut_data()
{
    // What the trainer does next: open his member list, or delete an exercise of a member's
    // plan (the write is refused).
    QTest::addColumn<bool>("saving");
    QTest::newRow("reads his member list") << false;
    QTest::newRow("saves a workout plan") << true;
}

void LostAccountsTest::removedTrainerIsSignedOut()
{
    QFETCH(bool, saving);
    // A member of the gym with one exercise on his first day.
    const QString memberId = QString::number(++m_next);
    const QVariantList plan {
        WorkoutPlanItem { m_exercise, 3, 10, 60, std::nullopt, QStringLiteral("Day 1"), std::nullopt }.toMap()
    };
    const QVariantMap member { { "gymId", m_gym }, { "id", memberId }, { "name", "Tom Trains" },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "plan", "Gold" },
        { "workoutPlan", plan } };
    AwaitTask::run(m_owner->from("members").insert(member).execute());

    // The trainer signs in and works on the gym, its feed live.
    const QString run = uniqueName(QStringLiteral("trainer")).toLower();
    const QString email = run + QStringLiteral("@lost.test");
    QVERIFY(!confirmedAccount(email, QStringLiteral("trainer-pass-1")).isEmpty());
    const QVariantMap staff { { "id", run }, { "gymId", m_gym }, { "name", "Tia Trainer" },
        { "email", email }, { "role", "trainer" } };
    AwaitTask::run(m_owner->from("staff").insert(staff).execute());
    AwaitTask::run(client().auth().signInWithPassword(email, QStringLiteral("trainer-pass-1")));
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    admin.isAdmin = false;
    admin.isStaff = true;
    admin.staffRole = QStringLiteral("trainer");
    admin.role = QStringLiteral("trainer");
    QVERIFY(AwaitTask::run(store.loadGym(m_gym), 60000));
    QVERIFY(store.cachedMember(memberId));

    Window w;
    w.frame->resize(1280, 720);
    auto *shell = new TrainerHomeShell(w.nav()->pageHost());
    (void)w.nav()->push(shell);
    QTRY_VERIFY_WITH_TIMEOUT(shell->isVisible(), kFeedMs);
    WorkoutDayDetailScreen *day = nullptr;
    if (saving) {
        day = new WorkoutDayDetailScreen(memberId, QStringLiteral("Day 1"), w.nav()->pageHost());
        (void)w.nav()->push(day);
        QTRY_VERIFY_WITH_TIMEOUT(day->isLoaded(), kFeedMs);
        QCOMPARE(day->items().size(), 1);
    }

    // The owner removes him.
    AwaitTask::run(m_owner->from("staff").remove().eq("gymId", m_gym).eq("id", run).execute());

    if (saving) {
        day->findChildren<QAction *>("deleteWorkoutAction").value(0)->trigger();
        // Refused: the exercise, still stored, stays listed; the day never says it has none.
        QTRY_VERIFY_WITH_TIMEOUT(!w.overlays()->currentSnackBarText().isEmpty(), kFeedMs);
        QCOMPARE(day->items().size(), 1);
        QVERIFY(!day->findChild<QWidget *>("emptyDayText"));
    } else {
        (void)w.nav()->push(new TrainerMembersScreen(w.nav()->pageHost()));
    }
    acceptAndExpectSignIn(w, QStringLiteral("Your access to this gym has been removed by its owner."));
}

void LostAccountsTest::removedDeskIsToldWithoutActing_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("reception renewing a member") << QStringLiteral("reception");
    QTest::newRow("trainer on his dashboard") << QStringLiteral("trainer");
}

void LostAccountsTest::removedDeskIsToldWithoutActing()
{
    QFETCH(QString, role);
    const QString memberId = QString::number(++m_next);
    const QVariantMap member { { "gymId", m_gym }, { "id", memberId }, { "name", "Uma Renews" },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "plan", "Gold" },
        { "endDate", Rows::isoLocal(QDateTime::currentDateTime().addDays(20)) } };
    AwaitTask::run(m_owner->from("members").insert(member).execute());

    // The desk signs in and works on the gym, its feed live.
    const QString run = uniqueName(role).toLower();
    const QString email = run + QStringLiteral("@lost.test");
    QVERIFY(!confirmedAccount(email, QStringLiteral("desk-pass-1")).isEmpty());
    const QVariantMap staff { { "id", run }, { "gymId", m_gym }, { "name", "Dee Desk" }, { "email", email },
        { "role", role } };
    AwaitTask::run(m_owner->from("staff").insert(staff).execute());
    AwaitTask::run(client().auth().signInWithPassword(email, QStringLiteral("desk-pass-1")));
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    admin.isAdmin = false;
    admin.isStaff = true;
    admin.staffRole = role;
    admin.role = role;
    QVERIFY(AwaitTask::run(store.loadGym(m_gym), 60000));
    const Row *held = store.cachedMember(memberId);
    QVERIFY(held);

    Window w;
    w.frame->resize(1280, 720);
    QWidget *shell = nullptr;
    if (role == QLatin1String("trainer")) {
        shell = new TrainerHomeShell(w.nav()->pageHost());
        (void)w.nav()->push(shell);
    } else {
        (void)w.nav()->pushNamed(QStringLiteral("/home"));
        shell = w.nav()->currentPage();
        // His profile, and the renewal sheet over it with an amount typed.
        (void)w.nav()->pushNamed(routes::memberProfile, QVariantMap(*held));
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 2 && w.nav()->currentPage()->isVisible(), kFeedMs);
        (void)RenewMemberSheet::show(w.nav()->currentPage(), QVariantMap(*held));
        QWidget *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (sheet = w.frame->findChild<QWidget *>("renewMemberSheet")) && sheet->isVisible(), kFeedMs);
        QTest::keyClicks(
            sheet->findChild<ui::TextField *>("renewPaidField")->lineEdit(), QStringLiteral("5"));
        QVERIFY(ui::hasUnsavedEdits(sheet));
    }
    QTRY_VERIFY_WITH_TIMEOUT(shell->isVisible() || w.nav()->depth() > 1, kFeedMs);
    // The pages' first reads are answered before the owner acts: what tells him is not one
    // of them.
    QTest::qWait(2500);

    // The owner removes him; he does nothing, and is told within moments.
    AwaitTask::run(m_owner->from("staff").remove().eq("gymId", m_gym).eq("id", run).execute());
    QWidget *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog(w.frame.get())), kFeedMs);
    // Nothing is left open over the gym: the sheet closed without asking about what was typed.
    QTRY_VERIFY_WITH_TIMEOUT(!w.frame->findChild<QWidget *>("renewMemberSheet"), kFeedMs);
    QVERIFY(!w.frame->findChild<QWidget *>("discardEditsDialog"));
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->modalCount(), 1, kFeedMs);
    acceptAndExpectSignIn(w, QStringLiteral("Your access to this gym has been removed by its owner."));
    QTest::qWait(300);
    QCOMPARE(w.overlays()->modalCount(), 0);
    QVERIFY(!w.frame->findChild<QWidget *>("discardEditsDialog"));
}

QTEST_MAIN(LostAccountsTest)
#include "tst_lost_accounts.moc"
