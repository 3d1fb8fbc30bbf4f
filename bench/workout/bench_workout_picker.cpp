// The exercise picker on the whole shipped library: how long opening it takes (its rows with
// their thumbnails), how long one keystroke or one filter change takes to update the list
// (the search, the filters and showing the rows), and the library's load on its worker. Run offscreen:
//   QT_QPA_PLATFORM=offscreen KARVELLO_ASSETS=build/bin/data/assets build/bench/workout/bench_workout_picker
//   [ROUNDS]
// Prints the median and the slowest of each step in microseconds.
#include "common/StepTiming.h"
#include "services/WorkoutLibrary.h"
#include "theme/AppTheme.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using Bench::measure;
using Bench::Timing;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    buildAppTheme(app);
    const int rounds = argc > 1 ? std::max(5, atoi(argv[1])) : 200;

    QElapsedTimer load;
    load.start();
    QCoro::waitFor(WorkoutLibrary::instance().ensureLoaded());
    const double loadMs = load.nsecsElapsed() / 1e6;

    // Opening: the sheet with a row and a thumbnail per exercise, until it has made them all
    // (they come over a few turns).
    const qsizetype exercises = WorkoutLibrary::instance().all().size();
    const auto allRows = [exercises](WorkoutPickerSheet &sheet) {
        QCoro::waitFor(sheet.ready());
        while (sheet.findChildren<QWidget *>(QStringLiteral("pickerRow")).size() < exercises)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
    };
    const Timing opening = measure(std::max(5, rounds / 20), [&](int) {
        WorkoutPickerSheet sheet;
        sheet.resize(720, 640);
        sheet.show();
        allRows(sheet);
    });

    WorkoutPickerSheet picker;
    picker.resize(720, 640);
    picker.show();
    allRows(picker);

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
    const auto printUs = [](const char *what, const Timing &t) {
        std::printf("%s median %.0f us, worst %.0f us\n", what, t.median * 1000, t.worst * 1000);
    };
    std::printf(
        "picker opened, all rows made: median %.1f ms, worst %.1f ms\n", opening.median, opening.worst);
    printUs("keystroke -> list shown: ", typing);
    printUs("body-part filter change: ", bodyPart);
    printUs("equipment filter change: ", equipment);
    printUs("library search alone:    ", search);
    return 0;
}
