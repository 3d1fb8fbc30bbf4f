#include "Cluster.h"

#include "Db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

Cluster::Cluster(const QString &dataDir) : m_dir(QDir(dataDir).absolutePath())
{
    m_bin = qEnvironmentVariable("LOCALBASE_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin"));
    m_asRoot = ::geteuid() == 0;
}

QString Cluster::pgDir() const
{
    return m_dir + QStringLiteral("/pg");
}
QString Cluster::socketDir() const
{
    return m_dir + QStringLiteral("/run");
}

bool Cluster::runPg(const QString &program, const QStringList &args, QString *output, int timeoutMs)
{
    QProcess p;
    const QString exe = m_bin + '/' + program;
    // A page of rows leaves the server as one JSON text of a few hundred kilobytes, built
    // and copied several times per request. With glibc's defaults each of those buffers is
    // a fresh mapping, zero-filled page by page and unmapped again, which cost the backends
    // more than building the JSON; kept on the heap they reuse their memory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("GLIBC_TUNABLES")))
        env.insert(QStringLiteral("GLIBC_TUNABLES"),
            QStringLiteral("glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864"));
    p.setProcessEnvironment(env);
    if (m_asRoot)
        p.start(QStringLiteral("runuser"), QStringList { "-u", "postgres", "--", exe } + args);
    else
        p.start(exe, args);
    // pg_ctl leaves the postmaster running with our output handles: send its output to
    // the log file, never to a pipe we would wait on.
    if (!p.waitForStarted(10000)) {
        if (output)
            *output = QStringLiteral("cannot run %1: %2").arg(exe, p.errorString());
        return false;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (output)
            *output = QStringLiteral("%1 did not finish in time").arg(program);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Cluster::prepareOwnership(const QString &path, QString *error)
{
    if (!m_asRoot)
        return true;
    QProcess p;
    p.start(QStringLiteral("chown"), { QStringLiteral("postgres:postgres"), path });
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        *error = QStringLiteral("cannot hand %1 to the postgres user").arg(path);
        return false;
    }
    return true;
}

void Cluster::stopStale()
{
    if (!QFile::exists(pgDir() + QStringLiteral("/postmaster.pid")))
        return;
    QString out;
    if (runPg(QStringLiteral("pg_ctl"), { "-D", pgDir(), "status" }, &out, 10000)) {
        qInfo("localbase: stopping a PostgreSQL server left from an earlier run");
        runPg(
            QStringLiteral("pg_ctl"), { "-D", pgDir(), "-m", "fast", "-w", "-t", "60", "stop" }, &out, 70000);
    }
}

bool Cluster::reset(QString *error)
{
    stopStale();
    for (const char *sub : { "pg", "run", "objects", "storage", "outbox" }) {
        QDir d(m_dir + '/' + QLatin1String(sub));
        if (d.exists() && !d.removeRecursively()) {
            *error = QStringLiteral("cannot remove %1").arg(d.path());
            return false;
        }
    }
    for (const char *f : { "keys.json", "jwt_secret", "postgres.log" })
        QFile::remove(m_dir + '/' + QLatin1String(f));
    return true;
}

bool Cluster::start(QString *error)
{
    // pg_ctl passes the data folder through a shell in double quotes.
    static const QRegularExpression unsafe(QStringLiteral("[\"$`\\\\\\n']"));
    if (m_dir.contains(unsafe)) {
        *error = QStringLiteral("the data folder path must not contain quotes, '$', '`' or '\\'");
        return false;
    }
    if (socketDir().toUtf8().size() > 90) {
        *error = QStringLiteral("the data folder path is too long for a PostgreSQL socket (%1)").arg(m_dir);
        return false;
    }
    if (!QDir().mkpath(m_dir) || !QDir().mkpath(socketDir())) {
        *error = QStringLiteral("cannot create %1").arg(m_dir);
        return false;
    }
    if (!QFileInfo::exists(m_bin + QStringLiteral("/initdb"))) {
        *error = QStringLiteral("PostgreSQL 15 programs not found in %1 (install postgresql-15)").arg(m_bin);
        return false;
    }
    if (m_asRoot) {
        // the postgres user must be able to reach its folders inside the data folder
        QFile::setPermissions(m_dir, QFile::permissions(m_dir) | QFile::ExeGroup | QFile::ExeOther);
    }
    if (m_asRoot) {
        QProcess probe;
        probe.start(QStringLiteral("runuser"), { "-u", "postgres", "--", "test", "-x", m_dir });
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
            *error = QStringLiteral(
                "the postgres user cannot reach %1: every folder above it must be searchable "
                "by other users (chmod o+x)")
                         .arg(m_dir);
            return false;
        }
    }
    if (!prepareOwnership(socketDir(), error))
        return false;
    QFile::setPermissions(socketDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    stopStale();

    QString out;
    if (!QFile::exists(pgDir() + QStringLiteral("/PG_VERSION"))) {
        QDir().mkpath(pgDir());
        if (!prepareOwnership(pgDir(), error))
            return false;
        if (!runPg(QStringLiteral("initdb"),
                { "-D", pgDir(), "-U", "supabase_admin", "--auth=trust", "-E", "UTF8", "--locale=C.UTF-8",
                    "--no-sync" },
                &out, 120000)) {
            *error = QStringLiteral("initdb failed: %1").arg(out);
            return false;
        }
        QString conf = QStringLiteral("\n# localbase: socket only, inside the data folder\n"
                                      "listen_addresses = ''\n"
                                      "unix_socket_directories = '%1'\n"
                                      "unix_socket_permissions = 0700\n"
                                      "wal_level = logical\n"
                                      "timezone = 'UTC'\n"
                                      "max_connections = 50\n"
                                      "jit = off\n"
                                      "logging_collector = on\n"
                                      "log_directory = 'log'\n");
        QString sock = socketDir();
        sock.replace('\'', QStringLiteral("''"));
        conf = conf.arg(sock);
        // The file belongs to the postgres user; root may still append to it.
        QFile f(pgDir() + QStringLiteral("/postgresql.conf"));
        if (!f.open(QIODevice::Append) || f.write(conf.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write %1").arg(f.fileName());
            return false;
        }
    }
    if (!ensureSetting(QByteArrayLiteral("jit = off"), error))
        return false;
    // A write is answered only once it is on disk: a commit waits for its WAL to be flushed,
    // so whatever ends the cluster (localbase killed and the cluster stopped at once, a
    // server process crashing, the machine failing) loses no write a client was told of.
    // Folders made before this were set to commit without waiting; the later line wins.
    if (!ensureSetting(QByteArrayLiteral("synchronous_commit = on"), error))
        return false;
    if (!runPg(QStringLiteral("pg_ctl"), { "-D", pgDir(), "-w", "-t", "60", "start" }, &out, 70000)) {
        *error = QStringLiteral("PostgreSQL did not start: %1 (see %2/log)").arg(out, pgDir());
        return false;
    }
    m_started = true;
    armWatchdog();
    return true;
}

// Settings added after a data folder was made: appended to its configuration once.
bool Cluster::ensureSetting(const QByteArray &line, QString *error)
{
    QFile f(pgDir() + QStringLiteral("/postgresql.conf"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(f.fileName());
        return false;
    }
    if (f.readAll().split('\n').contains(line))
        return true;
    f.close();
    if (!f.open(QIODevice::Append) || f.write("\n# localbase\n" + line + '\n') < 0) {
        *error = QStringLiteral("cannot write %1").arg(f.fileName());
        return false;
    }
    return true;
}

// A small child process that outlives a crash of localbase: it waits on a pipe whose
// writing end only localbase holds. When that end closes without the "stopping normally"
// byte (localbase died, even by SIGKILL or a stack overflow), it stops the cluster at once,
// so no postmaster is ever left orphaned.
void Cluster::armWatchdog()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        qWarning("localbase: no watchdog for the cluster (pipe failed)");
        return;
    }
    // Everything the child needs is built before fork: after it, only async-signal-safe calls.
    const std::string exe = QString(m_bin + QStringLiteral("/pg_ctl")).toStdString();
    const std::string data = pgDir().toStdString();
    std::vector<std::string> args;
    if (m_asRoot)
        args = { "runuser", "-u", "postgres", "--", exe };
    else
        args = { exe };
    for (const char *a : { "-D", data.c_str(), "-m", "immediate", "-w", "-t", "60", "stop" })
        args.emplace_back(a);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool viaPath = m_asRoot;

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        qWarning("localbase: no watchdog for the cluster (fork failed)");
        return;
    }
    if (pid == 0) {
        ::close(fds[1]);
        // Holds none of localbase's output pipes (a reader waiting for their end would hang).
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, nullptr);
        sigaction(SIGTERM, &ignore, nullptr);
        sigaction(SIGHUP, &ignore, nullptr);
        char c = 0;
        ssize_t n;
        do {
            n = ::read(fds[0], &c, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1 && c == 'q')
            ::_exit(0);
        if (viaPath)
            ::execvp(argv[0], argv.data());
        else
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    m_watchdogPid = pid;
    m_watchdogFd = fds[1];
}

void Cluster::disarmWatchdog()
{
    if (m_watchdogFd < 0)
        return;
    const char q = 'q';
    [[maybe_unused]] auto n = ::write(m_watchdogFd, &q, 1);
    ::close(m_watchdogFd);
    m_watchdogFd = -1;
    ::waitpid(m_watchdogPid, nullptr, 0);
    m_watchdogPid = -1;
}

void Cluster::stop()
{
    disarmWatchdog();
    if (!m_started)
        return;
    QString out;
    if (!runPg(
            QStringLiteral("pg_ctl"), { "-D", pgDir(), "-m", "fast", "-w", "-t", "60", "stop" }, &out, 70000))
        qWarning("localbase: stopping PostgreSQL failed: %s", qPrintable(out));
    m_started = false;
}

namespace Migrations {

bool openAdmin(PgConn &db, const QString &socketDir, QString *error)
{
    if (db.open(socketDir, QStringLiteral("supabase_admin"), error))
        return true;
    PgConn old;
    QString oldError;
    if (!old.open(socketDir, QStringLiteral("postgres"), &oldError))
        return false; // keep the first error: the cluster has neither role
    PgResult su = old.exec("SELECT rolsuper FROM pg_roles WHERE rolname = current_user");
    if (!su.ok() || su.rows() == 0 || su.value(0, 0) != "t")
        return false;
    PgResult r
        = old.exec("CREATE ROLE supabase_admin SUPERUSER LOGIN CREATEDB CREATEROLE REPLICATION BYPASSRLS");
    if (!r.ok()) {
        *error = QStringLiteral("cannot create the superuser supabase_admin: %1")
                     .arg(QString::fromUtf8(r.message()));
        return false;
    }
    old.close();
    return db.open(socketDir, QStringLiteral("supabase_admin"), error);
}

bool applyBootstrap(PgConn &db, QString *error)
{
    QFile f(QStringLiteral(":/localbase/bootstrap.sql"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("bootstrap.sql missing from the program's resources");
        return false;
    }
    const QByteArray sql = "SET client_min_messages = warning;\nBEGIN;\n" + f.readAll() + "\nCOMMIT;";
    PgResult r = db.exec(sql);
    if (!r.ok()) {
        db.exec("ROLLBACK");
        *error = QStringLiteral("bootstrap failed: %1").arg(QString::fromUtf8(r.message()));
        return false;
    }
    return true;
}

bool applyFolder(PgConn &db, const QString &folder, QStringList *applied, QString *error)
{
    QDir dir(folder);
    if (!dir.exists())
        return true; // an absent schema folder is simply empty
    const QString key = QFileInfo(dir.absolutePath()).fileName();
    static const QRegularExpression pattern(QStringLiteral("^\\d+_.*\\.sql$"));
    QStringList files = dir.entryList({ QStringLiteral("*.sql") }, QDir::Files, QDir::Name);
    files.sort();
    for (const QString &file : std::as_const(files)) {
        if (!pattern.match(file).hasMatch())
            continue;
        PgResult seen = db.exec("SELECT 1 FROM localbase.migrations WHERE folder = $1 AND file = $2",
            { key.toUtf8(), file.toUtf8() });
        if (!seen.ok()) {
            *error = QString::fromUtf8(seen.message());
            return false;
        }
        if (seen.rows() > 0)
            continue;
        QFile f(dir.filePath(file));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(f.fileName());
            return false;
        }
        // One transaction per file, recorded in the same transaction: a failing migration
        // leaves nothing half-applied and is tried again on the next start.
        db.exec("SET client_min_messages = warning");
        PgTransaction tx(db, false);
        PgResult r = db.exec(f.readAll());
        if (r.ok())
            r = db.exec("INSERT INTO localbase.migrations (folder, file) VALUES ($1, $2)",
                { key.toUtf8(), file.toUtf8() });
        if (r.ok())
            r = tx.commit();
        if (!r.ok()) {
            *error
                = QStringLiteral("migration %1/%2 failed: %3").arg(key, file, QString::fromUtf8(r.message()));
            return false;
        }
        if (applied)
            applied->append(key + '/' + file);
    }
    return true;
}

} // namespace Migrations
