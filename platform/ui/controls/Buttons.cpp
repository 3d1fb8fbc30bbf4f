/*
 * Makes two kinds of buttons: plain QPushButtons that the factories tag with a "kind" property,
 * and custom ones that paint themselves. The painted ones share an icon, a hover flag and an
 * animated opacity kept in KitButton, and add their own state on top. Setters, timers and events
 * change that state and ask for a repaint; the paint events only read it. Size hints and painting
 * use the same font and the same icon and gap sizes, so a change to one needs the other changed
 * too. Timers drive the busy ring and the countdown.
 */
#include "ui/controls/Buttons.h"

#include "ui/controls/ClickGuard.h"
#include "ui/controls/FloatingRoom.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace ui {

// An invalid colour, such as a default QColor, adds no style sheet here, so the "kind" property
// alone marks the look. The caller owns the button through its parent, or directly when the parent
// is null.
QPushButton *textButton(const QString &objectName, const QString &text, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("kind", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    if (colour.isValid()) {
        // The wash is the given colour at alpha 0x24, 36 of 255 or about 14 percent. Both names
        // are written as HexArgb because the default format of QColor::name() drops the alpha,
        // which would make the hover background solid.
        QColor wash = colour;
        wash.setAlpha(0x24);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; } QPushButton:hover { background: %2; }")
                .arg(colour.name(QColor::HexArgb), wash.name(QColor::HexArgb)));
    }
    return button;
}

QPushButton *choiceButton(const QString &objectName, const QString &text, bool chosen, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setProperty("kind", QStringLiteral("choice"));
    // A checkable button flips its own check on a click, before clicked() is emitted. Nothing here
    // unchecks the other choices, so whoever groups them has to keep a single one checked.
    button->setCheckable(true);
    button->setChecked(chosen);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

namespace {

// The keys that press a focused button (Space, Select) or the default one of a form (Enter).
bool pressesButton(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Used for measuring as well as drawing: the letter spacing widens the text, so a size hint taken
// with another font would not match the painted label.
QFont buttonFont(int px = 15)
{
    QFont f = Theme::font(px, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, metric::ButtonLetterSpacing);
    return f;
}

// Centres icon and text as one group. With an icon and a text 60 wide the group is 20 + 8 + 60 =
// 88, so it starts 44 left of the centre and the text 28 further on. Without text the gap is 0 and
// the icon alone sits in the middle.
void drawLabel(QPainter &p, const QRectF &r, std::optional<Icon> icon, const QString &text,
    const QColor &color, int px = 15)
{
    const QFont f = buttonFont(px);
    const QFontMetricsF fm(f);
    const qreal iconSize = 20;
    const qreal gap = text.isEmpty() ? 0 : 8;
    const qreal textW = fm.horizontalAdvance(text);
    const qreal total = (icon ? iconSize + gap : 0) + textW;
    qreal x = r.center().x() - total / 2;
    if (icon) {
        paintIcon(p, QRectF(x, r.center().y() - iconSize / 2, iconSize, iconSize), *icon, color);
        x += iconSize + gap;
    }
    p.setFont(f);
    p.setPen(color);
    // The 2 extra units leave slack, so a glyph reaching slightly past its measured advance still
    // has room.
    p.drawText(QRectF(x, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace

KitButton::KitButton(const QString &objectName, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The kit's buttons start actions; a double-click starts one.
    oneClickPerDoubleClick(this);
}

void KitButton::setIcon(std::optional<Icon> icon)
{
    m_icon = icon;
    // The size hints of the subclasses count the icon, so the layout has to ask again.
    updateGeometry();
    update();
}

void KitButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // The fade starts from the present opacity, not from a fixed end, so a button enabled
        // again halfway through fading goes back from where it is without a jump.
        motion::animate(this, "opacity", m_opacity, isEnabled() ? 1.0 : 0.5, duration::Disabled,
            QEasingCurve::InOutQuad, [this](qreal v) {
                m_opacity = v;
                update();
            });
    }
    QAbstractButton::changeEvent(event);
}

void KitButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------

PrimaryButton::PrimaryButton(const QString &objectName, const QString &text, QWidget *parent)
    : KitButton(objectName, text, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A notice must not hide the action it may be about (a snack bar that stays while an
    // answer is awaited sat over the Confirm it spoke of).
    keepSnackBarsAbove(this);
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // Each 16 ms tick turns the ring by its share of a full turn: were Spinner 1600, that
        // would be 3.6 degrees, a turn in 100 ticks. The fmod keeps the angle below 360.
        m_angle = std::fmod(m_angle + 360.0 * 16 / duration::Spinner, 360.0);
        update();
    });
}

void PrimaryButton::setBusy(bool busy)
{
    if (m_busy == busy) {
        return;
    }
    m_busy = busy;
    // Once busy, event() swallows the release that would have lifted the button, so it is lifted
    // here.
    setDown(false);
    setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
    // With motion off the timer stays stopped and the ring is painted standing still; the presses
    // are held back all the same.
    if (busy && motion::enabled()) {
        m_spin.start();
    } else {
        m_spin.stop();
    }
    update();
}

void PrimaryButton::setDanger(bool danger)
{
    m_danger = danger;
    update();
}

QSize PrimaryButton::sizeHint() const
{
    const QFontMetrics fm(buttonFont());
    return QSize(fm.horizontalAdvance(text()) + 2 * pad::ButtonH + (kitIcon() ? 28 : 0), pad::ButtonHeight);
}

bool PrimaryButton::hitButton(const QPoint &pos) const
{
    // event() lets mouse moves through, and QAbstractButton asks here whether a press still held
    // over the button should push it down again. Answering no while busy keeps it up.
    return !m_busy && QAbstractButton::hitButton(pos);
}

bool PrimaryButton::event(QEvent *event)
{
    if (m_busy) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Shortcut:
            // Accepted as well as consumed, so the press does not travel on to the parent widget.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Only the keys that would press it wait with it. The button keeps the focus it was
            // pressed with, so Esc and the other back keys go on to the page, which may still be
            // left (and asks first) while the button waits.
            if (pressesButton(static_cast<QKeyEvent *>(event)->key())) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return KitButton::event(event);
}

void PrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Theme::color(m_danger ? Token::Error : Token::Primary);
    // Pressed is tested before hovered, since a button held down by the pointer is usually both.
    // The danger fill derives its shades from the error colour instead of using the primary ones.
    if (!m_busy && isDown()) {
        fill = m_danger ? fill.darker(120) : Theme::color(Token::PrimaryPressed);
    } else if (!m_busy && hovered() && isEnabled()) {
        fill = m_danger ? fill.lighter(110) : Theme::color(Token::PrimaryHover);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius::Button, radius::Button);
    if (m_busy) {
        const qreal d = 22;
        paintSpinnerArc(p, QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d), 2.5,
            Theme::color(Token::OnPrimary), m_angle);
        return;
    }
    drawLabel(p, r, kitIcon(), text(), Theme::color(Token::OnPrimary));
}

// ---------------------------------------------------------------------------------------

OutlinedButton::OutlinedButton(const QString &objectName, const QString &text, QWidget *parent)
    : KitButton(objectName, text, parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &OutlinedButton::tick);
    m_countdownLabel = [](int s) -> QString { return QString::number(s) + QStringLiteral("s"); };
}

void OutlinedButton::setCountdownLabel(std::function<QString(int)> label)
{
    m_countdownLabel = std::move(label);
    update();
}

// Calling this during a countdown starts over with the new number and a full first second. Zero or
// less ends a running countdown at once, which emits countdownFinished(); with none running it
// just enables the button.
void OutlinedButton::startCountdown(int seconds)
{
    if (seconds <= 0) {
        stopCountdown();
        return;
    }
    m_remaining = seconds;
    setEnabled(false);
    m_timer.start();
    updateGeometry();
    update();
}

// Enables the button whatever had disabled it, and reports the end only if a countdown was
// running. The signal comes last, so a slot finds the button enabled with nothing remaining and
// may start the next countdown directly.
void OutlinedButton::stopCountdown()
{
    const bool was = m_remaining > 0;
    m_timer.stop();
    m_remaining = 0;
    setEnabled(true);
    updateGeometry();
    update();
    if (was) {
        Q_EMIT countdownFinished();
    }
}

// From startCountdown(3) the label shows 3, 2 and 1 for a second each; the third tick reaches 0
// and ends the countdown, with one signal.
void OutlinedButton::tick()
{
    if (--m_remaining <= 0) {
        m_remaining = 1; // so stopCountdown() reports the end
        stopCountdown();
        return;
    }
    update();
}

QString OutlinedButton::shownText() const
{
    // Calls the label function without a check, so setCountdownLabel() must be given one that can
    // be called.
    return m_remaining > 0 ? m_countdownLabel(m_remaining) : text();
}

QSize OutlinedButton::sizeHint() const
{
    const QFontMetrics fm(buttonFont());
    return QSize(
        fm.horizontalAdvance(shownText()) + 2 * pad::ButtonH + (kitIcon() ? 28 : 0), pad::ButtonHeight);
}

void OutlinedButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool counting = m_remaining > 0;
    // While counting down the button is disabled, but its label must stay readable.
    p.setOpacity(counting ? 1.0 : opacity());
    // The outline is 1.3 wide and reaches 0.65 to each side of its path; an inset of 0.75 keeps it
    // whole inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor accent = counting ? Theme::color(Token::Label) : Theme::color(Token::Primary);
    if (isEnabled() && (hovered() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Token::Overlay));
        p.drawRoundedRect(r, radius::Button, radius::Button);
    }
    p.setPen(QPen(counting ? Theme::color(Token::Divider) : accent, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius::Button, radius::Button);
    drawLabel(p, r, counting ? std::nullopt : kitIcon(), shownText(), accent);
}

// ---------------------------------------------------------------------------------------

FloatingActionButton::FloatingActionButton(
    const QString &objectName, Icon icon, const QString &text, QWidget *parent)
    : KitButton(objectName, text, parent)
{
    setIcon(icon);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The shadow lies outside the button's face (the focus ring follows the face).
    setContentsMargins(8, 6, 8, 10);
    // It floats over the page: the page's scrolling content keeps room to end above it, and a
    // snack bar (a notice that stays while an answer is awaited) never hides it.
    reserveRoomUnder(this);
    keepSnackBarsAbove(this);
}

QSize FloatingActionButton::sizeHint() const
{
    const int shadow = 8;
    if (text().isEmpty()) {
        return QSize(56 + 2 * shadow, 56 + 2 * shadow);
    }
    const QFontMetrics fm(buttonFont());
    // Text, icon 20, gap 8, 20 of padding on each side and 8 of shadow room on each side. A text
    // 60 wide asks for 144 by 72. The contents margins add up to 16 both ways, which leaves a face
    // of 128 by 56; they and this shadow value must change together.
    return QSize(fm.horizontalAdvance(text()) + 20 + 8 + 2 * 20 + 2 * shadow, 56 + 2 * shadow);
}

void FloatingActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r = QRectF(contentsRect());
    paintSoftShadow(p, r, r.height() / 2, 8, Theme::color(Token::CardShadow));
    QColor fill = Theme::color(Token::Primary);
    if (isDown()) {
        fill = Theme::color(Token::PrimaryPressed);
    } else if (hovered()) {
        fill = Theme::color(Token::PrimaryHover);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Without text the face is 56 square, and half its height as the radius makes it a circle.
    const qreal rad = text().isEmpty() ? r.height() / 2 : radius::Button;
    p.drawRoundedRect(r, rad, rad);
    drawLabel(p, r, kitIcon(), text(), Theme::color(Token::OnPrimary));
}

} // namespace ui
