// Staff, trainers and attendance of a gym against the local backend: the owner's staff
// writes with their phone rules, reception refused by the store and by the database, and
// every read answering with the rows of the gym asked for.
#include "SessionAccounts.h"
#include "data/store_admin.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QTest>

using namespace SessionAccounts;

namespace {

// The error text of a task that must fail; "" when it did not.
template<typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        // The task is awaited inside the try, so an exception it ends with arrives here. Comparing
        // the result with an empty QString is therefore how the tests state that a write
        // succeeded.
        AwaitTask::run(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Thirteen characters, "+91" and ten digits; the tests that insert blanks cut the text at these
// fixed positions.
QString mobile()
{
    return QStringLiteral("+91") + digits(10);
}

} // namespace

// Checks AdminStore in two ways at once: by the rows it caches and the errors it raises, and by
// reading the table again through staffRow. The slots run in the order declared here and share two
// gyms in the database, where rows of earlier slots stay behind, so counts in later slots depend
// on that order. Stores are made anew per test, which keeps their caches apart.
class StaffTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rulesRefuseBeforeWriting_data();
    void rulesRefuseBeforeWriting();
    void ownerAddsAndEditsWithoutPassword();
    void receptionIsRefused();
    void removalTakesOnlyTheNamedRow();
    void listsHoldTheGymsRows();
    void attendanceOfAMemberPerGym();
    void attendanceSortsNewestFirst();
    void twoDesksEditOneStaffRow();

private:
    std::unique_ptr<AdminStore> ownerStore();
    std::optional<Row> staffRow(const QString &gymId, const QString &id);

    std::optional<LocalbaseInfo> m_info;
    std::unique_ptr<TestHttp> m_http;
    // Both clients are handed to stores as raw pointers, so they must outlive the stores made in
    // the tests.
    std::unique_ptr<Supabase::SupabaseClient> m_owner;
    std::unique_ptr<Supabase::SupabaseClient> m_reception;
    QString m_gym;
    QString m_otherGym;
    // ownerStore puts this number into the profile, where the rule against adding the owner as
    // staff finds it.
    QString m_ownerPhone;
    QString m_receptionId;
};

void StaffTest::initTestCase()
{
    QString error;
    m_info = LocalbaseInfo::load(&error);
    if (!m_info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*m_info);

    // Part of both addresses and the password, so accounts of an earlier run do not get in the
    // way.
    const QString run = uniqueName(QStringLiteral("staff")).toLower();
    const QString ownerEmail = QStringLiteral("owner-%1@staff.test").arg(run);
    const QString receptionEmail = QStringLiteral("desk-%1@staff.test").arg(run);
    const QString password = QStringLiteral("Pw-") + run;
    QVERIFY2(makeAccount(*m_http, ownerEmail, password, &error), qPrintable(error));
    QVERIFY2(makeAccount(*m_http, receptionEmail, password, &error), qPrintable(error));
    m_owner = signedIn(*m_info, ownerEmail, password);
    m_reception = signedIn(*m_info, receptionEmail, password);
    QVERIFY(m_owner && m_reception);

    m_gym = newGymId();
    m_otherGym = newGymId();
    const QString uid = m_owner->auth().currentUser()->id;
    // Both gyms belong to the same owner, who may read either. A list that holds rows of one gym
    // only thus shows that the store asked for that gym, not that the database hid the other.
    for (const QString &gym : { m_gym, m_otherGym }) {
        const QVariantMap row { { "gymId", gym }, { "name", "Staff Gym" }, { "ownerUid", uid } };
        AwaitTask::run(m_owner->from("gyms").insert(row).execute());
    }
    m_ownerPhone = mobile();

    m_receptionId = uniqueName(QStringLiteral("desk"));
    // The e-mail is the one value this row shares with the reception account, so it must be the
    // same address.
    const QVariantMap desk { { "id", m_receptionId }, { "gymId", m_gym }, { "name", "Desk" },
        { "email", receptionEmail }, { "phone", mobile() }, { "role", "reception" },
        { "staffType", "admin_like" } };
    AwaitTask::run(m_owner->from("staff").insert(desk).execute());
}

// Returns a store with empty lists on the owner's client. No profile is loaded here, so the admin
// flag and the phone are set by hand; without the phone, the owner's own number could not be
// recognised.
std::unique_ptr<AdminStore> StaffTest::ownerStore()
{
    auto store = std::make_unique<AdminStore>(m_owner.get());
    store->isAdmin = true;
    store->profile = Row { { "phone", m_ownerPhone } };
    return store;
}

// Asks the database and not a store's list, so a test can tell what was written from what was
// merely cached. Gives nullopt when no row matches both gym and id.
std::optional<Row> StaffTest::staffRow(const QString &gymId, const QString &id)
{
    const auto result = AwaitTask::run(
        m_owner->from("staff").select().eq("gymId", gymId).eq("id", id).maybeSingle().execute());
    if (!result.hasRow())
        return std::nullopt;
    return result.row();
}

void StaffTest::rulesRefuseBeforeWriting_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<QString>("message");

    // The phone is a good one, so only the missing admin right can cause the refusal.
    QTest::newRow("not the owner") << false << QVariantMap { { "phone", "+919000000009" } }
                                   << "Permission denied: admin only";
    QTest::newRow("no phone") << true << QVariantMap { { "name", "Ravi" } }
                              << "Staff phone number is required";
    QTest::newRow("empty phone") << true << QVariantMap { { "phone", "" } }
                                 << "Staff phone number is required";
    // "owner spaced" is a marker, which the test swaps for the run's real owner number with blanks
    // in it.
    QTest::newRow("owner's own phone, spaced") << true << QVariantMap { { "phone", "owner spaced" } }
                                               << "Admin number cannot be added as staff for this gym";
    // Blanks do not count: "+91 90000 00001" is the number of the cached row s1, and the new row
    // gets another id.
    QTest::newRow("phone of another staff member, spaced")
        << true << QVariantMap { { "phone", "+91 90000 00001" } }
        << "This phone number is already used by another staff member";
    // The cached row with this number has no id, so it cannot be taken for s3 itself and counts as
    // someone else.
    QTest::newRow("same phone, row without id")
        << true << QVariantMap { { "id", "s3" }, { "phone", "+919000000003" } }
        << "This phone number is already used by another staff member";
}

void StaffTest::rulesRefuseBeforeWriting()
{
    QFETCH(bool, admin);
    QFETCH(QVariantMap, row);
    QFETCH(QString, message);
    // Cuts after 3 and 8 characters: "+919876543210" becomes "+91 98765 43210".
    if (row.value("phone") == QLatin1String("owner spaced"))
        row.insert("phone",
            QString(m_ownerPhone.left(3) + " " + m_ownerPhone.mid(3, 5) + " " + m_ownerPhone.mid(8)));

    auto store = ownerStore();
    store->isAdmin = admin;
    // These rows exist in the store's list only, so the duplicate rule is shown to work from the
    // cache.
    store->staff
        = { Row { { "id", "s1" }, { "phone", "+919000000001" } }, Row { { "phone", "+91 9000000003" } } };
    const RowList before = store->staff;
    const QString id = uniqueName(QStringLiteral("rule"));
    // A known id is needed to look for the row in the database afterwards; a row that brings its
    // own id keeps it.
    if (!row.contains("id"))
        row.insert("id", id);

    QCOMPARE(failureOf(store->addOrUpdateStaff(m_gym, row)), message);
    // A refusal must leave no trace: the list is as before, and the table has no row with this id.
    QCOMPARE(store->staff, before);
    QVERIFY(!staffRow(m_gym, row.value("id").toString()));
}

void StaffTest::ownerAddsAndEditsWithoutPassword()
{
    auto store = ownerStore();
    const QString phone = mobile();
    // Neither id nor name is given, so the store has to supply both: a whole number as the id, and
    // the phone as the name. The password is there to show that it is dropped.
    const Row fresh { { "phone", phone }, { "email", "trainer@staff.test" }, { "role", "trainer" },
        { "staffType", "trainer" }, { "password", "chosen-secret" } };
    QCOMPARE(failureOf(store->addOrUpdateStaff(m_gym, fresh)), QString());

    QCOMPARE(store->staff.size(), 1);
    const Row cached = store->staff.first();
    const QString id = Rows::text(cached.value("id"));
    QVERIFY(Rows::wholeNumber(QVariant(id)).has_value());
    QCOMPARE(cached.value("name").toString(), phone);
    // The cached row is checked apart from the stored one, since the password could stay in
    // either.
    QVERIFY(!cached.contains("password"));

    const auto stored = staffRow(m_gym, id);
    QVERIFY(stored);
    QCOMPARE(stored->value("phone").toString(), phone);
    QCOMPARE(stored->value("name").toString(), phone);
    QCOMPARE(stored->value("role").toString(), QStringLiteral("trainer"));
    QVERIFY2(!stored->contains("password"), "a staff row never stores a password");

    // Editing the row keeps its own phone (written with blanks) without a duplicate failure.
    Row edited = cached;
    edited.insert("name", "Kiran");
    edited.insert("phone", QString(phone.left(3) + " " + phone.mid(3)));
    QCOMPARE(failureOf(store->addOrUpdateStaff(m_gym, edited)), QString());
    // Still one row: the edit replaced the cached entry with the same id and did not add a second.
    QCOMPARE(store->staff.size(), 1);
    QCOMPARE(staffRow(m_gym, id)->value("name").toString(), QStringLiteral("Kiran"));

    // The same digits without the leading "+" are another phone.
    const Row plain { { "phone", phone.mid(1) }, { "name", "Plain" } };
    QCOMPARE(failureOf(store->addOrUpdateStaff(m_gym, plain)), QString());
    QCOMPARE(store->staff.size(), 2);

    // Two rows now differ only by the "+" in their phones, so finding "Plain" and not "Kiran"
    // shows that the lookup keeps the sign.
    const auto byPhone = AwaitTask::run(store->getStaffByPhone(m_gym, phone.mid(1)));
    QVERIFY(byPhone);
    QCOMPARE(byPhone->value("name").toString(), QStringLiteral("Plain"));
    QVERIFY(!AwaitTask::run(store->getStaffByPhone(m_otherGym, phone.mid(1))));
}

void StaffTest::receptionIsRefused()
{
    const QString phone = mobile();
    // The id is set here so that the database can be asked for this very row after the refusal.
    const Row row { { "id", uniqueName("rcp") }, { "phone", phone }, { "role", "reception" } };

    AdminStore desk(m_reception.get());
    desk.isAdmin = false;
    QCOMPARE(failureOf(desk.addOrUpdateStaff(m_gym, row)), QStringLiteral("Permission denied: admin only"));
    QCOMPARE(failureOf(desk.removeStaffById(m_gym, m_receptionId)),
        QStringLiteral("Permission denied: admin only"));

    // Past the store's own check, the database refuses all the same.
    desk.isAdmin = true;
    // Only the presence of an error is checked, as its wording comes from the database and not
    // from the store.
    QVERIFY(!failureOf(desk.addOrUpdateStaff(m_gym, row)).isEmpty());
    QVERIFY(!staffRow(m_gym, row.value("id").toString()));
    // Unlike the insert, this removal is expected to end without an error: the database simply
    // deletes nothing. That the row is still there is the only sign of the refusal.
    AwaitTask::run(desk.removeStaffById(m_gym, m_receptionId));
    QVERIFY(staffRow(m_gym, m_receptionId));

    // Reception sees its own staff row only.
    AwaitTask::run(desk.loadStaffForGym(m_gym));
    // The gym also holds the rows left by ownerAddsAndEditsWithoutPassword, so a count of one
    // shows that they were held back.
    QCOMPARE(desk.staff.size(), 1);
    QCOMPARE(Rows::text(desk.staff.first().value("id")), m_receptionId);
}

// Removal takes one text that may be an id or a phone. Two rows are added so that after each call
// the one not named can be seen to remain.
void StaffTest::removalTakesOnlyTheNamedRow()
{
    auto store = ownerStore();
    const QString phoneA = mobile();
    const QString phoneB = mobile();
    const QString idA = uniqueName("ra");
    const QString idB = uniqueName("rb");
    QCOMPARE(
        failureOf(store->addOrUpdateStaff(m_gym, Row { { "id", idA }, { "phone", phoneA } })), QString());
    QCOMPARE(
        failureOf(store->addOrUpdateStaff(m_gym, Row { { "id", idB }, { "phone", phoneB } })), QString());

    // A value that would widen the filter if pasted into it matches nothing.
    for (const QString &hostile :
        { QStringLiteral("x,id.neq.0"), QStringLiteral("x),or(id.neq.0"), QStringLiteral("*") }) {
        AwaitTask::run(store->removeStaffById(m_gym, hostile));
        QVERIFY(staffRow(m_gym, idA));
        QVERIFY(staffRow(m_gym, idB));
    }

    AwaitTask::run(store->removeStaffById(m_gym, phoneA)); // by phone
    QVERIFY(!staffRow(m_gym, idA));
    QVERIFY(staffRow(m_gym, idB));
    AwaitTask::run(store->removeStaffById(m_gym, idB)); // by id
    QVERIFY(!staffRow(m_gym, idB));
    // The store began empty and gained two rows, so an empty list shows that removal by phone and
    // by id both clear the cache too.
    QVERIFY(store->staff.isEmpty());
    QVERIFY(staffRow(m_gym, m_receptionId));
}

void StaffTest::listsHoldTheGymsRows()
{
    const QVariantMap otherStaff { { "id", uniqueName("other") }, { "gymId", m_otherGym },
        { "phone", mobile() } };
    AwaitTask::run(m_owner->from("staff").insert(otherStaff).execute());
    for (const QString &gym : { m_gym, m_otherGym }) {
        const QVariantMap trainer { { "id", uniqueName("tr") }, { "gymId", gym },
            { "name", QString("Trainer of " + gym) } };
        // Sent with the service role, which row rules do not hold back, so the setup does not
        // depend on who may write trainers. Any status below 300 counts as success.
        QVERIFY(m_http->json("POST", "/rest/v1/trainers", trainer, m_http->serviceRole()).status < 300);
    }
    QVERIFY(addAttendance(*m_http, m_gym, "7", "2026-04-01T06:00:00"));
    QVERIFY(addAttendance(*m_http, m_gym, "8", "2026-04-01T06:30:00"));
    // Member 7 attends in both gyms, so the member id alone cannot tell these rows apart.
    QVERIFY(addAttendance(*m_http, m_otherGym, "7", "2026-04-01T07:00:00"));

    auto store = ownerStore();
    AwaitTask::run(store->loadStaffForGym(m_gym));
    AwaitTask::run(store->loadTrainersForGym(m_gym));
    AwaitTask::run(store->loadAttendanceForGym(m_gym));
    // Without these checks the loop below would pass on empty lists, having compared nothing.
    QVERIFY(!store->staff.isEmpty());
    QVERIFY(!store->attendance.isEmpty());
    QCOMPARE(store->trainers.size(), 1);
    for (const RowList *list : { &store->staff, &store->trainers, &store->attendance }) {
        for (const Row &row : *list)
            QCOMPARE(Rows::text(row.value("gymId")), m_gym);
    }
    // Exact only because the slots that add more attendance to this gym run later.
    QCOMPARE(store->attendance.size(), 2);

    // Reception reads the gym's attendance, and nothing of a gym that is not its own.
    AdminStore desk(m_reception.get());
    AwaitTask::run(desk.loadAttendanceForGym(m_gym));
    QCOMPARE(desk.attendance.size(), 2);
    AwaitTask::run(desk.loadAttendanceForGym(m_otherGym));
    QVERIFY(desk.attendance.isEmpty());
}

void StaffTest::attendanceOfAMemberPerGym()
{
    QVERIFY(addAttendance(*m_http, m_gym, "21", "2026-05-01T06:00:00"));
    QVERIFY(addAttendance(*m_http, m_otherGym, "21", "2026-05-02T06:00:00"));

    auto store = ownerStore();
    // Seeds two rows the database does not have: an old one of member 21, which loading must
    // replace, and one of member 22, which it must leave alone.
    store->attendance = { Row { { "gymId", m_gym }, { "memberId", "21" }, { "date", "2020-01-01T00:00:00" } },
        Row { { "gymId", m_gym }, { "memberId", "22" }, { "date", "2020-01-01T00:00:00" } } };
    AwaitTask::run(store->loadAttendanceForMember(m_gym, "21"));
    AwaitTask::run(store->loadAttendanceForMember(m_otherGym, "21"));
    // One row from each gym. Had the row of 2020 stayed there would be three, and had the second
    // load cleared the member's rows of the first gym there would be one.
    QCOMPARE(store->getAttendanceForMember("21").size(), 2); // the stale row was replaced
    QCOMPARE(store->getAttendanceForMember("22").size(), 1);

    QVERIFY(addAttendance(*m_http, m_gym, "21", "2026-05-03T06:00:00"));
    AwaitTask::run(store->loadAttendanceForMember(m_gym, "21"));
    const RowList rows = store->getAttendanceForMember("21");
    // Reloading the first gym brings its two rows, and the one from the other gym is kept. Newest
    // first they are 3 May, 2 May and 1 May, so the gyms alternate.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(Rows::text(rows.first().value("gymId")), m_gym);
    QCOMPARE(Rows::text(rows.at(1).value("gymId")), m_otherGym);
}

void StaffTest::attendanceSortsNewestFirst()
{
    // No client is needed, since getAttendanceForMember works on the cached list alone.
    AdminStore store(nullptr);
    // The rows mix what a cache may hold: member ids as text and as a number, dates as text and as
    // QDateTime, one date missing and one unreadable. They are out of order, so sorting has work
    // to do.
    store.attendance = {
        Row { { "memberId", "5" }, { "date", "2026-01-02T08:00:00" }, { "status", "b" } },
        Row { { "memberId", "5" }, { "status", "no date" } },
        Row { { "memberId", qint64(5) }, { "date", QDateTime(QDate(2026, 1, 3), QTime(7, 0)) },
            { "status", "c" } },
        Row { { "memberId", "5" }, { "date", "not a date" }, { "status", "unreadable" } },
        Row { { "memberId", "5" }, { "date", "2026-01-01T23:59:59.999" }, { "status", "a" } },
        Row { { "memberId", "6" }, { "date", "2026-02-01T00:00:00" }, { "status", "other" } },
    };
    QStringList order;
    for (const Row &row : store.getAttendanceForMember("5"))
        order << row.value("status").toString();
    // Dated rows run from 3 January back to 1 January; the two without a usable date follow in the
    // order they were listed. The extra parentheses keep the macro from splitting the list at its
    // commas.
    QCOMPARE(order, (QStringList { "c", "b", "a", "no date", "unreadable" }));
    QVERIFY(store.getAttendanceForMember("9").isEmpty());
}

void StaffTest::twoDesksEditOneStaffRow()
{
    // The owner on two desks edits one staff member from the row as both editors showed it:
    // the name on one, the e-mail on the other, at the same moment. Both changes stay.
    const QString id = uniqueName(QStringLiteral("coach"));
    const Row opened { { "id", id }, { "gymId", m_gym }, { "name", "Coach" }, { "email", "coach@staff.test" },
        { "phone", mobile() }, { "role", "trainer" }, { "staffType", "trainer" } };
    AwaitTask::run(m_owner->from("staff").insert(QVariantMap(opened)).execute());
    // Separate stores stand for the two desks; they share the owner's client but not their lists.
    auto deskA = ownerStore();
    auto deskB = ownerStore();
    deskA->staff = { opened };
    deskB->staff = { opened };
    Row renamed = opened;
    renamed.insert("name", "Coach Ravi");
    Row mailed = opened;
    mailed.insert("email", "ravi@staff.test");
    // Both tasks are started before either is awaited, so the two writes overlap. The third
    // argument is the row as the editor opened it, against which the store can tell what this desk
    // changed.
    auto a = deskA->addOrUpdateStaff(m_gym, renamed, opened);
    auto b = deskB->addOrUpdateStaff(m_gym, mailed, opened);
    // A task can be moved but not copied, hence std::move.
    const QString errorA = failureOf(std::move(a));
    const QString errorB = failureOf(std::move(b));
    QVERIFY2(errorA.isEmpty() && errorB.isEmpty(), qPrintable(errorA + " / " + errorB));
    std::optional<Row> stored = staffRow(m_gym, id);
    QVERIFY(stored);
    // Had either desk written its whole row, the later write would have put back the old name or
    // the old e-mail.
    QCOMPARE(stored->value("name").toString(), QStringLiteral("Coach Ravi"));
    QCOMPARE(stored->value("email").toString(), QStringLiteral("ravi@staff.test"));

    // Desk B's editor, still showing "Coach", renames too: it is told, nothing is stored.
    Row again = opened;
    again.insert("name", "Coach R");
    // The e-mail has changed since the editor opened as well, but this desk does not touch it, so
    // the message names only the field both sides changed.
    QCOMPARE(failureOf(deskB->addOrUpdateStaff(m_gym, again, opened)),
        QStringLiteral(
            "Changed on another desk meanwhile: Name is now “Coach Ravi”. Nothing was saved; check and "
            "save again."));
    QCOMPARE(staffRow(m_gym, id)->value("name").toString(), QStringLiteral("Coach Ravi"));
}

// No widgets are used here, so a core application is enough; it supplies the event loop that the
// network replies need.
QTEST_GUILESS_MAIN(StaffTest)
#include "tst_staff.moc"
