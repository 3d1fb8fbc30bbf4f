#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <QWidget>

#include <optional>

class AdminStore;
namespace pageparts {
class ScrollPage;
}

// The member's Attendance tab: his own door and attendance events, newest first, with a
// filter for one calendar day. Loads at start and on the refresh button.
class MemberOnlyAttendance : public QWidget
{
    Q_OBJECT
public:
    explicit MemberOnlyAttendance(const QString &memberId, QWidget *parent = nullptr);

    QCoro::Task<> _fetch();
    void setSelectedDate(const std::optional<QDate> &day);
    std::optional<QDate> selectedDate() const { return _selectedDate; }
    QString memberId() const { return m_memberId; }
    bool isLoading() const { return _loading; }

    // "PRESENT", "GRANTED", "IN" and "MANUAL_OPEN" in any case count as success.
    static bool isSuccessStatus(const QVariant &status);
    // 7 Jun 2025; "-" without a date.
    static QString _formatDate(const std::optional<QDate> &date);
    // 07 Jun 2025 • 06:05 PM in local time; "-" without a readable date.
    static QString momentText(const QVariant &date);

Q_SIGNALS:
    void fetched();

private:
    QString memberIdInUse() const;
    void _rebuild();
    QCoro::Task<> _pickDate();
    QWidget *_filterRow();
    QWidget *_rowCard(const QVariantMap &row);
    QWidget *_statusBadge(const QVariant &status);

    AdminStore &_store;
    QString m_memberId;
    bool _loading = false;
    QString _loadError; // why the last read failed; empty: it did not
    int m_loads = 0;
    std::optional<QDate> _selectedDate;
    pageparts::ScrollPage *m_page = nullptr;
};
