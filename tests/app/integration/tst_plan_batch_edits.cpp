// Editing plans and batches in place against the real schema: an edited plan is replaced in
// its place also under a new name (one plan, not two), a name taken by another plan is
// refused, and a batch rename writes the new row before it removes the old one, so a
// failure of either write never loses the batch.
#include "data/store.h"
#include "owner_gym_fixture.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

QStringList planTexts(const QVariantList &plans)
{
    QStringList out;
    for (const QVariant &p : plans) {
        const QVariantMap m = p.toMap();
        out << m.value("name").toString() + "/" + Rows::text(m.value("days")) + "/"
                + Rows::text(m.value("price"));
    }
    return out;
}

QStringList batchNames(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << row.value("name").toString() + " " + row.value("from").toString() + "-"
                + row.value("to").toString();
    out.sort();
    return out;
}

} // namespace

class PlanBatchEditsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gymPlanRenameKeepsOnePlan();
    void sessionPlanRenameAndTakenName();
    void batchRenameReplacesTheRow();
    void batchRenameKeepsBatchWhenRemovalFails();
    void refusedBatchRenameKeepsBatch();

private:
    QVariantList storedGymPlans();
    std::unique_ptr<AppStore> ownerStore();

    OwnerGym m_gym;
};

void PlanBatchEditsTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.setUp(&error), qPrintable(error));
    AppStore::setProcessServices(m_gym.client.get(), nullptr);
}

std::unique_ptr<AppStore> PlanBatchEditsTest::ownerStore()
{
    auto store = std::make_unique<AppStore>(m_gym.client.get());
    store->activeGymId = m_gym.gymId;
    store->categories = m_gym.rows("categories");
    store->batches = m_gym.rows("batches");
    return store;
}

QVariantList PlanBatchEditsTest::storedGymPlans()
{
    for (const Row &row : m_gym.rows("categories")) {
        if (row.value("id").toString() == "Gym")
            return row.value("plans").toList();
    }
    return {};
}

void PlanBatchEditsTest::gymPlanRenameKeepsOnePlan()
{
    auto store = ownerStore();
    AwaitTask::run(store->addPlanToCategory("Monthly", 30, 1000));
    AwaitTask::run(store->addPlanToCategory("Yearly", 365, 9000));
    AwaitTask::run(store->replaceGymPlan("monthly", "  Month Pass ", 31, 1100));
    const QStringList expected = { "Month Pass/31/1100", "Yearly/365/9000" };
    QCOMPARE(planTexts(storedGymPlans()), expected);
    QVariantList cached;
    for (const auto &p : store->getGymPlans())
        cached << QVariantMap(p);
    QCOMPARE(planTexts(cached), expected);

    // A name another plan has is refused and nothing changes.
    try {
        AwaitTask::run(store->replaceGymPlan("Month Pass", "YEARLY", 30, 1));
        QFAIL("a taken name was accepted");
    } catch (const AppError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("A GYM plan named 'YEARLY' already exists."));
    }
    QCOMPARE(planTexts(storedGymPlans()), expected);
}

void PlanBatchEditsTest::sessionPlanRenameAndTakenName()
{
    auto store = ownerStore();
    AwaitTask::run(store->addExtraSession("Yoga"));
    AwaitTask::run(store->addPlanToSession("Yoga", "Week", 7, 300));
    AwaitTask::run(store->addPlanToSession("Yoga", "Month", 30, 900));
    AwaitTask::run(store->replaceSessionPlan("Yoga", "Week", "Ten Days", 10, 400));
    QVariantList plans;
    for (const Row &row : m_gym.rows("categories")) {
        if (row.value("id").toString() != "extras")
            continue;
        for (const QVariant &s : row.value("sessions").toList()) {
            if (s.toMap().value("name").toString() == "Yoga")
                plans = s.toMap().value("plans").toList();
        }
    }
    QCOMPARE(planTexts(plans), (QStringList { "Ten Days/10/400", "Month/30/900" }));
    QVERIFY_THROWS_EXCEPTION(
        AppError, AwaitTask::run(store->replaceSessionPlan("Yoga", "Ten Days", "month", 1, 1)));
}

void PlanBatchEditsTest::batchRenameReplacesTheRow()
{
    auto store = ownerStore();
    AwaitTask::run(store->addOrUpdateBatch("06:00", "Dawn", "07:00"));
    AwaitTask::run(store->renameBatch("Dawn", "06:30", "Sunrise", "07:30"));
    QVERIFY(batchNames(m_gym.rows("batches")).contains("Sunrise 06:30-07:30"));
    QVERIFY(!batchNames(m_gym.rows("batches")).join(',').contains("Dawn"));
    QCOMPARE(batchNames(store->batches), batchNames(m_gym.rows("batches")));
}

void PlanBatchEditsTest::batchRenameKeepsBatchWhenRemovalFails()
{
    auto store = ownerStore();
    AwaitTask::run(store->addOrUpdateBatch("17:00", "Dusk", "18:00"));
    // The new row is written; then, as the old one is being removed, the server is gone.
    auto unreachable = OwnerGym::unreachableClient(m_gym.info->anonKey);
    int notifications = 0;
    QObject::connect(store.get(), &AppStore::changed, store.get(), [&] {
        if (++notifications == 2)
            store->client = unreachable.get();
    });
    QVERIFY_THROWS_EXCEPTION(
        std::exception, AwaitTask::run(store->renameBatch("Dusk", "17:00", "Evening", "18:00")));
    store->client = m_gym.client.get();
    const QStringList stored = batchNames(m_gym.rows("batches"));
    QVERIFY2(stored.contains("Dusk 17:00-18:00") && stored.contains("Evening 17:00-18:00"),
        qPrintable(stored.join(", ")));
    QCOMPARE(batchNames(store->batches), stored);
}

void PlanBatchEditsTest::refusedBatchRenameKeepsBatch()
{
    auto owner = ownerStore();
    AwaitTask::run(owner->addOrUpdateBatch("12:00", "Lunch", "13:00"));
    QString error;
    auto trainer = m_gym.staffClient("trainer", &error);
    QVERIFY2(trainer, qPrintable(error));
    AppStore store(trainer.get());
    store.activeGymId = m_gym.gymId;
    store.batches = m_gym.rows("batches");
    const QStringList before = batchNames(store.batches);
    QVERIFY_THROWS_EXCEPTION(
        std::exception, AwaitTask::run(store.renameBatch("Lunch", "12:00", "Noon", "13:00")));
    QCOMPARE(batchNames(store.batches), before);
    QCOMPARE(batchNames(m_gym.rows("batches")), before);
}

QTEST_GUILESS_MAIN(PlanBatchEditsTest)
#include "tst_plan_batch_edits.moc"
