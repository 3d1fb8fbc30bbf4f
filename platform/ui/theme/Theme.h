#pragma once

#include "ui/theme/Tokens.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

class QApplication;
class QWidget;

namespace ui {

// The dark theme of the application, built from the tokens of Tokens.h.
//   Theme::apply(app) once at start-up: font, palette and the generated style sheet.
//   Theme::color(Token::Card) wherever a widget paints by hand.
class Theme
{
public:
    static void apply(QApplication &app);

    static QColor color(Token token);
    // "rgba(r, g, b, a)" for a style-sheet fragment of a single widget.
    static QString css(Token token);

    static QPalette palette();
    static QString styleSheet();

    // The application face at a pixel size and weight, with the emoji face as fallback
    // so flags and emoji inside texts are drawn in colour.
    static QFont font(int pixelSize = metric::BodySize, QFont::Weight weight = QFont::Normal);
    // The emoji face alone (flags in the country picker).
    static QFont emojiFont(int pixelSize);
    // A glyph (an emoji or a symbol) drawn centred in a picture of `size` (or with its
    // baseline starting at `at`), made once per text, face, colour, size, place and pixel
    // ratio. For rows that are bound again and again (pooled lists) and buttons: a label given
    // an emoji as text lays it out on every change, and a colour emoji face decodes its
    // picture for each layout.
    static QPixmap glyph(const QString &text, const QFont &font, const QColor &color, QSize size,
        qreal pixelRatio = 1.0, std::optional<QPointF> at = std::nullopt);

    // Gives a widget the card look by painting (kit widgets paint themselves; this is for
    // plain QWidgets that screens want framed as a card).
    static void markAsCard(QWidget *widget);
};

} // namespace ui
