// What the trainer's screens read beyond the store's caches: the members behind one of the
// dashboard's today tiles, read live from the backend.
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "utils/RowValues.h"

#include <QPointer>

QCoro::Task<QStringList> AppStore::todayInvoiceMemberIds(QString kind)
{
    // Today's sets are the same for every screen that lists them.
    const std::optional<QStringList> ids = co_await todaysMemberIds(kind);
    co_return ids.value_or(QStringList());
}

QCoro::Task<RowList> AppStore::membersByIds(QStringList ids)
{
    if (activeGymId.isEmpty() || ids.isEmpty())
        co_return RowList();
    QVariantList values;
    for (const QString &id : ids)
        values.append(id);
    const Supabase::QueryResult result = co_await client->from(QStringLiteral("members"))
                                             .select()
                                             .eq(QStringLiteral("gymId"), activeGymId)
                                             .in(QStringLiteral("id"), values)
                                             .execute();
    co_return result.rows();
}
