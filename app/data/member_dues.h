#pragma once

#include "data/store.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// What members owe. Every screen's due of a member and every due total comes from here, so
// a member owes the same amount on every list, card, banner and profile.
namespace Dues {

// What is still owed on one invoice, in whole currency units, by the rule for invoice
// amounts (InvoiceAmounts::read): price + enrollment fee - discount, plus the tax when the
// invoice carries it, less what was paid; never below 0 nor above the total; rounded.
// withExtraPrice: the member's own view, which also bills an invoice's extra price.
qint64 ofInvoice(const Row &invoice, bool withExtraPrice = false);
// The sum of the invoices' dues: what one member owes over his invoices, or a due total.
qint64 ofInvoices(const RowList &invoices, bool withExtraPrice = false);

} // namespace Dues

// The store's invoices by member and what each member owes, kept up to date from the store's
// changes of its invoices (the store's first listener of them), so a list of thousands of
// members finds a member's invoices and due without walking every invoice per member.
//
// The index is made once per table: when the store takes in a new table of invoices it is
// made on a worker from the table's shared rows, so the window never waits for it; a
// question asked before the worker is done has it made on the spot. One worker at a time
// makes it: a change that arrives meanwhile tells the worker to stop (a large gym's index is
// some 10 MB, and changes a few tens of milliseconds apart had two or three of them made at
// once), and the next is made from the table as it is once the worker has stopped, so the
// index taken holds every change. After that, every
// added, changed or removed invoice moves the index by that invoice alone, found through the
// ledger's own id index, and a store notice that replaces nothing (the same table announced
// again) costs nothing.
class MemberLedger : public QObject
{
    Q_OBJECT
public:
    explicit MemberLedger(const AppStore &store, QObject *parent = nullptr);
    ~MemberLedger() override;

    // The member's invoices, in the store's order of `payments`.
    RowList invoicesOf(const QString &memberId) const;
    // The same rows without making the index on the spot: from the index when it is ready,
    // else picked out of the store's list in one pass (a few milliseconds on the largest gym,
    // where making the index takes the window far longer). For a screen that reads one
    // member's invoices once, while it opens.
    RowList heldInvoicesOf(const QString &memberId) const;
    // What the member owes over them (Dues::ofInvoices).
    qint64 dueOf(const QString &memberId) const;

    // Follows a change of the store's `payments` and says whose dues it moved.
    void follow(const RowChanges &changes);

    // Whether the index is made for the store's table now (tests and benchmarks).
    bool isReady() const;

    // Around a write of the store's invoices that the store announces right after it (the
    // live feed): the ledger lets go of its copy of the list, so the write does not copy the
    // whole list away from it, and takes the list as written back after it (the notice then
    // says what changed). A copy that was not the store's list already is kept.
    void letGo();
    void seeAgain();

    // One invoice as the index holds it: its row (which names its member) and its place in
    // the store's order.
    struct Entry
    {
        Row row;
        qint64 rank = 0; // orders a member's invoices as the store's list does
        qsizetype hint = 0; // where it stood in the list when last seen
    };
    struct Index
    {
        QHash<QString, Entry> entries; // invoice id -> entry
        QHash<QString, QStringList> byMember; // member id -> invoice ids
    };
    // The index of a table (what the worker runs).
    static Index indexOf(const RowList &payments);
    // The same, asking `stopped` every few hundred rows: none once it says so.
    static std::optional<Index> indexOf(const RowList &payments, const std::function<bool()> &stopped);

    // Runs one making of an index: indexOf(rows, stopped) on a worker of the application's
    // pool unless set otherwise (tests run it when they choose).
    using BuildRunner
        = std::function<QFuture<std::optional<Index>>(const RowList &rows, std::function<bool()> stopped)>;
    void setBuildRunner(BuildRunner runner);

Q_SIGNALS:
    // The dues of these members may have changed; of every member when `all`.
    void duesChanged(const QSet<QString> &members, bool all);

private:
    // Makes the index current for the store's table when it is not: made on the spot when
    // none is ready or the table moved without a notice.
    void ensure() const;
    // Whether the store's list holds the very rows the index was made from or last followed.
    bool isSeenTable() const;
    void take(Index index, const RowList &seen) const;
    void startBuild();
    // A new table: every due is worked out again, the index made on a worker.
    void startAnew();
    // Where the invoice stands in the store's list now; -1 when it is not there.
    qsizetype locate(const QString &id, qsizetype hint) const;
    // Puts the invoice at `at` of the store's list into the index; its member, if any.
    QString place(const QString &id, qsizetype at);
    // Takes the invoice out of the index; the member it was under, if any.
    QString forget(const QString &id);
    void renumber();

    const AppStore &m_store;
    mutable bool m_ready = false;
    mutable Index m_index;
    // The store's list as last seen: shared with it, so any write to the store's list moves
    // it to new storage and a change that was not announced shows.
    mutable RowList m_seen;
    void see(const RowList &payments) const;
    bool m_lent = false; // m_seen let go for a write of the store (letGo)
    mutable QHash<QString, qint64> m_dues; // member id -> due, as worked out last
    // The index wanted: a newer run, or an index made on the spot, drops an older answer.
    mutable quint64 m_run = 0;
    // A worker is making an index (until its answer is back here, even when told to stop).
    mutable bool m_building = false;
    // The worker's answer is not wanted and another is: made once that worker is done.
    mutable bool m_buildAgain = false;
    // Tells the running worker to stop.
    mutable std::shared_ptr<std::atomic_bool> m_stop;
    BuildRunner m_runBuild;
    // Tells the running worker that its answer is not wanted.
    void stopWorker() const;
};
