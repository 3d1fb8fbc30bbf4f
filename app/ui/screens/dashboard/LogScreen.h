#pragma once

#include "json/Row.h"
#include "ui/controls/Icons.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class AdminStore;
class StagedMaker;
class AppStore;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// The gym's activity log, newest first, 25 rows a read with "Load older logs" for more:
// cards coloured by kind of action with the member or item, a payment's amount and the
// operator by role. Type chips re-read the first page; the role and sort menus, the search
// text and the date range only narrow and order what is loaded. A failed read stops its
// spinner and offers a retry; the answer of a read overtaken by a newer one is dropped.
class LogScreen : public QWidget
{
    Q_OBJECT
public:
    enum class LogType { all, memberUpdate, payment, receipt };
    enum class SortOption { newest, oldest };
    enum class RoleFilter { all, admin, reception, trainer };

    struct LogEntry
    {
        LogType type = LogType::memberUpdate;
        QString operatorName;
        QString title;
        QDateTime time;
        Row row;
    };
    struct DateRange
    {
        QDateTime start;
        QDateTime end;
        bool operator==(const DateRange &) const = default;
    };
    struct ActionMeta
    {
        QColor color;
        ui::Icon icon;
    };

    explicit LogScreen(AppStore *store = nullptr, AdminStore *admin = nullptr, QWidget *parent = nullptr);

    static constexpr int kPageSize = 25;

    QCoro::Task<> _loadInitialLogs();
    QCoro::Task<> _loadMoreLogs();
    QCoro::Task<> _onPullToRefresh();

    static LogEntry _mapSupabaseLog(const Row &row);
    QList<LogEntry> _filteredLogs() const;
    static QString _norm(const QString &text);
    bool _isFilterActive() const;
    void _clearFilters();
    static QString _actionText(const Row &row);
    QString _rightMetaText(const Row &row) const;
    // The card's identity line: what the row's id is ("ID: " for a member, "Invoice #" and
    // the padded number for a payment or invoice; an enquiry's id, its creation time, is not
    // shown), "   •   " and the phone; "—" for a missing half. Empty when there is neither.
    static QString _identityText(const Row &row);
    static QString _formatDate(const QDateTime &time);
    static QString _formatRelativeDate(const QDateTime &time, const QDateTime &now);
    static QString _getSelectedRangeLabel(const std::optional<DateRange> &range, const QDateTime &now);
    static QColor _operatorNameColor(const QString &role);
    static ActionMeta _actionMetaFor(const QString &action);
    // The name a card shows for the operator (see the card's footer).
    static QString operatorDisplayName(const Row &row);
    // The quick ranges of the date sheet, as of `now`.
    static DateRange todayRange(const QDateTime &now);
    static DateRange thisWeekRange(const QDateTime &now);
    static DateRange thisMonthRange(const QDateTime &now);

    // Filters as the controls set them.
    void setSelectedType(LogType type); // re-reads the first page
    void setRoleFilter(RoleFilter role);
    void setSortOption(SortOption sort);
    void setDateRange(const std::optional<DateRange> &range);
    void setSearchText(const QString &text);
    // The custom range dialog: the range (start before end) when both days were picked and
    // "Done" pressed; none otherwise.
    QCoro::Task<std::optional<DateRange>> _openCustomRangePicker(std::optional<DateRange> range);

    const QList<LogEntry> &entries() const { return _entries; }
    bool isLoading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    std::optional<QString> loadError() const { return _loadError; }

private:
    void _build();
    void _rebuild();
    QWidget *_buildLogCard(const LogEntry &entry);
    QWidget *_buildEmptyState(const QString &objectName, const QString &title, const QString &message);
    QCoro::Task<> _openDatePopup();
    QString _gymId() const;

    AppStore &_store;
    AdminStore &_admin;
    LogType _selectedType = LogType::all;
    SortOption _sortOption = SortOption::newest;
    RoleFilter _roleFilter = RoleFilter::all;
    std::optional<DateRange> _dateRange;
    bool _loading = false;
    bool _hasMore = true;
    QList<LogEntry> _entries;
    std::optional<QString> _loadError;
    quint64 _readRun = 0; // the newest read; a read's answer counts only while it is the newest

    QLineEdit *m_search = nullptr;
    QToolButton *m_date = nullptr;
    QHBoxLayout *m_filterRow = nullptr;
    QToolButton *m_clear = nullptr;
    QList<QToolButton *> m_typeChips;
    QToolButton *m_role = nullptr;
    QToolButton *m_sort = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_list = nullptr;
    StagedMaker *m_cards = nullptr;
    // Cards made in the turn that shows the list whatever they cost; the rest of the view's
    // follow within the next turns.
    static constexpr qsizetype kFirstCards = 3;
};
