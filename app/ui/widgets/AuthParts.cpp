/*
 * Builds and paints the shared parts of the account screens and holds their small text rules:
 * e-mail and password checks, error texts and the first country of a phone entry. Free functions
 * assemble configured widgets and hand them to the caller, while the button, glow, page and
 * message classes paint themselves from theme colours. Pages put their content into AuthPage's
 * column, which is measured and placed when the page is resized or shown. Pictures drawn ahead of
 * time are made at twice their logical size with a pixel ratio of 2.
 */
#include "ui/widgets/AuthParts.h"

#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/controls/ScrollBars.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"
#include "utils/AppAssets.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace auth {

namespace {

// Fades from 22 % opacity at the centre to nothing at half the diameter. Both stops keep the same
// colour and differ in alpha alone, so the hue does not shift on the way out. The painter is left
// with no pen and the gradient as its brush.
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

// Draws glow and logo into one pixmap. For a height of 80 the disc is 120 and the canvas 240
// pixels square; the ratio of 2 lets the drawing below keep using coordinates from 0 to 120.
QWidget *glowingLogo(int height, int fallbackIconSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("logo"));
    const QPixmap pm = loadLogo();
    const int disc = height + 40;
    QPixmap canvas(disc * 2, disc * 2);
    canvas.setDevicePixelRatio(2.0);
    // A new pixmap has undefined contents, so it must be cleared before the translucent glow is
    // blended onto it.
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label receives the canvas.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlow(p, QPointF(disc / 2.0, disc / 2.0), disc, ui::Theme::color(ui::Token::Primary));
        if (!pm.isNull()) {
            // Scaled to the canvas's real pixels, twice the logical height; the width is halved
            // again below to get back to logical units.
            const QPixmap scaled = pm.scaledToHeight(height * 2, Qt::SmoothTransformation);
            const qreal w = scaled.width() / 2.0;
            p.drawPixmap(QRectF((disc - w) / 2, (disc - height) / 2.0, w, height), scaled, scaled.rect());
        } else {
            label->setProperty("fallbackIcon", true);
            const qreal icon = fallbackIconSize;
            ui::paintIcon(p, QRectF((disc - icon) / 2.0, (disc - icon) / 2.0, icon, icon), ui::Icon::Dumbbell,
                ui::Theme::color(ui::Token::Primary));
        }
    }
    label->setPixmap(canvas);
    label->setFixedSize(disc, disc);
    return label;
}

} // namespace

// The part after the "@" needs at least one dot: "b" fails and "b.co" passes, while "b.museum"
// fails because its last label has six characters. A "+" before the "@" is refused too.
bool isValidEmail(const QString &text)
{
    // \w spelled out: ASCII letters, digits and "_" only; \z so a trailing line break fails.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\\.)+[A-Za-z0-9_-]{2,4}\\z"));
    return pattern.match(text).hasMatch();
}

QString mapAuthError(const QString &message)
{
    // The phrases must stay in lower case, because they are searched for in the lower-cased
    // message. Order matters when a message contains several of them: the earliest entry wins.
    static const QList<QPair<QString, QString>> table = {
        { QStringLiteral("invalid login credentials"), QStringLiteral("Incorrect email or password.") },
        { QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect email or password.") },
        { QStringLiteral("email not confirmed"),
            QStringLiteral("Please verify your email address before signing in.") },
        { QStringLiteral("not_confirmed"),
            QStringLiteral("Please verify your email address before signing in.") },
        { QStringLiteral("invalid email"), QStringLiteral("Please enter a valid email address.") },
    };
    const QString lower = message.toLower();
    for (const auto &[phrase, shown] : table) {
        if (lower.contains(phrase))
            return shown;
    }
    return message;
}

// The code is upper-cased first, so "ae" gives 9 just as "AE" does. A code outside the list, an
// empty one included, gives 10.
int expectedPhoneLength(const QString &countryCode)
{
    static const QStringList nine = { QStringLiteral("AE"), QStringLiteral("SA"), QStringLiteral("AU"),
        QStringLiteral("FR"), QStringLiteral("SG"), QStringLiteral("LK"), QStringLiteral("ZA") };
    return nine.contains(countryCode.toUpper()) ? 9 : 10;
}

// The region is trimmed and upper-cased before the lookup, so " bu " gives "MM". A region without
// a successor comes back in that tidied form, and an empty one stays empty, which byRegion tests
// for.
QString modernRegion(const QString &region)
{
    static const QHash<QString, QString> successors = {
        { QStringLiteral("BU"), QStringLiteral("MM") },
        { QStringLiteral("DD"), QStringLiteral("DE") },
        { QStringLiteral("FX"), QStringLiteral("FR") },
        { QStringLiteral("TP"), QStringLiteral("TL") },
        { QStringLiteral("YD"), QStringLiteral("YE") },
        { QStringLiteral("ZR"), QStringLiteral("CD") },
    };
    const QString upper = region.trimmed().toUpper();
    return successors.value(upper, upper);
}

namespace {

// The last resort of both initial-country functions. The hand-written record covers a failed table
// lookup, so the callers get a filled country in either case.
ui::Country india()
{
    if (auto c = ui::Countries::byCode(QStringLiteral("IN")))
        return *c;
    return ui::Country { QStringLiteral("IN"), QStringLiteral("India"), 91, QStringLiteral("🇮🇳") };
}

// Gives nothing for an empty region or one the country table does not know, which lets the callers
// move on to their next source.
std::optional<ui::Country> byRegion(const QString &localeRegion)
{
    const QString region = modernRegion(localeRegion);
    if (region.isEmpty())
        return std::nullopt;
    return ui::Countries::byCode(region);
}

} // namespace

// Takes the dial code first: " +44 " becomes "44" and then the number 44. An empty code, one that
// is no number, or one without a country falls through to the region, and from there to India.
ui::Country initialLoginCountry(const QString &dialCode, const QString &localeRegion)
{
    const QString code = QString(dialCode).remove(QLatin1Char('+')).trimmed();
    if (!code.isEmpty()) {
        bool ok = false;
        const int calling = code.toInt(&ok);
        // The conversion also fails for a number too large for an int, which is then treated like
        // other unusable text.
        if (ok) {
            if (auto c = ui::Countries::forCallingCode(calling))
                return *c;
        }
    }
    if (auto c = byRegion(localeRegion))
        return *c;
    return india();
}

// Reverses the order of initialLoginCountry: the dial code is looked at when the region yields no
// country.
ui::Country initialWorkspaceCountry(const QString &localeRegion, const QString &dialCode)
{
    if (auto c = byRegion(localeRegion))
        return *c;
    const QString code = QString(dialCode).remove(QLatin1Char('+')).trimmed();
    // Compared as text after the plus sign is removed, so "+971" selects AE. The calling code 1 is
    // shared by several countries and is resolved to US here. Codes outside these three leave
    // alpha2 empty and end at India.
    const QString alpha2 = code == QLatin1String("1") ? QStringLiteral("US")
        : code == QLatin1String("44")                 ? QStringLiteral("GB")
        : code == QLatin1String("971")                ? QStringLiteral("AE")
                                                      : QString();
    if (!alpha2.isEmpty()) {
        if (auto c = ui::Countries::byCode(alpha2))
            return *c;
    }
    return india();
}

ui::TextField *makeInput(const QString &objectName, const QString &label, ui::Icon icon, QWidget *parent)
{
    auto *field = new ui::TextField(objectName, label, parent);
    field->setLeadingIcon(icon);
    return field;
}

// --- Glow -------------------------------------------------------------------------------

Glow::Glow(const QColor &color, int diameter, QWidget *parent) : QWidget(parent), m_color(color)
{
    // Clicks go to the widget underneath, so a glow may overlap fields and buttons.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(diameter, diameter);
}

// The centre keeps the alpha of the given colour, unlike paintGlow, which sets its own. A caller
// who wants a soft glow therefore passes a colour that is already translucent.
void Glow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QRectF(rect()).center(), width() / 2.0);
    g.setColorAt(0, m_color);
    QColor clear = m_color;
    clear.setAlpha(0);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(rect());
}

// --- ArrowButton ------------------------------------------------------------------------

ArrowButton::ArrowButton(const QString &objectName, const QString &text, QWidget *parent)
    : ui::PrimaryButton(objectName, text, parent)
{
    // The button takes the width its layout offers; the 200 in sizeHint is a preferred width,
    // while the height stays at 52.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
}

QSize ArrowButton::sizeHint() const
{
    return QSize(200, 52);
}

void ArrowButton::paintEvent(QPaintEvent *event)
{
    // The busy look is left to the base class. This has to come before the painter below is
    // opened, since a widget must not have two active painters at once.
    if (isBusy()) {
        ui::PrimaryButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    // The half-pixel inset keeps the antialiased edge inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pressed is tested before hover, because the pointer is normally over the button while it is
    // held down.
    QColor fill = ui::Theme::color(isDown() ? ui::Token::PrimaryPressed
            : underMouse()                  ? ui::Token::PrimaryHover
                                            : ui::Token::Primary);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, ui::radius::Button, ui::radius::Button);
    const QFont f = ui::Theme::font(16, QFont::DemiBold);
    const QFontMetricsF fm(f);
    const qreal textW = fm.horizontalAdvance(text());
    const qreal arrow = 18, gap = 8;
    // Centres label, gap and arrow as one group. In a button 300 wide, a label of 82 makes a group
    // of 108, so the label starts at 96 and the arrow at 186.
    const qreal x = r.center().x() - (textW + gap + arrow) / 2;
    p.setFont(f);
    p.setPen(ui::Theme::color(ui::Token::OnPrimary));
    // The two spare pixels keep the last letter from being clipped when the measured width is
    // slightly short.
    p.drawText(QRectF(x, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // Forward arrow: a shaft and a head.
    const qreal ax = x + textW + gap, cy = r.center().y();
    QPen pen(ui::Theme::color(ui::Token::OnPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(ax + 2, cy), QPointF(ax + arrow - 2, cy));
    p.drawPolyline(QPolygonF(
        { QPointF(ax + arrow - 8, cy - 6), QPointF(ax + arrow - 2, cy), QPointF(ax + arrow - 8, cy + 6) }));
}

// --- GoogleButton -----------------------------------------------------------------------

GoogleButton::GoogleButton(const QString &objectName, QWidget *parent)
    : ui::KitButton(objectName, QStringLiteral("Continue with Google"), parent), m_spin(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    m_spin->setInterval(16);
    // Each tick adds 6 and wraps at 360, so a full turn takes 60 ticks of 16 ms, about one second.
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = std::fmod(m_angle + 6, 360);
        update();
    });
}

// A repeated call with the same state returns early and leaves the running timer alone. With
// animations switched off the timer does not start, and the arc is drawn standing still.
void GoogleButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && ui::Animation::enabled())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

QSize GoogleButton::sizeHint() const
{
    return QSize(200, 50);
}

// Refuses the hit while busy, so mouse presses do nothing although the button is not disabled.
bool GoogleButton::hitButton(const QPoint &pos) const
{
    return !m_busy && ui::KitButton::hitButton(pos);
}

void GoogleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    // The outline is 1.2 wide and reaches 0.6 to each side of its path, so an inset of 0.75 keeps
    // it within the widget.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(ui::Theme::color(ui::Token::Divider), 1.2));
    p.setBrush(
        hovered() && !m_busy ? ui::Theme::color(ui::Token::InputFill) : ui::Theme::color(ui::Token::Card));
    p.drawRoundedRect(r, ui::radius::Button, ui::radius::Button);
    // The spinner takes the place of mark and label; the frame painted above stays, and so does
    // the button's size.
    if (m_busy) {
        const qreal d = 20;
        ui::paintSpinnerArc(p, QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d), 2.2,
            ui::Theme::color(ui::Token::OnSurface), m_angle);
        return;
    }
    const QFont f = ui::Theme::font(15, QFont::DemiBold);
    const qreal textW = QFontMetricsF(f).horizontalAdvance(text());
    const qreal mark = 20, gap = 10;
    const qreal x = r.center().x() - (mark + gap + textW) / 2;
    paintGoogleMark(p, QRectF(x, r.center().y() - mark / 2, mark, mark));
    p.setFont(f);
    p.setPen(ui::Theme::color(ui::Token::OnSurface));
    p.drawText(
        QRectF(x + mark + gap, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- CountryButton ----------------------------------------------------------------------

CountryButton::CountryButton(const QString &objectName, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
    // A fixed policy makes the layout use exactly the width from sizeHint, so that sum has to
    // leave room for what paintEvent draws.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountryButton::setCountry(const ui::Country &country)
{
    m_country = country;
    // paintEvent does not draw this text; it draws flag and dial code separately from m_country,
    // each in its own font.
    setText(country.flag + QStringLiteral(" ") + country.dialCode());
    // Dial codes differ in width, so the layout must ask for sizeHint again or a longer code would
    // be squeezed.
    updateGeometry();
    update();
}

QSize CountryButton::sizeHint() const
{
    const QFontMetrics fm(ui::Theme::font(15, QFont::DemiBold));
    // Keep this in step with paintEvent. A dial code 30 wide gives 116: the flag starts at 12, the
    // code runs from 40 to 70, and the 18-pixel chevron sits from 88 to 106.
    return QSize(fm.horizontalAdvance(m_country.dialCode()) + 28 + 14 + 20 + 24, 52);
}

void CountryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintInputBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hasFocus() ? 1.0 : 0.0, false);
    qreal x = 12;
    p.setFont(ui::Theme::emojiFont(18));
    p.setPen(ui::Theme::color(ui::Token::OnSurface));
    p.drawText(QRectF(x, 0, 26, height()), Qt::AlignVCenter | Qt::AlignLeft, m_country.flag);
    x += 28;
    const QFont f = ui::Theme::font(15, QFont::DemiBold);
    const qreal w = QFontMetricsF(f).horizontalAdvance(m_country.dialCode());
    p.setFont(f);
    p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_country.dialCode());
    ui::paintIcon(p, QRectF(width() - 28, height() / 2.0 - 9, 18, 18), ui::Icon::ChevronDown,
        ui::Theme::color(ui::Token::Label));
}

// --- Logo and links ----------------------------------------------------------------------

QPixmap loadLogo()
{
    // A null pixmap results both when no file is found and when the file cannot be read as a
    // picture; makeLogo and glowingLogo then draw the icon.
    const QString file = AppAssets::locate(QStringLiteral("mylogo.png"));
    return file.isEmpty() ? QPixmap() : QPixmap(file);
}

// Tests by loading the picture, so a file that exists but cannot be decoded counts as unavailable.
bool logoAvailable()
{
    return !loadLogo().isNull();
}

// The two variants size themselves differently: the glowing one is a fixed square of height plus
// 40, the plain one fixes its height and leaves the width to the layout.
QWidget *makeLogo(int height, int fallbackIconSize, QWidget *parent, bool glow)
{
    if (glow)
        return glowingLogo(height, fallbackIconSize, parent);
    auto *logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap pm = loadLogo();
    if (!pm.isNull()) {
        // A logo of height 60 is scaled to 120 pixels and shown as 60 logical ones, which keeps it
        // sharp on dense screens.
        QPixmap scaled = pm.scaledToHeight(height * 2, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2);
        logo->setPixmap(scaled);
    } else {
        logo->setProperty("fallbackIcon", true);
        QPixmap icon
            = ui::iconPixmap(ui::Icon::Dumbbell, fallbackIconSize, ui::Theme::color(ui::Token::Primary), 2);
        logo->setPixmap(icon);
    }
    logo->setFixedHeight(height);
    return logo;
}

QAbstractButton *makeLink(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(ui::Theme::font(13, QFont::DemiBold));
    // The theme colour is written into the style sheet once, when the link is made.
    link->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(ui::Theme::css(ui::Token::Primary)));
    return link;
}

QAbstractButton *makeTextButton(
    const QString &objectName, const QString &text, ui::Token colour, QWidget *parent)
{
    QPushButton *button = ui::textButton(objectName, text, ui::Theme::color(colour), parent);
    button->setFont(ui::Theme::font(14, QFont::DemiBold));
    return button;
}

// --- OR divider ---------------------------------------------------------------------------

QWidget *orDivider(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("orDivider"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    // Makes a new line at each call, because a widget can occupy just one place in the layout.
    // Both lines expand equally and so keep the text in the middle.
    auto line = [row] {
        auto *l = new QFrame(row);
        l->setFixedHeight(1);
        l->setStyleSheet(
            QStringLiteral("background: %1; border: none;").arg(ui::Theme::css(ui::Token::Divider)));
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        return l;
    };
    auto *text = new QLabel(QStringLiteral("OR"), row);
    text->setFont(ui::Theme::font(12, QFont::DemiBold));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Hint)));
    layout->addWidget(line());
    layout->addWidget(text);
    layout->addWidget(line());
    return row;
}

// --- Google mark ---------------------------------------------------------------------------

void paintGoogleMark(QPainter &p, const QRectF &box)
{
    // The move and scaling below must not leak out: GoogleButton goes on to draw its label with
    // the same painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The mark is laid out on a grid of 24 units. In a box of 20 the scale is 20/24, so the ring's
    // stroke of 3.6 comes out 3 wide.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    // The four-colour "G": arcs of a ring and the bar into the centre.
    const QRectF ring(4, 4, 16, 16);
    const qreal w = 3.6;
    // Angles are given in degrees and multiplied by 16, the unit drawArc expects; they run
    // counter-clockwise from three o'clock. Flat caps let neighbouring colours meet without
    // overlapping.
    auto arc = [&](const QColor &c, int start, int span) {
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, start * 16, span * 16);
    };
    arc(QColor(0xEA, 0x43, 0x35), 40, 100); // red, top
    arc(QColor(0xFB, 0xBC, 0x05), 140, 80); // yellow, left
    arc(QColor(0x34, 0xA8, 0x53), 220, 100); // green, bottom
    // Each arc starts where the previous one ends: 40, 140, 220, 320 and finally 360. The stretch
    // from 0 to 40 stays empty and forms the opening of the letter.
    arc(QColor(0x42, 0x85, 0xF4), 320, 40); // blue, right
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x42, 0x85, 0xF4));
    // The bar runs from the centre at 12 to 21.8, the outer edge of the ring (20 plus half the
    // stroke), and is centred on the height of 12.
    p.drawRect(QRectF(12, 10.2, 9.8, 3.6));
    p.restore();
}

// --- The account pages' look ------------------------------------------------------------
AuthPage::AuthPage(const QString &objectName, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because the scroll area takes ownership in setWidget.
    auto *body = new QWidget;
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
    m_columnHost = new QWidget(body);
    m_columnHost->setMaximumWidth(420);
    m_column = new QVBoxLayout(m_columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ui::pad::L);
    // Centred by a space above the column that is measured when the page gets its size, not
    // when the column grows: a message appearing pushes what is below it down and leaves the
    // fields above where they are.
    auto *vcentre = new QVBoxLayout;
    m_vcentre = vcentre;
    // Stays at zero height until placeColumn measures the page; the stretch under the column takes
    // up whatever height remains.
    m_top = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    vcentre->addSpacerItem(m_top);
    vcentre->addWidget(m_columnHost);
    vcentre->addStretch(1);
    centring->addStretch(1);
    // The high stretch gives the column nearly all the width up to its maximum of 420; the two
    // equal side stretches share the rest and keep it centred.
    centring->addLayout(vcentre, 100);
    centring->addStretch(1);
    m_scroll->setWidget(body);
    ui::keepCentredBesideScrollBar(m_scroll);
    outer->addWidget(m_scroll);
}

void AuthPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}

// Measures again on showing, since content added through column() after the last resize changes
// the column's height.
void AuthPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeColumn();
}

// Puts half of the free height above the column: with 260 left after margins and content, the
// spacer becomes 130. When the content is taller than the view, the result is clamped to 0 and the
// page scrolls from its top.
void AuthPage::placeColumn()
{
    const int width = m_columnHost->width() > 0 ? m_columnHost->width() : m_columnHost->maximumWidth();
    // Wrapped labels need more height in a narrow column, so the plain size hint is used just when
    // the height does not depend on the width.
    const int columnHeight = m_columnHost->hasHeightForWidth() ? m_columnHost->heightForWidth(width)
                                                               : m_columnHost->sizeHint().height();
    const int free = m_scroll->viewport()->height() - 2 * ui::pad::Xl - columnHeight;
    const int top = qMax(0, free / 2);
    if (m_top->sizeHint().height() != top) {
        m_top->changeSize(0, top, QSizePolicy::Minimum, QSizePolicy::Fixed);
        // Changing a spacer does not notify its layout, so the cached sizes have to be dropped by
        // hand. The comparison above spares a new layout pass when nothing changed.
        m_vcentre->invalidate();
    }
}

// Returns before touching the column when motion is off, so it is simply shown in place.
void AuthPage::playEntry()
{
    if (!ui::motion::enabled())
        return;
    auto *effect = new QGraphicsOpacityEffect(m_columnHost);
    // Starts invisible, so the column does not flash at full opacity before the first step.
    effect->setOpacity(0.0);
    m_columnHost->setGraphicsEffect(effect);
    // The step function may run after the column is gone; the guarded pointer turns that into an
    // early return.
    QPointer<QWidget> host = m_columnHost;
    const int shift = qMax(1, int(m_columnHost->sizeHint().height() * 0.04));
    // The progress itself is linear, and fade and slide each apply their own curve to it. Halfway,
    // opacity is 0.75 and the slide is 0.875 done, so a shift of 20 leaves a top margin of 2 after
    // truncation.
    ui::motion::animate(this, "entry", 0.0, 1.0, 550, QEasingCurve::Linear, [host, shift](qreal t) {
        if (!host)
            return;
        const qreal fade = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
        const qreal slide = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        // The effect belongs to the host and is deleted when removed at the end, so it is fetched
        // afresh at each step instead of being captured.
        if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(host->graphicsEffect())) {
            e->setOpacity(fade);
            if (t >= 1.0)
                host->setGraphicsEffect(nullptr); // grabbing and painting stay plain afterwards
        }
        // The slide is a shrinking top margin, which moves the content without moving the host
        // within its layout.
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
    // Each centre lies 40 pixels inside its corner. The radii of 120 and 130 therefore carry the
    // glows 80 and 90 pixels past the page's edges.
    paintGlow(p, QPointF(40, height() - 40), 260, ui::Theme::color(ui::Token::AccentGradientEnd));
}

// Starts hidden and appears with the first non-empty message. The text label is named after the
// box with "Text" appended.
MessageBox::MessageBox(const QString &objectName, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_label(new QLabel(this))
{
    setObjectName(objectName);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::M, ui::pad::M);
    row->setSpacing(ui::pad::S);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    m_label->setObjectName(objectName + QStringLiteral("Text"));
    m_label->setWordWrap(true);
    // Shows markup characters in a message literally instead of letting the label interpret them
    // as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(ui::Theme::font(13));
    row->addWidget(m_label, 1);
    setVisible(false);
}

// Sets icon, text colour and frame colour together so that they agree. An empty text hides the
// box, which is how a page clears an earlier message.
void MessageBox::setMessage(const QString &text, bool success)
{
    m_success = success;
    const QColor c = ui::Theme::color(success ? ui::Token::Success : ui::Token::Error);
    m_icon->setPixmap(ui::iconPixmap(success ? ui::Icon::Check : ui::Icon::Error, 18, c));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
    m_label->setText(text);
    setVisible(!text.isEmpty());
    // The frame is painted from m_success, so it needs a repaint even if the text stays the same.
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
    ui::TextField *input = makeInput(objectName, label, ui::Icon::Lock, parent);
    input->setInputKind(ui::TextField::InputKind::Password);
    input->setTrailing(ui::TextField::Trailing::PasswordToggle);
    return input;
}

// The order decides which text appears: a password that is both too short and different from its
// confirmation reports the length. Length is counted in UTF-16 units, so a character outside the
// basic plane counts as two.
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
    // A plain QWidget does not paint a style sheet background without this attribute.
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector by object name keeps border and background off the widgets inside the card.
    // Renaming the card afterwards would lose its look.
    card->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 20px; border: 1px solid %3; }")
            .arg(objectName, ui::Theme::css(ui::Token::Card), ui::Theme::css(ui::Token::Divider)));
    // startCard casts the card's layout to QVBoxLayout, so the type made here must not change
    // without it.
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(ui::pad::Xl, ui::pad::Xl, ui::pad::Xl, ui::pad::Xl);
    column->setSpacing(ui::pad::M);
    return card;
}

// A diameter of 72 gives a picture of 144 real pixels, with an icon 36 wide placed 18 from each
// edge. The disc uses the icon's colour at 16 % opacity.
QLabel *iconDisc(ui::Icon icon, const QColor &color, int diameter, QWidget *parent)
{
    QPixmap pm(diameter * 2, diameter * 2);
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
    // Wrapping makes the label's height depend on its width, which placeColumn allows for when it
    // measures the column.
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

QWidget *startCard(const QString &objectName, ui::Icon icon, const QString &titleText, const QString &line)
{
    // The card has no parent yet; the caller has to put it into a layout or give it one. The
    // labels added below become the card's children through its layout.
    QWidget *card = formCard(objectName);
    auto *form = static_cast<QVBoxLayout *>(card->layout());
    form->setSpacing(ui::pad::L);
    form->addWidget(iconDisc(icon, ui::Theme::color(ui::Token::Primary)), 0, Qt::AlignHCenter);
    form->addWidget(title(titleText, 22));
    if (!line.isEmpty())
        form->addWidget(subtitle(line));
    return card;
}

} // namespace auth
