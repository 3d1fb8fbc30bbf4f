/*
 * Draws and drives three selection bars: text tabs, a bottom navigation and a floating bar with a
 * raised centre button. ItemBar holds the shared behaviour: a press or arrow key changes m_index
 * at once, while m_position, a fractional index, slides after it. The bars supply itemRect(),
 * which serves both hit testing and painting, so a layout change there moves the two together.
 * Painting takes its colours from m_position and the bold label in the bottom bars from m_index.
 */
#include "ui/controls/Bars.h"

#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace ui {

namespace {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // Linear blend, alpha included: t = 0 gives `a` and t = 1 gives `b`.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

constexpr int kBarMaxWidth = 600;
constexpr int kBarHeight = 80;
constexpr int kCentre = 60;

} // namespace

ItemBar::ItemBar(const QString &objectName, const QList<BarItem> &items, QWidget *parent)
    : QWidget(parent), m_items(items)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ItemBar::setCurrentIndex(int index)
{
    // The range check also serves the arrow keys, which pass -1 or the item count at the ends.
    // Refusing the current index stops a slot that sets the same index back from looping.
    if (index < 0 || index >= m_items.size() || index == m_index) {
        return;
    }
    m_index = index;
    animateTo(index);
    Q_EMIT currentChanged(index);
}

void ItemBar::activate(int index)
{
    // A press on the current item is reported separately, since setCurrentIndex() would ignore it.
    // Arrow keys bypass this method and do not cause `reselected`.
    if (index == m_index) {
        Q_EMIT reselected(index);
    } else {
        setCurrentIndex(index);
    }
}

void ItemBar::animateTo(int index)
{
    // Starts from the drawn position rather than the old index, so a change in the middle of a
    // slide goes on from where the highlight is.
    motion::animate(this, "pos", m_position, index, 160, QEasingCurve::OutCubic, [this](qreal v) {
        m_position = v;
        update();
    });
}

void ItemBar::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (itemRect(i).contains(event->position())) {
            activate(i);
            return;
        }
    }
    // A press outside the items goes to QWidget, which ignores it so that the parent can take it.
    QWidget::mousePressEvent(event);
}

void ItemBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left) {
        setCurrentIndex(m_index - 1);
    } else if (event->key() == Qt::Key_Right) {
        setCurrentIndex(m_index + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

// ---------------------------------------------------------------------------------------

namespace {
QList<BarItem> textItems(const QStringList &tabs)
{
    QList<BarItem> out;
    for (const QString &t : tabs) {
        // Tabs have no icon, only a label.
        out.append({ t, std::nullopt });
    }
    return out;
}
} // namespace

TabBar::TabBar(const QString &objectName, const QStringList &tabs, QWidget *parent)
    : ItemBar(objectName, textItems(tabs), parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TabBar::sizeHint() const
{
    const QFontMetrics fm(Theme::font(14, QFont::DemiBold));
    int w = 0;
    for (const BarItem &item : m_items) {
        // Slots are equally wide, so the widest label plus 32 of padding sets the width for all:
        // with three tabs and a widest label of 60, the hint is 3 x 92 = 276.
        w = qMax(w, fm.horizontalAdvance(item.label) + 32);
    }
    return QSize(w * qMax<qsizetype>(1, m_items.size()), 44);
}

QRectF TabBar::itemRect(int index) const
{
    // The divisor is at least 1, because paintEvent() asks for slot 0 even when the bar has no
    // items.
    const qreal w = qreal(width()) / qMax<qsizetype>(1, m_items.size());
    return QRectF(index * w, 0, w, height());
}

void TabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, height() - metric::Divider, width(), metric::Divider), Theme::color(Token::Divider));
    p.setFont(Theme::font(14, QFont::DemiBold));
    for (int i = 0; i < m_items.size(); ++i) {
        // 1 at the highlight, falling to 0 one slot away. At position 0.25, item 0 gets 0.75, item
        // 1 gets 0.25 and the others 0, so the colours cross-fade during the slide.
        const qreal nearness = qMax(0.0, 1.0 - qAbs(m_position - i));
        p.setPen(mix(Theme::color(Token::Label), Theme::color(Token::Primary), nearness));
        p.drawText(itemRect(i), Qt::AlignCenter, m_items.at(i).label);
    }
    // The first slot shifted by a fractional number of slots. In a bar 300 wide with three tabs,
    // position 1.5 puts the slot at 150 to 250 and the 60-wide indicator at 170 to 230.
    const QRectF slot = itemRect(0).translated(m_position * itemRect(0).width(), 0);
    const qreal indicatorW = slot.width() * 0.6;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::Primary));
    p.drawRoundedRect(QRectF(slot.center().x() - indicatorW / 2, height() - 3, indicatorW, 3), 1.5, 1.5);
}

// ---------------------------------------------------------------------------------------

BottomNavigation::BottomNavigation(const QString &objectName, const QList<BarItem> &items, QWidget *parent)
    : ItemBar(objectName, items, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize BottomNavigation::sizeHint() const
{
    return QSize(80 * qMax<qsizetype>(1, m_items.size()), 64);
}

QRectF BottomNavigation::itemRect(int index) const
{
    const qreal w = qreal(width()) / qMax<qsizetype>(1, m_items.size());
    return QRectF(index * w, 0, w, height());
}

void BottomNavigation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::color(Token::Surface));
    p.fillRect(QRectF(0, 0, width(), metric::Divider), Theme::color(Token::Divider));
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF r = itemRect(i);
        const qreal nearness = qMax(0.0, 1.0 - qAbs(m_position - i));
        const QColor c = mix(Theme::color(Token::Label), Theme::color(Token::Primary), nearness);
        // The pill belongs to m_index, so it jumps to the new item at once while the colours still
        // fade.
        if (i == m_index) {
            QColor pill = Theme::color(Token::Primary);
            pill.setAlphaF(0.16);
            p.setPen(Qt::NoPen);
            p.setBrush(pill);
            // Pill and icon share the centre line y = 22 (8 + 14 and 11 + 11); the label starts at
            // 38, just below the pill's end at 36.
            p.drawRoundedRect(QRectF(r.center().x() - 28, 8, 56, 28), 14, 14);
        }
        if (m_items.at(i).icon) {
            paintIcon(p, QRectF(r.center().x() - 11, 11, 22, 22), *m_items.at(i).icon, c);
        }
        p.setFont(Theme::font(12, i == m_index ? QFont::DemiBold : QFont::Medium));
        p.setPen(c);
        p.drawText(QRectF(r.left(), 38, r.width(), 20), Qt::AlignHCenter | Qt::AlignTop, m_items.at(i).label);
    }
}

// ---------------------------------------------------------------------------------------

FloatingBottomBar::FloatingBottomBar(
    const QString &objectName, const QList<BarItem> &items, Icon centreIcon, QWidget *parent)
    : ItemBar(objectName, items, parent), m_centreIcon(centreIcon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The area around the rounded bar and the raised button must let the page show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize FloatingBottomBar::sizeHint() const
{
    // Room above the bar for the raised button, below it for the margin.
    return QSize(kBarMaxWidth + 32, kBarHeight + 28 + 12);
}

QRectF FloatingBottomBar::barRect() const
{
    // Keeps 16 free on both sides until the width limit applies: a 400-wide widget gets a 368-wide
    // bar, a 1000-wide one a 600-wide bar starting at 200.
    const qreal w = qMin<qreal>(kBarMaxWidth, width() - 32);
    return QRectF((width() - w) / 2, height() - kBarHeight - 12, w, kBarHeight);
}

QRectF FloatingBottomBar::centreButtonRect() const
{
    const QRectF bar = barRect();
    // At the hinted height of 120 the bar's top is at 28 and the button's at 6. The ring painted 5
    // further out then starts at 1, still inside the widget, so the 22 here and the 28 in
    // sizeHint() must change together.
    return QRectF(bar.center().x() - kCentre / 2, bar.top() - 22, kCentre, kCentre);
}

QRectF FloatingBottomBar::itemRect(int index) const
{
    const QRectF bar = barRect();
    const int n = int(m_items.size());
    // An odd item goes to the left half. In a 600-wide bar the centre gap is 84 and a half is 258:
    // four items are 129 wide each, while five make three of 86 on the left and two of 129 on the
    // right.
    const int left = (n + 1) / 2;
    const qreal gap = kCentre + 24;
    const qreal half = (bar.width() - gap) / 2;
    if (index < left) {
        const qreal w = half / qMax(1, left);
        return QRectF(bar.left() + index * w, bar.top(), w, bar.height());
    }
    const int right = n - left;
    const qreal w = half / qMax(1, right);
    // The right half begins beyond the gap, and its items count from `left`, not from 0.
    return QRectF(bar.center().x() + gap / 2 + (index - left) * w, bar.top(), w, bar.height());
}

void FloatingBottomBar::clickCentre()
{
    Q_EMIT centreClicked();
}

void FloatingBottomBar::mousePressEvent(QMouseEvent *event)
{
    const QRectF c = centreButtonRect();
    const QPointF d = event->position() - c.center();
    // Compares squared distances, so the round shape counts and not its bounding square. The
    // button is tested before the items, and a press beside the circle goes on to them.
    if (d.x() * d.x() + d.y() * d.y() <= (c.width() / 2) * (c.width() / 2)) {
        Q_EMIT centreClicked();
        return;
    }
    ItemBar::mousePressEvent(event);
}

void FloatingBottomBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    // Painted from back to front: shadow, bar, items, then the button, which has to cover the
    // bar's upper edge.
    paintSoftShadow(p, bar, 24, 10, Theme::color(Token::CardShadow), 4);
    QColor fill = Theme::color(Token::Surface);
    fill.setAlphaF(0.94);
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.setBrush(fill);
    p.drawRoundedRect(bar, 24, 24);

    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF r = itemRect(i);
        const qreal nearness = qMax(0.0, 1.0 - qAbs(m_position - i));
        const QColor c = mix(Theme::color(Token::Label), Theme::color(Token::Primary), nearness);
        const qreal scale = 1.0 + 0.1 * nearness;
        p.save();
        // With the origin at the item's centre, icon and label grow around that point, up to 1.1
        // times for the current item. The save and restore keep one item's scale from carrying
        // over to the next.
        p.translate(r.center());
        p.scale(scale, scale);
        if (m_items.at(i).icon) {
            paintIcon(p, QRectF(-12, -20, 24, 24), *m_items.at(i).icon, c);
        }
        p.setFont(Theme::font(11, i == m_index ? QFont::DemiBold : QFont::Medium));
        p.setPen(c);
        p.drawText(
            QRectF(-r.width() / 2, 8, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop, m_items.at(i).label);
        p.restore();
    }

    const QRectF c = centreButtonRect();
    QColor glow = Theme::color(Token::Primary);
    glow.setAlphaF(0.45);
    paintSoftShadow(p, c, c.width() / 2, 10, glow, 4);
    // A ring of the page colour separates the raised button from the bar.
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::Background));
    // Drawn after the glow and before the button, so it covers the inner part of the glow and
    // leaves a 5-wide ring around the gradient disc.
    p.drawEllipse(c.adjusted(-5, -5, 5, 5));
    QLinearGradient gradient(c.topLeft(), c.bottomRight());
    gradient.setColorAt(0, Theme::color(Token::Primary));
    gradient.setColorAt(1, Theme::color(Token::AccentGradientEnd));
    p.setBrush(gradient);
    p.drawEllipse(c);
    paintIcon(p, QRectF(c.center().x() - 14, c.center().y() - 14, 28, 28), m_centreIcon,
        Theme::color(Token::OnPrimary));
}

} // namespace ui
