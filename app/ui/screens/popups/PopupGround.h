#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
class QWidget;

// The frosted ground of the pop-up panels: the window behind them, blurred, under the
// panel's dark translucent colour, so the page shows through as colour, never as text.
namespace popups {

// A blurred picture of `window`, taken before a pop-up opens over it.
QPixmap blurredBackdrop(QWidget *window);

// Paints the ground over the whole of `panel` (its corners rounded as the panel's): the
// part of `backdrop` behind it darkened by `barrier`, then the panel colour.
void paintFrostedGround(QPainter &painter, const QWidget *panel, const QPixmap &backdrop, const QColor &barrier);

} // namespace popups
