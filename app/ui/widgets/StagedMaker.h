#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Makes the widgets of a list a few per turn of the event loop: the first ones at once (what
// the view shows first), then as many as fit in a short budget per turn, so a window never
// stands still while a long list's widgets are made, polished and laid out all together.
// Each widget is shown as soon as it is made (unless it was hidden on purpose), so its polish
// and the layout of its texts, which cost more than making it, count in the turn's budget
// instead of piling up in the one pass that would show them all.
class StagedMaker : public QObject
{
    Q_OBJECT
public:
    // How long one turn may spend making more widgets.
    static constexpr int kTurnBudgetMs = 8;

    explicit StagedMaker(QObject *parent = nullptr);

    // Makes item i with `make(i)` (which puts it in its list and gives it back) for every i
    // from 0 to count - 1 in order: the first `first` of them now, the rest in later turns.
    // Starting again drops what an earlier start had not made yet.
    using Make = std::function<QWidget *(qsizetype)>;
    void start(qsizetype count, Make make, qsizetype first);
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

    Make m_make;
    qsizetype m_count = 0;
    qsizetype m_next = 0;
    QTimer m_more;
};
