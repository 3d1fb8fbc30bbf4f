/*
 * Draws the pop-ups' icons in two stages. Kinds that the UI kit can draw, whole or in part, go
 * through ui::paintIcon in the box's own coordinates; what remains is stroked on a 24-unit grid
 * scaled to the box. Bell and Renew end after the first stage, while BellOff and PersonAdd need
 * both.
 */
#include "ui/screens/popups/PopupIcons.h"

#include "ui/controls/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace popups {

void paintKindIcon(QPainter &p, const QRectF &box, KindIcon icon, const QColor &color)
{
    switch (icon) {
    case KindIcon::Renew:
        ui::paintIcon(p, box, ui::Icon::Refresh, color);
        return;
    case KindIcon::Bell:
        ui::paintIcon(p, box, ui::Icon::Bell, color);
        return;
    case KindIcon::BellOff:
        ui::paintIcon(p, box, ui::Icon::Bell, color);
        break; // the stroke across follows on the grid below
    case KindIcon::PersonAdd:
        // Moves the person left by 12 % of the width, about 2.9 grid units, to make room for the
        // plus drawn at 16 to 22.
        ui::paintIcon(p, QRectF(box.left() - box.width() * 0.12, box.top(), box.width(), box.height()),
                      ui::Icon::Person, color);
        break;
    default:
        break;
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // A box 48 wide doubles the grid, and the 2-unit pen becomes 4 pixels. A box that is not
    // square stretches the drawing.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case KindIcon::PersonAdd:
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        break;
    case KindIcon::Cake: {
        p.drawRoundedRect(QRectF(3.5, 11, 17, 9.5), 1.5, 1.5);
        // The wave runs from 3.5 to 20.5, the cake's left and right edges.
        QPainterPath icing;
        icing.moveTo(3.5, 14.5);
        icing.cubicTo(6.3, 16.8, 9.2, 12.2, 12, 14.5);
        icing.cubicTo(14.8, 16.8, 17.7, 12.2, 20.5, 14.5);
        p.drawPath(icing);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 11));
        // The flame is filled without an outline, unlike the strokes before it.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        QPainterPath flame;
        flame.moveTo(12, 2);
        flame.cubicTo(14, 4.2, 13.6, 6.3, 12, 6.3);
        flame.cubicTo(10.4, 6.3, 10, 4.2, 12, 2);
        p.drawPath(flame);
        break;
    }
    case KindIcon::Bin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawLine(QPointF(9.5, 6.5), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(14.5, 6.5));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case KindIcon::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2.5, 2.5);
        p.drawLine(QPointF(5, 6), QPointF(16, 3.5));
        p.drawRoundedRect(QRectF(14, 10.5, 7, 4), 1.5, 1.5);
        p.setBrush(color);
        p.drawEllipse(QPointF(16.6, 12.5), 0.4, 0.4);
        break;
    case KindIcon::Warning: {
        QPainterPath tri;
        tri.moveTo(12, 3.5);
        tri.lineTo(21.5, 20);
        tri.lineTo(2.5, 20);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        break;
    }
    case KindIcon::BellOff:
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    default:
        break;
    }
    // Undoes the shift, scale, pen and brush, so the caller's painter is as it was before the grid
    // drawing.
    p.restore();
}

} // namespace popups
