// Corrections made at the desk: a member's details and id, and an invoice edited after it
// was issued.
#include "data/invoice_keys.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

#include <exception>

using StoreWrites::idOf;
using StoreWrites::indexById;
using StoreWrites::refuseInMemberSession;

namespace {

int indexByKey(const RowList &list, const QString &key)
{
    for (int i = 0; i < list.size(); ++i) {
        if (InvoiceKeys::key(list.at(i)) == key)
            return i;
    }
    return -1;
}

// Puts `row` in place of the row with the same id in a paged list, when it is there.
bool replaceIn(RowList &list, const QString &id, const Row &row)
{
    const int i = indexById(list, id);
    if (i < 0)
        return false;
    list[i] = row;
    return true;
}

const QStringList &periodColumns()
{
    static const QStringList columns
        = { QStringLiteral("plan"), QStringLiteral("startDate"), QStringLiteral("endDate") };
    return columns;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool nullA = !a.isValid() || a.isNull();
    const bool nullB = !b.isValid() || b.isNull();
    if (nullA || nullB)
        return nullA == nullB;
    const auto da = AppStore::safeDate(a);
    const auto db = AppStore::safeDate(b);
    if (da && db)
        return *da == *db;
    return Rows::text(a) == Rows::text(b);
}

} // namespace

QCoro::Task<Row> AppStore::saveMemberEdit(MemberEdit edit)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString oldId = edit.oldId.trimmed();
    const QString newId = edit.newId.trimmed();
    if (newId.isEmpty())
        throw AppError(QStringLiteral("Enter member ID"));
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    const QString gym = activeGymId;

    const QString now = Rows::isoLocal(Clock::now());
    QVariantMap changes = {
        { QStringLiteral("name"), edit.name },
        { QStringLiteral("nameLower"), edit.name.trimmed().toLower() },
        { QStringLiteral("phone"), edit.phone },
        { QStringLiteral("phoneStr"), edit.phone },
        { QStringLiteral("address"), edit.address },
        { QStringLiteral("birthdate"),
            edit.birthdate ? QVariant(edit.birthdate->toString(QStringLiteral("yyyy-MM-dd")))
                           : QVariant(Json::nullValue()) },
        { QStringLiteral("gender"), edit.gender },
        { QStringLiteral("updatedAt"), now },
    };
    const QVariantMap args
        = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("old_member_id"), oldId },
              { QStringLiteral("new_member_id"), newId }, { QStringLiteral("changes"), changes } };

    Row saved;
    try {
        const Supabase::QueryResult result
            = co_await client->rpc(QStringLiteral("save_member_edit"), args).execute();
        if (result.data.typeId() != QMetaType::QVariantMap)
            throw AppError(QStringLiteral("The member could not be changed"));
        saved = Row(result.data.toMap());
    } catch (const Supabase::BackendError &e) {
        qWarning().noquote() << QStringLiteral("❌ saveMemberEdit:") << e.what();
        if (e.code() == QLatin1String("23505"))
            throw AppError(QStringLiteral("Member ID already exists"));
        if (e.code() == QLatin1String("P0002"))
            throw AppError(QStringLiteral("Member not found"));
        throw;
    }
    if (!self || activeGymId != gym)
        co_return saved;

    // The cache follows what was stored: the member row, and with a new id the member's
    // invoices in every list that holds them.
    const int at = indexById(members, oldId);
    Row row = at >= 0 ? members.at(at) : Row();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        row.insert(it.key(), it.value());
    RowChanges memberChanges;
    RowChanges invoiceChanges;
    if (newId == oldId) {
        if (at >= 0)
            members[at] = row;
        else
            members.append(row);
        syncPagedMember(oldId, row);
        memberChanges.changed.append(newId);
    } else {
        if (at >= 0)
            members.removeAt(at);
        members.append(row);
        for (RowList *list : { &pagedMembers, &pagedExpiryMembers }) {
            const int i = indexById(*list, oldId);
            if (i < 0)
                continue;
            list->removeAt(i);
            list->append(row);
        }
        memberChanges.removed.append(oldId);
        memberChanges.added.append(newId);
        for (RowList *list : { &payments, &pagedInvoices }) {
            for (Row &invoice : *list) {
                if (InvoiceKeys::memberId(invoice) != oldId)
                    continue;
                invoice.insert(QStringLiteral("memberId"), newId);
                invoice.insert(QStringLiteral("memberName"), saved.value(QStringLiteral("name")));
                invoice.insert(QStringLiteral("updatedAt"), now);
                if (!invoiceChanges.changed.contains(idOf(invoice)))
                    invoiceChanges.changed.append(idOf(invoice));
            }
        }
    }
    notify(StoreArea::members, memberChanges);
    if (!invoiceChanges.changed.isEmpty())
        notify(StoreArea::payments, invoiceChanges);
    co_return row;
}

QCoro::Task<> AppStore::followLatestGymInvoice(QString memberId)
{
    std::optional<Row> latest;
    QDateTime latestDate;
    for (const Row &invoice : std::as_const(payments)) {
        if (InvoiceKeys::memberId(invoice) != memberId || InvoiceKeys::isExtraSession(invoice))
            continue;
        QVariant when = invoice.value(QStringLiteral("date"));
        if (!when.isValid() || when.isNull())
            when = invoice.value(QStringLiteral("time"));
        const QDateTime date = safeDate(when).value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        if (!latest || date > latestDate) {
            latest = invoice;
            latestDate = date;
        }
    }
    if (!latest)
        co_return;
    const int at = indexById(members, memberId);
    Row period;
    for (const QString &column : periodColumns()) {
        const QVariant value = latest->value(column);
        if (at < 0 || !sameValue(members.at(at).value(column), value))
            period.insert(column, value.isValid() ? value : QVariant(Json::nullValue()));
    }
    if (period.isEmpty())
        co_return;
    Row changes = period;
    changes.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
    QPointer<AppStore> self(this);
    co_await _updateMemberColumns(memberId, changes);
    if (!self)
        co_return;
    const int i = indexById(members, memberId);
    if (i >= 0) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            members[i].insert(it.key(), it.value());
    }
    syncPagedMember(memberId, changes);
    notify(StoreArea::members, RowChanges::changedRow(memberId));
}

QCoro::Task<Row> AppStore::saveInvoiceEdit(Row edited, QString plan)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString key = InvoiceKeys::key(edited);
    const int at = indexByKey(payments, key);
    const std::optional<Row> before = at >= 0 ? std::optional<Row>(payments.at(at)) : std::nullopt;
    const bool extra = InvoiceKeys::isExtraSession(before.value_or(edited));
    // An editor opened on an older form of the invoice than this desk now holds (another
    // desk changed it meanwhile) would write its stale amounts over that change.
    const auto editedVersion = Rows::wholeNumber(edited.value(QStringLiteral("rowVersion")));
    const auto cachedVersion
        = before ? Rows::wholeNumber(before->value(QStringLiteral("rowVersion"))) : std::nullopt;
    if (editedVersion && cachedVersion && *editedVersion != *cachedVersion)
        throw AppError(QStringLiteral("This invoice was changed on another desk meanwhile. "
                                      "Open it again to see the change, then edit it."));

    co_await updateInvoiceWithNewPlan(edited, plan);
    if (!self)
        co_return Row();

    const int i = indexByKey(payments, key);
    Row row = i >= 0 ? payments.at(i) : edited;
    row.remove(QStringLiteral("includeEnrollment"));
    const QString id = InvoiceKeys::key(row);
    const QString memberId = InvoiceKeys::memberId(row);
    // The edit is stored over the invoice as this desk had it; when another desk changed the
    // invoice since (a payment), the edit is made again on the stored invoice, and the paid
    // amount moves by what the edit changed of it, so the other payment stays.
    const Row seen = before.value_or(row);
    const qint64 paidChange = qint64(Rows::roundHalfAway(Rows::number(edited.value(QStringLiteral("paid")))))
        - qint64(Rows::roundHalfAway(Rows::number(seen.value(QStringLiteral("paid")))));
    const std::function<Row(const Row &)> editOf = [this, edited, plan, paidChange](const Row &stored) {
        Row values = edited;
        values.insert(QStringLiteral("paid"),
            qint64(Rows::roundHalfAway(Rows::number(stored.value(QStringLiteral("paid"))))) + paidChange);
        Row next = StoreWrites::repricedInvoice(*this, stored, values, plan);
        next.remove(QStringLiteral("includeEnrollment"));
        return next;
    };
    std::exception_ptr failure;
    try {
        row = co_await writeOverSeen(QStringLiteral("payments"), id, seen, editOf);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ saveInvoiceEdit:") << e.what();
        failure = std::current_exception();
    }
    if (failure) {
        if (self && before) {
            // The invoice as stored, and the member back on what his invoices say.
            const int j = indexByKey(payments, key);
            if (j >= 0)
                payments[j] = *before;
            replaceIn(pagedInvoices, idOf(*before), *before);
            notify(StoreArea::payments, RowChanges::changedRow(idOf(*before)));
        }
        if (self && !extra && !memberId.isEmpty()) {
            try {
                co_await followLatestGymInvoice(memberId);
            } catch (const std::exception &undo) {
                qWarning().noquote() << QStringLiteral("❌ saveInvoiceEdit: member not put back:")
                                     << undo.what();
            }
        }
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return row;
    // The invoice as stored (with another desk's change in it when there was one).
    const int stored = indexByKey(payments, key);
    if (stored >= 0) {
        payments[stored] = row;
        replaceIn(pagedInvoices, idOf(row), row);
        notify(StoreArea::payments, RowChanges::changedRow(idOf(row)));
    }
    if (!extra && !memberId.isEmpty())
        co_await followLatestGymInvoice(memberId);
    co_return row;
}
