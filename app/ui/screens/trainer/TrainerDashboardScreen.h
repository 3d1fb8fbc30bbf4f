#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppStore;
class TodayInvoices;
class QLabel;
class QVBoxLayout;
class QTimer;
namespace ui {
class LoadFailure;
}

// The trainer's Home tab: who is signed in where, member and plan counts, the open dues,
// expired memberships and today's admissions, renewals, enquiries and paid dues, each
// leading to its list. Reloads the gym every 600 s and on demand; holds the logout.
class TrainerDashboardScreen : public QWidget
{
    Q_OBJECT
public:
    // Pages of other parts of the application the dashboard opens; the shell sets them.
    struct Pages
    {
        // Each makes its page as a child of the given host (the navigator's page host).
        std::function<QWidget *(QWidget *)> dueMembers;
        std::function<QWidget *(QWidget *)> enquiries;
        std::function<QWidget *(QWidget *)> logoutLoading;
        std::function<QCoro::Task<>(QWidget *)> search;
        std::function<QCoro::Task<>(QWidget *)> notifications;
    };
    static void setPages(Pages pages);

    static constexpr int kRefreshSeconds = 600;

    explicit TrainerDashboardScreen(QWidget *parent = nullptr);

    QCoro::Task<> _onRefresh();
    QCoro::Task<> _logout();
    // Today's numbers as shown: the store's counters unless they are 0 (or the cache they
    // rest on is empty), then the local count of the cached invoices.
    struct TodayNumbers
    {
        qint64 admissions = 0;
        qint64 renewals = 0;
        qint64 enquiries = 0;
        qint64 duePaid = 0;
    };
    static TodayNumbers todayNumbers(const AppStore &store);
    // The same from the invoices that carry today's date (those are the only ones that count).
    static TodayNumbers todayNumbers(const AppStore &store, const RowList &todayInvoices);
    // Up to this many invoices the open dues are summed at once on the UI thread.
    static constexpr qsizetype kDueInPlaceLimit = 2000;
    const QTimer *refreshTimer() const { return _refreshTimer; }
    void openToday(const QString &kind);

private:
    void _startAutoRefresh();
    void _update();
    // Sums the open dues of the cached invoices again (off the UI thread for a large gym).
    void _sumDues();
    void _showDue();
    void _push(const std::function<QWidget *(QWidget *)> &make);

    AppStore &_store;
    QTimer *_refreshTimer = nullptr;
    void _addBanners(QVBoxLayout *column);
    void _addTodayTiles(QVBoxLayout *column);

    QLabel *m_title = nullptr;
    ui::LoadFailure *m_refreshFailure = nullptr;
    QLabel *m_members = nullptr;
    QLabel *m_active = nullptr;
    QLabel *m_due = nullptr;
    QLabel *m_expired = nullptr;
    QLabel *m_expiredBadge = nullptr;
    QList<QLabel *> m_today;
    TodayInvoices *m_todayInvoices = nullptr;
    // The open dues of the cached invoices, summed once per change of the invoices; none while
    // a sum runs or when it failed.
    std::optional<qint64> m_dueEstimate;
    QString m_dueError;
    quint64 m_dueRun = 0;
};
