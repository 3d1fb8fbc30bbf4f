#pragma once

#include <QString>

// The fitness calculator's figures: what the wizard collects and what the results screen
// and the report show, computed from it by the formulas below (BMI, US Navy or BMI-based
// body fat, Mifflin-St Jeor BMR, activity multiplier, 7700 kcal per kg of body weight).
namespace fitness {

struct FitnessInputs
{
    QString name;
    qint64 age = 0;
    double heightCm = 0;
    double weightKg = 0;
    QString gender = QStringLiteral("Male"); // "Male"; anything else counts as female
    double waistCm = 0; // 0: not given
    double neckCm = 0; // 0: not given
    double activityFactor = 1.2;
    QString goal = QStringLiteral("Maintain Weight"); // "Lose Fat", "Maintain Weight", "Gain Muscle"
    double weeklyTargetKg = 0.5;
};

enum class BmiCategory { Underweight, Normal, Overweight, Obese };

struct FitnessFigures
{
    double bmi = 0;
    BmiCategory category = BmiCategory::Normal;
    double bodyFat = 0; // percent
    double bmr = 0; // kcal
    double tdee = 0; // kcal
    double targetCalories = 0;
    double protein = 0; // g
    double carbs = 0; // g
    double fat = 0; // g
    double water = 0; // L
    double healthyMinKg = 0;
    double healthyMaxKg = 0;
    // Energy of each macro in kcal; the total is at least 1.
    double proteinKcal = 0;
    double carbsKcal = 0;
    double fatKcal = 0;
    double macroKcalTotal = 1;
};

// Every figure, unrounded. Nothing here fails: inputs the formulas cannot use meaningfully
// (a height of 0, a waist not above the neck) give figures that are no finite number,
// which the formatters below show as "—".
FitnessFigures compute(const FitnessInputs &in);

// Below 18.5 "Underweight", below 25 "Normal", below 30 "Overweight", else "Obese"; a BMI
// that is not a number is "Normal".
BmiCategory categoryOf(double bmi);
QString categoryName(BmiCategory category);

// Display forms, rounded half away from zero: a whole number ("1868"), one decimal
// ("22.3"), or a fixed number of decimals. A value that is no finite number shows as "—".
QString whole(double value);
QString decimals(double value, int places);
inline QString oneDecimal(double value)
{
    return decimals(value, 1);
}

// The share of the macro bar of one part: its energy / total x 1000, limited to 1..1000.
int barShare(double energy, double total);

} // namespace fitness
