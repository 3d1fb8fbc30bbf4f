#pragma once

#include "json/Row.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct RowChanges;

// Where each row of one of the store's large lists (its members, its invoices) stands, by its
// `id`, and optionally by a number column (an invoice's number): a look-up costs the same on a
// gym of any size, and an id the list does not hold is known absent without reading the list.
//
// The index follows the list through what it is told: a row put in or taken out at a place,
// a row replaced, or a change announced by ids (the store's notices). A row put in or taken out
// moves the places of the rows after it; those are kept in one array of plain integers, so
// moving them is one pass over it, not a search. Whatever the index was told, every answer is
// checked against the list (the row found holds the id or number asked for), and a list that
// is not the one the index last saw, or not of the length it expects, is indexed again: a
// change it missed costs a new index, never a wrong row.
class RowIndex
{
public:
    // numberColumn: the column positionOfNumber reads (none: ids only).
    explicit RowIndex(QString numberColumn = {});
    ~RowIndex();

    // Where the first row with this id stands in `list`; -1 when it holds none.
    qsizetype positionOf(const RowList &list, const QString &id);
    // Where the first row whose number column reads as `number` (as Rows::text reads it)
    // stands; -1 when none does (and for an empty number).
    qsizetype positionOfNumber(const RowList &list, const QString &number);

    // Before the caller writes the list and tells the index what it did (inserted, removed,
    // replaced): the index lets go of its copy of the list, so the write does not have to copy
    // the whole list away from it. A write is followed only when the index was made for the
    // list as it stood just before it; otherwise the index is made again when next asked.
    // seeAgain: after the caller's writes, when it told of none.
    void letGo(const RowList &list);
    void seeAgain(const RowList &list);
    // The row at `at` was put in; the rows from there on moved one place on.
    void inserted(const RowList &list, qsizetype at);
    // `row`, which stood at `at`, was taken out; the rows after it moved one place back.
    void removed(const RowList &list, const Row &row, qsizetype at);
    // The row at `at` took the place of `before`.
    void replaced(const RowList &list, qsizetype at, const Row &before);
    // Rows changed as a notice names them (anyone's change, made already). The rows it names
    // are taken in where the index can tell where they went; otherwise, or when the notice
    // names the whole list and the list is not the one the index saw, the index is made
    // again on its next look-up (or taken from a worker that made it meanwhile).
    void follow(const RowList &list, const RowChanges &changes);
    // Forgets the list: made again on the next look-up.
    void clear();
    // Whether the index is made for this very list (a look-up answers without indexing it).
    bool isReady(const RowList &list) const;

    // An index made apart, on a worker (numbers too, of a number column): take() uses it when
    // the list is still the one it was made of.
    struct Table;
    static std::shared_ptr<Table> make(const RowList &list, const QString &numberColumn);
    const QString &numberColumn() const { return m_numberColumn; }
    bool take(std::shared_ptr<Table> table, const RowList &list);

private:
    using Slot = quint32;
    // The key of a number as Rows::text reads it: a whole number, else its text.
    struct NumberKey
    {
        std::optional<qint64> whole;
        QString text;
        bool operator==(const NumberKey &o) const { return whole == o.whole && text == o.text; }
    };
    NumberKey numberOf(const Row &row) const;
    static NumberKey numberOf(const Row &row, const Row::Column &column);
    static NumberKey numberKey(const QString &text);
    static void indexNumbers(Table &table, const RowList &list, const Row::Column &column);

    void build(const RowList &list);
    void buildNumbers(const RowList &list);
    // The place the index gives the id (unchecked); -1 when it has none.
    qsizetype placeOf(const QString &id) const;
    void addSlot(const RowList &list, qsizetype at);
    void dropSlot(const RowList &list, const Row &row, qsizetype at);
    void indexNumber(const RowList &list, const Row &row, Slot slot);
    void dropNumber(const Row &row, Slot slot);
    // Every place from `from` on moves one on (by 1) or one back (by -1).
    void shift(qsizetype from, int by);
    // The list as it is now, after a change the index followed.
    void see(const RowList &list);

    // Whether the index is made for `list` as it is; a list that holds the same rows in
    // storage of its own (a write access that changed nothing) counts, and is seen from now on.
    bool current(const RowList &list);

    QString m_numberColumn;
    std::unique_ptr<Row::Column> m_number; // the number column, read by its place
    std::shared_ptr<Table> m_table; // none: made on the next look-up
    qsizetype m_size = 0; // the length of the list the index describes
    bool m_lent = false; // its copy of the list let go for a write of the caller (letGo)
};
