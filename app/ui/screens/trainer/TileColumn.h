#pragma once

#include "json/Row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QVBoxLayout;
class QWidget;

// A column of tiles kept in step with a list of rows. The tile of a row the store did not
// change (the same shared copy under the same key) that shows the same besides its row (its
// state: a due, a right) is kept where it stands; only new or changed rows get tiles built,
// and tiles whose row left go out of the window together. The layout holds these tiles
// alone.
class TileColumn
{
public:
    struct Entry
    {
        QString key;
        Row row;
    };
    using State = std::function<QString(const Row &row)>;
    // A tile is best made with the layout's widget as its parent (styled once, when shown).
    using Make = std::function<QWidget *(const Row &row)>;

    explicit TileColumn(QVBoxLayout *layout) : m_layout(layout) { }

    // Tiles for the first `wanted` entries, fewer when more than `mostNew` of them would be
    // built now: the rest come with grow().
    void show(const QList<Entry> &entries, qsizetype wanted, qsizetype mostNew, const State &state,
        const Make &make);
    // Tiles for up to `count` more of the entries last shown.
    void grow(qsizetype count, const State &state, const Make &make);
    // How many of the entries last shown have tiles, and how many entries there are.
    qsizetype built() const { return m_tiles.size(); }
    qsizetype count() const { return m_entries.size(); }
    // The tile of the last entry built; none without one.
    QWidget *last() const { return m_tiles.isEmpty() ? nullptr : m_tiles.last(); }

private:
    QVBoxLayout *m_layout;
    QList<Entry> m_entries;
    QList<QWidget *> m_tiles;
    QStringList m_states;
};
