// Member and invoice rows written by the store against the local backend with the real
// schema: read back as written, refused without a gym, invoice numbers unique per gym even
// when two desks issue them at once.
#include "TestAccounts.h"
#include "data/invoice_amounts.h"
#include "data/store.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

namespace {

// Ids are the clock in milliseconds times ten plus a random digit from 0 to 9, so a later run
// starts well above the ids of an earlier one. The counter then only goes up within the process.
// The type has to be 64-bit, since the product is far beyond 32 bits.
qint64 g_nextId = QDateTime::currentMSecsSinceEpoch() * 10 + QRandomGenerator::global()->bounded(10);

// Increments before use, so two calls never return the same id. The result is plain decimal text,
// which takenIdNeverOverwritesAnInvoice relies on when it does arithmetic on an id.
QString newInvoiceId()
{
    return QString::number(++g_nextId);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they build on each other in one gym:
// memberRowReadsBack stores the member whose id the invoices carry, and twoDesksNeverShareANumber
// counts the invoice left by invoiceRowReadsBack. Adding or moving a test that writes invoices
// changes that count.
class StoreRowsBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void memberRowReadsBack();
    void invoiceRowReadsBack();
    void guardWritesNothingWithoutGym();
    void twoDesksNeverShareANumber();
    void takenIdNeverOverwritesAnInvoice();

private:
    AppStore *newStore();
    Row readRow(const QString &table, const QString &id);
    Row invoiceFor(const QString &memberId, qint64 number);

    // Members are destroyed in reverse order, so the stores go first, then the client whose raw
    // pointer they were given, then the HTTP object the client was created with. Keep this
    // declaration order.
    std::unique_ptr<TestHttp> m_http;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    QString m_gym;
    QString m_memberId = QStringLiteral("1");
    std::vector<std::unique_ptr<AppStore>> m_stores;
};

void StoreRowsBackendTest::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    // A failure here ends initTestCase, and Qt Test then skips the remaining tests instead of
    // running them without a client.
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);
    m_client = TestAccounts::newOwner(*m_http, QStringLiteral("rows"), QStringLiteral("store.test"), &error);
    QVERIFY2(m_client, qPrintable(error));
    m_gym = TestAccounts::newGym(*m_client, QStringLiteral("Rows Gym"));
}

// Each call stands for another desk: a fresh store with nothing loaded, pointed at the shared gym
// but using the same signed-in client. The vector owns the store. The returned pointer stays valid
// when the vector grows, because only the unique_ptr moves.
AppStore *StoreRowsBackendTest::newStore()
{
    m_stores.push_back(std::make_unique<AppStore>(m_client.get()));
    AppStore *store = m_stores.back().get();
    store->activeGymId = m_gym;
    return store;
}

// Asks the database directly, bypassing any store's own lists, so a test sees what was really
// saved. An empty Row means no such id in this gym, which the tests also use to prove that nothing
// was written.
Row StoreRowsBackendTest::readRow(const QString &table, const QString &id)
{
    const auto result = AwaitTask::run(
        m_client->from(table).select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute());
    return result.row();
}

Row StoreRowsBackendTest::invoiceFor(const QString &memberId, qint64 number)
{
    const QString now = Rows::isoLocal(QDateTime(QDate(2025, 6, 10), QTime(9, 30, 15, 123)));
    // The amounts work out as 1000 + 200 - 100 = 1100, and 18% tax on top makes a total of 1298,
    // of which 500 is paid.
    const InvoiceAmounts::Stored a = InvoiceAmounts::admission(1000, 200, "amount", 100, true, 18, 500);
    // The number types matter, because the row is later compared as JSON text: whole amounts are
    // qint64, while the rate is the double 18.0.
    return {
        { "id", newInvoiceId() },
        { "invoiceNo", number },
        { "memberId", memberId },
        { "memberName", "Asha Rao" },
        { "type", "Admission" },
        { "date", now },
        { "startDate", now },
        { "endDate", Rows::isoLocal(QDateTime(QDate(2025, 7, 10), QTime(9, 30, 15, 123))) },
        { "plan", "Gold" },
        { "vip", false },
        { "batch", Json::nullValue() },
        { "price", qint64(1000) },
        { "extraSession", Json::nullValue() },
        { "extraPlan", Json::nullValue() },
        { "extraPrice", qint64(0) },
        { "enrollmentFee", qint64(200) },
        { "discountType", "amount" },
        { "discount", a.discountAmount },
        { "subtotal", a.subtotal },
        { "gstEnabled", true },
        { "gstRate", 18.0 },
        { "gstAmount", a.tax },
        { "total", a.total },
        { "paid", qint64(500) },
        { "paymentMode", "Cash" },
        { "remaining", a.remaining },
        { "updatedAt", now },
        { "paymentsHistory",
            QVariantList { QVariantMap { { "amount", qint64(500) }, { "mode", "Cash" }, { "time", now } } } },
    };
}

void StoreRowsBackendTest::memberRowReadsBack()
{
    AppStore *store = newStore();
    const QString now = Rows::isoLocal(QDateTime(QDate(2025, 6, 10), QTime(9, 30, 15, 123)));
    const QString phone = TestAccounts::digits(10);
    const Row member = {
        { "id", m_memberId },
        { "name", "Asha Rao" },
        { "address", "12 Hill Rd" },
        { "gender", "Female" },
        { "countryCode", "91" },
        { "phone", phone },
        { "plan", "Gold" },
        { "extraSession", Json::nullValue() },
        { "extraPlan", Json::nullValue() },
        { "vip", false },
        { "birthdate", "1990-05-01" },
        { "nameLower", "asha rao" },
        { "phoneStr", phone },
        { "idStr", m_memberId },
        { "startDate", now },
        { "endDate", Rows::isoLocal(QDateTime(QDate(2025, 7, 10), QTime(9, 30, 15, 123))) },
        { "createdAt", now },
        { "updatedAt", now },
        { "batch", "Morning" },
        { "workoutPlan",
            QVariantList { QVariantMap {
                { "dayKey", "day1" }, { "isRest", false }, { "exercises", QVariantList {} } } } },
    };
    AwaitTask::run(store->writeIfChanged("members", m_memberId, member));
    const Row back = readRow("members", m_memberId);
    QVERIFY2(!back.isEmpty(), "the member row was not stored");
    QVERIFY(!back.contains("password"));
    // The member row was sent without gymId, so the loop below would not check it.
    QCOMPARE(back.value("gymId").toString(), m_gym);
    for (auto it = member.cbegin(); it != member.cend(); ++it) {
        const QVariant got = back.value(it.key());
        // The suffix test is case-sensitive: it catches startDate, endDate, createdAt and
        // updatedAt, but not birthdate, which must come back as the exact text 1990-05-01. The
        // others are compared as parsed dates, so a different spelling of the same time passes.
        if (it.key().endsWith("Date") || it.key().endsWith("At")) {
            QCOMPARE(AppStore::safeDate(got), AppStore::safeDate(it.value()));
            continue;
        }
        // Comparing serialized text covers nested values such as workoutPlan in one step, and the
        // message names the column that differs.
        QVERIFY2(Json::serialize(got) == Json::serialize(it.value()),
            qPrintable(it.key() + ": " + Json::serialize(got) + " != " + Json::serialize(it.value())));
    }

    // An update of some columns merges: the others keep their values.
    AwaitTask::run(store->writeIfChanged("members", m_memberId, { { "plan", "Silver" } }));
    const Row merged = readRow("members", m_memberId);
    QCOMPARE(merged.value("plan").toString(), QStringLiteral("Silver"));
    QCOMPARE(merged.value("name").toString(), QStringLiteral("Asha Rao"));
}

void StoreRowsBackendTest::invoiceRowReadsBack()
{
    AppStore *store = newStore();
    const Row invoice = invoiceFor(m_memberId, store->nextUniqueInvoiceNo());
    const Row written = AwaitTask::run(store->insertInvoiceWithUniqueNo(invoice));
    // Looks the row up by the id the store returned, not the one sent, since an insert may end up
    // under another id.
    const Row back = readRow("payments", written.value("id").toString());
    QVERIFY2(!back.isEmpty(), "the invoice row was not stored");
    // The number is the database's, and the store hands back the one stored.
    QCOMPARE(Json::serialize(back.value("invoiceNo")), Json::serialize(written.value("invoiceNo")));
    for (auto it = invoice.cbegin(); it != invoice.cend(); ++it) {
        const QVariant got = back.value(it.key());
        if (it.key() == "invoiceNo")
            continue;
        // "date" is listed by itself because endsWith("Date") does not match its lower-case d.
        if (it.key() == "date" || it.key().endsWith("Date") || it.key().endsWith("At")) {
            QCOMPARE(AppStore::safeDate(got), AppStore::safeDate(it.value()));
            continue;
        }
        if (it.key() == "paymentsHistory")
            continue; // its time is a text inside the list: compared below
        // Whole numbers stay whole (1000) and decimals stay decimals (1298.0).
        QVERIFY2(Json::serialize(got) == Json::serialize(it.value()),
            qPrintable(it.key() + ": " + Json::serialize(got) + " != " + Json::serialize(it.value())));
    }
    const QVariantMap entry = back.value("paymentsHistory").toList().value(0).toMap();
    // The type is checked separately, because toLongLong() would also turn a decimal 500.0 into
    // 500 and hide the change.
    QCOMPARE(entry.value("amount").typeId(), QMetaType::LongLong);
    QCOMPARE(entry.value("amount").toLongLong(), 500);
    QCOMPARE(entry.value("mode").toString(), QStringLiteral("Cash"));
    // The total is 1298, a whole value that must still come back as a double, while price must
    // stay an integer.
    QCOMPARE(back.value("total").typeId(), QMetaType::Double);
    QCOMPARE(back.value("price").typeId(), QMetaType::LongLong);
}

void StoreRowsBackendTest::guardWritesNothingWithoutGym()
{
    // Built directly, because newStore() would set activeGymId and the guard would not trigger.
    AppStore store(m_client.get());
    const Row row = { { "name", "Nobody" } };
    try {
        AwaitTask::run(store.writeIfChanged("members", "999", row));
        QFAIL("a write without a gym went through");
    } catch (const AppError &e) {
        // The whole message is compared, so rewording it in the store means changing it here too.
        QCOMPARE(e.message(), QStringLiteral("❌ activeGymId is empty — write blocked"));
    }
    QVERIFY(readRow("members", "999").isEmpty());
}

void StoreRowsBackendTest::twoDesksNeverShareANumber()
{
    // Two desks of one gym, each with its own counter and nothing loaded: both start at 1.
    AppStore *a = newStore();
    AppStore *b = newStore();
    // QCoro tasks start running when called, so both inserts are under way before the first
    // co_await. Awaiting each one straight after its call would run them in turn and remove the
    // race. The lambda captures by reference and must outlive the task, which holds because the
    // run below waits for it.
    const auto race = [&]() -> QCoro::Task<> {
        for (int round = 0; round < 4; ++round) {
            auto first = a->insertInvoiceWithUniqueNo(invoiceFor(m_memberId, a->nextUniqueInvoiceNo()));
            auto second = b->insertInvoiceWithUniqueNo(invoiceFor(m_memberId, b->nextUniqueInvoiceNo()));
            co_await std::move(first);
            co_await std::move(second);
        }
    };
    AwaitTask::run(race(), 60000);

    const auto result
        = AwaitTask::run(m_client->from("payments").select("id,invoiceNo").eq("gymId", m_gym).execute());
    QSet<qint64> numbers;
    for (const Row &row : result.rows())
        numbers.insert(row.value("invoiceNo").toLongLong());
    // The set drops duplicates: nine rows with one repeated number would give a set of eight and
    // fail.
    QCOMPARE(numbers.size(), result.rows().size());
    QCOMPARE(result.rows().size(), 1 + 8); // the earlier invoice and this race's eight
}

void StoreRowsBackendTest::takenIdNeverOverwritesAnInvoice()
{
    // Two desks create an invoice in the same millisecond: both get the same id.
    AppStore *a = newStore();
    AppStore *b = newStore();
    const Row first = invoiceFor(m_memberId, 700);
    const QString id = first.value("id").toString();
    AwaitTask::run(a->insertInvoiceWithUniqueNo(first));

    Row second = invoiceFor(m_memberId, 701);
    // Replaces the id invoiceFor had just drawn. If the first invoice has id N, the second drew N
    // + 1 and now carries N, so N + 1 is unused in the database and free for the store to move to.
    second.insert("id", id);
    second.insert("memberName", "Second Desk");
    // Puts the invoice in the desk's own list before it is saved, so the checks at the end can
    // show that this entry takes the new id instead of staying under the old one or appearing
    // twice.
    b->payments.append(second);
    const Row written = AwaitTask::run(b->insertInvoiceWithUniqueNo(second));

    const QString secondId = written.value("id").toString();
    QVERIFY(secondId != id);
    QCOMPARE(secondId, QString::number(id.toLongLong() + 1)); // still milliseconds, as text
    const Row kept = readRow("payments", id);
    // The proposed 700 and 701 are not expected back. The stored number is read first, and the
    // second invoice is measured against it.
    const qint64 keptNumber = kept.value("invoiceNo").toLongLong();
    QCOMPARE(kept.value("memberName").toString(), QStringLiteral("Asha Rao"));
    const Row moved = readRow("payments", secondId);
    QCOMPARE(moved.value("invoiceNo").toLongLong(), keptNumber + 1); // the database's next
    QCOMPARE(written.value("invoiceNo").toLongLong(), keptNumber + 1);
    QCOMPARE(moved.value("memberName").toString(), QStringLiteral("Second Desk"));
    QCOMPARE(b->payments.size(), 1);
    QCOMPARE(b->payments.first().value("id").toString(), secondId);

    // In member mode nothing is written, a new invoice included.
    AppStore *member = newStore();
    member->memberMode = true;
    const Row none = invoiceFor(m_memberId, 702);
    AwaitTask::run(member->insertInvoiceWithUniqueNo(none));
    // The call returns without an error in member mode, so only a lookup by the unused id shows
    // that no row was created.
    QVERIFY(readRow("payments", none.value("id").toString()).isEmpty());
}

QTEST_GUILESS_MAIN(StoreRowsBackendTest)
#include "tst_store_rows_backend.moc"
