// A gym's rows through the backend client's paged read (the gym load's reader: pages by key,
// each decoded into rows on a worker while the next downloads) against a bare
// QNetworkAccessManager fetch of the same pages (bytes only, nothing decoded), in one run.
// For the before/after picture it also reads the pages the old way: one page at a time, each
// decoded on the main thread through QueryBuilder::execute().
//   bench_supabase_load URL ANON_KEY EMAIL PASSWORD GYM [REPETITIONS [PATHS]]
// (PATHS: which of bare, client and sequential to time, comma-separated; all by default. One
// path alone is what a profiler should watch.)
// reads the gym's `members` and `payments` as its signed-in owner, the way the gym
// load does (bench/run-all seeds such gyms and runs this with the official JavaScript
// client's figure beside it: supabase/load.mjs). Prints one "name value" line per figure:
//   bare_ms client_ms client_per_bare sequential_ms stall_ms stall_cpu_ms pages rows bytes
// (client_per_bare: the median of the client's time over the bare fetch's, each pair run back
// to back; stall_cpu_ms: the main thread's own CPU time within the longest stall, the rest of
// that stall is time the machine gave the thread no core).
#include "common/BenchWait.h"
#include "common/StallMeter.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/rest/PagedRead.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <cstdio>

using namespace Supabase;

namespace {

using Bench::wait;

constexpr qint64 kPageSize = 1000;
const QStringList kTables { QStringLiteral("members"), QStringLiteral("payments") };

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QCoreApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: bench_supabase_load URL ANON_KEY EMAIL PASSWORD GYM [REPETITIONS]\n");
        return 2;
    }
    const QString gym = QString::fromLocal8Bit(argv[5]);
    const int reps = argc > 6 ? std::max(1, atoi(argv[6])) : 7;
    const QStringList paths
        = (argc > 7 ? QString::fromLocal8Bit(argv[7]) : QStringLiteral("bare,client,sequential"))
              .split(QLatin1Char(','));

    SupabaseSettings settings;
    settings.baseUrl = QUrl(QString::fromLocal8Bit(argv[1]));
    settings.anonKey = QString::fromLocal8Bit(argv[2]);
    settings.autoRefreshToken = false;
    settings.timeoutMs = 300000;
    SupabaseClient client(settings);
    try {
        wait(client.auth().signInWithPassword(
            QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sign-in failed: %s\n", e.what());
        return 1;
    }
    const QByteArray token = client.auth().currentSession()->accessToken.toUtf8();
    const auto query = [&](const QString &table) {
        return client.from(table).select(QStringLiteral("*")).eq(QStringLiteral("gymId"), gym);
    };
    // One page of the gym load: the rows after `after` in id order.
    const auto pageQuery = [&](const QString &table, const std::optional<QString> &after) {
        QueryBuilder q = query(table);
        if (after)
            q.gt(QStringLiteral("id"), *after);
        q.order(QStringLiteral("id")).limit(kPageSize);
        return q;
    };
    const auto authorized = [&](HttpRequest r) {
        r.setHeader("apikey", settings.anonKey.toUtf8());
        r.setHeader("Authorization", "Bearer " + token);
        return r;
    };

    // The pages the gym load asks for, found once: every page after the first starts after
    // the previous page's last id.
    QList<HttpRequest> pages;
    qint64 rowsTotal = 0;
    for (const QString &table : kTables) {
        std::optional<QString> after;
        for (;;) {
            pages.append(authorized(pageQuery(table, after).request()));
            const HttpResponse r = wait(client.send(pages.constLast()));
            if (r.status >= 400) {
                std::fprintf(stderr, "page read failed: %d %s\n", r.status, r.body.constData());
                return 1;
            }
            const QList<Row> rows = Json::parseRows(r.body);
            rowsTotal += rows.size();
            if (rows.size() < kPageSize)
                break;
            after = rows.constLast().value(QStringLiteral("id")).toString();
        }
    }

    QNetworkAccessManager bare;
    auto fetchBare = [&]() -> qint64 {
        qint64 bytes = 0;
        for (const HttpRequest &p : std::as_const(pages)) {
            QNetworkRequest r(p.url);
            for (const auto &[n, v] : p.headers)
                r.setRawHeader(n, v);
            QNetworkReply *reply = bare.get(r);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            bytes += reply->readAll().size();
            reply->deleteLater();
        }
        return bytes;
    };
    // The event-loop stall is measured on runs of its own: the meter's zero-interval timer
    // keeps this thread busy, a core the timed runs would otherwise share with the decoding
    // and the server.
    Bench::StallMeter stalls;
    double longestStall = 0;
    double longestStallCpu = 0;
    // The rows read live until the meter stops and the time is taken: freeing them is the
    // caller's business (the store keeps them), not the read's.
    QList<RowList> kept;
    // Lets the rows of the last read go, with what still holds some of them (the finished
    // futures of its last pages, deleted later): otherwise their freeing lands in the next
    // timed or metered read.
    const auto release = [&] {
        kept.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto fetchClient = [&](bool metered) -> qint64 {
        qint64 rows = 0;
        if (metered)
            stalls.start();
        for (const QString &table : kTables) {
            kept.append(wait(readAllPages(&client, query(table), { QStringLiteral("id") }, kPageSize)));
            rows += kept.constLast().size();
        }
        if (!metered)
            return rows;
        if (const double ms = stalls.stop(); ms > longestStall) {
            longestStall = ms;
            longestStallCpu = stalls.longestCpuMs();
        }
        return rows;
    };
    // The old way: one page after the other, each decoded on this thread.
    auto fetchSequential = [&]() -> qint64 {
        qint64 rows = 0;
        for (const QString &table : kTables) {
            std::optional<QString> after;
            for (;;) {
                const RowList page = wait(pageQuery(table, after).execute()).rows();
                rows += page.size();
                if (page.size() < kPageSize)
                    break;
                after = page.constLast().value(QStringLiteral("id")).toString();
            }
        }
        return rows;
    };

    // Warm every path that is timed (connections, server caches).
    if (paths.contains(QStringLiteral("bare")))
        fetchBare();
    if (paths.contains(QStringLiteral("client")))
        fetchClient(false);
    release();
    if (paths.contains(QStringLiteral("sequential")))
        fetchSequential();
    QList<double> bareMs, clientMs, sequentialMs, clientPerBare;
    qint64 bytes = 0;
    const auto timed = [](auto &&run) {
        QElapsedTimer t;
        t.start();
        run();
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (int rep = 0; rep < reps; ++rep) {
        // The bare fetch and the client run back to back, first one then the other, and their
        // ratio is taken per pair: this machine's speed drifts by a fifth over a minute, and
        // a pair shares its moment where medians of separate runs need not.
        double bare = 0, client = 0;
        const auto runBare = [&] {
            if (paths.contains(QStringLiteral("bare")))
                bare = timed([&] { bytes = fetchBare(); });
        };
        const auto runClient = [&] {
            if (!paths.contains(QStringLiteral("client")))
                return;
            client = timed([&] {
                if (fetchClient(false) != rowsTotal)
                    std::fprintf(stderr, "the client read a different number of rows\n");
            });
            release();
        };
        if (rep % 2 == 0) {
            runBare();
            runClient();
        } else {
            runClient();
            runBare();
        }
        if (bare > 0)
            bareMs.append(bare);
        if (client > 0)
            clientMs.append(client);
        if (bare > 0 && client > 0)
            clientPerBare.append(client / bare);
        if (paths.contains(QStringLiteral("sequential")))
            sequentialMs.append(timed([&] { fetchSequential(); }));
    }
    if (paths.contains(QStringLiteral("client"))) {
        for (int rep = 0; rep < reps; ++rep) {
            fetchClient(true);
            release();
        }
    }
    std::printf("bare_ms %.1f\nclient_ms %.1f\nclient_per_bare %.3f\nsequential_ms %.1f\nstall_ms %.1f\n"
                "stall_cpu_ms %.1f\npages %lld\nrows %lld\nbytes %lld\n",
        median(bareMs), median(clientMs), median(clientPerBare), median(sequentialMs), longestStall,
        longestStallCpu, qlonglong(pages.size()), qlonglong(rowsTotal), qlonglong(bytes));
    return 0;
}
