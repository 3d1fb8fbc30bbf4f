#include "services/WorkoutLibrary.h"

WorkoutLibrary &WorkoutLibrary::instance()
{
    static WorkoutLibrary library;
    return library;
}

QCoro::Task<> WorkoutLibrary::ensureLoaded()
{
    // Nothing to read yet: the exercise data comes with the fitness tools.
    m_loaded = true;
    co_return;
}
