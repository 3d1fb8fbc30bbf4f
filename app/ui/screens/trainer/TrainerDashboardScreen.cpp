/*
 * Builds the trainer's home page and keeps its figures in step with the store. The constructor
 * sets up the title bar, welcome card and stat cards, then leaves the banners and today's tiles to
 * later event-loop turns. Store signals lead to _update, which rewrites the labels, while payment
 * changes first go through _sumDues, which stores the dues for _showDue. The timer, the reload
 * button, the pull-down and the retry box share _onRefresh. Pages opened from here come either
 * from the screen classes directly or from the factories given to setPages.
 */
#include "ui/screens/trainer/TrainerDashboardScreen.h"

#include "data/member_dues.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/today_invoices.h"
#include "system/Clock.h"
#include "system/WhenReady.h"
#include "system/Workers.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/memberportal/GlyphPictures.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/trainer/TrainerLook.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "ui/widgets/Pulsing.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One set of page factories shared by all dashboards, made on first use. An entry may be empty, so
// callers test it before calling, directly or through _push.
TrainerDashboardScreen::Pages &pages()
{
    static TrainerDashboardScreen::Pages p;
    return p;
}

// A tappable panel painted with a two-colour gradient; with a pulse its gradient slides
// back and forth, and with a shimmer a soft light crosses it.
class GradientPanel : public QWidget
{
public:
    // With the default period of 0 no Pulse is made: the panel is painted at phase 0 and repaints
    // only when Qt asks for it.
    GradientPanel(const QString &objectName, QColor from, QColor to, int periodMs = 0, bool shimmer = false)
        : m_from(std::move(from)), m_to(std::move(to)), m_shimmer(shimmer)
    {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground, false);
        if (periodMs > 0) {
            m_pulse = new Pulse(this, periodMs);
            connect(m_pulse, &Pulse::changed, this, qOverload<>(&QWidget::update));
        }
    }
    std::function<void()> onTap;
    // The banner's pulse (none without one): its title breathes with it.
    Pulse *pulse() const { return m_pulse; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal phase = m_pulse ? m_pulse->phase() : 0;
        // The gradient keeps a length of 1.4 box widths and slides left by up to 0.4. For a box
        // 400 wide it runs from 0 to 560 at phase 0 and from -160 to 400 at phase 1, so the box
        // stays covered by it.
        const qreal shift = phase * box.width() * 0.4;
        QLinearGradient gradient(
            box.left() - shift, box.top(), box.right() - shift + box.width() * 0.4, box.bottom());
        gradient.setColorAt(0, m_from);
        gradient.setColorAt(1, m_to);
        p.setPen(QPen(QColor(255, 255, 255, 30), 1));
        p.setBrush(gradient);
        p.drawRoundedRect(box, 18, 18);
        if (m_shimmer) {
            // A soft band of light that crosses the banner with the pulse.
            const qreal x = box.left() - box.width() * 0.2 + phase * box.width() * 1.4;
            // The band is 0.3 box widths wide around x. At phase 0 its right end is at -0.05
            // widths and at phase 1 its left end is at 1.05, so it is outside the panel at both
            // ends and does not pop in or out.
            QLinearGradient light(x - box.width() * 0.15, 0, x + box.width() * 0.15, 0);
            light.setColorAt(0, QColor(255, 255, 255, 0));
            light.setColorAt(0.5, QColor(255, 255, 255, 34));
            light.setColorAt(1, QColor(255, 255, 255, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(light);
            p.drawRoundedRect(box, 18, 18);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The tap counts on release and only inside the panel, so a press can be called off by
        // dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    QColor m_from;
    QColor m_to;
    bool m_shimmer;
    Pulse *m_pulse = nullptr;
};

// Children in rows of 4 columns from a width of 600, else 2, 12 apart.
class NeonGrid : public QWidget
{
public:
    // The children are laid out for 4 columns at first; the first resize event corrects this when
    // the real width is below 600.
    explicit NeonGrid(const QString &objectName, const QList<QWidget *> &children) : m_children(children)
    {
        setObjectName(objectName);
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(12);
        place(4);
    }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int wanted = width() >= 600 ? 4 : 2;
        // Placing again only when the column count changes avoids rebuilding the layout at each
        // pixel of a window resize.
        if (wanted != m_columns)
            place(wanted);
    }

private:
    // Takes the children out of the grid and puts them back row by row: with 2 columns, child 3
    // lands in row 1, column 1. On the first call they are not in the grid yet, and removeWidget
    // has nothing to take out.
    void place(int columns)
    {
        m_columns = columns;
        for (QWidget *child : m_children)
            m_grid->removeWidget(child);
        // All four columns are set, not just those in use: going from 4 to 2, columns 2 and 3 must
        // lose their stretch or they would still claim half the width.
        for (int c = 0; c < 4; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        for (int i = 0; i < m_children.size(); ++i)
            m_grid->addWidget(m_children.at(i), i / columns, i % columns);
    }
    QList<QWidget *> m_children;
    QGridLayout *m_grid;
    int m_columns = 0;
};

// An emoji as a picture drawn once: in a label's text a colour emoji is shaped, and its
// picture decoded, again at every measure and paint of the page.
QLabel *emoji(const QString &glyph, int size, bool bold, QWidget *parent)
{
    return glyphpictures::glyph({ glyph, ui::Theme::font(size, bold ? QFont::Bold : QFont::Normal) }, parent);
}

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A banner's title: one line, cut with an ellipsis, breathing with the banner's pulse.
QLabel *bannerTitle(const QString &text, Pulse *pulse)
{
    auto *title = new PulsingLabel(text, pulse);
    title->setFont(ui::Theme::font(16, QFont::Bold));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    // The Ignored policy keeps a long title from widening the page: the label takes whatever width
    // the row has left.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return title;
}

// The rule is bound to the object name, so the glass look applies to that widget and does not
// spread to its children.
QString glassCss(const QString &objectName, int alpha, int radius)
{
    return QStringLiteral("#%1 { background: rgba(255,255,255,%2); border: 1px solid rgba(255,255,255,30);"
                          " border-radius: %3px; }")
        .arg(objectName)
        .arg(alpha)
        .arg(radius);
}

} // namespace

void TrainerDashboardScreen::setPages(Pages p)
{
    pages() = std::move(p);
}

// The order here matters. Labels that _update writes without a test (title, members, active) and
// m_todayInvoices must exist before the first _update() call; the due, expired and today labels
// are made in later turns, and the code that fills them allows for their absence.
TrainerDashboardScreen::TrainerDashboardScreen(QWidget *parent)
    : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("trainerDashboardScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar: the gym's title, then search, notifications and reload.
    auto *bar = new QWidget;
    bar->setFixedHeight(64);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(ui::pad::Page, 0, ui::pad::Page, 0);
    // The gym's title in blue, violet and cyan, with a blue glow that swells and fades.
    const GlowingTitle::Look look { QColor(0x60, 0xA5, 0xFA), QColor(0xA7, 0x8B, 0xFA),
        QColor(0x22, 0xD3, 0xEE), QColor(0x4F, 0x8C, 0xFF), 0.45, 1.0, 6, 24, 3000 };
    m_title = new GlowingTitle(QStringLiteral("trainerGymTitle"), look);
    m_title->setFont(ui::Theme::font(24, QFont::Black));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    barRow->addWidget(m_title, 1);
    const auto barButton = [bar](const QString &objectName, ui::Icon icon, const QString &tip) {
        auto *button = new QToolButton(bar);
        button->setObjectName(objectName);
        button->setIcon(ui::makeIcon(icon, Qt::white));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(40, 40);
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(glassCss(objectName, 20, 12));
        return button;
    };
    auto *reload
        = barButton(QStringLiteral("trainerRefreshButton"), ui::Icon::Refresh, QStringLiteral("Reload"));
    auto *search
        = barButton(QStringLiteral("trainerSearchButton"), ui::Icon::Search, QStringLiteral("Search"));
    auto *bell = barButton(
        QStringLiteral("trainerNotificationsButton"), ui::Icon::Bell, QStringLiteral("Notifications"));
    barRow->addWidget(reload);
    barRow->addWidget(search);
    barRow->addWidget(bell);
    connect(reload, &QToolButton::clicked, this, [this, reload] {
        // The button stays off until the reload completes (the pull-down's indicator).
        reload->setEnabled(false);
        // The lambda coroutine captures nothing and takes its values as parameters. Captures live
        // in the lambda object, which is gone once this statement ends, while parameters are
        // copied into the coroutine's frame and last across the wait. The guarded pointer covers a
        // button deleted with the screen before the reload completes.
        QPointer<QToolButton> guard(reload);
        (void)[](TrainerDashboardScreen * self, QPointer<QToolButton> button)->QCoro::Task<>
        {
            co_await self->_onRefresh();
            if (button)
                button->setEnabled(true);
        }
        (this, guard);
    });
    connect(search, &QToolButton::clicked, this, [this] {
        if (pages().search)
            (void)pages().search(this);
    });
    connect(bell, &QToolButton::clicked, this, [this] {
        if (pages().notifications)
            (void)pages().notifications(this);
    });
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("trainerDashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(ui::pad::Page, ui::pad::S, ui::pad::Page, ui::pad::Xl);
    column->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    new ui::PullToRefresh(scroll, [this] { return _onRefresh(); });
    // A reload that failed says so above the figures it kept, with a retry.
    m_refreshFailure = failed_read::box(
        QStringLiteral("trainerRefreshFailure"), [this] { (void)_onRefresh(); }, body);
    column->addWidget(m_refreshFailure);
    // The box is the connection's context object, so the connection ends when the box is
    // destroyed.
    connect(&_store, &AppStore::statisticsChanged, m_refreshFailure, [this] {
        failed_read::showRefreshFailure(
            m_refreshFailure, QStringLiteral("the dashboard"), _store.gymReadError);
    });

    // Welcome card, bound to the operator's store.
    auto *welcome = new GradientPanel(
        QStringLiteral("trainerWelcomeBanner"), QColor(0x1E, 0x3A, 0x8A), QColor(0x31, 0x2E, 0x81));
    // GradientPanel sets a pointing hand for its taps; this card has no onTap, so the plain arrow
    // is put back.
    welcome->setCursor(Qt::ArrowCursor);
    auto *welcomeColumn = new QVBoxLayout(welcome);
    welcomeColumn->setContentsMargins(20, 16, 20, 16);
    auto *welcomeTop = new QHBoxLayout;
    welcomeTop->addWidget(trainerlook::text(QStringLiteral("Staff"), 13, false, QColor(255, 255, 255, 190)));
    welcomeTop->addStretch(1);
    auto *gymId = trainerlook::text(QString(), 13, true, QColor(255, 255, 255, 190));
    gymId->setObjectName(QStringLiteral("welcomeGymId"));
    welcomeTop->addWidget(gymId);
    welcomeColumn->addLayout(welcomeTop);
    auto *operatorName = trainerlook::dataText(QString(), 26, true);
    operatorName->setObjectName(QStringLiteral("welcomeName"));
    welcomeColumn->addWidget(operatorName);
    auto *summary = trainerlook::text(
        QStringLiteral("Here’s your gym summary for today"), 14, false, QColor(255, 255, 255, 200));
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    welcomeColumn->addWidget(summary);
    // The name falls back in steps: the operator's name, then the profile's, then "Trainer". An
    // empty gym id shows as a dash. It runs once now and again on either store's session change,
    // with the card as context, so the captured labels are not used after the card is gone.
    const auto updateWelcome = [this, gymId, operatorName] {
        const AdminStore &admin = AdminStore::instance();
        gymId->setText(_store.activeGymId.isEmpty() ? QStringLiteral("—") : _store.activeGymId);
        QString name = admin.operatorName;
        if (name.isEmpty())
            name = admin.profileName();
        if (name.isEmpty())
            name = QStringLiteral("Trainer");
        operatorName->setText(name);
    };
    connect(&AdminStore::instance(), &AdminStore::sessionChanged, welcome, updateWelcome);
    connect(&_store, &AppStore::sessionChanged, welcome, updateWelcome);
    updateWelcome();
    column->addWidget(welcome);

    // The two stat cards.
    const auto statCard = [](const QString &objectName, const QString &glyph, const QString &label,
                              QColor from, QColor to, QLabel **value, std::function<void()> tap) {
        // The number label is handed back through `value`, so that _update can write it later, and
        // is named after its card: "membersStatCard" gives "membersStatCardValue".
        auto *card = new GradientPanel(objectName, from, to);
        card->setMinimumHeight(130);
        card->onTap = std::move(tap);
        auto *layout = new QVBoxLayout(card);
        layout->addWidget(centred(emoji(glyph, 26, false, card)));
        *value = centred(trainerlook::text(QStringLiteral("0"), 30, true));
        (*value)->setObjectName(objectName + QStringLiteral("Value"));
        layout->addWidget(*value);
        layout->addWidget(centred(trainerlook::text(label, 14, false, QColor(255, 255, 255, 210))));
        return card;
    };
    QWidget *members = statCard(QStringLiteral("membersStatCard"), QStringLiteral("👥"),
        QStringLiteral("Members"), QColor(0x0E, 0x4D, 0x92), QColor(0x00, 0x7A, 0xFF), &m_members,
        [this] { _push([](QWidget *host) { return new TrainerMembersScreen(host); }); });
    QWidget *active = statCard(QStringLiteral("activePlansStatCard"), QStringLiteral("🏅"),
        QStringLiteral("Active Plans"), QColor(0x0F, 0x5F, 0x3F), QColor(0x30, 0xD1, 0x58), &m_active,
        [this] { _push([](QWidget *host) { return new TrainerActiveMemberScreen(host); }); });
    column->addWidget(new NeonGrid(QStringLiteral("statGrid"), { members, active }));
    // This stretch must stay the last item: _addBanners and _addTodayTiles find their place by
    // counting back one from the end.
    column->addStretch(1);
    // The banners, then today's tiles and the logout row, come in turns of their own after
    // the one that opens the page: their many sizes of text and emoji are slow to set up, and
    // the whole page in one turn held the window.
    shellpages::inNextTurn(this, [this, column] {
        // The new labels are empty or zero when built, so each turn is followed by an _update()
        // that fills them. The tiles' turn is asked for only after the banners are in, which keeps
        // them below the banners.
        _addBanners(column);
        _update();
        shellpages::inNextTurn(this, [this, column] {
            _addTodayTiles(column);
            _update();
        });
    });

    m_todayInvoices = new TodayInvoices(_store, this);
    connect(m_todayInvoices, &TodayInvoices::changed, this, &TrainerDashboardScreen::_update);
    // The dues follow the invoices alone; the store announces their change before changed().
    connect(&_store, &AppStore::paymentsChanged, this, &TrainerDashboardScreen::_sumDues);
    // The dues are not summed here: this signal only redraws, using the estimate that _sumDues
    // last stored.
    connect(&_store, &AppStore::changed, this, [this] { _update(); });
    // The sum comes before the first _update(), which shows a stored estimate and does not compute
    // one.
    _sumDues();
    _update();
    (void)_store.fetchTodayCounters();
    (void)_store.fetchRealtimeDashboardStats();
    _startAutoRefresh();
}

void TrainerDashboardScreen::_addBanners(QVBoxLayout *column)
{
    // After the constructor the column holds the failure box, the welcome card, the stat grid and
    // the stretch: 4 items, so `at` is 3. The due banner takes index 3, the expired banner 4, and
    // the stretch moves to 5.
    const int at = column->count() - 1; // above the closing stretch
    // Due banner.
    auto *due = new GradientPanel(
        QStringLiteral("dueAmountBanner"), QColor(0x5B, 0x21, 0xB6), QColor(0xBE, 0x18, 0x5D), 6000);
    due->setMinimumHeight(84);
    // The factory is looked up at tap time, so pages set after this banner was built are still
    // used, and an empty one is ignored by _push.
    due->onTap = [this] { _push(pages().dueMembers); };
    auto *dueRow = new QHBoxLayout(due);
    dueRow->setContentsMargins(20, 12, 20, 12);
    dueRow->addWidget(trainerlook::text(QStringLiteral("₹"), 28, true));
    auto *dueTexts = new QVBoxLayout;
    auto *dueTitle = bannerTitle(QStringLiteral("Total Due Amount"), due->pulse());
    dueTitle->setObjectName(QStringLiteral("dueAmountTitle"));
    dueTexts->addWidget(dueTitle);
    dueTexts->addWidget(
        trainerlook::text(QStringLiteral("Tap to view pending dues"), 12, false, QColor(255, 255, 255, 190)));
    dueRow->addLayout(dueTexts, 1);
    m_due = trainerlook::text(QString(), 26, true);
    m_due->setObjectName(QStringLiteral("dueAmountValue"));
    dueRow->addWidget(m_due);
    dueRow->addWidget(trainerlook::text(QStringLiteral("›"), 26, true));
    column->insertWidget(at, due);

    // Expired banner.
    auto *expired = new GradientPanel(QStringLiteral("expiredMembersBanner"), QColor(0xB4, 0x53, 0x09),
        QColor(0xDC, 0x26, 0x26), 7000, true);
    expired->setMinimumHeight(72);
    expired->onTap = [this] { _push([](QWidget *host) { return new TrainerExpiredMembersScreen(host); }); };
    auto *expiredRow = new QHBoxLayout(expired);
    expiredRow->setContentsMargins(20, 12, 20, 12);
    expiredRow->addWidget(trainerlook::text(QStringLiteral("⚠"), 24, true));
    // The title is built on the panel's own pulse, so text and gradient move in the same rhythm.
    m_expired = bannerTitle(QStringLiteral("Today Expired Memberships"), expired->pulse());
    m_expired->setObjectName(QStringLiteral("expiredMembersTitle"));
    expiredRow->addWidget(m_expired, 1);
    m_expiredBadge = trainerlook::text(QString(), 16, true);
    m_expiredBadge->setObjectName(QStringLiteral("expiredCountBadge"));
    m_expiredBadge->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: #E11D48; border-radius: 14px;"
                       " padding: 3px 12px; }"));
    expiredRow->addWidget(m_expiredBadge);
    expiredRow->addWidget(trainerlook::text(QStringLiteral("›"), 26, true));
    column->insertWidget(at + 1, expired);
}

void TrainerDashboardScreen::_addTodayTiles(QVBoxLayout *column)
{
    // With both banners in place the column has 6 items, so the grid goes in at index 5 and the
    // logout row at 6, above the stretch.
    const int at = column->count() - 1; // above the closing stretch
    // Today's four tiles.
    QList<QWidget *> tiles;
    // The order of these four must match the list of values in _update: m_today is filled in this
    // order and written by index.
    const QList<std::tuple<QString, QString, QString, QColor, QColor>> kinds = {
        { QStringLiteral("admission"), QStringLiteral("Admission"), QStringLiteral("👤"),
            QColor(0x06, 0x5F, 0x46), QColor(0x10, 0xB9, 0x81) },
        { QStringLiteral("renewal"), QStringLiteral("Renewal"), QStringLiteral("🔄"), QColor(0x1E, 0x40, 0xAF),
            QColor(0x3B, 0x82, 0xF6) },
        { QStringLiteral("enquiry"), QStringLiteral("Enquiry"), QStringLiteral("💬"), QColor(0x6D, 0x28, 0xD9),
            QColor(0xA8, 0x55, 0xF7) },
        { QStringLiteral("duePaid"), QStringLiteral("Due Paid"), QStringLiteral("👛"),
            QColor(0x9A, 0x34, 0x12), QColor(0xF9, 0x73, 0x16) },
    };
    for (const auto &[kind, label, glyph, from, to] : kinds) {
        auto *tile = new GradientPanel(QStringLiteral("todayTile_") + kind, from, to);
        tile->setMinimumHeight(128);
        // The lambda outlives both the loop and the local list, so it holds its own copy of the
        // kind instead of the structured binding, which refers into that list.
        const QString k = kind;
        tile->onTap = [this, k] { openToday(k); };
        auto *layout = new QVBoxLayout(tile);
        layout->setSpacing(2);
        layout->addWidget(centred(emoji(glyph, 20, false, tile)));
        auto *count = centred(trainerlook::text(QStringLiteral("0"), 24, true));
        count->setObjectName(QStringLiteral("todayCount_") + kind);
        m_today.append(count);
        layout->addWidget(count);
        auto *name = centred(trainerlook::text(label, 13, true));
        name->setWordWrap(true);
        layout->addWidget(name);
        layout->addWidget(
            centred(trainerlook::text(QStringLiteral("Today"), 11, false, QColor(255, 255, 255, 190))));
        tiles.append(tile);
    }
    column->insertWidget(at, new NeonGrid(QStringLiteral("todayGrid"), tiles));

    // Logout row.
    auto *logout = new GradientPanel(
        QStringLiteral("trainerLogoutRow"), QColor(255, 255, 255, 16), QColor(255, 255, 255, 10));
    logout->onTap = [this] { (void)_logout(); };
    auto *logoutRow = new QHBoxLayout(logout);
    logoutRow->setContentsMargins(20, 14, 20, 14);
    logoutRow->addWidget(emoji(QStringLiteral("🚪"), 18, true, logout));
    logoutRow->addWidget(trainerlook::text(QStringLiteral("Logout"), 15, true, trainerlook::red()), 1);
    logoutRow->addWidget(trainerlook::text(QStringLiteral("›"), 22, true, trainerlook::grey()));
    column->insertWidget(at + 1, logout);
}

// Starts the periodic reload, or starts its interval afresh when the timer already exists, without
// connecting it a second time.
void TrainerDashboardScreen::_startAutoRefresh()
{
    if (_refreshTimer) {
        _refreshTimer->stop();
    } else {
        // The timer is the screen's child: it ends with the screen. Connected once, when made
        // (a lambda cannot be a unique connection: Qt refuses it and nothing would refresh).
        _refreshTimer = new QTimer(this);
        connect(_refreshTimer, &QTimer::timeout, this, [this] { (void)_onRefresh(); });
    }
    _refreshTimer->setInterval(kRefreshSeconds * 1000);
    _refreshTimer->start();
}

QCoro::Task<> TrainerDashboardScreen::_onRefresh()
{
    // The reference and the copied gym id live in the coroutine's frame. Nothing of the screen is
    // touched after the wait, so the screen may be gone by the time the load completes.
    AppStore &store = _store;
    const QString gymId = store.activeGymId;
    // Without an active gym there is nothing to load, and the call completes at once; a waiting
    // reload button is then enabled again straight away.
    if (gymId.isEmpty())
        co_return;
    co_await store.initForGymSupabase(gymId);
}

// This form counts over all the store's payments; the dashboard itself passes the smaller list of
// today's invoices to the other overload.
TrainerDashboardScreen::TodayNumbers TrainerDashboardScreen::todayNumbers(const AppStore &store)
{
    return todayNumbers(store, store.payments);
}

// Takes the store's counter for admissions, renewals and dues paid when it is above zero and the
// matching local list is loaded, else counts member ids from the invoices. A renewals counter of 3
// with members loaded stays 3; a counter of 0 with two ids found gives 2.
TrainerDashboardScreen::TodayNumbers TrainerDashboardScreen::todayNumbers(
    const AppStore &store, const RowList &todayInvoices)
{
    const QDate today = Clock::now().date();
    TodayNumbers n;
    n.admissions = store.todayCounters.value(QStringLiteral("admissions"), 0);
    if (store.members.isEmpty() || n.admissions == 0)
        n.admissions = trainer_rules::todayMemberIds(todayInvoices, TodaySets::Kind::Admission, today).size();
    n.renewals = store.todayCounters.value(QStringLiteral("renewals"), 0);
    if (store.members.isEmpty() || n.renewals == 0)
        n.renewals = trainer_rules::todayMemberIds(todayInvoices, TodaySets::Kind::Renewal, today).size();
    // Unlike the two above, this one depends on the payments being loaded, not the members.
    n.duePaid = store.todayCounters.value(QStringLiteral("duePaid"), 0);
    if (store.payments.isEmpty() || n.duePaid == 0)
        n.duePaid = trainer_rules::todayMemberIds(todayInvoices, TodaySets::Kind::DuePaid, today).size();
    // Enquiries do not use a counter here: they are counted from the store's rows each time.
    n.enquiries = trainer_rules::todayEnquiries(store.enquiries, today);
    return n;
}

namespace {

// The outcome of one summing: on failure the estimate is empty and the error holds the exception's
// text.
struct DueSum
{
    std::optional<qint64> estimate;
    QString error;
};

// Runs on the calling thread or on a worker. A standard exception is turned into text here, so
// both callers get a plain value and need no handler of their own.
DueSum sumDues(const RowList &payments)
{
    try {
        return { Dues::ofInvoices(payments), QString() };
    } catch (const std::exception &e) {
        return { std::nullopt, QString::fromUtf8(e.what()) };
    }
}

} // namespace

void TrainerDashboardScreen::_sumDues()
{
    // Each call takes a new number, the in-place ones included, so that a slower worker cannot
    // overwrite a newer sum. If run 4 is still going when the payments change, run 5 starts and
    // the result of run 4 is dropped on arrival.
    const quint64 run = ++m_dueRun;
    // A list up to the limit is summed right here; a longer one goes to the worker pool so the
    // window does not stall.
    if (_store.payments.size() <= kDueInPlaceLimit) {
        const DueSum sum = sumDues(_store.payments);
        m_dueEstimate = sum.estimate;
        m_dueError = sum.error;
        return; // shown by the update that follows
    }
    // The worker reads its own copy of the list: rows are shared, never written there.
    m_dueEstimate.reset();
    m_dueError.clear();
    const RowList payments = _store.payments;
    QFuture<DueSum> summing = QtConcurrent::run(Workers::pool(), [payments] { return sumDues(payments); });
    whenReady(this, summing, [self = QPointer<TrainerDashboardScreen>(this), run](const DueSum &sum) {
        // The screen may be gone, or the payments changed again, between the start of the sum and
        // its delivery.
        if (!self || run != self->m_dueRun)
            return;
        self->m_dueEstimate = sum.estimate;
        self->m_dueError = sum.error;
        // The finished worker shows its sum itself, since no store change need follow it to
        // trigger _update().
        self->_showDue();
    });
}

// Writes the stored outcome of the last sum to the banner. Three cases: an error shows a zero
// amount and logs the reason, an estimate is formatted as currency, and neither leaves the label
// as it is.
void TrainerDashboardScreen::_showDue()
{
    if (!m_due)
        return; // its banner comes in a later turn, and shows the sum then
    if (!m_dueError.isEmpty()) {
        qDebug().noquote() << QStringLiteral("⚠️ Dashboard Due calculation failed: ") + m_dueError;
        m_due->setText(_store.formatCurrency(0.0));
        return;
    }
    // While a sum runs the amount shown stays until the new one is in.
    if (m_dueEstimate)
        m_due->setText(_store.formatCurrency(double(*m_dueEstimate)));
}

// Rewrites the figures from the store and can run at any stage of the page's build. It only reads
// stored values, so calling it more often than needed changes nothing but labels and log lines.
void TrainerDashboardScreen::_update()
{
    qDebug().noquote() << QStringLiteral("🏋️ Trainer GymId = ") + _store.activeGymId;
    qDebug().noquote() << QStringLiteral("🏷 Receipt = ") << _store.receiptSettings.toMap();
    m_title->setText(trainer_rules::gymTitle(_store.receiptSettings.value(QStringLiteral("gymName"))));
    m_members->setText(QString::number(_store.totalMembersCount()));
    m_active->setText(QString::number(_store.activeMembersCount()));
    _showDue();
    // A missing value, or one that is no whole number, counts as 0, which hides the badge below.
    const qint64 expired
        = Rows::wholeNumber(_store.dashboardStats.value(QStringLiteral("expired"))).value_or(0);
    if (m_expiredBadge) {
        m_expiredBadge->setText(QString::number(expired));
        m_expiredBadge->setVisible(expired > 0);
    }
    // Today's invoices of a large gym may still be being found: the numbers shown stay until
    // they are in.
    const std::optional<RowList> todayInvoices = m_todayInvoices->rows();
    // This return has to stay after the other figures: whatever is written below it waits for
    // today's invoices.
    if (!todayInvoices)
        return;
    const TodayNumbers n = todayNumbers(_store, *todayInvoices);
    // Same order as the kinds in _addTodayTiles. Before the tiles exist m_today is empty, so the
    // loop does nothing; with them it has four labels for these four values.
    const QList<qint64> values = { n.admissions, n.renewals, n.enquiries, n.duePaid };
    for (int i = 0; i < m_today.size(); ++i)
        m_today.at(i)->setText(QString::number(values.at(i)));
}

// Builds the page only when a navigator is found and the factory is not empty, so no widget is
// made that nobody would take. The navigator's page host is handed to the factory as the parent.
void TrainerDashboardScreen::_push(const std::function<QWidget *(QWidget *)> &make)
{
    if (ui::Navigator *nav = ui::Navigator::of(this); nav && make)
        (void)nav->push(make(nav->pageHost()));
}

void TrainerDashboardScreen::openToday(const QString &kind)
{
    // Enquiries have no member ids to filter by, so they open their own page instead of the
    // filtered member list.
    if (kind == QLatin1String("enquiry")) {
        _push(pages().enquiries);
        return;
    }
    const QDate today = Clock::now().date();
    // Only "renewal" and "duePaid" are tested by name; "admission", and whatever other text might
    // be passed, ends up as Admission.
    const TodaySets::Kind which = kind == QLatin1String("renewal") ? TodaySets::Kind::Renewal
        : kind == QLatin1String("duePaid")                         ? TodaySets::Kind::DuePaid
                                                                   : TodaySets::Kind::Admission;
    // Today's few invoices once they are found; every invoice only until then.
    const std::optional<RowList> todayInvoices = m_todayInvoices->rows();
    QVariantList ids;
    for (const QString &id :
        trainer_rules::todayMemberIds(todayInvoices ? *todayInvoices : _store.payments, which, today))
        ids.append(id);
    // The same map goes to the screen's constructor and to push(), so the page and its navigation
    // entry carry equal arguments.
    const QVariantMap arguments { { QStringLiteral("filter"), kind }, { QStringLiteral("memberIds"), ids } };
    if (ui::Navigator *nav = ui::Navigator::of(this))
        (void)nav->push(new TrainerMembersFilteredScreen(arguments, nav->pageHost()), {}, arguments);
}

// Asks first and, on a yes, opens the page given as logoutLoading; no session is ended in this
// method itself.
QCoro::Task<> TrainerDashboardScreen::_logout()
{
    QPointer<TrainerDashboardScreen> self(this);
    // The question's texts are built before the wait (not inside the co_await). A write still
    // without an answer (an admission) is not left behind unsaid.
    const QStringList open = _store.unansweredWrites();
    // Which question is asked depends on the unanswered writes: with none it is the plain dialog,
    // else one built from the list of those writes.
    auto question = open.isEmpty()
        ? trainerlook::ask(this, QStringLiteral("Log out?"), QStringLiteral("You will be logged out."),
            QStringLiteral("Log out"), QStringLiteral("trainerLogoutDialog"))
        : ui::OverlayManager::of(this)->confirm(writeoutcome::logoutWithUnansweredWrites(open));
    const bool yes = co_await question;
    // The screen may have been deleted while the dialog was open, so `self` is tested before it is
    // used. A no, or a logout page that was not set, leaves everything as it was.
    if (!yes || !self || !pages().logoutLoading)
        co_return;
    self->_push(pages().logoutLoading);
}
