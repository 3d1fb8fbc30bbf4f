// Corrections made at the desk: a member's details and id, and an invoice edited after it
// was issued.
#include "data/desk_edits.h"
#include "data/invoice_keys.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QHash>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <exception>

using StoreWrites::idOf;
using StoreWrites::indexById;
using StoreWrites::refuseInMemberSession;

namespace {

// A calling code as rows keep it: its digits ("+971" and "971" are one code).
QString callingCodeDigits(const QString &code)
{
    QString digits;
    for (const QChar c : code) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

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

// The member's details as the edit sheet knows them, with the columns each one carries along.
struct MemberDetail
{
    QString column;
    QString label;
    QVariant value;
    QVariantMap along;
};

// Whether a detail holds the same as the stored value (a birth date by its day).
bool sameDetail(const QString &column, const QVariant &a, const QVariant &b)
{
    if (column == QLatin1String("birthdate"))
        return Rows::text(a).left(10) == Rows::text(b).left(10);
    return DeskEdits::sameValue(a, b);
}

QString detailLabel(const QString &column)
{
    static const QHash<QString, QString> labels = { { QStringLiteral("name"), QStringLiteral("Name") },
        { QStringLiteral("phone"), QStringLiteral("Mobile number") },
        { QStringLiteral("address"), QStringLiteral("Address") },
        { QStringLiteral("birthdate"), QStringLiteral("Birthdate") },
        { QStringLiteral("gender"), QStringLiteral("Gender") } };
    return labels.value(column, column);
}

// A stored detail as the message shows it (a birth date as the sheet writes it).
QString detailShown(const QString &column, const QVariant &value)
{
    if (column == QLatin1String("birthdate") && !Json::isNull(value)) {
        const QDate date = QDate::fromString(Rows::text(value).left(10), Qt::ISODate);
        if (date.isValid())
            return QStringLiteral("“") + QLocale::c().toString(date, QStringLiteral("dd MMM yyyy"))
                + QStringLiteral("”");
    }
    return DeskEdits::shown(value);
}

// The refusal of an edit whose fields another desk changed meanwhile: the backend names
// each such field with its stored value (a JSON object in the error's details).
EditConflict memberConflict(const Supabase::BackendError &e)
{
    QVariantMap stored;
    try {
        stored = Json::parseObject(e.details().toUtf8());
    } catch (const std::exception &) { }
    QList<EditConflict::Field> fields;
    QStringList parts;
    for (const QString &column : { QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("address"),
             QStringLiteral("birthdate"), QStringLiteral("gender") }) {
        if (!stored.contains(column))
            continue;
        fields.append({ column, detailLabel(column), stored.value(column) });
        parts.append(
            detailLabel(column) + QStringLiteral(" is now ") + detailShown(column, stored.value(column)));
    }
    QString message = QStringLiteral("Another desk changed this member meanwhile");
    if (!parts.isEmpty())
        message += QStringLiteral(": ") + parts.join(QStringLiteral(", "));
    message += QStringLiteral(". Nothing was saved; check and save again to keep your change.");
    return EditConflict(message, fields, Row(stored));
}

// Whether this write was stored by an earlier send (looked up; false when that fails).
QCoro::Task<bool> storedBefore(QPointer<AppStore> store, QString writeKey)
{
    try {
        co_return co_await StoreWrites::storedWith(store, writeKey, QStringLiteral("payments"));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ Whether the edit was stored before could not be read: ")
                             << e.what();
        co_return false;
    }
}

// Sends an invoice edit over the invoice version the desk worked it out on, with the member's
// period it carries (none for an extras invoice) and the log row, in one call.
QCoro::Task<AppStore::OverSeenAnswer> sendInvoiceEdit(Supabase::SupabaseClient *client, QString gym,
    QString id, qint64 version, Row changes, bool movesMember, std::optional<QVariantMap> log)
{
    QVariant period = Json::nullValue();
    if (movesMember) {
        QVariantMap columns;
        for (const QString &column : periodColumns())
            columns.insert(column, changes.contains(column) ? changes.value(column) : Json::nullValue());
        columns.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
        period = columns;
    }
    const QVariantMap args = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("invoice_id"), id },
        { QStringLiteral("seen_version"), version }, { QStringLiteral("changes"), QVariantMap(changes) },
        { QStringLiteral("member_period"), period },
        { QStringLiteral("log"), log ? QVariant(*log) : Json::nullValue() } };
    const auto result = co_await client->rpc(QStringLiteral("save_invoice_edit"), args).execute();
    AppStore::OverSeenAnswer out = AppStore::OverSeenAnswer::fromInvoiceAnswer(result.data);
    co_return out;
}

// A member edit found stored after its answer was lost: the cache takes the member as
// stored, as after an answered edit.
QCoro::Task<> followStoredEdit(
    QPointer<AppStore> store, QString gym, QString oldId, QString newId, QString now)
{
    if (!store || store->activeGymId != gym)
        co_return;
    const auto result = co_await store->client->from(QStringLiteral("members"))
                            .select()
                            .eq(QStringLiteral("gymId"), gym)
                            .eq(QStringLiteral("id"), newId)
                            .maybeSingle()
                            .execute();
    if (!store || store->activeGymId != gym || !result.hasRow())
        co_return;
    store->_takeMemberEdit(oldId, newId, Row(result.row()), now);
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

    // Only what this desk changed is sent, with what it saw of those fields: a detail another
    // desk changed meanwhile and this desk did not is left as stored, and one both changed
    // is refused by the backend rather than written over.
    const int cachedAt = indexById(members, oldId);
    const std::optional<Row> seen
        = edit.seen ? edit.seen : (cachedAt >= 0 ? std::optional<Row>(members.at(cachedAt)) : std::nullopt);
    const QString now = Rows::isoLocal(Clock::now());
    // A phone and its country are one: the same digits under another country are another
    // number, and a changed phone stores the country it was typed under.
    std::optional<QString> countryCode;
    if (edit.countryCode)
        countryCode = callingCodeDigits(*edit.countryCode);
    const bool countryMoved = countryCode && !countryCode->isEmpty()
        && (!seen
            || callingCodeDigits(Rows::text(seen->value(QStringLiteral("countryCode")))) != *countryCode);
    QVariantMap phoneAlong { { QStringLiteral("phoneStr"), edit.phone } };
    if (countryCode && !countryCode->isEmpty())
        phoneAlong.insert(QStringLiteral("countryCode"), *countryCode);
    const QList<MemberDetail> details = {
        { QStringLiteral("name"), detailLabel(QStringLiteral("name")), edit.name,
            { { QStringLiteral("nameLower"), edit.name.trimmed().toLower() } } },
        { QStringLiteral("phone"), detailLabel(QStringLiteral("phone")), edit.phone, phoneAlong },
        { QStringLiteral("address"), detailLabel(QStringLiteral("address")), edit.address, {} },
        { QStringLiteral("birthdate"), detailLabel(QStringLiteral("birthdate")),
            edit.birthdate ? QVariant(edit.birthdate->toString(QStringLiteral("yyyy-MM-dd")))
                           : QVariant(Json::nullValue()),
            {} },
        { QStringLiteral("gender"), detailLabel(QStringLiteral("gender")), edit.gender, {} },
    };
    QVariantMap changes;
    QVariantMap seenValues;
    for (const MemberDetail &detail : details) {
        const QVariant was = seen ? seen->value(detail.column) : QVariant();
        const bool moved = countryMoved && detail.column == QLatin1String("phone");
        if (seen && !moved && sameDetail(detail.column, detail.value, was))
            continue;
        changes.insert(detail.column, detail.value);
        for (auto it = detail.along.cbegin(); it != detail.along.cend(); ++it)
            changes.insert(it.key(), it.value());
        if (seen)
            seenValues.insert(detail.column, Json::isNull(was) ? Json::nullValue() : was);
    }
    if (changes.isEmpty() && newId == oldId && seen)
        co_return *seen; // nothing to store
    changes.insert(QStringLiteral("updatedAt"), now);
    // The edit's key: looked up by it when the answer is lost, and sent again with it the
    // edit is stored once.
    const QString key = edit.writeKey.isEmpty() ? WriteKeys::make() : edit.writeKey;
    changes.insert(WriteKeys::kColumn, key);
    QVariantMap args = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("old_member_id"), oldId },
        { QStringLiteral("new_member_id"), newId }, { QStringLiteral("changes"), changes } };
    if (seen)
        args.insert(QStringLiteral("seen"), seenValues);

    Row saved;
    bool unknown = false;
    QString cause; // why no answer came (WriteKeys::unansweredCause)
    try {
        const Supabase::QueryResult result
            = co_await client->rpc(QStringLiteral("save_member_edit"), args).execute();
        if (result.data.typeId() != QMetaType::QVariantMap)
            throw AppError(QStringLiteral("The member could not be changed"));
        saved = Row(result.data.toMap());
    } catch (const Supabase::BackendError &e) {
        qWarning().noquote() << QStringLiteral("❌ saveMemberEdit:") << e.what();
        unknown = WriteKeys::outcomeUnknown(e);
        cause = WriteKeys::unansweredCause(e);
        // (A refusal of the edit's key is the backend's own, not a taken id.)
        const bool keyRefused = e.message().contains(QLatin1String("write_keys"));
        if (unknown) {
            // Neither failed nor saved: found out below.
        } else if (e.code() == QLatin1String("23505") && !keyRefused) {
            throw AppError(QStringLiteral("Member ID already exists"));
        } else if (e.code() == QLatin1String("P0002")) {
            throw AppError(QStringLiteral("Member not found"));
        } else if (e.code() == QLatin1String("40001")) {
            EditConflict conflict = memberConflict(e);
            // The cache shows those fields as stored.
            if (self && activeGymId == gym && !conflict.stored().isEmpty()) {
                const int at = indexById(members, oldId);
                if (at >= 0) {
                    for (auto it = conflict.stored().cbegin(); it != conflict.stored().cend(); ++it)
                        members[at].insert(it.key(), it.value());
                }
                syncPagedMember(oldId, conflict.stored());
                notify(StoreArea::members, RowChanges::changedRow(oldId));
            }
            throw conflict;
        } else {
            throw;
        }
    }
    if (unknown) {
        // Once found stored, the cache follows the member as stored.
        const WriteOutcomeUnknown::Then follow = [self, gym, oldId, newId, now]() -> QCoro::Task<> {
            return followStoredEdit(self, gym, oldId, newId, now);
        };
        throw WriteOutcomeUnknown(
            StoreWrites::keyLookUp(self, key, QStringLiteral("members")), follow, {}, cause);
    }
    if (!self || activeGymId != gym)
        co_return saved;
    co_return _takeMemberEdit(oldId, newId, saved, now);
}

Row AppStore::_takeMemberEdit(
    const QString &oldId, const QString &newId, const Row &saved, const QString &now)
{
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
        // The feed may have brought the moved row already: it is kept once, in `id` order.
        if (const int there = indexById(members, newId); there >= 0)
            members.removeAt(there);
        const auto less = [](const Row &r, const QVariant &key) {
            return Supabase::RowSet::compareValues(r.value(QStringLiteral("id")), key) < 0;
        };
        members.insert(
            std::lower_bound(members.cbegin(), members.cend(), QVariant(newId), less) - members.cbegin(),
            row);
        for (RowList *list : { &pagedMembers, &pagedExpiryMembers }) {
            const int i = indexById(*list, oldId);
            if (i < 0)
                continue;
            list->removeAt(i);
            list->removeIf([&](const Row &member) { return idOf(member) == newId; });
            list->append(row);
        }
        // The same member under his new id: pages that show him follow him there.
        memberChanges.removed.append(oldId);
        memberChanges.added.append(newId);
        memberChanges.moved.insert(oldId, newId);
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
    return row;
}

namespace {

// The member's latest gym invoice, whose period he is on: by its date (else its time), the
// later id between two of one time, as the backend's invoice edit takes it.
std::optional<Row> latestGymInvoice(const RowList &invoices, const QString &memberId)
{
    std::optional<Row> latest;
    QDateTime latestDate;
    for (const Row &invoice : invoices) {
        if (InvoiceKeys::memberId(invoice) != memberId || InvoiceKeys::isExtraSession(invoice))
            continue;
        QVariant when = invoice.value(QStringLiteral("date"));
        if (!when.isValid() || when.isNull())
            when = invoice.value(QStringLiteral("time"));
        const QDateTime date = AppStore::safeDate(when).value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
        if (!latest || date > latestDate
            || (date == latestDate
                && Supabase::RowSet::compareValues(
                       invoice.value(QStringLiteral("id")), latest->value(QStringLiteral("id")))
                    > 0)) {
            latest = invoice;
            latestDate = date;
        }
    }
    return latest;
}

} // namespace

QCoro::Task<> AppStore::followLatestGymInvoice(QString memberId)
{
    const std::optional<Row> latest = latestGymInvoice(payments, memberId);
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

QCoro::Task<Row> AppStore::saveInvoiceEdit(Row edited, QString plan, QString writeKey)
{
    QPointer<AppStore> self(this);
    refuseInMemberSession(*this);
    const QString key = InvoiceKeys::key(edited);
    if (writeKey.isEmpty())
        writeKey = WriteKeys::make();
    const int at = indexByKey(payments, key);
    const std::optional<Row> before = at >= 0 ? std::optional<Row>(payments.at(at)) : std::nullopt;
    const bool extra = InvoiceKeys::isExtraSession(before.value_or(edited));
    // An editor opened on an older form of the invoice than this desk now holds (another
    // desk changed it meanwhile) would write its stale amounts over that change.
    const auto editedVersion = Rows::wholeNumber(edited.value(QStringLiteral("rowVersion")));
    const auto cachedVersion
        = before ? Rows::wholeNumber(before->value(QStringLiteral("rowVersion"))) : std::nullopt;
    if (editedVersion && cachedVersion && *editedVersion != *cachedVersion) {
        // Unless the change came from this very edit, sent before without its answer.
        const bool ours = co_await storedBefore(self, writeKey);
        if (!self)
            co_return Row();
        if (ours) {
            const int at = indexByKey(payments, key);
            co_return at >= 0 ? payments.at(at) : edited;
        }
        throw AppError(QStringLiteral("This invoice was changed on another desk meanwhile. "
                                      "Open it again to see the change, then edit it."));
    }

    const int i = indexByKey(payments, key);
    if (i < 0) {
        qWarning().noquote() << QStringLiteral("❌ updateInvoiceWithNewPlan: Invoice not found");
        throw AppError(QStringLiteral("Invoice not found"));
    }
    // The edit shows at once: the invoice re-priced, and the member on its period.
    Row row = StoreWrites::repricedInvoice(*this, payments.at(i), edited, plan);
    row.remove(QStringLiteral("includeEnrollment"));
    const QString id = InvoiceKeys::key(row);
    const QString memberId = InvoiceKeys::memberId(row);
    StoreWrites::OptimisticChange change(this, QStringLiteral("Editing invoice ") + id);
    change.change(payments, StoreArea::payments, [&](RowList &list) { list[i] = row; });
    change.change(
        pagedInvoices, StoreArea::payments, [&](RowList &list) { replaceIn(list, idOf(row), row); });
    // Only the member's latest gym invoice carries his period: a correction of an older one
    // leaves him where he is.
    const std::optional<Row> latest = extra ? std::nullopt : latestGymInvoice(payments, memberId);
    const bool movesMember = !extra && !memberId.isEmpty() && latest && idOf(*latest) == idOf(row);
    if (movesMember) {
        const Row period = { { QStringLiteral("plan"), row.value(QStringLiteral("plan")) },
            { QStringLiteral("startDate"), row.value(QStringLiteral("startDate")) },
            { QStringLiteral("endDate"), row.value(QStringLiteral("endDate")) } };
        StoreWrites::mergeInto(change, members, StoreArea::members, memberId, period);
        StoreWrites::mergeIntoPagedMember(change, *this, memberId, period);
    }
    change.announce();
    // The edit is stored over the invoice as this desk had it; when another desk changed the
    // invoice since (a payment), the edit is made again on the stored invoice, and the paid
    // amount moves by what the edit changed of it, so the other payment stays.
    const Row seen = before.value_or(row);
    const qint64 paidChange = qint64(Rows::roundHalfAway(Rows::number(edited.value(QStringLiteral("paid")))))
        - qint64(Rows::roundHalfAway(Rows::number(seen.value(QStringLiteral("paid")))));
    const std::function<Row(const Row &)> editOf = [this, edited, plan, paidChange, seen, writeKey](
                                                       const Row &stored) {
        Row values = edited;
        values.insert(QStringLiteral("paid"),
            qint64(Rows::roundHalfAway(Rows::number(stored.value(QStringLiteral("paid"))))) + paidChange);
        Row next = StoreWrites::repricedInvoice(*this, stored, values, plan);
        next.remove(QStringLiteral("includeEnrollment"));
        // The invoice page lists what each edit changed.
        const QVariantList changed
            = _generateInvoiceModifications(stored, next, Rows::isoLocal(Clock::now()));
        if (!changed.isEmpty()) {
            const QVariant had = stored.value(QStringLiteral("modifications"));
            QVariantList modifications
                = had.typeId() == QMetaType::QVariantList ? had.toList() : QVariantList();
            modifications.append(changed);
            next.insert(QStringLiteral("modifications"), modifications);
        }
        next.insert(WriteKeys::kColumn, writeKey);
        // A raised paid amount is money taken at the desk: it must still fit the invoice as
        // stored, where another desk may have collected the due meanwhile.
        if (paidChange > 0) {
            Row current = stored;
            current.insert(QStringLiteral("total"), next.value(QStringLiteral("total")));
            Row saw = seen;
            saw.insert(QStringLiteral("total"), next.value(QStringLiteral("total")));
            const QString refused = DeskEdits::paymentRefusal(*this, saw, current, paidChange);
            if (!refused.isEmpty())
                throw EditConflict(refused, {}, stored);
        }
        return next;
    };
    // The invoice, the member's period it carries and the log row are stored together.
    const std::optional<QVariantMap> logRow
        = AdminStore::instance().logEntry(QStringLiteral("UPDATE_INVOICE_PLAN"), activeGymId,
            QStringLiteral("INVOICE"), StoreWrites::invoiceLogDetails(*this, row));
    const QString gym = activeGymId;
    const OverSeenSender send = [this, gym, id, movesMember, logRow](Row changes, qint64 version) {
        return sendInvoiceEdit(client, gym, id, version, changes, movesMember, logRow);
    };
    const QString what = AppStore::invoiceNoPending(row)
        ? QStringLiteral("the change of a new invoice")
        : QStringLiteral("the change of invoice ") + AppStore::resolveInvoiceNo(row);
    const UnansweredWrite inFlight = noteUnanswered(what);
    std::exception_ptr failure;
    std::optional<Row> storedNow;
    bool unknown = false;
    QString cause; // why no answer came (WriteKeys::unansweredCause)
    const StoreWrites::Write write = [this, id, seen, editOf, send, &row]() -> QCoro::Task<> {
        row = co_await writeOverSeen(QStringLiteral("payments"), id, seen, editOf, send);
    };
    try {
        co_await change.write(write);
    } catch (const EditConflict &e) {
        qWarning().noquote() << QStringLiteral("❌ saveInvoiceEdit:") << e.what();
        failure = std::current_exception();
        if (!e.stored().isEmpty())
            storedNow = e.stored();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ saveInvoiceEdit:") << e.what();
        failure = std::current_exception();
        unknown = WriteKeys::outcomeUnknown(e);
        cause = WriteKeys::unansweredCause(e);
    }
    if (failure) {
        // Nothing was stored: the change went back; the invoice shows as stored now.
        if (self && storedNow) {
            const int j = indexByKey(payments, key);
            if (j >= 0)
                payments[j] = *storedNow;
            replaceIn(pagedInvoices, idOf(*storedNow), *storedNow);
            notify(StoreArea::payments, RowChanges::changedRow(idOf(*storedNow)));
        }
        if (unknown) {
            const QPointer<AppStore> store(this);
            throw WriteOutcomeUnknown(
                [store, writeKey] {
                    return StoreWrites::storedWith(store, writeKey, QStringLiteral("payments"));
                },
                {}, what, cause);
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
    // What is due moved with the edit: the figures as stored, read beside the desk's next
    // step (the feed may bring them late).
    followDashboardStats();
    co_return row;
}
