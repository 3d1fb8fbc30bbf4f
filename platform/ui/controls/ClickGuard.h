#pragma once

class QAbstractButton;

namespace ui {

// A double-click on the button is one click: the second press of the pair is dropped, so an
// action whose first run has already finished (a quick write) does not run again. Presses
// farther apart than the system's double-click interval stay clicks of their own.
void oneClickPerDoubleClick(QAbstractButton *button);

} // namespace ui
