/*
 * Derives a slow pulse from elapsed time and paints two kinds of text with it. Pulse starts and
 * stops its timer on its owner's Show and Hide events and emits a new phase on each tick.
 * GlowingTitle turns that phase into its shadow's colour and blur, while PulsingLabel only
 * repaints and reads the phase as it paints.
 */
#include "ui/widgets/Pulsing.h"

#include "ui/anim/Animation.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

namespace {
constexpr int kTickMs = 33;
}

// At least 1, because tick() divides by the period.
Pulse::Pulse(QWidget *owner, int periodMs) : QObject(owner), m_owner(owner), m_periodMs(qMax(1, periodMs))
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &Pulse::tick);
    owner->installEventFilter(this);
    // An owner already on screen may send no further Show event to start from.
    if (owner->isVisible())
        start();
}

bool Pulse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_owner) {
        if (event->type() == QEvent::Show)
            start();
        else if (event->type() == QEvent::Hide)
            stop();
    }
    return QObject::eventFilter(watched, event);
}

void Pulse::start()
{
    // A repeated Show must not restart a running clock, or the phase would jump back.
    if (!ui::Animation::enabled() || m_timer.isActive())
        return;
    m_clock.start();
    m_timer.start();
}

void Pulse::stop()
{
    m_timer.stop();
}

void Pulse::tick()
{
    // With a period of 3000, 4500 ms gives t = 1.5, and the cosine makes that phase 0.5 on the way
    // down.
    const qreal t = qreal(m_clock.elapsed() % (2 * qint64(m_periodMs))) / m_periodMs; // 0..2
    m_phase = 0.5 - 0.5 * qCos(M_PI * t);
    Q_EMIT changed(m_phase);
}

// --- GlowingTitle ---------------------------------------------------------------------------------

GlowingTitle::GlowingTitle(const QString &objectName, const Look &look, QWidget *parent)
    : ui::DataLabel(QString(), Fit::Elide, parent), m_look(look), m_pulse(new Pulse(this, look.periodMs)),
      m_glow(new QGraphicsDropShadowEffect(this))
{
    setObjectName(objectName);
    m_glow->setOffset(0, 0);
    setGraphicsEffect(m_glow);
    applyGlow(0);
    connect(m_pulse, &Pulse::changed, this, &GlowingTitle::applyGlow);
}

void GlowingTitle::applyGlow(qreal phase)
{
    // Begins from the look's own colour each time, so the alpha scaling doesn't build up over
    // ticks.
    QColor glow = m_look.glow;
    glow.setAlphaF(glow.alphaF() * (m_look.opacityFrom + (m_look.opacityTo - m_look.opacityFrom) * phase));
    m_glow->setColor(glow);
    m_glow->setBlurRadius(m_look.blurFrom + (m_look.blurTo - m_look.blurFrom) * phase);
}

void GlowingTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect box = contentsRect();
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, box.width());
    // The gradient spans the text itself, so a short title shows all three colours too.
    const QRect ink = metrics.boundingRect(box, int(alignment()), shown);
    QLinearGradient gradient(ink.topLeft(), ink.bottomRight());
    gradient.setColorAt(0, m_look.from);
    gradient.setColorAt(0.5, m_look.middle);
    gradient.setColorAt(1, m_look.to);
    // Text is drawn with the pen, so the gradient goes in as its brush.
    p.setPen(QPen(QBrush(gradient), 1));
    p.drawText(box, int(alignment()), shown);
}

// --- PulsingLabel ---------------------------------------------------------------------------------

PulsingLabel::PulsingLabel(const QString &text, Pulse *pulse, qreal low, QWidget *parent)
    : QLabel(text, parent), m_pulse(pulse), m_low(low)
{
    setTextFormat(Qt::PlainText);
    // The pulse isn't owned here, yet opacity() reads it on every paint, so it must outlive the
    // label's painting.
    connect(pulse, &Pulse::changed, this, qOverload<>(&QWidget::update));
}

qreal PulsingLabel::opacity() const
{
    // Runs against the phase: 1 at phase 0, `low` at phase 1; a low of 0.7 gives 0.85 halfway.
    return m_low + (1 - m_low) * (1 - m_pulse->phase());
}

QSize PulsingLabel::minimumSizeHint() const
{
    // Elided, it may get as narrow as its layout wants.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void PulsingLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(opacity());
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect box = contentsRect();
    p.drawText(box, int(alignment() | Qt::TextSingleLine),
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, box.width()));
}
