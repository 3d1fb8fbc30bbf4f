// The trainer portal on the local backend with the real schema: the owner's two trainer
// rights reach a running trainer session, a gym without its settings row gives none, a
// trainer reads his gym's rows and nothing of another gym, and of a member he changes
// nothing but the workout plan.
#include "store_changes_fixture.h"

#include <QSignalSpy>

using namespace ChangesFixture;

class TrainerPortalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rightsReachARunningTrainerSession();
    void gymWithoutSettingsRowGivesNoRights();
    void trainerReadsOnlyHisGym();
    void trainerChangesOnlyTheWorkoutPlan();

private:
    std::unique_ptr<Supabase::SupabaseClient> trainerClient(Gym &gym);

    Gym m_gym;
    Gym m_other;
    QString m_memberId;
    QString m_otherMemberId;
    std::unique_ptr<Supabase::SupabaseClient> m_trainer;
};

std::unique_ptr<Supabase::SupabaseClient> TrainerPortalTest::trainerClient(Gym &gym)
{
    const QString run = uniqueName(QStringLiteral("trainer")).toLower();
    const QString email = QStringLiteral("trainer-%1@portal.test").arg(run);
    const QVariantMap staff { { "id", run }, { "gymId", gym.gymId }, { "name", "Tia Trainer" },
        { "email", email }, { "role", "trainer" } };
    AwaitTask::run(gym.client->from("staff").insert(staff).execute());
    QString error;
    auto client = gym.signedInClient(email, QStringLiteral("Pw-") + run, &error);
    if (!client)
        qWarning() << error;
    return client;
}

void TrainerPortalTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("trainer"), &error), qPrintable(error));
    QVERIFY2(m_other.open(QStringLiteral("othergym"), &error), qPrintable(error));
    m_memberId = m_gym.addMember("Rita Runs", QDateTime::currentDateTime(), 400);
    m_otherMemberId = m_other.addMember("Olga Other", QDateTime::currentDateTime(), 0);
    m_trainer = trainerClient(m_gym);
    QVERIFY(m_trainer);
}

void TrainerPortalTest::rightsReachARunningTrainerSession()
{
    AppStore trainer(m_trainer.get());
    trainer.activeGymId = m_gym.gymId;
    trainer.startSettingsListener();
    QSignalSpy settings(&trainer, &AppStore::settingsChanged);

    AppStore *owner = m_gym.loadedStore();
    AwaitTask::run(owner->setTrainerPermissions(std::nullopt, true));
    QTRY_VERIFY_WITH_TIMEOUT(trainer.trainerCanCallMembers, 10000);
    QVERIFY(!trainer.trainerCanSeePersonalInfo);
    QVERIFY(settings.count() > 0);

    AwaitTask::run(owner->setTrainerPermissions(true, false));
    QTRY_VERIFY_WITH_TIMEOUT(trainer.trainerCanSeePersonalInfo && !trainer.trainerCanCallMembers, 10000);

    // A trainer cannot grant himself a right.
    QVERIFY(!errorOf([&] { AwaitTask::run(trainer.setTrainerPermissions(std::nullopt, true)); }).isEmpty());
    QCOMPARE(m_gym.row("settings", "app").value("trainerCanCallMembers").toBool(), false);
}

void TrainerPortalTest::gymWithoutSettingsRowGivesNoRights()
{
    AppStore *owner = m_gym.loadedStore();
    AwaitTask::run(owner->setTrainerPermissions(true, true));
    AppStore trainer(m_trainer.get());
    trainer.activeGymId = m_gym.gymId;
    AwaitTask::run(trainer.loadSettings());
    QVERIFY(trainer.trainerCanSeePersonalInfo && trainer.trainerCanCallMembers);

    // Another gym whose row "app" the trainer cannot find: both rights off again.
    trainer.activeGymId = m_other.gymId;
    AwaitTask::run(trainer.loadSettings());
    QVERIFY(!trainer.trainerCanSeePersonalInfo);
    QVERIFY(!trainer.trainerCanCallMembers);
}

void TrainerPortalTest::trainerReadsOnlyHisGym()
{
    AppStore trainer(m_trainer.get());
    trainer.activeGymId = m_gym.gymId;
    const RowList own = AwaitTask::run(trainer.membersByIds({ m_memberId, m_otherMemberId }));
    QCOMPARE(own.size(), 1);
    QCOMPARE(Rows::text(own.first().value("gymId")), m_gym.gymId);
    // Today's admission invoices of the gym name its member, and only its member.
    const QStringList admitted = AwaitTask::run(trainer.todayInvoiceMemberIds("admission"));
    QVERIFY(admitted.contains(m_memberId));

    // Pointed at the other gym, every read comes back empty.
    trainer.activeGymId = m_other.gymId;
    QVERIFY(AwaitTask::run(trainer.membersByIds({ m_otherMemberId })).isEmpty());
    QVERIFY(AwaitTask::run(trainer.todayInvoiceMemberIds("admission")).isEmpty());
    AwaitTask::run(trainer.loadMemberPage(true));
    QVERIFY(trainer.pagedMembers.isEmpty());
    const auto payments
        = AwaitTask::run(m_trainer->from("payments").select().eq("gymId", m_other.gymId).execute());
    QVERIFY(payments.rows().isEmpty());
    QCOMPARE(AwaitTask::run(trainer.getGymName()), QStringLiteral("GYM"));

    // His own gym's pages hold his gym's members.
    trainer.activeGymId = m_gym.gymId;
    AwaitTask::run(trainer.loadMemberPage(true));
    QVERIFY(!trainer.pagedMembers.isEmpty());
    for (const Row &row : trainer.pagedMembers)
        QCOMPARE(Rows::text(row.value("gymId")), m_gym.gymId);
}

void TrainerPortalTest::trainerChangesOnlyTheWorkoutPlan()
{
    const QVariantMap before = m_gym.row("members", m_memberId);
    const auto tryUpdate = [&](const QString &table, const QString &id, const QVariantMap &set) {
        try {
            AwaitTask::run(
                m_trainer->from(table).update(set).eq("gymId", m_gym.gymId).eq("id", id).execute());
        } catch (const std::exception &) {
            // Refused outright is as good as changing nothing.
        }
    };
    tryUpdate("members", m_memberId, { { "name", "Renamed" } });
    tryUpdate("members", m_memberId, { { "blocked", true } });
    tryUpdate("members", m_memberId, { { "endDate", "2099-01-01T00:00:00" } });
    const QVariantMap after = m_gym.row("members", m_memberId);
    QCOMPARE(after.value("name"), before.value("name"));
    QCOMPARE(after.value("blocked").toBool(), false);
    QCOMPARE(after.value("endDate"), before.value("endDate"));

    const RowList invoices = m_gym.rows("payments", "memberId", m_memberId);
    QVERIFY(!invoices.isEmpty());
    const QString invoiceId = Rows::text(invoices.first().value("id"));
    tryUpdate("payments", invoiceId, { { "paid", 1000 } });
    QCOMPARE(Rows::number(m_gym.row("payments", invoiceId).value("paid")), 400.0);

    // The workout plan is his to write, through the store as the plan editor does it.
    AppStore *desk = m_gym.loadedStore(m_trainer.get());
    const QVariantList plan { QVariantMap { { "day", "Day 1" }, { "dayKey", "day1" }, { "isRest", true } } };
    AwaitTask::run(desk->setMemberPlan(m_memberId, plan));
    QCOMPARE(Json::serialize(m_gym.row("members", m_memberId).value("workoutPlan")), Json::serialize(plan));
}

QTEST_GUILESS_MAIN(TrainerPortalTest)
#include "tst_trainer_portal.moc"
