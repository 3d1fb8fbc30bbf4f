/*
 * Shows a diet plan as a summary card, a warning for meals without food and one card per meal, and
 * lets the user store or remove it. The constructor picks the action from isSaved: a saved plan
 * gets a delete button in the page bar, an unsaved one a floating save button. The cards follow
 * one turn later and are built from the meal slots, whose own totals are added up afresh for the
 * summary. Saving and deleting are coroutines that wait for a dialog, then work on the local box
 * of saved plans. Since the screen can go away during that wait, they check a QPointer before
 * touching members again.
 */
#include "ui/screens/fitness/DietPlanResultScreen.h"

#include "data/store.h"
#include "models/SavedDietPlan.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/fitness/FitnessLook.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/StatusDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Formats with exactly one decimal, so 42 becomes "42.0g" and 7.46 becomes "7.5g".
QString grams1(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral("g");
}

// The process's local store; throws when there is none (it failed at start-up).
LocalStore &localStore()
{
    LocalStore *store = AppStore::instance().localStore;
    // The throw reaches the user as a failure message only because both callers call this inside
    // their try blocks; a new caller needs one too.
    if (!store)
        throw AppError(QStringLiteral("local storage is not available"));
    return *store;
}

} // namespace

// The parameters carry the same names as the members and hide them in the body. By then meals,
// dietType and planKey have been moved from, so code added here must read them through this->;
// isSaved is a plain bool and can be read either way.
DietPlanResultScreen::DietPlanResultScreen(QList<MealSlot> meals, qint64 targetCalories, QString dietType,
    bool isSaved, std::optional<BoxKey> planKey, QWidget *parent)
    : QWidget(parent), meals(std::move(meals)), targetCalories(targetCalories), dietType(std::move(dietType)),
      isSaved(isSaved), planKey(std::move(planKey))
{
    setObjectName(QStringLiteral("dietPlanResultScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("dietResultPage"), QStringLiteral("Your Diet Plan"), true, this);
    outer->addWidget(m_page);

    if (isSaved) {
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deletePlanButton"));
        remove->setIcon(ui::makeIcon(ui::Icon::Bin, ui::Theme::color(ui::Token::Error)));
        remove->setIconSize(QSize(22, 22));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("Delete"));
        // The discarded task does not stop the work: a QCoro task starts at once and runs to its
        // end without anyone holding it.
        connect(remove, &QToolButton::clicked, this, [this] { (void)_deletePlan(); });
        m_page->addBarWidget(remove);
    } else {
        // The button is a child of the screen and sits in no layout, which lets it float over the
        // scrolling page. Its place therefore comes from placeButton() alone. For a saved plan
        // m_save is not set here.
        m_save = new ui::FloatingActionButton(
            QStringLiteral("savePlanButton"), ui::Icon::Check, QStringLiteral("Save this Plan"), this);
        connect(m_save, &QAbstractButton::clicked, this, [this] { (void)_showSaveDialog(); });
    }

    // The cards are made in the turn after the page is pushed: made before, they were all
    // styled and measured once more when the navigator took the page in, and the turn that
    // opened the plan held the window.
    shellpages::inNextTurn(this, [this] { _buildCards(); });
}

// Appends to the page's column without clearing it, so a second call would show every card twice.
void DietPlanResultScreen::_buildCards()
{
    QVBoxLayout *column = m_page->column();
    column->addWidget(_buildSummaryCard());
    // The warning is null when each meal has food, and it must not be added to the layout then.
    if (QWidget *warning = _buildEmptyMealsWarning())
        column->addWidget(warning);
    for (const MealSlot &slot : this->meals)
        column->addWidget(_buildMealSummaryCard(slot));
    column->addSpacing(ui::pad::L);
}

// Adds whole calories over the meals; a plan without meals gives 0.
qint64 DietPlanResultScreen::_totalConsumed() const
{
    qint64 sum = 0;
    for (const MealSlot &slot : meals)
        sum += slot.consumedCalories();
    return sum;
}

// Takes the MealSlot total to add up as a pointer to a const member function, so the three macro
// totals share one loop. No meals gives 0.0.
double DietPlanResultScreen::_sumOverMeals(double (MealSlot::*total)() const) const
{
    double sum = 0.0;
    for (const MealSlot &slot : meals)
        sum += (slot.*total)();
    return sum;
}

double DietPlanResultScreen::_totalProtein() const
{
    return _sumOverMeals(&MealSlot::totalProtein);
}

double DietPlanResultScreen::_totalCarbs() const
{
    return _sumOverMeals(&MealSlot::totalCarbs);
}

double DietPlanResultScreen::_totalFat() const
{
    return _sumOverMeals(&MealSlot::totalFat);
}

QWidget *DietPlanResultScreen::_buildSummaryCard()
{
    // The card helper fills this pointer with the card's inner layout; it stays null until that
    // call.
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(QStringLiteral("dietSummaryCard"), &column, 20);
    auto *top = new QHBoxLayout;
    top->addWidget(fitnesslook::label(QStringLiteral("Daily Total"), 15, QFont::DemiBold,
                       ui::Theme::color(ui::Token::Label), card),
        1);
    QLabel *type = fitnesslook::label(dietType, 14, QFont::DemiBold, fitnesslook::accentBlue(), card);
    type->setObjectName(QStringLiteral("dietTypeText"));
    top->addWidget(type);
    column->addLayout(top);

    // Kept in a variable because the figure is used twice, for the text and for the colour. The
    // comparison is strict: with a target of 2000, eating 2000 keeps the normal colour and 2001
    // turns the figure to the error colour.
    const qint64 consumed = _totalConsumed();
    // The figures follow what was typed: a figure of any size wraps inside its place.
    QLabel *total = fitnesslook::dataLabel(QString::number(consumed) + QStringLiteral(" / ")
            + QString::number(targetCalories) + QStringLiteral(" kcal"),
        28, QFont::Bold,
        consumed > targetCalories ? ui::Theme::color(ui::Token::Error)
                                  : ui::Theme::color(ui::Token::OnSurface),
        card, true);
    total->setObjectName(QStringLiteral("dailyTotalText"));
    column->addWidget(total);

    auto *macros = new QHBoxLayout;
    macros->addWidget(_macroChip(QStringLiteral("Protein"), _totalProtein()), 1);
    macros->addWidget(_macroChip(QStringLiteral("Carbs"), _totalCarbs()), 1);
    macros->addWidget(_macroChip(QStringLiteral("Fat"), _totalFat()), 1);
    column->addLayout(macros);
    return card;
}

// The box is made without a parent and gets one through the layout it is added to, so the caller
// must place it. The label is also part of the object name: "Protein" gives "macroChipProtein", so
// changing a caption changes the name by which the chip is found.
QWidget *DietPlanResultScreen::_macroChip(const QString &label, double grams)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("macroChip") + label);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, ui::pad::S, 0, 0);
    column->setSpacing(2);
    QLabel *value = fitnesslook::dataLabel(grams1(grams), 18, QFont::Bold, {}, box, true);
    value->setObjectName(QStringLiteral("macroValue"));
    value->setAlignment(Qt::AlignCenter);
    QLabel *name = fitnesslook::label(label, 12, QFont::Normal, ui::Theme::color(ui::Token::Label), box);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(value);
    column->addWidget(name);
    return box;
}

// Collects the names of the meals without food, in plan order: with Breakfast and Dinner empty the
// text ends in "Breakfast, Dinner". Returns null when there is nothing to warn about, which
// includes a plan with no meals at all.
QWidget *DietPlanResultScreen::_buildEmptyMealsWarning()
{
    QStringList empty;
    for (const MealSlot &slot : meals) {
        if (slot.foods.isEmpty())
            empty.append(slot.name);
    }
    if (empty.isEmpty())
        return nullptr;
    QVBoxLayout *column = nullptr;
    ui::Card *box = fitnesslook::paddedCard(QStringLiteral("emptyMealsWarning"), &column, 14);
    box->setBorderColor(ui::Theme::color(ui::Token::Warning));
    QLabel *text
        = fitnesslook::label(QStringLiteral("No food added yet for: ") + empty.join(QStringLiteral(", ")), 14,
            QFont::Normal, ui::Theme::color(ui::Token::Warning), box);
    text->setObjectName(QStringLiteral("emptyMealsText"));
    text->setWordWrap(true);
    column->addWidget(text);
    return box;
}

QWidget *DietPlanResultScreen::_buildMealSummaryCard(const MealSlot &slot)
{
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(QStringLiteral("mealSummaryCard"), &column, 16);
    auto *top = new QHBoxLayout;
    top->addWidget(fitnesslook::label(slot.name, 16, QFont::Bold, {}, card), 1);
    QLabel *kcal = fitnesslook::dataLabel(QString::number(slot.consumedCalories()) + QStringLiteral(" / ")
            + QString::number(slot.targetCalories) + QStringLiteral(" kcal"),
        14, QFont::DemiBold, ui::Theme::color(ui::Token::Label), card, true);
    kcal->setObjectName(QStringLiteral("mealKcal"));
    top->addWidget(kcal);
    column->addLayout(top);
    // An empty meal gets this line in place of food rows, since the loop below then adds nothing.
    if (slot.foods.isEmpty()) {
        QLabel *none = fitnesslook::label(
            QStringLiteral("No food added"), 13, QFont::Normal, ui::Theme::color(ui::Token::Hint), card);
        none->setObjectName(QStringLiteral("noFoodText"));
        column->addWidget(none);
    }
    for (const ScaledFood &food : slot.foods) {
        auto *row = new QHBoxLayout;
        // The weight comes before the name, as in "150g Rice", and the stretch of 1 pushes the
        // calories to the right edge.
        QLabel *what = fitnesslook::label(
            QString::number(food.grams) + QStringLiteral("g ") + food.name, 14, QFont::Normal, {}, card);
        what->setObjectName(QStringLiteral("foodLine"));
        row->addWidget(what, 1);
        row->addWidget(fitnesslook::label(QString::number(food.calories) + QStringLiteral(" kcal"), 13,
            QFont::Normal, ui::Theme::color(ui::Token::Label), card));
        column->addLayout(row);
    }
    return card;
}

void DietPlanResultScreen::resizeEvent(QResizeEvent *event)
{
    // The button is in no layout, so each change of size has to move it by hand.
    QWidget::resizeEvent(event);
    placeButton();
}

void DietPlanResultScreen::placeButton()
{
    // There is no floating button on a saved plan, yet resize events still arrive here.
    if (!m_save)
        return;
    const QSize size = m_save->sizeHint();
    // Measured from the bottom right corner: in a screen 400 wide, a button 180 wide starts at 220
    // less the padding.
    m_save->setGeometry(width() - size.width() - ui::pad::Xl, height() - size.height() - ui::pad::Xl,
        size.width(), size.height());
    // The page is a sibling that fills the screen, so the button has to be on top of it to be seen
    // and clicked.
    m_save->raise();
}

// --- Save and delete ---------------------------------------------------------------------

QCoro::Task<> DietPlanResultScreen::_showSaveDialog()
{
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(
        QStringLiteral("saveDietPlanDialog"), QStringLiteral("Save Diet Plan"), &column);
    auto *field = new ui::TextField(QStringLiteral("planNameField"), QString(), dialog);
    field->setHint(QStringLiteral("Plan Name (e.g. Bulk Day 1)"));
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = fitnesslook::textButton(QStringLiteral("cancelSaveButton"),
        QStringLiteral("Cancel"), ui::Theme::color(ui::Token::Label), dialog);
    auto *save = new ui::PrimaryButton(QStringLiteral("confirmSaveButton"), QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Closes without a value, which the code after the wait reads as an empty name and so as a
    // cancel. The dialog is the context object, so the connection ends with it.
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });
    connect(save, &QAbstractButton::clicked, dialog, [dialog, field] {
        const QString name = field->text().trimmed();
        if (!name.isEmpty()) // a name of blanks only: the dialog stays
            ui::closeModal(dialog, name);
    });

    QPointer<DietPlanResultScreen> self(this);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("saveDietPlanModal");
    options.maxWidth = 460;
    field->lineEdit()->setFocus();
    const QVariant name = co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
    // The order matters: the screen may have been destroyed while the dialog was open, and
    // _savePlan() reads its members.
    if (!self || name.toString().isEmpty())
        co_return;
    co_await _savePlan(name.toString());
}

// The name is taken by value so that the coroutine owns its copy, whatever becomes of the caller's
// string. Errors are caught here and shown, not passed on to the awaiting dialog coroutine.
QCoro::Task<> DietPlanResultScreen::_savePlan(QString name)
{
    QPointer<DietPlanResultScreen> self(this);
    QString failure;
    try {
        LocalBox *box = SavedDietPlans::ensureBoxOpen(localStore());
        SavedDietPlan plan;
        plan.name = name;
        // The fixed English locale keeps the month names the same on every system; the fifth of
        // March is stored as "05 Mar" and the year.
        plan.date = QLocale(QLocale::English).toString(Clock::today(), QStringLiteral("dd MMM yyyy"));
        plan.targetCalories = targetCalories;
        plan.dietType = dietType;
        for (const MealSlot &slot : meals)
            plan.meals.append(diet::toSaved(slot));
        // The plan is added only once it is complete, so an exception while its meals are
        // converted leaves no partial entry in the box.
        box->add(QVariant::fromValue(plan));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        // The log line is written whether or not the screen still exists; the snack bar needs it
        // as its anchor.
        qWarning().noquote() << QStringLiteral("❌ Save plan error: ") + failure;
        if (self)
            memberlook::snack(this, QStringLiteral("Failed to save plan: ") + failure, true,
                QStringLiteral("savePlanErrorSnackBar"));
        co_return;
    }
    if (self)
        showSuccessDialog(this,
            QStringLiteral("'") + name + QStringLiteral("' has been saved to your local storage."),
            QStringLiteral("Plan Saved"), std::chrono::seconds(2));
}

QCoro::Task<> DietPlanResultScreen::_deletePlan()
{
    QPointer<DietPlanResultScreen> self(this);
    ui::ConfirmDialog confirm;
    confirm.title = QStringLiteral("Delete Plan?");
    confirm.text = QStringLiteral("Are you sure you want to remove this saved plan?");
    confirm.confirmText = QStringLiteral("Delete");
    confirm.cancelText = QStringLiteral("Cancel");
    confirm.destructive = true;
    confirm.objectName = QStringLiteral("deletePlanDialog");
    const bool yes = co_await ui::OverlayManager::of(this)->confirm(confirm);
    // The self test has to come first, because planKey is a member. Without a key there is no
    // entry to name, so the coroutine ends with nothing removed.
    if (!self || !yes || !planKey)
        co_return;
    QString failure;
    try {
        // Nothing from here on suspends, so the check above still covers the uses of this below.
        SavedDietPlans::ensureBoxOpen(localStore())->remove(*planKey);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("❌ Delete plan error: ") + failure;
        memberlook::snack(this, QStringLiteral("Failed to delete plan: ") + failure, true,
            QStringLiteral("deletePlanErrorSnackBar"));
        co_return;
    }
    // The screen is left only after the removal went through; a failure returns earlier and keeps
    // the plan in view.
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop();
}
