#include "ui/controls/DataLabel.h"

#include "ui/controls/Painting.h"
#include "ui/controls/ToolTips.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <climits>

namespace ui {

namespace {

// The width a label asks for at least, when its text (its longest word, when it wraps) is
// wider: a dozen letters. A shorter text (an amount, a short word) asks for its own width, as
// with a plain label, so it is never cut or broken.
constexpr int kLeastLetters = 12;
// A wrapping label's preferred width is at most this many letters (as a plain label's).
constexpr int kLineLetters = 80;
// What is fitted for this many widths is kept: a layout asks at a few widths again and again.
constexpr qsizetype kFittedKept = 6;

} // namespace

DataLabel::DataLabel(const QString &text, Fit fit, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFit(fit);
}

void DataLabel::setFit(Fit fit)
{
    m_shrink = fit == Fit::Shrink;
    setWordWrap(fit == Fit::Wrap);
    updateGeometry();
    update();
}

void DataLabel::setMaxLines(int lines)
{
    if (m_maxLines == qMax(0, lines))
        return;
    m_maxLines = qMax(0, lines);
    updateGeometry();
    update();
}

QMargins DataLabel::textMargins() const
{
    // As QLabel lays its text out: the contents (the frame, a style sheet's border and padding),
    // the margin, and an indent on the side the text is aligned to.
    QMargins m = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    int in = indent();
    if (in < 0 && frameWidth() > 0)
        in = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (in > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            m.setLeft(m.left() + in);
        if (align & Qt::AlignRight)
            m.setRight(m.right() + in);
    }
    return m;
}

int DataLabel::textWidth(int width) const
{
    const QMargins m = textMargins();
    return qMax(1, width - m.left() - m.right());
}

QString DataLabel::oneLine() const
{
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

qsizetype DataLabel::reach(int room, int lines) const
{
    // Letters of a line are seldom narrower on average than four fifths of the font's average
    // width; half a line more holds the start of the next one.
    const int narrow = qMax(1, fontMetrics().averageCharWidth() * 4 / 5);
    const qsizetype perLine = room / narrow + 1;
    return perLine * qMax(1, lines) + perLine / 2 + 16;
}

int DataLabel::lineWidth() const
{
    const QMargins m = textMargins();
    return fontMetrics().averageCharWidth() * kLineLetters + m.left() + m.right();
}

const DataLabel::Fitted &DataLabel::fitted(int width) const
{
    const int room = textWidth(width);
    const bool wrap = wordWrap();
    const int limit = wrap ? m_maxLines : 0;
    const QString shown = text();
    const QFont face = font();
    for (qsizetype i = m_fitted.size() - 1; i >= 0; --i) {
        const Fitted &f = m_fitted.at(i);
        if (f.room == room && f.wrap == wrap && f.maxLines == limit && f.text == shown && f.font == face)
            return f;
    }
    Fitted f { shown, face, room, wrap, limit, {}, false };
    // Only the start of a long text can show: it alone is laid out when it runs past what
    // shows (a name or an address of a page's length was shaped whole at every width its
    // layout tried). A start that fits after all gives way to the whole text.
    const qsizetype most = reach(room, wrap ? limit : 1);
    bool done = false;
    if (wrap && limit > 0 && shown.size() > most) {
        f.lines = wrapLines(shown.left(most), face, room, limit, nullptr, &f.cut);
        done = f.cut;
    } else if (!wrap && shown.size() > most) {
        const QString start = oneLine().left(most);
        const QString elided = QFontMetrics(face).elidedText(start, Qt::ElideRight, room);
        f.cut = done = elided != start;
        f.lines = { elided };
    }
    if (!done && wrap) {
        f.lines = wrapLines(shown, face, room, limit > 0 ? limit : INT_MAX, nullptr, &f.cut);
    } else if (!done) {
        const QString line = oneLine();
        const QString elided = QFontMetrics(face).elidedText(line, Qt::ElideRight, room);
        f.cut = elided != line;
        f.lines = { elided };
    }
    if (m_fitted.size() == kFittedKept)
        m_fitted.removeFirst();
    m_fitted.append(std::move(f));
    return m_fitted.constLast();
}

QFont DataLabel::shrunkFont(int width) const
{
    const QFont own = font();
    const int room = textWidth(width);
    const QString line = oneLine();
    if (fontMetrics().horizontalAdvance(line) <= room)
        return own;
    // The font's size as it was set, in pixels or in points.
    const bool pixels = own.pixelSize() > 0;
    const qreal full = pixels ? own.pixelSize() : own.pointSizeF();
    if (full <= 0)
        return own;
    const auto sized = [&](qreal size) {
        QFont f = own;
        if (pixels)
            f.setPixelSize(qMax(1, int(size)));
        else
            f.setPointSizeF(size);
        return f;
    };
    // Glyph widths do not scale exactly with the size: from the proportional size, a step
    // down at a time until the text fits or the size is half the label's.
    const qreal least = full / 2;
    qreal size = qMax(least, full * room / fontMetrics().horizontalAdvance(line));
    QFont f = sized(size);
    while (size > least && QFontMetrics(f).horizontalAdvance(line) > room) {
        size = qMax(least, size - (pixels ? 1.0 : 0.5));
        f = sized(size);
    }
    return f;
}

bool DataLabel::isCut() const
{
    if (text().isEmpty())
        return false;
    if (m_shrink)
        return QFontMetrics(shrunkFont(width())).horizontalAdvance(oneLine()) > textWidth(width());
    if (wordWrap() && m_maxLines <= 0)
        return false;
    return fitted(width()).cut;
}

QSize DataLabel::sizeHint() const
{
    if (text().isEmpty() || m_shrink)
        return QLabel::sizeHint();
    if (!wordWrap()) {
        // One line asks for the width of its whole text, up to a line of a usual length: a
        // text longer than that is cut wherever it stands, and asking for its whole width
        // had its page laid out at widths it never gets, and the whole text shaped for it.
        const Fitted &usual = fitted(lineWidth());
        if (!usual.cut)
            return QLabel::sizeHint();
        const QMargins m = textMargins();
        const QRect line = fontMetrics().boundingRect(
            QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, usual.lines.value(0));
        return { lineWidth(), line.height() + m.top() + m.bottom() };
    }
    // A plain wrapping label asks for the width of its longest word, however long: no wider
    // than a line of a usual length here, at the height the text takes in it. A text cut
    // where it stands is not measured as a plain label at all, which lays the whole text out
    // several times.
    const int cap = lineWidth();
    if (m_maxLines > 0 && isCut())
        return { cap, heightForWidth(cap) };
    const QSize plain = QLabel::sizeHint();
    if (plain.width() <= cap)
        return plain;
    return { cap, heightForWidth(cap) };
}

QSize DataLabel::minimumSizeHint() const
{
    if (text().isEmpty())
        return QLabel::minimumSizeHint();
    const QMargins m = textMargins();
    const int few = fontMetrics().averageCharWidth() * kLeastLetters + m.left() + m.right();
    // A text longer than its lines even at a usual line's width is cut at any width it gets:
    // a line's height and a few letters' width, without laying the whole text out.
    if (wordWrap() && m_maxLines > 0 && fitted(lineWidth()).cut)
        return { few, fontMetrics().height() + m.top() + m.bottom() };
    QSize least = QLabel::minimumSizeHint();
    least.setWidth(qMin(least.width(), few));
    return least;
}

bool DataLabel::hasHeightForWidth() const
{
    return wordWrap();
}

int DataLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    // Where each word fits a line and no line is left out, exactly as a plain label.
    const bool cut = m_maxLines > 0 && fitted(width).cut;
    if (!cut && width >= QLabel::minimumSizeHint().width())
        return QLabel::heightForWidth(width);
    const QMargins m = textMargins();
    const qsizetype count = qMax<qsizetype>(1, fitted(width).lines.size());
    const QFontMetrics fm = fontMetrics();
    return fm.height() + int(count - 1) * fm.lineSpacing() + m.top() + m.bottom();
}

bool DataLabel::event(QEvent *event)
{
    // A cut text shows whole where the pointer rests on it (unless the screen set a tooltip).
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isCut())
            tooltips::show(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void DataLabel::paintEvent(QPaintEvent *event)
{
    const bool plainFits
        = wordWrap() ? !isCut() && width() >= QLabel::minimumSizeHint().width() : !fitted(width()).cut;
    if (plainFits || text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    drawFrame(&p);
    const QRect box = contentsRect().marginsRemoved(textMargins() - contentsMargins());
    QPalette pal = palette();
    if (!isEnabled())
        pal.setCurrentColorGroup(QPalette::Disabled);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const Qt::Alignment across = align & Qt::AlignHorizontal_Mask;
    if (m_shrink) {
        const QFont shrunk = shrunkFont(width());
        p.setFont(shrunk);
        style()->drawItemText(&p, box, int(align) | Qt::TextSingleLine, pal, isEnabled(),
            QFontMetrics(shrunk).elidedText(oneLine(), Qt::ElideRight, box.width()), foregroundRole());
        return;
    }
    const QFontMetrics fm = fontMetrics();
    p.setFont(font());
    if (!wordWrap()) {
        style()->drawItemText(&p, box, int(align) | Qt::TextSingleLine, pal, isEnabled(),
            fitted(width()).lines.value(0), foregroundRole());
        return;
    }
    const QStringList shown = fitted(width()).lines;
    const int height = fm.height() + int(shown.size() - 1) * fm.lineSpacing();
    int y = box.top();
    if (align & Qt::AlignVCenter)
        y += (box.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        y = box.bottom() + 1 - height;
    for (const QString &line : shown) {
        style()->drawItemText(&p, QRect(box.left(), y, box.width(), fm.height()),
            int(across | Qt::AlignVCenter) | Qt::TextSingleLine, pal, isEnabled(), line, foregroundRole());
        y += fm.lineSpacing();
    }
}

} // namespace ui
