#pragma once

// The longest time the calling thread's event loop went without turning: a zero-interval
// timer fires once per pass of the loop, and the longest gap between two firings is the
// longest stretch any single piece of work held the thread (what a window would freeze for).
// On a busy machine a gap also holds time the thread was not running at all, so the thread's
// own CPU time within that gap is kept beside it: work is what the CPU figure shows.
// Over a long measurement (an hour) a zero-interval timer would keep the thread busy all the
// while: given an interval, the timer fires that often instead and the interval itself is
// not counted as a stall.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace Bench {

class StallMeter
{
public:
    explicit StallMeter(int intervalMs = 0) : m_intervalNs(qint64(intervalMs) * 1000000)
    {
        if (intervalMs > 0)
            m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
        m_busiestCpuNs = 0;
        m_longestEndNs = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    // Stops and gives the longest gap in milliseconds (the time since the last firing counts).
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }
    // The thread's CPU time within the longest gap, in milliseconds.
    double longestCpuMs() const { return double(m_longestCpuNs) / 1e6; }
    // The most CPU time the thread spent within any one gap, in milliseconds: the longest piece
    // of work whatever else the machine ran meanwhile (on a busy machine the longest gap can be
    // one the thread mostly waited through).
    double busiestCpuMs() const { return double(m_busiestCpuNs) / 1e6; }
    // When the longest gap ended, on the system's monotonic clock (to find it in a profile
    // recorded with that clock).
    qint64 longestEndMonotonicNs() const { return m_longestEndMono; }
    // When the longest gap ended, in seconds since start().
    double longestEndS() const { return double(m_longestEndNs) / 1e9; }

private:
    static qint64 threadCpuNs()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 gap = now - m_last - m_intervalNs;
        m_busiestCpuNs = std::max(m_busiestCpuNs, cpu - m_lastCpu);
        if (gap > m_longestNs) {
            m_longestNs = gap;
            m_longestCpuNs = cpu - m_lastCpu;
            m_longestEndNs = now;
            timespec ts {};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            m_longestEndMono = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    const qint64 m_intervalNs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    qint64 m_busiestCpuNs = 0;
    qint64 m_longestEndMono = 0;
    qint64 m_longestEndNs = 0;
};

} // namespace Bench
