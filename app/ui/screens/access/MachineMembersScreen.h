#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class AccessMemberList;
class AppStore;
class NfcReader;
class QLabel;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class LoadFailure;
class Spinner;
class TextField;
} // namespace ui

// "Access Management": the gym's card holders with their card and membership end, a
// search over them, and the dialog that gives a member a card number (typed, scanned on
// the gym's gateway, or read on this PC's NFC reader).
class MachineMembersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MachineMembersScreen(
        QString gymId, std::optional<QString> initialSearch = std::nullopt, QWidget *parent = nullptr);
    ~MachineMembersScreen() override;

    // The text under "VALID UNTIL": day/month/year of the `end_date` seconds in local time;
    // "N/A" for a missing or unreadable value.
    static QString _formatEpoch(const QVariant &endDate);
    // The `end_date` seconds; 0 when missing or unreadable (so it counts as ended).
    static qint64 endSeconds(const QVariant &endDate);
    // A card number that is not blank.
    static bool isEnrolled(const Row &row);
    // The rows that match the search text, ranked: a digits-only query by member id (equal,
    // then starting with it), any other by name (starting with it); all rows for none.
    static RowList filterRows(const RowList &all, const QString &searchText);

    // The PC's reader (this screen's own PC/SC reader unless a test gives another).
    void setNfcReader(NfcReader *reader);
    // How long a gateway scan waits (tests shorten it).
    void setGatewayScanWait(std::chrono::milliseconds wait) { _scanWait = wait; }

    const RowList &allRows() const { return _allRows; }
    const RowList &shownRows() const { return _shownRows; }
    bool isLoading() const { return _loading; }
    AccessMemberList *listView() const { return m_listView; }

    QCoro::Task<> _fetchMembers();
    void _filterMembers();
    QCoro::Task<> _showAssignCardDialog(Row row);
    QCoro::Task<> _scanWithMachine(QPointer<QWidget> dialog, QPointer<ui::TextField> field);
    QCoro::Task<> _scanWithPhone(QPointer<QWidget> dialog, QPointer<ui::TextField> field);
    QCoro::Task<> _save(QPointer<QWidget> dialog, QPointer<ui::TextField> field, Row row);

private:
    // Shows the spinner, the shown rows (from the top, or where the list was) or the empty
    // view, and the counts of all rows.
    void _showRows(bool fromTop = false);
    void _setLoading(bool loading);
    // Takes a fetch's rows: a row equal to the one held keeps the held copy, so the list binds
    // again only the cards of rows that changed or are new. False when nothing changed.
    bool _takeRows(RowList rows);

    AppStore &_store;
    QString _gymId;
    RowList _allRows;
    RowList _shownRows;
    int _enrolled = 0; // enrolled rows among all rows
    bool _loading = true;
    QString _loadError; // why the last read failed; empty: it did not
    std::chrono::milliseconds _scanWait;
    // The reader in use: the screen's own PC/SC reader (a child, made on first use) or one
    // a test gave.
    QPointer<NfcReader> _reader;

    pageparts::ScrollPage *m_page = nullptr;
    QLabel *m_counts = nullptr;
    ui::TextField *m_search = nullptr;
    AccessMemberList *m_listView = nullptr;
    QWidget *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    ui::Spinner *m_spinner = nullptr;
};
