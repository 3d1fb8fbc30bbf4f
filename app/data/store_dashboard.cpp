// The reads of the owner's dashboard pages that go past the cached working set: the
// revenue statistics row and its recalculation, and the pages of the activity log.
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"

namespace {

// The backend client; a store without one fails the call.
Supabase::SupabaseClient &backend(Supabase::SupabaseClient *client)
{
    if (!client)
        throw AppError(QStringLiteral("No backend connection"));
    return *client;
}

} // namespace

QCoro::Task<std::optional<Row>> AppStore::readRevenueStats()
{
    const QString gym = activeGymId;
    if (gym.isEmpty())
        co_return std::nullopt;
    const auto result = co_await backend(client)
                            .from(QStringLiteral("stats"))
                            .select()
                            .eq(QStringLiteral("gymId"), gym)
                            .eq(QStringLiteral("id"), QStringLiteral("counts"))
                            .limit(1)
                            .execute();
    const RowList rows = result.rows();
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<> AppStore::recalculateRevenue()
{
    const QVariantMap args { { QStringLiteral("target_gym_id"), activeGymId } };
    co_await backend(client).rpc(QStringLiteral("recalculate_revenue"), args).execute();
}

QCoro::Task<RowList> AppStore::readLogPage(QString gymId, int offset, int count)
{
    const auto result = co_await backend(client)
                            .from(QStringLiteral("logs"))
                            .select()
                            .eq(QStringLiteral("gymId"), gymId)
                            .order(QStringLiteral("createdAt"), false)
                            .range(offset, qint64(offset) + count - 1)
                            .execute();
    co_return result.rows();
}
