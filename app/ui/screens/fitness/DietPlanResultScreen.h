#pragma once

#include "models/DietPlan.h"
#include "storage/LocalStore.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace pageparts {
class ScrollPage;
}
namespace ui {
class FloatingActionButton;
}

// A whole day's diet plan with its totals. A fresh plan (from the planner) can be saved
// under a name, any number of times; a saved plan (from the saved list) can be deleted.
class DietPlanResultScreen : public QWidget
{
    Q_OBJECT
public:
    DietPlanResultScreen(QList<MealSlot> meals, qint64 targetCalories, QString dietType, bool isSaved,
        std::optional<BoxKey> planKey, QWidget *parent = nullptr);

    qint64 _totalConsumed() const;
    double _totalProtein() const;
    double _totalCarbs() const;
    double _totalFat() const;

    // The save step: the plan under `name` as a new record of "saved_diet_plans".
    QCoro::Task<> _savePlan(QString name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildCards();
    double _sumOverMeals(double (MealSlot::*total)() const) const;
    QWidget *_buildSummaryCard();
    QWidget *_buildEmptyMealsWarning();
    QWidget *_buildMealSummaryCard(const MealSlot &slot);
    QWidget *_macroChip(const QString &label, double grams);
    QCoro::Task<> _showSaveDialog();
    QCoro::Task<> _deletePlan();
    void placeButton();

    const QList<MealSlot> meals;
    const qint64 targetCalories;
    const QString dietType;
    const bool isSaved;
    const std::optional<BoxKey> planKey;

    pageparts::ScrollPage *m_page = nullptr;
    ui::FloatingActionButton *m_save = nullptr;
};
