// The diet planner's rules: combo scaling (the worked example and its edge cases), meal
// slot totals, the combo catalogue's format and the shipped catalogue, the day's slots,
// the picker's filters, and the conversions to and from saved plans.
#include "models/DietPlan.h"
#include "models/SavedDietPlan.h"
#include "system/AppError.h"
#include "ui/screens/fitness/DietPlanScreen.h"
#include "utils/AppAssets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

// Lets a DietCombo travel through a QVariant, which the "combo" column of scalingEdges needs. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DietCombo)

namespace {

// The macros are grams and kcal the kilocalories in 100 g of the food. The values are passed on by
// position, so their order must follow the fields of ComboItem.
ComboItem item(const QString &name, const QString &type, double p, double c, double f, qint64 kcal)
{
    return { name, type, p, c, f, kcal };
}

// The items come first because they are what most tests vary; the defaults make a combo that fits
// any slot and diet. A variable named slots compiles only while Qt's lower-case keyword macros are
// switched off, which is also why the class below says Q_SLOTS.
DietCombo combo(const QList<ComboItem> &items, const QStringList &slots = { QStringLiteral("Any") },
    const QString &dietType = QStringLiteral("Both"), const QString &name = QStringLiteral("Test"))
{
    return { name, slots, dietType, items };
}

// The worked example's combo: chicken-like protein, rice-like carb, oil-like fat.
DietCombo exampleCombo()
{
    // Each food is the main source of one macro, so each gets its starting grams from a different
    // target.
    return combo({ item("A", "protein", 31, 0, 3.6, 165), item("B", "carb", 2.7, 28, 0.3, 130),
        item("C", "fat", 0, 0, 100, 884) });
}

// Keeps the order of the foods, so comparing the lists also checks which food got which amount.
QList<qint64> gramsOf(const QList<ScaledFood> &foods)
{
    QList<qint64> out;
    for (const ScaledFood &f : foods)
        out.append(f.grams);
    return out;
}

QList<qint64> kcalOf(const QList<ScaledFood> &foods)
{
    QList<qint64> out;
    for (const ScaledFood &f : foods)
        out.append(f.calories);
    return out;
}

// A complete item. In the rows that use it, the failure can therefore come only from the fields
// around it.
QByteArray validItemJson()
{
    return R"({"name":"Oats","type":"carb","protein_per_100g":13,"carbs_per_100g":66,"fat_per_100g":6.9,"cals_per_100g":389})";
}

} // namespace

// Checks the diet planner's calculations without showing its screen. Combos are scaled to a
// calorie target, read from JSON, filtered for the picker and turned into saved plans and back,
// while the day's target and slots are computed from the text of the input fields. Most tests
// build their input with item() and combo() at the top of the file; shippedCatalogue reads the
// app's real data instead. The planner functions are static, so no test depends on what another
// has done.
class DietPlanTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExample();
    void scalingEdges_data();
    void scalingEdges();
    void duplicateNamesTakeTheFirstItem();
    void slotTotals();
    void catalogueFailures_data();
    void catalogueFailures();
    void catalogueReadsNumbers();
    void shippedCatalogue();
    void dailyTarget_data();
    void dailyTarget();
    void daySlots_data();
    void daySlots();
    void allergies_data();
    void allergies();
    void pickerFilters();
    void savedConversions();
};

void DietPlanTest::workedExample()
{
    // The arguments are the calorie target, then protein, carbs and fat in grams. The first pass
    // gives each food the grams that cover its own macro; the second scales them all by one factor
    // to meet the calories.
    const QList<ScaledFood> foods = exampleCombo().calculateGrams(397, 30, 40, 13);
    // Food A needs 30 / 31 * 100 g, rounded to 97 g. The factor is 397 / 460.31 = 0.8625, which
    // gives 83.66 g, returned as 84. Food C goes from 13 g to 11.21 g, returned as 11.
    QCOMPARE(gramsOf(foods), (QList<qint64> { 84, 123, 11 }));
    // Calories come from the unrounded grams: 11.21 g of food C give 99 kcal, while the 11 g shown
    // would give 97.
    QCOMPARE(kcalOf(foods), (QList<qint64> { 138, 160, 99 }));
    // The rounded parts add up to the target in this example; rounding each food by itself does
    // not ensure that in general.
    QCOMPARE(foods.at(0).calories + foods.at(1).calories + foods.at(2).calories, qint64(397));
    // The macros stay unrounded: of the unrounded 83.46 g, not of the 84 g shown.
    const double firstPassKcal = 1.65 * (3000.0 / 31) + 1.30 * (4000.0 / 28) + 8.84 * 13; // 460.31
    // The tight tolerance tells the scaled amount apart from the rounded one, which would be off
    // by about 0.1 g of protein.
    QVERIFY(qAbs(foods.at(0).protein - 0.31 * 97 * 397 / firstPassKcal) < 1e-9);
}

void DietPlanTest::scalingEdges_data()
{
    QTest::addColumn<DietCombo>("combo");
    QTest::addColumn<qint64>("target");
    // In the first row 100 g of each food make 295 kcal, so the factor is 500 / 295 = 1.695 and
    // each food ends at 169 g. In the tea row 100 g hold 4 kcal, so a target of 8 doubles them to
    // 200 g.
    QTest::addColumn<QList<qint64>>("grams");

    // "Protein" with a capital letter has no macro of its own: it starts at 100 g, as the
    // untyped food does; then all are scaled by 500 / (165 + 130) kcal.
    QTest::newRow("type not exact") << combo(
        { item("A", "Protein", 31, 0, 3.6, 165), item("B", "veg", 2.7, 28, 0.3, 130) })
                                    << qint64(500) << QList<qint64> { 169, 169 };
    // No kilocalories at all: the first pass is returned (30 g protein at 10 per 100 g).
    QTest::newRow("no kcal") << combo(
        { item("Water", "drink", 0, 0, 0, 0), item("Shake", "protein", 10, 0, 0, 0) })
                             << qint64(400) << QList<qint64> { 100, 300 };
    // A target of 0: every food ends at the 5 g minimum.
    QTest::newRow("zero target") << exampleCombo() << qint64(0) << QList<qint64> { 5, 5, 5 };
    // A typed food whose own macro is 0 per 100 g starts at 100 g.
    QTest::newRow("typed without its macro")
        << combo({ item("Tea", "protein", 0, 1, 0, 4) }) << qint64(8) << QList<qint64> { 200 };
    // Without foods the result is an empty list; there is nothing to divide the target by.
    QTest::newRow("no items") << combo({}) << qint64(300) << QList<qint64> {};
}

void DietPlanTest::scalingEdges()
{
    QFETCH(DietCombo, combo);
    QFETCH(qint64, target);
    QFETCH(QList<qint64>, grams);
    // A copy to compare with, as the same combo can be scaled again for another slot.
    const DietCombo before = combo;
    // The macro targets are the same for all rows; the starting grams expected in the table rest
    // on them.
    QCOMPARE(gramsOf(combo.calculateGrams(target, 30, 40, 13)), grams);
    QCOMPARE(combo.items.size(), before.items.size()); // the combo is not changed
}

void DietPlanTest::duplicateNamesTakeTheFirstItem()
{
    // Both entries named "Mix" are scaled with the first item's values in the second pass.
    const DietCombo c = combo({ item("Mix", "protein", 20, 0, 0, 100), item("Mix", "carb", 0, 50, 0, 200) });
    // The starting grams still come from each entry's own values: 30 g of protein at 20 per 100 g,
    // and 40 g of carbs at 50 per 100 g.
    const QList<ScaledFood> foods = c.calculateGrams(300, 30, 40, 13);
    QCOMPARE(foods.size(), 2);
    // First pass: 150 g (150 kcal) and 80 g (160 kcal); factor 300 / 310.
    QCOMPARE(gramsOf(foods), (QList<qint64> { 145, 77 }));
    // The second entry is a carb food, yet it shows no carbs, because the first "Mix" has none.
    QCOMPARE(foods.at(1).carbs, 0.0);
    QCOMPARE(foods.at(1).calories, qint64(77)); // 100 kcal per 100 g of the first "Mix"
}

void DietPlanTest::slotTotals()
{
    // After the name come the calorie target and the targets for protein, carbs and fat. These are
    // goals and do not count towards the totals.
    MealSlot empty(QStringLiteral("Lunch"), 400, 30, 40, 13);
    QCOMPARE(empty.totalProtein(), 0.0);
    QCOMPARE(empty.totalCarbs(), 0.0);
    QCOMPARE(empty.totalFat(), 0.0);
    QCOMPARE(empty.consumedCalories(), qint64(0));
    QCOMPARE(empty.remainingCalories(), qint64(400));

    MealSlot over = empty;
    // The numbers after each name are grams, protein, carbs, fat and kilocalories for the whole
    // portion, not per 100 g.
    over.foods = { { QStringLiteral("Rice"), 200, 5.4, 56, 0.6, 260 },
        { QStringLiteral("Dal"), 150, 10.5, 28.5, 0.6, 158 } };
    QCOMPARE(over.consumedCalories(), qint64(418));
    // 400 - 418: the remainder goes below zero when a slot is overfilled and is not held at 0.
    QCOMPARE(over.remainingCalories(), qint64(-18));
    QCOMPARE(over.totalProtein(), 5.4 + 10.5);
}

void DietPlanTest::catalogueFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    // A part of the expected message, so that the rest of the wording can change without breaking
    // the test.
    QTest::addColumn<QString>("says");
    const QByteArray item = validItemJson();
    // Puts the given fields into a single combo with one complete item. The explicit return type
    // makes it return finished bytes even where + builds a lazy expression.
    auto comboWith = [&item](const QByteArray &fields) -> QByteArray {
        return "[{" + fields + R"(,"items":[)" + item + "]}]";
    };
    QTest::newRow("not JSON") << QByteArray("[{") << "not JSON";
    QTest::newRow("not an array") << QByteArray(R"({"id":"a"})") << "not an array";
    // Entries are counted from 0 in the messages.
    QTest::newRow("entry not an object") << QByteArray("[1]") << "entry 0";
    QTest::newRow("id missing") << comboWith(R"("name":"A","meal_slots":["Any"],"diet_type":"Veg")")
                                << "\"id\" is missing";
    QTest::newRow("id a number") << comboWith(R"("id":1,"name":"A","meal_slots":["Any"],"diet_type":"Veg")")
                                 << "\"id\" is not a string";
    // A null is reported as the wrong type and not as missing, because the key is there.
    QTest::newRow("name null") << comboWith(R"("id":"a","name":null,"meal_slots":["Any"],"diet_type":"Veg")")
                               << "\"name\" is not a string";
    QTest::newRow("slots a string") << comboWith(
        R"("id":"a","name":"A","meal_slots":"Any","diet_type":"Veg")")
                                    << "\"meal_slots\" is not an array";
    QTest::newRow("slot a number") << comboWith(R"("id":"a","name":"A","meal_slots":[3],"diet_type":"Veg")")
                                   << "\"meal_slots\" holds";
    QTest::newRow("items missing") << QByteArray(
        R"([{"id":"a","name":"A","meal_slots":["Any"],"diet_type":"Veg"}])")
                                   << "\"items\" is missing";
    // A number in quotes is refused and not converted.
    QTest::newRow("kcal a string") << QByteArray(
        R"([{"id":"a","name":"A","meal_slots":["Any"],"diet_type":"Veg","items":[{"name":"Oats","type":"carb","protein_per_100g":13,"carbs_per_100g":66,"fat_per_100g":6.9,"cals_per_100g":"389"}]}])")
                                   << "\"cals_per_100g\" is not a number";
    // The first combo has an empty items list, which the parser accepts, so it gets as far as the
    // second. The message then has to lead to the exact place: entry, combo name, item and field.
    QTest::newRow("fat missing in the second combo") << QByteArray(
        R"([{"id":"a","name":"A","meal_slots":["Any"],"diet_type":"Veg","items":[]},)"
        R"({"id":"b","name":"B","meal_slots":["Any"],"diet_type":"Veg","items":[{"name":"Oats","type":"carb","protein_per_100g":13,"carbs_per_100g":66,"cals_per_100g":389}]}])")
                                                     << "entry 1: combo \"B\", item 0: item: "
                                                        "\"fat_per_100g\" is missing";
}

void DietPlanTest::catalogueFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, says);
    try {
        diet::parseCombos(json);
        // Reached when nothing was thrown. QFAIL returns from the function, so the test cannot
        // pass without an exception.
        QFAIL("a malformed catalogue was converted");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
    }
}

void DietPlanTest::catalogueReadsNumbers()
{
    // The key "extra" is unknown to the parser and is passed over, so a catalogue may carry
    // additional fields.
    const QList<DietCombo> combos = diet::parseCombos(
        R"([{"id":"a","name":"A","meal_slots":["Breakfast","Lunch"],"diet_type":"Veg","extra":true,"items":[)"
        R"({"name":"Apple","type":"carb","protein_per_100g":0,"carbs_per_100g":14,"fat_per_100g":0.2,"cals_per_100g":52.9}]}])");
    QCOMPARE(combos.size(), 1);
    QCOMPARE(combos.at(0).mealSlots, (QStringList { QStringLiteral("Breakfast"), QStringLiteral("Lunch") }));
    // 52.9 becomes 52; rounding would give 53.
    QCOMPARE(combos.at(0).items.at(0).calsPer100g, qint64(52)); // cut toward zero
    QCOMPARE(combos.at(0).items.at(0).carbsPer100g, 14.0);
    // An empty array is a valid catalogue without combos, not an error.
    QCOMPARE(diet::parseCombos("[]").size(), 0);
}

void DietPlanTest::shippedCatalogue()
{
    const QList<DietCombo> combos = diet::parseCombos(AppAssets::read(QStringLiteral("data/combos.json")));
    // A lower limit and not an exact number, so combos can be added without touching the test.
    QVERIFY2(combos.size() >= 60, qPrintable(QString::number(combos.size())));
    // Every slot the planner makes has combos for each diet type, with and without allergies.
    const QStringList slots { "Wake Up", "Breakfast", "Mid Morning", "Lunch", "Evening Snack", "Dinner",
        "Before Sleep", "Pre Workout", "Post Workout" };
    // A slot without a match would leave the picker with nothing to offer. Combos marked "Any"
    // count for every slot here, as pickerFilters shows.
    for (const QString &slot : slots) {
        for (const char *diet : { "Veg", "Non-Veg", "Both" })
            QVERIFY2(!DietPlanScreen::_combosFor(combos, slot, diet, {}).isEmpty(),
                qPrintable(slot + " " + QLatin1String(diet)));
        // Both allergies apply at once, so what remains has to be free of either.
        QVERIFY2(!DietPlanScreen::_combosFor(combos, slot, "Both", { "Lactose", "Gluten" }).isEmpty(),
            qPrintable(slot));
    }
    QSet<QString> types;
    for (const DietCombo &c : combos) {
        types.insert(c.dietType);
        // The parser lets a combo without items through, so the shipped data is checked for it
        // here.
        QVERIFY2(!c.items.isEmpty(), qPrintable(c.name));
    }
    // Equal sets mean that each type occurs and that no other spelling has slipped in, which the
    // picker would not match.
    QCOMPARE(types, (QSet<QString> { "Veg", "Non-Veg", "Both" }));
    // Each allergy hides some combos.
    for (const QString &allergy : QStringList { "Lactose", "Gluten", "Soy", "Egg", "Peanut", "Tree Nut" }) {
        int hidden = 0;
        for (const DietCombo &c : combos)
            hidden += DietPlanScreen::_hasAllergen(c, { allergy }) ? 1 : 0;
        // An allergy that hides nothing would have no effect in the picker, for instance because
        // its search words match no food name.
        QVERIFY2(hidden > 0, qPrintable(allergy));
    }
}

void DietPlanTest::dailyTarget_data()
{
    QTest::addColumn<QString>("protein");
    QTest::addColumn<QString>("carbs");
    QTest::addColumn<QString>("fat");
    QTest::addColumn<qint64>("kcal");
    // 150 * 4 + 200 * 4 + 65 * 9 = 1985.
    QTest::newRow("starting values") << "150"
                                     << "200"
                                     << "65" << qint64(1985);
    // An empty field counts as 0 and does not stop the sum: 800 + 585.
    QTest::newRow("protein empty") << ""
                                   << "200"
                                   << "65" << qint64(1385);
    // "abc" counts as 0, "1e1" is read as 10 and the blanks around the last value are dropped: 10
    // * 4 + 10 * 9 = 130.
    QTest::newRow("not numbers") << "abc"
                                 << "1e1"
                                 << " 10 " << qint64(130);
    // 0.125 * 4 = 0.5, which is rounded to 1; the sum is rounded and not cut.
    QTest::newRow("half rounds up") << "0.125"
                                    << "0"
                                    << "0" << qint64(1); // 0.5
    QTest::newRow("decimals") << "100.5"
                              << "0"
                              << "0" << qint64(402);
}

void DietPlanTest::dailyTarget()
{
    QFETCH(QString, protein);
    QFETCH(QString, carbs);
    QFETCH(QString, fat);
    QFETCH(qint64, kcal);
    QCOMPARE(DietPlanScreen::_calculatedCalories(protein, carbs, fat), kcal);
}

void DietPlanTest::daySlots_data()
{
    QTest::addColumn<QString>("protein");
    QTest::addColumn<bool>("workout");
    QTest::addColumn<int>("meals");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("kcal");
    // The protein target in the first slot, which shows how the macros are divided.
    QTest::addColumn<double>("firstProtein");

    // 1985 / 3 leaves a remainder of 2, which goes to the first slots one kilocalorie each: 662,
    // 662, 661.
    QTest::newRow("3 meals") << "150" << false << 3 << QStringList { "Breakfast", "Lunch", "Dinner" }
                             << QList<qint64> { 662, 662, 661 } << 50.0;
    QTest::newRow("5 meals") << "150" << false << 5
                             << QStringList { "Breakfast", "Mid Morning", "Lunch", "Evening Snack", "Dinner" }
                             << QList<qint64> { 397, 397, 397, 397, 397 } << 30.0;
    // 1985 = 6 * 330 + 5, so five slots get one more and the last does not. Mid Morning gives way
    // to the slots at both ends of the day.
    QTest::newRow("6 meals") << "150" << false << 6
                             << QStringList { "Wake Up", "Breakfast", "Lunch", "Evening Snack", "Dinner",
                                    "Before Sleep" }
                             << QList<qint64> { 331, 331, 331, 331, 331, 330 } << 25.0;
    // 1985 = 7 * 283 + 4, so the first four get 284. Protein is divided without rounding.
    QTest::newRow("7 meals") << "150" << false << 7
                             << QStringList { "Wake Up", "Breakfast", "Mid Morning", "Lunch", "Evening Snack",
                                    "Dinner", "Before Sleep" }
                             << QList<qint64> { 284, 284, 284, 284, 283, 283, 283 } << 150.0 / 7;
    QTest::newRow("4 meals") << "150" << false << 4
                             << QStringList { "Breakfast", "Lunch", "Evening Snack", "Dinner" }
                             << QList<qint64> { 497, 496, 496, 496 } << 37.5;
    // An empty protein field: the kcal target counts it as 0, the slot macros as 150.
    QTest::newRow("protein empty") << "" << false << 5
                                   << QStringList { "Breakfast", "Mid Morning", "Lunch", "Evening Snack",
                                          "Dinner" }
                                   << QList<qint64> { 277, 277, 277, 277, 277 } << 30.0;
    // The two workout slots keep the same size whatever the number of meals, and they count
    // towards that number. Three regular meals share what is left.
    QTest::newRow("workout, 5 meals")
        << "150" << true << 5 << QStringList { "Pre Workout", "Post Workout", "Breakfast", "Lunch", "Dinner" }
        << QList<qint64> { 309, 449, 409, 409, 409 } << 22.5;
    // Two regular meals remain and Dinner falls away. They share 1228 kcal, 614 each; with the
    // workout slots this makes 1986, one more than the target, as the slots are rounded one by one
    // here.
    QTest::newRow("workout, 4 meals")
        << "150" << true << 4 << QStringList { "Pre Workout", "Post Workout", "Breakfast", "Lunch" }
        << QList<qint64> { 309, 449, 614, 614 } << 22.5;
    // The additional meals are appended after Dinner and not sorted into the day. 1228 / 5 = 245.6
    // is rounded to 246 in all five, with no remainder handed out.
    QTest::newRow("workout, 7 meals") << "150" << true << 7
                                      << QStringList { "Pre Workout", "Post Workout", "Breakfast", "Lunch",
                                             "Dinner", "Mid Morning", "Evening Snack" }
                                      << QList<qint64> { 309, 449, 246, 246, 246, 246, 246 } << 22.5;
}

void DietPlanTest::daySlots()
{
    QFETCH(QString, protein);
    QFETCH(bool, workout);
    QFETCH(int, meals);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, kcal);
    QFETCH(double, firstProtein);
    // Carbs and fat stay at 200 and 65 g in all rows, so the tables vary protein, workout and the
    // number of meals.
    const QList<MealSlot> slots = DietPlanScreen::_slotsFor(protein, "200", "65", workout, meals);
    QStringList gotNames;
    QList<qint64> gotKcal;
    for (const MealSlot &s : slots) {
        gotNames.append(s.name);
        gotKcal.append(s.targetCalories);
        // The slots come with targets only; foods are added later.
        QVERIFY(s.foods.isEmpty());
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotKcal, kcal);
    QVERIFY(qAbs(slots.at(0).protein - firstProtein) < 1e-9);
    // With these macros a regular meal has 30 * 4 + 33.33 * 4 + 17.33 * 9 = 409.33 kcal, which is
    // the 409 in the table.
    if (workout && meals == 5) { // 30 / 33.3 / 17.3 g for each regular meal
        QVERIFY(qAbs(slots.at(2).carbs - 100.0 / 3) < 1e-9);
        QVERIFY(qAbs(slots.at(2).fat - 52.0 / 3) < 1e-9);
    }
}

void DietPlanTest::allergies_data()
{
    QTest::addColumn<QStringList>("foods");
    QTest::addColumn<QStringList>("allergies");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("no allergy chosen") << QStringList { "Boiled Eggs" } << QStringList {} << false;
    // One matching food is enough to hide the whole combo.
    QTest::newRow("egg in any case") << QStringList { "Toast", "Boiled Eggs" } << QStringList { "Egg" }
                                     << true;
    // The search goes by text in the food name, so this food counts as lactose although it is made
    // from peanuts.
    QTest::newRow("peanut butter is lactose")
        << QStringList { "Peanut Butter" } << QStringList { "Lactose" } << true;
    QTest::newRow("another allergy") << QStringList { "Boiled Eggs" } << QStringList { "Soy", "Gluten" }
                                     << false;
    // Names are searched one at a time; joined together, these two would read "PeaNut" and match.
    QTest::newRow("across names") << QStringList { "Pea", "Nut" } << QStringList { "Peanut" } << false;
    // One of the chosen allergies is enough; the food does not have to match them all.
    QTest::newRow("tree nut") << QStringList { "Cashews" } << QStringList { "Gluten", "Tree Nut" } << true;
}

// The combo gets a name full of allergen words on purpose. If it were searched too, the row that
// expects no match for Soy would fail on "Soya".
void DietPlanTest::allergies()
{
    QFETCH(QStringList, foods);
    QFETCH(QStringList, allergies);
    QFETCH(bool, hidden);
    QList<ComboItem> items;
    for (const QString &food : foods)
        items.append(item(food, "protein", 10, 0, 0, 100));
    // The combo's own name is not searched.
    QCOMPARE(
        DietPlanScreen::_hasAllergen(combo(items, { "Any" }, "Both", "Egg Milk Soya"), allergies), hidden);
}

void DietPlanTest::pickerFilters()
{
    // One combo for each way to match: by slot and diet, by several slots, by "Any" and "Both",
    // and one with an allergen.
    const QList<DietCombo> combos { combo(
                                        { item("Rice", "carb", 2.7, 28, 0.3, 130) }, { "Lunch" }, "Veg", "V"),
        combo({ item("Chicken", "protein", 31, 0, 3.6, 165) }, { "Lunch", "Dinner" }, "Non-Veg", "N"),
        combo({ item("Banana", "carb", 1.1, 23, 0.3, 89) }, { "Any" }, "Both", "B"),
        combo({ item("Boiled Eggs", "protein", 13, 1.1, 11, 155) }, { "Breakfast" }, "Both", "E") };
    auto names = [](const QList<DietCombo> &list) {
        QStringList out;
        for (const DietCombo &c : list)
            out.append(c.name);
        return out;
    };
    // A vegetarian choice takes combos marked "Veg" and "Both"; the order of the catalogue is
    // kept.
    QCOMPARE(names(DietPlanScreen::_combosFor(combos, "Lunch", "Veg", {})), (QStringList { "V", "B" }));
    QCOMPARE(names(DietPlanScreen::_combosFor(combos, "Lunch", "Non-Veg", {})), (QStringList { "N", "B" }));
    // As the user's choice, "Both" excludes no diet type.
    QCOMPARE(names(DietPlanScreen::_combosFor(combos, "Lunch", "Both", {})), (QStringList { "V", "N", "B" }));
    // No combo names this slot, so just the one marked "Any" is left.
    QCOMPARE(names(DietPlanScreen::_combosFor(combos, "Pre Workout", "Veg", {})), (QStringList { "B" }));
    // The egg combo is the one made for Breakfast; with it hidden, the "Any" combo still fits.
    QCOMPARE(
        names(DietPlanScreen::_combosFor(combos, "Breakfast", "Both", { "Egg" })), (QStringList { "B" }));
    QCOMPARE(
        names(DietPlanScreen::_combosFor(combos, "lunch", "Both", {})), (QStringList { "B" })); // exact names
}

void DietPlanTest::savedConversions()
{
    // One slot with foods and one without go through the conversion, so both forms of a saved slot
    // are covered.
    MealSlot lunch(QStringLiteral("Lunch"), 397, 30, 40, 13);
    lunch.foods = exampleCombo().calculateGrams(397, 30, 40, 13);
    const MealSlot empty(QStringLiteral("Dinner"), 400, 30, 40, 13);
    const SavedMealSlot saved = diet::toSaved(lunch);
    QCOMPARE(saved.name, lunch.name);
    QCOMPARE(saved.targetCalories, qint64(397));
    QCOMPARE(saved.foods.at(0).calories, lunch.foods.at(0).calories);
    QCOMPARE(saved.foods.at(0).protein, lunch.foods.at(0).protein);
    QVERIFY(diet::toSaved(empty).foods.isEmpty());

    SavedDietPlan plan;
    plan.meals = { saved, diet::toSaved(empty) };
    const QList<MealSlot> back = diet::mealsOf(plan);
    QCOMPARE(back.size(), 2);
    // Whole foods are compared, so grams, macros and calories all have to survive the way there
    // and back.
    QCOMPARE(back.at(0).foods, lunch.foods);
    QCOMPARE(back.at(0).protein, 0.0); // slot macro targets are not stored
    QCOMPARE(back.at(0).carbs, 0.0);
    QCOMPARE(back.at(1).foods.size(), 0);
    // The calorie target is kept even for a slot without foods, unlike the macro targets.
    QCOMPARE(back.at(1).targetCalories, qint64(400));
}

QTEST_MAIN(DietPlanTest)
#include "tst_diet_plan.moc"
