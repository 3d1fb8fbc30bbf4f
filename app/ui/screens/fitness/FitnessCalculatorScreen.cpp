/*
 * Runs a three-step wizard page that gathers a person's data and ends by opening the results page.
 * Each step is a card in a stacked widget whose index equals the step number; _showStep switches
 * cards and keeps header and buttons in line. Clicking a picker tile writes one member value and
 * calls _refresh, which derives the look of the tiles from those values, while text fields are
 * read only at the end. Next validates the current step and moves on; on the last step it copies
 * the inputs, asks for consent to the health disclaimer, and pushes the results page only after a
 * "true" answer.
 */
#include "ui/screens/fitness/FitnessCalculatorScreen.h"

#include "models/DietPlan.h"
#include "models/FitnessFigures.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/fitness/FitnessLook.h"
#include "ui/screens/fitness/FitnessResultsScreen.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/theme/Theme.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// One row of the activity picker. The multiplier doubles as the identity of its tile: a click
// stores it, and _refresh finds the chosen tile by comparing it, so no two rows may share one.
struct ActivityLevel
{
    // UTF-8 text. With its blanks removed it also ends the tile's object name, e.g. "Lightly
    // Active" gives "activityTileLightlyActive", so rewording a label renames the tile.
    const char *label;
    const char *subtitle;
    double multiplier;
};

// One row has to equal the initial _activityFactor of 1.2 exactly, or the page would open with no
// activity tile marked.
const ActivityLevel kActivityLevels[] = {
    { "Sedentary", "Little to no exercise", 1.2 },
    { "Lightly Active", "1–3 workouts / week", 1.375 },
    { "Moderately Active", "3–5 workouts / week", 1.55 },
    { "Very Active", "6–7 workouts / week", 1.725 },
    { "Athlete", "Physical job or 2x/day training", 1.9 },
};

// One row of the weekly target picker. The label is only shown; the kg value is what gets stored,
// compared and put into the object name.
struct WeeklyTarget
{
    const char *label;
    double kg;
};

// Values must still differ after rounding to two decimals, because that text names the tile and
// decides which one is marked. The initial target of 0.5 matches the second row.
const WeeklyTarget kWeeklyTargets[]
    = { { "0.25 kg", 0.25 }, { "0.5 kg", 0.50 }, { "0.75 kg", 0.75 }, { "1 kg", 1.00 } };

// Indexed by step number without a bounds check, so it needs an entry for each segment that
// _buildProgressHeader creates.
const char *const kStepTitles[] = { "About You", "Lifestyle", "Goal" };

// Gives a fixed form for names and comparisons: 0.5 becomes "0.50" and 1 becomes "1.00", with a
// point as separator whatever the locale.
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// One segment of the progress header: icon (a check mark once done), title, 4 px bar.
class StepSegment : public QWidget
{
public:
    // The index must be 0 to 2, since painting uses it to look up both the title and the icon.
    StepSegment(int index, QWidget *parent) : QWidget(parent), m_index(index)
    {
        setObjectName(QStringLiteral("stepSegment%1").arg(index));
        setMinimumHeight(44);
    }
    // Takes the wizard's current step, not this segment's own; every segment gets the same number
    // and works out its state from its index.
    void setStep(int step)
    {
        m_step = step;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With step 1 current, segment 0 is done and shows the check mark, segment 1 is lit with
        // its own icon, and segment 2 stays in the hint colour.
        const bool done = m_index < m_step;
        const bool lit = m_index <= m_step;
        const QColor colour = lit ? ui::Theme::color(ui::Token::Primary) : ui::Theme::color(ui::Token::Hint);
        static const ui::Icon icons[] = { ui::Icon::Person, ui::Icon::Flame, ui::Icon::Flag };
        ui::paintIcon(p, QRectF(0, 6, 20, 20), done ? ui::Icon::Check : icons[m_index], colour);
        // Bold marks only the current step; finished ones go back to normal weight. The same font
        // object must measure the elided title below, or the cut would come at the wrong place.
        QFont font = ui::Theme::font(13, m_index == m_step ? QFont::Bold : QFont::Normal);
        p.setFont(font);
        p.setPen(lit ? ui::Theme::color(ui::Token::OnSurface) : ui::Theme::color(ui::Token::Hint));
        // Starts 6 px after the 20 px icon and ends 4 px before the right edge: 26 + (width - 30)
        // = width - 4.
        const QRect textBox(26, 0, width() - 30, 32);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(
                QString::fromUtf8(kStepTitles[m_index]), Qt::ElideRight, textBox.width()));
        // Tied to the bottom edge: at the minimum height of 44 it covers 38 to 42. The 6 px left
        // free on the right keep it apart from the next segment's bar.
        const QRectF bar(0, height() - 6, width() - 6, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::color(ui::Token::InputFill));
        p.drawRoundedRect(bar, 2, 2);
        // A bar is either full or empty. The accent covers the whole track as soon as the step is
        // reached, so there is no partial progress within a step.
        if (lit) {
            p.setBrush(colour);
            p.drawRoundedRect(bar, 2, 2);
        }
    }

private:
    int m_index;
    int m_step = 0;
};

} // namespace

namespace fitness_calculator_screen {

// Builds the dialog body without a parent, so the caller has to pass it on to an owner, as
// _calculateAndNavigate does with showDialog.
QWidget *disclaimerContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("healthDisclaimerContent"));
    content->setMinimumWidth(360);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::L);
    column->setSpacing(ui::pad::M);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(ui::pad::S);
    auto *icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("healthDisclaimerIcon"));
    icon->setPixmap(ui::iconPixmap(ui::Icon::Info, 24, ui::Theme::color(ui::Token::Primary), 2));
    titleRow->addWidget(icon);
    QLabel *title = fitnesslook::label(QStringLiteral("Health Disclaimer"), 19, QFont::DemiBold, {}, content);
    title->setObjectName(QStringLiteral("healthDisclaimerTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    QLabel *text
        = fitnesslook::label(QStringLiteral("This calculator provides general estimates for BMI, BMR, "
                                            "and Body Fat. These results cannot guarantee 100% medical "
                                            "accuracy and are for informational purposes only. Please "
                                            "consult a health professional for personalized medical "
                                            "advice."),
            14, QFont::Normal, ui::Theme::color(ui::Token::Label), content);
    text->setObjectName(QStringLiteral("healthDisclaimerText"));
    // Without wrapping, the label would ask for the width of the whole paragraph on one line, far
    // beyond the dialog's maximum of 480.
    text->setWordWrap(true);
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *understand
        = new ui::PrimaryButton(QStringLiteral("understandButton"), QStringLiteral("I Understand"), content);
    // The content is also the connection's context object, so the connection ends with it and the
    // captured pointer is not used after its deletion. The value true is what the waiting
    // _calculateAndNavigate tests for.
    QObject::connect(
        understand, &QAbstractButton::clicked, content, [content] { ui::closeModal(content, true); });
    buttons->addWidget(understand);
    column->addLayout(buttons);
    return content;
}

ui::ModalOptions disclaimerOptions()
{
    ui::ModalOptions options;
    options.objectName = QStringLiteral("healthDisclaimerDialog");
    options.maxWidth = 480;
    return options;
}

} // namespace fitness_calculator_screen

// The order matters: _showStep uses the header, the stack with its first card, and both navigation
// buttons, so all of them must exist before it is called.
FitnessCalculatorScreen::FitnessCalculatorScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fitnessCalculatorScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("calculatorPage"), QStringLiteral("Macro Calculator"), true, this);
    outer->addWidget(m_page, 1);

    m_header = _buildProgressHeader();
    m_page->column()->addWidget(m_header);
    m_steps = new QStackedWidget;
    m_steps->setObjectName(QStringLiteral("calculatorSteps"));
    // Step 0 has to go in first, because a card's position in the stack is its step number.
    m_steps->addWidget(_buildStepCard(0));
    m_page->column()->addWidget(m_steps);
    outer->addWidget(_buildNavBar());
    // Brings the fresh widgets to their starting state: Back hidden, the forward button reading
    // "Continue", and segment 0 lit.
    _showStep(0);
    // Only the first step is seen when the page opens: the other two, with their many tiles,
    // are built in the next turn, so that styling and measuring them does not hold up the
    // opening. Anything that needs them sooner builds them then.
    shellpages::inNextTurn(this, [this] { _ensureAllSteps(); });
}

// The number of cards already in the stack is also the next step to build: with one card it builds
// step 1, then step 2. Once three exist it does nothing, so it can be called repeatedly and no
// step is built twice.
void FitnessCalculatorScreen::_ensureAllSteps()
{
    while (m_steps->count() < 3)
        m_steps->addWidget(_buildStepCard(m_steps->count()));
}

// --- Steps -------------------------------------------------------------------------------

void FitnessCalculatorScreen::_next()
{
    // A failed check leaves the wizard where it is; the fields have shown their messages by then.
    if (!_validateCurrentStep())
        return;
    // From step 2 there is no further card, so the calculation starts instead. Its task is
    // discarded because the coroutine runs on by itself, and _step stays at 2, which is where the
    // user returns to from the results.
    if (_step < 2)
        _showStep(_step + 1);
    else
        (void)_calculateAndNavigate();
}

void FitnessCalculatorScreen::_back()
{
    // Going back skips validation and loses nothing, since the cards and their fields stay alive
    // in the stack. On step 0 the call has no effect.
    if (_step > 0)
        _showStep(_step - 1);
}

bool FitnessCalculatorScreen::_validateCurrentStep()
{
    if (_step == 0) {
        bool ok = true;
        // validate() stands to the left of &&, so it runs for each field even after one has
        // failed. Swapping the operands would stop at the first empty field and leave the others
        // unmarked.
        for (ui::TextField *field : { _nameCtrl, _ageCtrl, _heightCtrl, _weightCtrl })
            ok = field->validate() && ok; // every empty field shows its text
        return ok;
    }
    // Step 1 has no form; the form of step 2 has no required field.
    return true;
}

// The one place that changes the current step. Callers pass 0 to 2; validation is the business of
// _next, not of this method.
void FitnessCalculatorScreen::_showStep(int step)
{
    // The deferred build may not have run yet. Without this call the stack would have no card at
    // the new index and would go on showing the old one.
    if (step > 0)
        _ensureAllSteps();
    _step = step;
    m_steps->setCurrentIndex(step);
    QWidget *card = m_steps->currentWidget();
    if (ui::Animation::enabled()) {
        // The new card fades in while it slides in from 3 % of its width to the right.
        ui::Animation::fadeIn(card, 250);
        // The slide ends at the position the card already has, so the layout stays right
        // afterwards. The offset is whole pixels: a card 600 wide starts 18 px to the right.
        const QPoint at = card->pos();
        ui::Animation::slide(card, at + QPoint(card->width() * 3 / 100, 0), at, 250);
    }
    m_backButton->setVisible(step > 0);
    m_nextButton->setText(step < 2 ? QStringLiteral("Continue") : QStringLiteral("Calculate Results"));
    // StepSegment declares no Q_OBJECT of its own, so this search relies on the header having no
    // child widgets other than segments.
    for (StepSegment *segment : m_header->findChildren<StepSegment *>())
        segment->setStep(step);
}

// Reads the form first and waits afterwards, so the results match what was entered when the button
// was pressed. It needs the waist and neck fields, which exist because step 2 cannot be shown
// before it is built.
QCoro::Task<> FitnessCalculatorScreen::_calculateAndNavigate()
{
    fitness::FitnessInputs in;
    in.name = _nameCtrl->text(); // as typed
    in.age = member_form_screen::asInt(_ageCtrl->text()); // 25.5 is no whole number: 0
    // Where readNumber yields no value the figure becomes 0. The validators only rule out empty
    // required fields, so FitnessInputs can still carry zeros.
    in.heightCm = diet::readNumber(_heightCtrl->text()).value_or(0);
    in.weightKg = diet::readNumber(_weightCtrl->text()).value_or(0);
    in.gender = _gender;
    in.waistCm = diet::readNumber(_waistCtrl->text()).value_or(0);
    in.neckCm = diet::readNumber(_neckCtrl->text()).value_or(0);
    in.activityFactor = _activityFactor;
    in.goal = _goal;
    // Passed on for every goal, even "Maintain Weight", where the picker is hidden and the value
    // is simply the last one chosen or the initial 0.5.
    in.weeklyTargetKg = _weeklyTargetKg;

    // The page can be destroyed while the dialog is open. The inputs live in the coroutine itself,
    // but members and `this` may be used after the wait only if this pointer is still set.
    QPointer<FitnessCalculatorScreen> self(this);
    const QVariant answer = co_await ui::OverlayManager::of(this)->showDialog(
        fitness_calculator_screen::disclaimerContent(), fitness_calculator_screen::disclaimerOptions());
    // The pointer is tested first. An answer that does not convert to true counts as a refusal and
    // leaves the wizard unchanged on its last step.
    if (!self || answer.toBool() != true)
        co_return;
    if (ui::Navigator *nav = ui::Navigator::of(this))
        co_await nav->push(new FitnessResultsScreen(in, nav->pageHost()));
}

// --- Page parts --------------------------------------------------------------------------

QWidget *FitnessCalculatorScreen::_buildProgressHeader()
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("progressHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, ui::pad::S);
    row->setSpacing(ui::pad::S);
    // Equal stretch gives the three segments the same width whatever the length of their titles.
    for (int i = 0; i < 3; ++i)
        row->addWidget(new StepSegment(i, header), 1);
    return header;
}

QLabel *FitnessCalculatorScreen::_sectionLabel(const QString &text)
{
    QLabel *label = fitnesslook::label(text, 14, QFont::DemiBold, ui::Theme::color(ui::Token::Label));
    label->setWordWrap(true);
    return label;
}

// The defaults describe the commonest case, a required number field with another one below it. The
// field has no parent until the caller adds it to a card's layout.
ui::TextField *FitnessCalculatorScreen::_buildTextField(
    const char *objectName, const QString &label, bool isNumber, bool last, bool required)
{
    auto *field = new ui::TextField(
        QLatin1String(objectName), required ? label : label + QStringLiteral(" (optional)"));
    field->setInputKind(isNumber ? ui::TextField::InputKind::Number : ui::TextField::InputKind::Name);
    // A number field takes typed or pasted text only as the number it means.
    if (isNumber)
        field->setInputFilter(ui::InputFilter::decimalNumber());
    if (required) // a text of blanks counts as filled; numbers are not checked here
        field->setValidator(
            [](const QString &text) { return text.isEmpty() ? QStringLiteral("Required") : QString(); });
    // Extra space below the field, on top of the column's own spacing; the last field of a group
    // goes without it.
    if (!last)
        field->setContentsMargins(0, 0, 0, ui::pad::S);
    return field;
}

// Creates one step's card and sets the members that point into it. Call it once per step: a second
// call would redirect the field pointers and append a second set of tiles to the lists _refresh
// walks through.
QWidget *FitnessCalculatorScreen::_buildStepCard(int step)
{
    // Filled in by paddedCard with the card's own layout, so widgets added to it become children
    // of the card.
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(QStringLiteral("stepCard%1").arg(step), &column, 20);
    column->setSpacing(ui::pad::M);
    if (step == 0) {
        column->addWidget(_sectionLabel(QStringLiteral("Tell us about yourself")));
        _nameCtrl = _buildTextField("nameField", QStringLiteral("Name"), false);
        _nameCtrl->setLeadingIcon(ui::Icon::Person);
        _ageCtrl = _buildTextField("ageField", QStringLiteral("Age"));
        _ageCtrl->setLeadingIcon(ui::Icon::Calendar);
        _heightCtrl = _buildTextField("heightField", QStringLiteral("Height (cm)"));
        _heightCtrl->setLeadingIcon(ui::Icon::Chart);
        _weightCtrl = _buildTextField("weightField", QStringLiteral("Weight (kg)"), true, true);
        _weightCtrl->setLeadingIcon(ui::Icon::Dumbbell);
        column->addWidget(_nameCtrl);
        column->addWidget(_ageCtrl);
        column->addWidget(_buildGenderPicker());
        column->addWidget(_heightCtrl);
        column->addWidget(_weightCtrl);
    } else if (step == 1) {
        column->addWidget(_sectionLabel(QStringLiteral("How active is your day-to-day?")));
        column->addWidget(_buildActivityPicker());
    } else {
        column->addWidget(_sectionLabel(QStringLiteral("Optional — for a more accurate body-fat estimate")));
        _waistCtrl = _buildTextField("waistField", QStringLiteral("Waist (cm)"), true, false, false);
        _neckCtrl = _buildTextField("neckField", QStringLiteral("Neck (cm)"), true, true, false);
        column->addWidget(_waistCtrl);
        column->addWidget(_neckCtrl);
        column->addWidget(_sectionLabel(QStringLiteral("Your goal")));
        column->addWidget(_buildGoalPicker());
        // Added to the card before _refresh runs, because making a widget visible while it has no
        // parent would open it as a separate window.
        m_weekly = _buildWeeklyTargetPicker();
        column->addWidget(m_weekly);
    }
    column->addStretch(1);
    // New tiles carry no mark yet. This applies the stored values to them, so a card first appears
    // with "Male", "Sedentary" or "Maintain Weight" already chosen, and with the weekly picker
    // hidden.
    _refresh();
    return card;
}

// Builds the tile shared by all four pickers. It knows nothing of the value it stands for: the
// caller connects the click and records the tile with its value in a list. An empty glyph or
// subtitle adds no label at all.
ui::Card *FitnessCalculatorScreen::_pillOption(
    const QString &objectName, const QString &title, const QString &subtitle, const QString &glyph)
{
    QVBoxLayout *column = nullptr;
    ui::Card *tile = fitnesslook::paddedCard(objectName, &column, 12);
    tile->setClickable(true);
    tile->setCursor(Qt::PointingHandCursor);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    if (!glyph.isEmpty()) {
        QLabel *mark = fitnesslook::label(glyph, 16, QFont::Bold, ui::Theme::color(ui::Token::Primary), tile);
        // _refresh looks the label up by this name to swap the circle on activity tiles; changing
        // it here alone would leave those circles empty for good.
        mark->setObjectName(QStringLiteral("tileGlyph"));
        row->addWidget(mark);
    }
    QLabel *name = fitnesslook::label(title, 14, QFont::DemiBold, {}, tile);
    name->setObjectName(QStringLiteral("tileTitle"));
    row->addWidget(name, 1);
    column->addLayout(row);
    if (!subtitle.isEmpty())
        column->addWidget(
            fitnesslook::label(subtitle, 12, QFont::Normal, ui::Theme::color(ui::Token::Label), tile));
    return tile;
}

QWidget *FitnessCalculatorScreen::_buildGenderPicker()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    const QPair<QString, QString> genders[] = { { QStringLiteral("Male"), QStringLiteral("♂") },
        { QStringLiteral("Female"), QStringLiteral("♀") } };
    for (const auto &[gender, symbol] : genders) {
        ui::Card *pill = _pillOption(QStringLiteral("genderPill") + gender, gender, {}, symbol);
        // The gender is captured by value, since the array it comes from is gone by the time of a
        // click. The handler sets the value and leaves the marking of both tiles to _refresh.
        connect(pill, &ui::Card::clicked, this, [this, gender] {
            _gender = gender;
            _refresh();
        });
        m_genderTiles.append({ pill, gender });
        row->addWidget(pill, 1);
    }
    return box;
}

QWidget *FitnessCalculatorScreen::_buildActivityPicker()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::pad::S);
    for (const ActivityLevel &level : kActivityLevels) {
        const QString label = QString::fromUtf8(level.label);
        // remove() edits a string in place, so it works on a copy and the visible label keeps its
        // blanks.
        ui::Card *tile = _pillOption(QStringLiteral("activityTile") + QString(label).remove(QLatin1Char(' ')),
            label, QString::fromUtf8(level.subtitle), QStringLiteral("○"));
        const double multiplier = level.multiplier;
        connect(tile, &ui::Card::clicked, this, [this, multiplier] {
            _activityFactor = multiplier;
            _refresh();
        });
        // Stores the very number the click handler assigns, which is what makes the exact
        // comparison in _refresh work.
        m_activityTiles.append({ tile, multiplier });
        column->addWidget(tile);
    }
    return box;
}

QWidget *FitnessCalculatorScreen::_buildGoalPicker()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // These texts are at once caption, stored value and part of the object name. "Maintain Weight"
    // must stay identical to the header's initial value and to the text _refresh compares with.
    const QPair<QString, QString> goals[] = { { QStringLiteral("Lose Fat"), QStringLiteral("↘") },
        { QStringLiteral("Maintain Weight"), QStringLiteral("→") },
        { QStringLiteral("Gain Muscle"), QStringLiteral("↗") } };
    for (const auto &[goal, trend] : goals) {
        ui::Card *tile = _pillOption(
            QStringLiteral("goalTile") + QString(goal).remove(QLatin1Char(' ')), goal, {}, trend);
        connect(tile, &ui::Card::clicked, this, [this, goal] {
            _goal = goal; // the weekly target stays as it was
            _refresh();
        });
        m_goalTiles.append({ tile, goal });
        row->addWidget(tile, 1);
    }
    return box;
}

QWidget *FitnessCalculatorScreen::_buildWeeklyTargetPicker()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("weeklyTargetPicker"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_sectionLabel(QStringLiteral("Weekly target")));
    auto *row = new QHBoxLayout;
    for (const WeeklyTarget &target : kWeeklyTargets) {
        const QString label = QString::fromUtf8(target.label);
        // Named after the number instead of the label, e.g. "weeklyTile0.25" or "weeklyTile1.00".
        ui::Card *tile = _pillOption(QStringLiteral("weeklyTile") + twoDecimals(target.kg), label, {}, {});
        const double kg = target.kg;
        connect(tile, &ui::Card::clicked, this, [this, kg] {
            _weeklyTargetKg = kg;
            _refresh();
        });
        m_weeklyTiles.append({ tile, kg });
        row->addWidget(tile, 1);
    }
    column->addLayout(row);
    return box;
}

// The constructor adds this bar beside the scroll page, not inside it, so the buttons stay in view
// while a long step scrolls.
QWidget *FitnessCalculatorScreen::_buildNavBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("calculatorNavBar"));
    // Needed for the palette colour below to be painted; a plain QWidget otherwise leaves its
    // background to its parent.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Surface));
    bar->setPalette(pal);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(ui::pad::Page, ui::pad::M, ui::pad::Page, ui::pad::M);
    row->setSpacing(ui::pad::M);
    m_backButton = new ui::OutlinedButton(QStringLiteral("wizardBackButton"), QStringLiteral("Back"), bar);
    m_nextButton = new ui::PrimaryButton(QStringLiteral("wizardNextButton"), QStringLiteral("Continue"), bar);
    connect(m_backButton, &QAbstractButton::clicked, this, &FitnessCalculatorScreen::_back);
    connect(m_nextButton, &QAbstractButton::clicked, this, &FitnessCalculatorScreen::_next);
    // Back and Next share the width 1 to 2. On step 0 Back is hidden and takes no room, so Next
    // fills the whole row.
    row->addWidget(m_backButton, 1);
    row->addWidget(m_nextButton, 2);
    return bar;
}

// Brings all tiles in line with the stored values, so handlers need not unmark the previous
// choice. It may run at any time: steps not yet built have empty lists and a null m_weekly.
void FitnessCalculatorScreen::_refresh()
{
    for (const auto &[tile, gender] : std::as_const(m_genderTiles))
        fitnesslook::setChosen(tile, gender == _gender);
    for (const auto &[tile, multiplier] : std::as_const(m_activityTiles)) {
        // Exact comparison of doubles holds here because both sides are copies of the same table
        // value or the equal literal 1.2; a computed factor might match no tile.
        const bool chosen = multiplier == _activityFactor;
        fitnesslook::setChosen(tile, chosen);
        if (QLabel *mark = tile->findChild<QLabel *>(QStringLiteral("tileGlyph")))
            mark->setText(chosen ? QStringLiteral("◉") : QStringLiteral("○"));
    }
    for (const auto &[tile, goal] : std::as_const(m_goalTiles))
        fitnesslook::setChosen(tile, goal == _goal);
    for (const auto &[tile, kg] : std::as_const(m_weeklyTiles))
        fitnesslook::setChosen(tile, twoDecimals(kg) == twoDecimals(_weeklyTargetKg));
    // Maintaining weight has no weekly rate to choose, so the picker is hidden for it; the two
    // other goals show it again with the earlier choice still marked.
    if (m_weekly)
        m_weekly->setVisible(_goal != QLatin1String("Maintain Weight"));
}
