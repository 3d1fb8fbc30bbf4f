#pragma once

#include <QEasingCurve>
#include <QVariantAnimation>

#include <functional>

class QObject;

namespace ui::motion {

// Whether kit controls animate: the kit's one switch (ui::Animation). Tests and the
// gallery turn animation off so every control shows its end state at once.
bool enabled();
void setEnabled(bool on);

// Runs `apply` from `from` to `to` over `ms` with the given curve, owned by `owner`.
// With animation off (or ms <= 0) `apply(to)` runs at once and nullptr is returned.
// A running animation of the same owner and key is stopped first, so a second change
// takes over from where the first one is.
QVariantAnimation *animate(QObject *owner, const char *key, qreal from, qreal to, int ms,
    QEasingCurve::Type curve, std::function<void(qreal)> apply);

} // namespace ui::motion
