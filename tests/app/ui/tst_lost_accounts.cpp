// An account the owner removes or blocks while it is signed in, on the local backend: the
// member whose row the owner deletes or blocks while his portal is open, the trainer whose
// staff row the owner deletes while he works. The backend answers their reads with nothing
// rather than an error; the application notices on the next read or refused save, tells the
// user why, and signs him out as a logout does: nothing of his stays on the computer, and a
// sign-in refused afterwards leaves no session. A refused save never shows the edit as gone.
// A member a desk gives a new id or number loses nothing: his portal follows his own row,
// and never takes another row of his number for it.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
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
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/splash/MemberLoadingScreen.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/widgets/AccountLoss.h"
#include "ui/widgets/AppLogoutServices.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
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

// Whether the store said a workout plan's write was refused, heard among the messages.
bool s_refusalHeard = false;
QtMessageHandler s_otherMessages = nullptr;
void hearRefusal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Saving the workout plan")))
        s_refusalHeard = true;
    if (s_otherMessages)
        s_otherMessages(type, context, message);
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
    void memberWhoseNumberTheGymCorrectsStaysSignedIn();
    void memberPortalFindsOnlyHisOwnRow_data();
    void memberPortalFindsOnlyHisOwnRow();
    void removedTrainerIsSignedOut_data();
    void removedTrainerIsSignedOut();
    void removedDeskIsToldWithoutActing_data();
    void removedDeskIsToldWithoutActing();
    void lossToldAfterAWindowClosedOnItsDialog();

private:
    // Answers the dialog and checks that the sign-in page is all that is left.
    void acceptAndExpectSignIn(Window &w, const QString &why);
    // A member of the gym with a Gold admission invoice; his id.
    QString addMember(const QString &phone, const QString &name = QStringLiteral("Mia Member"));
    // Signs in on the sign-in page as a member, as he would; the page asks for the privacy
    // consent at its first attempt only.
    void signInAsMember(PhoneLoginScreen *screen, const QString &phone, bool firstAttempt = true);
    // Waits for the member's dashboard in the shell the window shows; null when none came.
    MemberDashboardScreen *dashboardOf(Window &w);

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
    // What the sign-in page answers when he tries again.
    QTest::addColumn<QString>("refusal");
    const QString removed = QStringLiteral("Your membership has been removed by your gym.");
    const QString blocked = QStringLiteral("Your account is blocked.");
    // The backend removes the account of a number with its last member row.
    const QString noAccount = QStringLiteral("Incorrect mobile number or password");
    const QString blockedAtSignIn = QStringLiteral("Your account is blocked");
    QTest::newRow("deleted") << true << removed << true << noAccount;
    QTest::newRow("blocked") << false << blocked << true << blockedAtSignIn;
    QTest::newRow("deleted, no action") << true << removed << false << noAccount;
    QTest::newRow("blocked, no action") << false << blocked << false << blockedAtSignIn;
}

QString LostAccountsTest::addMember(const QString &phone, const QString &name)
{
    const QString id = QString::number(++m_next);
    const QVariantMap member { { "gymId", m_gym }, { "id", id }, { "name", name }, { "phone", phone },
        { "countryCode", "91" }, { "plan", "Gold" },
        { "endDate", Rows::isoLocal(QDateTime::currentDateTime().addDays(20)) } };
    AwaitTask::run(m_owner->from("members").insert(member).execute());
    const QVariantMap invoice { { "id", QString(m_gym + "-" + id) }, { "gymId", m_gym }, { "memberId", id },
        { "invoiceNo", qint64(m_next) }, { "type", "Admission" }, { "plan", "Gold" },
        { "price", qint64(1000) }, { "total", qint64(1000) }, { "paid", qint64(400) } };
    AwaitTask::run(m_owner->from("payments").insert(invoice).execute());
    return id;
}

void LostAccountsTest::signInAsMember(PhoneLoginScreen *screen, const QString &phone, bool firstAttempt)
{
    QVERIFY(screen);
    screen->setRole(QStringLiteral("Member"));
    screen->findChild<ui::TextField *>(QStringLiteral("phoneField"))->setText(phone);
    screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))
        ->setText(AppSettings::current().defaultPassword);
    if (firstAttempt)
        ui::TestAnswers::push(ui::ModalKind::Dialog, true); // the privacy consent
    screen->findChild<QAbstractButton *>(QStringLiteral("memberLoginButton"))->click();
}

MemberDashboardScreen *LostAccountsTest::dashboardOf(Window &w)
{
    MemberDashboardScreen *dashboard = nullptr;
    const auto ready = [&] {
        auto *shell = w.page<MemberHome>();
        dashboard
            = shell ? qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage()) : nullptr;
        return dashboard && dashboard->findChild<QWidget *>("alertsCard");
    };
    return QTest::qWaitFor(ready, kFeedMs) ? dashboard : nullptr;
}

void LostAccountsTest::memberDeletedOrBlockedIsSignedOut()
{
    QFETCH(bool, deleted);
    QFETCH(QString, why);
    QFETCH(bool, refresh);
    QFETCH(QString, refusal);
    const QString phone = TestAccounts::digits(10);
    const QString id = addMember(phone, QStringLiteral("Aarav"));
    const QString nextPhone = TestAccounts::digits(10);
    addMember(nextPhone, QStringLiteral("Rohan"));

    // He signs in with the account the backend made for him; his portal is open.
    const QString memberEmail = phone + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    AwaitTask::run(client().auth().signInWithPassword(memberEmail, AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.initForMemberReadOnly(m_gym, id, phone));
    QVERIFY(store.memberRecord);
    // His own plans on this computer: a saved diet plan and his own workout week.
    LocalStore *local = store.localStore;
    QVERIFY(local);
    const SavedDietPlan plan { QStringLiteral("Aarav diet A"), QStringLiteral("02 Feb 2026"), 2000,
        QStringLiteral("Both"), {} };
    SavedDietPlans::ensureBoxOpen(*local)->add(QVariant::fromValue(plan));
    const QVariantMap day { { "name", "Aarav Push" } };
    local->openBox("custom_workout_days")->put("day1", day);

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(routes::memberHome);
    MemberDashboardScreen *dashboard = dashboardOf(w);
    QVERIFY(dashboard);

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

    // Signed out as a logout is: nothing of his plans is left on this computer.
    const auto shownPlans = [local] {
        return SavedDietPlans::ensureBoxOpen(*local)->size() + local->openBox("custom_workout_days")->size();
    };
    QCOMPARE(shownPlans(), 0);

    // He tries to sign in again and is refused: no session is left behind and nothing of his
    // comes back.
    PhoneLoginScreen *signIn = w.page<PhoneLoginScreen>();
    signInAsMember(signIn, phone);
    QTRY_COMPARE_WITH_TIMEOUT(signIn->errorText(), refusal, kFeedMs);
    QVERIFY(!client().auth().currentSession());
    QCOMPARE(shownPlans(), 0);
    w.shot(QStringLiteral("refused-sign-in-")
        + QString(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

    // The next person on this computer signs in and sees none of them.
    signInAsMember(signIn, nextPhone, false);
    QVERIFY(dashboardOf(w));
    QCOMPARE(AppStore::instance().memberRecord->value("name").toString(), QStringLiteral("Rohan"));
    QCOMPARE(shownPlans(), 0);
    AwaitTask::run(client().auth().signOut());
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

void LostAccountsTest::memberWhoseNumberTheGymCorrectsStaysSignedIn()
{
    const QString phone = TestAccounts::digits(10);
    const QString id = addMember(phone, QStringLiteral("Aarav"));
    const QString domain = QLatin1Char('@') + AppSettings::current().memberMailDomain;
    AwaitTask::run(
        client().auth().signInWithPassword(phone + domain, AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    session::saveMemberSession(m_gym, id, phone);
    AwaitTask::run(store.initForMemberReadOnly(m_gym, id, phone));
    QSignalSpy lost(&store, &AppStore::accountLost);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(routes::memberHome);
    MemberDashboardScreen *dashboard = dashboardOf(w);
    QVERIFY(dashboard);

    // The gym corrects his number at the desk: the backend moves his account to it.
    const QString corrected = TestAccounts::digits(10);
    const QVariantMap edit { { "target_gym_id", m_gym }, { "old_member_id", id }, { "new_member_id", id },
        { "changes", QVariantMap { { "phone", corrected }, { "countryCode", "91" } } } };
    AwaitTask::run(m_owner->rpc("save_member_edit", edit).execute());

    // His refresh shows him his own row with the new number, signed in, and says nothing failed.
    QTest::mouseClick(dashboard->findChild<QAbstractButton *>("memberRefreshButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Rows::text(store.memberRecord->value("phone")), corrected, kFeedMs);
    const auto shownPhone = [&w] {
        auto *label = w.frame->findChild<QLabel *>("memberPhone");
        return label ? label->text() : QString();
    };
    QTRY_VERIFY2(shownPhone().contains(corrected), qPrintable(shownPhone()));
    QVERIFY2(store.memberReadError.isEmpty(), qPrintable(store.memberReadError));
    QCOMPARE(store.memberId.value_or(QString()), id);
    w.shot(QStringLiteral("member-number-corrected-home"));

    // His session follows his account to the new number: it renews, his password is checked
    // on it, and the next start resumes him there.
    QCOMPARE(client().auth().currentUser()->email, corrected + domain);
    AwaitTask::run(client().auth().refreshSession());
    AwaitTask::run(
        store.memberChangePassword(QStringLiteral("new-pass-1"), AppSettings::current().defaultPassword));
    QCOMPARE(session::preferences().string(session::kPhone), corrected);

    // Told nothing about his access: the change of number ended nothing.
    QTest::qWait(500);
    QCOMPARE(lost.count(), 0);
    QVERIFY(!shownDialog(w.frame.get()));
    QCOMPARE(store.standing, AppStore::Standing::Belongs);
    AwaitTask::run(client().auth().signOut());
}

void LostAccountsTest::memberPortalFindsOnlyHisOwnRow_data()
{
    // When the gym changes his row: while his portal is open, between his sign-in and the
    // portal's first read (the loading page saves the session first), or while the program
    // is closed (the next start resumes the saved session).
    QTest::addColumn<QString>("when");
    // Deleted (his brother's row of the same number stays), else given a new id.
    QTest::addColumn<bool>("deleted");
    QTest::newRow("deleted while his portal is open") << QStringLiteral("open") << true;
    QTest::newRow("deleted before his portal loads") << QStringLiteral("loading") << true;
    QTest::newRow("deleted while the program is closed") << QStringLiteral("closed") << true;
    QTest::newRow("moved before his portal loads") << QStringLiteral("loading") << false;
    QTest::newRow("moved while the program is closed") << QStringLiteral("closed") << false;
}

void LostAccountsTest::memberPortalFindsOnlyHisOwnRow()
{
    QFETCH(QString, when);
    QFETCH(bool, deleted);
    // Aarav and his brother share a number; neither row has a creation time.
    const QString phone = TestAccounts::digits(10);
    const QString own = addMember(phone, QStringLiteral("Aarav"));
    addMember(phone, QStringLiteral("Arjun"));
    const QString movedTo = QString::number(++m_next + 50000);
    const QString key = Rows::text(AwaitTask::run(
        m_owner->from("members").select("memberKey").eq("gymId", m_gym).eq("id", own).single().execute())
                                       .row()
                                       .value("memberKey"));
    QVERIFY(!key.isEmpty());
    AwaitTask::run(
        client().auth().signInWithPassword(phone + QLatin1Char('@') + AppSettings::current().memberMailDomain,
            AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    Window w;
    w.frame->resize(1280, 720);
    MemberDashboardScreen *dashboard = nullptr;
    if (when != QLatin1String("loading")) {
        // His portal was opened on his row (the loading page saves the session, then reads).
        session::saveMemberSession(m_gym, own, phone, key);
        AwaitTask::run(store.initForMemberReadOnly(m_gym, own, phone));
        QCOMPARE(store.memberRecord->value("name").toString(), QStringLiteral("Aarav"));
        if (when == QLatin1String("open")) {
            (void)w.nav()->pushNamed(routes::memberHome);
            dashboard = dashboardOf(w);
            QVERIFY(dashboard);
        } else {
            AwaitTask::run(store.clearAll()); // the program closes
        }
    }

    if (deleted) {
        AwaitTask::run(m_owner->from("payments").remove().eq("gymId", m_gym).eq("memberId", own).execute());
        AwaitTask::run(m_owner->from("members").remove().eq("gymId", m_gym).eq("id", own).execute());
    } else {
        const QVariantMap move { { "target_gym_id", m_gym }, { "old_member_id", own },
            { "new_member_id", movedTo } };
        AwaitTask::run(m_owner->rpc("change_member_id", move).execute());
    }

    if (when == QLatin1String("open"))
        QTest::mouseClick(dashboard->findChild<QAbstractButton *>("memberRefreshButton"), Qt::LeftButton);
    else if (when == QLatin1String("loading")) // what the sign-in page hands over
        (void)w.nav()->push(new MemberLoadingScreen(m_gym, own, phone, w.nav()->pageHost(), key));
    else
        (void)w.nav()->pushNamed(routes::splash);

    if (deleted) {
        // Signed out, never shown his brother's row in his stead.
        QTRY_VERIFY_WITH_TIMEOUT(shownDialog(w.frame.get()), kFeedMs);
        QCOMPARE(store.memberId.value_or(QString()), own);
        QVERIFY(
            !store.memberRecord || store.memberRecord->value("name").toString() == QLatin1String("Aarav"));
        for (const Row &member : std::as_const(store.members))
            QCOMPARE(member.value("name").toString(), QStringLiteral("Aarav"));
        acceptAndExpectSignIn(w, QStringLiteral("Your membership has been removed by your gym."));
        return;
    }
    // Followed to his row under the new id, signed in.
    QTRY_VERIFY_WITH_TIMEOUT(w.page<MemberHome>() && w.page<MemberHome>()->memberId() == movedTo, kFeedMs);
    QVERIFY(dashboardOf(w));
    QCOMPARE(store.memberRecord->value("name").toString(), QStringLiteral("Aarav"));
    QCOMPARE(session::preferences().string(session::kMemberId), movedTo);
    QTest::qWait(300);
    QVERIFY(!shownDialog(w.frame.get()));
    QCOMPARE(store.standing, AppStore::Standing::Belongs);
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
        // The store says when the refusal came back.
        s_refusalHeard = false;
        s_otherMessages = qInstallMessageHandler(hearRefusal);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(s_otherMessages); });
        day->findChildren<QAction *>("deleteWorkoutAction").value(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(s_refusalHeard, kFeedMs);
        // Told as a refusal, or by the end of his access when that is noticed at the same
        // moment (its dialog takes the snack bars down). The exercise, still stored, stays
        // listed; the day never says it has none.
        QTRY_VERIFY_WITH_TIMEOUT(
            !w.overlays()->currentSnackBarText().isEmpty() || shownDialog(w.frame.get()), kFeedMs);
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

// A window closed while it told a loss took its dialog along unanswered: the next window still
// tells the next loss (it once found the first one "still being answered" for ever).
void LostAccountsTest::lossToldAfterAWindowClosedOnItsDialog()
{
    const QString why = QStringLiteral("Your access to this gym has been removed by its owner.");
    for (int window = 0; window < 2; ++window) {
        Window w;
        w.frame->resize(1280, 720);
        auto *shell = new QWidget(w.nav()->pageHost());
        (void)w.nav()->push(shell);
        account_loss::follow(shell);
        QTRY_VERIFY_WITH_TIMEOUT(shell->isVisible(), kFeedMs);
        Q_EMIT AppStore::instance().accountLost(why);
        QWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownDialog(w.frame.get())), kFeedMs);
        QVERIFY(dialogText(dialog).contains(why));
        // A second shell hearing the same loss meanwhile opens no second dialog.
        Q_EMIT AppStore::instance().accountLost(why);
        QTest::qWait(100);
        QCOMPARE(w.overlays()->modalCount(), 1);
    }
}

QTEST_MAIN(LostAccountsTest)
#include "tst_lost_accounts.moc"
