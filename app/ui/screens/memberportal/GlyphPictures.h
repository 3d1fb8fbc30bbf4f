#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QLabel;
class QObject;
class QWidget;

// Colour emoji shown as pictures of them, drawn once. A label with an emoji in its text
// shapes it and decodes the emoji's bitmap again at every measure and paint, and the first
// use of the emoji face at a size loads it: on the member's pages, a turn that laid out a
// few such labels held the window. The pictures are drawn as the labels drew the text, so
// the page looks the same, and drawn ahead, a picture at a time, before the labels need them.
namespace glyphpictures {

// A one-line text that ends in a colour emoji ("Your Pass 🎟️").
struct Line
{
    QString text;
    QFont font;
};

// Draws the pictures of these lines (and of the emoji alone, `glyphs`), one in each of the
// next turns of the event loop while `context` lives; they are kept for the pages built after.
// Nothing happens for the ones drawn already.
void prepare(QObject *context, const QList<Line> &lines, const QList<Line> &glyphs);

// The index of the emoji that ends `text` ("Your Pass 🎟️": 10), or -1.
qsizetype trailingEmojiAt(const QString &text);

// A label whose text is the whole line, laid out as one plain label of it: the words as a
// label (in `colour`, a style-sheet colour; empty: the theme's), the emoji as its picture.
QLabel *trailingLine(const Line &line, qsizetype emojiAt, const QString &colour, QWidget *parent);

// The emoji alone, centred as a centred label of it would be.
QLabel *glyph(const Line &emoji, QWidget *parent);

} // namespace glyphpictures
