#include "DashboardScreen.h"

#include "DashboardParts.h"
#include "data/store.h"
#include "data/today_invoices.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "system/WhenReady.h"
#include "system/Workers.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/Lists.h"
#include "ui/controls/Motion.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/popups/NotificationsPopup.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/FailedRead.h"
#include "utils/RowValues.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

bool holds(const Row &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !Json::isNull(v);
}

QVariant firstHeld(const Row &row, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        if (holds(row, key))
            return row.value(key);
    }
    return {};
}

bool isOnDay(const QVariant &value, const QDate &today)
{
    return TodayInvoices::isOnDay(value, today);
}

// Today's member ids of the three kinds (the one rule of today's sets).
using TodayIds = TodaySets::Sets;

TodayIds todayIds(const RowList &payments, const QDate &today)
{
    return TodaySets::of(payments, today);
}

TodayIds todayIds(const AppStore &store)
{
    return todayIds(store.payments, Clock::today());
}

// A member row's membership end: the first end key that holds a readable date.
std::optional<QDateTime> memberEndDate(const Row &row)
{
    for (const char *key :
        { "validTo", "planValidTo", "planTo", "endDate", "expiry", "valid_until", "valid_till" }) {
        const QString k = QLatin1String(key);
        if (!row.contains(k))
            continue;
        if (const auto date = AppStore::safeDate(row.value(k)))
            return date;
    }
    return std::nullopt;
}

// Whether the bell has news: an invoice of today, a membership ending today or a birthday.
bool hasNewsOn(const RowList &payments, const RowList &members, const QDate &today)
{
    const TodayIds ids = todayIds(payments, today);
    if (!ids.admissions.isEmpty() || !ids.renewals.isEmpty() || !ids.duePaid.isEmpty())
        return true;
    for (const Row &m : members) {
        const auto end = memberEndDate(m);
        if (end && end->date() == today)
            return true;
    }
    for (const Row &m : members) {
        const auto dob
            = AppStore::safeDate(firstHeld(m, { QStringLiteral("dob"), QStringLiteral("dateOfBirth") }));
        if (dob && dob->date().day() == today.day() && dob->date().month() == today.month())
            return true;
    }
    return false;
}

QWidget *roundButton(QToolButton *button, ui::Icon icon, const QString &objectName, const QString &tip)
{
    button->setObjectName(objectName);
    button->setIcon(ui::makeIcon(icon, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(44, 44);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { %1 }").arg(dashboard_parts::glassDecor()));
    return button;
}

} // namespace

DashboardScreen::DashboardScreen(AppStore *store, QWidget *parent)
    : QWidget(parent), _store(store ? *store : AppStore::instance()),
      _gateAnswerWait(AppStore::kCommandLifetime)
{
    setObjectName(QStringLiteral("DashboardScreen"));
    m_todayInvoices = new TodayInvoices(_store, this);
    connect(m_todayInvoices, &TodayInvoices::changed, this, &DashboardScreen::_redrawToday);
    _build();

    connect(&_store, &AppStore::statisticsChanged, this, [this] {
        _redrawFigures();
        _redrawToday();
        failed_read::showRefreshFailure(
            m_refreshFailure, QStringLiteral("the dashboard"), _store.gymReadError);
    });
    connect(&_store, &AppStore::membersChanged, this, [this](const RowChanges &) { _redrawToday(); });
    connect(&_store, &AppStore::enquiriesChanged, this, [this](const RowChanges &) { _redrawToday(); });
    connect(&_store, &AppStore::settingsChanged, this, &DashboardScreen::_redrawTitle);
    connect(&_store, &AppStore::sessionChanged, this, [this] {
        _redrawTitle();
        _redrawFigures();
        _redrawToday();
    });

    _startAutoRefresh();
}

void DashboardScreen::_startFirstReads()
{
    // None is awaited here. They start once the page is built: asking for them (the queries,
    // the live channels, a large gym's bell read on another thread) took a good part of the
    // turn that opened the page.
    (void)_store.fetchTodayCounters();
    (void)_store.fetchRealtimeDashboardStats();
    _store.startExpiryStatsListener();
    _store.startInvoiceStatsListener();
    (void)_fetchConnectedDevice();
    _redrawBell();
}

DashboardScreen::~DashboardScreen() = default;

void DashboardScreen::_build()
{
    QVBoxLayout *page = dashboard_parts::pageColumn(this);

    // The bar: glowing gym name, refresh, search, bell with its dot.
    QHBoxLayout *barRow = dashboard_parts::pageBar(this, page, QStringLiteral("dashboardBar"), 64, false);
    QWidget *bar = barRow->parentWidget();
    barRow->setContentsMargins(16, 8, 16, 8);
    barRow->setSpacing(10);
    m_title = new dashboard_parts::GlowingTitle(bar);
    barRow->addWidget(m_title, 1);
    m_refresh = new ui::RefreshButton(QStringLiteral("dashboardRefresh"), bar);
    m_refresh->setToolTip(QStringLiteral("Refresh"));
    m_refresh->setHandler([this] { return _onRefresh(); });
    m_refresh->bindShortcut(this);
    barRow->addWidget(m_refresh);
    auto *search = new QToolButton(bar);
    barRow->addWidget(
        roundButton(search, ui::Icon::Search, QStringLiteral("dashboardSearch"), QStringLiteral("Search")));
    connect(search, &QToolButton::clicked, this, [this] { (void)popups::showSearchPopup(this, &_store); });
    m_bell = new QToolButton(bar);
    barRow->addWidget(roundButton(
        m_bell, ui::Icon::Bell, QStringLiteral("dashboardBell"), QStringLiteral("Notifications")));
    connect(
        m_bell, &QToolButton::clicked, this, [this] { (void)popups::showNotificationsPopup(this, &_store); });
    m_bellDot = new QWidget(m_bell);
    m_bellDot->setObjectName(QStringLiteral("dashboardBellDot"));
    m_bellDot->setGeometry(28, 8, 9, 9);
    m_bellDot->setStyleSheet(QStringLiteral("background: #FF453A; border-radius: 4px;"));
    m_bellDot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bellDot->hide();

    // The body: one scrolling column.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new ui::PullToRefresh(m_scroll, [this] { return _onRefresh(); });
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("dashboardBody"));
    body->setAutoFillBackground(false);
    // Set before the body is filled: a sheet set later polishes every card and tile again.
    body->setStyleSheet(QStringLiteral("#dashboardBody { background: transparent; }"));
    // Placed in the scroll area before it is filled, for the same reason: placing a filled
    // body there would work out every size in it at once, polishing every card and tile, and
    // the page is polished once more when it joins the window.
    m_scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(0);

    column->addStretch(1);
    // A refresh that failed says so above the figures it kept, with a retry.
    m_refreshFailure = failed_read::box(
        QStringLiteral("dashboardRefreshFailure"), [this] { (void)m_refresh->refresh(); }, body);
    column->insertWidget(0, m_refreshFailure);

    m_column = column;
    m_scroll->viewport()->setAutoFillBackground(false);
    page->addWidget(m_scroll, 1);
    // While the gym has a gateway, the list ends above a band that holds the gate button: at
    // every window size and scroll position nothing of the page lies under the button (in a
    // short window the list's figures would otherwise scroll under it and stay hidden there).
    m_gateRoom = new QWidget(this);
    m_gateRoom->setObjectName(QStringLiteral("gateRoom"));
    m_gateRoom->hide();
    page->addWidget(m_gateRoom);
    connect(
        m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &DashboardScreen::_scrollListener);

    // The gate button floats over the body's lower right corner.
    m_gate = new ui::PrimaryButton(QStringLiteral("openGateButton"), QStringLiteral("Open Gate"), this);
    m_gate->setIcon(ui::Icon::Lock);
    m_gate->hide();
    connect(m_gate, &QAbstractButton::clicked, this, [this] {
        if (_connectedDeviceId && !_gateBusy)
            (void)_remoteOpenGate();
    });

    _redrawTitle();
    // The body is filled over the next turns, the figures first, then the banner and today's
    // tiles: building, laying out and painting the whole page (with the first use of each of
    // its fonts) in the turn that opens it froze the window for longer than a frame may take.
    shellpages::inNextTurn(this, [this] { _buildFigures(); });
}

void DashboardScreen::_addToBody(QWidget *widget, int spaceAfter)
{
    // Into the column, above its closing stretch.
    m_column->insertWidget(m_column->count() - 1, widget);
    m_column->insertSpacing(m_column->count() - 1, spaceAfter);
}

void DashboardScreen::_buildFigures()
{
    if (m_welcome)
        return;
    QWidget *body = m_column->parentWidget();
    m_welcome = new dashboard_parts::WelcomeBlock(body);
    _addToBody(m_welcome, 16);

    using dashboard_parts::StatCard;
    m_members = new StatCard(QStringLiteral("cardMembers"), QStringLiteral("Members"), ui::Icon::People,
        QColor(0x3B, 0x82, 0xF6), QColor(0x60, 0xA5, 0xFA));
    m_inactive = new StatCard(QStringLiteral("cardInactive"), QStringLiteral("Inactive / Left"),
        ui::Icon::Person, QColor(0x64, 0x74, 0x8B), QColor(0x94, 0xA3, 0xB8));
    m_due = new StatCard(QStringLiteral("cardDue"), QStringLiteral("Due Amount"), ui::Icon::Wallet,
        QColor(0xEF, 0x44, 0x44), QColor(0xF8, 0x71, 0x71));
    m_revenue = new StatCard(QStringLiteral("cardRevenue"), QStringLiteral("Today Revenue"), ui::Icon::Chart,
        QColor(0x10, 0xB9, 0x81), QColor(0x34, 0xD3, 0x99));
    connect(m_members, &StatCard::tapped, this, [this] { _openRoute(routes::members); });
    connect(m_inactive, &StatCard::tapped, this, [this] { _openRoute(routes::inactive); });
    connect(m_due, &StatCard::tapped, this, [this] { _openRoute(routes::due); });
    connect(m_revenue, &StatCard::tapped, this, [this] { _openRoute(routes::revenue); });
    _addToBody(new dashboard_parts::NeonGrid({ m_members, m_inactive, m_due, m_revenue }, body), 22);
    _redrawFigures();
    shellpages::inNextTurn(this, [this] { _buildToday(); });
}

void DashboardScreen::_buildToday()
{
    if (m_banner)
        return;
    QWidget *body = m_column->parentWidget();
    m_banner = new dashboard_parts::ExpiredBanner(body);
    connect(m_banner, &dashboard_parts::ExpiredBanner::tapped, this,
        [this] { _openRoute(routes::expiry, QStringLiteral("expired")); });
    _addToBody(m_banner, 22);

    using dashboard_parts::TodayTile;
    m_admissions = new TodayTile(QStringLiteral("tileAdmission"), QStringLiteral("Admission"),
        QColor(0x8B, 0x5C, 0xF6), QColor(0xA7, 0x8B, 0xFA));
    m_renewals = new TodayTile(QStringLiteral("tileRenewal"), QStringLiteral("Renewal"),
        QColor(0x06, 0xB6, 0xD4), QColor(0x22, 0xD3, 0xEE));
    m_enquiries = new TodayTile(QStringLiteral("tileEnquiry"), QStringLiteral("Enquiry"),
        QColor(0xF5, 0x9E, 0x0B), QColor(0xFB, 0xBF, 0x24));
    m_duePaid = new TodayTile(QStringLiteral("tileDuePaid"), QStringLiteral("Due Paid"),
        QColor(0x22, 0xC5, 0x5E), QColor(0x4A, 0xDE, 0x80));
    connect(m_admissions, &TodayTile::tapped, this, [this] { _openTodayList(QStringLiteral("admission")); });
    connect(m_renewals, &TodayTile::tapped, this, [this] { _openTodayList(QStringLiteral("renewal")); });
    connect(m_enquiries, &TodayTile::tapped, this, [this] { _openTodayList(QStringLiteral("enquiry")); });
    connect(m_duePaid, &TodayTile::tapped, this, [this] { _openTodayList(QStringLiteral("duePaid")); });
    auto *todayGrid
        = new dashboard_parts::NeonGrid({ m_admissions, m_renewals, m_enquiries, m_duePaid }, body);
    todayGrid->setObjectName(QStringLiteral("todayRow"));
    _addToBody(todayGrid, 0);

    _redrawFigures();
    _redrawToday();
    _startFirstReads();
}

// --- Figures ---------------------------------------------------------------------------

QString DashboardScreen::titleFor(const Row &receiptSettings)
{
    const QString name = Rows::text(receiptSettings.value(QStringLiteral("gymName"))).trimmed();
    if (name.isEmpty())
        return QStringLiteral("Gym Dashboard");
    if (name.size() > 20)
        return name.left(17) + QStringLiteral("...");
    return name;
}

void DashboardScreen::_redrawTitle()
{
    m_title->setText(titleFor(_store.receiptSettings));
}

void DashboardScreen::_redrawFigures()
{
    if (!m_members)
        return; // the cards are not built yet; they are drawn when they are
    m_members->setValue(QString::number(_store.totalMembersCount()));
    m_inactive->setValue(QString::number(_store.markedOutMembersCount()));
    const QVariantMap due = _store.invoiceStats.value(QStringLiteral("due")).toMap();
    m_due->setValue(_store.formatCurrency(Rows::number(due.value(QStringLiteral("totalAmount")))));
    const double today = Rows::number(_store.dashboardStats.value(QStringLiteral("todayRevenue")));
    m_revenue->setValue(_store.formatCurrency(Rows::roundHalfAway(today)));
    if (m_banner)
        m_banner->setCount(qint64(Rows::number(_store.dashboardStats.value(QStringLiteral("expired")))));
}

void DashboardScreen::_redrawToday()
{
    if (!m_admissions)
        return; // the tiles are not built yet; they are drawn when they are
    // The store's figures, else counts worked out here from today's invoices; none is worked
    // out while the store has every figure. While today's invoices of a large gym are still
    // being found, a tile that needs them keeps what it shows until they are in.
    const qint64 admissions = _store.todayCounters.value(QStringLiteral("admissions"), 0);
    const qint64 renewals = _store.todayCounters.value(QStringLiteral("renewals"), 0);
    const qint64 duePaid = _store.todayCounters.value(QStringLiteral("duePaid"), 0);
    const bool noMembers = _store.members.isEmpty();
    const bool admissionsLocal = noMembers || admissions == 0;
    const bool renewalsLocal = noMembers || renewals == 0;
    const bool duePaidLocal = _store.payments.isEmpty() || duePaid == 0;
    std::optional<TodayIds> local;
    if (admissionsLocal || renewalsLocal || duePaidLocal) {
        if (const std::optional<RowList> today = m_todayInvoices->rows())
            local = todayIds(*today, Clock::today());
    }
    if (!admissionsLocal)
        m_admissions->setCount(admissions);
    else if (local)
        m_admissions->setCount(local->admissions.size());
    if (!renewalsLocal)
        m_renewals->setCount(renewals);
    else if (local)
        m_renewals->setCount(local->renewals.size());
    m_enquiries->setCount(_countEnquiriesToday(_store));
    if (!duePaidLocal)
        m_duePaid->setCount(duePaid);
    else if (local)
        m_duePaid->setCount(local->duePaid.size());
}

void DashboardScreen::_redrawBell()
{
    const QDate today = Clock::today();
    const quint64 run = ++_bellRun;
    if (_store.payments.size() + _store.members.size() <= kBellInPlaceLimit) {
        m_bellDot->setVisible(hasNewsOn(_store.payments, _store.members, today));
        return;
    }
    // A large gym's rows are read off the UI thread, on copies of the lists (the rows are
    // shared, never written there); only the latest answer is shown.
    const RowList payments = _store.payments;
    const RowList members = _store.members;
    QFuture<bool> news = QtConcurrent::run(
        Workers::pool(), [payments, members, today] { return hasNewsOn(payments, members, today); });
    whenReady(this, news, [self = QPointer<DashboardScreen>(this), run](bool any) {
        if (self && run == self->_bellRun)
            self->m_bellDot->setVisible(any);
    });
}

// --- Today's counts --------------------------------------------------------------------

QStringList DashboardScreen::_memberIdsAdmissionsToday(const AppStore &store)
{
    return todayIds(store).admissions;
}

QStringList DashboardScreen::_memberIdsRenewalsToday(const AppStore &store)
{
    return todayIds(store).renewals;
}

QStringList DashboardScreen::_memberIdsDuePaidToday(const AppStore &store)
{
    return todayIds(store).duePaid;
}

qint64 DashboardScreen::_countEnquiriesToday(const AppStore &store)
{
    const QDate today = Clock::today();
    qint64 count = 0;
    // A count: the list as cached, without sorting it first.
    for (const Row &e : store.enquiries) {
        if (isOnDay(firstHeld(e, { QStringLiteral("createdAt"), QStringLiteral("date") }), today))
            ++count;
    }
    return count;
}

qint64 DashboardScreen::_countAdmissionsToday(const AppStore &store)
{
    const qint64 figure = store.todayCounters.value(QStringLiteral("admissions"), 0);
    if (store.members.isEmpty() || figure == 0)
        return todayIds(store).admissions.size();
    return figure;
}

qint64 DashboardScreen::_countRenewalsToday(const AppStore &store)
{
    const qint64 figure = store.todayCounters.value(QStringLiteral("renewals"), 0);
    if (store.members.isEmpty() || figure == 0)
        return todayIds(store).renewals.size();
    return figure;
}

qint64 DashboardScreen::_countDuePaidToday(const AppStore &store)
{
    const qint64 figure = store.todayCounters.value(QStringLiteral("duePaid"), 0);
    if (store.payments.isEmpty() || figure == 0)
        return todayIds(store).duePaid.size();
    return figure;
}

std::optional<QDateTime> DashboardScreen::_memberEndDate(const Row &row, const AppStore &)
{
    return memberEndDate(row);
}

bool DashboardScreen::_hasNewNotificationsToday() const
{
    return hasNewsOn(_store.payments, _store.members, Clock::today());
}

// --- Taps ------------------------------------------------------------------------------

void DashboardScreen::_openRoute(const QString &name, const QVariant &arguments)
{
    if (ui::Navigator *nav = ui::Navigator::of(this))
        (void)nav->pushNamed(name, arguments);
}

void DashboardScreen::_openTodayList(const QString &key)
{
    if (key == QLatin1String("enquiry")) {
        _openRoute(routes::enquiry);
        return;
    }
    const QString listKey = key == QLatin1String("admission") ? QStringLiteral("admissions")
        : key == QLatin1String("renewal")                     ? QStringLiteral("renewals")
                                                              : QStringLiteral("duePaid");
    // Always the store's ids, also while a tile shows a count worked out here.
    const QStringList ids = _store.todayCounterMemberIds.value(listKey);
    QVariantMap args;
    args.insert(QStringLiteral("filter"), key);
    args.insert(QStringLiteral("memberIds"), ids);
    _openRoute(routes::membersFiltered, args);
}

// --- Reload, gateway and gate ----------------------------------------------------------

QCoro::Task<> DashboardScreen::_onRefresh()
{
    const QString gym = _store.activeGymId;
    if (gym.isEmpty())
        co_return;
    QPointer<DashboardScreen> self(this);
    co_await _store.initForGymSupabase(gym);
    if (!self)
        co_return;
    _redrawBell();
    (void)_fetchConnectedDevice();
}

void DashboardScreen::_startAutoRefresh()
{
    _refreshTimer.stop();
    _refreshTimer.disconnect(this);
    _refreshTimer.setInterval(kRefreshSeconds * 1000);
    connect(&_refreshTimer, &QTimer::timeout, this, [this] { (void)_onRefresh(); });
    _refreshTimer.start();
}

void DashboardScreen::setRefreshInterval(std::chrono::milliseconds every)
{
    _refreshTimer.start(every);
}

QCoro::Task<> DashboardScreen::_fetchConnectedDevice()
{
    const QString gym = _store.activeGymId;
    if (gym.isEmpty())
        co_return;
    QPointer<DashboardScreen> self(this);
    try {
        const std::optional<AppStore::GatewayChoice> gateway = co_await _store.chooseGateway(gym);
        if (!self)
            co_return;
        _connectedDeviceId = gateway ? std::optional<QString>(gateway->deviceId) : std::nullopt;
        _placeGateButton();
        _redrawBell();
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Error fetching connected device: ")
                + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> DashboardScreen::_remoteOpenGate()
{
    if (_gateBusy)
        co_return;
    QPointer<DashboardScreen> self(this);
    const QString gym = _store.activeGymId;
    const std::chrono::milliseconds wait = _gateAnswerWait;
    _gateBusy = true;
    m_gate->setBusy(true);
    QPointer<ui::OverlayManager> overlays = ui::OverlayManager::of(this);
    ui::SnackBar bar;
    bar.background = ui::Theme::color(ui::Token::Error);
    std::optional<AppStore::GatewayChoice> gateway;
    bool looked = false;
    try {
        // The gateway is chosen at the press: the one found by the last look-up may have left
        // the network since, or another one come online.
        gateway = co_await _store.chooseGateway(gym);
        looked = true;
        if (!gateway) {
            bar.text = QStringLiteral("Gate not opened: no approved machine");
        } else if (!gateway->online) {
            // A command left for a machine that is off the network would open the gate
            // whenever it comes back, with nobody at the door: none is sent.
            bar.text = QStringLiteral("Gate not opened: the machine is offline");
        } else {
            // "Online" only means a sign of life within minutes: the gate is open when the
            // machine says so, and a command it does not take up in time is void. The button
            // says what the desk waits for (the busy ring has no words).
            if (self) {
                m_gate->setBusy(false);
                m_gate->setEnabled(false);
                m_gate->setText(QStringLiteral("Waiting for the machine..."));
                _placeGateButton();
            }
            switch (co_await _store.sendRemoteOpen(gateway->deviceId, wait)) {
            case AppStore::GateOutcome::Opened:
                bar.text = QStringLiteral("Command Sent");
                bar.background = ui::Theme::color(ui::Token::Success);
                break;
            case AppStore::GateOutcome::Failed:
                bar.text = QStringLiteral("Gate not opened: the machine reported a failure");
                break;
            case AppStore::GateOutcome::NoAnswer:
                bar.text = QStringLiteral("Gate not opened: the machine did not answer");
                break;
            }
        }
    } catch (const std::exception &e) {
        bar.text = QStringLiteral("Error: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    _gateBusy = false;
    m_gate->setBusy(false);
    m_gate->setEnabled(true);
    m_gate->setText(QStringLiteral("Open Gate"));
    if (looked && _store.activeGymId == gym)
        _connectedDeviceId = gateway ? std::optional<QString>(gateway->deviceId) : std::nullopt;
    _placeGateButton();
    _redrawBell();
    if (overlays)
        overlays->showSnackBar(bar);
}

void DashboardScreen::_placeGateButton()
{
    m_gate->setVisible(_connectedDeviceId.has_value());
    m_gateRoom->setVisible(_connectedDeviceId.has_value());
    if (!_connectedDeviceId)
        return;
    m_gate->resize(m_gate->sizeHint().expandedTo(QSize(150, 52)));
    m_gateRoom->setFixedHeight(m_gate->height() + 20 + 12); // 20 below the button, 12 above
    const int shown = width() - m_gate->width() - 20;
    const int x = _gateButtonVisible ? shown : shown + int(1.2 * m_gate->width());
    m_gate->move(x, height() - m_gate->height() - 20);
    m_gate->raise();
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeGateButton();
}

void DashboardScreen::_scrollListener(int value)
{
    const int before = _lastScroll;
    _lastScroll = value;
    if (!_connectedDeviceId || value == before)
        return;
    const bool towardEnd = value > before;
    if (towardEnd == !_gateButtonVisible)
        return; // already where this direction puts it
    _gateButtonVisible = !towardEnd;
    const int shown = width() - m_gate->width() - 20;
    const int hidden = shown + int(1.2 * m_gate->width());
    const int y = m_gate->y();
    QPointer<ui::PrimaryButton> gate = m_gate;
    ui::motion::animate(this, "gateSlide", m_gate->x(), _gateButtonVisible ? shown : hidden, 300,
        QEasingCurve::InOutCubic, [gate, y](qreal x) {
            if (gate)
                gate->move(int(x), y);
        });
}
