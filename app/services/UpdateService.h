#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

// The check for a newer version of the application. Desktop builds are updated by their
// installer, so the check has nothing to do and completes at once; the frame calls it
// once after the first frame is drawn.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    // The one service of the process, created on first use.
    static UpdateService &instance();

    QCoro::Task<> checkForUpdates(QObject *context);

private:
    UpdateService() = default;
};
