// localbase: a local server that speaks the hosted backend's REST, auth and storage
// protocols in front of a private PostgreSQL cluster.
//
//   localbase --data DIR --port N [--listen ADDRESS] [--reset] [--schema DIR]... [--info FILE]
//             [--autoconfirm] [--dev-google [--google-email ADDRESS]] [--redirect-url URL]...
//             [--signin-window SECONDS] [--signin-failures-per-account N]
//             [--signin-failures-per-address N]
//
// --autoconfirm and --dev-google are development aids that make the server unsafe for real
// accounts; both are off unless given, and announced when on.

#include "Cluster.h"
#include "Context.h"
#include "Server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

static int g_signalFd[2] = { -1, -1 };

static void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalFd[1], &c, 1);
}

static bool writeInfo(const QString &path, const Context &ctx)
{
    if (path.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    nlohmann::json info = { { "url", ctx.url.toStdString() }, { "anon_key", ctx.anonKey.toStdString() },
        { "service_key", ctx.serviceKey.toStdString() }, { "jwt_secret", ctx.secret.toStdString() } };
    // QSaveFile writes a temporary file and renames it: readers never see half a file.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(QByteArray::fromStdString(info.dump(2)) + '\n');
    return f.commit();
}

int main(int argc, char **argv)
{
    // Replies of a page of rows are a few hundred kilobytes, made and dropped many times a
    // second on every request thread. Above glibc's default threshold each would be a fresh
    // mapping, zero-filled page by page and unmapped again; from the heap they reuse memory.
    // Buffers of megabytes (a request body near its cap) are mappings of their own all the
    // same, given back whole when dropped; and a heap keeps no more than that much free at its
    // end, so the many smaller buffers one large request went through (its parsed copies,
    // grown step by step) go back too instead of staying with a request thread for good.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("localbase"));
    // The HTTP server class warns of every WebSocket upgrade the server refuses (no key, a
    // wrong path) as if it were a fault of the program: a line a client could write to the
    // log as often as it likes.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver.warning=false"));

    QCommandLineParser cli;
    cli.setApplicationDescription(
        QStringLiteral("Local backend: REST, auth and storage on a private PostgreSQL"));
    cli.addHelpOption();
    cli.addOptions({
        { "data", "Data folder (cluster, keys, files, outbox).", "DIR" },
        { "port", "HTTP port (0 picks a free one).", "N", "0" },
        { "listen", "Address to listen on (default 127.0.0.1, this machine only).", "ADDRESS", "127.0.0.1" },
        { "reset", "Start from an empty cluster." },
        { "schema", "Folder of NNN_name.sql migrations (repeatable).", "DIR" },
        { "info", "Write url and keys as JSON to FILE once ready.", "FILE" },
        { "autoconfirm", "Development only: sign-up does not wait for e-mail confirmation." },
        { "dev-google", "Development only: a local google provider that signs anybody in as any address." },
        { "google-email", "E-mail the local google provider suggests (with --dev-google).", "ADDRESS" },
        { "redirect-url",
            "Auth links may also go back to this URL (repeatable; * and ** as in the hosted allow-list). "
            "Loopback http(s) and the app's own scheme are always allowed.",
            "URL" },
        { "signin-window", "Window in which failed password sign-ins are counted (default 300).", "SECONDS",
            QString::number(AuthSettings().signInWindowSeconds) },
        { "signin-failures-per-account",
            "Failed password sign-ins of one account from one client address within the window before it "
            "must wait there (0: no limit).",
            "N", QString::number(AuthSettings().failedSignInsPerAccount) },
        { "signin-failures-per-address",
            "Failed password sign-ins from one client address within the window before it must wait "
            "(0: no limit).",
            "N", QString::number(AuthSettings().failedSignInsPerAddress) },
    });
    cli.process(app);
    if (!cli.isSet("data")) {
        qCritical("localbase: --data DIR is required");
        return 2;
    }
    bool portOk = false;
    const uint port = cli.value("port").toUInt(&portOk);
    if (!portOk || port > 65535) {
        qCritical("localbase: --port must be a number from 0 to 65535");
        return 2;
    }

    const auto count = [&cli](const char *name, int min, int *out) {
        bool ok = false;
        const int v = cli.value(QLatin1String(name)).toInt(&ok);
        if (!ok || v < min) {
            qCritical("localbase: --%s must be a whole number of at least %d", name, min);
            return false;
        }
        *out = v;
        return true;
    };
    AuthSettings auth;
    auth.redirectUrls = cli.values("redirect-url");
    if (!count("signin-window", 1, &auth.signInWindowSeconds)
        || !count("signin-failures-per-account", 0, &auth.failedSignInsPerAccount)
        || !count("signin-failures-per-address", 0, &auth.failedSignInsPerAddress))
        return 2;

    const QHostAddress listenAddress(cli.value("listen"));
    if (listenAddress.isNull()) {
        qCritical("localbase: --listen must be an IP address");
        return 2;
    }

    Context ctx;
    ctx.dataDir = QDir(cli.value("data")).absolutePath();
    ctx.autoconfirm = cli.isSet("autoconfirm");
    ctx.googleProvider = cli.isSet("dev-google");
    ctx.auth = auth;
    if (cli.isSet("google-email"))
        ctx.googleEmail = cli.value("google-email");
    if (!QDir().mkpath(ctx.dataDir)) {
        qCritical("localbase: cannot create %s", qPrintable(ctx.dataDir));
        return 1;
    }

    // SIGINT/SIGTERM end the event loop, after which the cluster is stopped. Installed before
    // the cluster starts: a signal during start-up is kept and handled once the loop runs,
    // so no postmaster is ever left behind.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd) != 0) {
        qCritical("localbase: socketpair failed");
        return 1;
    }
    QSocketNotifier notifier(g_signalFd[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c;
        [[maybe_unused]] auto n = ::read(g_signalFd[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Cluster cluster(ctx.dataDir);
    QString error;
    const auto fail = [&](const QString &msg) {
        qCritical("localbase: %s", qPrintable(msg));
        ctx.api.close();
        ctx.admin.close();
        ctx.schema.release();
        cluster.stop();
        return 1;
    };
    if (cli.isSet("reset") && !cluster.reset(&error))
        return fail(error);
    if (!cluster.start(&error))
        return fail(error);
    if (!Migrations::openAdmin(ctx.admin, cluster.socketDir(), &error))
        return fail(error);
    // openAdmin sees only this thread's connection: the pool must learn where and as whom the
    // request threads connect, or auth and storage answer "no connection to the database".
    if (!ctx.admin.open(cluster.socketDir(), QStringLiteral("supabase_admin"), &error))
        return fail(error);
    if (!Migrations::applyBootstrap(ctx.admin, &error))
        return fail(error);
    {
        // The schema runs as a hosted project runs it: as postgres, no superuser.
        PgConn migrator;
        if (!migrator.open(cluster.socketDir(), QStringLiteral("postgres"), &error))
            return fail(error);
        for (const QString &folder : cli.values("schema")) {
            QStringList applied;
            if (!Migrations::applyFolder(migrator, folder, &applied, &error))
                return fail(error);
            for (const QString &m : std::as_const(applied))
                qInfo("localbase: applied %s", qPrintable(m));
        }
    }
    if (!ctx.schema.load(ctx.admin, &error))
        return fail(error);
    if (!ctx.api.open(cluster.socketDir(), QStringLiteral("authenticator"), &error))
        return fail(error);
    // the request threads' administrator connections (auth, storage) stop runaway statements
    ctx.admin.setWorkerOptions("-c statement_timeout=" + ctx.settings.adminStatementTimeout);
    if (!ctx.loadOrCreateKeys(&error))
        return fail(error);

    Server server(ctx);
    if (!server.startRealtime(cluster.socketDir(), &error))
        return fail(error);
    const quint16 bound = server.listen(listenAddress, quint16(port));
    if (bound == 0) {
        server.stopRealtime();
        return fail(QStringLiteral("cannot listen on %1:%2").arg(listenAddress.toString()).arg(port));
    }
    const bool anyAddress = listenAddress == QHostAddress::Any || listenAddress == QHostAddress::AnyIPv4
        || listenAddress == QHostAddress::AnyIPv6;
    const QString host = anyAddress || listenAddress.isLoopback()   ? QStringLiteral("127.0.0.1")
        : listenAddress.protocol() == QAbstractSocket::IPv6Protocol ? '[' + listenAddress.toString() + ']'
                                                                    : listenAddress.toString();
    ctx.url = QStringLiteral("http://%1:%2").arg(host).arg(bound);

    const QString infoPath = cli.value("info");
    if (!writeInfo(infoPath, ctx)) {
        server.stopRealtime();
        return fail(QStringLiteral("cannot write %1").arg(infoPath));
    }

    qInfo("localbase: ready at %s (data %s)", qPrintable(ctx.url), qPrintable(ctx.dataDir));
    qInfo("localbase: anon key %s", ctx.anonKey.constData());
    if (!listenAddress.isLoopback())
        qWarning("localbase: listening on %s: other machines can reach this server",
            qPrintable(listenAddress.toString()));
    if (ctx.autoconfirm)
        qWarning("localbase: --autoconfirm is on: e-mail addresses are not verified (development only)");
    if (ctx.googleProvider)
        qWarning("localbase: --dev-google is on: anybody can sign in as any address through the local google "
                 "provider (development only)");
    qInfo("localbase: service key and JWT secret are in %s/keys.json and %s/jwt_secret",
        qPrintable(ctx.dataDir), qPrintable(ctx.dataDir));

    const int rc = app.exec();
    qInfo("localbase: stopping");
    server.disconnect();
    server.stopRealtime(); // its sockets and database connections close before the cluster stops
    ctx.api.close();
    ctx.admin.close();
    ctx.schema.release();
    cluster.stop();
    if (!infoPath.isEmpty())
        QFile::remove(infoPath);
    return rc;
}
