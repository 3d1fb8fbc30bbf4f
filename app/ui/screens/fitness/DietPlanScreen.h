#pragma once

#include "models/DietPlan.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class DropDown;
class TextField;
} // namespace ui

// The member's diet planner: daily macro targets, diet type, meals per day, workout meals
// and allergies; "Generate Plan" splits the day into meal slots, and each slot is filled
// with a combo of the catalogue scaled to it. Works on this machine only.
class DietPlanScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DietPlanScreen(QWidget *parent = nullptr);

    bool isLoading() const { return _isLoading; }
    const QList<DietCombo> &combos() const { return _combos; }
    const QList<MealSlot> &mealSlots() const { return _mealSlots; }
    qint64 targetCalories() const { return _targetCalories; }

    // round(4 P + 4 C + 9 F) of the three typed texts; a text that is not a number counts as 0.
    static qint64 _calculatedCalories(const QString &protein, const QString &carbs, const QString &fat);
    // The day's slots for the typed targets (a text that is not a number counts as its
    // starting value here), the workout choice and the meals per day.
    static QList<MealSlot> _slotsFor(const QString &protein, const QString &carbs, const QString &fat,
        bool includeWorkoutMeals, int mealsPerDay);
    // True when one of the chosen allergies' keywords is in the combo's food names.
    static bool _hasAllergen(const DietCombo &combo, const QStringList &allergens);
    // The combos the picker offers for a slot, in catalogue order.
    static QList<DietCombo> _combosFor(const QList<DietCombo> &combos, const QString &slotName,
        const QString &dietType, const QStringList &allergens);
    static bool isWorkoutSlot(const MealSlot &slot) { return slot.name.contains(QLatin1String("Workout")); }

Q_SIGNALS:
    // The catalogue was read (or failed); the planner is ready.
    void loaded();

private:
    QCoro::Task<> _loadCombos();
    void _generateMealPlan();
    void _updateTotal();
    void _rebuildSlots();
    QWidget *_buildConfigSection();
    QWidget *_buildMealCard(int index, bool workout);
    QCoro::Task<> _openComboPicker(int index);
    QCoro::Task<> _openResult();

    QStackedLayout *m_stack = nullptr;
    pageparts::ScrollPage *m_page = nullptr;
    QVBoxLayout *m_slotColumn = nullptr;
    QLabel *m_total = nullptr;
    ui::TextField *_proteinController = nullptr;
    ui::TextField *_carbsController = nullptr;
    ui::TextField *_fatController = nullptr;
    QCheckBox *m_workoutBox = nullptr;

    bool _includeWorkoutMeals = false;
    QString _dietType = QStringLiteral("Both");
    int _mealsPerDay = 5;
    QStringList _selectedAllergens;
    const QStringList _allergenOptions { QStringLiteral("Lactose"), QStringLiteral("Gluten"),
        QStringLiteral("Soy"), QStringLiteral("Egg"), QStringLiteral("Peanut"), QStringLiteral("Tree Nut") };
    QList<MealSlot> _mealSlots;
    bool _isLoading = true;
    qint64 _targetCalories = 0;
    QList<DietCombo> _combos;
};
