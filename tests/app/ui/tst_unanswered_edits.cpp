// Screens whose write besides money got no answer, driven offscreen against the local backend
// through a relay that freezes as the write goes out: the screen says it is checking whether
// the edit was saved (never that it failed), keeps the edit shown meanwhile, and once the
// backend answers says what it found; an edit not saved can be made again and is then stored
// once.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
#include "data/models/WorkoutPlan.h"
#include "services/WorkoutLibrary.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QAbstractButton>

using namespace screens_test;

namespace {

// Each scenario runs the same steps: seed rows, arm the relay for one write path, trigger that
// write through a real screen, expect the checking message, thaw, then compare both the screen and
// the stored rows. The relay is armed after the screen or dialog is up, so opening it is not
// caught by the freeze. The fixture's gym, member, relay and desk client are made once and shared
// by the data rows, so each row resets or separates what it uses. The boolean column "delivered"
// drives both the thaw and the expected ending.
const QString kMember = QStringLiteral("1");

// Returns a count, not a yes or no, so that an exercise stored twice gives 2 and fails a
// comparison with 1. Only a plan entry's own workoutId is compared; the seeded "Legs" day has none
// and counts 0.
int exercisesIn(const QVariantList &plan, const QString &workoutId)
{
    int n = 0;
    for (const QVariant &entry : plan)
        n += entry.toMap().value("workoutId").toString() == workoutId ? 1 : 0;
    return n;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// with init() before and cleanup() after each run.
class UnansweredEditsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void workoutEditWhoseAnswerNeverCame_data();
    void workoutEditWhoseAnswerNeverCame();
    void enquiryWhoseAnswerNeverCame_data();
    void enquiryWhoseAnswerNeverCame();

private:
    QVariantList storedPlan();
    RowList enquiriesWithPhone(const QString &phone);

    QString m_gym;
    // Declared before m_desk, so it is destroyed after the client that talks through it.
    std::unique_ptr<BackendRelay> m_relay;
    // The owner's desk through the relay, with a short time limit: a write without an answer
    // gives up within seconds.
    std::unique_ptr<Supabase::SupabaseClient> m_desk;
    // Raised once per enquiry row to give each its own phone number.
    int m_enquiries = 0;
};

// The relay must be started before its url() goes into the settings, and the desk signs in through
// it while nothing is frozen. A failed check here makes Qt Test skip the test functions.
void UnansweredEditsTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("unanswered-edits"));
    m_gym = signInOwnerWithGym(email, QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    const QVariantMap member { { "gymId", m_gym }, { "id", kMember }, { "name", "Frozen Trainee" },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "plan", "Monthly" } };
    AwaitTask::run(client().from("members").insert(member).execute());
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
    m_relay = std::make_unique<BackendRelay>(info()->url);
    QVERIFY(m_relay->start());
    Supabase::SupabaseSettings settings;
    settings.baseUrl = m_relay->url();
    settings.anonKey = info()->anonKey;
    // Has to stay well below the 15 seconds the tests wait for the checking message, which appears
    // only after the client has given up.
    settings.timeoutMs = 2000;
    m_desk = std::make_unique<Supabase::SupabaseClient>(
        settings, std::make_shared<Supabase::MemoryAuthStorage>());
    AwaitTask::run(m_desk->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    // The store gets a plain pointer while the fixture keeps ownership. From here on, what goes
    // through the store's client passes the relay.
    AppStore::instance().client = m_desk.get();
}

// The store and the scripted answers are global, so whatever an earlier row left in them is reset
// here.
void UnansweredEditsTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.memberMode = false;
}

// Runs even when a check fails between freeze and thaw; otherwise the next row would start seeding
// against a frozen backend.
void UnansweredEditsTest::cleanup()
{
    m_relay->thaw();
}

// Asks the backend instead of the store's member rows, which could show an edit that was not
// stored.
QVariantList UnansweredEditsTest::storedPlan()
{
    return AwaitTask::run(client()
                              .from("members")
                              .select("workoutPlan")
                              .eq("gymId", m_gym)
                              .eq("id", kMember)
                              .maybeSingle()
                              .execute())
        .row()
        .value("workoutPlan")
        .toList();
}

// As each row has its own phone number, the size of the result is how often that row's enquiry was
// stored.
RowList UnansweredEditsTest::enquiriesWithPhone(const QString &phone)
{
    return AwaitTask::run(client().from("enquiries").select().eq("gymId", m_gym).eq("phone", phone).execute())
        .rows();
}

void UnansweredEditsTest::workoutEditWhoseAnswerNeverCame_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::newRow("saved when the backend resumes") << true;
    QTest::newRow("lost on its way") << false;
}

void UnansweredEditsTest::workoutEditWhoseAnswerNeverCame()
{
    QFETCH(bool, delivered);
    // The rows use different exercises, the library's first and second, so what one stored cannot
    // count for the other. The library needs at least two.
    const QString exercise = WorkoutLibrary::instance().all().at(delivered ? 0 : 1).id;
    // Both rows edit the same member, so the plan is put back to a single empty day; the later
    // counts of 0 and 1 depend on it.
    const QVariantList plan { QVariantMap { { "dayKey", "day1" }, { "day", "Legs" }, { "muscle", "" },
        { "isRest", false }, { "exercises", QVariantList {} } } };
    const QVariantMap change { { "workoutPlan", plan } };
    AwaitTask::run(client().from("members").update(change).eq("gymId", m_gym).eq("id", kMember).execute());
    AppStore &store = AppStore::instance();
    store.members = AwaitTask::run(client().from("members").select().eq("gymId", m_gym).execute()).rows();

    Window w;
    w.frame->resize(720, 720); // a narrow window, where the notice spans the Add button's place
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Legs"));
    (void)w.nav()->push(screen);
    // Loading must finish before the relay is armed, so that the write is what meets the freeze.
    QTRY_VERIFY(screen->isLoaded());

    // The trainer adds an exercise as the backend stops answering.
    m_relay->freezeAtNextWrite("/rest/v1/members");
    // The task is kept, not awaited: it cannot finish until the relay thaws below, and the checks
    // in between need it pending.
    QCoro::Task<bool> add
        = screen->_addItem(WorkoutPlanItem { exercise, 3, 10, 60, std::nullopt, std::nullopt, std::nullopt });
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("The server did not answer in time. Checking whether the workout plan was saved…"),
        15000);
    w.shot(QStringLiteral("workout-checking"));
    // The notice leaves the Add button in sight and reachable.
    auto *addButton = screen->findChild<QWidget *>("addWorkoutButton");
    auto *notice = w.frame->findChild<QWidget *>(writeoutcome::kCheckingSnackBar);
    QVERIFY(addButton && notice);
    // The button's rectangle is mapped into the frame's coordinates so it can be compared with the
    // notice's geometry.
    QVERIFY(!notice->geometry().intersects(
        QRect(addButton->mapTo(w.frame.get(), QPoint(0, 0)), addButton->size())));
    // Not failed: the exercise stays listed while the desk finds out.
    QCOMPARE(screen->items().size(), 1);

    // With true the held write reaches the backend; with false it is dropped, and the look-up
    // finds nothing stored.
    m_relay->thaw(delivered);
    const bool saved = AwaitTask::run(std::move(add), 30000);
    QCOMPARE(saved, delivered);
    if (delivered) {
        QCOMPARE(screen->items().size(), 1);
        QVERIFY(!w.overlays()->currentSnackBarText().startsWith(QStringLiteral("Could not save")));
        QCOMPARE(exercisesIn(storedPlan(), exercise), 1);
        return;
    }
    QCOMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral("The workout plan was not saved. Check it and make the change again."));
    // Retried, since the list may return to the stored plan a little after the notice appears.
    QTRY_COMPARE(screen->items().size(), 0); // listed as stored
    QCOMPARE(exercisesIn(storedPlan(), exercise), 0);
    // Added again, it is stored once.
    QVERIFY(AwaitTask::run(
        screen->_addItem(WorkoutPlanItem { exercise, 3, 10, 60, std::nullopt, std::nullopt, std::nullopt })));
    QCOMPARE(exercisesIn(storedPlan(), exercise), 1);
    QCOMPARE(screen->items().size(), 1);
}

void UnansweredEditsTest::enquiryWhoseAnswerNeverCame_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::newRow("saved when the backend resumes") << true;
    QTest::newRow("lost on its way") << false;
}

void UnansweredEditsTest::enquiryWhoseAnswerNeverCame()
{
    QFETCH(bool, delivered);
    AppStore &store = AppStore::instance();
    store.enquiries = AwaitTask::run(client().from("enquiries").select().eq("gymId", m_gym).execute()).rows();
    // Gives 9876543001 for the first row and 9876543002 for the second.
    const QString phone = QStringLiteral("98765%1").arg(43000 + ++m_enquiries);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QVERIFY(screen);
    screen->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    dialog->findChild<ui::TextField *>("enquiryNameField")->setText(QStringLiteral("Frozen Caller"));
    dialog->findChild<ui::TextField *>("enquiryPhoneField")->setText(phone);
    dialog->findChild<ui::TextArea *>("enquiryCommentsField")->setText(QStringLiteral("Evening batch"));

    m_relay->freezeAtNextWrite("/rest/v1/enquiries");
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("The server did not answer in time. Checking whether the enquiry was saved…"), 15000);
    // Neither failed nor added: the dialog stays with what was typed, and nothing is offered twice.
    QVERIFY(w.frame->findChild<AddEnquiryDialog *>());
    // A disabled Add button keeps a second click from sending the same enquiry while the first may
    // still be stored.
    QVERIFY(!dialog->findChild<QAbstractButton *>("enquiryAddButton")->isEnabled());

    m_relay->thaw(delivered);
    if (delivered) {
        QTRY_COMPARE_WITH_TIMEOUT(
            w.overlays()->currentSnackBarText(), QStringLiteral("Enquiry added successfully ✅"), 20000);
        QTRY_VERIFY(!w.frame->findChild<AddEnquiryDialog *>());
        QCOMPARE(enquiriesWithPhone(phone).size(), 1);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("The enquiry was not saved. Check it and add it again."), 20000);
    QVERIFY(w.frame->findChild<AddEnquiryDialog *>());
    // The typed text must survive, because the retry below clicks Add without filling in the
    // fields again.
    QCOMPARE(dialog->findChild<ui::TextField *>("enquiryNameField")->text(), QStringLiteral("Frozen Caller"));
    QVERIFY(enquiriesWithPhone(phone).isEmpty());
    QVERIFY(dialog->findChild<QAbstractButton *>("enquiryAddButton")->isEnabled());
    // Added again, it is stored once.
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText(), QStringLiteral("Enquiry added successfully ✅"), 15000);
    // Exactly one row shows that the dropped first attempt did not turn up beside the second.
    QCOMPARE(enquiriesWithPhone(phone).size(), 1);
}

QTEST_MAIN(UnansweredEditsTest)
#include "tst_unanswered_edits.moc"
