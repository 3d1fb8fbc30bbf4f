// The saved diet-plan records: their byte framing, strict reading, and the start-up box
// that is set aside when it cannot be read.
#include "models/SavedDietPlan.h"
#include "storage/LocalStore.h"
#include "storage/MemoryLocalStore.h"
#include "storage/SqliteLocalStore.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Encodes diet plans through record adapters and reads them back, compares one record's bytes with
// bytes written by hand, and feeds in records that are out of order, short or wrongly typed. A
// plan holds meals and a meal holds foods, so one encoded plan passes through three adapters found
// in a shared registry. The box tests go through SavedDietPlans::openBox instead, in memory for
// the keys and on disk for damage, where another adapter under the plan's type id first stores a
// record that cannot be read.
SavedDietPlan samplePlan()
{
    SavedDietPlan plan;
    plan.name = QStringLiteral("Cut");
    plan.date = QStringLiteral("05 Mar 2025");
    plan.targetCalories = 2200;
    plan.dietType = QStringLiteral("Veg");
    // One food, none, two: the meal at index 1 has an empty list, which roundTrip looks at by that
    // index.
    plan.meals = {
        { QStringLiteral("Breakfast"), 600, { { QStringLiteral("Oats"), 80, 300, 10.5, 54.0, 6.25 } } },
        { QStringLiteral("Snack"), 200, {} },
        { QStringLiteral("Dinner"), 800,
            { { QStringLiteral("Rice"), 150, 195, 4.0, 42.0, 0.5 },
                { QStringLiteral("Dal"), 200, 230, 14.0, 30.0, 4.0 } } },
    };
    return plan;
}

// The ids 10, 11 and 12 recur in the tests that build an adapter directly, so a change here has to
// be made there too.
AdapterRegistry registry()
{
    AdapterRegistry r;
    r.add(std::make_shared<SavedDietPlanAdapter>(10));
    r.add(std::make_shared<SavedMealSlotAdapter>(11));
    r.add(std::make_shared<SavedFoodAdapter>(12));
    return r;
}

} // namespace

// Writes type 10 with the plan's name only: a record the real adapter must refuse.
struct HalfPlan
{
    QString name;
};
// The macro specialises a template of the global namespace, so it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(HalfPlan)

class BrokenPlanAdapter final : public RecordAdapter<HalfPlan>
{
public:
    // The same id as the real plan adapter, so the stored record is later handed to that one.
    BrokenPlanAdapter() : RecordAdapter(10) { }

protected:
    void writeRecord(ValueWriter &writer, const HalfPlan &plan) const override
    {
        // The count matches the single field written, so the record is well formed in itself and
        // fails only for the fields it lacks.
        writer.beginRecord(1);
        writer.writeField(0, plan.name);
    }
    HalfPlan readRecord(ValueReader &reader) const override { return { reader.readFields().text(0) }; }
};

class SavedDietPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void mealWithoutFoodFraming();
    void fieldsInAnyOrder();
    void missingFieldFails();
    void adapterEquality();
    void boxAddsUnderAscendingKeys();
    void damagedBoxIsSetAside();
};

void SavedDietPlanTest::roundTrip()
{
    const AdapterRegistry r = registry();
    const SavedDietPlan plan = samplePlan();
    const QByteArray bytes = StoreCodec::encode(QVariant::fromValue(plan), &r);
    const SavedDietPlan back = StoreCodec::decode(bytes, &r).value<SavedDietPlan>();
    QCOMPARE(back, plan);
    QCOMPARE(back.meals.at(1).foods.size(), 0);
}

void SavedDietPlanTest::mealWithoutFoodFraming()
{
    const AdapterRegistry r = registry();
    ValueWriter w(&r);
    // Written by the adapter directly, so the expected bytes start with the field count: 3, then
    // an index byte and a value for each field. The empty food list still takes its place as field
    // 2.
    SavedMealSlotAdapter(11).write(
        w, QVariant::fromValue(SavedMealSlot { QStringLiteral("Snack"), 200, {} }));
    ValueWriter expected(&r);
    expected.writeByte(3);
    expected.writeByte(0);
    expected.writeValue(QStringLiteral("Snack"));
    expected.writeByte(1);
    expected.writeValue(qint64(200));
    expected.writeByte(2);
    expected.writeValue(QVariantList {});
    QCOMPARE(w.bytes().toHex(), expected.bytes().toHex());
}

void SavedDietPlanTest::fieldsInAnyOrder()
{
    const AdapterRegistry r = registry();
    ValueWriter w(&r);
    w.writeByte(6);
    const QVariantList values { QStringLiteral("Egg"), qint64(50), qint64(70), 6.0, 0.5, 5.0 };
    // Index 5 with 5.0 goes out first and index 0 with "Egg" last; a reader that went by position
    // instead of the index byte would put 5.0 where the name belongs.
    for (int i = 5; i >= 0; --i) {
        w.writeByte(quint8(i));
        w.writeValue(values.at(i));
    }
    ValueReader reader(w.bytes(), &r);
    const SavedFood food = SavedFoodAdapter(12).read(reader).value<SavedFood>();
    // The inner parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    QCOMPARE(food, (SavedFood { QStringLiteral("Egg"), 50, 70, 6.0, 0.5, 5.0 }));
}

void SavedDietPlanTest::missingFieldFails()
{
    const AdapterRegistry r = registry();
    ValueWriter w(&r);
    // The count agrees with the two fields that follow, so what fails is the absence of fields 2
    // to 5, not the framing.
    w.writeByte(2);
    w.writeByte(0);
    w.writeValue(QStringLiteral("Egg"));
    w.writeByte(1);
    w.writeValue(qint64(50));
    ValueReader reader(w.bytes(), &r);
    QVERIFY_THROWS_EXCEPTION(RecordError, SavedFoodAdapter(12).read(reader));

    // A double where a whole number belongs.
    ValueWriter wrongType(&r);
    wrongType.writeByte(3);
    wrongType.writeByte(0);
    wrongType.writeValue(QStringLiteral("Snack"));
    wrongType.writeByte(1);
    // 200.0 has no fraction, so the refusal must come from the stored type and not from the value.
    wrongType.writeValue(200.0);
    wrongType.writeByte(2);
    wrongType.writeValue(QVariantList {});
    ValueReader r2(wrongType.bytes(), &r);
    QVERIFY_THROWS_EXCEPTION(RecordError, SavedMealSlotAdapter(11).read(r2));
}

void SavedDietPlanTest::adapterEquality()
{
    const SavedFoodAdapter a(12), b(12), c(13);
    // Shares id 12 with the food adapters but is another class: equality needs both the class and
    // the id to match.
    const SavedMealSlotAdapter meal(12);
    QVERIFY(sameAdapter(a, a));
    QVERIFY(sameAdapter(a, b));
    QVERIFY(!sameAdapter(a, c));
    QVERIFY(!sameAdapter(a, meal));
    QCOMPARE(adapterHash(a), qHash(quint32(12)));
}

void SavedDietPlanTest::boxAddsUnderAscendingKeys()
{
    MemoryLocalStore store;
    LocalBox *box = SavedDietPlans::openBox(store);
    QVERIFY(box && box->isOpen());
    SavedDietPlans::registerAdapters(store); // again: nothing changes
    // Equal plans are added twice on purpose: each gets a key of its own, and values() returns
    // them in key order.
    const BoxKey first = box->add(QVariant::fromValue(samplePlan()));
    const BoxKey second = box->add(QVariant::fromValue(samplePlan()));
    QVERIFY(first < second);
    QCOMPARE(box->values().size(), 2);
    QCOMPARE(box->values().at(1).value<SavedDietPlan>(), samplePlan());
    QCOMPARE(SavedDietPlans::openBox(store), box); // the open box as it is
}

void SavedDietPlanTest::damagedBoxIsSetAside()
{
    QTemporaryDir dir;
    {
        SqliteLocalStore broken(dir.path());
        // Only the broken adapter is registered and the box is opened by name, since
        // SavedDietPlans::openBox would bring in the real adapters. The block ends this store
        // before the next one opens the same directory.
        broken.registerAdapter(std::make_shared<BrokenPlanAdapter>());
        broken.openBox(SavedDietPlans::kBoxName)
            ->add(QVariant::fromValue(HalfPlan { QStringLiteral("half a plan") }));
    }
    SqliteLocalStore store(dir.path());
    QString damage;
    LocalBox *box = SavedDietPlans::openBox(store, &damage);
    QVERIFY2(!damage.isEmpty(), "the unreadable record was not reported");
    QVERIFY(box && box->isOpen());
    QCOMPARE(box->size(), 0);
    box->add(QVariant::fromValue(samplePlan())); // the application goes on with an empty box
    QCOMPARE(box->size(), 1);
}

QTEST_GUILESS_MAIN(SavedDietPlanTest)
#include "tst_saved_diet_plan.moc"
