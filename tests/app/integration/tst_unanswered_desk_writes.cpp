// The desk's writes besides money whose answer never came, against the local backend with the
// real schema through a relay that stops answering as the write goes out: each write is "not
// known yet" (never a failure), its change stays shown meanwhile, the look-up made once the
// backend answers again finds it stored or not stored (and the cache follows), and the write
// made again, as the desk makes it, is stored once.
#include "BackendRelay.h"
#include "data/store_admin.h"
#include "data/write_outcome.h"
#include "store_changes_fixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace ChangesFixture;

namespace {

// One kind of write: what it writes (with a key), where the relay stops it, and what it leaves
// stored and cached, as texts that differ when it is stored twice.
struct Kind
{
    // Handed to freezeAtNextWrite(), so it must be the endpoint this write goes to. If it is not,
    // the relay keeps answering, the write succeeds and the test stops at "the write reported
    // success without an answer".
    QByteArray path;
    // Run before the store is loaded, and empty for a kind that needs no row or value in place
    // first.
    std::function<void()> setUp;
    // Made three times in one test, so it has to stand repetition. The functions put here are
    // coroutines whose captures live in this object, not in the task, so the Kind must outlive
    // every task it starts.
    std::function<QCoro::Task<>(AppStore *store, QString key)> write;
    // Reads the backend through the gym's own connection, past the relay and the store under test.
    std::function<QString()> stored;
    std::function<QString(AppStore *store)> cached; // none: the store caches nothing of it
    bool shownAtOnce = true; // the cache shows the change before the answer
};

int countIf(const RowList &rows, const std::function<bool(const Row &)> &which)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), which));
}

// Counts instead of searching, so an exercise stored twice gives 2 and not just "found". Day
// entries without a workoutId read as an empty text and do not match; a missing plan gives 0.
int exercisesIn(const QVariant &plan, const QString &workoutId)
{
    int n = 0;
    for (const QVariant &entry : plan.toList())
        n += entry.toMap().value("workoutId").toString() == workoutId ? 1 : 0;
    return n;
}

// Counts for the same reason as exercisesIn(): a plan added twice gives 2. A missing row or list
// gives 0.
int plansNamed(const QVariant &plans, const QString &name)
{
    int n = 0;
    for (const QVariant &entry : plans.toList())
        n += entry.toMap().value("name").toString() == name ? 1 : 0;
    return n;
}

} // namespace

// All tests share one gym, one relay and one signed-in client. What keeps them apart is the member
// and the tag init() makes for each; the gym's "app" settings row is shared, so a kind that
// depends on its earlier value has to set it first.
class UnansweredDeskWritesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void writeIsLookedUpAndStoredOnce_data();
    void writeIsLookedUpAndStoredOnce();
    void trainerRightNotStoredIsPutBack();
    void gymWhoseAnswerNeverCameIsMadeOnce_data();
    void gymWhoseAnswerNeverCameIsMadeOnce();

private:
    // Takes m_member and m_tag as they are at the call, so call it inside a test, after init() has
    // run.
    Kind kind(const QString &name);

    Gym m_gym;
    std::unique_ptr<BackendRelay> m_relay;
    // Declared after the relay and before m_admin, which holds a plain pointer to it: members are
    // destroyed in reverse order, so the store goes first, then the client, then the relay.
    std::unique_ptr<Supabase::SupabaseClient> m_relayed; // the owner, through the relay
    // Replaced in each run of writeIsLookedUpAndStoredOnce(). The "staff" functions read it when
    // they are called, not when kind() builds them.
    std::unique_ptr<AdminStore> m_admin;
    // The fixed time of the latest test, kept so that init() can move past it.
    QDateTime m_now;
    QString m_member; // the test's own member, made by init()
    QString m_tag; // what the test's own rows are called
};

void UnansweredDeskWritesTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("unanswered"), &error), qPrintable(error));
    m_relay = std::make_unique<BackendRelay>(m_gym.http->info().url);
    QVERIFY(m_relay->start());
    // A short time limit, so a write that gets no answer gives up quickly.
    Supabase::SupabaseSettings settings = m_gym.settings(m_relay->url());
    // gymWhoseAnswerNeverCameIsMadeOnce() waits 3000 ms for a request to give up, so raising this
    // limit means raising that wait too.
    settings.timeoutMs = 2000;
    m_relayed = std::make_unique<Supabase::SupabaseClient>(settings);
    // The sign-in itself passes through the relay, which therefore has to be started first.
    AwaitTask::run(m_relayed->auth().signInWithPassword(m_gym.ownerEmail, m_gym.ownerPassword));
    // The "enrollment fee" kind writes a fee from 600 to 899, so the 500 stored here cannot be
    // taken for its result.
    const QVariantMap app = { { "gymId", m_gym.gymId }, { "id", "app" }, { "enrollmentFee", 500 } };
    AwaitTask::run(m_gym.client->from("settings").upsert(app).execute());
}

void UnansweredDeskWritesTest::init()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Each test gets a time at least one second after the last one's, however fast they run. With
    // m_now at 10:00:00.000 and the real time 10:00:00.400, the next is 10:00:01.000; once the
    // real time is a second or more ahead, it is used as it is. In the first test m_now is not
    // valid yet.
    m_now = m_now.isValid() && now < m_now.addSecs(1) ? m_now.addSecs(1) : now;
    Clock::setFixed(m_now);
    // A test that stopped between freezing and thawing leaves the relay frozen, and the next one
    // could not even load its store.
    m_relay->thaw();
    // The upper bound is excluded, so this gives 100000 to 999998: six digits each time. The phone
    // numbers built on it need that to come out ten digits long, such as 98 123456 12.
    m_tag = QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    m_member = m_gym.addMember(QStringLiteral("Unanswered ") + m_tag, m_now.addDays(-3), 0);
}

void UnansweredDeskWritesTest::cleanupTestCase()
{
    m_relay->thaw();
    Clock::reset();
}

// The names are matched as text against the list in writeIsLookedUpAndStoredOnce_data(). An
// unknown one gives a Kind with no write, which the test reports as "no such kind".
Kind UnansweredDeskWritesTest::kind(const QString &name)
{
    const QString gym = m_gym.gymId;
    const QString member = m_member;
    const QString tag = m_tag;
    // Capturing this reference by reference binds the functions to m_gym itself, so they stay
    // valid after this call returns. The texts above are locals and have to be captured by copy.
    Gym &g = m_gym;
    Kind k;
    if (name == QLatin1String("workout plan")) {
        // A trainer adds an exercise to a day.
        const QString workoutId = QStringLiteral("squat-") + tag;
        k.path = "/rest/v1/members";
        k.write = [member, workoutId](AppStore *store, QString key) -> QCoro::Task<> {
            const std::function<bool(QVariantList &)> add = [workoutId](QVariantList &plan) {
                // Appends without looking whether the exercise is there already, so an edit stored
                // twice makes exercisesIn() give 2.
                plan.append(QVariantMap {
                    { "day", "Monday" }, { "workoutId", workoutId }, { "sets", 3 }, { "reps", 10 } });
                return true;
            };
            co_await store->changeMemberPlan(member, add, key);
        };
        k.stored = [&g, member, workoutId] {
            return QString::number(exercisesIn(g.row("members", member).value("workoutPlan"), workoutId));
        };
        k.cached = [member, workoutId](AppStore *store) {
            const Row *row = store->cachedMember(member);
            // -1 tells a member missing from the cache from one whose plan lacks the exercise,
            // which gives 0.
            return QString::number(row ? exercisesIn(row->value("workoutPlan"), workoutId) : -1);
        };
    } else if (name == QLatin1String("enquiry")) {
        const QString phone = QStringLiteral("98") + tag + QStringLiteral("12");
        k.path = "/rest/v1/enquiries";
        k.write = [phone](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->addEnquiry("Lane 4", "Wants mornings", "Female", "Walk-in", phone, key);
        };
        // addEnquiry() is given no id, so the phone number, unique to this test, is what finds the
        // row again.
        k.stored = [&g, phone] { return QString::number(g.rows("enquiries", "phone", phone).size()); };
        k.cached = [phone](AppStore *store) {
            return QString::number(countIf(
                store->enquiries, [&](const Row &r) { return Rows::text(r.value("phone")) == phone; }));
        };
    } else if (name == QLatin1String("enquiry deletion")) {
        const QString id = QStringLiteral("enq-") + tag;
        k.path = "/rest/v1/enquiries";
        // Goes straight to the backend, so the row is there when the test takes its first reading:
        // 1 before the deletion, 0 after it.
        k.setUp = [&g, gym, id] {
            const QVariantMap row
                = { { "gymId", gym }, { "id", id }, { "name", "Caller" }, { "phone", "9000000000" } };
            AwaitTask::run(g.client->from("enquiries").insert(row).execute());
        };
        // A deletion takes no key. When the first one was stored, the two that follow meet no row
        // and still have to end without an exception, which would escape the test.
        k.write = [id](AppStore *store, QString) -> QCoro::Task<> { co_await store->deleteEnquiry(id); };
        k.stored = [&g, id] { return QString::number(g.rows("enquiries", "id", id).size()); };
    } else if (name == QLatin1String("plan")) {
        const QString plan = QStringLiteral("Plan ") + tag;
        k.path = "/rest/v1/categories";
        k.write = [plan](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->addPlanToCategory(plan, 60, 1800, key);
        };
        // Plans are entries of a list inside the "Gym" category's row, not rows of their own, so
        // the list is counted.
        k.stored = [&g, plan] {
            return QString::number(plansNamed(g.row("categories", "Gym").value("plans"), plan));
        };
        k.cached = [plan](AppStore *store) { return QString::number(store->planNames().count(plan)); };
    } else if (name == QLatin1String("batch")) {
        const QString batch = QStringLiteral("Batch ") + tag;
        k.path = "/rest/v1/batches";
        k.write = [batch](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->addOrUpdateBatch("06:00", batch, "07:00", std::nullopt, key);
        };
        // The batch's name is also its row's id, here and in "batch removal".
        k.stored = [&g, batch] { return QString::number(g.rows("batches", "id", batch).size()); };
        k.cached = [batch](AppStore *store) { return QString::number(store->batchNames().count(batch)); };
    } else if (name == QLatin1String("batch removal")) {
        const QString batch = QStringLiteral("Old batch ") + tag;
        k.path = "/rest/v1/batches";
        k.setUp = [&g, gym, batch] {
            const QVariantMap row = { { "gymId", gym }, { "id", batch }, { "name", batch },
                { "from", "05:00" }, { "to", "06:00" } };
            AwaitTask::run(g.client->from("batches").insert(row).execute());
        };
        k.write = [batch](AppStore *store, QString) -> QCoro::Task<> { co_await store->removeBatch(batch); };
        k.stored = [&g, batch] { return QString::number(g.rows("batches", "id", batch).size()); };
    } else if (name == QLatin1String("enrollment fee")) {
        // Drawn once per Kind, so all three writes of a test set the same fee.
        const qint64 fee = 600 + QRandomGenerator::global()->bounded(300);
        k.path = "/rest/v1/settings";
        k.write = [fee](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->setEnrollmentFee(fee, key);
        };
        // Compares with this test's fee instead of returning the stored number, so a fee left by
        // an earlier test reads "fee unset".
        k.stored = [&g, fee] {
            return g.row("settings", "app").value("enrollmentFee").toLongLong() == fee
                ? QStringLiteral("fee set")
                : QStringLiteral("fee unset");
        };
    } else if (name == QLatin1String("trainer rights")) {
        k.path = "/rest/v1/settings";
        // The settings row outlives a test. Without this, the right given in the "stored late" run
        // would still be there in the "lost" run, and the write would change nothing that could be
        // seen.
        k.setUp = [&g, gym] {
            const QVariantMap off = { { "trainerCanCallMembers", false } };
            AwaitTask::run(g.client->from("settings").update(off).eq("gymId", gym).eq("id", "app").execute());
        };
        k.write = [](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->setTrainerPermissions(std::nullopt, true, key);
        };
        k.stored = [&g] { return Json::serialize(g.row("settings", "app").value("trainerCanCallMembers")); };
        k.cached = [](AppStore *store) { return Json::serialize(store->trainerCanCallMembers); };
    } else if (name == QLatin1String("block")) {
        k.path = "/rest/v1/members";
        k.write = [member](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->setMemberBlocked(member, true, key);
        };
        k.stored = [&g, member] { return Json::serialize(g.row("members", member).value("blocked")); };
        k.cached = [member](AppStore *store) {
            const Row *row = store->cachedMember(member);
            // A member missing from the cache reads "gone", so that it is not mistaken for an
            // unset value.
            return row ? Json::serialize(row->value("blocked")) : QStringLiteral("gone");
        };
    } else if (name == QLatin1String("member edit")) {
        const QString renamed = QStringLiteral("Edited ") + tag;
        // The edit is sent to a database function, not to the members table, so freezing the
        // table's path would not catch it.
        k.path = "/rpc/save_member_edit";
        k.write = [member, renamed](AppStore *store, QString key) -> QCoro::Task<> {
            // Phone, address and gender are sent as the cache has them, and the id stays the same,
            // so the name is the one thing that changes.
            const Row *row = store->cachedMember(member);
            AppStore::MemberEdit edit;
            edit.oldId = member;
            edit.newId = member;
            edit.name = renamed;
            edit.phone = row ? Rows::text(row->value("phone")) : QString();
            edit.address = row ? Rows::text(row->value("address")) : QString();
            edit.gender = row ? Rows::text(row->value("gender")) : QString();
            // The key travels inside the edit, not as an argument of its own.
            edit.writeKey = key;
            co_await store->saveMemberEdit(edit);
        };
        k.stored = [&g, member] { return Rows::text(g.row("members", member).value("name")); };
        k.cached = [member](AppStore *store) {
            const Row *row = store->cachedMember(member);
            return row ? Rows::text(row->value("name")) : QStringLiteral("gone");
        };
        k.shownAtOnce = false; // the edit sheet shows it; the lists take it once it is stored
    } else if (name == QLatin1String("card")) {
        const QString card = QStringLiteral("CARD-") + tag;
        k.path = "/rest/v1/gym_members";
        k.write = [gym, member, card](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->assignCard(gym, member, card, key);
        };
        // The card is kept in gym_members, not in the member's own row. With no row there, or no
        // card in it, this gives an empty text.
        k.stored = [&g, gym, member] {
            const auto r = AwaitTask::run(g.client->from("gym_members")
                                              .select()
                                              .eq("gym_id", gym)
                                              .eq("member_id", member)
                                              .maybeSingle()
                                              .execute());
            return Rows::text(r.row().value("nfc_uid"));
        };
    } else if (name == QLatin1String("staff")) {
        const QString phone = QStringLiteral("97") + tag + QStringLiteral("34");
        k.path = "/rest/v1/staff";
        // Captures this and not the store's pointer: the test creates m_admin after kind() has
        // returned, so a pointer taken now would be null or belong to the previous run.
        k.write = [this, gym, phone, tag](AppStore *, QString key) -> QCoro::Task<> {
            const QVariantMap row = { { "id", QString("staff-" + tag) }, { "name", QString("Desk " + tag) },
                { "email", QString("desk-" + tag + "@changes.test") }, { "phone", phone },
                { "role", "reception" }, { "staffType", "admin_like" } };
            co_await m_admin->addOrUpdateStaff(gym, Row(row), std::nullopt, key);
        };
        k.stored = [&g, phone] { return QString::number(g.rows("staff", "phone", phone).size()); };
        k.cached = [this, phone](AppStore *) {
            return QString::number(
                countIf(m_admin->staff, [&](const Row &r) { return Rows::text(r.value("phone")) == phone; }));
        };
    } else if (name == QLatin1String("gateway approval")) {
        const QString device = QStringLiteral("02:EE:") + tag;
        k.path = "/rest/v1/quembra_devices";
        k.setUp = [&g, gym, device] {
            const QVariantMap row = { { "device_id", device }, { "gymId", gym }, { "status", "pending" } };
            const HttpResult r = g.http->json("POST", "/rest/v1/quembra_devices", row, g.http->serviceRole());
            // Inside a lambda this check leaves only the lambda. It records the failure, but the
            // test itself goes on.
            QVERIFY2(r.status < 300, r.body.constData());
        };
        k.write = [device](AppStore *store, QString key) -> QCoro::Task<> {
            co_await store->approveGateway(device, key);
        };
        // The row exists from the start, so a count would not show the approval; the status moving
        // away from "pending" does.
        k.stored = [&g, device] {
            const auto r = AwaitTask::run(
                g.client->from("quembra_devices").select().eq("device_id", device).maybeSingle().execute());
            return Rows::text(r.row().value("status"));
        };
    } else if (name == QLatin1String("member deletion")) {
        k.path = "/rest/v1/members";
        k.write = [member](AppStore *store, QString) -> QCoro::Task<> {
            (void)co_await store->deleteMember(member);
        };
        k.stored = [&g, member] {
            return g.row("members", member).isEmpty() ? QStringLiteral("gone") : QStringLiteral("kept");
        };
        k.cached = [member](AppStore *store) {
            return store->cachedMember(member) ? QStringLiteral("kept") : QStringLiteral("gone");
        };
        k.shownAtOnce = false; // the member leaves the lists once he is gone
    }
    return k;
}

void UnansweredDeskWritesTest::writeIsLookedUpAndStoredOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("delivered"); // the server gets the write when it resumes
    // Each name has to match a branch of kind(). The 14 names give 28 runs, one with the held
    // write delivered and one with it dropped.
    for (const char *name : { "workout plan", "enquiry", "enquiry deletion", "plan", "batch", "batch removal",
             "enrollment fee", "trainer rights", "block", "member edit", "card", "staff", "gateway approval",
             "member deletion" }) {
        QTest::addRow("%s, stored late", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s, lost", name) << QString::fromLatin1(name) << false;
    }
}

void UnansweredDeskWritesTest::writeIsLookedUpAndStoredOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, delivered);
    // QFETCH has declared a local called kind, which hides the method; hence this->.
    const Kind k = this->kind(kind);
    QVERIFY2(k.write, "no such kind");
    if (k.setUp)
        k.setUp();
    // Loaded after setUp, so that the cache starts from the rows setUp stored.
    AppStore *desk = m_gym.loadedStore(m_relayed.get());
    // Filled by hand from the backend, so that the cached enquiries start level with the stored
    // ones.
    desk->enquiries
        = AwaitTask::run(m_gym.client->from("enquiries").select().eq("gymId", m_gym.gymId).execute()).rows();
    m_admin = std::make_unique<AdminStore>(m_relayed.get());
    m_admin->appStore = desk;
    m_admin->isAdmin = true;
    // Both first readings come after setUp and loading, and before the relay is armed; every later
    // check compares with them.
    const QString before = k.stored();
    const QString cachedBefore = k.cached ? k.cached(desk) : QString();

    // The backend stops answering as the write goes out.
    const QString key = WriteKeys::make();
    // Armed last, right before the write, so that no earlier request can use up the freeze.
    m_relay->freezeAtNextWrite(k.path);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(k.write(desk, key));
    } catch (const WriteOutcomeUnknown &e) {
        // Copied out because the exception ends with its handler, while settleWrite() needs it
        // later. Handlers are tried in order, so this one stands before the general one, which
        // counts as a failure.
        unknown = e;
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("the write failed instead: ") + QString::fromUtf8(e.what())));
    }
    QVERIFY2(unknown, "the write reported success without an answer");
    // Shows that the silence came from the relay holding this write and not from some other cause.
    QVERIFY(m_relay->isFrozen());
    // Meanwhile the desk shows the change as made.
    const QString cachedMade = k.cached ? k.cached(desk) : QString();
    if (k.cached && k.shownAtOnce)
        QVERIFY2(cachedMade != cachedBefore, qPrintable(cachedMade));

    // The backend resumes: it stores the write it was given, or never heard of it.
    QSignalSpy thawed(m_relay.get(), &BackendRelay::thawed);
    m_relay->thaw(delivered);
    // wait() counts only signals that arrive after it is called. If thawed was sent during thaw()
    // itself, it times out and the second condition decides.
    QVERIFY(thawed.wait(10000) || !m_relay->isFrozen());
    const QString once = k.stored();
    if (delivered)
        QVERIFY2(once != before, qPrintable(once));
    else
        QCOMPARE(once, before);

    // The desk finds out what became of it, and shows what is stored.
    QCOMPARE(AwaitTask::run(desk->settleWrite(*unknown), 30000), delivered);
    // For "enquiry" the cached count goes 0, 1, 0 when the write was lost, because the change
    // shown is taken back, and 0, 1, 1 when it was stored: a 2 would mean the look-up added it
    // again. A kind not shown at once has to change by now.
    if (k.cached && !delivered)
        QCOMPARE(k.cached(desk), cachedBefore);
    else if (k.cached && k.shownAtOnce)
        QCOMPARE(k.cached(desk), cachedMade);
    else if (k.cached)
        QVERIFY2(k.cached(desk) != cachedBefore, qPrintable(k.cached(desk)));

    // Made again as the desk makes it (with its key when it was stored, a new one when it was
    // not: that key is given up), it is stored once; a retry with the same key changes nothing.
    const QString again = delivered ? key : WriteKeys::make();
    AwaitTask::run(k.write(desk, again));
    const QString stored = k.stored();
    // For "enquiry" the stored count goes 0, 1, 1, 1 when delivered (before, after thawing, after
    // each repeat) and 0, 0, 1, 1 when lost.
    if (delivered)
        QCOMPARE(stored, once);
    else
        QVERIFY2(stored != before, qPrintable(stored));
    AwaitTask::run(k.write(desk, again));
    QCOMPARE(k.stored(), stored);
}

void UnansweredDeskWritesTest::trainerRightNotStoredIsPutBack()
{
    // A desk whose write fails (no server answers at all): the right is not shown as given.
    AppStore *desk = m_gym.unreachableStore();
    // The last check proves something only if the right is off to begin with.
    QVERIFY(!desk->trainerCanCallMembers);
    // errorOf() has to give a text here: the caller must learn of the failure.
    QVERIFY(!errorOf([&] { AwaitTask::run(desk->setTrainerPermissions(std::nullopt, true)); }).isEmpty());
    QVERIFY(!desk->trainerCanCallMembers);
}

void UnansweredDeskWritesTest::gymWhoseAnswerNeverCameIsMadeOnce_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::newRow("stored late") << true;
    QTest::newRow("lost") << false;
}

void UnansweredDeskWritesTest::gymWhoseAnswerNeverCameIsMadeOnce()
{
    QFETCH(bool, delivered);
    AppStore *desk = m_gym.loadedStore(m_relayed.get());
    AdminStore admin(m_relayed.get());
    admin.appStore = desk;
    const QString name = QStringLiteral("Second Gym ") + m_tag;
    m_relay->freezeAtNextWrite("/rest/v1/gyms");
    // Started but not awaited: AwaitTask::run() would block here, and the relay has to be thawed
    // while the creation is still under way.
    QCoro::Task<QString> creating = admin.createGym(name);
    // The insert gives up unanswered; then the backend resumes.
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), 10000);
    // Longer than the client's 2000 ms limit, so the insert has given up before the backend
    // resumes.
    QTest::qWait(3000);
    m_relay->thaw(delivered);
    const QString id = AwaitTask::run(std::move(creating), 30000);
    const RowList gyms
        = AwaitTask::run(m_gym.client->from("gyms").select().eq("name", name).execute()).rows();
    // A lost insert not made again would give 0 rows, and a late one made again as a new gym would
    // give 2. The tag in the name keeps other gyms out of the count.
    QCOMPARE(gyms.size(), 1);
    // The id handed to the caller has to be that of the one stored gym, not of an abandoned
    // attempt.
    QCOMPARE(Rows::text(gyms.first().value("gymId")), id);
    const auto settings = AwaitTask::run(
        m_gym.client->from("settings").select().eq("gymId", id).eq("id", "app").maybeSingle().execute());
    // The creation has to carry on past the unanswered insert and leave the new gym with its
    // settings row.
    QVERIFY(settings.hasRow());
}

QTEST_GUILESS_MAIN(UnansweredDeskWritesTest)
#include "tst_unanswered_desk_writes.moc"
