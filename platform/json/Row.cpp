#include "Row.h"

#include "Json.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <deque>

namespace {

// Column names are few (a few dozen per table) and live as long as the process; the
// strings never move once interned, so rows keep plain pointers to them. Readers of a row
// never touch the table: only interning a name (building or writing a row) takes the lock,
// which lets pages be decoded on other threads.
struct NameTable
{
    QMutex mutex;
    std::deque<QString> names;
    QHash<QString, const QString *> index;
};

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
    table.names.push_back(column);
    const QString *stored = &table.names.back();
    table.index.insert(*stored, stored);
    return stored;
}

Row::Row(const QVariantMap &map)
{
    if (map.isEmpty())
        return;
    d = new Data;
    d->cells.reserve(size_t(map.size()));
    // A QVariantMap is already in key order.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        d->cells.push_back(Cell { intern(it.key()), it.value() });
}

Row::Row(std::initializer_list<std::pair<QString, QVariant>> cells)
{
    for (const auto &[column, value] : cells)
        insert(column, value);
}

Row Row::fromJson(QByteArrayView text)
{
    return Row(Json::parseObject(text));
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

const Row::Cell *Row::findCell(const QString &column) const
{
    if (!d)
        return nullptr;
    const auto &cells = d->cells;
    const auto it = std::lower_bound(cells.begin(), cells.end(), column,
        [](const Cell &cell, const QString &c) { return *cell.name < c; });
    if (it == cells.end() || *it->name != column)
        return nullptr;
    return &*it;
}

QVariant Row::value(const QString &column, const QVariant &fallback) const
{
    const Cell *cell = findCell(column);
    return cell ? cell->value : fallback;
}

Row::const_iterator Row::constFind(const QString &column) const
{
    const Cell *cell = findCell(column);
    return cell ? const_iterator(cell) : end();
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

std::vector<Row::Cell>::iterator Row::lowerBound(const QString &column)
{
    if (!d)
        d = new Data;
    else
        d.detach();
    return std::lower_bound(d->cells.begin(), d->cells.end(), column,
        [](const Cell &cell, const QString &c) { return *cell.name < c; });
}

Row::iterator Row::begin()
{
    if (!d)
        return iterator();
    d.detach();
    return iterator(d->cells.data());
}

Row::iterator Row::end()
{
    if (!d)
        return iterator();
    d.detach();
    return iterator(d->cells.data() + d->cells.size());
}

Row::iterator Row::find(const QString &column)
{
    if (!findCell(column))
        return end();
    return iterator(&*lowerBound(column));
}

QVariant &Row::operator[](const QString &column)
{
    auto it = lowerBound(column);
    if (it == d->cells.end() || *it->name != column)
        it = d->cells.insert(it, Cell { intern(column), QVariant() });
    return it->value;
}

Row::iterator Row::insert(const QString &column, const QVariant &value)
{
    auto it = lowerBound(column);
    if (it == d->cells.end() || *it->name != column)
        it = d->cells.insert(it, Cell { intern(column), value });
    else
        it->value = value;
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
    d->cells.erase(lowerBound(column));
    return 1;
}

QVariant Row::take(const QString &column)
{
    if (!findCell(column))
        return QVariant();
    auto it = lowerBound(column);
    QVariant v = std::move(it->value);
    d->cells.erase(it);
    return v;
}

Row::iterator Row::erase(const_iterator it)
{
    const auto index = it.m_cell - cellsBegin();
    d.detach();
    const auto next = d->cells.erase(d->cells.begin() + index);
    return iterator(d->cells.data() + (next - d->cells.begin()));
}

bool operator==(const Row &a, const Row &b)
{
    if (a.d == b.d)
        return true;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.d->cells.size(); ++i) {
        const Row::Cell &x = a.d->cells[i];
        const Row::Cell &y = b.d->cells[i];
        if (x.name != y.name || x.value != y.value)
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
