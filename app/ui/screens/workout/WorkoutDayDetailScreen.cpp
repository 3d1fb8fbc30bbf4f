#include "ui/screens/workout/WorkoutDayDetailScreen.h"

#include "data/models/WorkoutPlan.h"
#include "data/store.h"
#include "services/WorkoutLibrary.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/workout/SetsRepsDialog.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"
#include "ui/screens/workout/WorkoutPreviewSheet.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace workout_day_detail_screen {
QString setsLine(const WorkoutPlanItem &item)
{
    QString line = QStringLiteral("Sets: %1 • Reps: %2").arg(item.sets).arg(item.reps);
    if (item.restSec)
        line += QStringLiteral(" • Rest %1s").arg(*item.restSec);
    return line;
}

EntryCard entryCard(const WorkoutLibrary &library, const QString &objectName, int index,
    const WorkoutPlanItem &item, int side, const std::function<QString(const QString &)> &title)
{
    EntryCard out;
    const WorkoutV2 *found = library.find(item.workoutId);
    if (!found) {
        auto *blank = new QWidget;
        blank->setObjectName(QStringLiteral("unknownExercise"));
        blank->setFixedHeight(0);
        out.widget = blank;
        return out;
    }
    const WorkoutV2 workout = *found;
    out.workout = workout;
    auto *card = new ui::Card(objectName);
    card->setProperty("workoutId", item.workoutId);
    card->setProperty("index", index);
    card->setClickable(true);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::S, ui::pad::M);
    row->setSpacing(ui::pad::L);
    row->addWidget(
        new workout_look::ExerciseMedia(workout_look::mediaCandidates(workout, false, true), side, 12, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new ui::DataLabel(title(workout.name), ui::DataLabel::Fit::Wrap, card);
    name->setObjectName(QStringLiteral("exerciseName"));
    name->setFont(ui::Theme::font(18, QFont::Bold));
    texts->addWidget(name);
    auto *detail = memberlook::text(workout_picker_sheet::bodyAndEquipment(workout), 13, true, card);
    detail->setObjectName(QStringLiteral("exerciseDetail"));
    texts->addWidget(detail);
    auto *sets = memberlook::text(setsLine(item), 14, false, card);
    sets->setObjectName(QStringLiteral("exerciseSets"));
    sets->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    texts->addWidget(sets);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    out.widget = card;
    out.card = card;
    out.row = row;
    return out;
}
} // namespace workout_day_detail_screen

WorkoutDayDetailScreen::WorkoutDayDetailScreen(
    const QString &memberId, const QString &dayName, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _library(WorkoutLibrary::instance()),
      m_memberId(memberId), m_dayName(dayName)
{
    setObjectName(QStringLiteral("workoutDayDetailScreen"));
    // The day is followed by its key from here on: day names are unique in a plan, so the
    // name shown on the week's tile names one day. Another desk's rename then renames this
    // page, and an edit made here lands on the day whatever it is called when it is stored.
    try {
        m_dayKey = workout_plan::dayKeyNamed(_store.getMemberPlan(memberId), dayName);
    } catch (const std::exception &) {
        // An unreadable plan lists nothing; the day is then followed by its name.
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("workoutDayPage"), workout_picker_sheet::capitalize(dayName), true, this);
    outer->addWidget(m_page);

    auto *menu = new QMenu(this);
    QAction *deleteAll = workout_look::menuAction(
        menu, QStringLiteral("deleteAllWorkoutsAction"), QStringLiteral("🗑 Delete all workouts"));
    connect(deleteAll, &QAction::triggered, this, [this] { (void)_deleteAll(); });
    m_page->addBarWidget(workout_look::menuButton(QStringLiteral("workoutDayMenuButton"), menu, this));

    m_add = new ui::FloatingActionButton(
        QStringLiteral("addWorkoutButton"), ui::Icon::Add, QStringLiteral("Add"), this);
    connect(m_add, &QAbstractButton::clicked, this, [this] { (void)_addWorkout(); });
    m_add->raise();

    // The tiles are made in the turn after the page is pushed (the page is empty till then):
    // made before, each was styled and measured once more when the navigator took the page
    // in, and the turn that opened the day held the window.
    shellpages::inNextTurn(this, [this] { (void)_loadWorkouts(); });
    // The day lists the member's plan as the store holds it: this desk's edits as they are
    // made, another desk's as the feed brings them, a failed write's plan as it was put back.
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &rows) {
        if (m_loaded && rows.touches({ m_memberId }))
            _followStore();
    });
    // A member moved to a new id keeps his plan: the day follows him there.
    gone_page::watchMember(
        this, [this] { return m_memberId; },
        [this](const QString &newId) {
            m_memberId = newId;
            if (m_loaded)
                _followStore();
        });
}

void WorkoutDayDetailScreen::_followStore()
{
    // A member the store no longer holds has no plan to list: the day keeps what it shows
    // (his page says he is gone, or the account is told it lost the gym) instead of saying
    // that the day has no workouts.
    if (!_store.memberMode && !_store.cachedMember(m_memberId))
        return;
    const QList<WorkoutPlanItem> before = m_items;
    const bool wasGone = m_dayGone;
    _readItems();
    if (m_items != before || m_dayGone != wasGone)
        _rebuild();
}

void WorkoutDayDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize hint = m_add->sizeHint();
    m_add->setGeometry(
        width() - hint.width() - 24, height() - hint.height() - 24, hint.width(), hint.height());
    m_add->raise();
}

void WorkoutDayDetailScreen::_readItems()
{
    QVariantList plan;
    try {
        plan = _store.getMemberPlan(m_memberId);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Workout plan of %1 not readable: %2")
                                    .arg(m_memberId, QString::fromUtf8(e.what()));
    }
    m_dayGone = false;
    if (!m_dayKey.isEmpty()) {
        const int index = int(workout_plan::dayKeys().indexOf(m_dayKey));
        if (!workout_plan::dayEntryIndex(plan, m_dayKey)) {
            // Removed at another desk (its exercises with it): nothing is listed under the name
            // it had, which another day may take.
            m_dayGone = true;
            m_items.clear();
            return;
        }
        const QString name = workout_plan::shownDayName(plan, index);
        if (name != m_dayName) {
            m_dayName = name;
            m_page->titleLabel()->setText(workout_picker_sheet::capitalize(name));
        }
    }
    m_items = workout_plan::dayExercises(plan, m_dayName);
}

QCoro::Task<> WorkoutDayDetailScreen::_loadWorkouts()
{
    QPointer<WorkoutDayDetailScreen> self(this);
    try {
        co_await _library.ensureLoaded();
    } catch (const std::exception &e) {
        // The entries still list (as blank places) and can be removed all at once.
        if (self)
            memberlook::snack(this,
                QStringLiteral("The exercise library could not be loaded: ") + QString::fromUtf8(e.what()),
                true, QStringLiteral("workoutLibraryErrorSnackBar"));
    }
    if (!self)
        co_return;
    _readItems();
    m_loaded = true;
    _rebuild();
    Q_EMIT loaded();
}

void WorkoutDayDetailScreen::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(16);
    // A day removed meanwhile takes nothing more: it says so instead of offering to add.
    m_add->setVisible(!m_dayGone);
    if (m_items.isEmpty()) {
        column->addStretch(1);
        auto *empty = memberlook::text(m_dayGone
                ? workout_plan::dayRemovedText() + QLatin1Char('.')
                : QStringLiteral("No workouts for this day.\nTap \"Add\" to assign exercises."),
            16, true);
        empty->setObjectName(QStringLiteral("emptyDayText"));
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }
    for (int i = 0; i < m_items.size(); ++i)
        column->addWidget(_tile(i, m_items.at(i)));
    column->addStretch(1);
}

QWidget *WorkoutDayDetailScreen::_tile(int index, const WorkoutPlanItem &item)
{
    // A third of a phone's width is a good thumbnail; a desktop window gets a fixed one.
    const int side = std::clamp(width() * 30 / 100, 84, 128);
    const workout_day_detail_screen::EntryCard entry = workout_day_detail_screen::entryCard(_library,
        QStringLiteral("exerciseTile"), index, _asMadeHere(item), side, &workout_picker_sheet::capitalize);
    if (!entry.card)
        return entry.widget; // an exercise the library does not hold offers nothing
    const WorkoutV2 workout = *entry.workout;
    ui::Card *card = entry.card;
    QHBoxLayout *row = entry.row;

    auto *menu = new QMenu(card);
    QAction *edit
        = workout_look::menuAction(menu, QStringLiteral("editWorkoutAction"), QStringLiteral("Edit"));
    QAction *remove = workout_look::menuAction(
        menu, QStringLiteral("deleteWorkoutAction"), QStringLiteral("🗑 Delete"));
    connect(edit, &QAction::triggered, this, [this, index, workout] { (void)_editWorkout(index, workout); });
    connect(remove, &QAction::triggered, this, [this, index] { (void)_deleteWorkout(index); });
    row->addWidget(
        workout_look::menuButton(QStringLiteral("exerciseMenuButton"), menu, card), 0, Qt::AlignTop);
    connect(card, &ui::Card::clicked, this,
        [this, workout] { (void)WorkoutPreviewSheet::open(this, workout, false); });
    // Swiped to either side, the tile deletes its entry.
    auto *swipe
        = new ui::SwipeToDismiss(QStringLiteral("exerciseSwipe"), card, ui::SwipeToDismiss::Direction::Both);
    connect(swipe, &ui::SwipeToDismiss::dismissed, this, [this, index] { (void)_deleteWorkout(index); });
    return swipe;
}

QCoro::Task<bool> WorkoutDayDetailScreen::_save(std::function<bool(QVariantList &)> change)
{
    const QList<WorkoutPlanItem> before = m_items; // the day as listed before this edit
    // Each edit is a write of its own, with its own key.
    const QString key = WriteKeys::make();
    AppStore &store = _store;
    const QString memberId = m_memberId;
    // Written after the edits still being written, in the order they were made. One whose
    // answer is lost stays listed while the desk finds out whether it was saved.
    const std::function<QCoro::Task<>()> write = [&store, memberId, change, key]() -> QCoro::Task<> {
        co_await store.changeMemberPlan(memberId, change, key);
    };
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, workout_look::saveTexts());
    if (!outcome)
        co_return false; // left before the answer: nobody here to go on
    if (outcome->stored)
        co_return true;
    if (outcome->failed())
        workout_look::showSaveFailure(this, outcome->error);
    // The store put its plan back: list the day as it is stored. Without the member in the
    // store (gone, or this account refused) the day goes back to what it listed before the
    // edit: a refused edit is never shown as made. Whether the member is still there, and
    // the account still allowed, is read again.
    gone_page::checkMember(m_memberId);
    if (_store.memberMode || _store.cachedMember(m_memberId)) {
        _followStore();
    } else if (m_items != before) {
        m_items = before;
        _rebuild();
    }
    co_return false;
}

void WorkoutDayDetailScreen::_madeHere(const WorkoutPlanItem &item)
{
    if (!item.restSec)
        m_madeHere.append(item);
}

WorkoutPlanItem WorkoutDayDetailScreen::_asMadeHere(const WorkoutPlanItem &listed) const
{
    // By what was made, whatever the day is called now.
    for (const WorkoutPlanItem &made : m_madeHere) {
        const WorkoutPlanItem now = made.copyWith(listed.day);
        if (WorkoutPlanItem::fromMap(now.toMap()) == listed)
            return now;
    }
    return listed;
}

QCoro::Task<bool> WorkoutDayDetailScreen::_addItem(WorkoutPlanItem picked)
{
    const WorkoutPlanItem item = picked.copyWith(m_dayName);
    _madeHere(item);
    // Added to the day as it is called when the plan is stored, or refused when it is gone.
    const workout_plan::ShownDay day = _shownDay();
    const std::function<bool(QVariantList &)> change = [day, item](QVariantList &plan) {
        workout_plan::addDayExercise(plan, day, item);
        return true;
    };
    co_return co_await _save(change);
}

QCoro::Task<> WorkoutDayDetailScreen::_addWorkout()
{
    QPointer<WorkoutDayDetailScreen> self(this);
    const std::optional<WorkoutPlanItem> picked = co_await WorkoutPickerSheet::open(this);
    if (!self || !picked)
        co_return;
    co_await _addItem(*picked);
}

QCoro::Task<bool> WorkoutDayDetailScreen::_replaceItem(int index, WorkoutPlanItem edited)
{
    co_return co_await _replaceListed(_shownDay(), m_items, index, edited);
}

workout_plan::ShownDay WorkoutDayDetailScreen::_shownDay() const
{
    return { m_dayKey, m_dayName };
}

QCoro::Task<bool> WorkoutDayDetailScreen::_replaceListed(
    workout_plan::ShownDay day, QList<WorkoutPlanItem> listed, int index, WorkoutPlanItem edited)
{
    if (index < 0 || index >= listed.size())
        co_return false;
    // The entry listed there, found in the plan as stored when the write is made.
    const WorkoutPlanItem item = edited.copyWith(day.name);
    _madeHere(item);
    const std::function<bool(QVariantList &)> change = [day, listed, index, item](QVariantList &plan) {
        return workout_plan::replaceDayExercise(plan, day, listed, index, item);
    };
    co_return co_await _save(change);
}

QCoro::Task<> WorkoutDayDetailScreen::_editWorkout(int index, WorkoutV2 workout)
{
    QPointer<WorkoutDayDetailScreen> self(this);
    if (index < 0 || index >= m_items.size())
        co_return;
    // The entry as listed when the dialog opened: the list may follow another desk meanwhile.
    const workout_plan::ShownDay day = _shownDay();
    const QList<WorkoutPlanItem> listed = m_items;
    const WorkoutPlanItem shown = _asMadeHere(listed.at(index));
    const std::optional<WorkoutPlanItem> edited = co_await SetsRepsDialog::ask(this, workout, shown);
    if (!self || !edited)
        co_return;
    co_await _replaceListed(day, listed, index, *edited);
}

QCoro::Task<> WorkoutDayDetailScreen::_deleteWorkout(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    const QList<WorkoutPlanItem> listed = m_items;
    const workout_plan::ShownDay day = _shownDay();
    const std::function<bool(QVariantList &)> change = [day, listed, index](QVariantList &plan) {
        return workout_plan::removeDayExercise(plan, day, listed, index);
    };
    co_await _save(change);
}

QCoro::Task<> WorkoutDayDetailScreen::_deleteAll()
{
    QPointer<WorkoutDayDetailScreen> self(this);
    const QString title = QStringLiteral("Delete all workouts?");
    const QString text = QStringLiteral("This will remove all workouts for this day.");
    const QString confirmText = QStringLiteral("Delete All");
    const QString objectName = QStringLiteral("deleteAllWorkoutsDialog");
    const workout_plan::ShownDay day = _shownDay();
    const bool confirmed = co_await workout_look::confirmDelete(this, title, text, confirmText, objectName);
    if (!self || !confirmed)
        co_return;
    const std::function<bool(QVariantList &)> change = [day](QVariantList &plan) {
        workout_plan::clearDayExercises(plan, day);
        return true;
    };
    const bool ok = co_await _save(change);
    if (!self || !ok)
        co_return;
    ui::SnackBar bar;
    bar.text = QStringLiteral("All workouts deleted for this day");
    bar.durationMs = 2000;
    bar.kind = ui::SnackKind::Success;
    bar.objectName = QStringLiteral("allWorkoutsDeletedSnackBar");
    ui::OverlayManager::of(this)->showSnackBar(bar);
}
