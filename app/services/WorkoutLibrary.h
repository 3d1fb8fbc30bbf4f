#pragma once

#include <QCoro/QCoroTask>

// The process-wide exercise library. The gym load waits for ensureLoaded() so that the
// fitness screens find it ready; the library's content arrives with the fitness tools.
class WorkoutLibrary
{
public:
    static WorkoutLibrary &instance();

    // Loads the library once per process; later calls complete at once. A failure is
    // passed on and leaves the library unloaded, so the next call tries again.
    QCoro::Task<> ensureLoaded();
    bool isLoaded() const { return m_loaded; }

private:
    WorkoutLibrary() = default;
    bool m_loaded = false;
};
