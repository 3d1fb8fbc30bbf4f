// A new member with the admission invoice, and the services around the add form: a free
// member id, the id and phone checks, and a new photo link in the cached row.
#include "data/invoice_amounts.h"
#include "data/member_status.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kId = QStringLiteral("id");
const QString kGymId = QStringLiteral("gymId");
const QString kMembers = QStringLiteral("members");

QVariant textOrNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : Json::nullValue();
}

// Whole-number ids; anything else counts as 0.
qint64 idNumber(const QVariant &id)
{
    bool ok = false;
    const qint64 n = Rows::text(id).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

bool isMemberKeyClash(const Supabase::BackendError &e)
{
    return e.code() == QLatin1String("23505") && e.message().contains(QLatin1String("members_pkey"));
}

// What an admission does once it is stored: the figures read again. Its log row is stored
// with it; without a gym, where nothing is stored, the row is written on its own as before,
// and a log row that cannot be written is no reason to tell the desk the member was not saved.
QCoro::Task<> afterAdmission(QPointer<AppStore> store, QString gymId, AdminStore::LogDetails logged)
{
    if (!store)
        co_return;
    if (!gymId.isEmpty()) {
        co_await store->fetchRealtimeDashboardStats();
        if (!store)
            co_return;
        co_await store->fetchInvoiceStats();
        if (!store)
            co_return;
        co_await store->fetchTodayCounters();
        co_return;
    }
    try {
        co_await AdminStore::instance().writeLog(
            QStringLiteral("New_Member_Added"), gymId, QStringLiteral("MEMBER"), logged);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ New member log failed: ") + QString::fromUtf8(e.what());
    }
}

// Sends an admission: the member, his invoice (none for a VIP) and the log row in one call,
// stored together or not at all. A repeated key is answered with what it stored, taken only
// when it is this admission; the invoice as stored comes back.
QCoro::Task<std::optional<Row>> sendAdmission(Supabase::SupabaseClient *client, QString gym, Row member,
    std::optional<Row> invoice, std::optional<QVariantMap> log)
{
    const QVariantMap args
        = { { QStringLiteral("target_gym_id"), gym }, { QStringLiteral("member"), QVariantMap(member) },
              { QStringLiteral("invoice"), invoice ? QVariant(QVariantMap(*invoice)) : Json::nullValue() },
              { QStringLiteral("log"), log ? QVariant(*log) : Json::nullValue() } };
    Supabase::QueryResult result;
    try {
        result = co_await client->rpc(QStringLiteral("admit_member"), args).execute();
    } catch (const Supabase::BackendError &e) {
        if (isMemberKeyClash(e))
            throw AppError(QStringLiteral("Member ID already exists in this gym"));
        throw;
    }
    const QVariantMap answer = result.data.toMap();
    const QVariant storedMember = answer.value(QStringLiteral("member"));
    const QVariant storedInvoice = answer.value(QStringLiteral("invoice"));
    if (Rows::flag(answer.value(QStringLiteral("repeated")))) {
        const bool sameMember = storedMember.typeId() == QMetaType::QVariantMap
            && Rows::text(storedMember.toMap().value(kId)) == Rows::text(member.value(kId));
        if (!sameMember || (invoice && storedInvoice.typeId() != QMetaType::QVariantMap))
            throw AppError(StoreWrites::notStoredText());
    }
    if (storedInvoice.typeId() == QMetaType::QVariantMap)
        co_return Row(storedInvoice.toMap());
    co_return std::nullopt;
}

} // namespace

QCoro::Task<> AppStore::addMemberWithFinancials(NewMember in)
{
    QPointer<AppStore> self(this);
    const QDateTime start = in.startDate;
    const QDateTime end = start.addDays(planDays(in.plan));

    Row member;
    member.insert(kId, in.id);
    member.insert(QStringLiteral("name"), in.name);
    member.insert(QStringLiteral("address"), in.address);
    member.insert(QStringLiteral("gender"), in.gender);
    member.insert(QStringLiteral("countryCode"), in.countryCode);
    member.insert(QStringLiteral("phone"), in.phone);
    // No password: the backend makes the member's sign-in account from the phone number.
    member.insert(QStringLiteral("plan"), in.plan);
    member.insert(QStringLiteral("extraSession"), Json::nullValue());
    member.insert(QStringLiteral("extraPlan"), Json::nullValue());
    member.insert(QStringLiteral("vip"), in.vip);
    member.insert(QStringLiteral("birthdate"), textOrNull(in.birthdate));
    member.insert(QStringLiteral("nameLower"), in.name.toLower().trimmed());
    member.insert(QStringLiteral("phoneStr"), in.phone.trimmed());
    member.insert(QStringLiteral("idStr"), in.id.trimmed());
    member.insert(QStringLiteral("startDate"), Rows::isoLocal(start));
    member.insert(QStringLiteral("endDate"), in.vip ? Json::nullValue() : QVariant(Rows::isoLocal(end)));
    member.insert(QStringLiteral("createdAt"), Rows::isoLocal(Clock::now()));
    member.insert(QStringLiteral("updatedAt"), Rows::isoLocal(Clock::now()));
    if (in.avatarUrl && !in.avatarUrl->isEmpty())
        member.insert(QStringLiteral("avatarUrl"), *in.avatarUrl);
    if (in.batch)
        member.insert(QStringLiteral("batch"), *in.batch);

    StoreWrites::OptimisticChange memberChange(this, QStringLiteral("Adding member ") + in.id);
    // In place of the row a repeat of this admission may find cached already.
    if (const qsizetype at = memberPosition(in.id); at >= 0)
        memberChange.replaceRow(members, StoreArea::members, at, member);
    else
        memberChange.appendRow(members, StoreArea::members, member);
    const QHash<QString, qint64> countsBefore = memberCounts;
    memberCounts[QStringLiteral("total")] += 1;
    // Counted as every count counts (a start far enough back is expired already).
    MemberStatus::moveCount(memberCounts, QString(), MemberStatus::countKey(member, Clock::today()));
    const QHash<QString, qint64> countsOurs = memberCounts;
    // Put back unless the backend's own figures arrived meanwhile.
    memberChange.changeFigures(
        StoreArea::statistics, [] {},
        [this, countsBefore, countsOurs] {
            if (memberCounts == countsOurs)
                memberCounts = countsBefore;
        });

    // The admission's key goes with both rows: sent again, it is stored once.
    const QString key = in.writeKey.isEmpty() ? WriteKeys::make() : in.writeKey;
    const QPointer<AppStore> store(this);
    const QString gymId = activeGymId;
    AdminStore::LogDetails logged;
    logged.targetId = in.id;
    logged.targetName = in.name;
    logged.targetPhone = in.phone;
    Row sentMember = member;
    sentMember.insert(kGymId, gymId);
    sentMember.insert(WriteKeys::kColumn, key);
    // A write whose answer never came: found stored, the figures are read again.
    const QString what = QStringLiteral("the admission of ") + in.name;
    const WriteOutcomeUnknown::Check lookUp
        = [store, key] { return StoreWrites::storedWith(store, key, kMembers); };
    const WriteOutcomeUnknown::Then afterStored
        = [store, gymId, logged] { return afterAdmission(store, gymId, logged); };
    const UnansweredWrite inFlight = gymId.isEmpty() ? UnansweredWrite() : noteUnanswered(what);

    if (in.vip) {
        if (!gymId.isEmpty()) {
            // A new member is inserted, never merged: when another desk took the id
            // meanwhile, the write fails instead of overwriting that member.
            const StoreWrites::Write storeMember = [this, gymId, sentMember]() -> QCoro::Task<> {
                if (memberMode) {
                    qInfo().noquote() << QStringLiteral("🚫 Member mode: write blocked (members/")
                            + Rows::text(sentMember.value(kId)) + QLatin1Char(')');
                    co_return;
                }
                try {
                    co_await sendAdmission(client, gymId, sentMember, std::nullopt, std::nullopt);
                } catch (const Supabase::BackendError &e) {
                    if (WriteKeys::isGivenUp(e))
                        throw AppError(StoreWrites::notStoredText());
                    throw;
                }
            };
            try {
                co_await memberChange.write(storeMember);
            } catch (const Supabase::BackendError &e) {
                if (WriteKeys::outcomeUnknown(e))
                    throw WriteOutcomeUnknown(
                        [store, key] { return StoreWrites::storedWith(store, key, kMembers); }, {}, what);
                throw;
            }
        }
        co_return;
    }

    const qint64 price = planPrice(in.plan);
    const qint64 fee = in.includeEnrollment ? enrollmentFee : 0;
    const bool taxOn = in.applyGst && isGstActive();
    const InvoiceAmounts::Stored amounts = InvoiceAmounts::admission(
        double(price), double(fee), in.discountType, double(in.discount), taxOn, gstRate, double(in.paid));

    const QDateTime now = Clock::now();
    const QString nowText = Rows::isoLocal(now);
    const QString invoiceId = QString::number(now.toMSecsSinceEpoch());
    QVariantList history;
    if (in.paid >= 1)
        history.append(QVariantMap { { QStringLiteral("amount"), in.paid },
            { QStringLiteral("mode"), in.paymentMode }, { QStringLiteral("time"), nowText } });

    Row invoice;
    invoice.insert(kId, invoiceId);
    invoice.insert(QStringLiteral("invoiceNo"), newInvoiceNumber());
    invoice.insert(QStringLiteral("memberId"), in.id);
    invoice.insert(QStringLiteral("memberName"), in.name);
    invoice.insert(QStringLiteral("type"), QStringLiteral("Admission"));
    invoice.insert(QStringLiteral("date"), nowText);
    invoice.insert(QStringLiteral("startDate"), Rows::isoLocal(start));
    invoice.insert(QStringLiteral("endDate"), Rows::isoLocal(end));
    invoice.insert(QStringLiteral("plan"), in.plan);
    invoice.insert(QStringLiteral("vip"), false);
    invoice.insert(QStringLiteral("batch"), textOrNull(in.batch));
    invoice.insert(QStringLiteral("price"), price);
    invoice.insert(QStringLiteral("extraSession"), Json::nullValue());
    invoice.insert(QStringLiteral("extraPlan"), Json::nullValue());
    invoice.insert(QStringLiteral("extraPrice"), qint64(0));
    invoice.insert(QStringLiteral("enrollmentFee"), fee);
    invoice.insert(QStringLiteral("discountType"), in.discountType);
    invoice.insert(QStringLiteral("discount"), amounts.discountAmount);
    invoice.insert(QStringLiteral("subtotal"), amounts.subtotal);
    invoice.insert(QStringLiteral("gstEnabled"), taxOn);
    invoice.insert(QStringLiteral("gstRate"), gstRate);
    invoice.insert(QStringLiteral("gstAmount"), amounts.tax);
    invoice.insert(QStringLiteral("total"), amounts.total);
    invoice.insert(QStringLiteral("paid"), in.paid);
    invoice.insert(QStringLiteral("paymentMode"), in.paymentMode);
    invoice.insert(QStringLiteral("remaining"), amounts.remaining);
    invoice.insert(QStringLiteral("updatedAt"), nowText);
    invoice.insert(QStringLiteral("paymentsHistory"), history);

    StoreWrites::OptimisticChange invoiceChange(
        this, QStringLiteral("Storing the admission invoice of member ") + in.id);
    StoreWrites::addCachedInvoice(invoiceChange, *this, invoice);
    memberChange.announce();
    invoiceChange.announce();

    if (!gymId.isEmpty()) {
        // The member, his invoice and the log row go together: an admission is stored whole
        // or not at all.
        const std::optional<QVariantMap> logRow = AdminStore::instance().logEntry(
            QStringLiteral("New_Member_Added"), gymId, QStringLiteral("MEMBER"), logged);
        const InvoiceSender send = [this, gymId, sentMember, logRow](Row sent) {
            return sendAdmission(client, gymId, sentMember, std::optional<Row>(sent), logRow);
        };
        const StoreWrites::Write storeBoth = [this, invoice, key, send]() -> QCoro::Task<> {
            co_await insertInvoiceWithUniqueNo(invoice, key, send);
        };
        std::optional<WriteOutcomeUnknown> unknown;
        try {
            co_await invoiceChange.write(storeBoth, lookUp, afterStored);
        } catch (const WriteOutcomeUnknown &e) {
            unknown = e;
        } catch (const std::exception &) {
            memberChange.undo();
            throw;
        }
        // Without an answer the member and his invoice (its number pending) stay shown until
        // the look-up says; found not stored, both are put back.
        if (unknown)
            throw StoreWrites::alsoUndoneUnlessStored(*unknown, memberChange.park(), what);
        if (!self)
            co_return;
    }
    if (gymId.isEmpty()) {
        co_await afterAdmission(store, gymId, logged);
        co_return;
    }
    // The figures it moved here are settled by the stored ones beside the desk's next step,
    // not before it: the feed brings them a moment later.
    if (self)
        followFiguresAfterOwnWrite();
}

QCoro::Task<QString> AppStore::generateNewMemberIdOnline()
{
    co_return co_await generateNewMemberIdForGym(activeGymId);
}

QCoro::Task<QString> AppStore::generateNewMemberIdForGym(QString gymId)
{
    const QString gym = gymId.isEmpty() ? activeGymId : gymId;
    if (gym.isEmpty())
        co_return nextMemberId();

    // All ids of the gym, page by page: a hosted backend caps the rows of one answer.
    constexpr qint64 kPage = 1000;
    QList<qint64> used;
    for (qint64 from = 0;; from += kPage) {
        const auto result = co_await client->from(kMembers)
                                .select(kId)
                                .eq(kGymId, gym)
                                .order(kId)
                                .range(from, from + kPage - 1)
                                .execute();
        const RowList rows = result.rows();
        for (const Row &row : rows) {
            const qint64 n = idNumber(row.value(kId));
            if (n > 0)
                used.append(n);
        }
        if (rows.size() < kPage)
            break;
    }
    std::sort(used.begin(), used.end());
    qint64 candidate = 1;
    for (const qint64 n : std::as_const(used)) {
        if (n == candidate)
            ++candidate;
        else if (n > candidate)
            break;
    }
    co_return QString::number(candidate);
}

QString AppStore::nextMemberId() const
{
    qint64 highest = 0;
    for (const Row &m : members)
        highest = std::max(highest, idNumber(m.value(kId)));
    return QString::number(highest + 1);
}

bool AppStore::isMemberIdTaken(const QString &id) const
{
    const QString wanted = id.trimmed();
    const auto has = [&](const RowList &list) {
        return std::any_of(list.cbegin(), list.cend(),
            [&](const Row &m) { return Rows::text(m.value(kId)).trimmed() == wanted; });
    };
    return has(members) || has(pagedMembers);
}

QCoro::Task<bool> AppStore::memberIdExistsOnline(QString id)
{
    co_return co_await memberIdExistsOnlineForGym(activeGymId, id);
}

QCoro::Task<bool> AppStore::memberIdExistsOnlineForGym(QString gymId, QString id)
{
    const QString gym = gymId.isEmpty() ? activeGymId : gymId;
    if (gym.isEmpty())
        co_return isMemberIdTaken(id);
    const auto result = co_await client->from(kMembers)
                            .select(kId)
                            .eq(kGymId, gym)
                            .eq(kId, id.trimmed())
                            .maybeSingle()
                            .execute();
    co_return result.hasRow();
}

QCoro::Task<bool> AppStore::phoneExistsOnline(QString phone)
{
    if (activeGymId.isEmpty())
        co_return isPhoneTaken(phone);
    // One row is enough to answer; two members sharing a number are still "taken".
    const auto result = co_await client->from(kMembers)
                            .select(kId)
                            .eq(kGymId, activeGymId)
                            .eq(QStringLiteral("phone"), phone.trimmed())
                            .limit(1)
                            .execute();
    co_return !result.rows().isEmpty();
}

bool AppStore::isPhoneTaken(const QString &phone) const
{
    return std::any_of(members.cbegin(), members.cend(),
        [&](const Row &m) { return Rows::text(m.value(QStringLiteral("phone"))) == phone; });
}

void AppStore::updateMemberAvatarLocal(const QString &memberId, const QString &url)
{
    const int i = StoreWrites::indexById(members, memberId);
    if (i < 0)
        return;
    const Row &cached = members.at(i);
    if (Rows::text(cached.value(QStringLiteral("avatarUrl"))) == url
        && !Json::isNull(cached.value(QStringLiteral("avatarUrl"))))
        return;
    // Not awaited: runs on by itself; a failed write puts the old link back and is logged.
    const auto store = [](AppStore *self, QString id, QString link) -> QCoro::Task<> {
        StoreWrites::OptimisticChange change(self, QStringLiteral("Saving the photo link of member ") + id);
        change.change(self->members, StoreArea::members, [&](RowList &list) {
            const int at = StoreWrites::indexById(list, id);
            if (at >= 0)
                list[at].insert(QStringLiteral("avatarUrl"), link);
        });
        if (self->activeGymId.isEmpty()) {
            co_return; // the write guard would refuse: nothing to store without a gym
        }
        if (StoreWrites::indexById(self->members, id) < 0)
            co_return;
        // The link alone is written: what another desk changed of the member stays.
        const Row update = { { QStringLiteral("avatarUrl"), link } };
        try {
            const StoreWrites::Write write = [self, id, update]() -> QCoro::Task<> {
                if (self->memberMode)
                    co_return;
                co_await self->_updateMemberColumns(id, update);
            };
            co_await change.write(write);
        } catch (const std::exception &) {
            // Logged and undone by the change.
        }
    };
    (void)store(this, memberId, url);
}
