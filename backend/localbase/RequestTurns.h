// Request threads taken in turns by callers.
//
// A lane of request threads (a QThreadPool) served its requests in the order they came: one
// account sending more heavy requests than the lane has threads filled all of them and queued
// the rest, and another client's small read waited behind that whole queue. Here each caller
// (an account, or the client address for requests without an account's token) holds at most
// share() threads of the lane at once, all but one of them: the last thread is always left to
// the others. A thread that finishes a request takes the next one of the caller holding the
// fewest threads; of callers holding as many, the one whose last request started longest ago
// (one that has not started any goes first). So a caller with a long queue takes turns with
// the others instead of going ahead of them, in a lane of a single thread too.
//
// Nothing of a request changes but when it starts: every request is still run, whole and on
// one thread, and a caller alone on the server gets as many threads at once as before but one.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <deque>
#include <functional>

class QThreadPool;

class RequestTurns
{
public:
    using Job = std::function<void()>;

    // Runs jobs on pool; reads its maximum thread count now, so set that first.
    explicit RequestTurns(QThreadPool &pool);
    RequestTurns(const RequestTurns &) = delete;
    RequestTurns &operator=(const RequestTurns &) = delete;

    // Threads one caller may hold at once.
    int share() const { return m_share; }

    // Runs job on a thread of the pool once it is the caller's turn (at once when a thread
    // is free and the caller holds fewer than share()).
    void run(const QByteArray &caller, Job job);

    // Requests waiting for their turn, of all callers (for tests and logs).
    int waiting() const;

private:
    struct Waiting
    {
        quint64 arrival = 0;
        Job job;
    };
    struct Turns
    {
        int running = 0;
        quint64 lastStart = 0; // when the caller's last request started (0: none yet)
        std::deque<Waiting> waiting;
    };

    // A thread of the pool: runs the job, then the next whose turn it is, until none is.
    void work(QByteArray caller, Job job);
    // Under m_mutex: the waiting request whose turn comes next, taken out of its queue and
    // counted as running; false when none may start.
    bool takeNext(QByteArray *caller, Job *job);

    QThreadPool &m_pool;
    const int m_threads;
    const int m_share;
    mutable QMutex m_mutex;
    int m_running = 0; // threads at work, of m_threads
    quint64 m_arrivals = 0;
    quint64 m_starts = 0;
    int m_waiting = 0;
    QHash<QByteArray, Turns> m_callers; // callers with a request running or waiting
};
