#include "data/write_turns.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

QCoro::Task<> WriteTurns::take()
{
    const quint64 ticket = m_next++;
    QPointer<WriteTurns> self(this);
    // Tickets, not the order of wake-ups, decide whose turn it is.
    while (self && ticket != m_serving)
        co_await qCoro(this, &WriteTurns::turnEnded);
}

void WriteTurns::end()
{
    if (m_serving == m_next)
        return;
    ++m_serving;
    // Not from inside the write that just ended: the next one starts on a clean stack.
    QTimer::singleShot(0, this, [this] { Q_EMIT turnEnded(); });
}
