#include "RequestTurns.h"

#include <QThreadPool>

#include <utility>

RequestTurns::RequestTurns(QThreadPool &pool)
    : m_pool(pool), m_threads(qMax(1, pool.maxThreadCount())), m_share(qMax(1, m_threads - 1))
{ }

int RequestTurns::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

void RequestTurns::run(const QByteArray &caller, Job job)
{
    {
        QMutexLocker lock(&m_mutex);
        Turns &turns = m_callers[caller];
        if (m_running >= m_threads || turns.running >= m_share) {
            turns.waiting.push_back(Waiting { ++m_arrivals, std::move(job) });
            ++m_waiting;
            return;
        }
        ++turns.running;
        turns.lastStart = ++m_starts;
        ++m_running;
    }
    // A thread of the pool is free for it: this lane never has more work loops than threads
    // (one that is just ending may keep the new loop waiting for a moment).
    m_pool.start([this, caller, job = std::move(job)]() mutable { work(caller, std::move(job)); });
}

void RequestTurns::work(QByteArray caller, Job job)
{
    for (;;) {
        job();
        job = nullptr; // the request's memory goes now, not with the next one
        QMutexLocker lock(&m_mutex);
        const auto it = m_callers.find(caller);
        if (it != m_callers.end() && --it->running == 0 && it->waiting.empty())
            m_callers.erase(it);
        if (!takeNext(&caller, &job)) {
            --m_running;
            return;
        }
    }
}

bool RequestTurns::takeNext(QByteArray *caller, Job *job)
{
    auto next = m_callers.end();
    for (auto it = m_callers.begin(); it != m_callers.end(); ++it) {
        if (it->waiting.empty() || it->running >= m_share)
            continue;
        if (next == m_callers.end() || it->running < next->running
            || (it->running == next->running
                && (it->lastStart < next->lastStart
                    || (it->lastStart == next->lastStart
                        && it->waiting.front().arrival < next->waiting.front().arrival))))
            next = it;
    }
    if (next == m_callers.end())
        return false;
    *caller = next.key();
    *job = std::move(next->waiting.front().job);
    next->waiting.pop_front();
    --m_waiting;
    ++next->running;
    next->lastStart = ++m_starts;
    return true;
}
