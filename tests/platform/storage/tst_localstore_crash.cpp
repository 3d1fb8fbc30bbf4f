/*
 * The program plays two parts. Started normally it runs the test, which starts the same executable
 * again with --writer and a folder. That copy adds records and prints each key once the store has
 * returned it. The test reads those keys through a pipe, kills the copy, then opens the store
 * itself and compares the records with freshly built ones. Three rounds run on the same folder, so
 * later rounds also write to a store that was cut off before.
 */
#include "RecordFixtures.h"
#include "storage/SqliteLocalStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// A writer process is killed in the middle of writing records: every record that the
// store reported as written is there, whole, and the box still opens.

namespace {

std::unique_ptr<SqliteLocalStore> openStore(const QString &folder)
{
    auto store = std::make_unique<SqliteLocalStore>(folder);
    store->registerAdapter(std::make_shared<PlanAdapter>());
    store->registerAdapter(std::make_shared<MealAdapter>());
    store->registerAdapter(std::make_shared<FoodAdapter>());
    return store;
}

// A record of a few kilobytes, so a kill often lands inside a write.
Plan bigPlan(qint64 number)
{
    // The contents depend only on the number, so the test can build the expected record again
    // without having seen the writer's.
    Plan plan = samplePlan();
    plan.name = QStringLiteral("plan %1").arg(number);
    plan.targetCalories = number;
    // The copy keeps the step constant: 30 rounds add the original meals 30 times, 31 sets in all.
    // Appending the growing list to itself would double it each time.
    const QList<Meal> meals = plan.meals;
    for (int i = 0; i < 30; ++i)
        plan.meals += meals;
    return plan;
}

int runWriter(const QString &folder)
{
    auto store = openStore(folder);
    LocalBox *box = store->openBox(QStringLiteral("saved_diet_plans"));
    for (int i = 0; i < 100000; ++i) {
        // Nothing is removed from this box, so its size equals the next key and record n carries
        // number n.
        const BoxKey key = box->add(QVariant::fromValue(bigPlan(box->size())));
        std::printf("%lld\n", key.integer());
        // Output to a pipe is buffered, so without the flush the test would learn of keys late and
        // in bunches.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

class TstLocalStoreCrash : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesWholeRecords()
    {
        QTemporaryDir dir;
        qint64 confirmed = -1;
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--writer"), dir.path() });
            QVERIFY(writer.waitForStarted());
            // With nothing confirmed the first target is -1 + 30 + 0 = 29, so at least 30 records.
            // If the first round leaves 40 as the last key, the second waits for 40 + 30 + 7 = 77.
            const qint64 target = confirmed + 30 + round * 7;
            while (confirmed < target) {
                if (!writer.canReadLine())
                    QVERIFY2(writer.waitForReadyRead(20000), "the writer stopped writing");
                while (writer.canReadLine())
                    confirmed = writer.readLine().trimmed().toLongLong();
            }
            // kill gives the writer no chance to close the store or finish a write.
            writer.kill();
            QVERIFY(writer.waitForFinished(20000));

            auto store = openStore(dir.path());
            LocalBox *box = store->openBox(QStringLiteral("saved_diet_plans"));
            // There may be more records than confirmed ones, as the writer can store some whose
            // keys were not read. Fewer would mean a lost record.
            QVERIFY(box->size() >= confirmed + 1);
            const QList<BoxKey> keys = box->keys();
            for (qsizetype i = 0; i < keys.size(); ++i) {
                QCOMPARE(keys.at(i), BoxKey(i));
                QCOMPARE(box->get(keys.at(i)).value<Plan>(), bigPlan(i));
            }
            // The next round counts from what is really in the store.
            confirmed = box->size() - 1;
        }
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The writer must branch off before Qt Test sees the arguments, as it does not know --writer.
    if (argc >= 3 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]));
    TstLocalStoreCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localstore_crash.moc"
