/*
 * Draws the small display parts of a page with QPainter: raised cards, list rows, badges, progress
 * rings and spinners. Setters store a value and ask for a repaint, and the paint handlers work
 * from that state, taking fonts and several colours from the theme as they paint. Cards and rows
 * turn a left-button release inside them into clicked(), but only once made clickable. The free
 * functions at the end serve layouts whose content comes and goes: emptyLayout() clears one, the
 * caller fills it again, and showAddedNow() then shows the new widgets.
 */
#include "ui/controls/Display.h"

#include "ui/controls/DataLabel.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Painting.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ui {

namespace {
// Room in pixels for the shadow around the surface. With 6 the contents margins are 6 left, 4 top,
// 6 right and 8 bottom, leaving more room below than above. paintEvent() insets the surface by the
// same amounts, so the two must change together.
constexpr int kShadow = 6;
}

// The fill is read from the theme once, here; a later theme reaches it through setColor(), while
// the shadow and the hover wash are looked up at each paint.
Card::Card(const QString &objectName, QWidget *parent) : QWidget(parent), m_color(Theme::color(Token::Card))
{
    setObjectName(objectName);
    setAttribute(Qt::WA_Hover);
    setContentsMargins(kShadow, kShadow - 2, kShadow, kShadow + 2);
}

void Card::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void Card::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Card::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(kShadow, kShadow - 2, -kShadow, -kShadow - 2);
    paintSoftShadow(
        p, r, radius::Card, kShadow, Theme::color(Token::CardShadow), 3.0, m_color.alpha() == 255);
    p.setPen(m_border.isValid() ? QPen(m_border, 1.3) : Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(r, radius::Card, radius::Card);
    // WA_Hover, set in the constructor, makes Qt repaint as the pointer enters and leaves; without
    // it the wash would not follow the pointer.
    if (m_clickable && underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::color(Token::Overlay));
        p.drawRoundedRect(r, radius::Card, radius::Card);
    }
}

void Card::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is checked because the widget pressed also gets the release when the pointer
    // has left it: dragging off the card cancels the click. Returning without the base handler
    // keeps the event accepted, so it does not go on to the parent.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------

namespace {

// The square that setLeadingIcon() puts at the start of a row; its fixed size lines up the titles
// of rows that use it.
class IconBox : public QWidget
{
public:
    IconBox(Icon icon, const QColor &color, QWidget *parent) : QWidget(parent), m_icon(icon), m_color(color)
    {
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), m_icon, m_color);
    }

private:
    Icon m_icon;
    QColor m_color;
};

} // namespace

ListTile::ListTile(const QString &objectName, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)),
      // A row's title and subtitle show what the list holds (a name, a note): they stay inside
      // the row however long they are.
      m_title(new DataLabel(title, DataLabel::Fit::Elide, this)),
      m_subtitle(new DataLabel(subtitle, DataLabel::Fit::Elide, this))
{
    setObjectName(objectName);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setContentsMargins(pad::L, pad::S, pad::L, pad::S);
    m_row->setSpacing(pad::L);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title->setObjectName(objectName + QStringLiteral("Title"));
    m_title->setFont(Theme::font(15, QFont::Medium));
    m_subtitle->setObjectName(objectName + QStringLiteral("Subtitle"));
    m_subtitle->setFont(Theme::font(13));
    m_subtitle->setProperty("kind", QStringLiteral("secondary"));
    // A hidden label takes no room in the layout, so a row without a subtitle has its title alone
    // in the middle of its height.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The texts hold the only stretch in the row, so they take the width left over and push the
    // trailing widget to the far end.
    m_row->addLayout(texts, 1);
}

void ListTile::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString ListTile::title() const
{
    return m_title->text();
}

void ListTile::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void ListTile::setLeadingIcon(Icon icon, const QColor &color)
{
    setLeading(new IconBox(icon, color.isValid() ? color : Theme::color(Token::Label), this));
}

// The tile owns the widget and deletes the one before it at once, so callers must not keep a
// pointer to that one. Null just clears the place. Inserting at index 0 puts it before the texts
// even when a trailing widget is already there.
void ListTile::setLeading(QWidget *widget)
{
    delete m_leading;
    m_leading = widget;
    if (widget) {
        m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
    }
}

void ListTile::setTrailing(QWidget *widget)
{
    delete m_trailing;
    m_trailing = widget;
    if (widget) {
        m_row->addWidget(widget, 0, Qt::AlignVCenter);
    }
}

// Each call makes a new label, and setTrailing() deletes the previous trailing widget, whatever it
// was.
void ListTile::setTrailingText(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(objectName() + QStringLiteral("Trailing"));
    label->setProperty("kind", QStringLiteral("secondary"));
    label->setFont(Theme::font(13));
    setTrailing(label);
}

void ListTile::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
}

// The vertical policy is Fixed, so this hint is the row's height: at least pad::TileHeight, more
// when the content needs it.
QSize ListTile::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), qMax(pad::TileHeight, QWidget::sizeHint().height()));
}

void ListTile::paintEvent(QPaintEvent *)
{
    // Keyboard focus shows the same wash as the pointer, so a row reached with Tab can be seen.
    if (!m_clickable || (!underMouse() && !hasFocus())) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(Token::Overlay));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

void ListTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ListTile::keyPressEvent(QKeyEvent *event)
{
    if (m_clickable
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
            || event->key() == Qt::Key_Space)) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------

Badge::Badge(const QString &objectName, const QString &text, Token color, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(Theme::color(color))
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge::setText(const QString &text)
{
    m_text = text;
    // The size policy is Fixed, so the layout must be told that the hint has changed or the new
    // text would keep the old width.
    updateGeometry();
    update();
}

// 99 shows as "99" and 100 as "99+". A negative count hides the badge just as 0 does.
void Badge::setCount(int count)
{
    setText(count > 99 ? QStringLiteral("99+") : QString::number(count));
    setVisible(count > 0);
}

void Badge::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Badge::setTinted(bool tinted)
{
    m_tinted = tinted;
    update();
}

// 7 pixels on each side of the text, but no narrower than high: a digit 6 wide gives 20 by 20,
// which the rounding in paintEvent() turns into a circle.
QSize Badge::sizeHint() const
{
    const QFontMetrics fm(Theme::font(11, QFont::Bold));
    return QSize(qMax(20, fm.horizontalAdvance(m_text) + 14), 20);
}

void Badge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_color;
    if (m_tinted) {
        fill.setAlphaF(0.18);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(Theme::font(11, QFont::Bold));
    p.setPen(m_tinted ? m_color : Theme::color(Token::OnPrimary));
    p.drawText(r, Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------------------------------

ProgressRing::ProgressRing(const QString &objectName, int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_color(Theme::color(Token::Primary))
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressRing::setValue(qreal percent)
{
    // NaN is caught first because it has no order to clamp by, and percentText() could not turn it
    // into an int.
    m_value = std::isnan(percent) ? 0.0 : qBound(0.0, percent, 100.0);
    update();
}

// Rounded down so that 99.9 reads "99%" and 100% appears only when the value is complete.
QString ProgressRing::percentText() const
{
    return QString::number(int(std::floor(m_value))) + QStringLiteral("%");
}

void ProgressRing::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize ProgressRing::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = qMin(width(), height());
    // A pen is centred on its path, so the box is inset by half the stroke to keep the ring inside
    // the widget: diameter 120 with stroke 6 gives a box of 114 starting at 3.
    const QRectF box(
        (width() - d) / 2 + m_stroke / 2, (height() - d) / 2 + m_stroke / 2, d - m_stroke, d - m_stroke);
    p.setPen(QPen(Theme::color(Token::Divider), m_stroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    if (m_value > 0) {
        p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, from three o'clock and counterclockwise. The
        // start at 90 * 16 is therefore the top and the negative span runs clockwise: 25% is
        // -1440, a quarter turn.
        p.drawArc(box, 90 * 16, -int(std::round(m_value / 100.0 * 360 * 16)));
    }
    p.setFont(Theme::font(qMax(12, int(d / 5)), QFont::DemiBold));
    p.setPen(Theme::color(Token::OnSurface));
    p.drawText(QRectF(rect()), Qt::AlignCenter, percentText());
}

// ---------------------------------------------------------------------------------------

Spinner::Spinner(const QString &objectName, int diameter, qreal stroke, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(stroke), m_color(Theme::color(Token::Primary))
{
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // At one step every 16 ms a full turn takes duration::Spinner milliseconds. The step is
        // fixed rather than measured, so late ticks slow the turning instead of making it jump;
        // fmod keeps the angle below 360.
        m_angle = std::fmod(m_angle + 360.0 * 16 / duration::Spinner, 360.0);
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

// With animation off the timer is not started and the arc is painted standing still.
void Spinner::showEvent(QShowEvent *event)
{
    if (motion::enabled()) {
        m_timer.start();
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal d = qMin(width(), height());
    paintSpinnerArc(p, QRectF((width() - d) / 2, (height() - d) / 2, d, d), m_stroke, m_color, m_angle);
}

void keepSpaceWhenHidden(QWidget *widget)
{
    // sizePolicy() returns a copy, so the changed policy has to be set back on the widget.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// Takes items from the front until none is left. Inner layouts are emptied first and then deleted
// as items themselves, while `layout` stays for reuse. Widgets are deleted at once, not later, so
// do not call this from a signal or event handler of a widget inside.
void emptyLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            emptyLayout(inner);
        delete item->widget();
        delete item;
    }
}

void showAddedNow(QLayout *layout)
{
    const QWidget *holder = layout->parentWidget();
    if (!holder || !holder->isVisible())
        return; // they show with it
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Inner layouts are walked too, since their widgets are children of the same holder and
        // just as new.
        if (QLayout *inner = item->layout())
            showAddedNow(inner);
        QWidget *w = item->widget();
        // Hidden only because it is new, not hidden by the screen.
        if (w && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
    }
}

} // namespace ui
