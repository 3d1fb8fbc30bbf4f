// Workout plans on the local backend with the real schema: a trainer's edit is stored
// whole and is what the member's session reads and a second desk sees; a member cannot
// write the plan the gym set, neither through the store nor through the database; an edit
// made on a day another account renamed or removed meanwhile lands on that day or is refused.
#include "SessionAccounts.h"
#include "data/models/WorkoutPlan.h"
#include "store_changes_fixture.h"
#include "utils/AppSettings.h"

using namespace ChangesFixture;

class WorkoutPlanBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trainerEditIsStoredAndSeenByTheMember();
    void memberCannotWriteThePlan();
    void editOfADayAnotherAccountChanged_data();
    void editOfADayAnotherAccountChanged();

private:
    std::unique_ptr<Supabase::SupabaseClient> trainerClient();
    std::unique_ptr<Supabase::SupabaseClient> memberClient(const QString &memberId);

    Gym m_gym;
    QString m_memberId;
    std::unique_ptr<Supabase::SupabaseClient> m_trainer;
};

namespace {

QVariantMap planDay(const QString &key, const QString &name, const QString &muscle)
{
    return { { "dayKey", key }, { "day", name }, { "muscle", muscle }, { "isRest", false },
        { "exercises", QVariantList {} } };
}

WorkoutPlanItem planExercise(const QString &id, const QString &day, qint64 sets)
{
    return { id, sets, 10, 60, std::nullopt, day, std::nullopt };
}

// One word per element: "day1:Upper Day/Chest" (or ".../rest") for a day, "A@Upper Day#3"
// for an exercise.
QStringList shape(const QVariantList &plan)
{
    QStringList out;
    for (const QVariant &element : plan) {
        const QVariantMap m = element.toMap();
        if (workout_plan::isExercise(element)) {
            out << QStringLiteral("%1@%2#%3")
                       .arg(m.value("workoutId").toString(), m.value("day").toString(),
                           m.value("sets").toString());
        } else {
            out << m.value("dayKey").toString() + ":" + m.value("day").toString() + "/"
                    + (m.value("isRest").toBool() ? QStringLiteral("rest") : m.value("muscle").toString());
        }
    }
    return out;
}

// The exercises listed under no day of the plan: no screen shows them.
QStringList underNoDay(const QVariantList &plan)
{
    QStringList names;
    for (int i = 0; i < workout_plan::dayKeys().size(); ++i) {
        if (workout_plan::dayEntryIndex(plan, workout_plan::dayKeys().at(i)))
            names << workout_plan::shownDayName(plan, i);
    }
    QStringList lost;
    for (const QVariant &element : plan) {
        if (workout_plan::isExercise(element) && !names.contains(element.toMap().value("day").toString()))
            lost << element.toMap().value("workoutId").toString();
    }
    return lost;
}

using PlanEdit = std::function<bool(QVariantList &)>;

// The editors' edits as the week and the day pages make them, on the day they showed:
// "Upper Day", key day1, listing A and B.
PlanEdit editNamed(const QString &name)
{
    const workout_plan::ShownDay shown { "day1", "Upper Day" };
    const QList<WorkoutPlanItem> listed { planExercise("A", "Upper Day", 3),
        planExercise("B", "Upper Day", 3) };
    const auto edit = [](std::function<void(QVariantList &)> f) -> PlanEdit {
        return [f](QVariantList &plan) {
            f(plan);
            return true;
        };
    };
    if (name == "add")
        return edit([shown](QVariantList &plan) {
            workout_plan::addDayExercise(plan, shown, planExercise("D", "Upper Day", 4));
        });
    if (name == "edit exercise")
        return [shown, listed](QVariantList &plan) {
            return workout_plan::replaceDayExercise(
                plan, shown, listed, 1, planExercise("B", "Upper Day", 5));
        };
    if (name == "delete exercise")
        return [shown, listed](
                   QVariantList &plan) { return workout_plan::removeDayExercise(plan, shown, listed, 0); };
    if (name == "delete all workouts")
        return edit([shown](QVariantList &plan) { workout_plan::clearDayExercises(plan, shown); });
    if (name == "muscle")
        return edit([](QVariantList &plan) {
            workout_plan::setDayFields(plan, "day1", { { "muscle", "Back" } }, true);
        });
    if (name == "rest day")
        return edit([](QVariantList &plan) {
            workout_plan::setDayFields(plan, "day1",
                { { "isRest", true }, { "muscle", "" }, { "exercises", QVariantList {} } }, true);
        });
    if (name == "rename")
        return edit([](QVariantList &plan) { workout_plan::renameDayWithKey(plan, "day1", "Push Day"); });
    if (name == "delete day")
        return edit([](QVariantList &plan) { workout_plan::deleteDayWithKey(plan, "day1", true); });
    return {};
}

} // namespace

void WorkoutPlanBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("workout"), &error), qPrintable(error));
    m_memberId = m_gym.addMember("Tara Trains", QDateTime::currentDateTime(), 1000);
}

std::unique_ptr<Supabase::SupabaseClient> WorkoutPlanBackendTest::trainerClient()
{
    const QString run = uniqueName(QStringLiteral("trainer")).toLower();
    const QString email = QStringLiteral("trainer-%1@workout.test").arg(run);
    const QVariantMap staff { { "id", run }, { "gymId", m_gym.gymId }, { "name", "Tom Trainer" },
        { "email", email }, { "role", "trainer" } };
    AwaitTask::run(m_gym.client->from("staff").insert(staff).execute());
    QString error;
    auto client = m_gym.signedInClient(email, QStringLiteral("Pw-") + run, &error);
    if (!client)
        qWarning() << error;
    return client;
}

std::unique_ptr<Supabase::SupabaseClient> WorkoutPlanBackendTest::memberClient(const QString &memberId)
{
    // The backend made the member's account with the default password.
    const QString phone = Rows::text(m_gym.row("members", memberId).value("phone"));
    const AppSettings settings = AppSettings::current();
    auto client = std::make_unique<Supabase::SupabaseClient>(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(
        client->auth().signInWithPassword(phone + "@" + settings.memberMailDomain, settings.defaultPassword));
    return client;
}

void WorkoutPlanBackendTest::trainerEditIsStoredAndSeenByTheMember()
{
    auto trainer = trainerClient();
    QVERIFY(trainer);
    AppStore *desk = m_gym.loadedStore(trainer.get());

    // The editors' steps: a training day, two copies of one exercise, a rename that takes
    // them along, an edit of the second copy.
    QVariantList plan = desk->getMemberPlan(m_memberId);
    QVariantMap monday = workout_plan::defaultDayEntry(0);
    monday.insert("isRest", false);
    workout_plan::putDay(plan, monday);
    const WorkoutPlanItem squat { "0075", 3, 10, 60, std::nullopt, "Day 1", std::nullopt };
    workout_plan::appendExercise(plan, squat);
    workout_plan::appendExercise(plan, squat);
    workout_plan::renameDay(plan, monday, "Legs");
    QVERIFY(workout_plan::replaceExercise(
        plan, "Legs", workout_plan::dayExercises(plan, "Legs"), 1, squat.copyWith(QStringLiteral("Legs"))));
    AwaitTask::run(desk->setMemberPlan(m_memberId, plan));
    const QByteArray expected = Json::serialize(plan);
    QCOMPARE(Json::serialize(m_gym.row("members", m_memberId).value("workoutPlan")), expected);

    // A second desk loading the gym sees it.
    AppStore *owner = m_gym.loadedStore();
    QCOMPARE(Json::serialize(owner->getMemberPlan(m_memberId)), expected);

    // The member's session reads the plan of his own row.
    auto member = memberClient(m_memberId);
    AppStore session(member.get());
    const QString phone = Rows::text(m_gym.row("members", m_memberId).value("phone"));
    AwaitTask::run(session.initForMemberReadOnly(m_gym.gymId, m_memberId, phone));
    QVERIFY(session.memberMode);
    QCOMPARE(Json::serialize(session.getMemberPlan(m_memberId)), expected);
    const QList<WorkoutPlanItem> legs = workout_plan::dayExercises(session.getMemberPlan(m_memberId), "Legs");
    QCOMPARE(legs.size(), 2);
    QCOMPARE(legs.at(1).day.value_or(QString()), QStringLiteral("Legs"));
    QCOMPARE(workout_plan::dayEntry(session.getMemberPlan(m_memberId), 0).value("day").toString(),
        QStringLiteral("Legs"));
}

void WorkoutPlanBackendTest::memberCannotWriteThePlan()
{
    const QVariantList before = { workout_plan::defaultDayEntry(2) };
    const QVariantMap set { { "workoutPlan", before } };
    AwaitTask::run(
        m_gym.client->from("members").update(set).eq("gymId", m_gym.gymId).eq("id", m_memberId).execute());
    auto member = memberClient(m_memberId);
    const QString phone = Rows::text(m_gym.row("members", m_memberId).value("phone"));

    // Through the store: the member's session writes nothing.
    AppStore session(member.get());
    AwaitTask::run(session.initForMemberReadOnly(m_gym.gymId, m_memberId, phone));
    AwaitTask::run(session.setMemberPlan(m_memberId, QVariantList {}));
    // The editors' way in says no rather than seeming to save.
    const std::function<bool(QVariantList &)> clear = [](QVariantList &plan) {
        plan.clear();
        return true;
    };
    QVERIFY_THROWS_EXCEPTION(std::exception, AwaitTask::run(session.changeMemberPlan(m_memberId, clear)));
    QCOMPARE(Json::serialize(m_gym.row("members", m_memberId).value("workoutPlan")), Json::serialize(before));

    // Straight to the database: the rules let the member change no row.
    const QVariantMap change { { "workoutPlan", QVariantList {} } };
    try {
        AwaitTask::run(
            member->from("members").update(change).eq("gymId", m_gym.gymId).eq("id", m_memberId).execute());
    } catch (const std::exception &) {
        // Refused outright is as good as changing nothing.
    }
    QCOMPARE(Json::serialize(m_gym.row("members", m_memberId).value("workoutPlan")), Json::serialize(before));
}

void WorkoutPlanBackendTest::editOfADayAnotherAccountChanged_data()
{
    QTest::addColumn<QString>("trainer"); // what the trainer did to the day first
    QTest::addColumn<QString>("owner"); // the owner's edit, made on the day as he saw it before
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("refusal"); // empty: the owner's edit is stored

    const QString gone = workout_plan::dayRemovedText();
    const QStringList renamed { "day1:Leg Day/Chest", "day2:Lower Day/Quads", "A@Leg Day#3", "B@Leg Day#3",
        "C@Lower Day#3" };
    const QStringList removed { "day2:Lower Day/Quads", "C@Lower Day#3" };
    const auto with = [](QStringList plan, int at, const QString &word) {
        if (at < 0)
            plan.append(word);
        else
            plan[at] = word;
        return plan;
    };
    const auto without = [](QStringList plan, const QStringList &words) {
        for (const QString &word : words)
            plan.removeOne(word);
        return plan;
    };

    // Renamed meanwhile: the edit follows the day under its new name.
    QTest::newRow("rename, then add") << "rename"
                                      << "add" << with(renamed, -1, "D@Leg Day#4") << QString();
    QTest::newRow("rename, then edit exercise")
        << "rename"
        << "edit exercise" << with(renamed, 3, "B@Leg Day#5") << QString();
    QTest::newRow("rename, then delete exercise")
        << "rename"
        << "delete exercise" << without(renamed, { "A@Leg Day#3" }) << QString();
    QTest::newRow("rename, then delete all workouts")
        << "rename"
        << "delete all workouts" << without(renamed, { "A@Leg Day#3", "B@Leg Day#3" }) << QString();
    QTest::newRow("rename, then muscle") << "rename"
                                         << "muscle" << with(renamed, 0, "day1:Leg Day/Back") << QString();
    QTest::newRow("rename, then rest day")
        << "rename"
        << "rest day" << with(renamed, 0, "day1:Leg Day/rest") << QString();
    QTest::newRow("rename, then rename") << "rename"
                                         << "rename"
                                         << QStringList { "day1:Push Day/Chest", "day2:Lower Day/Quads",
                                                "A@Push Day#3", "B@Push Day#3", "C@Lower Day#3" }
                                         << QString();
    QTest::newRow("rename, then delete day") << "rename"
                                             << "delete day" << removed << QString();

    // Removed meanwhile: the edit is refused, and the day is not made again.
    for (const char *edit :
        { "add", "edit exercise", "delete exercise", "delete all workouts", "muscle", "rest day", "rename" })
        QTest::addRow("delete day, then %s", edit) << "delete day" << edit << removed << gone;
    QTest::newRow("delete day, then delete day") << "delete day"
                                                 << "delete day" << removed << QString();
}

void WorkoutPlanBackendTest::editOfADayAnotherAccountChanged()
{
    QFETCH(QString, trainer);
    QFETCH(QString, owner);
    QFETCH(QStringList, stored);
    QFETCH(QString, refusal);

    if (!m_trainer)
        m_trainer = trainerClient();
    QVERIFY(m_trainer);
    const QString member = m_gym.addMember("Ray Races", QDateTime(QDate(2026, 3, 2), QTime(9, 0)), 1000);
    QVariantList plan { planDay("day1", "Upper Day", "Chest"), planDay("day2", "Lower Day", "Quads") };
    for (const WorkoutPlanItem &item : { planExercise("A", "Upper Day", 3), planExercise("B", "Upper Day", 3),
             planExercise("C", "Lower Day", 3) })
        workout_plan::appendExercise(plan, item);
    const QVariantMap set { { "workoutPlan", plan } };
    AwaitTask::run(
        m_gym.client->from("members").update(set).eq("gymId", m_gym.gymId).eq("id", member).execute());

    // Both desks show the plan; the trainer's change is stored first, and the owner's desk has
    // not heard of it when the owner makes his edit.
    AppStore *ownerDesk = m_gym.loadedStore();
    AppStore *trainerDesk = m_gym.loadedStore(m_trainer.get());
    const PlanEdit first = trainer == QLatin1String("rename") ? PlanEdit([](QVariantList &plan) {
        workout_plan::renameDayWithKey(plan, "day1", "Leg Day");
        return true;
    })
                                                              : editNamed(trainer);
    AwaitTask::run(trainerDesk->changeMemberPlan(member, first));
    const QString error
        = errorOf([&] { AwaitTask::run(ownerDesk->changeMemberPlan(member, editNamed(owner))); });

    QCOMPARE(error, refusal);
    const QVariantList now = m_gym.row("members", member).value("workoutPlan").toList();
    QCOMPARE(shape(now), stored);
    QCOMPARE(underNoDay(now), QStringList {});
}

QTEST_GUILESS_MAIN(WorkoutPlanBackendTest)
#include "tst_workout_plan_backend.moc"
