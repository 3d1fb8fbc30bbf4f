// The exercise library: catalogue objects read by their rules and refused by type, the
// search over names, body parts, equipment and muscles, the filter lists, and the shipped
// catalogue itself (loaded on a worker, complete, every filter value used, every exercise
// with a picture); a failed load leaves the library empty and is tried again.
#include "AwaitTask.h"
#include "services/WorkoutLibrary.h"
#include "utils/AppAssets.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how exercise JSON is turned into WorkoutV2 objects, how the library loads, searches and
// recovers from a failed load, and whether the shipped catalogue and its filter lists agree. The
// parsing tests work on text alone, while the load, catalogue and search tests share the one
// library of the process and so depend on the order in which they run. The load tests choose the
// catalogue through the KARVELLO_ASSETS environment variable, and whatever a test puts in place of
// the shipped data it also puts back.
QList<WorkoutV2> parse(const char *text)
{
    return WorkoutLibrary::_parseWorkouts(QByteArray(text));
}

void load()
{
    // Blocks until the loading coroutine has finished. A failed load comes out of this call as an
    // exception, which failedLoadIsTriedAgain relies on.
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
}

} // namespace

class WorkoutLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsExercises_data();
    void readsExercises();
    void refusesBrokenCatalogues_data();
    void refusesBrokenCatalogues();
    // Qt Test runs the slots in the order they are declared. This one must stay ahead of
    // shippedCatalogue, which fills the library; the parsing tests above it do not touch the
    // shared library.
    void failedLoadIsTriedAgain();
    void shippedCatalogue();
    void search_data();
    void search();
    void filterLists();
};

void WorkoutLibraryTest::readsExercises_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("bodyParts");

    // Several keys can hold the id, and the first usable one is taken: "a" from WorkoutId,
    // although id is present too.
    QTest::newRow("first id key wins")
        << QByteArray(R"({"WorkoutId":"a","id":"b","name":"Squat","bodyParts":["quads"]})") << "a"
        << "Squat" << QStringList { "quads" };
    // A key holding null counts as absent, so the search for an id goes on to exerciseId.
    QTest::newRow("null id key is skipped")
        << QByteArray(R"({"WorkoutId":null,"id":null,"exerciseId":"c"})") << "c"
        << "" << QStringList {};
    QTest::newRow("number id") << QByteArray(R"({"id":12})") << "12"
                               << "" << QStringList {};
    // An exercise without an id is kept and gets the text "null" as its id, while a missing or
    // null name becomes an empty text.
    QTest::newRow("no id key") << QByteArray(R"({"name":"Plank"})") << "null"
                               << "Plank" << QStringList {};
    QTest::newRow("null name") << QByteArray(R"({"id":"1","name":null})") << "1"
                               << "" << QStringList {};
    // List entries that are not text are turned into text, not refused: 7 gives "7", 2.5 gives
    // "2.5", and null gives "null" and keeps its place.
    QTest::newRow("number in bodyParts") << QByteArray(R"({"id":"1","bodyParts":["back",7,2.5,null]})") << "1"
                                         << "" << QStringList { "back", "7", "2.5", "null" };
    QTest::newRow("null lists and media")
        << QByteArray(R"({"id":"1","bodyParts":null,"imageUrl":null,"videoUrl":null,"WorkoutType":null})")
        << "1"
        << "" << QStringList {};
}

void WorkoutLibraryTest::readsExercises()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QStringList, bodyParts);
    // The parser takes only an array, so the single object is wrapped in brackets here and the
    // rows stay readable.
    const QList<WorkoutV2> list = WorkoutLibrary::_parseWorkouts("[" + object + "]");
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().id, id);
    QCOMPARE(list.first().name, name);
    QCOMPARE(list.first().bodyParts, bodyParts);
    // No row has an instructions key, so this shows that a missing list comes back empty.
    QVERIFY(list.first().instructions.isEmpty());
}

void WorkoutLibraryTest::refusesBrokenCatalogues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("not an array") << QByteArray(R"({"id":"1"})");
    // One bad element refuses the whole catalogue; the good exercise before it is not returned.
    QTest::newRow("element not an object") << QByteArray(R"([{"id":"1"}, "squat"])");
    // A number is accepted as an id but not as a name.
    QTest::newRow("name a number") << QByteArray(R"([{"id":"1","name":5}])");
    QTest::newRow("imageUrl a list") << QByteArray(R"([{"id":"1","imageUrl":[]}])");
    QTest::newRow("videoUrl a number") << QByteArray(R"([{"id":"1","videoUrl":1}])");
    QTest::newRow("type a flag") << QByteArray(R"([{"id":"1","exerciseType":true}])");
    // A single text is not taken as a list of one entry. The failed-load test uses this same
    // mistake.
    QTest::newRow("bodyParts a text") << QByteArray(R"([{"id":"1","bodyParts":"back"}])");
    QTest::newRow("instructions an object") << QByteArray(R"([{"id":"1","instructions":{}}])");
}

void WorkoutLibraryTest::refusesBrokenCatalogues()
{
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(std::exception, WorkoutLibrary::_parseWorkouts(text));
}

void WorkoutLibraryTest::failedLoadIsTriedAgain()
{
    // Runs first: the process's library is still empty. A catalogue that breaks the rules
    // fails the load and leaves it so; the shipped one then loads.
    WorkoutLibrary &library = WorkoutLibrary::instance();
    QVERIFY(!library.loaded());
    QVERIFY(!library.byId("0001"));
    const QByteArray shipped = qgetenv("KARVELLO_ASSETS");
    QTemporaryDir dir;
    // QFile creates no folders, so the path the library looks for must exist before the file is
    // opened.
    QVERIFY(QDir(dir.path()).mkpath("workout/data"));
    QFile broken(dir.filePath("workout/data/workouts_v2.json"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The text is valid JSON that breaks a field rule, so the load fails on the content and not
    // because the file is missing or unreadable.
    broken.write(R"([{"id":"1","bodyParts":"back"}])");
    // Closing writes out what is still buffered; without it the loader could find an empty file.
    broken.close();
    qputenv("KARVELLO_ASSETS", dir.path().toUtf8());
    QVERIFY_THROWS_EXCEPTION(std::exception, load());
    QVERIFY(!library.loaded());
    QVERIFY(library.all().isEmpty());
    // The real folder must be back before the second load, and later tests look for pictures and
    // filter lists there too.
    qputenv("KARVELLO_ASSETS", shipped);
    load();
    // A failure is not remembered: the same library object loads once the catalogue is good.
    QVERIFY(library.loaded());
    QVERIFY(!library.all().isEmpty());
}

void WorkoutLibraryTest::shippedCatalogue()
{
    load();
    const WorkoutLibrary &library = WorkoutLibrary::instance();
    QVERIFY2(library.all().size() >= 120, qPrintable(QString::number(library.all().size())));
    const QStringList bodyParts = AwaitTask::run(WorkoutFilters::loadBodyParts());
    const QStringList equipments = AwaitTask::run(WorkoutFilters::loadEquipments());
    QSet<QString> ids, usedParts, usedGear;
    int animated = 0;
    for (const WorkoutV2 &w : library.all()) {
        // Ids must be unique because byId finds an exercise by its id and the pictures are named
        // after it.
        QVERIFY2(!ids.contains(w.id), qPrintable(w.id));
        ids.insert(w.id);
        QVERIFY(!w.name.isEmpty());
        QVERIFY2(w.instructions.size() >= 3, qPrintable(w.name));
        QVERIFY(!w.targetMuscles.isEmpty());
        for (const QString &p : w.bodyParts) {
            // A part missing from the filter list would leave its exercise out of reach of that
            // filter.
            QVERIFY2(bodyParts.contains(p), qPrintable(p));
            usedParts.insert(p);
        }
        for (const QString &e : w.equipments) {
            QVERIFY2(equipments.contains(e), qPrintable(e));
            usedGear.insert(e);
        }
        // Every exercise has its still; a few move.
        QVERIFY2(!AppAssets::locate("assets/workout/media/" + w.id + ".png").isEmpty(), qPrintable(w.id));
        if (!AppAssets::locate("assets/workout/media/" + w.id + ".gif").isEmpty())
            ++animated;
    }
    // The loop has shown that every used part is in the list, so equal counts mean every listed
    // part is used. A part listed twice would also fail here, since the set counts it once.
    QCOMPARE(usedParts.size(), bodyParts.size());
    QCOMPARE(usedGear.size(), equipments.size());
    QVERIFY(animated >= 3);
    // Position 5 exists because at least 120 exercises were required above.
    QCOMPARE(library.byId(library.all().at(5).id)->name, library.all().at(5).name);
    QVERIFY(!library.byId("no such id"));
}

void WorkoutLibraryTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("empty: everything") << "" << QStringList { "1", "2", "3", "4" };
    QTest::newRow("only spaces: everything") << "   " << QStringList { "1", "2", "3", "4" };
    QTest::newRow("name, any case, trimmed") << "  PRESS " << QStringList { "1", "3" };
    // Exercise 4 has no name, so the search must cope with an empty one and still look at the
    // other fields.
    QTest::newRow("body part of a nameless exercise") << "glut" << QStringList { "4" };
    QTest::newRow("equipment") << "band" << QStringList { "2" };
    QTest::newRow("target muscle") << "delto" << QStringList { "3" };
    // Exercise 1 stores "triceps" and exercise 3 "Triceps"; both are found, so case is ignored in
    // the stored text as well as in the query.
    QTest::newRow("secondary muscle") << "tricep" << QStringList { "1", "3" };
    // The word stands in the instructions of exercise 1, so an empty result shows they are left
    // out.
    QTest::newRow("instructions are not searched") << "elbows" << QStringList {};
}

void WorkoutLibraryTest::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    WorkoutLibrary &library = WorkoutLibrary::instance();
    // A copy and not a reference, so it still holds the loaded catalogue after setWorkouts
    // replaces the library's list.
    const QList<WorkoutV2> saved = library.all();
    library.setWorkouts(parse(R"([
        {"id":"1","name":"Bench Press","bodyParts":["chest"],"equipments":["barbell"],"targetMuscles":["pectorals"],"secondaryMuscles":["triceps"],"instructions":["Lock your elbows"]},
        {"id":"2","name":"Band Row","bodyParts":["back"],"equipments":["resistance band"],"targetMuscles":["lats"]},
        {"id":"3","name":"overhead press","bodyParts":["shoulders"],"equipments":["dumbbell"],"targetMuscles":["deltoids"],"secondaryMuscles":["Triceps"]},
        {"id":"4","bodyParts":["glutes"],"equipments":["body weight"]}
    ])"));
    QStringList ids;
    for (const WorkoutV2 &w : library.search(query))
        ids << w.id;
    // Restored before the comparison, because a failed QCOMPARE leaves the function at once and
    // the four test exercises would stay in the shared library.
    library.setWorkouts(saved);
    QCOMPARE(ids, found);
}

void WorkoutLibraryTest::filterLists()
{
    // Entries without a usable name are kept as the text "null", so four entries give four names.
    // This differs from an exercise, where a null name becomes empty.
    QCOMPARE(WorkoutFilters::_parseNames(R"([{"name":"back"},{"name":3},{},{"name":null}])"),
        (QStringList { "back", "3", "null", "null" }));
    QVERIFY_THROWS_EXCEPTION(std::exception, WorkoutFilters::_parseNames(R"({"name":"back"})"));
}

QTEST_GUILESS_MAIN(WorkoutLibraryTest)
#include "tst_workout_library.moc"
