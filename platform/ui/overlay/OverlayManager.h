#pragma once

#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/TestAnswers.h"

#include <QtCore/QDate>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QTime>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QTimer;

namespace ui {

class Form;
class SnackBarWidget;

enum class ButtonRole { Normal, Primary, Destructive, Cancel };

struct DialogButton
{
    QString text;
    QVariant value;
    ButtonRole role = ButtonRole::Normal;
    QString objectName; // default: "dialogButton" + index
};

// A titled message with buttons; the result is the pressed button's value (null when the
// barrier or back closed it).
struct MessageDialog
{
    QString title;
    QString text;
    QList<DialogButton> buttons;
    bool barrierDismissible = true;
    QString objectName;
};

// A question with a confirm and a cancel button; true only for the confirm button. With
// a countdown, the confirm button stays disabled for that many seconds from the first
// draw and shows the seconds left.
struct ConfirmDialog
{
    QString title;
    QString text;
    QString confirmText = QStringLiteral("Confirm");
    QString cancelText = QStringLiteral("Cancel");
    bool destructive = false;
    int countdownSeconds = 0;
    // The confirm button's label while counting; default "Wait 2s", "Wait 1s".
    std::function<QString(int)> countdownLabel;
    // An optional line under the text while counting (e.g. "Please wait 2s...").
    std::function<QString(int)> countdownHint;
    bool barrierDismissible = true;
    QString objectName;
};

enum class StatusKind { Success, Error, Info };

// A dialog that closes itself after `durationMs`; tapping outside does not close it.
struct StatusDialog
{
    QString text;
    QString title;
    StatusKind kind = StatusKind::Success;
    int durationMs = 1000;
    QString objectName;
};

// A form in a dialog: the confirm button validates every field first and stays open
// while any field has an error text. The result is what `collect` returns (null when
// cancelled).
struct FormDialog
{
    QString title;
    Form *form = nullptr;
    QString confirmText = QStringLiteral("Save");
    QString cancelText = QStringLiteral("Cancel");
    std::function<QVariant()> collect;
    bool barrierDismissible = false;
    QString objectName;
};

// What a snack bar tells, which picks its colour: a success is green, a failure red, a
// warning orange, anything else the theme's plain bar.
enum class SnackKind { Plain, Success, Error, Warning };

struct SnackBar
{
    QString text;
    QColor background; // invalid: the colour of `kind`
    int durationMs = 4000;
    QString actionText; // optional button on the bar
    std::function<void()> action;
    QString objectName = QStringLiteral("snackBar");
    SnackKind kind = SnackKind::Plain;
};

QColor snackBarColor(SnackKind kind);

struct DatePicker
{
    QDate initial;
    QDate first;
    QDate last;
    QString title = QStringLiteral("Select date");
    QString objectName = QStringLiteral("datePicker");
};

struct TimePicker
{
    QTime initial;
    QString title = QStringLiteral("Select time");
    QString objectName = QStringLiteral("timePicker");
};

struct FileDialog
{
    enum class Mode { OpenFile, SaveFile, Directory };
    Mode mode = Mode::OpenFile;
    QString title;
    QString directory;
    QString nameFilter; // e.g. "Images (*.png *.jpg)"
    QString defaultName; // for SaveFile
    QString objectName = QStringLiteral("fileDialog");
};

// The overlays of one window: modal dialogs, sheets and panels in the order they opened,
// the frame layer above them all, and the snack bar above that. Modal results are tasks;
// nothing here runs a nested event loop. Screens reach it with `OverlayManager::of(this)`.
// Clicks, wheel turns, key presses, touches, drops: what a layer that takes the window's
// input swallows.
bool isInputEvent(QEvent::Type type);

// Marks `widget` (a bottom bar, a floating action button, a primary button) as one that snack
// bars never cover: while a bar shown at the window's foot would lie over it, the bar sits
// above it.
void keepSnackBarsAbove(QWidget *widget);

class OverlayManager : public QObject
{
    Q_OBJECT
public:
    // The manager of the window that holds `widget`, made on first use. With no widget,
    // the manager of the active window (or the most recent one).
    static OverlayManager *of(const QWidget *widget = nullptr);
    // Makes `host` (a window's top widget) the place overlays cover.
    static OverlayManager *install(QWidget *host);

    QWidget *host() const { return m_host; }

    // --- Modals --------------------------------------------------------------------------
    QCoro::Task<QVariant> showDialog(QWidget *content, ModalOptions options = {});
    QCoro::Task<QVariant> showBottomSheet(QWidget *content, ModalOptions options = {});
    // A pop-up panel: coloured barrier, rounded translucent panel, fade and slide in.
    QCoro::Task<QVariant> showPanel(QWidget *content, ModalOptions options = {});

    QCoro::Task<QVariant> showMessage(MessageDialog dialog);
    QCoro::Task<bool> confirm(ConfirmDialog dialog);
    QCoro::Task<void> showStatus(StatusDialog dialog);
    QCoro::Task<QVariant> showForm(FormDialog dialog);
    QCoro::Task<std::optional<QDate>> pickDate(DatePicker picker);
    QCoro::Task<std::optional<QTime>> pickTime(TimePicker picker);
    // The chosen path; empty when cancelled.
    QCoro::Task<QString> pickFile(FileDialog dialog);

    int modalCount() const;
    ModalLayer *topModal() const;
    // Closes every open modal (e.g. on sign-out), each with a null result.
    void closeAllModals();
    // Closes, each with a null result, the modals opened for `page` or a widget inside it, and
    // those opened from such a modal in turn; `keep` spares a modal (and what was opened from
    // it). A page that can do nothing more (its row is gone) leaves no question open over it.
    void closeModalsOf(const QWidget *page, const std::function<bool(const ModalLayer *)> &keep = {});

    // --- Snack bars: one at a time; later ones wait their turn -------------------------
    void showSnackBar(const SnackBar &bar);
    void hideCurrentSnackBar();
    void clearSnackBars(); // the current one and all waiting
    QString currentSnackBarText() const;
    QColor currentSnackBarColor() const; // invalid when none shows
    // Where snack bars end at the bottom (host coordinates): the host's bottom edge, raised
    // above each visible widget marked with keepSnackBarsAbove (a shell's bottom bar, a page's
    // floating or primary button) that the bar would lie over there, until it covers none.
    int snackBarFloor() const;
    // Puts the snack bar shown now where it covers neither a bottom bar nor the open dialog.
    void placeSnackBar();
    int pendingSnackBars() const { return int(m_snackQueue.size()); }

    // --- Frame layer --------------------------------------------------------------------
    // A widget over every page, dialog and sheet (the offline overlay). While it is
    // visible it takes all input in the window; snack bars still show above it.
    void setFrameLayer(QWidget *layer);
    QWidget *frameLayer() const { return m_frameLayer; }
    bool isInputBlocked() const;

    // System back: closes the top modal when it may be dismissed. True when back was
    // used up here (also when a modal that must stay open, or the frame layer, took it).
    bool handleBack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayManager(QWidget *host);
    QCoro::Task<QVariant> openModal(ModalKind kind, ModalLayer::Placement placement, QWidget *content,
        ModalOptions options, const QString &asked);
    void restack();
    void updateInputGuard();
    void showNextSnackBar();
    QWidget *inputBoundary() const;

    QWidget *m_host;
    QList<QPointer<ModalLayer>> m_modals;
    // The widget of the latest of() call in this turn of the event loop: the modal opened next
    // (of(this)->showDialog(...)) is opened for it.
    QPointer<const QWidget> m_asker;
    bool m_askerTaken = false;
    QPointer<QWidget> m_frameLayer;
    QQueue<SnackBar> m_snackQueue;
    QPointer<SnackBarWidget> m_snack;
    QTimer *m_snackTimer = nullptr;
    bool m_guardInstalled = false;
};

} // namespace ui
