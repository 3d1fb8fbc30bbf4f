// Whether the signed-in account still belongs to the gym it works in. Row-level rules answer
// a removed staff member's or member's reads with nothing rather than an error, so a desk or
// a member portal left open after the owner removed its account would go on showing empty
// lists and stale figures; the store asks the backend when it sees a sign of that and says
// so once.
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RealtimeClient.h"
#include "supabase/realtime/RowStream.h"
#include "utils/RowValues.h"

#include <QPointer>

QCoro::Task<AppStore::Standing> AppStore::readStanding()
{
    if (!client || activeGymId.isEmpty() || !hasAuthSession())
        co_return Standing::Belongs;
    if (memberMode) {
        const QString id = memberId.value_or(QString());
        if (id.isEmpty())
            co_return Standing::Belongs;
        // His own row, found by its key under whatever id or number the gym gave it since; a
        // row that is gone or no longer his account's is not replaced by another of his number.
        const QString key
            = memberRecord ? Rows::text(memberRecord->value(QStringLiteral("memberKey"))) : QString();
        const std::optional<Row> row = co_await _readOwnMember(activeGymId, id, key);
        if (!row)
            co_return Standing::Removed;
        const QVariant blocked = row->value(QStringLiteral("blocked"));
        co_return blocked.typeId() == QMetaType::Bool &&blocked.toBool() ? Standing::Blocked
                                                                         : Standing::Belongs;
    }
    // The gym's row shows to its owner, its staff and its members only.
    const Supabase::QueryResult gym = co_await client->from(QStringLiteral("gyms"))
                                          .select(QStringLiteral("gymId"))
                                          .eq(QStringLiteral("gymId"), activeGymId)
                                          .maybeSingle()
                                          .execute();
    co_return gym.hasRow() ? Standing::Belongs : Standing::Removed;
}

void AppStore::checkStanding()
{
    if (accountLostHere() || m_disposed)
        return;
    // A sign that comes while a read runs may come from a change that read did not see yet.
    if (m_standingRead) {
        m_standingAgain = true;
        return;
    }
    (void)_checkStanding();
}

QCoro::Task<> AppStore::_checkStanding()
{
    QPointer<AppStore> self(this);
    m_standingRead = true;
    do {
        m_standingAgain = false;
        const QString gym = activeGymId;
        const bool asMember = memberMode;
        Standing found = Standing::Belongs;
        try {
            found = co_await readStanding();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Could not check the account's standing: ")
                    + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return;
        // A session that ended or moved to another gym meanwhile has nothing to report.
        if (gym == activeGymId && asMember == memberMode)
            reportStanding(found);
    } while (m_standingAgain && !accountLostHere() && !m_disposed);
    m_standingRead = false;
}

QCoro::Task<bool> AppStore::emptyBecauseAccessEnded()
{
    if (accountLostHere())
        co_return true;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    const bool asMember = memberMode;
    Standing found = Standing::Belongs;
    try {
        found = co_await readStanding();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not check the account's standing: ")
                + QString::fromUtf8(e.what());
        co_return false;
    }
    if (!self || gym != activeGymId || asMember != memberMode)
        co_return false;
    reportStanding(found);
    co_return found != Standing::Belongs;
}

void AppStore::startAccessListener()
{
    accessSubscription.reset();
    if (!client || activeGymId.isEmpty() || m_disposed || !hasAuthSession())
        return;
    const std::optional<Supabase::User> user = client->auth().currentUser();
    if (!user || user->id.isEmpty())
        return;
    Supabase::RealtimeClient *realtime = realtimeOf(client);
    if (!realtime)
        return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    const QString table = QStringLiteral("access_ends");
    accessSubscription = realtime->streamChanges(
        table, { QStringLiteral("userId"), QStringLiteral("gymId") },
        Supabase::EqFilter { QStringLiteral("userId"), user->id },
        [self, gym](const Supabase::RowStream &stream, const Supabase::RowDelta &delta) {
            if (!self || self->activeGymId != gym)
                return;
            // Every word of an end in this gym (on a (re)join: any there is) is looked into;
            // only the account's own reads decide.
            const RowList rows = delta.reset ? stream.rowList() : delta.upserted;
            for (const Row &row : rows) {
                if (Rows::text(row.value(QStringLiteral("gymId"))) == gym) {
                    self->checkStanding();
                    return;
                }
            }
        },
        [table](Supabase::ChannelStatus status, const QString &message) {
            if (status == Supabase::ChannelStatus::ChannelError
                || status == Supabase::ChannelStatus::TimedOut)
                qWarning().noquote() << QStringLiteral("⚠️ Realtime ") + table + QStringLiteral(": ")
                        + message;
        });
}

void AppStore::reportStanding(Standing found)
{
    if (found == Standing::Belongs || accountLostHere())
        return;
    standing = found;
    standingGym = activeGymId;
    // Nothing more to hear: the account is told now and taken to the sign-in.
    accessSubscription.reset();
    const QString text = standingText(found);
    qWarning().noquote() << QStringLiteral("🚫 ") + text;
    StoreSignals::guarded([this, text] { Q_EMIT accountLost(text); });
}

QString AppStore::standingText(Standing found) const
{
    switch (found) {
    case Standing::Belongs:
        return {};
    case Standing::Blocked:
        return QStringLiteral("Your account is blocked. Please contact your gym.");
    case Standing::Removed:
        break;
    }
    return memberMode ? QStringLiteral("Your membership has been removed by your gym.")
                      : QStringLiteral("Your access to this gym has been removed by its owner.");
}
