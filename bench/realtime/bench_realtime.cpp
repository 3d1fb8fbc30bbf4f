// Realtime latency on loopback: from a REST insert by one client to the change at another
// client's listener (onPostgresChanges) and at its row stream. Run through run.sh, which
// starts a throwaway localbase; usage: bench_realtime INFO_JSON [COUNT]
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "supabase/realtime/SupabaseRealtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Supabase;

namespace {

// Times two delivery paths one after the other, with one client writing rows and a second one
// receiving them. Each path has a driver that inserts a row, waits until the receiving callback
// hands that row's id back through seen(), and only then inserts the next. The row stream is
// measured first, and its completion callback opens the bare listener, whose own completion ends
// the event loop. Everything runs from callbacks on that one loop.
struct Run
{
    QString name;
    std::vector<double> ms;
};

void report(const Run &run)
{
    std::vector<double> v = run.ms;
    if (v.empty()) {
        std::printf("%s: no samples\n", qPrintable(run.name));
        return;
    }
    std::sort(v.begin(), v.end());
    // Picks the sample at rank q without interpolating: with 300 samples, 0.5 reads v[150] and
    // 0.95 reads v[285]. The min keeps the index inside the vector.
    const auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-40s n=%zu  median %.2f ms  p95 %.2f ms  max %.2f ms\n", qPrintable(run.name), v.size(),
        at(0.5), at(0.95), v.back());
}

// Inserts rows one after the other; each insert starts when the previous one was seen.
class Driver : public QObject
{
public:
    Driver(SupabaseClient *writer, QString gym, int count, std::function<void()> done)
        : m_writer(writer), m_gym(std::move(gym)), m_count(count), m_done(std::move(done))
    { }
    void start() { next(); }
    void seen(qint64 id)
    {
        // Late reports of earlier rows and repeats of the current one are dropped, so a row gives
        // at most one sample and triggers one further insert.
        if (id != m_current || m_seen)
            return;
        m_seen = true;
        // Ids 1 to 10 warm up the path unrecorded, so a count of 300 makes 310 inserts and 300
        // samples.
        if (m_current > kWarmup)
            run.ms.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        // Going through the timer lets the receiving callback return first. This matters at the
        // end, when m_done destroys the stream that made the call. The pause is not measured,
        // since next() restarts the clock.
        QTimer::singleShot(2, this, [this] { next(); });
    }
    Run run;

private:
    static constexpr int kWarmup = 10;
    void next()
    {
        if (m_current >= m_count + kWarmup) {
            m_done();
            return;
        }
        ++m_current;
        m_seen = false;
        m_clock.start();
        QueryBuilder q = m_writer->from("bench_rt");
        q.insert(QVariantMap {
            { "gymId", m_gym }, { "id", m_current }, { "name", QStringLiteral("row %1").arg(m_current) } });
        // The query is a parameter, not a capture, so it lives in the coroutine's frame after this
        // temporary lambda is gone. Nothing waits for the REST answer: the sample ends when the
        // row is seen.
        [](QueryBuilder q) -> QCoro::Task<> {
            try {
                co_await q.execute();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "insert failed: %s\n", e.what());
            }
        }(q);
    }
    SupabaseClient *m_writer;
    QString m_gym;
    int m_count;
    std::function<void()> m_done;
    qint64 m_current = 0;
    bool m_seen = false;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("karvello.supabase*=false\nsupabase.realtime*=false"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_realtime INFO_JSON [COUNT]\n");
        return 2;
    }
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::ReadOnly))
        return 2;
    const QVariantMap info = Json::parseObject(f.readAll());
    const int count = argc > 2 ? std::atoi(argv[2]) : 300;
    const SupabaseSettings settings { QUrl(info.value("url").toString()), info.value("anon_key").toString() };
    SupabaseClient writer(settings);
    SupabaseClient reader(settings);
    RealtimeClient *realtime = createRealtimeClient(&reader);
    // Gives each run and each path its own gym id, so the filters below match only that path's
    // rows.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());

    // 1. A bare listener.
    Driver listen(&writer, QString("L" + stamp), count, [&] {
        listen.run.name = QStringLiteral("REST insert -> postgres_changes event");
        report(listen.run);
        QCoreApplication::quit();
    });
    RealtimeSubscription sub;
    // 2. A row stream, then 1.
    std::unique_ptr<RowStream> stream;
    Driver streamed(&writer, QString("S" + stamp), count, [&] {
        streamed.run.name = QStringLiteral("REST insert -> row stream list");
        report(streamed.run);
        stream.reset();
        sub = realtime->channel("bench-listen")
                  .onPostgresChanges(
                      ChangeEvent::Insert, "public", "bench_rt", "gymId=eq.L" + stamp,
                      [&](const PostgresChange &c) { listen.seen(c.record.value("id").toLongLong()); },
                      [&](ChannelStatus s, const QString &) {
                          if (s == ChannelStatus::Subscribed)
                              listen.start();
                      });
    });
    bool started = false;
    stream = realtime->stream("bench_rt", { "gymId", "id" }, EqFilter { "gymId", QString("S" + stamp) },
        [&](const QVariantList &rows) {
            // The first list only shows that the stream is delivering, so it starts the inserts
            // and is not a sample.
            if (!started) {
                started = true;
                streamed.start();
                return;
            }
            if (!rows.isEmpty())
                streamed.seen(rows.last().toMap().value("id").toLongLong());
        });
    // Ends a run that stalls, for example when a failed insert leaves no row to be seen, with exit
    // code 1.
    QTimer::singleShot(600000, &app, [] {
        std::fprintf(stderr, "timed out\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}
