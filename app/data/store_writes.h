#pragma once

// Helpers the store's catalogue and enquiry writes share.
#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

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

// Puts `before` back into `list` when it still holds `ours` (what a failed write put there),
// then notifies. A list a realtime delivery has replaced meanwhile is the backend's and stays.
void restoreIfUnchanged(AppStore &store, RowList &list, const RowList &ours, const RowList &before);

// Deletes the row (gymId, id) of a table. The database answers a delete its policies refuse
// with no rows rather than an error; a row that is still there afterwards is reported as a
// refusal (AppError), so the caller does not believe it gone.
QCoro::Task<> deleteRow(Supabase::SupabaseClient *client, QString table, QString gymId, QString id);

} // namespace StoreWrites
