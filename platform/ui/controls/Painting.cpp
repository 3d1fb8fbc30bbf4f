#include "ui/controls/Painting.h"

#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtMath>

namespace ui {

namespace {

// The whole pixels inside `f`.
QRect pixelsInside(const QRectF &f)
{
    return QRect(
        QPoint(qCeil(f.left()), qCeil(f.top())), QPoint(qFloor(f.right()) - 1, qFloor(f.bottom()) - 1));
}

} // namespace

namespace {

void paintShadowLayers(QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color,
    qreal offsetY, bool opaqueBody)
{
    p.save();
    p.setPen(Qt::NoPen);
    const QRectF base = rect.translated(0, offsetY);
    if (opaqueBody) {
        // Leave out what lies a pixel inside the body's straight edges and clear of its rounded
        // corners (and of their antialiased rim): the body paints every one of those pixels.
        const qreal corner = radius + 1;
        QRegion covered;
        for (const QRectF &band :
            { rect.adjusted(1, corner, -1, -corner), rect.adjusted(corner, 1, -corner, -1) }) {
            const QRect inside = pixelsInside(band);
            if (inside.isValid())
                covered += inside;
        }
        const int reach = blur + 2;
        QRegion drawn(
            base.adjusted(-reach, -reach, reach, reach).toAlignedRect().united(rect.toAlignedRect()));
        p.setClipRegion(drawn - covered, Qt::IntersectClip);
    }
    for (int i = blur; i >= 1; --i) {
        QColor c = color;
        // Fades out towards the edge; the sum of layers reaches roughly the token alpha.
        c.setAlphaF(color.alphaF() * (1.0 - qreal(i) / (blur + 1)) * 2.0 / blur);
        p.setBrush(c);
        p.drawRoundedRect(base.adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    p.restore();
}

// The shadow of a small square of the same corners, drawn once per look: a card's shadow is
// the same all along each straight edge, so the square's corners and a strip of its edges,
// stretched, give the shadow of any card at least as large. Drawing the layers themselves
// filled the card's whole area a dozen times on every paint. Along a side too short to
// stretch (a bar, a pill, a disc) the tile has the shape's own length, drawn as it is.
struct ShadowTile
{
    qreal radius;
    int blur;
    QRgb color;
    qreal offsetY;
    qreal dpr;
    bool antialiased;
    qreal width; // the shape's own width and height; 0 where the side is stretched
    qreal height;
    int margin; // from the tile's edge to its square
    int edge; // from the square's edge to where its sides run straight, shadow included
    QImage image;
    // The middle line of each stretched side (top, bottom; left, right), repeated into a strip
    // a few dozen lines long, made when first drawn.
    QImage strips[3][3];
};

// How long a side's strip is: it is laid along the side as often as the side needs.
constexpr int kStripLength = 64;

// How far in from a card's edge its shadow still bends (the corners, moved by the offset).
int bendOf(qreal radius, qreal offsetY)
{
    return qCeil(radius + qAbs(offsetY)) + 2;
}

ShadowTile &shadowTile(qreal radius, int blur, const QColor &color, qreal offsetY, qreal dpr,
    bool antialiased, qreal width, qreal height)
{
    static QList<ShadowTile> tiles;
    for (ShadowTile &t : tiles) {
        if (t.radius == radius && t.blur == blur && t.color == color.rgba() && t.offsetY == offsetY
            && t.dpr == dpr && t.antialiased == antialiased && t.width == width && t.height == height)
            return t;
    }
    if (tiles.size() >= 48)
        tiles.clear();
    ShadowTile t { radius, blur, color.rgba(), offsetY, dpr, antialiased, width, height, 0, 0, {}, {} };
    t.margin = blur + 2 + qCeil(qAbs(offsetY));
    t.edge = bendOf(radius, offsetY);
    const int square = 2 * t.edge + 3; // three straight pixels in the middle of each side
    const QSizeF shape(width > 0 ? width : square, height > 0 ? height : square);
    const QSizeF side = shape + QSizeF(2 * t.margin, 2 * t.margin);
    t.image
        = QImage(qCeil(side.width() * dpr), qCeil(side.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    t.image.setDevicePixelRatio(dpr);
    t.image.fill(Qt::transparent);
    QPainter q(&t.image);
    q.setRenderHint(QPainter::Antialiasing, antialiased);
    paintShadowLayers(q, QRectF(QPointF(t.margin, t.margin), shape), radius, blur, color, offsetY, false);
    q.end();
    tiles.append(std::move(t));
    return tiles.last();
}

// The pieces of one side of a tile drawn along one side of the shape: where each starts in the
// picture and in the tile, and how long it is in each.
struct Piece
{
    qreal at;
    qreal length;
    qreal from;
    qreal fromLength;
};

QList<Piece> piecesAlong(qreal start, qreal end, int margin, int edge, bool stretched)
{
    if (!stretched)
        return { { start, end - start, 0, end - start } }; // the tile is the shape's own length
    const int c = margin + edge; // a corner piece's length
    const int side = 2 * c + 3;
    return { { start, qreal(c), 0, qreal(c) }, { start + c, end - start - 2 * c, qreal(c + 1), 1 },
        { end - c, qreal(c), qreal(side - c), qreal(c) } };
}

} // namespace

void paintSoftShadow(QPainter &p, const QRectF &rect, qreal radius, int blur, const QColor &color,
    qreal offsetY, bool opaqueBody)
{
    const int edge = bendOf(radius, offsetY);
    const bool plain = p.transform().type() <= QTransform::TxTranslate;
    if (!plain || blur <= 0 || rect.isEmpty()) {
        paintShadowLayers(p, rect, radius, blur, color, offsetY, opaqueBody);
        return;
    }
    const bool wide = rect.width() >= 2 * edge + 1;
    const bool tall = rect.height() >= 2 * edge + 1;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    ShadowTile &t = shadowTile(radius, blur, color, offsetY, dpr, p.testRenderHint(QPainter::Antialiasing),
        wide ? 0 : rect.width(), tall ? 0 : rect.height());
    const int m = t.margin;
    const QRectF outer = rect.adjusted(-m, -m, m, m);
    const QList<Piece> columns = piecesAlong(outer.left(), outer.right(), m, edge, wide);
    const QList<Piece> rows = piecesAlong(outer.top(), outer.bottom(), m, edge, tall);
    for (qsizetype row = 0; row < rows.size(); ++row) {
        for (qsizetype col = 0; col < columns.size(); ++col) {
            if (row == 1 && col == 1 && opaqueBody)
                continue; // under the card's own body
            const Piece &x = columns.at(col);
            const Piece &y = rows.at(row);
            if (x.length <= 0 || y.length <= 0)
                continue;
            const QRectF target(x.at, y.at, x.length, y.length);
            const QRectF source(x.from * dpr, y.from * dpr, x.fromLength * dpr, y.fromLength * dpr);
            // A side stretched from its one middle line is laid from a strip of that line: the
            // scaler blended every pixel of a long side one by one.
            const bool alongX = x.fromLength == 1 && x.length > 1;
            const bool alongY = y.fromLength == 1 && y.length > 1;
            if (dpr == 1.0 && alongX != alongY && target == target.toAlignedRect()) {
                QImage &strip = t.strips[row][col];
                if (strip.isNull()) {
                    strip = QImage(alongX ? kStripLength : int(source.width()),
                        alongY ? kStripLength : int(source.height()), QImage::Format_ARGB32_Premultiplied);
                    strip.fill(Qt::transparent);
                    QPainter s(&strip);
                    s.setCompositionMode(QPainter::CompositionMode_Source);
                    s.drawImage(QRectF(strip.rect()), t.image, source);
                }
                p.save();
                p.setBrushOrigin(target.topLeft());
                p.fillRect(target, QBrush(strip));
                p.restore();
                continue;
            }
            p.drawImage(target, t.image, source);
        }
    }
}

void paintSpinnerArc(QPainter &p, const QRectF &box, qreal stroke, const QColor &color, qreal angle)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.drawArc(r, int((90 - angle) * 16), int(-270 * 16));
    p.restore();
}

void paintInputBox(QPainter &p, const QRectF &box, qreal focus, bool hasError)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::InputFill));
    p.drawRoundedRect(box, radius::Input, radius::Input);
    const qreal strength = hasError ? 1.0 : focus;
    if (strength <= 0.0)
        return;
    QColor border = Theme::color(hasError ? Token::Error : Token::Primary);
    border.setAlphaF(border.alphaF() * strength);
    p.setPen(QPen(border, metric::FocusBorder));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), radius::Input, radius::Input);
}

QStringList wrapLines(
    const QString &text, const QFont &font, qreal width, int maxLines, QPaintDevice *device, bool *cut)
{
    QString flowing = text;
    flowing.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flowing, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int most = qMax(1, maxLines);
    QList<std::pair<int, int>> spans;
    layout.beginLayout();
    // One line past the last shown tells that text is left over; the rest is never laid out.
    while (spans.size() <= most) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        spans.append({ line.textStart(), line.textLength() });
    }
    layout.endLayout();
    if (cut)
        *cut = spans.size() > most;

    QStringList lines;
    const int kept = qMin(int(spans.size()), most);
    for (int i = 0; i < kept; ++i) {
        QString line = flowing.mid(spans.at(i).first, spans.at(i).second);
        while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator))
            line.chop(1);
        lines.append(line);
    }
    if (spans.size() > kept && !lines.isEmpty()) {
        // What is left goes onto the last line, cut to fit with the mark that it goes on. The
        // last line and the next one are wider than the line together (the next one started
        // because its first word no longer fitted): they are cut where the whole rest would be.
        // After a line break of the text they may fit, and then the whole rest is cut.
        const QFontMetricsF metrics(font, device);
        const auto cutLine = [&](QString rest) {
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            return metrics.elidedText(rest, Qt::ElideRight, width);
        };
        const qsizetype from = spans.at(kept - 1).first;
        const QString two = flowing.mid(from, spans.at(kept).first + spans.at(kept).second - from);
        const QString shown = cutLine(two);
        lines.last() = shown != QString(two).replace(QChar::LineSeparator, QLatin1Char(' '))
            ? shown
            : cutLine(flowing.mid(from));
    }
    return lines;
}

QString breakLongWords(const QString &text, int longest)
{
    // Most texts have no long word: they are passed over in one scan.
    int run = 0;
    bool any = false;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        any = any || run > longest;
    }
    if (!any)
        return text;
    QString out;
    out.reserve(text.size() * 2);
    QList<QStringView> word; // the letters of the word being read
    const auto flush = [&] {
        const bool breaks = word.size() > longest;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (breaks && i > 0)
                out.append(QChar(0x200B));
            out.append(word.at(i));
        }
        word.clear();
    };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next >= 0; next = graphemes.toNextBoundary()) {
        const QStringView letter = QStringView(text).mid(start, next - start);
        if (letter.size() == 1 && letter.front().isSpace()) {
            flush();
            out.append(letter);
        } else {
            word.append(letter);
        }
        start = next;
    }
    flush();
    return out;
}

} // namespace ui
