#pragma once

#include "json/Row.h"
#include "ui/screens/trainer/TileColumn.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class AppStore;
class QLabel;
class QVBoxLayout;
struct RowChanges;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class DropDown;
class LoadFailure;
class NearEndWatcher;
class TextField;
} // namespace ui

// The active gym's invoices with money owing, read page by page: the gym's pending total,
// a search over the loaded invoices, three orders, and a card per invoice that opens to its
// payment history and the reminder, pay and delete actions.
class DueMembersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DueMembersScreen(QWidget *parent = nullptr);

    // The invoices listed now, in their order.
    QList<QVariantMap> shownInvoices() const { return m_shown; }
    QString sortOption() const { return _sort; }
    bool _canCall() const;

    QCoro::Task<> _sendReminder(QVariantMap invoice);
    QCoro::Task<> _deleteInvoice(QVariantMap invoice);
    QCoro::Task<> _pay(QVariantMap invoice);

private:
    // Deletions confirmed whose answer was lost, by invoice id: confirmed again, the same key.
    QHash<QString, QString> _deleteKeys;
    bool _isSearching() const;
    void _onPayments(const RowChanges &changes);
    void _onMembers(const RowChanges &changes);
    void _rebuildHeader();
    void _rebuild();
    void _rebuildSoon();
    void _retry();
    QWidget *_memberCard(const QVariantMap &invoice);
    // What a card shows besides its invoice, and the card itself, for the card column.
    QString _cardState(const Row &invoice) const;
    // Makes a few more cards in the next turn, and so on until every invoice listed has one.
    void _growSoon();
    void _fillDetails(QVBoxLayout *details, const QVariantMap &invoice, const QColor &red);
    QVariantMap _memberOf(const QVariantMap &invoice) const;

    AppStore &_store;
    QString _sort;
    pageparts::ScrollPage *m_page = nullptr;
    QWidget *m_header = nullptr;
    ui::TextField *m_search = nullptr;
    ui::DropDown *m_sortBox = nullptr;
    QVBoxLayout *m_rows = nullptr;
    std::unique_ptr<TileColumn> m_cards;
    QLabel *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QWidget *m_more = nullptr;
    ui::NearEndWatcher *m_watcher = nullptr;
    QList<QVariantMap> m_shown;
    QStringList m_shownMembers;
    qsizetype m_loadedCount = -1;
    bool m_rebuildPosted = false;
    bool m_growPosted = false;
    bool m_moreToRead = false; // more pages of invoices may be read
    bool m_headerWaits = true; // the summary spins while its figures are on their way
    QSet<QString> m_expanded;
};
