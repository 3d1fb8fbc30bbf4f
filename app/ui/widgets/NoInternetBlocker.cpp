/*
 * Draws an animated "no connection" card over its parent and swallows pointer input while the
 * network is offline. NetworkService changes arrive through setOffline, which sizes the overlay,
 * grabs and blurs what lies behind the card, starts the pulse and shows itself, or undoes this
 * when the network is back. One looping animation value drives the card's scale, the icon's turn
 * and the label's opacity at each repaint. A grabbing flag keeps the overlay out of its own
 * backdrop picture. The static functions at the end create a blocker that follows a service, at
 * once or after a delay.
 */
#include "NoInternetBlocker.h"

#include "services/NetworkService.h"
#include "ui/anim/Animation.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr qreal kDim = 0.75; // black over the whole window
constexpr qreal kBlur = 22.0; // backdrop blur of the card
constexpr int kRadius = 24; // card corners
constexpr int kPadding = 24;
constexpr int kIconSize = 44;
constexpr int kIconCircle = 84;
constexpr int kTitleSize = 18;
constexpr int kLineSize = 14;
constexpr int kPillSize = 12;
constexpr int kPillHeight = 26;
// Scale of the card at the low end of the pulse; the high end is 1.
constexpr qreal kScaleLow = 0.96;
// Opacity of the label at the low end of the pulse; the high end is 1.
constexpr qreal kLabelLow = 0.4;

const QString kTitle = QStringLiteral("No Internet Connection");
const QString kLine = QStringLiteral("Trying to reconnect…");
const QString kPill = QStringLiteral("Reconnecting");

// Adds up the same steps that paintCard walks down, so a gap or size changed there must change
// here too. With a title 25 px high and a line of 20 px: 24 + 84 + 18 + 25 + 8 + 20 + 16 + 26 + 24
// = 245.
int cardHeight()
{
    const QFontMetrics title(ui::Theme::font(kTitleSize, QFont::DemiBold));
    const QFontMetrics line(ui::Theme::font(kLineSize));
    return kPadding + kIconCircle + 18 + title.height() + 8 + line.height() + 16 + kPillHeight + kPadding;
}

// A blurred copy of `source`, computed on a half-size image to keep it cheap.
QImage blurred(const QImage &source, qreal radius)
{
    if (source.isNull())
        return {};
    const QImage small = source.scaled(source.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QGraphicsScene scene;
    // The scene takes ownership of the item and the item of its effect, so both are freed when the
    // scene goes out of scope.
    auto *item = new QGraphicsPixmapItem(QPixmap::fromImage(small));
    auto *effect = new QGraphicsBlurEffect;
    // The radius shrinks with the image: 22 becomes 11 on the half-size copy, which looks like 22
    // again once the result is drawn at full size.
    effect->setBlurRadius(radius / 2);
    effect->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QImage out(small.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the scene is blended onto them.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    scene.render(&painter, QRectF(out.rect()), QRectF(small.rect()));
    painter.end();
    return out;
}

} // namespace

NoInternetBlocker::NoInternetBlocker(bool isOffline, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noInternetBlocker"));
    // Without this attribute Qt would not deliver touch events to event(), which has to swallow
    // them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);

    // An ease-in-out curve from 0 to 1. It is symmetric, so progress 0.5 also gives 0.5.
    m_curve = QEasingCurve(QEasingCurve::BezierSpline);
    m_curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));

    // Back and forth without end while offline: forward, then reverse.
    m_pulseCtrl = new QVariantAnimation(this);
    m_pulseCtrl->setStartValue(0.0);
    m_pulseCtrl->setEndValue(1.0);
    m_pulseCtrl->setDuration(pulseMs);
    connect(m_pulseCtrl, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The animation plays one way per run; each natural end flips the direction and starts it
    // again, so a full cycle takes twice pulseMs. The flag stops the chain once the pulse is meant
    // to rest.
    connect(m_pulseCtrl, &QVariantAnimation::finished, this, [this] {
        if (!m_pulseRunning)
            return;
        m_pulseCtrl->setDirection(m_pulseCtrl->direction() == QAbstractAnimation::Forward
                ? QAbstractAnimation::Backward
                : QAbstractAnimation::Forward);
        m_pulseCtrl->start();
    });

    setOffline(isOffline);
}

NoInternetBlocker::~NoInternetBlocker()
{
    // Cleared before the stop, so the finished handler cannot start the animation again during
    // destruction.
    m_pulseRunning = false;
    m_pulseCtrl->stop();
}

// May be called repeatedly with the same state: a second offline call refits the overlay and
// renews the backdrop but lets the running pulse go on.
void NoInternetBlocker::setOffline(bool offline)
{
    m_isOffline = offline;
    if (offline) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        // Needs the geometry set just above, because the card's place and the grabbed area follow
        // from the overlay's size and position.
        refreshBackdrop();
        if (!m_pulseRunning)
            startPulse();
        show();
        raise();
    } else {
        if (m_pulseRunning)
            stopPulse();
        hide();
        // Releases the picture; the next offline phase takes a new one of whatever the window
        // shows then.
        m_backdrop = {};
    }
}

void NoInternetBlocker::startPulse()
{
    m_pulseRunning = true;
    // Stopping first lets every pulse begin at its low end, going forward.
    m_pulseCtrl->stop();
    m_pulseCtrl->setDirection(QAbstractAnimation::Forward);
    // With animations off the card rests at its full size and the label fully shown.
    if (ui::Animation::enabled())
        m_pulseCtrl->start();
}

void NoInternetBlocker::stopPulse()
{
    m_pulseRunning = false;
    m_pulseCtrl->stop();
}

// Centres the card in the overlay. At a height of 745 and a card 245 high, the top is at 250. The
// result can reach outside an overlay smaller than the card, so refreshBackdrop clips it.
QRect NoInternetBlocker::cardRect() const
{
    const int h = cardHeight();
    return QRect((width() - cardWidth) / 2, (height() - h) / 2, cardWidth, h);
}

void NoInternetBlocker::refreshBackdrop()
{
    QWidget *host = parentWidget();
    if (!host || width() <= 0 || height() <= 0) {
        m_backdrop = {};
        return;
    }
    const QRect card = cardRect().intersected(rect());
    if (card.isEmpty()) {
        m_backdrop = {};
        return;
    }
    // What lies behind the card, without this overlay.
    m_grabbing = true;
    // grab() takes the host's coordinates, hence the shift by pos(). It also renders the host's
    // children, this overlay among them, and paintEvent returns early while the flag is set.
    const QImage behind = host->grab(card.translated(pos())).toImage();
    m_grabbing = false;
    m_backdrop = blurred(behind, kBlur);
}

void NoInternetBlocker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize while hidden is skipped, as setOffline grabs the backdrop itself before showing the
    // overlay.
    if (m_isOffline && isVisible())
        refreshBackdrop();
}

bool NoInternetBlocker::event(QEvent *event)
{
    switch (event->type()) {
    // Every pointer input ends here while the overlay shows.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::ContextMenu:
        // Accepting the event and returning true keeps it from passing on to the widgets
        // underneath. Other kinds, such as key events, take the normal route.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void NoInternetBlocker::paintEvent(QPaintEvent *)
{
    if (m_grabbing || !m_isOffline)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // With the pulse at rest or animations off the value is 1, which gives full scale, an opaque
    // label and an upright icon (360 degrees).
    const qreal linear
        = m_pulseRunning && ui::Animation::enabled() ? m_pulseCtrl->currentValue().toReal() : 1.0;
    const qreal eased = m_curve.valueForProgress(linear);

    const QRectF card = cardRect();
    // Runs from 0.96 to 1: an eased value of 0.5 gives 0.98.
    const qreal scale = kScaleLow + (1.0 - kScaleLow) * eased;
    painter.save();
    // Moving the origin to the card's centre and back makes it scale around its middle instead of
    // the window's corner.
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    // The backdrop is painted before the dimming, so it darkens with the rest of the window; the
    // card's own parts come after it and stay bright. Both passes use the same scale, so their
    // edges coincide.
    if (!m_backdrop.isNull()) {
        painter.save();
        painter.setClipPath(shape);
        // Stretches the half-size picture back over the card; the smooth transform hint hides the
        // enlargement.
        painter.drawImage(card, m_backdrop);
        painter.restore();
    }
    painter.restore();

    // int(255 * 0.75) gives an alpha of 191.
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * kDim)));

    painter.save();
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());
    paintCard(painter, card, eased, linear);
    painter.restore();
}

// Lays the parts out from top to bottom with a running y, whose steps have to match cardHeight.
// The icon turns with the linear value for an even speed, while the label fades with the eased
// one.
void NoInternetBlocker::paintCard(QPainter &painter, const QRectF &card, qreal eased, qreal linear)
{
    const QColor white = ui::Theme::color(ui::Token::OnSurface);
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(shape, QColor(255, 255, 255, 20));
    painter.setPen(QPen(QColor(255, 255, 255, 36), 1.0));
    painter.drawPath(shape);

    qreal y = card.top() + kPadding;

    // The icon in a faint circle, turning one full turn and back with the pulse.
    const QRectF circle(card.center().x() - kIconCircle / 2.0, y, kIconCircle, kIconCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 26));
    painter.drawEllipse(circle);
    painter.save();
    painter.translate(circle.center());
    // A value of 0.25 turns the icon by 90 degrees. Both ends of the pulse show it upright, so the
    // change of direction causes no jump.
    painter.rotate(360.0 * linear);
    paintWifiOff(painter, QRectF(-kIconSize / 2.0, -kIconSize / 2.0, kIconSize, kIconSize), white);
    painter.restore();
    y += kIconCircle + 18;

    const QFont titleFont = ui::Theme::font(kTitleSize, QFont::DemiBold);
    const int titleH = QFontMetrics(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(white);
    painter.drawText(QRectF(card.left() + 8, y, card.width() - 16, titleH), Qt::AlignCenter, kTitle);
    y += titleH + 8;

    const QFont lineFont = ui::Theme::font(kLineSize);
    const int lineH = QFontMetrics(lineFont).height();
    painter.setFont(lineFont);
    painter.setPen(ui::Theme::color(ui::Token::Label));
    painter.drawText(QRectF(card.left() + 8, y, card.width() - 16, lineH), Qt::AlignCenter, kLine);
    y += lineH + 16;

    // The small rounded label, breathing with the pulse.
    const QFont pillFont = ui::Theme::font(kPillSize, QFont::Medium);
    // The 28 extra pixels leave 14 on each side of the text.
    const int pillW = QFontMetrics(pillFont).horizontalAdvance(kPill) + 28;
    const QRectF pill(card.center().x() - pillW / 2.0, y, pillW, kPillHeight);
    painter.save();
    // Runs from 0.4 to 1: an eased value of 0.5 gives 0.7.
    painter.setOpacity(kLabelLow + (1.0 - kLabelLow) * eased);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 31));
    painter.drawRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
    painter.setFont(pillFont);
    painter.setPen(white);
    painter.drawText(pill, Qt::AlignCenter, kPill);
    painter.restore();
}

void NoInternetBlocker::paintWifiOff(QPainter &painter, const QRectF &box, const QColor &color)
{
    // A Wi-Fi fan of three arcs and a dot, crossed out, on a 24-unit grid.
    painter.save();
    painter.translate(box.topLeft());
    // Maps the 24-unit grid onto the box: at 44 px one unit is about 1.83 px, so the pen of 2
    // units draws about 3.7 px wide.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF origin(12.0, 19.0);
    for (qreal r : { 13.0, 9.0, 5.0 }) {
        const QRectF arc(origin.x() - r, origin.y() - r, 2 * r, 2 * r);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock: the
        // arc starts at 45 degrees and spans 90, which centres it above the dot.
        painter.drawArc(arc, 45 * 16, 90 * 16);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(origin, 1.6, 1.6);
    painter.setPen(pen);
    painter.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
    painter.restore();
}

NoInternetBlocker *NoInternetBlocker::boundTo(NetworkService &service)
{
    // Created hidden: showing it before it sits on the frame layer would open it as a
    // window of its own. The first state is applied once the caller has placed it.
    auto *blocker = new NoInternetBlocker(false);
    // The service may be destroyed before the blocker; the guarded pointer then turns a queued
    // follow into a no-op.
    QPointer<NetworkService> watched(&service);
    auto follow = [blocker, watched] {
        if (watched)
            blocker->setOffline(!watched->isOnline());
    };
    // With the blocker as context, the connection and the queued call below end when it is
    // deleted.
    QObject::connect(&service, &NetworkService::changed, blocker, follow);
    QTimer::singleShot(0, blocker, follow);
    return blocker;
}

// `overlays` must not be null, since its host becomes the timer's parent and the timer dies with
// that host. The returned timer deletes itself after firing, so a caller that keeps it needs a
// guarded pointer.
QTimer *NoInternetBlocker::installAfterDelay(
    ui::OverlayManager *overlays, NetworkService &service, std::chrono::milliseconds delay)
{
    QPointer<ui::OverlayManager> manager(overlays);
    QPointer<NetworkService> watched(&service);
    auto *timer = new QTimer(overlays->host());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [manager, watched, timer] {
        timer->deleteLater();
        if (!manager || !watched)
            return;
        NoInternetBlocker *blocker = boundTo(*watched);
        manager->setFrameLayer(blocker);
        // Applies the state as soon as the blocker is in place; the call queued by boundTo later
        // repeats it without restarting the pulse.
        blocker->setOffline(!watched->isOnline());
    });
    timer->start(delay);
    return timer;
}
