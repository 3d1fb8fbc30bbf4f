// The store's index of members and invoices by id and by number against a plain scan of the
// list: after rows put in, taken out and replaced where the index is told (the live feed),
// after changes it only hears of by id (a desk's own writes: appended rows, a row taken out,
// an id or a number given in place, a member moved to a new id), after changes nobody told it
// of, and over long random runs of all of them. Through the store: the feed's inserts, updates
// and deletes of invoices and members, a reload of the whole table, and the dues that read the
// invoices through the index.
#include "data/member_dues.h"
#include "data/row_index.h"
#include "data/store.h"
#include "supabase/realtime/RowStream.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

Row invoice(const QString &id, qint64 number, const QString &member = QStringLiteral("m1"))
{
    return Row(QVariantMap {
        { "id", id }, { "invoiceNo", number }, { "memberId", member }, { "price", 100 }, { "paid", 0 } });
}

RowList table(int count)
{
    RowList rows;
    for (int i = 0; i < count; ++i)
        rows.append(invoice(QStringLiteral("i%1").arg(i, 3, 10, QLatin1Char('0')), 100 + i));
    return rows;
}

qsizetype scanId(const RowList &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

qsizetype scanNumber(const RowList &list, const QString &number)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariant v = list.at(i).value(QStringLiteral("invoiceNo"));
        if (v.isValid() && !v.isNull() && v.toString() == number)
            return i;
    }
    return -1;
}

// Every id and number the list holds, and some it does not, looked up against the scan.
void compareWithScan(RowIndex &index, const RowList &list, const QStringList &alsoIds = {})
{
    QStringList ids = alsoIds;
    QStringList numbers { QStringLiteral("99999"), QStringLiteral("abc") };
    for (const Row &row : list) {
        ids << row.value(QStringLiteral("id")).toString();
        numbers << row.value(QStringLiteral("invoiceNo")).toString();
    }
    ids << QStringLiteral("nobody");
    for (const QString &id : std::as_const(ids))
        QCOMPARE(index.positionOf(list, id), scanId(list, id));
    for (const QString &number : std::as_const(numbers))
        QCOMPARE(index.positionOfNumber(list, number), scanNumber(list, number));
}

} // namespace

class RowIndexTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsWhatItIsTold_data();
    void followsWhatItIsTold();
    void followsNotices_data();
    void followsNotices();
    void keepsItsTableOverARowWrittenAgain();
    void longRunsMatchTheScan();
    void numbersReadAsText();
    void feedThroughTheStore();
    void reloadIndexedOnAWorker();
};

void RowIndexTest::followsWhatItIsTold_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("at");
    for (const char *change : { "insert", "remove", "replace", "replace with another id", "renumber" }) {
        for (const int at : { 0, 5, 9 })
            QTest::addRow("%s at %d", change, at) << QString::fromLatin1(change) << at;
    }
}

void RowIndexTest::followsWhatItIsTold()
{
    QFETCH(QString, change);
    QFETCH(int, at);
    RowIndex index(QStringLiteral("invoiceNo"));
    RowList list = table(10);
    compareWithScan(index, list);
    const Row was = list.at(at);
    index.letGo(list);
    if (change == QLatin1String("insert")) {
        list.insert(at, invoice(QStringLiteral("new"), 500));
        index.inserted(list, at);
    } else if (change == QLatin1String("remove")) {
        list.removeAt(at);
        index.removed(list, was, at);
    } else {
        Row row = was;
        if (change == QLatin1String("replace"))
            row.insert(QStringLiteral("paid"), 50);
        else if (change == QLatin1String("renumber"))
            row.insert(QStringLiteral("invoiceNo"), 777);
        else
            row.insert(QStringLiteral("id"), QStringLiteral("moved"));
        list[at] = row;
        index.replaced(list, at, was);
    }
    // Told of every change: the index answers for this very list without being made again.
    QVERIFY(index.isReady(list));
    compareWithScan(
        index, list, { QStringLiteral("new"), QStringLiteral("moved"), was.value("id").toString() });
    QVERIFY(index.isReady(list));
}

void RowIndexTest::followsNotices_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("announced");
    for (const bool announced : { true, false }) {
        for (const char *change : { "append", "append two", "remove middle", "remove two", "id in place",
                 "number in place", "move to a new id", "same table again", "new table", "write access" })
            QTest::addRow("%s%s", change, announced ? "" : ", unannounced")
                << QString::fromLatin1(change) << announced;
    }
}

void RowIndexTest::followsNotices()
{
    QFETCH(QString, change);
    QFETCH(bool, announced);
    RowIndex index(QStringLiteral("invoiceNo"));
    RowList list = table(12);
    compareWithScan(index, list);
    RowChanges changes;
    if (change == QLatin1String("append")) {
        list.append(invoice(QStringLiteral("a1"), 900));
        changes.added = { QStringLiteral("a1") };
    } else if (change == QLatin1String("append two")) {
        list.append(invoice(QStringLiteral("a1"), 900));
        list.append(invoice(QStringLiteral("a2"), 901));
        changes.added = { QStringLiteral("a2"), QStringLiteral("a1") };
    } else if (change == QLatin1String("remove middle")) {
        list.removeAt(6);
        changes.removed = { QStringLiteral("i006") };
    } else if (change == QLatin1String("remove two")) {
        list.removeAt(9);
        list.removeAt(2);
        changes.removed = { QStringLiteral("i002"), QStringLiteral("i009") };
    } else if (change == QLatin1String("id in place")) {
        Row row = list.at(4);
        row.insert(QStringLiteral("id"), QStringLiteral("stored"));
        row.insert(QStringLiteral("invoiceNo"), 950);
        list[4] = row;
        changes.removed = { QStringLiteral("i004") };
        changes.added = { QStringLiteral("stored") };
    } else if (change == QLatin1String("number in place")) {
        Row row = list.at(7);
        row.insert(QStringLiteral("invoiceNo"), 960);
        list[7] = row;
        changes.changed = { QStringLiteral("i007") };
    } else if (change == QLatin1String("move to a new id")) {
        Row row = list.takeAt(3);
        row.insert(QStringLiteral("id"), QStringLiteral("renamed"));
        list.append(row);
        changes.removed = { QStringLiteral("i003") };
        changes.added = { QStringLiteral("renamed") };
    } else if (change == QLatin1String("same table again")) {
        changes = RowChanges::everything();
    } else if (change == QLatin1String("new table")) {
        list = table(5);
        list.prepend(invoice(QStringLiteral("first"), 100));
        changes = RowChanges::everything();
    } else {
        // Storage of its own with the same rows, then a row changed in its place.
        for (Row &row : list)
            Q_UNUSED(row);
        Row row = list.at(1);
        row.insert(QStringLiteral("invoiceNo"), 970);
        list[1] = row;
        changes.changed = { QStringLiteral("i001") };
    }
    if (announced)
        index.follow(list, changes);
    compareWithScan(index, list,
        { QStringLiteral("i004"), QStringLiteral("i006"), QStringLiteral("i003"), QStringLiteral("stored") });
}

void RowIndexTest::keepsItsTableOverARowWrittenAgain()
{
    // A desk's merge that changed nothing writes a row again with the values it had, and no
    // notice names it; the next change named beside it is followed, not indexed anew (on a
    // large gym that is a whole index made on the UI thread by the next look-up).
    RowIndex index(QStringLiteral("invoiceNo"));
    RowList list = table(12);
    compareWithScan(index, list);
    QVERIFY(index.isReady(list));
    const Row again(list.at(5).toMap());
    QVERIFY(!again.isSharedWith(list.at(5)) && again == list.at(5));
    list[5] = again;
    Row paid = list.at(8);
    paid.insert(QStringLiteral("paid"), 40);
    list[8] = paid;
    index.follow(list, RowChanges::changedRow(QStringLiteral("i008")));
    QVERIFY(index.isReady(list));
    compareWithScan(index, list);
}

void RowIndexTest::longRunsMatchTheScan()
{
    // Seeded, so a failure repeats.
    QRandomGenerator random(20240611);
    RowIndex index(QStringLiteral("invoiceNo"));
    RowList list = table(40);
    int next = 0;
    for (int step = 0; step < 600; ++step) {
        const int kind = int(random.bounded(7));
        const qsizetype at = list.isEmpty() ? 0 : qsizetype(random.bounded(int(list.size())));
        const QString id = QStringLiteral("n%1").arg(next);
        // Now and then a number another row has already: the first row of it is found.
        const qint64 number = random.bounded(8) == 0 ? 100 + random.bounded(40) : 1000 + next;
        ++next;
        RowChanges changes;
        if (kind == 0) { // the feed puts one in
            index.letGo(list);
            list.insert(at, invoice(id, number));
            index.inserted(list, at);
        } else if (kind == 1 && !list.isEmpty()) { // the feed takes one out
            const Row was = list.at(at);
            index.letGo(list);
            list.removeAt(at);
            index.removed(list, was, at);
        } else if (kind == 2 && !list.isEmpty()) { // the feed replaces one
            const Row was = list.at(at);
            Row row = was;
            row.insert(QStringLiteral("invoiceNo"), number);
            index.letGo(list);
            list[at] = row;
            index.replaced(list, at, was);
        } else if (kind == 3) { // a desk appends one
            list.append(invoice(id, number));
            changes.added = { id };
        } else if (kind == 4 && !list.isEmpty()) { // a desk deletes one
            changes.removed = { list.at(at).value(QStringLiteral("id")).toString() };
            list.removeAt(at);
        } else if (kind == 5 && !list.isEmpty()) { // a desk stores one under another id and number
            changes.removed = { list.at(at).value(QStringLiteral("id")).toString() };
            Row row = list.at(at);
            row.insert(QStringLiteral("id"), id);
            row.insert(QStringLiteral("invoiceNo"), number);
            list[at] = row;
            changes.added = { id };
        } else if (!list.isEmpty()) { // nobody says so
            Row row = list.at(at);
            row.insert(QStringLiteral("invoiceNo"), number);
            list[at] = row;
        }
        if (!changes.isEmpty())
            index.follow(list, changes);
        if (step % 7 == 0)
            compareWithScan(index, list);
    }
    compareWithScan(index, list);
}

void RowIndexTest::numbersReadAsText()
{
    // A number as the rows hold it (whole, decimal, text) is found by its text.
    RowIndex index(QStringLiteral("invoiceNo"));
    RowList list { Row(QVariantMap { { "id", "a" }, { "invoiceNo", qint64(12) } }),
        Row(QVariantMap { { "id", "b" }, { "invoiceNo", 13.0 } }),
        Row(QVariantMap { { "id", "c" }, { "invoiceNo", QStringLiteral("14") } }),
        Row(QVariantMap { { "id", "d" }, { "invoiceNo", QStringLiteral("007") } }),
        Row(QVariantMap { { "id", "e" }, { "invoiceNo", 15.5 } }), Row(QVariantMap { { "id", "f" } }) };
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("12")), 0);
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("13")), 1);
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("14")), 2);
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("007")), 3);
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("7")), -1);
    QCOMPARE(index.positionOfNumber(list, QStringLiteral("15.5")), 4);
    QCOMPARE(index.positionOfNumber(list, QString()), -1);
    QCOMPARE(index.positionOf(list, QStringLiteral("f")), 5);
}

void RowIndexTest::feedThroughTheStore()
{
    AppStore store(nullptr);
    store.activeGymId = QStringLiteral("G");
    RowList invoices;
    for (int i = 0; i < 30; ++i) {
        Row row = invoice(QStringLiteral("%1").arg(1000 + i * 10), 1 + i, QStringLiteral("m%1").arg(i % 3));
        row.insert(QStringLiteral("gymId"), QStringLiteral("G"));
        invoices.append(row);
    }
    store.payments = invoices;
    store.members = { Row(QVariantMap { { "gymId", "G" }, { "id", "m0" } }),
        Row(QVariantMap { { "gymId", "G" }, { "id", "m1" } }),
        Row(QVariantMap { { "gymId", "G" }, { "id", "m2" } }) };
    store.refreshUI();
    QCOMPARE(store.cachedInvoice(QStringLiteral("1100"))->value("invoiceNo").toLongLong(), qint64(11));
    QCOMPARE(store.memberDue(QStringLiteral("m1")), qint64(1000));

    const auto deliver = [&](RowList &list, const RowList &upserted, const RowList &removed) {
        Supabase::RowDelta delta;
        delta.upserted = upserted;
        delta.removed = removed;
        const RowChanges changes = store.applyRowDelta(list, {}, delta);
        store.notify(&list == &store.payments ? StoreArea::payments : StoreArea::members, changes);
    };
    // Another desk adds an invoice between two others, deletes one, changes one, and moves one
    // to another gym; a member joins and one leaves.
    Row added = invoice(QStringLiteral("1055"), 99, QStringLiteral("m1"));
    added.insert(QStringLiteral("gymId"), QStringLiteral("G"));
    Row changed = store.payments.at(20);
    changed.insert(QStringLiteral("paid"), 40);
    Row moved = store.payments.at(3);
    moved.insert(QStringLiteral("gymId"), QStringLiteral("other"));
    deliver(store.payments, { added, changed, moved }, { store.payments.at(10) });
    deliver(store.members, { Row(QVariantMap { { "gymId", "G" }, { "id", "m3" } }) },
        { Row(QVariantMap { { "gymId", "G" }, { "id", "m0" } }) });

    for (const QString id : { "1000", "1030", "1055", "1100", "1200", "1290", "nobody" }) {
        const qsizetype at = scanId(store.payments, id);
        QCOMPARE(store.invoicePosition(id), at);
        QCOMPARE(store.cachedInvoice(id), at < 0 ? nullptr : &store.payments.at(at));
    }
    for (const QString number : { "1", "4", "11", "21", "99", "30", "31" }) {
        const qsizetype at = scanNumber(store.payments, number);
        QCOMPARE(store.cachedInvoiceByNumber(number), at < 0 ? nullptr : &store.payments.at(at));
    }
    for (const QString id : { "m0", "m1", "m2", "m3" })
        QCOMPARE(store.memberPosition(id), scanId(store.members, id));
    QCOMPARE(store.cachedInvoice(QStringLiteral("1055"))->value("invoiceNo").toLongLong(), qint64(99));
    QCOMPARE(store.cachedInvoice(QStringLiteral("1200"))->value("paid").toLongLong(), qint64(40));
    // The dues followed the feed without a new index of their own.
    QVERIFY(store.ledger().isReady());
    qint64 due = 0;
    for (const Row &row : std::as_const(store.payments)) {
        if (row.value("memberId").toString() == QLatin1String("m1"))
            due += Dues::ofInvoice(row);
    }
    QCOMPARE(store.memberDue(QStringLiteral("m1")), due);
}

void RowIndexTest::reloadIndexedOnAWorker()
{
    AppStore store(nullptr);
    RowList invoices;
    for (int i = 0; i < 5000; ++i)
        invoices.append(invoice(QStringLiteral("%1").arg(100000 + i), 1 + i));
    store.payments = invoices;
    store.refreshUI();
    QCOMPARE(store.invoicePosition(QStringLiteral("104321")), 4321);
    // A reload: the same ids come back as new rows, some gone, some new.
    RowList reloaded;
    for (int i = 0; i < 5000; i += 2)
        reloaded.append(invoice(QStringLiteral("%1").arg(100000 + i), 1 + i));
    reloaded.append(invoice(QStringLiteral("200000"), 7));
    store.payments = reloaded;
    store.refreshUI();
    QCOMPARE(store.invoicePosition(QStringLiteral("104321")), -1);
    QCOMPARE(store.invoicePosition(QStringLiteral("104322")), 2161);
    QCOMPARE(store.invoicePosition(QStringLiteral("200000")), 2500);
    QCOMPARE(store.cachedInvoiceByNumber(QStringLiteral("7")), &store.payments.at(3));
    // Replaced again and asked only once the worker's index of it was taken.
    store.payments = invoices;
    store.refreshUI();
    QTest::qWait(200);
    QCOMPARE(store.invoicePosition(QStringLiteral("104999")), 4999);
    QCOMPARE(store.invoicePosition(QStringLiteral("200000")), -1);
}

QTEST_GUILESS_MAIN(RowIndexTest)
#include "tst_row_index.moc"
