#include "ui/screens/trainer/TileColumn.h"

#include <QHash>
#include <QLayoutItem>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

void TileColumn::show(
    const QList<Entry> &entries, qsizetype wanted, qsizetype mostNew, const State &state, const Make &make)
{
    QHash<QString, qsizetype> builtAt;
    builtAt.reserve(m_tiles.size());
    for (qsizetype i = m_tiles.size() - 1; i >= 0; --i)
        builtAt.insert(m_entries.at(i).key, i); // the first of a repeated key
    wanted = std::min(wanted, entries.size());
    QList<QWidget *> tiles;
    QStringList states;
    tiles.reserve(wanted);
    states.reserve(wanted);
    QList<bool> kept(m_tiles.size(), false);
    qsizetype fresh = 0;
    qsizetype lastKept = -1;
    bool inOrder = true;
    for (qsizetype i = 0; i < wanted; ++i) {
        const Entry &entry = entries.at(i);
        const auto at = builtAt.constFind(entry.key);
        const bool same
            = at != builtAt.cend() && !kept.at(*at) && m_entries.at(*at).row.isSharedWith(entry.row);
        if (!same && fresh == mostNew)
            break;
        const QString now = state(entry.row);
        if (same && now == m_states.at(*at)) {
            kept[*at] = true;
            inOrder = inOrder && *at > lastKept;
            lastKept = *at;
            tiles.append(m_tiles.at(*at));
        } else {
            if (fresh == mostNew)
                break;
            ++fresh;
            tiles.append(nullptr);
        }
        states.append(now);
    }

    QList<QWidget *> gone;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        if (!kept.at(i))
            gone.append(m_tiles.at(i));
    }
    if (!gone.isEmpty() || !inOrder) {
        // Out of the layout: the leaving tiles, or every one when the kept ones moved.
        const QSet<QWidget *> leaving(gone.cbegin(), gone.cend());
        for (int i = m_layout->count() - 1; i >= 0; --i) {
            if (!inOrder || leaving.contains(m_layout->itemAt(i)->widget()))
                delete m_layout->takeAt(i);
        }
        // Hidden where they stand, nameless (nobody finds them any more) and deleted once the
        // event in hand is over (a tap on one of them): moved into another parent first, each
        // leaving tile would be styled again.
        for (QWidget *tile : std::as_const(gone)) {
            tile->hide();
            tile->setObjectName(QString());
            tile->deleteLater();
        }
    }
    m_entries = entries;
    m_tiles = tiles;
    m_states = states;
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const bool fresh = !m_tiles.at(i);
        if (fresh)
            m_tiles[i] = make(m_entries.at(i).row);
        // In order, the kept tiles already stand where they belong; new ones go between them.
        if (!inOrder)
            m_layout->addWidget(m_tiles.at(i));
        else if (fresh)
            m_layout->insertWidget(int(i), m_tiles.at(i));
    }
}

void TileColumn::grow(qsizetype count, const State &state, const Make &make)
{
    const qsizetype end = std::min(m_entries.size(), m_tiles.size() + count);
    for (qsizetype i = m_tiles.size(); i < end; ++i) {
        const Row &row = m_entries.at(i).row;
        m_tiles.append(make(row));
        m_states.append(state(row));
        m_layout->addWidget(m_tiles.last());
    }
}
