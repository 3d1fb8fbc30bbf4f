// Changes to an existing member: renewal, block, mark-out, deletion, workout plan and the
// member's own password.
//
// Every change updates the cached rows first, so screens show it at once, and the backend
// next. When the backend refuses or cannot be reached the caller is told and the cached
// rows are put back to what the backend holds.
#include "data/invoice_amounts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

using StoreWrites::idOf;
using StoreWrites::indexById;
using StoreWrites::mergeIntoPagedMember;
using StoreWrites::OptimisticChange;
using StoreWrites::refuseInMemberSession;
using StoreWrites::savedButNotLogged;

const QString kMemberNotFound = QStringLiteral("Member not found");

// Counters: lowering a missing one starts from 1, raising one from 0 (so a counter the
// dashboard never sent does not go negative by one change).
void lower(QHash<QString, qint64> &counts, const QString &key)
{
    counts.insert(key, counts.value(key, 1) - 1);
}

void raise(QHash<QString, qint64> &counts, const QString &key)
{
    counts.insert(key, counts.value(key, 0) + 1);
}

void lowerNotBelowZero(QHash<QString, qint64> &counts, const QString &key)
{
    counts.insert(key, std::max<qint64>(0, counts.value(key, 0) - 1));
}

// The member's plan period ended on a day before today.
bool countsAsExpired(const Row &member)
{
    if (Rows::flag(member.value(QStringLiteral("vip"))))
        return false;
    const auto end = AppStore::safeDate(member.value(QStringLiteral("endDate")));
    return end && AppStore::isExpiredDate(*end);
}

// The one counter of the dashboard's member counts a member is in, as the backend counts
// them: blocked before everything, then marked out, then expired or active.
QString memberCounter(const Row &member)
{
    if (Rows::flag(member.value(QStringLiteral("blocked"))))
        return QStringLiteral("blocked");
    if (Rows::flag(member.value(QStringLiteral("markedOut"))))
        return QStringLiteral("markedOut");
    return countsAsExpired(member) ? QStringLiteral("expired") : QStringLiteral("active");
}

// Moves a member from one counter to another, in the member counts and in the dashboard
// statistics that carry those counters; `forward` false puts it back.
void moveCounted(AppStore &store, const QString &from, const QString &to, bool forward)
{
    if (from == to)
        return;
    const QString &left = forward ? from : to;
    const QString &joined = forward ? to : from;
    lowerNotBelowZero(store.memberCounts, left);
    raise(store.memberCounts, joined);
    for (const auto &[key, delta] : { std::pair(left, -1), std::pair(joined, 1) }) {
        if (!store.dashboardStats.contains(key))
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

// Sets the given columns of the cached member row (a missing value removes the key) and of
// its paged copies (null there), as part of the change.
void putMemberColumns(OptimisticChange &change, AppStore &store, const QString &id, const Row &values)
{
    change.change(store.members, StoreArea::members, [&](RowList &list) {
        const int i = indexById(list, id);
        if (i < 0)
            return;
        Row row = list.at(i);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isValid())
                row.insert(it.key(), it.value());
            else
                row.remove(it.key());
        }
        list[i] = row;
    });
    Row paged;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        paged.insert(it.key(), it.value().isValid() ? it.value() : Json::nullValue());
    mergeIntoPagedMember(change, store, id, paged);
}

// The cached values of some columns, to put back after a refused write (invalid: absent).
Row columnsOf(const Row &row, const QStringList &keys)
{
    Row values;
    for (const QString &key : keys)
        values.insert(key, row.contains(key) ? row.value(key) : QVariant());
    return values;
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

    int index = indexById(members, id);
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
        index = indexById(members, id); // another operation may have cached it meanwhile
        if (index < 0) {
            Row fetched = result.row();
            fetched.insert(QStringLiteral("id"), id);
            members.append(fetched);
            index = int(members.size()) - 1;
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
    const Row oldPeriod = columnsOf(before, periodKeys);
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
    Row after = before;
    for (auto it = newPeriod.cbegin(); it != newPeriod.cend(); ++it)
        after.insert(it.key(), it.value());
    const QString from = memberCounter(before);
    const QString to = memberCounter(after);
    if (from != to) {
        memberChange.changeFigures(
            StoreArea::statistics,
            [this, from, to] {
                lower(memberCounts, from);
                raise(memberCounts, to);
            },
            [this, from, to] {
                raise(memberCounts, from);
                lower(memberCounts, to);
            });
    }
    const Row renewed = members.at(indexById(members, id));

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
        { QStringLiteral("invoiceNo"), nextUniqueInvoiceNo() },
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
    invoiceChange.announce();

    const QVariantMap logMeta
        = { { QStringLiteral("plan"), plan }, { QStringLiteral("paid"), request.paid } };
    if (activeGymId.isEmpty())
        co_return; // nothing stored, nothing to log

    try {
        const StoreWrites::Write storeMember = [this, id, renewed]() -> QCoro::Task<> {
            co_await writeIfChanged(QStringLiteral("members"), id, renewed);
        };
        co_await memberChange.write(storeMember);
    } catch (const std::exception &) {
        invoiceChange.undo();
        throw;
    }
    if (!self)
        co_return;
    std::exception_ptr invoiceFailure;
    try {
        const StoreWrites::Write storeInvoice
            = [this, &invoice]() -> QCoro::Task<> { invoice = co_await insertInvoiceWithUniqueNo(invoice); };
        co_await invoiceChange.write(storeInvoice);
    } catch (const std::exception &) {
        invoiceFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (invoiceFailure) {
        // The member row holds the new period already: put the old one back, so the member
        // is not renewed without an invoice. When even that fails, the cache keeps the
        // member as the backend has it.
        try {
            const Row restore = backendValues(oldPeriod);
            co_await _updateMemberColumns(id, restore);
            memberChange.undo();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("❌ renewMember: member period not restored: ")
                    + QString::fromUtf8(e.what());
        }
        std::rethrow_exception(invoiceFailure);
    }

    co_await fetchRealtimeDashboardStats();
    co_await fetchTodayCounters();
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(QStringLiteral("RENEW_MEMBER"), activeGymId, renewed, logMeta);
    } catch (const std::exception &e) {
        throw AppError(savedButNotLogged(e));
    }
}

QCoro::Task<> AppStore::setMemberBlocked(QString memberId, bool blocked)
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

    Row changed = member;
    changed.insert(QStringLiteral("blocked"), blocked);
    const QString from = memberCounter(member);
    const QString to = memberCounter(changed);
    OptimisticChange change(this,
        (blocked ? QStringLiteral("Blocking member ") : QStringLiteral("Unblocking member ")) + memberId);
    putMemberColumns(change, *this, memberId, { { QStringLiteral("blocked"), blocked } });
    change.changeFigures(
        StoreArea::statistics, [&] { moveCounted(*this, from, to, true); },
        [this, from, to] { moveCounted(*this, from, to, false); });
    const Row update = { { QStringLiteral("blocked"), blocked } };
    const StoreWrites::Write write
        = [this, memberId, update]() -> QCoro::Task<> { co_await _updateMemberColumns(memberId, update); };
    co_await change.write(write);
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(
            blocked ? QStringLiteral("BLOCK_MEMBER") : QStringLiteral("UNBLOCK_MEMBER"), activeGymId, member);
    } catch (const std::exception &e) {
        throw AppError(savedButNotLogged(e));
    }
}

QCoro::Task<> AppStore::setMemberMarkedOut(QString memberId, bool markedOut)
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

    // The member leaves the counter it was in for the one it is in now (nothing moves for a
    // blocked member); the dashboard's figures follow where they carry those counters.
    const QString markedOutKey = QStringLiteral("markedOut");
    Row changed = member;
    changed.insert(markedOutKey, markedOut);
    const QString from = memberCounter(member);
    const QString to = memberCounter(changed);
    OptimisticChange change(this,
        (markedOut ? QStringLiteral("Marking out member ") : QStringLiteral("Marking in member "))
            + memberId);
    putMemberColumns(change, *this, memberId, { { markedOutKey, markedOut } });
    change.changeFigures(
        StoreArea::statistics, [&] { moveCounted(*this, from, to, true); },
        [this, from, to] { moveCounted(*this, from, to, false); });
    const Row update = { { markedOutKey, markedOut } };
    const StoreWrites::Write write
        = [this, memberId, update]() -> QCoro::Task<> { co_await _updateMemberColumns(memberId, update); };
    co_await change.write(write);
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(
            markedOut ? QStringLiteral("MARK_OUT_MEMBER") : QStringLiteral("MARK_IN_MEMBER"), activeGymId,
            member);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ setMemberMarkedOut failed: ") + QString::fromUtf8(e.what());
        throw AppError(savedButNotLogged(e));
    }
}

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

    const QString counter = memberCounter(member);
    const QString id = memberId.trimmed();
    const QString gym = activeGymId;

    // Invoices the backend deleted: they leave the cache even when a later step fails.
    QStringList deletedInvoices;
    const auto dropInvoices = [this](const QStringList &ids) {
        OptimisticChange removal(this, QStringLiteral("Dropping deleted invoices"));
        for (const QString &invoiceId : ids) {
            const int i = indexById(payments, invoiceId);
            if (i >= 0)
                _updateInvoiceStatsLocally(payments.at(i), false);
        }
        for (RowList *list : { &payments, &pagedInvoices }) {
            removal.change(*list, StoreArea::payments, [&](RowList &rows) {
                rows.removeIf([&](const Row &row) { return ids.contains(idOf(row)); });
            });
        }
    };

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
        qWarning().noquote() << QStringLiteral("❌ deleteMember failed: ") + QString::fromUtf8(e.what());
        if (self && !deletedInvoices.isEmpty())
            dropInvoices(deletedInvoices);
        co_return false;
    }
    if (!self)
        co_return true;

    {
        OptimisticChange removal(this, QStringLiteral("Dropping deleted member ") + memberId);
        for (RowList *list : { &members, &pagedMembers, &pagedExpiryMembers, &searchResults }) {
            removal.change(*list, StoreArea::members,
                [&](RowList &rows) { rows.removeIf([&](const Row &row) { return idOf(row) == memberId; }); });
        }
        removal.changeFigures(
            StoreArea::statistics,
            [&] {
                lower(memberCounts, QStringLiteral("total"));
                lower(memberCounts, counter);
            },
            [] {});
    }

    QStringList cachedInvoices = deletedInvoices;
    for (const Row &row : std::as_const(payments)) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) == memberId
            && !cachedInvoices.contains(idOf(row)))
            cachedInvoices.append(idOf(row));
    }
    dropInvoices(cachedInvoices);

    // The photo goes only once the rows that show it are gone: a photo left behind costs
    // storage, a member row without its photo would be a broken profile. Never fails.
    co_await AdminStore::instance().deleteMemberAvatarFull(gym, id);
    if (!self)
        co_return true;

    try {
        co_await writeMemberLog(QStringLiteral("DELETE_MEMBER"), gym, member);
    } catch (const std::exception &e) {
        // The member is gone; the answer says so even without its log row.
        qWarning().noquote() << QStringLiteral("❌ deleteMember: log row not written: ")
                + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return true;
    co_await fetchRealtimeDashboardStats();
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
    if (!plan.isValid() || plan.isNull())
        return {};
    if (plan.typeId() != QMetaType::QVariantList)
        throw AppError(QStringLiteral("The workout plan is not a list"));
    QVariantList copy;
    for (const QVariant &entry : plan.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            throw AppError(QStringLiteral("A workout plan entry is not readable"));
        copy.append(QVariantMap(entry.toMap()));
    }
    return copy;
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
