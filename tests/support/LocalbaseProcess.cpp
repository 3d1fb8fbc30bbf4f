/*
 * Runs a server binary as a child process and takes the appearance of its information file as the
 * sign that it is ready. start() waits for that file or for the process to end; the destructor
 * stops what still runs. On failure start() writes to *why unchecked, so it must not be null.
 */
#include "LocalbaseProcess.h"

#include <QFile>
#include <QTest>

LocalbaseProcess::LocalbaseProcess(QString binary, const QString &folder)
    : m_binary(std::move(binary)), m_dataDir(folder + QStringLiteral("/data")),
      m_infoPath(folder + QStringLiteral("/info.json"))
{
    // PostgreSQL runs as its own user when the tests run as root: it must reach the folder.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeGroup | QFile::ExeOther);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

LocalbaseProcess::~LocalbaseProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The server gets a minute to shut down by itself before it is killed.
        m_process.terminate();
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

bool LocalbaseProcess::start(const QStringList &args, QString *why)
{
    // A file left by an earlier run would count as ready at once.
    QFile::remove(m_infoPath);
    m_process.start(
        m_binary, QStringList { "--data", m_dataDir, "--port", "0", "--info", m_infoPath } + args);
    if (!m_process.waitForStarted(10000)) {
        *why = m_process.errorString();
        return false;
    }
    const bool ready = QTest::qWaitFor(
        [&] { return QFile::exists(m_infoPath) || m_process.state() == QProcess::NotRunning; }, 120000);
    if (!ready || !QFile::exists(m_infoPath)) {
        m_process.waitForFinished(30000);
        *why = QString::fromUtf8(m_process.readAll());
        return false;
    }
    return true;
}
