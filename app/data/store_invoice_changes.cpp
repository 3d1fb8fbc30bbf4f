// Invoices after a member's admission: extra-session invoices, later payments, a plan
// change and deletion with the member's rollback; the name shown for an invoice and the
// store's activity-log writer.
//
// As with the member changes, the cache changes first and the backend next; a refused or
// failed write is reported to the caller and the cache is put back to the backend's state.
#include "data/desk_edits.h"
#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

using StoreWrites::idOf;
using StoreWrites::indexById;
using StoreWrites::invoiceLogDetails;
using StoreWrites::OptimisticChange;
using StoreWrites::refuseInMemberSession;
using StoreWrites::savedButNotLogged;

// First present value of some keys (null and absent are the same).
QVariant firstOf(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return v;
    }
    return {};
}

QString memberIdOf(const Row &invoice)
{
    return Rows::text(firstOf(invoice, { "memberId", "member" }));
}

// An invoice number as a whole number: `invoiceNo`, else `invoice_no`, else `invoice`.
std::optional<qint64> invoiceNumberOf(const Row &invoice)
{
    const QVariant n = firstOf(invoice, { "invoiceNo", "invoice_no", "invoice" });
    return Rows::wholeNumber(QVariant(Rows::text(n)));
}

// Extra-session invoices stay extra after a payment turns their type into "Due".
bool isExtraInvoice(const Row &invoice)
{
    const auto is = [&](const char *key) {
        return Rows::text(invoice.value(QLatin1String(key))).trimmed().toLower() == QLatin1String("extra");
    };
    return is("type") || is("oldType")
        || !Rows::text(invoice.value(QStringLiteral("extraSession"))).trimmed().isEmpty();
}

// Ids are creation times in milliseconds: compared as numbers where both are, else as texts.
bool idBefore(const QString &a, const QString &b)
{
    bool okA = false;
    bool okB = false;
    const qint64 na = a.toLongLong(&okA);
    const qint64 nb = b.toLongLong(&okB);
    if (okA && okB)
        return na < nb;
    return a < b;
}

// Puts the invoice in place of its paged copy (whole: a merge would keep keys the copy
// lacks), as part of the change.
void putPagedInvoice(OptimisticChange &change, AppStore &store, const Row &invoice)
{
    const QString id = idOf(invoice);
    change.change(store.pagedInvoices, StoreArea::payments, [&](RowList &rows) {
        const int i = indexById(rows, id);
        if (i >= 0)
            rows[i] = invoice;
    });
}

// Merges period columns into the cached member row and its paged copies.
void mergeMemberColumns(OptimisticChange &change, AppStore &store, const QString &memberId, const Row &values)
{
    StoreWrites::mergeInto(change, store.members, StoreArea::members, memberId, values);
    StoreWrites::mergeIntoPagedMember(change, store, memberId, values);
}

// The log row of a deletion, named by the invoice's number (the id where it has none).
std::optional<QVariantMap> deletionLog(
    const QString &gym, AdminStore::LogDetails logged, const QString &invoiceId)
{
    if (logged.targetId.isEmpty())
        logged.targetId = invoiceId;
    return AdminStore::instance().logEntry(
        QStringLiteral("DELETE_INVOICE_ROLLBACK"), gym, QStringLiteral("INVOICE"), logged);
}

// What a deletion does once the invoice is gone (its log row went with it): the figures read
// again.
QCoro::Task<> afterDeletion(QPointer<AppStore> store)
{
    if (!store)
        co_return;
    co_await store->fetchRealtimeDashboardStats();
    if (!store)
        co_return;
    co_await store->fetchInvoiceStats();
    if (!store)
        co_return;
    co_await store->fetchTodayCounters();
}

// A deletion refused because the invoice, or the member's gym invoices, changed since the
// desk saw them: what another desk did, with the invoice as stored.
EditConflict deletionConflict(const AppStore &store, const Supabase::BackendError &e, const Row &seen)
{
    QVariantMap details;
    try {
        details = Json::parseObject(e.details().toUtf8());
    } catch (const std::exception &) { }
    const Row stored(details.value(QStringLiteral("invoice")).toMap());
    const QString kept = QStringLiteral("; the invoice was not deleted.");
    if (stored.isEmpty()) {
        const Row other(details.value(QStringLiteral("memberInvoice")).toMap());
        return EditConflict(QStringLiteral("Another desk added an invoice for this member")
                + StoreWrites::whenText(other.value(QStringLiteral("date"))) + kept,
            {}, Row());
    }
    const qint64 collected = DeskEdits::paidOn(stored) - DeskEdits::paidOn(seen);
    if (collected > 0) {
        QVariant when;
        const QVariantList history = stored.value(QStringLiteral("paymentsHistory")).toList();
        if (!history.isEmpty())
            when = history.last().toMap().value(QStringLiteral("time"));
        return EditConflict(QStringLiteral("Another desk collected ")
                + store.formatCurrency(double(collected)) + QStringLiteral(" on this invoice")
                + StoreWrites::whenText(when) + kept,
            {}, stored);
    }
    return EditConflict(
        QStringLiteral("This invoice was changed on another desk meanwhile") + kept, {}, stored);
}

// The invoice's payment history holds the payment with this key.
bool holdsPayment(const Row &invoice, const QString &writeKey)
{
    const QVariant history = invoice.value(QStringLiteral("paymentsHistory"));
    if (writeKey.isEmpty() || history.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList entries = history.toList();
    return std::any_of(entries.cbegin(), entries.cend(), [&writeKey](const QVariant &entry) {
        return Rows::text(entry.toMap().value(QStringLiteral("key"))) == writeKey;
    });
}

// Sends a payment's columns over the invoice version the desk worked them out on, with the
// log row (none: not logged). A repeated key is answered with the invoice it stored, taken
// only when that invoice holds this payment.
QCoro::Task<AppStore::OverSeenAnswer> sendPayment(Supabase::SupabaseClient *client, QString gym, QString id,
    qint64 version, Row changes, std::optional<QVariantMap> log, QString writeKey)
{
    const QVariantMap args = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("invoice_id"), id },
        { QStringLiteral("seen_version"), version }, { QStringLiteral("payment"), QVariantMap(changes) },
        { QStringLiteral("log"), log ? QVariant(*log) : Json::nullValue() } };
    const auto result = co_await client->rpc(QStringLiteral("record_payment"), args).execute();
    AppStore::OverSeenAnswer out = AppStore::OverSeenAnswer::fromInvoiceAnswer(result.data);
    if (out.repeated && (!out.row || !holdsPayment(*out.row, writeKey)))
        throw AppError(StoreWrites::notStoredText());
    co_return out;
}

// Sends an extras invoice, stored only while the member has no other extras invoice of its
// session than those the desk saw (`seenIds`).
QCoro::Task<std::optional<Row>> sendExtraInvoice(
    Supabase::SupabaseClient *client, QString gym, QStringList seenIds, Row sent)
{
    const QVariantMap args = { { QStringLiteral("target_gym_id"), gym },
        { QStringLiteral("invoice"), QVariantMap(sent) }, { QStringLiteral("seen_ids"), seenIds } };
    const auto result = co_await client->rpc(QStringLiteral("add_extra_invoice"), args).execute();
    const QVariant invoice = result.data.toMap().value(QStringLiteral("invoice"));
    if (invoice.typeId() == QMetaType::QVariantMap)
        co_return Row(invoice.toMap());
    co_return std::nullopt;
}

// An extras invoice refused because another desk added one of the same session meanwhile
// (the backend's details: that invoice).
EditConflict extrasConflict(const Supabase::BackendError &e, const QString &name)
{
    Row other;
    try {
        other = Row(Json::parseObject(e.details().toUtf8()));
    } catch (const std::exception &) { }
    const QString session = Rows::text(other.value(QStringLiteral("extraSession")));
    const QString plan = Rows::text(other.value(QStringLiteral("extraPlan")));
    QString message
        = QStringLiteral("Another desk added ") + (session.isEmpty() ? QStringLiteral("extras") : session);
    if (!plan.isEmpty())
        message += QStringLiteral(" (") + plan + QLatin1Char(')');
    message += QStringLiteral(" for ") + (name.isEmpty() ? QStringLiteral("this member") : name)
        + StoreWrites::whenText(other.value(QStringLiteral("date")));
    if (const auto end = AppStore::safeDate(other.value(QStringLiteral("endDate"))))
        message
            += QStringLiteral(", until ") + QLocale::c().toString(end->date(), QStringLiteral("dd MMM yyyy"));
    message += QStringLiteral(". This invoice was not stored.");
    return EditConflict(message, {}, other);
}

QCoro::Task<> todayCountersOf(QPointer<AppStore> store)
{
    if (store)
        co_await store->fetchInvoiceStats();
    if (store)
        co_await store->fetchTodayCounters();
}

} // namespace

QCoro::Task<Row> AppStore::addExtraInvoice(ExtraInvoiceRequest request)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString memberId = request.memberId.trimmed();
    std::optional<Row> member;
    // By the index; an id cached with spaces around it is still found by reading the list.
    if (const Row *cached = memberId.isEmpty() ? nullptr : cachedMember(memberId)) {
        member = *cached;
    } else {
        for (const Row &row : std::as_const(members)) {
            if (idOf(row).trimmed() == memberId) {
                member = row;
                break;
            }
        }
    }
    if (!member)
        throw AppError(QStringLiteral("Member not found"));

    const qint64 price = planPriceForSession(request.extraSession, request.plan);
    const qint64 days = planDaysForSession(request.extraSession, request.plan);
    const QDateTime end = request.startDate.addDays(days);
    const InvoiceAmounts::Stored amounts = InvoiceAmounts::extra(double(price), request.discountType,
        double(request.discount), request.gstAmount, double(request.paid));

    const QDateTime now = Clock::now();
    const QString date = Rows::isoLocal(now);
    QVariantList history;
    if (request.paid >= 1) {
        history.append(QVariantMap { { QStringLiteral("amount"), request.paid },
            { QStringLiteral("mode"), request.paymentMode }, { QStringLiteral("time"), date } });
    }
    Row invoice = {
        { QStringLiteral("id"), QString::number(now.toMSecsSinceEpoch()) },
        { QStringLiteral("invoiceNo"), newInvoiceNumber() },
        { QStringLiteral("memberId"), memberId },
        { QStringLiteral("memberName"), member->value(QStringLiteral("name")) },
        { QStringLiteral("type"), QStringLiteral("extra") },
        { QStringLiteral("extraSession"), request.extraSession },
        { QStringLiteral("extraPlan"), request.plan },
        { QStringLiteral("extraPrice"), price },
        { QStringLiteral("plan"), request.plan },
        { QStringLiteral("price"), price },
        { QStringLiteral("discountType"), request.discountType },
        { QStringLiteral("discount"), amounts.discountAmount },
        { QStringLiteral("subtotal"), amounts.subtotal },
        { QStringLiteral("gstEnabled"), request.gstEnabled },
        { QStringLiteral("gstRate"), request.gstRate },
        { QStringLiteral("gstAmount"), request.gstAmount },
        { QStringLiteral("total"), amounts.total },
        { QStringLiteral("paid"), request.paid },
        { QStringLiteral("remaining"), amounts.remaining },
        { QStringLiteral("paymentMode"), request.paymentMode },
        { QStringLiteral("startDate"), Rows::isoLocal(request.startDate) },
        { QStringLiteral("endDate"), Rows::isoLocal(end) },
        { QStringLiteral("date"), date },
        { QStringLiteral("updatedAt"), date },
        { QStringLiteral("paymentsHistory"), history },
    };
    // What the desk saw of the member's extras of this session when it decided.
    const QStringList seenIds
        = request.seenExtraIds.value_or(extraInvoiceIds(memberId, request.extraSession));
    OptimisticChange change(this, QStringLiteral("Storing the extra invoice of member ") + memberId);
    StoreWrites::addCachedInvoice(change, *this, invoice);
    if (activeGymId.isEmpty())
        co_return invoice;

    // Stored only while the member has no extras invoice of this session that the desk did
    // not see: one another desk added meanwhile is not billed a second time.
    const QString gym = activeGymId;
    const QString key = request.writeKey.isEmpty() ? WriteKeys::make() : request.writeKey;
    const InvoiceSender send
        = [this, gym, seenIds](Row sent) { return sendExtraInvoice(client, gym, seenIds, sent); };
    const StoreWrites::Write write = [this, &invoice, key, send]() -> QCoro::Task<> {
        invoice = co_await insertInvoiceWithUniqueNo(invoice, key, send);
    };
    const QString what
        = QStringLiteral("the extras invoice of ") + Rows::text(member->value(QStringLiteral("name")));
    const UnansweredWrite inFlight = noteUnanswered(what);
    const QPointer<AppStore> store(this);
    const WriteOutcomeUnknown::Check lookUp
        = [store, key] { return StoreWrites::storedWith(store, key, QStringLiteral("payments")); };
    const WriteOutcomeUnknown::Then afterStored = [store] { return todayCountersOf(store); };
    try {
        // Without an answer the invoice stays shown, its number pending, until the look-up
        // says: found stored, the stored row takes its place; not stored, it goes.
        co_await change.write(write, lookUp, afterStored);
    } catch (const WriteOutcomeUnknown &e) {
        throw WriteOutcomeUnknown(e.isStored(), e.afterStored(), what, e.cause());
    } catch (const Supabase::BackendError &e) {
        if (e.code() == QLatin1String("40001"))
            throw extrasConflict(e, Rows::text(member->value(QStringLiteral("name"))));
        throw;
    }
    // The figures it moved here are settled by the stored ones beside the desk's next step,
    // not before it: the feed brings them.
    if (self)
        followFiguresAfterOwnWrite();
    co_return invoice;
}

QStringList AppStore::extraInvoiceIds(const QString &memberId, const QString &session) const
{
    const QString wanted = session.trimmed().toLower();
    QStringList ids;
    // Asked as the extras sheet opens: the ledger's index is not made on the spot for it.
    for (const Row &row : ledger().heldInvoicesOf(memberId)) {
        if (memberIdOf(row) == memberId && isExtraInvoice(row)
            && (wanted.isEmpty()
                || Rows::text(row.value(QStringLiteral("extraSession"))).trimmed().toLower() == wanted))
            ids.append(idOf(row));
    }
    return ids;
}

namespace StoreWrites {

Row repricedInvoice(const AppStore &store, const Row &base, const Row &invoice, const QString &plan)
{
    Row row = base;
    const bool extra = Rows::text(row.value(QStringLiteral("type"))).toLower() == QLatin1String("extra");
    const QDateTime start
        = AppStore::safeDate(invoice.value(QStringLiteral("startDate"))).value_or(Clock::now());

    qint64 price = 0;
    qint64 days = 0;
    if (extra) {
        QString session = Rows::text(invoice.value(QStringLiteral("extraSession")));
        if (session.isEmpty())
            session = Rows::text(row.value(QStringLiteral("extraSession")));
        price = store.planPriceForSession(session, plan);
        days = store.planDaysForSession(session, plan);
        row.remove(QStringLiteral("plan"));
    } else {
        price = store.planPrice(plan);
        days = store.planDays(plan);
        row.remove(QStringLiteral("extraSession"));
        row.remove(QStringLiteral("extraPlan"));
        row.remove(QStringLiteral("extraPrice"));
    }
    const QDateTime end = start.addDays(days);

    const double discount = Rows::number(invoice.value(QStringLiteral("discount")));
    QString discountType = Rows::text(invoice.value(QStringLiteral("discountType")));
    if (discountType.isEmpty())
        discountType = QStringLiteral("Amount");
    const qint64 paid = qint64(Rows::roundHalfAway(Rows::number(invoice.value(QStringLiteral("paid")))));
    // The fee the editor kept or set; without one, the invoice keeps its own. It is written
    // with the amounts it went into, so the stored row adds up.
    const QVariant feeValue = Json::isNull(invoice.value(QStringLiteral("enrollmentFee")))
        ? base.value(QStringLiteral("enrollmentFee"))
        : invoice.value(QStringLiteral("enrollmentFee"));
    const double fee = Rows::number(feeValue);
    const double extraPrice = extra ? Rows::number(invoice.value(QStringLiteral("extraPrice"))) : 0.0;
    const QVariant gstFlag = invoice.value(QStringLiteral("gstEnabled"));
    const bool taxOn = gstFlag.typeId() == QMetaType::Bool && gstFlag.toBool();
    const double rate = Rows::number(invoice.value(QStringLiteral("gstRate")));
    const InvoiceAmounts::Stored amounts
        = InvoiceAmounts::planChange(double(price), extraPrice, fee, discount, taxOn, rate, double(paid));

    row.insert(QStringLiteral("price"), price);
    row.insert(
        QStringLiteral("enrollmentFee"), fee == std::floor(fee) ? QVariant(qint64(fee)) : QVariant(fee));
    row.insert(QStringLiteral("plan"), extra ? QVariant(Json::nullValue()) : QVariant(plan));
    row.insert(QStringLiteral("startDate"), Rows::isoLocal(start));
    row.insert(QStringLiteral("endDate"), Rows::isoLocal(end));
    row.insert(QStringLiteral("discount"),
        invoice.value(QStringLiteral("discount")).isValid()
                && !invoice.value(QStringLiteral("discount")).isNull()
            ? invoice.value(QStringLiteral("discount"))
            : QVariant(qint64(0)));
    row.insert(QStringLiteral("discountType"), discountType);
    row.insert(QStringLiteral("subtotal"), amounts.subtotalReal);
    row.insert(QStringLiteral("gstEnabled"), taxOn);
    row.insert(QStringLiteral("gstRate"), rate);
    row.insert(QStringLiteral("gstAmount"), amounts.tax);
    row.insert(QStringLiteral("total"), amounts.total);
    row.insert(QStringLiteral("paid"), paid);
    row.insert(QStringLiteral("remaining"), amounts.remaining);
    if (extra)
        row.insert(QStringLiteral("extraPlan"), plan);
    row.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));

    return row;
}

} // namespace StoreWrites

QVariantList AppStore::_generateInvoiceModifications(
    const Row &before, const Row &after, const QString &time) const
{
    QVariantList out;
    const auto add = [&](const QString &desc) {
        out.append(QVariantMap { { QStringLiteral("desc"), desc }, { QStringLiteral("time"), time } });
    };
    const auto changed = [&](const QString &what, const QString &from, const QString &to) {
        add(what + QStringLiteral(" changed from ") + from + QStringLiteral(" to ") + to);
    };
    const auto text = [](const Row &row, const char *key) {
        const QString value = Rows::text(row.value(QLatin1String(key))).trimmed();
        return value.isEmpty() ? QStringLiteral("none") : value;
    };
    const auto textChange = [&](const char *key, const QString &what) {
        if (text(before, key) != text(after, key))
            changed(what, text(before, key), text(after, key));
    };
    const auto day = [](const Row &row, const char *key) {
        const std::optional<QDateTime> when = AppStore::safeDate(row.value(QLatin1String(key)));
        return when ? when->date() : QDate();
    };
    const auto dayText = [](const QDate &date) {
        return date.isValid() ? QLocale::c().toString(date, QStringLiteral("dd MMM yyyy"))
                              : QStringLiteral("none");
    };
    const auto dateChange = [&](const char *key, const QString &what) {
        if (day(before, key) != day(after, key))
            changed(what, dayText(day(before, key)), dayText(day(after, key)));
    };
    const auto money
        = [](const Row &row, const char *key) { return Rows::number(row.value(QLatin1String(key))); };
    const auto moneyChange = [&](const char *key, const QString &what) {
        const double from = money(before, key);
        const double to = money(after, key);
        if (std::abs(from - to) >= 0.005)
            changed(what, formatCurrency(from), formatCurrency(to));
    };

    if (isExtraInvoice(after)) {
        textChange("extraSession", QStringLiteral("Session"));
        textChange("extraPlan", QStringLiteral("Session plan"));
    } else {
        textChange("plan", QStringLiteral("Plan"));
    }
    dateChange("startDate", QStringLiteral("Start date"));
    dateChange("endDate", QStringLiteral("End date"));
    moneyChange("price", QStringLiteral("Plan price"));
    moneyChange("enrollmentFee", QStringLiteral("Enrollment fee"));
    moneyChange("discount", QStringLiteral("Discount"));
    const bool taxBefore = Rows::flag(before.value(QStringLiteral("gstEnabled")));
    const bool taxAfter = Rows::flag(after.value(QStringLiteral("gstEnabled")));
    const auto rate = [&](const Row &row) -> QString {
        return QString::number(money(row, "gstRate"), 'f', 1) + QLatin1Char('%');
    };
    if (taxBefore != taxAfter)
        add(taxLabel + (taxAfter ? QStringLiteral(" turned on") : QStringLiteral(" turned off")));
    else if (taxAfter && rate(before) != rate(after))
        changed(taxLabel + QStringLiteral(" rate"), rate(before), rate(after));
    moneyChange("total", QStringLiteral("Total"));
    moneyChange("paid", QStringLiteral("Paid amount"));
    return out;
}

QCoro::Task<Row> AppStore::recordPayment(Row invoice, qint64 amount, QString mode, QString writeKey)
{
    // Booked on the invoice's id: numbers are only unique once the backend said so.
    QVariant key = invoice.value(QStringLiteral("id"));
    if (Rows::text(key).isEmpty())
        key = invoice.value(QStringLiteral("invoiceNo"));
    const std::optional<Row> updated
        = co_await applyPaymentToInvoice(key, amount, mode, Clock::now(), invoice, writeKey);
    co_return updated ? *updated : invoice;
}

QCoro::Task<std::optional<Row>> AppStore::applyPaymentToInvoice(
    QVariant key, qint64 amount, QString mode, QDateTime time, Row seen, QString writeKey)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    if (amount <= 0)
        throw AppError(QStringLiteral("The amount must be above 0"));

    const QString keyText = Rows::text(key);
    // By id first (through the index), then by a receipt id for rows that have no id.
    qsizetype index = keyText.isEmpty() ? -1 : invoicePosition(keyText);
    if (!keyText.isEmpty() && index < 0) {
        for (int i = 0; i < payments.size() && index < 0; ++i) {
            if (Rows::text(firstOf(payments.at(i), { "id", "receiptId" })) == keyText)
                index = i;
        }
    }
    const auto keyNumber = Rows::wholeNumber(QVariant(keyText));
    if (index < 0 && keyNumber) {
        for (int i = 0; i < payments.size() && index < 0; ++i) {
            const auto n = invoiceNumberOf(payments.at(i));
            if (n && *n == *keyNumber)
                index = i;
        }
    }
    if (index < 0)
        co_return std::nullopt;

    const Row before = payments.at(index);
    // The payment's key: its history entry carries it, so a payment sent again is found in
    // the invoice and not booked twice.
    if (writeKey.isEmpty())
        writeKey = WriteKeys::make();
    if (holdsPayment(before, writeKey))
        co_return before; // stored already (an earlier send whose answer was lost)
    // What the desk decided on: the invoice as its screen showed it, else as cached.
    if (seen.isEmpty())
        seen = before;
    const QString refusedNow = DeskEdits::paymentRefusal(*this, seen, before, amount);
    if (!refusedNow.isEmpty())
        throw EditConflict(refusedNow, {}, before);
    const QString timeText = Rows::isoLocal(time);
    // The payment on an invoice as it stands: worked out on the cached row first, and again
    // on the stored row when another desk changed the invoice meanwhile, so both payments
    // count.
    const std::function<Row(const Row &)> addPayment = [amount, mode, timeText, writeKey](const Row &base) {
        Row row = base;
        QVariantList history;
        const QVariant oldHistory = row.value(QStringLiteral("paymentsHistory"));
        if (oldHistory.typeId() == QMetaType::QVariantList) {
            for (const QVariant &entry : oldHistory.toList())
                history.append(entry.typeId() == QMetaType::QVariantMap ? QVariant(QVariantMap(entry.toMap()))
                                                                        : QVariant(QVariantMap()));
        }
        history.append(QVariantMap { { QStringLiteral("amount"), amount }, { QStringLiteral("mode"), mode },
            { QStringLiteral("time"), timeText }, { QStringLiteral("key"), writeKey } });
        row.insert(QStringLiteral("paymentsHistory"), history);

        const QVariant oldPaid = firstOf(row, { "paid", "amountPaid" });
        qint64 paidBefore = 0;
        if (oldPaid.typeId() == QMetaType::QString)
            paidBefore = Rows::wholeNumber(oldPaid).value_or(0);
        else if (Rows::isNumber(oldPaid))
            paidBefore = qint64(Rows::roundHalfAway(oldPaid.toDouble()));
        const qint64 paid = paidBefore + amount;
        row.insert(QStringLiteral("paid"), paid);

        const QString type = Rows::text(row.value(QStringLiteral("type"))).trimmed();
        if (!type.isEmpty() && type.toLower() != QLatin1String("due")
            && Rows::text(row.value(QStringLiteral("oldType"))).trimmed().isEmpty())
            row.insert(QStringLiteral("oldType"), type);
        row.insert(QStringLiteral("type"), QStringLiteral("Due"));
        row.insert(QStringLiteral("paymentMode"), mode);
        row.insert(QStringLiteral("time"), timeText);

        const QVariant totalValue = firstOf(row, { "total", "price" });
        const double total = Rows::number(totalValue);
        if (total >= 1 && double(paid) >= total) {
            row.insert(QStringLiteral("status"), QStringLiteral("paid"));
            row.insert(QStringLiteral("paidAt"), timeText);
        } else {
            row.insert(QStringLiteral("status"), QStringLiteral("partial"));
        }
        row.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
        // The backend works out what is still due when the paid amount changes; the cached
        // copy follows the same rule so the due figures move at once.
        const QVariant storedTotal = row.value(QStringLiteral("total"));
        if (storedTotal.isValid() && !storedTotal.isNull())
            row.insert(QStringLiteral("remaining"),
                Rows::clamp(Rows::number(storedTotal) - double(paid), 0, 999999));
        return row;
    };
    Row row = addPayment(before);

    const QString id = idOf(row);
    OptimisticChange change(this, QStringLiteral("Recording a payment on invoice ") + id);
    change.replaceRow(payments, StoreArea::payments, index, row);
    StoreWrites::mergeInto(change, pagedInvoices, StoreArea::payments, id, row);
    StoreWrites::changeInvoiceFigures(change, *this, [&] {
        _updateInvoiceStatsLocally(before, false);
        _updateInvoiceStatsLocally(row, true);
    });

    if (activeGymId.isEmpty())
        co_return row; // kept in the cache alone: nothing stored, nothing to log

    // Only what a payment changes is written (not `remaining`: the backend works that out),
    // and only over the invoice as it was read: another desk's payment is never written over.
    // A payment that no longer fits the invoice as stored (another desk collected the due
    // meanwhile) is refused and nothing is written.
    const std::function<Row(const Row &)> paymentColumns
        = [this, addPayment, seen, amount, writeKey](const Row &stored) {
              if (holdsPayment(stored, writeKey))
                  throw StoreWrites::AlreadyStored();
              const QString refused = DeskEdits::paymentRefusal(*this, seen, stored, amount);
              if (!refused.isEmpty())
                  throw EditConflict(refused, {}, stored);
              const Row paid = addPayment(stored);
              Row columns;
              for (const char *key : { "paymentsHistory", "paid", "oldType", "type", "paymentMode", "time",
                       "status", "paidAt", "updatedAt" }) {
                  const QString name = QLatin1String(key);
                  if (paid.contains(name))
                      columns.insert(name, paid.value(name));
              }
              columns.insert(WriteKeys::kColumn, writeKey);
              return columns;
          };
    // The payment and its log row are stored together, in one call: both or neither.
    AdminStore::LogDetails logged = invoiceLogDetails(*this, row);
    logged.meta = QVariantMap { { QStringLiteral("amount"), amount }, { QStringLiteral("mode"), mode } };
    const std::optional<QVariantMap> logRow = AdminStore::instance().logEntry(
        QStringLiteral("ADD_PAYMENT"), activeGymId, QStringLiteral("PAYMENT"), logged);
    const QString gym = activeGymId;
    const OverSeenSender send = [this, gym, id, logRow, writeKey](Row changes, qint64 version) {
        return sendPayment(client, gym, id, version, changes, logRow, writeKey);
    };
    const QString what = QStringLiteral("the payment of ") + formatCurrency(double(amount));
    const UnansweredWrite inFlight = noteUnanswered(what);
    Row stored;
    const StoreWrites::Write write = [this, id, before, paymentColumns, send, &stored]() -> QCoro::Task<> {
        if (id.isEmpty())
            throw AppError(QStringLiteral("The invoice has no id and cannot be stored"));
        stored = co_await writeOverSeen(QStringLiteral("payments"), id, before, paymentColumns, send);
    };
    try {
        co_await change.write(write);
    } catch (const EditConflict &refusal) {
        // Nothing was stored; the cache takes the invoice as the other desk left it, so every
        // screen shows what is still due.
        if (self && !refusal.stored().isEmpty()) {
            StoreWrites::mergeInto(change, payments, StoreArea::payments, id, refusal.stored());
            StoreWrites::mergeInto(change, pagedInvoices, StoreArea::payments, id, refusal.stored());
            change.announce();
        }
        throw;
    } catch (const Supabase::BackendError &e) {
        if (!WriteKeys::outcomeUnknown(e))
            throw;
        // The payment went out and its answer never came: it may be stored (with its log
        // row). The desk finds out before it offers to take it again.
        const QPointer<AppStore> store(this);
        throw WriteOutcomeUnknown(
            [store, writeKey] {
                return StoreWrites::storedWith(store, writeKey, QStringLiteral("payments"));
            },
            {}, what);
    }
    if (!self)
        co_return row;
    if (!stored.isEmpty()) {
        // The invoice as stored: with another desk's payment in it when there was one.
        StoreWrites::mergeInto(change, payments, StoreArea::payments, id, stored);
        StoreWrites::mergeInto(change, pagedInvoices, StoreArea::payments, id, stored);
        change.announce();
        const qsizetype at = invoicePosition(id);
        row = at >= 0 ? payments.at(at) : stored;
    }
    // The figures it moved here are settled by the stored ones beside the desk's next step,
    // not before it: the feed brings them.
    followFiguresAfterOwnWrite();
    co_return row;
}

QCoro::Task<> AppStore::updateInvoiceWithNewPlan(Row invoice, QString plan)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString key = Rows::text(firstOf(invoice, { "id", "invoiceNo" }));
    int index = -1;
    for (int i = 0; i < payments.size() && index < 0; ++i) {
        if (Rows::text(firstOf(payments.at(i), { "id", "invoiceNo" })) == key)
            index = i;
    }
    if (index < 0) {
        qWarning().noquote() << QStringLiteral("❌ updateInvoiceWithNewPlan: Invoice not found");
        throw AppError(QStringLiteral("Invoice not found"));
    }

    const Row before = payments.at(index);
    const bool extra = Rows::text(before.value(QStringLiteral("type"))).toLower() == QLatin1String("extra");
    const Row row = StoreWrites::repricedInvoice(*this, before, invoice, plan);

    OptimisticChange change(this, QStringLiteral("Changing the plan of invoice ") + idOf(row));
    change.change(payments, StoreArea::payments, [&](RowList &list) { list[index] = row; });
    putPagedInvoice(change, *this, row);

    const QString memberId = memberIdOf(row);
    if (!memberId.isEmpty() && !extra) {
        const Row period = { { QStringLiteral("plan"), row.value(QStringLiteral("plan")) },
            { QStringLiteral("startDate"), row.value(QStringLiteral("startDate")) },
            { QStringLiteral("endDate"), row.value(QStringLiteral("endDate")) } };
        mergeMemberColumns(change, *this, memberId, period);
        if (!activeGymId.isEmpty()) {
            Row changes = period;
            changes.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
            const StoreWrites::Write write = [this, memberId, changes]() -> QCoro::Task<> {
                co_await _updateMemberColumns(memberId, changes);
            };
            co_await change.write(write);
            if (!self)
                co_return;
        }
    }
    change.announce();

    const AdminStore::LogDetails logged = invoiceLogDetails(*this, row);
    co_await logAction(QStringLiteral("UPDATE_INVOICE_PLAN"), QStringLiteral("INVOICE"), logged.targetId,
        logged.targetName, logged.targetPhone);
}

QCoro::Task<> AppStore::deleteInvoiceWithRollback(Row invoice, QString writeKey)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString invoiceId = idOf(invoice);
    const QString memberId = memberIdOf(invoice);
    if (invoiceId.isEmpty() || memberId.isEmpty())
        throw AppError(QStringLiteral("Invalid invoice or member data for deletion."));
    const QString gym = activeGymId;

    // The member's invoices, from the backend when a gym is active (the cache may lack
    // some), else from the cache.
    RowList theirs;
    if (!gym.isEmpty()) {
        const auto result
            = co_await client->from(QStringLiteral("payments"))
                  .select(QStringLiteral(
                      "id,type,oldType,extraSession,startDate,endDate,plan,extraPlan,vip,batch"))
                  .eq(QStringLiteral("gymId"), gym)
                  .eq(QStringLiteral("memberId"), memberId)
                  .execute();
        if (!self)
            co_return;
        theirs = result.rows();
    } else {
        for (const Row &row : std::as_const(payments)) {
            if (memberIdOf(row) == memberId)
                theirs.append(row);
        }
    }

    if (writeKey.isEmpty())
        writeKey = WriteKeys::make();
    const int own = indexById(theirs, invoiceId);
    if (own < 0 && !gym.isEmpty()) {
        // Deleted by an earlier send of this deletion whose answer was lost: done.
        const bool done = co_await isWriteKeyStored(writeKey, QStringLiteral("payments"));
        if (!self)
            co_return;
        if (done)
            co_return;
        // Deleted elsewhere, or hidden from this caller by the backend's rules; the payments
        // stream brings the cache in line either way.
        throw AppError(QStringLiteral("The invoice was not found in this gym"));
    }

    // Only the member's latest gym invoice carries the member's current period; the
    // member goes back to the gym invoice before it. Older and extra invoices go alone.
    RowList gymInvoices;
    for (const Row &row : std::as_const(theirs)) {
        if (!isExtraInvoice(row))
            gymInvoices.append(row);
    }
    std::sort(gymInvoices.begin(), gymInvoices.end(),
        [](const Row &a, const Row &b) { return idBefore(idOf(b), idOf(a)); });
    const bool latestGymInvoice = own >= 0 && !isExtraInvoice(theirs.at(own)) && !gymInvoices.isEmpty()
        && idOf(gymInvoices.first()) == invoiceId;
    std::optional<Row> previous;
    if (latestGymInvoice) {
        if (gymInvoices.size() < 2)
            throw AppError(
                QStringLiteral("No previous invoice found. Deletion cancelled to prevent data corruption."));
        previous = gymInvoices.at(1);
    }

    Row rollback;
    if (previous) {
        const auto from = [&](const char *key) {
            const QVariant v = previous->value(QLatin1String(key));
            return v.isValid() ? v : QVariant(Json::nullValue());
        };
        rollback = { { QStringLiteral("startDate"), from("startDate") },
            { QStringLiteral("endDate"), from("endDate") }, { QStringLiteral("plan"), from("plan") },
            { QStringLiteral("extraSession"), from("extraSession") },
            { QStringLiteral("extraPlan"), from("extraPlan") },
            { QStringLiteral("vip"), Rows::flag(previous->value(QStringLiteral("vip"))) },
            { QStringLiteral("batch"), from("batch") },
            { QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()) } };
    }
    // The member back on the previous invoice's period; undone should the invoice stay.
    OptimisticChange memberChange(this, QStringLiteral("Rolling back member ") + memberId);
    if (previous)
        mergeMemberColumns(memberChange, *this, memberId, rollback);
    memberChange.announce();
    // The figures without the invoice, shown from now on; put back should it stay. Nothing
    // is taken off once the deletion is answered: the feed may have brought the stored
    // figures, without the invoice, before the answer came.
    const qsizetype cachedAt = invoicePosition(invoiceId);
    const Row cached = cachedAt >= 0 ? payments.at(cachedAt) : invoice;
    // (Ended before the figures are read again: a read answered while it runs is set aside.)
    std::optional<OptimisticChange> figures;
    figures.emplace(this, QStringLiteral("Figures without invoice ") + invoiceId);
    StoreWrites::changeInvoiceFigures(*figures, *this, [&] { _updateInvoiceStatsLocally(cached, false); });
    figures->announce();

    if (!gym.isEmpty()) {
        // The deletion and the member's rollback go together, and only over the invoice as
        // this desk saw it and over the gym invoices it just read: a payment another desk
        // took on it, or a renewal it made, meanwhile keeps the invoice.
        QVariantMap args = { { QStringLiteral("target_gym_id"), gym },
            { QStringLiteral("invoice_id"), invoiceId }, { QStringLiteral("write_key"), writeKey } };
        const auto seenVersion = Rows::wholeNumber(invoice.value(QStringLiteral("rowVersion")));
        args.insert(QStringLiteral("seen_version"), seenVersion ? QVariant(*seenVersion) : Json::nullValue());
        QStringList seenGymInvoices;
        for (const Row &row : std::as_const(gymInvoices))
            seenGymInvoices.append(idOf(row));
        args.insert(QStringLiteral("seen_gym_invoices"), seenGymInvoices);
        args.insert(QStringLiteral("member_rollback"),
            previous ? QVariant(QVariantMap(rollback)) : Json::nullValue());
        const std::optional<QVariantMap> logRow
            = deletionLog(gym, invoiceLogDetails(*this, invoice), invoiceId);
        args.insert(QStringLiteral("log"), logRow ? QVariant(*logRow) : Json::nullValue());
        const QString what = AppStore::invoiceNoPending(invoice)
            ? QStringLiteral("the deletion of a new invoice")
            : QStringLiteral("the deletion of invoice ") + AppStore::resolveInvoiceNo(invoice);
        const UnansweredWrite inFlight = noteUnanswered(what);
        std::exception_ptr failure;
        try {
            co_await client->rpc(QStringLiteral("delete_invoice"), args).execute();
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            memberChange.undo();
            figures->undo();
            figures.reset();
            try {
                std::rethrow_exception(failure);
            } catch (const Supabase::BackendError &e) {
                if (e.code() == QLatin1String("40001")) {
                    EditConflict conflict = deletionConflict(*this, e, invoice);
                    // Every screen shows the invoice as the other desk left it.
                    if (!conflict.stored().isEmpty())
                        takeStoredRow(QStringLiteral("payments"), invoiceId, conflict.stored());
                    throw conflict;
                }
                if (e.code() == QLatin1String("P0002"))
                    throw AppError(QStringLiteral("The invoice was not found in this gym"));
                if (e.code() == QLatin1String("42501"))
                    throw AppError(QStringLiteral("The invoice could not be deleted: not allowed"));
                if (WriteKeys::isGivenUp(e))
                    throw AppError(StoreWrites::notStoredText());
                if (WriteKeys::outcomeUnknown(e)) {
                    const QPointer<AppStore> store(this);
                    throw WriteOutcomeUnknown(
                        [store, writeKey] {
                            return StoreWrites::storedWith(store, writeKey, QStringLiteral("payments"));
                        },
                        [store] { return afterDeletion(store); }, what);
                }
                throw;
            }
        }
        figures.reset();
        co_await afterDeletion(self);
        if (!self)
            co_return;
    }

    // The invoice is gone from the backend: it leaves the cache (the figures went before).
    memberChange.announce();
    OptimisticChange removal(this, QStringLiteral("Deleting invoice ") + invoiceId);
    for (RowList *list : { &payments, &pagedInvoices }) {
        removal.change(*list, StoreArea::payments,
            [&](RowList &rows) { rows.removeIf([&](const Row &row) { return idOf(row) == invoiceId; }); });
    }
}

namespace {

// The member's `name`, or "Member" without a member or a name.
QString memberNameOf(const Row *member)
{
    if (!member)
        return QStringLiteral("Member");
    const QVariant found = member->value(QStringLiteral("name"));
    return found.isValid() && !found.isNull() ? Rows::text(found) : QStringLiteral("Member");
}

} // namespace

QString AppStore::resolveMemberName(const QVariant &value) const
{
    const auto memberOf = [this](const QString &id) { return cachedMember(id); };
    if (value.typeId() == QMetaType::QVariantMap)
        return resolveMemberName(Row(value.toMap()), memberOf);
    return memberNameOf(memberOf(Rows::text(value)));
}

QString AppStore::resolveMemberName(
    const Row &invoice, const std::function<const Row *(const QString &id)> &memberOf)
{
    static const Row::Column memberName(QStringLiteral("memberName"));
    static const Row::Column nameColumn(QStringLiteral("name"));
    static const Row::Column memberId(QStringLiteral("memberId"));
    // The invoice keeps the name it was written with; the member may have been renamed since.
    const QVariant id = invoice.value(memberId);
    if (id.isValid() && !id.isNull()) {
        if (const Row *member = memberOf(Rows::text(id))) {
            const QVariant current = member->value(nameColumn);
            if (current.isValid() && !current.isNull() && !Rows::text(current).trimmed().isEmpty())
                return Rows::text(current);
        }
    }
    QVariant name = invoice.value(memberName);
    if (!name.isValid() || name.isNull())
        name = invoice.value(nameColumn);
    if (name.isValid() && !name.isNull() && !Rows::text(name).trimmed().isEmpty())
        return Rows::text(name);
    return QStringLiteral("Member");
}

QString AppStore::invoiceMemberName(
    const Row &invoice, const std::function<const Row *(const QString &id)> &memberOf)
{
    static const Row::Column memberName(QStringLiteral("memberName"));
    static const Row::Column nameColumn(QStringLiteral("name"));
    static const Row::Column memberId(QStringLiteral("memberId"));
    QVariant name = invoice.value(memberName);
    if (!name.isValid() || name.isNull())
        name = invoice.value(nameColumn);
    if (name.isValid() && !name.isNull() && !Rows::text(name).trimmed().isEmpty())
        return Rows::text(name);
    const QVariant id = invoice.value(memberId);
    if (!id.isValid() || id.isNull())
        return QStringLiteral("Member");
    return memberNameOf(memberOf(Rows::text(id)));
}

QCoro::Task<> AppStore::logAction(
    QString action, QString target, QString targetId, QString targetName, QString targetPhone)
{
    if (activeGymId.isEmpty())
        co_return;
    try {
        AdminStore::LogDetails details;
        details.targetId = targetId;
        details.targetName = targetName;
        details.targetPhone = targetPhone;
        co_await AdminStore::instance().writeLog(action, activeGymId, target, details);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ logAction failed: ") + QString::fromUtf8(e.what());
    }
}
