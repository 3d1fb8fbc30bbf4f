// Workout plan edits: the plan editors' changes of a member's plan, each stored whole, one
// after another.
#include "data/store.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "data/write_turns.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"

#include <QDebug>
#include <QPointer>
#include <QScopeGuard>

namespace {
const QString kWorkoutPlan = QStringLiteral("workoutPlan");
} // namespace

struct AppStore::PlanWrites
{
    WriteTurns turns;
    // Edits shown in the cache whose write has not ended yet.
    int pending = 0;
    // The plan as last stored (none: the row had no plan), kept while edits are pending.
    std::optional<QVariant> stored;
    // Raised by every failed write; an edit made before the last raise was undone with it.
    quint64 failures = 0;
    QString lastFailure;
};

QCoro::Task<> AppStore::changeMemberPlan(
    QString memberId, std::function<bool(QVariantList &)> change, QString writeKey)
{
    // A member's session reads the plan the gym set and never writes it; say so rather
    // than look as if it was saved.
    if (memberMode)
        throw AppError(QStringLiteral("A member cannot change the plan the gym set"));
    QVariantList plan = getMemberPlan(memberId);
    if (!change(plan))
        throw AppError(QStringLiteral("This exercise is no longer in the stored plan"));
    co_await _writeMemberPlan(memberId, plan, change, writeKey);
}

QCoro::Task<> AppStore::setMemberPlan(QString memberId, QVariantList plan, QString writeKey)
{
    co_await _writeMemberPlan(memberId, plan, {}, writeKey);
}

QCoro::Task<> AppStore::_writeMemberPlan(
    QString memberId, QVariantList plan, std::function<bool(QVariantList &)> change, QString writeKey)
{
    if (memberMode)
        co_return;
    const int index = StoreWrites::indexById(members, memberId);
    if (index < 0)
        throw AppError(QStringLiteral("Member not found"));
    QPointer<AppStore> self(this);
    std::shared_ptr<PlanWrites> &slot = m_planWrites[memberId];
    if (!slot)
        slot = std::make_shared<PlanWrites>();
    const std::shared_ptr<PlanWrites> writes = slot;

    // The editors show the edit at once and the next edit builds on it.
    if (writes->pending == 0) {
        const Row &row = members.at(index);
        writes->stored
            = row.contains(kWorkoutPlan) ? std::optional<QVariant>(row.value(kWorkoutPlan)) : std::nullopt;
    }
    ++writes->pending;
    const quint64 failuresBefore = writes->failures;
    members[index].insert(kWorkoutPlan, plan);
    notify(StoreArea::members, RowChanges::changedRow(memberId));

    co_await writes->turns.take();
    const auto endTurn = qScopeGuard([writes] {
        --writes->pending;
        writes->turns.end();
    });
    if (!self)
        co_return;
    // An earlier write failed after this edit was made on top of it: the cache went back to
    // the stored plan, and this edit with it.
    if (writes->failures != failuresBefore)
        throw AppError(writes->lastFailure);

    // Puts the member's cached plan to `value` (none: no plan) and tells the screens.
    const auto showInCache = [this, memberId](const std::optional<QVariant> &value) {
        const int at = StoreWrites::indexById(members, memberId);
        if (at < 0)
            return;
        Row &row = members[at];
        if (value ? row.contains(kWorkoutPlan) && row.value(kWorkoutPlan) == *value
                  : !row.contains(kWorkoutPlan))
            return;
        if (value)
            row.insert(kWorkoutPlan, *value);
        else
            row.remove(kWorkoutPlan);
        notify(StoreArea::members, RowChanges::changedRow(memberId));
    };

    // The write's key: a plan write whose answer is lost is looked up by it, and sent again
    // with it is stored once.
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    // Made before the await: GCC 12 cannot keep a braced list inside a co_await expression.
    Row update;
    update.insert(kWorkoutPlan, plan);
    update.insert(WriteKeys::kColumn, key);
    QVariant written = plan;
    bool unknown = false;
    QString cause; // why no answer came (WriteKeys::unansweredCause)
    try {
        if (change) {
            // An edit is made on the plan as stored: when another desk changed the member
            // meanwhile, its change stays and this one is made on top of it.
            const int at = StoreWrites::indexById(members, memberId);
            if (at < 0)
                throw AppError(QStringLiteral("Member not found"));
            Row seen = members.at(at);
            if (writes->stored)
                seen.insert(kWorkoutPlan, *writes->stored);
            else
                seen.remove(kWorkoutPlan);
            const std::function<Row(const Row &)> edited = [change, key](const Row &stored) {
                QVariantList current = StoreWrites::workoutPlanOf(stored.value(kWorkoutPlan));
                if (!change(current))
                    throw AppError(QStringLiteral("This exercise is no longer in the stored plan"));
                Row row;
                row.insert(kWorkoutPlan, current);
                row.insert(WriteKeys::kColumn, key);
                return row;
            };
            const Row stored = co_await writeOverSeen(QStringLiteral("members"), memberId, seen, edited);
            if (!self)
                co_return;
            written = stored.value(kWorkoutPlan);
            const int now = StoreWrites::indexById(members, memberId);
            if (now >= 0 && stored.contains(QStringLiteral("rowVersion")))
                members[now].insert(QStringLiteral("rowVersion"), stored.value(QStringLiteral("rowVersion")));
        } else {
            const StoreWrites::Write write = [this, memberId, update]() -> QCoro::Task<> {
                co_await _updateMemberColumns(memberId, update);
            };
            co_await StoreWrites::once(write);
        }
    } catch (const std::exception &e) {
        unknown = WriteKeys::outcomeUnknown(e);
        cause = WriteKeys::unansweredCause(e);
        if (unknown) {
            // Neither failed nor saved: the edit stays shown (and the edits made on top of it
            // go on) until the look-up says which.
            qInfo().noquote() << QStringLiteral(
                "⏳ The workout plan of member %1 got no answer: it is looked up")
                                     .arg(memberId);
        } else {
            writes->lastFailure = QString::fromUtf8(e.what());
            ++writes->failures;
            qWarning().noquote() << QStringLiteral("❌ Saving the workout plan of member %1 failed: %2")
                                        .arg(memberId, writes->lastFailure);
            if (self)
                showInCache(writes->stored);
            throw;
        }
    }
    if (unknown) {
        const QPointer<AppStore> store(this);
        throw WriteOutcomeUnknown(
            [store, memberId, key] { return _planWriteLookUp(store, memberId, key); }, {}, {}, cause);
    }
    writes->stored = written;
    // The last write of a run leaves the cache as stored, also when a reload put an older
    // copy of the row there meanwhile.
    if (self && writes->pending == 1)
        showInCache(writes->stored);
}

QCoro::Task<bool> AppStore::_planWriteLookUp(QPointer<AppStore> store, QString memberId, QString key)
{
    const bool stored = co_await StoreWrites::storedWith(store, key, QStringLiteral("members"));
    if (!store)
        co_return stored;
    // The cache shows the plan as stored now, with or without the edit. While edits of the
    // plan are still being written, the last of them does that.
    const QString gym = store->activeGymId;
    std::optional<Row> fresh;
    try {
        const auto result = co_await store->client->from(QStringLiteral("members"))
                                .select()
                                .eq(QStringLiteral("gymId"), gym)
                                .eq(QStringLiteral("id"), memberId)
                                .maybeSingle()
                                .execute();
        if (result.hasRow())
            fresh = Row(result.row());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ The workout plan of member %1 was not read again: %2")
                                    .arg(memberId, QString::fromUtf8(e.what()));
    }
    if (!store || !fresh || store->activeGymId != gym)
        co_return stored;
    const auto writes = store->m_planWrites.constFind(memberId);
    if (writes != store->m_planWrites.cend() && writes.value() && writes.value()->pending > 0)
        co_return stored;
    if (StoreWrites::indexById(store->members, memberId) >= 0)
        store->takeStoredRow(QStringLiteral("members"), memberId, fresh);
    co_return stored;
}

QHash<QString, QVariant> AppStore::_plansBeingWritten() const
{
    QHash<QString, QVariant> shown;
    for (auto it = m_planWrites.cbegin(); it != m_planWrites.cend(); ++it) {
        if (!it.value() || it.value()->pending == 0)
            continue;
        const int at = StoreWrites::indexById(members, it.key());
        if (at >= 0)
            shown.insert(it.key(), members.at(at).value(kWorkoutPlan));
    }
    return shown;
}

void AppStore::_takeDeliveredPlan(const QString &memberId, const QVariant &shown)
{
    const auto it = m_planWrites.constFind(memberId);
    if (it == m_planWrites.cend() || !it.value() || it.value()->pending == 0)
        return;
    const int at = StoreWrites::indexById(members, memberId);
    if (at < 0)
        return;
    Row &row = members[at];
    // The edits still being written are made again on this plan (and undone to it should
    // they fail), so another desk's change of it is neither lost nor overwritten.
    it.value()->stored
        = row.contains(kWorkoutPlan) ? std::optional<QVariant>(row.value(kWorkoutPlan)) : std::nullopt;
    row.insert(kWorkoutPlan, shown);
}
