/*
 * Works out worker counts within fixed bounds and keeps one connection per thread: open() records
 * the connection details under the mutex, and local() reads them on whichever thread first needs a
 * connection.
 */
#include "DbPool.h"

#include "RequestSettings.h"

#include <QThread>

int RequestSettings::workerCount() const
{
    const int n = workers > 0 ? workers : QThread::idealThreadCount();
    return qBound(kMinWorkers, n, kMaxWorkers);
}

int RequestSettings::bulkWorkerCount() const
{
    // With 2 cores and no setting this gives 0, which the bound below raises to 1.
    const int n = bulkWorkers > 0 ? bulkWorkers : QThread::idealThreadCount() - 2;
    return qBound(1, n, kMaxBulkWorkers);
}

bool PooledConn::open(const QString &socketDir, const QString &user, QString *error)
{
    {
        QMutexLocker lock(&m_mutex);
        m_socketDir = socketDir;
        m_user = user;
    }
    if (!m_conn.hasLocalData())
        m_conn.setLocalData(new PgConn);
    // The worker options are not passed here; only connections opened by local() get them.
    return m_conn.localData()->open(socketDir, user, error);
}

void PooledConn::setWorkerOptions(const QByteArray &options)
{
    QMutexLocker lock(&m_mutex);
    m_workerOptions = options;
}

void PooledConn::close()
{
    m_conn.setLocalData(nullptr); // deletes, and so closes, the calling thread's connection
}

PgConn &PooledConn::local()
{
    if (m_conn.hasLocalData())
        return *m_conn.localData();
    auto *conn = new PgConn;
    m_conn.setLocalData(conn);
    QString socketDir, user;
    QByteArray options;
    {
        // Copied under the lock, so that connecting, which may be slow, holds up no other thread.
        QMutexLocker lock(&m_mutex);
        socketDir = m_socketDir;
        user = m_user;
        options = m_workerOptions;
    }
    QString error;
    if (!socketDir.isEmpty() && !conn->open(socketDir, user, &error, options))
        qWarning("localbase: a request thread cannot connect as %s: %s", qPrintable(user), qPrintable(error));
    return *conn;
}
