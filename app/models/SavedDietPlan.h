#pragma once

#include "storage/RecordCodec.h"

#include <QList>
#include <QMetaType>
#include <QString>

class LocalBox;
class LocalStore;

// The diet plans a member saves, kept in the local box "saved_diet_plans". The field
// indexes below are the stored form: never renumber them.

struct SavedFood // type id 12
{
    QString name; // 0
    qint64 grams = 0; // 1
    qint64 calories = 0; // 2
    double protein = 0; // 3
    double carbs = 0; // 4
    double fat = 0; // 5
    friend bool operator==(const SavedFood &, const SavedFood &) = default;
};

struct SavedMealSlot // type id 11
{
    QString name; // 0
    qint64 targetCalories = 0; // 1
    QList<SavedFood> foods; // 2
    friend bool operator==(const SavedMealSlot &, const SavedMealSlot &) = default;
};

struct SavedDietPlan // type id 10
{
    QString name; // 0
    QString date; // 1, "dd MMM yyyy"
    qint64 targetCalories = 0; // 2
    QString dietType; // 3, "Veg", "Non-Veg" or "Both"
    QList<SavedMealSlot> meals; // 4
    friend bool operator==(const SavedDietPlan &, const SavedDietPlan &) = default;
};

Q_DECLARE_METATYPE(SavedFood)
Q_DECLARE_METATYPE(SavedMealSlot)
Q_DECLARE_METATYPE(SavedDietPlan)

class SavedFoodAdapter final : public RecordAdapter<SavedFood>
{
public:
    explicit SavedFoodAdapter(quint32 typeId = 12) : RecordAdapter(typeId) { }

protected:
    void writeRecord(ValueWriter &writer, const SavedFood &food) const override;
    SavedFood readRecord(ValueReader &reader) const override;
};

class SavedMealSlotAdapter final : public RecordAdapter<SavedMealSlot>
{
public:
    explicit SavedMealSlotAdapter(quint32 typeId = 11) : RecordAdapter(typeId) { }

protected:
    void writeRecord(ValueWriter &writer, const SavedMealSlot &meal) const override;
    SavedMealSlot readRecord(ValueReader &reader) const override;
};

class SavedDietPlanAdapter final : public RecordAdapter<SavedDietPlan>
{
public:
    explicit SavedDietPlanAdapter(quint32 typeId = 10) : RecordAdapter(typeId) { }

protected:
    void writeRecord(ValueWriter &writer, const SavedDietPlan &plan) const override;
    SavedDietPlan readRecord(ValueReader &reader) const override;
};

// Two adapters are equal when they are of the same class with the same type id; the hash
// is the type id's.
bool sameAdapter(const TypeAdapter &a, const TypeAdapter &b);
size_t adapterHash(const TypeAdapter &adapter);

namespace SavedDietPlans {

inline const QString kBoxName = QStringLiteral("saved_diet_plans");
constexpr quint32 kPlanTypeId = 10;
constexpr quint32 kMealTypeId = 11;
constexpr quint32 kFoodTypeId = 12;

// Registers the three adapters that are not registered yet, in the order 10, 11, 12.
void registerAdapters(LocalStore &store);
// Registers the adapters and opens the box (the open box as it is). A box whose records
// cannot be read is set aside and opened empty; what was wrong goes to *damage.
LocalBox *openBox(LocalStore &store, QString *damage = nullptr);
// The screens' form: registers the adapters and gives the box, opening it when it is not
// open. A box that cannot be read throws its StorageError.
LocalBox *ensureBoxOpen(LocalStore &store);

} // namespace SavedDietPlans
