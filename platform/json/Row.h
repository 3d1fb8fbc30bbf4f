#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// One table row as the application keeps it: column -> value.
//
// Column names are interned (every row that has a column "memberId" points at the same
// string), cells are kept in one small block with an index sorted by column name, and copies
// share them until one of them is written (copy-on-write). A cached invoice costs a fraction of
// what a QVariantMap with its own key strings and tree nodes costs, and handing a row from
// a stream to a list to a screen copies a pointer.
//
// Values are QVariants exactly as the JSON reader gives them: whole numbers stay qint64 and
// decimals stay double (1180 and 1180.0 are different values), JSON null is Json::nullValue().
// A gym's invoices hold many null columns: a row read from JSON or a map points its null
// columns at one shared, never-written null cell per column name instead of a cell of its
// own, and gets a cell of its own the moment one of them is handed out for writing.
//
// Reading is the QVariantMap's: value(), operator[], contains(), iteration in column-name
// order (it.key(), it.value(), *it is the value), keys(); a Row converts to and from a
// QVariantMap, so code written against maps keeps working.
//
// As with a QVariantMap, a cell never moves while its row is written: a reference to a value
// (`QVariant &v = row["k"]`, `row["a"] = row["b"]`) stays good while other columns are added
// or removed. Iterators, unlike a map's, do not survive adding or removing a column.
class Row
{
    struct Cell
    {
        const QString *name; // interned, lives as long as the process
        QVariant value;
    };
    // Where cells live: one allocation, this header and then room for `size` cells, of which
    // the first `used` are made. A block never moves.
    struct Block
    {
        Block *older;
        quint32 size;
        quint32 used;
        Cell *cells() { return reinterpret_cast<Cell *>(this + 1); }
    };
    struct Data : QSharedData
    {
        Data() = default;
        Data(const Data &other); // the detached copy: its cells in one block
        Data &operator=(const Data &) = delete;
        ~Data();

        // Room for n more cells in one block.
        void reserve(size_t n);
        // A new cell; cells already placed stay where they are.
        Cell *place(const QString *name, QVariant value);
        void addBlock(size_t n);

        std::vector<Cell *> order; // the row's cells, sorted by *name
        Block *newest = nullptr; // the blocks, newest first
    };
    using Slot = Cell *const *; // a place in Data::order

    // The one read-only null cell of that interned column name, which rows read from JSON
    // or a map point at instead of a null cell of their own.
    static Cell *sharedNull(const QString *name);
    static bool isSharedNull(const Cell *cell) { return cell == sharedNull(cell->name); }
    // A value given out for writing: the shared null cell at that place replaced by one of
    // the row's own (d detached already).
    QVariant &writable(std::vector<Cell *>::iterator at);
    void ownEveryCell(); // before handing out iterators that write

public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = QVariant;
        using pointer = const QVariant *;
        using reference = const QVariant &;

        const_iterator() = default;
        const QString &key() const { return *(*m_pos)->name; }
        const QVariant &value() const { return (*m_pos)->value; }
        const QVariant &operator*() const { return (*m_pos)->value; }
        const QVariant *operator->() const { return &(*m_pos)->value; }
        const_iterator &operator++()
        {
            ++m_pos;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto old = *this;
            ++m_pos;
            return old;
        }
        const_iterator &operator--()
        {
            --m_pos;
            return *this;
        }
        const_iterator operator+(difference_type n) const { return const_iterator(m_pos + n); }
        difference_type operator-(const const_iterator &o) const { return m_pos - o.m_pos; }
        bool operator==(const const_iterator &o) const { return m_pos == o.m_pos; }
        bool operator!=(const const_iterator &o) const { return m_pos != o.m_pos; }

    private:
        friend class Row;
        explicit const_iterator(Slot pos) : m_pos(pos) { }
        Slot m_pos = nullptr;
    };

    class iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = QVariant;
        using pointer = QVariant *;
        using reference = QVariant &;

        iterator() = default;
        const QString &key() const { return *(*m_pos)->name; }
        QVariant &value() const { return (*m_pos)->value; }
        QVariant &operator*() const { return (*m_pos)->value; }
        QVariant *operator->() const { return &(*m_pos)->value; }
        iterator &operator++()
        {
            ++m_pos;
            return *this;
        }
        iterator operator++(int)
        {
            auto old = *this;
            ++m_pos;
            return old;
        }
        bool operator==(const iterator &o) const { return m_pos == o.m_pos; }
        bool operator!=(const iterator &o) const { return m_pos != o.m_pos; }
        operator const_iterator() const { return const_iterator(m_pos); }

    private:
        friend class Row;
        explicit iterator(Slot pos) : m_pos(pos) { }
        Slot m_pos = nullptr;
    };
    using ConstIterator = const_iterator;
    using Iterator = iterator;
    using key_type = QString;
    using mapped_type = QVariant;
    using size_type = qsizetype;

    Row() = default;
    Row(const QVariantMap &map); // NOLINT(google-explicit-constructor): rows and maps mix freely
    Row(std::initializer_list<std::pair<QString, QVariant>> cells);
    // A row from a JSON object's text; throws Json::ParseError when it is no object.
    static Row fromJson(QByteArrayView text);
    // The column order fromInterned() last worked out. The rows of one reply name the same
    // columns in the same order, so a reader that keeps one Shape for a run of rows sorts
    // their names once, not once per row.
    class Shape
    {
        friend class Row;
        std::vector<const QString *> names; // the cells' names as they came
        std::vector<quint32> order; // which of them make the row, in column-name order
    };
    // A row from cells whose names came from intern(), in any order; of cells with the same
    // name the last one counts (as in a JSON object). Leaves `cells` empty. `shape` is reused
    // while the cells' names come as they did last time, and worked out again when not.
    static Row fromInterned(std::vector<std::pair<const QString *, QVariant>> &cells, Shape &shape);

    QVariantMap toMap() const;
    operator QVariantMap() const { return toMap(); } // NOLINT(google-explicit-constructor)
    // As a QVariant holding a QVariantMap (what the JSON writer and v.toMap() readers expect).
    operator QVariant() const { return QVariant(toMap()); } // NOLINT(google-explicit-constructor)
    // The row as a JSON object; whole numbers and decimals written apart.
    QByteArray toJson() const;

    // A column name made ready for reading it from many rows, as a long pass over a list
    // does: the rows of a list mostly hold the same columns in the same places, so the place
    // where the column was found last is tried first (one comparison of two pointers) and the
    // search by name is made only when that misses. Keep one for the pass (a static is
    // fine); it may be shared by threads (the place is only ever a guess).
    class Column
    {
    public:
        explicit Column(const QString &name) : m_name(Row::intern(name)) { }
        const QString &name() const { return *m_name; }

    private:
        friend class Row;
        const QString *m_name;
        mutable std::atomic<qsizetype> m_at { 0 };
    };

    // --- Reading ------------------------------------------------------------------------
    QVariant value(const QString &column, const QVariant &fallback = QVariant()) const;
    QVariant value(const Column &column, const QVariant &fallback = QVariant()) const
    {
        const QVariant *v = cell(column);
        return v ? *v : fallback;
    }
    // The value of that column in place (no copy); null when the row has no such column.
    const QVariant *cell(const Column &column) const;
    QVariant operator[](const QString &column) const { return value(column); }
    bool contains(const QString &column) const { return findCell(column) != nullptr; }
    qsizetype size() const { return d ? qsizetype(d->order.size()) : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    QStringList keys() const;
    QVariantList values() const;

    const_iterator begin() const { return const_iterator(orderBegin()); }
    const_iterator end() const { return const_iterator(orderBegin() + size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    const_iterator constFind(const QString &column) const;
    const_iterator find(const QString &column) const { return constFind(column); }

    // --- Writing (detaches a shared row first) --------------------------------------------
    iterator begin();
    iterator end();
    iterator find(const QString &column);
    // The value of that column, added as an invalid QVariant when absent. The reference stays
    // good while other columns are added or removed (not across a copy written meanwhile).
    QVariant &operator[](const QString &column);
    iterator insert(const QString &column, const QVariant &value);
    // Every cell of `other` over this row's (QVariantMap::insert of a map).
    void insert(const Row &other);
    qsizetype remove(const QString &column);
    QVariant take(const QString &column);
    iterator erase(const_iterator it);
    void clear() { d.reset(); }

    // True when both share the same cells (a copy nobody has written to since).
    bool isSharedWith(const Row &other) const { return d == other.d; }

    friend bool operator==(const Row &a, const Row &b);
    friend bool operator!=(const Row &a, const Row &b) { return !(a == b); }
    friend bool operator==(const Row &a, const QVariantMap &b) { return a == Row(b); }
    friend bool operator!=(const Row &a, const QVariantMap &b) { return !(a == Row(b)); }

    // The one shared copy of a column name.
    static const QString *intern(const QString &column);

private:
    Slot orderBegin() const { return d ? d->order.data() : nullptr; }
    Slot findSlot(const QString &column) const; // null when absent
    const Cell *findCell(const QString &column) const;
    // Where column is or would go in the order; detaches.
    std::vector<Cell *>::iterator lowerBound(const QString &column);
    // Takes the cell at that place out of the row.
    void release(std::vector<Cell *>::iterator at);

    QExplicitlySharedDataPointer<Data> d;
};

// A row is one pointer: moved in memory as it stands, so a list of rows puts one in or takes
// one out by moving the pointers after it in one go.
Q_DECLARE_TYPEINFO(Row, Q_RELOCATABLE_TYPE);

using RowList = QList<Row>;

// Rows as plain maps (for APIs that take QVariantList) and back.
QVariantList toVariantList(const RowList &rows);
RowList toRowList(const QVariantList &rows);

Q_DECLARE_METATYPE(Row)
