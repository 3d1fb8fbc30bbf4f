// The exercise picker on the whole shipped library: how long one keystroke or one filter
// change takes to update the list (the search, the filters and showing the rows), and the
// library's load on its worker. Run offscreen:
//   QT_QPA_PLATFORM=offscreen KARVELLO_ASSETS=build/bin/data/assets build/bench/workout/bench_workout_picker
//   [ROUNDS]
// Prints the median and the slowest of each step in microseconds.
#include "services/WorkoutLibrary.h"
#include "theme/AppTheme.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Timing
{
    double median = 0;
    double worst = 0;
};

Timing measure(int rounds, const std::function<void(int)> &step)
{
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        step(i);
        QApplication::processEvents(); // the layout and paint the change causes
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return { us[us.size() / 2], us.back() };
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    buildAppTheme(app);
    const int rounds = argc > 1 ? std::max(5, atoi(argv[1])) : 200;

    QElapsedTimer load;
    load.start();
    QCoro::waitFor(WorkoutLibrary::instance().ensureLoaded());
    const double loadMs = load.nsecsElapsed() / 1e6;

    WorkoutPickerSheet picker;
    picker.resize(720, 640);
    picker.show();
    QCoro::waitFor(picker.ready());
    QApplication::processEvents();

    // Typing "dumbbell press" a letter at a time, then deleting it again.
    const QString word = QStringLiteral("dumbbell press");
    const Timing typing = measure(rounds, [&](int i) {
        const int n = i % (2 * word.size());
        const int len = n < word.size() ? n + 1 : 2 * word.size() - n - 1;
        picker.setQuery(word.left(len));
    });
    picker.setQuery(QString());
    const QStringList parts { "chest", "back", "quads", "", "abs", "cardio" };
    const Timing bodyPart = measure(rounds, [&](int i) { picker.setBodyPart(parts.at(i % parts.size())); });
    const QStringList gear { "dumbbell", "cable", "", "machine", "body weight" };
    const Timing equipment = measure(rounds, [&](int i) { picker.setEquipment(gear.at(i % gear.size())); });
    const Timing search = measure(
        rounds, [&](int i) { (void)WorkoutLibrary::instance().search(word.left(1 + i % word.size())); });

    std::printf("exercises: %lld\n", qint64(WorkoutLibrary::instance().all().size()));
    std::printf("library load (read + parse on worker): %.1f ms\n", loadMs);
    std::printf("keystroke -> list shown:  median %.0f us, worst %.0f us\n", typing.median, typing.worst);
    std::printf("body-part filter change:  median %.0f us, worst %.0f us\n", bodyPart.median, bodyPart.worst);
    std::printf(
        "equipment filter change:  median %.0f us, worst %.0f us\n", equipment.median, equipment.worst);
    std::printf("library search alone:     median %.0f us, worst %.0f us\n", search.median, search.worst);
    return 0;
}
