#pragma once

// The longest time the calling thread's event loop went without turning: a zero-interval
// timer fires once per pass of the loop, and the longest gap between two firings is the
// longest stretch any single piece of work held the thread (what a window would freeze for).
// On a busy machine a gap also holds time the thread was not running at all, so the thread's
// own CPU time within that gap is kept beside it: work is what the CPU figure shows.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace Bench {

class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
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
    // When the longest gap ended, on the system's monotonic clock (to find it in a profile
    // recorded with that clock).
    qint64 longestEndMonotonicNs() const { return m_longestEndMono; }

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
        if (now - m_last > m_longestNs) {
            m_longestNs = now - m_last;
            m_longestCpuNs = cpu - m_lastCpu;
            timespec ts {};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            m_longestEndMono = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        }
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestEndMono = 0;
};

} // namespace Bench
