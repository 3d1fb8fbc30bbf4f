#pragma once

#include "data/store.h"

#include <QDate>

#include <functional>

// How the store's paged lists are made on the server: which rows a list holds and in what
// order. With them a list already loaded follows the realtime feed the way a reload would
// show it: a row another desk added takes its place among the rows loaded (or is left to a
// later page when it falls after them), a changed row is taken as it is now and moves, or
// leaves, as its new values say, and a removed row goes. Each joining or leaving row moves
// the server's later pages by one and the loaded list by one alike, so the next page still
// starts where the list ends.
namespace PageRules {

struct Rule
{
    // Whether the row belongs in the list. Empty: the list can not tell (a search answered
    // through invoices); its rows are kept current and removed rows go, nothing joins.
    std::function<bool(const Row &)> holds;
    // The list's order, strictly before. Empty: rows keep their places and nothing joins.
    std::function<bool(const Row &, const Row &)> before;
};

// The member list's pages under a sort and filter, as store_paging reads them on `today`.
Rule memberPage(AppStore::MemberSort sort, const AppStore::MemberFilter &filter, const QDate &today);
// The hits of a member search for `text` (trimmed), in the order the search sorts them.
Rule memberSearch(const QString &text, const AppStore::MemberFilter &filter, const QDate &today);
// The follow-up list of one expiry window.
Rule expiryPage(AppStore::ExpirySort sort, AppStore::ExpiryWindow window, const QDate &today);
// The invoice list, newest first; with dueOnly the invoices that still have something to pay.
Rule invoicePage(bool dueOnly);

// Takes the rows of a store collection that changed (`rows`, by id) into one of its pages:
// `rowOf` gives a row as the collection holds it now (null when it is gone). hasMore: the
// server has pages after the loaded ones, which take a row ordered after the last loaded
// one. With an empty rule the rows are only kept current and removed rows go. Returns which
// of the page's rows went in, changed or went out.
RowChanges follow(RowList &page, bool hasMore, const Rule &rule, const RowChanges &rows,
    const std::function<const Row *(const QString &id)> &rowOf);

// A list of given rows (a screen's own read of some members) kept as the collection holds
// them: of the rows `changes` names, a removed one goes and a changed one is taken from
// `rowOf` (when the collection holds it). A change of the whole collection names no rows.
RowChanges keepCurrent(
    RowList &rows, const RowChanges &changes, const std::function<const Row *(const QString &id)> &rowOf);

} // namespace PageRules
