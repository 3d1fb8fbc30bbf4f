#pragma once

#include <QColor>
#include <QRectF>
#include <QStringList>

class QFont;
class QPainter;
class QPaintDevice;

namespace ui {

// A soft drop shadow under a rounded rectangle, drawn as stacked translucent outlines
// (cheap enough for lists, no graphics effect that would break grabbing).
// With `opaqueBody` the caller fills `rect` opaquely with the same radius right after, so the
// shadow is not drawn where that body will cover it: the same pixels, at a fraction of the cost
// for a wide card (every layer used to fill the whole card again).
void paintSoftShadow(QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color,
    qreal offsetY = 3.0, bool opaqueBody = false);

// A three-quarter arc turned by `angle` degrees: the indeterminate spinner.
void paintSpinnerArc(QPainter &p, const QRectF &box, qreal stroke, const QColor &color, qreal angle);

// The filled, rounded box of a text input: the focus border at `focus` strength (0..1),
// always full and red when `hasError`.
void paintInputBox(QPainter &p, const QRectF &box, qreal focus, bool hasError);

// `text` set in lines no wider than `width` (broken between words, or inside a word longer
// than a line; a line break of the text starts a line), at most `maxLines` of them: when text
// is left over, the last line shows what fits of it followed by "…" (and `cut`, when given,
// says so). Measured as drawn on `device` (the screen when none). Lines past the last shown
// are not laid out: a long text costs what it shows.
QStringList wrapLines(const QString &text, const QFont &font, qreal width, int maxLines,
    QPaintDevice *device = nullptr, bool *cut = nullptr);

// `text` with a break opportunity (a zero-width space) between the letters of each word
// longer than `longest` letters, so a label that wraps its text breaks such a word at the
// edge of its box instead of growing past it. Letters are whole graphemes, so no script's
// joined letters are split. Text without such a word comes back as it is.
QString breakLongWords(const QString &text, int longest = 20);

} // namespace ui
