#include "Workers.h"

#include <QThread>

namespace Workers {

QThreadPool *pool()
{
    // Made once and never deleted: work may still be let go of while the process ends.
    static QThreadPool *const threads = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("workers"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return threads;
}

} // namespace Workers
