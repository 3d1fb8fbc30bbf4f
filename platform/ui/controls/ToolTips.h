#pragma once

#include <QString>

class QFont;
class QPoint;
class QRect;
class QWidget;

namespace ui {

// Tooltips that stay on the screen, for every widget at once. A tooltip often repeats a text
// that comes from data (a name cut with "…", a device's name), which may be thousands of
// letters long: shown as it is, it ran past the screen's edges. Every plain-text tooltip is set
// in lines no wider than a comfortable line and no more of them than fit well within the
// screen; a text longer than that ends with "…" (the screens that matter keep the whole text
// reachable elsewhere: an edit form, a profile). A tooltip that fits shows as Qt shows it.
namespace tooltips {

// Once per application (Theme::apply does it): a widget's own tooltip (setToolTip) is shown
// bounded, and as plain text, as the kit's labels show what they hold.
void install();
bool isInstalled();

// `text` as a tooltip of `font` shows it on a screen of `screen`'s size: lines at most
// kMaxLineWidth wide (less on a narrow screen), broken between words or inside a word longer
// than a line, at most as many as fit in half the screen's height and at most kMaxLines, the
// last one ending with "…" when text is left over.
QString bounded(const QString &text, const QFont &font, const QRect &screen);

// Shows `text` for `widget` at `globalPos`, bounded to the screen there, as plain text.
void show(const QPoint &globalPos, const QString &text, QWidget *widget, int durationMs = -1);

inline constexpr int kMaxLineWidth = 480;
inline constexpr int kMaxLines = 12;

} // namespace tooltips

} // namespace ui
