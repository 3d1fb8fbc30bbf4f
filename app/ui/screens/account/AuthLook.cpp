/*
 * Builds the common look of a family of form pages: a scrolling, centred column over two glows,
 * two kinds of message box, and small factories for cards, titles, icons and password fields. A
 * page puts its widgets into the column of AuthPage and can then call playEntry to fade and slide
 * that column in. The two message widgets treat their label's text as their state, so an empty
 * text means hidden. Paint handlers ask the theme for colours on each paint, while label styles
 * and pixmaps keep the colours they were made with.
 */
#include "ui/screens/account/AuthLook.h"

#include "ui/screens/auth/AuthCommon.h"

#include "ui/controls/Motion.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

namespace authlook {

namespace {

// The colour is strongest in the centre (alpha 0.22) and reaches alpha 0 exactly at the rim of the
// ellipse, so the disc shows no edge. The gradient radius and the ellipse radius must stay equal
// for that.
void paintGlow(QPainter &p, QPointF centre, qreal diameter, QColor colour)
{
    QRadialGradient gradient(centre, diameter / 2);
    QColor inner = colour;
    inner.setAlphaF(0.22);
    QColor outer = colour;
    outer.setAlphaF(0.0);
    gradient.setColorAt(0, inner);
    gradient.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, diameter / 2, diameter / 2);
}

} // namespace

AuthPage::AuthPage(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // Lets the body follow the viewport's width and grow beyond its height, so a short window
    // scrolls and a tall one leaves room for the stretches that centre the column.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
    m_columnHost = new QWidget(body);
    m_columnHost->setMaximumWidth(420);
    m_column = new QVBoxLayout(m_columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ui::pad::L);
    auto *vcentre = new QVBoxLayout;
    vcentre->addStretch(1);
    vcentre->addWidget(m_columnHost);
    vcentre->addStretch(1);
    centring->addStretch(1);
    // With a stretch of 100 against 1 on either side the column takes nearly the full width of a
    // narrow window; in a wide one the host's 420 px maximum stops it and the rest is left at the
    // sides.
    centring->addLayout(vcentre, 100);
    centring->addStretch(1);
    // The scroll area takes ownership of the body here. QScrollArea needs the body's layout to be
    // in place before this call.
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll);
}

void AuthPage::playEntry()
{
    // Without motion the column simply stays as built, fully opaque and with no top margin.
    if (!ui::motion::enabled())
        return;
    auto *effect = new QGraphicsOpacityEffect(m_columnHost);
    effect->setOpacity(0.0);
    // The host takes ownership of the effect and drops an earlier one. Opacity is already 0 at
    // this point, so the column does not flash up before the first step.
    m_columnHost->setGraphicsEffect(effect);
    QPointer<QWidget> host = m_columnHost;
    const int shift = qMax(1, int(m_columnHost->sizeHint().height() * 0.04));
    // Time runs linearly so that the fade and the slide can each apply their own curve to it. For
    // a column 600 px high the shift is 24: at t = 0.5 the opacity is 0.75 and the top margin
    // int(24 * 0.125) = 3 px, and at t = 1 they are 1 and 0.
    ui::motion::animate(this, "entry", 0.0, 1.0, 550, QEasingCurve::Linear, [host, shift](qreal t) {
        if (!host)
            return;
        const qreal fade = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
        const qreal slide = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        // Looked up anew on each step because the effect is gone once the last step has removed
        // it; a kept pointer would dangle.
        if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(host->graphicsEffect())) {
            e->setOpacity(fade);
            if (t >= 1.0)
                host->setGraphicsEffect(nullptr); // grabbing and painting stay plain afterwards
        }
        host->setContentsMargins(0, int(shift * (1.0 - slide)), 0, 0);
    });
}

void AuthPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ui::Theme::color(ui::Token::Background));
    // Two soft glows, partly outside the page: 240 at the top right, 260 at the bottom left.
    paintGlow(p, QPointF(width() - 40, 40), 240, ui::Theme::color(ui::Token::Primary));
    // With its centre 40 px inside the corner and a radius of 130, this glow runs 90 px past the
    // left and bottom edges. Using width() and height() keeps both glows in their corners on
    // resize.
    paintGlow(p, QPointF(40, height() - 40), 260, ui::Theme::color(ui::Token::AccentGradientEnd));
}

ErrorBanner::ErrorBanner(const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::M, ui::pad::M);
    row->setSpacing(ui::pad::S);
    auto *icon = new QLabel(this);
    icon->setPixmap(ui::iconPixmap(ui::Icon::Error, 18, ui::Theme::color(ui::Token::Error)));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_label->setObjectName(objectName + QStringLiteral("Text"));
    m_label->setWordWrap(true);
    // Plain text keeps a message containing markup characters from being read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(ui::Theme::font(13));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
    row->addWidget(m_label, 1);
    setVisible(false);
    // Hidden and zero high matches the empty label, which is the state setText expects before the
    // first message opens the banner.
    setMaximumHeight(0);
}

// Only a change between empty and non-empty moves the banner. Replacing one message by another
// swaps the text at once and leaves the height alone; setting an empty text on an empty banner
// does nothing.
void ErrorBanner::setText(const QString &text)
{
    const bool had = !m_label->text().isEmpty();
    m_label->setText(text);
    const bool has = !text.isEmpty();
    if (had == has)
        return;
    // Shown before the animation starts, since a hidden widget would have no visible growth. When
    // closing, it is hidden only at the end.
    if (has)
        setVisible(true);
    const int full = qMax(44, sizeHint().height());
    QPointer<ErrorBanner> self(this);
    ui::motion::animate(this, "height", has ? 0 : full, has ? full : 0, 220, QEasingCurve::OutQuad,
                        [self, has, full](qreal h) {
                            if (!self)
                                return;
                            // The maximum height is what is animated, so the layout squeezes the
                            // banner instead of the banner resizing itself.
                            self->setMaximumHeight(int(h));
                            // Once fully open the limit is lifted, so that a later, longer message
                            // can wrap onto more lines without being cut at the height measured
                            // for the first one.
                            if (has && int(h) >= full)
                                self->setMaximumHeight(QWIDGETSIZE_MAX);
                            if (!has && int(h) <= 0)
                                self->setVisible(false);
                        });
}

QString ErrorBanner::text() const
{
    return m_label->text();
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = ui::Theme::color(ui::Token::Error);
    fill.setAlphaF(0.12);
    QColor border = ui::Theme::color(ui::Token::Error);
    border.setAlphaF(0.6);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

MessageBox::MessageBox(const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::M, ui::pad::M);
    row->setSpacing(ui::pad::S);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_label->setObjectName(objectName + QStringLiteral("Text"));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(ui::Theme::font(13));
    row->addWidget(m_label, 1);
    setVisible(false);
}

// Icon, text colour and frame switch together with the success flag. An empty text hides the box
// at once, without animation.
void MessageBox::setMessage(const QString &text, bool success)
{
    m_success = success;
    const QColor c = ui::Theme::color(success ? ui::Token::Success : ui::Token::Error);
    m_icon->setPixmap(ui::iconPixmap(success ? ui::Icon::Check : ui::Icon::Error, 18, c));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
    m_label->setText(text);
    setVisible(!text.isEmpty());
    // The frame colour comes from m_success in paintEvent, so a repaint is requested even if the
    // text and size stay the same.
    update();
}

QString MessageBox::text() const
{
    return m_label->text();
}

void MessageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = ui::Theme::color(m_success ? ui::Token::Success : ui::Token::Error);
    QColor fill = c;
    fill.setAlphaF(0.12);
    c.setAlphaF(0.6);
    p.setPen(QPen(c, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QString networkErrorText()
{
    return QStringLiteral("Network error. Please check your connection and try again.");
}

ui::TextField *passwordInput(const QString &objectName, const QString &label, QWidget *parent)
{
    ui::TextField *input = auth::makeInput(objectName, label, ui::Icon::Lock, parent);
    input->setInputKind(ui::TextField::InputKind::Password);
    input->setTrailing(ui::TextField::Trailing::PasswordToggle);
    return input;
}

// Tests run in order and the first failure wins: two empty strings give the "enter a password"
// text, "abcde" twice is too short, and "abcdef" with "abcdeg" does not match. Nothing is trimmed
// here, so the caller passes the strings already trimmed.
QString passwordProblem(const QString &password, const QString &confirmation)
{
    if (password.isEmpty())
        return QStringLiteral("Please enter a password.");
    if (password.size() < 6)
        return QStringLiteral("Password must be at least 6 characters long.");
    if (password != confirmation)
        return QStringLiteral("Passwords do not match.");
    return {};
}

QWidget *formCard(const QString &objectName, QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector limits background and border to the card itself; a bare rule would reach its
    // child widgets too. The object name therefore has to be usable as a stylesheet id.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 20px; border: 1px solid %3; }")
                            .arg(objectName, ui::Theme::css(ui::Token::Card), ui::Theme::css(ui::Token::Divider)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
    column->setSpacing(ui::pad::M);
    return card;
}

QLabel *iconDisc(ui::Icon icon, const QColor &color, int diameter, QWidget *parent)
{
    QPixmap pm(diameter * 2, diameter * 2);
    // The pixmap has twice the pixels but is painted in logical units, which keeps it sharp on
    // high-density screens. A diameter of 72 gives 144 x 144 pixels, with a 36-unit icon placed at
    // (18, 18).
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color;
        fill.setAlphaF(0.16);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(0, 0, diameter, diameter));
        const qreal inner = diameter * 0.5;
        ui::paintIcon(p, QRectF((diameter - inner) / 2, (diameter - inner) / 2, inner, inner), icon, color);
    }
    auto *label = new QLabel(parent);
    label->setPixmap(pm);
    label->setFixedSize(diameter, diameter);
    return label;
}

QLabel *title(const QString &text, int size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ui::Theme::font(size, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel *subtitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ui::Theme::font(14));
    label->setProperty("kind", QStringLiteral("secondary"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QWidget *logo(int height, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QPixmap pm = auth::loadLogo();
    // The glow reaches 20 px beyond the logo above and below: a height of 70 gives a disc of 110
    // and a canvas of 220 pixels.
    const int disc = height + 40;
    QPixmap canvas(disc * 2, disc * 2);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlow(p, QPointF(disc / 2.0, disc / 2.0), disc, ui::Theme::color(ui::Token::Primary));
        // If the logo image could not be loaded, a dumbbell icon of the same height takes its
        // place, so the header keeps its size.
        if (!pm.isNull()) {
            // Scaled to the doubled pixel height, then halved to logical units for the target: at
            // height 70 a 300 x 200 image becomes 210 x 140 pixels and is drawn 105 x 70.
            const QPixmap scaled = pm.scaledToHeight(height * 2, Qt::SmoothTransformation);
            const qreal w = scaled.width() / 2.0;
            p.drawPixmap(QRectF((disc - w) / 2, (disc - height) / 2.0, w, height), scaled, scaled.rect());
        } else {
            ui::paintIcon(p, QRectF((disc - height) / 2.0, (disc - height) / 2.0, height, height), ui::Icon::Dumbbell,
                          ui::Theme::color(ui::Token::Primary));
        }
    }
    label->setPixmap(canvas);
    label->setFixedSize(disc, disc);
    return label;
}

} // namespace authlook
