#include "ui/screens/popups/PopupGround.h"

#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace popups {

QPixmap blurredBackdrop(QWidget *window)
{
    if (!window || window->size().isEmpty())
        return {};
    const QPixmap shot = window->grab();
    const qreal dpr = shot.devicePixelRatio();
    const QSize full = shot.size();
    // Shrinking and enlarging again with smooth filtering is a cheap, wide blur.
    const QSize small(qMax(1, full.width() / 14), qMax(1, full.height() / 14));
    QPixmap blurred = shot.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blurred.setDevicePixelRatio(dpr);
    return blurred;
}

void paintFrostedGround(QPainter &p, const QWidget *panel, const QPixmap &backdrop, const QColor &barrier)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel->rect()), ui::radius::Panel, ui::radius::Panel);
    p.setClipPath(shape);
    QColor ground = ui::Theme::color(ui::Token::Surface);
    if (!backdrop.isNull()) {
        const qreal dpr = backdrop.devicePixelRatio();
        const QPoint origin = panel->mapTo(panel->window(), QPoint(0, 0));
        const QRectF source(origin.x() * dpr, origin.y() * dpr, panel->width() * dpr, panel->height() * dpr);
        p.drawPixmap(QRectF(panel->rect()), backdrop, source);
        p.fillRect(panel->rect(), barrier);
        ground.setAlpha(0xD9); // the page behind still tints the panel
    }
    p.fillPath(shape, ground);
    p.restore();
}

} // namespace popups
