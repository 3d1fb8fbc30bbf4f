/*
 * Lays a widget over the host and swallows input on two paths. Events that reach the cover itself
 * end in event(); those bound for other widgets of the same window are stopped by eventFilter(),
 * which is installed on the application. The filter is also on the host, where it tracks resizing
 * and new children.
 */
#include "ui/overlay/WindowCover.h"

#include "ui/overlay/OverlayManager.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace ui {

namespace {

// Prefers the overlay manager's host and falls back to the top-level window; null when there is
// neither.
QWidget *coverHost(const QWidget *inside)
{
    if (OverlayManager *overlays = OverlayManager::of(inside); overlays && overlays->host())
        return overlays->host();
    return inside ? inside->window() : nullptr;
}

} // namespace

WindowCover::WindowCover(const QWidget *inside, QWidget *content, const QString &objectName)
    : QWidget(coverHost(inside)), m_host(parentWidget()), m_content(content)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
    if (m_host)
        m_host->installEventFilter(this);
    // Keys go to the window's focus widget: watch them there too, whatever has focus.
    qApp->installEventFilter(this);
    fit();
    // A child made after its parent was shown stays hidden until shown itself. Focus is taken
    // last, away from the widget beneath.
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
}

WindowCover::~WindowCover()
{
    qApp->removeEventFilter(this);
}

void WindowCover::fit()
{
    if (m_host)
        setGeometry(m_host->rect());
}

bool WindowCover::event(QEvent *event)
{
    if (isInputEvent(event->type())) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool WindowCover::eventFilter(QObject *watched, QEvent *event)
{
    // ChildAdded can arrive while the new child is still being set up, so the raise is queued to
    // run afterwards.
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            fit();
        else if (event->type() == QEvent::ChildAdded) // stays above layers opened later
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
        return false;
    }
    if (!isInputEvent(event->type()) || !watched->isWidgetType() || !isVisible())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // The content keeps its input, so a button inside it still works, and so do other top-level
    // windows.
    if (w == this || isAncestorOf(w) || w->window() != window())
        return false;
    // Input aimed below the cover goes nowhere.
    return true;
}

} // namespace ui
