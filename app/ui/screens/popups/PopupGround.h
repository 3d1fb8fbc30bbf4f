#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
class QScrollArea;
class QString;
class QVBoxLayout;
class QWidget;

// The frosted ground and the row list of the pop-up panels: the window behind them, blurred, under the
// panel's dark translucent colour, so the page shows through as colour, never as text.
namespace popups {

// A blurred picture of `window`, taken before a pop-up opens over it.
QPixmap blurredBackdrop(QWidget *window);

// Paints the ground over the whole of `panel` (its corners rounded as the panel's): the
// part of `backdrop` behind it darkened by `barrier`, then the panel colour.
void paintFrostedGround(
    QPainter &painter, const QWidget *panel, const QPixmap &backdrop, const QColor &barrier);

// The frameless vertical scroll area that holds a panel's rows. `listHost` and `list` get
// the widget inside it and its column of rows, which ends in a stretch: rows go in before
// the stretch.
QScrollArea *rowList(QWidget *parent, const QString &objectName, QWidget *&listHost, QVBoxLayout *&list);

// Takes every row out of a column made by rowList, leaving its closing stretch.
void clearRows(QVBoxLayout *list);

} // namespace popups
