// The member hub's reads and the owner's password reset: the member list's first page under
// the screen's choices, the members behind today's figures, and the reset of a member's
// sign-in account to the default password.
#include "data/store.h"
#include "data/store_admin.h"
#include "data/today_invoices.h"
#include "supabase/SupabaseClient.h"
#include "supabase/rest/PagedRead.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

const QString kMembers = QStringLiteral("members");
const QString kGymId = QStringLiteral("gymId");
const QString kId = QStringLiteral("id");

// Ids go to the backend in groups, so a long list never makes an over-long address.
constexpr int kIdsPerRequest = 150;

} // namespace

QCoro::Task<> AppStore::showMemberPage(MemberSort sort, MemberFilter filter)
{
    // Whatever ran before no longer owns the list: its answer is dropped when it comes.
    searchActive = false;
    searchQuery.clear();
    searchResults.clear();
    membersLoading = false;
    ++memberListRun;
    co_await loadMemberPage(true, sort, filter);
}

QCoro::Task<RowList> AppStore::membersWithIds(QStringList ids)
{
    QPointer<AppStore> self(this);
    RowList rows;
    if (activeGymId.isEmpty() || ids.isEmpty())
        co_return rows;
    const QString gym = activeGymId;
    ids.removeDuplicates();
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerRequest) {
        QVariantList chunk;
        for (const QString &id : ids.mid(from, kIdsPerRequest))
            chunk.append(id);
        // The builder quotes each value, so an id holding "," ")" or "*" stays one value.
        const auto result = co_await client->from(kMembers).select().eq(kGymId, gym).in(kId, chunk).execute();
        if (!self)
            co_return rows;
        rows.append(result.rows());
    }
    co_return rows;
}

namespace {

std::optional<TodaySets::Kind> todayKind(const QString &filter)
{
    if (filter == QLatin1String("admission"))
        return TodaySets::Kind::Admission;
    if (filter == QLatin1String("renewal"))
        return TodaySets::Kind::Renewal;
    if (filter == QLatin1String("duePaid"))
        return TodaySets::Kind::DuePaid;
    return std::nullopt;
}

} // namespace

bool AppStore::countsForToday(const Row &invoice, const QString &filter, const QDate &today)
{
    const auto wanted = todayKind(filter);
    return wanted && TodaySets::kindOf(invoice, today) == wanted;
}

QCoro::Task<std::optional<QStringList>> AppStore::todaysMemberIds(QString filter)
{
    const auto wanted = todayKind(filter);
    if (!wanted)
        co_return std::nullopt;
    if (activeGymId.isEmpty() || !client)
        co_return QStringList();
    // The same read and rule as today's counters: the list a tile opens holds what it counts.
    const TodaySets::Sets sets = co_await readTodaySets(activeGymId, Clock::today());
    co_return sets.of(*wanted);
}

bool AppStore::operatorIsOwner()
{
    const AdminStore &admin = AdminStore::instance();
    return (admin.isAdmin || admin.role == QLatin1String("admin")) && !admin.isStaff;
}

QCoro::Task<QString> AppStore::resetMemberPassword(QString memberId)
{
    // The database refuses anyone but the gym's owner; asking first spares the round trip
    // and gives a plain message.
    if (!operatorIsOwner())
        throw AppError(QStringLiteral("Only the gym's owner can reset a member's password"));
    if (activeGymId.isEmpty() || memberMode)
        throw AppError(QStringLiteral("No gym is open"));
    const QVariantMap args = { { QStringLiteral("target_gym_id"), activeGymId },
        { QStringLiteral("target_member_id"), memberId } };
    const QString function = QStringLiteral("reset_member_password");
    co_await client->rpc(function, args).execute();
    co_return AppSettings::current().defaultPassword;
}
