#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QLabel;
class QStackedWidget;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class Card;
class KitButton;
class TextField;
struct ModalOptions;
} // namespace ui

// The fitness calculator: three steps ("About You", "Lifestyle", "Goal") that collect body
// data, activity level and goal, a health disclaimer, then the results page on top.
// Everything it holds lives only as long as the page.
class FitnessCalculatorScreen : public QWidget
{
    Q_OBJECT
public:
    explicit FitnessCalculatorScreen(QWidget *parent = nullptr);

    int step() const { return _step; }
    // The wizard's own actions, reached by tests as the buttons reach them.
    void _next();
    void _back();
    bool _validateCurrentStep();

private:
    QCoro::Task<> _calculateAndNavigate();
    QWidget *_buildProgressHeader();
    QWidget *_buildStepCard(int step);
    void _ensureAllSteps();
    QWidget *_buildNavBar();
    QLabel *_sectionLabel(const QString &text);
    ui::TextField *_buildTextField(const char *objectName, const QString &label, bool isNumber = true,
        bool last = false, bool required = true);
    QWidget *_buildGenderPicker();
    QWidget *_buildActivityPicker();
    QWidget *_buildGoalPicker();
    QWidget *_buildWeeklyTargetPicker();
    ui::Card *_pillOption(
        const QString &objectName, const QString &title, const QString &subtitle, const QString &glyph);
    void _showStep(int step);
    void _refresh();

    int _step = 0;
    ui::TextField *_nameCtrl = nullptr;
    ui::TextField *_ageCtrl = nullptr;
    ui::TextField *_heightCtrl = nullptr;
    ui::TextField *_weightCtrl = nullptr;
    QString _gender = QStringLiteral("Male");
    double _activityFactor = 1.2;
    ui::TextField *_waistCtrl = nullptr;
    ui::TextField *_neckCtrl = nullptr;
    QString _goal = QStringLiteral("Maintain Weight");
    double _weeklyTargetKg = 0.5;

    pageparts::ScrollPage *m_page = nullptr;
    QWidget *m_header = nullptr;
    QStackedWidget *m_steps = nullptr;
    QWidget *m_weekly = nullptr;
    ui::KitButton *m_backButton = nullptr;
    ui::KitButton *m_nextButton = nullptr;
    // Tiles with the value each stands for, to mark the chosen ones.
    QList<QPair<ui::Card *, QString>> m_genderTiles, m_goalTiles;
    QList<QPair<ui::Card *, double>> m_activityTiles, m_weeklyTiles;
};

namespace fitness_calculator_screen {
// The "Health Disclaimer" shown before the results: information icon, title, text and
// "I Understand" (which answers true), as a dialog with these options.
QWidget *disclaimerContent();
ui::ModalOptions disclaimerOptions();
} // namespace fitness_calculator_screen
