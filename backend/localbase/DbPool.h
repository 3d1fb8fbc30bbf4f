// Database connections per request thread. Requests run on several threads at once; each
// thread uses connections of its own, opened on first use with the same role and kept for
// the thread's life; one found broken before a statement (its server process gone) is
// replaced then (PgConn::ensureOpen). The services keep writing `ctx.api.exec(...)`: the
// call goes to the calling thread's connection.
#pragma once

#include "Db.h"

#include <QMutex>
#include <QThreadStorage>

class PooledConn
{
public:
    PooledConn() = default;
    PooledConn(const PooledConn &) = delete;
    PooledConn &operator=(const PooledConn &) = delete;

    // Where and as whom every thread's connection connects; opens the calling thread's.
    bool open(const QString &socketDir, const QString &user, QString *error);
    // Session settings of the connections request threads open ("-c name=value ...").
    void setWorkerOptions(const QByteArray &options);
    // Closes the calling thread's connection (a later use opens it again); request threads
    // close theirs when they end.
    void close();

    // The calling thread's connection, opened now when needed.
    PgConn &local();
    operator PgConn &() { return local(); }

    bool isOpen() { return local().isOpen(); }
    bool inTransaction() { return local().inTransaction(); }
    PgResult exec(const QByteArray &sql) { return local().exec(sql); }
    PgResult exec(const QByteArray &sql, const QList<QByteArray> &params)
    {
        return local().exec(sql, params);
    }
    QList<PgResult> pipeline(const QList<QPair<QByteArray, QList<QByteArray>>> &statements)
    {
        return local().pipeline(statements);
    }

private:
    mutable QMutex m_mutex;
    QString m_socketDir, m_user;
    QByteArray m_workerOptions;
    QThreadStorage<PgConn *> m_conn;
};
