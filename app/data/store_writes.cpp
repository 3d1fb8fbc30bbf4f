#include "data/store_writes.h"

#include "data/store_admin.h"
#include "utils/RowValues.h"

#include "supabase/SupabaseClient.h"
#include "system/AppError.h"

#include <QPointer>

namespace StoreWrites {

QString idOf(const Row &row)
{
    return Rows::text(row.value(QStringLiteral("id")));
}

int indexById(const RowList &list, const QString &id)
{
    for (int i = 0; i < list.size(); ++i) {
        if (idOf(list.at(i)) == id)
            return i;
    }
    return -1;
}

void refuseInMemberSession(const AppStore &store)
{
    if (store.memberMode)
        throw AppError(QStringLiteral("This change is not available in a member session"));
}

QString savedButNotLogged(const std::exception &e)
{
    return QStringLiteral("Saved, but the activity log row could not be written: ") + QString::fromUtf8(e.what());
}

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
