#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ui {

// A soft drop shadow under a rounded rectangle, drawn as stacked translucent outlines
// (cheap enough for lists, no graphics effect that would break grabbing).
// With `opaqueBody` the caller fills `rect` opaquely with the same radius right after, so the
// shadow is not drawn where that body will cover it: the same pixels, at a fraction of the cost
// for a wide card (every layer used to fill the whole card again).
void paintSoftShadow(QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color,
    qreal offsetY = 3.0, bool opaqueBody = false);

// A three-quarter arc turned by `angle` degrees: the indeterminate spinner.
void paintSpinnerArc(QPainter &p, const QRectF &box, qreal stroke, const QColor &color, qreal angle);

// The filled, rounded box of a text input: the focus border at `focus` strength (0..1),
// always full and red when `hasError`.
void paintInputBox(QPainter &p, const QRectF &box, qreal focus, bool hasError);

} // namespace ui
