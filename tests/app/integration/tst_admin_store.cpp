// The operator store against the local backend: profile, operator context, gym switching
// and creation, the activity log and logout.
#include "data/store.h"
#include "data/store_admin.h"
#include "system/AppError.h"
#include "tst_gym_loading_fixture.h"
#include "utils/RowValues.h"

#include <QSet>

using namespace GymFixture;

// The tests share one gym with two members, a receipt setting and the owner's user row, and each
// builds its own stores on top. Some of them change shared rows: switchGym() writes the owner's
// active gym, and writeLog() adds to the gym's log. A test that needs a certain starting value
// therefore sets it itself, and writeLogStampsTheOperator() needs the gym's log to be empty when
// it starts.
class AdminStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void operatorContext_data();
    void operatorContext();
    void contextStartsTheGymsSettings();
    void profileIsLoadedAndKept();
    void switchGymEntersTheGym();
    void switchGymReportsFailure();
    void switchGymWhoseRowsNeverArriveIsUndone();
    void concurrentCreateGymGivesDistinctIds();
    void nextGymNumber_data();
    void nextGymNumber();
    void writeLogStampsTheOperator();
    void writeLogWithoutUserWritesNothing();
    void logoutForgetsTheOperator();

private:
    // One operator's working set: a signed-in client with the two stores that use it. Members are
    // destroyed in reverse order, so the admin store goes first, then the app store it points to,
    // then the client both of them use.
    struct Desk
    {
        std::unique_ptr<Supabase::SupabaseClient> client;
        std::unique_ptr<AppStore> app;
        std::unique_ptr<AdminStore> admin;
    };
    Desk newDesk(const Account &account);
    RowList logsOf(const QString &gym);

    Backend m_backend;
    Account m_owner;
    // The owner's client, also used to read rows back independently of the desk under test.
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    QString m_uid;
    QString m_gym;
};

void AdminStoreTest::initTestCase()
{
    QString error;
    QVERIFY2(m_backend.start(&error), qPrintable(QStringLiteral("no test server: ") + error));
    m_owner = m_backend.newAccount(QStringLiteral("admin-owner"), &error);
    QVERIFY2(!m_owner.email.isEmpty(), qPrintable(error));
    m_client = m_backend.signedIn(m_owner);
    m_uid = m_client->auth().currentUser()->id;
    m_gym = newGym(*m_client, QStringLiteral("Operator Gym"));
    const QDateTime now = QDateTime::currentDateTime();
    // Both members started 10 days ago and run for another 20, so they are current throughout the
    // tests.
    upsert(*m_client, "members",
        QVariantList { member(m_gym, "1", "Asha Rao", now.addDays(-10), now.addDays(20)),
            member(m_gym, "2", "Bala Iyer", now.addDays(-10), now.addDays(20)) });
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", m_gym }, { "id", "receipt" }, { "gymName", "Operator Gym" } });
    // The role is capitalised so that profileIsLoadedAndKept() can see it lower-cased, and the
    // active gym is an explicit null so that the profile starts without one.
    upsert(*m_client, "users",
        QVariantMap { { "id", m_uid }, { "name", "Owner Olga" }, { "phone", "+919800000001" },
            { "activeRole", "Admin" }, { "activeGymId", Json::nullValue() } });
}

// The desk can be returned by value although the stores hold raw pointers: the objects live on the
// heap, and moving the unique_ptrs does not move them.
AdminStoreTest::Desk AdminStoreTest::newDesk(const Account &account)
{
    Desk d;
    d.client = m_backend.signedIn(account);
    d.app = std::make_unique<AppStore>(d.client.get());
    d.admin = std::make_unique<AdminStore>(d.client.get());
    d.admin->appStore = d.app.get();
    return d;
}

// Sorted by id, because writeLogStampsTheOperator() picks its rows by position.
RowList AdminStoreTest::logsOf(const QString &gym)
{
    return AwaitTask::run(m_client->from("logs").select().eq("gymId", gym).order("id").execute()).rows();
}

void AdminStoreTest::operatorContext_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<bool>("isAdmin");
    QTest::addColumn<bool>("isStaff");
    QTest::addColumn<QString>("staffRole");

    QTest::newRow("owner") << "Olga"
                           << "admin"
                           << "Olga" << true << false << "";
    // A name of spaces only counts as missing, so the phone is shown in its place.
    QTest::newRow("blank name takes the phone") << "   "
                                                << "reception"
                                                << "+919811111111" << false << true << "reception";
    QTest::newRow("trainer") << "Tara"
                             << "trainer"
                             << "Tara" << false << true << "trainer";
    // The role is compared exactly: "Admin" is kept as given but sets neither flag.
    // loadUserProfile(), by contrast, lower-cases the role it reads.
    QTest::newRow("capital Admin is no role") << "Olga"
                                              << "Admin"
                                              << "Olga" << false << false << "";
}

void AdminStoreTest::operatorContext()
{
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(QString, shownName);
    QFETCH(bool, isAdmin);
    QFETCH(bool, isStaff);
    QFETCH(QString, staffRole);

    AppStore app(m_client.get());
    AdminStore admin(m_client.get());
    admin.appStore = &app;
    int notified = 0;
    // Sender and receiver live in the same thread, so the lambda runs during the call and the
    // count is complete as soon as setOperatorContext() returns.
    connect(&admin, &AdminStore::changed, this, [&] { ++notified; });
    admin.setOperatorContext(name, QStringLiteral("+919811111111"), role, m_uid);
    QCOMPARE(admin.operatorName, shownName);
    QCOMPARE(admin.role, role);
    QCOMPARE(admin.isAdmin, isAdmin);
    QCOMPARE(admin.isStaff, isStaff);
    // An unset staff role and an empty one look the same here; the data rows use "" for both.
    QCOMPARE(admin.staffRole.value_or(QString()), staffRole);
    QCOMPARE(admin.operatorContext->value("name").toString(), shownName);
    QCOMPARE(admin.operatorContext->value("uid").toString(), m_uid);
    QVERIFY(admin.hasOperatorContext());
    // One signal for the whole context, not one for each field that changes.
    QCOMPARE(notified, 1);
    // No profile gym: the gym store is left alone.
    QVERIFY(app.activeGymId.isEmpty());
    QVERIFY(!app.settingsSubscription);

    // Clearing has to reset the fields derived from the role as well, or the next operator would
    // start with the previous one's rights.
    admin.clearOperatorContext();
    QVERIFY(!admin.operatorContext && admin.role.isEmpty() && admin.operatorName.isEmpty());
    QVERIFY(!admin.isAdmin && !admin.isStaff && !admin.staffRole);
    QVERIFY(!admin.hasOperatorContext());
}

void AdminStoreTest::contextStartsTheGymsSettings()
{
    AppStore app(m_client.get());
    AdminStore admin(m_client.get());
    admin.appStore = &app;
    // With a gym in the profile, setOperatorContext() also enters that gym in the app store and
    // subscribes to its settings; operatorContext() covers the case without one.
    admin.profile = Row { { "activeGymId", m_gym } };
    // The context's id is the signed-in account's, whatever the caller passes.
    admin.setOperatorContext(std::nullopt, QStringLiteral("+919800000001"), QStringLiteral("admin"),
        QStringLiteral("someone-else"));
    QCOMPARE(admin.operatorContext->value("uid").toString(), m_uid);
    // No name was given, so the phone takes its place.
    QCOMPARE(admin.operatorName, QStringLiteral("+919800000001"));
    QCOMPARE(app.activeGymId, m_gym);
    QVERIFY(app.settingsSubscription != nullptr);
    // The settings arrive through the subscription after the call has returned, so the event loop
    // has to run until they do, for at most 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(app.receiptSettingsLoaded, 10000);
    QCOMPARE(app.receiptSettings.value("gymName").toString(), QStringLiteral("Operator Gym"));

    // A profile whose gym key is null names no gym.
    admin.profile = Row { { "activeGymId", Json::nullValue() } };
    QCOMPARE(admin.activeGymId(), QString());
}

// No app store is attached here: loading a profile works on the admin store alone.
void AdminStoreTest::profileIsLoadedAndKept()
{
    AdminStore admin(m_client.get());
    AwaitTask::run(admin.loadUserProfile(m_uid));
    QVERIFY(admin.profile.has_value());
    QCOMPARE(admin.operatorName, QStringLiteral("Owner Olga"));
    QCOMPARE(admin.profileName(), QStringLiteral("Owner Olga"));
    QCOMPARE(admin.role, QStringLiteral("admin")); // lower-cased
    QCOMPARE(admin.activeGymId(), QString());

    // An id without a row keeps what was loaded.
    AwaitTask::run(admin.loadUserProfile(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    // The lookup for the unknown id neither throws nor clears the profile.
    QCOMPARE(admin.profileName(), QStringLiteral("Owner Olga"));
    QCOMPARE(admin.uid(), m_uid);
}

void AdminStoreTest::switchGymEntersTheGym()
{
    Desk desk = newDesk(m_owner);
    AwaitTask::run(desk.admin->loadUserProfile(m_uid));
    // Switching stores the choice in the user row and loads the gym's rows and settings before the
    // task ends, which is why the checks below need no further waiting. The longer limit leaves
    // room for those requests.
    AwaitTask::run(desk.admin->switchGym(m_gym), 30000);

    QCOMPARE(desk.admin->activeGymId(), m_gym);
    QCOMPARE(desk.app->activeGymId, m_gym);
    QCOMPARE(desk.app->members.size(), 2);
    QCOMPARE(desk.admin->members.size(), 2);
    QVERIFY(desk.app->receiptSettingsLoaded);
    QCOMPARE(desk.app->receiptSettings.value("gymName").toString(), QStringLiteral("Operator Gym"));
    // Read back through the other client, so the value comes from the database and not from the
    // desk's own profile.
    const Row user
        = AwaitTask::run(m_client->from("users").select().eq("id", m_uid).maybeSingle().execute()).row();
    QCOMPARE(user.value("activeGymId").toString(), m_gym);
}

void AdminStoreTest::switchGymReportsFailure()
{
    // Signed out: "Not authenticated", nothing changed.
    auto anonymous = m_backend.newClient();
    AppStore app(anonymous.get());
    AdminStore admin(anonymous.get());
    admin.appStore = &app;
    try {
        AwaitTask::run(admin.switchGym(m_gym));
        QFAIL("a switch without a user went through");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Not authenticated"));
    }
    // The refused switch must not leave a half-made profile behind.
    QVERIFY(!admin.profile);

    // The gym cannot be loaded (a member session holds the store): the failure reaches the
    // caller and the profile keeps its gym.
    Desk desk = newDesk(m_owner);
    desk.admin->profile = Row { { "activeGymId", "GYM000" } };
    // With this flag set the store refuses to load a gym for an operator, which makes the switch
    // fail after sign-in has been passed.
    desk.app->memberMode = true;
    bool failed = false;
    try {
        AwaitTask::run(desk.admin->switchGym(m_gym), 30000);
    } catch (const AppError &) {
        failed = true;
    }
    QVERIFY(failed);
    // The profile must go on naming the gym it had, not the one that failed to load.
    QCOMPARE(desk.admin->activeGymId(), QStringLiteral("GYM000"));
    QVERIFY(desk.admin->members.isEmpty());
}

namespace {
// A gym store whose reads are refused (anonymous requests) although it believes a session
// runs: the gym's tables cannot be read.
class RefusedStore : public AppStore
{
public:
    using AppStore::AppStore;

protected:
    // Makes the store go ahead and request the rows, so that the load fails on the refused reads
    // and not earlier on the missing session.
    bool hasAuthSession() const override { return true; }
};
} // namespace

// The desk's own client is signed in and may update the user row, while the gym store it drives
// cannot read anything. The switch therefore gets partly through before it fails, and has to be
// taken back in the profile, the gym store and the database.
void AdminStoreTest::switchGymWhoseRowsNeverArriveIsUndone()
{
    auto anonymous = m_backend.newClient();
    RefusedStore store(anonymous.get());
    store.activeGymId = QStringLiteral("GYM001");
    store.members = { Row { { "gymId", "GYM001" }, { "id", "1" } } };
    // Created after the store, so it is destroyed first and its admin store never points to a
    // store that is gone.
    Desk desk = newDesk(m_owner);
    desk.admin->appStore = &store;
    desk.admin->profile = Row { { "activeGymId", "GYM001" } };
    // Puts the database in line with the store and the profile; an earlier switch may have left
    // another gym in this row.
    AwaitTask::run(m_client->from("users").update({ { "activeGymId", "GYM001" } }).eq("id", m_uid).execute());

    bool failed = false;
    try {
        AwaitTask::run(desk.admin->switchGym(m_gym), 30000);
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY(failed);
    // Everything names the gym whose rows the store still holds.
    QCOMPARE(store.activeGymId, QStringLiteral("GYM001"));
    QCOMPARE(store.members.size(), 1);
    QCOMPARE(desk.admin->activeGymId(), QStringLiteral("GYM001"));
    const Row user
        = AwaitTask::run(m_client->from("users").select().eq("id", m_uid).maybeSingle().execute()).row();
    // The row in the database has to be back at the old gym too; otherwise the next profile load
    // would name a gym whose rows never arrived.
    QCOMPARE(user.value("activeGymId").toString(), QStringLiteral("GYM001"));
}

// Two accounts create a gym at the same time. The new number is worked out from the ids that
// exist, so both may arrive at the same one, and the test checks that each still ends up with an
// id of its own.
void AdminStoreTest::concurrentCreateGymGivesDistinctIds()
{
    QString error;
    const Account second = m_backend.newAccount(QStringLiteral("admin-second"), &error);
    QVERIFY2(!second.email.isEmpty(), qPrintable(error));
    Desk a = newDesk(m_owner);
    Desk b = newDesk(second);

    QString first, other;
    // The coroutine uses its captures after it has suspended, and they live in the lambda object.
    // It is therefore a named local that outlasts the task, not a temporary.
    const auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is created, so both creations are under way before
        // the first co_await. Awaiting each call directly would run them one after the other.
        auto x = a.admin->createGym(QStringLiteral("Race Gym A"));
        auto y = b.admin->createGym(QStringLiteral("Race Gym B"));
        first = co_await std::move(x);
        other = co_await std::move(y);
    };
    AwaitTask::run(both(), 60000);
    QVERIFY(first.startsWith("GYM"));
    QVERIFY(other.startsWith("GYM"));
    QVERIFY(first != other);

    // Each gym belongs to its creator and starts with its settings row and catalogue.
    for (const auto &[gym, desk] : { std::pair { first, &a }, std::pair { other, &b } }) {
        // Read with the creator's own client, so this also shows that each owner can see the new
        // gym.
        const Row row
            = AwaitTask::run(desk->client->from("gyms").select().eq("gymId", gym).maybeSingle().execute())
                  .row();
        QCOMPARE(row.value("ownerUid").toString(), desk->client->auth().currentUser()->id);
        const Row app = AwaitTask::run(
            desk->client->from("settings").select().eq("gymId", gym).eq("id", "app").maybeSingle().execute())
                            .row();
        QCOMPARE(app.value("gstRate").toDouble(), 18.0);
        QCOMPARE(app.value("enrollmentFee").toLongLong(), 0);
        QCOMPARE(app.value("themeMode").toString(), QStringLiteral("system"));
        QCOMPARE(app.value("notifyDue").toBool(), true);
        const Row plans = AwaitTask::run(desk->client->from("categories")
                                             .select()
                                             .eq("gymId", gym)
                                             .eq("id", "Gym")
                                             .maybeSingle()
                                             .execute())
                              .row();
        // A new gym starts with no plans in its catalogue.
        QCOMPARE(plans.value("plans").toList().size(), 0);
    }

    // Without a user there is no gym to create.
    auto anonymous = m_backend.newClient();
    AdminStore nobody(anonymous.get());
    try {
        AwaitTask::run(nobody.createGym(QStringLiteral("Ghost Gym")));
        QFAIL("created a gym without a user");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Not authenticated"));
    }
}

void AdminStoreTest::nextGymNumber_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<qint64>("next");
    QTest::newRow("none") << QStringList {} << qint64(1);
    // The highest number found is 10, so 11 comes next; "DEMO" has no number and is ignored.
    QTest::newRow("non-numeric skipped") << QStringList { "GYM009", "GYM010", "DEMO" } << qint64(11);
    // The width of three digits is no limit: 999 is followed by 1000.
    QTest::newRow("past three digits") << QStringList { "GYM999" } << qint64(1000);
    // Ids are compared by their number and not as text, so leading zeros do not matter and both
    // give 8 as the next.
    QTest::newRow("GYM7 and GYM007 are both 7") << QStringList { "GYM7", "GYM007" } << qint64(8);
}

void AdminStoreTest::nextGymNumber()
{
    QFETCH(QStringList, ids);
    QFETCH(qint64, next);
    QCOMPARE(AdminStore::nextGymNumber(ids), next);
}

void AdminStoreTest::writeLogStampsTheOperator()
{
    AdminStore admin(m_client.get());
    // Only the phone is filled in, so the name has nothing to fall back on and becomes "Unknown"
    // in the first entry.
    admin.profile = Row { { "phone", "+919800000001" } };

    // Context without name and role, and no profile name: "Unknown" / "unknown"; the
    // profile's phone; no meta: an empty map.
    admin.operatorContext = Row { { "uid", m_uid } };
    AwaitTask::run(admin.writeLog(QStringLiteral("DELETE_MEMBER"), m_gym, QStringLiteral("MEMBER")));

    // Context with an empty phone: the empty text, not the profile's phone.
    admin.setOperatorContext(QStringLiteral("Olga"), QString(), QStringLiteral("admin"), m_uid);
    AdminStore::LogDetails details;
    details.meta = QVariantMap { { "amount", qint64(500) }, { "mode", "Cash" } };
    details.targetId = QStringLiteral("1");
    details.targetName = QStringLiteral("Asha Rao");
    AwaitTask::run(admin.writeLog(QStringLiteral("ADD_PAYMENT"), m_gym, QStringLiteral("PAYMENT"), details));

    const RowList logs = logsOf(m_gym);
    // Counts the gym's entire log, so a test that runs earlier must not write to this gym's log.
    QCOMPARE(logs.size(), 2);
    const QVariantMap first = logs.at(0);
    QCOMPARE(first.value("action").toString(), QStringLiteral("DELETE_MEMBER"));
    QCOMPARE(first.value("target").toString(), QStringLiteral("MEMBER"));
    QVERIFY(Json::isNull(first.value("targetId")));
    // Checked by type because toMap() would turn a null into an empty map as well; an entry
    // without details must store an empty map.
    QCOMPARE(first.value("meta").typeId(), QMetaType::QVariantMap);
    QVERIFY(first.value("meta").toMap().isEmpty());
    const QVariantMap op1 = first.value("operator").toMap();
    QCOMPARE(op1.value("uid").toString(), m_uid);
    QCOMPARE(op1.value("name").toString(), QStringLiteral("Unknown"));
    QCOMPARE(op1.value("role").toString(), QStringLiteral("unknown"));
    QCOMPARE(op1.value("phone").toString(), QStringLiteral("+919800000001"));
    QVERIFY(AppStore::safeDate(first.value("createdAt")).has_value());

    const QVariantMap second = logs.at(1);
    QCOMPARE(second.value("targetId").toString(), QStringLiteral("1"));
    QCOMPARE(second.value("targetName").toString(), QStringLiteral("Asha Rao"));
    QCOMPARE(second.value("meta").toMap().value("amount").toLongLong(), 500);
    const QVariantMap op2 = second.value("operator").toMap();
    QCOMPARE(op2.value("name").toString(), QStringLiteral("Olga"));
    QCOMPARE(op2.value("role").toString(), QStringLiteral("admin"));
    QCOMPARE(op2.value("phone").toString(), QString());
    // toString() gives an empty text for a null too, so this separate check tells the stored empty
    // phone from a missing one.
    QVERIFY(!op2.value("phone").isNull());
}

void AdminStoreTest::writeLogWithoutUserWritesNothing()
{
    auto anonymous = m_backend.newClient();
    AdminStore admin(anonymous.get());
    const qsizetype before = logsOf(m_gym).size();
    // The call has to finish without an exception: a log entry that cannot be written is dropped
    // quietly.
    AwaitTask::run(admin.writeLog(QStringLiteral("BLOCK_MEMBER"), m_gym, QStringLiteral("MEMBER")));
    // Counted through the owner's client, because the signed-out one could not be relied on to see
    // the rows.
    QCOMPARE(logsOf(m_gym).size(), before);
}

void AdminStoreTest::logoutForgetsTheOperator()
{
    Desk desk = newDesk(m_owner);
    AwaitTask::run(desk.admin->loadUserProfile(m_uid));
    desk.admin->setOperatorContext(
        QStringLiteral("Olga"), QStringLiteral("+919800000001"), QStringLiteral("admin"), m_uid);
    AwaitTask::run(desk.admin->loadMembersForGym(m_gym));
    // Filled by hand, so that there is something for logout() to clear besides the loaded members.
    desk.admin->staff = { Row { { "id", "s1" } } };
    QCOMPARE(desk.admin->members.size(), 2);

    AwaitTask::run(desk.admin->logout());
    // The session itself is ended as well, not only the store's fields.
    QVERIFY(!desk.client->auth().currentUser());
    QVERIFY(!desk.admin->profile && !desk.admin->operatorContext);
    QVERIFY(desk.admin->operatorName.isEmpty() && desk.admin->role.isEmpty());
    QVERIFY(!desk.admin->isAdmin && !desk.admin->isStaff && !desk.admin->staffRole);
    QVERIFY(desk.admin->members.isEmpty() && desk.admin->staff.isEmpty());
    QVERIFY(desk.admin->trainers.isEmpty() && desk.admin->attendance.isEmpty());
    QCOMPARE(desk.admin->uid(), QString());
}

// Only an event loop is needed for the network calls, so the tests run on a QCoreApplication
// without a display.
QTEST_GUILESS_MAIN(AdminStoreTest)
#include "tst_admin_store.moc"
