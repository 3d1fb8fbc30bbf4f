#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QWidget>

#include <optional>

class AdminStore;
class QLabel;
class QToolButton;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class Spinner;
}

// "Attendance Log": one member's door and check-in events, newest first, each a success or
// a refusal, with a filter for one day. Reads through AdminStore; writes nothing.
class AttendanceScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AttendanceScreen(QString memberId, QWidget *parent = nullptr);
    ~AttendanceScreen() override;

    // A row's date in local time: a date-time as it is, anything else read as ISO-8601
    // text; none when it cannot be read.
    static std::optional<QDateTime> rowDate(const QVariant &value);
    // "Present", "GRANTED", "IN" and "MANUAL_OPEN", exactly.
    static bool isSuccess(const QVariant &status);
    // Asks for a day of the attendance filter: 1 January 2020 to today, starting at the
    // chosen day or today; none when cancelled.
    static QCoro::Task<std::optional<QDate>> pickDay(
        QWidget *context, std::optional<QDate> chosen, QString objectName);
    // The member's rows of the store, newest first; with a date only those of that local day.
    static RowList rowsShown(
        const AdminStore &store, const QString &memberId, const std::optional<QDate> &day);

    QCoro::Task<> _fetchAttendance();
    void _refresh();
    void setSelectedDate(const std::optional<QDate> &date);
    std::optional<QDate> selectedDate() const { return _selectedDate; }
    bool isLoading() const { return _loading; }

private:
    QCoro::Task<> _pickDate();
    QWidget *_buildHeaderCard(int count);
    QWidget *_buildFilterRow();
    QWidget *_buildAttendanceList(const RowList &rows);
    QWidget *_emptyPlaceholder();

    AdminStore &_store;
    QString _memberId;
    bool _loading = false;
    QString _loadError; // why the last read failed; empty: it did not
    std::optional<QDate> _selectedDate;

    pageparts::ScrollPage *m_page = nullptr;
};
