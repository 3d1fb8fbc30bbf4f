#include "data/store_writes.h"

#include "data/store_admin.h"
#include "utils/RowValues.h"

#include "supabase/SupabaseClient.h"
#include "system/AppError.h"

#include <QHash>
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

RowChanges diffRows(const RowList &before, const RowList &after, const RowKey &key)
{
    RowChanges changes;
    QHash<QString, qsizetype> old;
    old.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        old.insert(key(before.at(i)), i);
    for (const Row &row : after) {
        const QString id = key(row);
        const auto it = old.constFind(id);
        if (it == old.constEnd()) {
            changes.added.append(id);
            continue;
        }
        const Row &was = before.at(*it);
        if (!was.isSharedWith(row) && was != row)
            changes.changed.append(id);
        old.erase(it);
    }
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        changes.removed.append(it.key());
    return changes;
}

namespace {

qsizetype indexByKey(const RowList &list, const QString &id, const RowKey &key)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (key(list.at(i)) == id)
            return i;
    }
    return -1;
}

// Puts back what the change did to each row it touched, where the row is still as the
// change left it. Which rows were put back.
RowChanges undo(RowList &list, const RowList &before, const RowList &ours, const RowChanges &done, const RowKey &key)
{
    RowChanges undone;
    const auto ourRow = [&](const QString &id) { return ours.at(indexByKey(ours, id, key)); };
    for (const QString &id : done.added) {
        const qsizetype at = indexByKey(list, id, key);
        if (at >= 0 && list.at(at) == ourRow(id)) {
            list.removeAt(at);
            undone.removed.append(id);
        }
    }
    for (const QString &id : done.changed) {
        const qsizetype at = indexByKey(list, id, key);
        if (at >= 0 && list.at(at) == ourRow(id)) {
            list[at] = before.at(indexByKey(before, id, key));
            undone.changed.append(id);
        }
    }
    for (const QString &id : done.removed) {
        if (indexByKey(list, id, key) >= 0)
            continue; // back already (a delivery or a later change)
        const qsizetype was = indexByKey(before, id, key);
        list.insert(std::min(was, list.size()), before.at(was));
        undone.added.append(id);
    }
    return undone;
}

} // namespace

QCoro::Task<> optimisticWrite(AppStore *store, RowList AppStore::*list, StoreArea area, QString what,
                              std::function<void(RowList &)> apply, std::function<QCoro::Task<>()> write,
                              RowKey key)
{
    const RowList before = store->*list;
    apply(store->*list);
    const RowList ours = store->*list;
    const RowChanges done = diffRows(before, ours, key);
    store->notify(area, done);
    if (!write)
        co_return;
    QPointer<AppStore> self(store);
    try {
        co_await write();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ %1 failed: %2").arg(what, QString::fromUtf8(e.what()));
        if (self)
            self->notify(area, undo(self->*list, before, ours, done, key));
        throw;
    }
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
