#pragma once

// Drags as a person makes them, for UI tests: a mouse drag delivered as Qt delivers a real
// one (every event to the widget under the press, passed on to its parents while nobody takes
// it), and a finger drag through the touch screen's own path (Qt turns an untaken touch into
// the left button). Points are in the coordinates of `window`, a shown top-level widget.

#include <QApplication>
#include <QPointingDevice>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace drags {

// Lets go of the left button at `at`; `pressed` is the widget the press went to, which gets
// every event of the drag wherever the pointer is.
inline void release(QWidget *window, QWidget *pressed, QPoint at)
{
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFrom(window, at));
}

// The left button pressed at `from`, moved to `to` in `steps` even steps and, with
// `letGo`, let go there. Gives the widget the press went to (for a later release()).
inline QWidget *mouse(QWidget *window, QPoint from, QPoint to, int steps = 6, bool letGo = true)
{
    QWidget *target = window->childAt(from);
    if (!target)
        target = window;
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(window, from));
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(target, target->mapFrom(window, from + (to - from) * i / steps));
    if (letGo)
        release(window, target, to);
    return target;
}

// A turn of the mouse wheel over `at` by `notches` steps (positive turns it away from the
// user: up), delivered as Qt delivers a real one: to the widget under the pointer, and on to
// its parents while nobody takes it.
inline void wheel(QWidget *window, QPoint at, int notches)
{
    QWidget *target = window->childAt(at);
    if (!target)
        target = window;
    QWheelEvent event(QPointF(target->mapFrom(window, at)), QPointF(window->mapToGlobal(at)), QPoint(),
        QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

inline QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// One finger down at `from`, moved to `to` in `steps` even steps and lifted there.
inline void touch(QWidget *window, QPoint from, QPoint to, int steps = 6)
{
    QTest::touchEvent(window, touchScreen()).press(0, from, window);
    for (int i = 1; i <= steps; ++i)
        QTest::touchEvent(window, touchScreen()).move(0, from + (to - from) * i / steps, window);
    QTest::touchEvent(window, touchScreen()).release(0, to, window);
}

} // namespace drags
