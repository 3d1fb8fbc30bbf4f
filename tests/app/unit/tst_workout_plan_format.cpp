// The member plan array: exercise entries read and written back, the readers' number and
// text rules, and the editors' changes of the array (each acts on exactly the entry or day
// it is given; renaming and deleting a day carry its exercises along).
#include "data/models/WorkoutPlan.h"
#include "data/models/WorkoutPlanItem.h"
#include "json/Json.h"

#include <QTest>

namespace {

// Builds small plan arrays, passes them to the WorkoutPlanItem readers and the workout_plan
// functions, and compares the outcome as JSON bytes or as the short words shape() makes.
// exercise() and dayEntry() produce the two kinds of element that a plan mixes in one flat list;
// an exercise is tied to its day by the day's name. The editing functions change the plan passed
// to them, so within a test later checks see the effect of earlier calls, and their order matters.
QVariantMap exercise(const QString &id, const QString &day, qint64 sets = 3, qint64 reps = 10)
{
    // The initialiser is positional: id, sets, reps, rest seconds, weight, day, day key. Weight
    // and day key are unset, so entries from here are tied to a day by name alone.
    return WorkoutPlanItem { id, sets, reps, 60, std::nullopt, day, std::nullopt }.toMap();
}

QVariantMap dayEntry(const QString &key, const QString &name, bool rest = false, const QString &muscle = {})
{
    return { { "dayKey", key }, { "day", name }, { "muscle", muscle }, { "isRest", rest },
        { "exercises", QVariantList {} } };
}

QStringList shape(const QVariantList &plan)
{
    // One word per element: "day1:Push" for a day, "ex:<id>@<day>#<sets>" for an exercise.
    QStringList out;
    for (const QVariant &v : plan) {
        const QVariantMap m = v.toMap();
        // Both kinds carry a "day" key, so the presence of workoutId decides. Keys the map lacks
        // come out as empty text: an entry with just id 3 and a dayKey prints as ex:3@#.
        if (m.contains("workoutId"))
            out << QStringLiteral("ex:%1@%2#%3")
                       .arg(m.value("workoutId").toString(), m.value("day").toString(),
                           m.value("sets").toString());
        else
            out << m.value("dayKey").toString() + ":" + m.value("day").toString();
    }
    return out;
}

} // namespace

class WorkoutPlanFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readAndWriteBack_data();
    void readAndWriteBack();
    void wholeNumbers_data();
    void wholeNumbers();
    void copyWithKeepsOrSetsTheDayKey();
    void daysAndTheirDefaults();
    void dayEdits_data();
    void dayEdits();
    void exerciseEditsActOnTheEntryShown();
    void exerciseEditsFindTheEntryInThePlanAsStored_data();
    void exerciseEditsFindTheEntryInThePlanAsStored();
};

// The written column lists its keys in alphabetical order, since QVariantMap sorts them and the
// comparison is byte by byte.
void WorkoutPlanFormatTest::readAndWriteBack_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written"); // toMap of fromMap, as JSON

    QTest::newRow("trainer entry")
        << QByteArray(
               R"({"workoutId":"0012","sets":3,"reps":12,"restSec":60,"weight":null,"day":"Push","dayKey":null})")
        << QByteArray(
               R"({"day":"Push","dayKey":null,"reps":12,"restSec":60,"sets":3,"weight":null,"workoutId":"0012"})");
    QTest::newRow("member's own entry, day key set")
        << QByteArray(R"({"workoutId":"7","sets":4,"reps":8,"restSec":90,"day":"Legs","dayKey":"day3"})")
        << QByteArray(
               R"({"day":"Legs","dayKey":"day3","reps":8,"restSec":90,"sets":4,"weight":null,"workoutId":"7"})");
    // A null rest becomes 0 when read from a map. An item built in code with an unset rest is
    // different and stays null, see copyWithKeepsOrSetsTheDayKey().
    QTest::newRow("rest null reads as 0 s")
        << QByteArray(R"({"workoutId":"1","sets":3,"reps":10,"restSec":null,"day":"Day 1"})")
        << QByteArray(
               R"({"day":"Day 1","dayKey":null,"reps":10,"restSec":0,"sets":3,"weight":null,"workoutId":"1"})");
    QTest::newRow("weight carried, decimal and whole")
        << QByteArray(R"({"workoutId":"1","sets":1,"reps":1,"weight":22.5})")
        << QByteArray(
               R"({"day":null,"dayKey":null,"reps":1,"restSec":0,"sets":1,"weight":22.5,"workoutId":"1"})");
    QTest::newRow("weight as a numeric text")
        << QByteArray(R"({"workoutId":"1","weight":"40"})")
        << QByteArray(
               R"({"day":null,"dayKey":null,"reps":0,"restSec":0,"sets":0,"weight":40.0,"workoutId":"1"})");
    // The id is found under the capitalised key too, and the number 12 becomes text. Sets given as
    // the text 12 are read as 12, while reps 3.5 is not whole and gives 0, not 3 or 4.
    QTest::newRow("capital WorkoutId, number id")
        << QByteArray(R"({"WorkoutId":12,"sets":"12","reps":3.5})")
        << QByteArray(
               R"({"day":null,"dayKey":null,"reps":0,"restSec":0,"sets":12,"weight":null,"workoutId":"12"})");
    // Reading does not fail on the wrong kind of element: the id is empty, the numbers are 0, and
    // muscle, isRest and exercises are dropped. Writing such a record back over a day would lose
    // those values, so the kind has to be checked before.
    QTest::newRow("a day entry read as an exercise")
        << QByteArray(R"({"dayKey":"day1","day":"Day 1","muscle":"","isRest":true,"exercises":[]})")
        << QByteArray(
               R"({"day":"Day 1","dayKey":"day1","reps":0,"restSec":0,"sets":0,"weight":null,"workoutId":""})");
    QTest::newRow("nothing at all")
        << QByteArray("{}")
        << QByteArray(
               R"({"day":null,"dayKey":null,"reps":0,"restSec":0,"sets":0,"weight":null,"workoutId":""})");
}

void WorkoutPlanFormatTest::readAndWriteBack()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);
    const WorkoutPlanItem item = WorkoutPlanItem::fromMap(Json::parseObject(stored));
    QCOMPARE(Json::serialize(item.toMap()), written);
    // What was written reads back as the same record.
    QCOMPARE(WorkoutPlanItem::fromMap(Json::parseObject(Json::serialize(item.toMap()))), item);
}

void WorkoutPlanFormatTest::wholeNumbers_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("null") << Json::nullValue() << qint64(0);
    QTest::newRow("missing") << QVariant() << qint64(0);
    QTest::newRow("whole") << QVariant(qint64(-4)) << qint64(-4);
    QTest::newRow("text 12") << QVariant("12") << qint64(12);
    QTest::newRow("text +7") << QVariant("+7") << qint64(7);
    // Text counts when it is an integer as written: +7 gives 7, but 3.0 gives 0 although its value
    // is whole. The double 3.0 below is refused in the same way, by its type.
    QTest::newRow("text 3.0") << QVariant("3.0") << qint64(0);
    QTest::newRow("decimal 3.5") << QVariant(3.5) << qint64(0);
    QTest::newRow("decimal 3.0") << QVariant(3.0) << qint64(0);
    QTest::newRow("letters") << QVariant("ten") << qint64(0);
    // QVariant's own conversion would turn true into 1; the reader must not.
    QTest::newRow("true") << QVariant(true) << qint64(0);
}

void WorkoutPlanFormatTest::wholeNumbers()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, expected);
    QCOMPARE(WorkoutPlanItem::_toInt(value), expected);
}

void WorkoutPlanFormatTest::copyWithKeepsOrSetsTheDayKey()
{
    const WorkoutPlanItem own { "5", 3, 10, 60, 10.0, "Old", "day2" };
    const WorkoutPlanItem renamed = own.copyWith(QStringLiteral("New"));
    QCOMPARE(renamed.day.value_or(""), QStringLiteral("New"));
    QCOMPARE(renamed.dayKey.value_or(""), QStringLiteral("day2"));
    QCOMPARE(own.copyWith(QStringLiteral("New"), QStringLiteral("day5")).dayKey.value_or(""),
        QStringLiteral("day5"));
    const WorkoutPlanItem fromDialog { "5", 3, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    QVERIFY(!fromDialog.copyWith(QStringLiteral("Push")).dayKey.has_value());
    // isNull() also holds for a key that is missing from the map, so this check accepts either
    // form but not 0.
    QVERIFY(fromDialog.copyWith(QStringLiteral("Push")).toMap().value("restSec").isNull());
}

void WorkoutPlanFormatTest::daysAndTheirDefaults()
{
    // A plan with a missing day, two entries of one key and an exercise: the first entry
    // of a key is the day's, a key without one is the default rest day.
    const QVariantList plan { exercise("1", "Day 1"), dayEntry("day2", "Pull", false, "Back"),
        dayEntry("day2", "Second", true), QVariantMap { { "day", "day3" } } };
    QCOMPARE(workout_plan::dayKeys().size(), 7);
    QCOMPARE(workout_plan::dayEntry(plan, 1).value("day").toString(), QStringLiteral("Pull"));
    // Index 0 is day1. The exercise named Day 1 does not count as an entry of that day, so the
    // default is built, with the name Day 1.
    const QVariantMap missing = workout_plan::dayEntry(plan, 0);
    QCOMPARE(Json::serialize(missing),
        QByteArray(R"({"day":"Day 1","dayKey":"day1","exercises":[],"isRest":true,"muscle":""})"));
    QVERIFY(!workout_plan::dayEntryIndex(plan, "day3")); // no "dayKey" key at all
    QVERIFY(workout_plan::isExercise(plan.first()));
    // fromMap() accepts the capitalised key and isExercise() does not, so such an element can be
    // read as an exercise but is not recognised as one.
    QVERIFY(!workout_plan::isExercise(QVariantMap { { "WorkoutId", "1" } }));
}

void WorkoutPlanFormatTest::dayEdits_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("expected");
    // Start: day1 "Push" with two exercises, day2 "Pull" with one, a stray exercise of an
    // old name, and day1 listed twice.
    QTest::newRow("put a changed day in its place")
        << "put"
        << QStringList { "day1:Push", "ex:1@Push#3", "day2:Pull", "ex:2@Pull#3", "ex:1@Push#3", "ex:9@Old#3",
               "day1:Dup", "day5:Day 5" };
    // Both entries with id 1 change from Push to Chest. Of the two day1 entries the first is
    // renamed; day1:Dup keeps its name, and ex:9 under the name Old is left alone.
    QTest::newRow("rename moves the day's exercises")
        << "rename"
        << QStringList { "day1:Chest", "ex:1@Chest#3", "day2:Pull", "ex:2@Pull#3", "ex:1@Chest#3",
               "ex:9@Old#3", "day1:Dup" };
    QTest::newRow("delete removes every entry of the key and the exercises")
        << "delete" << QStringList { "day2:Pull", "ex:2@Pull#3", "ex:9@Old#3" };
    QTest::newRow("delete all workouts of a day keeps the day")
        << "deleteExercises"
        << QStringList { "day1:Push", "day2:Pull", "ex:2@Pull#3", "ex:9@Old#3", "day1:Dup" };
    QTest::newRow("a shared name keeps the exercises the other day lists")
        << "deleteShared"
        << QStringList { "day1:Push", "ex:1@Push#3", "day2:Pull", "ex:2@Pull#3", "ex:1@Push#3", "ex:9@Old#3",
               "day1:Dup" };
}

void WorkoutPlanFormatTest::dayEdits()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, expected);
    QVariantList plan { dayEntry("day1", "Push"), exercise("1", "Push"), dayEntry("day2", "Pull"),
        exercise("2", "Pull"), exercise("1", "Push"), exercise("9", "Old"), dayEntry("day1", "Dup") };
    if (edit == "put") {
        workout_plan::putDay(plan, dayEntry("day1", "Push", false, "Chest"));
        // No day5 exists yet, so it is added at the end, while day1 above is replaced where its
        // first entry stands. The second day1 entry stays as it was.
        workout_plan::putDay(plan, dayEntry("day5", "Day 5"));
        // shape() leaves the muscle out, so the changed value needs a check of its own.
        QCOMPARE(plan.first().toMap().value("muscle").toString(), QStringLiteral("Chest"));
    } else if (edit == "rename") {
        workout_plan::renameDay(plan, plan.first().toMap(), "Chest");
    } else if (edit == "delete") {
        workout_plan::deleteDay(plan, plan.first().toMap());
    } else if (edit == "deleteExercises") {
        workout_plan::removeDayExercises(plan, "Push");
    } else if (edit == "deleteShared") {
        // Two days now share the name Push. Removing exercises by name alone would empty day1 as
        // well, so deleteDay() has to look at the names of the days that remain.
        plan.append(dayEntry("day3", "Push"));
        workout_plan::deleteDay(plan, dayEntry("day3", "Push")); // day1 still shows "Push"
    }
    QCOMPARE(shape(plan), expected);
}

void WorkoutPlanFormatTest::exerciseEditsActOnTheEntryShown()
{
    // Two copies of one exercise: each is edited and deleted on its own.
    QVariantList plan { dayEntry("day1", "Push"), exercise("1", "Push"), exercise("2", "Other"),
        exercise("1", "Push"), QVariantMap { { "workoutId", "3" }, { "dayKey", "Push" } } };
    // Three match Push: the two copies of id 1 by their day, and id 3, which has no day, by its
    // dayKey. Id 2 under Other does not.
    QCOMPARE(workout_plan::dayExercises(plan, "Push").size(), 3);

    const WorkoutPlanItem edited { "1", 5, 5, std::nullopt, std::nullopt, "Push", std::nullopt };
    // Position 1 counts within the day's list, not the plan. It names the second copy of id 1,
    // which stands at plan index 3, and that copy alone gets 5 sets.
    QVERIFY(workout_plan::replaceExercise(plan, "Push", workout_plan::dayExercises(plan, "Push"), 1, edited));
    QCOMPARE(
        shape(plan), (QStringList { "day1:Push", "ex:1@Push#3", "ex:2@Other#3", "ex:1@Push#5", "ex:3@#" }));

    QVERIFY(workout_plan::removeExercise(plan, "Push", workout_plan::dayExercises(plan, "Push"), 0));
    QCOMPARE(shape(plan), (QStringList { "day1:Push", "ex:2@Other#3", "ex:1@Push#5", "ex:3@#" }));

    // The day holds the entry nowhere any more (removed elsewhere): nothing is touched.
    const QList<WorkoutPlanItem> gone { WorkoutPlanItem::fromMap(exercise("9", "Push")) };
    QVERIFY(!workout_plan::removeExercise(plan, "Push", gone, 0));
    // Position 7 is past the two entries the day still has: the call must return false and leave
    // the plan as it is.
    QVERIFY(
        !workout_plan::replaceExercise(plan, "Push", workout_plan::dayExercises(plan, "Push"), 7, edited));
    QCOMPARE(plan.size(), 4);

    workout_plan::appendExercise(plan, edited.copyWith(QStringLiteral("Push")));
    QCOMPARE(workout_plan::dayExercises(plan, "Push").size(), 3);
    QCOMPARE(workout_plan::dayExercises(plan, "Push").last().sets, qint64(5));
}

void WorkoutPlanFormatTest::exerciseEditsFindTheEntryInThePlanAsStored_data()
{
    // The editor listed the day as `listed` and deletes the entry at `position`; another desk
    // changed the stored plan meanwhile. The entry goes where it stands now, or nothing does.
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<QVariantList>("listed");
    QTest::addColumn<int>("position");
    QTest::addColumn<QStringList>("after"); // empty: refused, the plan unchanged

    const QVariantMap a = exercise("1", "Push"), b = exercise("2", "Push"), c = exercise("3", "Push");
    const QVariantMap d = dayEntry("day1", "Push");
    QTest::newRow("same place") << QVariantList { d, a, b } << QVariantList { a, b } << 1
                                << QStringList { "day1:Push", "ex:1@Push#3" };
    // b was second in the editor's list and is now at plan index 4. Deleting by the old position
    // would hit one of the added c entries.
    QTest::newRow("entries added before it")
        << QVariantList { d, c, c, a, b } << QVariantList { a, b } << 1
        << QStringList { "day1:Push", "ex:3@Push#3", "ex:3@Push#3", "ex:1@Push#3" };
    QTest::newRow("an entry removed before it")
        << QVariantList { d, b } << QVariantList { a, c, b } << 2 << QStringList { "day1:Push" };
    // Two copies of one entry: the second listed is the second stored, wherever it went.
    QTest::newRow("second of two copies") << QVariantList { d, a, c, a } << QVariantList { a, a } << 1
                                          << QStringList { "day1:Push", "ex:1@Push#3", "ex:3@Push#3" };
    // The stored entry has 5 sets and the listed one 3. The id and day still match, so a different
    // set count must not stop the deletion.
    QTest::newRow("its sets changed there") << QVariantList { d, exercise("1", "Push", 5),
        b } << QVariantList { a, b } << 0 << QStringList { "day1:Push", "ex:2@Push#3" };
    // Entry a is no longer stored, and b now stands at its old position 0. The call must refuse
    // rather than delete b. An empty list can mean refusal because the day entry remains in every
    // other row.
    QTest::newRow("gone") << QVariantList { d, b, c } << QVariantList { a, b } << 0 << QStringList();
}

void WorkoutPlanFormatTest::exerciseEditsFindTheEntryInThePlanAsStored()
{
    QFETCH(QVariantList, stored);
    QFETCH(QVariantList, listed);
    QFETCH(int, position);
    QFETCH(QStringList, after);
    QList<WorkoutPlanItem> items;
    for (const QVariant &entry : listed)
        items.append(WorkoutPlanItem::fromMap(entry.toMap()));

    QVariantList plan = stored;
    QCOMPARE(workout_plan::removeExercise(plan, "Push", items, position), !after.isEmpty());
    QCOMPARE(shape(plan), after.isEmpty() ? shape(stored) : after);

    // An edit finds the same entry.
    plan = stored;
    // The edit keeps the id of the listed entry and gives it 9 sets, a count that no row uses, so
    // the changed entry can be recognised afterwards.
    const WorkoutPlanItem edited { items.at(position).workoutId, 9, 9, std::nullopt, std::nullopt, "Push",
        std::nullopt };
    QCOMPARE(workout_plan::replaceExercise(plan, "Push", items, position, edited), !after.isEmpty());
    QCOMPARE(plan.size(), stored.size());
    // Exactly one match proves that a second copy of the same exercise was left as it was; after a
    // refusal there must be none.
    QCOMPARE(
        shape(plan).count(QStringLiteral("ex:%1@Push#9").arg(edited.workoutId)), after.isEmpty() ? 0 : 1);
}

QTEST_GUILESS_MAIN(WorkoutPlanFormatTest)
#include "tst_workout_plan_format.moc"
