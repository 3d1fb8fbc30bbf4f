#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class AppStore;
class TodayInvoices;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
namespace ui {
class LoadFailure;
class PrimaryButton;
class RefreshButton;
} // namespace ui
namespace dashboard_parts {
class ExpiredBanner;
class GlowingTitle;
class StatCard;
class TodayTile;
class WelcomeBlock;
} // namespace dashboard_parts

// The owner's and reception's home: the gym's name with search and notifications, the
// welcome block, the four figure cards, the expired-memberships banner and today's four
// counters, each opening the list behind it, and the gate's remote-open button while the gym
// has an approved gateway. It follows the store's statistics, members, invoices and
// enquiries and redraws only the figures those touch.
class DashboardScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardScreen(AppStore *store = nullptr, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    static constexpr int kRefreshSeconds = 600;
    // Up to this many invoices and members together the bell is worked out at once.
    static constexpr qsizetype kBellInPlaceLimit = 2000;

    // Today's counts worked out from the cached invoices: member ids, each once, in the order
    // the invoices first name them.
    static QStringList _memberIdsAdmissionsToday(const AppStore &store);
    static QStringList _memberIdsRenewalsToday(const AppStore &store);
    static QStringList _memberIdsDuePaidToday(const AppStore &store);
    static qint64 _countEnquiriesToday(const AppStore &store);
    // What a tile shows: the store's figure, or the local count when the store has none.
    static qint64 _countAdmissionsToday(const AppStore &store);
    static qint64 _countRenewalsToday(const AppStore &store);
    static qint64 _countDuePaidToday(const AppStore &store);
    // A member row's membership end: the first end key that holds a readable date.
    static std::optional<QDateTime> _memberEndDate(const Row &row, const AppStore &store);
    bool _hasNewNotificationsToday() const;
    // The bar title: the receipt settings' gym name, trimmed; cut to 17 characters and
    // "..." beyond 20; "Gym Dashboard" without one.
    static QString titleFor(const Row &receiptSettings);

    QCoro::Task<> _fetchConnectedDevice();
    // Opens the gate through the gateway chosen at the press (AppStore::chooseGateway) and
    // waits for its answer, the button showing the wait; a machine that is offline gets no
    // command, and one that does not answer in time is told to forget it: either way the user
    // hears that the gate was not opened.
    QCoro::Task<> _remoteOpenGate();
    // How long the gate's answer is awaited (the command's lifetime; tests shorten it).
    void setGateAnswerWait(std::chrono::milliseconds wait) { _gateAnswerWait = wait; }
    QCoro::Task<> _onRefresh();
    void _startAutoRefresh();
    // How often the gym is read again (kRefreshSeconds); a benchmark fits a working day's
    // refreshes into minutes with it. Counts from now.
    void setRefreshInterval(std::chrono::milliseconds every);

    std::optional<QString> connectedDeviceId() const { return _connectedDeviceId; }
    bool gateBusy() const { return _gateBusy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _build();
    void _buildFigures();
    void _buildToday();
    void _addToBody(QWidget *widget, int spaceAfter);
    void _startFirstReads();
    void _redrawTitle();
    void _redrawFigures();
    void _redrawToday();
    void _redrawBell();
    void _placeGateButton();
    void _scrollListener(int value);
    void _openRoute(const QString &name, const QVariant &arguments = {});
    void _openTodayList(const QString &key);

    AppStore &_store;
    QTimer _refreshTimer;
    bool _gateBusy = false;
    std::chrono::milliseconds _gateAnswerWait;
    std::optional<QString> _connectedDeviceId;
    bool _gateButtonVisible = true;
    int _lastScroll = 0;
    quint64 _bellRun = 0; // the latest bell reading; an older one's answer is dropped
    TodayInvoices *m_todayInvoices = nullptr;

    dashboard_parts::GlowingTitle *m_title = nullptr;
    QToolButton *m_bell = nullptr;
    QWidget *m_bellDot = nullptr;
    ui::RefreshButton *m_refresh = nullptr;
    // Says so above the figures kept when reading the gym again failed.
    ui::LoadFailure *m_refreshFailure = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_column = nullptr; // the body's column
    dashboard_parts::WelcomeBlock *m_welcome = nullptr;
    dashboard_parts::StatCard *m_members = nullptr;
    dashboard_parts::StatCard *m_inactive = nullptr;
    dashboard_parts::StatCard *m_due = nullptr;
    dashboard_parts::StatCard *m_revenue = nullptr;
    dashboard_parts::ExpiredBanner *m_banner = nullptr;
    dashboard_parts::TodayTile *m_admissions = nullptr;
    dashboard_parts::TodayTile *m_renewals = nullptr;
    dashboard_parts::TodayTile *m_enquiries = nullptr;
    dashboard_parts::TodayTile *m_duePaid = nullptr;
    ui::PrimaryButton *m_gate = nullptr;
    QWidget *m_gateRoom = nullptr; // the band under the list where the gate button floats
};
