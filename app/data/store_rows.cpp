// The machinery every member and invoice write of the store shares: the write guard, the
// invoice numbers, the local statistics and the paged copies.
#include "data/store.h"
#include "data/store_writes.h"
#include "data/today_invoices.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

#include <cmath>

namespace {

const QString kPaymentsKey = QStringLiteral("payments_pkey");

// An insert refused because a row with this invoice id exists already (another desk made an
// invoice in the same millisecond).
bool isInvoiceIdClash(const Supabase::BackendError &e)
{
    return e.code() == QLatin1String("23505")
        && (e.message().contains(kPaymentsKey) || e.details().contains(QLatin1String("(id)=")));
}

// The id after `id` in the same text format (milliseconds); an id that is not a number
// gives way to the clock's.
QString nextInvoiceId(const QString &id)
{
    bool ok = false;
    const qint64 ms = id.toLongLong(&ok);
    return QString::number((ok ? ms : Clock::now().toMSecsSinceEpoch()) + 1);
}

// What the invoice brought in on `day`, as the backend's revenue sums it: each entry of its
// payment history at its time (the invoice's date when the entry has none), and what is paid
// beyond the history at the invoice's date.
double receivedOn(const Row &invoice, const QDate &day)
{
    const auto dated = [](const Row &row, std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            if (const auto when = AppStore::safeDate(row.value(QLatin1String(key))))
                return std::optional<QDate>(when->date());
        }
        return std::optional<QDate>();
    };
    const std::optional<QDate> invoiceDay = dated(invoice, { "date", "time" });
    double listed = 0;
    double received = 0;
    const QVariant history = invoice.value(QStringLiteral("paymentsHistory"));
    if (history.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : history.toList()) {
            const QVariantMap payment = entry.toMap();
            const double amount = Rows::number(payment.value(QStringLiteral("amount")));
            if (!std::isfinite(amount))
                continue;
            listed += amount;
            const std::optional<QDateTime> at = AppStore::safeDate(payment.value(QStringLiteral("time")));
            if ((at ? std::optional<QDate>(at->date()) : invoiceDay) == day)
                received += amount;
        }
    }
    const double paid = Rows::number(invoice.value(QStringLiteral("paid")));
    if (std::isfinite(paid) && paid > listed && dated(invoice, { "date", "time", "updatedAt" }) == day)
        received += paid - listed;
    return received;
}

QVariantMap childMap(const Row &row, const QString &key)
{
    return row.value(key).toMap();
}

qint64 wholeOr0(const QVariant &v)
{
    return qint64(Rows::roundHalfAway(Rows::number(v)));
}

} // namespace

std::optional<Row> AppStore::guardedRow(const QString &table, const QString &id, Row row) const
{
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    if (memberMode) {
        qInfo().noquote() << QStringLiteral("🚫 Member mode: write blocked (") + table + QLatin1Char('/') + id
                + QLatin1Char(')');
        return std::nullopt;
    }
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("gymId"), activeGymId);
    return row;
}

QCoro::Task<> AppStore::writeIfChanged(QString table, QString id, Row row)
{
    const std::optional<Row> sent = guardedRow(table, id, std::move(row));
    if (!sent)
        co_return;
    co_await client->from(table).upsert(*sent).execute();
}

AppStore::OverSeenAnswer AppStore::OverSeenAnswer::fromInvoiceAnswer(const QVariant &data)
{
    const QVariantMap answer = data.toMap();
    OverSeenAnswer out;
    out.applied = Rows::flag(answer.value(QStringLiteral("applied")));
    out.repeated = Rows::flag(answer.value(QStringLiteral("repeated")));
    const QVariant invoice = answer.value(QStringLiteral("invoice"));
    if (invoice.typeId() == QMetaType::QVariantMap)
        out.row = Row(invoice.toMap());
    return out;
}

QCoro::Task<Row> AppStore::writeOverSeen(QString table, QString id, Row seen,
    std::function<Row(const Row &stored)> changesFor, OverSeenSender send)
{
    QPointer<AppStore> self(this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    if (memberMode) {
        qInfo().noquote() << QStringLiteral("🚫 Member mode: write blocked (") + table + QLatin1Char('/') + id
                + QLatin1Char(')');
        co_return seen;
    }
    const QString gym = activeGymId;
    const QString kVersion = QStringLiteral("rowVersion");
    const auto versionOf = [&kVersion](const Row &row) { return Rows::wholeNumber(row.value(kVersion)); };
    const auto readStored = [&]() -> QCoro::Task<std::optional<Row>> {
        const auto result = co_await client->from(table)
                                .select()
                                .eq(QStringLiteral("gymId"), gym)
                                .eq(QStringLiteral("id"), id)
                                .maybeSingle()
                                .execute();
        co_return result.hasRow() ? std::optional<Row>(result.row()) : std::nullopt;
    };
    const QString refused
        = QStringLiteral("The change could not be stored: not found in this gym, or not allowed");

    Row base = std::move(seen);
    if (!versionOf(base)) {
        // A row made on this desk and not read back yet: start from the stored one.
        const std::optional<Row> stored = co_await readStored();
        if (!self)
            co_return base;
        if (!stored)
            throw AppError(refused);
        base = *stored;
    }
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const qint64 version = *versionOf(base);
        Row changes;
        try {
            changes = changesFor(base);
        } catch (const StoreWrites::AlreadyStored &) {
            co_return base; // the row holds this change already: nothing to write
        }
        for (const char *key : { "id", "gymId", "rowVersion" })
            changes.remove(QLatin1String(key));
        if (send) {
            OverSeenAnswer answer;
            try {
                answer = co_await send(changes, version);
            } catch (const Supabase::BackendError &e) {
                if (WriteKeys::isGivenUp(e))
                    throw AppError(StoreWrites::notStoredText());
                throw;
            }
            if (!self)
                co_return base;
            if (answer.applied && answer.row)
                co_return *answer.row;
            if (answer.repeated) {
                // The row this account's key wrote (the sender checked it holds this write):
                // another row is no answer for this write.
                if (!answer.row || StoreWrites::idOf(*answer.row) != id)
                    throw AppError(StoreWrites::notStoredText());
                co_return *answer.row;
            }
            if (!answer.row || !versionOf(*answer.row) || *versionOf(*answer.row) == version)
                throw AppError(refused);
            qInfo().noquote() << QStringLiteral("⚠️ ") + table + QLatin1Char('/') + id
                    + QStringLiteral(
                        " was changed on another desk meanwhile: the change is made again on it");
            base = *answer.row;
            continue;
        }
        Supabase::QueryResult result;
        bool repeated = false;
        try {
            result = co_await client->from(table)
                         .update(changes)
                         .eq(QStringLiteral("gymId"), gym)
                         .eq(QStringLiteral("id"), id)
                         .eq(kVersion, version)
                         .select()
                         .execute();
        } catch (const Supabase::BackendError &e) {
            // The write's key is stored already: this change was made before (its answer
            // was lost); the row as stored holds it.
            if (!WriteKeys::isRepeated(e))
                throw;
            repeated = true;
        }
        if (!self)
            co_return base;
        if (repeated) {
            const std::optional<Row> stored = co_await readStored();
            if (!self)
                co_return base;
            if (!stored)
                throw AppError(refused);
            co_return *stored;
        }
        if (!result.rows().isEmpty())
            co_return result.rows().first();
        // Nothing changed: another desk changed the row since it was read (or the rules
        // refuse the change). Read it again and work the change out on it.
        const std::optional<Row> stored = co_await readStored();
        if (!self)
            co_return base;
        if (!stored || !versionOf(*stored) || *versionOf(*stored) == version)
            throw AppError(refused);
        qInfo().noquote() << QStringLiteral("⚠️ ") + table + QLatin1Char('/') + id
                + QStringLiteral(" was changed on another desk meanwhile: the change is made again on it");
        base = *stored;
    }
    throw AppError(QStringLiteral("The change could not be stored: the row kept changing on another desk. "
                                  "Please try again."));
}

QCoro::Task<bool> AppStore::_save()
{
    refreshUI();
    co_return true;
}

QVariant AppStore::newInvoiceNumber()
{
    if (!activeGymId.isEmpty())
        return Json::nullValue();
    return nextUniqueInvoiceNo();
}

void AppStore::noteNewInvoice(const Row &invoice)
{
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    if (!id.isEmpty())
        m_newInvoices.insert(id);
}

void AppStore::_followNewInvoices()
{
    for (auto it = m_newInvoices.begin(); it != m_newInvoices.end();) {
        const Row *cached = cachedInvoice(*it);
        if (cached && !invoiceNoPending(*cached))
            it = m_newInvoices.erase(it);
        else
            ++it;
    }
}

RowList AppStore::_unansweredNewInvoices() const
{
    RowList unanswered;
    for (const QString &id : std::as_const(m_newInvoices)) {
        const Row *cached = cachedInvoice(id);
        if (cached && invoiceNoPending(*cached))
            unanswered.append(*cached);
    }
    return unanswered;
}

RowList AppStore::_unansweredNewMembers() const
{
    RowList unanswered;
    for (const Row &invoice : _unansweredNewInvoices()) {
        if (Rows::text(invoice.value(QStringLiteral("type"))) != QLatin1String("Admission"))
            continue;
        const Row *cached = cachedMember(Rows::text(invoice.value(QStringLiteral("memberId"))));
        if (cached && !cached->contains(QStringLiteral("rowVersion")))
            unanswered.append(*cached);
    }
    return unanswered;
}

bool AppStore::invoiceNumberKnown(const QVariantMap &invoice) const
{
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    if (const Row *cached = id.isEmpty() ? nullptr : cachedInvoice(id))
        return !invoiceNoPending(*cached);
    return !invoiceNoPending(invoice);
}

bool AppStore::invoiceNeverStored(const QString &id) const
{
    return !id.isEmpty() && m_newInvoices.contains(id) && !cachedInvoice(id);
}

qint64 AppStore::nextUniqueInvoiceNo()
{
    qint64 candidate = lastInvoiceNo + 1;
    // Invoice numbers are whole numbers: the index of the cached invoices' numbers answers.
    const auto taken
        = [this](qint64 number) { return cachedInvoiceByNumber(QString::number(number)) != nullptr; };
    while (taken(candidate))
        ++candidate;
    lastInvoiceNo = candidate;
    (void)_save(); // a notification; nothing to wait for
    return candidate;
}

QCoro::Task<Row> AppStore::insertInvoiceWithUniqueNo(Row invoice, QString writeKey, InvoiceSender send)
{
    QPointer<AppStore> self(this);
    const QString firstId = Rows::text(invoice.value(QStringLiteral("id")));
    const QString memberId = Rows::text(invoice.value(QStringLiteral("memberId")));
    const QString firstNumber = Rows::text(invoice.value(QStringLiteral("invoiceNo")));
    QString id = firstId;
    // The cached copy made for this invoice (same first id, member and first number; a copy
    // of another desk's invoice under the same id is left alone) takes the id and number
    // the invoice was stored under. When the backend's row of that id arrived meanwhile,
    // the copy just leaves. A failed write leaves the copy as it was made.
    const auto settleCached = [&] {
        const QVariant number = invoice.value(QStringLiteral("invoiceNo"));
        if (id == firstId && Rows::text(number) == firstNumber)
            return;
        const auto isOurs = [&](const Row &cached) {
            return Rows::text(cached.value(QStringLiteral("id"))) == firstId
                && Rows::text(cached.value(QStringLiteral("memberId"))) == memberId
                && Rows::text(cached.value(QStringLiteral("invoiceNo"))) == firstNumber;
        };
        StoreWrites::OptimisticChange change(this, QStringLiteral("Settling invoice ") + firstId);
        for (RowList *list : { &payments, &pagedInvoices }) {
            // Stored under the id it was made with (the usual case): found through the index
            // and settled in place, when the first row of that id is this one.
            if (id == firstId) {
                const qsizetype at = positionIn(*list, firstId);
                if (at >= 0 && isOurs(list->at(at))) {
                    Row settled = list->at(at);
                    settled.insert(QStringLiteral("invoiceNo"), number);
                    change.replaceRow(*list, StoreArea::payments, at, settled);
                    continue;
                }
            }
            change.change(*list, StoreArea::payments, [&](RowList &rows) {
                const bool arrived = id != firstId && StoreWrites::indexById(rows, id) >= 0;
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    if (!isOurs(rows.at(i)))
                        continue;
                    if (arrived) {
                        rows.removeAt(i);
                    } else {
                        Row settled = rows.at(i);
                        settled.insert(QStringLiteral("id"), id);
                        settled.insert(QStringLiteral("invoiceNo"), number);
                        rows[i] = settled;
                    }
                    break;
                }
            });
        }
    };
    // The invoice takes the id and number it is stored under: the number the database issued
    // it, or, when an earlier send of this write stored it, that one's id and number.
    const auto takeStored = [&](const Row &stored) {
        const QString storedId = Rows::text(stored.value(QStringLiteral("id")));
        if (storedId.isEmpty())
            return;
        // Stored under another id (taken by another writer): the first one was never stored.
        if (storedId != firstId)
            m_newInvoices.remove(firstId);
        id = storedId;
        invoice.insert(QStringLiteral("id"), storedId);
        const QVariant number = stored.value(QStringLiteral("invoiceNo"));
        invoice.insert(QStringLiteral("invoiceNo"), number);
        // The next number this desk shows for an invoice still on its way follows it.
        if (const auto issued = Rows::wholeNumber(number); issued && *issued > lastInvoiceNo)
            lastInvoiceNo = *issued;
    };
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        bool repeated = false;
        try {
            // A new invoice is inserted, never merged: an id that is taken must fail, not
            // overwrite the other desk's invoice.
            std::optional<Row> sent = guardedRow(QStringLiteral("payments"), id, invoice);
            if (sent) {
                // The database issues the number (the one after the highest ever issued in the
                // gym): a number the invoice came with (without a gym, the desk's own) is not
                // sent.
                sent->remove(QStringLiteral("invoiceNo"));
                if (!writeKey.isEmpty())
                    sent->insert(WriteKeys::kColumn, writeKey);
                std::optional<Row> stored;
                if (send) {
                    stored = co_await send(*sent);
                    // A write sent again is answered with what its key stored: taken only
                    // when it is this write.
                    if (stored && !StoreWrites::isSameInvoice(*stored, invoice))
                        throw AppError(StoreWrites::notStoredText());
                } else {
                    const auto result
                        = co_await client->from(QStringLiteral("payments")).insert(*sent).select().execute();
                    if (!result.rows().isEmpty())
                        stored = result.rows().first();
                }
                if (stored && self)
                    takeStored(*stored);
            }
            if (self)
                settleCached();
            co_return invoice;
        } catch (const Supabase::BackendError &e) {
            if (WriteKeys::isGivenUp(e))
                throw AppError(StoreWrites::notStoredText());
            repeated = !writeKey.isEmpty() && WriteKeys::isRepeated(e);
            const bool retry = !repeated && self && attempt < kAttempts && isInvoiceIdClash(e);
            if (!retry && !repeated)
                throw;
        }
        if (repeated) {
            // Stored by an earlier send of this write whose answer was lost: the invoice is
            // the one this account's key wrote, and only when it is this write (its member and
            // its money as sent). Anything else is no answer for this write.
            if (!self)
                co_return invoice;
            const QString gym = activeGymId;
            const std::optional<QString> storedId
                = co_await settleWriteKey(writeKey, QStringLiteral("payments"));
            std::optional<Row> stored;
            if (self && storedId && !storedId->isEmpty()) {
                const auto read = co_await client->from(QStringLiteral("payments"))
                                      .select()
                                      .eq(QStringLiteral("gymId"), gym)
                                      .eq(QStringLiteral("id"), *storedId)
                                      .maybeSingle()
                                      .execute();
                if (read.hasRow())
                    stored = Row(read.row());
            }
            if (!stored || !StoreWrites::isSameInvoice(*stored, invoice))
                throw AppError(StoreWrites::notStoredText());
            takeStored(*stored);
            if (self)
                settleCached();
            co_return invoice;
        }
        const QString fresh = nextInvoiceId(id);
        qWarning().noquote() << QStringLiteral("⚠️ Invoice id taken, retrying with ") + fresh;
        id = fresh;
        invoice.insert(QStringLiteral("id"), id);
    }
}

namespace {

// An invoice's number, else its `invoice_no`, else its `invoice` (null passed over).
template<class Map, class Key>
QVariant invoiceNumberOf(const Map &row, const Key &a, const Key &b, const Key &c)
{
    QVariant raw = row.value(a);
    if (raw.isNull() || !raw.isValid())
        raw = row.value(b);
    if (raw.isNull() || !raw.isValid())
        raw = row.value(c);
    return raw;
}

QVariant invoiceNumberOf(const QVariantMap &row)
{
    return invoiceNumberOf(
        row, QStringLiteral("invoiceNo"), QStringLiteral("invoice_no"), QStringLiteral("invoice"));
}

// Rows of a long list are read by the columns' places.
QVariant invoiceNumberOf(const Row &row)
{
    static const Row::Column invoiceNo(QStringLiteral("invoiceNo"));
    static const Row::Column invoice_no(QStringLiteral("invoice_no"));
    static const Row::Column invoice(QStringLiteral("invoice"));
    return invoiceNumberOf(row, invoiceNo, invoice_no, invoice);
}

// The number as shown: six digits for a plain number of up to six, else the text itself.
QString shownInvoiceNo(const QVariant &raw)
{
    const QString text = Rows::text(raw);
    if (text.trimmed().isEmpty())
        return {};
    bool digitsOnly = !text.isEmpty();
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            digitsOnly = false;
            break;
        }
    }
    if (digitsOnly && text.size() <= 6)
        return text.rightJustified(6, QLatin1Char('0')); // its own digits, zeros in front
    return text;
}

} // namespace

namespace {

// Whether an invoice whose number reads as `number` waits for the database to issue it: it
// has none, names `invoiceNo` all the same, and was not read from the backend (every stored
// row carries its version). Asked only of rows without a number, so a long list of numbered
// invoices is read as before.
bool numberPending(const QVariantMap &invoice, const QVariant &number)
{
    if (number.isValid() && !Json::isNull(number))
        return false;
    return invoice.contains(QStringLiteral("invoiceNo")) && !invoice.contains(QStringLiteral("rowVersion"));
}

bool numberPending(const Row &invoice, const QVariant &number)
{
    static const Row::Column invoiceNo(QStringLiteral("invoiceNo"));
    static const Row::Column rowVersion(QStringLiteral("rowVersion"));
    if (number.isValid() && !Json::isNull(number))
        return false;
    return invoice.cell(invoiceNo) && !invoice.cell(rowVersion);
}

template<class Map> QString resolvedInvoiceNo(const Map &invoice)
{
    const QVariant number = invoiceNumberOf(invoice);
    if (numberPending(invoice, number))
        return AppStore::kPendingInvoiceNo;
    return shownInvoiceNo(number);
}

} // namespace

bool AppStore::invoiceNoPending(const Row &invoice)
{
    return numberPending(invoice, invoiceNumberOf(invoice));
}

bool AppStore::invoiceNoPending(const QVariantMap &invoice)
{
    return numberPending(invoice, invoiceNumberOf(invoice));
}

QString AppStore::resolveInvoiceNo(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return resolvedInvoiceNo(value.toMap());
    return shownInvoiceNo(value);
}

QString AppStore::resolveInvoiceNo(const Row &invoice)
{
    return resolvedInvoiceNo(invoice);
}

QString AppStore::resolveInvoiceNo(const QVariantMap &invoice)
{
    return resolvedInvoiceNo(invoice);
}

bool AppStore::_isSameDay(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date();
}

void AppStore::_updateInvoiceStatsLocally(const Row &invoice, bool add)
{
    const qint64 d = add ? 1 : -1;

    QVariantMap invoices = childMap(invoiceStats, QStringLiteral("invoices"));
    if (!invoiceStats.contains(QStringLiteral("invoices")))
        invoices = { { QStringLiteral("total"), qint64(0) } };
    invoices.insert(QStringLiteral("total"), wholeOr0(invoices.value(QStringLiteral("total"))) + d);
    invoiceStats.insert(QStringLiteral("invoices"), invoices);

    // What is due of it; an invoice written without it (the backend works it out) by the
    // backend's rule.
    const QVariant remainingValue = invoice.value(QStringLiteral("remaining"));
    const QVariant totalValue = invoice.value(QStringLiteral("total"));
    const double remaining = !Json::isNull(remainingValue) || Json::isNull(totalValue)
        ? Rows::number(remainingValue)
        : Rows::clamp(
            Rows::number(totalValue) - Rows::number(invoice.value(QStringLiteral("paid"))), 0, 999999);
    if (remaining > 0) {
        QVariantMap due = childMap(invoiceStats, QStringLiteral("due"));
        if (!invoiceStats.contains(QStringLiteral("due")))
            due = { { QStringLiteral("totalAmount"), qint64(0) }, { QStringLiteral("invoices"), qint64(0) },
                { QStringLiteral("members"), qint64(0) } };
        due.insert(QStringLiteral("totalAmount"),
            wholeOr0(due.value(QStringLiteral("totalAmount"))) + d * qint64(Rows::roundHalfAway(remaining)));
        due.insert(QStringLiteral("invoices"), wholeOr0(due.value(QStringLiteral("invoices"))) + d);
        invoiceStats.insert(QStringLiteral("due"), due);
    }

    QVariant when = invoice.value(QStringLiteral("date"));
    if (Rows::text(when).isEmpty())
        when = invoice.value(QStringLiteral("time"));
    if (Rows::text(when).isEmpty())
        when = invoice.value(QStringLiteral("createdAt"));
    const std::optional<QDateTime> day = safeDate(when);
    if (day && _isSameDay(*day, Clock::now())) {
        const double paid = Rows::number(invoice.value(QStringLiteral("paid")));
        if (paid > 0) {
            invoiceStats.insert(QStringLiteral("collection"),
                Rows::number(invoiceStats.value(QStringLiteral("collection"))) + double(d) * paid);
            invoiceStats.insert(
                QStringLiteral("paidCount"), wholeOr0(invoiceStats.value(QStringLiteral("paidCount"))) + d);
        }
        const QString type = Rows::text(invoice.value(QStringLiteral("type"))).toLower();
        if (type == QLatin1String("admission")) {
            QVariantMap admissions = childMap(invoiceStats, QStringLiteral("admissions"));
            if (!invoiceStats.contains(QStringLiteral("admissions")))
                admissions = { { QStringLiteral("total"), qint64(0) } };
            admissions.insert(
                QStringLiteral("total"), wholeOr0(admissions.value(QStringLiteral("total"))) + d);
            invoiceStats.insert(QStringLiteral("admissions"), admissions);
        } else if (type == QLatin1String("renewal")) {
            invoiceStats.insert(
                QStringLiteral("renewals"), wholeOr0(invoiceStats.value(QStringLiteral("renewals"))) + d);
        }
    }

    // Today's revenue and today's sets move with the due and the collection: the figures one
    // write changes are shown together.
    const QDate today = Clock::today();
    const double received = receivedOn(invoice, today);
    if (received != 0) {
        const QString revenue = QStringLiteral("todayRevenue");
        dashboardStats.insert(revenue, Rows::number(dashboardStats.value(revenue)) + double(d) * received);
    }
    // A member joins the set the invoice puts him in; he leaves one only as the stored sets
    // say, since another invoice of his may keep him there.
    if (add)
        _joinTodaySet(invoice, today);
    notify(StoreArea::statistics);
}

void AppStore::_joinTodaySet(const Row &invoice, const QDate &today)
{
    QString member = Rows::text(invoice.value(QStringLiteral("memberId")));
    if (member.isEmpty())
        member = Rows::text(invoice.value(QStringLiteral("member")));
    if (member.isEmpty())
        return;
    std::optional<TodaySets::Kind> kind;
    if (invoice.contains(QStringLiteral("members"))) {
        kind = TodaySets::kindOf(invoice, today);
    } else {
        // The sets read the member's creation time beside the invoice (an admission of a
        // member who joined today counts whatever its date): the cached member's.
        Row withMember = invoice;
        if (const Row *cached = cachedMember(member))
            withMember.insert(QStringLiteral("members"),
                QVariantMap { { QStringLiteral("createdAt"), cached->value(QStringLiteral("createdAt")) } });
        kind = TodaySets::kindOf(withMember, today);
    }
    if (!kind)
        return;
    const QString set = *kind == TodaySets::Kind::Admission ? QStringLiteral("admissions")
        : *kind == TodaySets::Kind::Renewal                 ? QStringLiteral("renewals")
                                                            : QStringLiteral("duePaid");
    QStringList &ids = todayCounterMemberIds[set];
    if (ids.contains(member))
        return;
    ids.append(member);
    todayCounters[set] += 1;
}

void AppStore::syncPagedMember(const QString &memberId, const Row &changes)
{
    for (RowList *list : { &pagedMembers, &pagedExpiryMembers }) {
        for (Row &row : *list) {
            if (Rows::text(row.value(QStringLiteral("id"))) == memberId) {
                Row merged = row;
                for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                    merged.insert(it.key(), it.value());
                row = merged;
                break;
            }
        }
    }
}

void AppStore::syncPagedInvoice(const QString &invoiceId, const Row &changes)
{
    for (Row &row : pagedInvoices) {
        if (Rows::text(row.value(QStringLiteral("id"))) == invoiceId) {
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                row.insert(it.key(), it.value());
            break;
        }
    }
}

void AppStore::removePagedInvoice(const QString &invoiceId)
{
    pagedInvoices.removeIf(
        [&](const Row &row) { return Rows::text(row.value(QStringLiteral("id"))) == invoiceId; });
}
