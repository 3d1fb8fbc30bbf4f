// Adding a member against the real schema: the member row, the admission invoice with its
// money, the statistics the backend keeps, the log row, the id and phone checks, and adds
// that fail leaving the cache as the database holds it.
#include "data/invoice_amounts.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "owner_gym_fixture.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Builds one catalogue entry. Days and price go in as 64-bit integers, so the map holds
// whole-number variants and not doubles.
QVariantMap plan(const QString &name, qint64 days, qint64 price)
{
    return { { "name", name }, { "days", days }, { "price", price } };
}

// One category with three plans, each there for a reason: Gold's 1000 keeps the sums easy to
// follow, Odd's 1050 makes 5 percent fall on a half (52.5), and Year gives a period of 365 days. A
// plan name outside this list, such as "Missing", is used to test an admission without a plan
// price.
RowList catalogue()
{
    return { { { "id", "Gym" },
        { "plans",
            QVariantList { plan("Gold", 30, 1000), plan("Odd", 30, 1050), plan("Year", 365, 9000) } } } };
}

// Follows a dotted path through nested maps: "due.totalAmount" takes the map under "due", then the
// value under "totalAmount". A step that is absent gives an invalid variant, whose toMap() is
// empty, so the walk runs to its end without a special case and the invalid variant reaches
// Rows::number().
double figure(const QVariantMap &row, const QString &path)
{
    QVariant v = row;
    for (const QString &part : path.split('.'))
        v = v.toMap().value(part);
    return Rows::number(v);
}

} // namespace

// The tests share one gym in the database and do not clean up after themselves, so its rows grow
// from test to test. For that reason expectations are tied to a member's own id, or to backend
// figures read during the same test, and not to fixed row counts. The usual path is newStore() for
// a cache filled from the database, newMember() for a form with a proposed id,
// addMemberWithFinancials(), and then row() or invoicesOf() to compare what was stored with the
// cache.
class AddMemberBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them when it fails, so they may rely on
    // m_gym being ready.
    void initTestCase();
    void admissionMoney_data();
    void admissionMoney();
    void partialPaymentRowsStatisticsAndLog();
    void vipMemberGetsNoInvoice();
    void pastStartCountsAsExpired();
    void takenIdIsNotOverwritten();
    void idsAndPhones();
    void failedAddLeavesCacheAsDatabase_data();
    void failedAddLeavesCacheAsDatabase();
    void admissionWithRefusedInvoiceStoresNothing();
    void trainerAddsMember();

private:
    // The pointer is owned by m_stores and stays valid until the test object is destroyed; callers
    // must not delete it.
    AppStore *newStore();
    AppStore::NewMember newMember(AppStore &store, const QString &plan = QStringLiteral("Gold"));
    Row row(const QString &table, const QString &id);
    RowList invoicesOf(const QString &memberId);
    QVariantMap statsRow();
    QVariantMap dashboard();

    // Declared before m_stores so that it is destroyed after them: the stores hold a raw pointer
    // to this fixture's client.
    OwnerGym m_gym;
    std::vector<std::unique_ptr<AppStore>> m_stores;
};

void AddMemberBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.setUp(&error), qPrintable(error));
    // Comes after setUp() has succeeded, since the fixture's client is handed over as a raw
    // pointer and has to be the one the tests go on using.
    AppStore::setProcessServices(m_gym.client.get(), nullptr);
}

// Fills the cache with what the database holds at this moment; later adds through another store do
// not show in it. The invoice statistics are left unset, so a test that compares them loads
// statsRow() first.
AppStore *AddMemberBackendTest::newStore()
{
    // Held through unique_ptr because the vector may reallocate as it grows: that moves the owning
    // pointers, but the stores stay where they are.
    m_stores.push_back(std::make_unique<AppStore>(m_gym.client.get()));
    AppStore *store = m_stores.back().get();
    store->activeGymId = m_gym.gymId;
    store->categories = catalogue();
    store->members = m_gym.rows("members");
    store->payments = m_gym.rows("payments");
    // The counts as the gym load leaves them: the backend's.
    const QVariantMap now = dashboard();
    // A key the backend did not report becomes 0 here, as toLongLong() of an invalid variant is 0.
    for (const char *key : { "total", "active", "expired", "blocked" })
        store->memberCounts.insert(
            QString::fromLatin1(key), now.value(QString::fromLatin1(key)).toLongLong());
    return store;
}

// Fills in a complete form and stores no member. The id is only proposed, not reserved: two calls
// with no add between them can give the same id, which takenIdIsNotOverwritten() depends on. Fee,
// discount, tax and payment keep the defaults of NewMember unless the test sets them.
AppStore::NewMember AddMemberBackendTest::newMember(AppStore &store, const QString &planName)
{
    AppStore::NewMember m;
    m.id = AwaitTask::run(store.generateNewMemberIdOnline());
    m.name = QStringLiteral("Asha Rao ") + m.id;
    m.address = QStringLiteral("12 Hill Rd");
    m.gender = QStringLiteral("Female");
    m.countryCode = QStringLiteral("91");
    m.phone = TestAccounts::digits(10);
    m.plan = planName;
    m.birthdate = QStringLiteral("1990-05-01");
    m.startDate = Clock::now();
    m.batch = QStringLiteral("Morning");
    return m;
}

// Reads through the fixture's own client and not through the store under test, so the result shows
// the database whatever the cache says. No match gives an empty row, which the tests use to prove
// that nothing was stored.
Row AddMemberBackendTest::row(const QString &table, const QString &id)
{
    return AwaitTask::run(
        m_gym.client->from(table).select().eq("gymId", m_gym.gymId).eq("id", id).maybeSingle().execute())
        .row();
}

// The gym has to be part of the filter because member ids are unique only within a gym: "1" occurs
// in several gyms of these tests.
RowList AddMemberBackendTest::invoicesOf(const QString &memberId)
{
    return AwaitTask::run(
        m_gym.client->from("payments").select().eq("gymId", m_gym.gymId).eq("memberId", memberId).execute())
        .rows();
}

QVariantMap AddMemberBackendTest::statsRow()
{
    return row("stats", "counts");
}

// The backend counts for the time zone it is given, so this machine's zone is passed. If the
// answer is not a map, toMap() gives an empty one and the counts read as 0.
QVariantMap AddMemberBackendTest::dashboard()
{
    const QVariantMap args = { { "target_gym_id", m_gym.gymId },
        { "p_timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId()) } };
    return AwaitTask::run(m_gym.client->rpc("get_realtime_dashboard_stats", args).execute()).data.toMap();
}

// Each row gives the form's input, then the money expected. The base is plan price plus fee, the
// discount comes off the base, tax is 18 percent of what is left, and remaining is total minus
// paid. The first row: 1000 + 500 = 1500, less 10 percent (150) is 1350, tax 243, total 1593, and
// 593 is left after paying 1000.
void AddMemberBackendTest::admissionMoney_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("withFee");
    QTest::addColumn<QString>("kind");
    // The number as entered, read according to kind: 10 is 10 percent or 10 in money. The expected
    // discountAmount is always money.
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<QString>("gymTax"); // "on", "off", "receipt", "zero rate"
    QTest::addColumn<bool>("askTax");
    QTest::addColumn<qint64>("paid");
    // expected
    QTest::addColumn<qint64>("discountAmount");
    // The base before the discount, so it stays 1500 even when 150 is taken off.
    QTest::addColumn<qint64>("subtotal");
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("remaining");

    // The gym's enrollment fee is 500 in every case.
    QTest::newRow("fee, percent, tax, partial")
        << "Gold" << true << "percent" << qint64(10) << "on" << true << qint64(1000) << qint64(150)
        << qint64(1500) << 243.0 << 1593.0 << 593.0;
    // Without the cap the discount would be 1500 on a base of 1000 and the total would fall below
    // zero.
    QTest::newRow("percent above 100 is 100")
        << "Gold" << false << "percent" << qint64(150) << "on" << true << qint64(0) << qint64(1000)
        << qint64(1000) << 0.0 << 0.0 << 0.0;
    // The limit is the whole base including the fee: 2000 is cut to 1000 + 500 = 1500, which
    // leaves a total of 0.
    QTest::newRow("amount above the base") << "Gold" << true << "amount" << qint64(2000) << "off" << false
                                           << qint64(0) << qint64(1500) << qint64(1500) << 0.0 << 0.0 << 0.0;
    QTest::newRow("nothing paid") << "Gold" << false << "amount" << qint64(100) << "off" << false << qint64(0)
                                  << qint64(100) << qint64(1000) << 0.0 << 900.0 << 900.0;
    // the add form caps the paid amount; the backend stores no new invoice paid beyond it
    QTest::newRow("paid above the total is refused")
        << "Gold" << false << "amount" << qint64(0) << "off" << false << qint64(1200) << qint64(0)
        << qint64(1000) << 0.0 << 1000.0 << 0.0;
    // Asking for tax on the form is not enough; the gym must charge it too, so the total stays
    // 1000.
    QTest::newRow("tax asked, gym tax off")
        << "Gold" << false << "amount" << qint64(0) << "off" << true << qint64(0) << qint64(0) << qint64(1000)
        << 0.0 << 1000.0 << 1000.0;
    // Tax is switched on but comes to nothing at rate 0. The stored gstEnabled is then expected to
    // be false, as for a gym without tax.
    QTest::newRow("tax asked, rate 0") << "Gold" << false << "amount" << qint64(0) << "zero rate" << true
                                       << qint64(0) << qint64(0) << qint64(1000) << 0.0 << 1000.0 << 1000.0;
    // The gym's own tax switch is off here and only the receipt setting is on, which is enough: 18
    // percent of 1000 is 180, total 1180, and 680 is left after paying 500.
    QTest::newRow("tax on through the receipt setting")
        << "Gold" << false << "amount" << qint64(0) << "receipt" << true << qint64(500) << qint64(0)
        << qint64(1000) << 180.0 << 1180.0 << 680.0;
    // The reverse case: the gym charges tax but the form does not ask for it. 1500 is paid on
    // 1500, so nothing remains.
    QTest::newRow("tax not asked") << "Gold" << true << "amount" << qint64(0) << "on" << false << qint64(1500)
                                   << qint64(0) << qint64(1500) << 0.0 << 1500.0 << 0.0;
    // 5 percent of 1050 is 52.5, stored as 53. The tax is taken on 1050 - 53 = 997, which gives
    // 179.46 and is rounded to 179. The total is 997 + 179 = 1176, and 1175 remains after paying
    // 1. Rounding the discount down would give 52 and change the figures after it.
    QTest::newRow("halves round away from zero")
        << "Odd" << false << "percent" << qint64(5) << "on" << true << qint64(1) << qint64(53) << qint64(1050)
        << 179.0 << 1176.0 << 1175.0;
    // An unknown plan adds no price and does not stop the add, so the invoice carries the
    // enrollment fee of 500 alone.
    QTest::newRow("plan not in the catalogue")
        << "Missing" << true << "amount" << qint64(0) << "off" << false << qint64(0) << qint64(0)
        << qint64(500) << 0.0 << 500.0 << 500.0;
}

// Runs one row of the table: set the gym's tax and fee, add the member, read the invoice back from
// the database, and compare first the stored columns, then what InvoiceAmounts reads from them,
// then the cached copy.
void AddMemberBackendTest::admissionMoney()
{
    QFETCH(QString, plan);
    QFETCH(bool, withFee);
    QFETCH(QString, kind);
    QFETCH(qint64, discount);
    QFETCH(QString, gymTax);
    QFETCH(bool, askTax);
    QFETCH(qint64, paid);
    QFETCH(qint64, discountAmount);
    QFETCH(qint64, subtotal);
    QFETCH(double, tax);
    QFETCH(double, total);
    QFETCH(double, remaining);

    AppStore *store = newStore();
    store->enrollmentFee = 500;
    // "on" and "zero rate" use the gym's switch, "receipt" only the receipt setting, "off"
    // neither. The rate stays at 18 for "off", so a tax of 0 there shows that the switches decide
    // and not the rate.
    store->gstEnabled = gymTax == "on" || gymTax == "zero rate";
    store->gstRate = gymTax == "zero rate" ? 0.0 : 18.0;
    store->receiptSettings.insert("enableGst", gymTax == "receipt");

    AppStore::NewMember m = newMember(*store, plan);
    m.includeEnrollment = withFee;
    m.discountType = kind;
    m.discount = discount;
    m.applyGst = askTax;
    m.paid = paid;
    m.paymentMode = QStringLiteral("UPI");
    // Only the row paying 1200 on a total of 1000 comes in here. It returns before the comparisons
    // below, so its expected amounts other than the total are not checked.
    if (double(paid) > total) {
        bool refused = false;
        try {
            // The failure is caught and kept in a flag, so that the test can go on to check that
            // no invoice was left behind.
            AwaitTask::run(store->addMemberWithFinancials(m));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(invoicesOf(m.id).isEmpty());
        return;
    }
    AwaitTask::run(store->addMemberWithFinancials(m));

    const RowList stored = invoicesOf(m.id);
    QCOMPARE(stored.size(), 1);
    const QVariantMap inv = stored.first();
    QCOMPARE(inv.value("discount").toLongLong(), discountAmount);
    QCOMPARE(inv.value("subtotal").toLongLong(), subtotal);
    QCOMPARE(inv.value("gstAmount").toDouble(), tax);
    QCOMPARE(inv.value("total").toDouble(), total);
    QCOMPARE(inv.value("remaining").toDouble(), remaining);
    // The fee is already inside subtotal; this column records it separately and holds 0 when no
    // fee was charged.
    QCOMPARE(inv.value("enrollmentFee").toLongLong(), withFee ? 500 : 0);
    // Records whether tax was really applied, not just asked for: "zero rate" and "off" both store
    // false.
    QCOMPARE(inv.value("gstEnabled").toBool(), askTax && (gymTax == "on" || gymTax == "receipt"));
    QCOMPARE(inv.value("discountType").toString(), kind);
    // Amounts through a tax percentage are decimals; the others whole numbers.
    QCOMPARE(inv.value("total").typeId(), QMetaType::Double);
    QCOMPARE(inv.value("discount").typeId(), QMetaType::LongLong);
    const QVariantList history = inv.value("paymentsHistory").toList();
    // An entry is written only when something was paid; with nothing paid the history is empty and
    // does not hold a zero payment.
    QCOMPARE(history.size(), paid >= 1 ? 1 : 0);
    if (paid >= 1) {
        QCOMPARE(history.first().toMap().value("amount").toLongLong(), paid);
        QCOMPARE(history.first().toMap().value("mode").toString(), QStringLiteral("UPI"));
    }
    // What the screens show of the stored row agrees with what was stored.
    QCOMPARE(InvoiceAmounts::read(inv).total, total);
    QCOMPARE(InvoiceAmounts::read(inv).due, remaining);
    // The cache holds the row as stored.
    const auto cached = std::find_if(store->payments.cbegin(), store->payments.cend(),
        [&](const Row &p) { return p.value("id") == inv.value("id"); });
    // Must pass before the iterator is used: dereferencing cend() below would be undefined
    // behaviour.
    QVERIFY(cached != store->payments.cend());
    QCOMPARE(cached->value("invoiceNo").toLongLong(), inv.value("invoiceNo").toLongLong());
    QCOMPARE(Json::serialize(cached->value("total")), Json::serialize(inv.value("total")));
}

// Follows one part-paid admission through each table it touches, then checks that the figures the
// store worked out locally equal those the backend reports afterwards.
void AddMemberBackendTest::partialPaymentRowsStatisticsAndLog()
{
    AppStore *store = newStore();
    // No rate is set in this test: the 18 percent expected below is the value the store starts
    // with.
    store->gstEnabled = true;
    store->enrollmentFee = 200;
    // The starting point for the comparison after the add. The gym already holds invoices from
    // earlier tests, so figures that began empty could not match the backend's totals.
    store->invoiceStats = statsRow();

    AppStore::NewMember m = newMember(*store, "Year");
    m.includeEnrollment = true;
    m.applyGst = true;
    m.discountType = "amount";
    m.discount = 200;
    m.paid = 4000;
    m.avatarUrl = QStringLiteral("http://example.invalid/a.jpg?t=1");
    // newMember() fills both of these; they are emptied here to see that a field left out is read
    // back as null.
    m.batch.reset();
    m.birthdate.reset();
    AwaitTask::run(store->addMemberWithFinancials(m));

    // The member row: no password, search keys, the plan period, no batch key.
    const Row member = row("members", m.id);
    QVERIFY(!member.isEmpty());
    QVERIFY(!member.contains("password"));
    QCOMPARE(member.value("nameLower").toString(), m.name.toLower());
    QCOMPARE(member.value("idStr").toString(), m.id);
    QCOMPARE(member.value("phoneStr").toString(), m.phone);
    QVERIFY(Json::isNull(member.value("birthdate")));
    QVERIFY(Json::isNull(member.value("batch")));
    // The address is kept as given, including the part after the question mark.
    QCOMPARE(member.value("avatarUrl").toString(), *m.avatarUrl);
    const auto start = AppStore::safeDate(member.value("startDate"));
    const auto end = AppStore::safeDate(member.value("endDate"));
    // Both dates must be present before they are dereferenced in the next check.
    QVERIFY(start && end);
    QCOMPARE(start->daysTo(*end), 365);

    // The admission invoice: every column of its writer, the backend's `remaining` agreeing.
    const RowList invoices = invoicesOf(m.id);
    QCOMPARE(invoices.size(), 1);
    const QVariantMap inv = invoices.first();
    // Checks that the column is there, not that it has a value: a null would pass.
    for (const QString &column : InvoiceAmounts::admissionColumns())
        QVERIFY2(inv.contains(column), qPrintable(column));
    QCOMPARE(inv.value("type").toString(), QStringLiteral("Admission"));
    QCOMPARE(inv.value("memberName").toString(), m.name);
    QCOMPARE(inv.value("price").toLongLong(), 9000);
    QCOMPARE(inv.value("subtotal").toLongLong(), 9200); // price + fee, before the discount
    QCOMPARE(inv.value("gstAmount").toDouble(), 1620.0); // (9200 - 200) x 18 %
    QCOMPARE(inv.value("total").toDouble(), 10620.0);
    // 10620 - 4000 leaves 6620.
    QCOMPARE(inv.value("remaining").toDouble(), inv.value("total").toDouble() - 4000);
    // The invoice covers the same period as the member row, so both must end at the same moment.
    QCOMPARE(AppStore::safeDate(inv.value("endDate")), end);

    // The local statistics picture matches what the backend now reports.
    const QVariantMap stats = statsRow();
    // Each path is checked with its own message, so that a failure names the figure and shows both
    // values.
    for (const QString &path :
        { QStringLiteral("invoices.total"), QStringLiteral("due.totalAmount"), QStringLiteral("due.invoices"),
            QStringLiteral("collection"), QStringLiteral("paidCount"), QStringLiteral("admissions.total") })
        QVERIFY2(figure(store->invoiceStats, path) == figure(stats, path),
            qPrintable(path + ": " + QString::number(figure(store->invoiceStats, path))
                + " != " + QString::number(figure(stats, path))));
    const QVariantMap after = dashboard();
    QCOMPARE(store->memberCounts.value("total"), after.value("total").toLongLong());
    QCOMPARE(store->memberCounts.value("active"), after.value("active").toLongLong());

    // The row of the activity log.
    const auto logs = AwaitTask::run(m_gym.client->from("logs")
                                         .select()
                                         .eq("gymId", m_gym.gymId)
                                         .eq("action", "New_Member_Added")
                                         .eq("targetId", m.id)
                                         .execute())
                          .rows();
    // Exactly one row: a second log entry for the same add would fail here.
    QCOMPARE(logs.size(), 1);
    QCOMPARE(logs.first().value("target").toString(), QStringLiteral("MEMBER"));
    QCOMPARE(logs.first().value("targetName").toString(), m.name);
    QCOMPARE(logs.first().value("targetPhone").toString(), m.phone);
}

// A payment is entered on purpose, to show that vip outweighs it: no invoice, no change to the
// invoice statistics and no log row, while the member counts must still match the backend's.
void AddMemberBackendTest::vipMemberGetsNoInvoice()
{
    AppStore *store = newStore();
    const Row statsBefore = store->invoiceStats;
    const qint64 invoicesBefore = store->payments.size();
    AppStore::NewMember m = newMember(*store);
    m.vip = true;
    m.paid = 500;
    AwaitTask::run(store->addMemberWithFinancials(m));

    const Row member = row("members", m.id);
    QVERIFY(member.value("vip").toBool());
    // The Gold plan runs 30 days, yet a vip member gets no end date.
    QVERIFY(Json::isNull(member.value("endDate")));
    QVERIFY(invoicesOf(m.id).isEmpty());
    QCOMPARE(store->payments.size(), invoicesBefore);
    QCOMPARE(store->invoiceStats, statsBefore);
    const QVariantMap after = dashboard();
    QCOMPARE(store->memberCounts.value("total"), after.value("total").toLongLong());
    QCOMPARE(store->memberCounts.value("active"), after.value("active").toLongLong());
    // The filter leaves out the action, so a log row of another kind for this member would fail
    // the test too.
    const auto logs = AwaitTask::run(
        m_gym.client->from("logs").select().eq("gymId", m_gym.gymId).eq("targetId", m.id).execute())
                          .rows();
    QVERIFY(logs.isEmpty());
}

void AddMemberBackendTest::pastStartCountsAsExpired()
{
    AppStore *store = newStore();
    AppStore::NewMember m = newMember(*store);
    // Gold runs 30 days, so a start 40 days ago ended 10 days ago. The store must count the new
    // member as expired, the way the backend does.
    m.startDate = Clock::now().addDays(-40);
    AwaitTask::run(store->addMemberWithFinancials(m));
    const QVariantMap after = dashboard();
    QCOMPARE(store->memberCounts.value("expired"), after.value("expired").toLongLong());
    QCOMPARE(store->memberCounts.value("active"), after.value("active").toLongLong());
}

void AddMemberBackendTest::takenIdIsNotOverwritten()
{
    // Two desks propose the same id; the second add must not replace the first member.
    AppStore *first = newStore();
    AppStore *second = newStore();
    AppStore::NewMember a = newMember(*first);
    AppStore::NewMember b = newMember(*second);
    // Both ids were proposed before either member was stored. If they differed, the rest of the
    // test would prove nothing.
    QCOMPARE(a.id, b.id);
    AwaitTask::run(first->addMemberWithFinancials(a));
    // The second cache was filled before the first add and does not know the new member, so the
    // refusal cannot come from it.
    const qint64 cachedBefore = second->members.size();
    try {
        AwaitTask::run(second->addMemberWithFinancials(b));
        QFAIL("the second member with a taken id was stored");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Member ID already exists in this gym"));
    }
    QCOMPARE(row("members", a.id).value("name").toString(), a.name);
    // Both names are built from the same id and are therefore equal; the phone, drawn at random
    // for each form, shows whose row this is.
    QCOMPARE(row("members", a.id).value("phone").toString(), a.phone);
    QCOMPARE(invoicesOf(a.id).size(), 1);
    QCOMPARE(second->members.size(), cachedBefore);
}

// Online, the id generator fills the first gap, and ids and phones are trimmed before the lookup.
// A store without a gym answers from its cached members and follows other rules, checked in the
// second half.
void AddMemberBackendTest::idsAndPhones()
{
    // A gym of its own with members 1, 2 and 4.
    const QString gym = QStringLiteral("GYM") + TestAccounts::digits(9);
    AwaitTask::run(
        m_gym.client->from("gyms")
            .insert(QVariantMap { { "gymId", gym }, { "name", "Ids" }, { "ownerUid", m_gym.ownerUid } })
            .execute());
    const QString phone = TestAccounts::digits(10);
    QVariantList rows;
    // Only member 2 has a phone. The others carry an explicit null and do not leave the key out,
    // because PostgREST expects the rows of one bulk insert to have the same keys.
    for (const char *id : { "1", "2", "4" })
        rows.append(QVariantMap { { "gymId", gym }, { "id", QString::fromLatin1(id) },
            { "phone",
                QString::fromLatin1(id) == QLatin1String("2") ? QVariant(phone) : Json::nullValue() } });
    AwaitTask::run(m_gym.client->from("members").insert(rows).execute());

    AppStore store(m_gym.client.get());
    store.activeGymId = gym;
    // 1, 2 and 4 are taken, so the gap at 3 is used before 5.
    QCOMPARE(AwaitTask::run(store.generateNewMemberIdOnline()), QStringLiteral("3"));
    QVERIFY(AwaitTask::run(store.memberIdExistsOnline(" 2 ")));
    QVERIFY(!AwaitTask::run(store.memberIdExistsOnline("3")));
    QVERIFY(AwaitTask::run(store.phoneExistsOnline("  " + phone + " ")));
    QVERIFY(!AwaitTask::run(store.phoneExistsOnline(TestAccounts::digits(10))));

    // Without a gym the cache answers: no gaps filled, phones compared as given.
    AppStore offline(m_gym.client.get());
    offline.members
        = { { { "id", "1" } }, { { "id", "2" }, { "phone", phone } }, { { "id", "4" } }, { { "id", "x" } } };
    // One more than the highest numeric id: 4 gives 5, the gap at 3 stays open, and "x" is passed
    // over.
    QCOMPARE(AwaitTask::run(offline.generateNewMemberIdOnline()), QStringLiteral("5"));
    QVERIFY(AwaitTask::run(offline.memberIdExistsOnline(" 4")));
    QVERIFY(AwaitTask::run(offline.phoneExistsOnline(phone)));
    // The leading space makes this a different phone here, while the online check above found the
    // number in spite of its spaces. Ids are trimmed in both cases.
    QVERIFY(!AwaitTask::run(offline.phoneExistsOnline(" " + phone)));
}

void AddMemberBackendTest::failedAddLeavesCacheAsDatabase_data()
{
    QTest::addColumn<QString>("who");
    QTest::newRow("refused by the access rules") << "stranger";
    QTest::newRow("server unreachable") << "unreachable";
}

// The add runs on a store whose client cannot write to this gym, while the fixture's client
// prepares the data and checks the result. The cache is copied before the add and must be equal to
// that copy afterwards.
void AddMemberBackendTest::failedAddLeavesCacheAsDatabase()
{
    QFETCH(QString, who);
    QString error;
    std::unique_ptr<Supabase::SupabaseClient> other;
    if (who == "stranger") {
        const QString run = uniqueName("stranger").toLower();
        other = m_gym.signedInClient(QStringLiteral("%1@writes.test").arg(run), "Pw-" + run, &error);
    } else {
        other = OwnerGym::unreachableClient(m_gym.info->anonKey);
    }
    QVERIFY2(other, qPrintable(error));

    // Serves as the source of the cache and, further down, of the member id, because the failing
    // client may be unable to read either.
    AppStore *owner = newStore();
    AppStore store(other.get());
    store.activeGymId = m_gym.gymId;
    store.categories = catalogue();
    store.members = owner->members;
    store.payments = owner->payments;
    store.invoiceStats = statsRow();
    // Invented figures that need not match the backend; they only have to come through the failed
    // add unchanged.
    store.memberCounts = { { "total", 7 }, { "active", 5 }, { "expired", 2 }, { "blocked", 0 } };
    const RowList members = store.members;
    const RowList payments = store.payments;
    const Row stats = store.invoiceStats;
    const auto counts = store.memberCounts;

    AppStore::NewMember m = newMember(*owner);
    m.paid = 300;
    bool failed = false;
    try {
        AwaitTask::run(store.addMemberWithFinancials(m));
    } catch (const std::exception &e) {
        failed = true;
        QVERIFY(QString::fromUtf8(e.what()).size() > 0);
    }
    QVERIFY(failed);
    // These lookups use the fixture's client, which can see the gym. An empty answer through the
    // failing client would not prove that nothing was stored.
    QVERIFY(row("members", m.id).isEmpty());
    QVERIFY(invoicesOf(m.id).isEmpty());
    QCOMPARE(store.members, members);
    QCOMPARE(store.payments, payments);
    QCOMPARE(store.invoiceStats, stats);
    QCOMPARE(store.memberCounts, counts);
}

void AddMemberBackendTest::admissionWithRefusedInvoiceStoresNothing()
{
    // Another owner's gym holds invoices under the id this add will stamp on its own invoice
    // (the moment) and under every id it may move on to: the invoice is refused, and an
    // admission is stored whole or not at all, so the member does not stay either.
    QString error;
    const QString run = uniqueName("other").toLower();
    auto otherOwner = m_gym.signedInClient(run + "@writes.test", "Pw-" + run, &error);
    QVERIFY2(otherOwner, qPrintable(error));
    const QString otherGym = QStringLiteral("GYM") + TestAccounts::digits(9);
    const QString otherUid = otherOwner->auth().currentUser()->id;
    AwaitTask::run(
        otherOwner->from("gyms")
            .insert(QVariantMap { { "gymId", otherGym }, { "name", "Other" }, { "ownerUid", otherUid } })
            .execute());
    // The gym goes in before its member and the member before the invoices, since each names the
    // one before it.
    AwaitTask::run(
        otherOwner->from("members").insert(QVariantMap { { "gymId", otherGym }, { "id", "1" } }).execute());
    const QDateTime moment = QDateTime::currentDateTime().addSecs(-7);
    const QString takenId = QString::number(moment.toMSecsSinceEpoch());
    QVariantList taken;
    // Blocks thirty ids in a row, moment to moment + 29 milliseconds. If the store tried a later
    // one it would find a free id, the add would succeed and the test would fail.
    for (qint64 step = 0; step < 30; ++step)
        taken << QVariantMap { { "id", QString::number(moment.toMSecsSinceEpoch() + step) },
            { "gymId", otherGym }, { "memberId", "1" }, { "invoiceNo", step + 1 }, { "total", qint64(10) } };
    AwaitTask::run(otherOwner->from("payments").insert(taken).execute());

    AppStore *store = newStore();
    store->invoiceStats = statsRow();
    const RowList payments = store->payments;
    const Row stats = store->invoiceStats;
    AppStore::NewMember m = newMember(*store);
    m.paid = 100;
    // The clock is fixed only after the other gym's rows are in place and the form is filled in,
    // so that the add itself stamps its invoice with the blocked id.
    Clock::setFixed(moment);
    bool failed = false;
    try {
        AwaitTask::run(store->addMemberWithFinancials(m));
    } catch (const std::exception &) {
        failed = true;
    }
    // Reset before the first check: a failing QVERIFY returns from the test at once, which would
    // leave the fixed clock in force for the tests after it.
    Clock::reset();
    QVERIFY(failed);
    QVERIFY(row("members", m.id).isEmpty());
    QVERIFY(invoicesOf(m.id).isEmpty());
    QCOMPARE(std::count_if(store->members.cbegin(), store->members.cend(),
                 [&](const Row &r) { return r.value("id") == m.id; }),
        0);
    QCOMPARE(store->payments, payments);
    QCOMPARE(store->invoiceStats, stats);
    // The other gym's invoice is untouched.
    const auto theirs
        = AwaitTask::run(otherOwner->from("payments").select().eq("id", takenId).execute()).rows();
    // Looked up by id alone, so this also shows that the id still belongs to a single visible row.
    QCOMPARE(theirs.size(), 1);
    QCOMPARE(theirs.first().value("gymId").toString(), otherGym);
}

// The stores are built by hand here because newStore() would use the fixture's client; the id
// lookup, upload and add have to run with the trainer's rights.
void AddMemberBackendTest::trainerAddsMember()
{
    // The trainer shell's add button: the photo (stored before the member, as the form does
    // it), member, admission invoice and payment.
    QString error;
    auto trainer = m_gym.staffClient("trainer", &error);
    QVERIFY2(trainer, qPrintable(error));
    AppStore store(trainer.get());
    store.activeGymId = m_gym.gymId;
    store.categories = catalogue();
    store.payments = m_gym.rows("payments");
    AdminStore trainerAdmin(trainer.get());
    trainerAdmin.role = QStringLiteral("trainer");
    trainerAdmin.isStaff = true;
    trainerAdmin.staffRole = QStringLiteral("trainer");
    AppStore::NewMember m = newMember(store);
    m.paid = 250;
    QTemporaryDir dir;
    QFile photo(dir.filePath(QStringLiteral("photo.jpg")));
    QVERIFY(photo.open(QIODevice::WriteOnly) && photo.write("jpeg bytes") == 10);
    // Closing writes buffered bytes to disk, so the upload reads the complete file.
    photo.close();
    m.avatarUrl = AwaitTask::run(trainerAdmin.uploadMemberAvatarAndSave(m_gym.gymId, photo.fileName(), m.id));
    // The upload returns an optional, which must hold an address before it is dereferenced below.
    QVERIFY(m.avatarUrl);
    AwaitTask::run(store.addMemberWithFinancials(m));
    const Row member = row("members", m.id);
    QCOMPARE(member.value("avatarUrl").toString(), *m.avatarUrl);
    const RowList invoices = invoicesOf(m.id);
    QCOMPARE(invoices.size(), 1);
    QCOMPARE(invoices.first().value("paid").toLongLong(), 250);
    // The bytes are not a real image, so getting the same ten back shows that the upload stores
    // the content without converting it.
    QCOMPARE(AwaitTask::run(trainerAdmin.downloadUpload(*m.avatarUrl)), QByteArray("jpeg bytes"));
}

// Runs the tests with a QCoreApplication, which provides the event loop without needing a display.
QTEST_GUILESS_MAIN(AddMemberBackendTest)
#include "tst_add_member_backend.moc"
