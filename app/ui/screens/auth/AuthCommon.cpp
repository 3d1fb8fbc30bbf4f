/*
 * Helpers shared by the sign-in style screens: text checks and mappings, the choice of a starting
 * country, and small custom-painted widgets. The country choosers go through the same steps, from
 * a dial code or locale region to a country table lookup, and end in one fixed fallback, so they
 * return a country for any input. The widgets draw themselves from theme colours and keep just the
 * state their painting needs, so each setter stores its value and then asks for a repaint or a new
 * height. Logos and vector marks are rendered at twice their logical size to stay sharp on dense
 * displays.
 */
#include "AuthCommon.h"

#include "ui/anim/Animation.h"
#include "ui/controls/Icons.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QTimer>

namespace auth {

bool isValidEmail(const QString &text)
{
    // \w spelled out: ASCII letters, digits and "_" only; \z so a trailing line break fails.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.-]+@([A-Za-z0-9_-]+\\.)+[A-Za-z0-9_-]{2,4}\\z"));
    return pattern.match(text).hasMatch();
}

// Turns a sign-in error into wording for the user by looking for known phrases inside it.
QString mapAuthError(const QString &message)
{
    // The phrases must be lower case, because they are searched for in a lowered copy of the
    // message. The list is walked in order and the first hit wins, so a more specific phrase has
    // to stand before a broader one.
    static const QList<QPair<QString, QString>> table = {
        { QStringLiteral("invalid login credentials"), QStringLiteral("Incorrect email or password.") },
        { QStringLiteral("invalid_credentials"), QStringLiteral("Incorrect email or password.") },
        { QStringLiteral("email not confirmed"),
          QStringLiteral("Please verify your email address before signing in.") },
        { QStringLiteral("not_confirmed"), QStringLiteral("Please verify your email address before signing in.") },
        { QStringLiteral("invalid email"), QStringLiteral("Please enter a valid email address.") },
    };
    const QString lower = message.toLower();
    for (const auto &[phrase, shown] : table) {
        if (lower.contains(phrase))
            return shown;
    }
    // An unknown message is returned as it came, with its original letter case, not the lowered
    // copy.
    return message;
}

// Digits expected in a national number for a two-letter country code, in either letter case. A
// code outside the list, the empty one included, gives 10.
int expectedPhoneLength(const QString &countryCode)
{
    static const QStringList nine = { QStringLiteral("AE"), QStringLiteral("SA"), QStringLiteral("AU"),
        QStringLiteral("FR"), QStringLiteral("SG"), QStringLiteral("LK"), QStringLiteral("ZA") };
    return nine.contains(countryCode.toUpper()) ? 9 : 10;
}

// Replaces withdrawn two-letter region codes with their present ones, after trimming and
// upper-casing. " dd " becomes "DE", while "fr" is not in the table and comes back as "FR". Empty
// input stays empty, which byRegion relies on.
QString modernRegion(const QString &region)
{
    static const QHash<QString, QString> successors = {
        { QStringLiteral("BU"), QStringLiteral("MM") }, { QStringLiteral("DD"), QStringLiteral("DE") },
        { QStringLiteral("FX"), QStringLiteral("FR") }, { QStringLiteral("TP"), QStringLiteral("TL") },
        { QStringLiteral("YD"), QStringLiteral("YE") }, { QStringLiteral("ZR"), QStringLiteral("CD") },
    };
    const QString upper = region.trimmed().toUpper();
    return successors.value(upper, upper);
}

namespace {

// Last resort of both country choosers. The literal entry means a country is returned even when
// the table lookup finds none.
ui::Country india()
{
    if (auto c = ui::Countries::byCode(QStringLiteral("IN")))
        return *c;
    return ui::Country { QStringLiteral("IN"), QStringLiteral("India"), 91, QStringLiteral("🇮🇳") };
}

// Gives no country for an empty region or one the table does not hold, so that the callers can
// move on to their next source.
std::optional<ui::Country> byRegion(const QString &localeRegion)
{
    const QString region = modernRegion(localeRegion);
    if (region.isEmpty())
        return std::nullopt;
    return ui::Countries::byCode(region);
}

} // namespace

// Tries the dial code first, then the locale region, then India. "+91" loses its plus sign and is
// looked up as the number 91. Text that is not a whole number, such as "1-242", or a number
// without a country falls through to the region.
ui::Country initialLoginCountry(const QString &dialCode, const QString &localeRegion)
{
    const QString code = QString(dialCode).remove(QLatin1Char('+')).trimmed();
    if (!code.isEmpty()) {
        bool ok = false;
        const int calling = code.toInt(&ok);
        if (ok) {
            if (auto c = ui::Countries::forCallingCode(calling))
                return *c;
        }
    }
    if (auto c = byRegion(localeRegion))
        return *c;
    return india();
}

// Uses the opposite order to initialLoginCountry: the locale region wins and the dial code is
// consulted just when the region gives nothing.
ui::Country initialWorkspaceCountry(const QString &localeRegion, const QString &dialCode)
{
    if (auto c = byRegion(localeRegion))
        return *c;
    const QString code = QString(dialCode).remove(QLatin1Char('+')).trimmed();
    // Three dial codes are recognised here, each tied to one country, so "+1" means US. Any other
    // code leaves alpha2 empty and ends at India.
    const QString alpha2 = code == QLatin1String("1")     ? QStringLiteral("US")
                           : code == QLatin1String("44")  ? QStringLiteral("GB")
                           : code == QLatin1String("971") ? QStringLiteral("AE")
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

// --- ErrorBanner ----------------------------------------------------------------------

ErrorBanner::ErrorBanner(const QString &objectName, QWidget *parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
{
    setObjectName(objectName);
    m_text->setObjectName(objectName + QStringLiteral("Text"));
    m_text->setWordWrap(true);
    // Plain text keeps markup characters in a message from being interpreted as rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(ui::Theme::font(13));
    m_text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::Theme::css(ui::Token::Error)));
    auto *row = new QHBoxLayout(this);
    // The left margin of 40 leaves room for the icon that paintEvent draws from x 12 to 30. These
    // margins are repeated as sums in sizeHint, so both must change together.
    row->setContentsMargins(40, 10, 12, 10);
    row->addWidget(m_text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The banner starts collapsed and hidden, and setMessage opens it.
    setMaximumHeight(0);
    hide();
}

// The label's wrapped height decides the banner's height. 52 is the side margins, 40 + 12, and 20
// the top and bottom ones: a banner 320 wide measures its text at 268. The floor of 200 keeps the
// measurement usable before the layout has given the widget a width.
QSize ErrorBanner::sizeHint() const
{
    const int w = qMax(200, width());
    return QSize(w, m_text->heightForWidth(w - 52) + 20);
}

// An empty message closes the banner, a first message opens it with an animation, and a message
// replacing another one resizes it at once.
void ErrorBanner::setMessage(const QString &message)
{
    const bool wasShown = !m_message.isEmpty();
    m_message = message;
    if (message.isEmpty()) {
        if (!wasShown)
            return;
        // Collapsing starts from the current height, so a banner that is still opening does not
        // jump. The label keeps the old text while it shrinks.
        auto *anim = ui::Animation::height(this, height(), 0, 220, QEasingCurve::OutCubic);
        ui::Animation::whenFinished(anim, this, [this] {
            // A new message may arrive while the banner is closing. Checking m_message again keeps
            // this late callback from hiding it.
            if (m_message.isEmpty())
                hide();
        });
        return;
    }
    // The text must be set before sizeHint is asked, since the target height is measured from the
    // label.
    m_text->setText(message);
    show();
    const int target = sizeHint().height();
    if (wasShown) {
        setFixedHeight(target);
        return;
    }
    ui::Animation::height(this, 0, target, 220, QEasingCurve::OutCubic);
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor red = ui::Theme::color(ui::Token::Error);
    QColor fill = red;
    fill.setAlphaF(0.10);
    red.setAlphaF(0.55);
    p.setPen(QPen(red, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // The icon is left out until the opening banner can hold its 18 pixels. At height 20 it sits
    // at y 1, at 30 at y 6, and from 38 on it stays at y 10, level with the first text line.
    if (height() >= 20)
        ui::paintIcon(p, QRectF(12, qMin(10.0, height() / 2.0 - 9), 18, 18), ui::Icon::Error,
                      ui::Theme::color(ui::Token::Error));
}

// --- Glow -------------------------------------------------------------------------------

Glow::Glow(const QColor &color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    // The glow is decoration: mouse events pass through to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(diameter, diameter);
}

void Glow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QRectF(rect()).center(), width() / 2.0);
    g.setColorAt(0, m_color);
    // The gradient ends in the same colour at zero alpha, so the hue holds and just the opacity
    // falls towards the rim.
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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
}

QSize ArrowButton::sizeHint() const
{
    return QSize(200, 52);
}

// Paints the label and arrow as one centred group. The busy state is left to the base class.
void ArrowButton::paintEvent(QPaintEvent *event)
{
    if (isBusy()) {
        ui::PrimaryButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = ui::Theme::color(isDown() ? ui::Token::PrimaryPressed
                                   : underMouse() ? ui::Token::PrimaryHover
                                                  : ui::Token::Primary);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, ui::radius::Button, ui::radius::Button);
    const QFont f = ui::Theme::font(16, QFont::DemiBold);
    const QFontMetricsF fm(f);
    const qreal textW = fm.horizontalAdvance(text());
    const qreal arrow = 18, gap = 8;
    // With a 200 wide button and text 100 wide, the group is 100 + 8 + 18 = 126, so the text
    // starts at 37 and the arrow's box at 145.
    const qreal x = r.center().x() - (textW + gap + arrow) / 2;
    p.setFont(f);
    p.setPen(ui::Theme::color(ui::Token::OnPrimary));
    // The 2 extra pixels keep rounding of the measured width from clipping the last letter.
    p.drawText(QRectF(x, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    // Forward arrow: a shaft and a head.
    const qreal ax = x + textW + gap, cy = r.center().y();
    QPen pen(ui::Theme::color(ui::Token::OnPrimary), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(ax + 2, cy), QPointF(ax + arrow - 2, cy));
    p.drawPolyline(QPolygonF({ QPointF(ax + arrow - 8, cy - 6), QPointF(ax + arrow - 2, cy), QPointF(ax + arrow - 8, cy + 6) }));
}

// --- GoogleButton -----------------------------------------------------------------------

GoogleButton::GoogleButton(const QString &objectName, QWidget *parent)
    : ui::KitButton(objectName, QStringLiteral("Continue with Google"), parent)
    , m_spin(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 6 degrees per 16 ms tick makes a full turn in 60 ticks, a little under a second. The
        // modulo keeps the angle below 360.
        m_angle = std::fmod(m_angle + 6, 360);
        update();
    });
}

void GoogleButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // With animations turned off the timer stays stopped, and the busy button shows a still arc.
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

// While busy no point counts as a hit, so mouse presses do not trigger the button although it
// stays enabled.
bool GoogleButton::hitButton(const QPoint &pos) const
{
    return !m_busy && ui::KitButton::hitButton(pos);
}

void GoogleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    p.setPen(QPen(ui::Theme::color(ui::Token::Divider), 1.2));
    p.setBrush(hovered() && !m_busy ? ui::Theme::color(ui::Token::InputFill) : ui::Theme::color(ui::Token::Card));
    p.drawRoundedRect(r, ui::radius::Button, ui::radius::Button);
    // The busy arc takes the place of both the mark and the label, at the centre of an unchanged
    // frame.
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
    // The Google mark has its own fixed colours, so the colour argument is unused and passed
    // empty.
    paintMark(p, QRectF(x, r.center().y() - mark / 2, mark, mark), Mark::Google, QColor());
    p.setFont(f);
    p.setPen(ui::Theme::color(ui::Token::OnSurface));
    p.drawText(QRectF(x + mark + gap, r.top(), textW + 2, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// --- CountryButton ----------------------------------------------------------------------

CountryButton::CountryButton(const QString &objectName, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountryButton::setCountry(const ui::Country &country)
{
    m_country = country;
    setText(country.flag + QStringLiteral(" ") + country.dialCode());
    // The width hint depends on the dial code and the size policy is fixed, so the layout has to
    // be told to ask again.
    updateGeometry();
    update();
}

// The constants add up to 86 and must match the positions in paintEvent. The dial code starts at
// 12 + 28 = 40 and the chevron 28 before the right edge, which leaves 18 pixels between them.
QSize CountryButton::sizeHint() const
{
    const QFontMetrics fm(ui::Theme::font(15, QFont::DemiBold));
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
    QStringList folders;
    const QString env = qEnvironmentVariable("KARVELLO_ASSETS");
    if (!env.isEmpty())
        folders << env;
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets")
            << QCoreApplication::applicationDirPath() + QStringLiteral("/../data/assets");
    for (const QString &folder : folders) {
        QPixmap pm(folder + QStringLiteral("/mylogo.png"));
        if (!pm.isNull())
            return pm;
    }
    return {};
}

bool logoAvailable()
{
    return !loadLogo().isNull();
}

QWidget *makeLogo(int height, int fallbackIconSize, QWidget *parent)
{
    auto *logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap pm = loadLogo();
    if (!pm.isNull()) {
        // Twice the pixels with a pixel ratio of 2 gives the requested logical height: for 60, the
        // image is 120 pixels high and shown as 60.
        QPixmap scaled = pm.scaledToHeight(height * 2, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2);
        logo->setPixmap(scaled);
    } else {
        // Marks the label as showing the substitute icon, so that other code can tell it from the
        // real logo.
        logo->setProperty("fallbackIcon", true);
        QPixmap icon = ui::iconPixmap(ui::Icon::Dumbbell, fallbackIconSize, ui::Theme::color(ui::Token::Primary), 2);
        logo->setPixmap(icon);
    }
    logo->setFixedHeight(height);
    return logo;
}

// A flat button styled as a link. The colour is put into the style sheet at creation, unlike the
// painted widgets here, which read the theme at each paint.
QAbstractButton *makeLink(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(ui::Theme::font(13, QFont::DemiBold));
    link->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 2px; }"
                                       "QPushButton:hover { text-decoration: underline; }")
                            .arg(ui::Theme::css(ui::Token::Primary)));
    return link;
}

QAbstractButton *makeTextButton(const QString &objectName, const QString &text, ui::Token colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(ui::Theme::font(14, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 10px 16px; }"
                                         "QPushButton:hover { background: %2; border-radius: 12px; }")
                              .arg(ui::Theme::css(colour), ui::Theme::css(ui::Token::Overlay)));
    return button;
}

// --- OR divider ---------------------------------------------------------------------------

QWidget *orDivider(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("orDivider"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    // Each call builds a new line, because one widget cannot sit in two places of a layout. Both
    // lines expand, so they share the width left by the text equally and keep it centred.
    auto line = [row] {
        auto *l = new QFrame(row);
        l->setFixedHeight(1);
        l->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ui::Theme::css(ui::Token::Divider)));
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

// --- Marks --------------------------------------------------------------------------------

void paintMark(QPainter &p, const QRectF &box, Mark mark, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    switch (mark) {
    case Mark::Info: {
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 1.3, 1.3);
        break;
    }
    case Mark::Shield: {
        QPainterPath path;
        // The outline is symmetric about x = 12, so a change to a point on one side needs its
        // mirror on the other.
        path.moveTo(12, 2.5);
        path.lineTo(20, 5.5);
        path.lineTo(20, 11.5);
        path.cubicTo(20, 16.5, 16.5, 20, 12, 21.5);
        path.cubicTo(7.5, 20, 4, 16.5, 4, 11.5);
        path.lineTo(4, 5.5);
        path.closeSubpath();
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({ QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5) }));
        break;
    }
    case Mark::Google: {
        // The four-colour "G": arcs of a ring and the bar into the centre.
        const QRectF ring(4, 4, 16, 16);
        const qreal w = 3.6;
        // Angles are given in degrees and multiplied by 16, the unit drawArc expects, and run
        // counter-clockwise from three o'clock. The spans 100 + 80 + 100 + 40 cover 40 to 360
        // degrees, and the missing 40 form the opening of the letter. Flat caps let the colours
        // meet without overlapping.
        auto arc = [&](const QColor &c, int start, int span) {
            p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
            p.drawArc(ring, start * 16, span * 16);
        };
        arc(QColor(0xEA, 0x43, 0x35), 40, 100);  // red, top
        arc(QColor(0xFB, 0xBC, 0x05), 140, 80);  // yellow, left
        arc(QColor(0x34, 0xA8, 0x53), 220, 100); // green, bottom
        arc(QColor(0x42, 0x85, 0xF4), 320, 40);  // blue, right
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x42, 0x85, 0xF4));
        // The bar is as thick as the ring's stroke, centred on y = 12, and reaches x = 21.8, the
        // ring's outer edge at 20 plus half of 3.6.
        p.drawRect(QRectF(12, 10.2, 9.8, 3.6));
        break;
    }
    }
    p.restore();
}

QPixmap markPixmap(Mark mark, int size, const QColor &color)
{
    QPixmap pm(size * 2, size * 2);
    // The ratio is set before the painter is created, so painting uses logical units: for size 20
    // the mark is drawn in a 20 by 20 box and fills all 40 by 40 pixels.
    pm.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, so it is cleared before the mark is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintMark(p, QRectF(0, 0, size, size), mark, color);
    return pm;
}

} // namespace auth
