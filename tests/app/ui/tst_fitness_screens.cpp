// The member's fitness tools driven offscreen: the diet planner (catalogue, generated
// slots, picker filters, a broken catalogue), the plan overview with save and delete, the
// saved list, the calculator wizard, the results page and its PDF report.
#include "AwaitTask.h"
#include "data/store.h"
#include "engine/PluginRegistry.h"
#include "models/SavedDietPlan.h"
#include "storage/MemoryLocalStore.h"
#include "storage/StorageError.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthStorage.h"
#include "system/PdfPrinter.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/fitness/DietPlanResultScreen.h"
#include "ui/screens/fitness/DietPlanScreen.h"
#include "ui/screens/fitness/FitnessCalculatorScreen.h"
#include "ui/screens/fitness/FitnessReport.h"
#include "ui/screens/fitness/FitnessResultsScreen.h"
#include "ui/screens/fitness/SavedDietPlansScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A store whose deletes fail, as a full or read-only disk would.
class FailingDeleteStore : public MemoryLocalStore
{
public:
    using MemoryLocalStore::MemoryLocalStore;

protected:
    // Throws before anything is taken out, so the entry stays in its box. Adding and reading are
    // inherited unchanged, which lets a test store a plan first and then fail only on deleting it.
    void removeEntry(const QString &, const BoxKey &) override
    {
        throw StorageError(StorageError::Kind::Io, QStringLiteral("disk is read-only"));
    }
};

// Widgets added to a shown page appear once the events are run.
QStringList texts(QWidget *root, const QString &name)
{
    // Without this turn, labels created or replaced by the last action could be missing or out of
    // date.
    QApplication::processEvents();
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name)) {
        // Visibility is judged relative to root: a label inside a hidden section is skipped, while
        // root itself need not be on screen. The order is that of the widget tree, and callers
        // compare whole lists against it.
        if (label->isVisibleTo(root))
            out.append(label->text());
    }
    return out;
}

// Same rule as texts(), but returns the widgets themselves. The pointers belong to the page and
// may go stale when it rebuilds a part, so the tests look widgets up again after an action. The
// list is empty when nothing matches, so first() needs a match.
template<class T> QList<T *> visible(QWidget *root, const QString &name)
{
    QApplication::processEvents();
    QList<T *> out;
    for (T *w : root->findChildren<T *>(name)) {
        if (w->isVisibleTo(root))
            out.append(w);
    }
    return out;
}

QString pdfText(const QByteArray &pdf, int *pages = nullptr)
{
    QBuffer buffer;
    // The data has to be set before open(), as QBuffer ignores setData() on an open buffer. The
    // buffer is also declared before the document, which reads from it and so must be destroyed
    // first.
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (pages)
        *pages = doc.pageCount();
    // Returns the text of the first page only. A caller that wants to be sure it saw the whole
    // document asks for the page count too and checks that it is 1. Data that gives no pages
    // yields an empty string.
    return doc.pageCount() > 0 ? doc.getAllText(0).text() : QString();
}

MealSlot slotWith(const QString &name, qint64 target, const QList<ScaledFood> &foods)
{
    // The last three figures are the same for all slots, because the expected totals in these
    // tests come from the foods and the calorie targets alone.
    MealSlot slot(name, target, 30, 40, 13);
    slot.foods = foods;
    return slot;
}

} // namespace

// Runs the real screens inside an AppFrame, with storage in memory and printing replaced by a
// recorder. Store, printer and AppStore are set up once and shared by the tests; the frame is new
// for each test. State that outlives a test is therefore put back in init() or cleanup(), or the
// test counts from where it started.
class FitnessScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void plannerGeneratesAndFills();
    void plannerFilters();
    void brokenCatalogue();
    void resultTotalsAndWarning();
    void saveListOpenDelete();
    void longPlanNameFitsTheSavedDialog();
    void failedDeleteIsShown();
    void wizardSteps();
    void wizardDisclaimer();
    void resultsPage();
    void reportDocument();
    void reportJobNames_data();
    void reportJobNames();

private:
    DietPlanScreen *openPlanner();
    void shot(const QString &name);

    // Owns the whole window, pages and overlays included. Pointers to screens taken from the
    // navigator are dead once this is reset.
    std::unique_ptr<ui::AppFrame> m_frame;
    // Owned by the application object, not by this class. The store stays the same through the run
    // and cleanup() empties it.
    MemoryLocalStore *m_local = nullptr;
    // Also owned by the application object. Its list of jobs grows through the run, so a test
    // compares with the count it found at its start.
    RecordingPdfPrinter *m_printer = nullptr;
};

void FitnessScreensTest::initTestCase()
{
    buildAppTheme(*qApp);
    // With both kinds of motion off, the checks do not have to wait for transitions to play out.
    ui::Animation::setEnabled(false);
    ui::motion::setEnabled(false);
    Supabase::SupabaseSettings settings;
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // never called: no gym is active
    settings.anonKey = QStringLiteral("test");
    auto *client
        = new Supabase::SupabaseClient(settings, std::make_shared<Supabase::MemoryAuthStorage>(), {}, qApp);
    m_local = new MemoryLocalStore(qApp);
    // The services are handed over before the first AppStore::instance() call. That call is made
    // here so that the shared store exists before a test touches it.
    AppStore::setProcessServices(client, m_local);
    AppStore::instance();
    m_printer = new RecordingPdfPrinter(qApp);
    PluginRegistry::instance().add<PdfPrinter>(m_printer);
}

void FitnessScreensTest::init()
{
    // Queued answers are static: one left over from a test that stopped early would otherwise
    // answer the next test's dialog.
    ui::TestAnswers::clear();
    // failedDeleteIsShown() points this at a store on its own stack. A failed check there returns
    // before its last line, so the shared store is put back here as well.
    AppStore::instance().localStore = m_local;
    m_frame = std::make_unique<ui::AppFrame>();
    routes::installRootRoutes(*m_frame->navigator());
    // The long-name test measures its dialog against this fixed size. The frame must also be
    // shown, since isVisible() is false for widgets in a window that is not.
    m_frame->resize(1280, 720);
    m_frame->show();
}

void FitnessScreensTest::cleanup()
{
    // The frame is already gone after failedDeleteIsShown(). Modals are closed first, while the
    // frame that holds them still exists, and the boxes are deleted only when no screen is left to
    // read them.
    if (m_frame)
        m_frame->overlays()->closeAllModals();
    m_frame.reset();
    m_local->deleteAllBoxes();
}

// Does nothing unless the environment names a folder, so ordinary runs write no files. It grabs
// the whole frame, not just the page, because pickers and dialogs lie outside the page. With the
// folder set to /tmp/s, shot("diet-result") writes /tmp/s/diet-result.png. A failed save does not
// fail the test.
void FitnessScreensTest::shot(const QString &name)
{
    const QString dir = qEnvironmentVariable("KARVELLO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QApplication::processEvents();
    QDir().mkpath(dir);
    m_frame->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Opens the planner by its route and waits up to ten seconds for the catalogue to load. Null means
// that another page came up or loading did not end; callers check for it with QVERIFY, which could
// not end the calling test from in here.
DietPlanScreen *FitnessScreensTest::openPlanner()
{
    m_frame->navigator()->pushNamed(routes::dietPlan);
    auto *planner = qobject_cast<DietPlanScreen *>(m_frame->navigator()->currentPage());
    if (!planner)
        return nullptr;
    (void)QTest::qWaitFor([planner] { return !planner->isLoading(); }, 10000);
    return planner->isLoading() ? nullptr : planner;
}

void FitnessScreensTest::plannerGeneratesAndFills()
{
    DietPlanScreen *planner = openPlanner();
    QVERIFY(planner);
    // A lower bound, so the shipped catalogue can grow without breaking the test.
    QVERIFY(planner->combos().size() >= 60);
    QCOMPARE(texts(planner, "dietTotalText"), QStringList { "Total: 1985 kcal" });
    // Fat counts 9 kcal per gram: the starting 65 g make 585 kcal, and 1985 - 585 leaves the 1400
    // expected once the field no longer reads as a number.
    auto *fat = planner->findChild<ui::TextField *>("fatField");
    fat->setText(QStringLiteral("abc"));
    QCOMPARE(texts(planner, "dietTotalText"), QStringList { "Total: 1400 kcal" }); // live, "abc" as 0
    fat->setText(QStringLiteral("65"));

    planner->findChild<QAbstractButton *>("generatePlanButton")->click();
    QCOMPARE(visible<ui::Card>(planner, "mealCard").size(), 5);
    // The day is shared evenly over the five slots: 1985 / 5 = 397.
    QCOMPARE(texts(planner, "mealKcal").first(), QStringLiteral("0 / 397 kcal"));

    // Choose the first combo for "Breakfast": its scaled foods land on the slot.
    visible<QAbstractButton>(planner, "chooseComboButton").first()->click();
    // The picker is an overlay, so it is searched for from the frame; a search from the planner
    // page would not reach it.
    QTRY_VERIFY(!visible<ui::Card>(m_frame.get(), "comboCard").isEmpty());
    shot("diet-combo-picker");
    ui::Card *first = visible<ui::Card>(m_frame.get(), "comboCard").first();
    // Read before the click, since choosing a combo may close the picker and take the card with
    // it.
    const QString comboName = first->property("comboName").toString();
    QTest::mouseClick(first, Qt::LeftButton);
    QTRY_VERIFY(!planner->mealSlots().first().foods.isEmpty());
    // A copy of the slot. It keeps the original number of foods for the removal loop below while
    // the planner's own list shrinks.
    const MealSlot breakfast = planner->mealSlots().first();
    qint64 kcal = 0;
    for (const ScaledFood &f : breakfast.foods)
        kcal += f.calories;
    // Each food's calories are whole numbers, so their sum can miss the target by a little; 394 to
    // 400 passes.
    QVERIFY2(qAbs(kcal - 397) <= 3, qPrintable(QString::number(kcal))); // lands on the target up to rounding
    QTRY_COMPARE(
        visible<QAbstractButton>(planner, "chooseComboButton").first()->text(), QStringLiteral("Swap Combo"));
    QVERIFY(!comboName.isEmpty());
    shot("diet-planner-filled");

    // Removing every food turns "Swap Combo" back into "Choose Meal Combo".
    for (int i = breakfast.foods.size(); i > 0; --i) {
        // The button is looked up again on each pass, as the one just clicked goes away with its
        // food.
        visible<QAbstractButton>(planner, "removeFoodButton").first()->click();
        QApplication::processEvents();
    }
    QVERIFY(planner->mealSlots().first().foods.isEmpty());
    QCOMPARE(visible<QAbstractButton>(planner, "chooseComboButton").first()->text(),
        QStringLiteral("Choose Meal Combo"));

    // Workout meals: headings follow the box, generated or not.
    auto *box = planner->findChild<QCheckBox *>("workoutMealsCheck");
    box->setChecked(true);
    // Ticking the box alone creates no slots; they come with the next generation. A heading
    // therefore needs both the box and a workout slot.
    QVERIFY(visible<QLabel>(planner, "workoutHeading").isEmpty()); // no workout slot yet
    planner->findChild<QAbstractButton *>("generatePlanButton")->click();
    QCOMPARE(visible<QLabel>(planner, "workoutHeading").size(), 1);
    QCOMPARE(visible<QLabel>(planner, "regularHeading").size(), 1);
    // The plan still has five slots, now split into two workout meals and three regular ones.
    QCOMPARE(visible<ui::Card>(planner, "workoutMealCard").size(), 2);
    QCOMPARE(visible<ui::Card>(planner, "mealCard").size(), 3);
    shot("diet-planner-workout");
    box->setChecked(false);
    QVERIFY(visible<QLabel>(planner, "workoutHeading").isEmpty());
    // Unticking without generating again keeps the same five slots. They fall back into one plain
    // list in slot order, which is why "Pre Workout" now comes first.
    QCOMPARE(visible<ui::Card>(planner, "mealCard").size(), 5);
    QCOMPARE(texts(planner, "mealName").first(), QStringLiteral("Pre Workout"));

    // "Save & View Full Plan" opens the overview with the planner's slots.
    planner->findChild<QAbstractButton *>("viewFullPlanButton")->click();
    QTRY_VERIFY(qobject_cast<DietPlanResultScreen *>(m_frame->navigator()->currentPage()));
}

void FitnessScreensTest::plannerFilters()
{
    DietPlanScreen *planner = openPlanner();
    QVERIFY(planner);
    planner->findChild<ui::DropDown *>("dietTypeDropDown")->setValue(QStringLiteral("Veg"));
    planner->findChild<ui::Chip *>("allergyChipEgg")->click();
    planner->findChild<ui::Chip *>("allergyChipLactose")->click();
    planner->findChild<QAbstractButton *>("generatePlanButton")->click();
    // The first button belongs to the "Breakfast" slot, the name given to the filter below.
    visible<QAbstractButton>(planner, "chooseComboButton").first()->click();
    const QStringList allergies { QStringLiteral("Egg"), QStringLiteral("Lactose") };
    // The cards come over a few turns; every combo offered gets its card.
    const qsizetype offered = DietPlanScreen::_combosFor(
        planner->combos(), QStringLiteral("Breakfast"), QStringLiteral("Veg"), allergies)
                                  .size();
    // Guards the test itself: with nothing on offer, the comparison and the loop below would pass
    // without checking a single card.
    QVERIFY(offered > 0);
    QTRY_COMPARE(visible<ui::Card>(m_frame.get(), "comboCard").size(), offered);
    // The count above comes from the planner's own filter, so it cannot show that the filter is
    // right. This loop checks each offered combo against the catalogue entry. All entries of the
    // same name are checked, as a card carries only the name.
    for (ui::Card *card : visible<ui::Card>(m_frame.get(), "comboCard")) {
        const QString name = card->property("comboName").toString();
        for (const DietCombo &c : planner->combos()) {
            if (c.name != name)
                continue;
            // "Both" is allowed for a vegetarian choice, so the check rules out "Non-Veg" and does
            // not ask for "Veg".
            QVERIFY2(c.dietType != QLatin1String("Non-Veg"), qPrintable(name));
            QVERIFY2(!DietPlanScreen::_hasAllergen(c, allergies), qPrintable(name));
            QVERIFY2(c.mealSlots.contains("Breakfast") || c.mealSlots.contains("Any"), qPrintable(name));
        }
    }
}

void FitnessScreensTest::brokenCatalogue()
{
    QTemporaryDir assets;
    QDir(assets.path()).mkpath(QStringLiteral("data"));
    QFile broken(assets.filePath(QStringLiteral("data/combos.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Complete except for "items", so the load fails for exactly the reason the expected warning
    // gives. The entry index in that warning counts from 0.
    broken.write(R"([{"id":"x","name":"No items","meal_slots":["Any"],"diet_type":"Both"}])");
    broken.close();
    const QByteArray saved = qgetenv("KARVELLO_ASSETS");
    qputenv("KARVELLO_ASSETS", assets.path().toUtf8());
    // Has to be set up before the page is opened, as the warning comes during loading. Qt Test
    // fails the test if the announced message does not arrive, so this also proves that the error
    // is reported.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral(
            "^Error loading combos.json: entry 0: combo \"No items\": \"items\" is missing$")));
    DietPlanScreen *planner = openPlanner();
    // Put back before the first check: a failing QVERIFY returns at once and would leave the later
    // tests with the broken catalogue.
    qputenv("KARVELLO_ASSETS", saved);
    QVERIFY(planner);
    QVERIFY(planner->combos().isEmpty());
    // The planner works on; every picker says there is nothing.
    planner->findChild<QAbstractButton *>("generatePlanButton")->click();
    visible<QAbstractButton>(planner, "chooseComboButton").first()->click();
    QTRY_COMPARE(
        texts(m_frame.get(), "noCombosText"), QStringList { "No combos found for current filters." });
}

void FitnessScreensTest::resultTotalsAndWarning()
{
    // One slot over its target, one without food; the day 1 kcal over its target.
    const QList<MealSlot> meals {
        slotWith(
            "Breakfast", 300, { { "Oats", 60, 7.8, 39.6, 4.1, 233 }, { "Milk", 150, 4.7, 7.2, 4.5, 87 } }),
        slotWith("Lunch", 400, {}), slotWith("Dinner", 400, { { "Dal", 300, 21, 57, 1.2, 315 } })
    };
    // The foods give 233 + 87 = 320 for Breakfast, 0 for Lunch and 315 for Dinner, 635 in all
    // against a target of 634. The empty last argument marks a plan that is not in the store yet.
    auto *result = new DietPlanResultScreen(meals, 634, QStringLiteral("Veg"), false, std::nullopt);
    m_frame->navigator()->push(result);
    // The cards come in the turn after the page is pushed.
    QTRY_COMPARE(texts(result, "dailyTotalText"), QStringList { "635 / 634 kcal" });
    // The colour is looked for in the label's own style sheet, in the eight-digit form with alpha
    // first, here #ffff453a. A page that builds this colour in another notation would fail
    // although it looks the same.
    const QString red = result->findChild<QLabel *>("dailyTotalText")->styleSheet();
    QVERIFY2(
        red.contains(QColor(0xFF, 0x45, 0x3A).name(QColor::HexArgb), Qt::CaseInsensitive), qPrintable(red));
    QCOMPARE(texts(result, "emptyMealsText"), QStringList { "No food added yet for: Lunch" });
    QCOMPARE(texts(result, "noFoodText"), QStringList { "No food added" });
    QCOMPARE(texts(result, "mealKcal"), (QStringList { "320 / 300 kcal", "0 / 400 kcal", "315 / 400 kcal" }));
    QCOMPARE(texts(result, "foodLine").first(), QStringLiteral("60g Oats"));
    // Sums over the foods of all slots: 7.8 + 4.7 + 21 = 33.5, 39.6 + 7.2 + 57 = 103.8 and 4.1 +
    // 4.5 + 1.2 = 9.8. The slots' own macro figures play no part.
    QCOMPARE(texts(result, "macroValue"), (QStringList { "33.5g", "103.8g", "9.8g" }));
    // A plan not yet stored can be saved but not deleted. saveListOpenDelete() checks the reverse
    // for a plan opened from the list.
    QVERIFY(result->findChild<QAbstractButton *>("savePlanButton"));
    QVERIFY(!result->findChild<QAbstractButton *>("deletePlanButton"));
    shot("diet-result");

    // The boundary case: the same 635 kcal against a target of 635 is not over, so the total must
    // not be red.
    auto *exact = new DietPlanResultScreen(meals, 635, QStringLiteral("Veg"), false, std::nullopt);
    m_frame->navigator()->push(exact);
    QTRY_VERIFY(exact->findChild<QLabel *>("dailyTotalText"));
    QVERIFY(!exact->findChild<QLabel *>("dailyTotalText")
                 ->styleSheet()
                 .contains(QColor(0xFF, 0x45, 0x3A).name(QColor::HexArgb), Qt::CaseInsensitive));
}

void FitnessScreensTest::saveListOpenDelete()
{
    const QList<MealSlot> meals { slotWith("Breakfast", 397, { { "Oats", 60, 7.8, 39.6, 4.1, 233 } }),
        slotWith("Lunch", 397, {}) };
    auto *result = new DietPlanResultScreen(meals, 794, QStringLiteral("Both"), false, std::nullopt);
    m_frame->navigator()->push(result);

    // The dialog: blanks do nothing; a name with blanks around it is saved without them.
    result->findChild<QAbstractButton *>("savePlanButton")->click();
    QTRY_VERIFY(m_frame->findChild<ui::TextField *>("planNameField"));
    auto *field = m_frame->findChild<ui::TextField *>("planNameField");
    shot("diet-save-dialog");
    field->setText(QStringLiteral("   "));
    m_frame->findChild<QAbstractButton *>("confirmSaveButton")->click();
    QApplication::processEvents();
    // One modal left means that the name dialog is still open, so the blank name was refused
    // rather than saved.
    QCOMPARE(m_frame->overlays()->modalCount(), 1);
    field->setText(QStringLiteral("  Bulk Day 1  "));
    m_frame->findChild<QAbstractButton *>("confirmSaveButton")->click();
    // The box may not exist before the first save, hence the null test in front of size(). The
    // save runs asynchronously, so both are polled.
    QTRY_VERIFY(
        m_local->box(SavedDietPlans::kBoxName) && m_local->box(SavedDietPlans::kBoxName)->size() == 1);
    LocalBox *box = m_local->box(SavedDietPlans::kBoxName);
    const SavedDietPlan saved = box->values().first().value<SavedDietPlan>();
    QCOMPARE(saved.name, QStringLiteral("Bulk Day 1"));
    QCOMPARE(saved.targetCalories, qint64(794));
    QCOMPARE(saved.meals.size(), 2);
    QCOMPARE(saved.meals.at(0).foods.at(0).grams, qint64(60));
    // A slot without food is stored too, so the saved plan keeps the shape of the day.
    QVERIFY(saved.meals.at(1).foods.isEmpty());
    // Parsing with the display format checks the form of the date, such as "05 Mar 2025", without
    // tying the test to the day it runs on.
    QVERIFY(!QDate::fromString(saved.date, QStringLiteral("dd MMM yyyy")).isNull());
    // No answer was queued for this dialog, so it is really shown, and its name is recorded as
    // well. No button is clicked on it below: it has to close by itself within the time
    // QTRY_COMPARE allows.
    QTRY_VERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("successDialog")));
    bool said = false;
    for (QLabel *label : m_frame->findChildren<QLabel *>())
        said = said || label->text() == QStringLiteral("'Bulk Day 1' has been saved to your local storage.");
    QVERIFY(said);
    // A second save under another name: the list shows it on top.
    QTRY_COMPARE(m_frame->overlays()->modalCount(), 0);
    // Calls the save step directly and so skips the name dialog, which has been tested above.
    AwaitTask::run(result->_savePlan(QStringLiteral("Cut Day")));
    QCOMPARE(box->size(), 2);

    m_frame->navigator()->pushNamed(routes::savedDietPlans);
    auto *list = qobject_cast<SavedDietPlansScreen *>(m_frame->navigator()->currentPage());
    QVERIFY(list);
    // The list runs from the newest to the oldest, the reverse of the order in which the plans
    // were saved.
    QCOMPARE(texts(list, "savedPlanName"), (QStringList { "Cut Day", "Bulk Day 1" }));
    // Only the end is compared, because the text starts with the date of the save.
    QVERIFY(texts(list, "savedPlanDetail").first().endsWith(QStringLiteral(" • 794 kcal • Both")));
    shot("diet-saved-list");

    // Open the older plan: the same foods, the delete button, no save button.
    Q_EMIT visible<ui::Card>(list, "savedPlanCard").at(1)->clicked();
    // Index 1 is the lower card, "Bulk Day 1", so the page that opens must show that plan's single
    // food line.
    QTRY_VERIFY(qobject_cast<DietPlanResultScreen *>(m_frame->navigator()->currentPage()));
    auto *opened = qobject_cast<DietPlanResultScreen *>(m_frame->navigator()->currentPage());
    QTRY_COMPARE(texts(opened, "foodLine"), QStringList { "60g Oats" });
    QVERIFY(!opened->findChild<QAbstractButton *>("savePlanButton"));
    shot("diet-saved-plan");
    // "Cancel" keeps it; "Delete" removes it and returns to the list without it.
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    // The answer is queued before the click, because the confirmation takes it as soon as it is
    // asked. Each answer serves one question, hence the second push further down.
    opened->findChild<QAbstractButton *>("deletePlanButton")->click();
    QApplication::processEvents();
    QCOMPARE(box->size(), 2);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    opened->findChild<QAbstractButton *>("deletePlanButton")->click();
    // The cast gives both sides the same type, which QCOMPARE needs. Reaching the list page
    // itself, not just any list, shows that the plan page was popped.
    QTRY_COMPARE(m_frame->navigator()->currentPage(), static_cast<QWidget *>(list));
    QCOMPARE(box->size(), 1);
    QCOMPARE(texts(list, "savedPlanName"), QStringList { "Cut Day" });

    // An empty box says so.
    box->clear();
    // The box was emptied behind the open page, so this also checks that the list follows changes
    // in the store without being reopened.
    QCOMPARE(texts(list, "noSavedPlansText"), QStringList { "No saved plans found." });
}

// A name of thousands of letters: "Plan Saved" stays inside the window, its message ending
// with "…" after a few lines and whole where the pointer rests on it.
void FitnessScreensTest::longPlanNameFitsTheSavedDialog()
{
    const QList<MealSlot> meals { slotWith("Breakfast", 397, { { "Oats", 60, 7.8, 39.6, 4.1, 233 } }) };
    auto *result = new DietPlanResultScreen(meals, 397, QStringLiteral("Both"), false, std::nullopt);
    m_frame->navigator()->push(result);
    // 13 characters repeated 400 times, 5199 after trimming. The blanks inside give the text
    // places to wrap, so it can fill several lines before it is cut.
    const QString name = QStringLiteral("Leg day bulk ").repeated(400).trimmed();
    AwaitTask::run(result->_savePlan(name));
    auto *message = m_frame->findChild<ui::DataLabel *>("outcomeMessage");
    // The label was looked up once, right after the save ended, so the dialog must exist by then.
    // Only its becoming visible is waited for.
    QTRY_VERIFY(message && message->isVisible());
    auto *modal = m_frame->findChild<QWidget *>("successDialog");
    QVERIFY(modal);
    QTRY_VERIFY(message->isCut());
    // Cutting affects the drawing only: text() still returns the whole message.
    QCOMPARE(message->text(),
        QStringLiteral("'") + name + QStringLiteral("' has been saved to your local storage."));
    // The label's rectangle is mapped into the frame's coordinates; its own start at 0,0 and would
    // say nothing about its place in the window.
    const QRect shown(message->mapTo(m_frame.get(), QPoint(0, 0)), message->size());
    QVERIFY(m_frame->rect().contains(shown));
    auto *title = m_frame->findChild<QLabel *>("outcomeTitle");
    QVERIFY(m_frame->rect().contains(QRect(title->mapTo(m_frame.get(), QPoint(0, 0)), title->size())));
    shot("diet-saved-long-name");
}

void FitnessScreensTest::failedDeleteIsShown()
{
    FailingDeleteStore failing;
    // Filled directly through the box, in the same QVariant form the screens store, so the test
    // needs no save dialog.
    SavedDietPlans::ensureBoxOpen(failing)->add(
        QVariant::fromValue(SavedDietPlan { "Plan", "05 Mar 2025", 1800, "Veg", {} }));
    // Swapped in before the list page is created, so that the page works on the failing store from
    // the start.
    AppStore::instance().localStore = &failing;
    m_frame->navigator()->push(new SavedDietPlansScreen);
    auto *list = qobject_cast<SavedDietPlansScreen *>(m_frame->navigator()->currentPage());
    Q_EMIT visible<ui::Card>(list, "savedPlanCard").first()->clicked();
    QTRY_VERIFY(qobject_cast<DietPlanResultScreen *>(m_frame->navigator()->currentPage()));
    auto *opened = m_frame->navigator()->currentPage();
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    // Announced before the click that causes it. The trailing "read-only" ties the warning to the
    // error thrown by FailingDeleteStore.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^❌ Delete plan error: .*read-only")));
    opened->findChild<QAbstractButton *>("deletePlanButton")->click();
    QTRY_VERIFY(
        m_frame->overlays()->currentSnackBarText().startsWith(QStringLiteral("Failed to delete plan: ")));
    QCOMPARE(m_frame->navigator()->currentPage(), opened); // stays open
    // The failed delete must leave the plan in the store as well as on the screen.
    QCOMPARE(failing.box(SavedDietPlans::kBoxName)->size(), 1);
    m_frame->overlays()->clearSnackBars();
    m_frame.reset(); // the screens go before the store
    AppStore::instance().localStore = m_local;
}

void FitnessScreensTest::wizardSteps()
{
    m_frame->navigator()->pushNamed(routes::fitnessCalculator);
    auto *wizard = qobject_cast<FitnessCalculatorScreen *>(m_frame->navigator()->currentPage());
    QVERIFY(wizard);
    QVERIFY(!wizard->findChild<QAbstractButton *>("wizardBackButton")->isVisibleTo(wizard));
    shot("fitness-step0");
    // The same button serves all steps and only changes its text, so one pointer is enough for the
    // whole test.
    auto *next = wizard->findChild<QAbstractButton *>("wizardNextButton");
    next->click();
    QCOMPARE(wizard->step(), 0);
    for (const char *name : { "nameField", "ageField", "heightField", "weightField" })
        QCOMPARE(wizard->findChild<ui::TextField *>(name)->errorText(), QStringLiteral("Required"));
    shot("fitness-step0-errors");
    // The later steps are built in the turn after the opening.
    QTRY_VERIFY(wizard->findChild<ui::TextField *>("neckField"));
    // Letters typed into a number field stay as typed with a word why (they are never dropped
    // so that the digits around them join into another number); the name field takes them.
    for (const char *name : { "ageField", "heightField", "weightField", "waistField", "neckField" }) {
        // The fields of later steps take part too, although their step is not on screen. Keys go
        // to the inner line edit, as typed by a user. If the letters were dropped, "7a5.b5x" would
        // turn into 75.5, a believable but wrong value.
        auto *field = wizard->findChild<ui::TextField *>(name);
        QTest::keyClicks(field->lineEdit(), QStringLiteral("7a5.b5x"));
        QCOMPARE(field->text(), QStringLiteral("7a5.b5x"));
        QVERIFY2(
            field->noticeText().startsWith(QStringLiteral("Not a number")), qPrintable(field->noticeText()));
        field->clear();
        QVERIFY(field->noticeText().isEmpty());
    }
    QTest::keyClicks(wizard->findChild<ui::TextField *>("nameField")->lineEdit(), QStringLiteral("Asha"));
    QCOMPARE(wizard->findChild<ui::TextField *>("nameField")->text(), QStringLiteral("Asha"));
    wizard->findChild<ui::TextField *>("nameField")->setText(QStringLiteral(" ")); // blanks count as filled
    wizard->findChild<ui::TextField *>("ageField")->setText(QStringLiteral("25"));
    wizard->findChild<ui::TextField *>("heightField")->setText(QStringLiteral("180"));
    // The weight is still empty here, so the step is held although the other three fields are
    // filled.
    next->click();
    QCOMPARE(wizard->step(), 0);
    // A weight that does not read as a number holds the step, its note under it.
    wizard->findChild<ui::TextField *>("weightField")->setText(QStringLiteral("8O"));
    // The second character is the letter O, not a zero. Filled is therefore not enough: the text
    // has to read as a number.
    next->click();
    QCOMPARE(wizard->step(), 0);
    wizard->findChild<ui::TextField *>("weightField")->setText(QStringLiteral("80"));
    next->click();
    QCOMPARE(wizard->step(), 1);
    QVERIFY(wizard->findChild<QAbstractButton *>("wizardBackButton")->isVisibleTo(wizard));
    // The activity step opens with a choice already made, so going on without touching it is
    // allowed.
    QVERIFY(wizard->findChild<ui::Card *>("activityTileSedentary")->property("chosen").toBool());
    shot("fitness-step1");
    next->click();
    QCOMPARE(wizard->step(), 2);
    QCOMPARE(next->text(), QStringLiteral("Calculate Results"));
    auto *weekly = wizard->findChild<QWidget *>("weeklyTargetPicker");
    QVERIFY(!weekly->isVisibleTo(wizard)); // "Maintain Weight"
    shot("fitness-step2");
    QTest::mouseClick(wizard->findChild<ui::Card *>("goalTileLoseFat"), Qt::LeftButton);
    QVERIFY(weekly->isVisibleTo(wizard));
    QVERIFY(wizard->findChild<ui::Card *>("weeklyTile0.50")->property("chosen").toBool());
    // Chosen while the picker shows, then hidden by "Maintain Weight" and shown again by "Gain
    // Muscle": the choice must outlast the time in which the picker is hidden.
    QTest::mouseClick(wizard->findChild<ui::Card *>("weeklyTile1.00"), Qt::LeftButton);
    QTest::mouseClick(wizard->findChild<ui::Card *>("goalTileMaintainWeight"), Qt::LeftButton);
    QTest::mouseClick(wizard->findChild<ui::Card *>("goalTileGainMuscle"), Qt::LeftButton);
    QVERIFY(wizard->findChild<ui::Card *>("weeklyTile1.00")->property("chosen").toBool()); // kept
    shot("fitness-step2-goal");
    wizard->findChild<QAbstractButton *>("wizardBackButton")->click();
    QCOMPARE(wizard->step(), 1);
    // The same step back as the button takes, called directly.
    wizard->_back();
    QCOMPARE(wizard->step(), 0);
    QCOMPARE(wizard->findChild<ui::TextField *>("weightField")->text(), QStringLiteral("80")); // values stay
}

void FitnessScreensTest::wizardDisclaimer()
{
    m_frame->navigator()->pushNamed(routes::fitnessCalculator);
    auto *wizard = qobject_cast<FitnessCalculatorScreen *>(m_frame->navigator()->currentPage());
    wizard->findChild<ui::TextField *>("nameField")->setText(QStringLiteral("Asha "));
    wizard->findChild<ui::TextField *>("ageField")->setText(QStringLiteral("25.5"));
    wizard->findChild<ui::TextField *>("heightField")->setText(QStringLiteral(".")); // no number
    wizard->findChild<ui::TextField *>("weightField")->setText(QStringLiteral("60"));
    QTest::mouseClick(wizard->findChild<ui::Card *>("genderPillFemale"), Qt::LeftButton);
    wizard->_next();
    QTest::mouseClick(wizard->findChild<ui::Card *>("activityTileVeryActive"), Qt::LeftButton);
    wizard->_next();
    // Confirms that the odd values typed above did not hold the first step. Unlike "8O" in
    // wizardSteps(), "25.5" and "." are let through and read as 0 later.
    QCOMPARE(wizard->step(), 2);

    // Dismissed: nothing opens, the wizard stays on its last step.
    ui::TestAnswers::push(ui::ModalKind::Dialog, QVariant());
    // The queued empty answer stands for closing the dialog without a choice.
    wizard->_next();
    QApplication::processEvents();
    QCOMPARE(m_frame->navigator()->currentPage(), static_cast<QWidget *>(wizard));
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("healthDisclaimerDialog")));

    // Shown for real: the information icon by its title, and "I Understand" opens the results.
    wizard->_next();
    QAbstractButton *understand = nullptr;
    // The assignment inside the condition keeps the button found by the successful try. No answer
    // is queued this time, so the dialog is on screen and has to be clicked.
    QTRY_VERIFY((understand = m_frame->findChild<QAbstractButton *>("understandButton")) != nullptr);
    QVERIFY(m_frame->findChild<QLabel *>("healthDisclaimerIcon"));
    shot("fitness-disclaimer");
    understand->click();
    QTRY_VERIFY(qobject_cast<FitnessResultsScreen *>(m_frame->navigator()->currentPage()));
    const fitness::FitnessInputs in
        = qobject_cast<FitnessResultsScreen *>(m_frame->navigator()->currentPage())->inputs();
    QCOMPARE(in.name, QStringLiteral("Asha ")); // as typed
    // Age is a whole number, so "25.5" does not parse and gives 0 rather than 25.
    QCOMPARE(in.age, qint64(0));
    QCOMPARE(in.heightCm, 0.0);
    QCOMPARE(in.weightKg, 60.0);
    QCOMPARE(in.gender, QStringLiteral("Female"));
    // The waist field was left empty, which also gives 0.
    QCOMPARE(in.waistCm, 0.0);
    QCOMPARE(in.activityFactor, 1.725);
    QCOMPARE(in.goal, QStringLiteral("Maintain Weight"));
    // The default is passed on even though the weekly picker stays hidden for "Maintain Weight".
    QCOMPARE(in.weeklyTargetKg, 0.5);
    // Back returns to the wizard's last step with every value still there.
    m_frame->navigator()->pop();
    QTRY_COMPARE(m_frame->navigator()->currentPage(), static_cast<QWidget *>(wizard));
    QCOMPARE(wizard->step(), 2);
}

void FitnessScreensTest::resultsPage()
{
    // Set only while the page is created and pushed, then reset. The first page must go on showing
    // M-17, so it has to take the id when it is built; the second page finds none.
    AppStore::instance().memberId = QStringLiteral("M-17");
    fitness::FitnessInputs in;
    in.name = QStringLiteral("asha");
    in.age = 30;
    in.heightCm = 180;
    in.weightKg = 80;
    in.activityFactor = 1.55;
    in.goal = QStringLiteral("Lose Fat");
    auto *results = new FitnessResultsScreen(in);
    m_frame->navigator()->push(results);
    AppStore::instance().memberId.reset();
    QTRY_COMPARE(texts(results, "initialText"), QStringList { "A" }); // the cards come in the next turn
    QCOMPARE(texts(results, "memberIdText"),
        QStringList { QStringLiteral("ID: M-17  •  ") + FitnessResultsScreen::todayText() });
    QCOMPARE(texts(results, "badgeBmi"), QStringList { "24.7" });
    QCOMPARE(texts(results, "badgeCategory"), QStringList { "Normal" });
    // The figures hang together: 80 / 1.8² = 24.7, 1780 × 1.55 = 2759, and the daily target is 550
    // kcal below that for losing fat at the default weekly target.
    QCOMPARE(texts(results, "tileValue"),
        (QStringList { "24.7", "20.3%", "59.9–80.7 kg", "1780 kcal", "2759 kcal", "2209 kcal", "2.8 L" }));
    // Protein, carbohydrates and fat in grams: 176 × 4 + 214 × 4 + 72 × 9 = 2208, one below the
    // 2209 kcal target because each value is rounded.
    QCOMPARE(texts(results, "legendValue"), (QStringList { "176 g", "214 g", "72 g" }));
    shot("fitness-results");

    // The copy buttons keep the digits and points (both bounds of the range, apart).
    const QList<QAbstractButton *> copies = visible<QAbstractButton>(results, "copyButton");
    QCOMPARE(copies.size(), 7);
    // The copy buttons follow the order of the tiles, so index 3 is the tile with 1780 kcal. The
    // unit is left out of the copied text.
    copies.at(3)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1780"));
    copies.at(1)->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("20.3"));
    copies.at(2)->click();
    // The long dash of the tile becomes a plain hyphen, which keeps the two bounds from running
    // together into one number.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("59.9-80.7"));

    // Blanks only: "?" in the square, the blanks as the name; no member id: "—".
    in.name = QStringLiteral("   ");
    // With a height of 0 the BMI would divide by zero, so the badge has to show a dash instead of
    // a figure.
    in.heightCm = 0; // no meaningful figures: the page still draws
    auto *blank = new FitnessResultsScreen(in);
    m_frame->navigator()->push(blank);
    QTRY_COMPARE(texts(blank, "initialText"), QStringList { "?" });
    QCOMPARE(texts(blank, "nameText"), QStringList { "   " });
    QVERIFY(texts(blank, "memberIdText").first().startsWith(QStringLiteral("ID: —  •  ")));
    QCOMPARE(texts(blank, "badgeBmi"), QStringList { "—" });
}

void FitnessScreensTest::reportDocument()
{
    AppStore &store = AppStore::instance();
    // The blanks around the name are there to be trimmed: the report's heading must read "IRON
    // DEN", in capitals.
    store.receiptSettings.insert(QStringLiteral("gymName"), QStringLiteral("  Iron Den  "));
    fitness::FitnessInputs in;
    in.name = QStringLiteral("Asha/../x");
    in.age = 30;
    in.gender = QStringLiteral("Female");
    in.heightCm = 165;
    in.weightKg = 60;
    in.activityFactor = 1.375;
    in.goal = QStringLiteral("Maintain Weight");
    auto *results = new FitnessResultsScreen(in);
    m_frame->navigator()->push(results);
    // The recorder may hold jobs from other tests, so the counts below are relative to this one.
    const int before = m_printer->jobs().size();
    results->findChild<QAbstractButton *>("downloadPdfButton")->click();
    QTRY_COMPARE(m_printer->jobs().size(), before + 1);
    const RecordingPdfPrinter::Job job = m_printer->jobs().last();
    const QString today = FitnessResultsScreen::todayText();
    // The slashes and dots go, which turns "Asha/../x" into "Ashax". Only the job name is reduced
    // this way; the report itself prints the name as typed, as the list of lines below checks.
    QCOMPARE(job.name, QStringLiteral("Fitness_Report_Ashax_") + today); // only [A-Za-z0-9_-] of the name
    QVERIFY(!job.preview);
    if (!qEnvironmentVariableIsEmpty("KARVELLO_SCREENSHOT_DIR")) {
        QFile out(QDir(qEnvironmentVariable("KARVELLO_SCREENSHOT_DIR"))
                      .filePath(QStringLiteral("fitness-report.pdf")));
        if (out.open(QIODevice::WriteOnly))
            out.write(job.pdf);
    }
    int pages = 0;
    const QString text = pdfText(job.pdf, &pages);
    // pdfText() reads the first page only, so a single page means that the text searched below is
    // the whole report.
    QCOMPARE(pages, 1);
    // The energy figures follow from each other: 1320 × 1.375 = 1815, and "Maintain Weight" leaves
    // the target at that value. The weekly target is printed even for this goal.
    const QStringList lines { QStringLiteral("IRON DEN"), QStringLiteral("Fitness Report"),
        QStringLiteral("Date: ") + today, QStringLiteral("Name: Asha/../x"), QStringLiteral("Member ID: —"),
        QStringLiteral("Age: 30 years"), QStringLiteral("Gender: Female"), QStringLiteral("Height: 165.0 cm"),
        QStringLiteral("Weight: 60.0 kg"), QStringLiteral("Activity Level Multiplier: 1.375"),
        QStringLiteral("Primary Goal: Maintain Weight"), QStringLiteral("Weekly Target: 0.50 kg/week"),
        QStringLiteral("BMI: 22.0 (Normal)"), QStringLiteral("BMR (Basal Metabolic Rate): 1320 kcal"),
        QStringLiteral("TDEE (Total Daily Energy Expenditure): 1815 kcal"),
        QStringLiteral("Daily Target (Maintain Weight)"), QStringLiteral("Target Calories: 1815 kcal/day"),
        QStringLiteral("Protein: 132 g"), QStringLiteral("Fats: 54 g"),
        QStringLiteral("Water Intake: 2.1 L/day"), QStringLiteral("Generated by Karvello Gym Management") };
    // On failure the message shows the line looked for and then all text found, since a PDF cannot
    // be read from the test output.
    for (const QString &line : lines)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text));

    // No gym name in the receipt settings and no gym active: "GYM".
    store.receiptSettings.insert(QStringLiteral("gymName"), QString());
    // The page is not rebuilt in between, so the heading has to be read from the settings at each
    // download.
    results->findChild<QAbstractButton *>("downloadPdfButton")->click();
    QTRY_COMPARE(m_printer->jobs().size(), before + 2);
    // The search minds case, so "Gym" in the footer does not count. The two forms accept the
    // heading on a line of its own or at the very start of the text.
    QVERIFY(pdfText(m_printer->jobs().last().pdf).contains(QStringLiteral("GYM\n"))
        || pdfText(m_printer->jobs().last().pdf).startsWith(QStringLiteral("GYM")));
}

void FitnessScreensTest::reportJobNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("job");
    QTest::newRow("plain") << "Asha"
                           << "Fitness_Report_Asha_05-03-2026";
    QTest::newRow("slash") << "A/B"
                           << "Fitness_Report_AB_05-03-2026";
    QTest::newRow("path") << "../../etc/passwd"
                          << "Fitness_Report_etcpasswd_05-03-2026";
    // The accented letter is dropped, not replaced by a plain one, and so is the blank; the hyphen
    // stays.
    QTest::newRow("blanks and accents") << "Ana María-Lee"
                                        << "Fitness_Report_AnaMara-Lee_05-03-2026";
    // Nothing of the name is left, so the two underscores around it meet. The job still has a
    // usable name.
    QTest::newRow("nothing safe") << "*?"
                                  << "Fitness_Report__05-03-2026";
}

void FitnessScreensTest::reportJobNames()
{
    QFETCH(QString, name);
    QFETCH(QString, job);
    // The date is passed in, so the expected names do not depend on the day of the run.
    QCOMPARE(fitness_report::jobName(name, QStringLiteral("05-03-2026")), job);
}

// Builds the application object before the test object runs, which initTestCase() relies on when
// it uses qApp.
QTEST_MAIN(FitnessScreensTest)
#include "tst_fitness_screens.moc"
