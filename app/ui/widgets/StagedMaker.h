#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Makes the widgets of a list a few per turn of the event loop: the first ones at once (what
// the view shows first), then as many as fit in a short budget per turn, so a window never
// stands still while a long list's widgets are made, polished and laid out all together.
// Those made in one turn are laid out and painted before the next turn makes more.
class StagedMaker : public QObject
{
    Q_OBJECT
public:
    // How long one turn may spend making more widgets.
    static constexpr int kTurnBudgetMs = 8;

    explicit StagedMaker(QObject *parent = nullptr);

    // Calls `make(i)` for every i from 0 to count - 1 in order: the first `first` of them now,
    // the rest in later turns. Starting again drops what an earlier start had not made yet.
    void start(qsizetype count, std::function<void(qsizetype)> make, qsizetype first);
    // Makes nothing more.
    void stop();
    // How many of the items of the last start are made.
    qsizetype made() const { return m_next; }
    bool isDone() const { return m_next >= m_count; }

Q_SIGNALS:
    // Every item of the last start is made (at once for an empty one).
    void finished();

private:
    void makeMore(qsizetype atLeast);

    std::function<void(qsizetype)> m_make;
    qsizetype m_count = 0;
    qsizetype m_next = 0;
    QTimer m_more;
};
