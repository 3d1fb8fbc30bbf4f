// Loading a whole gym into the application's store: the five tables, the settings rows,
// the seven listeners' first lists, the dashboard statistics and today's counters.
// Run through run.sh, which starts a throwaway localbase with the real schema:
//   bench_store_load seed INFO_JSON MEMBERS INVOICES   -> prints "EMAIL PASSWORD GYM"
//   bench_store_load load INFO_JSON EMAIL PASSWORD GYM -> wall times and peak memory
//   bench_store_load pay INFO_JSON EMAIL PASSWORD GYM [N] -> the desk's payment path: the gym
//       loaded as the desk has it, then N payments (default 41) on its due invoices, each
//       through AppStore::recordPayment from the call until the store holds the stored invoice
//       (the payment and its activity-log row stored); median and 90th percentile.
//       BENCH_PAY_NO_LISTENERS=1 stops the store's listeners first, to tell their share.
// Seeding and loading run in separate processes, so the peak memory is the load's own.
#include "common/BenchWait.h"
#include "common/ProcMemory.h"
#include "common/StallMeter.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Supabase;

namespace {

using Bench::wait;

void waitVoid(QCoro::Task<> task)
{
    wait([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

using Bench::procKb;

std::unique_ptr<SupabaseClient> clientFor(const QString &infoPath)
{
    QFile f(infoPath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the info file");
    const QVariantMap info = Json::parseObject(f.readAll());
    SupabaseSettings settings;
    settings.baseUrl = QUrl(info.value("url").toString());
    settings.anonKey = info.value("anon_key").toString();
    settings.timeoutMs = 300000;
    return std::make_unique<SupabaseClient>(settings);
}

// CPU time of the calling thread, in microseconds.
double threadCpuUs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString iso(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int seed(const QString &infoPath, int members, int invoices)
{
    auto client = clientFor(infoPath);
    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString email = QStringLiteral("bench-%1@store.bench").arg(run);
    const QString password = QStringLiteral("Bench-") + run;
    wait(client->auth().signUp(email, password));
    wait(client->auth().signInWithPassword(email, password));
    const QString uid = client->auth().currentUser()->id;
    const QString gym = QStringLiteral("GYM") + run.right(9);
    wait(client->from("gyms")
             .insert(QVariantMap { { "gymId", gym }, { "name", "Bench Gym" }, { "ownerUid", uid } })
             .execute());
    wait(client->from("settings")
             .upsert(QVariantMap { { "gymId", gym }, { "id", "app" }, { "gstEnabled", true },
                 { "gstRate", 18.0 }, { "enrollmentFee", qint64(500) } })
             .execute());

    const QDateTime now = QDateTime::currentDateTime();
    QVariantList batch;
    const auto flush = [&](const char *table) {
        if (batch.isEmpty())
            return;
        wait(client->from(QString::fromLatin1(table)).insert(batch).execute());
        batch.clear();
    };
    for (int i = 0; i < members; ++i) {
        const QDateTime start = now.addDays(-(i % 400));
        const QString name = QStringLiteral("Member %1 Kumar").arg(i);
        batch << QVariantMap { { "gymId", gym }, { "id", QString::number(i + 1) }, { "name", name },
            { "nameLower", name.toLower() }, { "idStr", QString::number(i + 1) },
            { "plan", i % 3 ? "Gold" : "Silver" }, { "vip", i % 97 == 0 }, { "blocked", i % 53 == 0 },
            { "markedOut", i % 61 == 0 }, { "startDate", iso(start) },
            { "endDate", iso(start.addDays(30 * (1 + i % 6))) }, { "createdAt", iso(start) },
            { "updatedAt", iso(start) }, { "batch", "Morning" } };
        if (batch.size() == 1000)
            flush("members");
    }
    flush("members");
    for (int i = 0; i < invoices; ++i) {
        const int member = i % members;
        const QDateTime date = now.addDays(-(i % 700));
        const bool due = i % 11 == 0;
        batch << QVariantMap { { "id",
                                   QString(run + QString::number(i).rightJustified(6, QLatin1Char('0'))) },
            { "gymId", gym }, { "invoiceNo", qint64(i + 1) }, { "memberId", QString::number(member + 1) },
            { "memberName", QStringLiteral("Member %1 Kumar").arg(member) },
            { "type", i < members ? "Admission" : (due ? "Due" : "Renewal") },
            { "oldType", due ? "Renewal" : "" }, { "date", iso(date) }, { "startDate", iso(date) },
            { "endDate", iso(date.addDays(30)) }, { "plan", "Gold" }, { "price", qint64(1000) },
            { "subtotal", 1000.0 }, { "gstEnabled", true }, { "gstRate", 18.0 }, { "gstAmount", 180.0 },
            { "total", 1180.0 }, { "paid", due ? 500.0 : 1180.0 }, { "paymentMode", "Cash" },
            { "paymentsHistory",
                QVariantList { QVariantMap {
                    { "amount", due ? 500.0 : 1180.0 }, { "mode", "Cash" }, { "time", iso(date) } } } },
            { "updatedAt", iso(date) } };
        if (batch.size() == 2000)
            flush("payments");
    }
    flush("payments");
    std::printf("%s %s %s\n", qPrintable(email), qPrintable(password), qPrintable(gym));
    return 0;
}

int load(const QString &infoPath, const QString &email, const QString &password, const QString &gym)
{
    auto client = clientFor(infoPath);
    wait(client->auth().signInWithPassword(email, password));
    const long rssBefore = procKb("VmRSS:");

    AppStore store(client.get());
    Bench::StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    waitVoid(store.initForGymSupabase(gym));
    const double loadMs = double(clock.nsecsElapsed()) / 1e6;
    const long peakAfterLoad = procKb("VmHWM:");
    if (!store.lastSyncAt) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }

    // The listeners read their tables once more when they start; wait until every one of
    // them delivered its first list.
    const auto live = [&] {
        for (const auto *s :
            { &store.membersSubscription, &store.paymentsSubscription, &store.categoriesSubscription,
                &store.enquiriesSubscription, &store.settingsSubscription, &store.batchesSubscription,
                &store.invoiceStatsSubscription, &store.expiryStatsSubscription }) {
            if (!*s || (*s)->phase() != StreamPhase::Live)
                return false;
        }
        return true;
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (live() || clock.elapsed() > 600000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const double liveMs = double(clock.nsecsElapsed()) / 1e6;
    const double longestStallMs = stalls.stop();
    const double longestStallCpuMs = stalls.longestCpuMs();
    const qint64 longestStallEnd = stalls.longestEndMonotonicNs();

    const long rssLive = procKb("VmRSS:");
    if (!live()) {
        std::fprintf(stderr, "the listeners did not go live\n");
        return 1;
    }

    // One remote row change: another desk changes one invoice. The clock runs from just
    // before the other desk's write to this desk's store announcing the row with its new
    // value; the CPU figure is this desk's main thread from the write's answer on (the
    // socket message, the stream, the store's list, its listeners).
    auto other = clientFor(infoPath);
    wait(other->auth().signInWithPassword(email, password));
    qsizetype at = store.payments.size() / 2;
    const QString invoiceId = store.payments.at(at).value(QStringLiteral("id")).toString();
    // Looked up where it was last seen first, so the check itself costs next to nothing.
    const auto holds = [&](const QString &mode) {
        if (at >= store.payments.size()
            || store.payments.at(at).value(QStringLiteral("id")).toString() != invoiceId) {
            at = -1;
            for (qsizetype i = 0; i < store.payments.size(); ++i) {
                if (store.payments.at(i).value(QStringLiteral("id")).toString() == invoiceId) {
                    at = i;
                    break;
                }
            }
            if (at < 0)
                return false;
        }
        return store.payments.at(at).value(QStringLiteral("paymentMode")).toString() == mode;
    };
    // The peak from here on is that of the remote changes alone (the store's dues index is
    // made again around them).
    const long peakBeforeChanges = procKb("VmHWM:");
    const bool changesPeak = Bench::restartPeak();
    std::vector<double> cpuUs, wallMs;
    for (int round = 0; round < 7; ++round) {
        const QString mode = QStringLiteral("Bench%1").arg(round);
        QElapsedTimer delivery;
        delivery.start();
        wait(other->from(QStringLiteral("payments"))
                 .update(QVariantMap { { QStringLiteral("paymentMode"), mode } })
                 .eq(QStringLiteral("id"), invoiceId)
                 .execute());
        const double cpu0 = threadCpuUs();
        QEventLoop arrived;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &arrived, &QEventLoop::quit);
        const auto conn
            = QObject::connect(&store, &AppStore::paymentsChanged, &arrived, [&](const RowChanges &rows) {
                  if (rows.changed.contains(invoiceId) && holds(mode))
                      arrived.quit();
              });
        if (!holds(mode)) {
            deadline.start(10000);
            arrived.exec();
        }
        QObject::disconnect(conn);
        if (!holds(mode)) {
            std::fprintf(stderr, "the remote change did not arrive\n");
            return 1;
        }
        cpuUs.push_back(threadCpuUs() - cpu0);
        wallMs.push_back(double(delivery.nsecsElapsed()) / 1e6);
    }
    // What the last change started settles (an index made on a worker).
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const long changesPeakKb = changesPeak ? procKb("VmHWM:") : -1;
    const long overallPeakKb = std::max(peakBeforeChanges, procKb("VmHWM:"));

    std::printf(
        "gym of %lld members, %lld invoices: load %.0f ms, listeners live after %.0f ms; "
        "peak RSS %ld MB (%ld MB at the end of the load, %ld MB before it, %ld MB live, %ld MB during the "
        "remote changes); counted %lld members\n"
        "  longest event-loop stall during the load: %.1f ms (%.1f ms of it this thread's CPU), ended at "
        "%.6f s on the monotonic clock\n"
        "  one remote row change: %.0f us main-thread CPU, %.1f ms from the other desk's write to the store "
        "(median of %zu)\n",
        qint64(store.members.size()), qint64(store.payments.size()), loadMs, liveMs, overallPeakKb / 1024,
        peakAfterLoad / 1024, rssBefore / 1024, rssLive / 1024, changesPeakKb / 1024,
        store.totalMembersCount(), longestStallMs, longestStallCpuMs, double(longestStallEnd) / 1e9,
        median(cpuUs), median(wallMs), cpuUs.size());
    std::printf(
        "figures load_ms %.0f live_ms %.0f peak_mb %ld load_peak_mb %ld changes_peak_mb %ld stall_ms %.1f "
        "stall_cpu_ms %.1f change_ms %.1f change_cpu_us %.0f\n",
        loadMs, liveMs, overallPeakKb / 1024, peakAfterLoad / 1024, changesPeakKb / 1024, longestStallMs,
        longestStallCpuMs, median(wallMs), median(cpuUs));
    return 0;
}

int pay(
    const QString &infoPath, const QString &email, const QString &password, const QString &gym, int rounds)
{
    auto client = clientFor(infoPath);
    wait(client->auth().signInWithPassword(email, password));
    AppStore store(client.get());
    // The operator store writes the activity-log rows with this account, as on a desk.
    AdminStore::instance().client = client.get();
    waitVoid(store.initForGymSupabase(gym));
    if (!store.lastSyncAt) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }
    // Let the listeners' first lists arrive, so they do not run beside the payments.
    QEventLoop settle;
    QTimer::singleShot(3000, &settle, &QEventLoop::quit);
    settle.exec();

    if (qEnvironmentVariableIsSet("BENCH_PAY_NO_LISTENERS"))
        waitVoid(store.stopAllListeners());
    // Due invoices, spread over the gym.
    QList<Row> due;
    for (const Row &invoice : std::as_const(store.payments)) {
        if (invoice.value(QStringLiteral("remaining")).toDouble() >= 1)
            due.append(invoice);
    }
    if (due.size() < rounds) {
        std::fprintf(stderr, "only %lld due invoices\n", qint64(due.size()));
        return 1;
    }
    std::vector<double> wallMs;
    for (int i = 0; i < rounds; ++i) {
        const Row &picked = due.at(qsizetype(i) * (due.size() / rounds));
        // As the payment screen hands it over: the invoice as the desk holds it now.
        Row invoice = picked;
        const QString id = picked.value(QStringLiteral("id")).toString();
        for (const Row &row : std::as_const(store.payments)) {
            if (row.value(QStringLiteral("id")).toString() == id) {
                invoice = row;
                break;
            }
        }
        QElapsedTimer clock;
        clock.start();
        const Row stored = wait(store.recordPayment(invoice, 1, QStringLiteral("Cash")));
        wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (stored.value(QStringLiteral("paid")).toDouble()
            != invoice.value(QStringLiteral("paid")).toDouble() + 1) {
            std::fprintf(stderr, "payment %d was not stored\n", i);
            return 1;
        }
    }
    std::vector<double> sorted = wallMs;
    std::sort(sorted.begin(), sorted.end());
    const double p90 = sorted.at(std::min(sorted.size() - 1, sorted.size() * 9 / 10));
    std::printf("gym of %lld members, %lld invoices: %d payments through the store, median %.1f ms, "
                "90th percentile %.1f ms, fastest %.1f ms\n",
        qint64(store.members.size()), qint64(store.payments.size()), rounds, median(wallMs), p90,
        sorted.front());
    std::printf("figures payment_ms %.1f payment_p90_ms %.1f\n", median(wallMs), p90);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BENCH_STORE_LOG")) // set it to see the store's own lines
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false\n*.debug=false"));
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args.at(1) == QLatin1String("seed"))
            return seed(args.at(2), args.at(3).toInt(), args.at(4).toInt());
        if (args.size() == 6 && args.at(1) == QLatin1String("load"))
            return load(args.at(2), args.at(3), args.at(4), args.at(5));
        if ((args.size() == 6 || args.size() == 7) && args.at(1) == QLatin1String("pay"))
            return pay(
                args.at(2), args.at(3), args.at(4), args.at(5), args.size() == 7 ? args.at(6).toInt() : 41);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
        "usage: bench_store_load seed INFO MEMBERS INVOICES | load INFO EMAIL PASSWORD GYM"
        " | pay INFO EMAIL PASSWORD GYM [N]\n");
    return 2;
}
