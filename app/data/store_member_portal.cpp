// What the member portal reads beyond the member session: the member's dues over his cached
// invoices and his own workout week, which lives on this computer only.
#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "storage/LocalStore.h"
#include "storage/StorageError.h"
#include "utils/RowValues.h"

#include <algorithm>

namespace {

const QString kDaysBox = QStringLiteral("custom_workout_days");
const QString kExercisesBox = QStringLiteral("custom_workout_exercises");
constexpr qint64 kMaxDues = 999999999;

QVariant firstPresent(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return v;
    }
    return {};
}

LocalBox *openBox(LocalStore *store, const QString &name)
{
    if (!store)
        throw StorageError(
            StorageError::Kind::InvalidUse, QStringLiteral("No local storage for the box \"%1\"").arg(name));
    return store->openBox(name);
}

} // namespace

AppStore::MemberDues AppStore::memberDues(const QString &memberId) const
{
    // The member's own view bills each invoice's extra price too; otherwise the one rule of
    // every other screen: each invoice's due on its own, an overpaid invoice owing nothing.
    MemberDues out;
    for (const Row &invoice : ledger().invoicesOf(memberId)) {
        const InvoiceAmounts::Shown shown = InvoiceAmounts::read(invoice, true);
        out.total += qint64(Rows::roundHalfAway(shown.total));
        out.paid
            += qint64(Rows::roundHalfAway(Rows::number(firstPresent(invoice, { "paid", "amountPaid" }))));
        out.dues += Dues::ofInvoice(invoice, true);
    }
    out.dues = std::clamp<qint64>(out.dues, 0, kMaxDues);
    return out;
}

std::optional<QVariantMap> AppStore::customWorkoutDay(const QString &dayKey) const
{
    const QVariant stored = openBox(localStore, kDaysBox)->get(dayKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return stored.toMap();
}

void AppStore::saveCustomWorkoutDay(const QString &dayKey, const QVariantMap &day)
{
    openBox(localStore, kDaysBox)->put(dayKey, day);
}

QVariantList AppStore::customWorkoutExercises(const QString &dayKey) const
{
    const QVariant stored = openBox(localStore, kExercisesBox)->get(dayKey);
    QVariantList list;
    if (stored.typeId() != QMetaType::QVariantList)
        return list;
    for (const QVariant &entry : stored.toList())
        list.append(entry.typeId() == QMetaType::QVariantMap ? entry : QVariant(QVariantMap {}));
    return list;
}

void AppStore::saveCustomWorkoutExercises(const QString &dayKey, const QVariantList &exercises)
{
    openBox(localStore, kExercisesBox)->put(dayKey, exercises);
}
