#pragma once

#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace ui {

class Navigator;
class OverlayManager;

// The top of a window: the root navigator with the window's overlays over it. It turns
// the desktop's back gestures (Esc, Alt+Left, the mouse back button) into one system
// back request, and lets the shell decide about a request to close the window.
class AppFrame : public QWidget
{
    Q_OBJECT
public:
    explicit AppFrame(QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    OverlayManager *overlays() const { return m_overlays; }

    // System back: the top modal first (closed when it may be dismissed), then the page
    // on top of the root navigator (its back handler, else a pop). False: unused.
    bool requestBack();
    // Esc: the top modal first (closed when it may be dismissed, else its "Cancel"), then one
    // page back in the innermost navigator that can go back (a shell's tab keeps the page
    // below it, with its filters and scroll position); where none can, the page's back
    // handler, told the request is Esc (Navigator::backSource): Esc never ends the program.
    // A page or modal with unsaved edits asks before it goes, for every kind of back.
    bool requestEscape();

    // Asked when the user closes the window (title bar, Alt+F4). The window closes only
    // when the returned task yields true. Without an interceptor the window just closes.
    void setCloseInterceptor(std::function<QCoro::Task<bool>()> interceptor);
    // Closes the window now, without asking (after the user already confirmed).
    void closeWindow();

Q_SIGNALS:
    void backRequested(bool used);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> askToClose();
    // The window's size as the user chose it: a size the window took only because a page
    // needed it (its smallest size grew past it) is not one.
    void noteWindowSize(const QSize &size);
    // Once the page shown needs less than the window was made to take for it, the window
    // goes back to the size the user had chosen (or what the page still needs).
    void giveBackSize();

    Navigator *m_navigator = nullptr;
    OverlayManager *m_overlays = nullptr;
    std::function<QCoro::Task<bool>()> m_closeInterceptor;
    QWidget *m_watchedWindow = nullptr;
    bool m_closeApproved = false;
    bool m_asking = false;
    QSize m_chosenSize;
    bool m_giveBackQueued = false;
};

// True for the key presses that mean "back" on the desktop.
bool isBackKey(const QKeyEvent *event);
// True for Esc alone: back by one page.
bool isEscapeKey(const QKeyEvent *event);

} // namespace ui
