// Writes whose answer never came: finding out whether they were stored, and the keys that
// let a repeated write be stored once.
#include "data/store.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace {

// The cause of the failure being handled, when it is a write's lost answer.
QString currentCause()
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return {};
    try {
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return WriteKeys::unansweredCause(e);
    } catch (...) { }
    return {};
}

} // namespace

WriteOutcomeUnknown::WriteOutcomeUnknown(Check isStored, Then afterStored, QString description)
    : WriteOutcomeUnknown(std::move(isStored), std::move(afterStored), std::move(description), currentCause())
{ }

WriteOutcomeUnknown::WriteOutcomeUnknown(Check isStored, Then afterStored, QString description, QString cause)
    : AppError((cause.isEmpty() ? QStringLiteral("The server did not answer in time") : cause)
        + QStringLiteral(", so whether this was stored is not known yet")),
      m_isStored(std::move(isStored)), m_afterStored(std::move(afterStored)),
      m_description(std::move(description)), m_cause(std::move(cause))
{ }

namespace WriteKeys {

QString unansweredCause(const std::exception &e)
{
    if (const auto *unknown = dynamic_cast<const WriteOutcomeUnknown *>(&e))
        return unknown->cause();
    const auto *backend = dynamic_cast<const Supabase::BackendError *>(&e);
    if (!backend || !backend->isNetwork() || backend->timedOut())
        return {};
    return backend->message();
}

QString make()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool isGivenUp(const std::exception &e)
{
    const auto *backend = dynamic_cast<const Supabase::BackendError *>(&e);
    return backend && backend->code() == QLatin1String("23505")
        && (backend->message().contains(QLatin1String("write_keys_void"))
            || backend->details().contains(QLatin1String("write_keys_void")));
}

bool isRepeated(const std::exception &e)
{
    const auto *backend = dynamic_cast<const Supabase::BackendError *>(&e);
    return backend && backend->code() == QLatin1String("23505") && !isGivenUp(e)
        && (backend->message().contains(QLatin1String("write_keys_pkey"))
            || backend->details().contains(QLatin1String("write_keys")));
}

bool outcomeUnknown(const std::exception &e)
{
    const auto *backend = dynamic_cast<const Supabase::BackendError *>(&e);
    return backend && backend->outcomeUnknown();
}

QString checkingText(const QString &what, const QString &stored, const QString &cause)
{
    const QString first = cause.isEmpty() ? QStringLiteral("The server did not answer in time") : cause;
    return first + QStringLiteral(". Checking whether ") + what + QLatin1Char(' ') + QStringLiteral("was ")
        + stored + QStringLiteral("…");
}

} // namespace WriteKeys

QCoro::Task<std::optional<QString>> AppStore::settleWriteKey(QString key, QString table)
{
    const QString gym = activeGymId;
    if (gym.isEmpty() || key.isEmpty())
        co_return std::nullopt;
    // Asked of the backend, which answers only for this account's own keys, and gives a key
    // not stored up in the same step: a write with it that is still on its way is refused when
    // it arrives, so "not stored" stays true.
    const QVariantMap args = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("write_key"), key },
        { QStringLiteral("target_table"), table } };
    const auto result = co_await client->rpc(QStringLiteral("settle_write_key"), args).execute();
    const QVariantMap answer = result.data.toMap();
    if (!Rows::flag(answer.value(QStringLiteral("stored"))))
        co_return std::nullopt;
    co_return Rows::text(answer.value(QStringLiteral("rowId")));
}

QCoro::Task<bool> AppStore::isWriteKeyStored(QString key, QString table)
{
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    if (gym.isEmpty() || key.isEmpty())
        co_return false;
    const std::optional<QString> row = co_await settleWriteKey(key, table);
    if (!self || !row)
        co_return false;
    // An admission's key names its invoice too (stored in the same transaction as the member).
    QList<QPair<QString, QString>> written = { { table, *row } };
    if (table == QLatin1String("members")) {
        const std::optional<QString> invoice = co_await settleWriteKey(key, QStringLiteral("payments"));
        if (!self)
            co_return true;
        if (invoice)
            written.append({ QStringLiteral("payments"), *invoice });
    }
    for (const auto &[where, id] : std::as_const(written)) {
        if (id.isEmpty() || (where != QLatin1String("payments") && where != QLatin1String("members")))
            continue;
        // The rows the write left, into the cache: the desk shows them as stored at once,
        // without waiting for the live feed.
        const auto stored = co_await client->from(where)
                                .select()
                                .eq(QStringLiteral("gymId"), gym)
                                .eq(QStringLiteral("id"), id)
                                .maybeSingle()
                                .execute();
        if (!self || activeGymId != gym)
            co_return true;
        takeStoredRow(where, id, stored.hasRow() ? std::optional<Row>(stored.row()) : std::nullopt);
    }
    co_return true;
}

void AppStore::takeStoredRow(const QString &table, const QString &id, const std::optional<Row> &stored)
{
    const bool invoices = table == QLatin1String("payments");
    RowList &cached = invoices ? payments : members;
    const StoreArea area = invoices ? StoreArea::payments : StoreArea::members;
    const int at = StoreWrites::indexById(cached, id);
    RowChanges changes;
    if (!stored) {
        // Its key says it was stored: gone since, it was deleted (at another desk), which is
        // what its pages say, not that it was never stored.
        if (invoices)
            m_newInvoices.remove(id);
        if (at < 0)
            return;
        if (invoices)
            removePagedInvoice(id);
        cached.removeAt(at);
        changes.removed.append(id);
    } else if (at >= 0) {
        cached[at] = *stored;
        changes.changed.append(id);
    } else {
        // In `id` order, as the live feed keeps the lists. The gym's figures come with the
        // statistics listener: the backend counted the row.
        const QVariant key = stored->value(QStringLiteral("id"));
        const auto less = [](const Row &row, const QVariant &id) {
            return Supabase::RowSet::compareValues(row.value(QStringLiteral("id")), id) < 0;
        };
        cached.insert(std::lower_bound(cached.cbegin(), cached.cend(), key, less) - cached.cbegin(), *stored);
        changes.added.append(id);
    }
    if (stored) {
        if (invoices) {
            const int paged = StoreWrites::indexById(pagedInvoices, id);
            if (paged >= 0)
                pagedInvoices[paged] = *stored;
        } else {
            syncPagedMember(id, *stored);
        }
    }
    notify(area, changes);
}

QStringList AppStore::unansweredWrites() const
{
    return m_unanswered.values();
}

AppStore::UnansweredWrite AppStore::noteUnanswered(const QString &what)
{
    const quint64 serial = ++m_unansweredSerial;
    m_unanswered.insert(serial, what);
    QPointer<AppStore> self(this);
    return UnansweredWrite(nullptr, [self, serial](void *) {
        if (self)
            self->m_unanswered.remove(serial);
    });
}

QCoro::Task<bool> AppStore::settleWrite(WriteOutcomeUnknown unknown)
{
    QPointer<AppStore> self(this);
    // Unanswered until it is found out.
    const UnansweredWrite open = noteUnanswered(
        unknown.description().isEmpty() ? QStringLiteral("a change") : unknown.description());
    QPointer<Supabase::SupabaseClient> backend(client);
    for (;;) {
        if (!self || !backend)
            co_return false;
        // What the backend holds can only be asked once it answers again.
        if (!backend->isReachable())
            co_await qCoro(backend.data(), &Supabase::SupabaseClient::reachableAgain);
        if (!self || !backend)
            co_return false;
        try {
            const bool stored = co_await unknown.isStored()();
            if (!self)
                co_return stored;
            if (stored && unknown.afterStored()) {
                try {
                    co_await unknown.afterStored()();
                } catch (const std::exception &e) {
                    qWarning().noquote() << QStringLiteral("⚠️ After a write found stored: ")
                            + QString::fromUtf8(e.what());
                }
            }
            co_return stored;
        } catch (const Supabase::BackendError &e) {
            if (!e.isTransient())
                throw;
            qInfo().noquote() << QStringLiteral("⚠️ Whether the write was stored could not be read yet: ")
                    + e.message();
        }
        // The backend still answers now and then without answering this: a little later.
        if (backend && backend->isReachable())
            co_await QCoro::sleepFor(std::chrono::seconds(2));
    }
}
