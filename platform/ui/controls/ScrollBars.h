#pragma once

class QScrollArea;

namespace ui {

// Keeps a centred content column where it is when the vertical scroll bar comes and goes:
// while the bar shows at the right, the content gets the bar's width as room at the left
// too, so its middle stays the viewport's middle plus half a bar, as without the bar.
void keepCentredBesideScrollBar(QScrollArea *area);

} // namespace ui
