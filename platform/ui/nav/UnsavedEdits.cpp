#include "ui/nav/UnsavedEdits.h"

#include "ui/controls/Selection.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

namespace ui {

namespace {

// Looked up by name: the holder has no meta-object of its own (see the back handlers).
const QString kHolderName = QStringLiteral("_ui_unsavedEdits");
const QString kTrackerName = QStringLiteral("_ui_editTracker");
const QString kUnansweredName = QStringLiteral("_ui_unansweredWrite");
const char *const kUnansweredWhat = "_ui_unansweredWhat";
const char *const kAsking = "_ui_askingAboutEdits";
const char *const kLeavingAnyway = "_ui_leavingAnyway";
const char *const kWatchedBy = "_ui_editWatchedBy";

class EditsHolder : public QObject
{
public:
    EditsHolder(QObject *parent, std::function<bool()> check) : QObject(parent), hasEdits(std::move(check))
    {
        setObjectName(kHolderName);
    }
    std::function<bool()> hasEdits;
};

// Whether `widget` lies in a page of a navigator that is itself inside `scope`.
bool inNestedNavigator(const QWidget *widget, const QWidget *scope)
{
    for (const QWidget *w = widget; w && w != scope; w = w->parentWidget()) {
        if (qobject_cast<const Navigator *>(w))
            return true;
    }
    return false;
}

QCoro::Task<> askThenLeave(QPointer<QWidget> scope, std::function<void()> leave)
{
    OverlayManager *overlays = OverlayManager::of(scope);
    if (!overlays)
        co_return;
    scope->setProperty(kAsking, true);
    ConfirmDialog dialog;
    dialog.title = QStringLiteral("Discard changes?");
    dialog.text = QStringLiteral("You have changes that are not saved. Leave and discard them?");
    dialog.confirmText = QStringLiteral("Discard");
    dialog.cancelText = QStringLiteral("Keep Editing");
    dialog.destructive = true;
    dialog.objectName = QStringLiteral("discardEditsDialog");
    const bool discard = co_await overlays->confirm(dialog);
    if (!scope)
        co_return;
    scope->setProperty(kAsking, QVariant());
    if (discard)
        leave();
}

// The question a page asks instead of "Discard changes?" while its write has no answer: the
// same words the logout asks with.
QCoro::Task<> askLeavingUnanswered(QPointer<QWidget> scope, QStringList writes, std::function<void()> leave)
{
    OverlayManager *overlays = OverlayManager::of(scope);
    if (!overlays)
        co_return;
    scope->setProperty(kAsking, true);
    QString list;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i > 0)
            list += i + 1 == writes.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        list += writes.at(i);
    }
    ConfirmDialog dialog;
    dialog.title = QStringLiteral("Not answered yet");
    dialog.text = QStringLiteral("The server has not answered ") + list
        + QStringLiteral(" yet, so whether it was stored is not known: it may still be stored. Wait for "
                         "the answer, or leave without knowing.");
    dialog.confirmText = QStringLiteral("Leave anyway");
    dialog.cancelText = QStringLiteral("Wait");
    dialog.destructive = true;
    dialog.objectName = QStringLiteral("leaveUnansweredDialog");
    QCoro::Task<bool> asked = overlays->confirm(dialog);
    // Answered meanwhile (or the page gone), there is nothing left to ask: the question goes
    // as "Wait" would, and the page says what became of its write.
    QPointer<ModalLayer> question = overlays->topModal();
    if (question && question->objectName() == dialog.objectName) {
        const auto settled = [scope, question] {
            if (question && (!scope || unansweredWrites(scope).isEmpty()))
                question->close(false);
        };
        const auto holders = scope->findChildren<QObject *>(kUnansweredName);
        for (QObject *holder : holders) {
            QObject::connect(
                holder, &QObject::destroyed, question.data(), [settled] { QTimer::singleShot(0, settled); });
        }
        QObject::connect(scope.data(), &QObject::destroyed, question.data(),
            [settled] { QTimer::singleShot(0, settled); });
    }
    const bool leaveAnyway = co_await asked;
    if (!scope)
        co_return;
    scope->setProperty(kAsking, QVariant());
    if (!leaveAnyway)
        co_return;
    // Answered for this way out: the dialog's own Cancel that leaving presses (Esc on a dialog
    // a click beside does not close) goes without asking the same again.
    scope->setProperty(kLeavingAnyway, true);
    leave();
    if (scope)
        scope->setProperty(kLeavingAnyway, QVariant());
}

// Whether the user just answered "Leave anyway" for `scope` or a widget around it.
bool leavingAnyway(const QWidget *scope)
{
    for (const QWidget *w = scope; w; w = w->parentWidget()) {
        if (w->property(kLeavingAnyway).toBool())
            return true;
    }
    return false;
}

} // namespace

void setUnsavedEdits(QWidget *widget, std::function<bool()> hasEdits)
{
    if (!widget)
        return;
    const auto old = widget->findChildren<QObject *>(kHolderName, Qt::FindDirectChildrenOnly);
    qDeleteAll(old);
    if (hasEdits)
        new EditsHolder(widget, std::move(hasEdits));
}

bool hasUnsavedEdits(const QWidget *scope)
{
    if (!scope)
        return false;
    const auto holders = scope->findChildren<QObject *>(kHolderName);
    for (QObject *object : holders) {
        auto *holder = static_cast<EditsHolder *>(object);
        const auto *owner = qobject_cast<const QWidget *>(holder->parent());
        if (!owner || inNestedNavigator(owner, scope))
            continue;
        if (holder->hasEdits && holder->hasEdits())
            return true;
    }
    return false;
}

bool leaveAskingForEdits(QWidget *scope, std::function<void()> leave)
{
    if (!scope || !asksBeforeLeaving(scope)) {
        leave();
        return true;
    }
    // One question at a time: a second request while it is up (it sits on top and takes the
    // keys and clicks first) changes nothing.
    if (scope->property(kAsking).toBool())
        return false;
    // A sent write is not an unsaved edit: whether it is stored is not known yet.
    if (const QStringList writes = unansweredWrites(scope); !writes.isEmpty())
        (void)askLeavingUnanswered(QPointer<QWidget>(scope), writes, std::move(leave));
    else
        (void)askThenLeave(QPointer<QWidget>(scope), std::move(leave));
    return false;
}

bool cancelAskingForUnanswered(QWidget *scope, std::function<void()> leave)
{
    const QStringList writes = unansweredWrites(scope);
    if (writes.isEmpty() || leavingAnyway(scope)) {
        leave();
        return true;
    }
    if (!scope->property(kAsking).toBool())
        (void)askLeavingUnanswered(QPointer<QWidget>(scope), writes, std::move(leave));
    return false;
}

// --- Unanswered writes --------------------------------------------------------------------

UnansweredWriteMark::UnansweredWriteMark(QWidget *widget, const QString &what)
{
    if (!widget)
        return;
    auto *holder = new QObject(widget);
    holder->setObjectName(kUnansweredName);
    holder->setProperty(kUnansweredWhat, what);
    m_holder = holder;
}

UnansweredWriteMark::~UnansweredWriteMark()
{
    release();
}

UnansweredWriteMark::UnansweredWriteMark(UnansweredWriteMark &&other) noexcept : m_holder(other.m_holder)
{
    other.m_holder.clear();
}

UnansweredWriteMark &UnansweredWriteMark::operator=(UnansweredWriteMark &&other) noexcept
{
    if (this != &other) {
        release();
        m_holder = other.m_holder;
        other.m_holder.clear();
    }
    return *this;
}

void UnansweredWriteMark::release()
{
    delete m_holder.data();
    m_holder.clear();
}

QStringList unansweredWrites(const QWidget *scope)
{
    QStringList out;
    if (!scope)
        return out;
    const auto holders = scope->findChildren<QObject *>(kUnansweredName);
    for (QObject *holder : holders) {
        const auto *owner = qobject_cast<const QWidget *>(holder->parent());
        if (!owner || inNestedNavigator(owner, scope))
            continue;
        const QString what = holder->property(kUnansweredWhat).toString();
        if (!out.contains(what))
            out.append(what);
    }
    return out;
}

bool asksBeforeLeaving(const QWidget *scope)
{
    return hasUnsavedEdits(scope) || !unansweredWrites(scope).isEmpty();
}

// --- EditTracker --------------------------------------------------------------------------

EditTracker::EditTracker(QWidget *form) : QObject(form), m_form(form)
{
    setObjectName(kTrackerName);
    form->installEventFilter(this);
    watch(form);
    // A form that makes its fields again (a body rebuilt for another choice) has them
    // watched as soon as one takes the focus, which a person's edit starts with.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && m_form && m_form->isAncestorOf(now))
            watchOne(now);
    });
    QPointer<EditTracker> self(this);
    setUnsavedEdits(form, [self] { return self && self->isEdited(); });
}

EditTracker *EditTracker::track(QWidget *form)
{
    if (!form)
        return nullptr;
    if (auto *found = form->findChild<EditTracker *>(kTrackerName, Qt::FindDirectChildrenOnly))
        return found;
    return new EditTracker(form);
}

EditTracker *EditTracker::of(const QWidget *inside)
{
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<EditTracker *>(kTrackerName, Qt::FindDirectChildrenOnly))
            return found;
    }
    return nullptr;
}

void EditTracker::markEdited()
{
    if (m_edited)
        return;
    m_edited = true;
    Q_EMIT editedChanged(true);
}

void EditTracker::markSaved()
{
    if (!m_edited)
        return;
    m_edited = false;
    Q_EMIT editedChanged(false);
}

void EditTracker::watch(QWidget *root)
{
    if (!root)
        return;
    watchOne(root);
    const auto children = root->findChildren<QWidget *>();
    for (QWidget *w : children)
        watchOne(w);
}

void EditTracker::watchOne(QWidget *input)
{
    if (input->property(kWatchedBy).value<QObject *>() == this)
        return;
    // Only the changes a person makes count: these signals are not sent when code sets the
    // value (a text field's textEdited, a drop-down's activated, a button's clicked), or are
    // taken only while the person works in the control (a text area has no such signal).
    bool watched = true;
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        connect(line, &QLineEdit::textEdited, this, &EditTracker::markEdited);
    } else if (auto *area = qobject_cast<QPlainTextEdit *>(input)) {
        connect(area, &QPlainTextEdit::textChanged, this, [this, area] {
            if (area->hasFocus())
                markEdited();
        });
    } else if (auto *combo = qobject_cast<QComboBox *>(input)) {
        connect(combo, &QComboBox::activated, this, &EditTracker::markEdited);
    } else if (auto *button = qobject_cast<QAbstractButton *>(input)) {
        // Check boxes, switches and chips; a plain button (Save, a picker's) changes nothing
        // by itself.
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            if (button->isCheckable())
                markEdited();
        });
    } else if (auto *segments = qobject_cast<SegmentedSwitcher *>(input)) {
        connect(segments, &SegmentedSwitcher::currentChanged, this, [this, segments] {
            if (segments->hasFocus())
                markEdited();
        });
    } else {
        watched = false;
    }
    if (watched)
        input->setProperty(kWatchedBy, QVariant::fromValue<QObject *>(this));
}

bool EditTracker::eventFilter(QObject *watched, QEvent *event)
{
    // Inputs added after the tracker was made (a dialog's fields) are known once it shows.
    if (watched == m_form && event->type() == QEvent::Show)
        watch(m_form);
    return QObject::eventFilter(watched, event);
}

void markEdited(const QWidget *inside)
{
    if (EditTracker *tracker = EditTracker::of(inside))
        tracker->markEdited();
}

void markSaved(const QWidget *inside)
{
    if (EditTracker *tracker = EditTracker::of(inside))
        tracker->markSaved();
}

} // namespace ui
