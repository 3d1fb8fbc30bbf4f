// Invoice changes against the local backend with the real schema: the money of payments
// as a table of cases, payments booked on the invoice id, extra invoices, plan changes,
// deletion with the member's rollback, and failures that leave cache and backend equal.
#include "data/desk_edits.h"
#include "store_changes_fixture.h"
#include "supabase/BackendError.h"
#include "system/AppError.h"

using namespace ChangesFixture;

namespace {

// Takes the first cached match, or an empty row when there is none. A payment turns an invoice's
// type into "Due", so callers must fetch the row before they pay on it; afterwards it is no longer
// found under its first type.
Row invoiceOf(const AppStore *store, const QString &memberId, const QString &type)
{
    for (const Row &row : store->payments) {
        if (Rows::text(row.value("memberId")) == memberId && Rows::text(row.value("type")) == type)
            return row;
    }
    return {};
}

} // namespace

// Runs the store's invoice operations against one gym that the whole class shares, and compares
// three things after them: the row returned or the error, the store's caches, and the row read
// back from the backend. Tests stay apart by adding a member of their own and looking at that
// member's invoices. Time comes from a held clock, so expected dates, ids and messages can be
// worked out from m_now.
class InvoiceChangesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once at the start, init before each test function and again before
    // each of its data rows, and cleanupTestCase once at the end. A slot ending in _data fills the
    // table for the slot of the same name and is not run as a test itself.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void paymentMoney_data();
    void paymentMoney();
    void paymentFindsItsInvoice();
    void extraInvoiceAmounts_data();
    void extraInvoiceAmounts();
    void planChangeOfAnExtraInvoice();
    void deletionRollsBackOnlyTheLatestGymInvoice();
    void failedWritesLeaveCacheAsStored_data();
    void failedWritesLeaveCacheAsStored();
    void memberNameOfAnInvoice();
    void paymentBeyondTheDueIsRefused_data();
    void paymentBeyondTheDueIsRefused();
    void backendKeepsPaidWithinTotal();
    void paymentsOfTwoDesksBothCount_data();
    void paymentsOfTwoDesksBothCount();
    void oneDueIsCollectedOnce_data();
    void oneDueIsCollectedOnce();
    void invoiceEditKeepsAnotherDesksPayment();
    void invoiceEditAndPaymentCollectOnce();
    void workoutEditsOfTwoDesksBothStay();

private:
    // A second desk: the gym's owner signed in on a client of its own.
    Supabase::SupabaseClient *secondDesk();
    // Owns the clients behind the plain pointers that secondDesk() hands out. They live as long as
    // the test object, so a store working on one of them does not lose it in the middle of a test.
    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_desks;
    // Moves the held clock on by a minute. Since invoice ids are the clock's milliseconds, a test
    // that makes two invoices needs a step between them.
    void step() { m_now = m_now.addSecs(60), Clock::setFixed(m_now); }
    // The member's admission invoice with the given money, stored and cached.
    QString invoiceWith(
        AppStore **store, const QVariant &total, qint64 paid, const QString &type, int daysAgo);

    // Opened once and used by all the tests, so what one test stores in the gym, such as changed
    // plans or counted payments, is still there for the next.
    Gym m_gym;
    QDateTime m_now;
    // Where the latest test began, not where its steps ended; invalid until init() has run once.
    QDateTime m_lastStart;
};

void InvoiceChangesTest::initTestCase()
{
    QString error;
    // When this check fails, Qt Test runs none of the test functions, so they can rely on an open
    // gym.
    QVERIFY2(m_gym.open(QStringLiteral("invoices"), &error), qPrintable(error));
}

void InvoiceChangesTest::init()
{
    // A held clock, moved on by each step. Invoice ids are its milliseconds, so each test
    // starts at least a second after the one before: two begun within a few milliseconds
    // would give their invoices the same ids.
    const QDateTime now = QDateTime::currentDateTime();
    // With the last start at 12:00:00.000, a test begun at 12:00:00.300 is held at 12:00:01.000,
    // while one begun at 12:00:05.000 keeps its real time. The first test has no earlier start and
    // takes the time as it is.
    m_now = m_lastStart.isValid() && now < m_lastStart.addSecs(1) ? m_lastStart.addSecs(1) : now;
    m_lastStart = m_now;
    Clock::setFixed(m_now);
}

void InvoiceChangesTest::cleanupTestCase()
{
    // The held time belongs to Clock and not to this object, so it would outlast the tests if it
    // were not released here.
    Clock::reset();
}

// Adds a member with nothing paid, which also makes the admission invoice, then writes the case's
// money, type and date over that invoice on the backend. The store is loaded only after this, so
// that its cache starts from the changed row. Returns the invoice id and hands the store out
// through the pointer.
QString InvoiceChangesTest::invoiceWith(
    AppStore **store, const QVariant &total, qint64 paid, const QString &type, int daysAgo)
{
    const QString member = m_gym.addMember("Pay Case", m_now.addDays(-daysAgo), 0);
    const QString id = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    const QVariantMap money = { { "total", total }, { "paid", paid }, { "type", type },
        { "date", Rows::isoLocal(m_now.addDays(-daysAgo)) } };
    AwaitTask::run(
        m_gym.client->from("payments").update(money).eq("gymId", m_gym.gymId).eq("id", id).execute());
    *store = m_gym.loadedStore();
    // Decimal or whole as the case says (the backend gives back what it stores).
    for (Row &row : (*store)->payments) {
        // A total of 1500.0 may come back from the backend as a whole number. Putting the case's
        // own value into the cache makes sure the store really calculates with the decimal form.
        if (Rows::text(row.value("id")) == id)
            row.insert("total", total);
    }
    return id;
}

void InvoiceChangesTest::paymentMoney_data()
{
    // A QVariant column, so that one table can hold whole and decimal totals. The values of a row
    // must follow the order of these columns, and QFETCH must ask for the same names and types.
    QTest::addColumn<QVariant>("total");
    QTest::addColumn<qint64>("paidBefore");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("oldType");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<double>("collectionRise");
    QTest::addColumn<qint64>("paidCountRise");

    // 500 of 1500 leaves 1000 open. Nothing was paid before on this invoice of today, so the count
    // of paid invoices rises by one along with the collection.
    QTest::newRow("first payment, part")
        << QVariant(qint64(1500)) << qint64(0) << "Admission" << 0 << qint64(500) << qint64(500) << "partial"
        << "Admission" << 1000.0 << 500.0 << qint64(1);
    // 500 + 1000 reaches the total of 1500. The invoice is already "Due", so no old type is
    // recorded, and it had a payment before, so the paid count stays while the collection rises by
    // 1000.
    QTest::newRow("the rest") << QVariant(qint64(1500)) << qint64(500) << "Due" << 0 << qint64(1000)
                              << qint64(1500) << "paid"
                              << "" << 0.0 << 1000.0 << qint64(0);
    // 1000 + 500 must equal the decimal 1500.0 and give "paid", with the paid amount still a whole
    // number.
    QTest::newRow("total stored as 1500.0")
        << QVariant(1500.0) << qint64(1000) << "Renewal" << 0 << qint64(500) << qint64(1500) << "paid"
        << "Renewal" << 0.0 << 500.0 << qint64(0);
    // The payment is stored as usual, 900 - 300 leaving 600, but an invoice dated three days ago
    // raises neither the collection nor the paid count.
    QTest::newRow("invoice of an earlier day")
        << QVariant(qint64(900)) << qint64(0) << "Renewal" << 3 << qint64(300) << qint64(300) << "partial"
        << "Renewal" << 600.0 << 0.0 << qint64(0);
}

void InvoiceChangesTest::paymentMoney()
{
    QFETCH(QVariant, total);
    QFETCH(qint64, paidBefore);
    QFETCH(QString, type);
    QFETCH(int, daysAgo);
    QFETCH(qint64, amount);
    QFETCH(qint64, paid);
    QFETCH(QString, status);
    QFETCH(QString, oldType);
    QFETCH(double, remaining);
    QFETCH(double, collectionRise);
    QFETCH(qint64, paidCountRise);

    AppStore *store = nullptr;
    const QString id = invoiceWith(&store, total, paidBefore, type, daysAgo);
    // A copy from before the payment. It is both the argument of recordPayment and the source of
    // the history length that the result is measured against.
    const Row before = cachedById(store->payments, id);
    const int historyBefore = before.value("paymentsHistory").toList().size();
    step();

    const Row row = AwaitTask::run(store->recordPayment(before, amount, "Cash"));
    QCOMPARE(row.value("paid").toLongLong(), paid);
    // toLongLong() would also accept a decimal, so the type is checked on its own: paid must stay
    // a whole number even when the total is 1500.0.
    QCOMPARE(row.value("paid").typeId(), QMetaType::LongLong);
    QCOMPARE(row.value("status").toString(), status);
    // A paid invoice becomes "Due" even when nothing is left to pay; its former type moves to
    // oldType, and the status tells whether it is settled.
    QCOMPARE(row.value("type").toString(), QStringLiteral("Due"));
    QCOMPARE(row.value("oldType").toString(), oldType);
    // paidAt is set exactly when the invoice is fully paid; after a part payment it is missing or
    // null.
    QCOMPARE(row.value("paidAt").isValid() && !row.value("paidAt").isNull(), status == "paid");
    QCOMPARE(row.value("paymentsHistory").toList().size(), historyBefore + 1);
    QCOMPARE(row.value("paymentsHistory").toList().last().toMap().value("amount").toLongLong(), amount);
    // The figures themselves are compared with the expected rises, which works because a freshly
    // loaded store has these entries at 0 or not at all, and a missing entry reads as 0.
    QCOMPARE(store->invoiceStats.value("collection").toDouble(), collectionRise);
    QCOMPARE(store->invoiceStats.value("paidCount").toLongLong(), paidCountRise);

    const Row stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("remaining").toDouble(), remaining);
    // differs() gives a text naming what is unequal, so an empty text means equal and a full one
    // serves as the failure message. The cached invoice is held against a row read straight from
    // the backend, not against the returned one.
    QVERIFY2(differs(cachedById(store->payments, id), stored, invoiceKeys()).isEmpty(),
        qPrintable(differs(cachedById(store->payments, id), stored, invoiceKeys())));
    QVERIFY(differs(cachedById(store->pagedInvoices, id), stored, invoiceKeys()).isEmpty());

    // Nothing or less than nothing is no payment.
    QCOMPARE(errorOf([&] { AwaitTask::run(store->recordPayment(row, 0, "Cash")); }),
        QStringLiteral("The amount must be above 0"));
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), paid);
}

void InvoiceChangesTest::paymentBeyondTheDueIsRefused_data()
{
    QTest::addColumn<QVariant>("total");
    QTest::addColumn<qint64>("paidBefore");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("message"); // %1: the due as the store writes money
    // 1000 - 300 leaves 700 due, so 800 is too much and the message names the 700.
    QTest::newRow("more than due") << QVariant(qint64(1000)) << qint64(300) << qint64(800)
                                   << "Amount cannot exceed due %1";
    QTest::newRow("paid in full") << QVariant(1000.0) << qint64(1000) << qint64(1)
                                  << "Nothing is due on this invoice";
    // Nothing has been paid here, yet a total of 0 leaves nothing to collect, so the answer is the
    // one for a settled invoice.
    QTest::newRow("invoice of nothing")
        << QVariant(qint64(0)) << qint64(0) << qint64(100) << "Nothing is due on this invoice";
}

void InvoiceChangesTest::paymentBeyondTheDueIsRefused()
{
    QFETCH(QVariant, total);
    QFETCH(qint64, paidBefore);
    QFETCH(qint64, amount);
    QFETCH(QString, message);
    AppStore *store = nullptr;
    const QString id = invoiceWith(&store, total, paidBefore, "Admission", 0);
    const Row before = cachedById(store->payments, id);
    const Row storedBefore = m_gym.row("payments", id);
    const auto stats = store->invoiceStats;
    step();

    // The due is written with the store's own formatting, so the test does not depend on the
    // currency's look. Messages without %1 come back from arg() unchanged, with a warning from Qt
    // in the output.
    const QString due = store->formatCurrency(double(Rows::number(total) - double(paidBefore)));
    QCOMPARE(
        errorOf([&] { AwaitTask::run(store->recordPayment(before, amount, "Cash")); }), message.arg(due));
    // Nothing is stored, cached or counted.
    QCOMPARE(m_gym.row("payments", id), storedBefore);
    QCOMPARE(cachedById(store->payments, id), before);
    QCOMPARE(store->invoiceStats, stats);
}

void InvoiceChangesTest::backendKeepsPaidWithinTotal()
{
    // Whoever writes through the API: a paid amount may not grow past the invoice's total.
    const QString member = m_gym.addMember("Api Writer", m_now, 400);
    const QString id = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    const auto setPaid = [&](const QVariantMap &values) {
        AwaitTask::run(
            m_gym.client->from("payments").update(values).eq("gymId", m_gym.gymId).eq("id", id).execute());
    };
    QString code;
    try {
        // One more than the total of 1000. If the backend accepted it, code would stay empty and
        // the comparison below would fail.
        setPaid({ { "paid", qint64(1001) } });
    } catch (const Supabase::BackendError &e) {
        code = e.code();
    }
    QCOMPARE(code, QStringLiteral("23514"));
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 400);
    // The rest of the due, and a total with decimals compared as shown (999.6 is 1000).
    setPaid({ { "paid", qint64(1000) }, { "total", 999.6 } });
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 1000);
    // A correction that lowers the total below what was paid stays possible, and so does
    // any later change that does not raise the paid amount.
    setPaid({ { "total", 900.0 } });
    setPaid({ { "paymentMode", "UPI" } });
    QCOMPARE(m_gym.row("payments", id).value("paymentMode").toString(), QStringLiteral("UPI"));
    QVERIFY(!errorOf([&] { setPaid({ { "paid", qint64(1001) } }); }).isEmpty());
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 1000);
}

void InvoiceChangesTest::paymentFindsItsInvoice()
{
    AppStore *store = nullptr;
    const QString id = invoiceWith(&store, qint64(1000), 0, "Admission", 0);
    const Row invoice = cachedById(store->payments, id);
    const qint64 number = invoice.value("invoiceNo").toLongLong();

    // A stale copy that carries the same number (another desk's, not yet replaced): the
    // payment goes on the invoice's id, not on the first row with that number.
    Row stale = invoice;
    stale.insert("id", "1");
    stale.insert("memberId", "stale");
    // Put at the front, so that a search by number alone would meet the stale row first and put
    // the payment on it.
    store->payments.prepend(stale);
    step();
    AwaitTask::run(store->recordPayment(invoice, 200, "Cash"));
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 200);
    QCOMPARE(cachedById(store->payments, "1").value("paid").toLongLong(), 0);
    // The stale row must go before the next part: that part searches by number, and two rows with
    // the same number would leave open which one is found. This counts on the row still being the
    // first.
    store->payments.removeFirst();

    // A row without an id is found by its number, held as a number or as a text.
    Row byNumber = invoice;
    byNumber.remove("id");
    byNumber.insert("invoiceNo", QString::number(number));
    step();
    AwaitTask::run(store->recordPayment(byNumber, 300, "UPI"));
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 500);

    // An invoice that is not cached: the given row comes back, nothing is written.
    Row unknown = invoice;
    // Both the id and the number are replaced, so neither way of finding the invoice can match.
    // The call then ends without an error, and a caller can tell only from the unchanged row that
    // nothing was booked.
    unknown.insert("id", "42");
    unknown.insert("invoiceNo", qint64(987654));
    const Row back = AwaitTask::run(store->recordPayment(unknown, 100, "Cash"));
    QCOMPARE(back, unknown);
    QCOMPARE(m_gym.row("payments", id).value("paid").toLongLong(), 500);
}

void InvoiceChangesTest::extraInvoiceAmounts_data()
{
    QTest::addColumn<QString>("discountType");
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<double>("tax");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("discountAmount");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("remaining");

    // Yoga 10 costs 800.
    QTest::newRow("discount above the price")
        << "amount" << qint64(1000) << 18.0 << qint64(0) << qint64(800) << 18.0 << 18.0;
    // 25 percent of 800 is 200, leaving 600; with 108 tax the total is 708, and 300 paid leaves
    // 408.
    QTest::newRow("percent with tax")
        << "percent" << qint64(25) << 108.0 << qint64(300) << qint64(200) << 708.0 << 408.0;
    // the extras sheet caps the paid amount; the backend stores no new invoice paid beyond it
    QTest::newRow("paid above the total is refused")
        << "amount" << qint64(0) << 0.0 << qint64(1000) << qint64(0) << 800.0 << 0.0;
}

void InvoiceChangesTest::extraInvoiceAmounts()
{
    QFETCH(QString, discountType);
    QFETCH(qint64, discount);
    QFETCH(double, tax);
    QFETCH(qint64, paid);
    QFETCH(qint64, discountAmount);
    QFETCH(double, total);
    QFETCH(double, remaining);

    const QString member = m_gym.addMember("Extra Case", m_now, 1000);
    AppStore *store = m_gym.loadedStore();
    const Row memberBefore = m_gym.row("members", member);
    step();
    AppStore::ExtraInvoiceRequest extra;
    // The blanks around the id check that it is trimmed: the member must be found, and the new
    // invoice must carry the plain id.
    extra.memberId = " " + member + " ";
    extra.extraSession = "Yoga";
    extra.plan = "Yoga 10";
    extra.startDate = m_now;
    extra.discount = discount;
    extra.discountType = discountType;
    extra.gstEnabled = tax > 0;
    extra.gstRate = tax > 0 ? 18.0 : 0.0;
    // The tax amount is given ready made and goes into the total as it stands. With a discount
    // over the whole price, 18 percent of nothing would be 0, yet the expected total is 18.
    extra.gstAmount = tax;
    extra.paid = paid;
    extra.paymentMode = "Cash";
    // The expected total decides which way the test goes. After a refusal, only the admission
    // invoice made along with the member may exist.
    if (double(paid) > total) {
        QVERIFY(!errorOf([&] { AwaitTask::run(store->addExtraInvoice(extra)); }).isEmpty());
        QVERIFY(m_gym.rows("payments", "memberId", member).size() == 1); // the admission alone
        return;
    }
    const Row row = AwaitTask::run(store->addExtraInvoice(extra));

    // The number of keys must match the list of extras columns, so a column added in one place and
    // not in the other is noticed.
    QCOMPARE(row.keys().size(), InvoiceAmounts::extraColumns().size());
    QCOMPARE(row.value("memberId").toString(), member);
    QCOMPARE(row.value("discount").toLongLong(), discountAmount);
    QCOMPARE(row.value("total").toDouble(), total);
    QCOMPARE(row.value("remaining").toDouble(), remaining);
    // Yoga 10 runs ten days from the start date. Only the days are compared, not the time of day.
    QCOMPARE(AppStore::safeDate(row.value("endDate"))->date(), m_now.addDays(10).date());
    const Row stored = m_gym.row("payments", row.value("id").toString());
    QVERIFY2(differs(row, stored, invoiceKeys()).isEmpty(), qPrintable(differs(row, stored, invoiceKeys())));
    QVERIFY(
        differs(cachedById(store->payments, row.value("id").toString()), stored, invoiceKeys()).isEmpty());
    // An extra invoice belongs beside the membership: the stored member must be the same as before
    // it.
    QVERIFY(differs(m_gym.row("members", member), memberBefore, memberKeys()).isEmpty());

    extra.memberId = "no such member";
    QCOMPARE(
        errorOf([&] { AwaitTask::run(store->addExtraInvoice(extra)); }), QStringLiteral("Member not found"));
}

void InvoiceChangesTest::planChangeOfAnExtraInvoice()
{
    const QString member = m_gym.addMember("Plan Change", m_now, 1000);
    // Replaces the whole list of sessions, so Yoga 10 has to be given again next to the new Yoga
    // 20. This comes before the store is loaded, because the store must know the new plan. The gym
    // keeps this list for the tests that follow.
    AwaitTask::run(m_gym.client->from("categories")
                       .update({ { "sessions",
                           QVariantList { QVariantMap { { "name", "Yoga" },
                               { "plans",
                                   QVariantList { QVariantMap { { "name", "Yoga 10" }, { "days", 10 },
                                                      { "price", 800 } },
                                       QVariantMap { { "name", "Yoga 20" }, { "days", 20 },
                                           { "price", 1400 } } } } } } } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", "extras")
                       .execute());
    AppStore *store = m_gym.loadedStore();
    step();
    const AppStore::ExtraInvoiceRequest extra = yogaInvoice(member, m_now);
    const Row row = AwaitTask::run(store->addExtraInvoice(extra));
    const Row memberBefore = m_gym.row("members", member);

    step();
    Row edited = row;
    edited.insert("extraPrice", qint64(0)); // the editor counts the session price once
    AwaitTask::run(store->updateInvoiceWithNewPlan(edited, "Yoga 20"));
    const Row changed = cachedById(store->payments, row.value("id").toString());
    // An extra invoice holds its plan in extraPlan, and plan must stay null. Without discount or
    // tax, the new price of 1400 is also the total, and the end moves to twenty days from the
    // start.
    QVERIFY(changed.value("plan").isNull());
    QCOMPARE(changed.value("extraPlan").toString(), QStringLiteral("Yoga 20"));
    QCOMPARE(changed.value("price").toLongLong(), 1400);
    QCOMPARE(changed.value("total").toDouble(), 1400.0);
    QCOMPARE(AppStore::safeDate(changed.value("endDate"))->date(), m_now.addDays(20).date());
    // With updatedAt among the compared keys, even a write that left the member's other values
    // alone would show. The cached member is checked on the usual keys only.
    QVERIFY(differs(m_gym.row("members", member), memberBefore, memberKeys() + QStringList { "updatedAt" })
                .isEmpty());
    QVERIFY(differs(cachedById(store->members, member), memberBefore, memberKeys()).isEmpty());

    // Neither the id nor the number matches an invoice. Unlike recordPayment, which hands the row
    // back, the plan change reports this as an error.
    Row missing = edited;
    missing.insert("id", "5");
    missing.insert("invoiceNo", qint64(5));
    QCOMPARE(errorOf([&] { AwaitTask::run(store->updateInvoiceWithNewPlan(missing, "Yoga 20")); }),
        QStringLiteral("Invoice not found"));
}

void InvoiceChangesTest::deletionRollsBackOnlyTheLatestGymInvoice()
{
    const QString member = m_gym.addMember("Roll Back", m_now.addDays(-20), 1000);
    AppStore *store = m_gym.loadedStore();
    const Row admission = invoiceOf(store, member, "Admission");
    // The row has an id but no member, so the deletion is turned down for its data.
    QCOMPARE(errorOf([&] {
        AwaitTask::run(store->deleteInvoiceWithRollback(Row { { "id", "1" } }));
    }),
        QStringLiteral("Invalid invoice or member data for deletion."));

    // Renewal (the latest gym invoice), then an extra invoice that a payment turns into "Due".
    step();
    AppStore::RenewRequest renew;
    renew.id = member;
    renew.plan = "Quarterly";
    renew.startDate = m_now.addDays(10);
    renew.discountType = "amount";
    renew.paymentMode = "Cash";
    AwaitTask::run(store->renewMember(renew));
    // Fetched now because the deletion further down needs the renewal's own row.
    const Row renewal = invoiceOf(store, member, "Renewal");
    step();
    const AppStore::ExtraInvoiceRequest extra = yogaInvoice(member, m_now);
    const Row extraRow = AwaitTask::run(store->addExtraInvoice(extra));
    step();
    // The payment changes the type from that of an extra invoice to "Due". The deletion below must
    // still see that this is no gym invoice and leave the member's period alone.
    const Row extraDue = AwaitTask::run(store->recordPayment(extraRow, 100, "Cash"));
    QCOMPARE(extraDue.value("type").toString(), QStringLiteral("Due"));

    // The newest invoice is the extra one: deleting it leaves the member's Quarterly period.
    step();
    AwaitTask::run(store->deleteInvoiceWithRollback(extraDue));
    Row stored = m_gym.row("members", member);
    QCOMPARE(stored.value("plan").toString(), QStringLiteral("Quarterly"));
    QVERIFY(m_gym.row("payments", extraRow.value("id").toString()).isEmpty());

    // The renewal is the latest gym invoice: the member goes back to the admission's period.
    step();
    // Read after the extra invoice is gone, so the only change measured is the renewal's own
    // deletion.
    const int invoicesBefore = store->invoiceStats.value("invoices").toMap().value("total").toInt();
    AwaitTask::run(store->deleteInvoiceWithRollback(renewal));
    stored = m_gym.row("members", member);
    QCOMPARE(stored.value("plan").toString(), QStringLiteral("Monthly"));
    // The member's end date must equal the one on the admission invoice, which is now the latest
    // gym invoice left.
    QCOMPARE(AppStore::safeDate(stored.value("endDate")), AppStore::safeDate(admission.value("endDate")));
    QVERIFY(differs(cachedById(store->members, member), stored, memberKeys()).isEmpty());
    QVERIFY(cachedById(store->payments, renewal.value("id").toString()).isEmpty());
    QCOMPARE(store->invoiceStats.value("invoices").toMap().value("total").toInt(), invoicesBefore - 1);
}

void InvoiceChangesTest::failedWritesLeaveCacheAsStored_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("unreachable");
    // Five operations with two kinds of failure give ten rows. The names must match the
    // comparisons in the test; an unknown name would run nothing, leave the error empty and so
    // fail the test.
    for (const char *op : { "payment", "extra", "planChange", "deleteLatest", "deleteOlder" }) {
        QTest::addRow("%s, no server", op) << QString::fromLatin1(op) << true;
        QTest::addRow("%s, another gym's owner", op) << QString::fromLatin1(op) << false;
    }
}

void InvoiceChangesTest::failedWritesLeaveCacheAsStored()
{
    QFETCH(QString, operation);
    QFETCH(bool, unreachable);

    // A member with an admission and a renewal, both stored.
    const QString member = m_gym.addMember("Fail Case", m_now.addDays(-40), 300);
    {
        // The renewal is made through a working store, because the failing one below can't write.
        // The step gives it a time and an id of its own, apart from the admission.
        AppStore *owner = m_gym.loadedStore();
        step();
        AppStore::RenewRequest renew;
        renew.id = member;
        renew.plan = "Quarterly";
        renew.startDate = m_now;
        renew.discountType = "amount";
        renew.paymentMode = "Cash";
        AwaitTask::run(owner->renewMember(renew));
    }
    // Out of reach, or signed in and allowed nothing in this gym: the backend's rules refuse.
    QString why;
    AppStore *store = m_gym.failingStore(unreachable, &why);
    QVERIFY2(store, qPrintable(why));
    // The figures are filled in by hand so that the entries the operations may change exist. A
    // change made ahead of the write and not taken back would then show in the comparison at the
    // end.
    store->invoiceStats = { { "invoices", QVariantMap { { "total", qint64(4) } } },
        { "due",
            QVariantMap {
                { "totalAmount", qint64(700) }, { "invoices", qint64(1) }, { "members", qint64(1) } } },
        { "collection", 0.0 }, { "paidCount", qint64(0) },
        { "admissions", QVariantMap { { "total", qint64(0) } } }, { "renewals", qint64(0) } };
    const auto stats = store->invoiceStats;
    const Row admission = invoiceOf(store, member, "Admission");
    const Row renewal = invoiceOf(store, member, "Renewal");
    // Without this check, a store that failed to load would pass empty rows to the operations, and
    // their errors would look like the expected refusals.
    QVERIFY(!admission.isEmpty() && !renewal.isEmpty());
    step();

    QString error;
    if (operation == "payment") {
        error = errorOf([&] { AwaitTask::run(store->recordPayment(admission, 200, "Cash")); });
    } else if (operation == "extra") {
        const AppStore::ExtraInvoiceRequest extra = yogaInvoice(member, m_now, 100);
        error = errorOf([&] { AwaitTask::run(store->addExtraInvoice(extra)); });
    } else if (operation == "planChange") {
        error = errorOf([&] { AwaitTask::run(store->updateInvoiceWithNewPlan(renewal, "Monthly")); });
    } else if (operation == "deleteLatest") {
        error = errorOf([&] { AwaitTask::run(store->deleteInvoiceWithRollback(renewal)); });
    } else if (operation == "deleteOlder") {
        error = errorOf([&] { AwaitTask::run(store->deleteInvoiceWithRollback(admission)); });
    }
    QVERIFY2(!error.isEmpty(), "the failure was not reported");

    // Read through the gym's own client, which still works. Two rows mean that no extra invoice
    // was added and no invoice was deleted.
    const RowList stored = m_gym.rows("payments", "memberId", member);
    QCOMPARE(stored.size(), 2);
    int cached = 0;
    // Each comparison counts as 0 or 1. The number is checked apart from the contents, since the
    // loop below goes over the stored rows and would not notice one too many in the cache.
    for (const Row &row : std::as_const(store->payments))
        cached += Rows::text(row.value("memberId")) == member;
    QCOMPARE(cached, 2);
    for (const Row &row : stored) {
        const Row mine = cachedById(store->payments, row.value("id").toString());
        QVERIFY2(differs(mine, row, invoiceKeys()).isEmpty(), qPrintable(differs(mine, row, invoiceKeys())));
        QVERIFY(differs(cachedById(store->pagedInvoices, row.value("id").toString()), row, invoiceKeys())
                    .isEmpty());
    }
    const Row memberRow = m_gym.row("members", member);
    // A deletion of the renewal would have set the member back to Monthly, so Quarterly shows that
    // the rollback did not happen on the backend. The two caches of members are then held against
    // this same row.
    QCOMPARE(memberRow.value("plan").toString(), QStringLiteral("Quarterly"));
    QVERIFY2(differs(cachedById(store->members, member), memberRow, memberKeys()).isEmpty(),
        qPrintable(differs(cachedById(store->members, member), memberRow, memberKeys())));
    QVERIFY(differs(cachedById(store->pagedMembers, member), memberRow, memberKeys()).isEmpty());
    QCOMPARE(store->invoiceStats, stats);
}

void InvoiceChangesTest::memberNameOfAnInvoice()
{
    // This store is not loaded; the two members set by hand are all it knows. Member 8 has no name
    // on purpose, to reach the cases where the cache has the member but can't name it.
    AppStore store(m_gym.client.get());
    store.members = { Row { { "id", "7" }, { "name", "Gita" } }, Row { { "id", "8" } } };
    // The member's name as cached now beats the one the invoice was written with.
    QCOMPARE(store.resolveMemberName(QVariantMap { { "memberName", "Asha" }, { "memberId", "7" } }),
        QStringLiteral("Gita"));
    // The member is cached without a name, so the name on the invoice is used; with member 99, who
    // is not cached at all, the outcome is the same.
    QCOMPARE(store.resolveMemberName(QVariantMap { { "memberName", "Asha" }, { "memberId", "8" } }),
        QStringLiteral("Asha"));
    QCOMPARE(store.resolveMemberName(QVariantMap { { "memberName", "Asha" }, { "memberId", "99" } }),
        QStringLiteral("Asha"));
    QCOMPARE(store.resolveMemberName(QVariantMap { { "memberName", "  " }, { "memberId", "7" } }),
        QStringLiteral("Gita"));
    QCOMPARE(store.resolveMemberName(QVariantMap { { "memberName", "" }, { "memberId", "99" } }),
        QStringLiteral("Member"));
    // A row without memberName and memberId is named by its own "name". With nothing at all to go
    // by, the answer is the word "Member".
    QCOMPARE(store.resolveMemberName(QVariantMap { { "name", "Old Style" } }), QStringLiteral("Old Style"));
    QCOMPARE(store.resolveMemberName(QVariantMap {}), QStringLiteral("Member"));
    // A plain text is taken as a member id and not as a name: "8" leads to the member without a
    // name and gives "Member", while "7" gives "Gita".
    QCOMPARE(store.resolveMemberName(QString("8")), QStringLiteral("Member"));
    QCOMPARE(store.resolveMemberName(QString("7")), QStringLiteral("Gita"));
}

// Signs in as the same owner, so this desk may do what the first may, but has a session of its
// own. The returned pointer stays good when more desks are added: the vector moves the owning
// pointers, not the clients.
Supabase::SupabaseClient *InvoiceChangesTest::secondDesk()
{
    auto desk = std::make_unique<Supabase::SupabaseClient>(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(desk->auth().signInWithPassword(m_gym.ownerEmail, m_gym.ownerPassword));
    m_desks.push_back(std::move(desk));
    return m_desks.back().get();
}

void InvoiceChangesTest::paymentsOfTwoDesksBothCount_data()
{
    QTest::addColumn<bool>("atOnce");
    // Both desks pay at the same moment, each from the invoice as it read it; or one pays
    // after the other while its cache still holds the invoice from before the first payment.
    QTest::newRow("at the same moment") << true;
    QTest::newRow("a desk whose cache missed the other's payment") << false;
}

void InvoiceChangesTest::paymentsOfTwoDesksBothCount()
{
    QFETCH(bool, atOnce);
    const QString member = m_gym.addMember("Two Desks", m_now, 0);
    const QString id = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    AppStore *first = m_gym.loadedStore();
    AppStore *second = m_gym.loadedStore(secondDesk());
    step();

    // What each desk has on its screen: both copies are taken before either payment, so both say
    // that nothing is paid.
    const Row seenByFirst = cachedById(first->payments, id);
    const Row seenBySecond = cachedById(second->payments, id);
    Row afterSecond;
    if (atOnce) {
        // A QCoro task starts running as soon as it is made, so both payments are under way before
        // the first wait. Waiting for one before making the other would turn this into the second
        // case.
        QCoro::Task<Row> one = first->recordPayment(seenByFirst, 300, "Cash");
        QCoro::Task<Row> two = second->recordPayment(seenBySecond, 500, "UPI");
        AwaitTask::run(std::move(one));
        afterSecond = AwaitTask::run(std::move(two));
    } else {
        AwaitTask::run(first->recordPayment(seenByFirst, 300, "Cash"));
        // Makes sure that the second desk really missed the payment. If its cache had been brought
        // up to date, this case would no longer test anything of its own.
        QCOMPARE(cachedById(second->payments, id).value("paid").toLongLong(), qint64(0));
        afterSecond = AwaitTask::run(second->recordPayment(seenBySecond, 500, "UPI"));
    }

    // Both payments are stored, and the paid amount is their sum.
    const Row stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("paid").toLongLong(), qint64(800));
    QStringList history;
    for (const QVariant &entry : stored.value("paymentsHistory").toList())
        history << QString::number(entry.toMap().value("amount").toLongLong());
    // At the same moment either payment may be stored first, so the amounts are sorted before they
    // are compared.
    history.sort();
    QCOMPARE(history, QStringList({ "300", "500" }));
    QCOMPARE(stored.value("remaining").toDouble(), 200.0);
    QCOMPARE(stored.value("type").toString(), QStringLiteral("Due"));
    // The later payment meets an invoice that is already "Due". It must keep the first type in
    // oldType and not write "Due" over it.
    QCOMPARE(stored.value("oldType").toString(), QStringLiteral("Admission"));
    // The desks' caches show the invoice as stored once their own payment is in.
    if (!atOnce) {
        QCOMPARE(afterSecond.value("paid").toLongLong(), qint64(800));
        QVERIFY2(differs(cachedById(second->payments, id), stored, invoiceKeys()).isEmpty(),
            qPrintable(differs(cachedById(second->payments, id), stored, invoiceKeys())));
    }
    // The desk that stored last made its payment again on the stored invoice: its cache holds
    // both (at the same moment either desk may be that one).
    if (atOnce)
        QVERIFY(first->memberDue(member) == 200 || second->memberDue(member) == 200);
    else
        QCOMPARE(second->memberDue(member), qint64(200));
}

void InvoiceChangesTest::oneDueIsCollectedOnce_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<qint64>("paidAfter");
    QTest::addColumn<QString>("stillDue"); // the refusal's end; empty: both payments count
    // An invoice of 2006 with 1500 paid: 506 is due, and both desks take a payment at once.
    QTest::newRow("both collect the whole due")
        << "Admission" << qint64(506) << qint64(506) << qint64(2006) << "nothing is due now";
    // After the first 300, 206 is still due. The second 300 is more than that and is refused as a
    // whole; no part of it is taken.
    QTest::newRow("the second no longer fits")
        << "Admission" << qint64(300) << qint64(300) << qint64(1800) << "%1 is still due";
    // 206 + 300 is exactly the 506 due, so both must be stored even though each desk started from
    // the same 1500.
    QTest::newRow("both fit") << "Admission" << qint64(206) << qint64(300) << qint64(2006) << "";
    QTest::newRow("a renewal's due") << "Renewal" << qint64(506) << qint64(506) << qint64(2006)
                                     << "nothing is due now";
    QTest::newRow("an extras invoice's due")
        << "extra" << qint64(506) << qint64(506) << qint64(2006) << "nothing is due now";
}

void InvoiceChangesTest::oneDueIsCollectedOnce()
{
    QFETCH(QString, type);
    QFETCH(qint64, first);
    QFETCH(qint64, second);
    QFETCH(qint64, paidAfter);
    QFETCH(QString, stillDue);
    AppStore *deskA = nullptr;
    const QString id = invoiceWith(&deskA, qint64(2006), 1500, type, 0);
    // Loaded after invoiceWith has changed the money, so both desks start from 1500 paid.
    AppStore *deskB = m_gym.loadedStore(secondDesk());
    // The gym's counts also hold what earlier tests collected, so they are read before the
    // payments and only the difference is checked.
    const Row counts = m_gym.row("stats", "counts");
    // Each desk's own figures, with every entry a payment touches present.
    for (AppStore *desk : { deskA, deskB }) {
        desk->invoiceStats = { { "invoices", QVariantMap { { "total", qint64(3) } } },
            { "due",
                QVariantMap {
                    { "totalAmount", qint64(506) }, { "invoices", qint64(1) }, { "members", qint64(1) } } },
            { "collection", 1500.0 }, { "paidCount", qint64(1) },
            { "admissions", QVariantMap { { "total", qint64(1) } } }, { "renewals", qint64(0) } };
    }
    // Kept so that the refused desk's figures can be compared as a whole. Which desk that will be
    // is not known yet, so both are copied.
    const auto statsA = deskA->invoiceStats;
    const auto statsB = deskB->invoiceStats;
    step();

    // Both confirm before either answer arrives.
    QCoro::Task<Row> a = deskA->recordPayment(cachedById(deskA->payments, id), first, "Cash");
    QCoro::Task<Row> b = deskB->recordPayment(cachedById(deskB->payments, id), second, "UPI");
    const QString errorA = errorOf([&] { AwaitTask::run(std::move(a)); });
    const QString errorB = errorOf([&] { AwaitTask::run(std::move(b)); });

    const Row stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("paid").toLongLong(), paidAfter);
    QCOMPARE(stored.value("remaining").toDouble(), 2006.0 - double(paidAfter));
    // Today's collection rose by what was stored, once.
    QCOMPARE(
        m_gym.row("stats", "counts").value("collection").toDouble() - counts.value("collection").toDouble(),
        double(paidAfter - 1500));
    if (stillDue.isEmpty()) {
        QVERIFY2(errorA.isEmpty() && errorB.isEmpty(), qPrintable(errorA + " / " + errorB));
        // The 1500 was written straight onto the invoice without a history entry, so the two
        // payments are the only ones in the list.
        QCOMPARE(stored.value("paymentsHistory").toList().size(), 2);
        return;
    }
    // One desk is told what the other collected, when, and what is still due; its payment
    // is not stored, not counted, and its cache shows the invoice as stored.
    QVERIFY2(errorA.isEmpty() != errorB.isEmpty(), qPrintable(errorA + " / " + errorB));
    const bool aRefused = !errorA.isEmpty();
    AppStore *refused = aRefused ? deskA : deskB;
    // The message names what the other desk took, so the amount is that of the desk that was not
    // refused.
    const qint64 collected = aRefused ? second : first;
    // Both desks live in this process and share the held clock, so the time of the other payment
    // is m_now. Where the due is named, it is 2006 less what is now paid, such as 2006 - 1800 =
    // 206.
    const QString expected = QStringLiteral("Another desk collected %1 at %2; ")
                                 .arg(refused->formatCurrency(double(collected)), m_now.toString("HH:mm"))
        + (stillDue.contains("%1") ? stillDue.arg(refused->formatCurrency(double(2006 - paidAfter)))
                                   : stillDue);
    QCOMPARE(aRefused ? errorA : errorB, expected);
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 1);
    QCOMPARE(
        stored.value("paymentsHistory").toList().first().toMap().value("amount").toLongLong(), collected);
    // The refusal also refreshes the desk: both invoice caches hold the other desk's payment, so a
    // new try starts from the true due.
    QCOMPARE(cachedById(refused->payments, id).value("paid").toLongLong(), paidAfter);
    QCOMPARE(cachedById(refused->pagedInvoices, id).value("paid").toLongLong(), paidAfter);
    QCOMPARE(refused->invoiceStats, aRefused ? statsA : statsB);
}

void InvoiceChangesTest::invoiceEditKeepsAnotherDesksPayment()
{
    const QString member = m_gym.addMember("Edit Meanwhile", m_now, 100);
    const QString id = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    AppStore *editing = m_gym.loadedStore();
    AppStore *paying = m_gym.loadedStore(secondDesk());
    step();

    // The editor opened the invoice; another desk takes a payment before the edit is saved.
    Row edited = cachedById(editing->payments, id);
    AwaitTask::run(paying->recordPayment(cachedById(paying->payments, id), 400, "Cash"));
    step();
    edited.insert("discount", qint64(100));
    edited.insert("discountType", "amount");
    // A payment made in between does not block the edit. It is kept, and only the fields that the
    // editor changed, here the plan and the discount, go over the stored invoice.
    const Row saved = AwaitTask::run(editing->saveInvoiceEdit(edited, "Quarterly"));

    // The edit is stored on the invoice as the other desk left it: its payment stays.
    const Row stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("plan").toString(), QStringLiteral("Quarterly"));
    // 100 + 400, not the 100 in the edited copy. The history has two entries: the payment at
    // admission and the other desk's.
    QCOMPARE(stored.value("paid").toLongLong(), qint64(500));
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 2);
    QCOMPARE(stored.value("total").toDouble(), 2600.0);
    QCOMPARE(saved.value("paid").toLongLong(), qint64(500));

    // An editor still holding the invoice as it was before this save is refused: its stale
    // amounts would go over the change.
    const QString refused = errorOf([&] { AwaitTask::run(paying->saveInvoiceEdit(edited, "Monthly")); });
    QVERIFY2(refused.contains(QStringLiteral("changed on another desk")), qPrintable(refused));
    QCOMPARE(m_gym.row("payments", id).value("plan").toString(), QStringLiteral("Quarterly"));
}

void InvoiceChangesTest::invoiceEditAndPaymentCollectOnce()
{
    // The invoice editor marks the rest of a due as paid while another desk collects it on
    // the payment screen, at the same moment: the due is collected once, and the desk that
    // came second is told.
    const QString member = m_gym.addMember("Editor Race", m_now, 100);
    const QString id = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    AppStore *editing = m_gym.loadedStore();
    AppStore *paying = m_gym.loadedStore(secondDesk());
    step();
    Row edited = cachedById(editing->payments, id);
    // The member has paid 100 of 1000. Raising paid to 1000 in the editor collects the same 900
    // that the other desk takes as a payment.
    edited.insert("paid", qint64(1000));
    auto edit = editing->saveInvoiceEdit(edited, "Monthly");
    auto pay = paying->recordPayment(cachedById(paying->payments, id), 900, "Cash");
    const QString editError = errorOf([&] { AwaitTask::run(std::move(edit)); });
    const QString payError = errorOf([&] { AwaitTask::run(std::move(pay)); });
    QVERIFY2(editError.isEmpty() != payError.isEmpty(), qPrintable(editError + " / " + payError));
    // Exactly one of the two is filled, so joined together they are the message of the refused
    // desk, whichever it was.
    const QString told = editError + payError;
    // Only the start and the end are compared; the time in between is left out. The amount is 900
    // whichever desk won, since both collect the whole due.
    QVERIFY2(told.startsWith(QStringLiteral("Another desk collected ") + editing->formatCurrency(900))
            && told.endsWith(QStringLiteral("; nothing is due now")),
        qPrintable(told));
    const Row stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("paid").toLongLong(), 1000);
    QCOMPARE(stored.value("remaining").toDouble(), 0.0);
    // The desk that was refused must hold the invoice as the other one left it, with 1000 paid.
    AppStore *refused = editError.isEmpty() ? paying : editing;
    QCOMPARE(cachedById(refused->payments, id).value("paid").toLongLong(), 1000);
}

void InvoiceChangesTest::workoutEditsOfTwoDesksBothStay()
{
    const QString member = m_gym.addMember("Plan Meanwhile", m_now, 0);
    AppStore *first = m_gym.loadedStore();
    AppStore *second = m_gym.loadedStore(secondDesk());
    // Builds a change that works on whatever list it is given. The name is captured by value,
    // because the function runs after adding() has returned.
    const auto adding = [](const QString &name) -> std::function<bool(QVariantList &)> {
        return [name](QVariantList &plan) {
            plan.append(QVariantMap { { "day", "Day 1" }, { "name", name } });
            return true;
        };
    };
    // Each desk adds an exercise to the plan as it read it (empty).
    AwaitTask::run(first->changeMemberPlan(member, adding("Squat")));
    // The second desk was loaded before "Squat" was added. Its change has to be applied to the
    // plan as stored now; added to its own empty copy, it would wipe out the first desk's
    // exercise.
    AwaitTask::run(second->changeMemberPlan(member, adding("Press")));

    QStringList names;
    for (const QVariant &entry : m_gym.row("members", member).value("workoutPlan").toList())
        names << entry.toMap().value("name").toString();
    // The order counts here: each change appends to the end, and the desks take turns, so "Press"
    // comes after "Squat".
    QCOMPARE(names, QStringList({ "Squat", "Press" }));
    QCOMPARE(second->getMemberPlan(member).size(), 2);
}

// Starts the tests with a core application and no graphical one, which is enough for the event
// loop that network calls need. The include after it brings in the code Qt generates for a class
// with Q_OBJECT declared in a .cpp file.
QTEST_GUILESS_MAIN(InvoiceChangesTest)
#include "tst_invoice_changes.moc"
