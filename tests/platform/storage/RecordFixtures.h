/*
 * Turns a plan with nested meals and foods into numbered record fields and back, one adapter per
 * type. Each adapter writes its fields in a fixed order and reads them back by the same numbers.
 * Nested lists travel as QVariants, so handling a whole plan takes all three adapters, each under
 * its own type id. The defaulted comparisons let a test check a plan read back against
 * samplePlan() in one step.
 */
#pragma once

// Three small record types with the field layout of the saved diet plans, used to drive
// the record framing through nested typed lists.
#include "storage/RecordCodec.h"

#include <QMetaType>

struct Food
{
    QString name;
    qint64 grams = 0;
    qint64 calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    // Compares the doubles exactly, so a decimal that loses precision on its way makes the records
    // unequal.
    friend bool operator==(const Food &, const Food &) = default;
};

struct Meal
{
    QString name;
    qint64 targetCalories = 0;
    QList<Food> foods;
    friend bool operator==(const Meal &, const Meal &) = default;
};

struct Plan
{
    QString name;
    QString date;
    qint64 targetCalories = 0;
    QString dietType;
    QList<Meal> meals;
    friend bool operator==(const Plan &, const Plan &) = default;
};

Q_DECLARE_METATYPE(Food)
Q_DECLARE_METATYPE(Meal)
Q_DECLARE_METATYPE(Plan)

template<class T> QVariantList toVariants(const QList<T> &items)
{
    // Wrapping each item keeps its type inside the QVariant, which is what tells the elements of
    // an untyped list apart.
    QVariantList list;
    for (const T &item : items)
        list.append(QVariant::fromValue(item));
    return list;
}

class FoodAdapter : public RecordAdapter<Food>
{
public:
    // The id can be chosen here, while the meal and plan adapters fix theirs at 11 and 10.
    explicit FoodAdapter(quint32 typeId = 12) : RecordAdapter(typeId) { }

protected:
    void writeRecord(ValueWriter &w, const Food &f) const override
    {
        // The count must match the writeField calls that follow.
        w.beginRecord(6);
        w.writeField(0, f.name);
        w.writeField(1, f.grams);
        w.writeField(2, f.calories);
        w.writeField(3, f.protein);
        w.writeField(4, f.carbs);
        w.writeField(5, f.fat);
    }
    Food readRecord(ValueReader &r) const override
    {
        const RecordFields f = r.readFields();
        // The braces fill Food by position, so swapping two of its double members would mix up
        // their values without a compile error.
        return { f.text(0), f.integer(1), f.integer(2), f.real(3), f.real(4), f.real(5) };
    }
};

class MealAdapter : public RecordAdapter<Meal>
{
public:
    MealAdapter() : RecordAdapter(11) { }

protected:
    void writeRecord(ValueWriter &w, const Meal &m) const override
    {
        w.beginRecord(3);
        w.writeField(0, m.name);
        w.writeField(1, m.targetCalories);
        w.writeField(2, toVariants(m.foods));
    }
    Meal readRecord(ValueReader &r) const override
    {
        const RecordFields f = r.readFields();
        // Field 2 comes back as typed foods, undoing toVariants().
        return { f.text(0), f.integer(1), f.records<Food>(2) };
    }
};

class PlanAdapter : public RecordAdapter<Plan>
{
public:
    PlanAdapter() : RecordAdapter(10) { }

protected:
    void writeRecord(ValueWriter &w, const Plan &p) const override
    {
        w.beginRecord(5);
        w.writeField(0, p.name);
        w.writeField(1, p.date);
        w.writeField(2, p.targetCalories);
        w.writeField(3, p.dietType);
        w.writeField(4, toVariants(p.meals));
    }
    Plan readRecord(ValueReader &r) const override
    {
        const RecordFields f = r.readFields();
        return { f.text(0), f.text(1), f.integer(2), f.text(3), f.records<Meal>(4) };
    }
};

// The meals hold two, no and one food, so an empty nested list is covered, and 16.0 is a whole
// value that must stay a double.
inline Plan samplePlan()
{
    const Food oats { QStringLiteral("Oats"), 80, 300, 10.5, 54.2, 5.6 };
    const Food egg { QStringLiteral("Egg whites"), 150, 78, 16.0, 1.1, 0.3 };
    const Food rice { QStringLiteral("Rice"), 200, 260, 5.4, 56.0, 0.6 };
    return Plan { QStringLiteral("Cut week 1"), QStringLiteral("05 Mar 2025"), 2200, QStringLiteral("Both"),
        { Meal { QStringLiteral("Breakfast"), 600, { oats, egg } }, Meal { QStringLiteral("Snack"), 200, {} },
            Meal { QStringLiteral("Lunch"), 700, { rice } } } };
}
