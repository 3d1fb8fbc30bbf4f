// The owner's shell through a working day on a loaded gym, offscreen: the shell opened as the
// application opens it, another desk changing a member every second, and the dashboard's own
// timed refresh reading the whole gym again REFRESHES times (six: an hour of it). The screen's
// refresh timer is set to fire every INTERVAL seconds instead of every ten minutes, so the
// hour's refreshes fit in minutes; what runs is the real program (its heap set up as the
// application sets it, its store, its screens), only sooner. The process's resident memory is
// sampled all along, and its peak is the kernel's own count. Run through working_day.sh:
//   bench_working_day INFO_JSON EMAIL PASSWORD GYM [REFRESHES [INTERVAL]]
//   bench_working_day desk INFO_JSON EMAIL PASSWORD GYM MEMBERS   (the other desk, started
//                                                                  by the first as a process)
// Prints the memory with the shell open, after each refresh had its interval to settle, the
// highest of the day (and from the open on), and the window's longest stall over the day.
// BENCH_DAY_WRITES=0: the same day without the other desk.
#include "common/BenchClient.h"
#include "common/ProcMemory.h"
#include "common/StallMeter.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/routes.h"
#include "ui/screens/dashboard/DashboardScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Bench::procKb;
using Bench::turnUntil;

double mb(long kb)
{
    return double(kb) / 1024;
}

// What the heap holds in use, in MB (the rest of its resident pages are free ones it keeps);
// -1 where the C library does not say.
double heapInUseMb()
{
#if defined(__GLIBC__)
    return double(mallinfo2().uordblks) / 1048576;
#else
    return -1;
#endif
}

// Lets the event loop wait for its events for that long, as a window at rest does (turnUntil
// would keep the thread busy).
void rest(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(0, ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitVoid(QCoro::Task<> task)
{
    Bench::wait([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

// The other desk: one member changed every second, round the gym's members, until stopped.
int desk(char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    QObject owner;
    Supabase::SupabaseClient *client = Bench::signedInClient(QString::fromLocal8Bit(argv[2]),
        QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), &owner);
    if (!client)
        return 2;
    const QString gym = QString::fromLocal8Bit(argv[5]);
    const int members = std::max(1, QByteArray(argv[6]).toInt());
    for (int n = 0;; ++n) {
        QElapsedTimer second;
        second.start();
        const QString id = QString::number(1 + (n * 7919) % members);
        try {
            Bench::wait(
                client->from(QStringLiteral("members"))
                    .update(QVariantMap { { QStringLiteral("batch"),
                                              n % 2 ? QStringLiteral("Evening") : QStringLiteral("Morning") },
                        { QStringLiteral("updatedAt"),
                            QDateTime::currentDateTime().toString(Qt::ISODateWithMs) } })
                    .eq(QStringLiteral("gymId"), gym)
                    .eq(QStringLiteral("id"), id)
                    .execute());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "desk: %s\n", e.what());
        }
        QEventLoop rest;
        QTimer::singleShot(std::max<qint64>(0, 1000 - second.elapsed()), &rest, &QEventLoop::quit);
        rest.exec();
    }
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    if (argc == 7 && QByteArray(argv[1]) == "desk") {
        QCoreApplication app(argc, argv);
        return desk(argv);
    }
    QApplication app(argc, argv);
    if (argc < 5 || argc > 7) {
        std::fprintf(
            stderr, "usage: bench_working_day INFO_JSON EMAIL PASSWORD GYM [REFRESHES [INTERVAL]]\n");
        return 2;
    }
    const int refreshes = argc > 5 ? std::max(1, QByteArray(argv[5]).toInt()) : 6;
    const int intervalMs = (argc > 6 ? std::max(5, QByteArray(argv[6]).toInt()) : 30) * 1000;
    if (!Bench::startScreens(app, argv))
        return 2;
    const QString gym = QString::fromLocal8Bit(argv[4]);
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    admin.profile = Row { { "name", "Bench Owner" }, { "activeGymId", gym } };
    admin.role = QStringLiteral("admin");

    // The morning: the gym loaded and the owner's shell opened on it, as bench_dashboard_paint
    // opens it.
    waitVoid(store.initForGymSupabase(gym));
    if (!store.lastSyncAt) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }
    ui::AppFrame frame;
    routes::installRootRoutes(*frame.navigator());
    frame.resize(1280, 720);
    frame.show();
    (void)frame.navigator()->pushNamed(QStringLiteral("/home"));
    const QString total = QString::number(store.totalMembersCount());
    QLabel *figure = nullptr;
    if (!turnUntil(
            [&] {
                figure = frame.findChild<QLabel *>(QStringLiteral("cardMembersValue"));
                return figure && figure->text() == total;
            },
            60000)) {
        std::fprintf(stderr, "the dashboard did not show its figures\n");
        return 1;
    }
    auto *dashboard = frame.findChild<DashboardScreen *>();
    if (!dashboard) {
        std::fprintf(stderr, "no dashboard\n");
        return 1;
    }
    // Its own first reads settle (today's counters, the live statistics).
    rest(3000);
    const long openKb = procKb("VmRSS:");
    const long openPeakKb = procKb("VmHWM:");
    std::printf("  %lld members, %lld invoices in the store\n", qlonglong(store.members.size()),
        qlonglong(store.payments.size()));
    std::printf("  shell open:                         resident %6.1f MB, heap in use %6.1f MB (peak so far "
                "%.1f MB)\n",
        mb(openKb), heapInUseMb(), mb(openPeakKb));

    // The other desk starts writing (unless BENCH_DAY_WRITES=0: a day without changes), and
    // the day starts: the refresh timer from now on.
    const bool writes = qEnvironmentVariable("BENCH_DAY_WRITES") != QLatin1String("0");
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (writes) {
        other.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("desk"), QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                QString::fromLocal8Bit(argv[3]), gym, QString::number(store.members.size()) });
        if (!other.waitForStarted(10000)) {
            std::fprintf(stderr, "the other desk did not start\n");
            return 1;
        }
    }
    int memberChanges = 0;
    QObject::connect(&store, &AppStore::membersChanged, &app, [&](const RowChanges &changes) {
        if (!changes.all)
            ++memberChanges;
    });
    const bool dayPeak = Bench::restartPeak();
    int reads = 0;
    std::optional<QDateTime> lastSync = store.lastSyncAt;
    long dayMaxKb = 0;
    QTimer sample;
    sample.setInterval(100);
    QObject::connect(&sample, &QTimer::timeout, &app, [&] {
        dayMaxKb = std::max(dayMaxKb, procKb("VmRSS:"));
        if (store.lastSyncAt != lastSync) {
            lastSync = store.lastSyncAt;
            ++reads;
        }
    });
    sample.start();
    // Every few milliseconds, not on every turn: a zero-interval timer would keep the thread
    // busy all day.
    Bench::StallMeter gaps(4);
    gaps.start();
    QElapsedTimer day;
    day.start();
    dashboard->setRefreshInterval(std::chrono::milliseconds(intervalMs));

    // Each refresh gets its interval; the memory is read just before the next one fires.
    std::vector<double> held;
    for (int k = 1; k <= refreshes; ++k) {
        const qint64 before = qint64(k + 1) * intervalMs - 1000;
        rest(before - day.elapsed());
        const long kb = procKb("VmRSS:");
        held.push_back(mb(kb));
        std::printf(
            "  refresh %d (%3lld s), settled:       resident %6.1f MB, heap in use %6.1f MB (%d of the gym's "
            "reads so far)\n",
            k, day.elapsed() / 1000, mb(kb), heapInUseMb(), reads);
        std::fflush(stdout);
        if (k == refreshes)
            dashboard->setRefreshInterval(std::chrono::hours(1)); // the day ends before its next one
    }
    if (writes) {
        other.kill();
        other.waitForFinished(5000);
    }
    // The kernel's own peak of the day (or since the process began, where it cannot be
    // started again).
    const long peakKb = procKb("VmHWM:");
    const double heldMax = held.empty() ? 0 : *std::max_element(held.begin(), held.end());
    std::printf("  highest resident memory of the day:  %6.1f MB sampled, %.1f MB the process's peak%s\n",
        mb(dayMaxKb), mb(peakKb), dayPeak ? "" : " (since its start)");
    // From the shell's opening to the day's end: the open, and the day's own peak.
    const double highestMb = mb(std::max({ openKb, dayMaxKb, dayPeak ? peakKb : 0L }));
    std::printf("  highest resident memory from the open to the day's end: %.1f MB (%s)\n", highestMb,
        writes ? "another desk changing a member every second" : "no changes from another desk");
    // Refresh k fires at k intervals into the day.
    const double longestMs = gaps.stop();
    const double stallAt = gaps.longestEndS();
    const int after = int(stallAt * 1000 / intervalMs);
    std::printf(
        "  longest stall of the window over the day: %.1f ms (cpu %.1f ms), %.1f s after %s; %d member "
        "changes from the other desk arrived\n",
        longestMs, gaps.longestCpuMs(), stallAt - double(after) * intervalMs / 1000,
        after > 0 ? qPrintable(QStringLiteral("refresh %1 fired").arg(after)) : "the day began",
        memberChanges);
    std::printf(
        "figures open_mb %.1f held_mb %.1f day_max_mb %.1f peak_mb %.1f highest_mb %.1f stall_ms %.1f "
        "stall_cpu_ms %.1f refreshes %d changes %d\n",
        mb(openKb), heldMax, mb(dayMaxKb), mb(peakKb), highestMb, longestMs, gaps.longestCpuMs(), reads,
        memberChanges);
    return reads >= refreshes ? 0 : 1;
}
