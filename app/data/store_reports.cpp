// Read-only views of the cached collections: the report export's lists, the invoices and
// enquiries newest first, and two small tests on members. No backend reads.
#include "data/member_status.h"
#include "data/store.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "system/InPieces.h"
#include "utils/RowValues.h"

#include <QFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// The columns read for every row of a long list, found by their place in the row.
const Row::Column kId(QStringLiteral("id"));
const Row::Column kBatch(QStringLiteral("batch"));
const Row::Column kBatchName(QStringLiteral("batchName"));
const Row::Column kVip(QStringLiteral("vip"));
const Row::Column kEndDate(QStringLiteral("endDate"));
const Row::Column kMemberId(QStringLiteral("memberId"));
const Row::Column kMemberIdLower(QStringLiteral("memberid"));
const Row::Column kMember(QStringLiteral("member"));
const Row::Column kPaid(QStringLiteral("paid"));
const Row::Column kTotal(QStringLiteral("total"));
const Row::Column kTime(QStringLiteral("time"));
const Row::Column kDate(QStringLiteral("date"));
const Row::Column kCreatedAt(QStringLiteral("createdAt"));

// The first of the columns that holds a value (null and missing are passed over).
QVariant firstOf(const Row &row, std::initializer_list<const Row::Column *> columns)
{
    for (const Row::Column *column : columns) {
        const QVariant *v = row.cell(*column);
        if (v && !Json::isNull(*v))
            return *v;
    }
    return {};
}

QString batchOf(const Row &row)
{
    return Rows::text(firstOf(row, { &kBatch, &kBatchName })).trimmed();
}

// Newest first by the given date; items without a readable date last, in their order.
// Dates are ordered as QDateTime orders them (an invalid one before every valid one, valid
// ones by their moment), through a key worked out once per item: QDateTime works out the
// moments of two local date-times of different daylight-saving states again (a C library
// call each) on every comparison of a sort.
template<class Item, class DateOf> void sortNewestFirst(QList<Item> &items, const DateOf &dateOf)
{
    struct Keyed
    {
        bool dated;
        qint64 key;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<QDateTime> date = dateOf(items.at(i));
        const qint64 key = !date ? 0
            : date->isValid()    ? date->toMSecsSinceEpoch()
                                 : std::numeric_limits<qint64>::min();
        keyed.push_back({ date.has_value(), key, i });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.dated && b.dated)
            return a.key > b.key;
        return a.dated && !b.dated;
    });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const Keyed &k : keyed)
        sorted.append(std::move(items[k.at]));
    items = std::move(sorted);
}

QVariant invoiceDate(const Row &invoice)
{
    return firstOf(invoice, { &kTime, &kDate, &kCreatedAt });
}

} // namespace

RowList AppStore::membersForReport(const std::optional<QString> &batch, const QString &status) const
{
    return membersForReport(members, Clock::now(), batch, status);
}

RowList AppStore::membersForReport(
    const RowList &members, const QDateTime &now, const std::optional<QString> &batch, const QString &status)
{
    const QDate today = now.date();
    const QString wanted = batch ? batch->trimmed().toLower() : QString();
    RowList out;
    for (const Row &m : members) {
        if (!wanted.isEmpty() && batchOf(m).toLower() != wanted)
            continue;
        // The plan's standing by the day rule every list uses (blocked members by their plan,
        // as the report always counted them).
        const bool vip = Rows::flag(m.value(kVip));
        const std::optional<qint64> left = MemberStatus::daysLeft(m.value(kEndDate), today);
        if (status == QLatin1String("active") && !(vip || (left && *left > 0)))
            continue;
        if (status == QLatin1String("expired") && !(!vip && left && *left <= 0))
            continue;
        out.append(m);
    }
    return out;
}

RowList AppStore::paymentsForReport(const std::optional<QString> &batch, const QString &status) const
{
    RowList out;
    for (DatedRow &invoice : paymentsForReport(members, payments, batch, status))
        out.append(std::move(invoice.row));
    return out;
}

QList<AppStore::DatedRow> AppStore::paymentsForReport(const RowList &members, const RowList &payments,
    const std::optional<QString> &batch, const QString &status)
{
    // One look-up table for the pass: a large gym has tens of thousands of invoices.
    QHash<QString, qsizetype> memberIndex;
    memberIndex.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i) {
        const QString id = Rows::text(members.at(i).value(kId));
        if (!memberIndex.contains(id)) // the first row of an id wins, as the scan did
            memberIndex.insert(id, i);
    }
    const auto memberById = [&members, &memberIndex](const QString &id) -> const Row * {
        const auto it = memberIndex.constFind(id);
        return it == memberIndex.constEnd() ? nullptr : &members.at(it.value());
    };
    const QString wanted = batch ? batch->trimmed().toLower() : QString();
    // The invoices are sifted in pieces on several threads: the pass waits mostly on rows
    // coming from memory, and only reads what the pieces share.
    auto kept = inPieces(payments.size(), 4096, [&](qsizetype first, qsizetype last) {
        QList<DatedRow> piece;
        piece.reserve(last - first);
        for (qsizetype i = first; i < last; ++i) {
            const Row &p = payments.at(i);
            const Row *member = memberById(Rows::text(p.value(kMemberId)));
            if (member && Rows::flag(member->value(kVip)))
                continue;
            if (!wanted.isEmpty()) {
                QString invoiceBatch = batchOf(p);
                if (invoiceBatch.isEmpty()) {
                    const QString memberId
                        = Rows::text(firstOf(p, { &kMemberId, &kMemberIdLower, &kMember }));
                    const Row *owner = memberId.isEmpty() ? nullptr : memberById(memberId);
                    if (!owner)
                        continue;
                    invoiceBatch = batchOf(*owner);
                }
                if (invoiceBatch.toLower() != wanted)
                    continue;
            }
            const double paid = Rows::number(p.value(kPaid));
            const double total = Rows::number(p.value(kTotal));
            if (status == QLatin1String("collected") && !(paid > 0))
                continue;
            if (status == QLatin1String("due") && !(paid < total))
                continue;
            piece.append({ p, std::nullopt });
        }
        return piece;
    });
    QList<DatedRow> out;
    out.reserve(payments.size());
    for (QList<DatedRow> &piece : kept)
        out.append(std::move(piece));
    // Each invoice's date is read once: for the order here and for whoever shows it. On this
    // thread alone: Qt makes one local date-time at a time in the process, so threads reading
    // dates side by side only wait for each other.
    for (DatedRow &invoice : out)
        invoice.date = safeDate(invoiceDate(invoice.row));
    sortNewestFirst(out, [](const DatedRow &invoice) { return invoice.date; });
    return out;
}

RowList AppStore::allPaymentsSorted() const
{
    RowList out = payments;
    sortNewestFirst(out, [](const Row &invoice) { return safeDate(invoiceDate(invoice)); });
    return out;
}

RowList AppStore::allEnquiries() const
{
    RowList out = enquiries;
    sortNewestFirst(out, [](const Row &e) { return safeDate(e.value(QStringLiteral("createdAt"))); });
    return out;
}

bool AppStore::isMemberBlocked(const QString &memberId) const
{
    const Row *member = cachedMember(memberId);
    return member && Rows::flag(member->value(QStringLiteral("blocked")));
}
