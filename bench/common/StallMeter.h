#pragma once

// The longest time the calling thread's event loop went without turning: a zero-interval
// timer fires once per pass of the loop, and the longest gap between two firings is the
// longest stretch any single piece of work held the thread (what a window would freeze for).
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace Bench {

class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestNs = std::max(m_longestNs, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // Stops and gives the longest gap in milliseconds (the time since the last firing counts).
    double stop()
    {
        m_longestNs = std::max(m_longestNs, m_clock.nsecsElapsed() - m_last);
        m_timer.stop();
        return double(m_longestNs) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

} // namespace Bench
