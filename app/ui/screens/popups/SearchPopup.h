#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace ui {
class LoadFailure;
class SearchField;
} // namespace ui

namespace popups {

// Opens the search pop-up over the window of `context` (a page of the home shell). It finds
// members and invoices of the active gym while the user types; a picked member opens
// "/memberProfile" and a picked invoice its invoice page, both on the root navigator, over
// the whole shell. Completes when the pop-up has closed. `store`: the store to search
// (default: the process's store).
QCoro::Task<> showSearchPopup(QWidget *context, AppStore *store = nullptr);

// The pop-up's panel: a header with a close button, the search field and the rows.
class SearchPopupPanel : public QWidget
{
    Q_OBJECT
public:
    // One row: `type` "member" or "invoice", `data` the row as the store returned it.
    struct Entry
    {
        QString type;
        Row data;
    };
    using Search = std::function<QCoro::Task<AppStore::SearchResult>(QString)>;

    explicit SearchPopupPanel(AppStore *store, QWidget *parent = nullptr);

    // Replaces the store's dashboard search (tests hold answers back with it).
    void setSearch(Search search);

    ui::SearchField *field() const { return m_field; }
    const QList<Entry> &results() const { return m_results; }
    bool hasSearchText() const { return m_hasSearchText; }
    bool isSearching() const { return m_searching; }
    // The centred text the body shows (what failed, when the search failed); empty while it
    // shows rows.
    QString bodyText() const;
    // The row widgets, in order.
    QList<QWidget *> rows() const;

    QSize sizeHint() const override;
    // The panel takes its full allowed height, whatever its text would wrap to.
    bool hasHeightForWidth() const override { return false; }

    // The pop-up is closing: a pending pause or a late answer does nothing more.
    void stopSearching();

Q_SIGNALS:
    // The rows were replaced by the answer of a search.
    void resultsShown();

private:
    void onSearchRequested(const QString &query);
    void onResults(const QVariant &entries);
    void onCleared();
    void rebuild();
    void pick(const Entry &entry);

    QPointer<AppStore> m_store;
    Search m_search;
    ui::SearchField *m_field = nullptr;
    QStackedLayout *m_body = nullptr;
    QLabel *m_message = nullptr;
    ui::LoadFailure *m_failed = nullptr;
    QWidget *m_listHost = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<Entry> m_results;
    QString m_failure; // why the last search failed; empty: it did not
    bool m_hasSearchText = false;
    bool m_searching = false; // a read for the text typed is on its way
    bool m_closed = false;
};

} // namespace popups
