#include "RequestTurns.h"

#include "SignInGuard.h"

#include <QThreadPool>

#include <cmath>
#include <utility>

namespace {
qint64 steadyMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

RequestTurns::RequestTurns(QThreadPool &pool, Clock clock)
    : m_pool(pool), m_threads(qMax(1, pool.maxThreadCount())), m_share(qMax(1, m_threads - 1)),
      m_clock(clock ? std::move(clock) : Clock(steadyMicros)), m_origin(m_clock())
{ }

QByteArray RequestTurns::accountCaller(const QByteArray &account)
{
    return "account:" + account;
}

QByteArray RequestTurns::addressCaller(const QString &address)
{
    return "address:" + SignInGuard::senderRange(address).toUtf8();
}

int RequestTurns::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

quint64 RequestTurns::finished() const
{
    QMutexLocker lock(&m_mutex);
    return m_finished;
}

qsizetype RequestTurns::remembered() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_callers.size());
}

double RequestTurns::halfLives(qint64 micros) const
{
    return double(micros - m_origin) / double(kHalfLife.count());
}

void RequestTurns::run(const QByteArray &name, Job job)
{
    const double now = halfLives(m_clock());
    Entry *entry = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        entry = &record(name, now);
        Caller &caller = entry->second;
        unrank(*entry);
        if (m_running >= m_threads || caller.running >= m_share) {
            caller.waiting.append(Waiting { ++m_arrivals, std::move(job) });
            ++m_waiting;
            rank(*entry);
            return;
        }
        ++caller.running;
        caller.lastStart = ++m_starts;
        ++m_running;
        rank(*entry);
    }
    // A thread of the pool is free for it: this lane never has more work loops than threads
    // (one that is just ending may keep the new loop waiting for a moment).
    m_pool.start([this, entry, job = std::move(job)]() mutable { work(entry, std::move(job)); });
}

void RequestTurns::work(Entry *entry, Job job)
{
    for (;;) {
        const qint64 start = m_clock();
        job();
        job = nullptr; // the request's memory goes now, not with the next one
        const qint64 end = m_clock();
        QMutexLocker lock(&m_mutex);
        ++m_finished;
        Caller &caller = entry->second;
        unrank(*entry);
        --caller.running;
        const double now = halfLives(end);
        charge(caller, end - start, now);
        if (caller.running == 0 && caller.waiting.isEmpty())
            quieten(*entry); // may drop the record: it is not used again
        else
            rank(*entry);
        if (!takeNext(&entry, &job)) {
            --m_running;
            return;
        }
    }
}

bool RequestTurns::takeNext(Entry **entry, Job *job)
{
    if (m_ready.empty())
        return false;
    Entry &next = *m_ready.begin()->second;
    Caller &caller = next.second;
    unrank(next);
    *job = std::move(caller.waiting.takeFirst().job);
    --m_waiting;
    ++caller.running;
    caller.lastStart = ++m_starts;
    rank(next);
    *entry = &next;
    return true;
}

RequestTurns::Entry &RequestTurns::record(const QByteArray &name, double now)
{
    if (const auto it = m_callers.find(name); it != m_callers.end()) {
        if (it->second.quiet) {
            m_quiet.erase(*it->second.quiet);
            it->second.quiet.reset();
        }
        return *it;
    }
    Entry &made = *m_callers.try_emplace(name).first;
    made.second.newcomer = std::log2(double(kNewcomer.count())) + now;
    return made;
}

void RequestTurns::unrank(Entry &entry)
{
    Caller &caller = entry.second;
    if (!caller.ready)
        return;
    m_ready.erase(*caller.ready);
    caller.ready.reset();
}

void RequestTurns::rank(Entry &entry)
{
    Caller &caller = entry.second;
    if (caller.ready || caller.waiting.isEmpty() || caller.running >= m_share)
        return;
    const bool known = caller.served > -std::numeric_limits<double>::infinity();
    caller.ready = Rank { known ? caller.served : caller.newcomer, caller.running, caller.lastStart,
        caller.waiting.first().arrival };
    m_ready.emplace(*caller.ready, &entry);
}

void RequestTurns::quieten(Entry &entry)
{
    entry.second.quiet = m_quiet.emplace(entry.second.served, &entry);
    if (qsizetype(m_quiet.size()) <= kMaxQuiet)
        return;
    // The one served least goes: the ones served most, whom the turns hold back, are never
    // washed out by a flood of new callers.
    const QByteArray name = m_quiet.begin()->second->first;
    m_quiet.erase(m_quiet.begin());
    m_callers.erase(name);
}

void RequestTurns::charge(Caller &caller, qint64 micros, double now)
{
    if (micros <= 0)
        return;
    // the service as it has decayed until now (none for -inf), and this request's on top
    const double before = std::exp2(caller.served - now);
    caller.served = std::log2(before + double(micros)) + now;
}
