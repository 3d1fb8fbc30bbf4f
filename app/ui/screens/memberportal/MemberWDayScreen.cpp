/*
 * Shows a member's workout week in two tabs, the trainer's plan from the store and the member's
 * own days, which can be edited here. The constructor calls _rebuild() and starts _load(), which
 * waits for the plan, tries to read the own days, ends the loading state and draws the week. Later
 * changes of tab, plan or own day go through _rebuild() too, which recreates the whole column from
 * the store. Coroutines that use the screen after a wait check a QPointer first, since it may have
 * been destroyed meanwhile.
 */
#include "ui/screens/memberportal/MemberWDayScreen.h"

#include "data/models/WorkoutPlan.h"
#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/memberportal/MemberWDetailScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace member_w_day_screen {

// An index outside the week gives an empty day key, because value() does not fail on a bad index.
QVariantMap defaultOwnDay(int index)
{
    return { { QStringLiteral("dayKey"), workout_plan::dayKeys().value(index) },
        { QStringLiteral("day"), workout_plan::defaultDayName(index) },
        { QStringLiteral("muscle"), QString() }, { QStringLiteral("isRest"), false } };
}

// Builds the same four fields as defaultOwnDay(). The key comes from the caller, so renaming a day
// does not move it within the week. A name of blanks only becomes "Day"; the muscle text may stay
// empty.
QVariantMap ownDayFromDialog(const QString &dayKey, const QString &name, const QString &muscle, bool rest)
{
    const QString day = name.trimmed();
    return { { QStringLiteral("dayKey"), dayKey },
        { QStringLiteral("day"), day.isEmpty() ? QStringLiteral("Day") : day },
        { QStringLiteral("muscle"), muscle.trimmed() }, { QStringLiteral("isRest"), rest } };
}

// Reads at once, then up to 20 more times with 50 ms between, so a member without a plan costs
// about one second. Empty therefore means no plan, an unreadable one or a store that went away.
// The id is taken by value because a reference could dangle while the coroutine is suspended.
QCoro::Task<QVariantList> waitForMemberPlan(AppStore &store, QString memberId)
{
    QPointer<AppStore> self(&store);
    // A failed read is logged and counts as empty, so the polling goes on after it.
    const auto read = [&store, &memberId]() -> QVariantList {
        try {
            return store.getMemberPlan(memberId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Workout plan of %1 not readable: %2")
                                        .arg(memberId, QString::fromUtf8(e.what()));
            return {};
        }
    };
    QVariantList plan = read();
    for (int waits = 0; plan.isEmpty() && waits < 20; ++waits) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        // Must come before the next read, which uses the store by reference.
        if (!self)
            co_return QVariantList {};
        plan = read();
    }
    co_return plan;
}

} // namespace member_w_day_screen

namespace {

bool isRest(const QVariantMap &day)
{
    return workout_look::isRestDay(day);
}

} // namespace

MemberWDayScreen::MemberWDayScreen(const QString &memberId, QWidget *parent)
    : QWidget(parent), store(AppStore::instance()), m_memberId(memberId)
{
    setObjectName(QStringLiteral("memberWDayScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("memberWorkoutPage"), QStringLiteral("Workout Plan"), true, this);
    outer->addWidget(m_page);
    _rebuild();
    (void)_load();
    // The trainer's week follows the member's row as the store holds it: a refresh of the
    // session brings the plan the trainer set meanwhile.
    connect(&store, &AppStore::membersChanged, this, [this](const RowChanges &rows) {
        // The plan is compared last, after the cheap tests. An unchanged plan leaves the tiles in
        // place, and the own-days tab needs no update because switching back reads the plan again.
        if (!loading && tab == 0 && rows.touches({ m_memberId }) && _trainerPlan() != m_shownPlan)
            _rebuild();
    });
}

// One read without waiting or logging, used both to draw the week and to detect a change.
QVariantList MemberWDayScreen::_trainerPlan() const
{
    try {
        return store.getMemberPlan(m_memberId);
    } catch (const std::exception &) {
        return {}; // an unreadable plan shows as an empty week
    }
}

// Nothing suspends when the plan is there at the first read; the whole load, with its loaded()
// signal, can then run inside the constructor.
QCoro::Task<> MemberWDayScreen::_load()
{
    QPointer<MemberWDayScreen> self(this);
    const QString memberId = m_memberId;
    // The result is dropped: the wait only gives the plan time to arrive, and _rebuild() reads it
    // again through _trainerPlan().
    co_await member_w_day_screen::waitForMemberPlan(store, memberId);
    if (!self)
        co_return;
    // A failure here does not stop the load. The trainer's week still shows, and the message is
    // kept for the own-days tab.
    try {
        // Opens the box once; the tiles read it from then on.
        (void)store.customWorkoutDay(workout_plan::dayKeys().first());
        m_boxError.clear();
    } catch (const std::exception &e) {
        m_boxError = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("⚠️ Own workout days not readable: ") + m_boxError;
    }
    // Must be set before the rebuild, which would otherwise draw the spinner again.
    loading = false;
    _rebuild();
    // Sent after the rebuild, so listeners find the day tiles in place.
    Q_EMIT loaded();
}

// The new index is stored before the switcher is moved, so a change signal from the switcher comes
// back with the current index and ends at the first test. While loading there is no switcher; the
// index is kept and applied when one is built.
void MemberWDayScreen::setTab(int index)
{
    if (index == tab || index < 0 || index > 1)
        return;
    tab = index;
    if (m_toggle)
        m_toggle->setCurrentIndex(index);
    _rebuild();
}

// Gives a day in every case: the stored one, or the default when nothing is stored or the read
// fails.
QVariantMap MemberWDayScreen::_getCustomDay(const QString &dayKey) const
{
    const int index = int(workout_plan::dayKeys().indexOf(dayKey));
    try {
        if (const std::optional<QVariantMap> stored = store.customWorkoutDay(dayKey))
            return *stored;
    } catch (const std::exception &) {
        // Shown as the default day; the load has said why.
    }
    return member_w_day_screen::defaultOwnDay(index);
}

void MemberWDayScreen::_rebuild()
{
    m_page->clearColumn();
    // The old switcher belonged to the column just cleared; setTab() relies on null meaning that
    // there is none.
    m_toggle = nullptr;
    QVBoxLayout *column = m_page->column();
    column->setSpacing(14);
    if (loading) {
        column->addStretch(1);
        column->addWidget(new ui::Spinner(QStringLiteral("memberWorkoutSpinner")), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return;
    }
    m_toggle = new ui::SegmentedSwitcher(QStringLiteral("workoutPlanToggle"),
        { QStringLiteral("Assign by Trainer"), QStringLiteral("Assign by You") });
    // Set before the signal is connected, so restoring the tab does not start another switch.
    m_toggle->setCurrentIndex(tab);
    connect(m_toggle, &ui::SegmentedSwitcher::currentChanged, this, [this](int index) {
        // The switcher is rebuilt with the list: leave its signal before that.
        QTimer::singleShot(0, this, [this, index] { setTab(index); });
    });
    column->addWidget(m_toggle);

    const QStringList &keys = workout_plan::dayKeys();
    if (tab == 0) {
        const QVariantList plan = _trainerPlan();
        // Remembers what the tiles show; the membersChanged handler compares the store's plan with
        // it.
        m_shownPlan = plan;
        for (int i = 0; i < keys.size(); ++i)
            // The week the staff's editor shows: a day without an entry is a rest day there too.
            column->addWidget(_buildDayTile(workout_plan::dayEntry(plan, i), false, keys.at(i)));
    } else {
        // The tiles still follow below the message, with default days wherever the read fails.
        if (!m_boxError.isEmpty()) {
            auto *error = memberlook::text(
                QStringLiteral("Your own plan could not be read on this computer: ") + m_boxError, 13, true);
            error->setObjectName(QStringLiteral("ownPlanError"));
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
            column->addWidget(error);
        }
        for (const QString &key : keys)
            column->addWidget(_buildDayTile(_getCustomDay(key), true, key));
    }
    column->addStretch(1);
}

// A rest day has no exercises page to open, so its card takes no click. An own rest day keeps its
// edit button, through which it can become a training day again.
QWidget *MemberWDayScreen::_buildDayTile(const QVariantMap &day, bool custom, const QString &dayKey)
{
    const bool rest = isRest(day);
    auto *card = new ui::Card(custom ? QStringLiteral("ownDayTile") : QStringLiteral("trainerDayTile"));
    card->setProperty("dayKey", dayKey);
    card->setClickable(!rest);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::S, ui::pad::M);
    QVBoxLayout *texts = workout_look::dayTileTexts(day, int(workout_plan::dayKeys().indexOf(dayKey)), card);
    row->addLayout(texts, 1);
    if (custom) {
        auto *edit = memberlook::glyphButton(
            QStringLiteral("editDayButton"), QStringLiteral("✎"), ui::Theme::color(ui::Token::Label), card);
        edit->setToolTip(QStringLiteral("Edit Day"));
        // The day is captured by value, so the dialog starts with what this tile shows.
        connect(edit, &QAbstractButton::clicked, this,
            [this, dayKey, day] { (void)_showEditDayDialog(dayKey, day); });
        row->addWidget(edit);
    }
    if (!rest)
        connect(card, &ui::Card::clicked, this, [this, dayKey, custom] { (void)_openDay(dayKey, custom); });
    return card;
}

// The arguments are copies, since the tile that started this may be rebuilt while the page is
// open. The screen is not used after the wait, so no QPointer is needed.
QCoro::Task<> MemberWDayScreen::_openDay(QString dayKey, bool custom)
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    ui::PushOptions options;
    options.transition = ui::Transition::Slide;
    QWidget *page = new MemberWDetailScreen(m_memberId, dayKey, custom, nav->pageHost());
    co_await nav->push(page, options);
}

// Saves only when the dialog closes with a map. Cancel closes it without a value, which ends the
// coroutine with nothing changed. Key and day are copies because a rebuild can remove the tile
// while the dialog is open.
QCoro::Task<> MemberWDayScreen::_showEditDayDialog(QString dayKey, QVariantMap day)
{
    QPointer<MemberWDayScreen> self(this);
    QVBoxLayout *column = nullptr;
    QWidget *dialog
        = memberlook::dialogBody(QStringLiteral("editDayDialog"), QStringLiteral("Edit Day"), &column);
    auto *name = new ui::TextField(
        QStringLiteral("dayNameField"), QStringLiteral("Day Name (e.g., Monday)"), dialog);
    name->setText(Rows::text(day.value(QStringLiteral("day"))));
    auto *muscle = new ui::TextField(
        QStringLiteral("muscleField"), QStringLiteral("Muscle Group (e.g., Chest & Triceps)"), dialog);
    muscle->setText(Rows::text(day.value(QStringLiteral("muscle"))));
    auto *rest
        = new ui::SwitchRow(QStringLiteral("restDaySwitch"), QStringLiteral("Mark as Rest Day"), {}, dialog);
    rest->setChecked(isRest(day));
    column->addWidget(name);
    column->addWidget(muscle);
    column->addWidget(rest);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("editDayCancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    auto *save = new ui::PrimaryButton(QStringLiteral("editDaySave"), QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });
    name->reserveMessageLine();
    // The dialog is the context object, so the connection ends with it; the screen can go earlier
    // and is checked separately.
    connect(save, &QAbstractButton::clicked, dialog, [self, dialog, name, muscle, rest, dayKey] {
        if (!self) {
            ui::closeModal(dialog);
            return;
        }
        const QVariantMap day
            = member_w_day_screen::ownDayFromDialog(dayKey, name->text(), muscle->text(), rest->isChecked());
        // Checks the name as it would be saved, so a blank field is tested as "Day". A refusal
        // keeps the dialog open with the input intact.
        const QString refusal = self->_dayNameRefusal(dayKey, Rows::text(day.value(QStringLiteral("day"))));
        if (!refusal.isEmpty()) {
            name->setErrorText(refusal);
            name->lineEdit()->setFocus();
            return;
        }
        ui::closeModal(dialog, day);
    });
    ui::ModalOptions options;
    options.objectName = QStringLiteral("editDayDialog");
    options.maxWidth = 460;
    const QVariant result = co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
    if (!self || result.typeId() != QMetaType::QVariantMap)
        co_return;
    // The own days may have changed since the click on Save, so the name is checked once more
    // against their present state before anything is written.
    if (const QString refusal
        = _dayNameRefusal(dayKey, Rows::text(result.toMap().value(QStringLiteral("day"))));
        !refusal.isEmpty()) {
        memberlook::snack(this, refusal, true, QStringLiteral("dayNameTakenSnackBar"));
        co_return;
    }
    _saveCustomDay(dayKey, result.toMap());
}

// Returns the message for the first other day with the same name, or an empty text when the name
// is free. Days never edited count with their default names, and the edited day is skipped so that
// it can keep its own.
QString MemberWDayScreen::_dayNameRefusal(const QString &dayKey, const QString &name) const
{
    // Two days of one week under one name could not be told apart.
    for (const QString &other : workout_plan::dayKeys()) {
        const QString shown = Rows::text(_getCustomDay(other).value(QStringLiteral("day")));
        if (other != dayKey && workout_plan::sameDayName(shown, name))
            return workout_look::dayNameTakenText(shown);
    }
    return {};
}

// The rebuild follows a failed save too, so the tiles show what the store really holds and not the
// rejected input.
void MemberWDayScreen::_saveCustomDay(const QString &dayKey, const QVariantMap &day)
{
    try {
        store.saveCustomWorkoutDay(dayKey, day);
    } catch (const std::exception &e) {
        memberlook::snack(this, QStringLiteral("The day was not saved: ") + QString::fromUtf8(e.what()), true,
            QStringLiteral("ownDaySaveErrorSnackBar"));
    }
    _rebuild();
}
