/*
 * Eases a number from one value to another on behalf of an owner object. The running animation is
 * kept in a dynamic property of the owner, named after the key, so different keys on one owner run
 * side by side while a repeated key replaces its predecessor.
 */
#include "ui/controls/Motion.h"

#include "ui/anim/Animation.h"

#include <QObject>
#include <QPointer>

namespace ui::motion {

bool enabled()
{
    return Animation::enabled();
}

void setEnabled(bool on)
{
    Animation::setEnabled(on);
}

QVariantAnimation *animate(QObject *owner, const char *key, qreal from, qreal to, int ms,
    QEasingCurve::Type curve, std::function<void(qreal)> apply)
{
    const QByteArray property = QByteArrayLiteral("_ui_motion_") + key;
    if (auto *running = owner->property(property.constData()).value<QObject *>()) {
        static_cast<QVariantAnimation *>(running)->stop();
        running->deleteLater();
        owner->setProperty(property.constData(), QVariant());
    }
    // Both sides get 1.0 added because qFuzzyCompare is relative and fails near zero: 0.0 and
    // 1e-15 differ without it.
    if (!enabled() || ms <= 0 || qFuzzyCompare(from + 1.0, to + 1.0)) {
        apply(to);
        return nullptr;
    }
    auto *anim = new QVariantAnimation(owner);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->setEasingCurve(curve);
    QObject::connect(
        anim, &QVariantAnimation::valueChanged, owner, [apply](const QVariant &v) { apply(v.toReal()); });
    QObject::connect(anim, &QVariantAnimation::finished, owner, [owner, property, anim] {
        // The slot is cleared only if it still holds this animation, so a successor's entry stays.
        if (owner->property(property.constData()).value<QObject *>() == anim) {
            owner->setProperty(property.constData(), QVariant());
        }
        anim->deleteLater();
    });
    owner->setProperty(property.constData(), QVariant::fromValue<QObject *>(anim));
    anim->start();
    return anim;
}

} // namespace ui::motion
