// The report lists and sorted views computed from the cached rows on a pinned date.
#include "data/store.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

// The store's own clock is fixed to this moment in init, and the row dates are offsets from it, so
// "active" and "expired" do not depend on the day the tests run.
const QDateTime kNow(QDate(2025, 6, 15), QTime(10, 0));

// Negative days lie in the past: at(-3) is 12 June 2025, 10:00.
QString at(int days)
{
    return Rows::isoLocal(kNow.addDays(days));
}

// Joins the ids in list order, so one string comparison checks both which rows came back and how
// they are sorted.
QString ids(const RowList &rows)
{
    QStringList out;
    for (const Row &r : rows)
        out << Rows::text(r.value("id"));
    return out.join(',');
}

} // namespace

// Fills a store's caches by hand, with no client behind it, and asks it for report lists, sorted
// views and member look-ups. Qt Test runs init and cleanup around each case and each data row, so
// a test may change the cached rows freely.
class ReportsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void reportLists_data();
    void reportLists();
    void newestFirst();
    void blockedMembers();
    void membersFoundByKeyFollowChanges();

private:
    std::unique_ptr<AppStore> m_store;
};

void ReportsTest::init()
{
    // Pinned before the store is built, so a clock reading made during construction already gets
    // the fixed time.
    Clock::setFixed(kNow);
    m_store = std::make_unique<AppStore>(nullptr);
    // The rows differ on purpose in their keys and values: member 2 has `batchName` with blanks
    // and small letters where the others have `batch`, and member 5 is blocked yet still belongs
    // in the expired list.
    m_store->members = {
        { { "id", "1" }, { "batch", "Morning" }, { "endDate", at(10) } },
        { { "id", "2" }, { "batchName", " morning " }, { "endDate", at(-1) } },
        { { "id", "3" }, { "batch", "Evening" }, { "vip", true } }, // VIP without an end date
        { { "id", "4" }, { "batch", "Evening" } }, // no end date at all
        { { "id", "5" }, { "batch", "Evening" }, { "endDate", at(-3) }, { "blocked", true } },
    };
    // Totals come as decimals, whole numbers and text, and the time stands under `time`, `date` or
    // `createdAt`. Invoice c has two of them, today under `time` and nine days ago under `date`;
    // the expected orders put it first, so `time` wins.
    m_store->payments = {
        { { "id", "a" }, { "memberId", "1" }, { "total", 1180.0 }, { "paid", qint64(0) },
            { "date", at(-2) } },
        { { "id", "b" }, { "memberId", "2" }, { "total", qint64(1000) }, { "paid", qint64(1000) },
            { "date", at(-1) } },
        { { "id", "c" }, { "memberId", "1" }, { "total", "700" }, { "paid", 0.5 }, { "time", at(0) },
            { "date", at(-9) } },
        { { "id", "d" }, { "memberId", "3" }, { "total", qint64(500) }, { "paid", qint64(0) },
            { "date", at(0) } }, // VIP
        { { "id", "e" }, { "memberId", "99" }, { "total", qint64(300) },
            { "paid", qint64(0) } }, // gone, no date
        { { "id", "f" }, { "memberId", "99" }, { "batch", "Evening" }, { "total", qint64(300) },
            { "paid", qint64(300) }, { "createdAt", at(-5) } },
        { { "id", "g" }, { "member", "4" }, { "total", qint64(200) }, { "paid", qint64(0) },
            { "date", at(-4) } },
    };
}

void ReportsTest::cleanup()
{
    m_store.reset();
    Clock::reset();
}

void ReportsTest::reportLists_data()
{
    QTest::addColumn<QString>("list");
    // An invalid variant means that no batch is passed at all, which differs from passing a blank
    // one.
    QTest::addColumn<QVariant>("batch");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");

    const QVariant none;
    QTest::newRow("all members") << "members" << none << "total"
                                 << "1,2,3,4,5";
    QTest::newRow("batch in other case, with blanks") << "members" << QVariant(" MORNING ") << "total"
                                                      << "1,2";
    QTest::newRow("blank batch is no filter") << "members" << QVariant("  ") << "total"
                                              << "1,2,3,4,5";
    // Member 4 has neither an end date nor VIP, so it is in neither the active nor the expired
    // list.
    QTest::newRow("active: VIP and later end dates") << "members" << none << "active"
                                                     << "1,3";
    QTest::newRow("expired: never VIP, never without a date") << "members" << none << "expired"
                                                              << "2,5";
    QTest::newRow("expired of a batch") << "members" << QVariant("evening") << "expired"
                                        << "5";

    // Invoice d drops out because its member 3 is VIP. Invoices e and f stay although member 99 is
    // not cached, and e, without a date, goes last.
    QTest::newRow("invoices newest first, VIP left out") << "payments" << none << "total"
                                                         << "c,b,a,g,f,e";
    // Here c owes 700 against 0.5 paid, while b (1000 of 1000) and f (300 of 300) are settled and
    // drop out.
    QTest::newRow("due: paid below a decimal total") << "payments" << none << "due"
                                                     << "c,a,g,e";
    QTest::newRow("collected: anything above 0") << "payments" << none << "collected"
                                                 << "c,b,f";
    // Invoice g gets Evening from member 4; f has no cached member and uses its own batch.
    QTest::newRow("batch from the member, or the invoice's own")
        << "payments" << QVariant("Evening") << "total"
        << "g,f";
    QTest::newRow("batch of a member by the key `member`") << "payments" << QVariant("evening") << "due"
                                                           << "g";
}

void ReportsTest::reportLists()
{
    QFETCH(QString, list);
    QFETCH(QVariant, batch);
    QFETCH(QString, status);
    QFETCH(QString, expected);

    const std::optional<QString> b = batch.isValid() ? std::optional(batch.toString()) : std::nullopt;
    // A copy taken before the call, to compare with the cache afterwards.
    const RowList before = m_store->payments;
    const RowList rows
        = list == "members" ? m_store->membersForReport(b, status) : m_store->paymentsForReport(b, status);
    QCOMPARE(ids(rows), expected);
    QCOMPARE(m_store->payments, before); // the cache is never reordered
}

void ReportsTest::newestFirst()
{
    // Invoices c and d share the same moment and keep their cached order; d appears here because
    // this view does not leave VIP out.
    QCOMPARE(ids(m_store->allPaymentsSorted()), QStringLiteral("c,d,b,a,g,f,e"));
    // A missing date and an unreadable one both sort last, in cached order, and the date-only
    // "2025-06-14" falls between today and three days ago.
    m_store->enquiries = { { { "id", "old" }, { "createdAt", at(-3) } }, { { "id", "none" } },
        { { "id", "new" }, { "createdAt", at(0) } }, { { "id", "bad" }, { "createdAt", "soon" } },
        { { "id", "mid" }, { "createdAt", "2025-06-14" } } };
    QCOMPARE(ids(m_store->allEnquiries()), QStringLiteral("new,mid,old,none,bad"));
    QCOMPARE(ids(m_store->enquiries), QStringLiteral("old,none,new,bad,mid"));
}

void ReportsTest::blockedMembers()
{
    QVERIFY(m_store->isMemberBlocked("5"));
    QVERIFY(!m_store->isMemberBlocked("1"));
    // An id that no member has counts as not blocked.
    QVERIFY(!m_store->isMemberBlocked("404"));
}

// The look-up of a member by key (behind the blocked test, member names and the receipt)
// follows every change of the cached members, announced or not.
void ReportsTest::membersFoundByKeyFollowChanges()
{
    m_store->members.append(Row { { "id", "1" }, { "name", "Second row of 1" } });
    QCOMPARE(
        m_store->cachedMember("1")->value("batch").toString(), QStringLiteral("Morning")); // the first row
    QCOMPARE(m_store->resolveMemberName(QVariant(QStringLiteral("1"))), QStringLiteral("Member")); // no name
    // Writing through the list changes the row without a notify, so a look-up that relied on
    // notifications would still answer with the old name.
    m_store->members[0].insert("name", "Ravi"); // in place, not announced
    m_store->members[0].insert("blocked", true);
    QCOMPARE(m_store->resolveMemberName(QVariant(QStringLiteral("1"))), QStringLiteral("Ravi"));
    QVERIFY(m_store->isMemberBlocked("1"));
    m_store->members.removeFirst(); // the second row of the id is the one now
    QCOMPARE(m_store->resolveMemberName(QVariant(QStringLiteral("1"))), QStringLiteral("Second row of 1"));
    // The blocked mark went away with the first row; the remaining row of id 1 has none.
    QVERIFY(!m_store->isMemberBlocked("1"));
    m_store->members = { Row { { "id", "9" }, { "name", "Only" } } }; // replaced
    m_store->notify(StoreArea::members);
    QVERIFY(!m_store->cachedMember("1"));
    // The name is also found from a map that carries the id under `memberId`, not only from a
    // plain id.
    QCOMPARE(
        m_store->resolveMemberName(QVariant(QVariantMap { { "memberId", "9" } })), QStringLiteral("Only"));
    m_store->members.clear();
    QVERIFY(!m_store->cachedMember("9"));
}

QTEST_GUILESS_MAIN(ReportsTest)
#include "tst_reports.moc"
