// The plan catalogue, batches and enquiries: the look-ups on odd catalogue rows, the writes
// read back from the real schema, and writes the backend refuses or never receives leaving
// the cache as the database holds it.
#include "data/store.h"
#include "json/Json.h"
#include "owner_gym_fixture.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

// What a catalogue row holds, comparable between the cache and the database.
QString catalogueText(const RowList &rows)
{
    // Keyed by id, so the text comes out in id order whatever order the rows arrive in; if two
    // rows share an id, the later one replaces the earlier.
    QMap<QString, QString> byId;
    for (const Row &row : rows) {
        // A row without sessions may lack the key in the cache but hold a null in the database.
        // Both become an empty QVariant here, so that difference alone never fails a comparison.
        // The plans are compared as they stand.
        const QVariant sessions = row.value("sessions");
        byId.insert(Rows::text(row.value("id")),
            QString::fromUtf8(Json::serialize(row.value("plans"))) + " | "
                + QString::fromUtf8(Json::serialize(Json::isNull(sessions) ? QVariant() : sessions)));
    }
    QStringList out;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it)
        out << it.key() + ": " + it.value();
    return out.join('\n');
}

// One sorted line such as "Evening 18:00-19:00, Morning 05:30-06:30", so the order of the rows
// does not count but a changed time does.
QString batchesText(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << row.value("name").toString() + " " + row.value("from").toString() + "-"
                + row.value("to").toString();
    out.sort();
    return out.join(", ");
}

// Compares only which rows exist, not their contents; enquiriesReadBack checks the fields one by
// one.
QString idsText(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << Rows::text(row.value("id"));
    out.sort();
    return out.join(", ");
}

// Days and price are variants so that lookups can also build odd entries, such as days held as the
// text "60".
QVariantMap plan(const QString &name, const QVariant &days, const QVariant &price)
{
    return { { "name", name }, { "days", days }, { "price", price } };
}

} // namespace

class CatalogBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lookups_data();
    void lookups();
    void gymPlansReadBack();
    void sessionsReadBack();
    void batchesReadBack();
    void enquiriesReadBack();
    void gymName();
    void failedWritesLeaveCacheAsDatabase_data();
    void failedWritesLeaveCacheAsDatabase();

private:
    // The store returned belongs to m_stores; callers must not delete it.
    AppStore *ownerStore();
    void expectCacheAsDatabase(AppStore &store);

    // Declared before m_stores so that it is destroyed after it: the stores hold a bare pointer to
    // this gym's client.
    OwnerGym m_gym;
    // Held by pointer, so a store handed out earlier stays where it is when the vector grows.
    std::vector<std::unique_ptr<AppStore>> m_stores;
};

void CatalogBackendTest::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, so none of them has to check that
    // the gym exists.
    QString error;
    QVERIFY2(m_gym.setUp(&error), qPrintable(error));
    AppStore::setProcessServices(m_gym.client.get(), nullptr);
}

// The cache is read straight from the tables, so each store starts equal to the database,
// including whatever earlier tests left there. The tests share one gym and run in the order they
// are declared.
AppStore *CatalogBackendTest::ownerStore()
{
    m_stores.push_back(std::make_unique<AppStore>(m_gym.client.get()));
    AppStore *store = m_stores.back().get();
    store->activeGymId = m_gym.gymId;
    store->categories = m_gym.rows("categories");
    store->batches = m_gym.rows("batches");
    store->enquiries = m_gym.rows("enquiries");
    return store;
}

// A QCOMPARE that fails in here returns only from this helper, and the calling test runs on. A
// caller that must stop has to ask QTest::currentTestFailed().
void CatalogBackendTest::expectCacheAsDatabase(AppStore &store)
{
    QCOMPARE(catalogueText(store.categories), catalogueText(m_gym.rows("categories")));
    QCOMPARE(batchesText(store.batches), batchesText(m_gym.rows("batches")));
    QCOMPARE(idsText(store.enquiries), idsText(m_gym.rows("enquiries")));
}

void CatalogBackendTest::lookups_data()
{
    // The call is written "operation:argument", and for sessions the argument is "session/plan".
    QTest::addColumn<QString>("call");
    // A variant, so that one column can expect a number in some rows and a list of names in
    // others.
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("price of a plan in other case") << "planPrice:gold" << QVariant(qint64(1000));
    // The gym plan's price is the text "1200" and counts as 0, whereas the session plan's price
    // "800", also text, is read as 800 further down.
    QTest::newRow("price stored as text is 0") << "planPrice:Text" << QVariant(qint64(0));
    QTest::newRow("price of a missing plan is 0") << "planPrice:Nope" << QVariant(qint64(0));
    QTest::newRow("days of a missing plan are 30") << "planDays:Nope" << QVariant(qint64(30));
    // The entry holds the text "60", which is not converted: the answer is the same 30 as for a
    // missing plan.
    QTest::newRow("days stored as text are 30") << "planDays:Text" << QVariant(qint64(30));
    QTest::newRow("days of a plan") << "planDays:Gold" << QVariant(qint64(90));
    QTest::newRow("session price from text") << "sessionPrice:yoga/Month" << QVariant(qint64(800));
    QTest::newRow("session days") << "sessionDays:Yoga/Month" << QVariant(qint64(30));
    // Unlike a gym plan, a session plan that is not found has no default of 30 days.
    QTest::newRow("missing session plan days are 0") << "sessionDays:Yoga/Week" << QVariant(qint64(0));
    QTest::newRow("plan names skip empty names") << "planNames" << QVariant(QStringList { "Gold", "Text" });
    QTest::newRow("sessions skip texts") << "sessions" << QVariant(QStringList { "Yoga" });
    QTest::newRow("batch names skip blanks") << "batchNames" << QVariant(QStringList { "Morning" });
}

void CatalogBackendTest::lookups()
{
    QFETCH(QString, call);
    QFETCH(QVariant, expected);

    AppStore store(m_gym.client.get());
    // The rows are set by hand because they need shapes the store's own writes would not make:
    // numbers as text, an empty name, and bare strings where a map belongs.
    store.categories = {
        { { "id", "Gym" },
            { "plans",
                QVariantList { plan("Gold", qint64(90), qint64(1000)), plan("Text", "60", "1200"),
                    plan("", qint64(10), qint64(10)), "not a plan" } } },
        { { "id", "extras" },
            { "sessions",
                QVariantList { "Zumba",
                    QVariantMap { { "name", "Yoga" },
                        { "plans", QVariantList { plan("Month", qint64(30), "800") } } } } },
            { "plans", QVariantList {} } },
    };
    // One usable batch, one whose name is only blanks and one with no name at all; only the first
    // may be listed.
    store.batches = { { { "name", "Morning" } }, { { "name", "  " } }, { { "from", "06:00" } } };

    // "planPrice:gold" splits into "planPrice" and "gold"; "planNames" has no colon, so it is the
    // whole operation and the argument is empty.
    const QString op = call.section(':', 0, 0);
    const QString arg = call.section(':', 1);
    // Stays invalid if no branch knows the operation, so a mistyped row fails the comparison
    // instead of passing unseen.
    QVariant got;
    if (op == "planPrice")
        got = store.planPrice(arg);
    else if (op == "planDays")
        got = store.planDays(arg);
    else if (op == "sessionPrice")
        got = store.planPriceForSession(arg.section('/', 0, 0), arg.section('/', 1));
    else if (op == "sessionDays")
        got = store.planDaysForSession(arg.section('/', 0, 0), arg.section('/', 1));
    else if (op == "planNames")
        got = store.planNames();
    else if (op == "sessions")
        got = store.getExtraSessions();
    else if (op == "batchNames")
        got = store.batchNames();
    QCOMPARE(got, expected);
}

void CatalogBackendTest::gymPlansReadBack()
{
    AppStore *store = ownerStore();
    AwaitTask::run(store->addPlanToCategory("Gold", 30, 1000));
    AwaitTask::run(store->addPlanToCategory("Silver", 30, 600));
    // Another letter case replaces the entry in its place, under the new name.
    AwaitTask::run(store->addPlanToCategory("gold", 60, 1800));
    // Blanks around the name make it another plan, stored trimmed.
    AwaitTask::run(store->addPlanToCategory(" Gold ", 90, 2500));
    // "gold" took over the first place from "Gold" with 60 days and 1800, Silver kept the second,
    // and " Gold " was added last because its blanks kept it from matching. The list can therefore
    // hold both "gold" and "Gold".
    const QVariantList expected = { plan("gold", qint64(60), qint64(1800)),
        plan("Silver", qint64(30), qint64(600)), plan("Gold", qint64(90), qint64(2500)) };
    // The exact list needs a gym without plans at the start, and first() needs the gym's row to
    // come first; sessionsReadBack, which makes the extras row, runs later.
    QCOMPARE(Json::serialize(store->categories.first().value("plans")), Json::serialize(expected));
    expectCacheAsDatabase(*store);
    QCOMPARE(store->planPrice("GOLD"), 1800); // the first of that name

    AwaitTask::run(store->removePlanFromCategory("Silver"));
    AwaitTask::run(store->removePlanFromCategory("Nothing")); // rewrites the row unchanged
    QCOMPARE(store->planNames(), (QStringList { "gold", "Gold" }));
    expectCacheAsDatabase(*store);
    const QVariantMap stored = m_gym.rows("categories").first();
    // Saving plans leaves the row's own name column null.
    QVERIFY(Json::isNull(stored.value("name")));
}

void CatalogBackendTest::sessionsReadBack()
{
    AppStore *store = ownerStore();
    // A plan for a session that does not exist makes the session and the extras row.
    AwaitTask::run(store->addPlanToSession(" Yoga ", "Month", 30, 800));
    AwaitTask::run(store->addExtraSession("yoga")); // exists in another case: nothing
    AwaitTask::run(store->addExtraSession("Zumba"));
    AwaitTask::run(store->addPlanToSession("Yoga", "Week", 7, 250));
    AwaitTask::run(store->addPlanToSession("yoga", "week", 7, 300)); // replaced in its place
    // The session keeps the spelling it was made with, trimmed, although later calls named it
    // "yoga".
    QCOMPARE(store->getExtraSessions(), (QStringList { "Yoga", "Zumba" }));
    QCOMPARE(store->planPriceForSession("Yoga", "Week"), 300);
    expectCacheAsDatabase(*store);

    AwaitTask::run(store->removePlanFromSession("Yoga", "Month"));
    AwaitTask::run(store->removeExtraSession("Zumba"));
    QCOMPARE(store->getExtraSessions(), QStringList { "Yoga" });
    // Month is gone and Week remains; the second "week" had replaced the first, or two would be
    // left.
    QCOMPARE(store->getPlansForSession("Yoga").size(), 1);
    expectCacheAsDatabase(*store);
}

void CatalogBackendTest::batchesReadBack()
{
    AppStore *store = ownerStore();
    // The arguments are start, name, end, all plain strings, so a swapped pair still compiles.
    AwaitTask::run(store->addOrUpdateBatch("06:00", "Morning", "07:00"));
    AwaitTask::run(store->addOrUpdateBatch("18:00", "Evening", "19:00"));
    AwaitTask::run(store->addOrUpdateBatch("05:30", "Morning", "06:30")); // same name: replaced
    QCOMPARE(batchesText(store->batches), QStringLiteral("Evening 18:00-19:00, Morning 05:30-06:30"));
    expectCacheAsDatabase(*store);
    for (const Row &row : m_gym.rows("batches"))
        QCOMPARE(row.value("id"), row.value("name")); // keyed by gym and name

    AwaitTask::run(store->removeBatch("Evening"));
    QCOMPARE(store->batchNames(), QStringList { "Morning" });
    expectCacheAsDatabase(*store);
}

void CatalogBackendTest::enquiriesReadBack()
{
    AppStore *store = ownerStore();
    AwaitTask::run(store->addEnquiry("12 Hill Rd", "Wants mornings", "Female", "Asha", "9876543210"));
    QCOMPARE(store->enquiries.size(), 1);
    // A copy, because the deletion below empties the cache while the id is still needed to find
    // the log rows.
    const Row cached = store->enquiries.first();
    const RowList stored = m_gym.rows("enquiries");
    QCOMPARE(stored.size(), 1);
    for (const char *key : { "id", "name", "gender", "phone", "address", "comments" })
        QCOMPARE(Rows::text(stored.first().value(key)), Rows::text(cached.value(key)));
    // Compared as parsed dates, since the two sides may write the same moment differently.
    QCOMPARE(
        AppStore::safeDate(stored.first().value("createdAt")), AppStore::safeDate(cached.value("createdAt")));

    AwaitTask::run(store->deleteEnquiry(Rows::text(cached.value("id"))));
    QVERIFY(store->enquiries.isEmpty());
    expectCacheAsDatabase(*store);

    // The two log rows of the activity log.
    const auto logs = AwaitTask::run(m_gym.client->from("logs")
                                         .select()
                                         .eq("gymId", m_gym.gymId)
                                         .eq("targetId", Rows::text(cached.value("id")))
                                         .order("id")
                                         .execute())
                          .rows();
    // Filtering by the enquiry's id keeps out the log rows of other writes, and ordering by id
    // puts the adding before the deletion.
    QCOMPARE(logs.size(), 2);
    QCOMPARE(logs.at(0).value("action").toString(), QStringLiteral("ADD_ENQUIRY"));
    QCOMPARE(logs.at(1).value("action").toString(), QStringLiteral("DELETE_ENQUIRY"));
    QCOMPARE(logs.at(1).value("target").toString(), QStringLiteral("ENQUIRY"));
}

void CatalogBackendTest::gymName()
{
    AppStore *store = ownerStore();
    QCOMPARE(AwaitTask::run(store->getGymName()), QStringLiteral("Writes Gym"));
    store->activeGymId = QStringLiteral("GYM000000000"); // a gym this account cannot see
    QCOMPARE(AwaitTask::run(store->getGymName()), QStringLiteral("GYM"));
    // With no active gym set, the fallback name is the same as for a gym that cannot be read.
    AppStore none(m_gym.client.get());
    QCOMPARE(AwaitTask::run(none.getGymName()), QStringLiteral("GYM"));
}

void CatalogBackendTest::failedWritesLeaveCacheAsDatabase_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("refused by the access rules") << "trainer";
    QTest::newRow("server unreachable") << "unreachable";
}

void CatalogBackendTest::failedWritesLeaveCacheAsDatabase()
{
    QFETCH(QString, who);

    // Rows the owner made, which the failing writes then try to change.
    AppStore *owner = ownerStore();
    // This runs once per data row. The second time, the plans and the batch replace their
    // namesakes, while the enquiry is added beside the first one.
    AwaitTask::run(owner->addPlanToCategory("Keep", 30, 700));
    AwaitTask::run(owner->addPlanToSession("Pilates", "Month", 30, 900));
    AwaitTask::run(owner->addOrUpdateBatch("07:00", "Keep", "08:00"));
    AwaitTask::run(owner->addEnquiry("", "", "Male", "Ravi", "9000000001"));

    QString error;
    std::unique_ptr<Supabase::SupabaseClient> other = who == "trainer"
        ? m_gym.staffClient("trainer", &error)
        : OwnerGym::unreachableClient(m_gym.info->anonKey);
    QVERIFY2(other, qPrintable(error));
    // The store writes through the other client, but its cache is filled through the fixture, as
    // an unreachable client could not read the rows.
    AppStore store(other.get());
    store.activeGymId = m_gym.gymId;
    store.categories = m_gym.rows("categories");
    store.batches = m_gym.rows("batches");
    store.enquiries = m_gym.rows("enquiries");

    struct Attempt
    {
        const char *what;
        // A function rather than a task: a QCoro task starts as soon as it is made, so a list of
        // tasks would send all the writes at once.
        std::function<QCoro::Task<>()> run;
    };
    const QString enquiryId = Rows::text(store.enquiries.first().value("id"));
    // Since every write must fail, the later attempts still find "Keep" and "Pilates" in place,
    // even after the attempts to remove them.
    QList<Attempt> attempts = {
        { "new gym plan", [&] { return store.addPlanToCategory("Broken", 30, 1); } },
        { "changed gym plan", [&] { return store.addPlanToCategory("keep", 30, 1); } },
        { "removed gym plan", [&] { return store.removePlanFromCategory("Keep"); } },
        { "new session", [&] { return store.addExtraSession("Boxing"); } },
        { "new session plan", [&] { return store.addPlanToSession("Pilates", "Week", 7, 1); } },
        { "removed session", [&] { return store.removeExtraSession("Pilates"); } },
        { "new batch", [&] { return store.addOrUpdateBatch("09:00", "Broken", "10:00"); } },
        { "changed batch", [&] { return store.addOrUpdateBatch("09:00", "Keep", "10:00"); } },
        { "removed batch", [&] { return store.removeBatch("Keep"); } },
    };
    // A trainer adds and removes the gym's enquiries (his dashboard opens their screen): of
    // those writes only the unreachable server's fail.
    if (who == "unreachable") {
        attempts.append(
            { "new enquiry", [&] { return store.addEnquiry("", "", "Female", "Mira", "9000000002"); } });
        attempts.append({ "removed enquiry", [&] { return store.deleteEnquiry(enquiryId); } });
    }

    for (const Attempt &attempt : attempts) {
        bool failed = false;
        try {
            AwaitTask::run(attempt.run());
        } catch (const std::exception &e) {
            failed = true;
            // The exception must also carry a message, not just be thrown.
            QVERIFY2(QString::fromUtf8(e.what()).size() > 0, attempt.what);
        }
        QVERIFY2(failed, attempt.what);
        expectCacheAsDatabase(store);
        // The helper's failure returned only from the helper, so the loop stops here and names the
        // attempt that left the cache different.
        if (QTest::currentTestFailed())
            QFAIL(attempt.what);
    }
}

// Runs the tests under a QCoreApplication: network replies need an event loop, but no display.
QTEST_GUILESS_MAIN(CatalogBackendTest)
#include "tst_catalog_backend.moc"
