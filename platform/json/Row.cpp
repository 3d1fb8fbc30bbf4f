#include "Row.h"

#include "Json.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>

namespace {

// Column names are few (a few dozen per table) and live as long as the process; the
// strings never move once interned, so rows keep plain pointers to them. Readers of a row
// never touch the table: only interning a name (building or writing a row) takes the lock,
// which lets pages be decoded on other threads.
//
// Every interned name comes with its shared null cell, right behind it: the name's address
// finds the cell without a look-up (Entry is standard layout, its first member is the name).
struct NameTable
{
    struct Entry
    {
        QString name;
        alignas(void *) unsigned char null[64]; // the shared null cell, made in place
    };
    QMutex mutex;
    std::deque<Entry> names;
    QHash<QString, const QString *> index;
};
static_assert(std::is_standard_layout_v<NameTable::Entry>);

NameTable &nameTable()
{
    static NameTable table;
    return table;
}

[[maybe_unused]] const int kRowConverters = [] {
    QMetaType::registerConverter<Row, QVariantMap>(&Row::toMap);
    QMetaType::registerConverter<QVariantMap, Row>([](const QVariantMap &map) { return Row(map); });
    return 0;
}();

} // namespace

const QString *Row::intern(const QString &column)
{
    NameTable &table = nameTable();
    QMutexLocker lock(&table.mutex);
    if (const auto it = table.index.constFind(column); it != table.index.constEnd())
        return *it;
    table.names.emplace_back();
    NameTable::Entry &entry = table.names.back();
    entry.name = column;
    static_assert(sizeof(Cell) <= sizeof(entry.null) && alignof(Cell) <= alignof(void *));
    new (entry.null) Cell { &entry.name, Json::nullValue() }; // lives as long as the process
    table.index.insert(entry.name, &entry.name);
    return &entry.name;
}

Row::Cell *Row::sharedNull(const QString *name)
{
    auto *entry = reinterpret_cast<NameTable::Entry *>(const_cast<QString *>(name));
    return std::launder(reinterpret_cast<Cell *>(entry->null));
}

namespace {
bool isJsonNull(const QVariant &v)
{
    return v.typeId() == QMetaType::Nullptr;
}
} // namespace

QVariant &Row::writable(std::vector<Cell *>::iterator at)
{
    if (isSharedNull(*at))
        *at = d->place((*at)->name, Json::nullValue());
    return (*at)->value;
}

void Row::ownEveryCell()
{
    for (auto it = d->order.begin(); it != d->order.end(); ++it)
        writable(it);
}

Row::Data::Data(const Data &other) : QSharedData()
{
    size_t own = 0;
    for (const Cell *cell : other.order)
        own += isSharedNull(cell) ? 0 : 1;
    order.reserve(other.order.size());
    reserve(own);
    for (Cell *cell : other.order)
        order.push_back(isSharedNull(cell) ? cell : place(cell->name, cell->value));
}

Row::Data::~Data()
{
    for (Block *block = newest; block;) {
        Block *older = block->older;
        std::destroy_n(block->cells(), block->used);
        ::operator delete(block);
        block = older;
    }
}

void Row::Data::reserve(size_t n)
{
    order.reserve(order.size() + n);
    if (n > 0 && (!newest || newest->size - newest->used < n))
        addBlock(n);
}

void Row::Data::addBlock(size_t n)
{
    static_assert(sizeof(Block) % alignof(Cell) == 0);
    void *memory = ::operator new(sizeof(Block) + n * sizeof(Cell));
    newest = new (memory) Block { newest, quint32(n), 0 };
}

Row::Cell *Row::Data::place(const QString *name, QVariant value)
{
    // A row written after it was built grows by small blocks; the cells it has stay put (and
    // so does the order: a caller may hold a place in it).
    if (!newest || newest->used == newest->size)
        addBlock(std::max<size_t>(4, order.size() / 2));
    return new (newest->cells() + newest->used++) Cell { name, std::move(value) };
}

Row::Row(const QVariantMap &map)
{
    if (map.isEmpty())
        return;
    d = new Data;
    const auto nulls = size_t(std::count_if(map.constBegin(), map.constEnd(), isJsonNull));
    d->order.reserve(size_t(map.size()));
    d->reserve(size_t(map.size()) - nulls);
    // A QVariantMap is already in key order.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString *name = intern(it.key());
        d->order.push_back(isJsonNull(it.value()) ? sharedNull(name) : d->place(name, it.value()));
    }
}

Row::Row(std::initializer_list<std::pair<QString, QVariant>> cells)
{
    if (cells.size() == 0)
        return;
    d = new Data;
    d->reserve(cells.size());
    for (const auto &[column, value] : cells)
        insert(column, value);
}

Row Row::fromJson(QByteArrayView text)
{
    return Row(Json::parseObject(text));
}

Row Row::fromInterned(std::vector<std::pair<const QString *, QVariant>> &cells, Shape &shape)
{
    Row row;
    if (cells.empty())
        return row;
    const bool sameNames = shape.names.size() == cells.size()
        && std::equal(cells.begin(), cells.end(), shape.names.begin(),
            [](const auto &cell, const QString *name) { return cell.first == name; });
    if (!sameNames) {
        shape.names.clear();
        for (const auto &cell : cells)
            shape.names.push_back(cell.first);
        std::vector<quint32> sorted(cells.size());
        for (quint32 i = 0; i < sorted.size(); ++i)
            sorted[i] = i;
        // Stable, so that among equal names the later cell stays later and wins below.
        std::stable_sort(sorted.begin(), sorted.end(),
            [&](quint32 a, quint32 b) { return *shape.names[a] < *shape.names[b]; });
        shape.order.clear();
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i + 1 < sorted.size() && shape.names[sorted[i + 1]] == shape.names[sorted[i]])
                continue;
            shape.order.push_back(sorted[i]);
        }
    }
    row.d = new Data;
    size_t own = 0;
    for (const quint32 i : shape.order)
        own += isJsonNull(cells[i].second) ? 0 : 1;
    row.d->order.reserve(shape.order.size());
    row.d->reserve(own);
    for (const quint32 i : shape.order) {
        auto &[name, value] = cells[i];
        row.d->order.push_back(isJsonNull(value) ? sharedNull(name) : row.d->place(name, std::move(value)));
    }
    cells.clear();
    return row;
}

QVariantMap Row::toMap() const
{
    QVariantMap map;
    for (auto it = begin(); it != end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QByteArray Row::toJson() const
{
    return Json::serialize(QVariant(toMap()));
}

Row::Slot Row::findSlot(const QString &column) const
{
    if (!d)
        return nullptr;
    const auto &order = d->order;
    const auto it = std::lower_bound(order.begin(), order.end(), column,
        [](const Cell *cell, const QString &c) { return *cell->name < c; });
    if (it == order.end() || *(*it)->name != column)
        return nullptr;
    return order.data() + (it - order.begin());
}

const Row::Cell *Row::findCell(const QString &column) const
{
    const Slot slot = findSlot(column);
    return slot ? *slot : nullptr;
}

QVariant Row::value(const QString &column, const QVariant &fallback) const
{
    const Cell *cell = findCell(column);
    return cell ? cell->value : fallback;
}

const QVariant *Row::cell(const Column &column) const
{
    if (!d)
        return nullptr;
    const std::vector<Cell *> &order = d->order;
    // Names are interned: the same column is the same pointer in every row.
    const auto at = size_t(column.m_at.load(std::memory_order_relaxed));
    if (at < order.size() && order[at]->name == column.m_name)
        return &order[at]->value;
    const Slot slot = findSlot(*column.m_name);
    if (!slot)
        return nullptr;
    column.m_at.store(slot - order.data(), std::memory_order_relaxed);
    return &(*slot)->value;
}

Row::const_iterator Row::constFind(const QString &column) const
{
    const Slot slot = findSlot(column);
    return slot ? const_iterator(slot) : end();
}

QStringList Row::keys() const
{
    QStringList out;
    out.reserve(size());
    for (auto it = begin(); it != end(); ++it)
        out.append(it.key());
    return out;
}

QVariantList Row::values() const
{
    QVariantList out;
    out.reserve(size());
    for (const QVariant &v : *this)
        out.append(v);
    return out;
}

std::vector<Row::Cell *>::iterator Row::lowerBound(const QString &column)
{
    if (!d)
        d = new Data;
    else
        d.detach();
    return std::lower_bound(d->order.begin(), d->order.end(), column,
        [](const Cell *cell, const QString &c) { return *cell->name < c; });
}

void Row::release(std::vector<Cell *>::iterator at)
{
    // The cell's slot stays (other cells must not move); its value is let go now. A shared
    // null cell is only left.
    if (!isSharedNull(*at)) {
        (*at)->value = QVariant();
        (*at)->name = nullptr;
    }
    d->order.erase(at);
}

Row::iterator Row::begin()
{
    if (!d)
        return iterator();
    d.detach();
    ownEveryCell();
    return iterator(d->order.data());
}

Row::iterator Row::end()
{
    if (!d)
        return iterator();
    d.detach();
    ownEveryCell();
    return iterator(d->order.data() + d->order.size());
}

Row::iterator Row::find(const QString &column)
{
    if (!findCell(column))
        return end();
    auto it = lowerBound(column);
    writable(it);
    return iterator(&*it);
}

QVariant &Row::operator[](const QString &column)
{
    auto it = lowerBound(column);
    if (it == d->order.end() || *(*it)->name != column)
        it = d->order.insert(it, d->place(intern(column), QVariant()));
    return writable(it);
}

Row::iterator Row::insert(const QString &column, const QVariant &value)
{
    auto it = lowerBound(column);
    if (it == d->order.end() || *(*it)->name != column)
        it = d->order.insert(it, d->place(intern(column), value)); // value may be one of ours: cells stay put
    else
        writable(it) = value;
    return iterator(&*it);
}

void Row::insert(const Row &other)
{
    for (auto it = other.begin(); it != other.end(); ++it)
        insert(it.key(), it.value());
}

qsizetype Row::remove(const QString &column)
{
    if (!findCell(column))
        return 0;
    release(lowerBound(column));
    return 1;
}

QVariant Row::take(const QString &column)
{
    if (!findCell(column))
        return QVariant();
    auto it = lowerBound(column);
    QVariant v = isSharedNull(*it) ? (*it)->value : std::move((*it)->value);
    release(it);
    return v;
}

Row::iterator Row::erase(const_iterator it)
{
    const auto index = it.m_pos - orderBegin();
    d.detach();
    release(d->order.begin() + index);
    return iterator(d->order.data() + index);
}

bool operator==(const Row &a, const Row &b)
{
    if (a.d == b.d)
        return true;
    if (a.size() != b.size())
        return false;
    // Two empty rows are equal even when only one of them has (emptied) cells.
    if (a.isEmpty())
        return true;
    for (size_t i = 0; i < a.d->order.size(); ++i) {
        const Row::Cell *x = a.d->order[i];
        const Row::Cell *y = b.d->order[i];
        if (x->name != y->name || x->value != y->value)
            return false;
    }
    return true;
}

QVariantList toVariantList(const RowList &rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const Row &row : rows)
        out.append(QVariant(row.toMap()));
    return out;
}

RowList toRowList(const QVariantList &rows)
{
    RowList out;
    out.reserve(rows.size());
    for (const QVariant &v : rows)
        out.append(v.typeId() == qMetaTypeId<Row>() ? v.value<Row>() : Row(v.toMap()));
    return out;
}
