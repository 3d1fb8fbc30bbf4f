// Workout plans on the local backend with the real schema: a trainer's edit is stored
// whole and is what the member's session reads and a second desk sees; a member cannot
// write the plan the gym set, neither through the store nor through the database.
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

private:
    std::unique_ptr<Supabase::SupabaseClient> trainerClient();
    std::unique_ptr<Supabase::SupabaseClient> memberClient(const QString &memberId);

    Gym m_gym;
    QString m_memberId;
};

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

QTEST_GUILESS_MAIN(WorkoutPlanBackendTest)
#include "tst_workout_plan_backend.moc"
