// The store's ledger of invoices by member against a plain scan of the cached invoices,
// after the changes a realtime delivery makes: rows added at either end, removed from the
// middle, changed in place (also moving to another member), and a change the ledger never
// heard of; and the members' dues it gives and announces.
#include "data/member_dues.h"
#include "data/store.h"

#include <QSignalSpy>
#include <QTest>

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

} // namespace

class MemberLedgerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsChanges_data();
    void followsChanges();
    void duesFollowTheirInvoices();
};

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

QTEST_MAIN(MemberLedgerTest)
#include "tst_member_ledger.moc"
