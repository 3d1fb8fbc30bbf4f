/*
 * Keeps a column of cards in step with a list of rows and makes the cards lazily. `m_cards`
 * matches the leading part of `m_rows` index by index, so a shorter `m_cards` means that cards are
 * still to be made. `show` and a large `remake` cut that part back, and `makeMore` extends it,
 * again from a zero-interval timer or when a watched area scrolls or changes its range.
 */
#include "ui/screens/members/CardColumn.h"

#include "data/member_dues.h"
#include "data/store.h"
#include "ui/screens/settings/PageParts.h"
#include "utils/RowValues.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

CardColumn::CardColumn(QVBoxLayout *layout, Make make, QObject *parent)
    : QObject(parent), m_layout(layout), m_make(std::move(make))
{
    m_more.setSingleShot(true);
    m_more.setInterval(0);
    connect(&m_more, &QTimer::timeout, this, [this] { makeMore(false); });
}

void CardColumn::show(const RowList &rows)
{
    qsizetype kept = 0;
    // Only an unbroken run from the top is kept: going from A B C D to A B X D keeps two cards and
    // makes D's again. The sharing test comes first as it spares comparing the values.
    while (kept < rows.size() && kept < m_cards.size()
        && (rows.at(kept).isSharedWith(m_rows.at(kept)) || rows.at(kept) == m_rows.at(kept)))
        ++kept;
    dropFrom(kept);
    m_rows = rows;
    makeMore(true);
}

void CardColumn::dropFrom(qsizetype from)
{
    const QList<QWidget *> gone = m_cards.mid(from);
    for (QWidget *card : gone)
        m_layout->removeWidget(card);
    pageparts::discardTogether(gone);
    m_cards.resize(from);
}

void CardColumn::makeMore(bool first)
{
    m_more.stop();
    QElapsedTimer turn;
    turn.start();
    int made = 0;
    int added = 0; // height of the cards made this turn, not laid out yet
    while (m_cards.size() < m_rows.size()) {
        if (m_cards.size() >= kFirstCards && !wantsMore(added))
            return; // more when the list is scrolled or its view grows
        // At least two cards on the first turn and one on later ones are made even over the time
        // budget, so slow cards still get finished.
        if (made >= (first ? kFirstCards : 1) && turn.elapsed() >= kTurnBudgetMs) {
            m_more.start();
            return;
        }
        QWidget *card = m_make(m_rows.at(m_cards.size()));
        m_layout->addWidget(card);
        m_cards.append(card);
        ++made;
        if (m_area)
            added += card->sizeHint().height() + m_layout->spacing();
    }
}

bool CardColumn::wantsMore(int added) const
{
    if (!m_area)
        return true;
    // What lies below the view, as last laid out, and the cards made since: the layout
    // catches up only after the turn, and a fast machine makes a whole list within one.
    const QScrollBar *bar = m_area->verticalScrollBar();
    // With a view of 600 pixels the limit is 1200: at maximum 3000, value 2000 and 300 added, 1300
    // lie below and making stops; scrolled to 2200 it is 1100 and goes on.
    return bar->maximum() - bar->value() + added < m_area->viewport()->height() * kAheadScreens;
}

void CardColumn::watch(QAbstractScrollArea *area)
{
    m_area = area;
    const auto more = [this] {
        if (m_cards.size() < m_rows.size() && !m_more.isActive() && wantsMore())
            m_more.start();
    };
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, more);
    connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, more);
}

void CardColumn::remake(const std::function<bool(const Row &)> &which)
{
    QList<qsizetype> picked;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (which(m_rows.at(i)))
            picked.append(i);
    }
    if (picked.size() > kRemadeInPlace) {
        // Many at once (every due moved): made again from the first of them on, in turns.
        dropFrom(picked.first());
        makeMore(true);
        return;
    }
    QList<QWidget *> gone;
    for (const qsizetype i : std::as_const(picked)) {
        QWidget *card = m_make(m_rows.at(i));
        // The layout position equals the row index. The new card goes in before the old one
        // leaves, so the other cards keep their places.
        m_layout->insertWidget(int(i), card);
        m_layout->removeWidget(m_cards.at(i));
        gone.append(m_cards.at(i));
        m_cards[i] = card;
    }
    pageparts::discardTogether(gone);
}

void CardColumn::followDues(AppStore &store)
{
    m_money = store.formatCurrency(0);
    connect(
        &store.ledger(), &MemberLedger::duesChanged, this, [this](const QSet<QString> &members, bool all) {
            remake([&](const Row &row) {
                return all || members.contains(Rows::text(row.value(QStringLiteral("id"))));
            });
        });
    connect(&store, &AppStore::settingsChanged, this, [this, &store] {
        const QString money = store.formatCurrency(0);
        // The formatted zero serves as a sample of how money is written; other settings leave it
        // equal and the cards untouched.
        if (money == m_money)
            return;
        m_money = money;
        remake([](const Row &) { return true; });
    });
}
