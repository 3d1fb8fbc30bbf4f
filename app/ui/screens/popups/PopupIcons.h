#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Line icons of the pop-ups that the UI kit's set does not hold, drawn on the kit's
// 24-unit grid so they sit next to its icons at any size and colour.
namespace popups {

enum class KindIcon {
    PersonAdd, // new admission
    Renew,     // circling arrows
    Cake,      // birthday
    Bin,       // deleted
    Wallet,    // dues cleared
    Warning,   // expired
    Bell,      // anything else
    BellOff,   // nothing today
};

void paintKindIcon(QPainter &painter, const QRectF &box, KindIcon icon, const QColor &color);

} // namespace popups
