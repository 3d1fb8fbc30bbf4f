/*
 * Writes values through one store object, destroys it and opens another on the same folder, which
 * stands in for restarting the program. Each test gets a fresh temporary folder from init, and
 * newStore supplies a store with the record adapters already registered. Damage is made from
 * outside, by changing a row over a separate SQL connection or overwriting the whole file, and
 * only while no store is open on it. Box pointers stay usable for questions such as isOpen after
 * their box is closed or deleted, as long as the store lives. MemoryLocalStore takes over where a
 * write has to fail on demand.
 */
#include "RecordFixtures.h"
#include "storage/MemoryLocalStore.h"
#include "storage/SqliteLocalStore.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Boxes in the real SQLite store: what is written comes back after the store is reopened,
// damage is reported and can be set aside, and deletion removes exactly what it says.
class TstLocalStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Adapters go in before a box is opened, since the store refuses new ones while a box is open.
    // Calling this again gives a second store on the same folder, so the previous one is normally
    // destroyed first.
    std::unique_ptr<SqliteLocalStore> newStore() const
    {
        auto store = std::make_unique<SqliteLocalStore>(m_dir->path());
        store->registerAdapter(std::make_shared<PlanAdapter>());
        store->registerAdapter(std::make_shared<MealAdapter>());
        store->registerAdapter(std::make_shared<FoodAdapter>());
        return store;
    }

    // Changes stored bytes behind the store's back, as a disk fault or an old program might.
    void overwriteStoredValue(const QString &box, const QVariant &key, const QByteArray &bytes) const
    {
        {
            // The inner block ends the query and the database handle before removeDatabase runs.
            // Qt warns and leaves queries unusable if a connection is removed while handles to it
            // exist.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
            db.setDatabaseName(QDir(m_dir->path()).filePath(SqliteLocalStore::fileName()));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE entries SET value = ? WHERE box = ? AND key = ?"));
            q.addBindValue(bytes);
            q.addBindValue(box);
            q.addBindValue(key);
            QVERIFY(q.exec());
            // Exactly one row must change. A misspelt box or a key of the wrong type would match
            // none, and the test would go on with undamaged data.
            QCOMPARE(q.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
    }

    // Gives the permission bits of the entry itself, without following a link, or -1 if it cannot
    // be read, which equals no real mode. The mask 07777 also keeps the set-id and sticky bits, so
    // a comparison with 0700 fails if one of them is set.
    static int mode(const QString &path)
    {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 07777);
    }

    // Runs the call and returns the kind of the StorageError it throws. Without an exception the
    // result is -1, which matches none of the expected kinds, so a call that wrongly succeeds
    // fails the comparison. Exceptions of other types pass through.
    static StorageError::Kind errorKind(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const StorageError &e) {
            return e.kind();
        }
        return StorageError::Kind(-1);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Replacing the pointer
    // deletes the previous folder with its store file.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void valuesSurviveReopening()
    {
        // A nested value with text, a double, a bool and a list that itself mixes types and holds
        // a null, so the encoding has to keep types at each depth.
        const QVariantMap receipt { { QStringLiteral("gymName"), QStringLiteral("Iron Den") },
            { QStringLiteral("gstRate"), 18.0 }, { QStringLiteral("showLogo"), true },
            { QStringLiteral("lines"),
                QVariantList { qint64(1), QStringLiteral("two"), QVariant::fromValue(nullptr) } } };
        {
            // The block destroys the store before the second one opens the folder, so the values
            // below must come from the file and not from memory.
            auto store = newStore();
            LocalBox *prefs = store->openBox(QStringLiteral("app_prefs"));
            prefs->put("currencyCode", QStringLiteral("INR"));
            prefs->put("receipt_settings_cache", receipt);
            prefs->put("fee", 1180.0);
            prefs->put("count", 1180);
            LocalBox *plans = store->openBox(QStringLiteral("saved_diet_plans"));
            QCOMPARE(plans->add(QVariant::fromValue(samplePlan())), BoxKey(0));
        }
        auto store = newStore();
        LocalBox *prefs = store->openBox(QStringLiteral("app_prefs"));
        QCOMPARE(prefs->get("currencyCode"), QVariant(QStringLiteral("INR")));
        QCOMPARE(prefs->get("receipt_settings_cache"), QVariant(receipt));
        // The fee is a whole number but was put as a double, and must not come back as an integer.
        // The count was put as an int and comes back widened to qint64.
        QCOMPARE(prefs->get("fee").metaType(), QMetaType::fromType<double>());
        QCOMPARE(prefs->get("count").metaType(), QMetaType::fromType<qint64>());
        QCOMPARE(prefs->get("absent", QStringLiteral("+91")), QVariant(QStringLiteral("+91")));
        const QVariantList plans = store->openBox(QStringLiteral("saved_diet_plans"))->values();
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.first().value<Plan>(), samplePlan());
    }

    void addGivesAscendingKeysNeverReused()
    {
        {
            auto store = newStore();
            LocalBox *box = store->openBox(QStringLiteral("saved_diet_plans"));
            Plan plan = samplePlan();
            for (int i = 0; i < 3; ++i) {
                plan.name = QStringLiteral("plan %1").arg(i);
                QCOMPARE(box->add(QVariant::fromValue(plan)), BoxKey(i));
            }
            box->remove(2); // the newest: its key must not come back
        }
        auto store = newStore();
        LocalBox *box = store->openBox(QStringLiteral("saved_diet_plans"));
        QCOMPARE(box->keys(), (QList<BoxKey> { 0, 1 }));
        // Keys 0, 1 and 2 were given out and 2 was removed, so the highest key left is 1. The next
        // key is still 3, even in a new store, so the numbering has to be kept in the file apart
        // from the entries.
        QCOMPARE(box->add(QVariant::fromValue(samplePlan())), BoxKey(3));
        box->put("note", QStringLiteral("texts sort after numbers"));
        box->put(10, QStringLiteral("ten"));
        // Integer keys come first in numeric order, so 10 follows 3, and text keys come after
        // them.
        QCOMPARE(box->keys(), (QList<BoxKey> { 0, 1, 3, 10, "note" }));
        // Putting a value under key 10 by hand moves the numbering on, so the next add gives 11
        // and not 4.
        QCOMPARE(box->add(QStringLiteral("next")), BoxKey(11));
        QCOMPARE(box->values().at(0).value<Plan>().name, QStringLiteral("plan 0"));
    }

    void eachBoxSignalsItsOwnChanges()
    {
        auto store = newStore();
        LocalBox *days = store->openBox(QStringLiteral("custom_workout_days"));
        LocalBox *exercises = store->openBox(QStringLiteral("custom_workout_exercises"));
        QSignalSpy daysSpy(days, &LocalBox::changed);
        QSignalSpy exercisesSpy(exercises, &LocalBox::changed);
        days->put("day1", QVariantMap { { QStringLiteral("muscle"), QStringLiteral("Chest") } });
        days->remove("day1");
        days->remove("day9"); // absent: nothing happens
        days->put("day2", QVariantMap {});
        days->clear();
        // The four signals are put day1, remove day1, put day2 and clear. Removing the absent day9
        // sends none.
        QCOMPARE(daysSpy.size(), 4);
        QCOMPARE(daysSpy.at(0).at(0).value<BoxKey>(), BoxKey("day1"));
        // Clearing sends a single signal with a null key, so a listener has to take a null key as
        // a change of the whole box.
        QVERIFY(daysSpy.at(3).at(0).value<BoxKey>().isNull());
        QCOMPARE(exercisesSpy.size(), 0);
        QVERIFY(days->isEmpty());
    }

    void refusedWritesChangeNothing_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("kind");
        // The key is the one the test has already filled, so a store that dropped the old value
        // before encoding the new one would be caught.
        QTest::newRow("value without encoding")
            << QVariant(QStringLiteral("k")) << QVariant(QDate(2025, 1, 1))
            << int(StorageError::Kind::Unsupported);
        QTest::newRow("negative key") << QVariant(-1) << QVariant(1) << int(StorageError::Kind::InvalidUse);
        QTest::newRow("empty key") << QVariant(QString()) << QVariant(1)
                                   << int(StorageError::Kind::InvalidUse);
        // 256 characters are already too many.
        QTest::newRow("overlong key")
            << QVariant(QString(256, QLatin1Char('k'))) << QVariant(1) << int(StorageError::Kind::InvalidUse);
    }

    void refusedWritesChangeNothing()
    {
        QFETCH(QVariant, key);
        QFETCH(QVariant, value);
        QFETCH(int, kind);
        auto store = newStore();
        LocalBox *box = store->openBox(QStringLiteral("app_prefs"));
        box->put("k", QStringLiteral("kept"));
        QSignalSpy spy(box, &LocalBox::changed);
        // The key is converted inside the lambda, so the refusal is caught whether the conversion
        // or the put throws it.
        QCOMPARE(int(errorKind([&] { box->put(BoxKey::fromVariant(key), value); })), kind);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(box->values(), QVariantList { QStringLiteral("kept") });
        // The first store is closed so that the second look reads the file: a refused write must
        // leave no trace there either.
        store.reset();
        QCOMPARE(newStore()->openBox(QStringLiteral("app_prefs"))->values(),
            QVariantList { QStringLiteral("kept") });
    }

    // A write that fails must leave the old value, the size and the numbering alone, so memory may
    // not run ahead of what was stored.
    void failedWriteLeavesTheBoxAsItWas()
    {
        MemoryLocalStore store;
        LocalBox *box = store.openBox(QStringLiteral("app_prefs"));
        box->put("taxLabel", QStringLiteral("GST"));
        store.setFailWrites(true);
        QCOMPARE(errorKind([&] { box->put("taxLabel", QStringLiteral("VAT")); }), StorageError::Kind::Io);
        QCOMPARE(errorKind([&] { box->add(1); }), StorageError::Kind::Io);
        QCOMPARE(box->get("taxLabel"), QVariant(QStringLiteral("GST")));
        QCOMPARE(box->size(), 1);
        store.setFailWrites(false);
        QCOMPARE(box->add(1), BoxKey(0)); // the failed add used no key
    }

    // The test double reports and sets aside damage the way the real store does, so the
    // application's start-up can be tested on it.
    void testDoubleSetsAsideDamage()
    {
        MemoryLocalStore store;
        store.registerAdapter(std::make_shared<FoodAdapter>());
        // The length is given because the bytes contain zeros. Without it the array would end at
        // the first one, after two bytes.
        store.setStoredBytes(QStringLiteral("saved_diet_plans"), 0, QByteArray("\x08\x0c\x00\x00\x00", 5));
        QString damage;
        LocalBox *box = store.openBoxSettingAsideDamage(QStringLiteral("saved_diet_plans"), &damage);
        QVERIFY(box->isEmpty());
        // The message names the box and the key of the unreadable entry, here 0, before the
        // reason.
        QVERIFY2(damage.startsWith(QLatin1String("The box \"saved_diet_plans\" cannot be read: entry 0: ")),
            qPrintable(damage));
        QCOMPARE(store.setAsideBoxNames(), QStringList { QStringLiteral("saved_diet_plans") });
    }

    void adaptersComeBeforeBoxes()
    {
        SqliteLocalStore store(m_dir->path());
        auto food = std::make_shared<FoodAdapter>();
        store.registerAdapter(food);
        store.openBox(QStringLiteral("app_prefs"));
        // Adding a new adapter is refused as long as a box is open.
        QCOMPARE(errorKind([&] { store.registerAdapter(std::make_shared<MealAdapter>()); }),
            StorageError::Kind::InvalidUse);
        store.registerAdapter(food); // already registered: accepted, nothing changes
        QVERIFY(!store.isAdapterRegistered(11));
        // With its only box closed, the store accepts adapters again.
        store.closeBox(QStringLiteral("app_prefs"));
        store.registerAdapter(std::make_shared<MealAdapter>());
        QVERIFY(store.isAdapterRegistered(11));
    }

    void recordWithoutAdapterFailsToOpen()
    {
        {
            auto store = newStore();
            store->openBox(QStringLiteral("saved_diet_plans"))->add(QVariant::fromValue(samplePlan()));
        }
        // This store has no adapters. Records are decoded when the box is opened, so the error
        // comes from openBox and not from a later get.
        SqliteLocalStore bare(m_dir->path());
        try {
            bare.openBox(QStringLiteral("saved_diet_plans"));
            QFAIL("opened");
        } catch (const StorageError &e) {
            QCOMPARE(e.kind(), StorageError::Kind::Damaged);
            QVERIFY2(
                e.message().contains(QLatin1String("no adapter is registered")), qPrintable(e.message()));
        }
    }

    void damagedRecordIsReportedAndSetAside()
    {
        {
            auto store = newStore();
            LocalBox *plans = store->openBox(QStringLiteral("saved_diet_plans"));
            plans->add(QVariant::fromValue(samplePlan()));
            plans->add(QVariant::fromValue(samplePlan()));
            store->openBox(QStringLiteral("app_prefs"))->put("currencyCode", QStringLiteral("INR"));
        }
        // The record is encoded with the adapters of a store that lives until the end of this
        // statement. It needs no open box, so the file is not in use when it is overwritten below.
        const QByteArray good
            = StoreCodec::encode(QVariant::fromValue(samplePlan()), &newStore()->adapters());
        // The last nine bytes are cut from entry 1, while entry 0 stays whole. One bad entry is
        // enough to keep the box from opening.
        overwriteStoredValue(QStringLiteral("saved_diet_plans"), qint64(1), good.first(good.size() - 9));

        auto store = newStore();
        try {
            store->openBox(QStringLiteral("saved_diet_plans"));
            QFAIL("opened");
        } catch (const StorageError &e) {
            QCOMPARE(e.kind(), StorageError::Kind::Damaged);
            QVERIFY2(e.message().startsWith(
                         QLatin1String("The box \"saved_diet_plans\" cannot be read: entry 1: ")),
                qPrintable(e.message()));
        }
        // A failed open leaves the box closed, and it can then be set aside by name.
        QVERIFY(!store->isBoxOpen(QStringLiteral("saved_diet_plans")));
        store->setAsideBox(QStringLiteral("saved_diet_plans"));
        LocalBox *plans = store->openBox(QStringLiteral("saved_diet_plans"));
        QVERIFY(plans->isEmpty());
        // Keys 0 and 1 belonged to the box set aside. The numbering goes on at 2, so the new box
        // does not reuse them.
        QCOMPARE(plans->add(QVariant::fromValue(samplePlan())), BoxKey(2));
        // Setting one box aside leaves the other boxes in the same file as they were.
        QCOMPARE(store->openBox(QStringLiteral("app_prefs"))->get("currencyCode"),
            QVariant(QStringLiteral("INR")));
    }

    void damagedFileIsReportedAndSetAside()
    {
        {
            auto store = newStore();
            store->openBox(QStringLiteral("app_prefs"))->put("currencyCode", QStringLiteral("INR"));
        }
        const QString path = QDir(m_dir->path()).filePath(SqliteLocalStore::fileName());
        QFile file(path);
        // The store was closed by the block above. The whole file is now replaced by 6000 bytes
        // that are no database: 20 characters, 300 times.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray garbage = QByteArray("this is no database ").repeated(300);
        file.write(garbage);
        file.close();

        auto store = newStore();
        try {
            store->openBox(QStringLiteral("saved_diet_plans"));
            QFAIL("opened");
        } catch (const StorageError &e) {
            QCOMPARE(e.kind(), StorageError::Kind::Damaged);
            // Here the message names the file and not a box, because nothing in it can be read.
            QVERIFY2(
                e.message().startsWith(QStringLiteral("The local store file %1 cannot be read").arg(path)),
                qPrintable(e.message()));
        }
        // Still damaged on a second try, without touching the file.
        QCOMPARE(
            errorKind([&] { store->openBox(QStringLiteral("app_prefs")); }), StorageError::Kind::Damaged);

        QString damage;
        // With the file itself damaged, the whole file is moved away and an empty one takes its
        // place. That is why app_prefs is empty too, although it held a value before.
        QVERIFY(store->openBoxSettingAsideDamage(QStringLiteral("saved_diet_plans"), &damage)->isEmpty());
        QVERIFY2(damage.contains(QLatin1String("cannot be read")), qPrintable(damage));
        QVERIFY(store->openBox(QStringLiteral("app_prefs"))->isEmpty());
        // damage still holds the earlier text. An open without trouble has to empty it, so a
        // caller can tell the cases apart by an empty string.
        store->openBoxSettingAsideDamage(QStringLiteral("custom_workout_days"), &damage);
        QVERIFY(damage.isEmpty());

        const QStringList aside
            = QDir(m_dir->path()).entryList({ SqliteLocalStore::fileName() + QStringLiteral(".damaged-*") });
        // The three opens after the damage leave one set-aside file, and its bytes are the damaged
        // ones unchanged, so they stay available for rescue.
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(m_dir->path()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
    }

    void storeIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("madeBefore");
        QTest::newRow("new store") << false;
        QTest::newRow("store an earlier version left readable") << true;
    }

    // The boxes hold a person's own plans: on a computer others use too, nobody else may read
    // the file or list the folder, however the user's file mask would have made them.
    void storeIsTheOwnersAlone()
    {
        QFETCH(bool, madeBefore);
        // For a new store neither documents nor karvello exists yet, so the store has to make both
        // levels.
        const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("documents/karvello"));
        const QString file = QDir(folder).filePath(SqliteLocalStore::fileName());
        // A mask of 022 would give plain new files 0644 and folders 0755, so the strict modes
        // below must come from the store. The mask belongs to the whole process, so the guard
        // restores it even when a check fails.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        if (madeBefore) {
            QVERIFY(QDir().mkpath(folder));
            {
                SqliteLocalStore earlier(folder);
                earlier.openBox(QStringLiteral("app_prefs"))->put("taxLabel", QStringLiteral("GST"));
            }
            // The store sets strict modes itself, so the open ones are forced here after it is
            // closed.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        }
        {
            SqliteLocalStore store(folder);
            LocalBox *prefs = store.openBox(QStringLiteral("app_prefs"));
            prefs->put("countryDialCode", QStringLiteral("+44"));
            // In the second case the earlier taxLabel is still there beside the new entry:
            // tightening the modes keeps the contents.
            QCOMPARE(prefs->size(), madeBefore ? 2 : 1);
            QCOMPARE(mode(folder), 0700);
            QCOMPARE(mode(file), 0600);
        }
    }

    void deletingOneBoxKeepsTheOthers()
    {
        auto store = newStore();
        LocalBox *days = store->openBox(QStringLiteral("custom_workout_days"));
        days->put("day1", QVariantMap {});
        store->openBox(QStringLiteral("app_prefs"))->put("taxLabel", QStringLiteral("GST"));
        store->deleteBoxFromDisk(QStringLiteral("custom_workout_days"));
        // The box object outlives its data, because the store is still there. It reports itself
        // closed, and using it throws instead of reading nothing.
        QVERIFY(!days->isOpen());
        QCOMPARE(errorKind([&] { days->get("day1"); }), StorageError::Kind::InvalidUse);
        // The old store is destroyed first; assigning newStore() directly would have both open for
        // a moment.
        store.reset();
        store = newStore();
        QVERIFY(store->openBox(QStringLiteral("custom_workout_days"))->isEmpty());
        QCOMPARE(store->openBox(QStringLiteral("app_prefs"))->size(), 1);
    }

    void deletingAllBoxesRemovesTheStore()
    {
        auto store = newStore();
        LocalBox *plans = store->openBox(QStringLiteral("saved_diet_plans"));
        plans->add(QVariant::fromValue(samplePlan()));
        store->openBox(QStringLiteral("app_prefs"))->put("countryDialCode", QStringLiteral("+44"));
        // An entry named like a file set aside earlier. It may hold the same personal data, so it
        // has to go with the store.
        QFile aside(
            QDir(m_dir->path()).filePath(SqliteLocalStore::fileName() + QStringLiteral(".damaged-x")));
        QVERIFY(aside.open(QIODevice::WriteOnly));
        aside.close();
        QFile unrelated(QDir(m_dir->path()).filePath(QStringLiteral("invoice.pdf")));
        QVERIFY(unrelated.open(QIODevice::WriteOnly));
        unrelated.close();

        QSignalSpy spy(plans, &LocalBox::changed);
        store->deleteAllBoxes();
        // The box held one entry and sends one signal, so views on it learn that it is now empty.
        QCOMPARE(spy.size(), 1);
        QVERIFY(store->openBoxNames().isEmpty());
        QCOMPARE(errorKind([&] { plans->add(1); }), StorageError::Kind::InvalidUse);
        // Only the file that does not belong to the store stays in the folder.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("invoice.pdf") });

        // The same box object comes back to life, empty, and keys start again.
        QCOMPARE(store->openBox(QStringLiteral("saved_diet_plans")), plans);
        QVERIFY(plans->isEmpty());
        // The numbering starts at 0 again because it was deleted with the file, unlike after
        // setting a box aside.
        QCOMPARE(plans->add(QVariant::fromValue(samplePlan())), BoxKey(0));
        QVERIFY(store->openBox(QStringLiteral("app_prefs"))->isEmpty());
    }

    void fileDeletedWhileOpenIsNotWrittenInVain()
    {
        auto store = newStore();
        LocalBox *prefs = store->openBox(QStringLiteral("app_prefs"));
        prefs->put("taxLabel", QStringLiteral("GST"));
        // On Unix an open file can be removed and still be written through its handle. Such writes
        // would succeed and be lost at closing.
        QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(SqliteLocalStore::fileName())));

        // The write is refused and the box closes, so the caller knows that it has to open it
        // again.
        QCOMPARE(errorKind([&] { prefs->put("taxLabel", QStringLiteral("VAT")); }),
            StorageError::Kind::InvalidUse);
        QVERIFY(!prefs->isOpen());
        // Opening again gives the same object, so pointers held elsewhere become valid for use
        // once more.
        QCOMPARE(store->openBox(QStringLiteral("app_prefs")), prefs);
        QVERIFY(prefs->isEmpty());
        prefs->put("taxLabel", QStringLiteral("VAT"));

        // Opening another box also notices the file is gone.
        QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(SqliteLocalStore::fileName())));
        // The new file has no app_prefs contents, so the open prefs box must be closed here, or it
        // would go on showing values that are no longer stored.
        store->openBox(QStringLiteral("custom_workout_days"))->put("day1", QVariantMap {});
        QVERIFY(!prefs->isOpen());
        store.reset();
        QCOMPARE(newStore()->openBox(QStringLiteral("custom_workout_days"))->size(), 1);
    }

    // Qt keeps database connections in one list for the whole program, by name. Two stores using
    // one name would read and write the same file, or closing one would cut off the other.
    void storesDoNotShareAConnection()
    {
        QTemporaryDir other;
        auto first = newStore();
        SqliteLocalStore second(other.path());
        first->openBox(QStringLiteral("b"))->put("k", 1);
        second.openBox(QStringLiteral("b"))->put("k", 2);
        first.reset();
        QCOMPARE(newStore()->openBox(QStringLiteral("b"))->get("k"), QVariant::fromValue(qint64(1)));
        // The second store is still open after the first one closed, and box returns its open box
        // without opening it again.
        QCOMPARE(second.box(QStringLiteral("b"))->get("k"), QVariant::fromValue(qint64(2)));
    }
};

QTEST_GUILESS_MAIN(TstLocalStore)
#include "tst_localstore.moc"
