/*
 * Shows a change in the stores' cached lists before the backend has confirmed it, and takes it
 * back when the write fails. An OptimisticChange edits lists and figures, queues what it touched
 * per area, announces that, then awaits the write; a failure runs undo(), which restores the rows
 * still as the change left them. When a write gets no answer, the change is parked and a
 * WriteOutcomeUnknown carries a look-up that undoes it if the write was not stored. The other
 * functions find rows by id, compare list forms, build such look-ups and delete rows.
 */
#include "data/store_writes.h"

#include "data/store_admin.h"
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
#include <utility>

namespace StoreWrites {

namespace {

// The column every look-up by id reads: read through Row::Column, a pass over a long list
// finds it in each row without searching the row's columns by name.
const Row::Column &idColumn()
{
    // One Column shared by every call, built on the first, so look-ups don't make a new one per
    // row or per search.
    static const Row::Column column(QStringLiteral("id"));
    return column;
}

} // namespace

QString idOf(const Row &row)
{
    // A row without an id cell gets the text of an invalid QVariant, the same value hasId compares
    // with, so both treat such a row alike.
    const QVariant *id = row.cell(idColumn());
    return id ? Rows::text(*id) : Rows::text(QVariant());
}

namespace {

// Whether the row's id is this one (ids are texts: compared in place, without a copy).
bool hasId(const Row &row, const QString &id)
{
    const QVariant *v = row.cell(idColumn());
    // An id held as another type, such as a number, is turned into text first, so it still matches
    // the text asked for.
    return v && v->typeId() == QMetaType::QString ? *static_cast<const QString *>(v->constData()) == id
                                                  : Rows::text(v ? *v : QVariant()) == id;
}

} // namespace

int indexById(const RowList &list, const QString &id)
{
    return int(indexById(list, id, 0, list.size()));
}

// Searches the half-open range [from, to) and returns a position in the whole list, not one
// relative to `from`, or -1 for a miss. A range of 64 rows or fewer goes straight to the pass.
qsizetype indexById(const RowList &list, const QString &id, qsizetype from, qsizetype to)
{
    // The lists the live feed keeps are in `id` order: a binary search finds the row at once
    // there; a list in another order (or a miss) is read through.
    if (to - from > 64) {
        const QVariant key(id);
        const Row::Column &column = idColumn();
        const auto it = std::lower_bound(
            list.cbegin() + from, list.cbegin() + to, key, [&column](const Row &row, const QVariant &k) {
                const QVariant *v = row.cell(column);
                return Supabase::RowSet::compareValues(v ? *v : QVariant(), k) < 0;
            });
        // The binary search means something only for a list in `id` order, so its result counts
        // only when the row there really has the id. Otherwise the pass below decides.
        if (it != list.cbegin() + to && hasId(*it, id)) {
            // The first of equal ids, as the pass below finds it.
            qsizetype at = it - list.cbegin();
            while (at > from && hasId(list.at(at - 1), id))
                --at;
            return at;
        }
    }
    for (qsizetype i = from; i < to; ++i) {
        if (hasId(list.at(i), id))
            return i;
    }
    return -1;
}

// Throws instead of returning a flag, so a caller that runs it before touching the cache or the
// backend stops there with nothing changed.
void refuseInMemberSession(const AppStore &store)
{
    if (store.memberMode)
        throw AppError(QStringLiteral("This change is not available in a member session"));
}

// A missing or null plan reads as an empty list, but a malformed one throws as a whole. Skipping
// an unreadable entry would be worse: AppStore's plan edits run on this copy and store the result,
// so the skipped entry would be lost from the stored plan.
QVariantList workoutPlanOf(const QVariant &plan)
{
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

QString savedButNotLogged(const std::exception &e)
{
    return QStringLiteral("Saved, but the activity log row could not be written: ")
        + QString::fromUtf8(e.what());
}

namespace {

// Where two forms of a list differ: the rows before `first` and from `end` on are the same
// rows in both (still shared), so every row added or changed stands in [first, end) of `after`.
std::pair<qsizetype, qsizetype> changedWindow(const RowList &before, const RowList &after)
{
    // Example: before [A, B, C] and after [A, X, C], with A and C shared, give head 1 and tail 1,
    // so the window is [1, 2) and holds X alone.
    qsizetype head = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (head < shorter && before.at(head).isSharedWith(after.at(head)))
        ++head;
    qsizetype tail = 0;
    // The tail may not reach into the head. Going from [A, A] to [A], one shared row, head is 1;
    // without the limit tail would be 1 as well and the window would end at 0, before it starts.
    while (tail < shorter - head
        && before.at(before.size() - 1 - tail).isSharedWith(after.at(after.size() - 1 - tail)))
        ++tail;
    return { head, after.size() - tail };
}

} // namespace

// Compares by key, not by position: a row that merely moved is not reported. Example: [A, B, C] to
// [A, C, D] passes over A, finds C again, reports D as added and B, left over in `old`, as
// removed.
RowChanges diffRows(const RowList &before, const RowList &after, const RowKey &key)
{
    // A change touches a few rows of a long list: the rows both forms still share at the
    // start and at the end are passed over without reading their keys.
    const auto [head, end] = changedWindow(before, after);
    // The shared tail has the same length in both lists, so this one number also bounds the loop
    // over `before`.
    const qsizetype tail = after.size() - end;

    RowChanges changes;
    QHash<QString, qsizetype> old;
    old.reserve(before.size() - head - tail);
    for (qsizetype i = head; i < before.size() - tail; ++i)
        old.insert(key(before.at(i)), i);
    for (qsizetype i = head; i < after.size() - tail; ++i) {
        const Row &row = after.at(i);
        const QString id = key(row);
        const auto it = old.constFind(id);
        if (it == old.constEnd()) {
            changes.added.append(id);
            continue;
        }
        const Row &was = before.at(*it);
        // The sharing test is the cheap one and comes first; the values are compared only for rows
        // that no longer share their data.
        if (!was.isSharedWith(row) && was != row)
            changes.changed.append(id);
        // Taking out each match leaves the removed rows in `old`. It also means a second row with
        // the same key in `after` counts as added.
        old.erase(it);
    }
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        changes.removed.append(it.key());
    return changes;
}

namespace {

// Goes by the part's own key function, where indexById reads the `id` column. A negative `to`
// stands for the end of the list.
qsizetype indexByKey(
    const RowList &list, const QString &id, const RowKey &key, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = list.size();
    for (qsizetype i = from; i < to; ++i) {
        if (key(list.at(i)) == id)
            return i;
    }
    return -1;
}

void appendNew(QStringList &to, const QStringList &ids)
{
    for (const QString &id : ids) {
        if (!to.contains(id))
            to.append(id);
    }
}

// Two announcements of one area as one.
RowChanges merged(RowChanges a, const RowChanges &b)
{
    // Once either side says everything changed, the merged announcement does too. The id lists are
    // joined without repeats, the earlier ids first.
    a.all = a.all || b.all;
    appendNew(a.added, b.added);
    appendNew(a.changed, b.changed);
    appendNew(a.removed, b.removed);
    return a;
}

} // namespace

// With an AppStore, m_app is set: single-row edits then go through the store's own list methods,
// and statistics changes open a figure write.
OptimisticChange::OptimisticChange(AppStore *store, QString what)
    : m_store(store), m_app(store), m_what(std::move(what))
{ }

// With an AdminStore, m_app stays null, so rows are edited in the list directly and no figure
// write is opened.
OptimisticChange::OptimisticChange(AdminStore *store, QString what)
    : m_store(store), m_admin(store), m_what(std::move(what))
{ }

// Empties the source's lists, undo steps, figure-write flag and queue. Its destructor then
// announces nothing and ends no figure write, which the new object now has to do; park() relies on
// this.
OptimisticChange::OptimisticChange(OptimisticChange &&other) noexcept
    : m_store(other.m_store), m_app(other.m_app), m_admin(other.m_admin), m_what(other.m_what),
      m_lists(std::exchange(other.m_lists, {})), m_figureUndos(std::exchange(other.m_figureUndos, {})),
      m_figureWrite(std::exchange(other.m_figureWrite, false)), m_pending(std::exchange(other.m_pending, {}))
{ }

// Sends what is still queued and closes an open figure write, but does not undo. A change that is
// dropped without undo() therefore stays in the cache.
OptimisticChange::~OptimisticChange()
{
    announce();
    endFigureWrite();
}

void OptimisticChange::endFigureWrite()
{
    // Clearing the flag while reading it pairs each figureWriteBegan() with a single
    // figureWriteEnded(), however many of the exits (write, park, destructor) come through here.
    if (!std::exchange(m_figureWrite, false))
        return;
    if (alive() && m_app)
        m_app->figureWriteEnded();
}

// Runs any edit of a list and works out afterwards what it did. The part keeps the list's form
// from before this change's first step, and each later step is compared with that form anew, so
// undo() sees the net effect of all steps.
void OptimisticChange::change(
    RowList &list, StoreArea area, const std::function<void(RowList &)> &apply, const RowKey &key)
{
    if (!alive())
        return;
    // A part belongs to a list by its address, so the same list object has to be passed for each
    // step.
    auto part
        = std::find_if(m_lists.begin(), m_lists.end(), [&](const ListPart &p) { return p.list == &list; });
    if (part == m_lists.end()) {
        ListPart fresh;
        fresh.list = &list;
        fresh.area = area;
        fresh.key = key;
        fresh.before = list;
        m_lists.append(fresh);
        part = m_lists.end() - 1;
    } else if (!part->whole) {
        // Until now the part was kept row by row, without a first form. It has to be rebuilt
        // before `apply` runs, while the recorded rows can still be matched with the list.
        makeWhole(*part);
    }
    // Two comparisons are needed. If one step adds B and the next adds C, the second queues C
    // alone, while `done` names both B and C.
    const RowList previous = list;
    apply(list);
    // This step's rows for the announcement; the whole change's against the first form.
    pending(area, diffRows(previous, list, part->key));
    part->done = diffRows(part->before, list, part->key);
    // Rebuilt from scratch, so a row an earlier step added and this one removed again leaves no
    // entry. The window is enough to search: added and changed rows all stand inside it.
    part->ours.clear();
    const auto [first, end] = changedWindow(part->before, list);
    for (const QString &id : part->done.added + part->done.changed) {
        const qsizetype at = indexByKey(list, id, part->key, first, end);
        if (at >= 0)
            part->ours.insert(id, list.at(at));
    }
}

OptimisticChange::ListPart *OptimisticChange::partOf(const RowList &list)
{
    for (ListPart &part : m_lists) {
        if (part.list == &list)
            return &part;
    }
    return nullptr;
}

qsizetype OptimisticChange::positionOf(const RowList &list, const QString &id) const
{
    return m_app ? m_app->positionIn(list, id) : indexById(list, id);
}

// Rebuilds the first form for a part that held only single rows. If this change turned A into A2
// and added B, [A2, B] becomes [A]. `done` is left as it was; change() computes it again right
// after its edit.
void OptimisticChange::makeWhole(ListPart &part)
{
    // The list as it is, with the rows this change still holds put back to their first form
    // (a row replaced since, by a delivery, stands as it is: it is no longer this change's).
    RowList before = *part.list;
    for (const QString &id : std::as_const(part.done.changed)) {
        const qsizetype at = indexByKey(before, id, part.key);
        if (at >= 0 && before.at(at) == part.ours.value(id))
            before[at] = part.replaced.value(id);
    }
    for (const QString &id : std::as_const(part.done.added)) {
        const qsizetype at = indexByKey(before, id, part.key);
        if (at >= 0 && before.at(at) == part.ours.value(id))
            before.removeAt(at);
    }
    part.before = std::move(before);
    part.replaced.clear();
    part.whole = true;
}

// Returns null when the list's first form is held whole, which tells the caller to go through
// change(). The pointer is good until the next append to m_lists, which may move the parts.
OptimisticChange::ListPart *OptimisticChange::rowPart(RowList &list, StoreArea area)
{
    ListPart *part = partOf(list);
    if (part)
        return part->whole ? nullptr : part;
    ListPart fresh;
    fresh.list = &list;
    fresh.area = area;
    fresh.key = idOf;
    fresh.whole = false;
    m_lists.append(fresh);
    return &m_lists.last();
}

void OptimisticChange::appendRow(RowList &list, StoreArea area, const Row &row)
{
    if (!alive())
        return;
    ListPart *part = rowPart(list, area);
    const QString id = idOf(row);
    // `done` and `ours` hold one entry per id, so a second row with the same id cannot be recorded
    // here.
    if (!part || part->done.added.contains(id) || part->done.changed.contains(id)) {
        // The list's first form is held whole, or this change holds a row of that id already:
        // a change of the list as any other.
        change(
            list, area, [&](RowList &rows) { rows.append(row); }, part ? part->key : RowKey(idOf));
        return;
    }
    if (m_app)
        m_app->appendListRow(list, row);
    else
        list.append(row);
    part->done.added.append(id);
    part->ours.insert(id, row);
    pending(area, RowChanges::addedRow(id));
}

// Replaces one row without copying the whole list as a first form. An index outside the list, or a
// row that already shares its data with the new one, changes nothing.
void OptimisticChange::replaceRow(RowList &list, StoreArea area, qsizetype at, const Row &row)
{
    if (!alive() || at < 0 || at >= list.size())
        return;
    // A copy, not a reference: the slot is overwritten below, and the old row is still needed for
    // the undo and the last comparison.
    const Row was = list.at(at);
    if (was.isSharedWith(row))
        return;
    const QString id = idOf(was);
    ListPart *const held = partOf(list);
    if ((held && held->whole) || idOf(row) != id || (held && held->done.added.contains(id))) {
        // The list's first form is held whole, the row takes another id, or it is a row this
        // change added: a change of the list as any other.
        change(
            list, area, [&](RowList &rows) { rows[at] = row; }, held ? held->key : RowKey(idOf));
        return;
    }
    ListPart *part = rowPart(list, area);
    // Keeps the form before the first replacement. With totals 10, then 20, then 30, the entry
    // stays at 10, which is what undo() puts back.
    if (!part->replaced.contains(id))
        part->replaced.insert(id, was);
    if (m_app)
        m_app->replaceListRow(list, at, row);
    else
        list[at] = row;
    // This change's rows against the first form, and this step's for the announcement.
    if (part->replaced.value(id) == row) {
        // The row is back at its first form, so there is nothing left to undo for it. The step
        // itself is still announced below, since the screens may show the value in between.
        part->done.changed.removeAll(id);
        part->ours.remove(id);
    } else {
        if (!part->done.changed.contains(id))
            part->done.changed.append(id);
        part->ours.insert(id, row);
    }
    if (was != row)
        pending(area, RowChanges::changedRow(id));
}

// Lays the given columns over the cached row and keeps its others. An id not in the list is
// skipped, and so is a row that already holds the values, so neither causes an announcement.
void OptimisticChange::mergeRow(RowList &list, StoreArea area, const QString &id, const Row &values)
{
    if (!alive())
        return;
    const qsizetype at = positionOf(list, id);
    if (at < 0)
        return;
    const Row &row = list.at(at);
    bool holds = true;
    for (auto it = values.cbegin(); holds && it != values.cend(); ++it)
        holds = row.contains(it.key()) && Json::sameValue(row.value(it.key()), it.value());
    if (holds)
        return;
    Row merged = row;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        merged.insert(it.key(), it.value());
    replaceRow(list, area, at, merged);
}

// Applies at once and keeps the undo step for later. The first statistics change opens a figure
// write on the AppStore; m_figureWrite keeps further ones from opening a second.
void OptimisticChange::changeFigures(
    StoreArea area, const std::function<void()> &apply, std::function<void()> undo)
{
    if (!alive())
        return;
    apply();
    m_figureUndos.append({ area, std::move(undo) });
    if (area == StoreArea::statistics && m_app && !m_figureWrite) {
        m_figureWrite = true;
        m_app->figureWriteBegan();
    }
    pending(area, RowChanges::everything());
}

// Gathers changes into one entry per area, so several steps before the next announce() reach the
// screens as one announcement.
void OptimisticChange::pending(StoreArea area, const RowChanges &changes)
{
    if (changes.isEmpty())
        return;
    for (auto &entry : m_pending) {
        if (entry.first == area) {
            entry.second = merged(entry.second, changes);
            return;
        }
    }
    m_pending.append({ area, changes });
}

void OptimisticChange::notify(StoreArea area, const RowChanges &changes)
{
    if (!alive())
        return;
    if (m_app)
        m_app->notify(area, changes);
    else if (m_admin)
        m_admin->notify(area, changes);
}

void OptimisticChange::announce()
{
    // The queue is emptied before anyone is told, so an announce() reached from a listener cannot
    // send the same entries again.
    const auto due = std::exchange(m_pending, {});
    for (const auto &[area, changes] : due)
        notify(area, changes);
}

// Takes back lists and figures, latest first. Afterwards `done`, `ours` and the figure steps are
// empty, so a second call has nothing to undo.
void OptimisticChange::undo()
{
    // Sent before anything is put back; otherwise an added row and its removal would end up merged
    // in one announcement.
    announce();
    if (!alive())
        return;
    for (auto part = m_lists.rbegin(); part != m_lists.rend(); ++part) {
        RowList &list = *part->list;
        const RowKey &key = part->key;
        RowChanges undone;
        // Only rows still as this change left them go back; a newer one stays.
        const auto stillOurs = [&](const QString &id, qsizetype at) {
            // Compared by value with the row this change wrote. If it wrote a total of 20 and a
            // delivery has since made it 25, the row keeps 25.
            return at >= 0 && part->ours.contains(id) && list.at(at) == part->ours.value(id);
        };
        if (!part->whole) {
            for (const QString &id : std::as_const(part->done.changed)) {
                const qsizetype at = positionOf(list, id);
                if (!stillOurs(id, at))
                    continue;
                if (m_app)
                    m_app->replaceListRow(list, at, part->replaced.value(id));
                else
                    list[at] = part->replaced.value(id);
                undone.changed.append(id);
            }
            for (const QString &id : std::as_const(part->done.added)) {
                const qsizetype at = positionOf(list, id);
                if (!stillOurs(id, at))
                    continue;
                if (m_app)
                    m_app->removeListRow(list, at);
                else
                    list.removeAt(at);
                undone.removed.append(id);
            }
            part->done = {};
            part->ours.clear();
            pending(part->area, undone);
            continue;
        }
        for (const QString &id : std::as_const(part->done.added)) {
            const qsizetype at = indexByKey(list, id, key);
            if (stillOurs(id, at)) {
                list.removeAt(at);
                undone.removed.append(id);
            }
        }
        for (const QString &id : std::as_const(part->done.changed)) {
            const qsizetype at = indexByKey(list, id, key);
            if (stillOurs(id, at)) {
                // The inner look-up finds its row, because an id is listed as changed only if it
                // was in `before`.
                list[at] = part->before.at(indexByKey(part->before, id, key));
                undone.changed.append(id);
            }
        }
        for (const QString &id : std::as_const(part->done.removed)) {
            if (indexByKey(list, id, key) >= 0)
                continue; // back already (a delivery or a later change)
            const qsizetype was = indexByKey(part->before, id, key);
            // The list may have become shorter meanwhile: a row once at position 5 goes to
            // position 3, the end, of a list of three.
            list.insert(std::min(was, list.size()), part->before.at(was));
            undone.added.append(id);
        }
        part->done = {};
        part->ours.clear();
        pending(part->area, undone);
    }
    const auto figures = std::exchange(m_figureUndos, {});
    // Latest first, since a step may check that the figures are still as it left them. An earlier
    // step's check holds only once the later one is undone.
    for (auto figure = figures.crbegin(); figure != figures.crend(); ++figure) {
        figure->second();
        pending(figure->first, RowChanges::everything());
    }
    announce();
}

QCoro::Task<> OptimisticChange::write(std::function<QCoro::Task<>()> write)
{
    // Before the await, so the screens show the change while the request is still on its way.
    announce();
    if (!write)
        co_return;
    try {
        co_await write();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ %1 failed: %2").arg(m_what, QString::fromUtf8(e.what()));
        // Undone before the error goes on, so whoever catches it already sees the cache without
        // the change.
        undo();
        endFigureWrite();
        throw;
    }
    endFigureWrite();
}

// Like the other write(), but keeps the change shown when no answer came and a look-up exists.
// Without `isStored`, an unanswered write counts as failed and is undone.
QCoro::Task<> OptimisticChange::write(std::function<QCoro::Task<>()> write,
    WriteOutcomeUnknown::Check isStored, WriteOutcomeUnknown::Then afterStored)
{
    announce();
    if (!write)
        co_return;
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        // WriteOutcomeUnknown is itself a std::exception, so its handler has to stand first or the
        // general one would take it.
        co_await write();
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e; // a step of the write that knows its own look-up
    } catch (const std::exception &e) {
        if (!isStored || !WriteKeys::outcomeUnknown(e)) {
            qWarning().noquote()
                << QStringLiteral("❌ %1 failed: %2").arg(m_what, QString::fromUtf8(e.what()));
            undo();
            endFigureWrite();
            throw;
        }
        // Has to be built inside the handler: this constructor reads the cause from the exception
        // being handled, and after the handler there is none.
        unknown = WriteOutcomeUnknown(isStored, afterStored);
    }
    endFigureWrite();
    if (!unknown)
        co_return;
    qInfo().noquote() << QStringLiteral("⏳ %1: no answer; whether it was stored is looked up").arg(m_what);
    // The change stays shown until the look-up says; what it did is kept for the undo.
    const std::shared_ptr<OptimisticChange> parked = park();
    const WriteOutcomeUnknown::Check check = unknown->isStored();
    const std::function<void()> undo = [parked] { parked->undo(); };
    throw WriteOutcomeUnknown(
        *unknown, [check, undo] { return undoneUnlessStored(check, undo); }, unknown->afterStored());
}

std::shared_ptr<OptimisticChange> OptimisticChange::park()
{
    announce();
    endFigureWrite();
    return std::shared_ptr<OptimisticChange>(new OptimisticChange(std::move(*this)));
}

// The parameters are taken by value because they must outlive the await. `store` is used at once
// and must not be null.
QCoro::Task<> optimisticWrite(AppStore *store, RowList AppStore::*list, StoreArea area, QString what,
    std::function<void(RowList &)> apply, std::function<QCoro::Task<>()> write, RowKey key)
{
    OptimisticChange change(store, std::move(what));
    change.change(store->*list, area, apply, key);
    co_await change.write(std::move(write));
}

void mergeInto(OptimisticChange &change, RowList &list, StoreArea area, const QString &id, const Row &values)
{
    change.mergeRow(list, area, id, values);
}

// A member may stand in both paged lists, in one or in none. Both merges queue under the members
// area, so the id is announced once.
void mergeIntoPagedMember(OptimisticChange &change, AppStore &store, const QString &id, const Row &values)
{
    mergeInto(change, store.pagedMembers, StoreArea::members, id, values);
    mergeInto(change, store.pagedExpiryMembers, StoreArea::members, id, values);
}

void addCachedInvoice(OptimisticChange &change, AppStore &store, const Row &invoice)
{
    change.appendRow(store.payments, StoreArea::payments, invoice);
    store.noteNewInvoice(invoice);
    changeInvoiceFigures(
        change, store, [&store, &invoice] { store._updateInvoiceStatsLocally(invoice, true); });
}

namespace {

// The figures an invoice write moves at once (AppStore::_updateInvoiceStatsLocally).
struct InvoiceFigures
{
    Row stats;
    QVariantMap dashboard;
    QHash<QString, qint64> todayCounts;
    QHash<QString, QStringList> todayIds;

    static InvoiceFigures of(const AppStore &store)
    {
        return { store.invoiceStats, store.dashboardStats, store.todayCounters, store.todayCounterMemberIds };
    }
};

} // namespace

// Takes the figures before and after `apply`, so the undo can tell this change's figures from
// newer ones. They have already moved when changeFigures() is called, hence its empty apply step.
void changeInvoiceFigures(OptimisticChange &change, AppStore &store, const std::function<void()> &apply)
{
    const InvoiceFigures before = InvoiceFigures::of(store);
    apply();
    const InvoiceFigures ours = InvoiceFigures::of(store);
    const QPointer<AppStore> app(&store);
    change.changeFigures(
        StoreArea::statistics, [] {},
        [app, before, ours] {
            if (!app)
                return;
            // Each figure goes back while it is as this change left it; one that newer
            // figures replaced meanwhile (maybe without this change) is read again.
            bool replaced = false;
            const auto putBack = [&replaced](auto &now, const auto &was, const auto &left) {
                // Example: this change moved a count from 5 to 6. If it is still 6 it goes back to
                // 5; if newer figures made it 9, it stays 9 and a fresh read is asked for.
                if (now == left)
                    now = was;
                else
                    replaced = true;
            };
            putBack(app->invoiceStats, before.stats, ours.stats);
            putBack(app->dashboardStats, before.dashboard, ours.dashboard);
            // The counts and the member ids behind them go back together or not at all, so that
            // one never describes a different state than the other.
            if (app->todayCounters == ours.todayCounts && app->todayCounterMemberIds == ours.todayIds) {
                app->todayCounters = before.todayCounts;
                app->todayCounterMemberIds = before.todayIds;
            } else {
                replaced = true;
            }
            if (replaced)
                app->followDashboardStats();
        });
}

// Starts with a space so it can be appended to a sentence: " at 14:05" for today, " on" with the
// full date for other days, and nothing when the value is no readable date. The C locale keeps the
// month names English on any system.
QString whenText(const QVariant &value)
{
    const std::optional<QDateTime> time = AppStore::safeDate(value);
    if (!time)
        return {};
    const QLocale c = QLocale::c();
    return time->date() == Clock::today()
        ? QStringLiteral(" at ") + c.toString(time->time(), QStringLiteral("HH:mm"))
        : QStringLiteral(" on ") + c.toString(*time, QStringLiteral("dd MMM yyyy 'at' HH:mm"));
}

QCoro::Task<bool> storedWith(QPointer<AppStore> store, QString key, QString table)
{
    if (!store)
        co_return false;
    co_return co_await store->isWriteKeyStored(key, table);
}

AdminStore::LogDetails invoiceLogDetails(const AppStore &store, const Row &invoice)
{
    AdminStore::LogDetails details;
    const QVariant number = invoice.value(QStringLiteral("invoiceNo"));
    details.targetId = number.isValid() && !number.isNull() ? Rows::text(number) : QString();
    details.targetName = Rows::text(invoice.value(QStringLiteral("memberName")));
    QString memberId = Rows::text(invoice.value(QStringLiteral("memberId")));
    // Some invoices name their member under `member` instead, so that column is tried when
    // `memberId` is empty. The phone comes only from the cached member; an uncached one leaves it
    // unset.
    if (memberId.isEmpty())
        memberId = Rows::text(invoice.value(QStringLiteral("member")));
    if (const Row *member = memberId.isEmpty() ? nullptr : store.cachedMember(memberId)) {
        details.targetPhone = Rows::text(member->value(QStringLiteral("phone")));
        if (details.targetName.trimmed().isEmpty())
            details.targetName = Rows::text(member->value(QStringLiteral("name")));
    }
    return details;
}

// Compares member, type, total and paid, the texts without regard to case or outer spaces. Two
// invoices without a member id don't match, since empty ids would prove nothing.
bool isSameInvoice(const Row &stored, const Row &sent)
{
    const auto text = [](const Row &row, const char *key) {
        return Rows::text(row.value(QLatin1String(key))).trimmed().toLower();
    };
    const auto money = [](const Row &row, const char *key) {
        // Compared in whole hundredths: 19.99 * 100 can come out just under 1999 in floating
        // point, and rounding makes both sides 1999.
        return Rows::roundHalfAway(Rows::number(row.value(QLatin1String(key))) * 100);
    };
    return text(stored, "memberId") == text(sent, "memberId") && !text(sent, "memberId").isEmpty()
        && text(stored, "type") == text(sent, "type") && money(stored, "total") == money(sent, "total")
        && money(stored, "paid") == money(sent, "paid");
}

QString notStoredText()
{
    return QStringLiteral("This was not stored. Check it and confirm again.");
}

namespace {

QCoro::Task<bool> rowGone(QPointer<Supabase::SupabaseClient> client, QString table, RowFilters row)
{
    if (!client)
        co_return false;
    Supabase::QueryBuilder read = client->from(table).select();
    for (const auto &[column, value] : std::as_const(row))
        read.eq(column, value);
    // One remaining match is enough to answer false, so the filters have to single out the deleted
    // record.
    const auto left = co_await read.limit(1).execute();
    co_return left.rows().isEmpty();
}

} // namespace

WriteOutcomeUnknown::Check keyLookUp(QPointer<AppStore> store, QString key, QString table)
{
    // The closure only starts a coroutine and is none itself: its captures are copied into that
    // coroutine's parameters and stay valid even if the closure is destroyed meanwhile. It can
    // also be called again, as settleWrite does after a passing failure.
    return [store, key, table] { return storedWith(store, key, table); };
}

// The look-up for a deletion, where "stored" means that no row matches the filters any more.
WriteOutcomeUnknown::Check goneLookUp(
    QPointer<Supabase::SupabaseClient> client, QString table, RowFilters row)
{
    return [client, table, row] { return rowGone(client, table, row); };
}

// Turns a lost answer into WriteOutcomeUnknown and passes other errors on unchanged.
QCoro::Task<> orUnknown(
    Write write, WriteOutcomeUnknown::Check isStored, WriteOutcomeUnknown::Then afterStored)
{
    bool unknown = false;
    QString cause;
    try {
        co_await write();
    } catch (const std::exception &e) {
        if (!WriteKeys::outcomeUnknown(e))
            throw;
        unknown = true;
        cause = WriteKeys::unansweredCause(e);
    }
    // Thrown after the handler has ended, where the exception can no longer be read, so the cause
    // saved above is handed over.
    if (unknown)
        throw WriteOutcomeUnknown(std::move(isStored), std::move(afterStored), {}, cause);
}

QCoro::Task<bool> undoneUnlessStored(WriteOutcomeUnknown::Check isStored, std::function<void()> undo)
{
    // If the look-up itself throws, the undo does not run: the outcome is still open and may be
    // asked for again.
    const bool stored = co_await isStored();
    if (!stored && undo)
        undo();
    co_return stored;
}

// Ties a second change to the same look-up. The earlier check runs first, with any undo of its
// own, and on "not stored" `also` is undone too.
WriteOutcomeUnknown alsoUndoneUnlessStored(
    const WriteOutcomeUnknown &unknown, std::shared_ptr<OptimisticChange> also, const QString &what)
{
    const WriteOutcomeUnknown::Check check = unknown.isStored();
    const std::function<void()> undo = [also] {
        if (also)
            also->undo();
    };
    return WriteOutcomeUnknown([check, undo] { return undoneUnlessStored(check, undo); },
        unknown.afterStored(), what.isEmpty() ? unknown.description() : what, unknown.cause());
}

QCoro::Task<> done(std::function<void()> step)
{
    if (step)
        step();
    co_return;
}

// Lets a write be sent again with the same key. If the first send was stored but its answer was
// lost, the second is refused as a repeat, which counts as success here. A key that was given up
// is no repeat, so that error goes on.
QCoro::Task<> once(Write write)
{
    try {
        co_await write();
    } catch (const std::exception &e) {
        if (!WriteKeys::isRepeated(e))
            throw;
        qInfo().noquote() << QStringLiteral("ℹ️ Stored already by an earlier send of the same write");
    }
}

// Deleting a row that is already gone counts as success. `client` is used again after the first
// await, so it must live until both requests end.
QCoro::Task<> deleteRow(Supabase::SupabaseClient *client, QString table, QString gymId, QString id)
{
    const auto deleted = co_await client->from(table)
                             .remove()
                             .eq(QStringLiteral("gymId"), gymId)
                             .eq(QStringLiteral("id"), id)
                             .returning(QStringLiteral("id"))
                             .execute();
    if (!deleted.rows().isEmpty())
        co_return;
    // The backend may delete nothing without an error, both when the row is gone and when this
    // account may not remove it. A row that can still be read means the latter.
    const auto left = co_await client->from(table)
                          .select(QStringLiteral("id"))
                          .eq(QStringLiteral("gymId"), gymId)
                          .eq(QStringLiteral("id"), id)
                          .limit(1)
                          .execute();
    if (!left.rows().isEmpty())
        throw AppError(QStringLiteral("You are not allowed to remove this record."));
}

} // namespace StoreWrites
