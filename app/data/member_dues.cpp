#include "data/member_dues.h"

#include "data/invoice_amounts.h"
#include "data/invoice_keys.h"
#include "data/store_writes.h"
#include "system/ReleaseOnWorker.h"
#include "system/WhenReady.h"
#include "system/Workers.h"

#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <optional>
#include <utility>

namespace Dues {

qint64 ofInvoice(const Row &invoice, bool withExtraPrice)
{
    return qint64(InvoiceAmounts::read(invoice, withExtraPrice).due);
}

qint64 ofInvoices(const RowList &invoices, bool withExtraPrice)
{
    qint64 sum = 0;
    for (const Row &invoice : invoices)
        sum += ofInvoice(invoice, withExtraPrice);
    return sum;
}

} // namespace Dues

namespace {

// Room between two neighbours' ranks when an index is made: an invoice put in between takes
// the middle, so this many can land between the same two before the ranks are dealt again.
constexpr qint64 kRankGap = qint64(1) << 20;
// More invoices than this in one change are taken as a new table.
constexpr qsizetype kFollowLimit = 512;
// How far from a new invoice its ranked neighbours are looked for.
constexpr qsizetype kNeighbourReach = 64;
// How many rows a worker indexes between two looks at whether it should stop (a few hundred
// microseconds of work).
constexpr qsizetype kStopCheckRows = 256;

void dropFrom(QHash<QString, QStringList> &byMember, const QString &member, const QString &id)
{
    const auto it = byMember.find(member);
    if (it == byMember.end())
        return;
    it->removeAll(id);
    if (it->isEmpty())
        byMember.erase(it);
}

} // namespace

MemberLedger::MemberLedger(const AppStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_runBuild([](const RowList &rows, std::function<bool()> stopped) {
          return QtConcurrent::run(Workers::pool(), [rows, stopped = std::move(stopped)] {
              // What a failed worker would leave is an index that never comes.
              try {
                  return indexOf(rows, stopped);
              } catch (...) {
                  return std::optional<Index>();
              }
          });
      })
{ }

MemberLedger::~MemberLedger()
{
    stopWorker();
}

void MemberLedger::setBuildRunner(BuildRunner runner)
{
    m_runBuild = std::move(runner);
}

void MemberLedger::stopWorker() const
{
    if (m_stop)
        m_stop->store(true, std::memory_order_relaxed);
}

MemberLedger::Index MemberLedger::indexOf(const RowList &payments)
{
    return *indexOf(payments, {});
}

std::optional<MemberLedger::Index> MemberLedger::indexOf(
    const RowList &payments, const std::function<bool()> &stopped)
{
    Index index;
    index.entries.reserve(payments.size());
    for (qsizetype i = 0; i < payments.size(); ++i) {
        if (stopped && i % kStopCheckRows == 0 && stopped())
            return std::nullopt;
        const Row &row = payments.at(i);
        const QString id = StoreWrites::idOf(row);
        const QString member = InvoiceKeys::memberId(row);
        const auto known = index.entries.constFind(id);
        // A repeated id: the last row of it stands, under its own member.
        const QString before
            = known == index.entries.constEnd() ? QString() : InvoiceKeys::memberId(known->row);
        if (!before.isEmpty() && before != member)
            dropFrom(index.byMember, before, id);
        if (!member.isEmpty() && (known == index.entries.constEnd() || before != member))
            index.byMember[member].append(id);
        index.entries.insert(id, Entry { row, qint64(i) * kRankGap, i });
    }
    return index;
}

bool MemberLedger::isSeenTable() const
{
    const RowList &payments = m_store.payments;
    if (m_seen.size() != payments.size())
        return false;
    if (m_seen.constData() == payments.constData())
        return true;
    // Storage of its own without a change: a write access that changed nothing (a loop over
    // the list through a non-const reference) still holds the same rows.
    for (qsizetype i = 0; i < payments.size(); ++i) {
        if (!payments.at(i).isSharedWith(m_seen.at(i)))
            return false;
    }
    see(payments);
    return true;
}

void MemberLedger::see(const RowList &payments) const
{
    // The list seen before may hold the last copy of the table's old storage.
    releaseOnWorker(std::exchange(m_seen, payments));
}

void MemberLedger::letGo()
{
    if (!m_seen.isEmpty() && m_seen.isSharedWith(m_store.payments)) {
        m_seen = RowList();
        m_lent = true;
    }
}

void MemberLedger::seeAgain()
{
    if (std::exchange(m_lent, false))
        m_seen = m_store.payments;
}

bool MemberLedger::isReady() const
{
    return m_ready && isSeenTable();
}

void MemberLedger::take(Index index, const RowList &seen) const
{
    releaseOnWorker(std::exchange(m_index, std::move(index)));
    see(seen);
    m_dues.clear();
    m_ready = true;
}

void MemberLedger::ensure() const
{
    if (m_ready && isSeenTable())
        return;
    // None ready yet, or the table moved under the ledger without a notice: made now. A worker
    // still busy with an older table is not waited for; it is told to stop, and its answer is
    // dropped.
    ++m_run;
    m_buildAgain = false;
    stopWorker();
    const RowList payments = m_store.payments;
    take(indexOf(payments), payments);
}

void MemberLedger::startBuild()
{
    ++m_run;
    if (m_building) {
        // One worker at a time: the running one stops, and the next starts once it has.
        m_buildAgain = true;
        stopWorker();
        return;
    }
    m_buildAgain = false;
    m_building = true;
    const quint64 run = m_run;
    auto stop = std::make_shared<std::atomic_bool>(false);
    m_stop = stop;
    // The worker reads its own copy of the list: rows are shared, never written there.
    const RowList payments = m_store.payments;
    QFuture<std::optional<Index>> made
        = m_runBuild(payments, [stop] { return stop->load(std::memory_order_relaxed); });
    whenReady(this, made, [self = QPointer<MemberLedger>(this), run, payments](std::optional<Index> index) {
        if (!self)
            return;
        self->m_building = false;
        self->m_stop.reset();
        // A table written meanwhile without a notice is not this one: made again when asked.
        if (index && run == self->m_run && self->isSeenTable()) {
            self->take(std::move(*index), payments);
            return;
        }
        // Never shown: an index of a table that changed since, or one made on the spot meanwhile.
        if (index)
            releaseOnWorker(std::move(*index));
        if (self->m_buildAgain)
            self->startBuild();
    });
}

RowList MemberLedger::invoicesOf(const QString &memberId) const
{
    ensure();
    RowList rows;
    const auto it = m_index.byMember.constFind(memberId);
    if (it == m_index.byMember.constEnd())
        return rows;
    QList<const Entry *> entries;
    entries.reserve(it->size());
    for (const QString &id : it.value()) {
        const auto entry = m_index.entries.constFind(id);
        if (entry != m_index.entries.constEnd())
            entries.append(&entry.value());
    }
    std::sort(
        entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return a->rank < b->rank; });
    rows.reserve(entries.size());
    for (const Entry *entry : std::as_const(entries))
        rows.append(entry->row);
    return rows;
}

RowList MemberLedger::heldInvoicesOf(const QString &memberId) const
{
    if (isReady())
        return invoicesOf(memberId);
    RowList rows;
    if (memberId.isEmpty())
        return rows;
    // Each row's member as the index files it (InvoiceKeys::memberId), its usual column read
    // by place first.
    static const Row::Column memberIdColumn(QStringLiteral("memberId"));
    for (const Row &row : m_store.payments) {
        const QVariant *id = row.cell(memberIdColumn);
        const bool mine = id && id->isValid() && !id->isNull()
            ? (id->typeId() == QMetaType::QString ? *static_cast<const QString *>(id->constData()) == memberId
                                                  : Rows::text(*id) == memberId)
            : InvoiceKeys::memberId(row) == memberId;
        if (mine)
            rows.append(row);
    }
    return rows;
}

qint64 MemberLedger::dueOf(const QString &memberId) const
{
    ensure();
    const auto known = m_dues.constFind(memberId);
    if (known != m_dues.constEnd())
        return known.value();
    const qint64 due = Dues::ofInvoices(invoicesOf(memberId));
    m_dues.insert(memberId, due);
    return due;
}

qsizetype MemberLedger::locate(const QString &id, qsizetype hint) const
{
    const RowList &payments = m_store.payments;
    const auto holds = [&](qsizetype at) {
        return at >= 0 && at < payments.size() && StoreWrites::idOf(payments.at(at)) == id;
    };
    // Where it stood, or one place off after a row went in or out before it; the end, where
    // an invoice written here goes.
    for (const qsizetype at : { hint, hint + 1, hint - 1, payments.size() - 1 }) {
        if (holds(at))
            return at;
    }
    // Anywhere else (where the live feed puts a row, in id order): by the store's index.
    return m_store.invoicePosition(id);
}

QString MemberLedger::forget(const QString &id)
{
    const auto it = m_index.entries.find(id);
    if (it == m_index.entries.end())
        return {};
    const QString member = InvoiceKeys::memberId(it->row);
    m_index.entries.erase(it);
    if (!member.isEmpty())
        dropFrom(m_index.byMember, member, id);
    return member;
}

QString MemberLedger::place(const QString &id, qsizetype at)
{
    const RowList &payments = m_store.payments;
    const Row &row = payments.at(at);
    // Its rank falls between those of the nearest rows around it that the index holds (a
    // neighbour put in by the same change may not be placed yet).
    const auto rankNear = [&](qsizetype from, qsizetype step) -> std::optional<qint64> {
        for (qsizetype i = from, n = 0; i >= 0 && i < payments.size() && n < kNeighbourReach;
             i += step, ++n) {
            const auto entry = m_index.entries.constFind(StoreWrites::idOf(payments.at(i)));
            if (entry != m_index.entries.constEnd())
                return entry->rank;
        }
        return std::nullopt;
    };
    const std::optional<qint64> before = rankNear(at - 1, -1);
    const std::optional<qint64> after = rankNear(at + 1, 1);
    qint64 rank = 0;
    bool crowded = false;
    if (before && after) {
        rank = *before + (*after - *before) / 2;
        crowded = rank <= *before || rank >= *after;
    } else if (before) {
        rank = *before + kRankGap;
        crowded = at + 1 < payments.size(); // rows after it, none of them ranked near
    } else if (after) {
        rank = *after - kRankGap;
        crowded = at > 0;
    } else {
        rank = qint64(at) * kRankGap;
        crowded = !m_index.entries.isEmpty();
    }
    const QString member = InvoiceKeys::memberId(row);
    m_index.entries.insert(id, Entry { row, rank, at });
    if (!member.isEmpty())
        m_index.byMember[member].append(id);
    if (crowded)
        renumber();
    return member;
}

void MemberLedger::renumber()
{
    const RowList &payments = m_store.payments;
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const auto entry = m_index.entries.find(StoreWrites::idOf(payments.at(i)));
        if (entry != m_index.entries.end()) {
            entry->rank = qint64(i) * kRankGap;
            entry->hint = i;
        }
    }
}

void MemberLedger::startAnew()
{
    m_ready = false;
    m_dues.clear();
    see(m_store.payments);
    startBuild();
    Q_EMIT duesChanged({}, true);
}

void MemberLedger::follow(const RowChanges &changes)
{
    if (changes.isEmpty())
        return;
    if (changes.all) {
        // The same table announced again (a reload of other lists): nothing moved.
        if ((m_ready || m_building) && isSeenTable())
            return;
        startAnew();
        return;
    }
    if (!m_ready) {
        // Nobody asked since the table came: nothing to announce. A worker busy with the
        // table before this change stops, and the next makes the index of the table as it
        // is once that worker is done.
        if (m_building) {
            see(m_store.payments);
            startBuild();
        }
        return;
    }
    if (changes.added.size() + changes.changed.size() + changes.removed.size() > kFollowLimit) {
        // A large part of the table at once (a feed read again): made anew on a worker.
        startAnew();
        return;
    }
    QSet<QString> touched;
    for (const QString &id : changes.removed) {
        if (const QString member = forget(id); !member.isEmpty())
            touched.insert(member);
    }
    for (const QStringList *ids : { &changes.added, &changes.changed }) {
        for (const QString &id : *ids) {
            const auto known = m_index.entries.constFind(id);
            const qsizetype hint
                = known == m_index.entries.constEnd() ? m_store.payments.size() - 1 : known->hint;
            if (const QString member = forget(id); !member.isEmpty())
                touched.insert(member);
            const qsizetype at = locate(id, hint);
            if (at < 0)
                continue;
            if (const QString member = place(id, at); !member.isEmpty())
                touched.insert(member);
        }
    }
    see(m_store.payments);
    for (const QString &member : std::as_const(touched))
        m_dues.remove(member);
    if (!touched.isEmpty())
        Q_EMIT duesChanged(touched, false);
}

qint64 AppStore::memberDue(const QString &memberId) const
{
    return m_ledger->dueOf(memberId);
}
