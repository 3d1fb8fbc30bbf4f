/*
 * Provides a heap-allocated singleton that is never deleted and an update check that awaits
 * nothing.
 */
#include "services/UpdateService.h"

UpdateService &UpdateService::instance()
{
    static UpdateService *service = new UpdateService;
    return *service;
}

QCoro::Task<> UpdateService::checkForUpdates(QObject *context)
{
    Q_UNUSED(context);
    co_return;
}
