// The store's ledger of invoices by member against a plain scan of the cached invoices,
// after the changes a realtime delivery makes: rows added at either end, removed from the
// middle, changed in place (also moving to another member), and a change the ledger never
// heard of; and the members' dues it gives and announces. Also: long runs of announced
// changes against the scan (the order of a member's invoices included), the same table
// announced again, and a new table indexed on a worker while changes still arrive; one
// worker at a time, told to stop when a change makes its table old, whose answer is then
// never shown, the next making the index of the table as it is by then.
#include "data/member_dues.h"
#include "data/store.h"

#include <QPromise>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

Row invoice(const QString &id, const QString &member, qint64 price = 100)
{
    return Row(QVariantMap { { "id", id }, { "memberId", member }, { "price", price }, { "paid", 0 } });
}

QString memberOf(const Row &row)
{
    return row.value(QStringLiteral("memberId")).toString();
}

QStringList ids(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << row.value(QStringLiteral("id")).toString();
    return out;
}

QStringList scan(const RowList &payments, const QString &member)
{
    QStringList out;
    for (const Row &row : payments) {
        if (memberOf(row) == member)
            out << row.value(QStringLiteral("id")).toString();
    }
    return out;
}

QList<int> scanAll(const RowList &payments, const QString &id)
{
    QList<int> out;
    for (int i = 0; i < payments.size(); ++i) {
        if (payments.at(i).value(QStringLiteral("id")).toString() == id)
            out << i;
    }
    return out;
}

// The ledger's workers, held until the test runs them.
struct HeldBuilds
{
    struct Build
    {
        RowList rows;
        std::function<bool()> stopped;
        std::shared_ptr<QPromise<std::optional<MemberLedger::Index>>> answer;
    };
    QList<Build> held;
    int started = 0;

    MemberLedger::BuildRunner runner()
    {
        return [this](const RowList &rows, std::function<bool()> stopped) {
            auto answer = std::make_shared<QPromise<std::optional<MemberLedger::Index>>>();
            answer->start();
            held.append(Build { rows, std::move(stopped), answer });
            ++started;
            return answer->future();
        };
    }
    // Runs the oldest held worker as the pool would; `whole` hands in the whole index of its
    // table whatever it was told.
    void run(bool whole = false)
    {
        const Build build = held.takeFirst();
        build.answer->addResult(whole ? std::optional(MemberLedger::indexOf(build.rows))
                                      : MemberLedger::indexOf(build.rows, build.stopped));
        build.answer->finish();
    }
};

RowList table(int size, int members, qint64 price = 10)
{
    RowList rows;
    for (int i = 0; i < size; ++i)
        rows.append(invoice(QString::number(1000 + i), QString::number(i % members), price));
    return rows;
}

} // namespace

class MemberLedgerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsChanges_data();
    void followsChanges();
    void duesFollowTheirInvoices();
    void longRunsMatchTheScan_data();
    void longRunsMatchTheScan();
    void sameTableAnnouncedAgainKeepsTheIndex();
    void newTableIndexedOnAWorker_data();
    void newTableIndexedOnAWorker();
    void workerStopsPartWay();
    void oneWorkerAtATime_data();
    void oneWorkerAtATime();
    void askedWhileAWorkerRuns();
    void heldRowsWithoutTheIndex();
};

namespace {

// Every member's invoices and due against a scan of the table.
void compareWithScan(const AppStore &store, const QStringList &members)
{
    for (const QString &member : members) {
        const QStringList want = scan(store.payments, member);
        QCOMPARE(ids(store.ledger().invoicesOf(member)), want);
        RowList rows;
        for (const Row &row : store.payments) {
            if (memberOf(row) == member)
                rows.append(row);
        }
        QCOMPARE(store.memberDue(member), Dues::ofInvoices(rows));
    }
}

} // namespace

void MemberLedgerTest::followsChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("announced");
    for (const bool announced : { true, false }) {
        const char *suffix = announced ? "" : ", unannounced";
        for (const char *change :
            { "prepend", "append", "remove middle", "change in place", "move to other" })
            QTest::addRow("%s%s", change, suffix) << QString::fromLatin1(change) << announced;
    }
}

void MemberLedgerTest::followsChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, announced);
    AppStore store(nullptr);
    store.payments = { invoice("1", "a"), invoice("2", "b"), invoice("3", "a"), invoice("4", "c"),
        invoice("5", "a"), invoice("6", "b") };
    const MemberLedger &index = store.ledger();
    // Built, and every place known, before the change.
    QHash<QString, QStringList> before;
    for (const QString member : { "a", "b", "c" }) {
        before[member] = ids(index.invoicesOf(member));
        QCOMPARE(before[member], scan(store.payments, member));
    }

    RowChanges changes;
    if (change == QLatin1String("prepend")) {
        store.payments.prepend(invoice("7", "a"));
        changes = RowChanges::addedRow("7");
    } else if (change == QLatin1String("append")) {
        store.payments.append(invoice("8", "c"));
        changes = RowChanges::addedRow("8");
    } else if (change == QLatin1String("remove middle")) {
        store.payments.removeAt(2);
        changes = RowChanges::removedRow("3");
    } else if (change == QLatin1String("change in place")) {
        store.payments[4] = Row(QVariantMap { { "id", "5" }, { "memberId", "a" }, { "paid", 10 } });
        changes = RowChanges::changedRow("5");
    } else {
        store.payments[0] = invoice("1", "c");
        changes = RowChanges::changedRow("1");
    }
    if (announced)
        store.notify(StoreArea::payments, changes);

    for (const QString member : { "a", "b", "c" }) {
        const QStringList got = ids(index.invoicesOf(member));
        if (announced) {
            QCOMPARE(got, scan(store.payments, member));
        } else {
            // Unheard of, a row may still be listed under its old member, but every row listed
            // is in the table now and was or is the member's: never a neighbour that moved
            // into its place.
            for (const QString &id : got) {
                QVERIFY2(ids(store.payments).contains(id), qPrintable(id));
                QVERIFY2(
                    before[member].contains(id) || scan(store.payments, member).contains(id), qPrintable(id));
            }
        }
    }
}

void MemberLedgerTest::duesFollowTheirInvoices()
{
    AppStore store(nullptr);
    store.payments = { invoice("1", "a", 100), invoice("2", "b", 50), invoice("3", "a", 30) };
    QCOMPARE(store.memberDue("a"), qint64(130));
    QCOMPARE(store.memberDue("b"), qint64(50));
    QCOMPARE(store.memberDue("nobody"), qint64(0));

    QSignalSpy announced(&store.ledger(), &MemberLedger::duesChanged);
    // A payment on one of a's invoices moves a's due alone, and says so.
    store.payments[2]
        = Row(QVariantMap { { "id", "3" }, { "memberId", "a" }, { "price", 30 }, { "paid", 30 } });
    store.notify(StoreArea::payments, RowChanges::changedRow("3"));
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().at(0).value<QSet<QString>>(), QSet<QString>({ "a" }));
    QCOMPARE(store.memberDue("a"), qint64(100));
    // An invoice that moves to another member moves both dues.
    store.payments[1] = invoice("2", "a", 50);
    store.notify(StoreArea::payments, RowChanges::changedRow("2"));
    QCOMPARE(announced.last().at(0).value<QSet<QString>>(), QSet<QString>({ "a", "b" }));
    QCOMPARE(store.memberDue("a"), qint64(150));
    QCOMPARE(store.memberDue("b"), qint64(0));
    // A new table: every due again.
    store.payments = { invoice("9", "b", 70) };
    store.refreshUI();
    QVERIFY(announced.last().at(1).toBool());
    QCOMPARE(store.memberDue("a"), qint64(0));
    QCOMPARE(store.memberDue("b"), qint64(70));
}

void MemberLedgerTest::longRunsMatchTheScan_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<quint32>("seed");
    // Where new invoices go: the end (written here), in id order (the live feed), anywhere,
    // and many times into the same gap, which uses up the room between two ranks.
    for (const char *where : { "end", "id order", "anywhere", "same gap" }) {
        for (const quint32 seed : { 1u, 2u, 3u })
            QTest::addRow("%s, seed %u", where, seed) << QString::fromLatin1(where) << seed;
    }
}

void MemberLedgerTest::longRunsMatchTheScan()
{
    QFETCH(QString, where);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QStringList members = { "a", "b", "c", "d" };
    const auto pick = [&] { return members.at(int(random.bounded(members.size()))); };
    AppStore store(nullptr);
    int next = 100;
    for (; next < 160; ++next)
        store.payments.append(invoice(QString::number(next), pick(), 10 + next % 7));
    store.refreshUI();
    compareWithScan(store, members);

    for (int step = 0; step < 150; ++step) {
        const int size = int(store.payments.size());
        const quint32 what = size < 20 ? 0 : random.bounded(4u);
        RowChanges changes;
        if (what == 0) {
            QString id = QString::number(next++);
            int at = size;
            if (where == QLatin1String("id order")) {
                // Between two neighbours in the text order of ids: "104" < "1045" < "105".
                at = 1 + int(random.bounded(size - 1));
                id = store.payments.at(at - 1).value("id").toString() + QLatin1Char('5');
                while (!scanAll(store.payments, id).isEmpty())
                    id += QLatin1Char('5');
            } else if (where == QLatin1String("anywhere"))
                at = int(random.bounded(size + 1));
            else if (where == QLatin1String("same gap"))
                at = qMin(size, 10);
            store.payments.insert(at, invoice(id, pick(), 5 + next % 11));
            changes = RowChanges::addedRow(id);
        } else if (what == 1) {
            const int at = int(random.bounded(size));
            changes = RowChanges::removedRow(store.payments.at(at).value("id").toString());
            store.payments.removeAt(at);
        } else if (what == 2) {
            // Paid, or moved to another member, in place.
            const int at = int(random.bounded(size));
            const QString id = store.payments.at(at).value("id").toString();
            Row row = invoice(id, random.bounded(2u) ? pick() : memberOf(store.payments.at(at)), 40);
            row.insert(QStringLiteral("paid"), qint64(random.bounded(50)));
            store.payments[at] = row;
            changes = RowChanges::changedRow(id);
        } else {
            // Two at once: one gone, one new in its place.
            const int at = int(random.bounded(size));
            const QString id = QString::number(next++);
            changes.removed = { store.payments.at(at).value("id").toString() };
            changes.added = { id };
            store.payments[at] = invoice(id, pick(), 21);
        }
        store.notify(StoreArea::payments, changes);
        if (step % 10 == 0)
            compareWithScan(store, members);
    }
    compareWithScan(store, members);
}

void MemberLedgerTest::sameTableAnnouncedAgainKeepsTheIndex()
{
    AppStore store(nullptr);
    store.payments = { invoice("1", "a", 100), invoice("2", "b", 50) };
    QCOMPARE(store.memberDue("a"), qint64(100));
    QVERIFY(store.ledger().isReady());
    QSignalSpy announced(&store.ledger(), &MemberLedger::duesChanged);
    // Other lists reloaded: the invoices are the same table.
    store.refreshUI();
    QCOMPARE(announced.size(), 0);
    // A write access that changed nothing gives the list storage of its own, with the same rows.
    for (Row &row : store.payments)
        Q_UNUSED(row);
    store.refreshUI();
    QCOMPARE(announced.size(), 0);
    QVERIFY(store.ledger().isReady());
    QCOMPARE(store.memberDue("b"), qint64(50));
    // The same ids with other values are another table.
    store.payments = { invoice("1", "a", 100), invoice("2", "b", 80) };
    store.refreshUI();
    QCOMPARE(announced.size(), 1);
    QCOMPARE(store.memberDue("b"), qint64(80));
}

void MemberLedgerTest::newTableIndexedOnAWorker_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("announced change") << QStringLiteral("announced");
    QTest::newRow("unannounced change") << QStringLiteral("unannounced");
    QTest::newRow("asked first") << QStringLiteral("asked");
}

void MemberLedgerTest::newTableIndexedOnAWorker()
{
    QFETCH(QString, meanwhile);
    AppStore store(nullptr);
    RowList table;
    for (int i = 0; i < 3000; ++i)
        table.append(invoice(QString::number(1000 + i), QString::number(i % 300), 10));
    store.payments = table;
    store.refreshUI();
    if (meanwhile == QLatin1String("announced")) {
        store.payments[5] = invoice("1005", "5", 25);
        store.notify(StoreArea::payments, RowChanges::changedRow("1005"));
    } else if (meanwhile == QLatin1String("unannounced")) {
        store.payments[5] = invoice("1005", "5", 25);
    } else if (meanwhile == QLatin1String("asked")) {
        QCOMPARE(store.memberDue("7"), qint64(100));
    }
    const qint64 five = meanwhile == QLatin1String("announced") || meanwhile == QLatin1String("unannounced")
        ? 10 * 9 + 25
        : 100;
    if (meanwhile != QLatin1String("unannounced"))
        QTRY_VERIFY(store.ledger().isReady());
    QCOMPARE(store.memberDue("5"), five);
    QCOMPARE(store.memberDue("299"), qint64(100));
    QCOMPARE(store.ledger().invoicesOf("299").size(), 10);
    // After the worker, a change is followed by itself.
    QSignalSpy announced(&store.ledger(), &MemberLedger::duesChanged);
    store.payments.append(invoice("9999", "299", 1));
    store.notify(StoreArea::payments, RowChanges::addedRow("9999"));
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().at(0).value<QSet<QString>>(), QSet<QString>({ "299" }));
    QCOMPARE(store.memberDue("299"), qint64(101));
    QCOMPARE(ids(store.ledger().invoicesOf("299")).last(), QStringLiteral("9999"));
}

void MemberLedgerTest::workerStopsPartWay()
{
    const RowList rows = table(3000, 300);
    int asked = 0;
    // Told to stop at its third look: it has not gone through the table.
    QVERIFY(!MemberLedger::indexOf(rows, [&] { return ++asked == 3; }));
    QCOMPARE(asked, 3);
    // Never told: the whole index.
    const std::optional<MemberLedger::Index> whole = MemberLedger::indexOf(rows, [] { return false; });
    QVERIFY(whole);
    QCOMPARE(whole->entries.size(), 3000);
    QCOMPARE(whole->byMember.value("299").size(), 10);
}

void MemberLedgerTest::oneWorkerAtATime_data()
{
    QTest::addColumn<QString>("meanwhile");
    // Whether a stopped worker hands in the whole index of its older table anyway.
    QTest::addColumn<bool>("whole");
    for (const bool whole : { false, true }) {
        const char *suffix = whole ? ", old index handed in" : "";
        QTest::addRow("changes%s", suffix) << QStringLiteral("changes") << whole;
        QTest::addRow("new table%s", suffix) << QStringLiteral("new table") << whole;
    }
}

void MemberLedgerTest::oneWorkerAtATime()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, whole);
    AppStore store(nullptr);
    HeldBuilds builds;
    store.ledger().setBuildRunner(builds.runner());
    store.payments = table(600, 60);
    store.refreshUI();
    QCOMPARE(builds.started, 1);

    // Changes a few milliseconds apart while the worker runs: it is told to stop, and none
    // starts beside it.
    if (meanwhile == QLatin1String("changes")) {
        for (int i = 0; i < 3; ++i) {
            store.payments[i * 7] = invoice(QString::number(1000 + i * 7), "5", 40 + i);
            store.notify(StoreArea::payments, RowChanges::changedRow(QString::number(1000 + i * 7)));
        }
    } else {
        store.payments = table(400, 40, 20);
        store.refreshUI();
    }
    QCOMPARE(builds.started, 1);
    QVERIFY(builds.held.first().stopped());
    // Once it stopped, the next starts from the table as it is then.
    builds.run(whole);
    QTRY_COMPARE(builds.started, 2);
    QVERIFY(!store.ledger().isReady());
    QCOMPARE(ids(builds.held.first().rows), ids(store.payments));
    QVERIFY(builds.held.first().rows.at(0).isSharedWith(store.payments.at(0)));

    // One more change while that one runs: the same again.
    store.payments.append(invoice("9999", "5", 1));
    store.notify(StoreArea::payments, RowChanges::addedRow("9999"));
    QCOMPARE(builds.started, 2);
    builds.run(whole);
    QTRY_COMPARE(builds.started, 3);
    QVERIFY(!store.ledger().isReady());
    // The last worker's index is taken, with every change in it.
    builds.run();
    QTRY_VERIFY(store.ledger().isReady());
    QCOMPARE(builds.started, 3);
    QStringList members;
    for (int i = 0; i < 60; ++i)
        members << QString::number(i);
    compareWithScan(store, members);
}

void MemberLedgerTest::askedWhileAWorkerRuns()
{
    AppStore store(nullptr);
    HeldBuilds builds;
    store.ledger().setBuildRunner(builds.runner());
    store.payments = table(600, 60);
    store.refreshUI();
    QCOMPARE(builds.started, 1);
    // Asked before the worker is done: made on the spot, and the worker told to stop.
    QCOMPARE(store.memberDue("5"), qint64(100));
    QVERIFY(builds.held.first().stopped());
    store.payments[5] = invoice("1005", "5", 25);
    store.notify(StoreArea::payments, RowChanges::changedRow("1005"));
    // Its answer, whole but of the table before the change, is dropped.
    builds.run(true);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(store.memberDue("5"), qint64(115));
    QCOMPARE(builds.started, 1);
    // A new table after it: one worker again.
    store.payments = table(300, 30, 30);
    store.refreshUI();
    QCOMPARE(builds.started, 2);
    builds.run();
    QTRY_VERIFY(store.ledger().isReady());
    QCOMPARE(store.memberDue("5"), qint64(300));
}

void MemberLedgerTest::heldRowsWithoutTheIndex()
{
    AppStore store(nullptr);
    HeldBuilds builds;
    store.ledger().setBuildRunner(builds.runner());
    RowList rows = table(600, 60);
    // Rows filed under a member by another key, one whose memberId is null, one of nobody.
    rows.append(Row(QVariantMap { { "id", "x1" }, { "member", "5" }, { "price", 7 } }));
    rows.append(Row(QVariantMap { { "id", "x2" }, { "memberId", QVariant::fromValue(nullptr) },
        { "member_id", "5" }, { "price", 8 } }));
    rows.append(Row(QVariantMap { { "id", "x3" }, { "price", 9 } }));
    store.payments = rows;
    store.refreshUI();
    QCOMPARE(builds.started, 1);
    // While the worker makes the index, the member's rows are picked out of the table and the
    // index is not made on the spot (the worker is not told to stop).
    for (const QString member : { "5", "59", "nobody", "" }) {
        QStringList want = member.isEmpty() ? QStringList() : scan(store.payments, member);
        if (member == QLatin1String("5"))
            want << "x1"
                 << "x2";
        QCOMPARE(ids(store.ledger().heldInvoicesOf(member)), want);
    }
    QVERIFY(!store.ledger().isReady());
    QVERIFY(!builds.held.first().stopped());
    // Once it is ready, the same rows from it.
    builds.run();
    QTRY_VERIFY(store.ledger().isReady());
    for (const QString member : { "5", "59", "nobody", "" })
        QCOMPARE(ids(store.ledger().heldInvoicesOf(member)), ids(store.ledger().invoicesOf(member)));
    QCOMPARE(ids(store.ledger().heldInvoicesOf("5")).mid(10), QStringList({ "x1", "x2" }));
}

QTEST_MAIN(MemberLedgerTest)
#include "tst_member_ledger.moc"
