/*
 * Gives the current time, either from the system or from an override, with the mode and its data
 * in one mutex-guarded state shared by the whole process.
 */
#include "Clock.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

namespace {

enum class Mode { System, Fixed, Advancing };

struct State
{
    std::mutex mutex;
    Mode mode = Mode::System;
    QDateTime base;
    QElapsedTimer elapsed;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

QDateTime Clock::now()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    switch (s.mode) {
    case Mode::Fixed:
        return s.base;
    case Mode::Advancing:
        // A start of 09:00 reads 09:01:30 once 90 seconds have passed on the timer.
        return s.base.addMSecs(s.elapsed.elapsed());
    case Mode::System:
        break;
    }
    return QDateTime::currentDateTime();
}

QDate Clock::today()
{
    // Takes the lock through now(); the mutex is not recursive, so this must not be called while
    // holding it.
    return now().date();
}

void Clock::setFixed(const QDateTime &moment)
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.mode = Mode::Fixed;
    s.base = moment.toLocalTime();
}

void Clock::setAdvancing(const QDateTime &start)
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.mode = Mode::Advancing;
    s.base = start.toLocalTime();
    s.elapsed.start();
}

void Clock::reset()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.mode = Mode::System;
}

bool Clock::isOverridden()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.mode != Mode::System;
}
