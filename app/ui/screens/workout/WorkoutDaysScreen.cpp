#include "ui/screens/workout/WorkoutDaysScreen.h"

#include "data/models/WorkoutPlan.h"
#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/screens/workout/WorkoutLook.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDay = QStringLiteral("day");
const QString kMuscle = QStringLiteral("muscle");
const QString kIsRest = QStringLiteral("isRest");

QString textOr(const QVariant &value, const QString &fallback)
{
    return (!value.isValid() || value.isNull()) ? fallback : value.toString();
}

bool isRest(const QVariantMap &entry)
{
    return workout_look::isRestDay(entry);
}

const QString kDayKey = QStringLiteral("dayKey");

// The day's entry in the plan as stored (the default entry of a day without one).
QVariantMap storedDay(const QVariantList &plan, const QString &dayKey)
{
    return workout_plan::dayEntry(plan, int(workout_plan::dayKeys().indexOf(dayKey)));
}

} // namespace

WorkoutDaysScreen::WorkoutDaysScreen(const QString &memberId, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), m_memberId(memberId)
{
    setObjectName(QStringLiteral("workoutDaysScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(
        QStringLiteral("workoutDaysPage"), QStringLiteral("Workout Plan"), true, this);
    outer->addWidget(m_page);

    auto *menu = new QMenu(this);
    QAction *deleteAll = workout_look::menuAction(
        menu, QStringLiteral("deleteAllDaysAction"), QStringLiteral("Delete All Days"));
    connect(deleteAll, &QAction::triggered, this, [this] { (void)_confirmDeleteAll(); });
    m_page->addBarWidget(workout_look::menuButton(QStringLiteral("workoutDaysMenuButton"), menu, this));

    // The tiles follow the cached row, so a change stored from another desk shows here too.
    connect(&_store, &AppStore::membersChanged, this, &WorkoutDaysScreen::_onMembersChanged);
    // A member moved to a new id keeps his plan: the week follows him there.
    gone_page::watchMember(
        this, [this] { return m_memberId; },
        [this](const QString &newId) {
            m_memberId = newId;
            _rebuild();
        });
    _rebuild();
}

bool WorkoutDaysScreen::_memberHeld() const
{
    return _store.memberMode || _store.cachedMember(m_memberId);
}

void WorkoutDaysScreen::_onMembersChanged(const RowChanges &rows)
{
    // A member the store no longer holds has no plan to show: the week stays as it was (his
    // page says he is gone, or the account is told it lost the gym) instead of turning empty.
    if (!_memberHeld())
        return;
    if (rows.all || rows.changed.contains(m_memberId) || rows.added.contains(m_memberId)
        || rows.removed.contains(m_memberId))
        _rebuild();
}

QVariantList WorkoutDaysScreen::_plan() const
{
    try {
        return _store.getMemberPlan(m_memberId);
    } catch (const std::exception &e) {
        // An unreadable stored plan is shown as an empty week; the first edit replaces it.
        qWarning().noquote() << QStringLiteral("⚠️ Workout plan of %1 not readable: %2")
                                    .arg(m_memberId, QString::fromUtf8(e.what()));
        return {};
    }
}

QList<QVariantMap> WorkoutDaysScreen::shownDays() const
{
    const QVariantList plan = _plan();
    QList<QVariantMap> days;
    for (int i = 0; i < workout_plan::dayKeys().size(); ++i)
        days.append(workout_plan::dayEntry(plan, i));
    return days;
}

void WorkoutDaysScreen::_rebuild()
{
    m_page->clearColumn();
    QVBoxLayout *column = m_page->column();
    column->setSpacing(14);
    const QList<QVariantMap> days = shownDays();
    for (int i = 0; i < days.size(); ++i)
        column->addWidget(_dayTile(i, days.at(i)));
    column->addStretch(1);
}

QWidget *WorkoutDaysScreen::_dayTile(int index, const QVariantMap &entry)
{
    const bool rest = isRest(entry);
    const QString name = textOr(entry.value(kDay), workout_plan::defaultDayName(index));

    auto *card = new ui::Card(QStringLiteral("dayTile"));
    card->setProperty("dayKey", workout_plan::dayKeys().at(index));
    card->setClickable(!rest);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(ui::pad::L, ui::pad::M, ui::pad::S, ui::pad::M);
    row->addLayout(workout_look::dayTileTexts(entry, index, card), 1);

    auto *menu = new QMenu(card);
    QAction *toggle = workout_look::menuAction(menu, QStringLiteral("toggleRestAction"),
        rest ? QStringLiteral("☀ Unset Rest Day") : QStringLiteral("🌙 Mark as Rest Day"));
    QAction *editName
        = workout_look::menuAction(menu, QStringLiteral("editNameAction"), QStringLiteral("Edit Name"));
    QAction *editMuscle
        = workout_look::menuAction(menu, QStringLiteral("editMuscleAction"), QStringLiteral("Edit Muscle"));
    QAction *remove
        = workout_look::menuAction(menu, QStringLiteral("deleteDayAction"), QStringLiteral("🗑 Delete"));
    // A rest day has no name or muscle group to edit until it is a training day again.
    editName->setEnabled(!rest);
    editMuscle->setEnabled(!rest);
    connect(toggle, &QAction::triggered, this, [this, entry] { (void)_toggleRestDay(entry); });
    connect(editName, &QAction::triggered, this, [this, entry] { (void)_editDayName(entry); });
    connect(editMuscle, &QAction::triggered, this, [this, entry] { (void)_editMuscle(entry); });
    connect(remove, &QAction::triggered, this, [this, entry] { (void)_deleteDay(entry); });
    row->addWidget(workout_look::menuButton(QStringLiteral("dayMenuButton"), menu, card));
    if (!rest)
        connect(card, &ui::Card::clicked, this, [this, name] { (void)_openDay(name); });
    return card;
}

QCoro::Task<bool> WorkoutDaysScreen::_save(std::function<void(QVariantList &)> change)
{
    const std::function<bool(QVariantList &)> edit = [change](QVariantList &plan) {
        change(plan);
        return true;
    };
    // Each edit is a write of its own, with its own key.
    const QString key = WriteKeys::make();
    AppStore &store = _store;
    const QString memberId = m_memberId;
    // The tiles show the edit as soon as the store has it; an edit made while an earlier
    // one is still being written waits its turn there. One whose answer is lost stays shown
    // while the desk finds out whether it was saved.
    const std::function<QCoro::Task<>()> write = [&store, memberId, edit, key]() -> QCoro::Task<> {
        co_await store.changeMemberPlan(memberId, edit, key);
    };
    const std::optional<writeoutcome::Outcome> outcome
        = co_await writeoutcome::send(this, store, write, workout_look::saveTexts());
    if (!outcome)
        co_return false; // left before the answer: nobody here to go on
    if (!outcome->stored) {
        if (outcome->failed())
            workout_look::showSaveFailure(this, outcome->error);
        // The store has put back what it could not store; show what it holds. Whether the
        // member is still there, and the account still allowed, is read again.
        gone_page::checkMember(m_memberId);
        if (_memberHeld())
            _rebuild();
    }
    co_return outcome->stored;
}

QCoro::Task<bool> WorkoutDaysScreen::_updatePlan(QVariantMap entry)
{
    const std::function<void(QVariantList &)> change
        = [entry](QVariantList &plan) { workout_plan::putDay(plan, entry); };
    co_return co_await _save(change);
}

QCoro::Task<bool> WorkoutDaysScreen::_setDayFields(QString dayKey, QVariantMap fields, bool held)
{
    // Only what this edit changed is set, on the day as stored: what another desk changed of
    // the day meanwhile stays, and a day another desk removed meanwhile is not made again.
    const std::function<void(QVariantList &)> change = [dayKey, fields, held](QVariantList &plan) {
        workout_plan::setDayFields(plan, dayKey, fields, held);
    };
    co_return co_await _save(change);
}

bool WorkoutDaysScreen::_held(const QString &dayKey) const
{
    return workout_plan::dayEntryIndex(_plan(), dayKey).has_value();
}

QCoro::Task<> WorkoutDaysScreen::_toggleRestDay(QVariantMap entry)
{
    const bool rest = !isRest(entry);
    const QString key = textOr(entry.value(kDayKey), QString());
    const bool held = _held(key);
    QVariantMap fields { { kIsRest, rest } };
    if (rest) {
        fields.insert(kMuscle, QString());
        fields.insert(QStringLiteral("exercises"), QVariantList {});
    } else {
        // A day becomes a training day under its name: when another day has that name (a
        // plan stored so earlier) it would list that day's exercises as its own.
        const int index = int(workout_plan::dayKeys().indexOf(key));
        const QString name = textOr(storedDay(_plan(), key).value(kDay), workout_plan::defaultDayName(index));
        if (workout_plan::otherDayNamed(_plan(), name, key)) {
            memberlook::snack(this,
                workout_look::dayNameTakenText(name) + QStringLiteral(". Rename one of them first."), true,
                QStringLiteral("dayNameTakenSnackBar"));
            co_return;
        }
    }
    co_await _setDayFields(key, fields, held);
}

QCoro::Task<QVariant> WorkoutDaysScreen::_textDialog(QString objectName, QString title, QString hint,
    QString text, std::function<QString(const QString &)> check)
{
    QVBoxLayout *column = nullptr;
    QWidget *dialog = memberlook::dialogBody(objectName, title, &column);
    auto *field = new ui::TextField(objectName + QStringLiteral("Field"), QString(), dialog);
    field->setHint(hint);
    field->setText(text);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(objectName + QStringLiteral("Cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    auto *save = new ui::PrimaryButton(objectName + QStringLiteral("Save"), QStringLiteral("Save"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { ui::closeModal(dialog); });
    if (check)
        field->reserveMessageLine();
    connect(save, &QAbstractButton::clicked, dialog, [dialog, field, check] {
        const QString text = field->text().trimmed();
        if (check) {
            const QString refusal = check(text);
            if (!refusal.isEmpty()) {
                field->setErrorText(refusal);
                field->lineEdit()->setFocus();
                return;
            }
        }
        ui::closeModal(dialog, text);
    });
    ui::ModalOptions options;
    options.objectName = objectName;
    options.maxWidth = 460;
    field->lineEdit()->setFocus();
    co_return co_await ui::OverlayManager::of(this)->showDialog(dialog, options);
}

QCoro::Task<> WorkoutDaysScreen::_editDayName(QVariantMap entry)
{
    QPointer<WorkoutDaysScreen> self(this);
    if (isRest(entry))
        co_return;
    const QString current = textOr(entry.value(kDay), QString());
    const QString key = textOr(entry.value(kDayKey), QString());
    // The exercises are tied to a day by its name: a name another day of the plan has would
    // list both days' exercises under both. Such a name is refused where it is typed.
    const auto taken = [self, key](const QString &name) {
        if (!self || name.isEmpty())
            return QString();
        const QVariantList plan = self->_plan();
        const std::optional<int> other = workout_plan::otherDayNamed(plan, name, key);
        return other ? workout_look::dayNameTakenText(workout_plan::shownDayName(plan, *other)) : QString();
    };
    const QVariant result = co_await _textDialog(QStringLiteral("editDayNameDialog"),
        QStringLiteral("Edit Day Name"), QStringLiteral("Enter new name"), current, taken);
    if (!self || result.typeId() != QMetaType::QString)
        co_return;
    const QString name = result.toString().trimmed();
    if (name.isEmpty())
        co_return;
    if (const QString refusal = taken(name); !refusal.isEmpty()) {
        memberlook::snack(this, refusal, true, QStringLiteral("dayNameTakenSnackBar"));
        co_return;
    }
    // The exercises move with the day, on the plan as stored: when another desk gave the
    // name to another day meanwhile, or removed this one, nothing moves and the refusal is
    // shown.
    const std::function<void(QVariantList &)> change
        = [key, name](QVariantList &plan) { workout_plan::renameDayWithKey(plan, key, name); };
    co_await _save(change);
}

QCoro::Task<> WorkoutDaysScreen::_editMuscle(QVariantMap entry)
{
    QPointer<WorkoutDaysScreen> self(this);
    if (isRest(entry))
        co_return;
    const QString key = textOr(entry.value(kDayKey), QString());
    const bool held = _held(key);
    const QVariant result
        = co_await _textDialog(QStringLiteral("editMuscleDialog"), QStringLiteral("Edit Muscle"),
            QStringLiteral("Enter muscle name"), textOr(entry.value(kMuscle), QString()));
    if (!self || result.typeId() != QMetaType::QString)
        co_return;
    const QVariantMap fields { { kMuscle, result.toString().trimmed() } };
    co_await _setDayFields(key, fields, held);
}

QCoro::Task<> WorkoutDaysScreen::_deleteDay(QVariantMap entry)
{
    QPointer<WorkoutDaysScreen> self(this);
    const QString title = QStringLiteral("Delete Day");
    const QString text = QStringLiteral("This will remove all workouts for this day.");
    const QString confirmText = QStringLiteral("Delete");
    const QString objectName = QStringLiteral("deleteDayDialog");
    const QString key = textOr(entry.value(kDayKey), QString());
    const bool held = _held(key);
    const bool confirmed = co_await workout_look::confirmDelete(this, title, text, confirmText, objectName);
    if (!self || !confirmed)
        co_return;
    // The day as stored, so the exercises under its present name go with it.
    const std::function<void(QVariantList &)> change
        = [key, held](QVariantList &plan) { workout_plan::deleteDayWithKey(plan, key, held); };
    co_await _save(change);
}

QCoro::Task<> WorkoutDaysScreen::_confirmDeleteAll()
{
    QPointer<WorkoutDaysScreen> self(this);
    const QString title = QStringLiteral("Delete All Days");
    const QString text = QStringLiteral("Are you sure you want to delete the full workout plan?");
    const QString confirmText = QStringLiteral("Delete");
    const QString objectName = QStringLiteral("deleteAllDaysDialog");
    const bool confirmed = co_await workout_look::confirmDelete(this, title, text, confirmText, objectName);
    if (!self || !confirmed)
        co_return;
    const std::function<void(QVariantList &)> change = [](QVariantList &plan) { plan.clear(); };
    co_await _save(change);
}

QCoro::Task<> WorkoutDaysScreen::_openDay(QString dayName)
{
    QPointer<WorkoutDaysScreen> self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    ui::PushOptions options;
    options.transition = ui::Transition::Slide;
    co_await nav->push(new WorkoutDayDetailScreen(m_memberId, dayName, nav->pageHost()), options);
    if (self)
        _rebuild();
}
