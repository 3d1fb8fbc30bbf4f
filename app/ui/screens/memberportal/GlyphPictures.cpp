#include "ui/screens/memberportal/GlyphPictures.h"

#include "ui/screens/shell/ShellPages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

namespace glyphpictures {

namespace {

// What a picture is drawn from; `from` is where the emoji starts in the text (0: the emoji
// alone, centred in its box).
struct Ask
{
    QString text;
    QFont font;
    qsizetype from = 0;
    qreal ratio = 1.0;
};

struct Picture
{
    QSize whole; // the size of a label of the whole text
    int wordsWidth = 0; // the size of a label of the words before the emoji
    QImage image; // the emoji's part of the line
};

QString keyOf(const Ask &ask)
{
    return ask.text + QLatin1Char('|') + ask.font.key() + QLatin1Char('|') + QString::number(ask.from)
        + QLatin1Char('@') + QString::number(ask.ratio);
}

// A label's size for one line of plain text (what QLabel's own measure gives).
QSize boxOf(const QFontMetrics &metrics, const QString &text)
{
    return metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, text).size();
}

Picture draw(const Ask &ask)
{
    const QFontMetrics metrics(ask.font);
    Picture p;
    p.whole = boxOf(metrics, ask.text);
    p.wordsWidth = ask.from > 0 ? boxOf(metrics, ask.text.left(ask.from)).width() : 0;
    const QSize size(std::max(1, p.whole.width() - p.wordsWidth), std::max(1, p.whole.height()));
    p.image = QImage(size * ask.ratio, QImage::Format_ARGB32_Premultiplied);
    p.image.setDevicePixelRatio(ask.ratio);
    p.image.fill(Qt::transparent);
    QPainter painter(&p.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(ask.font);
    if (ask.from > 0) {
        // The whole line as the label drew it, cut to the emoji's part.
        painter.translate(-p.wordsWidth, 0);
        painter.setClipRect(QRect(p.wordsWidth, 0, size.width(), size.height()));
        painter.drawText(QRect(QPoint(0, 0), p.whole), Qt::AlignLeft | Qt::AlignVCenter, ask.text);
    } else {
        painter.drawText(QRect(QPoint(0, 0), p.whole), Qt::AlignCenter, ask.text);
    }
    return p;
}

// The pictures drawn so far, on the UI thread only. (Their pixmaps are kept in the pixmap
// cache, which the application empties before it ends.)
QHash<QString, Picture> &kept()
{
    static QHash<QString, Picture> k;
    return k;
}

qreal ratio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap pixmapFor(const Ask &ask)
{
    const QString key = keyOf(ask);
    auto found = kept().find(key);
    if (found == kept().end()) // not drawn ahead: drawn now
        found = kept().insert(key, draw(ask));
    QPixmap pixmap;
    const QString pixmapKey = QStringLiteral("glyphpictures:") + key;
    if (!QPixmapCache::find(pixmapKey, &pixmap)) {
        pixmap = QPixmap::fromImage(found->image);
        QPixmapCache::insert(pixmapKey, pixmap);
    }
    return pixmap;
}

// A label that shows the pictures of its text: its own text is not drawn nor measured.
class PictureLabel : public QLabel
{
public:
    PictureLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override { } // the words and the picture draw themselves
};

} // namespace

void prepare(QObject *context, const QList<Line> &lines, const QList<Line> &glyphs)
{
    QList<Ask> asks;
    const auto add = [&asks](const Ask &ask) {
        if (!kept().contains(keyOf(ask)))
            asks.append(ask);
    };
    for (const Line &line : lines) {
        if (const qsizetype at = trailingEmojiAt(line.text); at > 0)
            add({ line.text, line.font, at, ratio() });
    }
    for (const Line &emoji : glyphs)
        add({ emoji.text, emoji.font, 0, ratio() });
    if (asks.isEmpty())
        return;
    // One picture per turn, as the cards come: a picture takes a few milliseconds, and on a
    // worker it held Qt's font lock while the window laid out the page's texts.
    shellpages::eachTurn(context, [asks]() mutable {
        const Ask ask = asks.takeFirst();
        const QString key = keyOf(ask);
        if (!kept().contains(key)) // a page may have drawn it in the meantime
            kept().insert(key, draw(ask));
        return !asks.isEmpty();
    });
}

qsizetype trailingEmojiAt(const QString &text)
{
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (space < 0 || space + 1 >= text.size())
        return -1;
    const QChar first = text.at(space + 1);
    return first.isSurrogate() || first.unicode() >= 0x2300 ? space + 1 : -1;
}

QLabel *trailingLine(const Line &line, qsizetype emojiAt, const QString &colour, QWidget *parent)
{
    auto *label = new PictureLabel(line.text, parent);
    label->setFont(line.font);
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *words = new QLabel(line.text.left(emojiAt), label);
    words->setTextFormat(Qt::PlainText);
    words->setFont(line.font);
    if (!colour.isEmpty())
        words->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    row->addWidget(words);
    auto *emoji = new QLabel(label);
    emoji->setAccessibleName(line.text.mid(emojiAt));
    emoji->setPixmap(pixmapFor({ line.text, line.font, emojiAt, ratio() }));
    row->addWidget(emoji);
    row->addStretch(1);
    return label;
}

QLabel *glyph(const Line &emoji, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAccessibleName(emoji.text);
    label->setPixmap(pixmapFor({ emoji.text, emoji.font, 0, ratio() }));
    return label;
}

} // namespace glyphpictures
