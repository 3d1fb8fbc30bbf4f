// Invoice numbers through the store against the local backend: the database issues them, so
// a desk that signed out and in again, or whose cache lags behind another desk's numbers,
// never gives a number issued before (a deleted invoice's included), and every desk shows and
// keeps the number stored.
#include "store_changes_fixture.h"
#include "system/AppError.h"

#include <QSet>

#include <limits>

using namespace ChangesFixture;

class InvoiceNumbersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void numbersFollowTheHighestEverIssued();

private:
    // A desk of the gym's owner: a client signed in on its own.
    Supabase::SupabaseClient *desk(Gym &gym);
    // A new member's admission through the store (the desk's insert of the invoice).
    AppStore::NewMember admission(AppStore &store, const QString &name);
    // The number the store holds for the member's invoice of this type (cache), and the
    // stored one; they must agree.
    static qint64 cachedNumber(const AppStore &store, const QString &memberId, const QString &type);
    static qint64 storedNumber(Gym &gym, const QString &memberId, const QString &type);

    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_desks;
};

void InvoiceNumbersTest::initTestCase()
{
    Clock::setFixed(QDateTime::currentDateTime());
}

void InvoiceNumbersTest::cleanupTestCase()
{
    Clock::reset();
}

Supabase::SupabaseClient *InvoiceNumbersTest::desk(Gym &gym)
{
    auto client = std::make_unique<Supabase::SupabaseClient>(gym.settings(gym.http->info().url));
    AwaitTask::run(client->auth().signInWithPassword(gym.ownerEmail, gym.ownerPassword));
    m_desks.push_back(std::move(client));
    return m_desks.back().get();
}

AppStore::NewMember InvoiceNumbersTest::admission(AppStore &store, const QString &name)
{
    AppStore::NewMember m;
    m.id = AwaitTask::run(store.generateNewMemberIdOnline());
    m.name = name;
    m.address = QStringLiteral("12 Hill Rd");
    m.gender = QStringLiteral("Female");
    m.countryCode = QStringLiteral("91");
    m.phone = digits(10);
    m.plan = QStringLiteral("Monthly");
    m.startDate = Clock::now();
    return m;
}

qint64 InvoiceNumbersTest::cachedNumber(const AppStore &store, const QString &memberId, const QString &type)
{
    for (const Row &row : store.payments) {
        if (Rows::text(row.value("memberId")) == memberId && Rows::text(row.value("type")) == type)
            return Rows::wholeNumber(row.value("invoiceNo")).value_or(-1);
    }
    return -1;
}

qint64 InvoiceNumbersTest::storedNumber(Gym &gym, const QString &memberId, const QString &type)
{
    for (const Row &row : gym.rows("payments", "memberId", memberId)) {
        if (Rows::text(row.value("type")) == type)
            return Rows::wholeNumber(row.value("invoiceNo")).value_or(-1);
    }
    return -1;
}

void InvoiceNumbersTest::numbersFollowTheHighestEverIssued()
{
    Gym gym;
    QString error;
    QVERIFY2(gym.open(QStringLiteral("numbers"), &error), qPrintable(error));
    // The invoice is inserted naming #1001: a named number is not taken, the gym's first is 1.
    const QString regular = gym.addMember("Regular", Clock::now(), 1000);
    QCOMPARE(storedNumber(gym, regular, "Admission"), 1);
    AppStore *a = gym.loadedStore(desk(gym));
    // The other desk read the gym now and adds nothing until the first desk has gone ahead.
    AppStore *b = gym.loadedStore(desk(gym));

    // A new member on the first desk: the database gives the admission the next number, and
    // the desk shows and keeps it.
    const AppStore::NewMember nine = admission(*a, QStringLiteral("Nina"));
    AwaitTask::run(a->addMemberWithFinancials(nine));
    QCOMPARE(storedNumber(gym, nine.id, "Admission"), 2);
    QCOMPARE(cachedNumber(*a, nine.id, "Admission"), 2);

    // The member goes with his invoices; the desk signs out and in again and reads the gym
    // afresh: the deleted invoice's number is nowhere to be seen, and still never issued again.
    QVERIFY(AwaitTask::run(a->deleteMember(nine.id)));
    QVERIFY(gym.rows("payments", "memberId", nine.id).isEmpty());
    AwaitTask::run(a->clearAll());
    QCOMPARE(a->lastInvoiceNo, 0);
    a->activeGymId = gym.gymId;
    gym.reload(a);
    const Row extra = AwaitTask::run(a->addExtraInvoice(yogaInvoice(regular, Clock::now())));
    QCOMPARE(storedNumber(gym, regular, "extra"), 3);
    QCOMPARE(Rows::wholeNumber(extra.value("invoiceNo")).value_or(-1), 3);
    QCOMPARE(cachedNumber(*a, regular, "extra"), 3);
    QCOMPARE(AppStore::resolveInvoiceNo(extra), QStringLiteral("000003"));

    // The other desk, whose cache ends at #1, follows the highest number issued anywhere,
    // one invoice after the other.
    for (const qint64 expected : { 4, 5 }) {
        const AppStore::NewMember next = admission(*b, QStringLiteral("Late %1").arg(expected));
        AwaitTask::run(b->addMemberWithFinancials(next));
        QCOMPARE(storedNumber(gym, next.id, "Admission"), expected);
        QCOMPARE(cachedNumber(*b, next.id, "Admission"), expected);
    }

    // A writer that names the largest number for its invoice gets the gym's next one back, and
    // the desks number on after it.
    const RowList named
        = AwaitTask::run(gym.client->from("payments")
                             .insert(QVariantMap { { "gymId", gym.gymId }, { "id", gym.nextInvoiceId() },
                                 { "invoiceNo", std::numeric_limits<qint64>::max() }, { "memberId", regular },
                                 { "type", "Renewal" }, { "total", qint64(100) }, { "paid", qint64(0) } })
                             .select()
                             .execute())
              .rows();
    QCOMPARE(named.size(), 1);
    QCOMPARE(Rows::wholeNumber(named.first().value("invoiceNo")).value_or(-1), 6);
    const AppStore::NewMember after = admission(*b, QStringLiteral("After"));
    AwaitTask::run(b->addMemberWithFinancials(after));
    QCOMPARE(storedNumber(gym, after.id, "Admission"), 7);
    QCOMPARE(cachedNumber(*b, after.id, "Admission"), 7);

    const RowList all
        = AwaitTask::run(gym.client->from("payments").select("invoiceNo").eq("gymId", gym.gymId).execute())
              .rows();
    QSet<qint64> numbers;
    for (const Row &row : all)
        numbers.insert(Rows::wholeNumber(row.value("invoiceNo")).value_or(-1));
    QCOMPARE(numbers, (QSet<qint64> { 1, 3, 4, 5, 6, 7 }));
}

QTEST_GUILESS_MAIN(InvoiceNumbersTest)
#include "tst_invoice_numbers.moc"
