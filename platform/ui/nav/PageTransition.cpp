/*
 * Animates a page change by painting two snapshots over the parent widget. run() stores them and
 * starts an animation of the progress property from 0 to 1; each step goes through setProgress(),
 * which schedules a repaint. At the end finish() hides the overlay and drops the snapshots.
 */
#include "ui/nav/PageTransition.h"

#include "ui/anim/Animation.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QPainter>

namespace ui {

PageTransition::PageTransition(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageTransition"));
    hide();
}

void PageTransition::run(Kind kind, const QPixmap &below, const QPixmap &moving)
{
    // A run can start while another is going: the old animation is disconnected before it is
    // stopped, so its finished signal cannot reach finish() and end the new run.
    if (m_anim) {
        m_anim->disconnect(this);
        m_anim->stop();
        m_anim = nullptr;
    }
    m_kind = kind;
    m_below = below;
    m_moving = moving;
    m_progress = 0;
    m_running = true;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    const bool in = kind == Kind::SlideIn || kind == Kind::FadeIn;
    const bool slide = kind == Kind::SlideIn || kind == Kind::SlideOut;
    const int ms = slide ? (in ? Animation::kPushMs : Animation::kPopMs) : Animation::kFadeMs;
    const QEasingCurve curve
        = slide ? QEasingCurve::InOutCubic : (in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    m_anim = Animation::property(this, "progress", 0.0, 1.0, ms, curve);
    connect(m_anim, &QAbstractAnimation::finished, this, &PageTransition::finish);
}

void PageTransition::setProgress(qreal p)
{
    m_progress = p;
    update();
}

void PageTransition::finish()
{
    m_anim = nullptr;
    m_running = false;
    m_below = QPixmap();
    m_moving = QPixmap();
    hide();
}

void PageTransition::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_below);
    const qreal w = width();
    // At width 400 and progress 0.25, SlideIn draws the moving page at x = 300 and SlideOut at x =
    // 100.
    switch (m_kind) {
    case Kind::SlideIn:
        p.drawPixmap(QPointF(w * (1.0 - m_progress), 0), m_moving);
        break;
    case Kind::SlideOut:
        p.drawPixmap(QPointF(w * m_progress, 0), m_moving);
        break;
    case Kind::FadeIn:
        p.setOpacity(m_progress);
        p.drawPixmap(0, 0, m_moving);
        break;
    case Kind::FadeOut:
        p.setOpacity(1.0 - m_progress);
        p.drawPixmap(0, 0, m_moving);
        break;
    }
}

} // namespace ui
