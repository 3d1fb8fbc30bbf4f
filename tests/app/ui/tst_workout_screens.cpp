// The workout plan editors driven offscreen on a member of a gym of the local backend: the
// week's day tiles and their edits, the day's exercises (two copies of one exercise edited
// and deleted one at a time), "delete all" and "delete day" on the stored array, edits made
// while an earlier one is being written, a write that fails shown with the stored plan put
// back, the sets dialog's checks, the picker's search, filters and thumbnails, and a tile a
// finger swipes away.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "PointerDrags.h"
#include "TestAccounts.h"
#include "data/models/WorkoutPlan.h"
#include "services/WorkoutLibrary.h"
#include "tst_signup_support.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Painting.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/screens/workout/SetsRepsDialog.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/screens/workout/WorkoutDaysScreen.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"
#include "ui/screens/workout/WorkoutPreviewSheet.h"
#include "ui/theme/Theme.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

using namespace screens_test;

namespace {

const QString kMember = QStringLiteral("1");

QVariantMap day(const QString &key, const QString &name, bool rest = false)
{
    return { { "dayKey", key }, { "day", name }, { "muscle", "" }, { "isRest", rest },
        { "exercises", QVariantList {} } };
}

QVariantMap exercise(const QString &id, const QString &dayName, qint64 sets)
{
    return WorkoutPlanItem { id, sets, 10, 60, std::nullopt, dayName, std::nullopt }.toMap();
}

QStringList labels(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

} // namespace

class WorkoutScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void weekEditsTheStoredDays();
    void dayEditorActsOnTheEntryShown();
    void dayEditorTileSwipedAwayIsDeleted();
    void editsDuringAWriteAreKeptInOrder();
    void failedWriteShowsTheStoredPlan();
    void setsDialogRefusesWhatIsNoCount_data();
    void setsDialogRefusesWhatIsNoCount();
    void pickerSearchAndFilters();
    void mediaIsReadOnAWorkerWhenDrawn();
    void setsDialogReadsWholeNumbers_data();
    void setsDialogReadsWholeNumbers();
    void setsDialogTakesEnterAndSaysWhyInFull();
    void setsDialogFromThePreviewTakesEnter();
    void restDayMenuShowsItsShutEntriesShut();
    void dayNameOfAnotherDayIsRefused();
    void dayPageFollowsItsDayByKey();
    void longDayNameEndsInTheTitle();

private:
    void store(const QVariantList &plan);
    QVariantList stored();
    QString m_gym;
};

void WorkoutScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("workout")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    const QVariantMap member { { "gymId", m_gym }, { "id", kMember }, { "name", "Wes Workout" },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "plan", "Monthly" } };
    AwaitTask::run(client().from("members").insert(member).execute());
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
}

void WorkoutScreensTest::init()
{
    ui::TestAnswers::clear();
    store({});
}

// Puts the plan in the backend and loads the gym's members into the process store.
void WorkoutScreensTest::store(const QVariantList &plan)
{
    const QVariantMap change { { "workoutPlan", plan } };
    AwaitTask::run(client().from("members").update(change).eq("gymId", m_gym).eq("id", kMember).execute());
    AppStore::instance().members
        = AwaitTask::run(client().from("members").select().eq("gymId", m_gym).execute()).rows();
}

QVariantList WorkoutScreensTest::stored()
{
    const QVariantMap row = AwaitTask::run(client()
                                               .from("members")
                                               .select("workoutPlan")
                                               .eq("gymId", m_gym)
                                               .eq("id", kMember)
                                               .maybeSingle()
                                               .execute())
                                .row();
    return row.value("workoutPlan").toList();
}

void WorkoutScreensTest::weekEditsTheStoredDays()
{
    const QString ex = WorkoutLibrary::instance().all().first().id;
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/workoutPlan"), kMember);
    auto *week = w.page<WorkoutDaysScreen>();
    QVERIFY(week);
    QCOMPARE(week->memberId(), kMember);
    // No plan: seven rest days, each named by its number, nothing written. A rest day offers
    // no name or muscle to edit.
    QCOMPARE(labels(week, "dayTitle"),
        (QStringList { "Day 1", "Day 2", "Day 3", "Day 4", "Day 5", "Day 6", "Day 7" }));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 7);
    QVERIFY(!week->findChildren<QAction *>("editNameAction").first()->isEnabled());
    QVERIFY(!week->findChildren<QAction *>("editMuscleAction").first()->isEnabled());
    QVERIFY(week->findChildren<QAction *>("toggleRestAction").first()->isEnabled());
    QVERIFY(stored().isEmpty());

    // Unset rest on a day without an entry appends its entry.
    AwaitTask::run(week->_toggleRestDay(week->shownDays().at(0)));
    QCOMPARE(Json::serialize(stored()), Json::serialize(QVariantList { day("day1", "Day 1") }));
    QCOMPARE(labels(week, "dayTitle").first(), QStringLiteral("Day 1"));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 6);
    QVERIFY(week->findChildren<QAction *>("editNameAction").first()->isEnabled());

    // A rename carries the day's exercises along; a blank name changes nothing.
    store({ day("day1", "Day 1"), exercise(ex, "Day 1", 3), exercise(ex, "Other", 3),
        exercise(ex, "Day 1", 4) });
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Push"));
    AwaitTask::run(week->_editDayName(week->shownDays().at(0)));
    QCOMPARE(workout_plan::dayEntry(stored(), 0).value("day").toString(), QStringLiteral("Push"));
    QCOMPARE(workout_plan::dayExercises(stored(), "Push").size(), 2);
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("   "));
    AwaitTask::run(week->_editDayName(week->shownDays().at(0)));
    QCOMPARE(workout_plan::dayEntry(stored(), 0).value("day").toString(), QStringLiteral("Push"));

    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Chest"));
    AwaitTask::run(week->_editMuscle(week->shownDays().at(0)));
    QCOMPARE(labels(week, "dayMuscle"), QStringList { "Chest" });

    // A rest day clears the muscle and keeps the exercises; its name and muscle stay shut.
    AwaitTask::run(week->_toggleRestDay(week->shownDays().at(0)));
    QCOMPARE(workout_plan::dayEntry(stored(), 0).value("muscle").toString(), QString());
    QCOMPARE(workout_plan::dayExercises(stored(), "Push").size(), 2);
    AwaitTask::run(week->_editDayName(week->shownDays().at(0)));
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).count("editDayNameDialog") == 2);

    // Deleting the day removes its entry and its exercises; the other day's stays.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(week->_deleteDay(week->shownDays().at(0)));
    QCOMPARE(Json::serialize(stored()), Json::serialize(QVariantList { exercise(ex, "Other", 3) }));
    QCOMPARE(labels(week, "dayTitle").first(), QStringLiteral("Day 1"));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 7);

    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(week->_confirmDeleteAll());
    QVERIFY(stored().isEmpty());
    w.shot(QStringLiteral("workout-week"));
}

void WorkoutScreensTest::dayEditorActsOnTheEntryShown()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QString b = WorkoutLibrary::instance().all().at(1).id;
    store({ day("day1", "push day"), exercise(a, "push day", 3), exercise(b, "push day", 3),
        exercise("no-such", "push day", 1) });
    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("push day"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    QCOMPARE(screen->findChild<QLabel *>("workoutDayPageTitle")->text(), QStringLiteral("Push Day"));
    QCOMPARE(screen->findChildren<ui::Card *>("exerciseTile").size(), 2); // the unknown one is a blank place

    // A second copy of the first exercise, without a rest.
    QVERIFY(AwaitTask::run(screen->_addItem(
        WorkoutPlanItem { a, 4, 12, std::nullopt, std::nullopt, std::nullopt, std::nullopt })));
    QCOMPARE(labels(screen, "exerciseSets").last(), QStringLiteral("Sets: 4 • Reps: 12"));
    QCOMPARE(stored().size(), 5);
    QCOMPARE(stored().last().toMap().value("day").toString(), QStringLiteral("push day"));
    QVERIFY(stored().last().toMap().value("dayKey").isNull());

    // Editing the second copy changes that one only.
    QVERIFY(AwaitTask::run(
        screen->_replaceItem(3, WorkoutPlanItem { a, 5, 6, 30, std::nullopt, std::nullopt, std::nullopt })));
    QCOMPARE(WorkoutPlanItem::fromMap(stored().at(1).toMap()).sets, qint64(3));
    QCOMPARE(WorkoutPlanItem::fromMap(stored().at(4).toMap()).sets, qint64(5));

    // Deleting the first copy leaves the second.
    AwaitTask::run(screen->_deleteWorkout(0));
    QCOMPARE(workout_plan::dayExercises(stored(), "push day").size(), 3);
    QCOMPARE(WorkoutPlanItem::fromMap(stored().at(3).toMap()).sets, qint64(5));
    QCOMPARE(screen->items().size(), 3);
    w.shot(QStringLiteral("workout-day"));

    // Delete all removes the day's exercises only, the unknown one too; the day stays.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(screen->_deleteAll());
    QCOMPARE(Json::serialize(stored()), Json::serialize(QVariantList { day("day1", "push day") }));
    QCOMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("All workouts deleted for this day"));
    // The staff's empty day tells them how to fill it.
    QCOMPARE(screen->findChild<QLabel *>("emptyDayText")->text(),
        QStringLiteral("No workouts for this day.\nTap \"Add\" to assign exercises."));
}

void WorkoutScreensTest::dayEditorTileSwipedAwayIsDeleted()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QString b = WorkoutLibrary::instance().all().at(1).id;
    store({ day("day1", "Legs"), exercise(a, "Legs", 3), exercise(b, "Legs", 4) });
    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Legs"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    const QList<ui::SwipeToDismiss *> tiles = screen->findChildren<ui::SwipeToDismiss *>("exerciseSwipe");
    QCOMPARE(tiles.size(), 2);
    ui::SwipeToDismiss *second = tiles.at(1);
    const QPoint at = second->mapTo(w.frame.get(), second->rect().center());

    // A finger that goes a short way springs the tile back: nothing is written.
    drags::touch(w.frame.get(), at, at + QPoint(second->width() * 3 / 10, 0));
    QCOMPARE(second->offset(), 0);
    QCOMPARE(screen->items().size(), 2);

    // Swiped most of the way to the right, the tile's entry leaves the stored plan.
    drags::touch(w.frame.get(), at, at + QPoint(second->width() * 6 / 10, 0));
    QCOMPARE(screen->items().size(), 1);
    QTRY_COMPARE(workout_plan::dayExercises(stored(), "Legs").size(), 1);
    QCOMPARE(workout_plan::dayExercises(stored(), "Legs").first().workoutId, a);
    QCOMPARE(w.overlays()->modalCount(), 0); // the swiped tile did not open its preview
}

void WorkoutScreensTest::editsDuringAWriteAreKeptInOrder()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QString b = WorkoutLibrary::instance().all().at(1).id;
    Window w;
    auto *week = new WorkoutDaysScreen(kMember);
    (void)w.nav()->push(week);

    // A rest toggle starts writing; the tile shows it at once, and the edits made before that
    // write ends build on it and are written after it.
    QCoro::Task<> first = week->_toggleRestDay(week->shownDays().at(0));
    QCOMPARE(labels(week, "dayTitle").first(), QStringLiteral("Day 1"));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 6);
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Legs"));
    QCoro::Task<> second = week->_editMuscle(week->shownDays().at(0));
    QCoro::Task<> third = week->_toggleRestDay(week->shownDays().at(1));
    AwaitTask::run(std::move(first));
    AwaitTask::run(std::move(second));
    AwaitTask::run(std::move(third));
    QVariantMap legs = day("day1", "Day 1");
    legs.insert("muscle", "Legs");
    QCOMPARE(Json::serialize(stored()), Json::serialize(QVariantList { legs, day("day2", "Day 2") }));
    QCOMPARE(labels(week, "dayMuscle"), QStringList { "Legs" });

    // The day editor: an exercise picked while the one before is being written is kept.
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Day 1"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    QCoro::Task<bool> addA
        = screen->_addItem(WorkoutPlanItem { a, 3, 10, 60, std::nullopt, std::nullopt, std::nullopt });
    QCoro::Task<bool> addB
        = screen->_addItem(WorkoutPlanItem { b, 4, 8, 90, std::nullopt, std::nullopt, std::nullopt });
    QVERIFY(AwaitTask::run(std::move(addA)));
    QVERIFY(AwaitTask::run(std::move(addB)));
    QStringList ids;
    for (const WorkoutPlanItem &item : workout_plan::dayExercises(stored(), "Day 1"))
        ids << item.workoutId;
    QCOMPARE(ids, (QStringList { a, b }));
    QCOMPARE(screen->items().size(), 2);
}

void WorkoutScreensTest::failedWriteShowsTheStoredPlan()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QVariantList plan { day("day1", "Legs"), exercise(a, "Legs", 3) };
    store(plan);
    AppStore &appStore = AppStore::instance();
    Supabase::SupabaseClient *live = appStore.client;
    Supabase::SupabaseClient dead(
        TestAccounts::settings(TestAccounts::closedPortUrl(), info()->anonKey, 2000));

    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Legs"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    appStore.client = &dead;
    // The second edit is made while the first is being written, on top of it: both fail, and
    // the plan goes back to the stored one.
    QCoro::Task<bool> firstAdd
        = screen->_addItem(WorkoutPlanItem { a, 1, 1, 1, std::nullopt, std::nullopt, std::nullopt });
    QCoro::Task<bool> secondAdd
        = screen->_addItem(WorkoutPlanItem { a, 2, 2, 2, std::nullopt, std::nullopt, std::nullopt });
    QCOMPARE(screen->items().size(), 3);
    QVERIFY(!AwaitTask::run(std::move(firstAdd)));
    QVERIFY(!AwaitTask::run(std::move(secondAdd)));
    QVERIFY(
        w.overlays()->currentSnackBarText().startsWith(QStringLiteral("Could not save the workout plan")));
    QCOMPARE(screen->items().size(), 1); // listed again as stored
    QCOMPARE(Json::serialize(appStore.getMemberPlan(kMember)), Json::serialize(plan));

    auto *week = new WorkoutDaysScreen(kMember);
    (void)w.nav()->push(week);
    AwaitTask::run(week->_toggleRestDay(week->shownDays().at(0)));
    appStore.client = live;
    QCOMPARE(labels(week, "dayTitle").first(), QStringLiteral("Legs"));
    QCOMPARE(Json::serialize(stored()), Json::serialize(plan));
}

void WorkoutScreensTest::setsDialogRefusesWhatIsNoCount_data()
{
    QTest::addColumn<QString>("sets");
    QTest::addColumn<QString>("reps");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QStringList>("errors"); // under Sets, Reps, Rest; all empty: saved
    const QString setsError = QStringLiteral("Sets must be a whole number from 1 to 100");
    const QString repsError = QStringLiteral("Reps must be a whole number from 1 to 1000");
    const QString restError = QStringLiteral("Rest must be whole seconds from 0 to 3600, or empty");
    QTest::newRow("letters in sets") << "abc"
                                     << "10"
                                     << "60" << QStringList { setsError, "", "" };
    QTest::newRow("negative reps") << "3"
                                   << "-5"
                                   << "60" << QStringList { "", repsError, "" };
    QTest::newRow("zero and a fraction") << "0"
                                         << "2.5"
                                         << "" << QStringList { setsError, repsError, "" };
    QTest::newRow("negative or wordy rest") << "3"
                                            << "10"
                                            << "-30" << QStringList { "", "", restError };
    QTest::newRow("signed and spaced, no rest") << " +4 "
                                                << "12"
                                                << "  " << QStringList { "", "", "" };
    // Counts no plan has: too long to read, or readable and far beyond any gym's.
    QTest::newRow("twenty nines") << "99999999999999999999"
                                  << "99999999999999999999"
                                  << "99999999999999999999"
                                  << QStringList { setsError, repsError, restError };
    QTest::newRow("the largest int") << "2147483647"
                                     << "2147483647"
                                     << "2147483647" << QStringList { setsError, repsError, restError };
    QTest::newRow("one past the most") << "101"
                                       << "1001"
                                       << "3601" << QStringList { setsError, repsError, restError };
    QTest::newRow("the most") << "100"
                              << "1000"
                              << "3600" << QStringList { "", "", "" };
}

void WorkoutScreensTest::setsDialogRefusesWhatIsNoCount()
{
    QFETCH(QString, sets);
    QFETCH(QString, reps);
    QFETCH(QString, rest);
    QFETCH(QStringList, errors);
    const WorkoutV2 workout = WorkoutLibrary::instance().all().at(0);
    const QVariantList plan { day("day1", "Arms"), exercise(workout.id, "Arms", 3) };
    store(plan);
    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Arms"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());

    // The day editor's "Edit" opens the dialog for real.
    (void)screen->_editWorkout(0, workout);
    QPointer<SetsRepsDialog> dialog;
    QTRY_VERIFY((dialog = w.frame->findChild<SetsRepsDialog *>()) != nullptr);
    const QList<ui::TextField *> fields { dialog->findChild<ui::TextField *>("setsField"),
        dialog->findChild<ui::TextField *>("repsField"), dialog->findChild<ui::TextField *>("restField") };
    fields.at(0)->setText(sets);
    fields.at(1)->setText(reps);
    fields.at(2)->setText(rest);
    dialog->findChild<QAbstractButton *>("setsSaveButton")->click();
    QApplication::processEvents();
    const bool saved = errors == QStringList { "", "", "" };
    if (!saved) {
        // Refused with the reasons: the dialog stays with what was typed, nothing is stored.
        QVERIFY(dialog && dialog->isVisible());
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(fields.at(i)->errorText(), errors.at(i));
        QCOMPARE(fields.at(0)->text(), sets);
        dialog->findChild<QAbstractButton *>("setsCancelButton")->click();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(Json::serialize(stored()), Json::serialize(plan));
        return;
    }
    const qint64 setCount = sets.trimmed().toLongLong();
    const qint64 repCount = reps.trimmed().toLongLong();
    QTRY_COMPARE(WorkoutPlanItem::fromMap(stored().at(1).toMap()).sets, setCount);
    const WorkoutPlanItem item = WorkoutPlanItem::fromMap(stored().at(1).toMap());
    QCOMPARE(item.reps, repCount);
    if (rest.trimmed().isEmpty())
        QVERIFY(stored().at(1).toMap().value("restSec").isNull());
    else
        QCOMPARE(item.restSec.value_or(-1), rest.trimmed().toLongLong());
    QString line = QStringLiteral("Sets: %1 • Reps: %2").arg(setCount).arg(repCount);
    if (!rest.trimmed().isEmpty())
        line += QStringLiteral(" • Rest %1s").arg(rest.trimmed());
    QCOMPARE(labels(screen, "exerciseSets"), QStringList { line });
}

void WorkoutScreensTest::mediaIsReadOnAWorkerWhenDrawn()
{
    const WorkoutV2 &workout = WorkoutLibrary::instance().all().first();
    const QStringList candidates = workout_look::mediaCandidates(workout, false, true);
    QString expected;
    {
        workout_look::ExerciseMedia reference(candidates, 50, 8);
        expected = reference.shownFile();
    }
    QVERIFY(!expected.isEmpty());

    QWidget host;
    host.resize(200, 200);
    auto *media = new workout_look::ExerciseMedia(candidates, 50, 8, &host);
    // Missing files are skipped; none left gives the icon.
    auto *missing = new workout_look::ExerciseMedia({ QStringLiteral("assets/workout/media/no-such.gif"),
                                                        QStringLiteral("assets/workout/media/no-such.png") },
        50, 8, &host);
    missing->move(60, 0);
    // A square closed while its file is read takes nothing from the late answer.
    auto *closed = new workout_look::ExerciseMedia(candidates, 50, 8, &host);
    closed->move(120, 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    delete closed;
    QTRY_VERIFY(media->isRead());
    QCOMPARE(media->shownFile(), expected);
    QTRY_VERIFY(missing->isRead());
    QVERIFY(missing->shownFile().isEmpty());
}

void WorkoutScreensTest::pickerSearchAndFilters()
{
    Window w;
    auto *picker = new WorkoutPickerSheet;
    (void)w.overlays()->showBottomSheet(picker);
    AwaitTask::run(picker->ready());
    QVERIFY(!picker->isLoading());
    const WorkoutLibrary &library = WorkoutLibrary::instance();
    QCOMPARE(picker->_filteredList().size(), library.all().size());
    const auto shownRows = [picker] {
        int shown = 0;
        for (QWidget *row : picker->findChildren<QWidget *>("pickerRow"))
            shown += row->isVisibleTo(picker) ? 1 : 0;
        return shown;
    };

    picker->setQuery(QStringLiteral("   "));
    QCOMPARE(picker->_filteredList().size(), library.all().size());
    // A query typed while the rows are still coming holds for the rows made after it too;
    // every exercise gets its row.
    picker->setQuery(QStringLiteral(" CURL "));
    QTRY_COMPARE(picker->findChildren<QWidget *>("pickerRow").size(), library.all().size());
    QCOMPARE(picker->_filteredList(), library.search(QStringLiteral("curl")));
    QVERIFY(!picker->_filteredList().isEmpty());
    QCOMPARE(shownRows(), picker->_filteredList().size());

    // The body-part filter matches whole names; the search finds parts of names.
    picker->setQuery(QString());
    // Every row shows the picture the exercise's preview shows.
    for (QWidget *row : picker->findChildren<QWidget *>("pickerRow")) {
        const QString id = row->property("workoutId").toString();
        auto *media = row->findChild<workout_look::ExerciseMedia *>();
        QVERIFY2(!media->shownFile().isEmpty(), qPrintable(id));
        WorkoutPreviewSheet preview(*library.find(id), false);
        QCOMPARE(media->shownFile(), preview.findChild<workout_look::ExerciseMedia *>()->shownFile());
    }
    // A filter that is on shows its value in the accent colour.
    auto *bodyPartBox = picker->findChild<ui::DropDown *>("bodyPartFilter");
    QVERIFY(!bodyPartBox->isAccented());
    picker->setBodyPart(QStringLiteral("Back"));
    QVERIFY(bodyPartBox->isAccented());
    for (const WorkoutV2 &x : picker->_filteredList())
        QVERIFY(x.bodyParts.contains(QStringLiteral("back")));
    picker->setBodyPart(QStringLiteral("bac"));
    QVERIFY(picker->_filteredList().isEmpty());
    QVERIFY(picker->findChild<QLabel *>("pickerEmptyText")->isVisibleTo(picker));
    picker->setQuery(QStringLiteral("bac"));
    picker->setBodyPart(QString()); // "All"
    QVERIFY(!picker->_filteredList().isEmpty());
    QVERIFY(!bodyPartBox->isAccented());

    picker->setQuery(QStringLiteral("press"));
    picker->setEquipment(QStringLiteral("machine"));
    const QList<WorkoutV2> both = picker->_filteredList();
    QVERIFY(!both.isEmpty());
    for (const WorkoutV2 &x : both)
        QVERIFY(x.name.contains(QStringLiteral("press")) && x.equipments.contains(QStringLiteral("machine")));
    QCOMPARE(shownRows(), both.size());
    w.overlays()->closeAllModals();

    // The preview of an exercise lists its facts and steps.
    const WorkoutV2 first = library.all().first();
    auto *preview = new WorkoutPreviewSheet(first, true);
    QCOMPARE(preview->findChild<QLabel *>("previewFacts")->text(),
        QStringLiteral("Body: ") + workout_picker_sheet::formatList(first.bodyParts)
            + QStringLiteral("  •  Equip: ") + workout_picker_sheet::formatList(first.equipments));
    QCOMPARE(preview->findChildren<QLabel *>("previewInstruction").size(), first.instructions.size());
    QVERIFY(preview->findChild<QWidget *>("previewAddButton"));
    delete preview;
}

void WorkoutScreensTest::setsDialogReadsWholeNumbers_data()
{
    QTest::addColumn<QString>("sets");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<qint64>("expectedSets");
    QTest::addColumn<QVariant>("expectedRest"); // invalid: no rest
    QTest::newRow("plain") << "4"
                           << "90" << qint64(4) << QVariant(qint64(90));
    QTest::newRow("spaces and sign") << " +5 "
                                     << " -30 " << qint64(5) << QVariant(qint64(-30));
    QTest::newRow("empty") << ""
                           << "" << qint64(0) << QVariant();
    QTest::newRow("letters and decimals") << "three"
                                          << "1.5" << qint64(0) << QVariant();
}

void WorkoutScreensTest::setsDialogReadsWholeNumbers()
{
    QFETCH(QString, sets);
    QFETCH(QString, rest);
    QFETCH(qint64, expectedSets);
    QFETCH(QVariant, expectedRest);
    const WorkoutV2 w = WorkoutLibrary::instance().all().first();
    SetsRepsDialog dialog(w, std::nullopt);
    // Opened from the preview it offers 3 × 10 with 60 s rest.
    QCOMPARE(dialog.item().sets, qint64(3));
    QCOMPARE(dialog.item().restSec.value_or(0), qint64(60));
    dialog.findChild<ui::TextField *>("setsField")->setText(sets);
    dialog.findChild<ui::TextField *>("restField")->setText(rest);
    const WorkoutPlanItem item = dialog.item();
    QCOMPARE(item.workoutId, w.id);
    QCOMPARE(item.sets, expectedSets);
    QCOMPARE(item.reps, qint64(10));
    QCOMPARE(item.restSec.has_value(), expectedRest.isValid());
    if (expectedRest.isValid())
        QCOMPARE(*item.restSec, expectedRest.toLongLong());
    QVERIFY(!item.day && !item.dayKey && !item.weight);
    // Opened on an entry without a rest it offers 60 s.
    SetsRepsDialog edit(w, WorkoutPlanItem { w.id, 2, 8, std::nullopt, std::nullopt, "x", std::nullopt });
    QCOMPARE(edit.findChild<ui::TextField *>("restField")->text(), QStringLiteral("60"));
    QCOMPARE(edit.findChild<ui::TextField *>("setsField")->text(), QStringLiteral("2"));
}

// Enter goes on from Sets to Reps to Rest and saves there, as in every form; a refusal
// under a half-width field is shown in full, on as many lines as it needs.
void WorkoutScreensTest::setsDialogTakesEnterAndSaysWhyInFull()
{
    const WorkoutV2 workout = WorkoutLibrary::instance().all().at(0);
    store({ day("day1", "Arms"), exercise(workout.id, "Arms", 3) });
    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Arms"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    (void)screen->_editWorkout(0, workout);
    QPointer<SetsRepsDialog> dialog;
    QTRY_VERIFY((dialog = w.frame->findChild<SetsRepsDialog *>()) != nullptr);
    QPointer<ui::TextField> sets = dialog->findChild<ui::TextField *>("setsField");
    QPointer<ui::TextField> reps = dialog->findChild<ui::TextField *>("repsField");
    QPointer<ui::TextField> rest = dialog->findChild<ui::TextField *>("restField");
    QTRY_VERIFY(sets->lineEdit()->hasFocus());

    // A word where a count goes: the reason, whole, under the field.
    sets->lineEdit()->selectAll();
    QTest::keyClicks(sets->lineEdit(), QStringLiteral("three"));
    dialog->findChild<QAbstractButton *>("setsSaveButton")->click();
    QTRY_VERIFY(!sets->errorText().isEmpty());
    const QFont font = ui::Theme::font(ui::metric::LabelSize);
    const QFontMetricsF metrics(font);
    const qreal lineWidth = sets->width() - 2 * ui::pad::InputH;
    QVERIFY2(metrics.horizontalAdvance(sets->errorText()) > lineWidth, "the reason is longer than a line");
    const QStringList lines = ui::wrapLines(sets->errorText(), font, lineWidth, 3);
    QCOMPARE(lines.join(QLatin1Char(' ')), sets->errorText());
    QVERIFY(sets->height() >= reps->height() + int((lines.size() - 1) * metrics.lineSpacing()));
    QCOMPARE(reps->mapTo(dialog, QPoint(0, 0)).y(), sets->mapTo(dialog, QPoint(0, 0)).y()); // boxes in line
    w.shot(QStringLiteral("workout-sets-dialog-reason"));

    sets->lineEdit()->selectAll();
    QTest::keyClicks(sets->lineEdit(), QStringLiteral("3"));
    QTest::keyClick(sets->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(reps && reps->lineEdit()->hasFocus());
    reps->lineEdit()->selectAll();
    QTest::keyClicks(reps->lineEdit(), QStringLiteral("12"));
    QCOMPARE(sets->text(), QStringLiteral("3"));
    QTest::keyClick(reps->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(rest && rest->lineEdit()->hasFocus());
    QTest::keyClick(rest->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(!dialog || !dialog->isVisible());
    QTRY_COMPARE(WorkoutPlanItem::fromMap(stored().at(1).toMap()).reps, qint64(12));
    QCOMPARE(WorkoutPlanItem::fromMap(stored().at(1).toMap()).sets, qint64(3));
}

// The same keys in the dialog "Add to Plan" opens over the exercise's preview sheet: the item
// comes back with what was typed.
void WorkoutScreensTest::setsDialogFromThePreviewTakesEnter()
{
    const WorkoutV2 workout = WorkoutLibrary::instance().all().at(0);
    Window w;
    std::optional<WorkoutPlanItem> picked;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        picked = co_await WorkoutPreviewSheet::open(w.frame.get(), workout, true);
        done = true;
    };
    QCoro::Task<> opened = run();
    QTRY_VERIFY(w.frame->findChild<QAbstractButton *>(QStringLiteral("previewAddButton")));
    w.frame->findChild<QAbstractButton *>(QStringLiteral("previewAddButton"))->click();
    QPointer<SetsRepsDialog> dialog;
    QTRY_VERIFY((dialog = w.frame->findChild<SetsRepsDialog *>()) != nullptr);
    QPointer<ui::TextField> sets = dialog->findChild<ui::TextField *>("setsField");
    QPointer<ui::TextField> reps = dialog->findChild<ui::TextField *>("repsField");
    QTRY_VERIFY(sets->lineEdit()->hasFocus());
    sets->lineEdit()->selectAll();
    QTest::keyClicks(sets->lineEdit(), QStringLiteral("4"));
    QTest::keyClick(sets->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(reps && reps->lineEdit()->hasFocus());
    reps->lineEdit()->selectAll();
    QTest::keyClicks(reps->lineEdit(), QStringLiteral("12"));
    QTest::keyClick(reps->lineEdit(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
    QVERIFY(picked);
    QCOMPARE(picked->sets, qint64(4));
    QCOMPARE(picked->reps, qint64(12));
    QCOMPARE(picked->restSec.value_or(0), qint64(60));
}

// A rest day's menu draws "Edit Name" and "Edit Muscle" as shut (dimmer than an entry that
// works), and a click on one opens nothing.
void WorkoutScreensTest::restDayMenuShowsItsShutEntriesShut()
{
    store({});
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/workoutPlan"), kMember);
    auto *week = w.page<WorkoutDaysScreen>();
    QVERIFY(week);
    auto *button = week->findChildren<QToolButton *>(QStringLiteral("dayMenuButton")).value(0);
    QVERIFY(button);
    QImage shot;
    QRect off;
    QRect on;
    // The menu runs its own loop while it is open: it is looked at and closed from inside.
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *editName = nullptr;
        QAction *toggle = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String("editNameAction"))
                editName = a;
            if (a->objectName() == QLatin1String("toggleRestAction"))
                toggle = a;
        }
        QVERIFY(editName && toggle);
        shot = menu->grab().toImage();
        off = menu->actionGeometry(editName);
        on = menu->actionGeometry(toggle);
        QTest::mouseClick(menu, Qt::LeftButton, {}, off.center());
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(!shot.isNull());
    const auto brightest = [&shot](const QRect &area) {
        int best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = qMax(best, qGray(shot.pixel(x, y)));
        return best;
    };
    QVERIFY2(brightest(off) < brightest(on) - 60, "Edit Name is drawn dimmer than a working entry");
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).isEmpty());
}

void WorkoutScreensTest::dayNameOfAnotherDayIsRefused()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QString b = WorkoutLibrary::instance().all().at(1).id;
    const QVariantList plan { day("day1", "Day 1"), day("day2", "Day 2"), exercise(a, "Day 1", 3),
        exercise(b, "Day 2", 4) };
    store(plan);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/workoutPlan"), kMember);
    auto *week = w.page<WorkoutDaysScreen>();
    QVERIFY(week);

    // Typed as a user types it: Day 1's name in another case, with blanks. The dialog says
    // why and stays open; Cancel leaves the plan as it was.
    (void)week->_editDayName(week->shownDays().at(1));
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("editDayNameDialogField"));
    auto *field = w.frame->findChild<ui::TextField *>("editDayNameDialogField");
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral(" day 1 "));
    w.frame->findChild<QAbstractButton *>("editDayNameDialogSave")->click();
    QCOMPARE(field->errorText(), QStringLiteral("Another day of this plan is already named \"Day 1\""));
    QVERIFY(w.frame->findChild<ui::TextField *>("editDayNameDialogField"));
    w.shot(QStringLiteral("workout-day-name-taken"));
    w.frame->findChild<QAbstractButton *>("editDayNameDialogCancel")->click();
    QTRY_VERIFY(!w.frame->findChild<ui::TextField *>("editDayNameDialogField"));
    QCOMPARE(Json::serialize(stored()), Json::serialize(plan));

    // A name that reaches the save all the same is refused with the same words; nothing
    // moves. The name of a day without an entry ("Day 3") is another day's name too.
    const QList<std::pair<QString, QString>> taken { { "Day 1", "Day 1" }, { "DAY 3", "Day 3" } };
    for (const auto &[typed, other] : taken) {
        w.overlays()->clearSnackBars();
        ui::TestAnswers::push(ui::ModalKind::Dialog, typed);
        AwaitTask::run(week->_editDayName(week->shownDays().at(1)));
        QCOMPARE(w.overlays()->currentSnackBarText(),
            QStringLiteral("Another day of this plan is already named \"%1\"").arg(other));
        QCOMPARE(Json::serialize(stored()), Json::serialize(plan));
    }
    QCOMPARE(workout_plan::dayExercises(stored(), "Day 1").size(), 1);
    QCOMPARE(workout_plan::dayExercises(stored(), "Day 2").size(), 1);

    // A name of its own is taken, and only this day's exercises go with it.
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Pull"));
    AwaitTask::run(week->_editDayName(week->shownDays().at(1)));
    QCOMPARE(workout_plan::dayEntry(stored(), 1).value("day").toString(), QStringLiteral("Pull"));
    QCOMPARE(workout_plan::dayExercises(stored(), "Pull").size(), 1);
    QCOMPARE(workout_plan::dayExercises(stored(), "Day 1").size(), 1);

    // A plan stored with a day named as another day's default: that day does not become a
    // training day under the shared name (it would list the other day's exercises).
    const QVariantList shared { day("day1", "Day 3"), exercise(a, "Day 3", 3) };
    store(shared);
    w.overlays()->clearSnackBars();
    AwaitTask::run(week->_toggleRestDay(week->shownDays().at(2)));
    QCOMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral("Another day of this plan is already named \"Day 3\". Rename one of them first."));
    QCOMPARE(Json::serialize(stored()), Json::serialize(shared));
}

// The day page is opened by the name its tile shows and follows the day by its key: renamed
// (here, or at another desk as the feed brings it) the page takes the new name and adds under
// it; removed, it says so and offers nothing more.
void WorkoutScreensTest::dayPageFollowsItsDayByKey()
{
    const QString a = WorkoutLibrary::instance().all().at(0).id;
    const QString b = WorkoutLibrary::instance().all().at(1).id;
    store({ day("day1", "Upper Day"), day("day2", "Lower Day"), exercise(a, "Upper Day", 3) });
    Window w;
    auto *screen = new WorkoutDayDetailScreen(kMember, QStringLiteral("Upper Day"));
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    auto *title = screen->findChild<QLabel *>("workoutDayPageTitle");
    auto *add = screen->findChild<QWidget *>("addWorkoutButton");

    const std::function<bool(QVariantList &)> rename = [](QVariantList &plan) {
        workout_plan::renameDayWithKey(plan, "day1", "Leg Day");
        return true;
    };
    AwaitTask::run(AppStore::instance().changeMemberPlan(kMember, rename));
    QCOMPARE(title->text(), QStringLiteral("Leg Day"));
    QCOMPARE(screen->items().size(), 1);
    QVERIFY(AwaitTask::run(
        screen->_addItem(WorkoutPlanItem { b, 4, 8, 90, std::nullopt, std::nullopt, std::nullopt })));
    QCOMPARE(workout_plan::dayExercises(stored(), "Leg Day").size(), 2);
    QCOMPARE(workout_plan::dayExercises(stored(), "Upper Day").size(), 0);

    const std::function<bool(QVariantList &)> remove = [](QVariantList &plan) {
        workout_plan::deleteDayWithKey(plan, "day1", true);
        return true;
    };
    AwaitTask::run(AppStore::instance().changeMemberPlan(kMember, remove));
    QCOMPARE(screen->items().size(), 0);
    QCOMPARE(screen->findChild<QLabel *>("emptyDayText")->text(),
        QStringLiteral("This day was removed from the plan meanwhile."));
    QVERIFY(!add->isVisible());
    w.shot(QStringLiteral("workout-day-removed"));
    // An edit that was on its way is refused with the reason; nothing is stored for the day.
    QVERIFY(!AwaitTask::run(
        screen->_addItem(WorkoutPlanItem { b, 4, 8, 90, std::nullopt, std::nullopt, std::nullopt })));
    QCOMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral("Could not save the workout plan: This day was removed from the plan meanwhile"));
    QCOMPARE(Json::serialize(stored()), Json::serialize(QVariantList { day("day2", "Lower Day") }));
}

// A day name longer than the bar ends with "…" between the back arrow and the menu, and is
// whole where the pointer rests on it.
void WorkoutScreensTest::longDayNameEndsInTheTitle()
{
    const QString name
        = QStringLiteral("Upper body push and pull with a long warm up ").repeated(6).trimmed();
    store({ day("day1", name) });
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost())); // the week it was opened from
    auto *screen = new WorkoutDayDetailScreen(kMember, name);
    (void)w.nav()->push(screen);
    QTRY_VERIFY(screen->isLoaded());
    auto *title = screen->findChild<ui::DataLabel *>("workoutDayPageTitle");
    QVERIFY(title);
    QTRY_VERIFY(title->isCut());
    QCOMPARE(title->text().size(), name.size());
    auto *back = screen->findChild<QWidget *>("backButton");
    auto *menu = screen->findChild<QWidget *>("workoutDayMenuButton");
    QVERIFY(back->isVisible() && menu->isVisible());
    QVERIFY(title->geometry().left() > back->geometry().right());
    QVERIFY(title->geometry().right() < menu->geometry().left());
    w.shot(QStringLiteral("workout-day-long-name"));
}

QTEST_MAIN(WorkoutScreensTest)
#include "tst_workout_screens.moc"
