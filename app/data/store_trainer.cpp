// What the trainer's screens read beyond the store's caches: the members behind one of the
// dashboard's today tiles, read live from the backend.
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>
#include <QSet>

namespace {

const QString kMemberId = QStringLiteral("memberId");
const QString kDate = QStringLiteral("date");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kType = QStringLiteral("type");

// Rows keep local date-times without a zone, so the day's bounds are local texts too.
struct DayBounds
{
    QDateTime start;
    QDateTime end;
    bool contains(const QVariant &value) const
    {
        const auto date = AppStore::safeDate(value);
        return date && *date >= start && *date <= end;
    }
};

DayBounds today()
{
    const QDate day = Clock::now().date();
    return { QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59)) };
}

QStringList distinctIds(const RowList &rows, const std::function<bool(const Row &)> &keep)
{
    QStringList ids;
    QSet<QString> seen;
    for (const Row &row : rows) {
        const QString id = Rows::text(row.value(kMemberId));
        if (id.isEmpty() || !keep(row) || seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(id);
    }
    return ids;
}

} // namespace

QCoro::Task<QStringList> AppStore::todayInvoiceMemberIds(QString kind)
{
    if (activeGymId.isEmpty())
        co_return QStringList();
    const DayBounds day = today();
    const QString start = Rows::isoLocal(day.start);
    const QString end = Rows::isoLocal(day.end);
    Supabase::QueryBuilder query = client->from(QStringLiteral("payments"));
    query.eq(QStringLiteral("gymId"), activeGymId);
    std::function<bool(const Row &)> keep;
    if (kind == QLatin1String("admission")) {
        query.select(QStringLiteral("memberId, date, updatedAt, type"));
        using Supabase::Condition;
        query.or_({ Condition::eq(kType, QStringLiteral("Admission")),
            Condition::allOf({ Condition::eq(kType, QStringLiteral("Due")), Condition::gte(kDate, start),
                Condition::lte(kDate, end), Condition::gte(kUpdatedAt, start),
                Condition::lte(kUpdatedAt, end) }) });
        keep = [day](const Row &row) {
            const QString type = Rows::text(row.value(kType)).toLower();
            if (type == QLatin1String("admission"))
                return day.contains(row.value(kDate));
            return type == QLatin1String("due") && day.contains(row.value(kDate))
                && day.contains(row.value(kUpdatedAt));
        };
    } else if (kind == QLatin1String("renewal")) {
        query.select(kMemberId).eq(kType, QStringLiteral("Renewal")).gte(kDate, start).lte(kDate, end);
        keep = [](const Row &) { return true; };
    } else if (kind == QLatin1String("duePaid")) {
        query.select(QStringLiteral("memberId, date, updatedAt"))
            .eq(kType, QStringLiteral("Due"))
            .gte(kUpdatedAt, start)
            .lte(kUpdatedAt, end);
        keep = [day](const Row &row) { return !day.contains(row.value(kDate)); };
    } else {
        co_return QStringList();
    }
    const Supabase::QueryResult result = co_await query.execute();
    co_return distinctIds(result.rows(), keep);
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
