#include "ui/screens/popups/PopupGround.h"

#include "ui/theme/Theme.h"
#include "ui/theme/Tokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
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

QScrollArea *rowList(QWidget *parent, const QString &objectName, QWidget *&listHost, QVBoxLayout *&list)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    listHost = new QWidget;
    listHost->setAutoFillBackground(false);
    list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(ui::pad::S);
    list->addStretch(1);
    scroll->setWidget(listHost);
    return scroll;
}

void clearRows(QVBoxLayout *list)
{
    while (list->count() > 1) {
        QLayoutItem *item = list->takeAt(0);
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace popups
