// Desks of one gym side by side on the local backend, each store loaded as the application
// loads it (with its realtime listeners): what one desk changes reaches the other's members,
// the member, search, expiry and invoice pages it has loaded, its plan edits and its
// dashboard figures, without a reload.
#include "data/models/WorkoutPlan.h"
#include "store_changes_fixture.h"
#include "supabase/realtime/RowStream.h"

using namespace ChangesFixture;

namespace {

constexpr int kFeedMs = 15000; // the feed on a loaded 2-core machine

QStringList namesOf(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << Rows::text(row.value("name"));
    return out;
}

QStringList idsOf(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << Rows::text(row.value("id"));
    return out;
}

WorkoutPlanItem exercise(const QString &id, qint64 sets)
{
    return WorkoutPlanItem { id, sets, 10, 60, std::nullopt, QStringLiteral("Day 1"), std::nullopt };
}

QStringList exerciseIds(const QVariantList &plan)
{
    QStringList out;
    for (const WorkoutPlanItem &item : workout_plan::dayExercises(plan, QStringLiteral("Day 1")))
        out << item.workoutId + QLatin1Char('x') + QString::number(item.sets);
    return out;
}

} // namespace

class LiveDesksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void memberChangesReachTheOtherDesksPages();
    void invoicePageFollowsTheOtherDesk();
    void planEditsWorkOnTheStoredPlan();
    void todaysFiguresFollowTheOtherDesk();

private:
    // A staff account of the gym with the role, signed in; the client lives as long as the
    // test's stores, which keep listening on it after their test function returned.
    Supabase::SupabaseClient *staffClient(const QString &role);
    // A store on the client, loaded as the application loads a gym, its listeners live.
    AppStore *desk(Supabase::SupabaseClient *client);
    AppStore::MemberEdit editOf(const QString &id, const QString &name, const QString &address);

    // Declared first, so the clients go only after the stores on them.
    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_clients;
    Gym m_gym;
};

void LiveDesksTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("live"), &error), qPrintable(error));
}

Supabase::SupabaseClient *LiveDesksTest::staffClient(const QString &role)
{
    const QString run = uniqueName(role).toLower();
    const QString email = QStringLiteral("%1-%2@live.test").arg(role, run);
    const QVariantMap staff { { "id", run }, { "gymId", m_gym.gymId }, { "name", "Sam Staff" },
        { "email", email }, { "role", role } };
    AwaitTask::run(m_gym.client->from("staff").insert(staff).execute());
    QString error;
    auto client = m_gym.signedInClient(email, QStringLiteral("Pw-") + run, &error);
    if (!client) {
        qWarning() << error;
        return nullptr;
    }
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

AppStore *LiveDesksTest::desk(Supabase::SupabaseClient *client)
{
    m_gym.stores.push_back(std::make_unique<AppStore>(client));
    AppStore *store = m_gym.stores.back().get();
    if (!AwaitTask::run(store->loadGym(m_gym.gymId), 60000))
        return nullptr;
    const auto live = [store] {
        return store->membersSubscription && store->paymentsSubscription
            && store->membersSubscription->phase() == Supabase::StreamPhase::Live
            && store->paymentsSubscription->phase() == Supabase::StreamPhase::Live;
    };
    return QTest::qWaitFor(live, kFeedMs) ? store : nullptr;
}

AppStore::MemberEdit LiveDesksTest::editOf(const QString &id, const QString &name, const QString &address)
{
    const QVariantMap stored = m_gym.row("members", id);
    AppStore::MemberEdit edit;
    edit.oldId = id;
    edit.newId = id;
    edit.name = name;
    edit.phone = Rows::text(stored.value("phone"));
    edit.address = address;
    edit.gender = Rows::text(stored.value("gender"));
    return edit;
}

void LiveDesksTest::memberChangesReachTheOtherDesksPages()
{
    const QDateTime now = Clock::now();
    const QString anna = m_gym.addMember("Anna Page", now, 1000);
    const QString carl = m_gym.addMember("Carl Page", now, 1000);
    const QString eve = m_gym.addMember("Eve Page", now.addDays(-60), 1000); // her plan has ended
    auto receptionClient = staffClient(QStringLiteral("reception"));
    QVERIFY(receptionClient);
    AppStore *owner = desk(m_gym.client.get());
    AppStore *reception = desk(receptionClient);
    QVERIFY(owner && reception);

    // The owner's desk has its member list, a search and the expired window loaded.
    AppStore::MemberFilter pageFilter;
    AwaitTask::run(owner->showMemberPage(AppStore::MemberSort::az, pageFilter));
    QCOMPARE(namesOf(owner->pagedMembers).mid(0, 3), (QStringList { "Anna Page", "Carl Page", "Eve Page" }));
    AwaitTask::run(
        owner->loadExpiryPage(true, AppStore::ExpirySort::earliest, AppStore::ExpiryWindow::expired));
    QVERIFY(idsOf(owner->pagedExpiryMembers).contains(eve));

    // Reception renames Carl and gives him a new address: the owner's cached row and the row
    // of his page follow, and the new name puts him first.
    AwaitTask::run(reception->saveMemberEdit(editOf(carl, "Aaron Page", "9 New Road")));
    QTRY_COMPARE_WITH_TIMEOUT(
        Rows::text(owner->cachedMember(carl)->value("address")), QStringLiteral("9 New Road"), kFeedMs);
    QCOMPARE(namesOf(owner->pagedMembers).mid(0, 3), (QStringList { "Aaron Page", "Anna Page", "Eve Page" }));

    // A member reception adds joins the page in his place; one it deletes leaves it.
    AppStore::NewMember bob;
    bob.id = AwaitTask::run(reception->generateNewMemberIdOnline());
    bob.name = QStringLiteral("Bob Page");
    bob.address = QStringLiteral("1 Low Street");
    bob.gender = QStringLiteral("Male");
    bob.countryCode = QStringLiteral("91");
    bob.phone = TestAccounts::digits(10);
    bob.plan = QStringLiteral("Monthly");
    bob.startDate = now;
    bob.paid = 1000;
    AwaitTask::run(reception->addMemberWithFinancials(bob));
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(owner->pagedMembers).mid(0, 4),
        (QStringList { "Aaron Page", "Anna Page", "Bob Page", "Eve Page" }), kFeedMs);
    QVERIFY(AwaitTask::run(reception->deleteMember(anna)));
    QTRY_VERIFY_WITH_TIMEOUT(!idsOf(owner->pagedMembers).contains(anna), kFeedMs);
    QVERIFY(!owner->cachedMember(anna));

    // Eve renewed at reception leaves the owner's expired window.
    AppStore::RenewRequest renew;
    renew.id = eve;
    renew.plan = QStringLiteral("Monthly");
    renew.startDate = now;
    renew.discountType = QStringLiteral("amount");
    renew.paid = 1000;
    renew.paymentMode = QStringLiteral("Cash");
    AwaitTask::run(reception->renewMember(renew));
    QTRY_VERIFY_WITH_TIMEOUT(!idsOf(owner->pagedExpiryMembers).contains(eve), kFeedMs);

    // A search's hits follow too: a new name that holds the text joins them.
    AwaitTask::run(owner->searchMembers(QStringLiteral("page"), true, pageFilter));
    QVERIFY(owner->searchActive);
    const qsizetype hits = owner->pagedMembers.size();
    AwaitTask::run(reception->saveMemberEdit(editOf(eve, "Eve Page Two", "3 Old Road")));
    QTRY_VERIFY_WITH_TIMEOUT(namesOf(owner->pagedMembers).contains("Eve Page Two"), kFeedMs);
    QCOMPARE(owner->pagedMembers.size(), hits);
}

void LiveDesksTest::invoicePageFollowsTheOtherDesk()
{
    const QString member = m_gym.addMember("Ivy Invoice", Clock::now(), 400);
    auto receptionClient = staffClient(QStringLiteral("reception"));
    QVERIFY(receptionClient);
    AppStore *owner = desk(m_gym.client.get());
    AppStore *reception = desk(receptionClient);
    QVERIFY(owner && reception);
    AwaitTask::run(owner->loadInvoicePage(true, true)); // the dues
    const RowList mine = m_gym.rows("payments", "memberId", member);
    QCOMPARE(mine.size(), 1);
    const QString invoice = Rows::text(mine.first().value("id"));
    QVERIFY(idsOf(owner->pagedInvoices).contains(invoice));

    // Reception's extra invoice, unpaid, comes first; the admission paid in full leaves the dues.
    const Row extra = AwaitTask::run(reception->addExtraInvoice(yogaInvoice(member, Clock::now())));
    QTRY_COMPARE_WITH_TIMEOUT(
        Rows::text(owner->pagedInvoices.value(0).value("id")), Rows::text(extra.value("id")), kFeedMs);
    const Row *cached = nullptr;
    for (const Row &row : reception->payments) {
        if (Rows::text(row.value("id")) == invoice)
            cached = &row;
    }
    QVERIFY(cached);
    AwaitTask::run(reception->recordPayment(*cached, 600, QStringLiteral("UPI")));
    QTRY_VERIFY_WITH_TIMEOUT(!idsOf(owner->pagedInvoices).contains(invoice), kFeedMs);
}

void LiveDesksTest::planEditsWorkOnTheStoredPlan()
{
    const QString member = m_gym.addMember("Tara Trains", Clock::now(), 1000);
    auto trainerClient = staffClient(QStringLiteral("trainer"));
    QVERIFY(trainerClient);
    AppStore *owner = desk(m_gym.client.get());
    AppStore *trainer = desk(trainerClient);
    QVERIFY(owner && trainer);
    const auto add = [](const WorkoutPlanItem &item) {
        return std::function<bool(QVariantList &)>([item](QVariantList &plan) {
            workout_plan::appendExercise(plan, item);
            return true;
        });
    };

    // The trainer adds four exercises: the owner's desk holds all four.
    for (int i = 1; i <= 4; ++i)
        AwaitTask::run(trainer->changeMemberPlan(member, add(exercise(QString::number(i), i))));
    const QStringList four { "1x1", "2x2", "3x3", "4x4" };
    QTRY_COMPARE_WITH_TIMEOUT(exerciseIds(owner->getMemberPlan(member)), four, kFeedMs);

    // The owner deletes the third as his editor lists it: it goes, nothing else does.
    const QList<WorkoutPlanItem> listed = workout_plan::dayExercises(owner->getMemberPlan(member), "Day 1");
    const std::function<bool(QVariantList &)> removeThird
        = [listed](QVariantList &plan) { return workout_plan::removeExercise(plan, "Day 1", listed, 2); };
    AwaitTask::run(owner->changeMemberPlan(member, removeThird));
    const QStringList three { "1x1", "2x2", "4x4" };
    QCOMPARE(exerciseIds(m_gym.row("members", member).value("workoutPlan").toList()), three);
    QTRY_COMPARE_WITH_TIMEOUT(exerciseIds(trainer->getMemberPlan(member)), three, kFeedMs);

    // An owner's edit still being written when the trainer's arrives: both are stored, and both
    // desks end on the stored plan.
    QCoro::Task<> ownerAdds = owner->changeMemberPlan(member, add(exercise("5", 5)));
    AwaitTask::run(trainer->changeMemberPlan(member, add(exercise("6", 6))));
    AwaitTask::run(std::move(ownerAdds));
    const QVariantList stored = m_gym.row("members", member).value("workoutPlan").toList();
    QCOMPARE(exerciseIds(stored).size(), 5);
    QVERIFY(exerciseIds(stored).contains("5x5") && exerciseIds(stored).contains("6x6"));
    QTRY_COMPARE_WITH_TIMEOUT(exerciseIds(owner->getMemberPlan(member)), exerciseIds(stored), kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(exerciseIds(trainer->getMemberPlan(member)), exerciseIds(stored), kFeedMs);
}

void LiveDesksTest::todaysFiguresFollowTheOtherDesk()
{
    auto trainerClient = staffClient(QStringLiteral("trainer"));
    QVERIFY(trainerClient);
    AppStore *trainer = desk(trainerClient);
    AppStore *owner = desk(m_gym.client.get());
    QVERIFY(owner && trainer);
    const qint64 admissions = trainer->todayCounters.value("admissions");
    const qint64 total = trainer->totalMembersCount();

    // The owner admits a member: the trainer's desk counts him today and in the gym.
    AppStore::NewMember m;
    m.id = AwaitTask::run(owner->generateNewMemberIdOnline());
    m.name = QStringLiteral("Dina Today");
    m.address = QStringLiteral("4 Main St");
    m.gender = QStringLiteral("Female");
    m.countryCode = QStringLiteral("91");
    m.phone = TestAccounts::digits(10);
    m.plan = QStringLiteral("Monthly");
    m.startDate = Clock::now();
    m.paid = 1000;
    AwaitTask::run(owner->addMemberWithFinancials(m));
    // Read again beside the desk's next step, not awaited by the admission.
    QTRY_COMPARE_WITH_TIMEOUT(owner->todayCounters.value("admissions"), admissions + 1, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(trainer->todayCounters.value("admissions"), admissions + 1, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(trainer->totalMembersCount(), total + 1, kFeedMs);
    QVERIFY(trainer->todayCounterMemberIds.value("admissions").contains(m.id));

    // Blocked at the owner's desk, he leaves the trainer's active count.
    const qint64 blocked = trainer->blockedMembersCount();
    AwaitTask::run(owner->setMemberBlocked(m.id, true));
    QTRY_COMPARE_WITH_TIMEOUT(trainer->blockedMembersCount(), blocked + 1, kFeedMs);
}

QTEST_GUILESS_MAIN(LiveDesksTest)
#include "tst_live_desks.moc"
