// Request threads taken in turns by callers.
//
// A lane of request threads (a QThreadPool) served its requests in the order they came: one
// account sending more heavy requests than the lane has threads filled all of them and queued
// the rest, and another client's small read waited behind that whole queue. Here each caller
// (an account, or the range of addresses a request without an account's token comes from)
// holds at most share() threads of the lane at once, all but one of them: the last thread is
// always left to the others. A thread that finishes a request takes the next one of the
// caller served least of late.
//
// "Served" is the time the lane's threads spent on the caller's requests, decaying by half
// every kHalfLife: a record kept while the caller asks nothing, so a caller that waits for
// each answer before it sends the next is no newcomer at its next request, however short the
// pause between them. Many callers each asking for one heavy request at a time are so each
// served more than an account that asks for a small read now and then, and that account's
// read goes ahead of their queue: it waits for a thread to free, not for all of them to be
// served. A caller without a record, whose requests nobody knows yet, is taken to have been
// served kNewcomer as it comes: ahead of callers served more of late, behind those known to
// ask little, so that many new identities at once do not go ahead of them either. Of callers
// served alike (newcomers, above all), the one holding the fewest threads goes first, then
// the one whose last request started longest ago (one that has not started any first), then
// the request that came first.
//
// Records are bounded whatever callers send: of more than kMaxQuiet callers with nothing
// running or waiting, the ones served least of late make room, so a flood of new identities
// never washes out the record of a caller that was served much. Callers with requests running
// or waiting are never dropped; the requests in flight bound them. Quiet callers are kept in
// the order of their service, so that making room costs no scan.
//
// Nothing of a request changes but when it starts: every request is still run, whole and on
// one thread, and a caller alone on the server gets as many threads at once as before but one.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

class QThreadPool;

class RequestTurns
{
public:
    using Job = std::function<void()>;
    // Monotonic time in microseconds; the steady clock unless a test sets its own.
    using Clock = std::function<qint64()>;

    static constexpr std::chrono::microseconds kHalfLife = std::chrono::seconds(10);
    static constexpr std::chrono::microseconds kNewcomer = std::chrono::seconds(1);
    static constexpr qsizetype kMaxQuiet = 4096;

    // Runs jobs on pool; reads its maximum thread count now, so set that first.
    explicit RequestTurns(QThreadPool &pool, Clock clock = {});
    RequestTurns(const RequestTurns &) = delete;
    RequestTurns &operator=(const RequestTurns &) = delete;

    // Whose turn a request with an account's valid token takes, and one without: the range its
    // address comes from, as sign-in guesses are counted, so that the many addresses one
    // sender may take are one caller.
    static QByteArray accountCaller(const QByteArray &account);
    static QByteArray addressCaller(const QString &address);

    // Threads one caller may hold at once.
    int share() const { return m_share; }

    // Runs job on a thread of the pool once it is the caller's turn (at once when a thread
    // is free and the caller holds fewer than share()).
    void run(const QByteArray &caller, Job job);

    // For tests and logs: requests waiting for their turn, of all callers; requests finished
    // so far; callers with a record (running, waiting or served of late).
    int waiting() const;
    quint64 finished() const;
    qsizetype remembered() const;

private:
    struct Waiting
    {
        quint64 arrival = 0;
        Job job;
    };
    // Orders callers that may start a request: served least first, then fewest threads held,
    // then the oldest last start, then the oldest waiting request (unique: arrivals are
    // numbered in all).
    using Rank = std::tuple<double, int, quint64, quint64>;
    struct Caller;
    struct KeyHash
    {
        size_t operator()(const QByteArray &key) const noexcept { return qHash(key); }
    };
    using Callers = std::unordered_map<QByteArray, Caller, KeyHash>; // nodes stay put
    using Entry = std::pair<const QByteArray, Caller>; // a caller's name and record
    struct Caller
    {
        // log2 of the caller's decayed service in microseconds, plus the time of the last
        // charge in half-lives: all decay alike, so this orders callers at any later time
        // without being brought up to date; -inf for none.
        double served = -std::numeric_limits<double>::infinity();
        double newcomer = 0; // `served` as a newcomer, when the record was made
        int running = 0;
        quint64 lastStart = 0; // when the caller's last request started (0: none yet)
        QList<Waiting> waiting;
        std::optional<Rank> ready; // its place in m_ready, while it has one
        std::optional<std::multimap<double, Entry *>::iterator> quiet; // its place in m_quiet
    };

    // A thread of the pool: runs the job, then the next whose turn it is, until none is.
    void work(Entry *caller, Job job);
    // Under m_mutex: the waiting request whose turn comes next, taken out of its queue and
    // counted as running; false when none may start.
    bool takeNext(Entry **caller, Job *job);
    // Under m_mutex: the caller's record, made when it has none, and no longer counted as quiet.
    Entry &record(const QByteArray &name, double now);
    // Under m_mutex: before and after a change of what ranks a caller.
    void unrank(Entry &entry);
    void rank(Entry &entry);
    // Under m_mutex: a caller with nothing running or waiting any more is counted as quiet;
    // the record of the quiet caller served least goes when there are too many.
    void quieten(Entry &entry);
    // Adds `micros` of service at `now` (in half-lives) to the caller's record.
    static void charge(Caller &caller, qint64 micros, double now);
    double halfLives(qint64 micros) const;

    QThreadPool &m_pool;
    const int m_threads;
    const int m_share;
    const Clock m_clock;
    const qint64 m_origin;
    mutable QMutex m_mutex;
    int m_running = 0; // threads at work, of m_threads
    quint64 m_arrivals = 0;
    quint64 m_starts = 0;
    quint64 m_finished = 0;
    int m_waiting = 0;
    Callers m_callers;
    // callers with a request waiting and a thread of their share free, in the order of turns
    std::map<Rank, Entry *> m_ready;
    // callers with nothing running or waiting, served least first
    std::multimap<double, Entry *> m_quiet;
};
