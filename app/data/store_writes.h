#pragma once

// Helpers every store change of cached rows shares: the optimistic change and its short
// form, row look-ups and the refusals and messages the writes have in common.
#include "data/store.h"
#include "data/store_admin.h"
#include "data/write_outcome.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace Supabase {
class SupabaseClient;
}

namespace StoreWrites {

// A row's `id` as text.
QString idOf(const Row &row);

// Where the row with this id stands in the list; -1 when it is not there. Quick in a list in
// `id` order (as the live feed keeps them); any list is searched whole when need be.
int indexById(const RowList &list, const QString &id);
// The same within [from, to).
qsizetype indexById(const RowList &list, const QString &id, qsizetype from, qsizetype to);

// Member sessions read only: the desk's changes are refused there (AppError).
void refuseInMemberSession(const AppStore &store);

// A member's `workoutPlan` value as a list of entry maps (none: empty); throws when it is no
// list of maps.
QVariantList workoutPlanOf(const QVariant &plan);

// The message for a change that was stored but whose activity-log row was not.
QString savedButNotLogged(const std::exception &e);

// A write of the backend. Keep it in a local variable before awaiting anything that takes it:
// GCC 12 destroys a lambda made inside a co_await expression twice.
using Write = std::function<QCoro::Task<>()>;

// What names a row of a cached list (its `id` unless said otherwise).
using RowKey = std::function<QString(const Row &)>;

// Which rows differ between two forms of a list, by key. Rows still shared with the old
// form count as unchanged without their values being compared.
RowChanges diffRows(const RowList &before, const RowList &after, const RowKey &key = idOf);

// One optimistic change of a store's cache: the cached lists it changes and the figures
// beside them (counters, statistics), made at once so screens show them, then written.
//   1. change()/changeFigures() apply it; announce() (or write()) tells each area once
//      which rows it touched;
//   2. write() stores it (none: nothing to store, e.g. no gym active);
//   3. when the write fails, undo() puts back every row this change touched, unless
//      something newer (a realtime delivery, a later change) replaced it meanwhile, and
//      its figures through the undo given with them; the failure is logged with `what`
//      and passed on to the caller.
// A change whose write is followed by more writes (an invoice after its member) keeps
// itself ready: undo() may be called later too. Keep the object alive across its awaits
// (a local of the operation's coroutine); the store may go meanwhile.
class OptimisticChange
{
public:
    OptimisticChange(AppStore *store, QString what);
    OptimisticChange(AdminStore *store, QString what);
    ~OptimisticChange();
    OptimisticChange(const OptimisticChange &) = delete;
    OptimisticChange &operator=(const OptimisticChange &) = delete;

    // Changes one cached list of the store now. A list changed twice in one change keeps
    // its first form for the undo.
    void change(
        RowList &list, StoreArea area, const std::function<void(RowList &)> &apply, const RowKey &key = idOf);
    // Puts `row` in place of the row at `at` of one cached list now, reading no other row of
    // it: the row it replaced is kept for the undo. What a change of one row of a large list
    // (a payment on one invoice) uses, so that its cost does not grow with the gym. A list
    // this change also changes through change() is handled as change() handles it.
    void replaceRow(RowList &list, StoreArea area, qsizetype at, const Row &row);
    // Puts `row` at the end of one cached list now, as replaceRow does: the undo takes it out.
    void appendRow(RowList &list, StoreArea area, const Row &row);
    // Merges the values into the row with this id (nothing without one, nothing when it
    // holds them already, of the same types), as replaceRow does.
    void mergeRow(RowList &list, StoreArea area, const QString &id, const Row &values);
    // Changes figures that are not rows now; `undo` puts them back should the write fail.
    void changeFigures(StoreArea area, const std::function<void()> &apply, std::function<void()> undo);
    // Tells each area what changed since the last announcement (nothing when nothing did).
    void announce();
    // Announces, then runs the write; on failure undoes, logs and rethrows.
    QCoro::Task<> write(std::function<QCoro::Task<>()> write);
    // The same for a write that can be looked up: when its answer never came, the change
    // stays as made (the user's edit stays shown) and the write fails with
    // WriteOutcomeUnknown, whose look-up is `isStored`; when the look-up finds it not stored,
    // the change is undone then. `afterStored`: what the write does once it is stored (its
    // log row), run once whichever way it was found stored.
    QCoro::Task<> write(std::function<QCoro::Task<>()> write, WriteOutcomeUnknown::Check isStored,
        WriteOutcomeUnknown::Then afterStored = {});
    // Puts back what is still this change's and announces it. Safe after the store went.
    void undo();
    // Keeps what this change did for an undo later, when its write's answer never came and a
    // look-up is to tell: the change stays shown, its figures count as settled, and undo() of
    // the returned change puts it back. This one is left with nothing to undo.
    std::shared_ptr<OptimisticChange> park();
    // The store is still there.
    bool alive() const { return !m_store.isNull(); }

private:
    // Takes over what this change did (its undo), leaving this one with nothing to undo.
    OptimisticChange(OptimisticChange &&other) noexcept;
    struct ListPart
    {
        RowList *list = nullptr;
        StoreArea area;
        RowKey key;
        // The list's first form: whole (change()), or only the rows replaceRow() replaced, by
        // key, and those appendRow() added (the rest of the list is as it was).
        bool whole = true;
        RowList before;
        QHash<QString, Row> replaced;
        RowChanges done;
        QHash<QString, Row> ours; // the rows as this change left them, by key
    };
    ListPart *partOf(const RowList &list);
    // The part of replaced and appended rows of this list, made when there is none; null when
    // the list's part is whole.
    ListPart *rowPart(RowList &list, StoreArea area);
    // A part of replaced rows made whole, for a change() of its list.
    void makeWhole(ListPart &part);
    qsizetype positionOf(const RowList &list, const QString &id) const;
    void notify(StoreArea area, const RowChanges &changes);
    void pending(StoreArea area, const RowChanges &changes);

    QPointer<QObject> m_store;
    AppStore *m_app = nullptr;
    AdminStore *m_admin = nullptr;
    QString m_what;
    QList<ListPart> m_lists;
    QList<QPair<StoreArea, std::function<void()>>> m_figureUndos;
    bool m_figureWrite = false; // the store counts this change's figure write as running
    void endFigureWrite();
    QList<QPair<StoreArea, RowChanges>> m_pending;
};

// The short form for a change of one list: apply, announce, write, undo on failure.
QCoro::Task<> optimisticWrite(AppStore *store, RowList AppStore::*list, StoreArea area, QString what,
    std::function<void(RowList &)> apply, std::function<QCoro::Task<>()> write, RowKey key = idOf);

// Merges the values into the row with that id of a cached list (nothing without one), as
// part of the change.
void mergeInto(OptimisticChange &change, RowList &list, StoreArea area, const QString &id, const Row &values);
// The paged copies of a member (member and expiry pages) with the values merged in.
void mergeIntoPagedMember(OptimisticChange &change, AppStore &store, const QString &id, const Row &values);

// A new invoice in the cache, and the local statistics counting it (put back on an undo
// while no newer figures replaced them), as part of the change.
void addCachedInvoice(OptimisticChange &change, AppStore &store, const Row &invoice);
// The local figures (`invoiceStats`, today's revenue in `dashboardStats`, today's counters)
// as `apply` moves them, as part of the change: what a write of invoices shows at once, all
// together, before it is sent; the stored figures replace them as they come. An undo puts
// each back while it is still as `apply` left it, and otherwise (newer figures came
// meanwhile, maybe without this change) reads them again.
// Figures are never moved by hand once a write is answered: the feed may have brought the
// stored ones already, with the write in them.
void changeInvoiceFigures(OptimisticChange &change, AppStore &store, const std::function<void()> &apply);

// The invoice re-priced for another plan from what the invoice editor set in `invoice`
// (plan dates, discount, enrollment fee, tax, paid), worked out on `base`: the invoice as
// cached, or as stored when another desk changed it meanwhile.
Row repricedInvoice(const AppStore &store, const Row &base, const Row &invoice, const QString &plan);

// " at 19:07" for a row time of today, else " on 24 Dec 2026 at 19:07" (as a refusal tells
// when another desk did something); empty without a readable time.
QString whenText(const QVariant &time);

// Whether the write with this key reached `table` of the store's gym (false when the store
// went); for WriteOutcomeUnknown.
QCoro::Task<bool> storedWith(QPointer<AppStore> store, QString key, QString table);

// Who and what an invoice's log row names: the invoice number as text (none without one),
// the invoice's member name (the cached member's when it has none) and the cached member's
// phone.
AdminStore::LogDetails invoiceLogDetails(const AppStore &store, const Row &invoice);

// Whether a stored invoice is the one this write sent (its member, kind and money), so that
// an answer "stored already" is taken only for this very write.
bool isSameInvoice(const Row &stored, const Row &sent);

// What the desk is told when the backend answers a write with a row that is not that write's,
// or refuses it because a look-up gave its key up before it arrived.
QString notStoredText();
// The look-up of a keyed write whose answer never came: whether the key reached `table` of the
// store's gym (storedWith).
WriteOutcomeUnknown::Check keyLookUp(QPointer<AppStore> store, QString key, QString table);

// The look-up of a deletion whose answer never came: whether the row the filters name is gone
// from `table`.
using RowFilters = QList<QPair<QString, QVariant>>;
WriteOutcomeUnknown::Check goneLookUp(
    QPointer<Supabase::SupabaseClient> client, QString table, RowFilters row);

// Runs a write of the backend; when its answer never came it fails with
// WriteOutcomeUnknown(isStored, afterStored) instead of the network's error.
QCoro::Task<> orUnknown(
    Write write, WriteOutcomeUnknown::Check isStored, WriteOutcomeUnknown::Then afterStored = {});

// A look-up that puts a change back (`undo`) when it finds the write not stored.
QCoro::Task<bool> undoneUnlessStored(WriteOutcomeUnknown::Check isStored, std::function<void()> undo);

// The same unanswered write, told as `what`, whose look-up also puts back `also` (another
// change the write made, parked) when it finds the write not stored.
WriteOutcomeUnknown alsoUndoneUnlessStored(
    const WriteOutcomeUnknown &unknown, std::shared_ptr<OptimisticChange> also, const QString &what);

// A follow-up of a write found stored that is a plain step.
QCoro::Task<> done(std::function<void()> step);

// Runs a write that carries its key: refused because that key is stored already (an earlier
// send of the same write was stored and its answer lost), it is done.
QCoro::Task<> once(Write write);

// Thrown by a change worked out on a stored row that holds that change already (a write
// repeated with its key): AppStore::writeOverSeen then writes nothing and returns the row.
struct AlreadyStored : std::exception
{
    const char *what() const noexcept override { return "stored already"; }
};

// Deletes the row (gymId, id) of a table. The database answers a delete its policies refuse
// with no rows rather than an error; a row that is still there afterwards is reported as a
// refusal (AppError), so the caller does not believe it gone.
QCoro::Task<> deleteRow(Supabase::SupabaseClient *client, QString table, QString gymId, QString id);

} // namespace StoreWrites
