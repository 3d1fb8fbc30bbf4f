#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class LoadFailure;
class NearEndWatcher;
class TextField;
} // namespace ui
class QLabel;
class QVBoxLayout;
class StagedMaker;

// Every invoice of the active gym, newest first, read page by page (25 rows) as the list
// nears its end, with a search by invoice number or member and a paid / partial / unpaid
// status per invoice. A tile opens the invoice view. The route's argument may name a member
// (only that member's invoices are shown).
class InvoicesScreen : public QWidget
{
    Q_OBJECT
public:
    explicit InvoicesScreen(QWidget *parent = nullptr);

    // The tile's money (whole currency units) and status word.
    struct TileAmounts
    {
        qint64 total = 0;
        qint64 due = 0;
        qint64 paid = 0;
        QString status; // "PAID", "PARTIAL", "UNPAID"
    };
    static TileAmounts tileAmounts(const QVariantMap &row);

    bool isSearching() const { return _searching; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _readArguments();
    void _rebuild();
    // The rebuild once the event in hand is over, however many changes come before it.
    void _rebuildSoon();
    // The rows the tiles are made of: the search's or the page's, of the member asked for.
    RowList _tileRows() const;
    // Makes again only the tiles whose rows changed, when the list holds the same invoices
    // in the same order; false (nothing done) otherwise.
    bool _retileInPlace();
    void _updateWatcher();
    QWidget *_tile(const QVariantMap &row);
    void _onSearchChanged(const QString &text);
    void _clearSearch();
    QCoro::Task<> _search(QString text, quint64 generation);
    void _loadMore();
    void _retry();
    // The read that failed, for what is shown now (the search's or the pages'); empty: none.
    QString _failure() const;

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    ui::TextField *m_search = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_empty = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    ui::NearEndWatcher *m_watcher = nullptr;
    StagedMaker *m_maker = nullptr;
    // Tiles made in the turn the list changes whatever they cost; the rest of the view's
    // follow within the next turns.
    static constexpr int kFirstTiles = 3;
    bool _searching = false;
    RowList _searchResults;
    QString m_searchError; // why the search shown now failed
    // The page of invoices the tiles were last made from (shared with the store's, not copied).
    RowList m_readPage;
    // The rows of the tiles made, in their order.
    RowList m_tiled;
    bool m_rebuildPosted = false;
    QString _searchText;
    std::optional<QString> _memberFilter;
    quint64 m_searchGeneration = 0;
    quint64 m_answeredGeneration = 0; // the newest search whose rows came back
    bool m_navigatorHooked = false;
};

namespace invoices_screen {
// Deep copy of a row into a string-keyed map (nested maps copied the same way).
QVariantMap copyRow(const QVariant &row);
} // namespace invoices_screen
