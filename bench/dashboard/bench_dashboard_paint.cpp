// The owner shell opening on a loaded gym, offscreen: how long the store's load takes, and
// then how long from the shell's opening until its push returned, until the dashboard has
// made its figures (it fills its body over a few turns) and painted them, until
// its own first reads (today's counters, the live statistics) are painted too, and the
// longest stretch the window was frozen meanwhile. Run through run.sh:
//   bench_dashboard_paint INFO_JSON EMAIL PASSWORD GYM [trainer]
// With "trainer" the trainer's shell opens instead, its figures being its member count.
#include "common/BenchClient.h"
#include "common/ProcMemory.h"
#include "common/StallMeter.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/routes.h"
#include "ui/screens/shell/MemberHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>

#include <cstdio>

namespace {

// Notes the first paint of the label of that name once it shows the wanted text. It watches
// the whole application: the dashboard fills its body over a few turns after it opens, so
// the label may be made and painted within one pass of the event loop.
class PaintWatch : public QObject
{
public:
    QString name;
    std::function<bool(const QString &)> wanted;
    qint64 paintedAtNs = -1;
    const QElapsedTimer *clock = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && paintedAtNs < 0 && watched->objectName() == name) {
            auto *label = qobject_cast<QLabel *>(watched);
            if (label && wanted(label->text()))
                paintedAtNs = clock->nsecsElapsed();
        }
        return false;
    }
};

void waitVoid(QCoro::Task<> task)
{
    Bench::wait([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

using Bench::turnUntil;

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QApplication app(argc, argv);
    const bool trainer = argc == 6 && QByteArray(argv[5]) == "trainer";
    if (argc != 5 && !trainer) {
        std::fprintf(stderr, "usage: bench_dashboard_paint INFO_JSON EMAIL PASSWORD GYM [trainer]\n");
        return 2;
    }
    if (!Bench::startScreens(app, argv))
        return 2;
    const QString gym = QString::fromLocal8Bit(argv[4]);
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    admin.profile = Row { { "name", "Bench Owner" }, { "activeGymId", gym } };
    admin.role = QStringLiteral("admin");

    QElapsedTimer clock;
    clock.start();
    waitVoid(store.initForGymSupabase(gym));
    const double loadMs = double(clock.nsecsElapsed()) / 1e6;
    if (!store.lastSyncAt) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }

    ui::AppFrame frame;
    routes::installRootRoutes(*frame.navigator());
    frame.resize(1280, 720);
    frame.show();
    turnUntil([] { return false; }, 300); // the empty window settles

    const QString total = QString::number(store.totalMembersCount());
    PaintWatch figures;
    figures.clock = &clock;
    figures.name = trainer ? QStringLiteral("membersStatCardValue") : QStringLiteral("cardMembersValue");
    figures.wanted = [total](const QString &text) { return text == total; };
    app.installEventFilter(&figures);
    Bench::StallMeter stalls;

    clock.restart();
    stalls.start();
    if (trainer)
        (void)frame.navigator()->push(new TrainerHomeShell);
    else
        (void)frame.navigator()->pushNamed(QStringLiteral("/home"));
    const double openedMs = double(clock.nsecsElapsed()) / 1e6;
    QLabel *value = nullptr;
    turnUntil([&] { return (value = frame.findChild<QLabel *>(figures.name)) != nullptr; }, 10000);
    if (!value) {
        std::fprintf(stderr, "the dashboard did not open\n");
        return 1;
    }
    const double builtMs = double(clock.nsecsElapsed()) / 1e6;
    if (!turnUntil([&] { return figures.paintedAtNs >= 0; }, 60000)) {
        std::fprintf(stderr, "the figures were not painted\n");
        return 1;
    }
    const double paintedMs = double(figures.paintedAtNs) / 1e6;
    // The dashboard's own first reads (today's counters, the live statistics) each announce
    // their end; both started while the shell was built.
    int announcements = 0;
    QObject::connect(&store, &AppStore::statisticsChanged, &app, [&] { ++announcements; });
    turnUntil([&] { return announcements >= 2; }, 60000);
    figures.paintedAtNs = -1;
    figures.wanted = [](const QString &) { return true; };
    value->update();
    turnUntil([&] { return figures.paintedAtNs >= 0; }, 10000);
    const double readsPaintedMs = double(figures.paintedAtNs) / 1e6;
    const double longestStallMs = stalls.stop();

    std::printf("  %lld members, %lld invoices in the store\n", qlonglong(store.members.size()),
        qlonglong(store.payments.size()));
    std::printf("  store load (initForGymSupabase):          %9.1f ms\n", loadMs);
    std::printf("  shell opened (its push returned):         %9.1f ms\n", openedMs);
    std::printf("  shell opened to figures built:            %9.1f ms\n", builtMs);
    std::printf("  shell opened to figures painted:          %9.1f ms\n", paintedMs);
    std::printf("  shell opened to its first reads painted:  %9.1f ms\n", readsPaintedMs);
    std::printf("  longest freeze of the window meanwhile:   %9.1f ms (cpu %.1f ms), ended at %.6f s on the "
                "monotonic clock\n",
        longestStallMs, stalls.longestCpuMs(), double(stalls.longestEndMonotonicNs()) / 1e9);
    // The application's own memory with the shell open: the store, the theme and its fonts.
    std::printf(
        "  peak resident memory:                     %9.1f MB\n", double(Bench::procKb("VmHWM:")) / 1024);
    return 0;
}
