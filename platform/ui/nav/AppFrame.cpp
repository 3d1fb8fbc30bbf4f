/*
 * Joins the root navigator, the overlays and the window around them. Back input comes either
 * through the frame's own key and mouse handlers or, when the frame sits inside a larger window,
 * through the event filter on that window; both lead to requestBack() or requestEscape(), which
 * try the overlays before the pages. A close request is held until the interceptor's task answers,
 * and an approved close is sent again with m_closeApproved set. The filter also follows the
 * window's size, so growth that a page forced can be undone later.
 */
#include "ui/nav/AppFrame.h"

#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QVBoxLayout>

namespace ui {

bool isBackKey(const QKeyEvent *event)
{
    // Some platforms set the keypad modifier on arrow keys, so it must not spoil the match for
    // Alt+Left.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        || (event->key() == Qt::Key_Left && mods == Qt::AltModifier) || event->key() == Qt::Key_Back;
}

bool isEscapeKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

AppFrame::AppFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appFrame"));
    // Keys reach the frame when no control uses them; Tab never stops on it (typing would
    // go nowhere visible).
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(this);
    m_navigator->setObjectName(QStringLiteral("rootNavigator"));
    layout->addWidget(m_navigator);
    m_overlays = OverlayManager::install(this);
}

bool AppFrame::requestBack()
{
    bool used = m_overlays->handleBack();
    if (!used)
        used = m_navigator->handleBack();
    Q_EMIT backRequested(used);
    return used;
}

// Unlike requestBack(), this tries a plain step back through nested navigators first. The page's
// handler gets its turn through handleBack() when no navigator could go back.
bool AppFrame::requestEscape()
{
    bool used = m_overlays->handleBack();
    if (!used)
        used = m_navigator->backOnePage() || m_navigator->handleBack(BackSource::Escape);
    Q_EMIT backRequested(used);
    return used;
}

void AppFrame::setCloseInterceptor(std::function<QCoro::Task<bool>()> interceptor)
{
    m_closeInterceptor = std::move(interceptor);
}

void AppFrame::closeWindow()
{
    // Lets the coming Close event pass eventFilter() without asking again.
    m_closeApproved = true;
    // On the next turn: this may be called from inside the close request it answers,
    // where the window would ignore a second close.
    QMetaObject::invokeMethod(
        this, [this] { window()->close(); }, Qt::QueuedConnection);
}

void AppFrame::keyPressEvent(QKeyEvent *event)
{
    // Keys land here only when the focused control did not use them.
    if (isBackKey(event)) {
        // isBackKey() is true for Esc as well, so the two are told apart here.
        if (isEscapeKey(event))
            requestEscape();
        else
            requestBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        requestBack();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_closeApproved = false; // a window shown again asks again
    QWidget *win = window();
    // The frame may have moved to another window since it was last shown. The filter moves with
    // it, and the new window's present size counts as the chosen one.
    if (win != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = win;
        win->installEventFilter(this);
        m_chosenSize = win->size();
    }
}

// Width and height are judged separately. With 800 chosen, a resize to 1000 when the minimum width
// is 1000 counts as forced, and 800 is kept; a later drag to 1100 is stored.
void AppFrame::noteWindowSize(const QSize &size)
{
    const QSize least = m_watchedWindow->minimumSize();
    if (!(size.width() == least.width() && size.width() > m_chosenSize.width()))
        m_chosenSize.setWidth(size.width());
    if (!(size.height() == least.height() && size.height() > m_chosenSize.height()))
        m_chosenSize.setHeight(size.height());
}

void AppFrame::giveBackSize()
{
    m_giveBackQueued = false;
    QWidget *win = m_watchedWindow;
    if (!win || !win->isVisible() || m_chosenSize.isEmpty()
        || (win->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QSize now = win->size();
    // This can only shrink the window. With 800x600 chosen, a minimum of 700x650 and a present
    // size of 1000x650, the result is 800x650.
    const QSize to = m_chosenSize.expandedTo(win->minimumSize()).boundedTo(now);
    if (to != now)
        win->resize(to);
}

bool AppFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watchedWindow)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        noteWindowSize(static_cast<QResizeEvent *>(event)->size());
        return false;
    // Several layout requests in one turn lead to a single queued giveBackSize(), which clears the
    // flag first so that later requests can queue another.
    case QEvent::LayoutRequest:
        // The window's layout sets its smallest size once this request is handled.
        if (!m_giveBackQueued) {
            m_giveBackQueued = true;
            QMetaObject::invokeMethod(this, &AppFrame::giveBackSize, Qt::QueuedConnection);
        }
        return false;
    case QEvent::Close:
        if (m_closeApproved || !m_closeInterceptor)
            return false;
        // Both steps count: ignoring the event tells QWidget::close() that the window stays, and
        // returning true keeps the window from handling the event itself.
        event->ignore();
        askToClose();
        return true;
    case QEvent::KeyPress:
        // A window around the frame (no control focused) still hears back keys.
        if (m_watchedWindow != this && isBackKey(static_cast<QKeyEvent *>(event))) {
            if (isEscapeKey(static_cast<QKeyEvent *>(event)))
                requestEscape();
            else
                requestBack();
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
        if (m_watchedWindow != this && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton) {
            requestBack();
            return true;
        }
        return false;
    default:
        return false;
    }
}

QCoro::Task<void> AppFrame::askToClose()
{
    if (m_asking)
        co_return; // one question at a time
    m_asking = true;
    // The frame may be destroyed while the question is open, so no member may be touched after the
    // await until this is checked.
    QPointer<AppFrame> self(this);
    const bool close = co_await m_closeInterceptor();
    if (!self)
        co_return;
    m_asking = false;
    if (close)
        closeWindow();
}

} // namespace ui
