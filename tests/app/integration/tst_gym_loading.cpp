// Loading a gym into the store against the local backend with the real schema and
// policies: every field filled, another desk's changes arriving through the listeners,
// switching gyms, a reload keeping the rows that came back as they were, the dashboard
// statistics and today's counters.
#include "data/store.h"
#include "supabase/realtime/RowStream.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "tst_gym_loading_fixture.h"
#include "utils/RowValues.h"

#include <QSet>

using namespace GymFixture;

namespace {

// Loads stores from a running test backend and compares what they hold with rows written through
// signed-in clients. Setup creates one account, two clients for it and two gyms, and the tests
// share these; what a test changes in a shared gym stays there for later tests unless it undoes
// the change. A test builds its own store on the first client, loads a gym or fetches just the
// counters, and checks the store's fields. Writes meant to arrive through the subscriptions go out
// on the second client, and the checks then poll until the row shows up. Tests that need exact
// counts make a gym of their own.
QSet<QString> idsOf(const RowList &rows)
{
    QSet<QString> ids;
    for (const Row &r : rows)
        ids.insert(Rows::text(r.value("id")));
    return ids;
}

// Gives a moment in local time, so the row falls on the calendar day the test means. Tests pass
// another hour where the order within the day or the day's end matters.
QDateTime at(const QDate &day, int hour = 10)
{
    return QDateTime(day, QTime(hour, 0), Qt::LocalTime);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanup after each test function and each data row. Later tests therefore see what earlier ones
// left in the shared gyms.
class GymLoadingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void loadFillsEveryField();
    void anotherDeskReachesTheListeners();
    void oneRemoteRowChangeReachesTheListAlone();
    void switchingGymsDropsTheFirstGym();
    void reloadKeepsTheRowsThatCameBackAsTheyWere();
    void gymWithoutAppRowLeavesTrainerRightsOff();
    void loadIsRefusedInMemberModeAndWithoutSession();
    void statisticsMatchTheMembers();
    void todayCountersFollowTheRules_data();
    void todayCountersFollowTheRules();
    void todayCountersCountEachMemberOncePerKind();

private:
    std::unique_ptr<AppStore> newStore();

    // Declared ahead of the clients so that it is destroyed after them: members are torn down in
    // reverse order.
    Backend m_backend;
    Account m_owner;
    std::unique_ptr<Supabase::SupabaseClient> m_client; // the desk under test
    std::unique_ptr<Supabase::SupabaseClient> m_other; // a second desk of the same owner
    // Both gym ids are set in initTestCase and just read afterwards.
    QString m_gymA;
    QString m_gymB;
};

// If a check fails here, Qt Test skips the test functions, so none of them runs on half-built
// data. The gyms come first because the rows below carry their ids.
void GymLoadingTest::initTestCase()
{
    QString error;
    QVERIFY2(m_backend.start(&error), qPrintable(QStringLiteral("no test server: ") + error));
    m_owner = m_backend.newAccount(QStringLiteral("load-owner"), &error);
    // An account that could not be made is recognised by its empty email.
    QVERIFY2(!m_owner.email.isEmpty(), qPrintable(error));
    m_client = m_backend.signedIn(m_owner);
    m_other = m_backend.signedIn(m_owner);

    // Gym A: a bit of everything. Gym B: one member and one batch.
    m_gymA = newGym(*m_client, QStringLiteral("Alpha Gym"));
    m_gymB = newGym(*m_client, QStringLiteral("Beta Gym"));
    // Dates are counted from the real current day, so the memberships keep their state whenever
    // the test runs. In gym A they end in 20 days, 3 days ago and in 50 days: two active, one
    // expired.
    const QDate today = QDate::currentDate();
    upsert(*m_client, "members",
        QVariantList { member(m_gymA, "1", "Asha Rao", at(today.addDays(-40)), at(today.addDays(20))),
            member(m_gymA, "2", "Bala Iyer", at(today.addDays(-90)), at(today.addDays(-3))),
            member(m_gymA, "3", "Chen Li", at(today.addDays(-10)), at(today.addDays(50))) });
    // Member 3 gets no invoice here. Gym A starts with two, and anotherDeskReachesTheListeners
    // counts on that when it expects a total of 3 after adding one.
    upsert(*m_client, "payments",
        QVariantList { invoice(m_gymA, "1", "Admission", at(today.addDays(-40)), at(today.addDays(-40))),
            invoice(m_gymA, "2", "Admission", at(today.addDays(-90)), at(today.addDays(-90))) });
    upsert(*m_client, "batches",
        QVariantList { QVariantMap { { "gymId", m_gymA }, { "id", "Morning" }, { "name", "Morning" },
                           { "from", "06:00" }, { "to", "08:00" } },
            QVariantMap { { "gymId", m_gymA }, { "id", "Evening" }, { "name", "Evening" },
                { "from", "18:00" }, { "to", "20:00" } } });
    upsert(*m_client, "categories",
        QVariantMap { { "gymId", m_gymA }, { "id", "Gym" },
            { "plans", QVariantList { QVariantMap { { "name", "Gold" }, { "price", qint64(1000) } } } } });
    upsert(*m_client, "enquiries",
        QVariantMap { { "id", QString(QStringLiteral("E") + TestAccounts::digits(10)) }, { "gymId", m_gymA },
            { "name", "Dev Patel" } });
    // The rate has a fraction, so a load that cut it to a whole number would give 12 and fail.
    // Both trainer rights are on because gymWithoutAppRowLeavesTrainerRightsOff needs a gym that
    // switches them on first.
    upsert(*m_client, "settings",
        QVariantList { QVariantMap { { "gymId", m_gymA }, { "id", "app" }, { "gstEnabled", true },
            { "gstRate", 12.5 }, { "enrollmentFee", qint64(500) }, { "currencyCode", "EUR" },
            { "taxLabel", "VAT" }, { "countryDialCode", "+49" }, { "trainerCanSeePersonalInfo", true },
            { "trainerCanCallMembers", true } } });
    upsert(*m_client, "settings",
        QVariantMap { { "gymId", m_gymA }, { "id", "receipt" }, { "gymName", "Alpha Gym" },
            { "gstNumber", "GST123" } });
    // Member id "1" exists in gym A too: member ids are unique within a gym, not across gyms.
    upsert(
        *m_client, "members", member(m_gymB, "1", "Beta One", at(today.addDays(-5)), at(today.addDays(25))));
    upsert(*m_client, "batches",
        QVariantMap { { "gymId", m_gymB }, { "id", "Noon" }, { "name", "Noon" }, { "from", "12:00" },
            { "to", "13:00" } });
}

// Puts the clock back even when a test stopped at a failed check. Without it the day fixed by the
// counter tests would carry over into whatever runs next.
void GymLoadingTest::cleanup()
{
    Clock::reset();
}

// The store gets a bare pointer to the shared client, which must outlive it. That holds here
// because the client belongs to the fixture and the store to a single test.
std::unique_ptr<AppStore> GymLoadingTest::newStore()
{
    return std::make_unique<AppStore>(m_client.get());
}

void GymLoadingTest::loadFillsEveryField()
{
    auto store = newStore();
    int notifications = 0;
    // Connected before the load starts, so signals sent during the load are counted as well.
    connect(store.get(), &AppStore::changed, this, [&] { ++notifications; });
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);

    QCOMPARE(store->activeGymId, m_gymA);
    QVERIFY(store->lastSyncAt.has_value());
    // Comparing sets leaves the order of the rows open. Payments and enquiries are checked by
    // number instead, because their ids were made during setup and not kept.
    QCOMPARE(idsOf(store->members), (QSet<QString> { "1", "2", "3" }));
    QCOMPARE(store->payments.size(), 2);
    QCOMPARE(idsOf(store->batches), (QSet<QString> { "Morning", "Evening" }));
    QCOMPARE(idsOf(store->categories), (QSet<QString> { "Gym" }));
    QCOMPARE(store->enquiries.size(), 1);
    // One owner created both gyms through the same client, so access rights alone need not keep
    // them apart. This check shows that the load itself asked for gym A's rows.
    for (const RowList *rows :
        { &store->members, &store->payments, &store->batches, &store->categories, &store->enquiries })
        for (const Row &row : *rows)
            QCOMPARE(row.value("gymId").toString(), m_gymA);

    // The row "app": tax, fee, trainer rights and the regional choices it carries.
    QCOMPARE(store->gstEnabled, true);
    QCOMPARE(store->gstRate, 12.5);
    QCOMPARE(store->enrollmentFee, 500);
    QCOMPARE(store->trainerCanSeePersonalInfo, true);
    QCOMPARE(store->trainerCanCallMembers, true);
    QCOMPARE(store->currencyCode, QStringLiteral("EUR"));
    QCOMPARE(store->taxLabel, QStringLiteral("VAT"));
    QCOMPARE(store->countryDialCode, QStringLiteral("+49"));
    // The row "receipt".
    QVERIFY(store->receiptSettingsLoaded);
    QCOMPARE(store->receiptSettings.value("gymName").toString(), QStringLiteral("Alpha Gym"));
    QCOMPARE(store->receiptSettings.value("gstNumber").toString(), QStringLiteral("GST123"));

    // Statistics from the backend function and the counters.
    QCOMPARE(store->totalMembersCount(), 3);
    // Of the three members, the one whose term ended 3 days ago counts as expired; the other two
    // end in 20 and 50 days and are active.
    QCOMPARE(store->expiredMembersCount(), 1);
    QCOMPARE(store->activeMembersCount(), 2);
    QVERIFY(store->memberCounts.contains("markedOut"));
    QVERIFY(store->dashboardStats.contains("todayRevenue"));
    // The three kinds are present even though neither seeded invoice is from today: they are 40
    // and 90 days old.
    QCOMPARE(store->todayCounters.size(), 3);

    // The listeners run (the seven and the members'); the statistics rows arrive through them.
    for (const auto *sub : { &store->membersSubscription, &store->paymentsSubscription,
             &store->categoriesSubscription, &store->enquiriesSubscription, &store->settingsSubscription,
             &store->batchesSubscription, &store->invoiceStatsSubscription, &store->expiryStatsSubscription })
        QVERIFY(sub->get() != nullptr);
    // The statistics rows may arrive after the load has finished, so these checks poll with the
    // event loop running instead of reading once.
    QTRY_VERIFY_WITH_TIMEOUT(store->invoiceStatsLoaded, 15000);
    QCOMPARE(store->invoiceStats.value("gymId").toString(), m_gymA);
    QCOMPARE(store->invoiceStats.value("id").toString(), QStringLiteral("counts"));
    QTRY_COMPARE_WITH_TIMEOUT(store->expiryStats.value("id").toString(), QStringLiteral("expiry"), 15000);
    QVERIFY(notifications > 0);
}

// The store is loaded once and never reloaded here, so a change written through m_other can reach
// it only by a subscription. Insert, update and delete are tried in turn, and the inserted rows
// are deleted again.
void GymLoadingTest::anotherDeskReachesTheListeners()
{
    auto store = newStore();
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    // The streams are live once each has delivered its first list.
    QTRY_VERIFY_WITH_TIMEOUT(store->invoiceStatsLoaded, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(store->paymentsSubscription->phase() == Supabase::StreamPhase::Live
            && store->enquiriesSubscription->phase() == Supabase::StreamPhase::Live
            && store->batchesSubscription->phase() == Supabase::StreamPhase::Live
            && store->categoriesSubscription->phase() == Supabase::StreamPhase::Live
            && store->settingsSubscription->phase() == Supabase::StreamPhase::Live,
        15000);

    // Insert: an enquiry and an invoice.
    const QString enquiry = QStringLiteral("E") + TestAccounts::digits(10);
    upsert(*m_other, "enquiries",
        QVariantMap { { "id", enquiry }, { "gymId", m_gymA }, { "name", "New Lead" } });
    QTRY_VERIFY_WITH_TIMEOUT(idsOf(store->enquiries).contains(enquiry), 10000);
    // Kept in a variable because its id is needed to find the invoice in the store and later to
    // delete it.
    const QVariantMap bill
        = invoice(m_gymA, "3", "Admission", at(QDate::currentDate()), at(QDate::currentDate()));
    // Gym A had two invoices, so the total expected below is 3. An invoice left behind by an
    // earlier test would break that number.
    upsert(*m_other, "payments", bill);
    QTRY_VERIFY_WITH_TIMEOUT(idsOf(store->payments).contains(bill.value("id").toString()), 10000);
    // ... and the statistics row the database keeps follows the new invoice.
    QTRY_COMPARE_WITH_TIMEOUT(
        store->invoiceStats.value("invoices").toMap().value("total").toLongLong(), 3, 10000);

    // Update: a batch's hours and the tax rate.
    AwaitTask::run(m_other->from("batches")
                       .update({ { "to", "09:30" } })
                       .eq("gymId", m_gymA)
                       .eq("id", "Morning")
                       .execute());
    // Looks the batch up afresh on each poll, since the list may have changed in between. If the
    // batch is missing it returns an empty string, which simply keeps the poll waiting.
    const auto morningEnds = [&] {
        for (const Row &b : store->batches)
            if (b.value("id").toString() == QLatin1String("Morning"))
                return b.value("to").toString();
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(morningEnds(), QStringLiteral("09:30"), 10000);
    // Settings are not kept as a list of rows: the change has to be unpacked into the gstRate
    // field, so the field is what gets polled.
    AwaitTask::run(m_other->from("settings")
                       .update({ { "gstRate", 5.0 } })
                       .eq("gymId", m_gymA)
                       .eq("id", "app")
                       .execute());
    QTRY_COMPARE_WITH_TIMEOUT(store->gstRate, 5.0, 10000);

    // Delete: the enquiry and the invoice.
    AwaitTask::run(m_other->from("enquiries").remove().eq("id", enquiry).execute());
    // A deleted row has to leave the list as well; a listener that merely added and replaced rows
    // would pass the earlier steps and fail here.
    QTRY_VERIFY_WITH_TIMEOUT(!idsOf(store->enquiries).contains(enquiry), 10000);
    AwaitTask::run(m_other->from("payments").remove().eq("id", bill.value("id")).execute());
    QTRY_VERIFY_WITH_TIMEOUT(!idsOf(store->payments).contains(bill.value("id").toString()), 10000);

    // Stopped listeners hear nothing more.
    AwaitTask::run(store->stopAllListeners());
    // Stopping also lets go of the subscriptions, so the pointers are expected to be null, not
    // just idle.
    QVERIFY(!store->paymentsSubscription && !store->settingsSubscription && !store->expiryStatsSubscription);
    const QString late = QStringLiteral("E") + TestAccounts::digits(10);
    upsert(
        *m_other, "enquiries", QVariantMap { { "id", late }, { "gymId", m_gymA }, { "name", "Too Late" } });
    // Confirms that the late enquiry really is in the database. Without this, a failed insert
    // would look the same as a stopped listener.
    const auto check = AwaitTask::run(m_other->from("enquiries").select("id").eq("id", late).execute());
    QCOMPARE(check.rows().size(), 1);
    QTest::qWait(1500); // nothing may arrive; give a wrongly live stream the time to show it
    QVERIFY(!idsOf(store->enquiries).contains(late));
    // Restores the seeded rate for later tests. The late enquiry and the batch's new closing hour
    // stay in gym A, so later tests should not rely on the seeded values of those.
    AwaitTask::run(m_other->from("settings")
                       .update({ { "gstRate", 12.5 } })
                       .eq("gymId", m_gymA)
                       .eq("id", "app")
                       .execute());
}

// Checks how small the effect of one remote update is: one signal naming one id, no signal for
// members, and the other invoices still sharing their data with the rows held before.
void GymLoadingTest::oneRemoteRowChangeReachesTheListAlone()
{
    auto store = newStore();
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    // The stream must be live before the signals are connected, so that its first list is not
    // taken for the change under test.
    QTRY_VERIFY_WITH_TIMEOUT(store->paymentsSubscription->phase() == Supabase::StreamPhase::Live, 15000);
    QVERIFY(store->payments.size() >= 2);
    // This copy holds on to the old rows, which gives isSharedWith something to compare against
    // after the update.
    const RowList before = store->payments;
    const QString id = before.first().value("id").toString();

    QList<RowChanges> heard;
    connect(store.get(), &AppStore::paymentsChanged, this, [&](const RowChanges &c) { heard << c; });
    int members = 0;
    connect(store.get(), &AppStore::membersChanged, this, [&] { ++members; });
    AwaitTask::run(m_other->from("payments").update({ { "paymentMode", "UPI" } }).eq("id", id).execute());
    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 10000);

    // One update must give exactly one signal, and the signal must list the row as changed, not as
    // removed and added again.
    QCOMPARE(heard.size(), 1);
    QVERIFY(!heard.first().all);
    QCOMPARE(heard.first().changed, QStringList { id });
    QVERIFY(heard.first().added.isEmpty() && heard.first().removed.isEmpty());
    QCOMPARE(members, 0);
    QCOMPARE(store->payments.size(), before.size());
    // Walks both lists by position, so an update that moved a row to another place fails too.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const Row &now = store->payments.at(i);
        QCOMPARE(now.value("id"), before.at(i).value("id"));
        // The updated row must show the new value. For the others equal content is not enough:
        // they must be the same shared data, which proves they were not rebuilt.
        if (now.value("id").toString() == id)
            QCOMPARE(now.value("paymentMode").toString(), QStringLiteral("UPI"));
        else
            QVERIFY2(now.isSharedWith(before.at(i)), qPrintable(now.value("id").toString()));
    }
}

// Loads two gyms one after the other into the same store, since a fresh store could not show
// leftovers of the first.
void GymLoadingTest::switchingGymsDropsTheFirstGym()
{
    auto store = newStore();
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    QCOMPARE(store->members.size(), 3);
    // Planted by hand. Gym B has no invoices, so a count of 0 after the switch can only come from
    // resetting or refilling the counter.
    store->todayCounters["duePaid"] = 7; // must not survive entering another gym

    AwaitTask::run(store->initForGymSupabase(m_gymB), 30000);
    QCOMPARE(store->activeGymId, m_gymB);
    QCOMPARE(idsOf(store->members), (QSet<QString> { "1" }));
    // Both gyms have a member "1", so the id check alone would pass with gym A's row still in
    // place. The name tells them apart.
    QCOMPARE(store->members.first().value("name").toString(), QStringLiteral("Beta One"));
    QCOMPARE(idsOf(store->batches), (QSet<QString> { "Noon" }));
    QVERIFY(store->payments.isEmpty());
    QVERIFY(store->enquiries.isEmpty());
    QCOMPARE(store->todayCounters.value("duePaid"), 0);
    QCOMPARE(store->totalMembersCount(), 1);

    // The listeners now follow gym B: gym A's new rows never reach the store.
    QTRY_VERIFY_WITH_TIMEOUT(store->enquiriesSubscription->phase() == Supabase::StreamPhase::Live
            && store->batchesSubscription->phase() == Supabase::StreamPhase::Live,
        15000);
    // Gym A's batch is written first and gym B's second. The arrival of "Dawn" then serves as the
    // marker that the stream has been delivering, so no fixed wait is needed before checking that
    // "Late" is absent.
    upsert(*m_other, "batches",
        QVariantMap { { "gymId", m_gymA }, { "id", "Late" }, { "name", "Late" }, { "from", "21:00" },
            { "to", "22:00" } });
    upsert(*m_other, "batches",
        QVariantMap { { "gymId", m_gymB }, { "id", "Dawn" }, { "name", "Dawn" }, { "from", "05:00" },
            { "to", "06:00" } });
    QTRY_VERIFY_WITH_TIMEOUT(idsOf(store->batches).contains("Dawn"), 10000);
    QCOMPARE(idsOf(store->batches), (QSet<QString> { "Noon", "Dawn" }));
    for (const Row &b : store->batches)
        QCOMPARE(b.value("gymId").toString(), m_gymB);
    // Takes the extra batch out of gym A again; "Dawn" stays in gym B.
    AwaitTask::run(m_other->from("batches").remove().eq("gymId", m_gymA).eq("id", "Late").execute());
}

// Alters two held rows so that just the type of a number differs from the server, then reloads.
// Those two must be replaced, while members and the other invoices must keep their shared data.
void GymLoadingTest::reloadKeepsTheRowsThatCameBackAsTheyWere()
{
    auto store = newStore();
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    QVERIFY(store->payments.size() >= 2 && !store->categories.isEmpty());
    // Held here as decimals, on the server whole numbers: the same to QVariant's comparison,
    // not the same value to the application.
    Row invoice = store->payments.at(0);
    // The server holds 1000 as a 64-bit whole number and the store now holds 1000.0. A reload that
    // compared rows with QVariant's == would find them equal and keep the wrong type.
    invoice.insert(QStringLiteral("paid"), 1000.0);
    store->payments[0] = invoice;
    Row category = store->categories.at(0);
    QVariantList plans = category.value("plans").toList();
    QVariantMap plan = plans.value(0).toMap();
    // Makes sure the price arrived as a whole number; otherwise the swap to a decimal below would
    // prove nothing.
    QCOMPARE(plan.value("price").typeId(), int(QMetaType::LongLong));
    // The price sits in a map inside a list inside the row. Each level is a copy, so the change
    // has to be put back step by step: plan into plans, plans into category, category into the
    // store.
    plan.insert(QStringLiteral("price"), 1000.0);
    plans[0] = plan;
    category.insert(QStringLiteral("plans"), plans);
    store->categories[0] = category;
    // Taken after the edits, so the held payments include the altered invoice and can be compared
    // with what the reload leaves.
    const RowList members = store->members;
    const RowList payments = store->payments;

    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    QCOMPARE(store->members.size(), members.size());
    for (qsizetype i = 0; i < members.size(); ++i)
        QVERIFY2(store->members.at(i).isSharedWith(members.at(i)),
            qPrintable(Rows::text(members.at(i).value("id"))));
    // Invoices are matched by id, so this check does not depend on the reload returning them in
    // the same order.
    QHash<QString, Row> heldInvoices;
    for (const Row &row : payments)
        heldInvoices.insert(Rows::text(row.value("id")), row);
    QCOMPARE(store->payments.size(), payments.size());
    for (const Row &row : store->payments) {
        const QString id = Rows::text(row.value("id"));
        if (id == Rows::text(invoice.value("id"))) {
            // The altered invoice must have its whole number back and no longer share data with
            // the edited copy.
            QCOMPARE(row.value("paid").typeId(), int(QMetaType::LongLong));
            QVERIFY(!row.isSharedWith(invoice));
        } else {
            QVERIFY2(row.isSharedWith(heldInvoices.value(id)), qPrintable(id));
        }
    }
    // The same type difference, but two levels down in the plans: the comparison has to go into
    // nested lists and maps to notice it.
    const QVariant price = store->categories.at(0).value("plans").toList().value(0).toMap().value("price");
    QCOMPARE(price.typeId(), int(QMetaType::LongLong));
    QCOMPARE(price.toLongLong(), qint64(1000));
}

// Loads gym A first because it turns both rights on. Starting with the bare gym would not tell a
// reset from a value that was never set.
void GymLoadingTest::gymWithoutAppRowLeavesTrainerRightsOff()
{
    const QString bare = newGym(*m_client, QStringLiteral("Bare Gym"));
    auto store = newStore();
    AwaitTask::run(store->initForGymSupabase(m_gymA), 30000);
    QVERIFY(store->trainerCanSeePersonalInfo && store->trainerCanCallMembers);

    AwaitTask::run(store->initForGymSupabase(bare), 30000);
    QCOMPARE(store->activeGymId, bare);
    QCOMPARE(store->trainerCanSeePersonalInfo, false);
    QCOMPARE(store->trainerCanCallMembers, false);
    // No receipt row either: an empty map, read.
    QVERIFY(store->receiptSettingsLoaded);
    QVERIFY(store->receiptSettings.isEmpty());
    // A listener event without the row keeps them off.
    QTRY_VERIFY_WITH_TIMEOUT(store->settingsSubscription->phase() == Supabase::StreamPhase::Live, 15000);
    QCOMPARE(store->trainerCanCallMembers, false);
}

// Both refusals must return without an error and leave the store as it was, with no rows and, in
// member mode, no payments subscription.
void GymLoadingTest::loadIsRefusedInMemberModeAndWithoutSession()
{
    auto member = newStore();
    member->memberMode = true;
    AwaitTask::run(member->initForGymSupabase(m_gymA));
    QVERIFY(member->activeGymId.isEmpty());
    QVERIFY(member->members.isEmpty());
    QVERIFY(!member->paymentsSubscription);

    // Declared before the store that uses it, so it is destroyed after it. This client never signs
    // in.
    auto anonymous = m_backend.newClient();
    AppStore signedOut(anonymous.get());
    // Set beforehand to a different gym, so the check can tell that a refused load neither
    // switches to the requested gym nor clears the current one.
    signedOut.activeGymId = m_gymB;
    AwaitTask::run(signedOut.initForGymSupabase(m_gymA));
    QCOMPARE(signedOut.activeGymId, m_gymB);
    QVERIFY(!signedOut.lastSyncAt);
    QVERIFY(signedOut.members.isEmpty());
}

void GymLoadingTest::statisticsMatchTheMembers()
{
    // total 5: blocked 1, marked out 1, expired 1 (not VIP), active 2 (one VIP past its end).
    const QString gym = newGym(*m_client, QStringLiteral("Stats Gym"));
    const QDate today = QDate::currentDate();
    // Members 3 and 4 still have 20 days left, so it is their flag alone that takes them out of
    // the active count. Member 5 ended 30 days ago and still counts as active for being VIP. Each
    // member falls into one group: 2 + 1 + 1 + 1 = 5.
    upsert(*m_client, "members",
        QVariantList { member(gym, "1", "Active One", at(today.addDays(-10)), at(today.addDays(20))),
            member(gym, "2", "Expired One", at(today.addDays(-60)), at(today.addDays(-2))),
            member(gym, "3", "Blocked One", at(today.addDays(-60)), at(today.addDays(20)),
                { { "blocked", true } }),
            member(gym, "4", "Out One", at(today.addDays(-60)), at(today.addDays(20)),
                { { "markedOut", true } }),
            member(
                gym, "5", "Vip One", at(today.addDays(-60)), at(today.addDays(-30)), { { "vip", true } }) });

    auto store = newStore();
    // A library that fails to load costs the dashboards nothing.
    store->ensureExerciseLibrary = []() -> QCoro::Task<> {
        // The co_return below is never reached, but it makes the lambda a coroutine. The error is
        // then stored in the task and comes out when the task is awaited, not at the moment of the
        // call.
        throw AppError("asset missing");
        co_return;
    };
    AwaitTask::run(store->initForGymSupabase(gym), 30000);
    QVERIFY(store->lastSyncAt.has_value());
    QCOMPARE(store->totalMembersCount(), 5);
    QCOMPARE(store->activeMembersCount(), 2);
    QCOMPARE(store->expiredMembersCount(), 1);
    QCOMPARE(store->blockedMembersCount(), 1);
    QCOMPARE(store->markedOutMembersCount(), 1);
    QCOMPARE(store->dashboardStats.value("total").toLongLong(), 5);
    QVERIFY(store->dashboardStats.contains("todayExpired"));

    // Today's notifications: a list (the member ending today is one of them).
    upsert(*m_client, "members", member(gym, "6", "Ends Today", at(today.addDays(-30)), at(today, 23)));
    AwaitTask::run(store->fetchTodayNotifications());
    QVERIFY(!store->notificationsLoading);
    bool found = false;
    // Searches the whole list, because the other members may bring notifications too and no order
    // is assumed.
    for (const Row &n : store->todayNotifications)
        found = found
            || (n.value("type").toString() == QLatin1String("EXPIRED")
                && n.value("memberId").toString() == "6");
    QVERIFY(found);
}

// The three numbers are ages in days, so 0 is today and 30 is thirty days ago. An empty oldType
// means the invoice is written without that field.
void GymLoadingTest::todayCountersFollowTheRules_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("oldType");
    QTest::addColumn<int>("memberCreated"); // days before today
    QTest::addColumn<int>("dated");
    QTest::addColumn<int>("updated");
    QTest::addColumn<QString>("counted"); // admissions, renewals, duePaid or none

    QTest::newRow("due of a renewal, dated and paid today") << "Due"
                                                            << "Renewal" << 30 << 0 << 0 << "renewals";
    // Paying today does not make it a renewal of today. With the clock on 10 June the invoice is
    // dated 9 June and updated on 10 June, so it counts as duePaid.
    QTest::newRow("due of a renewal dated yesterday, paid today") << "Due"
                                                                  << "Renewal" << 30 << 1 << 0 << "duePaid";
    QTest::newRow("due of an admission today, paid today") << "Due"
                                                           << "Admission" << 0 << 0 << 0 << "admissions";
    QTest::newRow("due of an admission yesterday, paid today") << "Due"
                                                               << "Admission" << 1 << 1 << 0 << "duePaid";
    // Dated and last updated yesterday, so nothing happened to it today and no kind counts it.
    QTest::newRow("due untouched today") << "Due"
                                         << "Renewal" << 30 << 1 << 1 << "none";
    // For an admission the member's creation day decides: created today counts, although the
    // invoice was last updated three days ago.
    QTest::newRow("admission of a member created today, updated earlier")
        << "Admission"
        << "" << 0 << 0 << 3 << "admissions";
    // The invoice date does not matter either: dated two days back, it still counts because the
    // member was created today.
    QTest::newRow("backdated admission of a member created today") << "Admission"
                                                                   << "" << 0 << 2 << 3 << "admissions";
    // Once the member is from an earlier day, an update today makes the admission count as
    // duePaid.
    QTest::newRow("admission of a member created yesterday, updated today") << "Admission"
                                                                            << "" << 1 << 1 << 0 << "duePaid";
    QTest::newRow("renewal dated today") << "Renewal"
                                         << "" << 30 << 0 << 2 << "renewals";
    // The type is in lower case here on purpose of the check: it must be recognised just like
    // "Renewal".
    QTest::newRow("renewal dated yesterday, updated today") << "renewal"
                                                            << "" << 30 << 1 << 0 << "duePaid";
    QTest::newRow("old renewal") << "Renewal"
                                 << "" << 30 << 5 << 5 << "none";
}

// Runs once for each data row. It writes one member and one invoice with the given ages and
// expects the counted kind to be 1 and the others 0.
void GymLoadingTest::todayCountersFollowTheRules()
{
    QFETCH(QString, type);
    QFETCH(QString, oldType);
    QFETCH(int, memberCreated);
    QFETCH(int, dated);
    QFETCH(int, updated);
    QFETCH(QString, counted);

    // With the clock at noon, the hours used below (created at 8, dated at 9, updated at 11) are
    // already past when the age is 0.
    const QDate today(2025, 6, 10);
    Clock::setFixed(at(today, 12));
    // A new gym for each data row, so invoices of earlier rows cannot be counted and member "7"
    // can be used again.
    const QString gym = newGym(*m_client, QStringLiteral("Counter Gym"));
    upsert(*m_client, "members",
        member(gym, "7", "Counted", at(today.addDays(-memberCreated), 8), at(today.addDays(30))));
    QVariantMap extra;
    if (!oldType.isEmpty())
        extra.insert("oldType", oldType);
    upsert(*m_client, "payments",
        invoice(gym, "7", type, at(today.addDays(-dated), 9), at(today.addDays(-updated), 11), extra));

    auto store = newStore();
    // Set by hand because the full load is left out: fetchTodayCounters is tested alone and needs
    // to know the gym.
    store->activeGymId = gym;
    AwaitTask::run(store->fetchTodayCounters());
    for (const QString &kind :
        { QStringLiteral("admissions"), QStringLiteral("renewals"), QStringLiteral("duePaid") }) {
        // The three kinds are checked on each row, so an invoice counted under two kinds fails.
        // "none" equals no kind, which makes the three expected counts 0.
        const bool expected = kind == counted;
        QCOMPARE(store->todayCounters.value(kind), expected ? 1 : 0);
        QCOMPARE(store->todayCounterMemberIds.value(kind), expected ? QStringList { "7" } : QStringList {});
    }
}

// Five invoices give four entries. Member 5 renewed twice and counts once; member 6 counts under
// two kinds, as a renewal of today and as duePaid for the 60-day-old admission updated today;
// member 8 was created today and counts as an admission.
void GymLoadingTest::todayCountersCountEachMemberOncePerKind()
{
    const QDate today(2025, 6, 10);
    Clock::setFixed(at(today, 12));
    const QString gym = newGym(*m_client, QStringLiteral("Counter Gym"));
    upsert(*m_client, "members",
        QVariantList { member(gym, "5", "Twice Renewed", at(today.addDays(-60)), at(today.addDays(30))),
            member(gym, "6", "Two Kinds", at(today.addDays(-60)), at(today.addDays(30))),
            member(gym, "8", "New Today", at(today, 8), at(today.addDays(30))) });
    // In id order: the counters keep the order in which members first count.
    upsert(*m_client, "payments",
        QVariantList { invoice(gym, "6", "Renewal", at(today, 9), at(today, 9)),
            invoice(gym, "5", "Renewal", at(today, 9), at(today, 9)),
            invoice(gym, "5", "Renewal", at(today, 10), at(today, 10)),
            invoice(gym, "8", "Admission", at(today, 8), at(today, 8)),
            invoice(gym, "6", "Admission", at(today.addDays(-60)), at(today, 11)) });

    auto store = newStore();
    store->activeGymId = gym;
    AwaitTask::run(store->fetchTodayCounters());
    // Member 6 comes before 5 because the invoice for 6 was written first; sorting by member id
    // would turn the list round.
    QCOMPARE(store->todayCounterMemberIds.value("renewals"), (QStringList { "6", "5" }));
    QCOMPARE(store->todayCounterMemberIds.value("admissions"), (QStringList { "8" }));
    QCOMPARE(store->todayCounterMemberIds.value("duePaid"), (QStringList { "6" }));
    QCOMPARE(store->todayCounters.value("renewals"), 2);
    QCOMPARE(store->todayCounters.value("admissions"), 1);
    QCOMPARE(store->todayCounters.value("duePaid"), 1);
}

// Runs the tests with a core application and no GUI, which still provides the event loop the
// polling needs. The .moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(GymLoadingTest)
#include "tst_gym_loading.moc"
