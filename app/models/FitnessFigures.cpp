/*
 * Derives body and nutrition figures from one set of inputs by plain arithmetic, keeping no state
 * between calls. compute() works in a fixed order, since BMI feeds body fat, and BMR feeds daily
 * energy, then the calorie target and the carbohydrates left over. The formatters and barShare()
 * turn single figures into display text and bar shares, absorbing values that are not finite.
 */
#include "models/FitnessFigures.h"

#include <cmath>

namespace fitness {

namespace {

constexpr double kKcalPerKg = 7700.0;

} // namespace

BmiCategory categoryOf(double bmi)
{
    // Comparisons with NaN are false, so without this test it would fall through to Obese.
    if (std::isnan(bmi))
        return BmiCategory::Normal;
    if (bmi < 18.5)
        return BmiCategory::Underweight;
    if (bmi < 25.0)
        return BmiCategory::Normal;
    if (bmi < 30.0)
        return BmiCategory::Overweight;
    return BmiCategory::Obese;
}

QString categoryName(BmiCategory category)
{
    switch (category) {
    case BmiCategory::Underweight:
        return QStringLiteral("Underweight");
    case BmiCategory::Normal:
        return QStringLiteral("Normal");
    case BmiCategory::Overweight:
        return QStringLiteral("Overweight");
    case BmiCategory::Obese:
        return QStringLiteral("Obese");
    }
    return QStringLiteral("Normal");
}

FitnessFigures compute(const FitnessInputs &in)
{
    const bool male = in.gender == QLatin1String("Male");
    const double h = in.heightCm;
    const double w = in.weightKg;
    const double age = double(in.age);
    const double m = h / 100.0;
    const double m2 = std::pow(m, 2);

    FitnessFigures f;
    f.bmi = w / m2;
    f.category = categoryOf(f.bmi);
    // Waist and neck count for men only, and only when both are given; otherwise the estimate
    // rests on BMI, age and gender.
    if (male && in.waistCm > 0 && in.neckCm > 0)
        f.bodyFat = 495.0 / (1.0324 - 0.19077 * std::log10(in.waistCm - in.neckCm) + 0.15456 * std::log10(h))
            - 450.0;
    else
        f.bodyFat = 1.2 * f.bmi + 0.23 * age - (male ? 16.2 : 5.4);
    f.bmr = 10.0 * w + 6.25 * h - 5.0 * age + (male ? 5.0 : -161.0);
    f.tdee = in.activityFactor * f.bmr;
    // A weekly target of 0.5 kg gives 0.5 x 7700 / 7 = 550 kcal a day.
    const double dailyChange = in.weeklyTargetKg * kKcalPerKg / 7.0;
    if (in.goal == QLatin1String("Lose Fat"))
        f.targetCalories = f.tdee - dailyChange;
    else if (in.goal == QLatin1String("Gain Muscle"))
        f.targetCalories = f.tdee + dailyChange;
    else
        f.targetCalories = f.tdee;
    f.protein = 2.2 * w;
    f.fat = 0.9 * w;
    // Protein and fat are fixed by weight, so carbohydrates take what remains: at 80 kg and 2136
    // kcal, 2136 - 704 - 648 = 784 kcal, or 196 g. If protein and fat alone exceed the target,
    // carbohydrates stay at 0 and the macro total is above the target.
    const double rest = f.targetCalories - 4.0 * f.protein - 9.0 * f.fat;
    f.carbs = rest > 0 ? rest / 4.0 : 0.0;
    f.water = 0.035 * w;
    f.healthyMinKg = 18.5 * m2;
    f.healthyMaxKg = 24.9 * m2;
    f.proteinKcal = 4.0 * f.protein;
    f.carbsKcal = 4.0 * f.carbs;
    f.fatKcal = 9.0 * f.fat;
    const double total = f.proteinKcal + f.carbsKcal + f.fatKcal;
    // At least 1 (a NaN total stays NaN, which the bar treats as no energy).
    f.macroKcalTotal = total < 1.0 ? 1.0 : total;
    return f;
}

QString decimals(double value, int places)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    const double scale = std::pow(10.0, places);
    double r = std::round(value * scale) / scale;
    if (!std::isfinite(r)) // too large to scale: the value is whole at this size anyway
        r = value;
    if (r == 0.0)
        r = 0.0; // no "-0.0"
    return QString::number(r, 'f', places);
}

QString whole(double value)
{
    return decimals(value, 0);
}

int barShare(double energy, double total)
{
    // 704 of 2136 kcal gives 329.6, returned as 330.
    const double share = energy / total * 1000.0;
    if (!(share >= 1.0)) // below 1, or not a number
        return 1;
    if (share >= 1000.0)
        return 1000;
    return int(std::round(share));
}

} // namespace fitness
