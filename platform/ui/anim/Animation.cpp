/*
 * Builds and starts Qt property animations for opacity, position, geometry and height. The widget
 * helpers put the start state in place themselves, then go through property(), which reads the
 * process-wide switch and either runs the animation or applies the end value at once. In both
 * cases the animation is a child of its target and deletes itself once stopped, so callers must
 * not keep the returned pointer beyond `finished`.
 */
#include "ui/anim/Animation.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include <atomic>

namespace ui {

namespace {
std::atomic<bool> g_enabled { true };

QRect scaledAround(const QRect &r, qreal s)
{
    // Sizes are rounded to whole pixels: 100x40 at 0.9 becomes 90x36 around the same centre.
    const QSize size(qRound(r.width() * s), qRound(r.height() * s));
    QRect out(QPoint(0, 0), size);
    out.moveCenter(r.center());
    return out;
}
} // namespace

bool Animation::enabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void Animation::setEnabled(bool on)
{
    // The controls' motion helpers read this same switch.
    g_enabled.store(on, std::memory_order_relaxed);
}

QPropertyAnimation *Animation::property(QObject *target, const QByteArray &property, const QVariant &from,
    const QVariant &to, int durationMs, QEasingCurve easing)
{
    auto *anim = new QPropertyAnimation(target, property, target);
    anim->setEasingCurve(easing);
    if (enabled() && durationMs > 0) {
        anim->setDuration(durationMs);
        anim->setStartValue(from);
        anim->setEndValue(to);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        return anim;
    }
    // Off: the end state holds right now; the (zero-length) animation still runs on the
    // next turn so whoever connected to `finished` hears about it.
    target->setProperty(property.constData(), to);
    anim->setDuration(0);
    anim->setStartValue(to);
    anim->setEndValue(to);
    // The animation is the timer's context, so if the target is destroyed before the next turn,
    // its child animation goes too and the start is dropped.
    QTimer::singleShot(0, anim, [anim] { anim->start(QAbstractAnimation::DeleteWhenStopped); });
    return anim;
}

QPropertyAnimation *Animation::fade(
    QWidget *widget, qreal from, qreal to, int durationMs, QEasingCurve easing)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        // A widget holds one graphics effect, so an effect of another kind is replaced and deleted
        // here. The opacity effect stays installed after the fade and is reused by the next one.
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    return property(effect, "opacity", from, to, durationMs, easing);
}

QPropertyAnimation *Animation::fadeIn(QWidget *widget, int durationMs)
{
    return fade(widget, 0.0, 1.0, durationMs);
}

QPropertyAnimation *Animation::fadeOut(QWidget *widget, int durationMs)
{
    return fade(widget, 1.0, 0.0, durationMs);
}

QPropertyAnimation *Animation::slide(
    QWidget *widget, QPoint from, QPoint to, int durationMs, QEasingCurve easing)
{
    widget->move(from);
    return property(widget, "pos", from, to, durationMs, easing);
}

QPropertyAnimation *Animation::scale(
    QWidget *widget, qreal fromScale, qreal toScale, int durationMs, QEasingCurve easing)
{
    // Both end rectangles come from the geometry as it is before the widget is moved to `from`.
    const QRect base = widget->geometry();
    const QRect from = scaledAround(base, fromScale);
    const QRect to = scaledAround(base, toScale);
    widget->setGeometry(from);
    return property(widget, "geometry", from, to, durationMs, easing);
}

QPropertyAnimation *Animation::height(QWidget *widget, int from, int to, int durationMs, QEasingCurve easing)
{
    widget->setFixedHeight(from);
    // Drive both bounds so layouts follow the animated height.
    auto *anim = property(widget, "maximumHeight", from, to, durationMs, easing);
    QObject::connect(anim, &QVariantAnimation::valueChanged, widget,
        [widget](const QVariant &v) { widget->setMinimumHeight(v.toInt()); });
    // property() set the maximum before the connection above existed, so the minimum still stands
    // at `from` and both are fixed here.
    if (!enabled() || durationMs <= 0)
        widget->setFixedHeight(to);
    return anim;
}

void Animation::connectFinished(QAbstractAnimation *animation, QObject *context, std::function<void()> done)
{
    // The callback is dropped if `context` is destroyed first, and it runs at most once.
    QObject::connect(
        animation, &QAbstractAnimation::finished, context, [done = std::move(done)] { done(); },
        Qt::SingleShotConnection);
}

} // namespace ui
