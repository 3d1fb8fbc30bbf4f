#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// Lets asynchronous writes of one thing run one after another, in the order they were
// started: each takes a turn, waits for the turns taken before it to end, and ends its own
// when its write is over, whether it worked or not. Nothing is dropped and nothing overtakes.
class WriteTurns : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Waits until every turn taken before this one has ended. Each take() is followed by
    // exactly one end(), also when the write fails.
    QCoro::Task<> take();
    // Ends the turn being served; the next one goes on the next pass of the event loop.
    void end();
    // No turn is taken or waiting.
    bool idle() const { return m_next == m_serving; }

Q_SIGNALS:
    void turnEnded();

private:
    quint64 m_next = 0;
    quint64 m_serving = 0;
};
