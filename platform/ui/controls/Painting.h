#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace ui {

// A soft drop shadow under a rounded rectangle, drawn as stacked translucent outlines
// (cheap enough for lists, no graphics effect that would break grabbing).
void paintSoftShadow(
    QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color, qreal offsetY = 3.0);

// A three-quarter arc turned by `angle` degrees: the indeterminate spinner.
void paintSpinnerArc(QPainter &p, const QRectF &box, qreal stroke, const QColor &color, qreal angle);

// The filled, rounded box of a text input: the focus border at `focus` strength (0..1),
// always full and red when `hasError`.
void paintInputBox(QPainter &p, const QRectF &box, qreal focus, bool hasError);

} // namespace ui
