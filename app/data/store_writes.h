#pragma once

// Helpers the store's catalogue and enquiry writes share.
#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace Supabase {
class SupabaseClient;
}

namespace StoreWrites {

// A row's `id` as text.
QString idOf(const Row &row);

// Where the row with this id stands in the list; -1 when it is not there.
int indexById(const RowList &list, const QString &id);

// Member sessions read only: the desk's changes are refused there (AppError).
void refuseInMemberSession(const AppStore &store);

// The message for a change that was stored but whose activity-log row was not.
QString savedButNotLogged(const std::exception &e);

// What names a row of a cached list (its `id` unless said otherwise).
using RowKey = std::function<QString(const Row &)>;

// Which rows differ between two forms of a list, by key. Rows still shared with the old
// form count as unchanged without their values being compared.
RowChanges diffRows(const RowList &before, const RowList &after, const RowKey &key = idOf);

// The one way the store changes a cached list and the backend together (optimistic write):
//   1. apply changes the list; the area hears which rows changed, so screens show it at once;
//   2. write stores the change (none: nothing to store, e.g. no gym active);
//   3. when the write fails, every row this change touched goes back to what it was, unless
//      something newer (a realtime delivery, a later change) replaced it meanwhile; the
//      failure is logged with `what` and passed on to the caller.
QCoro::Task<> optimisticWrite(AppStore *store, RowList AppStore::*list, StoreArea area, QString what,
                              std::function<void(RowList &)> apply, std::function<QCoro::Task<>()> write,
                              RowKey key = idOf);

// Deletes the row (gymId, id) of a table. The database answers a delete its policies refuse
// with no rows rather than an error; a row that is still there afterwards is reported as a
// refusal (AppError), so the caller does not believe it gone.
QCoro::Task<> deleteRow(Supabase::SupabaseClient *client, QString table, QString gymId, QString id);

} // namespace StoreWrites
