#pragma once

#include <QColor>

class QWidget;

namespace ui {

// The keyboard focus made visible, for every control at once: while the user works with the
// keyboard (from a key press until the next mouse press) the control that has the focus gets
// a ring drawn over its edge, so whatever Tab reaches shows that keys now go there. Text
// inputs show their focus with their own border and caret; a control that draws its focus
// itself says so with drawsOwnFocus. Page containers (scroll areas) leave the Tab order:
// they show no focus and take no typing, so Tab moves from control to control.
namespace focusring {

// Once per application (Theme::apply does it).
void install();
bool isInstalled();

// `widget` and everything inside it show focus in their own way.
void drawsOwnFocus(QWidget *widget);

// Whether the focused control shows its ring now (keyboard use). Tests and the renderer set
// it; users set it by pressing keys and clicking.
bool keyboardMode();
void setKeyboardMode(bool on);

// True when `widget`, focused while the keyboard is in use, gets the ring.
bool wantsRing(const QWidget *widget);

QColor color();

} // namespace focusring

} // namespace ui
