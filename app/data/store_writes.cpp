#include "data/store_writes.h"

#include "supabase/SupabaseClient.h"
#include "system/AppError.h"

#include <QPointer>

namespace StoreWrites {

void restoreIfUnchanged(AppStore &store, RowList &list, const RowList &ours, const RowList &before)
{
    if (list == ours)
        list = before;
    store.refreshUI();
}

QCoro::Task<> deleteRow(Supabase::SupabaseClient *client, QString table, QString gymId, QString id)
{
    const auto deleted = co_await client->from(table)
                             .remove()
                             .eq(QStringLiteral("gymId"), gymId)
                             .eq(QStringLiteral("id"), id)
                             .returning(QStringLiteral("id"))
                             .execute();
    if (!deleted.rows().isEmpty())
        co_return;
    const auto left = co_await client->from(table)
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("gymId"), gymId)
                          .eq(QStringLiteral("id"), id)
                          .limit(1)
                          .execute();
    if (!left.rows().isEmpty())
        throw AppError(QStringLiteral("You are not allowed to remove this record."));
}

} // namespace StoreWrites
