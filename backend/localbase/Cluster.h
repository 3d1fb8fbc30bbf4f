// The private PostgreSQL cluster inside the data folder: created on first run, started
// socket-only (no TCP port), stopped on exit. Run as the unprivileged "postgres" user when
// localbase itself runs as root, since PostgreSQL refuses to run as root.
#pragma once

#include <QString>
#include <QStringList>

class PgConn;

class Cluster
{
public:
    explicit Cluster(const QString &dataDir);

    QString dataDir() const { return m_dir; }
    QString pgDir() const;
    QString socketDir() const;

    // Stops a server left running by an earlier run on this folder.
    void stopStale();
    // Removes the cluster and the files localbase keeps beside it.
    bool reset(QString *error);
    // initdb when needed, then start. Fails with a readable error.
    bool start(QString *error);
    void stop();
    bool running() const { return m_started; }

private:
    void armWatchdog();
    void disarmWatchdog();
    bool runPg(const QString &program, const QStringList &args, QString *output, int timeoutMs);
    bool prepareOwnership(const QString &path, QString *error);
    bool ensureSetting(const QByteArray &line, QString *error);

    QString m_dir;
    QString m_bin;
    bool m_asRoot = false;
    bool m_started = false;
    int m_watchdogFd = -1; // writing end of the watchdog's pipe
    int m_watchdogPid = -1;
};

// Applies the bootstrap (as the superuser) and the migration folders (as the hosted
// migration role postgres: NNN_name.sql, in file-name order, each once, recorded in
// localbase.migrations keyed by folder name + file name).
namespace Migrations {
// The superuser connection. A cluster made before supabase_admin was its superuser gets
// that role first, through the old superuser postgres (the bootstrap then demotes it).
bool openAdmin(PgConn &db, const QString &socketDir, QString *error);
bool applyBootstrap(PgConn &db, QString *error);
bool applyFolder(PgConn &db, const QString &folder, QStringList *applied, QString *error);
} // namespace Migrations
