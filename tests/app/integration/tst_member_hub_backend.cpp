// The member hub's reads and the owner's password reset against the local backend: members
// read by id (ids holding filter syntax, ids of another gym), the members behind today's
// figures, the first page that takes over from a search still running, and the reset of a
// member's sign-in to the default password (owner only).
#include "data/store_admin.h"
#include "store_changes_fixture.h"
#include "system/AppError.h"

using namespace ChangesFixture;

namespace {

QStringList idsOf(const RowList &rows)
{
    QStringList ids;
    for (const Row &row : rows)
        ids.append(Rows::text(row.value("id")));
    ids.sort();
    return ids;
}

} // namespace

class MemberHubBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void membersReadByIdStayLiteralAndInTheGym();
    void todaysMembersFromTheInvoices();
    void firstPageTakesOverFromARunningSearch();
    void passwordResetIsTheOwnersOnly();

private:
    Gym m_gym;
};

void MemberHubBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("hub"), &error), qPrintable(error));
}

void MemberHubBackendTest::cleanupTestCase()
{
    Clock::reset();
}

void MemberHubBackendTest::membersReadByIdStayLiteralAndInTheGym()
{
    // Ids that are filter syntax when written raw into an `in` list.
    const QStringList odd = { "a,b", "c)d", "e*f", "g\"h", "plain" };
    for (const QString &id : odd) {
        const QVariantMap member
            = { { "gymId", m_gym.gymId }, { "id", id }, { "name", QString("Odd " + id) } };
        AwaitTask::run(m_gym.client->from("members").upsert(member).execute());
    }
    // Another gym of the same owner with a member "a" and one that shares an id with ours.
    const QString otherGym = TestAccounts::newGymId();
    const QString uid = m_gym.client->auth().currentUser()->id;
    AwaitTask::run(
        m_gym.client->from("gyms")
            .insert(QVariantMap { { "gymId", otherGym }, { "name", "Other" }, { "ownerUid", uid } })
            .execute());
    for (const QString &id : { QStringLiteral("a"), QStringLiteral("plain") }) {
        const QVariantMap member
            = { { "gymId", otherGym }, { "id", id }, { "name", QString("Other " + id) } };
        AwaitTask::run(m_gym.client->from("members").upsert(member).execute());
    }

    AppStore *store = m_gym.loadedStore();
    const RowList rows = AwaitTask::run(store->membersWithIds({ "a,b", "c)d", "e*f", "g\"h", "plain", "a" }));
    QCOMPARE(idsOf(rows), QStringList({ "a,b", "c)d", "e*f", "g\"h", "plain" }));
    for (const Row &row : rows)
        QCOMPARE(row.value("gymId").toString(), m_gym.gymId);
    // "a,b" is one id, not the ids "a" and "b".
    QVERIFY(AwaitTask::run(store->membersWithIds({ "a" })).isEmpty());
    // No gym, no ids: nothing is read.
    QVERIFY(AwaitTask::run(store->membersWithIds({})).isEmpty());
}

void MemberHubBackendTest::todaysMembersFromTheInvoices()
{
    Clock::setFixed(QDateTime::currentDateTime());
    const QString admitted = m_gym.addMember("Ada Admitted", Clock::now(), 0);
    AppStore *store = m_gym.loadedStore();
    const auto admissions = AwaitTask::run(store->todaysMemberIds("admission"));
    QVERIFY(admissions);
    QVERIFY(admissions->contains(admitted));
    QCOMPARE(admissions->count(admitted), 1);
    const auto renewals = AwaitTask::run(store->todaysMemberIds("renewal"));
    QVERIFY(renewals && !renewals->contains(admitted));
    QVERIFY(!AwaitTask::run(store->todaysMemberIds("enquiry")));

    // Paid the rest today: still today's admission, never a due paid today; also for a
    // member whose row carries no creation time (written by an older version). A member
    // admitted days ago who pays today is today's due paid.
    const QString imported = m_gym.addMember("Ira Imported", Clock::now(), 0);
    AwaitTask::run(m_gym.client->from("members")
                       .update(QVariantMap { { "createdAt", Json::nullValue() } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", imported)
                       .execute());
    Clock::setFixed(Clock::now().addDays(-3));
    const QString earlier = m_gym.addMember("Eli Earlier", Clock::now(), 0);
    Clock::setFixed(QDateTime::currentDateTime());
    store = m_gym.loadedStore();
    for (const QString &member : { admitted, imported, earlier }) {
        for (const Row &invoice : m_gym.rows("payments", "memberId", member))
            AwaitTask::run(store->recordPayment(invoice, 400, "Cash"));
    }
    AwaitTask::run(store->fetchTodayCounters());
    const QStringList counted = store->todayCounterMemberIds.value("admissions");
    const QStringList duePaid = store->todayCounterMemberIds.value("duePaid");
    QVERIFY(counted.contains(admitted) && counted.contains(imported) && !counted.contains(earlier));
    QCOMPARE(duePaid, QStringList { earlier });
    QCOMPARE(store->todayCounters.value("duePaid"), qint64(1));
    // The list a tile opens without ids names the same members as the tile's count.
    QCOMPARE(AwaitTask::run(store->todaysMemberIds("duePaid")).value_or(QStringList()), duePaid);
    QCOMPARE(AwaitTask::run(store->todayInvoiceMemberIds("duePaid")), duePaid);
    const QStringList admittedToday
        = AwaitTask::run(store->todaysMemberIds("admission")).value_or(QStringList());
    QVERIFY(admittedToday.contains(admitted) && admittedToday.contains(imported));
}

void MemberHubBackendTest::firstPageTakesOverFromARunningSearch()
{
    const QString blocked = m_gym.addMember("Bea Blocked", QDateTime::currentDateTime(), 0);
    AwaitTask::run(m_gym.client->from("members")
                       .update(QVariantMap { { "blocked", true } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", blocked)
                       .execute());
    AppStore *store = m_gym.loadedStore();
    // A search is still on its way when the screen asks for the blocked members' first page.
    auto search = store->searchMembers("a", true);
    AppStore::MemberFilter filter;
    filter.statusFilter = "blocked";
    AwaitTask::run(store->showMemberPage(AppStore::MemberSort::az, filter));
    AwaitTask::run(std::move(search));
    QVERIFY(!store->searchActive);
    QVERIFY(!store->membersLoading);
    QCOMPARE(idsOf(store->pagedMembers), QStringList { blocked });
}

void MemberHubBackendTest::passwordResetIsTheOwnersOnly()
{
    Clock::reset();
    const QString id = m_gym.addMember("Pia Password", QDateTime::currentDateTime(), 0);
    const QString email = m_gym.row("members", id).value("phone").toString() + "@members.karvello.app";
    // The member changes his password away from the default.
    Supabase::SupabaseClient memberClient(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(memberClient.auth().signInWithPassword(email, "123456"));
    AppStore memberStore(&memberClient);
    memberStore.memberMode = true;
    memberStore.memberId = id;
    memberStore.memberRecord = m_gym.row("members", id);
    AwaitTask::run(memberStore.memberChangePassword("own-secret-1", "123456"));

    AppStore *store = m_gym.loadedStore();
    AdminStore &admin = AdminStore::instance();
    // Reception staff are refused before anything is sent.
    admin.isAdmin = false;
    admin.isStaff = true;
    QCOMPARE(errorOf([&] { AwaitTask::run(store->resetMemberPassword(id)); }),
        QStringLiteral("Only the gym's owner can reset a member's password"));
    // A stranger who claims to be an owner is refused by the backend.
    QString why;
    AppStore *stranger = m_gym.failingStore(false, &why);
    QVERIFY2(stranger, qPrintable(why));
    admin.isAdmin = true;
    admin.isStaff = false;
    QVERIFY(!errorOf([&] { AwaitTask::run(stranger->resetMemberPassword(id)); }).isEmpty());
    QString error;
    QVERIFY2(
        !m_gym.http->signIn(email, "own-secret-1", &error).isEmpty(), "a refused reset changed the password");

    // The owner's reset: the default password, shown once, signs in again.
    QCOMPARE(AwaitTask::run(store->resetMemberPassword(id)), QStringLiteral("123456"));
    QVERIFY2(!m_gym.http->signIn(email, "123456", &error).isEmpty(), qPrintable(error));
    QVERIFY(m_gym.http->signIn(email, "own-secret-1", &error).isEmpty());
    QVERIFY(!m_gym.row("members", id).contains("password"));
    admin.isAdmin = false;
}

QTEST_GUILESS_MAIN(MemberHubBackendTest)
#include "tst_member_hub_backend.moc"
