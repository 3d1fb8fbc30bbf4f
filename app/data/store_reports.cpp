// Read-only views of the cached collections: the report export's lists, the invoices and
// enquiries newest first, and two small tests on members. No backend reads.
#include "data/member_status.h"
#include "data/store.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QHash>

#include <algorithm>

namespace {

const QString kId = QStringLiteral("id");

// The first of the keys that holds a value (null and missing are passed over).
QVariant firstOf(const Row &row, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        const QVariant v = row.value(key);
        if (!Json::isNull(v))
            return v;
    }
    return {};
}

QString batchOf(const Row &row)
{
    return Rows::text(firstOf(row, { QStringLiteral("batch"), QStringLiteral("batchName") })).trimmed();
}

// Newest first by the given date; rows without a readable date last, in their order.
void sortNewestFirst(RowList &rows, const std::function<QVariant(const Row &)> &dateOf)
{
    std::vector<std::pair<std::optional<QDateTime>, Row>> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const Row &row : std::as_const(rows))
        keyed.emplace_back(AppStore::safeDate(dateOf(row)), row);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first && b.first)
            return *a.first > *b.first;
        return a.first.has_value() && !b.first.has_value();
    });
    rows.clear();
    for (auto &entry : keyed)
        rows.append(std::move(entry.second));
}

QVariant invoiceDate(const Row &invoice)
{
    return firstOf(invoice, { QStringLiteral("time"), QStringLiteral("date"), QStringLiteral("createdAt") });
}

} // namespace

RowList AppStore::membersForReport(const std::optional<QString> &batch, const QString &status) const
{
    const QDate today = Clock::today();
    const QString wanted = batch ? batch->trimmed().toLower() : QString();
    RowList out;
    for (const Row &m : members) {
        if (!wanted.isEmpty() && batchOf(m).toLower() != wanted)
            continue;
        // The plan's standing as every list shows it (blocked members by their plan, as
        // the report always counted them).
        Row plan = m;
        plan.remove(QStringLiteral("blocked"));
        const MemberStatus::Status standing = MemberStatus::of(plan, today).status;
        if (status == QLatin1String("active") && standing != MemberStatus::Status::Active
            && standing != MemberStatus::Status::Vip)
            continue;
        if (status == QLatin1String("expired") && standing != MemberStatus::Status::Expired)
            continue;
        out.append(m);
    }
    return out;
}

RowList AppStore::paymentsForReport(const std::optional<QString> &batch, const QString &status) const
{
    // One look-up table for the pass: a large gym has tens of thousands of invoices.
    QHash<QString, qsizetype> memberIndex;
    memberIndex.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString id = Rows::text(members.at(i).value(kId));
        if (!memberIndex.contains(id)) // the first row of an id wins, as the scan did
            memberIndex.insert(id, i);
    }
    const auto memberById = [this, &memberIndex](const QString &id) -> const Row * {
        const auto it = memberIndex.constFind(id);
        return it == memberIndex.constEnd() ? nullptr : &members.at(it.value());
    };
    const QString wanted = batch ? batch->trimmed().toLower() : QString();
    RowList out;
    for (const Row &p : payments) {
        const Row *member = memberById(Rows::text(p.value(QStringLiteral("memberId"))));
        if (member && Rows::flag(member->value(QStringLiteral("vip"))))
            continue;
        if (!wanted.isEmpty()) {
            QString invoiceBatch = batchOf(p);
            if (invoiceBatch.isEmpty()) {
                const QString memberId = Rows::text(firstOf(
                    p, { QStringLiteral("memberId"), QStringLiteral("memberid"), QStringLiteral("member") }));
                const Row *owner = memberId.isEmpty() ? nullptr : memberById(memberId);
                if (!owner)
                    continue;
                invoiceBatch = batchOf(*owner);
            }
            if (invoiceBatch.toLower() != wanted)
                continue;
        }
        const double paid = Rows::number(p.value(QStringLiteral("paid")));
        const double total = Rows::number(p.value(QStringLiteral("total")));
        if (status == QLatin1String("collected") && !(paid > 0))
            continue;
        if (status == QLatin1String("due") && !(paid < total))
            continue;
        out.append(p);
    }
    sortNewestFirst(out, invoiceDate);
    return out;
}

RowList AppStore::allPaymentsSorted() const
{
    RowList out = payments;
    sortNewestFirst(out, invoiceDate);
    return out;
}

RowList AppStore::allEnquiries() const
{
    RowList out = enquiries;
    sortNewestFirst(out, [](const Row &e) { return e.value(QStringLiteral("createdAt")); });
    return out;
}

bool AppStore::isExpiredDate(const QDateTime &date)
{
    // As every status counts it: a plan ending today has expired.
    return Clock::today().daysTo(date.date()) <= 0;
}

bool AppStore::isMemberBlocked(const QString &memberId) const
{
    for (const Row &m : members) {
        if (Rows::text(m.value(kId)) == memberId)
            return Rows::flag(m.value(QStringLiteral("blocked")));
    }
    return false;
}
