/*
 * Draws the dashboard's boxes, banners and title by hand, with ordinary labels laid over the
 * painted ground. Constructors build the labels from the texts and colours passed in, and later
 * calls such as setValue or setCount only change label text. The labels ignore the mouse, so a
 * click lands on the box beneath, which emits tapped when the button is let go. The moving views
 * share one engine: Breathing stores a new phase, asks for a repaint and calls phaseChanged, and
 * each paintEvent works its gradient out from that phase. WelcomeBlock also rereads AdminStore on
 * each session change and on each resize.
 */
#include "DashboardParts.h"

#include "data/store_admin.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Motion.h"
#include "ui/theme/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace dashboard_parts {

namespace {

// The pixmap is made at the parent's device pixel ratio so that it stays sharp on dense screens.
// The ratio is read from the parent directly, so the parent must not be null.
QLabel *iconLabel(ui::Icon icon, int size, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(ui::iconPixmap(icon, size, color, parent->devicePixelRatioF()));
    l->setFixedSize(size, size);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

// Moves each channel, alpha included, from a towards b in a straight line: t = 0 gives a and t = 1
// gives b. A red of 0x60 (96) mixed with white at 0.2 becomes 96 + 159 * 0.2, about 128. Keep t
// within 0 to 1, because fromRgbF expects channels in that range.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t),
        float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// --- Grid ------------------------------------------------------------------------------

NeonGrid::NeonGrid(const QList<QWidget *> &cells, QWidget *parent) : QWidget(parent), m_cells(cells)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    // The grid becomes the parent of the cells, so Qt deletes them along with it.
    for (QWidget *cell : std::as_const(m_cells))
        cell->setParent(this);
    // Puts the cells into the layout before any resize arrives. The first resizeEvent then picks
    // the column count that suits the real width.
    place(2);
}

void NeonGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(columnsFor(width()));
}

// Lays the cells out row by row from their index. Cell 5 goes to row 1, column 1 with four
// columns, and to row 2, column 1 with two.
void NeonGrid::place(int columns)
{
    // Resizes come in quick succession while a window is dragged, and the cells move only when the
    // count changes, for example between widths 599 and 600. The starting value 0 lets the
    // constructor's call through.
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Only the layout lets go of the cells here; they remain children of the grid and are added
    // again below.
    for (QWidget *cell : std::as_const(m_cells))
        m_grid->removeWidget(cell);
    // All four stretches are set, not just those in use. Going from four columns to two would
    // otherwise leave the empty third and fourth columns claiming half the width.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    for (int i = 0; i < m_cells.size(); ++i)
        m_grid->addWidget(m_cells.at(i), i / columns, i % columns);
}

// --- Gradient boxes --------------------------------------------------------------------

GradientBox::GradientBox(const QString &objectName, QColor from, QColor to, int height, QWidget *parent)
    : QWidget(parent), m_from(from), m_to(to)
{
    setObjectName(objectName);
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(60);
}

void GradientBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is 1.2 wide and centred on the path, so it reaches 0.6 outside it. The inset of
    // one pixel keeps it from being cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 18, 18);
    p.fillPath(path, ui::Theme::color(ui::Token::Card));
    QLinearGradient g(box.topLeft(), box.bottomRight());
    // Works on copies, so the stored colours keep their own alpha for the next paint. At 35 % the
    // card colour filled in before still shows through.
    QColor a = m_from, b = m_to;
    a.setAlphaF(0.35f);
    b.setAlphaF(0.35f);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillPath(path, g);
    QColor glow = m_to;
    glow.setAlphaF(0.55f);
    p.setPen(QPen(glow, 1.2));
    p.drawPath(path);
}

// The tap counts on release, and only inside the box, so dragging off before letting go cancels
// it.
void GradientBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

StatCard::StatCard(const QString &objectName, const QString &labelText, ui::Icon icon, QColor from, QColor to,
    QWidget *parent)
    : GradientBox(objectName, from, to, 120, parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    column->addWidget(iconLabel(icon, 32, to, this));
    // A large amount in a narrow card is drawn smaller rather than with figures cut off.
    m_value = dataLabel(objectName + QStringLiteral("Value"), QStringLiteral("0"), 24, QFont::Bold,
        QStringLiteral("white"), this);
    // The cast holds because dataLabel creates a ui::DataLabel in every case. If that changes,
    // this line must change with it. Shrink replaces the Elide mode that dataLabel starts with.
    static_cast<ui::DataLabel *>(m_value)->setFit(ui::DataLabel::Fit::Shrink);
    column->addWidget(m_value);
    auto *caption = textLabel(
        objectName + QStringLiteral("Label"), labelText, 13, QFont::Medium, QStringLiteral("white"), this);
    // A new style sheet replaces the one set by textLabel as a whole, so the transparent
    // background has to be repeated here.
    caption->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,200);"));
    column->addWidget(caption);
    column->addStretch(1);
}

void StatCard::setValue(const QString &value)
{
    m_value->setText(value);
}

QString StatCard::value() const
{
    return m_value->text();
}

TodayTile::TodayTile(
    const QString &objectName, const QString &labelText, QColor from, QColor to, QWidget *parent)
    : GradientBox(objectName, from, to, 95, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // The icon follows from the visible label text, so rewording or translating a label can change
    // its icon.
    row->addWidget(iconLabel(iconFor(labelText), 28, to, this), 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    m_count = textLabel(objectName + QStringLiteral("Count"), QStringLiteral("0"), 22, QFont::Bold,
        QStringLiteral("white"), this);
    column->addWidget(m_count);
    auto *name = textLabel(
        objectName + QStringLiteral("Label"), labelText, 13, QFont::DemiBold, QStringLiteral("white"), this);
    name->setWordWrap(true);
    // Leaves room for a label wrapped onto two lines and no more, since the tile's height is
    // fixed.
    name->setMaximumHeight(QFontMetrics(name->font()).lineSpacing() * 2);
    column->addWidget(name);
    auto *today = textLabel(objectName + QStringLiteral("Today"), QStringLiteral("Today"), 11, QFont::Normal,
        QStringLiteral("white"), this);
    today->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,160);"));
    column->addWidget(today);
    row->addLayout(column, 1);
}

void TodayTile::setCount(qint64 count)
{
    m_count->setText(QString::number(count));
}

QString TodayTile::countText() const
{
    return m_count->text();
}

// Compares the whole label regardless of case: "Due Paid" matches, while a label with extra words
// or spaces falls through to Info.
ui::Icon TodayTile::iconFor(const QString &labelText)
{
    const QString key = labelText.toLower();
    if (key == QLatin1String("admission"))
        return ui::Icon::PersonAdd;
    if (key == QLatin1String("renewal"))
        return ui::Icon::Refresh;
    if (key == QLatin1String("enquiry"))
        return ui::Icon::Mail;
    if (key == QLatin1String("due paid"))
        return ui::Icon::Wallet;
    return ui::Icon::Info;
}

// --- Animated views --------------------------------------------------------------------

Breathing::Breathing(int halfPeriodMs, QWidget *parent) : QWidget(parent)
{
    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(halfPeriodMs);
    // The curve slows down at both ends, so the change of direction shows no jerk.
    m_anim->setEasingCurve(QEasingCurve::InOutSine);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The phase is stored first, so both the coming repaint and phaseChanged see the new
        // value.
        m_phase = v.toReal();
        update();
        phaseChanged();
    });
    // Forward, then back, without end.
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        // The direction is turned before start(), because a stopped animation starts from the end
        // its direction points away from. Backward therefore runs 1 to 0, and a half period of
        // 7000 ms makes a full cycle of 14 seconds. Stopping midway does not emit finished, so
        // hiding the view ends the loop.
        m_anim->setDirection(m_anim->direction() == QAbstractAnimation::Forward
                ? QAbstractAnimation::Backward
                : QAbstractAnimation::Forward);
        m_anim->start();
    });
}

// With motion switched off the animation is not started, and a view that has never run is painted
// at phase 0. When shown again after being hidden, it begins its current direction anew rather
// than from where it stopped.
void Breathing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (ui::motion::enabled() && m_anim->state() != QAbstractAnimation::Running)
        m_anim->start();
}

// Stops the ticks, and the repaints they ask for, while nobody can see the view.
void Breathing::hideEvent(QHideEvent *event)
{
    m_anim->stop();
    QWidget::hideEvent(event);
}

ExpiredBanner::ExpiredBanner(QWidget *parent) : Breathing(7000, parent)
{
    setObjectName(QStringLiteral("expiredBanner"));
    setFixedHeight(90);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(iconLabel(ui::Icon::Warning, 30, Qt::white, this));
    m_text = textLabel(QStringLiteral("expiredBannerText"), QStringLiteral("Today Expired \nMemberships"), 16,
        QFont::Bold, QStringLiteral("white"), this);
    m_text->setMaximumHeight(QFontMetrics(m_text->font()).lineSpacing() * 2 + 2);
    row->addWidget(m_text, 1);
    m_badge = textLabel(
        QStringLiteral("expiredBannerBadge"), QString(), 14, QFont::Bold, QStringLiteral("white"), this);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumWidth(34);
    m_badge->setFixedHeight(28);
    // The radius of 14 is half the badge's fixed height of 28, which gives it fully round ends.
    m_badge->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,90); color: white; border-radius: 14px; padding: 0 8px;"));
    // Hidden explicitly, or the badge would appear empty together with the banner before any count
    // is set.
    m_badge->hide();
    row->addWidget(m_badge);
    row->addWidget(iconLabel(ui::Icon::ChevronRight, 24, Qt::white, this));
}

void ExpiredBanner::setCount(qint64 count)
{
    m_badge->setText(QString::number(count));
    m_badge->setVisible(count > 0);
}

// Asks for the badge's own hidden flag rather than isVisible(), which would also be false whenever
// the banner itself is off screen.
bool ExpiredBanner::showsBadge() const
{
    return !m_badge->isHidden();
}

void ExpiredBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 20, 20);
    // A warm gradient that slides across the banner, with a shine that grows with it.
    const qreal t = phase();
    // The gradient is twice as wide as the box and slides left by one box width. For a box from 0
    // to 100 it runs from 0 to 200 at t = 0, showing the red to orange half, and from -100 to 100
    // at t = 1, showing the orange to yellow half.
    QLinearGradient g(
        box.left() - box.width() * t, box.top(), box.right() + box.width() * (1 - t), box.bottom());
    g.setColorAt(0, QColor(0xFF, 0x5F, 0x6D));
    g.setColorAt(0.5, QColor(0xFF, 0x8A, 0x3D));
    g.setColorAt(1, QColor(0xFF, 0xC3, 0x71));
    p.fillPath(path, g);
    QRadialGradient shine(box.topRight(), box.width() * 0.6);
    shine.setColorAt(0, QColor(255, 255, 255, int(40 + 50 * t)));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(path, shine);
}

void ExpiredBanner::phaseChanged()
{
    // The text breathes between 85 % and 100 % opacity; its style changes only when the
    // value does, never while painting.
    const int alpha = int(255 * (0.85 + 0.15 * phase()));
    // Whole alpha values run from 216 to 255, so many steps of the seven-second run give the same
    // one and skip the costly style change. The initial -1 matches none of them, so the first step
    // sets the style.
    if (alpha == m_textAlpha)
        return;
    m_textAlpha = alpha;
    m_text->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,%1);").arg(alpha));
}

void ExpiredBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

WelcomeBlock::WelcomeBlock(QWidget *parent) : Breathing(8000, parent)
{
    setObjectName(QStringLiteral("welcomeBlock"));
    setFixedHeight(110);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(textLabel(QStringLiteral("welcomeGreeting"), QStringLiteral("Welcome Back 👋 "), 14,
        QFont::Medium, QStringLiteral("white"), this));
    m_name
        = textLabel(QStringLiteral("welcomeName"), QString(), 22, QFont::Bold, QStringLiteral("white"), this);
    // An explicit minimum overrides the one QLabel derives from its text. Without it a long name
    // would keep the block from getting narrower.
    m_name->setMinimumWidth(40);
    column->addWidget(m_name);
    m_role = textLabel(
        QStringLiteral("welcomeRole"), QString(), 13, QFont::Normal, QStringLiteral("white"), this);
    m_role->setStyleSheet(QStringLiteral("background: transparent; color: rgba(255,255,255,190);"));
    column->addWidget(m_role);
    row->addLayout(column, 1);
    m_gym = textLabel(
        QStringLiteral("welcomeGym"), QString(), 13, QFont::DemiBold, QStringLiteral("white"), this);
    m_gym->setStyleSheet(QStringLiteral(
        "background: rgba(255,255,255,36); color: white; border-radius: 12px; padding: 4px 10px;"));
    row->addWidget(m_gym, 0, Qt::AlignVCenter);
    // Passing this as the context ends the connection when the block is destroyed, while the store
    // may live on.
    connect(&AdminStore::instance(), &AdminStore::sessionChanged, this, &WelcomeBlock::refresh);
    refresh();
}

void WelcomeBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh(); // the name is cut to the width it has now
}

// Trimming serves only the test for blankness; a name that has other characters keeps its outer
// spaces.
QString WelcomeBlock::displayName(const QString &profileName)
{
    return profileName.trimmed().isEmpty() ? QStringLiteral("User") : profileName;
}

// Known roles match in any letter case. Another role is lower-cased and given a capital first
// letter, so "HEAD COACH" becomes "Head coach".
QString WelcomeBlock::roleLabel(const QString &role)
{
    const QString r = role.toLower();
    if (r == QLatin1String("admin"))
        return QStringLiteral("Admin");
    if (r == QLatin1String("trainer"))
        return QStringLiteral("Trainer");
    if (r == QLatin1String("reception"))
        return QStringLiteral("Reception");
    if (r == QLatin1String("staff"))
        return QStringLiteral("Staff");
    if (r.isEmpty())
        return QStringLiteral("User");
    return r.left(1).toUpper() + r.mid(1);
}

// Reads everything afresh from the store, so it can be called at any time and as often as needed.
void WelcomeBlock::refresh()
{
    const AdminStore &admin = AdminStore::instance();
    const QString name = admin.profile ? admin.profile->value(QStringLiteral("name")).toString() : QString();
    const QString shown = displayName(name);
    // One line, cut with an ellipsis once the block has its width.
    const int room = m_name->width() > 40 ? m_name->width() : 100000;
    // The cut starts from the full name each time, never from the label's present text, so a wider
    // block brings the missing letters back. The label may hold a shortened name; the tooltip and
    // the fullText property keep the whole one.
    m_name->setText(m_name->fontMetrics().elidedText(shown, Qt::ElideRight, room));
    m_name->setToolTip(shown);
    m_name->setProperty("fullText", shown);
    m_role->setText(roleLabel(admin.role));
    m_gym->setText(admin.activeGymId());
    // The badge has a painted ground of its own, so without a gym id it would remain as an empty
    // pill.
    m_gym->setVisible(!admin.activeGymId().isEmpty());
}

void WelcomeBlock::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 22, 22);
    const qreal t = phase();
    // The gradient is one and a half times the box's width and slides left by half a width over
    // the phase, a gentler drift than the expired banner's.
    QLinearGradient g(box.left() - box.width() * 0.5 * t, box.top(),
        box.right() + box.width() * 0.5 * (1 - t), box.bottom());
    g.setColorAt(0, QColor(0xEC, 0x48, 0x99));
    g.setColorAt(0.35, QColor(0x8B, 0x5C, 0xF6));
    g.setColorAt(0.7, QColor(0x3B, 0x82, 0xF6));
    g.setColorAt(1, QColor(0xFF, 0x7F, 0x50));
    p.fillPath(path, g);
    p.fillPath(path, QColor(0, 0, 0, 110)); // the dark veil
    // Painted after the veil so that the veil does not darken it. Its alpha grows from 30 to 60
    // with the phase.
    QRadialGradient shine(box.topLeft(), box.width() * 0.7);
    shine.setColorAt(0, QColor(255, 255, 255, int(30 + 30 * t)));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(path, shine);
}

GlowingTitle::GlowingTitle(QWidget *parent) : Breathing(3000, parent)
{
    setObjectName(QStringLiteral("dashboardTitle"));
    setFont(ui::Theme::font(20, QFont::Bold));
    setMinimumHeight(32);
}

void GlowingTitle::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to be told to ask for it again;
    // update() alone would only repaint within the old size.
    updateGeometry();
    update();
}

QSize GlowingTitle::sizeHint() const
{
    // Measured with the widget's own font, the same one paintEvent draws with. The additions leave
    // some room around the letters for the glow.
    return { fontMetrics().horizontalAdvance(m_text) + 16, fontMetrics().height() + 8 };
}

void GlowingTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    const QRectF box = rect();
    // The glow: the text drawn a few times around itself in translucent blue.
    const qreal t = phase();
    QColor glow(0x3B, 0x82, 0xF6);
    glow.setAlphaF(float(0.10 + 0.12 * t));
    p.setPen(glow);
    // The four copies move from 1 to 2.5 pixels away from the text as their alpha rises from 0.10
    // to 0.22, so the glow widens and brightens together.
    const qreal spread = 1.0 + 1.5 * t;
    for (const QPointF d :
        { QPointF(-spread, 0), QPointF(spread, 0), QPointF(0, -spread), QPointF(0, spread) })
        p.drawText(box.translated(d), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    // The colours span the widget's width, not the text's. In a title stretched wider than its
    // text, the letters show only the first part of the range.
    QLinearGradient g(box.topLeft(), box.topRight());
    g.setColorAt(0, mix(QColor(0x60, 0xA5, 0xFA), Qt::white, 0.2));
    g.setColorAt(0.5, QColor(0xF4, 0x72, 0xB6));
    g.setColorAt(1, QColor(0xFB, 0x92, 0x3C));
    // Text is drawn with the pen, so the gradient has to go in as the pen's brush. This pass comes
    // last and lies over the glow.
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

namespace {

QLabel *styled(QLabel *l, const QString &objectName, int size, QFont::Weight weight, const QString &color)
{
    l->setObjectName(objectName);
    // Names and other data may contain characters such as "<"; as plain text they are shown as
    // typed instead of being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::Theme::font(size, weight));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(color));
    return l;
}

} // namespace

QLabel *textLabel(const QString &objectName, const QString &text, int size, QFont::Weight weight,
    const QString &color, QWidget *parent)
{
    return styled(new QLabel(text, parent), objectName, size, weight, color);
}

// The result is a ui::DataLabel behind a QLabel pointer, and StatCard depends on this when it
// switches the fit mode.
QLabel *dataLabel(const QString &objectName, const QString &text, int size, QFont::Weight weight,
    const QString &color, QWidget *parent)
{
    return styled(
        new ui::DataLabel(text, ui::DataLabel::Fit::Elide, parent), objectName, size, weight, color);
}

QVBoxLayout *pageColumn(QWidget *page)
{
    // The palette's Window colour is painted only when the widget fills its own background, so
    // this goes together with the palette set below.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    page->setPalette(pal);
    // The layout installs itself on the page, so the page must not have one already.
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QHBoxLayout *pageBar(QWidget *page, QVBoxLayout *column, const QString &objectName, int height, bool surface)
{
    auto *bar = new QWidget(page);
    bar->setObjectName(objectName);
    bar->setFixedHeight(height);
    if (surface) {
        bar->setAttribute(Qt::WA_StyledBackground);
        // The selector with the object name limits the ground to the bar itself; bare declarations
        // would also reach the widgets placed in it. Without `surface` the page's ground shows
        // through.
        bar->setStyleSheet(
            QStringLiteral("#%1 { background: %2; }").arg(objectName, ui::Theme::css(ui::Token::Surface)));
    }
    column->addWidget(bar);
    // Unlike the page's column, this row keeps the style's default margins and spacing until the
    // caller sets its own.
    return new QHBoxLayout(bar);
}

// These are bare declarations without a selector, meant to be set on the button itself. The radius
// of 16 makes a full circle of a button 32 pixels square.
QString glassDecor()
{
    return QStringLiteral("background: rgba(255,255,255,31); border: 1px solid rgba(255,255,255,20); "
                          "border-radius: 16px;");
}

} // namespace dashboard_parts
