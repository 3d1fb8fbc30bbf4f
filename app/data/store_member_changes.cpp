// Changes to an existing member: renewal, block, mark-out, deletion, workout plan and the
// member's own password.
//
// Every change updates the cached rows first, so screens show it at once, and the backend
// next. When the backend refuses or cannot be reached the caller is told and the cached
// rows are put back to what the backend holds.
#include "data/desk_edits.h"
#include "data/invoice_amounts.h"
#include "data/member_status.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QLocale>
#include <QPointer>

namespace {

using StoreWrites::idOf;
using StoreWrites::indexById;
using StoreWrites::mergeIntoPagedMember;
using StoreWrites::OptimisticChange;
using StoreWrites::refuseInMemberSession;
using StoreWrites::savedButNotLogged;

const QString kMemberNotFound = QStringLiteral("Member not found");

// Moves a member from one count to another, in the member counts and in the dashboard
// statistics that carry those counts; `forward` false puts it back.
void moveCounted(AppStore &store, const QString &from, const QString &to, bool forward)
{
    if (from == to)
        return;
    const QString &left = forward ? from : to;
    const QString &joined = forward ? to : from;
    MemberStatus::moveCount(store.memberCounts, left, joined);
    for (const auto &[key, delta] : { std::pair(left, -1), std::pair(joined, 1) }) {
        if (key.isEmpty() || !store.dashboardStats.contains(key))
            continue;
        const qint64 value = Rows::wholeNumber(store.dashboardStats.value(key)).value_or(0) + delta;
        store.dashboardStats.insert(key, std::max<qint64>(0, value));
    }
}

QCoro::Task<> writeMemberLog(QString action, QString gymId, Row member, QVariant meta = {})
{
    AdminStore::LogDetails details;
    details.meta = meta;
    details.targetId = idOf(member);
    details.targetName = Rows::text(member.value(QStringLiteral("name")));
    details.targetPhone = Rows::text(member.value(QStringLiteral("phone")));
    co_await AdminStore::instance().writeLog(action, gymId, QStringLiteral("MEMBER"), details);
}

// A member change's log row, written once the change is found stored after its answer was
// lost (a failure is the caller's to log).
QCoro::Task<> logFoundChange(QString action, QString gymId, Row member)
{
    co_await writeMemberLog(action, gymId, member);
}

// Sets the given columns of the cached member row (a missing value removes the key) and of
// its paged copies (null there), as part of the change.
void putMemberColumns(OptimisticChange &change, AppStore &store, const QString &id, const Row &values)
{
    const qsizetype i = store.memberPosition(id);
    if (i >= 0) {
        Row row = store.members.at(i);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isValid())
                row.insert(it.key(), it.value());
            else
                row.remove(it.key());
        }
        change.replaceRow(store.members, StoreArea::members, i, row);
    }
    Row paged;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        paged.insert(it.key(), it.value().isValid() ? it.value() : Json::nullValue());
    mergeIntoPagedMember(change, store, id, paged);
}

// What the backend should get back for columns that were absent: null, flags false.
Row backendValues(const Row &values)
{
    Row out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isValid())
            out.insert(it.key(), it.value());
        else if (it.key() == QLatin1String("markedOut") || it.key() == QLatin1String("blocked"))
            out.insert(it.key(), false);
        else
            out.insert(it.key(), Json::nullValue());
    }
    return out;
}

// Sends a renewal: the member's period and the invoice in one call, over what the desk saw
// of the member. The member as stored goes to `storedMember`; the invoice as stored comes back.
QCoro::Task<std::optional<Row>> sendRenewal(Supabase::SupabaseClient *client, QString gym, QString id,
    QVariantMap seen, QVariantMap period, Row sent, std::optional<QVariantMap> log, Row *storedMember)
{
    const QVariantMap args = { { QStringLiteral("target_gym_id"), gym },
        { QStringLiteral("target_member_id"), id }, { QStringLiteral("seen"), seen },
        { QStringLiteral("period"), period }, { QStringLiteral("invoice"), QVariantMap(sent) },
        { QStringLiteral("log"), log ? QVariant(*log) : Json::nullValue() } };
    const auto result = co_await client->rpc(QStringLiteral("renew_member"), args).execute();
    const QVariantMap answer = result.data.toMap();
    const QVariant member = answer.value(QStringLiteral("member"));
    if (member.typeId() == QMetaType::QVariantMap)
        *storedMember = Row(member.toMap());
    const QVariant invoice = answer.value(QStringLiteral("invoice"));
    if (invoice.typeId() == QMetaType::QVariantMap)
        co_return Row(invoice.toMap());
    co_return std::nullopt;
}

// The refusal of a renewal made over a period the member no longer has: what the other desk
// did, from the member's stored period and his latest gym invoice (the backend's details).
EditConflict renewalConflict(const Supabase::BackendError &e, const QString &name)
{
    QVariantMap details;
    try {
        details = Json::parseObject(e.details().toUtf8());
    } catch (const std::exception &) { }
    const QVariantMap member = details.value(QStringLiteral("member")).toMap();
    const QVariantMap latest = details.value(QStringLiteral("invoice")).toMap();
    const std::optional<QDateTime> end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    const QString until = end ? QLocale::c().toString(end->date(), QStringLiteral("dd MMM yyyy")) : QString();
    const auto is = [&latest](const char *key) {
        return Rows::text(latest.value(QLatin1String(key))).trimmed().toLower() == QLatin1String("renewal");
    };
    const bool renewedThere
        = (is("type") || is("oldType")) && AppStore::safeDate(latest.value(QStringLiteral("endDate"))) == end;
    QString message;
    if (renewedThere && end) {
        message = QStringLiteral("Another desk renewed ") + name
            + StoreWrites::whenText(latest.value(QStringLiteral("date"))) + QStringLiteral(" until ") + until;
    } else {
        message = QStringLiteral("Another desk changed the membership of ") + name
            + QStringLiteral(" meanwhile; it now ")
            + (end ? QStringLiteral("runs until ") + until : QStringLiteral("has no end date"));
    }
    message += QStringLiteral(". This renewal was not stored.");
    Row stored;
    for (const char *column : { "plan", "startDate", "endDate", "updatedAt" }) {
        if (member.contains(QLatin1String(column)))
            stored.insert(QLatin1String(column), member.value(QLatin1String(column)));
    }
    return EditConflict(message, {}, stored);
}

// The log row of a renewal, stored with it.
std::optional<QVariantMap> renewalLog(const QString &gym, const Row &renewed, const QVariantMap &logMeta)
{
    AdminStore::LogDetails details;
    details.meta = logMeta;
    details.targetId = idOf(renewed);
    details.targetName = Rows::text(renewed.value(QStringLiteral("name")));
    details.targetPhone = Rows::text(renewed.value(QStringLiteral("phone")));
    return AdminStore::instance().logEntry(
        QStringLiteral("RENEW_MEMBER"), gym, QStringLiteral("MEMBER"), details);
}

// What a renewal does once it is stored (its log row went with it): the figures read again.
QCoro::Task<> afterRenewal(QPointer<AppStore> store)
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

} // namespace

QCoro::Task<> AppStore::_updateMemberColumns(QString memberId, Row changes)
{
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    const QString gym = activeGymId;
    const auto result = co_await client->from(QStringLiteral("members"))
                            .update(changes)
                            .eq(QStringLiteral("gymId"), gym)
                            .eq(QStringLiteral("id"), memberId)
                            .select(QStringLiteral("id"))
                            .execute();
    // Row-level rules hide what a caller may not change: nothing changed is a refusal.
    if (result.rows().isEmpty())
        throw AppError(
            QStringLiteral("The member could not be changed: not found in this gym, or not allowed"));
}

QCoro::Task<> AppStore::renewMember(RenewRequest request)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString id = request.id;

    qsizetype index = memberPosition(id);
    if (index < 0) {
        if (activeGymId.isEmpty()) {
            qWarning().noquote() << QStringLiteral("⚠️ renewMember: activeGymId empty");
            throw AppError(kMemberNotFound);
        }
        const QString gym = activeGymId;
        const auto result = co_await client->from(QStringLiteral("members"))
                                .select()
                                .eq(QStringLiteral("gymId"), gym)
                                .eq(QStringLiteral("id"), id)
                                .maybeSingle()
                                .execute();
        if (!self)
            co_return;
        if (!result.hasRow()) {
            qWarning().noquote() << QStringLiteral("❌ renewMember: Supabase member not found for id=") + id;
            throw AppError(kMemberNotFound);
        }
        index = memberPosition(id); // another operation may have cached it meanwhile
        if (index < 0) {
            Row fetched = result.row();
            fetched.insert(QStringLiteral("id"), id);
            appendListRow(members, fetched);
            index = members.size() - 1;
            notify(StoreArea::members, RowChanges::addedRow(id));
        }
    }

    const Row before = members.at(index);
    if (Rows::flag(before.value(QStringLiteral("vip")))) {
        qWarning().noquote() << QStringLiteral("⚠️ renewMember: Skipped renew for VIP member ") + id;
        throw AppError(QStringLiteral("VIP members are not renewed"));
    }

    const QDateTime now = Clock::now();

    const QString plan = request.plan;
    const QDateTime end = request.startDate.addDays(planDays(plan));
    const QStringList periodKeys = { QStringLiteral("plan"), QStringLiteral("startDate"),
        QStringLiteral("endDate"), QStringLiteral("updatedAt"), QStringLiteral("extraSession"),
        QStringLiteral("extraPlan"), QStringLiteral("markedOut") };
    const Row newPeriod = {
        { QStringLiteral("plan"), plan },
        { QStringLiteral("startDate"), Rows::isoLocal(request.startDate) },
        { QStringLiteral("endDate"), Rows::isoLocal(end) },
        { QStringLiteral("updatedAt"), Rows::isoLocal(now) },
        { QStringLiteral("extraSession"), Json::nullValue() },
        { QStringLiteral("extraPlan"), Json::nullValue() },
        { QStringLiteral("markedOut"), false },
    };
    // The member's new period (and counts), and the renewal invoice: two changes, since a
    // member stored without its invoice is put back on its own.
    OptimisticChange memberChange(this, QStringLiteral("Renewing member ") + id);
    putMemberColumns(memberChange, *this, id, newPeriod);
    const Row renewed = members.at(memberPosition(id));
    // The member moves to the count of his new standing (an expired or marked-out member
    // becomes active).
    const QString countBefore = MemberStatus::countKey(before, Clock::today());
    const QString countAfter = MemberStatus::countKey(renewed, Clock::today());
    memberChange.changeFigures(
        StoreArea::statistics,
        [this, countBefore, countAfter] { MemberStatus::moveCount(memberCounts, countBefore, countAfter); },
        [this, countBefore, countAfter] { MemberStatus::moveCount(memberCounts, countAfter, countBefore); });

    const qint64 fee = request.includeEnrollment ? enrollmentFee : 0;
    const bool taxOn = request.applyGst && isGstActive();
    const InvoiceAmounts::Stored amounts = InvoiceAmounts::renewal(
        double(planPrice(plan)), double(fee), request.discountType, double(request.discount), taxOn, gstRate);

    const QString date = Rows::isoLocal(now);
    const QString name
        = before.contains(QStringLiteral("name")) && !before.value(QStringLiteral("name")).isNull()
        ? Rows::text(before.value(QStringLiteral("name")))
        : QStringLiteral("Member");
    QVariantList history;
    if (request.paid >= 1) {
        history.append(QVariantMap { { QStringLiteral("amount"), request.paid },
            { QStringLiteral("mode"), request.paymentMode }, { QStringLiteral("time"), date } });
    }
    const QVariant batch = before.value(QStringLiteral("batch"));
    Row invoice = {
        { QStringLiteral("id"), QString::number(now.toMSecsSinceEpoch()) },
        { QStringLiteral("invoiceNo"), newInvoiceNumber() },
        { QStringLiteral("memberId"), id },
        { QStringLiteral("memberName"), name },
        { QStringLiteral("type"), QStringLiteral("Renewal") },
        { QStringLiteral("date"), date },
        { QStringLiteral("startDate"), Rows::isoLocal(request.startDate) },
        { QStringLiteral("endDate"), Rows::isoLocal(end) },
        { QStringLiteral("plan"), plan },
        { QStringLiteral("vip"), Rows::flag(before.value(QStringLiteral("vip"))) },
        { QStringLiteral("batch"), batch.isValid() ? batch : Json::nullValue() },
        { QStringLiteral("price"), planPrice(plan) },
        { QStringLiteral("extraSession"), Json::nullValue() },
        { QStringLiteral("extraPlan"), Json::nullValue() },
        { QStringLiteral("extraPrice"), qint64(0) },
        { QStringLiteral("enrollmentFee"), fee },
        { QStringLiteral("gstEnabled"), taxOn },
        { QStringLiteral("gstRate"), gstRate },
        { QStringLiteral("gstAmount"), amounts.tax },
        { QStringLiteral("total"), amounts.total },
        { QStringLiteral("paid"), request.paid },
        { QStringLiteral("paymentMode"), request.paymentMode },
        { QStringLiteral("discountType"), request.discountType },
        { QStringLiteral("discount"), amounts.discountAmount },
        { QStringLiteral("paymentsHistory"), history },
        { QStringLiteral("updatedAt"), date },
    };
    OptimisticChange invoiceChange(this, QStringLiteral("Storing the renewal invoice of member ") + id);
    addCachedInvoice(invoiceChange, *this, invoice);
    memberChange.announce();
    invoiceChange.announce();

    const QVariantMap logMeta
        = { { QStringLiteral("plan"), plan }, { QStringLiteral("paid"), request.paid } };
    if (activeGymId.isEmpty())
        co_return; // nothing stored, nothing to log

    // The member's new period and the invoice are stored together, and only over the period
    // this desk saw: a renewal another desk made meanwhile is not made a second time. Only the
    // period is written: what another desk changed of the member meanwhile (a block, a photo,
    // the workout plan) stays.
    const QString gym = activeGymId;
    const QString key = request.writeKey.isEmpty() ? WriteKeys::make() : request.writeKey;
    const Row seenRow = request.seen.value_or(before);
    QVariantMap seen;
    for (const char *column : { "plan", "startDate", "endDate" }) {
        const QVariant v = seenRow.value(QLatin1String(column));
        seen.insert(QLatin1String(column), Json::isNull(v) ? Json::nullValue() : v);
    }
    const QVariantMap period(backendValues(newPeriod));
    Row storedMember;
    const std::optional<QVariantMap> logRow = renewalLog(gym, renewed, logMeta);
    const InvoiceSender send = [this, gym, id, seen, period, logRow, &storedMember](Row sent) {
        return sendRenewal(client, gym, id, seen, period, sent, logRow, &storedMember);
    };
    const QString what = QStringLiteral("the renewal of ") + name;
    const UnansweredWrite inFlight = noteUnanswered(what);
    const QPointer<AppStore> store(this);
    const WriteOutcomeUnknown::Check lookUp
        = [store, key] { return StoreWrites::storedWith(store, key, QStringLiteral("payments")); };
    const WriteOutcomeUnknown::Then afterStored = [store] { return afterRenewal(store); };
    std::exception_ptr failure;
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        const StoreWrites::Write storeBoth = [this, &invoice, key, send]() -> QCoro::Task<> {
            invoice = co_await insertInvoiceWithUniqueNo(invoice, key, send);
        };
        co_await invoiceChange.write(storeBoth, lookUp, afterStored);
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // Without an answer the renewal stays shown, the member's new period and the invoice with
    // its number pending, until the look-up says; found not stored, both are put back.
    if (unknown)
        throw StoreWrites::alsoUndoneUnlessStored(*unknown, memberChange.park(), what);
    if (failure) {
        memberChange.undo();
        try {
            std::rethrow_exception(failure);
        } catch (const Supabase::BackendError &e) {
            if (e.code() == QLatin1String("40001")) {
                EditConflict conflict = renewalConflict(e, name);
                // The cache shows the member as the other desk left him.
                if (self && activeGymId == gym && !conflict.stored().isEmpty()) {
                    OptimisticChange stored(this, QStringLiteral("Taking the stored period of member ") + id);
                    putMemberColumns(stored, *this, id, conflict.stored());
                }
                throw conflict;
            }
            if (e.code() == QLatin1String("P0002"))
                throw AppError(kMemberNotFound);
            throw;
        }
    }
    if (!self)
        co_return;
    if (!storedMember.isEmpty()) {
        // The member as stored (with what another desk changed of him meanwhile).
        Row columns;
        for (const QString &column : periodKeys)
            columns.insert(column, storedMember.value(column));
        OptimisticChange stored(this, QStringLiteral("Taking the stored member ") + id);
        putMemberColumns(stored, *this, id, columns);
    }
    // The figures it moved here are settled by the stored ones beside the desk's next step,
    // not before it: the feed brings them a moment later.
    followFiguresAfterOwnWrite();
}

QCoro::Task<> AppStore::setMemberBlocked(QString memberId, bool blocked, QString writeKey)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    const int index = indexById(members, memberId);
    if (index < 0) {
        qWarning().noquote() << QStringLiteral("❌ BLOCK FAILED: member not found");
        throw AppError(kMemberNotFound);
    }
    const Row member = members.at(index);
    const bool wasBlocked = Rows::flag(member.value(QStringLiteral("blocked")));
    if (wasBlocked == blocked)
        co_return;

    // The member leaves the count of his standing for "blocked", or comes back to it.
    Row changed = member;
    changed.insert(QStringLiteral("blocked"), blocked);
    const QString from = MemberStatus::countKey(member, Clock::today());
    const QString to = MemberStatus::countKey(changed, Clock::today());
    OptimisticChange change(this,
        (blocked ? QStringLiteral("Blocking member ") : QStringLiteral("Unblocking member ")) + memberId);
    putMemberColumns(change, *this, memberId, { { QStringLiteral("blocked"), blocked } });
    change.changeFigures(
        StoreArea::statistics, [&] { moveCounted(*this, from, to, true); },
        [this, from, to] { moveCounted(*this, from, to, false); });
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    const Row update = { { QStringLiteral("blocked"), blocked }, { WriteKeys::kColumn, key } };
    const StoreWrites::Write write = [this, memberId, update]() -> QCoro::Task<> {
        const StoreWrites::Write sent = [this, memberId, update]() -> QCoro::Task<> {
            co_await _updateMemberColumns(memberId, update);
        };
        co_await StoreWrites::once(sent);
    };
    const QString action = blocked ? QStringLiteral("BLOCK_MEMBER") : QStringLiteral("UNBLOCK_MEMBER");
    const QString gym = activeGymId;
    const WriteOutcomeUnknown::Then logged
        = [action, gym, member]() -> QCoro::Task<> { return logFoundChange(action, gym, member); };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(self, key, QStringLiteral("members"));
    co_await change.write(write, lookUp, logged);
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(action, gym, member);
    } catch (const std::exception &e) {
        throw AppError(savedButNotLogged(e));
    }
}

QCoro::Task<> AppStore::setMemberMarkedOut(QString memberId, bool markedOut, QString writeKey)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    const int index = indexById(members, memberId);
    if (index < 0)
        throw AppError(kMemberNotFound);
    const Row member = members.at(index);
    if (Rows::flag(member.value(QStringLiteral("markedOut"))) == markedOut)
        co_return;

    // The member moves between the count of his standing and "markedOut" (a blocked member
    // stays "blocked"), in the member counts and in the dashboard's figures alike.
    const QString markedOutKey = QStringLiteral("markedOut");
    Row changed = member;
    changed.insert(markedOutKey, markedOut);
    const QString from = MemberStatus::countKey(member, Clock::today());
    const QString to = MemberStatus::countKey(changed, Clock::today());
    OptimisticChange change(this,
        (markedOut ? QStringLiteral("Marking out member ") : QStringLiteral("Marking in member "))
            + memberId);
    putMemberColumns(change, *this, memberId, { { markedOutKey, markedOut } });
    change.changeFigures(
        StoreArea::statistics, [&] { moveCounted(*this, from, to, true); },
        [this, from, to] { moveCounted(*this, from, to, false); });
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    const Row update = { { markedOutKey, markedOut }, { WriteKeys::kColumn, key } };
    const StoreWrites::Write write = [this, memberId, update]() -> QCoro::Task<> {
        const StoreWrites::Write sent = [this, memberId, update]() -> QCoro::Task<> {
            co_await _updateMemberColumns(memberId, update);
        };
        co_await StoreWrites::once(sent);
    };
    const QString action = markedOut ? QStringLiteral("MARK_OUT_MEMBER") : QStringLiteral("MARK_IN_MEMBER");
    const QString gym = activeGymId;
    const WriteOutcomeUnknown::Then logged
        = [action, gym, member]() -> QCoro::Task<> { return logFoundChange(action, gym, member); };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(self, key, QStringLiteral("members"));
    co_await change.write(write, lookUp, logged);
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(action, gym, member);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ setMemberMarkedOut failed: ") + QString::fromUtf8(e.what());
        throw AppError(savedButNotLogged(e));
    }
}

namespace {

// Invoices the backend deleted leave the cache. The figures are read as stored instead of
// being taken off here: the feed may have brought them, without these invoices, already.
void dropDeletedInvoices(AppStore &store, const QStringList &ids)
{
    OptimisticChange removal(&store, QStringLiteral("Dropping deleted invoices"));
    for (RowList *list : { &store.payments, &store.pagedInvoices }) {
        removal.change(*list, StoreArea::payments,
            [&](RowList &rows) { rows.removeIf([&](const Row &row) { return ids.contains(idOf(row)); }); });
    }
}

// What follows a member's deletion once it is stored: the member and his invoices leave the
// cache, the figures are read as stored (the feed may have brought them already: counting
// him out here as well would count him out twice), then his photo goes and the log row is
// written. Never fails.
QCoro::Task<> afterMemberDeleted(
    QPointer<AppStore> store, QString gym, Row member, QStringList deletedInvoices)
{
    if (!store)
        co_return;
    const QString memberId = idOf(member);
    {
        OptimisticChange removal(store.data(), QStringLiteral("Dropping deleted member ") + memberId);
        for (RowList *list :
            { &store->members, &store->pagedMembers, &store->pagedExpiryMembers, &store->searchResults }) {
            removal.change(*list, StoreArea::members,
                [&](RowList &rows) { rows.removeIf([&](const Row &row) { return idOf(row) == memberId; }); });
        }
    }

    QStringList cachedInvoices = deletedInvoices;
    for (const Row &row : std::as_const(store->payments)) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) == memberId
            && !cachedInvoices.contains(idOf(row)))
            cachedInvoices.append(idOf(row));
    }
    dropDeletedInvoices(*store, cachedInvoices);
    co_await store->fetchRealtimeDashboardStats();
    if (!store)
        co_return;
    co_await store->fetchInvoiceStats();
    if (!store)
        co_return;
    co_await store->fetchTodayCounters();
    if (!store)
        co_return;

    // The photo goes only once the rows that show it are gone: a photo left behind costs
    // storage, a member row without its photo would be a broken profile. Never fails.
    co_await AdminStore::instance().deleteMemberAvatarFull(gym, memberId);
    if (!store)
        co_return;

    try {
        co_await writeMemberLog(QStringLiteral("DELETE_MEMBER"), gym, member);
    } catch (const std::exception &e) {
        // The member is gone; the answer says so even without its log row.
        qWarning().noquote() << QStringLiteral("❌ deleteMember: log row not written: ")
                + QString::fromUtf8(e.what());
    }
}

} // namespace

QCoro::Task<bool> AppStore::deleteMember(QString memberId)
{
    QPointer<AppStore> self(this);
    if (activeGymId.isEmpty() || memberMode)
        co_return false;
    int index = indexById(members, memberId);
    const Row member = index >= 0 ? members.at(index) : [&] {
        const int paged = indexById(pagedMembers, memberId);
        return paged >= 0 ? pagedMembers.at(paged) : Row();
    }();
    if (member.isEmpty())
        co_return false;

    const QString id = memberId.trimmed();
    const QString gym = activeGymId;

    // Invoices the backend deleted: they leave the cache even when a later step fails.
    QStringList deletedInvoices;
    bool unknown = false;
    QString cause; // why no answer came (WriteKeys::unansweredCause)
    try {
        const auto invoices = co_await client->from(QStringLiteral("payments"))
                                  .remove()
                                  .eq(QStringLiteral("gymId"), gym)
                                  .eq(QStringLiteral("memberId"), id)
                                  .select(QStringLiteral("id"))
                                  .execute();
        for (const Row &row : invoices.rows())
            deletedInvoices.append(idOf(row));
        co_await client->from(QStringLiteral("attendance"))
            .remove()
            .eq(QStringLiteral("gymId"), gym)
            .eq(QStringLiteral("memberId"), id)
            .execute();
        co_await client->from(QStringLiteral("gym_notifications"))
            .remove()
            .eq(QStringLiteral("gymId"), gym)
            .eq(QStringLiteral("memberId"), id)
            .execute();
        const auto removed = co_await client->from(QStringLiteral("members"))
                                 .remove()
                                 .eq(QStringLiteral("gymId"), gym)
                                 .eq(QStringLiteral("id"), id)
                                 .select(QStringLiteral("id"))
                                 .execute();
        // Row-level rules hide what a caller may not delete: nothing deleted is a refusal
        // (or the member went elsewhere; a reload shows that).
        if (removed.rows().isEmpty())
            throw AppError(
                QStringLiteral("The member could not be deleted: not found in this gym, or not allowed"));
    } catch (const std::exception &e) {
        unknown = WriteKeys::outcomeUnknown(e);
        cause = WriteKeys::unansweredCause(e);
        if (!unknown) {
            qWarning().noquote() << QStringLiteral("❌ deleteMember failed: ") + QString::fromUtf8(e.what());
            if (self && !deletedInvoices.isEmpty()) {
                dropDeletedInvoices(*this, deletedInvoices);
                followDashboardStats();
            }
            co_return false;
        }
    }
    if (unknown) {
        // A step got no answer: the deletion is done when the member row is gone, and what
        // follows it is done then.
        qInfo().noquote() << QStringLiteral("⏳ Deleting member %1 got no answer: it is looked up").arg(id);
        if (self && !deletedInvoices.isEmpty()) {
            dropDeletedInvoices(*this, deletedInvoices);
            followDashboardStats();
        }
        const StoreWrites::RowFilters row
            = { { QStringLiteral("gymId"), gym }, { QStringLiteral("id"), id } };
        const WriteOutcomeUnknown::Then follow
            = [self, gym, member]() -> QCoro::Task<> { return afterMemberDeleted(self, gym, member, {}); };
        throw WriteOutcomeUnknown(
            StoreWrites::goneLookUp(client, QStringLiteral("members"), row), follow, {}, cause);
    }
    if (!self)
        co_return true;
    co_await afterMemberDeleted(self, gym, member, deletedInvoices);
    co_return true;
}

QVariantList AppStore::getMemberPlan(const QString &memberId) const
{
    QVariant plan;
    if (memberMode && memberRecord) {
        plan = memberRecord->value(QStringLiteral("workoutPlan"));
    } else {
        const int index = indexById(members, memberId);
        if (index >= 0)
            plan = members.at(index).value(QStringLiteral("workoutPlan"));
    }
    return StoreWrites::workoutPlanOf(plan);
}

QCoro::Task<> AppStore::memberChangePassword(QString newPassword, QString oldPassword)
{
    QPointer<AppStore> self(this);
    if (!memberRecord || !client)
        throw AppError(QStringLiteral("Member session expired"));
    const auto user = client->auth().currentUser();
    if (!user || user->email.isEmpty())
        throw AppError(QStringLiteral("Member session expired"));

    // The old password is checked by the auth service itself: a password sign-in of the
    // same account, whose session is not taken over (the signed-in one stays) and is
    // closed again.
    Supabase::HttpRequest check;
    check.method = "POST";
    check.url = Supabase::Url::build(
        client->authUrl(), "/token", { { QStringLiteral("grant_type"), QStringLiteral("password") } });
    check.setHeader("apikey", client->anonKey().toUtf8());
    check.setHeader("Authorization", "Bearer " + client->anonKey().toUtf8());
    check.setHeader("Content-Type", "application/json;charset=UTF-8");
    check.hasBody = true;
    check.body = Json::serialize(QVariantMap {
        { QStringLiteral("email"), user->email }, { QStringLiteral("password"), oldPassword } });
    const Supabase::HttpResponse answer = co_await client->send(check);
    if (answer.status == 400 || answer.status == 401 || answer.status == 422)
        throw AppError(QStringLiteral("Old password is incorrect"));
    if (answer.status >= 300)
        throw Supabase::BackendError::fromAuth(answer.status, answer.body, answer.header("x-sb-error-code"));
    const QVariantMap checked = Json::parseObject(answer.body);
    const QString checkToken = Rows::text(checked.value(QStringLiteral("access_token")));
    const QString checkedUser
        = Rows::text(checked.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")));
    if (checkedUser != user->id)
        throw AppError(QStringLiteral("Old password is incorrect"));
    if (!checkToken.isEmpty()) {
        Supabase::HttpRequest close;
        close.method = "POST";
        close.url = Supabase::Url::build(
            client->authUrl(), "/logout", { { QStringLiteral("scope"), QStringLiteral("local") } });
        close.setHeader("apikey", client->anonKey().toUtf8());
        close.setHeader("Authorization", "Bearer " + checkToken.toUtf8());
        try {
            co_await client->send(close);
        } catch (const std::exception &) {
            // The check's session expires on its own.
        }
    }
    if (!self)
        co_return;

    co_await client->auth().changePassword(newPassword);
    if (!self)
        co_return;
    // The password lives only in the auth service; a copy left in the record goes.
    if (memberRecord)
        memberRecord->remove(QStringLiteral("password"));
    notify(StoreArea::session);
}
