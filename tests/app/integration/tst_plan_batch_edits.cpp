// Editing plans and batches in place against the real schema: an edited plan is replaced in
// its place also under a new name (one plan, not two), a name taken by another plan is
// refused, and a batch rename writes the new row before it removes the old one, so a
// failure of either write never loses the batch.
#include "data/desk_edits.h"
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
    void twoDesksChangePlansAtOnce();
    void onePlanChangedOnTwoDesks();
    void batchTimesOfTwoDesks();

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

void PlanBatchEditsTest::twoDesksChangePlansAtOnce()
{
    auto setup = ownerStore();
    AwaitTask::run(setup->addPlanToCategory("Weekly", 7, 300));
    AwaitTask::run(setup->addExtraSession("Zumba"));
    // Two desks with the catalogue as it is now change different plans at the same moment.
    auto deskA = ownerStore();
    auto deskB = ownerStore();
    auto a = deskA->replaceGymPlan("Weekly", "Weekly", 7, 350);
    auto b = deskB->addPlanToCategory("Fortnight", 14, 600);
    AwaitTask::run(std::move(a));
    AwaitTask::run(std::move(b));
    QStringList stored = planTexts(storedGymPlans());
    QVERIFY2(stored.contains("Weekly/7/350") && stored.contains("Fortnight/14/600"),
        qPrintable(stored.join(", ")));
    QVERIFY(!stored.contains("Weekly/7/300"));
    // Sessions likewise: a plan added to one while another desk adds a session.
    auto c = deskA->addPlanToSession("Zumba", "Zumba 8", 8, 500);
    auto d = deskB->addExtraSession("Pilates");
    AwaitTask::run(std::move(c));
    AwaitTask::run(std::move(d));
    QStringList sessions;
    for (const Row &row : m_gym.rows("categories")) {
        if (row.value("id").toString() != "extras")
            continue;
        for (const QVariant &session : row.value("sessions").toList())
            sessions << session.toMap().value("name").toString() + ":"
                    + planTexts(session.toMap().value("plans").toList()).join(";");
    }
    QVERIFY2(sessions.contains("Zumba:Zumba 8/8/500") && sessions.contains("Pilates:"),
        qPrintable(sessions.join(", ")));
}

void PlanBatchEditsTest::onePlanChangedOnTwoDesks()
{
    auto setup = ownerStore();
    AwaitTask::run(setup->addPlanToCategory("Daily", 1, 50));
    auto deskA = ownerStore();
    auto deskB = ownerStore();
    AwaitTask::run(deskA->replaceGymPlan("Daily", "Daily", 1, 60));
    // Desk B still shows the plan at 50 and changes it to 70: it is told, nothing is stored.
    QString refused;
    try {
        AwaitTask::run(deskB->replaceGymPlan("Daily", "Day Pass", 1, 70));
    } catch (const AppError &e) {
        refused = QString::fromUtf8(e.what());
    }
    QCOMPARE(refused,
        QStringLiteral("The plan 'Daily' was changed on another desk meanwhile: it is now 1 days for %1. "
                       "Nothing was saved.")
            .arg(deskB->formatCurrency(60)));
    QStringList stored = planTexts(storedGymPlans());
    QVERIFY2(stored.contains("Daily/1/60") && !stored.join(",").contains("Day Pass"),
        qPrintable(stored.join(", ")));
    // Its list shows the plan as stored, so a second try goes through.
    QVariantList shown;
    for (const Row &plan : deskB->getGymPlans())
        shown << QVariantMap(plan);
    QVERIFY(planTexts(shown).contains("Daily/1/60"));
    AwaitTask::run(deskB->replaceGymPlan("Daily", "Day Pass", 1, 70));
    stored = planTexts(storedGymPlans());
    QVERIFY2(
        stored.contains("Day Pass/1/70") && !stored.contains("Daily/1/60"), qPrintable(stored.join(", ")));
    // A plan removed on another desk is not brought back by an edit of it.
    AwaitTask::run(deskA->removePlanFromCategory("Day Pass"));
    QVERIFY_THROWS_EXCEPTION(AppError, AwaitTask::run(deskB->replaceGymPlan("Day Pass", "Day Pass", 1, 80)));
    QVERIFY(!planTexts(storedGymPlans()).join(",").contains("Day Pass"));
}

void PlanBatchEditsTest::batchTimesOfTwoDesks()
{
    auto setup = ownerStore();
    AwaitTask::run(setup->addOrUpdateBatch("12:00", "Noon", "13:00"));
    auto deskA = ownerStore();
    auto deskB = ownerStore();
    const auto batch = [](const QString &name, const QString &from, const QString &to) {
        return Row { { "id", name }, { "name", name }, { "from", from }, { "to", to } };
    };
    // One desk moves the start, the other the end, each from the batch as its dialog showed
    // it, at the same moment: both stay.
    const Row opened = batch("Noon", "12:00", "13:00");
    auto a = deskA->addOrUpdateBatch("11:30", "Noon", "13:00", opened);
    auto b = deskB->addOrUpdateBatch("12:00", "Noon", "13:30", opened);
    AwaitTask::run(std::move(a));
    AwaitTask::run(std::move(b));
    QVERIFY2(batchNames(m_gym.rows("batches")).contains("Noon 11:30-13:30"),
        qPrintable(batchNames(m_gym.rows("batches")).join(", ")));

    // Desk B's dialog, still showing 12:00, moves the start too: refused with what is stored.
    QString refused;
    try {
        AwaitTask::run(deskB->addOrUpdateBatch("11:45", "Noon", "13:30", opened));
    } catch (const EditConflict &e) {
        refused = e.message();
    }
    QCOMPARE(refused,
        QStringLiteral("Changed on another desk meanwhile: From is now “11:30”. Nothing was saved; check and "
                       "save again."));
    QVERIFY(batchNames(m_gym.rows("batches")).contains("Noon 11:30-13:30"));

    // A rename takes along the end another desk set after the dialog was opened.
    const Row reopened = batch("Noon", "11:30", "13:30");
    AwaitTask::run(deskA->addOrUpdateBatch("11:30", "Noon", "14:00", reopened));
    AwaitTask::run(deskB->renameBatch("Noon", "11:30", "Midday", "13:30", reopened));
    const QStringList stored = batchNames(m_gym.rows("batches"));
    QVERIFY2(stored.contains("Midday 11:30-14:00") && !stored.join(",").contains("Noon"),
        qPrintable(stored.join(", ")));
}

QTEST_GUILESS_MAIN(PlanBatchEditsTest)
#include "tst_plan_batch_edits.moc"
