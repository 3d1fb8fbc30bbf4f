/*
 * Converts saved diet plans to and from their stored records and opens the box that holds them. A
 * plan contains meals and a meal contains foods, so each level has its own adapter and hands its
 * child list on as variants. Both functions that return a box register the adapters first, so that
 * the store knows the three types before it opens the box.
 */
#include "models/SavedDietPlan.h"

#include "storage/LocalStore.h"

#include <typeinfo>

void SavedFoodAdapter::writeRecord(ValueWriter &writer, const SavedFood &food) const
{
    // The count equals the number of fields written below, and each index must agree with the one
    // readRecord() uses for the same member.
    writer.beginRecord(6);
    writer.writeField(0, food.name);
    writer.writeField(1, food.grams);
    writer.writeField(2, food.calories);
    writer.writeField(3, food.protein);
    writer.writeField(4, food.carbs);
    writer.writeField(5, food.fat);
}

SavedFood SavedFoodAdapter::readRecord(ValueReader &reader) const
{
    const RecordFields f = reader.readFields();
    SavedFood food;
    food.name = f.text(0);
    food.grams = f.integer(1);
    food.calories = f.integer(2);
    food.protein = f.real(3);
    food.carbs = f.real(4);
    food.fat = f.real(5);
    return food;
}

void SavedMealSlotAdapter::writeRecord(ValueWriter &writer, const SavedMealSlot &meal) const
{
    // Wraps each food in a QVariant, in order, because the field is written as a generic list.
    QVariantList foods;
    foods.reserve(meal.foods.size());
    for (const SavedFood &food : meal.foods)
        foods.append(QVariant::fromValue(food));
    writer.beginRecord(3);
    writer.writeField(0, meal.name);
    writer.writeField(1, meal.targetCalories);
    writer.writeField(2, foods);
}

SavedMealSlot SavedMealSlotAdapter::readRecord(ValueReader &reader) const
{
    const RecordFields f = reader.readFields();
    SavedMealSlot meal;
    meal.name = f.text(0);
    meal.targetCalories = f.integer(1);
    meal.foods = f.records<SavedFood>(2);
    return meal;
}

void SavedDietPlanAdapter::writeRecord(ValueWriter &writer, const SavedDietPlan &plan) const
{
    QVariantList meals;
    meals.reserve(plan.meals.size());
    for (const SavedMealSlot &meal : plan.meals)
        meals.append(QVariant::fromValue(meal));
    writer.beginRecord(5);
    writer.writeField(0, plan.name);
    writer.writeField(1, plan.date);
    writer.writeField(2, plan.targetCalories);
    writer.writeField(3, plan.dietType);
    writer.writeField(4, meals);
}

SavedDietPlan SavedDietPlanAdapter::readRecord(ValueReader &reader) const
{
    const RecordFields f = reader.readFields();
    SavedDietPlan plan;
    plan.name = f.text(0);
    plan.date = f.text(1);
    plan.targetCalories = f.integer(2);
    plan.dietType = f.text(3);
    plan.meals = f.records<SavedMealSlot>(4);
    return plan;
}

bool sameAdapter(const TypeAdapter &a, const TypeAdapter &b)
{
    // typeid on a reference to a polymorphic object gives its actual class, so two adapters with
    // id 12 but different classes are unequal.
    return &a == &b || (typeid(a) == typeid(b) && a.typeId() == b.typeId());
}

size_t adapterHash(const TypeAdapter &adapter)
{
    // Equal adapters share a type id, so they hash alike; unequal ones with the same id merely
    // collide.
    return qHash(adapter.typeId());
}

namespace SavedDietPlans {

void registerAdapters(LocalStore &store)
{
    // The check per id lets openBox() and ensureBoxOpen() call this repeatedly without registering
    // an id twice.
    if (!store.isAdapterRegistered(kPlanTypeId))
        store.registerAdapter(std::make_shared<SavedDietPlanAdapter>(kPlanTypeId));
    if (!store.isAdapterRegistered(kMealTypeId))
        store.registerAdapter(std::make_shared<SavedMealSlotAdapter>(kMealTypeId));
    if (!store.isAdapterRegistered(kFoodTypeId))
        store.registerAdapter(std::make_shared<SavedFoodAdapter>(kFoodTypeId));
}

LocalBox *openBox(LocalStore &store, QString *damage)
{
    registerAdapters(store);
    // A box that is already open is returned here, leaving *damage untouched.
    if (LocalBox *open = store.box(kBoxName))
        return open;
    return store.openBoxSettingAsideDamage(kBoxName, damage);
}

LocalBox *ensureBoxOpen(LocalStore &store)
{
    registerAdapters(store);
    return store.openBox(kBoxName);
}

} // namespace SavedDietPlans
