/*
 * Turns an icon name and a colour into vector strokes, and those into pixmaps and cached icons.
 * Control runs from makeIcon, which looks in its table first, through iconPixmap to paintIcon,
 * which maps the grid onto the target box and sets the pen. There paintMore gets the first try;
 * when it declines, paintIcon collects the shape in one path and strokes that. The shapes hold
 * grid coordinates only, so they rely on the transform, pen and empty brush paintIcon has set
 * before them. The table in makeIcon is the only state kept between calls.
 */
#include "ui/controls/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace ui {

namespace {

// A head circle over an open shoulder curve. `top` is the height of both control points, not of
// the curve, which climbs three quarters of the way to it: with top 14 and bottom 21 the shoulders
// peak at 15.75.
QPainterPath person(qreal cx, qreal headY, qreal headR, qreal left, qreal right, qreal top, qreal bottom)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, headY), headR, headR);
    p.moveTo(left, bottom);
    p.cubicTo(left, top, right, top, right, bottom);
    return p;
}

// Shapes with filled dots or more than one stroke kind: painted here on the same grid and pen.
bool paintMore(QPainter &p, Icon icon, const QColor &color)
{
    // True means the icon is completely painted; false means nothing was drawn and the caller must
    // do it. Cases may leave the pen and brush changed, because paintIcon restores the painter
    // after either answer.
    switch (icon) {
    case Icon::PersonAdd:
        p.drawPath(person(9.12, 8, 4, 1.12, 17.12, 14, 21)); // the person, moved left
        p.drawLine(QPointF(19, 8), QPointF(19, 14));
        p.drawLine(QPointF(16, 11), QPointF(22, 11));
        return true;
    case Icon::Cake: {
        p.drawRoundedRect(QRectF(3.5, 11, 17, 9.5), 1.5, 1.5);
        QPainterPath icing;
        icing.moveTo(3.5, 14.5);
        // Two waves from wall to wall. The control points around the middle, (9.2, 12.2) and
        // (14.8, 16.8), mirror each other about (12, 14.5), so the halves join without a kink.
        icing.cubicTo(6.3, 16.8, 9.2, 12.2, 12, 14.5);
        icing.cubicTo(14.8, 16.8, 17.7, 12.2, 20.5, 14.5);
        p.drawPath(icing);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 11));
        p.setBrush(color);
        // Without the pen the flame keeps its exact outline. A stroke would add one unit all round
        // and run into the candle, whose round cap reaches up to 6.5 while the flame ends at 6.3.
        p.setPen(Qt::NoPen);
        QPainterPath flame;
        flame.moveTo(12, 2);
        flame.cubicTo(14, 4.2, 13.6, 6.3, 12, 6.3);
        flame.cubicTo(10.4, 6.3, 10, 4.2, 12, 2);
        p.drawPath(flame);
        return true;
    }
    case Icon::Bin:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({ QPointF(9.5, 6.5), QPointF(10, 4), QPointF(14, 4), QPointF(14.5, 6.5) }));
        p.drawRoundedRect(QRectF(6, 6.5, 12, 14), 1.5, 1.5);
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        return true;
    case Icon::Wallet:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2.5, 2.5);
        p.drawLine(QPointF(5, 6), QPointF(16, 3.5));
        p.drawRoundedRect(QRectF(14, 10.5, 7, 4), 1.5, 1.5);
        p.setBrush(color);
        // The pen is still on, so its half width adds to the radius: 0.4 + 1 gives a dot of radius
        // 1.4.
        p.drawEllipse(QPointF(16.6, 12.5), 0.4, 0.4);
        return true;
    case Icon::Warning: {
        QPainterPath tri;
        tri.moveTo(12, 3.5);
        tri.lineTo(21.5, 20);
        tri.lineTo(2.5, 20);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setBrush(color);
        // Here the pen is off and the dot is exactly 1.2 in radius. It starts at 15.8, clear of
        // the bar above, whose round cap ends at 15.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        return true;
    }
    case Icon::BellOff:
        // The painter is already scaled to the grid, so a 24 by 24 box at the origin changes
        // nothing. The nested call ends after one level, as Bell has no case in this switch, and
        // it restores the pen for the slash below.
        paintIcon(p, QRectF(0, 0, 24, 24), Icon::Bell, color);
        p.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        return true;
    case Icon::PieChart: {
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. This runs
        // from twelve o'clock round the left to three, leaving the upper right quarter open around
        // the centre (11.5, 12.5).
        p.drawArc(QRectF(3, 4, 17, 17), 90 * 16, 270 * 16);
        QPainterPath slice;
        slice.moveTo(13.5, 2.5);
        // arcTo takes whole degrees, unlike drawArc; the negative sweep goes clockwise. Its circle
        // is centred on (13.5, 11), which sets the slice 2 right and 1.5 up from the pie. The arc
        // starts where moveTo stands, so no joining line appears.
        slice.arcTo(QRectF(5, 2.5, 17, 17), 90, -90);
        slice.lineTo(13.5, 11);
        slice.closeSubpath();
        p.drawPath(slice);
        p.drawLine(QPointF(11.5, 12.5), QPointF(11.5, 4));
        p.drawLine(QPointF(11.5, 12.5), QPointF(20, 12.5));
        return true;
    }
    case Icon::Dashboard:
        // Both columns fill 3 to 21 in height: 10 + 2 + 6 on the left, 6 + 2 + 10 on the right.
        p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
        return true;
    case Icon::Gymnastics:
        p.drawEllipse(QPointF(12, 4.5), 2.2, 2.2);
        p.drawLine(QPointF(3.5, 8.5), QPointF(20.5, 8.5));
        p.drawLine(QPointF(12, 8.5), QPointF(12, 14));
        p.drawLine(QPointF(12, 14), QPointF(7.5, 21));
        p.drawLine(QPointF(12, 14), QPointF(16.5, 21));
        return true;
    case Icon::CalendarCheck:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        p.drawPolyline(QPolygonF({ QPointF(8.5, 15), QPointF(11, 17.5), QPointF(15.5, 12.5) }));
        return true;
    case Icon::Bill: {
        QPainterPath paper;
        paper.moveTo(5, 2.5);
        paper.lineTo(19, 2.5);
        paper.lineTo(19, 21.5);
        paper.lineTo(16.7, 20);
        paper.lineTo(14.3, 21.5);
        paper.lineTo(12, 20);
        paper.lineTo(9.7, 21.5);
        paper.lineTo(7.3, 20);
        paper.lineTo(5, 21.5);
        paper.closeSubpath();
        p.drawPath(paper);
        // A rupee-like currency sign.
        p.drawLine(QPointF(9, 7), QPointF(15, 7));
        p.drawLine(QPointF(9, 10), QPointF(15, 10));
        // The right half of an ellipse centred on (10, 10), from its bottom to its top. It ends on
        // the upper bar at (10, 7) and starts at (10, 13), where the slanted leg begins.
        p.drawArc(QRectF(6.5, 7, 7, 6), -90 * 16, 180 * 16);
        p.drawLine(QPointF(10, 13), QPointF(14, 17));
        return true;
    }
    case Icon::Router:
        p.drawRoundedRect(QRectF(3, 13, 18, 7), 2, 2);
        p.drawLine(QPointF(12, 13), QPointF(12, 8));
        // Both arcs are centred on the aerial's tip (12, 8), with radii 4 and 7, and are symmetric
        // about the vertical: 30 to 150 and 40 to 140 degrees.
        p.drawArc(QRectF(8, 4, 8, 8), 30 * 16, 120 * 16);
        p.drawArc(QRectF(5, 1, 14, 14), 40 * 16, 100 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(7, 16.5), 0.9, 0.9);
        p.drawEllipse(QPointF(10.5, 16.5), 0.9, 0.9);
        return true;
    case Icon::Info:
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 1.3, 1.3);
        return true;
    case Icon::Shield: {
        QPainterPath path;
        path.moveTo(12, 2.5);
        path.lineTo(20, 5.5);
        path.lineTo(20, 11.5);
        path.cubicTo(20, 16.5, 16.5, 20, 12, 21.5);
        path.cubicTo(7.5, 20, 4, 16.5, 4, 11.5);
        path.lineTo(4, 5.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF({ QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5) }));
        return true;
    }
    case Icon::Flame: {
        QPainterPath outer;
        outer.moveTo(12, 21.5);
        outer.cubicTo(7.5, 21.5, 5, 18.5, 5, 15);
        outer.cubicTo(5, 10.5, 9, 8.5, 9.5, 3);
        outer.cubicTo(13, 5, 14, 8, 13.5, 10.5);
        outer.cubicTo(15, 9.8, 16, 8.5, 16.3, 7);
        outer.cubicTo(18, 9, 19, 11.8, 19, 15);
        outer.cubicTo(19, 18.5, 16.5, 21.5, 12, 21.5);
        outer.closeSubpath();
        p.drawPath(outer);
        // The inner flame begins and ends at the same base point as the outer one, so the two meet
        // at (12, 21.5).
        QPainterPath inner;
        inner.moveTo(12, 21.5);
        inner.cubicTo(10, 21.5, 9, 20, 9, 18.3);
        inner.cubicTo(9, 16.3, 11, 15.3, 11.5, 13);
        inner.cubicTo(13.5, 14.3, 15, 16.3, 15, 18.3);
        inner.cubicTo(15, 20, 14, 21.5, 12, 21.5);
        p.drawPath(inner);
        return true;
    }
    case Icon::Flag: {
        p.drawLine(QPointF(5, 21.5), QPointF(5, 3));
        QPainterPath cloth;
        cloth.moveTo(5, 4);
        cloth.cubicTo(8, 2.5, 10.5, 5.5, 13.5, 4.5);
        cloth.cubicTo(15.5, 3.9, 17.5, 3.5, 19.5, 4);
        cloth.lineTo(19.5, 13);
        cloth.cubicTo(17.5, 12.5, 15.5, 12.9, 13.5, 13.5);
        cloth.cubicTo(10.5, 14.5, 8, 11.5, 5, 13);
        // The cloth is left open on the left, where the pole already draws the edge between 4 and
        // 13.
        p.drawPath(cloth);
        return true;
    }
    case Icon::Fingerprint: {
        // Concentric ridges, open at the bottom, with a short centre line.
        QPen thin = p.pen();
        // The ridges are 2.5 apart: the usual pen of 2 would leave 0.5 between them, this one
        // leaves 0.9.
        thin.setWidthF(1.6);
        p.setPen(thin);
        const qreal radii[] = { 9, 6.5, 4 };
        for (qreal r : radii)
            p.drawArc(QRectF(12 - r, 12.5 - r, 2 * r, 2 * r), -40 * 16, 260 * 16);
        p.drawLine(QPointF(12, 10.5), QPointF(12, 17));
        p.drawArc(QRectF(5.5, 15.5, 5, 6), 20 * 16, -110 * 16);
        return true;
    }
    case Icon::Power:
        // From 125 degrees through 290 the arc ends at 415, that is 55, so a gap of 70 degrees is
        // centred on the top for the bar to pass through.
        p.drawArc(QRectF(4, 4.5, 16, 16), 125 * 16, 290 * 16);
        p.drawLine(QPointF(12, 2.5), QPointF(12, 11.5));
        return true;
    default:
        return false;
    }
}

} // namespace

void paintIcon(QPainter &painter, const QRectF &box, Icon icon, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The pen scales with the grid: 2 units are 2 pixels in a box of 24 and 4 in one of 48. A box
    // that is not square stretches the shape and its strokes.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // The caller's painter may carry a brush, which would fill the outlines.
    painter.setBrush(Qt::NoBrush);
    if (paintMore(painter, icon, color)) {
        // Every way out needs its own restore, or the caller's painter keeps the grid transform
        // and pen.
        painter.restore();
        return;
    }
    QPainterPath p;
    switch (icon) {
    case Icon::Eye:
    case Icon::EyeOff:
        p.moveTo(2, 12);
        // A quadratic curve gets only halfway to its control point, so controls at 1 and 23 put
        // the lids at 6.5 and 17.5.
        p.quadTo(12, 1, 22, 12);
        p.quadTo(12, 23, 2, 12);
        p.addEllipse(QPointF(12, 12), 3, 3);
        if (icon == Icon::EyeOff) {
            p.moveTo(4, 3);
            p.lineTo(20, 21);
        }
        break;
    case Icon::Close:
        p.moveTo(6, 6);
        p.lineTo(18, 18);
        p.moveTo(18, 6);
        p.lineTo(6, 18);
        break;
    case Icon::Search:
        p.addEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.moveTo(15.5, 15.5);
        p.lineTo(21, 21);
        break;
    case Icon::Refresh:
        // arcMoveTo jumps to the arc's start; without it arcTo would draw a line there from the
        // path's origin. The arc covers 60 to 350 degrees, with the arrow head at the 60 degree
        // end.
        p.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        p.arcTo(QRectF(5, 5, 14, 14), 60, 290);
        p.moveTo(15.5, 4.5);
        p.lineTo(15.8, 7.9);
        p.lineTo(12.4, 8.4);
        break;
    case Icon::Person:
        p = person(12, 8, 4, 4, 20, 14, 21);
        break;
    case Icon::People:
        // The assignment replaces the whole path, so it has to come before the second figure is
        // added. That one gets only its right shoulder, to stay clear of the first.
        p = person(9, 8, 3.5, 2, 16, 14, 20);
        p.addEllipse(QPointF(16.5, 7.5), 2.8, 2.8);
        p.moveTo(17.5, 13.2);
        p.cubicTo(20.5, 13.5, 22, 16, 22, 20);
        break;
    case Icon::BrokenImage:
        p.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
        p.moveTo(5, 17);
        p.lineTo(9.5, 12);
        p.lineTo(12.5, 15);
        p.lineTo(15, 12.5);
        p.lineTo(19, 17);
        p.moveTo(3, 3);
        p.lineTo(21, 21);
        break;
    case Icon::Check:
        p.moveTo(5, 12.5);
        p.lineTo(10, 17.5);
        p.lineTo(19, 7);
        break;
    case Icon::ChevronDown:
        p.moveTo(6, 9);
        p.lineTo(12, 15);
        p.lineTo(18, 9);
        break;
    case Icon::ChevronRight:
        p.moveTo(9, 6);
        p.lineTo(15, 12);
        p.lineTo(9, 18);
        break;
    case Icon::Back:
        p.moveTo(15, 5);
        p.lineTo(8, 12);
        p.lineTo(15, 19);
        break;
    case Icon::Add:
        p.moveTo(12, 5);
        p.lineTo(12, 19);
        p.moveTo(5, 12);
        p.lineTo(19, 12);
        break;
    case Icon::Home:
        p.moveTo(3, 11);
        p.lineTo(12, 3.5);
        p.lineTo(21, 11);
        p.moveTo(5.5, 9.5);
        p.lineTo(5.5, 20);
        p.lineTo(18.5, 20);
        p.lineTo(18.5, 9.5);
        p.moveTo(10, 20);
        p.lineTo(10, 14.5);
        p.lineTo(14, 14.5);
        p.lineTo(14, 20);
        break;
    case Icon::Settings: {
        p.addEllipse(QPointF(12, 12), 3, 3);
        p.addEllipse(QPointF(12, 12), 7, 7);
        for (int i = 0; i < 8; ++i) {
            // fromPolar gives a line from the origin; moved to the centre, its end point lies on
            // the circle. For i = 0 the tooth runs from (19, 12) to (21.5, 12).
            QLineF spoke = QLineF::fromPolar(7, i * 45.0);
            spoke.translate(12, 12);
            QLineF outer = QLineF::fromPolar(9.5, i * 45.0);
            outer.translate(12, 12);
            p.moveTo(spoke.p2());
            p.lineTo(outer.p2());
        }
        break;
    }
    case Icon::Bell:
        p.moveTo(6, 17);
        p.lineTo(6, 11);
        p.cubicTo(6, 7, 8.5, 4.5, 12, 4.5);
        p.cubicTo(15.5, 4.5, 18, 7, 18, 11);
        p.lineTo(18, 17);
        p.moveTo(4, 17);
        p.lineTo(20, 17);
        p.moveTo(10, 20);
        p.lineTo(14, 20);
        break;
    case Icon::Error:
        p.addEllipse(QPointF(12, 12), 9, 9);
        p.moveTo(12, 7.5);
        p.lineTo(12, 13);
        p.moveTo(12, 16.5);
        // A stroke of 0.1 units: the round caps of the pen turn it into a dot about 2 wide.
        p.lineTo(12, 16.6);
        break;
    case Icon::Mail:
        p.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.moveTo(4, 7);
        p.lineTo(12, 13);
        p.lineTo(20, 7);
        break;
    case Icon::Phone:
        p.addRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        p.moveTo(11, 18.5);
        p.lineTo(13, 18.5);
        break;
    case Icon::Lock:
        p.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.moveTo(8, 11);
        p.lineTo(8, 8);
        // Clockwise over the top from (8, 8) to (16, 8), continuing the left leg and ending where
        // the right one starts.
        p.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        p.lineTo(16, 11);
        break;
    case Icon::Chart:
        p.moveTo(5, 20);
        p.lineTo(5, 13);
        p.moveTo(10, 20);
        p.lineTo(10, 8);
        p.moveTo(15, 20);
        p.lineTo(15, 11);
        p.moveTo(20, 20);
        p.lineTo(20, 4);
        break;
    case Icon::Receipt:
        p.moveTo(5, 3);
        p.lineTo(19, 3);
        p.lineTo(19, 21);
        p.lineTo(16.5, 19.5);
        p.lineTo(14, 21);
        p.lineTo(12, 19.5);
        p.lineTo(10, 21);
        p.lineTo(7.5, 19.5);
        p.lineTo(5, 21);
        p.closeSubpath();
        p.moveTo(9, 8);
        p.lineTo(15, 8);
        p.moveTo(9, 12);
        p.lineTo(15, 12);
        break;
    case Icon::Calendar:
        p.addRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.moveTo(3.5, 10);
        p.lineTo(20.5, 10);
        p.moveTo(8, 3);
        p.lineTo(8, 7);
        p.moveTo(16, 3);
        p.lineTo(16, 7);
        break;
    case Icon::Dumbbell:
        p.moveTo(7, 12);
        p.lineTo(17, 12);
        p.addRoundedRect(QRectF(4, 7, 3, 10), 1, 1);
        p.addRoundedRect(QRectF(17, 7, 3, 10), 1, 1);
        p.moveTo(2, 10);
        p.lineTo(2, 14);
        p.moveTo(22, 10);
        p.lineTo(22, 14);
        break;
    // A new Icon value with a case in neither switch also lands here and paints nothing, without
    // any message.
    default: // painted by paintMore
        break;
    }
    painter.drawPath(p);
    painter.restore();
}

QPixmap iconPixmap(Icon icon, int size, const QColor &color, qreal dpr)
{
    // `size` is in logical pixels: 24 at a ratio of 2 allocates 48 by 48. The ratio is set before
    // the painter opens, so the box below stays in logical units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, and the strokes cover only part of it.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paintIcon(painter, QRectF(0, 0, size, size), icon, color);
    return pm;
}

QIcon makeIcon(Icon icon, const QColor &color)
{
    // A list gives every row the same few icons: each icon and colour is painted once (five
    // sizes of vector strokes) and shared after. Made and kept on the window's thread only,
    // as pixmaps are.
    static QHash<std::pair<int, QRgb>, QIcon> made;
    // rgba() includes the alpha, so a faded colour gets its own entry.
    const std::pair<int, QRgb> key(int(icon), color.rgba());
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QIcon result;
    for (int size : { 16, 20, 24, 32, 48 }) {
        result.addPixmap(iconPixmap(icon, size, color));
    }
    // Clearing comes before the insert, so the table never exceeds 128 entries. Icons handed out
    // earlier stay valid, since QIcon shares its data by reference count.
    if (made.size() >= 128) // a bound for colours made on the fly (a theme switch, a fade)
        made.clear();
    made.insert(key, result);
    return result;
}

} // namespace ui
