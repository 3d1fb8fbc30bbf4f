// Loading a whole gym into the application's store: the five tables, the settings rows,
// the seven listeners' first lists, the dashboard statistics and today's counters.
// Run through run.sh, which starts a throwaway localbase with the real schema:
//   bench_store_load seed INFO_JSON MEMBERS INVOICES   -> prints "EMAIL PASSWORD GYM"
//   bench_store_load load INFO_JSON EMAIL PASSWORD GYM -> wall times and peak memory
//   bench_store_load pay INFO_JSON EMAIL PASSWORD GYM [N] -> the desk's payment path: the gym
//       loaded as the desk has it, then N payments (default 41) on its due invoices, each
//       through AppStore::recordPayment from the call until the store holds the stored invoice
//       (the payment and its activity-log row stored); median and 90th percentile. Twice:
//       at a desk's pace, each payment a moment (BENCH_PAY_GAP_MS, default 250) after the
//       last, once the store has taken in what the last one set off (its live-feed rows, the
//       figures and today's counters read again), and then one right after another, where
//       each overlaps the previous one's after-effects.
//       BENCH_PAY_NO_LISTENERS=1 stops the store's listeners first, to tell their share.
// Seeding and loading run in separate processes, so the peak memory is the load's own.
#include "common/BenchWait.h"
#include "common/ProcMemory.h"
#include "common/StallMeter.h"
#include "data/member_dues.h"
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

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_STORE_COUNTS 1
#endif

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

// The main thread's CPU time so far.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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

double highest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The figures of one kind of remote change, one entry per round.
struct ChangeFigures
{
    const char *name; // as printed
    const char *key; // in the figures line
    std::vector<double> cpuMs; // the main thread's CPU in its busiest pass of the loop
    std::vector<double> stallMs; // the longest pass's wall time
    std::vector<double> wallMs; // from the other desk's write to the store's announcement
};

// Another desk's changes, taken in by the store: each kind kRounds times. Invoices and members
// that are added are deleted again, and an invoice deleted from the middle of the gym is put
// back, so the gym is the same after a run as before it and runs can be repeated on it.
class RemoteChanges
{
public:
    static constexpr int kRounds = 9;

    RemoteChanges(AppStore &store, SupabaseClient &other, QString gym)
        : m_store(store), m_other(other), m_gym(std::move(gym))
    {
        QObject::connect(&m_store, &AppStore::paymentsChanged, &m_watch,
            [this](const RowChanges &rows) { heard(rows, Table::payments); });
        QObject::connect(&m_store, &AppStore::membersChanged, &m_watch,
            [this](const RowChanges &rows) { heard(rows, Table::members); });
    }

    std::vector<ChangeFigures> figures { { "invoice change", "invoice_change", {}, {}, {} },
        { "invoice insert", "invoice_insert", {}, {}, {} },
        { "invoice delete", "invoice_delete", {}, {}, {} }, { "member change", "member_change", {}, {}, {} },
        { "member insert", "member_insert", {}, {}, {} }, { "member delete", "member_delete", {}, {}, {} } };
    QString failure;

    bool run()
    {
#ifdef BENCH_STORE_COUNTS
        // Under callgrind (run.sh with COUNT=1): what was counted before the changes goes.
        CALLGRIND_ZERO_STATS;
#endif
        // Rows in the middle of the gym's lists, and rows as a desk makes them.
        const Row middle = m_store.payments.at(m_store.payments.size() / 2);
        const QString changedId = middle.value(QStringLiteral("id")).toString();
        const QString memberId = m_store.members.at(m_store.members.size() / 2).value("id").toString();
        qint64 number = 0;
        for (const Row &row : std::as_const(m_store.payments))
            number = std::max(number, row.value(QStringLiteral("invoiceNo")).toLongLong());
        for (int round = 0; round < kRounds; ++round) {
            const QString mode = QStringLiteral("Bench%1").arg(round);
            if (!change(figures[0], Table::payments, changedId, Kind::changed, [&] {
                    return m_other.from(QStringLiteral("payments"))
                        .update(QVariantMap { { QStringLiteral("paymentMode"), mode } })
                        .eq(QStringLiteral("gymId"), m_gym)
                        .eq(QStringLiteral("id"), changedId)
                        .execute();
                }))
                return false;
            // Odd rounds take an invoice out of the middle of the list and put it back; even
            // ones add a new invoice, whose id (the clock's milliseconds, as a desk makes it)
            // goes after the others, and delete it.
            const bool inMiddle = round % 2 == 1;
            Row added;
            if (inMiddle) {
                added = m_store.payments.at(m_store.payments.size() / 3 + round);
            } else {
                added = Row(QVariantMap { { "id", QString::number(QDateTime::currentMSecsSinceEpoch()) },
                    { "gymId", m_gym }, { "invoiceNo", ++number + 1000 }, { "memberId", memberId },
                    { "memberName", "Bench Desk" }, { "type", "Renewal" },
                    { "date", iso(QDateTime::currentDateTime()) }, { "plan", "Gold" },
                    { "price", qint64(1000) }, { "total", 1180.0 }, { "paid", 1180.0 },
                    { "paymentMode", "Cash" },
                    { "paymentsHistory",
                        QVariantList { QVariantMap { { "amount", 1180.0 }, { "mode", "Cash" },
                            { "time", iso(QDateTime::currentDateTime()) } } } } });
            }
            const QString addedId = added.value(QStringLiteral("id")).toString();
            Row sent = added;
            for (const char *derived : { "rowVersion", "writeKey" })
                sent.remove(QLatin1String(derived));
            const auto insert = [&] {
                return m_other.from(QStringLiteral("payments")).insert(QVariantMap(sent)).execute();
            };
            const auto remove = [&] {
                return m_other.from(QStringLiteral("payments"))
                    .remove()
                    .eq(QStringLiteral("gymId"), m_gym)
                    .eq(QStringLiteral("id"), addedId)
                    .execute();
            };
            if (inMiddle) {
                if (!change(figures[2], Table::payments, addedId, Kind::removed, remove)
                    || !change(figures[1], Table::payments, addedId, Kind::added, insert))
                    return false;
            } else if (!change(figures[1], Table::payments, addedId, Kind::added, insert)
                || !change(figures[2], Table::payments, addedId, Kind::removed, remove)) {
                return false;
            }

            const QString batch = round % 2 ? QStringLiteral("Evening") : QStringLiteral("Morning");
            if (!change(figures[3], Table::members, memberId, Kind::changed, [&] {
                    return m_other.from(QStringLiteral("members"))
                        .update(QVariantMap { { QStringLiteral("batch"), batch },
                            { QStringLiteral("updatedAt"), iso(QDateTime::currentDateTime()) } })
                        .eq(QStringLiteral("gymId"), m_gym)
                        .eq(QStringLiteral("id"), memberId)
                        .execute();
                }))
                return false;
            // A member id as a desk gives it (the next number), which falls among the others in
            // the list's order of ids as text.
            const QString newMember = QString::number(m_store.members.size() + 100 + round);
            const QString name = QStringLiteral("Bench Desk %1").arg(round);
            if (!change(figures[4], Table::members, newMember, Kind::added, [&] {
                    return m_other.from(QStringLiteral("members"))
                        .insert(QVariantMap { { "gymId", m_gym }, { "id", newMember }, { "name", name },
                            { "nameLower", name.toLower() }, { "idStr", newMember }, { "plan", "Gold" },
                            { "startDate", iso(QDateTime::currentDateTime()) },
                            { "endDate", iso(QDateTime::currentDateTime().addDays(30)) },
                            { "createdAt", iso(QDateTime::currentDateTime()) },
                            { "updatedAt", iso(QDateTime::currentDateTime()) }, { "batch", "Morning" } })
                        .execute();
                }))
                return false;
            if (!change(figures[5], Table::members, newMember, Kind::removed, [&] {
                    return m_other.from(QStringLiteral("members"))
                        .remove()
                        .eq(QStringLiteral("gymId"), m_gym)
                        .eq(QStringLiteral("id"), newMember)
                        .execute();
                }))
                return false;
        }
        return true;
    }

private:
    enum class Table { payments, members };
    enum class Kind { added, changed, removed };

    void heard(const RowChanges &rows, Table table)
    {
        if (table != m_table || m_id.isEmpty())
            return;
        const QStringList &ids = m_kind == Kind::added ? rows.added
            : m_kind == Kind::changed                  ? rows.changed
                                                       : rows.removed;
        if (ids.contains(m_id) && m_heardMs < 0)
            m_heardMs = double(m_clock.nsecsElapsed()) / 1e6;
    }

    // One change: the other desk's write, then the loop turns until the store announced it and
    // a moment longer, so what the change started (a worker's answer, a read it asked for) is
    // in the window too.
    bool change(ChangeFigures &f, Table table, const QString &id, Kind kind,
        const std::function<QCoro::Task<QueryResult>()> &write)
    {
        m_table = table;
        m_id = id;
        m_kind = kind;
        m_heardMs = -1;
        bool written = false;
        QString error;
        Bench::StallMeter meter;
        m_clock.start();
        meter.start();
        auto writing = [&]() -> QCoro::Task<> {
            try {
                co_await write();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            written = true;
        };
        auto task = writing();
        QEventLoop loop;
        QTimer poll;
        double doneMs = -1;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            if (written && m_heardMs >= 0 && doneMs < 0)
                doneMs = now;
            if ((doneMs >= 0 && now - doneMs > kSettleMs) || now > 20000 || !error.isEmpty())
                loop.quit();
        });
        poll.start(2);
        loop.exec();
        const double stall = meter.stop();
        m_id.clear();
#ifdef BENCH_STORE_COUNTS
        // Under callgrind, the instructions counted for this change, under its name.
        CALLGRIND_DUMP_STATS_AT(f.key);
#endif
        if (!error.isEmpty() || m_heardMs < 0) {
            failure = QStringLiteral("%1 of %2: %3")
                          .arg(QString::fromLatin1(f.name), id,
                              error.isEmpty() ? QStringLiteral("not announced") : error);
            return false;
        }
        f.cpuMs.push_back(meter.busiestCpuMs());
        f.stallMs.push_back(stall);
        f.wallMs.push_back(m_heardMs);
        return true;
    }

    static constexpr double kSettleMs = 300;
    AppStore &m_store;
    SupabaseClient &m_other;
    QString m_gym;
    QObject m_watch;
    QElapsedTimer m_clock;
    Table m_table = Table::payments;
    QString m_id;
    Kind m_kind = Kind::changed;
    double m_heardMs = -1;
};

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

    // Remote row changes: another desk (a second client in this process) changes, adds and
    // deletes invoices and members, one at a time, and this desk's store takes each in. Per
    // change, from the other desk's write until a moment after the store announced the change:
    // the main thread's CPU time in its busiest pass of the event loop (what the window freezes
    // for whatever else the machine runs: the socket message, the stream, the store's lists and
    // indexes, their listeners, and what they start), the longest pass's wall time, and the
    // wall time from the write to the announcement.
    auto other = clientFor(infoPath);
    wait(other->auth().signInWithPassword(email, password));
    // What the load started on workers (the dues index) is done, and the store's look-ups by
    // key are ready, as they are a moment after a load: the changes are measured on their own.
    {
        QEventLoop settle;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &settle, [&] {
            if (store.ledger().isReady() || clock.elapsed() > 600000)
                settle.quit();
        });
        poll.start(20);
        settle.exec();
        (void)store.invoicePosition(QStringLiteral("-"));
        (void)store.memberPosition(QStringLiteral("-"));
    }
    // The peak from here on is that of the remote changes alone (the store's dues index is
    // made again around them).
    const long peakBeforeChanges = procKb("VmHWM:");
    const bool changesPeak = Bench::restartPeak();
    RemoteChanges remote(store, *other, gym);
    if (!remote.run()) {
        std::fprintf(stderr, "a remote change did not arrive: %s\n", qPrintable(remote.failure));
        return 1;
    }
    // What the last change started settles (an index made on a worker).
    {
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const long changesPeakKb = changesPeak ? procKb("VmHWM:") : -1;
    const long overallPeakKb = std::max(peakBeforeChanges, procKb("VmHWM:"));
    const ChangeFigures &changed = remote.figures.at(0);

    std::printf(
        "gym of %lld members, %lld invoices: load %.0f ms, listeners live after %.0f ms; "
        "peak RSS %ld MB (%ld MB at the end of the load, %ld MB before it, %ld MB live, %ld MB during the "
        "remote changes); counted %lld members\n"
        "  longest event-loop stall during the load: %.1f ms (%.1f ms of it this thread's CPU), ended at "
        "%.6f s on the monotonic clock\n",
        qint64(store.members.size()), qint64(store.payments.size()), loadMs, liveMs, overallPeakKb / 1024,
        peakAfterLoad / 1024, rssBefore / 1024, rssLive / 1024, changesPeakKb / 1024,
        store.totalMembersCount(), longestStallMs, longestStallCpuMs, double(longestStallEnd) / 1e9);
    std::printf("  remote changes, %d of each (main-thread CPU of the busiest pass: median / highest; the "
                "longest pass's wall time; write to store):\n",
        RemoteChanges::kRounds);
    for (const ChangeFigures &f : remote.figures) {
        QStringList rounds;
        for (const double ms : f.cpuMs)
            rounds << QString::number(ms, 'f', 2);
        std::printf(
            "    %-16s cpu %6.2f / %6.2f ms, pass %6.2f / %6.2f ms, write to store %6.1f ms (cpu by round: "
            "%s)\n",
            f.name, median(f.cpuMs), highest(f.cpuMs), median(f.stallMs), highest(f.stallMs),
            median(f.wallMs), qPrintable(rounds.join(QLatin1Char(' '))));
    }
    std::printf(
        "figures load_ms %.0f live_ms %.0f peak_mb %ld load_peak_mb %ld changes_peak_mb %ld stall_ms %.1f "
        "stall_cpu_ms %.1f change_ms %.1f change_cpu_us %.0f",
        loadMs, liveMs, overallPeakKb / 1024, peakAfterLoad / 1024, changesPeakKb / 1024, longestStallMs,
        longestStallCpuMs, median(changed.wallMs), median(changed.cpuMs) * 1000);
    for (const ChangeFigures &f : remote.figures) {
        std::printf(" %s_cpu_ms %.2f %s_cpu_max_ms %.2f %s_pass_ms %.2f", f.key, median(f.cpuMs), f.key,
            highest(f.cpuMs), f.key, median(f.stallMs));
    }
    std::printf("\n");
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
    if (due.size() < 2 * rounds) {
        std::fprintf(stderr, "only %lld due invoices\n", qint64(due.size()));
        return 1;
    }
    // Under callgrind (started with --instr-atstart=no), BENCH_PAY_COUNT=1 counts the
    // payments alone, not the load before them.
    [[maybe_unused]] const bool counting = qEnvironmentVariableIsSet("BENCH_PAY_COUNT");
    const int gapMs = qEnvironmentVariableIsSet("BENCH_PAY_GAP_MS")
        ? qEnvironmentVariableIntValue("BENCH_PAY_GAP_MS")
        : 250;
    // Each series pays its own invoices: every other due invoice, from its own first.
    const auto series = [&](int first, int gap, const char *how, const char *key) {
        std::vector<double> wallMs;
        std::vector<double> cpuMs;
        const qsizetype step = due.size() / (2 * rounds);
        for (int i = 0; i < rounds; ++i) {
            const Row &picked = due.at(qsizetype(2 * i + first) * step);
            // As the payment screen hands it over: the invoice as the desk holds it now.
            Row invoice = picked;
            const QString id = picked.value(QStringLiteral("id")).toString();
            const qsizetype at = store.invoicePosition(id);
            if (at >= 0)
                invoice = store.payments.at(at);
            if (gap > 0) {
                QEventLoop pause;
                QTimer::singleShot(gap, &pause, &QEventLoop::quit);
                pause.exec();
            }
            QElapsedTimer clock;
            const double cpuBefore = threadCpuMs();
#ifdef BENCH_STORE_COUNTS
            if (counting)
                CALLGRIND_START_INSTRUMENTATION;
#endif
            clock.start();
            const Row stored = wait(store.recordPayment(invoice, 1, QStringLiteral("Cash")));
            wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
#ifdef BENCH_STORE_COUNTS
            if (counting)
                CALLGRIND_STOP_INSTRUMENTATION;
#endif
            cpuMs.push_back(threadCpuMs() - cpuBefore);
            if (stored.value(QStringLiteral("paid")).toDouble()
                != invoice.value(QStringLiteral("paid")).toDouble() + 1) {
                std::fprintf(stderr, "payment %d was not stored\n", i);
                return false;
            }
        }
        std::vector<double> sorted = wallMs;
        std::sort(sorted.begin(), sorted.end());
        const double p90 = sorted.at(std::min(sorted.size() - 1, sorted.size() * 9 / 10));
        std::printf("gym of %lld members, %lld invoices: %d payments through the store %s, median %.1f ms, "
                    "90th percentile %.1f ms, fastest %.1f ms; main-thread CPU median %.2f ms\n",
            qint64(store.members.size()), qint64(store.payments.size()), rounds, how, median(wallMs), p90,
            sorted.front(), median(cpuMs));
        std::printf("figures %s_ms %.1f %s_p90_ms %.1f %s_cpu_ms %.2f\n", key, median(wallMs), key, p90, key,
            median(cpuMs));
        return true;
    };
    if (!series(0, gapMs, "at a desk's pace", "payment"))
        return 1;
    if (!series(1, 0, "one right after another", "payment_burst"))
        return 1;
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
