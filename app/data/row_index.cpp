#include "data/row_index.h"

#include "data/store.h"
#include "system/ReleaseOnWorker.h"
#include "utils/RowValues.h"

#include <algorithm>
#include <cstring>
#include <utility>

struct RowIndex::Table
{
    RowList seen; // the list as the index last saw it, shared with it (empty while let go)
    QHash<QString, Slot> slotOf; // id -> the slot of its first row
    std::vector<qint32> at; // slot -> place in the list; -1: a free slot
    std::vector<Slot> free;
    bool duplicateIds = false; // some id is held by more than one row
    bool numbers = false; // the numbers are indexed
    QHash<qint64, Slot> byWhole; // a whole number -> the slot of its first row
    QHash<QString, Slot> byText; // any other number -> the slot of its first row
    bool duplicateNumbers = false;
};

namespace {

const Row::Column &idColumn()
{
    static const Row::Column column(QStringLiteral("id"));
    return column;
}

QString idOf(const Row &row)
{
    const QVariant *v = row.cell(idColumn());
    return v ? Rows::text(*v) : QString();
}

// More rows named by one notice than this are not looked for one by one: the index is made
// again.
constexpr qsizetype kFollowedOneByOne = 64;

// Whether `now` is `before` but for the rows a notice names: walked side by side, every row
// that is not the very row of the other list at that step is one the notice names (taken out
// of `before`, put into `now`, or changed in both). A row changed without a notice shows.
bool differsOnlyAt(const RowList &before, const RowList &now, const RowChanges &changes)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < before.size() || j < now.size()) {
        if (i < before.size() && j < now.size() && before.at(i).isSharedWith(now.at(j))) {
            ++i;
            ++j;
            continue;
        }
        const QString was = i < before.size() ? idOf(before.at(i)) : QString();
        if (i < before.size() && changes.removed.contains(was)) {
            ++i;
            continue;
        }
        const QString is = j < now.size() ? idOf(now.at(j)) : QString();
        if (j < now.size() && changes.added.contains(is)) {
            ++j;
            continue;
        }
        if (i < before.size() && j < now.size() && was == is
            && (changes.changed.contains(was) || before.at(i) == now.at(j))) {
            // Named, or written again with the values it had (a merge that changed nothing,
            // which no notice names): the row stays where it was.
            ++i;
            ++j;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

RowIndex::RowIndex(QString numberColumn) : m_numberColumn(std::move(numberColumn))
{
    if (!m_numberColumn.isEmpty())
        m_number = std::make_unique<Row::Column>(m_numberColumn);
}

RowIndex::~RowIndex()
{
    clear();
}

std::shared_ptr<RowIndex::Table> RowIndex::make(const RowList &list, const QString &numberColumn)
{
    auto table = std::make_shared<Table>();
    table->seen = list;
    table->slotOf.reserve(list.size());
    table->at.resize(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        table->at[size_t(i)] = qint32(i);
        const QString id = idOf(list.at(i));
        if (id.isEmpty())
            continue;
        if (table->slotOf.contains(id))
            table->duplicateIds = true; // the first row of an id stands, as a scan finds it
        else
            table->slotOf.insert(id, Slot(i));
    }
    if (!numberColumn.isEmpty()) {
        const Row::Column column(numberColumn);
        indexNumbers(*table, list, column);
    }
    return table;
}

bool RowIndex::take(std::shared_ptr<Table> table, const RowList &list)
{
    if (!table)
        return false;
    if (!table->seen.isSharedWith(list) || isReady(list)) {
        releaseOnWorker(std::move(table));
        return false;
    }
    clear();
    m_table = std::move(table);
    m_size = list.size();
    return true;
}

void RowIndex::build(const RowList &list)
{
    clear();
    m_table = make(list, m_numberColumn);
    m_size = list.size();
}

void RowIndex::clear()
{
    m_lent = false;
    // A large gym's index holds tens of thousands of keys: let go of on a worker.
    if (m_table)
        releaseOnWorker(std::exchange(m_table, nullptr));
    m_size = 0;
}

bool RowIndex::isReady(const RowList &list) const
{
    return m_table && m_size == list.size() && m_table->seen.isSharedWith(list);
}

bool RowIndex::current(const RowList &list)
{
    if (!m_table || m_size != list.size())
        return false;
    const RowList &seen = m_table->seen;
    if (seen.isSharedWith(list))
        return true;
    if (seen.size() != list.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!seen.at(i).isSharedWith(list.at(i)))
            return false;
    }
    see(list);
    return true;
}

void RowIndex::see(const RowList &list)
{
    m_lent = false;
    if (!m_table)
        return;
    RowList old = std::exchange(m_table->seen, list);
    // The last copy of a list's storage holds every row's count: let go of on a worker.
    if (!old.isEmpty() && old.isDetached())
        releaseOnWorker(std::move(old));
}

void RowIndex::letGo(const RowList &list)
{
    if (m_table && !m_table->seen.isEmpty() && m_table->seen.isSharedWith(list)) {
        m_table->seen = RowList();
        m_lent = true;
    }
}

void RowIndex::seeAgain(const RowList &list)
{
    if (std::exchange(m_lent, false) && m_table && m_size == list.size())
        see(list);
}

qsizetype RowIndex::placeOf(const QString &id) const
{
    const auto it = m_table->slotOf.constFind(id);
    return it == m_table->slotOf.constEnd() ? -1 : m_table->at[*it];
}

qsizetype RowIndex::positionOf(const RowList &list, const QString &id)
{
    if (id.isEmpty()) {
        // Rows without an id are not indexed: found as a scan finds them.
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (idOf(list.at(i)).isEmpty())
                return i;
        }
        return -1;
    }
    if (!current(list))
        build(list);
    qsizetype at = placeOf(id);
    if (at < 0)
        return -1;
    if (at < list.size() && idOf(list.at(at)) == id)
        return at;
    // The list changed in a way the index was not told of.
    build(list);
    return placeOf(id);
}

RowIndex::NumberKey RowIndex::numberKey(const QString &text)
{
    // A whole number written as Rows::text writes one: digits, a minus before anything but 0,
    // no leading 0.
    NumberKey key;
    const qsizetype first = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    bool whole = text.size() > first && text.size() - first <= 19
        && !(text.at(first) == QLatin1Char('0') && (text.size() > first + 1 || first == 1));
    for (qsizetype i = first; whole && i < text.size(); ++i)
        whole = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    if (whole) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok) {
            key.whole = n;
            return key;
        }
    }
    key.text = text;
    return key;
}

RowIndex::NumberKey RowIndex::numberOf(const Row &row) const
{
    return m_number ? numberOf(row, *m_number) : NumberKey();
}

RowIndex::NumberKey RowIndex::numberOf(const Row &row, const Row::Column &column)
{
    const QVariant *v = row.cell(column);
    if (!v)
        return {};
    switch (v->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return NumberKey { v->toLongLong(), {} };
    case QMetaType::QString:
        return numberKey(v->toString());
    default:
        return numberKey(Rows::text(*v));
    }
}

void RowIndex::buildNumbers(const RowList &list)
{
    if (m_number)
        indexNumbers(*m_table, list, *m_number);
}

void RowIndex::indexNumbers(Table &t, const RowList &list, const Row::Column &column)
{
    t.byWhole.clear();
    t.byText.clear();
    t.duplicateNumbers = false;
    // Which slot each place holds.
    std::vector<Slot> slotAt(size_t(list.size()), Slot(-1));
    for (size_t slot = 0; slot < t.at.size(); ++slot) {
        if (t.at[slot] >= 0 && t.at[slot] < list.size())
            slotAt[size_t(t.at[slot])] = Slot(slot);
    }
    t.byWhole.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const NumberKey key = numberOf(list.at(i), column);
        const Slot slot = slotAt[size_t(i)];
        if (slot == Slot(-1))
            continue;
        if (key.whole) {
            if (t.byWhole.contains(*key.whole))
                t.duplicateNumbers = true;
            else
                t.byWhole.insert(*key.whole, slot);
        } else if (!key.text.isEmpty()) {
            if (t.byText.contains(key.text))
                t.duplicateNumbers = true;
            else
                t.byText.insert(key.text, slot);
        }
    }
    t.numbers = true;
}

qsizetype RowIndex::positionOfNumber(const RowList &list, const QString &number)
{
    const NumberKey key = numberKey(number);
    if (!m_number || (!key.whole && key.text.isEmpty()))
        return -1;
    if (!current(list))
        build(list);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 || !m_table->numbers) {
            if (attempt > 0)
                build(list);
            buildNumbers(list);
        }
        const Table &t = *m_table;
        std::optional<Slot> slot;
        if (key.whole) {
            const auto it = t.byWhole.constFind(*key.whole);
            if (it != t.byWhole.constEnd())
                slot = *it;
        } else {
            const auto it = t.byText.constFind(key.text);
            if (it != t.byText.constEnd())
                slot = *it;
        }
        if (!slot)
            return -1;
        const qsizetype at = t.at[*slot];
        if (at >= 0 && at < list.size() && numberOf(list.at(at)) == key)
            return at;
        // A number the index was not told had changed: indexed again.
    }
    return -1;
}

void RowIndex::shift(qsizetype from, int by)
{
    // Nothing stands at or after the end (a row appended, the last row taken out).
    if (from >= m_size)
        return;
    // One pass over plain integers (free slots hold -1 and never move), four at a time where
    // the compiler makes vector instructions of it.
    qint32 *places = m_table->at.data();
    const size_t count = m_table->at.size();
    const qint32 f = qint32(from);
    size_t i = 0;
#if defined(__GNUC__)
    using Lanes = qint32 __attribute__((vector_size(16)));
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(qint32);
    const Lanes limit = Lanes {} + f;
    const auto pass = [&](auto move) {
        for (; i + kLanes <= count; i += kLanes) {
            Lanes v;
            std::memcpy(&v, places + i, sizeof v);
            v = move(v, v >= limit); // -1 where the place moves, 0 where it stays
            std::memcpy(places + i, &v, sizeof v);
        }
    };
    if (by > 0)
        pass([](Lanes v, Lanes moves) { return v - moves; });
    else
        pass([](Lanes v, Lanes moves) { return v + moves; });
#endif
    for (; i < count; ++i)
        places[i] += places[i] >= f ? by : 0;
}

void RowIndex::indexNumber(const RowList &list, const Row &row, Slot slot)
{
    Table &t = *m_table;
    if (!t.numbers)
        return;
    const NumberKey key = numberOf(row);
    if (!key.whole && key.text.isEmpty())
        return;
    const auto place = [&](Slot &held) {
        // The first row of a number stands; an entry whose row has another number now gives way.
        const qsizetype there = t.at[held];
        const bool stale = there < 0 || there >= list.size() || !(numberOf(list.at(there)) == key);
        if (held != slot && !stale)
            t.duplicateNumbers = true;
        if (stale || there > t.at[slot])
            held = slot;
    };
    if (key.whole) {
        const auto it = t.byWhole.find(*key.whole);
        if (it == t.byWhole.end())
            t.byWhole.insert(*key.whole, slot);
        else
            place(*it);
    } else {
        const auto it = t.byText.find(key.text);
        if (it == t.byText.end())
            t.byText.insert(key.text, slot);
        else
            place(*it);
    }
}

void RowIndex::dropNumber(const Row &row, Slot slot)
{
    Table &t = *m_table;
    if (!t.numbers)
        return;
    const NumberKey key = numberOf(row);
    bool dropped = false;
    if (key.whole) {
        const auto it = t.byWhole.find(*key.whole);
        if (it != t.byWhole.end() && *it == slot) {
            t.byWhole.erase(it);
            dropped = true;
        }
    } else if (!key.text.isEmpty()) {
        const auto it = t.byText.find(key.text);
        if (it != t.byText.end() && *it == slot) {
            t.byText.erase(it);
            dropped = true;
        }
    }
    // Another row of that number now comes first: the numbers are indexed again when asked.
    if (dropped && t.duplicateNumbers)
        t.numbers = false;
}

void RowIndex::addSlot(const RowList &list, qsizetype at)
{
    Table &t = *m_table;
    Slot slot = 0;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
        t.at[slot] = qint32(at);
    } else {
        slot = Slot(t.at.size());
        t.at.push_back(qint32(at));
    }
    ++m_size;
    const Row &row = list.at(at);
    const QString id = idOf(row);
    if (!id.isEmpty()) {
        const auto it = t.slotOf.find(id);
        if (it == t.slotOf.end()) {
            t.slotOf.insert(id, slot);
        } else {
            t.duplicateIds = true;
            if (t.at[*it] < 0 || t.at[*it] > at)
                *it = slot;
        }
    }
    indexNumber(list, row, slot);
}

void RowIndex::dropSlot(const RowList &list, const Row &row, qsizetype at)
{
    Table &t = *m_table;
    std::optional<Slot> slot;
    const QString id = idOf(row);
    const auto it = id.isEmpty() ? t.slotOf.end() : t.slotOf.find(id);
    if (it != t.slotOf.end() && t.at[*it] == at) {
        slot = *it;
        t.slotOf.erase(it);
        // Another row of that id may now come first.
        if (t.duplicateIds) {
            clear();
            return;
        }
    } else {
        // A row without an id, or a later row of a repeated id: its slot by its place.
        const auto held = std::find(t.at.begin(), t.at.end(), qint32(at));
        if (held != t.at.end())
            slot = Slot(held - t.at.begin());
    }
    if (!slot) {
        clear();
        return;
    }
    dropNumber(row, *slot);
    t.at[*slot] = -1;
    t.free.push_back(*slot);
    shift(at + 1, -1);
    --m_size;
    Q_UNUSED(list);
}

void RowIndex::inserted(const RowList &list, qsizetype at)
{
    if (!m_table)
        return;
    // Followed only when the index saw the list as it was just before this write (letGo).
    if (!m_lent || m_size + 1 != list.size() || at < 0 || at >= list.size()) {
        clear();
        return;
    }
    shift(at, 1);
    addSlot(list, at);
    see(list);
}

void RowIndex::removed(const RowList &list, const Row &row, qsizetype at)
{
    if (!m_table)
        return;
    if (!m_lent || m_size != list.size() + 1 || at < 0 || at > list.size()) {
        clear();
        return;
    }
    dropSlot(list, row, at);
    see(list);
}

void RowIndex::replaced(const RowList &list, qsizetype at, const Row &before)
{
    if (!m_table)
        return;
    if (!m_lent || m_size != list.size() || at < 0 || at >= list.size()) {
        clear();
        return;
    }
    Table &t = *m_table;
    const QString was = idOf(before);
    const QString now = idOf(list.at(at));
    if (was != now) {
        // Taken out and put in at the same place: no other row moves.
        dropSlot(list, before, at);
        if (!m_table)
            return;
        shift(at, 1);
        addSlot(list, at);
    } else {
        const auto it = was.isEmpty() ? t.slotOf.constEnd() : t.slotOf.constFind(was);
        if (it != t.slotOf.constEnd() && t.at[*it] == at) {
            dropNumber(before, *it);
            indexNumber(list, list.at(at), *it);
        } else if (t.numbers) {
            t.numbers = false; // a row not found by its id: its number is read again when asked
        }
    }
    if (m_table)
        see(list);
}

void RowIndex::follow(const RowList &list, const RowChanges &changes)
{
    if (!m_table || changes.isEmpty())
        return;
    // Changes the index was told of as they were made (the list as it saw it last).
    if (m_table->seen.isSharedWith(list) && m_size == list.size())
        return;
    if (changes.all
        || changes.added.size() + changes.changed.size() + changes.removed.size() > kFollowedOneByOne) {
        if (!current(list))
            clear();
        return;
    }
    // A change made beside the ones named (none should be) is not followed: made again.
    if (m_lent || !differsOnlyAt(m_table->seen, list, changes)) {
        clear();
        return;
    }
    Table &t = *m_table;
    const auto holds = [&](qsizetype at, const QString &id) {
        return at >= 0 && at < list.size() && idOf(list.at(at)) == id;
    };
    // The rows taken out, where the index had them.
    std::vector<std::pair<qsizetype, QString>> gone;
    for (const QString &id : changes.removed) {
        const qsizetype at = placeOf(id);
        if (at >= 0 && !holds(at, id))
            gone.emplace_back(at, id);
    }
    if (list.size() == m_size && !gone.empty() && qsizetype(gone.size()) == changes.added.size()) {
        // Rows given another id in their places.
        for (const auto &[at, id] : gone) {
            const QString now = at < list.size() ? idOf(list.at(at)) : QString();
            if (now.isEmpty() || !changes.added.contains(now) || t.slotOf.contains(now)) {
                clear();
                return;
            }
            const Slot slot = t.slotOf.take(id);
            t.slotOf.insert(now, slot);
            if (t.numbers)
                indexNumber(list, list.at(at), slot);
        }
    } else {
        if (t.duplicateIds && !gone.empty()) {
            clear();
            return;
        }
        // Highest place first, so the places still to take out have not moved.
        std::sort(gone.begin(), gone.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[at, id] : gone) {
            const Slot slot = t.slotOf.take(id);
            t.at[slot] = -1;
            t.free.push_back(slot);
            // The row is gone, and its number with it: a look-up of that number finds the
            // slot's new row holds another one and indexes the numbers again.
            shift(at + 1, -1);
            --m_size;
        }
        // Rows put in: at the end of the list (a row written here is appended), in any order.
        QStringList fresh;
        for (const QString &id : changes.added) {
            const qsizetype at = placeOf(id);
            if (holds(at, id))
                continue;
            if (at >= 0) {
                clear();
                return;
            }
            fresh.append(id);
        }
        if (list.size() != m_size + fresh.size()) {
            clear();
            return;
        }
        for (qsizetype at = m_size; at < list.size(); ++at) {
            if (!fresh.contains(idOf(list.at(at)))) {
                clear();
                return;
            }
            addSlot(list, at);
        }
    }
    for (const QString &id : changes.changed) {
        const auto it = t.slotOf.constFind(id);
        if (it == t.slotOf.constEnd() || !holds(t.at[*it], id)) {
            clear();
            return;
        }
        indexNumber(list, list.at(t.at[*it]), *it);
    }
    if (m_size != list.size()) {
        clear();
        return;
    }
    see(list);
}
