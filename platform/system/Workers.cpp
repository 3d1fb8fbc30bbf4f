#include "Workers.h"

#include <QCoreApplication>
#include <QThread>

namespace Workers {

namespace {

void finishWork()
{
    pool()->waitForDone();
}

} // namespace

QThreadPool *pool()
{
    // As Qt does for its global pool, the work in hand is finished before the application
    // object goes and again before the process's own objects go: a worker still letting go of
    // a gym's rows then would reach what is already gone.
    static QThreadPool threads;
    static const bool once = [] {
        threads.setObjectName(QStringLiteral("workers"));
        threads.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        if (QCoreApplication::instance())
            qAddPostRoutine(finishWork);
        return true;
    }();
    Q_UNUSED(once);
    return &threads;
}

} // namespace Workers
