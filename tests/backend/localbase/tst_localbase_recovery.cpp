// localbase when things break under it, each case on a server of its own: killed in the
// middle of writes, it loses none it answered; a database process killed under load costs
// no request beyond those in flight, and no answer carries the database library's words;
// thousands of idle connections do not keep a request out.

#include "FileLimit.h"
#include "LocalbaseProcess.h"
#include "TestHttp.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

constexpr int kBatchRows = 20;

// Words of the database client library's own errors, which no answer may carry.
const QStringList kLibraryWords { QStringLiteral("server closed the connection"),
    QStringLiteral("terminating connection"), QStringLiteral("connection to server"),
    QStringLiteral("could not send data"), QStringLiteral("could not receive data"),
    QStringLiteral("no connection to the server"), QStringLiteral("SSL SYSCALL") };

struct Request
{
    QByteArray method;
    QString path;
    QByteArray body;
    int batch = -1; // the rows' batch, for a write of rows
};

struct Answer
{
    int request = 0; // which request of the generator's
    int status = 0; // 0: no HTTP answer
    QByteArray body;
    int batch = -1;
};

// Requests kept going back to back on several connections at once (one client each), every
// answer kept, until stopped.
class Traffic
{
public:
    Traffic(const LocalbaseInfo &info, int streams, std::function<Request(int n)> next)
        : m_info(info), m_next(std::move(next))
    {
        for (int i = 0; i < streams; ++i)
            m_clients.push_back(std::make_unique<QNetworkAccessManager>());
    }

    void start()
    {
        m_running = true;
        for (auto &client : m_clients)
            send(client.get());
    }
    // No request goes out any more; those under way finish when they finish.
    void stop() { m_running = false; }
    bool idle() const { return m_pending == 0; }
    const QList<Answer> &answers() const { return m_answers; }

private:
    void send(QNetworkAccessManager *client)
    {
        const int n = m_sent++;
        const Request r = m_next(n);
        QUrl url = m_info.url;
        const qsizetype q = r.path.indexOf(u'?');
        url.setPath(q < 0 ? r.path : r.path.left(q));
        url.setQuery(q < 0 ? QString() : r.path.mid(q + 1));
        QNetworkRequest request(url);
        request.setRawHeader("apikey", m_info.anonKey.toUtf8());
        request.setRawHeader("Authorization", "Bearer " + m_info.anonKey.toUtf8());
        request.setRawHeader("Content-Type", "application/json");
        request.setTransferTimeout(30000);
        QNetworkReply *reply = client->sendCustomRequest(request, r.method, r.body);
        ++m_pending;
        QObject::connect(
            reply, &QNetworkReply::finished, &m_alive, [this, reply, client, n, batch = r.batch] {
                --m_pending;
                m_answers.append({ n, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->readAll(), batch });
                reply->deleteLater();
                if (m_running)
                    send(client);
            });
    }

    LocalbaseInfo m_info;
    std::function<Request(int)> m_next;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_clients;
    QList<Answer> m_answers;
    int m_sent = 0;
    int m_pending = 0;
    bool m_running = false;
    QObject m_alive; // last: gone first, so replies aborted with their clients report to nobody
};

// One request per client, all at once; the answers once all came.
QList<Answer> round(const LocalbaseInfo &info, const QList<Request> &requests)
{
    int n = 0;
    Traffic once(info, int(requests.size()), [&requests, &n](int) { return requests.at(n++); });
    once.start();
    once.stop();
    (void)QTest::qWaitFor([&] { return once.idle(); }, 60000); // the caller counts the answers
    return once.answers();
}

QByteArray batchRows(int batch)
{
    QByteArrayList rows;
    for (int i = 0; i < kBatchRows; ++i)
        rows << QByteArray(
            R"({"batch":)" + QByteArray::number(batch) + R"(,"n":)" + QByteArray::number(i) + '}');
    return '[' + rows.join(',') + ']';
}

// The server processes of the cluster serving the API's requests (children of its
// postmaster working as the API's login role).
QList<pid_t> apiBackends(const QString &dataDir)
{
    QFile pidFile(dataDir + QStringLiteral("/pg/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const QByteArray postmaster = pidFile.readLine().trimmed();
    QList<pid_t> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == postmaster && cmdline.readAll().startsWith("postgres: authenticator"))
            out.append(pid);
    }
    return out;
}

} // namespace

class TestLocalbaseRecovery : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalbaseProcess> m_server;
    QString m_schemaDir;

    // A fresh server with the table the cases write.
    void startServer()
    {
        m_server.reset();
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lbr-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_schemaDir = m_dir->path() + QStringLiteral("/schema");
        QVERIFY(QDir().mkpath(m_schemaDir));
        QFile migration(m_schemaDir + QStringLiteral("/001_burst.sql"));
        QVERIFY(migration.open(QIODevice::WriteOnly));
        migration.write(
            "create table public.lr_rows (batch int not null, n int not null, primary key (batch, n));\n"
            "grant select, insert on public.lr_rows to anon;\n"
            "create function public.lr_batches() returns table (batch int, n bigint)\n"
            "language sql stable as $$ select batch, count(*) from public.lr_rows group by batch $$;\n"
            "grant execute on function public.lr_batches() to anon;\n");
        migration.close();
        m_server = std::make_unique<LocalbaseProcess>(QStringLiteral(LOCALBASE_BINARY), m_dir->path());
        QString why;
        QVERIFY2(m_server->start({ "--schema", m_schemaDir }, &why), qPrintable(why));
    }

    LocalbaseInfo info() { return *m_server->info(); }

    // Every answer that is no success is the REST error shape with a plain message, never
    // the library's text; else the first that is not, in *offending.
    static bool failuresArePlain(const QList<Answer> &answers, QString *offending)
    {
        for (const Answer &a : answers) {
            if (a.status >= 200 && a.status < 300)
                continue;
            bool plain = a.status == 503
                && !HttpResult { a.status, {}, a.body, {} }.object().value("message").toString().isEmpty();
            for (const QString &words : kLibraryWords)
                plain = plain && !a.body.contains(words.toUtf8());
            if (!plain) {
                *offending = QStringLiteral("%1 %2").arg(a.status).arg(QString::fromUtf8(a.body));
                return false;
            }
        }
        return true;
    }

    // As many requests at once as the server has request threads and more, reads and writes,
    // and the auth service's database reads: every one must be answered as usual.
    void everyConnectionServes(int *batch)
    {
        QList<Request> requests;
        for (int i = 0; i < 24; ++i) {
            if (i % 3 == 0)
                requests.append({ "POST", QStringLiteral("/rest/v1/lr_rows"), batchRows((*batch)++) });
            else if (i % 3 == 1)
                requests.append({ "GET", QStringLiteral("/rest/v1/lr_rows?select=batch&limit=1"), {} });
            else // an account each: failures of one account would soon be refused (429) unread
                requests.append({ "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                    R"({"email":")" + uniqueName(QStringLiteral("nobody")).toLower().toUtf8()
                        + R"(@recovery.test","password":"not-a-password"})" });
        }
        const QList<Answer> answers = round(info(), requests);
        QCOMPARE(answers.size(), requests.size());
        for (const Answer &a : answers) {
            const int want = requests.at(a.request).path.startsWith(QLatin1String("/auth/")) ? 400
                : requests.at(a.request).method == "POST"                                    ? 201
                                                                                             : 200;
            QVERIFY2(a.status == want,
                qPrintable(
                    QStringLiteral("%1 %2: %3 %4")
                        .arg(QString::fromUtf8(requests.at(a.request).method), requests.at(a.request).path)
                        .arg(a.status)
                        .arg(QString::fromUtf8(a.body))));
        }
    }

    // After a crash the cluster ends every server process of before (`before`), then takes
    // a moment to recover, accepting no connection meanwhile.
    void waitUntilServing(const QList<pid_t> &before)
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            std::none_of(before.cbegin(), before.cend(), [](pid_t pid) { return ::kill(pid, 0) == 0; }),
            60000);
        TestHttp http(info());
        QTRY_VERIFY_WITH_TIMEOUT(
            http.get(QStringLiteral("/rest/v1/lr_rows?select=batch&limit=1")).status == 200, 120000);
    }

private Q_SLOTS:
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_server) {
            m_server->process().waitForReadyRead(1000);
            qWarning("localbase said:\n%s", m_server->process().readAll().constData());
        }
        m_server.reset();
    }

    // Writes answered before a crash are there after it, whatever crashed: a database
    // process killed in the middle of a burst of writes (the cluster restarts every
    // process), then localbase itself killed in the middle of another (a crash alike; its
    // cluster is stopped at once behind it) and started again on the same folder. No batch
    // is there in part either.
    void answeredWritesSurviveCrashes()
    {
        startServer();
        int batch = 0;
        const auto burst = [&batch, this] {
            return std::make_unique<Traffic>(info(), 6, [&batch](int) {
                ++batch;
                return Request { "POST", QStringLiteral("/rest/v1/lr_rows"), batchRows(batch), batch };
            });
        };
        QSet<int> answered;
        const auto keepAnswered = [&answered](const Traffic &writes) {
            for (const Answer &a : writes.answers()) {
                if (a.status == 201)
                    answered.insert(a.batch);
            }
        };
        auto writes = burst();
        writes->start();
        QTRY_VERIFY_WITH_TIMEOUT(writes->answers().size() >= 100, 120000);
        const QList<pid_t> backends = apiBackends(m_server->dataDir());
        QVERIFY(!backends.isEmpty());
        QCOMPARE(::kill(backends.first(), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(writes->answers().size() >= 200, 120000);
        writes->stop();
        QTRY_VERIFY_WITH_TIMEOUT(writes->idle(), 60000);
        keepAnswered(*writes);

        writes = burst();
        writes->start();
        QTRY_VERIFY_WITH_TIMEOUT(writes->answers().size() >= 100, 120000);
        m_server->process().kill();
        QVERIFY(m_server->process().waitForFinished(30000));
        writes->stop();
        keepAnswered(*writes);
        QVERIFY(answered.size() >= 150);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_server->dataDir() + "/pg/postmaster.pid"), 60000);

        QString why;
        QVERIFY2(m_server->start({ "--schema", m_schemaDir }, &why), qPrintable(why));
        TestHttp http(info());
        const HttpResult stored = http.get(QStringLiteral("/rest/v1/rpc/lr_batches"));
        QCOMPARE(stored.status, 200);
        QHash<int, qint64> rows;
        for (const QVariant &row : stored.array())
            rows.insert(row.toMap().value("batch").toInt(), row.toMap().value("n").toLongLong());
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            QVERIFY2(it.value() == kBatchRows,
                qPrintable(QStringLiteral("batch %1 has %2 rows").arg(it.key()).arg(it.value())));
        int lost = 0;
        for (const int b : std::as_const(answered))
            lost += rows.contains(b) ? 0 : 1;
        QVERIFY2(lost == 0,
            qPrintable(QStringLiteral("%1 of %2 answered batches are gone").arg(lost).arg(answered.size())));
    }

    // One database process killed takes every connection of the cluster with it (the
    // cluster restarts them all). Once the cluster is back every request finds a fresh
    // connection; requests caught in the middle, or made while the cluster recovers, fail as
    // the protocol says, in plain words.
    void poolRecoversFromAKilledDatabaseProcess()
    {
        startServer();
        int batch = 0;
        everyConnectionServes(&batch); // every request thread has its connections now
        if (QTest::currentTestFailed())
            return;

        // Quiet server: a kill between requests.
        QList<pid_t> backends = apiBackends(m_server->dataDir());
        QVERIFY(!backends.isEmpty());
        QCOMPARE(::kill(backends.first(), SIGKILL), 0);
        waitUntilServing(backends);
        everyConnectionServes(&batch);
        if (QTest::currentTestFailed())
            return;

        // Busy server: a kill while reads and writes run.
        Traffic load(info(), 12, [&batch](int n) {
            return n % 2 ? Request { "GET", QStringLiteral("/rest/v1/lr_rows?select=batch,n&limit=20"), {} }
                         : Request { "POST", QStringLiteral("/rest/v1/lr_rows"), batchRows(batch++) };
        });
        load.start();
        QTRY_VERIFY_WITH_TIMEOUT(load.answers().size() >= 100, 60000);
        backends = apiBackends(m_server->dataDir());
        QVERIFY(!backends.isEmpty());
        QCOMPARE(::kill(backends.last(), SIGKILL), 0);
        const qsizetype atKill = load.answers().size();
        QTRY_VERIFY_WITH_TIMEOUT(load.answers().size() >= atKill + 200, 60000);
        load.stop();
        QTRY_VERIFY_WITH_TIMEOUT(load.idle(), 60000);
        QString offending;
        QVERIFY2(failuresArePlain(load.answers(), &offending), qPrintable(offending));
        waitUntilServing(backends);
        everyConnectionServes(&batch);
    }

    // Thousands of connections that never send a request: a client with a request still
    // gets in and is answered, and room is made by closing the connections idle longest.
    void idleConnectionsKeepNobodyOut()
    {
        startServer();
        const int wanted = 2000;
        const int count = int(qMin<rlim_t>(wanted, raiseFileLimit() - 200));
        QVERIFY2(count >= 1000, "too few file descriptors for the test");
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < count; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(info().url.host(), quint16(info().url.port()));
            if (i % 100 == 99)
                QTest::qWait(10); // let the server accept what arrived
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(idle.cbegin(), idle.cend(),
                [](const auto &s) { return s->state() != QAbstractSocket::ConnectingState; }),
            60000);

        TestHttp http(info());
        const HttpResult r = http.get(QStringLiteral("/rest/v1/lr_rows?select=batch&limit=1"));
        QVERIFY2(r.status == 200, qPrintable(r.networkError + QString::fromUtf8(r.body)));
        // Room was made by closing the oldest idle ones; the newest are still open.
        QTRY_COMPARE_WITH_TIMEOUT(idle.front()->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseRecovery)
#include "tst_localbase_recovery.moc"
