/*
 * Paints the floating bar by hand and turns mouse presses into the tapped signal. Painting and hit
 * testing both take their places from barRect and entryRect, so what is drawn and what answers a
 * press move together. setSelected and setCovered start animations whose steps write m_grow and
 * m_opacity and ask for a repaint, and paintEvent draws from those values. A tap changes nothing
 * here: the selection moves only through setSelected.
 */
#include "ShellNavBar.h"

#include "ui/controls/Icons.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kAccent(0x00, 0x7A, 0xFF);
}

ShellNavBar::ShellNavBar(
    const QString &objectName, const QList<Entry> &entries, const Style &style, QWidget *parent)
    : QWidget(parent), m_entries(entries), m_style(style)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // m_grow runs parallel to m_entries and is indexed by position. The selected entry starts at
    // 1, so the first paint shows it full-grown without an animation.
    for (int i = 0; i < m_entries.size(); ++i)
        m_grow.append(i == m_selected ? 1.0 : 0.0);
}

QSize ShellNavBar::sizeHint() const
{
    // The centre button sits inside the bar; the top margin leaves room for its glow.
    return QSize(600 + 2 * m_style.marginH, totalHeight());
}

QRectF ShellNavBar::barRect() const
{
    // A widget 1000 wide with a margin of 12 gives a bar of 600 starting at x 200; one 400 wide
    // gives 376 starting at 12.
    const qreal w = qMin<qreal>(600, width() - 2 * m_style.marginH);
    return QRectF((width() - w) / 2, height() - 80 - m_style.marginV, w, 80);
}

QRectF ShellNavBar::entryRect(int position) const
{
    const QRectF bar = barRect();
    // The lower bound of 1 keeps an empty entry list from dividing by zero.
    const int n = qMax(1, int(m_entries.size()));
    const qreal w = bar.width() / n;
    return QRectF(bar.left() + position * w, bar.top(), w, bar.height());
}

// A position of -1 matches no entry, so each target becomes 0 and the whole bar goes idle.
void ShellNavBar::setSelected(int position)
{
    m_selected = position;
    for (int i = 0; i < m_entries.size(); ++i) {
        const qreal target = i == position ? 1.0 : 0.0;
        // qFuzzyCompare is relative and unreliable against 0, so both sides are shifted by 1.
        if (qFuzzyCompare(m_grow[i] + 1, target + 1))
            continue;
        const QByteArray key = "grow" + QByteArray::number(i);
        ui::motion::animate(
            this, key.constData(), m_grow[i], target, 160, QEasingCurve::OutCubic, [this, i](qreal v) {
                m_grow[i] = v;
                update();
            });
    }
    update();
}

void ShellNavBar::setCovered(bool covered)
{
    if (m_covered == covered)
        return;
    m_covered = covered;
    // Input switches at once while the fade still runs; Qt then passes presses to whatever lies
    // beneath the bar.
    setAttribute(Qt::WA_TransparentForMouseEvents, covered);
    ui::motion::animate(
        this, "cover", m_opacity, covered ? 0.0 : 1.0, 250, QEasingCurve::OutCubic, [this](qreal v) {
            m_opacity = v;
            update();
        });
}

void ShellNavBar::tap(int position)
{
    if (m_covered || position < 0 || position >= m_entries.size())
        return;
    Q_EMIT tapped(position);
}

void ShellNavBar::mousePressEvent(QMouseEvent *event)
{
    if (m_covered)
        return;
    const QPointF at = event->position();
    for (int i = 0; i < m_entries.size(); ++i) {
        QRectF r = entryRect(i);
        // The button answers only in the square around its circle, lifted by 6 exactly as
        // paintEvent draws it. With a diameter of 62 it spans 3 to 65 below the bar's top; change
        // both places together.
        if (m_entries.at(i).centreButton) {
            const qreal d = m_style.centreDiameter;
            r = QRectF(r.center().x() - d / 2, r.center().y() - d / 2 - 6, d, d);
        }
        if (r.contains(at)) {
            tap(i);
            return;
        }
    }
}

void ShellNavBar::paintEvent(QPaintEvent *)
{
    if (m_opacity <= 0.0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QRectF bar = barRect();
    ui::paintSoftShadow(p, bar, 26, 12, ui::Theme::color(ui::Token::CardShadow), 4);
    // Translucent ground with a faint sheen, like frosted glass.
    QLinearGradient ground(bar.topLeft(), bar.bottomLeft());
    ground.setColorAt(0, QColor(44, 47, 54, 235));
    ground.setColorAt(1, QColor(24, 26, 30, 240));
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.setBrush(ground);
    p.drawRoundedRect(bar, 26, 26);

    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        const QRectF r = entryRect(i);
        if (e.centreButton) {
            const qreal d = m_style.centreDiameter;
            const QRectF c(r.center().x() - d / 2, r.center().y() - d / 2 - 6, d, d);
            QColor glow = kAccent;
            glow.setAlpha(70);
            ui::paintSoftShadow(p, c, d / 2, 12, glow, 4);
            QLinearGradient g(c.topLeft(), c.bottomRight());
            g.setColorAt(0, kAccent);
            g.setColorAt(1, ui::Theme::color(ui::Token::AccentGradientEnd));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(c);
            ui::paintIcon(
                p, QRectF(c.center().x() - 14, c.center().y() - 14, 28, 28), ui::Icon::Add, Qt::white);
            continue;
        }
        const qreal grow = m_grow.value(i);
        QColor idle(255, 255, 255);
        idle.setAlphaF(m_style.idleOpacity);
        QColor c;
        // Blends linearly from idle white to the accent: at grow 0.5 and an idle opacity of 0.65,
        // alpha is 0.825.
        c.setRgbF(idle.redF() + (kAccent.redF() - idle.redF()) * grow,
            idle.greenF() + (kAccent.greenF() - idle.greenF()) * grow,
            idle.blueF() + (kAccent.blueF() - idle.blueF()) * grow,
            idle.alphaF() + (1.0 - idle.alphaF()) * grow);
        const qreal scale = 1.0 + (m_style.selectedScale - 1.0) * grow;
        p.save();
        // With the origin at the entry's centre, scaling grows evenly around it, and the icon and
        // label rectangles below are offsets from that centre.
        p.translate(r.center());
        p.scale(scale, scale);
        ui::paintIcon(p, QRectF(-12, -20, 24, 24), e.icon, c);
        p.setFont(ui::Theme::font(11, QFont::DemiBold));
        p.setPen(c);
        p.drawText(QRectF(-r.width() / 2, 7, r.width(), 16), Qt::AlignHCenter | Qt::AlignTop, e.label);
        p.restore();
    }
}
