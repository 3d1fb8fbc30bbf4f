#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QEasingCurve>
#include <QtCore/QPoint>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QVariant>

#include <functional>

class QObject;
class QWidget;

namespace ui {

// The kit's animations. One switch turns every animation off: each helper then applies
// its end state at once (and still emits `finished`), so tests and slow machines see the
// final layout without waiting on timers.
struct Animation
{
    static bool enabled();
    static void setEnabled(bool on);

    // Standard durations of the kit, in milliseconds.
    static constexpr int kPushMs = 300;
    static constexpr int kPopMs = 250;
    static constexpr int kFadeMs = 200;
    static constexpr int kShortMs = 150;

    // Animates `property` of `target` from `from` to `to` and starts it. The animation is
    // owned by `target` and deletes itself when done. When animations are off, the end
    // value is set immediately and the returned animation has already finished (its
    // `finished` signal is delivered on the next event-loop turn so callers can connect).
    static QPropertyAnimation *property(QObject *target, const QByteArray &property, const QVariant &from,
        const QVariant &to, int durationMs, QEasingCurve easing = QEasingCurve::InOutCubic);

    // Opacity of a widget through a QGraphicsOpacityEffect (installed when missing).
    static QPropertyAnimation *fade(QWidget *widget, qreal from, qreal to, int durationMs = kFadeMs,
        QEasingCurve easing = QEasingCurve::InOutCubic);
    static QPropertyAnimation *fadeIn(QWidget *widget, int durationMs = kFadeMs);
    static QPropertyAnimation *fadeOut(QWidget *widget, int durationMs = kFadeMs);

    // Position of a widget inside its parent.
    static QPropertyAnimation *slide(QWidget *widget, QPoint from, QPoint to, int durationMs = kPushMs,
        QEasingCurve easing = QEasingCurve::InOutCubic);

    // Scales a widget's geometry around its centre from `fromScale` to 1.0 (entrance)
    // or from 1.0 to `toScale` (exit): the widget's current geometry is the 1.0 size.
    static QPropertyAnimation *scale(QWidget *widget, qreal fromScale, qreal toScale,
        int durationMs = kShortMs, QEasingCurve easing = QEasingCurve::OutCubic);

    // Fixed height of a widget (expanding/collapsing sections).
    static QPropertyAnimation *height(QWidget *widget, int from, int to, int durationMs = kShortMs,
        QEasingCurve easing = QEasingCurve::InOutCubic);

    // Calls `done` once `animation` finishes (at once-ish when animations are off).
    template<typename F> static void whenFinished(QAbstractAnimation *animation, QObject *context, F &&done);

private:
    static void connectFinished(QAbstractAnimation *animation, QObject *context, std::function<void()> done);
};

template<typename F> void Animation::whenFinished(QAbstractAnimation *animation, QObject *context, F &&done)
{
    connectFinished(animation, context, std::function<void()>(std::forward<F>(done)));
}

} // namespace ui
