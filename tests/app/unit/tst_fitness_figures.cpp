// The fitness calculator's formulas and how their figures are written: BMI and its
// category, body fat (US Navy for a man with waist and neck, else BMI-based), healthy
// range, BMR, TDEE, the goal's target, macros, water, the macro bar's shares.
#include "models/FitnessFigures.h"

#include <QTest>

#include <limits>

using namespace fitness;

// Checks the fitness calculator from raw inputs to the text a user reads. person() builds the
// inputs, compute() turns them into figures, and the formatting helpers write those figures, so a
// figures() row pins formula and rounding together. Each _data() function fills a table that Qt
// Test replays through the function of the same name, one run per row, with columns fetched by
// name and type. Registering the input struct here lets a whole person be one table column.
// barShares() needs no table and calls compute() directly.
Q_DECLARE_METATYPE(fitness::FitnessInputs)

namespace {

// Waist and neck left at 0 count as not measured, so a man built without them gets the BMI-based
// body fat.
FitnessInputs person(const QString &gender, qint64 age, double height, double weight, double activity,
    const QString &goal, double weekly, double waist = 0, double neck = 0)
{
    FitnessInputs in;
    in.name = QStringLiteral("Test");
    in.gender = gender;
    in.age = age;
    in.heightCm = height;
    in.weightKg = weight;
    in.activityFactor = activity;
    in.goal = goal;
    in.weeklyTargetKg = weekly;
    in.waistCm = waist;
    in.neckCm = neck;
    return in;
}

} // namespace

class FitnessFiguresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void figures_data();
    void figures();
    void categories_data();
    void categories();
    void writtenForms_data();
    void writtenForms();
    void barShares();
};

// In the height 0 row the BMI divides by zero: BMI and body fat become infinite and are written as
// a dash, while the BMR stays finite at 800 - 150 + 5 = 655.
void FitnessFiguresTest::figures_data()
{
    QTest::addColumn<FitnessInputs>("in");
    // BMI, category, body fat, range, BMR, TDEE, target, protein, carbs, fat, water: as shown.
    QTest::addColumn<QStringList>("shown");

    const QString lose = QStringLiteral("Lose Fat");
    // BMI is 80 / 1.8² = 24.69, BMR 10 × 80 + 6.25 × 180 - 5 × 30 + 5 = 1780, TDEE 1780 × 1.55 =
    // 2759. Losing 0.5 kg a week takes off 550 kcal a day, giving 2209. Protein (176 g) and fat
    // (72 g) use 704 + 648 = 1352 kcal, and carbohydrates get the rest: 857 / 4 = 214.
    QTest::newRow("man without waist and neck") << person("Male", 30, 180, 80, 1.55, lose, 0.5)
                                                << QStringList { "24.7", "Normal", "20.3", "59.9", "80.7",
                                                       "1780", "2759", "2209", "176", "214", "72", "2.8" };
    // Only body fat differs from the row above: 16.1 from the logarithms of waist minus neck (47)
    // and height, against 1.2 × 24.69 + 0.23 × 30 - 16.2 = 20.3.
    QTest::newRow("man with waist and neck: US Navy")
        << person("Male", 30, 180, 80, 1.55, lose, 0.5, 85, 38)
        << QStringList { "24.7", "Normal", "16.1", "59.9", "80.7", "1780", "2759", "2209", "176", "214", "72",
               "2.8" };
    // A woman's waist and neck are never used: BMI-based, minus 5.4.
    QTest::newRow("woman with waist and neck") << person("Female", 30, 180, 80, 1.55, lose, 0.5, 85, 38)
                                               << QStringList { "24.7", "Normal", "31.1", "59.9", "80.7",
                                                      "1614", "2502", "1952", "176", "150", "72", "2.8" };
    // Gender is matched with its case, so "male" gets the female constants: the BMR ends in -161
    // instead of +5, which is 1614.
    QTest::newRow("any other gender counts as female")
        << person("male", 30, 180, 80, 1.55, lose, 0.5, 85, 38)
        << QStringList { "24.7", "Normal", "31.1", "59.9", "80.7", "1614", "2502", "1952", "176", "150", "72",
               "2.8" };
    // Protein and fat alone exceed the target: no carbohydrates, the target stays.
    QTest::newRow("carbs at 0") << person("Male", 40, 170, 100, 1.2, lose, 1.0)
                                << QStringList { "34.6", "Obese", "34.5", "53.5", "72.0", "1868", "2241",
                                       "1141", "220", "0", "90", "3.5" };
    // The target equals the TDEE, and the 550 kcal no longer taken off all go to carbohydrates:
    // (2759 - 1352) / 4 = 351.75.
    QTest::newRow("maintain ignores the weekly target")
        << person("Male", 30, 180, 80, 1.55, "Maintain Weight", 1.0)
        << QStringList { "24.7", "Normal", "20.3", "59.9", "80.7", "1780", "2759", "2759", "176", "352", "72",
               "2.8" };
    // Gaining adds 0.25 × 1100 = 275 kcal. Carbohydrates use the unrounded 49.5 g of fat: (2509.3
    // - 484 - 445.5) / 4 = 394.95, shown as 395. Using the displayed 50 g would give 394.
    QTest::newRow("gain muscle") << person("Female", 25, 165, 55, 1.725, "Gain Muscle", 0.25)
                                 << QStringList { "20.2", "Normal", "24.6", "50.4", "67.8", "1295", "2234",
                                        "2509", "121", "395", "50", "1.9" };
    // What the wizard lets through: a height of 0, a waist not above the neck.
    QTest::newRow("height 0") << person("Male", 30, 0, 80, 1.2, lose,
        0.5) << QStringList { "—", "Obese", "—", "0.0", "0.0", "655", "786", "236", "176", "0", "72", "2.8" };
    // The logarithm of 0 is minus infinity, so the Navy quotient becomes 495 / infinity = 0 and
    // subtracting 450 leaves -450.0. That is finite, hence a number and not a dash.
    QTest::newRow("waist equal to neck") << person("Male", 30, 180, 80, 1.2, lose, 0.5, 38, 38)
                                         << QStringList { "24.7", "Normal", "-450.0", "59.9", "80.7", "1780",
                                                "2136", "1586", "176", "59", "72", "2.8" };
}

void FitnessFiguresTest::figures()
{
    QFETCH(FitnessInputs, in);
    QFETCH(QStringList, shown);
    const FitnessFigures f = compute(in);
    // The order must follow the "shown" column, because the lists are compared position by
    // position.
    const QStringList got { oneDecimal(f.bmi), categoryName(f.category), oneDecimal(f.bodyFat),
        oneDecimal(f.healthyMinKg), oneDecimal(f.healthyMaxKg), whole(f.bmr), whole(f.tdee),
        whole(f.targetCalories), whole(f.protein), whole(f.carbs), whole(f.fat), oneDecimal(f.water) };
    QCOMPARE(got, shown);
}

void FitnessFiguresTest::categories_data()
{
    QTest::addColumn<double>("bmi");
    QTest::addColumn<QString>("category");
    QTest::newRow("18.49") << 18.49 << "Underweight";
    QTest::newRow("18.5") << 18.5 << "Normal";
    QTest::newRow("24.99") << 24.99 << "Normal";
    QTest::newRow("25.0") << 25.0 << "Overweight";
    QTest::newRow("30.0") << 30.0 << "Obese";
    // NaN compares false with every bound, so this row fixes which category is left when no
    // comparison holds.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "Normal";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "Obese";
}

void FitnessFiguresTest::categories()
{
    QFETCH(double, bmi);
    QFETCH(QString, category);
    QCOMPARE(categoryName(categoryOf(bmi)), category);
}

void FitnessFiguresTest::writtenForms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("BMR half up") << 1867.5 << 0 << "1868";
    // 22.25 is exact in binary, so this is a true tie; rounding half to even would write 22.2.
    QTest::newRow("BMI 22.25") << 89.0 / 4.0 << 1 << "22.3";
    QTest::newRow("half away from zero") << -2.5 << 0 << "-3";
    // The value rounds to zero from below, where plain formatting would keep the sign and write
    // -0.0.
    QTest::newRow("no minus zero") << -0.04 << 1 << "0.0";
    QTest::newRow("multiplier") << 1.375 << 3 << "1.375";
    QTest::newRow("weekly") << 0.5 << 2 << "0.50";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0 << "—";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1 << "—";
    // Far beyond a 64-bit integer, so rounding must not pass through one.
    QTest::newRow("huge") << 1e300 << 1 << QString::number(1e300, 'f', 1);
}

void FitnessFiguresTest::writtenForms()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(QString, text);
    QCOMPARE(decimals(value, places), text);
}

void FitnessFiguresTest::barShares()
{
    const FitnessFigures f = compute(person("Male", 40, 170, 100, 1.2, "Lose Fat", 1.0));
    QCOMPARE(barShare(f.carbsKcal, f.macroKcalTotal), 1); // a sliver for no energy
    // Shares are in thousandths: 880 / 1690 = 0.5207 gives 521 and fat's 810 / 1690 gives 479.
    // With the carbohydrates' minimum of 1 the three add up to 1001, so the sum is not exactly
    // 1000.
    QCOMPARE(barShare(f.proteinKcal, f.macroKcalTotal), 521); // 880 of 1690 kcal
    QCOMPARE(barShare(f.fatKcal, f.macroKcalTotal), 479);
    QCOMPARE(barShare(5, 5), 1000);
    QCOMPARE(barShare(std::numeric_limits<double>::quiet_NaN(), 1), 1);
    // Nothing at all: the total is at least 1 and every part keeps its sliver.
    const FitnessFigures none
        = compute(person("Male", 100, 0, 0, 1.2, "Maintain Weight", 0.5)); // BMR below 0
    // With height and weight 0 the BMR is -500 + 5 = -495 and the target is negative too, so no
    // macro has energy. The floor of 1 keeps the shares from dividing by zero.
    QCOMPARE(none.macroKcalTotal, 1.0);
    QCOMPARE(barShare(none.proteinKcal, none.macroKcalTotal), 1);
}

QTEST_GUILESS_MAIN(FitnessFiguresTest)
#include "tst_fitness_figures.moc"
