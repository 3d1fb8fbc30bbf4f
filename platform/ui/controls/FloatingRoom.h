#pragma once

class QScrollArea;
class QWidget;

namespace ui {

// Room under a widget that floats over a page's scrolling content (a floating action button,
// a floating bar): every vertical scroll area of the floating widget's parent that reaches
// below the widget's top gets a bottom inset up to that top plus `gap`, so the end of its
// content can always be scrolled clear of the widget and nothing clickable stays under it.
// The room follows the widget wherever and however large it is placed, and goes when the
// widget is hidden; a sideways slide (a button moving out of the way) changes nothing. Kit
// floating buttons keep their room on their own.
void reserveRoomUnder(QWidget *floating, int gap = 12);

// The bottom inset floating widgets keep in `area` now (0 when none).
int reservedRoom(const QScrollArea *area);

} // namespace ui
