#include "ui/controls/Painting.h"

#include "ui/theme/Theme.h"

#include <QPainter>
#include <QRegion>
#include <QtMath>

namespace ui {

namespace {

// The whole pixels inside `f`.
QRect pixelsInside(const QRectF &f)
{
    return QRect(
        QPoint(qCeil(f.left()), qCeil(f.top())), QPoint(qFloor(f.right()) - 1, qFloor(f.bottom()) - 1));
}

} // namespace

void paintSoftShadow(QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color,
    qreal offsetY, bool opaqueBody)
{
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF base = rect.translated(0, offsetY);
    if (opaqueBody) {
        // Leave out what lies a pixel inside the body's straight edges and clear of its rounded
        // corners (and of their antialiased rim): the body paints every one of those pixels.
        const qreal corner = radius + 1;
        QRegion covered;
        for (const QRectF &band :
            { rect.adjusted(1, corner, -1, -corner), rect.adjusted(corner, 1, -corner, -1) }) {
            const QRect inside = pixelsInside(band);
            if (inside.isValid())
                covered += inside;
        }
        const int reach = blur + 2;
        QRegion drawn(
            base.adjusted(-reach, -reach, reach, reach).toAlignedRect().united(rect.toAlignedRect()));
        p.setClipRegion(drawn - covered, Qt::IntersectClip);
    }
    for (int i = blur; i >= 1; --i) {
        QColor c = color;
        // Fades out towards the edge; the sum of layers reaches roughly the token alpha.
        c.setAlphaF(color.alphaF() * (1.0 - qreal(i) / (blur + 1)) * 2.0 / blur);
        p.setBrush(c);
        p.drawRoundedRect(base.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    p.restore();
}

void paintSpinnerArc(QPainter &p, const QRectF &box, qreal stroke, const QColor &color, qreal angle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.drawArc(r, int((90 - angle) * 16), int(-270 * 16));
    p.restore();
}

void paintInputBox(QPainter &p, const QRectF &box, qreal focus, bool hasError)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::InputFill));
    p.drawRoundedRect(box, radius::Input, radius::Input);
    const qreal strength = hasError ? 1.0 : focus;
    if (strength <= 0.0)
        return;
    QColor border = Theme::color(hasError ? Token::Error : Token::Primary);
    border.setAlphaF(border.alphaF() * strength);
    p.setPen(QPen(border, metric::FocusBorder));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), radius::Input, radius::Input);
}

} // namespace ui
