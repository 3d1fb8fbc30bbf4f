#include "ui/screens/settings/PageParts.h"

#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/ScrollBars.h"
#include "ui/nav/Navigator.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace pageparts {

ScrollPage::ScrollPage(const QString &objectName, const QString &title, bool centredTitle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(objectName + QStringLiteral("AppBar"));
    m_bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(m_bar);
    barRow->setContentsMargins(ui::pad::S, 0, ui::pad::L, 0);
    barRow->setSpacing(ui::pad::S);
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(ui::makeIcon(ui::Icon::Back, ui::Theme::color(ui::Token::OnSurface)));
    m_back->setIconSize(QSize(22, 22));
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setVisible(false);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // Leaving by the arrow is leaving by back: a form with unsaved edits asks first.
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    barRow->addWidget(m_back);
    // A title may name what the page shows (a day, a plan): one too long for the bar ends
    // with "…" and shows whole where the pointer rests on it.
    m_title = new ui::DataLabel(title, ui::DataLabel::Fit::Elide, m_bar);
    m_title->setObjectName(objectName + QStringLiteral("Title"));
    m_title->setFont(ui::Theme::font(ui::metric::AppBarTitleSize, QFont::DemiBold));
    m_title->setAlignment(centredTitle ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    if (centredTitle) {
        // The title lies over the bar, centred on the page whatever the back arrow and the
        // bar's actions at the end take, between them (placeTitle).
        barRow->addStretch(1);
        m_bar->installEventFilter(this);
    } else {
        barRow->addWidget(m_title, 1);
    }
    outer->addWidget(m_bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(objectName + QStringLiteral("Scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *centring = new QHBoxLayout(body);
    centring->setContentsMargins(ui::pad::Page, ui::pad::Page, ui::pad::Page, ui::pad::Xl);
    auto *columnHost = new QWidget(body);
    columnHost->setMaximumWidth(720);
    m_column = new QVBoxLayout(columnHost);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(ui::pad::M);
    m_column->setAlignment(Qt::AlignTop);
    centring->addWidget(columnHost, 1);
    m_scroll->setWidget(body);
    ui::keepCentredBesideScrollBar(m_scroll);
    ui::holdContentWidth(m_scroll);
    outer->addWidget(m_scroll, 1);
}

void ScrollPage::setTitleLabel(QLabel *title)
{
    if (!title || title == m_title)
        return;
    title->setParent(m_bar);
    title->setText(m_title->text());
    title->setAlignment(m_title->alignment());
    title->setAttribute(
        Qt::WA_TransparentForMouseEvents, m_title->testAttribute(Qt::WA_TransparentForMouseEvents));
    if (m_bar->layout()->indexOf(m_title) >= 0)
        delete m_bar->layout()->replaceWidget(m_title, title);
    else
        title->setGeometry(m_title->geometry());
    delete m_title;
    m_title = title;
    m_title->show();
}

void ScrollPage::addBarWidget(QWidget *widget)
{
    static_cast<QHBoxLayout *>(m_bar->layout())->addWidget(widget);
    m_barWidgets.append(widget);
}

bool ScrollPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest
            || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, &ScrollPage::placeTitle, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ScrollPage::placeTitle()
{
    // Equal room at both ends: as much as the wider end (back arrow, or the actions) takes.
    const int left = m_back->isVisibleTo(m_bar) ? m_back->geometry().right() + 1 : 0;
    int right = 0;
    for (const QPointer<QWidget> &w : std::as_const(m_barWidgets)) {
        if (w && w->isVisibleTo(m_bar))
            right = qMax(right, m_bar->width() - w->geometry().left());
    }
    const int room = qMax(left, right) + ui::pad::S;
    m_title->setGeometry(room, 0, qMax(0, m_bar->width() - 2 * room), m_bar->height());
}

void ScrollPage::clearColumn()
{
    clearLayout(m_column);
}

namespace {

// Takes every item out of the layout, its nested rows included, and gathers their widgets.
void takeItems(QLayout *layout, QList<QWidget *> &widgets)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            widgets.append(w);
        if (QLayout *l = item->layout()) {
            // A row of buttons in the column: its widgets belong to the page, not to the row,
            // and would stay behind, shown and clickable under the new ones.
            takeItems(l, widgets);
            l->deleteLater();
        }
        delete item;
    }
}

} // namespace

void discardTogether(const QList<QWidget *> &widgets)
{
    // Hidden where they are, nameless (nobody finds them by name any more), deleted once the
    // event in hand (a tap on one of them) is over. Not moved out of the page first: with the
    // application's style sheet Qt styles a whole tree again on any change of parent, which
    // cost more than making the new rows, and a widget leaving a window on its own walks the
    // window's whole focus chain. Deleted, each leaves that chain in one step.
    for (QWidget *w : widgets) {
        w->hide();
        w->setObjectName(QString());
        const QList<QObject *> inside = w->findChildren<QObject *>();
        for (QObject *o : inside)
            o->setObjectName(QString());
        w->deleteLater();
    }
}

void clearLayout(QLayout *layout)
{
    QList<QWidget *> widgets;
    takeItems(layout, widgets);
    discardTogether(widgets);
}

void ScrollPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The stack may change under a page that stays shown: a page put in place of another is
    // shown while the one it replaces is still below it, and is the first page once that one
    // has gone. The arrow follows the stack, so it never stays where back leads nowhere.
    ui::Navigator *nav = ui::Navigator::of(this);
    if (nav != m_nav) {
        if (m_nav)
            disconnect(m_nav, &ui::Navigator::stackChanged, this, &ScrollPage::updateBackArrow);
        m_nav = nav;
        if (nav)
            connect(nav, &ui::Navigator::stackChanged, this, &ScrollPage::updateBackArrow);
    }
    updateBackArrow();
}

void ScrollPage::updateBackArrow()
{
    bool canGoBack = false;
    if (m_nav) {
        for (int i = 1; i < m_nav->depth(); ++i) {
            QWidget *page = m_nav->pageAt(i);
            if (page && (page == this || page->isAncestorOf(this)))
                canGoBack = true;
        }
    }
    m_back->setVisible(canGoBack);
    // Without the back arrow the title lines up with the page margin.
    m_bar->layout()->setContentsMargins(canGoBack ? ui::pad::S : ui::pad::Page + 4, 0, ui::pad::L, 0);
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ui::Theme::font(13, QFont::DemiBold));
    label->setProperty("kind", QStringLiteral("secondary"));
    label->setContentsMargins(4, ui::pad::S, 0, 0);
    return label;
}

ui::Card *card(const QString &objectName, QWidget *parent)
{
    auto *c = new ui::Card(objectName, parent);
    auto *column = new QVBoxLayout(c);
    column->setSpacing(0);
    return c;
}

void addToCard(ui::Card *c, QWidget *row, bool dividerBefore)
{
    auto *column = static_cast<QVBoxLayout *>(c->layout());
    if (dividerBefore)
        column->addWidget(divider(c));
    column->addWidget(row);
}

ui::ListTile *navTile(const QString &objectName, ui::Icon icon, const QString &title, const QString &subtitle,
    const QColor &iconColor)
{
    auto *tile = new ui::ListTile(objectName, title, subtitle);
    tile->setLeadingIcon(icon, iconColor.isValid() ? iconColor : ui::Theme::color(ui::Token::Primary));
    auto *chevron = new QLabel;
    chevron->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 20, ui::Theme::color(ui::Token::Hint)));
    tile->setTrailing(chevron);
    tile->setClickable(true);
    if (QLabel *t = tile->findChild<QLabel *>(objectName + QStringLiteral("Title")))
        t->setFont(ui::Theme::font(15, QFont::DemiBold));
    return tile;
}

namespace {

// A line of the divider colour, one pixel high. Painted, not styled: a rule of the style sheet
// for it was matched, by reading a property, against every frame and label of every page.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), ui::Theme::color(ui::Token::Divider));
    }
};

} // namespace

QWidget *divider(QWidget *parent)
{
    return new Divider(parent);
}

QLabel *chip(const QString &objectName, const QString &text, const QColor &color, QWidget *parent)
{
    const QColor c = color.isValid() ? color : ui::Theme::color(ui::Token::Primary);
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(ui::Theme::font(12, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 46);"
                                        " border-radius: 10px; padding: 3px 10px; }")
                             .arg(c.name())
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue()));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QColor trainerColor()
{
    return QColor(0xBF, 0x5A, 0xF2);
}

QColor receptionColor()
{
    return ui::Theme::color(ui::Token::Primary);
}

} // namespace pageparts
