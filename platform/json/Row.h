#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <utility>
#include <vector>

// One table row as the application keeps it: column -> value.
//
// Column names are interned (every row that has a column "memberId" points at the same
// string), cells are kept in one small array sorted by column name, and copies share that
// array until one of them is written (copy-on-write). A cached invoice costs a fraction of
// what a QVariantMap with its own key strings and tree nodes costs, and handing a row from
// a stream to a list to a screen copies a pointer.
//
// Values are QVariants exactly as the JSON reader gives them: whole numbers stay qint64 and
// decimals stay double (1180 and 1180.0 are different values), JSON null is Json::nullValue().
//
// Reading is the QVariantMap's: value(), operator[], contains(), iteration in column-name
// order (it.key(), it.value(), *it is the value), keys(); a Row converts to and from a
// QVariantMap, so code written against maps keeps working.
class Row
{
    struct Cell
    {
        const QString *name; // interned, lives as long as the process
        QVariant value;
    };
    struct Data : QSharedData
    {
        std::vector<Cell> cells; // sorted by *name
    };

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
        const QString &key() const { return *m_cell->name; }
        const QVariant &value() const { return m_cell->value; }
        const QVariant &operator*() const { return m_cell->value; }
        const QVariant *operator->() const { return &m_cell->value; }
        const_iterator &operator++() { ++m_cell; return *this; }
        const_iterator operator++(int) { auto old = *this; ++m_cell; return old; }
        const_iterator &operator--() { --m_cell; return *this; }
        const_iterator operator+(difference_type n) const { return const_iterator(m_cell + n); }
        difference_type operator-(const const_iterator &o) const { return m_cell - o.m_cell; }
        bool operator==(const const_iterator &o) const { return m_cell == o.m_cell; }
        bool operator!=(const const_iterator &o) const { return m_cell != o.m_cell; }

    private:
        friend class Row;
        explicit const_iterator(const Cell *cell) : m_cell(cell) {}
        const Cell *m_cell = nullptr;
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
        const QString &key() const { return *m_cell->name; }
        QVariant &value() const { return m_cell->value; }
        QVariant &operator*() const { return m_cell->value; }
        QVariant *operator->() const { return &m_cell->value; }
        iterator &operator++() { ++m_cell; return *this; }
        iterator operator++(int) { auto old = *this; ++m_cell; return old; }
        bool operator==(const iterator &o) const { return m_cell == o.m_cell; }
        bool operator!=(const iterator &o) const { return m_cell != o.m_cell; }
        operator const_iterator() const { return const_iterator(m_cell); }

    private:
        friend class Row;
        explicit iterator(Cell *cell) : m_cell(cell) {}
        Cell *m_cell = nullptr;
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

    QVariantMap toMap() const;
    operator QVariantMap() const { return toMap(); } // NOLINT(google-explicit-constructor)
    // As a QVariant holding a QVariantMap (what the JSON writer and v.toMap() readers expect).
    operator QVariant() const { return QVariant(toMap()); } // NOLINT(google-explicit-constructor)
    // The row as a JSON object; whole numbers and decimals written apart.
    QByteArray toJson() const;

    // --- Reading ------------------------------------------------------------------------
    QVariant value(const QString &column, const QVariant &fallback = QVariant()) const;
    QVariant operator[](const QString &column) const { return value(column); }
    bool contains(const QString &column) const { return findCell(column) != nullptr; }
    qsizetype size() const { return d ? qsizetype(d->cells.size()) : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }
    QStringList keys() const;
    QVariantList values() const;

    const_iterator begin() const { return const_iterator(cellsBegin()); }
    const_iterator end() const { return const_iterator(cellsBegin() + size()); }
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
    // The value of that column, added as an invalid QVariant when absent.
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
    const Cell *cellsBegin() const { return d ? d->cells.data() : nullptr; }
    const Cell *findCell(const QString &column) const;
    // Where column is or would go; detaches.
    std::vector<Cell>::iterator lowerBound(const QString &column);

    QExplicitlySharedDataPointer<Data> d;
};

using RowList = QList<Row>;

// Rows as plain maps (for APIs that take QVariantList) and back.
QVariantList toVariantList(const RowList &rows);
RowList toRowList(const QVariantList &rows);

Q_DECLARE_METATYPE(Row)
