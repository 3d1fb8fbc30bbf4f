#pragma once

// Text in a PDF that programs can read back (copy, search, pdftotext) as it was written.
//
// A PDF maps each drawn glyph back to characters. For the scripts of India a word is drawn
// with glyphs that stand for several characters at once (conjuncts, vowel signs joined to
// their consonant, a reph), and the PDF writer maps such glyphs to nothing: a name in
// Devanagari or Tamil reads back with letters missing, or not at all. The PDF standard's
// answer is a marked span with the text it shows ("ActualText"): readers take that text
// for every glyph inside the span.
//
// The painter cannot write such a span, so the canvas draws a marker (a 1-point square far
// outside the page) before and after each such text, and markActualText() turns the
// markers of a finished document into the spans. A marker it cannot pair stays what it was:
// invisible, outside the page.

#include <QByteArray>
#include <QPointF>
#include <QStringList>

namespace pdf {

// Where the marker for the start (end = false) or the end of text `index` is drawn, in
// device points with no transformation.
QPointF actualTextMarker(int index, bool end);

// The document with the markers of texts[i] replaced by a span telling texts[i]; the
// document unchanged when it holds no marker or cannot be read as the writer wrote it.
QByteArray markActualText(const QByteArray &pdf, const QStringList &texts);

} // namespace pdf
