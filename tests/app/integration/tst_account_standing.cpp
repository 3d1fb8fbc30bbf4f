// Two stores of one gym on the local backend, the owner's and another account's: when the
// owner removes a staff member or a member, or blocks a member, the other store learns it on
// its next read (the backend answers with nothing, not an error) and says so once; a desk
// that missed a delete of the feed finds the member gone with one read and lets go of him as
// the feed would have, while a removed account's empty read is not taken for a deleted row.
#include "store_changes_fixture.h"
#include "utils/AppSettings.h"

#include <QSignalSpy>

using namespace ChangesFixture;

class AccountStandingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void removedStaffLearnsItOnTheNextRead();
    void memberSessionLearnsItOnTheRefresh_data();
    void memberSessionLearnsItOnTheRefresh();
    void missedDeleteIsFoundByOneRead();
    void removedAccountsReadsAreNoEmptyResults();
    void lossIsHeardWithoutARead_data();
    void lossIsHeardWithoutARead();

private:
    // A staff account of the gym with the role, signed in; kept as long as the test runs.
    Supabase::SupabaseClient *staffClient(const QString &role, QString *staffId);

    Gym m_gym;
    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_clients;
};

void AccountStandingTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("standing"), &error), qPrintable(error));
    m_gym.addMember("Rita Stays", QDateTime::currentDateTime(), 400);
}

Supabase::SupabaseClient *AccountStandingTest::staffClient(const QString &role, QString *staffId)
{
    const QString run = uniqueName(role).toLower();
    const QString email = QStringLiteral("%1-%2@standing.test").arg(role, run);
    const QVariantMap staff { { "id", run }, { "gymId", m_gym.gymId }, { "name", "Sam Staff" },
        { "email", email }, { "role", role } };
    AwaitTask::run(m_gym.client->from("staff").insert(staff).execute());
    QString error;
    auto client = m_gym.signedInClient(email, QStringLiteral("Pw-") + run, &error);
    if (!client) {
        qWarning() << error;
        return nullptr;
    }
    *staffId = run;
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

void AccountStandingTest::removedStaffLearnsItOnTheNextRead()
{
    for (const QString &role : { QStringLiteral("trainer"), QStringLiteral("reception") }) {
        QString staffId;
        Supabase::SupabaseClient *client = staffClient(role, &staffId);
        QVERIFY(client);
        AppStore store(client);
        store.activeGymId = m_gym.gymId;
        QSignalSpy lost(&store, &AppStore::accountLost);
        AwaitTask::run(store.loadMemberPage(true));
        QVERIFY(!store.pagedMembers.isEmpty());
        QCOMPARE(AwaitTask::run(store.readStanding()), AppStore::Standing::Belongs);

        // The owner removes him: his next page finds nobody, and the store asks why.
        AwaitTask::run(
            m_gym.client->from("staff").remove().eq("gymId", m_gym.gymId).eq("id", staffId).execute());
        AwaitTask::run(store.loadMemberPage(true));
        QVERIFY(store.pagedMembers.isEmpty());
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(lost.first().first().toString(),
            QStringLiteral("Your access to this gym has been removed by its owner."));
        QCOMPARE(store.standing, AppStore::Standing::Removed);
        // Said once.
        AwaitTask::run(store.loadMemberPage(true));
        QTest::qWait(200);
        QCOMPARE(lost.count(), 1);
    }
}

void AccountStandingTest::memberSessionLearnsItOnTheRefresh_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("standing");
    QTest::newRow("deleted") << true << int(AppStore::Standing::Removed);
    QTest::newRow("blocked") << false << int(AppStore::Standing::Blocked);
}

void AccountStandingTest::memberSessionLearnsItOnTheRefresh()
{
    QFETCH(bool, deleted);
    QFETCH(int, standing);
    const QString id
        = m_gym.addMember(deleted ? "Dora Deleted" : "Bill Blocked", QDateTime::currentDateTime(), 0);
    const QString phone = Rows::text(m_gym.row("members", id).value("phone"));
    auto member = std::make_unique<Supabase::SupabaseClient>(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(
        member->auth().signInWithPassword(phone + QLatin1Char('@') + AppSettings::current().memberMailDomain,
            AppSettings::current().defaultPassword));
    AppStore store(member.get());
    AwaitTask::run(store.initForMemberReadOnly(m_gym.gymId, id, phone));
    QCOMPARE(store.payments.size(), 1);
    QSignalSpy lost(&store, &AppStore::accountLost);

    if (deleted) {
        AwaitTask::run(
            m_gym.client->from("payments").remove().eq("gymId", m_gym.gymId).eq("memberId", id).execute());
        AwaitTask::run(
            m_gym.client->from("members").remove().eq("gymId", m_gym.gymId).eq("id", id).execute());
    } else {
        AwaitTask::run(m_gym.client->from("members")
                           .update(QVariantMap { { "blocked", true } })
                           .eq("gymId", m_gym.gymId)
                           .eq("id", id)
                           .execute());
    }
    AwaitTask::run(store.initForMemberReadOnly(m_gym.gymId, id, phone));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(int(store.standing), standing);
    // What he saw stays until the sign-in takes over.
    QVERIFY(store.memberRecord);
    QCOMPARE(store.payments.size(), 1);
}

void AccountStandingTest::missedDeleteIsFoundByOneRead()
{
    const QString gone = m_gym.addMember("Gus Gone", QDateTime::currentDateTime(), 0);
    AppStore *desk = m_gym.loadedStore(); // no feed: it misses the delete
    AppStore *other = m_gym.loadedStore();
    QVERIFY(desk->cachedMember(gone));
    QVERIFY(AwaitTask::run(other->deleteMember(gone)));
    QVERIFY(desk->cachedMember(gone));

    QSignalSpy changed(desk, &AppStore::membersChanged);
    QVERIFY(!AwaitTask::run(desk->memberStillStored(gone)));
    QVERIFY(!desk->cachedMember(gone));
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed.first().first().value<RowChanges>().removed.contains(gone));
    const QString kept = Rows::text(desk->members.first().value("id"));
    QVERIFY(AwaitTask::run(desk->memberStillStored(kept)));

    // A removed account reads every member as absent: that is its own loss, not the member's.
    QString staffId;
    Supabase::SupabaseClient *client = staffClient(QStringLiteral("reception"), &staffId);
    QVERIFY(client);
    AppStore *removed = m_gym.loadedStore(client);
    AwaitTask::run(m_gym.client->from("staff").remove().eq("gymId", m_gym.gymId).eq("id", staffId).execute());
    QSignalSpy lost(removed, &AppStore::accountLost);
    QVERIFY(AwaitTask::run(removed->memberStillStored(kept)));
    QVERIFY(removed->cachedMember(kept));
    QCOMPARE(lost.count(), 1);
}

void AccountStandingTest::removedAccountsReadsAreNoEmptyResults()
{
    const QString removedText = QStringLiteral("Your access to this gym has been removed by its owner.");
    QString staffId;
    Supabase::SupabaseClient *client = staffClient(QStringLiteral("trainer"), &staffId);
    QVERIFY(client);
    AppStore store(client);
    store.activeGymId = m_gym.gymId;
    QVERIFY(!AwaitTask::run(store.searchDashboard(QStringLiteral("Rita"))).members.isEmpty());
    QSignalSpy lost(&store, &AppStore::accountLost);

    AwaitTask::run(m_gym.client->from("staff").remove().eq("gymId", m_gym.gymId).eq("id", staffId).execute());
    // The search finds nothing because he may read nothing: it says so, not "no results".
    QString failure;
    try {
        const AppStore::SearchResult found = AwaitTask::run(store.searchDashboard(QStringLiteral("Rita")));
        failure = found.members.isEmpty() ? QStringLiteral("(nothing found)") : QStringLiteral("(found)");
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    QCOMPARE(failure, removedText);
    // So do the lists: their reason is his loss, not an empty gym.
    AwaitTask::run(store.loadMemberPage(true));
    QVERIFY(store.pagedMembers.isEmpty());
    QCOMPARE(store.membersReadError, removedText);
    AwaitTask::run(store.searchMembers(QStringLiteral("Rita"), true));
    QCOMPARE(store.membersReadError, removedText);
    AwaitTask::run(store.loadInvoicePage(true));
    QCOMPARE(store.invoicesReadError, removedText);
    QCOMPARE(lost.count(), 1);

    // A search that finds nothing for an account that belongs stays an empty answer.
    AppStore owner(m_gym.client.get());
    owner.activeGymId = m_gym.gymId;
    const AppStore::SearchResult none = AwaitTask::run(owner.searchDashboard(QStringLiteral("Nobody Such")));
    QVERIFY(none.members.isEmpty() && none.invoices.isEmpty());
}

void AccountStandingTest::lossIsHeardWithoutARead_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("standing");
    QTest::newRow("reception removed") << QStringLiteral("reception") << int(AppStore::Standing::Removed);
    QTest::newRow("trainer removed") << QStringLiteral("trainer") << int(AppStore::Standing::Removed);
    QTest::newRow("member deleted") << QStringLiteral("deleted") << int(AppStore::Standing::Removed);
    QTest::newRow("member blocked") << QStringLiteral("blocked") << int(AppStore::Standing::Blocked);
}

void AccountStandingTest::lossIsHeardWithoutARead()
{
    QFETCH(QString, who);
    QFETCH(int, standing);
    const bool member = who == QLatin1String("deleted") || who == QLatin1String("blocked");
    std::unique_ptr<Supabase::SupabaseClient> memberClient;
    std::unique_ptr<AppStore> store;
    std::function<void()> endIt;
    if (member) {
        const QString id = m_gym.addMember("Hal Hears", QDateTime::currentDateTime(), 0);
        const QString phone = Rows::text(m_gym.row("members", id).value("phone"));
        memberClient = std::make_unique<Supabase::SupabaseClient>(m_gym.settings(m_gym.http->info().url));
        AwaitTask::run(memberClient->auth().signInWithPassword(
            phone + QLatin1Char('@') + AppSettings::current().memberMailDomain,
            AppSettings::current().defaultPassword));
        store = std::make_unique<AppStore>(memberClient.get());
        AwaitTask::run(store->initForMemberReadOnly(m_gym.gymId, id, phone));
        endIt = [this, id, who] {
            if (who == QLatin1String("deleted")) {
                AwaitTask::run(m_gym.client->from("payments")
                                   .remove()
                                   .eq("gymId", m_gym.gymId)
                                   .eq("memberId", id)
                                   .execute());
                AwaitTask::run(
                    m_gym.client->from("members").remove().eq("gymId", m_gym.gymId).eq("id", id).execute());
            } else {
                AwaitTask::run(m_gym.client->from("members")
                                   .update(QVariantMap { { "blocked", true } })
                                   .eq("gymId", m_gym.gymId)
                                   .eq("id", id)
                                   .execute());
            }
        };
    } else {
        QString staffId;
        Supabase::SupabaseClient *client = staffClient(who, &staffId);
        QVERIFY(client);
        store = std::make_unique<AppStore>(client);
        QVERIFY(AwaitTask::run(store->loadGym(m_gym.gymId), 60000));
        endIt = [this, staffId] {
            AwaitTask::run(
                m_gym.client->from("staff").remove().eq("gymId", m_gym.gymId).eq("id", staffId).execute());
        };
    }
    QSignalSpy lost(store.get(), &AppStore::accountLost);
    // The gym's other changes are no loss of his.
    m_gym.addMember("Ivy Other", QDateTime::currentDateTime(), 0);
    QTest::qWait(500);
    QCOMPARE(lost.count(), 0);

    // The owner ends his access; the store reads nothing meanwhile, and hears it all the same.
    endIt();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 15000);
    QCOMPARE(int(store->standing), standing);
    QCOMPARE(lost.first().first().toString(), store->standingText(store->standing));
}

QTEST_GUILESS_MAIN(AccountStandingTest)
#include "tst_account_standing.moc"
