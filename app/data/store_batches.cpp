#include "data/desk_edits.h"
#include "data/store.h"
#include "data/write_outcome.h"
#include "supabase/SupabaseClient.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

QCoro::Task<> removeRenamedBatch(QPointer<AppStore> store, QString oldName)
{
    if (store)
        co_await store->removeBatch(oldName);
}

} // namespace

// Batches are keyed by gym and name: a new name is a new row. The new row is written first
// and the old one removed only then, so a failure on the way never loses the batch (the
// old one stays beside the new one and the failure reaches the caller).
QCoro::Task<> AppStore::renameBatch(
    QString oldName, QString from, QString name, QString to, std::optional<Row> seen, QString writeKey)
{
    QPointer<AppStore> self(this);
    if (seen && oldName != name && !activeGymId.isEmpty()) {
        // The renamed batch takes along the times as stored: one another desk changed
        // meanwhile and this desk did not stays as that desk set it, and one both changed is
        // not written over.
        const auto current = co_await client->from(QStringLiteral("batches"))
                                 .select()
                                 .eq(QStringLiteral("gymId"), activeGymId)
                                 .eq(QStringLiteral("id"), oldName)
                                 .maybeSingle()
                                 .execute();
        if (!self)
            co_return;
        if (current.hasRow()) {
            const Row stored = current.row();
            QList<EditConflict::Field> conflicts;
            for (const auto &[column, value] : { std::pair<QString, QString *>(QStringLiteral("from"), &from),
                     std::pair<QString, QString *>(QStringLiteral("to"), &to) }) {
                const QVariant saw = seen->value(column);
                const QVariant now = stored.value(column);
                if (DeskEdits::sameValue(*value, saw))
                    *value = Rows::text(now);
                else if (!DeskEdits::sameValue(now, saw) && !DeskEdits::sameValue(now, *value))
                    conflicts.append({ column,
                        column == QLatin1String("from") ? QStringLiteral("From") : QStringLiteral("To"),
                        now });
            }
            if (!conflicts.isEmpty())
                throw EditConflict(QStringLiteral("Changed on another desk meanwhile: ")
                        + DeskEdits::nowStored(conflicts)
                        + QStringLiteral(". Nothing was saved; check and save again."),
                    conflicts, stored);
        }
    }
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        co_await addOrUpdateBatch(from, name, to, std::nullopt, writeKey);
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    }
    if (unknown) {
        // The old batch goes once the new one is found stored, not before: a rename whose
        // new row was lost leaves the batch as it was.
        if (oldName == name)
            throw *unknown;
        const WriteOutcomeUnknown::Then removeOld
            = [self, oldName]() -> QCoro::Task<> { return removeRenamedBatch(self, oldName); };
        throw WriteOutcomeUnknown(*unknown, unknown->isStored(), removeOld);
    }
    if (!self || oldName == name)
        co_return;
    co_await removeBatch(oldName);
}
