/*
 * Shows one day of a member's plan as a column of exercise cards, in one of two modes fixed at
 * construction. `_load` waits for the exercise library, then fills `items` and `_dayTitle` from
 * the member's own stored day or from the trainer's plan, and `_rebuild` draws the column from
 * that state. In the own mode an edit changes `items`, redraws and writes the whole day back
 * through `_saveDay`; in the trainer's mode `_followPlan` reads the day again when the member's
 * row changes. Loads and dialogs are coroutines, so they look at a QPointer to the screen after
 * each wait before touching members.
 */
#include "ui/screens/memberportal/MemberWDetailScreen.h"

#include "data/store.h"
#include "services/WorkoutLibrary.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/screens/memberportal/MemberWDayScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/workout/SetsRepsDialog.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"
#include "ui/screens/workout/WorkoutPreviewSheet.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace member_w_detail_screen {

QString titleForKey(const QString &dayKey)
{
    QString number = dayKey;
    // A key without "day" in it is kept whole, so "3" gives "Day 3" just as "day3" does.
    number.remove(QStringLiteral("day"));
    return QStringLiteral("Day ") + number;
}

QString trainerDayTitle(const QVariantList &plan, const QString &dayKey)
{
    // The first entry with the day's key decides alone: if it has no "day" value, the title falls
    // back to the key at once, even when a later entry of the same day has one.
    for (const QVariant &element : plan) {
        const QVariantMap map = element.toMap();
        if (Rows::text(map.value(QStringLiteral("dayKey"))) != dayKey)
            continue;
        const QVariant day = map.value(QStringLiteral("day"));
        // Only a missing or null "day" falls back to the key; an empty string is taken as the
        // title.
        return (day.isValid() && !day.isNull()) ? day.toString() : titleForKey(dayKey);
    }
    return titleForKey(dayKey);
}

QList<WorkoutPlanItem> trainerDayExercises(
    const QVariantList &plan, const QString &dayKey, const QString &title)
{
    QList<WorkoutPlanItem> items;
    for (const QVariant &element : plan) {
        const QVariantMap map = element.toMap();
        // An entry without a "workoutId" is no exercise and is left out here, though
        // trainerDayTitle may still take the day's title from it.
        if (!map.contains(QStringLiteral("workoutId")))
            continue;
        const QVariant key = map.value(QStringLiteral("dayKey"));
        const QVariant day = map.value(QStringLiteral("day"));
        // Either match is enough: for key "day2" and title "Legs", an entry with "dayKey" "day2"
        // is listed, and so is one that has only "day" "Legs". Missing and null values are ruled
        // out first, because both read as an empty string and would otherwise match an empty
        // title.
        const bool byKey = !key.isNull() && key.isValid() && key.toString() == dayKey;
        const bool byName = !day.isNull() && day.isValid() && day.toString() == title;
        if (byKey || byName)
            items.append(WorkoutPlanItem::fromMap(map));
    }
    return items;
}

QString capitalizeFirst(const QString &text)
{
    // Only the first character changes, the rest keeps its case: "leg day" becomes "Leg day". An
    // empty text is returned as it is.
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace member_w_detail_screen

MemberWDetailScreen::MemberWDetailScreen(
    const QString &memberId, const QString &dayName, bool custom, QWidget *parent)
    : QWidget(parent), store(AppStore::instance()), library(WorkoutLibrary::instance()), m_memberId(memberId),
      m_dayKey(dayName), m_custom(custom)
{
    setObjectName(QStringLiteral("memberWDetailScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("memberWorkoutDayPage"), QStringLiteral("Loading..."), true, this);
    outer->addWidget(m_page);
    if (m_custom) {
        auto *menu = new QMenu(this);
        QAction *deleteAll = workout_look::menuAction(
            menu, QStringLiteral("deleteAllWorkoutsAction"), QStringLiteral("Delete all workouts"));
        connect(deleteAll, &QAction::triggered, this, [this] { (void)_deleteAll(); });
        m_page->addBarWidget(workout_look::menuButton(QStringLiteral("memberDayMenuButton"), menu, this));
        m_add = new ui::FloatingActionButton(
            QStringLiteral("addWorkoutButton"), ui::Icon::Add, QStringLiteral("Add Workout"), this);
        connect(m_add, &QAbstractButton::clicked, this, [this] { (void)_addWorkout(); });
        // An entry added before the day is read would be lost when `_load` fills `items`, so the
        // button stays off until then.
        m_add->setEnabled(false);
    }
    // The page and the button must exist by now: `_rebuild` fills the page with the spinner, and
    // `_load` starts running inside this constructor and goes on until its first real wait.
    _rebuild();
    (void)_load();
    // The trainer's day follows the member's row as the store holds it: a refresh of the
    // session brings the plan the trainer set meanwhile.
    if (!m_custom)
        connect(&store, &AppStore::membersChanged, this, [this](const RowChanges &rows) {
            // A change that arrives during the load is left to `_load`, which reads the plan and
            // sets title and entries itself.
            if (!loading && rows.touches({ m_memberId }))
                _followPlan();
        });
}

void MemberWDetailScreen::_followPlan()
{
    QVariantList plan;
    try {
        plan = store.getMemberPlan(m_memberId);
    } catch (const std::exception &) {
        // An unreadable plan lists nothing, as when the day opened.
    }
    // The title has to be found before the exercises, since trainerDayExercises also matches
    // entries by it. With an empty plan it falls back to the key, as in "Day 3".
    const QString title = member_w_detail_screen::trainerDayTitle(plan, m_dayKey);
    const QList<WorkoutPlanItem> now = member_w_detail_screen::trainerDayExercises(plan, m_dayKey, title);
    // The member's row also changes for reasons that leave this day alone; comparing first keeps
    // the cards standing instead of making them all again.
    if (title == _dayTitle && now == items)
        return;
    _dayTitle = title;
    items = now;
    m_page->titleLabel()->setText(member_w_detail_screen::capitalizeFirst(_dayTitle));
    _rebuild();
}

void MemberWDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_add)
        return;
    // The button lies in no layout, so it is placed by hand, 24 pixels from the right and bottom
    // edges. On a screen of 800 × 600 with a size hint of 160 × 56 its corner goes to x = 800 -
    // 160 - 24 = 616 and y = 600 - 56 - 24 = 520.
    const QSize hint = m_add->sizeHint();
    m_add->setGeometry(
        width() - hint.width() - 24, height() - hint.height() - 24, hint.width(), hint.height());
    // The page is a sibling that fills the whole screen, so the button has to be lifted above it
    // to stay visible and clickable.
    m_add->raise();
}

QCoro::Task<> MemberWDetailScreen::_load()
{
    QPointer<MemberWDetailScreen> self(this);
    loading = true;
    QStringList problems;
    // A library that fails to load does not end the load: its text is kept and the day is still
    // read, so two problems can show, one per line.
    try {
        co_await library.ensureLoaded();
    } catch (const std::exception &e) {
        problems << QStringLiteral("The exercise library could not be loaded: ")
                + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    QString title = member_w_detail_screen::titleForKey(m_dayKey);
    // Title and entries are gathered in locals and moved to the members together after the last
    // wait, so no redraw in between pairs a new title with old entries.
    QList<WorkoutPlanItem> loadedItems;
    if (m_custom) {
        try {
            if (const std::optional<QVariantMap> day = store.customWorkoutDay(m_dayKey))
                title = Rows::text(day->value(QStringLiteral("day")));
            for (const QVariant &entry : store.customWorkoutExercises(m_dayKey))
                loadedItems.append(WorkoutPlanItem::fromMap(entry.toMap()));
        } catch (const std::exception &e) {
            problems << QStringLiteral("Your own plan could not be read: ") + QString::fromUtf8(e.what());
        }
    } else {
        const QString memberId = m_memberId;
        // This wait can last about a second, long enough for the screen to be closed, hence the
        // second look at `self` after it.
        const QVariantList plan = co_await member_w_day_screen::waitForMemberPlan(store, memberId);
        if (!self)
            co_return;
        title = member_w_detail_screen::trainerDayTitle(plan, m_dayKey);
        loadedItems = member_w_detail_screen::trainerDayExercises(plan, m_dayKey, title);
    }
    _dayTitle = title;
    items = loadedItems;
    // Problems of the library and of the day both end up here, so in the own mode either of them
    // keeps the Add button off.
    m_error = problems.join(QLatin1Char('\n'));
    loading = false;
    m_page->titleLabel()->setText(member_w_detail_screen::capitalizeFirst(_dayTitle));
    // Changes to a day that could not be read would replace what is stored.
    if (m_add)
        m_add->setEnabled(m_error.isEmpty() || !m_custom);
    _rebuild();
    Q_EMIT loaded();
}

void MemberWDetailScreen::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(16);
    // While loading, `items` and `m_error` say nothing about the day yet, so the spinner stands
    // alone and neither the error nor the empty text is shown.
    if (loading) {
        column->addStretch(1);
        column->addWidget(new ui::Spinner(QStringLiteral("memberDaySpinner")), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    // The error does not end the drawing: entries that could be read follow below it, and with
    // none the empty text does.
    if (!m_error.isEmpty()) {
        auto *error = memberlook::text(m_error, 13, true);
        error->setObjectName(QStringLiteral("memberDayError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
        column->addWidget(error);
    }
    if (items.isEmpty()) {
        column->addStretch(1);
        auto *empty = memberlook::text(m_custom
                ? QStringLiteral("No workouts for this day.\nTap 'Add Workout' to begin.")
                : QStringLiteral("No workouts for this day.\nContact your trainer."),
            16, true);
        empty->setObjectName(QStringLiteral("emptyDayText"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }
    // Each card of an own day holds its index in `items` for its menu and swipe. That is why an
    // added, replaced or removed entry is followed by a full rebuild: after index 0 of three is
    // deleted, the former 1 and 2 must answer as 0 and 1.
    for (int i = 0; i < items.size(); ++i)
        column->addWidget(_card(i, items.at(i)));
    column->addStretch(1);
}

QWidget *MemberWDetailScreen::_card(int index, const WorkoutPlanItem &item)
{
    const workout_day_detail_screen::EntryCard entry = workout_day_detail_screen::entryCard(
        library, QStringLiteral("exerciseCard"), index, item, 95, &member_w_detail_screen::capitalizeFirst);
    if (!entry.card)
        return entry.widget; // an exercise the library does not hold keeps its place, nothing more
    // Copied out of `entry`, which ends with this method; the handlers below run later and capture
    // the copy by value.
    const WorkoutV2 workout = *entry.workout;
    ui::Card *card = entry.card;
    QHBoxLayout *row = entry.row;
    if (m_custom) {
        auto *menu = new QMenu(card);
        QAction *edit
            = workout_look::menuAction(menu, QStringLiteral("editWorkoutAction"), QStringLiteral("Edit"));
        QAction *remove
            = workout_look::menuAction(menu, QStringLiteral("deleteWorkoutAction"), QStringLiteral("Delete"));
        connect(
            edit, &QAction::triggered, this, [this, index, workout] { (void)_editWorkout(index, workout); });
        connect(remove, &QAction::triggered, this, [this, index] { _deleteWorkout(index); });
        row->addWidget(
            workout_look::menuButton(QStringLiteral("exerciseMenuButton"), menu, card), 0, Qt::AlignTop);
    }
    connect(card, &ui::Card::clicked, this,
        [this, workout] { (void)WorkoutPreviewSheet::open(this, workout, false); });
    // A trainer's card goes into the column bare and without a menu, which keeps that day
    // read-only. An own card is wrapped, so the caller gets the swipe widget with the card inside.
    if (!m_custom)
        return card;
    // Swiped from right to left, the card deletes its entry.
    auto *swipe
        = new ui::SwipeToDismiss(QStringLiteral("exerciseSwipe"), card, ui::SwipeToDismiss::Direction::Left);
    connect(swipe, &ui::SwipeToDismiss::dismissed, this, [this, index] { _deleteWorkout(index); });
    return swipe;
}

// Writes the whole day each time, so an empty list is how a cleared day is stored. After a failed
// write `items` and the cards keep the change, and the next save that succeeds writes it along
// with the rest.
void MemberWDetailScreen::_saveDay()
{
    QVariantList list;
    for (const WorkoutPlanItem &item : std::as_const(items))
        list.append(item.toMap());
    try {
        store.saveCustomWorkoutExercises(m_dayKey, list);
    } catch (const std::exception &e) {
        memberlook::snack(this, QStringLiteral("The day was not saved: ") + QString::fromUtf8(e.what()), true,
            QStringLiteral("ownDaySaveErrorSnackBar"));
    }
}

void MemberWDetailScreen::_addItem(const WorkoutPlanItem &picked)
{
    // During the load `items` is still empty: saving now would replace the stored day with this
    // single entry.
    if (!m_custom || loading)
        return;
    // The entry is copied with this day's title and key, so what is saved names the day it is
    // listed under.
    items.append(picked.copyWith(_dayTitle, m_dayKey));
    _rebuild();
    _saveDay();
}

void MemberWDetailScreen::_replaceItem(int index, const WorkoutPlanItem &edited)
{
    // The index was taken before a dialog opened and the list may have become shorter since; an
    // edit whose place is gone is dropped.
    if (!m_custom || index < 0 || index >= items.size())
        return;
    items[index] = edited.copyWith(_dayTitle, m_dayKey);
    _rebuild();
    _saveDay();
}

QCoro::Task<> MemberWDetailScreen::_addWorkout()
{
    QPointer<MemberWDetailScreen> self(this);
    const std::optional<WorkoutPlanItem> picked = co_await WorkoutPickerSheet::open(this);
    if (!self || !picked)
        co_return;
    _addItem(*picked);
}

// `workout` is taken by value because the coroutine outlives the call: a reference to the caller's
// copy could dangle once the dialog is awaited.
QCoro::Task<> MemberWDetailScreen::_editWorkout(int index, WorkoutV2 workout)
{
    QPointer<MemberWDetailScreen> self(this);
    if (index < 0 || index >= items.size())
        co_return;
    // A copy rather than a reference into `items`, which may be changed while the dialog is open.
    const std::optional<WorkoutPlanItem> current = items.at(index);
    const std::optional<WorkoutPlanItem> edited = co_await SetsRepsDialog::ask(this, workout, current);
    if (!self || !edited)
        co_return;
    _replaceItem(index, *edited);
}

void MemberWDetailScreen::_deleteWorkout(int index)
{
    // The card's menu and its swipe both end here, and the range check makes an index that no
    // longer exists do nothing.
    if (!m_custom || index < 0 || index >= items.size())
        return;
    items.removeAt(index);
    _rebuild();
    _saveDay();
}

QCoro::Task<> MemberWDetailScreen::_deleteAll()
{
    QPointer<MemberWDetailScreen> self(this);
    // As locals of the coroutine these texts live until the dialog has answered.
    const QString title = QStringLiteral("Delete all workouts?");
    const QString text = QStringLiteral("This will remove all workouts for this day.");
    const QString confirmText = QStringLiteral("Delete All");
    const QString objectName = QStringLiteral("deleteAllWorkoutsDialog");
    const bool confirmed = co_await workout_look::confirmDelete(this, title, text, confirmText, objectName);
    if (!self || !confirmed || !m_custom)
        co_return;
    // Only the exercises go: an empty list is saved under the day's key, while the day's title is
    // left alone.
    items.clear();
    _rebuild();
    _saveDay();
}
