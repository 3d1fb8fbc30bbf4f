// What the member portal reads beyond the member session: the member's dues over his cached
// invoices and his own workout week, which lives on this computer only.
#include "data/store.h"
#include "storage/LocalStore.h"
#include "storage/StorageError.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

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

qint64 whole(const Row &row, std::initializer_list<const char *> keys)
{
    return invoices_screen::asInt(firstPresent(row, keys));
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
    qint64 total = 0;
    qint64 paid = 0;
    for (const Row &invoice : allPaymentsSorted()) {
        if (Rows::text(firstPresent(invoice, { "memberId", "member", "member_id" })) != memberId)
            continue;
        const qint64 price = whole(invoice, { "price", "planPrice" });
        const qint64 discount = whole(invoice, { "discount", "discountAmount" });
        const qint64 enrollment = whole(invoice, { "enrollmentFee", "enrollment" });
        // An extra-session invoice keeps its session's price in both "price" and
        // "extraPrice"; counting both would bill the session twice.
        const auto isType = [&invoice](const char *key) {
            return Rows::text(invoice.value(QLatin1String(key))).trimmed().toLower()
                == QLatin1String("extra");
        };
        const qint64 extra = (isType("type") || isType("oldType")) ? 0 : whole(invoice, { "extraPrice" });
        // An invoice whose discount exceeds its price is worth nothing; it must not take
        // money off what the member owes on his other invoices.
        const double base = double(std::max<qint64>(0, price + extra + enrollment - discount));
        double invoiceTotal = base;
        const QVariant taxOn = invoice.value(QStringLiteral("gstEnabled"));
        const double rate = member_profile_screen::safeNum(invoice.value(QStringLiteral("gstRate")));
        if (taxOn.typeId() == QMetaType::Bool && taxOn.toBool() && rate > 0) {
            const double stored = member_profile_screen::safeNum(invoice.value(QStringLiteral("gstAmount")));
            invoiceTotal += stored > 0 ? stored : base * rate / 100.0;
        }
        total += qint64(Rows::roundHalfAway(invoiceTotal));
        paid += whole(invoice, { "paid", "amountPaid", "amount" });
    }
    return { total, paid, std::clamp<qint64>(total - paid, 0, kMaxDues) };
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
