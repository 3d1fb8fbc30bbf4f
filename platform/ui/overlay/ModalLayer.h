#pragma once

#include "ui/nav/Completion.h"
#include "ui/overlay/TestAnswers.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

class QTimer;
class QVBoxLayout;

namespace ui {

// How a modal looks and closes. Defaults suit a dialog.
struct ModalOptions
{
    QString objectName; // of the modal layer; also what tests see as asked
    bool barrierDismissible = true; // a click on the barrier (and Esc/back) closes it
    QColor barrierColor; // invalid: the kind's default
    // Bottom sheets
    std::optional<bool> enableDrag; // default: as barrierDismissible
    qreal heightFraction = 0; // 0: the content's height, at most 90 % of the window
    // Pop-up panels
    qreal widthFraction = 0.92;
    int maxWidth = 0; // 0: the kind's default (dialog 560, panel 520, sheet 640)
    qreal maxHeightFraction = 0.65;
    // Self-closing modals
    int autoCloseMs = 0;
    QVariant autoCloseResult;
};

// The rounded surface that holds a modal's content.
class ModalPanel : public QFrame
{
    Q_OBJECT
public:
    ModalPanel(QWidget *parent, QColor colour, int radius, bool topCornersOnly);
    void setColour(QColor c)
    {
        m_colour = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour;
    int m_radius;
    bool m_topOnly;
};

// One modal in a window: a barrier over the whole window and a panel with the content.
// Closing completes its result at once; the layer then animates out and goes away.
class ModalLayer : public QWidget
{
    Q_OBJECT
public:
    enum class Placement { Center, Bottom, Panel };

    ModalLayer(
        QWidget *host, ModalKind kind, Placement placement, QWidget *content, const ModalOptions &options);

    void open();
    void close(const QVariant &result = {});
    // The user dismissed it (a click beside it, a drag down, back): closed with a null result,
    // or, while its content holds unsaved edits (setUnsavedEdits), once the user chose to
    // discard them. True when it closed at once.
    bool dismiss();
    bool isClosing() const { return m_closing; }
    bool isDismissible() const { return m_options.barrierDismissible; }
    ModalKind kind() const { return m_kind; }
    Completion<QVariant> completion() const { return m_done; }
    ModalPanel *panel() const { return m_panel; }
    // Where the panel rests once laid out (the layer's coordinates), also while it still
    // slides or fades in towards that place.
    QRect restingPanelRect() const { return m_resting; }
    QWidget *content() const { return m_content; }
    void relayout();

    // The modal that holds `inside` (nullptr when it is not in one).
    static ModalLayer *of(const QWidget *inside);

    // The widget the modal was opened for (OverlayManager::of's widget), if it still exists.
    const QWidget *owner() const { return m_owner; }
    void setOwner(const QWidget *owner) { m_owner = owner; }

Q_SIGNALS:
    void closing(const QVariant &result);
    // After the first paint: countdowns of confirm dialogs start from here.
    void firstShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QRect panelRect() const;
    void focusContent();

    QWidget *m_host;
    ModalKind m_kind;
    Placement m_placement;
    ModalOptions m_options;
    ModalPanel *m_panel = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_previousFocus;
    QPointer<const QWidget> m_owner;
    Completion<QVariant> m_done;
    QColor m_barrier;
    QRect m_resting;
    bool m_closing = false;
    bool m_shownOnce = false;
    bool m_pressOnBarrier = false;
    bool m_dragging = false;
    int m_dragStartY = 0;
    int m_dragOffset = 0;
    int m_top = -1; // the panel's top where it was placed (centred) in this window size
    QSize m_placedIn; // the window size the panel was placed in
};

// Closes the modal that holds `inside` with `result` (the content's own buttons use it).
bool closeModal(const QWidget *inside, const QVariant &result = {});

} // namespace ui
