#pragma once

#include "LocalbaseInfo.h"

#include <QProcess>
#include <QStringList>

#include <optional>

// A localbase of a test's own, apart from the one the test fixture shares: started on a data
// folder that outlives it (a restart finds the same cluster), stopped, or killed as a crash
// would end it.
class LocalbaseProcess
{
public:
    // `folder` holds the data folder ("data") and the information file ("info.json").
    LocalbaseProcess(QString binary, const QString &folder);
    ~LocalbaseProcess();
    LocalbaseProcess(const LocalbaseProcess &) = delete;
    LocalbaseProcess &operator=(const LocalbaseProcess &) = delete;

    // Starts it on the data folder, a free port and the information file, with `args` added;
    // true once it is ready, else false with its output in *why.
    bool start(const QStringList &args, QString *why);
    QProcess &process() { return m_process; }
    QString dataDir() const { return m_dataDir; }
    QString infoPath() const { return m_infoPath; }
    std::optional<LocalbaseInfo> info() const { return LocalbaseInfo::loadFile(m_infoPath); }

private:
    QString m_binary;
    QString m_dataDir;
    QString m_infoPath;
    QProcess m_process;
};
