/*
 * Compares the row a desk saw with the row as stored, and writes or refuses by the difference.
 * writeChangedColumns reduces an edit to its changed columns, sends them with the expected old
 * values as filters, and when no row comes back rereads the row to tell a conflict from a mere
 * difference in form. The payment side only judges rows handed to it: paymentRefusal takes its
 * figures from paidOn and stillDueOn and stores nothing.
 */
#include "data/desk_edits.h"

#include "data/store.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <utility>

EditConflict::EditConflict(const QString &message, QList<Field> fields, Row stored)
    : AppError(message), m_fields(std::move(fields)), m_stored(std::move(stored))
{ }

namespace DeskEdits {

namespace {

bool isEmptyValue(const QVariant &v)
{
    return Json::isNull(v) || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool isBool(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool;
}

// First present value of some keys (null and absent are the same).
QVariant firstOf(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (!Json::isNull(v))
            return v;
    }
    return {};
}

// The payment entries of `current` that `seen` did not hold yet (entries are only added).
QVariantList newPaymentEntries(const Row &seen, const Row &current)
{
    const QVariantList before = seen.value(QStringLiteral("paymentsHistory")).toList();
    const QVariantList now = current.value(QStringLiteral("paymentsHistory")).toList();
    // Compared by position, not by content: with 2 entries seen and 3 now, only the third is
    // returned. A history that did not grow gives an empty list.
    return now.mid(std::min(before.size(), now.size()));
}

} // namespace

// Text that does not read as a whole number counts as 0, as does a row with neither key. A number
// is rounded, so 499.5 gives 500.
qint64 paidOn(const Row &invoice)
{
    const QVariant value = firstOf(invoice, { "paid", "amountPaid" });
    if (value.typeId() == QMetaType::QString)
        return Rows::wholeNumber(value).value_or(0);
    if (Rows::isNumber(value))
        return qint64(Rows::roundHalfAway(value.toDouble()));
    return 0;
}

// A total of 1500 with 600 paid leaves 900; with 1600 paid it leaves 0, not -100. An unreadable
// total gives none instead of 0, so that paymentRefusal can tell an unknown debt from a settled
// one.
std::optional<qint64> stillDueOn(const Row &invoice)
{
    const QVariant total = firstOf(invoice, { "total", "price" });
    bool readable = Rows::isNumber(total);
    if (!readable && total.typeId() == QMetaType::QString)
        total.toString().trimmed().toDouble(&readable);
    if (!readable)
        return std::nullopt;
    return std::max<qint64>(0, qint64(Rows::roundHalfAway(Rows::number(total))) - paidOn(invoice));
}

QString paymentRefusal(const AppStore &store, const Row &seen, const Row &current, qint64 amount)
{
    const std::optional<qint64> due = stillDueOn(current);
    // Without a readable total there is no cap, so no amount is refused here.
    if (!due || amount <= *due)
        return {};
    const QString dueText = *due == 0 ? QStringLiteral("nothing is due now")
                                      : store.formatCurrency(double(*due)) + QStringLiteral(" is still due");
    // With 500 paid as seen and 1006 paid now on a total of 1006, 506 was collected and nothing is
    // due. A difference of 0 or less falls through to the cases below.
    const qint64 collected = paidOn(current) - paidOn(seen);
    if (collected > 0) {
        QString when;
        // The latest readable time among the new entries is told; when none has one, the message
        // leaves the time out.
        std::optional<QDateTime> latest;
        for (const QVariant &entry : newPaymentEntries(seen, current)) {
            const auto time = AppStore::safeDate(entry.toMap().value(QStringLiteral("time")));
            if (time && (!latest || *time > *latest))
                latest = time;
        }
        if (latest) {
            const QLocale c = QLocale::c();
            when = latest->date() == Clock::today()
                ? QStringLiteral(" at ") + c.toString(latest->time(), QStringLiteral("HH:mm"))
                : QStringLiteral(" on ") + c.toString(*latest, QStringLiteral("dd MMM yyyy 'at' HH:mm"));
        }
        return QStringLiteral("Another desk collected ") + store.formatCurrency(double(collected)) + when
            + QStringLiteral("; ") + dueText;
    }
    // The paid amount did not grow, but a lowered one or another total still means that this desk
    // judged the payment by outdated figures.
    if (paidOn(current) != paidOn(seen)
        || !sameValue(firstOf(current, { "total", "price" }), firstOf(seen, { "total", "price" })))
        return QStringLiteral("This invoice was changed on another desk meanwhile; ") + dueText;
    if (*due == 0)
        return QStringLiteral("Nothing is due on this invoice");
    return QStringLiteral("Amount cannot exceed due ") + store.formatCurrency(double(*due));
}

// The order of the tests matters: emptiness decides before types are looked at, and a boolean
// equals only a boolean, so true and 1 differ. Text against a number falls through to the JSON
// comparison, where the quotes keep "5" and 5 apart.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool emptyA = isEmptyValue(a);
    const bool emptyB = isEmptyValue(b);
    if (emptyA || emptyB)
        return emptyA == emptyB;
    if (isBool(a) || isBool(b))
        return isBool(a) && isBool(b) && a.toBool() == b.toBool();
    if (Rows::isNumber(a) && Rows::isNumber(b))
        return a.toDouble() == b.toDouble();
    const bool textA = a.typeId() == QMetaType::QString;
    const bool textB = b.typeId() == QMetaType::QString;
    if (textA && textB)
        return a.toString() == b.toString();
    return Json::serialize(a) == Json::serialize(b);
}

QString shown(const QVariant &value)
{
    if (isEmptyValue(value))
        return QStringLiteral("empty");
    if (isBool(value))
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    return QStringLiteral("“") + Rows::text(value) + QStringLiteral("”");
}

QString nowStored(const QList<EditConflict::Field> &fields)
{
    QStringList parts;
    for (const EditConflict::Field &field : fields)
        parts.append(field.label + QStringLiteral(" is now ") + shown(field.stored));
    return parts.join(QStringLiteral(", "));
}

// Only the keys of `wanted` are visited: a column missing there is left alone, so clearing one
// takes an explicit null or empty value.
Row changedColumns(const Row &seen, const Row &wanted)
{
    Row changed;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (!sameValue(it.value(), seen.value(it.key())))
            changed.insert(it.key(), it.value());
    }
    return changed;
}

QCoro::Task<std::optional<Row>> writeChangedColumns(Supabase::SupabaseClient *client, ColumnWrite write)
{
    Row changed = changedColumns(write.seen, write.wanted);
    if (changed.isEmpty())
        co_return std::nullopt;
    // What each changed column must still hold for the write to go through.
    Row expected;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        const QVariant was = write.seen.value(it.key());
        // A column seen as absent or null is expected as the JSON null, so it still gets a filter
        // of its own.
        expected.insert(it.key(), Json::isNull(was) ? Json::nullValue() : was);
    }
    const auto label = [&write](const QString &column) { return write.label ? write.label(column) : column; };

    // Two rounds: a value the desk saw may be written differently in the database (an empty
    // text stored as null, 20 as 20.0); the second round compares with the stored form.
    for (int round = 0; round < 3; ++round) {
        // Built anew each round, because `changed` loses the columns another desk has already set
        // to the same value.
        Row values = changed;
        for (auto it = write.alongside.cbegin(); it != write.alongside.cend(); ++it)
            values.insert(it.key(), it.value());
        Supabase::QueryBuilder update = client->from(write.table).update(QVariantMap(values));
        for (const auto &[column, value] : std::as_const(write.key))
            update.eq(column, value);
        // The old values are filters of the update itself. Comparing first and writing afterwards
        // would leave a gap in which another desk's change could be overwritten.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            update.eq(it.key(), it.value());
        Supabase::QueryResult result;
        bool repeated = false;
        try {
            result = co_await update.select().execute();
        } catch (const std::exception &e) {
            // Its key (one of `alongside`) is stored already: an earlier send of this write was
            // stored and its answer lost. The row as stored holds it.
            if (!WriteKeys::isRepeated(e))
                throw;
            repeated = true;
        }
        if (!result.rows().isEmpty())
            co_return result.rows().first();

        // An update that returned no row does not say why; this read separates a missing row, a
        // conflict and a value stored in another form.
        Supabase::QueryBuilder read = client->from(write.table).select();
        for (const auto &[column, value] : std::as_const(write.key))
            read.eq(column, value);
        const auto current = co_await read.maybeSingle().execute();
        if (!current.hasRow())
            throw AppError(QStringLiteral("The change could not be stored: not found, or not allowed"));
        const Row stored = current.row();
        // Comes before the comparison: this write is already stored, and comparing could report a
        // later change by another desk as a conflict with it.
        if (repeated)
            co_return stored;
        QList<EditConflict::Field> conflicts;
        // The keys are copied first, since the loop removes entries from `changed`.
        const QStringList columns = changed.keys();
        for (const QString &column : columns) {
            const QVariant now = stored.value(column);
            if (sameValue(now, changed.value(column))) {
                changed.remove(column); // the other desk made the same change
                expected.remove(column);
            } else if (!sameValue(now, expected.value(column))) {
                conflicts.append({ column, label(column), now });
            } else {
                // Same meaning in another form, such as empty text seen and null stored. The next
                // round has to filter on the stored form, or it would match nothing again.
                expected.insert(column, Json::isNull(now) ? Json::nullValue() : now);
            }
        }
        // Checked after the loop, so that the message names each conflicting field and not just
        // the first.
        if (!conflicts.isEmpty()) {
            throw EditConflict(QStringLiteral("Changed on another desk meanwhile: ") + nowStored(conflicts)
                    + QStringLiteral(". Nothing was saved; check and save again."),
                conflicts, stored);
        }
        // The row already holds every wanted value, so nothing more is sent, and `alongside` is
        // not written either.
        if (changed.isEmpty())
            co_return stored;
    }
    // Reached when the last round, too, updated no row although the reread showed neither a
    // conflict nor the wanted values.
    throw AppError(QStringLiteral("The change could not be stored: not allowed"));
}

} // namespace DeskEdits
