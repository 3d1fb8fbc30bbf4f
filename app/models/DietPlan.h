#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SavedDietPlan;
struct SavedFood;
struct SavedMealSlot;

// The diet planner's models: the combos of the catalogue (assets/data/combos.json), the
// foods scaled to a meal, and the meal slots of a day. Plain values; saved plans are the
// records of SavedDietPlan.h, and the conversions between the two are below.

// One food of a combo, per 100 g.
struct ComboItem
{
    QString name;
    // "protein", "carb" or "fat" (exactly): the macro the food is chosen for; anything else
    // means the food has no macro of its own.
    QString type;
    double proteinPer100g = 0;
    double carbsPer100g = 0;
    double fatPer100g = 0;
    qint64 calsPer100g = 0;

    // Throws AppError when a key is missing or of another type.
    static ComboItem fromJson(const QJsonObject &object);
};

// A food with the amount the planner puts on the plate.
struct ScaledFood
{
    QString name;
    qint64 grams = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    qint64 calories = 0;

    friend bool operator==(const ScaledFood &, const ScaledFood &) = default;
};

// One catalogue entry.
struct DietCombo
{
    QString name;
    QStringList mealSlots; // slot names, or "Any"
    QString dietType; // "Veg", "Non-Veg" or "Both"
    QList<ComboItem> items;

    // Throws AppError when a key is missing or of another type.
    static DietCombo fromJson(const QJsonObject &object);

    // The combo's foods in item order, scaled so that together they meet the slot's kcal
    // target: each typed food first covers the slot's whole target of its macro (an
    // untyped one starts at 100 g), then every food is scaled by one factor to the kcal
    // target, with at least 5 g each. The combo is not changed.
    QList<ScaledFood> calculateGrams(qint64 targetCalories, double protein, double carbs, double fat) const;
};

// One meal of the day.
struct MealSlot
{
    MealSlot() = default;
    MealSlot(const QString &name, qint64 targetCalories, double protein, double carbs, double fat)
        : name(name), targetCalories(targetCalories), protein(protein), carbs(carbs), fat(fat)
    { }

    QString name;
    qint64 targetCalories = 0;
    // Macro targets: they feed only the gram calculation (0 for a slot of a saved plan).
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    QList<ScaledFood> foods;

    double totalProtein() const;
    double totalCarbs() const;
    double totalFat() const;
    qint64 consumedCalories() const;
    qint64 remainingCalories() const { return targetCalories - consumedCalories(); }
};

namespace diet {

// The catalogue from the text of combos.json: a top-level array of combo objects, in
// array order. A malformed document fails as a whole (AppError naming what was wrong);
// no partial catalogue is produced. Touches nothing but its input, so it may run in a
// worker thread.
QList<DietCombo> parseCombos(const QByteArray &json);

// A typed text as a decimal number (blanks around it allowed); nothing when it is not one.
std::optional<double> readNumber(const QString &text);

// A number rounded to the nearest whole number, halves away from zero; a value that is no
// finite number counts as 0 and the result is kept within the range of qint64.
qint64 roundHalfAway(double value);

// Between the planner's models and the saved records: the slot macro targets are not
// stored, so a slot rebuilt from a saved plan has targets of 0.
SavedMealSlot toSaved(const MealSlot &slot);
SavedFood toSaved(const ScaledFood &food);
MealSlot fromSaved(const SavedMealSlot &meal);
ScaledFood fromSaved(const SavedFood &food);
QList<MealSlot> mealsOf(const SavedDietPlan &plan);

} // namespace diet
