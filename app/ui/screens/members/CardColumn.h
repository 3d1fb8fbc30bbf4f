#pragma once

#include "json/Row.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class AppStore;
class QAbstractScrollArea;
class QVBoxLayout;
class QWidget;

// The cards of a list of member rows in a column, one card per row, made only for rows that
// are new or changed: the same rows announced again keep their cards, and a page added below
// the list makes only its own. A long list is made a few cards per turn of the event loop
// (the first cards at once), and in a watched scroll area only as far as a little below what
// is in view, the rest as the list is scrolled: the window never stands still while hundreds
// of cards are made and laid out. The column's layout holds the cards alone.
class CardColumn : public QObject
{
    Q_OBJECT
public:
    using Make = std::function<QWidget *(const Row &)>;
    // The first cards of a list, made at once whatever they cost; the rest of the first
    // view's follow within the next turns.
    static constexpr int kFirstCards = 2;
    // Up to this many picked cards are made again in their places at once; more, in turns.
    static constexpr int kRemadeInPlace = 4;
    // How long one turn of the event loop may spend making more cards.
    static constexpr int kTurnBudgetMs = 8;

    CardColumn(QVBoxLayout *layout, Make make, QObject *parent = nullptr);

    // Shows these rows, in this order: the cards of the leading rows that stayed the same
    // stay, the others are made.
    void show(const RowList &rows);
    // Makes the cards of the rows `which` picks again (what they show moved); many of them
    // from the first picked on, in turns.
    void remake(const std::function<bool(const Row &)> &which);
    // The rows shown, their cards made or on their way.
    const RowList &rows() const { return m_rows; }
    // Whether every row has its card.
    bool isComplete() const { return m_cards.size() == m_rows.size(); }
    // Makes cards only while their end is within kAheadScreens views below the view of this
    // scroll area (the one the column lies in).
    void watch(QAbstractScrollArea *area);
    static constexpr int kAheadScreens = 2;
    // Cards that show members' dues: those whose dues move are made again, and all of them
    // when the gym's money is written another way.
    void followDues(AppStore &store);

private:
    void makeMore(bool first);
    // Takes the cards of the rows from `from` on out of the column.
    void dropFrom(qsizetype from);
    // Whether the made cards (and `added` pixels of cards not laid out yet) end near enough
    // below the view that more are wanted.
    bool wantsMore(int added = 0) const;

    QVBoxLayout *m_layout;
    Make m_make;
    RowList m_rows;
    QList<QWidget *> m_cards; // the cards of the first rows, in order
    QTimer m_more;
    QAbstractScrollArea *m_area = nullptr;
    QString m_money; // how the cards' money was written
};
