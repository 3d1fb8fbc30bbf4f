// Changes to an existing member: renewal, block, mark-out, deletion, workout plan and the
// member's own password.
//
// Every change updates the cached rows first, so screens show it at once, and the backend
// next. When the backend refuses or cannot be reached the caller is told and the cached
// rows are put back to what the backend holds.
#include "data/invoice_amounts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "utils/RowValues.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/storage/StorageClient.h"
#include "system/AppError.h"
#include "system/Clock.h"

#include <QPointer>

namespace {

const QString kMemberNotFound = QStringLiteral("Member not found");

QString idOf(const Row &row)
{
    return Rows::text(row.value(QStringLiteral("id")));
}

int findMember(const RowList &list, const QString &id)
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
    return end && end->date() < Clock::today();
}

// Gym plan look-ups of the catalogue row "Gym" (found by `name`, else `id`).
QVariantList gymPlans(const AppStore &store)
{
    for (const Row &row : store.categories) {
        QVariant key = row.value(QStringLiteral("name"));
        if (Rows::text(key).isEmpty())
            key = row.value(QStringLiteral("id"));
        if (Rows::text(key).toLower() == QLatin1String("gym"))
            return row.value(QStringLiteral("plans")).toList();
    }
    return {};
}

std::optional<Row> gymPlan(const AppStore &store, const QString &plan)
{
    for (const QVariant &entry : gymPlans(store)) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const Row p = entry.toMap();
        if (Rows::text(p.value(QStringLiteral("name"))).toLower() == plan.toLower())
            return p;
    }
    return std::nullopt;
}

// A whole number stored as a number; texts and decimals with a fraction do not count.
std::optional<qint64> storedWhole(const QVariant &v)
{
    if (!Rows::isNumber(v))
        return std::nullopt;
    return Rows::wholeNumber(v);
}

qint64 planPriceOf(const AppStore &store, const QString &plan)
{
    const auto p = gymPlan(store, plan);
    return p ? storedWhole(p->value(QStringLiteral("price"))).value_or(0) : 0;
}

qint64 planDaysOf(const AppStore &store, const QString &plan)
{
    const auto p = gymPlan(store, plan);
    return p ? storedWhole(p->value(QStringLiteral("days"))).value_or(30) : 30;
}

bool gstActive(const AppStore &store)
{
    return (store.gstEnabled || Rows::flag(store.receiptSettings.value(QStringLiteral("enableGst"))))
        && store.gstRate > 0;
}

QString savedButNotLogged(const std::exception &e)
{
    return QStringLiteral("Saved, but the activity log row could not be written: ") + QString::fromUtf8(e.what());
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

// Sets the given columns of the cached member row (a missing old value removes the key)
// and of its paged copies.
void putMemberColumns(AppStore &store, const QString &id, const Row &values)
{
    const int i = findMember(store.members, id);
    if (i >= 0) {
        Row row = store.members.at(i);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isValid())
                row.insert(it.key(), it.value());
            else
                row.remove(it.key());
        }
        store.members[i] = row;
    }
    Row paged;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        paged.insert(it.key(), it.value().isValid() ? it.value() : Json::nullValue());
    store.syncPagedMember(id, paged);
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
        throw AppError(QStringLiteral("The member could not be changed: not found in this gym, or not allowed"));
}

QCoro::Task<> AppStore::renewMember(RenewRequest request)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString id = request.id;

    int index = findMember(members, id);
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
        index = findMember(members, id); // another operation may have cached it meanwhile
        if (index < 0) {
            Row fetched = result.row();
            fetched.insert(QStringLiteral("id"), id);
            members.append(fetched);
            index = int(members.size()) - 1;
        }
    }

    const Row before = members.at(index);
    if (Rows::flag(before.value(QStringLiteral("vip")))) {
        qWarning().noquote() << QStringLiteral("⚠️ renewMember: Skipped renew for VIP member ") + id;
        throw AppError(QStringLiteral("VIP members are not renewed"));
    }

    const QDateTime now = Clock::now();
    const auto oldEnd = safeDate(before.value(QStringLiteral("endDate")));
    const bool movesToActive = oldEnd && *oldEnd < now;
    if (movesToActive) {
        lower(memberCounts, QStringLiteral("expired"));
        raise(memberCounts, QStringLiteral("active"));
    }

    const QString plan = request.plan;
    const QDateTime end = request.startDate.addDays(planDaysOf(*this, plan));
    const QStringList periodKeys = { QStringLiteral("plan"), QStringLiteral("startDate"), QStringLiteral("endDate"),
        QStringLiteral("updatedAt"), QStringLiteral("extraSession"), QStringLiteral("extraPlan"),
        QStringLiteral("markedOut") };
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
    putMemberColumns(*this, id, newPeriod);
    const Row renewed = members.at(index);
    refreshUI();

    const qint64 fee = request.includeEnrollment ? enrollmentFee : 0;
    const bool taxOn = request.applyGst && gstActive(*this);
    const InvoiceAmounts::Stored amounts = InvoiceAmounts::renewal(double(planPriceOf(*this, plan)), double(fee),
        request.discountType, double(request.discount), taxOn, gstRate);

    const QString date = Rows::isoLocal(now);
    const QString name = before.contains(QStringLiteral("name")) && !before.value(QStringLiteral("name")).isNull()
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
        { QStringLiteral("price"), planPriceOf(*this, plan) },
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
    const QString invoiceId = idOf(invoice);
    payments.append(invoice);
    _updateInvoiceStatsLocally(invoice, true);

    // Puts the cache back: the invoice out, and (when the backend kept the old period) the
    // member's old period and counts.
    const auto undo = [this, id, invoiceId, oldPeriod, movesToActive](bool memberToo, const Row &cachedInvoice) {
        for (int i = 0; i < payments.size(); ++i) {
            if (idOf(payments.at(i)) == invoiceId) {
                payments.removeAt(i);
                break;
            }
        }
        removePagedInvoice(invoiceId);
        _updateInvoiceStatsLocally(cachedInvoice, false);
        if (memberToo) {
            putMemberColumns(*this, id, oldPeriod);
            if (movesToActive) {
                raise(memberCounts, QStringLiteral("expired"));
                lower(memberCounts, QStringLiteral("active"));
            }
        }
        refreshUI();
    };

    const QVariantMap logMeta = { { QStringLiteral("plan"), plan }, { QStringLiteral("paid"), request.paid } };
    if (activeGymId.isEmpty())
        co_return; // nothing stored, nothing to log

    try {
        co_await writeIfChanged(QStringLiteral("members"), id, renewed);
    } catch (const std::exception &) {
        if (self)
            undo(true, invoice);
        throw;
    }
    if (!self)
        co_return;
    std::exception_ptr invoiceFailure;
    try {
        invoice = co_await insertInvoiceWithUniqueNo(invoice);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ renewMember: invoice not stored: ") + QString::fromUtf8(e.what());
        invoiceFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (invoiceFailure) {
        // The member row holds the new period already: put the old one back, so the member
        // is not renewed without an invoice. When even that fails, the cache keeps the
        // member as the backend has it.
        bool memberRestored = false;
        try {
            const Row restore = backendValues(oldPeriod);
            co_await _updateMemberColumns(id, restore);
            memberRestored = true;
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("❌ renewMember: member period not restored: ")
                    + QString::fromUtf8(e.what());
        }
        if (self)
            undo(memberRestored, invoice);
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
    const int index = findMember(members, memberId);
    if (index < 0) {
        qWarning().noquote() << QStringLiteral("❌ BLOCK FAILED: member not found");
        throw AppError(kMemberNotFound);
    }
    const Row member = members.at(index);
    const bool wasBlocked = Rows::flag(member.value(QStringLiteral("blocked")));
    if (wasBlocked == blocked)
        co_return;

    const bool vip = Rows::flag(member.value(QStringLiteral("vip")));
    const QString other = vip ? QStringLiteral("active")
                              : (countsAsExpired(member) ? QStringLiteral("expired") : QStringLiteral("active"));
    const Row oldValue = columnsOf(member, { QStringLiteral("blocked") });
    const auto move = [this, other](bool block) {
        if (block) {
            raise(memberCounts, QStringLiteral("blocked"));
            lower(memberCounts, other);
        } else {
            lower(memberCounts, QStringLiteral("blocked"));
            raise(memberCounts, other);
        }
    };
    putMemberColumns(*this, memberId, { { QStringLiteral("blocked"), blocked } });
    move(blocked);
    refreshUI();

    try {
        const Row change = { { QStringLiteral("blocked"), blocked } };
        co_await _updateMemberColumns(memberId, change);
    } catch (const std::exception &) {
        if (self) {
            putMemberColumns(*this, memberId, oldValue);
            move(!blocked);
            refreshUI();
        }
        throw;
    }
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(blocked ? QStringLiteral("BLOCK_MEMBER") : QStringLiteral("UNBLOCK_MEMBER"),
            activeGymId, member);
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
    const int index = findMember(members, memberId);
    if (index < 0)
        throw AppError(kMemberNotFound);
    const Row member = members.at(index);
    if (Rows::flag(member.value(QStringLiteral("markedOut"))) == markedOut)
        co_return;

    const bool countsMove = countsAsExpired(member) && !Rows::flag(member.value(QStringLiteral("blocked")));
    const Row oldValue = columnsOf(member, { QStringLiteral("markedOut") });
    const QString expiredKey = QStringLiteral("expired");
    const QString markedOutKey = QStringLiteral("markedOut");
    const auto move = [this, countsMove, expiredKey, markedOutKey](bool out) {
        if (!countsMove)
            return;
        const auto bump = [this](const QString &key, int delta) {
            if (!dashboardStats.contains(key))
                return;
            const qint64 value = Rows::wholeNumber(dashboardStats.value(key)).value_or(0) + delta;
            dashboardStats.insert(key, std::max<qint64>(0, value));
        };
        if (out) {
            lowerNotBelowZero(memberCounts, expiredKey);
            raise(memberCounts, markedOutKey);
            bump(expiredKey, -1);
            bump(markedOutKey, +1);
        } else {
            raise(memberCounts, expiredKey);
            lowerNotBelowZero(memberCounts, markedOutKey);
            bump(expiredKey, +1);
            bump(markedOutKey, -1);
        }
    };
    putMemberColumns(*this, memberId, { { markedOutKey, markedOut } });
    move(markedOut);
    refreshUI();

    try {
        const Row change = { { markedOutKey, markedOut } };
        co_await _updateMemberColumns(memberId, change);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ setMemberMarkedOut failed: ") + QString::fromUtf8(e.what());
        if (self) {
            putMemberColumns(*this, memberId, oldValue);
            move(!markedOut);
            refreshUI();
        }
        throw;
    }
    if (!self)
        co_return;
    try {
        co_await writeMemberLog(markedOut ? QStringLiteral("MARK_OUT_MEMBER") : QStringLiteral("MARK_IN_MEMBER"),
            activeGymId, member);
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
    int index = findMember(members, memberId);
    const Row member = index >= 0 ? members.at(index) : [&] {
        const int paged = findMember(pagedMembers, memberId);
        return paged >= 0 ? pagedMembers.at(paged) : Row();
    }();
    if (member.isEmpty())
        co_return false;

    const bool vip = Rows::flag(member.value(QStringLiteral("vip")));
    const bool blocked = Rows::flag(member.value(QStringLiteral("blocked")));
    const bool expired = countsAsExpired(member);
    const QString id = memberId.trimmed();
    const QString gym = activeGymId;

    // Invoices the backend deleted: they leave the cache even when a later step fails.
    QStringList deletedInvoices;
    const auto dropInvoices = [this](const QStringList &ids) {
        for (const QString &invoiceId : ids) {
            for (int i = 0; i < payments.size(); ++i) {
                if (idOf(payments.at(i)) == invoiceId) {
                    _updateInvoiceStatsLocally(payments.at(i), false);
                    payments.removeAt(i);
                    break;
                }
            }
            removePagedInvoice(invoiceId);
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
            throw AppError(QStringLiteral("The member could not be deleted: not found in this gym, or not allowed"));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ deleteMember failed: ") + QString::fromUtf8(e.what());
        if (self && !deletedInvoices.isEmpty()) {
            dropInvoices(deletedInvoices);
            refreshUI();
        }
        co_return false;
    }
    if (!self)
        co_return true;

    for (RowList *list : { &members, &pagedMembers, &pagedExpiryMembers, &searchResults })
        list->removeIf([&](const Row &row) { return idOf(row) == memberId; });

    lower(memberCounts, QStringLiteral("total"));
    if (blocked)
        lower(memberCounts, QStringLiteral("blocked"));
    else if (vip)
        lower(memberCounts, QStringLiteral("active"));
    else if (expired)
        lower(memberCounts, QStringLiteral("expired"));
    else
        lower(memberCounts, QStringLiteral("active"));

    QStringList cachedInvoices = deletedInvoices;
    for (const Row &row : std::as_const(payments)) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) == memberId && !cachedInvoices.contains(idOf(row)))
            cachedInvoices.append(idOf(row));
    }
    dropInvoices(cachedInvoices);
    refreshUI();

    // The photo goes only once the rows that show it are gone; a photo left behind costs
    // storage, a member row without its photo would not.
    try {
        const QString path = QStringLiteral("members/") + gym + QLatin1Char('/') + id + QStringLiteral("/avatar.jpg");
        const QStringList paths = { path };
        co_await client->storage().from(QStringLiteral("gym_uploads")).remove(paths);
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("🧹 Member photo not removed: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return true;

    try {
        co_await writeMemberLog(QStringLiteral("DELETE_MEMBER"), gym, member);
    } catch (const std::exception &e) {
        // The member is gone; the answer says so even without its log row.
        qWarning().noquote() << QStringLiteral("❌ deleteMember: log row not written: ") + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return true;
    co_await fetchRealtimeDashboardStats();
    co_return true;
}

QCoro::Task<> AppStore::setMemberPlan(QString memberId, QVariantList plan)
{
    QPointer<AppStore> self(this);
    if (memberMode)
        co_return;
    const int index = findMember(members, memberId);
    if (index < 0)
        throw AppError(kMemberNotFound);
    const QString key = QStringLiteral("workoutPlan");
    const Row oldValue = columnsOf(members.at(index), { key });
    members[index].insert(key, plan);
    refreshUI();
    try {
        const Row change = { { key, plan } };
        co_await _updateMemberColumns(memberId, change);
    } catch (const std::exception &) {
        if (self) {
            const int i = findMember(members, memberId);
            if (i >= 0) {
                if (oldValue.value(key).isValid())
                    members[i].insert(key, oldValue.value(key));
                else
                    members[i].remove(key);
            }
            refreshUI();
        }
        throw;
    }
}

QVariantList AppStore::getMemberPlan(const QString &memberId) const
{
    QVariant plan;
    if (memberMode && memberRecord) {
        plan = memberRecord->value(QStringLiteral("workoutPlan"));
    } else {
        const int index = findMember(members, memberId);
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
    check.url = Supabase::Url::build(client->authUrl(), "/token",
        { { QStringLiteral("grant_type"), QStringLiteral("password") } });
    check.setHeader("apikey", client->anonKey().toUtf8());
    check.setHeader("Authorization", "Bearer " + client->anonKey().toUtf8());
    check.setHeader("Content-Type", "application/json;charset=UTF-8");
    check.hasBody = true;
    check.body = Json::serialize(QVariantMap { { QStringLiteral("email"), user->email },
        { QStringLiteral("password"), oldPassword } });
    const Supabase::HttpResponse answer = co_await client->send(check);
    if (answer.status == 400 || answer.status == 401 || answer.status == 422)
        throw AppError(QStringLiteral("Old password is incorrect"));
    if (answer.status >= 300)
        throw Supabase::BackendError::fromAuth(answer.status, answer.body, answer.header("x-sb-error-code"));
    const QVariantMap checked = Json::parseObject(answer.body);
    const QString checkToken = Rows::text(checked.value(QStringLiteral("access_token")));
    const QString checkedUser = Rows::text(checked.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")));
    if (checkedUser != user->id)
        throw AppError(QStringLiteral("Old password is incorrect"));
    if (!checkToken.isEmpty()) {
        Supabase::HttpRequest close;
        close.method = "POST";
        close.url = Supabase::Url::build(client->authUrl(), "/logout", { { QStringLiteral("scope"), QStringLiteral("local") } });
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
    refreshUI();
}
