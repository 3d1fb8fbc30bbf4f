/*
 * Shows dialogs, sheets, snack bars and a covering frame layer over a host widget, and holds back
 * input from what they cover. A caller gets the manager from of(), which also notes the asking
 * widget; a dialog is built as a content widget and handed to openModal(), and its answer comes
 * back through the layer's Completion. Snack bars wait in a queue and show one at a time. After a
 * change to the open modals or the frame layer, updateInputGuard() has to run, since it decides
 * whether eventFilter() watches the whole application.
 */
#include "ui/overlay/OverlayManager.h"

#include "ui/anim/Animation.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/FormKeys.h"
#include "ui/controls/InputFilter.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/Form.h"
#include "ui/overlay/OverlayStyle.h"
#include "ui/overlay/SnackBarWidget.h"
#include "ui/overlay/TypedTime.h"
#include "ui/theme/Theme.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace ui {

Q_LOGGING_CATEGORY(lcOverlay, "karvello.ui.overlay")

using overlay_style::Role;

namespace {

// The managers in the order they were made. A destroyed one leaves a null entry behind, which of()
// clears out before it takes the last as its fallback.
QList<QPointer<OverlayManager>> &managers()
{
    static QList<QPointer<OverlayManager>> list;
    return list;
}

// Counts `outer` itself as inside, and answers false when either pointer is null, so callers can
// pass a snack bar or layer that does not exist.
bool contains(const QWidget *outer, const QWidget *w)
{
    return outer && w && (outer == w || outer->isAncestorOf(w));
}

// The frame of a standard dialog: title, body and a row of buttons at the bottom right.
struct DialogFrame
{
    // `root` owns the widgets of the frame; `body` and `buttons` are layouts inside it that the
    // callers go on filling.
    QWidget *root = nullptr;
    QVBoxLayout *body = nullptr;
    QHBoxLayout *buttons = nullptr;
};

// The root is made without a parent: the caller has to pass it on to openModal(), which either
// puts it into a panel or deletes it.
DialogFrame makeFrame(const QString &title, const QString &objectName)
{
    DialogFrame f;
    f.root = new QWidget;
    f.root->setObjectName(
        objectName.isEmpty() ? QStringLiteral("dialogContent") : objectName + QStringLiteral("Content"));
    f.root->setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(f.root);
    outer->setContentsMargins(24, 22, 24, 16);
    outer->setSpacing(14);
    if (!title.isEmpty()) {
        auto *t = new QLabel(title, f.root);
        t->setObjectName(QStringLiteral("dialogTitle"));
        t->setWordWrap(true);
        t->setProperty("kind", "title");
        outer->addWidget(t);
    }
    f.body = new QVBoxLayout;
    f.body->setSpacing(10);
    outer->addLayout(f.body);
    f.buttons = new QHBoxLayout;
    f.buttons->setSpacing(8);
    // The stretch comes first and takes the spare width, so buttons added later line up at the
    // right in the order they are added.
    f.buttons->addStretch(1);
    outer->addLayout(f.buttons);
    return f;
}

QLabel *addText(DialogFrame &f, const QString &text, const QString &objectName)
{
    // The text may name what it is about (a member, a plan): a word of any length breaks at
    // the dialog's edge instead of widening it past the window.
    auto *label = new DataLabel(text, DataLabel::Fit::Wrap, f.root);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setProperty("kind", "secondary");
    f.body->addWidget(label);
    return label;
}

QPushButton *addButton(DialogFrame &f, const QString &text, ButtonRole role, const QString &objectName)
{
    auto *b = new QPushButton(text, f.root);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    // Which button Enter presses is settled by setDefaultAction() below, not by Qt's own
    // auto-default handling.
    b->setAutoDefault(false);
    // Looks come from the theme's style sheet, chosen by the "kind" property.
    switch (role) {
    case ButtonRole::Primary:
        setDefaultAction(b); // the filled accent button; Enter presses it
        break;
    case ButtonRole::Destructive:
        setDefaultAction(b);
        b->setProperty("kind", "danger");
        // A destructive button waiting out its countdown must look disabled too.
        b->setStyleSheet(QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
                             .arg(Theme::css(Token::InputFill), Theme::css(Token::Disabled)));
        break;
    case ButtonRole::Cancel:
        setCancelAction(b); // Esc presses it where a tap beside the dialog does not close it
        b->setProperty("kind", "text");
        break;
    case ButtonRole::Normal:
        b->setProperty("kind", "text");
        break;
    }
    f.buttons->addWidget(b);
    return b;
}

// A scroll area as tall as its content up to a limit: short forms show whole, long ones
// scroll inside the dialog.
class FitScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    void setFittedWidget(QWidget *w)
    {
        setWidget(w);
        // The filter is what lets the area notice a layout change in its content; a widget given
        // to setWidget() directly would not make the dialog refit.
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The content's layout changed (an error text showed): tell the dialog to refit.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    // Asks for the content's height plus 4, at most 420: content 300 high gives 304 and shows
    // whole, content 600 high gives 420 and scrolls.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return QSize(inner.width() + 12, qMin(inner.height() + 4, 420));
    }
    // Lets a low window squeeze the area down to 160, but asks for no more than the content needs:
    // with a hint of 104 the minimum is 104 as well.
    QSize minimumSizeHint() const override
    {
        return QSize(QScrollArea::minimumSizeHint().width(), qMin(sizeHint().height(), 160));
    }
};

// The button finds its modal by walking up its parents when it is clicked, so it can be wired here
// before that modal exists. The value is copied into the handler and becomes the modal's result.
void closeWith(QPushButton *button, QVariant value)
{
    QObject::connect(button, &QPushButton::clicked, button, [button, value] { closeModal(button, value); });
}

} // namespace

// The kinds of event that eventFilter() can withhold from a covered widget. FocusIn is left out on
// purpose: the filter treats it separately, by moving the focus back instead of swallowing the
// event.
bool isInputEvent(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// --- Lifetime -----------------------------------------------------------------------------

OverlayManager::OverlayManager(QWidget *host) : QObject(host), m_host(host)
{
    setObjectName(QStringLiteral("overlayManager"));
    // Watching the host is needed even with no modal open: its resize is what moves the snack bar
    // and refits the frame layer.
    host->installEventFilter(this);
    m_snackTimer = new QTimer(this);
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer, &QTimer::timeout, this, &OverlayManager::hideCurrentSnackBar);
    managers().append(this);
}

OverlayManager *OverlayManager::install(QWidget *host)
{
    // One manager per host: a second call returns the first one. Only direct children are
    // searched, so a manager that belongs to a nested host is not taken for this one.
    if (auto *existing = host->findChild<OverlayManager *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new OverlayManager(host);
}

OverlayManager *OverlayManager::of(const QWidget *widget)
{
    // Without a widget the active window decides; with no active window, the manager made last.
    // This is the one path that can return null, when no manager exists at all.
    if (!widget) {
        if (QWidget *active = QApplication::activeWindow())
            return of(active);
        auto &list = managers();
        list.removeAll(nullptr);
        return list.isEmpty() ? nullptr : list.last().data();
    }
    // The nearest manager above the widget wins, so a widget inside a nested host gets its
    // overlays there and not over the whole window.
    OverlayManager *found = nullptr;
    for (const QWidget *w = widget; w && !found; w = w->parentWidget())
        found = w->findChild<OverlayManager *>(QString(), Qt::FindDirectChildrenOnly);
    // A widget not (yet) inside a shown window, such as a page still being built, must
    // not get overlays of its own: use the current window's.
    if (!found && !widget->window()->isVisible())
        found = of(nullptr);
    if (!found)
        found = install(widget->window());
    // The modal opened next in this turn is opened for this widget; a later turn has not asked.
    found->m_asker = widget;
    // The flag says that a reset is already queued, so several calls in one turn queue just one.
    // Without the reset, a modal opened much later would be tied to a widget that did not ask for
    // it.
    if (!found->m_askerTaken) {
        found->m_askerTaken = true;
        QTimer::singleShot(0, found, [found] {
            found->m_asker = nullptr;
            found->m_askerTaken = false;
        });
    }
    return found;
}

// --- Modals -------------------------------------------------------------------------------

QCoro::Task<QVariant> OverlayManager::openModal(ModalKind kind, ModalLayer::Placement placement,
    QWidget *content, ModalOptions options, const QString &asked)
{
    // Noted before the test answer is looked up, so a modal counts as asked whether or not it is
    // really shown. The object name stands in when `asked` is empty.
    TestAnswers::recordAsked(kind, asked.isEmpty() ? options.objectName : asked);
    // Taken out and cleared in one step: a second modal opened in the same turn has no owner
    // unless of() was called again for it.
    const QPointer<const QWidget> owner = std::exchange(m_asker, nullptr);
    if (TestAnswers::has(kind)) {
        // The content is gone after this, so a caller must not touch the widgets it built once
        // openModal() has returned; a handler still queued needs one of those widgets as its
        // context.
        delete content;
        Completion<QVariant> answered;
        answered.complete(TestAnswers::take(kind));
        return answered.task();
    }
    auto *layer = new ModalLayer(m_host, kind, placement, content, options);
    layer->setOwner(owner);
    // Appended in opening order, which topModal(), restack() and closeModalsOf() rely on.
    m_modals.append(layer);
    // `closing` comes at the start of close(), while the layer still has to fade out. Dropping it
    // from the list now gives input back to what lies below at once and lets the snack bar return
    // to its usual place.
    connect(layer, &ModalLayer::closing, this, [this, layer] {
        m_modals.removeAll(layer);
        updateInputGuard();
        placeSnackBar();
    });
    // Covers a layer destroyed without close(), for example together with its parent, which emits
    // no `closing`. Its guarded pointer already reads null here, so null entries are what has to
    // be removed.
    connect(layer, &QObject::destroyed, this, [this] {
        m_modals.removeAll(nullptr);
        updateInputGuard();
    });
    // open() lays the panel out and raises the layer to the top. The steps after it depend on
    // that: restack() puts the frame layer and snack bar back above it, and placeSnackBar() reads
    // the panel's resting place.
    layer->open();
    restack();
    updateInputGuard();
    placeSnackBar();
    return layer->completion().task();
}

QCoro::Task<QVariant> OverlayManager::showDialog(QWidget *content, ModalOptions options)
{
    // No separate name is given to the record of what was asked, so openModal() falls back to the
    // object name in `options`; the sheet and the panel do the same.
    return openModal(ModalKind::Dialog, ModalLayer::Placement::Center, content, options, {});
}

QCoro::Task<QVariant> OverlayManager::showBottomSheet(QWidget *content, ModalOptions options)
{
    return openModal(ModalKind::Sheet, ModalLayer::Placement::Bottom, content, options, {});
}

QCoro::Task<QVariant> OverlayManager::showPanel(QWidget *content, ModalOptions options)
{
    return openModal(ModalKind::Panel, ModalLayer::Placement::Panel, content, options, {});
}

QCoro::Task<QVariant> OverlayManager::showMessage(MessageDialog d)
{
    DialogFrame f = makeFrame(d.title, d.objectName);
    if (!d.text.isEmpty())
        addText(f, d.text, QStringLiteral("dialogText"));
    // A message without buttons gets an "OK" that answers true. Dismissing the dialog gives a null
    // value instead, so the caller can tell the two apart.
    if (d.buttons.isEmpty())
        d.buttons.append(DialogButton { QStringLiteral("OK"), true, ButtonRole::Primary, {} });
    // A button without a name of its own is named by its position, counted from 0: the second one
    // becomes "dialogButton1".
    for (int i = 0; i < d.buttons.size(); ++i) {
        const auto &spec = d.buttons.at(i);
        auto *b = addButton(f, spec.text, spec.role,
            spec.objectName.isEmpty() ? QStringLiteral("dialogButton%1").arg(i) : spec.objectName);
        closeWith(b, spec.value);
    }
    ModalOptions o;
    o.objectName = d.objectName.isEmpty() ? QStringLiteral("messageDialog") : d.objectName;
    o.barrierDismissible = d.barrierDismissible;
    return openModal(ModalKind::Dialog, ModalLayer::Placement::Center, f.root, o,
        d.objectName.isEmpty() ? d.title : d.objectName);
}

QCoro::Task<bool> OverlayManager::confirm(ConfirmDialog d)
{
    DialogFrame f = makeFrame(d.title, d.objectName);
    if (!d.text.isEmpty())
        addText(f, d.text, QStringLiteral("confirmText"));
    QLabel *hint = nullptr;
    // The hint line needs a text function as well as a countdown; without either, `hint` stays
    // null and the tick handler below checks for that.
    if (d.countdownSeconds > 0 && d.countdownHint) {
        hint = addText(f, d.countdownHint(d.countdownSeconds), QStringLiteral("confirmHint"));
        // The line goes when the countdown ends; the buttons below stay where they are.
        keepSpaceWhenHidden(hint);
    }
    auto *cancel = addButton(f, d.cancelText, ButtonRole::Cancel, QStringLiteral("cancelButton"));
    auto *ok = addButton(f, d.confirmText, d.destructive ? ButtonRole::Destructive : ButtonRole::Primary,
        QStringLiteral("confirmButton"));
    closeWith(cancel, false);
    closeWith(ok, true);

    if (d.countdownSeconds > 0) {
        auto label
            = d.countdownLabel ? d.countdownLabel : [](int n) { return QStringLiteral("Wait %1s").arg(n); };
        // Disabled before the dialog opens, so the initial focus does not land on it and Enter
        // cannot confirm during the countdown.
        ok->setEnabled(false);
        // Wide enough for the counting label and the final one, so that neither button of
        // the row moves when the label changes.
        const int finalWidth = ok->sizeHint().width();
        ok->setText(label(d.countdownSeconds));
        ok->setMinimumWidth(qMax(finalWidth, ok->sizeHint().width()));
        // One tick a second from the first draw; the timer dies with the dialog.
        auto *timer = new QTimer(f.root);
        timer->setInterval(1000);
        // The count lives behind a shared pointer because the handler is not a mutable lambda and
        // could not change a captured int.
        auto left = std::make_shared<int>(d.countdownSeconds);
        QObject::connect(timer, &QTimer::timeout, ok,
            [timer, ok, hint, left, label, hintText = d.countdownHint, confirmText = d.confirmText] {
                // With 3 seconds the label starts at 3, the first two ticks show 2 and 1, and the
                // third one stops the timer, restores the final text and enables the button.
                if (--*left > 0) {
                    ok->setText(label(*left));
                    if (hint && hintText)
                        hint->setText(hintText(*left));
                    return;
                }
                timer->stop();
                ok->setText(confirmText);
                ok->setEnabled(true);
                if (hint)
                    hint->hide();
            });
        // The content has no modal above it yet; openModal() below puts it into one, so the
        // look-up waits for the next turn. With `root` as context the call is dropped if
        // openModal() deleted the content for a test answer.
        QTimer::singleShot(0, f.root, [root = f.root, timer] {
            if (auto *layer = ModalLayer::of(root)) {
                QObject::connect(layer, &ModalLayer::firstShown, timer, qOverload<>(&QTimer::start));
                // A closing dialog stays on screen while it fades, and without this stop its label
                // could still count down or the button come alive.
                QObject::connect(layer, &ModalLayer::closing, timer, &QTimer::stop);
            }
        });
    }
    ModalOptions o;
    o.objectName = d.objectName.isEmpty() ? QStringLiteral("confirmDialog") : d.objectName;
    o.barrierDismissible = d.barrierDismissible;
    auto task = openModal(ModalKind::Confirm, ModalLayer::Placement::Center, f.root, o,
        d.objectName.isEmpty() ? d.title : d.objectName);
    const QVariant answer = co_await task;
    // Dismissing the dialog leaves a null answer, which toBool() turns into false: the same as
    // pressing Cancel.
    co_return answer.toBool();
}

QCoro::Task<void> OverlayManager::showStatus(StatusDialog d)
{
    DialogFrame f = makeFrame(d.title, d.objectName);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *icon = new QLabel(f.root);
    icon->setObjectName(QStringLiteral("statusIcon"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    // Kinds other than success and error share the accent colour and the "i" sign.
    const Role tint = d.kind == StatusKind::Success ? Role::Success
        : d.kind == StatusKind::Error               ? Role::Danger
                                                    : Role::Accent;
    icon->setText(d.kind == StatusKind::Success ? QStringLiteral("\u2713")
            : d.kind == StatusKind::Error       ? QStringLiteral("\u2715")
                                                : QStringLiteral("i"));
    icon->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 20px;"
                                       " font-size: 20px; font-weight: 700;")
                            .arg(overlay_style::color(tint).name(), Theme::css(Token::OnPrimary)));
    row->addWidget(icon);
    auto *text = new QLabel(d.text, f.root);
    text->setObjectName(QStringLiteral("statusText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    f.body->addLayout(row);

    ModalOptions o;
    o.objectName = d.objectName.isEmpty() ? QStringLiteral("statusDialog") : d.objectName;
    // There is no button and no dismissal, so the timer set below is the way this dialog ends;
    // handleBack() finds no Cancel in it and leaves it open.
    o.barrierDismissible = false;
    // ModalLayer reads 0 as "does not close itself", so a duration of 0 or less is raised to 1 ms;
    // otherwise the dialog would stay open and the caller would keep waiting.
    o.autoCloseMs = qMax(1, d.durationMs);
    auto task = openModal(ModalKind::Status, ModalLayer::Placement::Center, f.root, o,
        d.objectName.isEmpty() ? d.text : d.objectName);
    co_await task;
}

QCoro::Task<QVariant> OverlayManager::showForm(FormDialog d)
{
    DialogFrame f = makeFrame(d.title, d.objectName);
    // A form passed in changes hands: the scroll area takes ownership of it, and it is destroyed
    // together with the dialog.
    Form *form = d.form ? d.form : new Form;
    // What is typed into the form is not dropped by Esc or a click beside it without a word.
    EditTracker::track(form);
    // A long form scrolls inside the dialog instead of running off the window.
    auto *scroll = new FitScrollArea(f.root);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                                         " { background: transparent; }"));
    scroll->setFittedWidget(form);
    f.body->addWidget(scroll);
    auto *cancel = addButton(f, d.cancelText, ButtonRole::Cancel, QStringLiteral("cancelButton"));
    auto *save = addButton(f, d.confirmText, ButtonRole::Primary, QStringLiteral("saveButton"));
    // Closes the modal directly instead of through dismiss(), so the button drops the typed edits
    // without a question; the answer is then null.
    closeWith(cancel, QVariant());
    // A failed validation keeps the dialog open with its messages showing. On success `collect`
    // reads the fields while the form still stands, and its value becomes the answer; without a
    // `collect` the answer is true.
    QObject::connect(save, &QPushButton::clicked, save, [save, form, collect = d.collect] {
        if (!form->validate())
            return;
        closeModal(save, collect ? collect() : QVariant(true));
    });
    ModalOptions o;
    o.objectName = d.objectName.isEmpty() ? QStringLiteral("formDialog") : d.objectName;
    o.barrierDismissible = d.barrierDismissible;
    return openModal(ModalKind::Dialog, ModalLayer::Placement::Center, f.root, o,
        d.objectName.isEmpty() ? d.title : d.objectName);
}

QCoro::Task<std::optional<QDate>> OverlayManager::pickDate(DatePicker picker)
{
    DialogFrame f = makeFrame(picker.title, picker.objectName);
    auto *calendar = new QCalendarWidget(f.root);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // An invalid `first` or `last` leaves that end of the range open.
    if (picker.first.isValid())
        calendar->setMinimumDate(picker.first);
    if (picker.last.isValid())
        calendar->setMaximumDate(picker.last);
    calendar->setSelectedDate(picker.initial.isValid() ? picker.initial : QDate::currentDate());
    const QString accent = overlay_style::color(Role::Accent).name();
    const QString surface = overlay_style::color(Role::Surface).name();
    calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QWidget { background: %1; color: %3;"
                       " alternate-background-color: %1; }"
                       "QCalendarWidget QAbstractItemView { selection-background-color: %2;"
                       " selection-color: %3; outline: none; }"
                       "QCalendarWidget QAbstractItemView:disabled { color: %4; }"
                       "QCalendarWidget QToolButton { color: %3; background: transparent;"
                       " border: none; padding: 4px 8px; font-weight: 600; min-height: 28px; }"
                       "QCalendarWidget QMenu { background: %1; color: %3; }")
            .arg(surface, accent, Theme::css(Token::OnSurface), Theme::css(Token::Disabled)));
    // Weekends in the text colour (not the platform's red), and plain arrows for months.
    QTextCharFormat weekend;
    weekend.setForeground(Theme::color(Token::OnSurface));
    calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // These are the object names Qt gives the calendar's own month buttons. Should one not be
    // found, that button simply keeps its standard arrow.
    const std::pair<const char *, QString> arrows[] = { { "qt_calendar_prevmonth", QStringLiteral("\u2039") },
        { "qt_calendar_nextmonth", QStringLiteral("\u203A") } };
    for (const auto &[name, glyph] : arrows) {
        if (auto *b = calendar->findChild<QToolButton *>(QLatin1String(name))) {
            b->setIcon(QIcon());
            b->setText(glyph);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setFont(Theme::font(22, QFont::DemiBold));
        }
    }
    f.body->addWidget(calendar);
    auto *cancel = addButton(f, QStringLiteral("Cancel"), ButtonRole::Cancel, QStringLiteral("cancelButton"));
    auto *ok = addButton(f, QStringLiteral("OK"), ButtonRole::Primary, QStringLiteral("okButton"));
    closeWith(cancel, QVariant());
    QObject::connect(
        ok, &QPushButton::clicked, ok, [ok, calendar] { closeModal(ok, calendar->selectedDate()); });
    // A double-click or Enter on a day answers with it straight away, without a press on OK.
    QObject::connect(calendar, &QCalendarWidget::activated, calendar,
        [calendar](QDate day) { closeModal(calendar, day); });
    ModalOptions o;
    o.objectName = picker.objectName;
    auto task = openModal(ModalKind::DatePicker, ModalLayer::Placement::Center, f.root, o, picker.objectName);
    const QVariant answer = co_await task;
    // Cancel and dismissal arrive as a null value, and a value that cannot be read as a date is
    // treated the same way: no date was picked.
    if (!answer.isValid() || !answer.toDate().isValid())
        co_return std::nullopt;
    QDate day = answer.toDate();
    // An answer outside the allowed range is clamped, as the calendar itself would.
    if (picker.first.isValid() && day < picker.first)
        day = picker.first;
    // With a range from the 10th to the 20th, an answer of the 3rd becomes the 10th and one of the
    // 25th becomes the 20th.
    if (picker.last.isValid() && day > picker.last)
        day = picker.last;
    co_return day;
}

QCoro::Task<std::optional<QTime>> OverlayManager::pickTime(TimePicker picker)
{
    DialogFrame f = makeFrame(picker.title, picker.objectName);
    // The time is typed as people write it ("7:05 am", "19:05"); the shown time is selected,
    // so typing replaces it. A text that is no time keeps the picker open and says so.
    auto *form = new Form(f.root);
    auto *edit = new QLineEdit(f.root);
    edit->setObjectName(QStringLiteral("timeEdit"));
    edit->setValidator(InputFilter::plainText(edit));
    // Without a valid initial time the current hour is offered with its minutes dropped: at 14:37
    // the field starts with 14:00.
    edit->setText(
        typedTimeText(picker.initial.isValid() ? picker.initial : QTime(QTime::currentTime().hour(), 0)));
    edit->selectAll();
    edit->setPlaceholderText(QStringLiteral("e.g. 7:05 AM or 19:05"));
    edit->setFont(Theme::font(28, QFont::DemiBold));
    edit->setAlignment(Qt::AlignCenter);
    edit->setMinimumHeight(64);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid"
                                       " transparent; border-radius: %3px; padding: 6px 14px; }"
                                       "QLineEdit:focus { border: 1px solid %4; }")
                            .arg(Theme::css(Token::InputFill), Theme::css(Token::OnSurface))
                            .arg(radius::Input)
                            .arg(Theme::css(Token::Primary)));
    // The validator turns on the same readTypedTime() that produces the answer, so what counts as
    // valid and what can be returned do not drift apart.
    form->addField(edit, [edit] {
        return readTypedTime(edit->text()) ? QString()
                                           : QStringLiteral("Type a time such as 7:05 AM or 19:05");
    });
    f.body->addWidget(form);
    auto *cancel = addButton(f, QStringLiteral("Cancel"), ButtonRole::Cancel, QStringLiteral("cancelButton"));
    auto *ok = addButton(f, QStringLiteral("OK"), ButtonRole::Primary, QStringLiteral("okButton"));
    closeWith(cancel, QVariant());
    // The answer is dereferenced without another test because validate() has just read the same
    // text successfully. Loosening the validator alone would break that.
    QObject::connect(ok, &QPushButton::clicked, ok, [ok, edit, form] {
        if (!form->validate())
            return;
        closeModal(ok, *readTypedTime(edit->text()));
    });
    QObject::connect(edit, &QLineEdit::returnPressed, ok, &QPushButton::click);
    ModalOptions o;
    o.objectName = picker.objectName;
    auto task = openModal(ModalKind::TimePicker, ModalLayer::Placement::Center, f.root, o, picker.objectName);
    const QVariant answer = co_await task;
    // Validity is tested, not whether the time is zero: midnight is a valid QTime and is returned
    // as an answer.
    if (!answer.isValid() || !answer.toTime().isValid())
        co_return std::nullopt;
    co_return answer.toTime();
}

QCoro::Task<QString> OverlayManager::pickFile(FileDialog d)
{
    // A file dialog is a window of its own and does not pass through openModal(), so the recording
    // and the test answer are handled here. An empty string means that nothing was chosen.
    TestAnswers::recordAsked(ModalKind::File, d.objectName);
    if (TestAnswers::has(ModalKind::File))
        co_return TestAnswers::take(ModalKind::File).toString();
    Completion<QString> done;
    // Window-modal and opened with open(), so the event loop keeps running.
    auto *dialog = new QFileDialog(m_host->window(), d.title, d.directory, d.nameFilter);
    dialog->setObjectName(d.objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    switch (d.mode) {
    case FileDialog::Mode::OpenFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileDialog::Mode::SaveFile:
        // AnyFile allows a name that does not exist yet, which saving needs; ExistingFile above
        // would refuse it.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        if (!d.defaultName.isEmpty())
            dialog->selectFile(d.defaultName);
        break;
    case FileDialog::Mode::Directory:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    QObject::connect(
        dialog, &QFileDialog::fileSelected, dialog, [done](const QString &path) { done.complete(path); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) { done.complete(QString()); });
    // Covers a dialog that is destroyed without finishing, such as when its parent window goes;
    // otherwise the caller would wait for an answer that cannot come. No context object is given,
    // since the dialog itself is what is going away.
    QObject::connect(dialog, &QObject::destroyed, [done] { done.complete(QString()); });
    dialog->open();
    co_return co_await done;
}

int OverlayManager::modalCount() const
{
    // Layers that are fading out or already destroyed are not counted, so the number drops as soon
    // as close() is called.
    int n = 0;
    for (const auto &m : m_modals)
        n += (m && !m->isClosing()) ? 1 : 0;
    return n;
}

ModalLayer *OverlayManager::topModal() const
{
    // Searched from the end because the modal opened last lies on top. Closing layers are passed
    // over, so the one below takes over during the fade.
    for (auto it = m_modals.crbegin(); it != m_modals.crend(); ++it) {
        if (*it && !(*it)->isClosing())
            return *it;
    }
    return nullptr;
}

void OverlayManager::closeModalsOf(const QWidget *page, const std::function<bool(const ModalLayer *)> &keep)
{
    if (!page)
        return;
    // In the order they opened: one opened from a modal that closes closes with it.
    QList<ModalLayer *> closing;
    // True when `w` lies inside the page or inside a modal already picked for closing. A modal's
    // layer is a child of the host and not of the page, so the second test is what follows a chain
    // of modals.
    const auto within = [page, &closing](const QWidget *w) {
        for (; w; w = w->parentWidget()) {
            if (w == page
                || std::any_of(closing.cbegin(), closing.cend(), [w](const ModalLayer *m) { return m == w; }))
                return true;
        }
        return false;
    };
    // One pass is enough because the list is in opening order. Say the page opened A and a button
    // in A opened B: A is picked first, then B's owner is found inside A. If `keep` holds on to A,
    // B is not picked through it either.
    for (const QPointer<ModalLayer> &m : std::as_const(m_modals)) {
        if (m && !m->isClosing() && within(m->owner()) && !(keep && keep(m)))
            closing.append(m);
    }
    // Newest first, so each close() hands the focus back one step: from B to A, then from A to the
    // page. The other order could leave it on a control of a layer that is fading out.
    for (auto it = closing.crbegin(); it != closing.crend(); ++it)
        (*it)->close();
}

void OverlayManager::closeAllModals()
{
    // Works on a copy because close() emits `closing`, whose handler removes the layer from
    // `m_modals` during the loop. Calling close() directly also means that unsaved edits are not
    // asked about.
    const auto open = m_modals;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (*it)
            (*it)->close();
    }
}

// --- Snack bars ---------------------------------------------------------------------------

void OverlayManager::showSnackBar(const SnackBar &bar)
{
    // The bar goes through the queue even when nothing is showing, so bars appear in the order
    // they were asked for.
    m_snackQueue.enqueue(bar);
    if (!m_snack)
        showNextSnackBar();
}

void OverlayManager::showNextSnackBar()
{
    if (m_snack || m_snackQueue.isEmpty())
        return;
    const SnackBar bar = m_snackQueue.dequeue();
    auto *w = new SnackBarWidget(m_host, bar);
    m_snack = w;
    // The action runs while this bar is still the current one: a bar that the action asks for is
    // queued and appears when this one is hidden right after.
    connect(w, &SnackBarWidget::actionTriggered, this, [this, action = bar.action] {
        if (action)
            action();
        hideCurrentSnackBar();
    });
    w->show();
    // The bar has to be placed before its position is read below, since the slide takes that
    // position as its end and starts 16 pixels lower.
    placeSnackBar();
    restack();
    const QPoint to = w->pos();
    Animation::fadeIn(w, Animation::kShortMs);
    Animation::slide(w, to + QPoint(0, 16), to, Animation::kShortMs, QEasingCurve::OutCubic);
    m_snackTimer->start(qMax(1, bar.durationMs));
}

void OverlayManager::hideCurrentSnackBar()
{
    // The bar may go before its time is up, by its action or by clearSnackBars(); a timer left
    // running would then cut the next bar short.
    m_snackTimer->stop();
    if (SnackBarWidget *w = m_snack) {
        // Cleared before the fade ends, because showNextSnackBar() below does nothing while a bar
        // is current. The old widget fades on by itself and then deletes itself.
        m_snack = nullptr;
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *fade = Animation::fadeOut(w, Animation::kShortMs);
        Animation::whenFinished(fade, w, [w] { w->deleteLater(); });
    }
    showNextSnackBar();
}

void OverlayManager::clearSnackBars()
{
    // The queue is emptied first: hiding the current bar ends by showing the next one, which would
    // otherwise still be waiting there.
    m_snackQueue.clear();
    hideCurrentSnackBar();
}

namespace {

// The dynamic property that ties the two ends together: keepSnackBarsAbove() sets it on a widget
// and snackBarFloor() looks for it among the host's descendants.
const char *const kSnackBarObstacle = "_ui_snackBarObstacle";

// The part of `widget` that shows in `host`: its rectangle cut to each of its parents' (a
// button scrolled half out of its page shows only the rest of it).
QRect shownRect(const QWidget *widget, const QWidget *host)
{
    // A button from y 580 to 620 in a page that ends at 600 yields 580 to 600; one scrolled out
    // completely yields an empty rectangle, which snackBarFloor() ignores.
    QRect r(widget->mapTo(host, QPoint(0, 0)), widget->size());
    for (const QWidget *p = widget->parentWidget(); p && p != host; p = p->parentWidget())
        r &= QRect(p->mapTo(host, QPoint(0, 0)), p->size());
    return r & host->rect();
}

} // namespace

void keepSnackBarsAbove(QWidget *widget)
{
    // Marks the widget and nothing more: a bar already showing moves the next time it is placed,
    // for example when the host is resized.
    widget->setProperty(kSnackBarObstacle, true);
}

int OverlayManager::snackBarFloor() const
{
    const QRect area = m_host->rect();
    // The floor is the first row the bar may not use. QRect::bottom() is the last row inside,
    // hence the + 1: a host 600 high starts with a floor of 600.
    int floor = area.bottom() + 1;
    QList<QRect> marked;
    const auto widgets = m_host->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (!w->property(kSnackBarObstacle).toBool() || !w->isVisibleTo(m_host))
            continue;
        const QRect r = shownRect(w, m_host);
        if (!r.isEmpty())
            marked.append(r);
    }
    if (!m_snack) {
        // No bar to measure: above every marked control.
        for (const QRect &r : std::as_const(marked))
            floor = qMin(floor, r.top());
        return floor;
    }
    // From the window's foot upwards: the bar rises above each marked control it would lie
    // over (a bottom bar, a floating button, a page's primary button), until it covers none.
    // A control beside the bar's span, or above where it ends up, leaves it where it is.
    for (;;) {
        // The test area runs from the bar's top down to the floor, not just to the bar's own foot,
        // so a control in the gap beneath the bar counts as well. The height of at least 1 keeps
        // the area from being empty.
        const QRect bar = m_snack->placed(floor);
        const QRect reach(bar.left(), bar.top(), bar.width(), qMax(1, floor - bar.top()));
        int next = floor;
        for (const QRect &r : std::as_const(marked)) {
            if (r.intersects(reach))
                next = qMin(next, r.top());
        }
        // If the bar reaches from 540 to a floor of 600 and a marked button starts at 550, the
        // next round tries a floor of 550. The floor gets smaller with each further round, so the
        // loop ends, at the latest when the bar reaches the host's top.
        if (next >= floor || bar.top() <= area.top())
            return floor;
        floor = next;
    }
}

void OverlayManager::placeSnackBar()
{
    if (!m_snack)
        return;
    const int floor = snackBarFloor();
    QRect r = m_snack->placed(floor);
    if (ModalLayer *top = topModal()) {
        // Never over the open dialog: its buttons must stay reachable. Beside the panel where
        // there is room (below it, else above it), else at the window's top, over the panel's
        // title rather than its buttons. The panel is taken where it comes to rest: a sheet
        // still sliding in from the window's foot would otherwise end under the bar.
        const QRect resting = top->restingPanelRect();
        const QRect panel(top->mapTo(m_host, resting.topLeft()), resting.size());
        if (r.intersects(panel)) {
            // With a bar 48 high, a floor of 800 and the panel's last row at 599, the bar needs
            // rows 608 to 655 and fits below. If there is no room there and the panel starts at
            // 200, it takes rows 144 to 191, which again leaves 8 rows free.
            constexpr int gap = 8;
            if (panel.bottom() + 1 + gap + r.height() <= floor - gap)
                r.moveTop(panel.bottom() + 1 + gap);
            else if (panel.top() - gap - r.height() >= m_host->rect().top() + gap)
                r.moveBottom(panel.top() - gap - 1);
            else
                r.moveTop(m_host->rect().top() + gap);
        }
    }
    // A bar still sliding in goes on to where it belongs now: its slide would otherwise carry
    // it back to where it was first placed.
    bool arriving = false;
    const auto moves = m_snack->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation *slide : moves) {
        if (slide->propertyName() != "pos" || slide->state() != QAbstractAnimation::Running)
            continue;
        if (slide->endValue().toPoint() == r.topLeft())
            arriving = true;
        else
            slide->stop(); // deletes it
    }
    // The size is set in either case; the position is left alone while a slide is already heading
    // for the right place, as a move would make the bar jump.
    m_snack->resize(r.size());
    if (!arriving)
        m_snack->move(r.topLeft());
}

QString OverlayManager::currentSnackBarText() const
{
    return m_snack ? m_snack->text() : QString();
}

QColor OverlayManager::currentSnackBarColor() const
{
    return m_snack ? m_snack->color() : QColor();
}

// --- Frame layer and input ------------------------------------------------------------------

void OverlayManager::setFrameLayer(QWidget *layer)
{
    // Setting the same layer again must stop here, or the code below would schedule the layer in
    // use for deletion.
    if (m_frameLayer == layer)
        return;
    if (m_frameLayer) {
        // A replaced layer is destroyed by the manager, so a caller must not go on using it. The
        // filter comes off first so that its last show and hide events are no longer acted on.
        m_frameLayer->removeEventFilter(this);
        m_frameLayer->deleteLater();
    }
    m_frameLayer = layer;
    if (layer) {
        // A widget is hidden when it gets a new parent, so the caller has to show the layer
        // afterwards; eventFilter() picks that up, and input is blocked from then on.
        layer->setParent(m_host);
        layer->setGeometry(m_host->rect());
        layer->installEventFilter(this);
        restack();
    }
    updateInputGuard();
}

bool OverlayManager::isInputBlocked() const
{
    // A frame layer that is set but hidden blocks nothing. Visibility is taken relative to the
    // host, so the answer does not depend on the window itself being on screen.
    return m_frameLayer && m_frameLayer->isVisibleTo(m_host);
}

// The widget that input is confined to, or null when there is no limit. The frame layer goes
// before the modals because it lies above them.
QWidget *OverlayManager::inputBoundary() const
{
    if (isInputBlocked())
        return m_frameLayer;
    return topModal();
}

// Returns true when back has been used up here and the page below must not act on it. That
// includes the cases where nothing closes: a visible frame layer, a modal without an enabled
// Cancel, or a question about unsaved edits still open.
bool OverlayManager::handleBack()
{
    if (isInputBlocked())
        return true;
    if (ModalLayer *top = topModal()) {
        if (top->isDismissible()) {
            top->dismiss();
        } else if (QAbstractButton *cancel = cancelAction(top->panel()); cancel && cancel->isEnabled()) {
            // A dialog that a tap beside it does not close still has its "Cancel": back is
            // that choice, made on purpose (a self-closing or a must-answer one stays). Edits
            // typed into it are not dropped without a word.
            QPointer<QAbstractButton> guard(cancel);
            leaveAskingForEdits(top->panel(), [guard] {
                if (guard)
                    guard->click();
            });
        }
        return true;
    }
    return false;
}

void OverlayManager::restack()
{
    // Each raise() puts its widget on top of the ones before, so the order of the calls is the
    // stacking order: modals as they opened, then the frame layer, then the snack bar.
    for (const auto &m : m_modals) {
        if (m)
            m->raise();
    }
    if (m_frameLayer)
        m_frameLayer->raise();
    if (m_snack)
        m_snack->raise();
}

void OverlayManager::updateInputGuard()
{
    // The filter on the application sees the events of the whole program, so it is installed just
    // while there is a boundary to enforce. The flag keeps the install and the removal in step.
    const bool needed = inputBoundary() != nullptr;
    if (needed && !m_guardInstalled) {
        qApp->installEventFilter(this);
        m_guardInstalled = true;
    } else if (!needed && m_guardInstalled) {
        qApp->removeEventFilter(this);
        m_guardInstalled = false;
    }
    if (needed && isInputBlocked()) {
        // Keyboard focus must not stay on a control the layer covers.
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == m_host->window() && !contains(m_frameLayer, focus))
            focus->clearFocus();
    }
}

bool OverlayManager::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Here the manager acts as the host's own filter, whether or not the guard is on. Input events
    // of the host go on to the guard's checks below; its other events end here.
    if (watched == m_host) {
        if (type == QEvent::Resize || type == QEvent::LayoutRequest) {
            for (const auto &m : m_modals) {
                if (m)
                    m->relayout();
            }
            if (m_frameLayer)
                m_frameLayer->setGeometry(m_host->rect());
            placeSnackBar();
        }
        if (!isInputEvent(type))
            return false;
    }
    if (watched == m_frameLayer && (type == QEvent::Show || type == QEvent::Hide)) {
        if (type == QEvent::Show)
            restack();
        // Left to the next turn, so that the guard is decided by the layer's visibility after the
        // show or hide has run its course.
        QTimer::singleShot(0, this, &OverlayManager::updateInputGuard);
        return false;
    }
    if (!m_guardInstalled || !watched->isWidgetType())
        return false;
    if (!isInputEvent(type) && type != QEvent::FocusIn)
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Other windows, such as a file dialog or the pop-up list of a drop-down, are not held back,
    // even when they were opened from the modal.
    if (w->window() != m_host->window())
        return false;
    QWidget *boundary = inputBoundary();
    // The snack bar is let through although it lies outside the boundary: its action stays usable
    // over an open dialog.
    if (!boundary || contains(boundary, w) || contains(m_snack, w))
        return false;
    if (type == QEvent::FocusIn) {
        // Focus wandered out of the open modal (Tab): bring it back.
        if (auto *modal = qobject_cast<ModalLayer *>(boundary)) {
            // Moved in the next turn, because this event belongs to a focus change that is still
            // going on. By then the modal may have started to close, hence the second look; if it
            // was destroyed, the call is dropped.
            QTimer::singleShot(0, modal, [modal] {
                if (!modal->isClosing() && modal->content())
                    modal->content()->setFocus(Qt::TabFocusReason);
            });
        }
        return false;
    }
    // Events travelling up from the open modal pass its ancestors (the frame hears back).
    if (w->isAncestorOf(boundary))
        return false;
    // What is left is input for a widget of this window that the modal or the frame layer covers;
    // returning true stops it from being delivered.
    return true;
}

} // namespace ui
