/*
 * Builds the diet planner page and keeps the day's meal slots behind it. The catalogue of combos
 * is read on a worker thread while a spinner shows, and then the page with the targets, choices
 * and allergies takes its place. "Generate Plan" turns the typed targets into _mealSlots, and
 * choosing a combo or removing a food edits that list. After such a change _rebuildSlots draws the
 * cards anew from the list, so the list is the state and the widgets merely mirror it. The pickers
 * and the catalogue reading are coroutines, so the screen or its slots may have changed by the
 * time they resume.
 */
#include "ui/screens/fitness/DietPlanScreen.h"

#include "system/Workers.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/fitness/DietPlanResultScreen.h"
#include "ui/screens/fitness/FitnessLook.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/StagedMaker.h"
#include "utils/AppAssets.h"

#include <QCheckBox>
#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Combo cards made in the turn the picker opens: about what its view shows.
constexpr int kFirstComboCards = 3;

const QString kComboAsset = QStringLiteral("data/combos.json");

// The targets' starting values; "Generate Plan" takes them for a text that is not a number.
constexpr double kStartProtein = 150;
constexpr double kStartCarbs = 200;
constexpr double kStartFat = 65;

// Energy of the three macros in kcal, at 4 per gram of protein or carbs and 9 per gram of fat. The
// rounding is done once, on the sum: 150, 200 and 65 g give 600 + 800 + 585 = 1985.
qint64 slotCalories(double protein, double carbs, double fat)
{
    return diet::roundHalfAway(4 * protein + 4 * carbs + 9 * fat);
}

// The fixed format keeps the decimal even for whole numbers, so 30 shows as "30.0".
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// What the worker hands back to the UI thread. A failure travels as text beside an empty list, so
// the coroutine has no exception to handle after its await.
struct CombosRead
{
    QList<DietCombo> combos;
    QString error; // empty when read
};

} // namespace

DietPlanScreen::DietPlanScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dietPlanScreen"));
    // The stack's order matters: the spinner goes in first as index 0 and the page second as index
    // 1, and _loadCombos switches to 1 by number.
    m_stack = new QStackedLayout(this);

    // While the catalogue loads: only a centred spinner on the dark background.
    auto *loading = new QWidget(this);
    loading->setObjectName(QStringLiteral("dietPlanLoading"));
    loading->setAutoFillBackground(true);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ui::Spinner(QStringLiteral("dietPlanSpinner")), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    m_page
        = new pageparts::ScrollPage(QStringLiteral("dietPlanPage"), QStringLiteral("Diet Plan"), true, this);
    m_page->column()->addWidget(_buildConfigSection());
    auto *slots = new QWidget;
    slots->setObjectName(QStringLiteral("dietPlanSlots"));
    // Stays empty until the first "Generate Plan"; _rebuildSlots owns its contents and clears them
    // on every run.
    m_slotColumn = new QVBoxLayout(slots);
    m_slotColumn->setContentsMargins(0, 0, 0, 0);
    m_slotColumn->setSpacing(ui::pad::M);
    m_page->column()->addWidget(slots);
    m_stack->addWidget(m_page);
    // The catalogue is started after the stack is complete, because the coroutine runs inside this
    // call up to its first suspension and later switches to the page added above.
    m_stack->setCurrentIndex(0);

    (void)_loadCombos();
}

// --- Rules -------------------------------------------------------------------------------

qint64 DietPlanScreen::_calculatedCalories(const QString &protein, const QString &carbs, const QString &fat)
{
    // An unread text adds nothing, so the total follows the typing: an empty protein field beside
    // 200 and 65 gives 800 + 585 = 1385.
    return slotCalories(diet::readNumber(protein).value_or(0), diet::readNumber(carbs).value_or(0),
        diet::readNumber(fat).value_or(0));
}

// Two ways to split the day. With workout meals, fixed shares of the macros are handed out and the
// calories of a slot follow from its own grams; without them, the day's calories are divided in
// whole numbers and the macros evenly. The slot names made here are also what _combosFor looks up
// in the catalogue and what isWorkoutSlot tests, so renaming one affects both.
QList<MealSlot> DietPlanScreen::_slotsFor(const QString &protein, const QString &carbs, const QString &fat,
    bool includeWorkoutMeals, int mealsPerDay)
{
    const double p = diet::readNumber(protein).value_or(kStartProtein);
    const double c = diet::readNumber(carbs).value_or(kStartCarbs);
    const double f = diet::readNumber(fat).value_or(kStartFat);
    const qint64 total = _calculatedCalories(protein, carbs, fat);
    QList<MealSlot> slots;
    // Calories are rounded slot by slot here, so in the workout split the slot targets can differ
    // slightly in sum from the day's total.
    auto add = [&slots](const QString &name, double sp, double sc, double sf) {
        slots.append(MealSlot(name, slotCalories(sp, sc, sf), sp, sc, sf));
    };

    // The shares of each macro add up to one over the day: protein 0.15 + 0.25 + 0.60, carbs 0.20
    // + 0.30 + 0.50, fat 0.10 + 0.10 + 0.80. Changing one share means adjusting the others of that
    // macro.
    if (includeWorkoutMeals) {
        add(QStringLiteral("Pre Workout"), 0.15 * p, 0.20 * c, 0.10 * f);
        add(QStringLiteral("Post Workout"), 0.25 * p, 0.30 * c, 0.10 * f);
        // The main meals stand first because a short day takes names from the front: three meals a
        // day leave one regular slot, Breakfast.
        static const QStringList names { QStringLiteral("Breakfast"), QStringLiteral("Lunch"),
            QStringLiteral("Dinner"), QStringLiteral("Mid Morning"), QStringLiteral("Evening Snack") };
        // Two of the day's meals are the workout ones. The page offers 3 to 7 meals, so 1 to 5
        // regular slots remain and no name repeats. With 5 meals and 150/200/65 g, each of the
        // three regular slots gets 30 g protein, 33.3 g carbs and 17.3 g fat, about 409 kcal. For
        // zero or fewer the loop does not run, so nothing is divided by zero.
        const int regular = mealsPerDay - 2;
        for (int i = 0; i < regular; ++i)
            add(names.at(i % names.size()), 0.60 * p / regular, 0.50 * c / regular, 0.80 * f / regular);
        return slots;
    }

    QStringList names;
    // Names are listed in the order of the day, and this is the order of the cards. The default
    // covers 7, the largest choice on the page, so n below is never zero.
    switch (mealsPerDay) {
    case 3:
        names = { QStringLiteral("Breakfast"), QStringLiteral("Lunch"), QStringLiteral("Dinner") };
        break;
    case 4:
        names = { QStringLiteral("Breakfast"), QStringLiteral("Lunch"), QStringLiteral("Evening Snack"),
            QStringLiteral("Dinner") };
        break;
    case 5:
        names = { QStringLiteral("Breakfast"), QStringLiteral("Mid Morning"), QStringLiteral("Lunch"),
            QStringLiteral("Evening Snack"), QStringLiteral("Dinner") };
        break;
    case 6:
        names = { QStringLiteral("Wake Up"), QStringLiteral("Breakfast"), QStringLiteral("Lunch"),
            QStringLiteral("Evening Snack"), QStringLiteral("Dinner"), QStringLiteral("Before Sleep") };
        break;
    default:
        names = { QStringLiteral("Wake Up"), QStringLiteral("Breakfast"), QStringLiteral("Mid Morning"),
            QStringLiteral("Lunch"), QStringLiteral("Evening Snack"), QStringLiteral("Dinner"),
            QStringLiteral("Before Sleep") };
        break;
    }
    // The slot targets add up to the day's exactly: the first `rest` slots take one more.
    const qint64 n = names.size();
    // Example: 1985 kcal over 7 slots gives a base of 283 and a rest of 4, so the first four slots
    // get 284 and the last three 283, which is 1136 + 849 = 1985.
    const qint64 base = total / n; // truncated toward zero
    qint64 rest = total % n;
    if (rest < 0)
        rest += n;
    // The macros are split evenly and left unrounded, as they are doubles: 150 g of protein over 5
    // slots is 30 g each.
    for (qint64 i = 0; i < n; ++i)
        slots.append(MealSlot(names.at(i), i < rest ? base + 1 : base, p / n, c / n, f / n));
    return slots;
}

// Goes by the food names alone: they are joined into one lower-case text, and a keyword counts
// wherever it appears in it, also inside a longer word, so "egg" finds "Boiled Eggs".
bool DietPlanScreen::_hasAllergen(const DietCombo &combo, const QStringList &allergens)
{
    if (allergens.isEmpty())
        return false;
    // The keys must be spelled like the entries of _allergenOptions, since the chips pass those
    // texts on; a name without an entry yields an empty list and filters nothing. Keywords have to
    // be lower case, because the food names are lowered before the search.
    static const QHash<QString, QStringList> keywords {
        { QStringLiteral("Lactose"),
            { QStringLiteral("paneer"), QStringLiteral("curd"), QStringLiteral("yogurt"),
                QStringLiteral("milk"), QStringLiteral("whey"), QStringLiteral("casein"),
                QStringLiteral("butter") } },
        { QStringLiteral("Gluten"),
            { QStringLiteral("roti"), QStringLiteral("bread"), QStringLiteral("pasta"),
                QStringLiteral("oats"), QStringLiteral("dalia"), QStringLiteral("naan"),
                QStringLiteral("kulcha"), QStringLiteral("pav") } },
        { QStringLiteral("Soy"),
            { QStringLiteral("soya"), QStringLiteral("tofu"), QStringLiteral("edamame") } },
        { QStringLiteral("Egg"), { QStringLiteral("egg") } },
        { QStringLiteral("Peanut"), { QStringLiteral("peanut") } },
        { QStringLiteral("Tree Nut"),
            { QStringLiteral("almond"), QStringLiteral("walnut"), QStringLiteral("cashew") } },
    };
    QStringList names;
    for (const ComboItem &item : combo.items)
        names.append(item.name.toLower());
    // The space between the names keeps a keyword from matching across the end of one food and the
    // start of the next.
    const QString foods = names.join(QLatin1Char(' '));
    for (const QString &allergy : allergens) {
        for (const QString &word : keywords.value(allergy)) {
            if (foods.contains(word))
                return true;
        }
    }
    return false;
}

// A combo must pass three tests: slot, diet and allergies. "Any" in a combo opens it to every
// slot, and "Both" on either side satisfies the diet test. A choice of "Veg" therefore gets combos
// marked "Veg" or "Both", while a choice of "Both" gets them all.
QList<DietCombo> DietPlanScreen::_combosFor(const QList<DietCombo> &combos, const QString &slotName,
    const QString &dietType, const QStringList &allergens)
{
    QList<DietCombo> out;
    for (const DietCombo &combo : combos) {
        const bool slotFits
            = combo.mealSlots.contains(slotName) || combo.mealSlots.contains(QStringLiteral("Any"));
        const bool dietFits = combo.dietType == QLatin1String("Both") || combo.dietType == dietType
            || dietType == QLatin1String("Both");
        if (slotFits && dietFits && !_hasAllergen(combo, allergens))
            out.append(combo);
    }
    return out;
}

// --- Catalogue ---------------------------------------------------------------------------

QCoro::Task<> DietPlanScreen::_loadCombos()
{
    // The screen can be destroyed while the file is being read, and the coroutine would then
    // resume with a dangling this. The guarded pointer is checked before any member is touched.
    QPointer<DietPlanScreen> self(this);
    // Read and converted off the UI thread; the worker touches nothing but the file.
    // (The future is a local: GCC 12 ends temporaries of a co_await expression too early.)
    QFuture<CombosRead> reading = QtConcurrent::run(Workers::pool(), []() -> CombosRead {
        // Exceptions derived from std::exception end here as text, whether they come from reading
        // the asset or from parsing it.
        try {
            return { diet::parseCombos(AppAssets::read(kComboAsset)), QString() };
        } catch (const std::exception &e) {
            return { {}, QString::fromUtf8(e.what()) };
        }
    });
    const CombosRead read = co_await reading;
    if (!self)
        co_return;
    // A failed reading is logged and the planner still opens. _combos stays empty, so slots can be
    // generated but the picker reports that no combos were found.
    if (read.error.isEmpty())
        _combos = read.combos;
    else
        qWarning().noquote() << QStringLiteral("Error loading combos.json: ") + read.error;
    // Flag and page are switched before the signal, so a receiver of loaded() finds isLoading()
    // false and the planner showing.
    _isLoading = false;
    m_stack->setCurrentIndex(1);
    Q_EMIT loaded();
}

// --- Page --------------------------------------------------------------------------------

QWidget *DietPlanScreen::_buildConfigSection()
{
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(QStringLiteral("dietConfigCard"), &column);
    column->setSpacing(ui::pad::M);

    auto *fields = new QHBoxLayout;
    // Makes one number field and puts it into the row with equal stretch. The start text is set
    // here, before textChanged is connected below.
    auto field = [&fields, card](const char *name, const QString &label, const QString &start) {
        auto *f = new ui::TextField(QLatin1String(name), label, card);
        f->setInputKind(ui::TextField::InputKind::Number);
        f->setInputFilter(ui::InputFilter::decimalNumber());
        f->setText(start);
        fields->addWidget(f, 1);
        return f;
    };
    // These texts repeat kStartProtein, kStartCarbs and kStartFat; a change to one has to be made
    // in both places.
    _proteinController = field("proteinField", QStringLiteral("Protein (g)"), QStringLiteral("150"));
    _carbsController = field("carbsField", QStringLiteral("Carbs (g)"), QStringLiteral("200"));
    _fatController = field("fatField", QStringLiteral("Fat (g)"), QStringLiteral("65"));
    // Connected after all three fields exist, because _updateTotal reads all of them whichever one
    // changed. It also writes to m_total, which is made just below, so no text may be changed in
    // between.
    for (ui::TextField *f : { _proteinController, _carbsController, _fatController })
        connect(f, &ui::TextField::textChanged, this, &DietPlanScreen::_updateTotal);
    column->addLayout(fields);

    // The figures follow what is typed: a figure of any size wraps inside its place.
    m_total = fitnesslook::dataLabel({}, 15, QFont::DemiBold, fitnesslook::accentBlue(), card, true);
    m_total->setObjectName(QStringLiteral("dietTotalText"));
    m_total->setAlignment(Qt::AlignCenter);
    column->addWidget(m_total);
    // The start texts were set before the connections, so the first total, 1985 kcal, has to be
    // asked for by hand.
    _updateTotal();

    auto *choices = new QHBoxLayout;
    auto *diet = new ui::DropDown(QStringLiteral("dietTypeDropDown"), QStringLiteral("Diet"), card);
    diet->setEntries({ { QStringLiteral("Veg"), QStringLiteral("Veg") },
        { QStringLiteral("Non-Veg"), QStringLiteral("Non-Veg") },
        { QStringLiteral("Both"), QStringLiteral("Both") } });
    diet->setValue(_dietType);
    // Read when a picker is opened and when the full plan is opened. Foods already chosen for a
    // slot are not filtered again.
    connect(diet, &ui::DropDown::valueChanged, this, [this](const QVariant &v) { _dietType = v.toString(); });
    auto *meals
        = new ui::DropDown(QStringLiteral("mealsPerDayDropDown"), QStringLiteral("Meals / Day"), card);
    QList<ui::DropDownEntry> mealEntries;
    for (int n = 3; n <= 7; ++n)
        mealEntries.append({ QString::number(n) + QStringLiteral(" Meals"), n });
    meals->setEntries(mealEntries);
    meals->setValue(_mealsPerDay);
    // Stored for the next "Generate Plan"; the slots on the page keep their number until then.
    connect(
        meals, &ui::DropDown::valueChanged, this, [this](const QVariant &v) { _mealsPerDay = v.toInt(); });
    choices->addWidget(diet, 1);
    choices->addWidget(meals, 1);
    column->addLayout(choices);

    m_workoutBox = new QCheckBox(QStringLiteral("Include Pre / Post Workout Meals"), card);
    m_workoutBox->setObjectName(QStringLiteral("workoutMealsCheck"));
    m_workoutBox->setCursor(Qt::PointingHandCursor);
    // Toggling regroups the cards that exist and makes no new slots; _slotsFor sees the new choice
    // at the next "Generate Plan".
    connect(m_workoutBox, &QCheckBox::toggled, this, [this](bool on) {
        _includeWorkoutMeals = on;
        _rebuildSlots(); // the headings follow the box at once
    });
    column->addWidget(m_workoutBox);

    column->addWidget(fitnesslook::label(QStringLiteral("Allergies (Optional):"), 13, QFont::DemiBold,
        ui::Theme::color(ui::Token::Label), card));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(ui::pad::S);
    for (const QString &allergy : _allergenOptions) {
        // The object name drops spaces, so "Tree Nut" becomes "allergyChipTreeNut". The removal
        // works on a copy, as the option itself is const and serves as the chip's label and filter
        // key.
        auto *chip = new ui::Chip(
            QStringLiteral("allergyChip") + QString(allergy).remove(QLatin1Char(' ')), allergy, card);
        chip->setFilterStyle(true);
        chip->setCheckable(true);
        // Keeps the list free of duplicates. The choice takes effect in the next picker opened,
        // not on foods already in a slot.
        connect(chip, &QAbstractButton::toggled, this, [this, allergy](bool on) {
            if (on && !_selectedAllergens.contains(allergy))
                _selectedAllergens.append(allergy);
            else if (!on)
                _selectedAllergens.removeAll(allergy);
        });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    auto *generate
        = new ui::PrimaryButton(QStringLiteral("generatePlanButton"), QStringLiteral("Generate Plan"), card);
    connect(generate, &QAbstractButton::clicked, this, &DietPlanScreen::_generateMealPlan);
    column->addWidget(generate);
    return card;
}

// Uses the same calculation as _generateMealPlan, so the figure shown is the day's target that the
// button would store for these texts.
void DietPlanScreen::_updateTotal()
{
    m_total->setText(QStringLiteral("Total: ")
        + QString::number(
            _calculatedCalories(_proteinController->text(), _carbsController->text(), _fatController->text()))
        + QStringLiteral(" kcal"));
}

// Replaces the whole slot list, which also drops the foods chosen so far. _targetCalories is fixed
// here together with the slots, so later typing changes the total on the page but not the plan
// already made.
void DietPlanScreen::_generateMealPlan()
{
    _targetCalories
        = _calculatedCalories(_proteinController->text(), _carbsController->text(), _fatController->text());
    _mealSlots = _slotsFor(_proteinController->text(), _carbsController->text(), _fatController->text(),
        _includeWorkoutMeals, _mealsPerDay);
    _rebuildSlots();
}

// Draws the whole column again instead of patching it. The cards hold positions in _mealSlots, and
// rebuilding after a change keeps those positions right. Before the first plan the list is empty
// and even the "Save & View Full Plan" button is left out.
void DietPlanScreen::_rebuildSlots()
{
    pageparts::clearLayout(m_slotColumn);
    if (_mealSlots.isEmpty())
        return;

    auto heading = [this](const char *name, const QString &text) {
        QLabel *h = fitnesslook::label(text, 13, QFont::Bold, ui::Theme::color(ui::Token::Label));
        h->setObjectName(QLatin1String(name));
        h->setContentsMargins(4, ui::pad::S, 0, 0);
        m_slotColumn->addWidget(h);
    };
    bool anyWorkout = false, anyRegular = false;
    // The conditional picks one of the two flags as the target of the assignment, so a single pass
    // finds out which kinds of slot exist.
    for (const MealSlot &slot : std::as_const(_mealSlots))
        (isWorkoutSlot(slot) ? anyWorkout : anyRegular) = true;
    // The box alone is not enough: when it is ticked after a plan without workout meals, there is
    // nothing to put under this heading and the list stays plain.
    if (_includeWorkoutMeals && anyWorkout) {
        heading("workoutHeading", QStringLiteral("WORKOUT NUTRITION (FLEXIBLE TIMING)"));
        for (int i = 0; i < _mealSlots.size(); ++i) {
            if (isWorkoutSlot(_mealSlots.at(i)))
                m_slotColumn->addWidget(_buildMealCard(i, true));
        }
        if (anyRegular)
            heading("regularHeading", QStringLiteral("REGULAR MEAL SCHEDULE"));
    }
    // Takes exactly the slots not shown above. With the box cleared, workout slots from an earlier
    // plan appear here as ordinary cards in list order, so none disappears.
    for (int i = 0; i < _mealSlots.size(); ++i) {
        if (!_includeWorkoutMeals || !isWorkoutSlot(_mealSlots.at(i)))
            m_slotColumn->addWidget(_buildMealCard(i, false));
    }

    auto *save = new ui::PrimaryButton(
        QStringLiteral("viewFullPlanButton"), QStringLiteral("Save & View Full Plan"));
    connect(save, &QAbstractButton::clicked, this, [this] { (void)_openResult(); });
    m_slotColumn->addWidget(save);
}

// Builds the card for one slot. The reference to the slot is used during the build alone; the
// click handlers capture positions and look the slot up again, since the list may be replaced
// while the card exists.
QWidget *DietPlanScreen::_buildMealCard(int index, bool workout)
{
    const MealSlot &slot = _mealSlots.at(index);
    QVBoxLayout *column = nullptr;
    ui::Card *card = fitnesslook::paddedCard(
        workout ? QStringLiteral("workoutMealCard") : QStringLiteral("mealCard"), &column, 14);
    card->setProperty("slotName", slot.name);
    const QColor accent = workout ? fitnesslook::workoutAccent() : ui::Theme::color(ui::Token::OnSurface);
    if (workout)
        card->setBorderColor(fitnesslook::workoutAccent());

    auto *top = new QHBoxLayout;
    if (workout) {
        auto *icon = new QLabel(card);
        icon->setPixmap(ui::iconPixmap(ui::Icon::Dumbbell, 18, accent, devicePixelRatioF()));
        top->addWidget(icon);
    }
    QLabel *name = fitnesslook::label(slot.name, 16, QFont::Bold, accent, card);
    name->setObjectName(QStringLiteral("mealName"));
    top->addWidget(name, 1);
    // The figure turns to the error colour once the chosen foods take the slot below zero
    // remaining calories; exactly on target still counts as fine.
    const QColor kcalColour = slot.remainingCalories() < 0 ? ui::Theme::color(ui::Token::Error)
                                                           : ui::Theme::color(ui::Token::Label);
    QLabel *kcal = fitnesslook::dataLabel(QString::number(slot.consumedCalories()) + QStringLiteral(" / ")
            + QString::number(slot.targetCalories) + QStringLiteral(" kcal"),
        14, QFont::DemiBold, kcalColour, card, true);
    kcal->setObjectName(QStringLiteral("mealKcal"));
    top->addWidget(kcal);
    column->addLayout(top);

    QLabel *macros = fitnesslook::dataLabel(QStringLiteral("P: ") + oneDecimal(slot.totalProtein())
            + QStringLiteral("g   C: ") + oneDecimal(slot.totalCarbs()) + QStringLiteral("g   F: ")
            + oneDecimal(slot.totalFat()) + QStringLiteral("g"),
        13, QFont::Normal, ui::Theme::color(ui::Token::Label), card, true);
    macros->setObjectName(QStringLiteral("mealMacros"));
    column->addWidget(macros);

    for (int f = 0; f < slot.foods.size(); ++f) {
        const ScaledFood &food = slot.foods.at(f);
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *foodName = fitnesslook::label(food.name, 14, QFont::Medium, {}, card);
        foodName->setObjectName(QStringLiteral("foodName"));
        texts->addWidget(foodName);
        texts->addWidget(fitnesslook::label(QString::number(food.calories) + QStringLiteral(" kcal"), 12,
            QFont::Normal, ui::Theme::color(ui::Token::Label), card));
        row->addLayout(texts, 1);
        QToolButton *remove = memberlook::glyphButton(QStringLiteral("removeFoodButton"), QStringLiteral("✕"),
            ui::Theme::color(ui::Token::Error), card);
        // The positions are checked again at the click. Removing a food moves the later ones up,
        // so the old food 1 becomes food 0, and the rebuild gives the remaining buttons their new
        // positions.
        connect(remove, &QToolButton::clicked, this, [this, index, f] {
            if (index < _mealSlots.size() && f < _mealSlots[index].foods.size()) {
                _mealSlots[index].foods.removeAt(f);
                _rebuildSlots();
            }
        });
        row->addWidget(remove);
        column->addLayout(row);
    }

    QPushButton *pick = fitnesslook::textButton(QStringLiteral("chooseComboButton"),
        slot.foods.isEmpty() ? QStringLiteral("Choose Meal Combo") : QStringLiteral("Swap Combo"),
        workout ? fitnesslook::workoutAccent() : QColor(), card);
    connect(pick, &QPushButton::clicked, this, [this, index] { (void)_openComboPicker(index); });
    column->addWidget(pick, 0, Qt::AlignLeft);
    return card;
}

// Offers the fitting combos in a bottom sheet and puts the chosen one, scaled, into the slot. The
// work has two halves around the await: the first uses copies taken at opening, the second checks
// that they still fit the screen.
QCoro::Task<> DietPlanScreen::_openComboPicker(int index)
{
    if (index >= _mealSlots.size())
        co_return;
    // Slot and offer are copied because the sheet stays open across turns of the event loop. The
    // answer is a position in this offer, so it has to be read against the same list even if the
    // filters change.
    const MealSlot slot = _mealSlots.at(index);
    const QList<DietCombo> offered = _combosFor(_combos, slot.name, _dietType, _selectedAllergens);

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("comboPicker"));
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::S);
    QLabel *title = fitnesslook::label(QStringLiteral("Select Combo for ") + slot.name, 18, QFont::Bold);
    title->setObjectName(QStringLiteral("comboPickerTitle"));
    outer->addWidget(title);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::pad::S);
    column->setAlignment(Qt::AlignTop);
    if (offered.isEmpty()) {
        QLabel *none = fitnesslook::label(QStringLiteral("No combos found for current filters."), 14,
            QFont::Normal, ui::Theme::color(ui::Token::Label));
        none->setObjectName(QStringLiteral("noCombosText"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    }
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
    QPointer<DietPlanScreen> self(this);
    ui::ModalOptions options;
    options.objectName = QStringLiteral("comboPickerSheet");
    options.heightFraction = 0.85;
    // The sheet is put into its layer before its first cards are made: moving a filled sheet
    // there styled and measured every card's labels once more.
    // (An answer given in advance takes the sheet away unseen.)
    const QPointer<QWidget> shownSheet(sheet);
    QCoro::Task<QVariant> shown = ui::OverlayManager::of(this)->showBottomSheet(sheet, options);
    // The cards come a few per turn: each has a line per food, and the picker opens with the
    // first ones instead of waiting for all.
    if (shownSheet) {
        // As a child of the sheet the maker goes away with it, and so does the layout it fills.
        // The offer and slot are captured by value, since the later cards are made after this
        // turn.
        auto *maker = new StagedMaker(sheet);
        maker->start(
            offered.size(),
            [offered, slot, column](qsizetype i) -> QWidget * {
                const DietCombo &combo = offered.at(i);
                QVBoxLayout *lines = nullptr;
                ui::Card *card = fitnesslook::paddedCard(QStringLiteral("comboCard"), &lines, 12);
                card->setClickable(true);
                card->setProperty("comboName", combo.name);
                lines->setSpacing(2);
                lines->addWidget(fitnesslook::label(combo.name, 15, QFont::Bold, {}, card));
                // Scaled to the slot as it was at opening, so the member sees the grams for this
                // slot and not the catalogue's own amounts.
                const QList<ScaledFood> foods
                    = combo.calculateGrams(slot.targetCalories, slot.protein, slot.carbs, slot.fat);
                qint64 total = 0;
                for (const ScaledFood &food : foods) {
                    lines->addWidget(fitnesslook::label(
                        QStringLiteral("• ") + QString::number(food.grams) + QStringLiteral("g ") + food.name,
                        13, QFont::Normal, ui::Theme::color(ui::Token::Label), card));
                    total += food.calories;
                }
                lines->addWidget(fitnesslook::label(
                    QStringLiteral("Total: ") + QString::number(total) + QStringLiteral(" kcal"), 13,
                    QFont::DemiBold, fitnesslook::accentBlue(), card));
                // Closes the sheet with the combo's position in the offer as the answer, which
                // arrives below as chosen.
                connect(card, &ui::Card::clicked, card, [card, i] { ui::closeModal(card, int(i)); });
                column->addWidget(card);
                return card;
            },
            kFirstComboCards);
    }

    const QVariant chosen = co_await shown;
    // An invalid answer means no combo was picked, and the slot keeps its foods. The screen's own
    // life is tested first, as the lines below use its members.
    if (!self || !chosen.isValid())
        co_return;
    const int pick = chosen.toInt();
    // The slot list may have been generated anew meanwhile: only the same slot takes the foods.
    if (pick < 0 || pick >= offered.size() || index >= _mealSlots.size()
        || _mealSlots.at(index).name != slot.name)
        co_return;
    // The reference is taken after the await, as one held across it could dangle when the list is
    // replaced. A regenerated slot can have the same name but other targets, so the foods are
    // scaled again to the current ones rather than taken from the card.
    MealSlot &target = _mealSlots[index];
    // The assignment replaces the former foods, so "Swap Combo" never adds to them.
    target.foods
        = offered.at(pick).calculateGrams(target.targetCalories, target.protein, target.carbs, target.fat);
    _rebuildSlots();
}

// Hands over copies of the slots and of the target stored by the last "Generate Plan". Passing
// false and no key marks the plan as a fresh one, which the result screen can save.
QCoro::Task<> DietPlanScreen::_openResult()
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    // The plan is made from the numbers shown: none may still be marked as no number.
    if (ui::focusUnreadNumber(this))
        co_return;
    auto *result = new DietPlanResultScreen(
        _mealSlots, _targetCalories, _dietType, false, std::nullopt, nav->pageHost());
    // Nothing of this screen is used after the await, so it needs no guarded pointer here.
    co_await nav->push(result);
}
