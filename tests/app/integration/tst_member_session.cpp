// The member portal's session against the local backend: the member sees his own row,
// invoices and attendance only, the database gives him nothing of other members, and a
// session is taken only for the member whose account is signed in.
#include "SessionAccounts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "storage/MemoryLocalStore.h"
#include "system/AppError.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QTest>

using namespace SessionAccounts;

// Checks a member's session against a live local backend, with one fixture shared by the whole
// run. initTestCase creates an owner account, two gyms, two members, invoices and attendance, then
// signs in member 1. Most tests build a fresh store on that member's client, load it and compare
// what it holds with what was seeded. The rows on the server outlive each test, and Qt Test runs
// the slots in declaration order, so a test that changes member 1's plan or adds invoices affects
// those declared after it.
class MemberSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sessionHoldsOnlyTheMembersRows_data();
    void sessionHoldsOnlyTheMembersRows();
    void planEntryThatIsNoMapFailsTheLoad();
    void databaseRefusesOtherMembers();
    void anotherMembersSessionFindsNothing();
    void unknownMemberLoadsTheRestAnyway();
    void sessionNeedsTheMembersAccount();
    void memberReadsOwnAttendanceNewestFirst();
    void portalFiguresCountOnlyOwnRows();
    void ownPlanIsGoneAfterLogout();

private:
    Row seedMember(const QString &id, const QString &phone, const QVariant &plan);
    void seedInvoice(const QString &memberId, qint64 number);
    void setPlanOfA(const QVariant &plan);

    // Stays empty until the server's details are loaded; the HTTP helper and the clients are built
    // from it, so nothing below can be used before initTestCase has succeeded.
    std::optional<LocalbaseInfo> m_info;
    std::unique_ptr<TestHttp> m_http;
    // Writes the seed rows and reads back what is really stored, because the member's client
    // cannot be used for either.
    std::unique_ptr<Supabase::SupabaseClient> m_owner;
    std::unique_ptr<Supabase::SupabaseClient> m_memberA;
    QString m_gym;
    // Belongs to the same owner and holds one attendance row under member id "1", so a read that
    // ignores the gym would be noticed.
    QString m_otherGym;
    // Also the local part of member 1's sign-in address, so the account and the seeded row must
    // use the same value.
    QString m_phoneA;
    QString m_phoneB;
};

// Inserts through the owner's client. The plan is passed as a QVariant so that a list, a null or a
// wrongly shaped value can be stored; "Gold" is the value databaseRefusesOtherMembers later
// expects to find unchanged.
Row MemberSessionTest::seedMember(const QString &id, const QString &phone, const QVariant &plan)
{
    const Row row { { "gymId", m_gym }, { "id", id }, { "name", QString("Member " + id) }, { "phone", phone },
        { "countryCode", "91" }, { "plan", "Gold" }, { "workoutPlan", plan } };
    AwaitTask::run(m_owner->from("members").insert(row).execute());
    return row;
}

// Each invoice leaves 1000 - 500 = 500 owing, and portalFiguresCountOnlyOwnRows adds these up, so
// changing either amount changes its total.
void MemberSessionTest::seedInvoice(const QString &memberId, qint64 number)
{
    // The id is the clock in milliseconds followed by four more digits, so that two invoices
    // seeded within one millisecond do not depend on the clock alone to differ.
    const Row row { { "id", QString(QString::number(QDateTime::currentMSecsSinceEpoch()) + digits(4)) },
        { "gymId", m_gym }, { "memberId", memberId }, { "invoiceNo", number }, { "type", "Admission" },
        { "total", qint64(1000) }, { "paid", qint64(500) } };
    AwaitTask::run(m_owner->from("payments").insert(row).execute());
}

// Overwrites the plan on the shared row of member "1"; the value stays for later tests until it is
// set again.
void MemberSessionTest::setPlanOfA(const QVariant &plan)
{
    const QVariantMap change { { "workoutPlan", plan } };
    AwaitTask::run(m_owner->from("members").update(change).eq("gymId", m_gym).eq("id", "1").execute());
}

void MemberSessionTest::initTestCase()
{
    QString error;
    m_info = LocalbaseInfo::load(&error);
    // QFAIL returns from initTestCase, and Qt Test then runs none of the tests, so m_info is not
    // dereferenced while empty.
    if (!m_info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*m_info);

    const QString run = uniqueName(QStringLiteral("msess")).toLower();
    const QString email = QStringLiteral("owner-%1@session.test").arg(run);
    const QString password = QStringLiteral("Pw-") + run;
    QVERIFY2(makeAccount(*m_http, email, password, &error), qPrintable(error));
    m_owner = signedIn(*m_info, email, password);
    QVERIFY(m_owner);

    m_gym = newGymId();
    m_otherGym = newGymId();
    const QString uid = m_owner->auth().currentUser()->id;
    // The gyms go in first, owned by the signed-in account, as the rows seeded below refer to them
    // by id.
    for (const QString &gym : { m_gym, m_otherGym }) {
        const QVariantMap row { { "gymId", gym }, { "name", "Session Gym" }, { "ownerUid", uid } };
        AwaitTask::run(m_owner->from("gyms").insert(row).execute());
    }

    m_phoneA = digits(10);
    m_phoneB = digits(10);
    seedMember("1", m_phoneA, QVariantList {});
    seedMember("2", m_phoneB, QVariantList {});
    seedInvoice("1", 1);
    seedInvoice("1", 2);
    // Member 2's invoice makes three in the gym, so a member who reads two has been given his own
    // and not the whole table.
    seedInvoice("2", 3);
    // Without a stored enquiry, the empty result expected in databaseRefusesOtherMembers would
    // prove nothing.
    const QVariantMap enquiry { { "gymId", m_gym }, { "id", uniqueName("enq") }, { "name", "Walk-in" },
        { "phone", digits(10) } };
    AwaitTask::run(m_owner->from("enquiries").insert(enquiry).execute());
    // The name differs from the gym's own "Session Gym", so a test can tell that the receipt
    // settings came from this row.
    const QVariantMap receipt { { "gymId", m_gym }, { "id", "receipt" },
        { "gymName", "Session Gym Receipts" } };
    AwaitTask::run(m_owner->from("settings").insert(receipt).execute());
    // Member 1's visits are inserted oldest first, so reading them newest first cannot come from
    // insertion order.
    QVERIFY(addAttendance(*m_http, m_gym, "1", "2026-03-01T08:00:00"));
    QVERIFY(addAttendance(*m_http, m_gym, "1", "2026-03-02T07:30:00"));
    QVERIFY(addAttendance(*m_http, m_gym, "2", "2026-03-02T09:00:00"));
    QVERIFY(addAttendance(*m_http, m_otherGym, "1", "2026-03-03T10:00:00"));

    // The member's account is made by the backend with the default password.
    AppSettings settings = AppSettings::current();
    // The address is built from the phone in the member's row, so the row must be seeded before
    // this sign-in.
    const QString memberEmail = m_phoneA + QLatin1Char('@') + settings.memberMailDomain;
    m_memberA = signedIn(*m_info, memberEmail, settings.defaultPassword);
    QVERIFY(m_memberA);
}

// Qt Test pairs this with the test of the same name and runs that test once for each row added
// here.
void MemberSessionTest::sessionHoldsOnlyTheMembersRows_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("entries");
    const QVariantList plan { QVariantMap { { "dayKey", "day1" }, { "day", "Monday" }, { "isRest", false } },
        QVariantMap { { "dayKey", "day2" }, { "day", "Tuesday" }, { "isRest", true } } };
    QTest::newRow("plan of two days") << QVariant(plan) << 2;
    // A stored null and, in the next row, a map in place of a list must both load as an empty list
    // instead of failing.
    QTest::newRow("no plan") << QVariant::fromValue(nullptr) << 0;
    QTest::newRow("plan that is not a list") << QVariant(QVariantMap { { "day1", "legs" } }) << 0;
}

void MemberSessionTest::sessionHoldsOnlyTheMembersRows()
{
    QFETCH(QVariant, stored);
    QFETCH(int, entries);
    setPlanOfA(stored);

    AppStore store(m_memberA.get());
    // Rows left from earlier use of the store; the load has to clear them, as a member has no
    // enquiries or batches to see.
    store.enquiries = { Row { { "id", "stale" } } };
    store.batches = { Row { { "name", "stale" } } };
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));

    QVERIFY(store.memberMode);
    QCOMPARE(store.activeGymId, m_gym);
    QCOMPARE(store.memberId.value_or(QString()), QStringLiteral("1"));
    QCOMPARE(store.memberPhone.value_or(QString()), m_phoneA);
    QCOMPARE(store.members.size(), 1);
    QVERIFY(store.memberRecord.has_value());
    QCOMPARE(*store.memberRecord, store.members.first());
    QCOMPARE(Rows::text(store.memberRecord->value("id")), QStringLiteral("1"));
    QCOMPARE(Rows::text(store.memberRecord->value("phone")), m_phoneA);
    const QVariant plan = store.memberRecord->value("workoutPlan");
    // The type is checked apart from the size, since toList() on a null or a map would also give
    // an empty list and hide a plan that was not normalised.
    QCOMPARE(plan.typeId(), int(QMetaType::QVariantList));
    QCOMPARE(plan.toList().size(), entries);
    // first() must not be called on an empty list, which is what two of the three data rows give.
    if (entries > 0)
        QCOMPARE(plan.toList().first().toMap().value("day").toString(), QStringLiteral("Monday"));

    QCOMPARE(store.payments.size(), 2);
    for (const Row &invoice : std::as_const(store.payments))
        QCOMPARE(Rows::text(invoice.value("memberId")), QStringLiteral("1"));
    QVERIFY(store.enquiries.isEmpty());
    QVERIFY(store.batches.isEmpty());
    QVERIFY(store.receiptSettingsLoaded);
    QCOMPARE(store.receiptSettings.value("gymName").toString(), QStringLiteral("Session Gym Receipts"));

    // While the member session lasts, the gym is not loaded.
    QTest::ignoreMessage(QtInfoMsg, "🚫 initForGymSupabase blocked (member mode)");
    // The message has to be announced before this call, and Qt Test fails the test if it does not
    // arrive. The counts below could not show the block by themselves, because this client may
    // read just one member and two invoices of the gym anyway.
    AwaitTask::run(store.initForGymSupabase(m_gym));
    QCOMPARE(store.members.size(), 1);
    QCOMPARE(store.payments.size(), 2);
}

// A plan that is no list loads as empty, but a list with a bad entry makes the load throw: here a
// valid day is followed by the plain text "legs". Member mode is already on by then, while the
// member's record is not yet set.
void MemberSessionTest::planEntryThatIsNoMapFailsTheLoad()
{
    setPlanOfA(QVariantList { QVariantMap { { "dayKey", "day1" } }, QStringLiteral("legs") });
    AppStore store(m_memberA.get());
    bool failed = false;
    try {
        AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(store.memberMode);
    QVERIFY(!store.memberRecord.has_value());
    QVERIFY(store.payments.isEmpty()); // the reads after the failing step did not run
    // Restores a loadable plan; with the bad entry left in place, later tests that open member 1's
    // session would throw as well.
    setPlanOfA(QVariantList {});
}

void MemberSessionTest::databaseRefusesOtherMembers()
{
    // Whatever the member's client asks for, the database answers with his own rows only.
    const auto members
        = AwaitTask::run(m_memberA->from("members").select().eq("gymId", m_gym).execute()).rows();
    QCOMPARE(members.size(), 1);
    QCOMPARE(Rows::text(members.first().value("id")), QStringLiteral("1"));

    const auto invoices
        = AwaitTask::run(m_memberA->from("payments").select().eq("gymId", m_gym).execute()).rows();
    QCOMPARE(invoices.size(), 2);

    // Filters by member alone, without a gym, so the empty answer comes from the database's own
    // rules and not from a narrow query.
    const auto attendance
        = AwaitTask::run(m_memberA->from("attendance").select().eq("memberId", "2").execute()).rows();
    QVERIFY(attendance.isEmpty());
    QVERIFY(
        AwaitTask::run(m_memberA->from("enquiries").select().eq("gymId", m_gym).execute()).rows().isEmpty());
    QVERIFY(AwaitTask::run(m_memberA->from("staff").select().eq("gymId", m_gym).execute()).rows().isEmpty());

    // Nor can he change his own row behind the store's back.
    const QVariantMap change { { "plan", "Platinum" } };
    // Nothing is caught here, so the refusal is not expected as an exception; the proof is the
    // owner's read of the stored row below.
    AwaitTask::run(m_memberA->from("members").update(change).eq("gymId", m_gym).eq("id", "1").execute());
    const Row row = AwaitTask::run(
        m_owner->from("members").select().eq("gymId", m_gym).eq("id", "1").single().execute())
                        .row();
    QCOMPARE(row.value("plan").toString(), QStringLiteral("Gold"));
}

// Id and phone both fit member 2, so the signed-in account is all that is wrong. The load ends
// normally with nothing in the store.
void MemberSessionTest::anotherMembersSessionFindsNothing()
{
    AppStore store(m_memberA.get());
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "2", m_phoneB));
    QVERIFY(store.members.isEmpty());
    QVERIFY(!store.memberRecord.has_value());
    QVERIFY(store.payments.isEmpty());
}

// An id without a row is no error: the load finishes, drops the old member left in the store and
// still sets the active gym.
void MemberSessionTest::unknownMemberLoadsTheRestAnyway()
{
    AppStore store(m_memberA.get());
    store.members = { Row { { "id", "old" } } };
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "999999", m_phoneA));
    QVERIFY(store.memberMode);
    QVERIFY(store.members.isEmpty());
    QVERIFY(!store.memberRecord.has_value());
    QCOMPARE(store.activeGymId, m_gym);
}

void MemberSessionTest::sessionNeedsTheMembersAccount()
{
    // The owner can read the member's row, but a member session is not his to open.
    AppStore store(m_owner.get());
    bool refused = false;
    try {
        AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));
    } catch (const AppError &e) {
        // Catches AppError alone, so a failure of another kind escapes and fails the test. An
        // empty result cannot do the refusing here, since the owner's client is able to read the
        // row.
        refused = true;
        QCOMPARE(QString::fromUtf8(e.what()),
            QStringLiteral("This member profile does not belong to the signed-in account."));
    }
    QVERIFY(refused);
    QVERIFY(store.members.isEmpty());
    QVERIFY(!store.memberRecord.has_value());
    QVERIFY(store.payments.isEmpty());
}

void MemberSessionTest::memberReadsOwnAttendanceNewestFirst()
{
    AdminStore admin(m_memberA.get());
    AwaitTask::run(admin.loadAttendanceForMember(m_gym, "1"));
    // Loaded into the same store after member 1's rows, which must survive a second load that
    // brings nothing.
    AwaitTask::run(admin.loadAttendanceForMember(m_gym, "2"));
    const RowList rows = admin.getAttendanceForMember("1");
    QCOMPARE(rows.size(), 2);
    // Compares the start of the text, leaving open how seconds or a time zone are written after
    // the minutes.
    QVERIFY(Rows::text(rows.at(0).value("date")).startsWith("2026-03-02T07:30"));
    QVERIFY(Rows::text(rows.at(1).value("date")).startsWith("2026-03-01T08:00"));
    QVERIFY(admin.getAttendanceForMember("2").isEmpty());
}

// Adds renewals to the shared gym, so it must stay after the tests that expect exactly two
// invoices for member 1.
void MemberSessionTest::portalFiguresCountOnlyOwnRows()
{
    // Integer division gives the invoice numbers 90 + 3000 / 900 = 93 and 90 + 900 / 900 = 91,
    // clear of the seeded 1 to 3. These rows carry a price and no total, so the due has to be
    // worked out from the price.
    for (const auto &[member, price] : { std::pair { "1", qint64(3000) }, std::pair { "2", qint64(900) } }) {
        const Row row { { "id", QString(QString::number(QDateTime::currentMSecsSinceEpoch()) + digits(4)) },
            { "gymId", m_gym }, { "memberId", member }, { "invoiceNo", qint64(90) + price / 900 },
            { "type", "Renewal" }, { "price", price }, { "paid", qint64(0) } };
        AwaitTask::run(m_owner->from("payments").insert(row).execute());
    }
    AppStore store(m_memberA.get());
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));
    // His three invoices, each by its own due as stored: the two seeded with a total of 1000
    // and 500 paid owe 500 each (what was paid on one lowers no other), the renewal 3000;
    // member 2's 900 is neither read nor counted.
    QCOMPARE(store.memberDues("1").dues, qint64(4000));
    QCOMPARE(store.memberDues("2").dues, qint64(0));

    // His member id in another gym names someone else's attendance: he gets none of it.
    AdminStore admin(m_memberA.get());
    AwaitTask::run(admin.loadAttendanceForMember(m_otherGym, "1"));
    QVERIFY(admin.getAttendanceForMember("1").isEmpty());
}

void MemberSessionTest::ownPlanIsGoneAfterLogout()
{
    // A session of its own: the logout signs it out.
    const QString email = m_phoneA + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    auto member = signedIn(*m_info, email, AppSettings::current().defaultPassword);
    QVERIFY(member);
    MemoryLocalStore local;
    // The store keeps using the client and the local storage, so both are declared before it and
    // outlive it.
    AppStore store(member.get(), &local);
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));
    const QVariantMap day { { "dayKey", "day1" }, { "day", "Monday" }, { "muscle", "Legs" },
        { "isRest", false } };
    store.saveCustomWorkoutDay("day1", day);
    store.saveCustomWorkoutExercises("day1", QVariantList { QVariantMap { { "workoutId", "0001" } } });
    // Shows that the day was really saved; otherwise its absence after the logout would mean
    // nothing.
    QCOMPARE(store.customWorkoutDay("day1").value_or(QVariantMap {}), day);

    AdminStore admin(member.get());
    AppStore::LogoutServices services;
    services.adminStore = &admin;
    services.redirectDelayMs = 0;
    // Has to be set before the logout starts, as that is where the services are used; the delay of
    // 0 spares the test a wait.
    store.logoutServices = services;
    AwaitTask::run(store.performGlobalLogout());

    QVERIFY(!store.memberMode);
    QVERIFY(!store.memberRecord.has_value());
    QVERIFY(!store.customWorkoutDay("day1").has_value());
    QVERIFY(store.customWorkoutExercises("day1").isEmpty());

    // He signs in again: a new start, with nothing of the last one brought back.
    AwaitTask::run(member->auth().signInWithPassword(email, AppSettings::current().defaultPassword));
    // Uses the same store and local storage as before, so a plan left behind in either would show
    // up again here.
    AwaitTask::run(store.initForMemberReadOnly(m_gym, "1", m_phoneA));
    // Confirms that the new session did load, so the missing plan below is not just the result of
    // a failed start.
    QVERIFY(store.memberRecord.has_value());
    QVERIFY(!store.customWorkoutDay("day1").has_value());
    QVERIFY(store.customWorkoutExercises("day1").isEmpty());
}

// Runs the tests with an event loop but no GUI, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MemberSessionTest)
#include "tst_member_session.moc"
