/*
 * Reads the combo catalogue from JSON, scales a combo's foods to the targets of a meal, and
 * converts meals to and from their saved records. Parsing goes top down, from the document to its
 * entries to their items, and a failure climbs back as an AppError that gains the position at each
 * level. The scaled foods carry their own macros and calories, so a meal's totals are summed from
 * its foods on each call and nothing is cached. The functions share no state and work only on what
 * they are given.
 */
#include "models/DietPlan.h"

#include "models/SavedDietPlan.h"
#include "system/AppError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

[[noreturn]] void malformed(const QString &what)
{
    throw AppError(what);
}

// A key that is present with a null value passes here; the type checks of the callers below reject
// it.
QJsonValue required(const QJsonObject &object, const QString &key, const QString &where)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        malformed(where + QStringLiteral(": \"") + key + QStringLiteral("\" is missing"));
    return it.value();
}

QString text(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    if (!value.isString())
        malformed(where + QStringLiteral(": \"") + key + QStringLiteral("\" is not a string"));
    return value.toString();
}

double number(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    if (!value.isDouble())
        malformed(where + QStringLiteral(": \"") + key + QStringLiteral("\" is not a number"));
    return value.toDouble();
}

QJsonArray array(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = required(object, key, where);
    if (!value.isArray())
        malformed(where + QStringLiteral(": \"") + key + QStringLiteral("\" is not an array"));
    return value.toArray();
}

QJsonObject objectAt(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        malformed(where + QStringLiteral(" is not an object"));
    return value.toObject();
}

} // namespace

ComboItem ComboItem::fromJson(const QJsonObject &object)
{
    const QString where = QStringLiteral("item");
    ComboItem item;
    item.name = text(object, QStringLiteral("name"), where);
    item.type = text(object, QStringLiteral("type"), where);
    item.proteinPer100g = number(object, QStringLiteral("protein_per_100g"), where);
    item.carbsPer100g = number(object, QStringLiteral("carbs_per_100g"), where);
    item.fatPer100g = number(object, QStringLiteral("fat_per_100g"), where);
    // A decimal is cut to its whole part (toward zero): 52.9 kcal count as 52.
    const double cals = number(object, QStringLiteral("cals_per_100g"), where);
    // The finite check comes before the cast because converting an infinity or NaN to an integer
    // is undefined.
    item.calsPer100g = std::isfinite(cals) ? qint64(std::trunc(cals)) : 0;
    return item;
}

DietCombo DietCombo::fromJson(const QJsonObject &object)
{
    const QString where = QStringLiteral("combo");
    text(object, QStringLiteral("id"), where); // required, not kept
    DietCombo combo;
    combo.name = text(object, QStringLiteral("name"), where);
    // The name is read before the slots and items so that later messages can say which combo is at
    // fault.
    const QString named = where + QStringLiteral(" \"") + combo.name + QStringLiteral("\"");
    for (const QJsonValue &slot : array(object, QStringLiteral("meal_slots"), named)) {
        if (!slot.isString())
            malformed(named + QStringLiteral(": \"meal_slots\" holds something that is not a string"));
        combo.mealSlots.append(slot.toString());
    }
    combo.dietType = text(object, QStringLiteral("diet_type"), named);
    const QJsonArray items = array(object, QStringLiteral("items"), named);
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The error is caught and thrown again only to add the position, counted from 0. With the
        // catch in parseCombos a message reads: entry 3: combo "Rice bowl", item 1: item: "name"
        // is missing.
        try {
            combo.items.append(ComboItem::fromJson(objectAt(items.at(i), QStringLiteral("item %1").arg(i))));
        } catch (const AppError &e) {
            malformed(named + QStringLiteral(", item %1: ").arg(i) + QString::fromUtf8(e.what()));
        }
    }
    return combo;
}

// Example: targets of 600 kcal, 25 g protein and 50 g carbs, with a protein food (25 g protein,
// 100 kcal per 100 g) and a carb food (25 g carbs, 150 kcal per 100 g). The first pass gives 100 g
// and 200 g, that is 100 + 300 = 400 kcal. The factor is 600 / 400 = 1.5, so the result is 150 g
// and 300 g with 150 + 450 = 600 kcal.
QList<ScaledFood> DietCombo::calculateGrams(
    qint64 targetCalories, double protein, double carbs, double fat) const
{
    // First pass: each typed food alone covers the slot's target of its macro.
    QList<ScaledFood> result;
    result.reserve(items.size());
    double sum = 0.0;
    for (const ComboItem &item : items) {
        // Stays at 100 g for an unknown type, and also for a typed food whose own macro is 0,
        // which would otherwise be a division by zero.
        double g = 100.0;
        if (item.type == QLatin1String("protein") && item.proteinPer100g > 0)
            g = protein / item.proteinPer100g * 100.0;
        else if (item.type == QLatin1String("carb") && item.carbsPer100g > 0)
            g = carbs / item.carbsPer100g * 100.0;
        else if (item.type == QLatin1String("fat") && item.fatPer100g > 0)
            g = fat / item.fatPer100g * 100.0;
        const double k = double(item.calsPer100g) / 100.0 * g;
        result.append({ item.name, diet::roundHalfAway(g), item.proteinPer100g / 100.0 * g,
            item.carbsPer100g / 100.0 * g, item.fatPer100g / 100.0 * g, diet::roundHalfAway(k) });
        sum += k;
    }
    // With no items, or none that has calories, there is nothing to scale by and the first-pass
    // amounts stand. Written as a negation so that a NaN sum also ends here.
    if (!(sum > 0.0))
        return result;

    // Second pass: one factor for every food (from the rounded grams), at least 5 g each.
    const double factor = double(targetCalories) / sum;
    for (ScaledFood &food : result) {
        // With a factor of 1.5, a food of 2 g would become 3 g and is raised to 5 g.
        double h = double(food.grams) * factor;
        if (h < 5.0)
            h = 5.0;
        const auto first = std::find_if(
            items.cbegin(), items.cend(), [&food](const ComboItem &item) { return item.name == food.name; });
        const ComboItem &item = *first; // every entry came from an item of this name
        // Macros and calories come from the unrounded amount; only the stored grams and calories
        // are rounded.
        food = { food.name, diet::roundHalfAway(h), item.proteinPer100g / 100.0 * h,
            item.carbsPer100g / 100.0 * h, item.fatPer100g / 100.0 * h,
            diet::roundHalfAway(double(item.calsPer100g) / 100.0 * h) };
    }
    return result;
}

namespace {

// The member pointer picks which macro is added up; an empty list gives 0.
double sumOf(const QList<ScaledFood> &foods, double ScaledFood::*macro)
{
    double sum = 0.0;
    for (const ScaledFood &food : foods)
        sum += food.*macro;
    return sum;
}

} // namespace

double MealSlot::totalProtein() const
{
    return sumOf(foods, &ScaledFood::protein);
}

double MealSlot::totalCarbs() const
{
    return sumOf(foods, &ScaledFood::carbs);
}

double MealSlot::totalFat() const
{
    return sumOf(foods, &ScaledFood::fat);
}

// Adds the already rounded calories of the foods, so the total matches the figures stored with
// them: foods worked out at 100.4 and 200.4 kcal count as 100 + 200 = 300.
qint64 MealSlot::consumedCalories() const
{
    qint64 sum = 0;
    for (const ScaledFood &food : foods)
        sum += food.calories;
    return sum;
}

namespace diet {

QList<DietCombo> parseCombos(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        malformed(QStringLiteral("not JSON: ") + error.errorString()
            + QStringLiteral(" at offset %1").arg(error.offset));
    // Valid JSON with an object at the top is refused too.
    if (!doc.isArray())
        malformed(QStringLiteral("the document is not an array"));
    const QJsonArray combos = doc.array();
    QList<DietCombo> out;
    out.reserve(combos.size());
    for (qsizetype i = 0; i < combos.size(); ++i) {
        try {
            out.append(DietCombo::fromJson(objectAt(combos.at(i), QStringLiteral("entry"))));
        } catch (const AppError &e) {
            malformed(QStringLiteral("entry %1: ").arg(i) + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

// The conversion follows the C locale whatever the user's settings: " 72.5 " gives 72.5, while
// "72,5" and an empty text give nothing.
std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

qint64 roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    // 2^63 is the first double past the range.
    constexpr double limit = 9223372036854775808.0;
    // The range is checked before the cast, since casting a double outside it is undefined. The
    // upper test includes the limit, as 2^63 itself does not fit; the lower one does not, as -2^63
    // is the smallest qint64.
    if (r >= limit)
        return std::numeric_limits<qint64>::max();
    if (r < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(r);
}

// The braces fill by position and the two records differ in order: calories come before the macros
// here and last in ScaledFood. A change to either struct's fields must be followed here and in
// fromSaved.
SavedFood toSaved(const ScaledFood &food)
{
    return { food.name, food.grams, food.calories, food.protein, food.carbs, food.fat };
}

SavedMealSlot toSaved(const MealSlot &slot)
{
    SavedMealSlot meal;
    meal.name = slot.name;
    meal.targetCalories = slot.targetCalories;
    for (const ScaledFood &food : slot.foods)
        meal.foods.append(toSaved(food));
    return meal;
}

ScaledFood fromSaved(const SavedFood &food)
{
    return { food.name, food.grams, food.protein, food.carbs, food.fat, food.calories };
}

MealSlot fromSaved(const SavedMealSlot &meal)
{
    // With macro targets of 0, the first pass of calculateGrams would give 0 g to a food that has
    // its own macro, so these targets are no basis for a new calculation.
    MealSlot slot(meal.name, meal.targetCalories, 0.0, 0.0, 0.0);
    for (const SavedFood &food : meal.foods)
        slot.foods.append(fromSaved(food));
    return slot;
}

QList<MealSlot> mealsOf(const SavedDietPlan &plan)
{
    QList<MealSlot> meals;
    for (const SavedMealSlot &meal : plan.meals)
        meals.append(fromSaved(meal));
    return meals;
}

} // namespace diet
