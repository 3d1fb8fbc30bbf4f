// The access list ("Access Management") on a large gym's card holders, offscreen at
// 1280 x 720 inside the application's frame. Measures:
//   - opening: from the push until the fetched rows are painted, and the longest stall of the
//     event loop meanwhile (with the UI thread's own CPU time in it);
//   - scrolling: one wheel step (40 px) and one page at a time, each with its layout and paint;
//   - typing: a keystroke in the search field, then the clear that brings every row back;
//   - a refetch after one card number changed (what a save does).
// Run through run.sh:  bench_access_members INFO_JSON EMAIL PASSWORD GYM
#include "common/BenchClient.h"
#include "common/StepTiming.h"
#include "data/store.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "utils/RowValues.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using Bench::measure;
using Bench::print;
using Bench::turnUntil;

// The list's scroll bar: the vertical one with the longest range.
QScrollBar *listBar(QWidget *root)
{
    QScrollBar *best = nullptr;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        if (bar->orientation() == Qt::Vertical && (!best || bar->maximum() > best->maximum()))
            best = bar;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_access_members INFO_JSON EMAIL PASSWORD GYM\n");
        return 2;
    }
    if (!Bench::startScreens(app, argv))
        return 2;
    const QString gym = QString::fromLocal8Bit(argv[4]);
    AppStore &store = AppStore::instance();
    store.activeGymId = gym;

    ui::AppFrame frame;
    frame.resize(1280, 720);
    frame.show();
    turnUntil([] { return false; }, 300); // the empty window settles

    // Opening: built, fetched, painted.
    Bench::StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    auto *screen = new MachineMembersScreen(gym);
    (void)frame.navigator()->push(screen);
    const double builtMs = double(clock.nsecsElapsed()) / 1e6;
    if (!turnUntil([&] { return !screen->isLoading(); }, 120000)) {
        std::fprintf(stderr, "the card holders were not loaded\n");
        return 1;
    }
    const double loadedMs = double(clock.nsecsElapsed()) / 1e6;
    QApplication::processEvents(); // the layout and paint of the rows
    const double paintedMs = double(clock.nsecsElapsed()) / 1e6;
    turnUntil([] { return false; }, 200);
    const double openStall = stalls.stop();
    std::printf("  %lld card holders\n", qlonglong(screen->allRows().size()));
    std::printf(
        "  open: built %.1f ms, rows fetched %.1f ms, painted %.1f ms\n", builtMs, loadedMs, paintedMs);
    std::printf("  open: longest stall %.1f ms (cpu %.1f ms)\n", openStall, stalls.longestCpuMs());

    QScrollBar *bar = listBar(screen);
    if (!bar || bar->maximum() <= 0) {
        std::fprintf(stderr, "no list to scroll\n");
        return 1;
    }
    const int steps = std::min(3000, bar->maximum() / 40);
    print("scroll: one wheel step (40 px)", measure(steps, [&](int i) { bar->setValue((i + 1) * 40); }));
    bar->setValue(bar->maximum());
    const int pages = std::min(400, std::max(1, bar->maximum() / std::max(1, bar->pageStep())));
    print("scroll: one page up", measure(pages, [&](int) { bar->setValue(bar->value() - bar->pageStep()); }));

    auto *field = screen->findChild<ui::TextField *>(QStringLiteral("accessSearchField"));
    const QString typed = QStringLiteral("member 69");
    print("typing: one keystroke", measure(int(typed.size()), [&](int i) {
        QTest::keyClick(field->lineEdit(), typed.at(i).toLatin1());
    }));
    print("clear: every row back", measure(1, [&](int) { field->setText(QString()); }));

    // A refetch after one card number changed, as a save does.
    const QString holder
        = Rows::text(screen->allRows().value(screen->allRows().size() / 2).value("member_id"));
    print("refetch after one card changed", measure(5, [&](int i) {
        Bench::wait([](AppStore &s, QString g, QString m, QString uid) -> QCoro::Task<bool> {
            co_await s.assignCard(g, m, uid);
            co_return true;
        }(store, gym, holder, QStringLiteral("BENCH%1").arg(i)));
        Bench::wait([](MachineMembersScreen *s) -> QCoro::Task<bool> {
            co_await s->_fetchMembers();
            co_return true;
        }(screen));
    }));
    return 0;
}
