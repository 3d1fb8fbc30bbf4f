// The desk's paperwork on a loaded gym, offscreen at 1280 x 720 in the application's frame:
//   - the report as the owner asks for it (Settings, Download Reports, both reports, every
//     row): from the press until the file is written (median of three presses, with the
//     worker's CPU time), and the longest stall of the window while it is made (the worst of
//     three presses, with the UI thread's own CPU time in it); and the report's making alone
//     (rows to the file's text), wall and CPU time on one thread;
//   - one invoice's A4 receipt: the UI thread's CPU time to build it, median of 15;
//   - reading the invoices' dates: time per date.
// Run through run.sh or bench/run-all:  bench_reports INFO_JSON EMAIL PASSWORD GYM
// The last line holds the figures: "figures report_ms .. stall_ms .. stall_cpu_ms .. ...".
#include "common/BenchClient.h"
#include "common/StallMeter.h"
#include "data/store.h"
#include "services/ReportExport.h"
#include "supabase/realtime/RowStream.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/billing/ReceiptDocument.h"
#include "ui/screens/settings/SettingsReportsScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Bench::turnUntil;

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Turns the event loop until done() holds, sleeping between checks; false after timeoutMs.
bool sleepUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer t;
    t.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void waitVoid(QCoro::Task<> task)
{
    Bench::wait([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_reports INFO_JSON EMAIL PASSWORD GYM\n");
        return 2;
    }
    if (!Bench::startScreens(app, argv))
        return 2;
    AppStore &store = AppStore::instance();
    waitVoid(store.initForGymSupabase(QString::fromLocal8Bit(argv[4])));
    if (!store.lastSyncAt || store.payments.isEmpty()) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }
    std::printf("  %lld members, %lld invoices in the store\n", qlonglong(store.members.size()),
        qlonglong(store.payments.size()));
    // The listeners read their tables once more when they start (on the shared worker threads):
    // the figures are taken once they are live, as a desk is used after its load.
    const auto live = [&] {
        for (const auto *s :
            { &store.membersSubscription, &store.paymentsSubscription, &store.categoriesSubscription,
                &store.enquiriesSubscription, &store.settingsSubscription, &store.batchesSubscription,
                &store.invoiceStatsSubscription, &store.expiryStatsSubscription }) {
            if (!*s || (*s)->phase() != Supabase::StreamPhase::Live)
                return false;
        }
        return true;
    };
    if (!turnUntil(live, 600000)) {
        std::fprintf(stderr, "the listeners did not go live\n");
        return 1;
    }

    // The report's making alone, on this thread.
    report_export::ReportRequest request;
    request.collections = true;
    request.members = true;
    std::vector<double> buildWall, buildCpu;
    qsizetype bytes = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        bytes = report_export::buildReportText(report_export::ReportSource::of(store), request).size();
        buildCpu.push_back(threadCpuMs() - cpu0);
        buildWall.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  report made (%lld characters): %.1f ms (cpu %.1f ms)\n", qlonglong(bytes),
        median(buildWall), median(buildCpu));

    // The press in the screen, until the file is written.
    QTemporaryDir folder;
    ui::AppFrame frame;
    frame.resize(1280, 720);
    frame.show();
    auto *screen = new SettingsReportsScreen(nullptr, folder.path());
    (void)frame.navigator()->push(screen);
    turnUntil([] { return false; }, 300);
    if (auto *members = frame.findChild<QAbstractButton *>(QStringLiteral("reportChoice_members")))
        members->click();
    auto *press = frame.findChild<QAbstractButton *>(QStringLiteral("downloadReports"));
    if (!press) {
        std::fprintf(stderr, "no download button\n");
        return 1;
    }
    // The longest stall while the report is made, with the stall meter turning the event loop;
    // then the time until the file is written without it, the event loop sleeping between
    // checks (the meter's busy loop would take turns on the CPU with the worker), with the
    // worker's own CPU time: the process's CPU time beyond the UI thread's.
    std::vector<double> pressMs, pressCpuMs, stallMs, stallCpuMs, stallEnds;
    for (int round = 0; round < 6; ++round) {
        const bool metered = round < 3;
        turnUntil([&] { return !screen->isBusy() && !screen->isDone(); }, 10000);
        QDir(folder.path()).removeRecursively();
        Bench::StallMeter stalls;
        QElapsedTimer t;
        t.start();
        const double cpu0 = processCpuMs() - threadCpuMs();
        if (metered)
            stalls.start();
        press->click();
        const auto written
            = [&] { return !screen->lastFile().isEmpty() && QFileInfo::exists(screen->lastFile()); };
        const bool done = metered ? turnUntil(written, 60000) : sleepUntil(written, 60000);
        if (!done) {
            std::fprintf(stderr, "the report was not written\n");
            return 1;
        }
        if (metered) {
            stallMs.push_back(stalls.stop());
            stallCpuMs.push_back(stalls.longestCpuMs());
            stallEnds.push_back(double(stalls.longestEndMonotonicNs()) / 1e9);
        } else {
            pressMs.push_back(double(t.nsecsElapsed()) / 1e6);
            pressCpuMs.push_back(processCpuMs() - threadCpuMs() - cpu0);
        }
    }
    const size_t worst = size_t(std::max_element(stallMs.begin(), stallMs.end()) - stallMs.begin());
    std::printf("  press to file written: %.1f ms (worker cpu %.1f ms); longest stall meanwhile %.1f ms (cpu "
                "%.1f ms), ended at %.6f s on the monotonic clock\n",
        median(pressMs), median(pressCpuMs), stallMs[worst], stallCpuMs[worst], stallEnds[worst]);

    // One receipt, its member found by key (a seeded gym has no receipt settings of its own).
    if (store.receiptSettings.isEmpty())
        store.receiptSettings = Row { { "gymName", "Bench Gym" }, { "address", "1 Bench Road" },
            { "contactPhone", "+91 80 4000 1234" }, { "gstNumber", "29ABCDE1234F1Z5" } };
    QVariantMap invoice = store.payments.at(store.payments.size() / 2);
    // Its CPU time on every thread: the document is written on a worker.
    std::vector<double> receiptCpu;
    for (int round = 0; round < 15; ++round) {
        const double cpu0 = processCpuMs();
        const QByteArray pdf = Bench::wait(receipt_screen::generatePdf(invoice));
        receiptCpu.push_back(processCpuMs() - cpu0);
        if (pdf.isEmpty()) {
            std::fprintf(stderr, "no receipt\n");
            return 1;
        }
    }
    std::printf(
        "  one receipt: %.2f ms cpu, all threads (median of %zu)\n", median(receiptCpu), receiptCpu.size());

    // Reading every invoice's date.
    QElapsedTimer dates;
    dates.start();
    qsizetype read = 0;
    for (const Row &row : std::as_const(store.payments))
        read += AppStore::safeDate(row.value(QStringLiteral("date"))).has_value();
    const double dateNs
        = double(dates.nsecsElapsed()) / double(std::max<qsizetype>(1, store.payments.size()));
    std::printf("  dates read: %lld, %.0f ns each\n", qlonglong(read), dateNs);

    std::printf("figures report_ms %.1f report_cpu_ms %.1f stall_ms %.1f stall_cpu_ms %.1f build_ms %.1f "
                "build_cpu_ms %.1f receipt_ms %.2f date_ns %.0f\n",
        median(pressMs), median(pressCpuMs), stallMs[worst], stallCpuMs[worst], median(buildWall),
        median(buildCpu), median(receiptCpu), dateNs);
    return 0;
}
