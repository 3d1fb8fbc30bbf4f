/*
 * Shows a form's error text in a tinted box that opens and closes by animating its own height.
 * setMessage() drives it: it stores the message, measures the height the wrapped text needs and
 * hands the steps to motion::animate(), whose callback fixes the height each time. Once open,
 * resizeEvent() refits the height when a new width wraps the text differently. An empty m_message
 * is the sign that the banner is closed or closing.
 */
#include "ui/controls/ErrorBanner.h"

#include "ui/controls/Icons.h"
#include "ui/controls/Motion.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace ui {

namespace {
constexpr int kIcon = 18;
constexpr int kLeft = 12 + kIcon + 10; // icon inset, icon, gap
constexpr int kRight = 12;
constexpr int kVertical = 10;
constexpr int kAnimationMs = 220;
} // namespace

ErrorBanner::ErrorBanner(const QString &objectName, QWidget *parent)
    : QWidget(parent), m_text(new QLabel(this))
{
    setObjectName(objectName);
    m_text->setObjectName(objectName + QStringLiteral("Text"));
    m_text->setWordWrap(true);
    // Plain text shows a message holding markup, such as "<b>", as it is written.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(Theme::font(13));
    m_text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::css(Token::Error)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kLeft, kVertical, kRight, kVertical);
    row->addWidget(m_text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumHeight(0);
    hide();
}

// The text gets the width less 40 on the left and 12 on the right: a banner 300 wide wraps at 248.
// The floor of 40 keeps the wrap width positive in a very narrow form.
int ErrorBanner::heightForWidth(int width) const
{
    return m_text->heightForWidth(qMax(40, width - kLeft - kRight)) + 2 * kVertical;
}

QSize ErrorBanner::sizeHint() const
{
    // Before the first layout the width may be tiny, which would wrap the text into a very tall
    // column.
    const int w = qMax(200, width());
    return QSize(w, heightForWidth(w));
}

void ErrorBanner::setMessage(const QString &message)
{
    const bool wasShown = !m_message.isEmpty();
    m_message = message;
    QPointer<ErrorBanner> self(this);
    if (message.isEmpty()) {
        if (!wasShown)
            return;
        // The label keeps the old text while the box closes. The callback hides the banner only if
        // the message is still empty, so one set meanwhile is not hidden; the guarded pointer
        // covers a banner deleted before a step arrives.
        motion::animate(this, "height", height(), 0, kAnimationMs, QEasingCurve::OutCubic, [self](qreal h) {
            if (!self)
                return;
            self->setFixedHeight(int(h));
            if (int(h) <= 0 && self->m_message.isEmpty())
                self->hide();
        });
        return;
    }
    m_text->setText(message);
    // Lifts the limit left by the constructor or by the last setFixedHeight(), which would
    // otherwise hold the box at its old height.
    setMaximumHeight(QWIDGETSIZE_MAX);
    show();
    const int target = sizeHint().height();
    // A banner already open goes to its new height with a duration of 0; only opening is animated.
    motion::animate(this, "height", wasShown ? height() : 0, target, wasShown ? 0 : kAnimationMs,
        QEasingCurve::OutCubic, [self](qreal h) {
            if (self)
                self->setFixedHeight(int(h));
        });
}

void ErrorBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A narrower or wider form wraps the text anew: keep the whole text in view.
    if (!m_message.isEmpty() && height() > 0 && height() != heightForWidth(width())
        && !property("_ui_motion_height").value<QObject *>())
        setFixedHeight(heightForWidth(width()));
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor red = Theme::color(Token::Error);
    QColor fill = red;
    fill.setAlphaF(0.10);
    red.setAlphaF(0.55);
    p.setPen(QPen(red, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // Too low a box gets no icon. From 20 to 38 pixels the icon is centred, at 30 its top is 6;
    // above that it stays 10 from the top, beside the first line.
    if (height() >= 20)
        paintIcon(p, QRectF(12, qMin(qreal(kVertical), height() / 2.0 - kIcon / 2.0), kIcon, kIcon),
            Icon::Error, Theme::color(Token::Error));
}

} // namespace ui
