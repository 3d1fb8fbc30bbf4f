// Today's invoices as the index keeps them, against a plain scan of the cached invoices, after
// the changes the store announces: a new invoice of today, an old one paid today, one moved
// off today, one removed, the whole table replaced; on a small table (searched at once) and
// on a large one (searched off the UI thread), also while that search is still running.
#include "data/store.h"
#include "data/today_invoices.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QDateTime kNow(QDate(2025, 6, 15), QTime(10, 0));

Row invoice(const QString &id, const QString &date, const QVariantMap &extra = {})
{
    QVariantMap row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("memberId"), QString(QStringLiteral("m") + id));
    row.insert(QStringLiteral("type"), QStringLiteral("Renewal"));
    row.insert(QStringLiteral("date"), date);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return Row(row);
}

// `count` old invoices, every 50th of them dated today.
RowList table(int count)
{
    const QString today = Rows::isoLocal(kNow.addSecs(-3600));
    RowList rows;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("i%1").arg(i, 6, 10, QLatin1Char('0'));
        rows.append(invoice(
            id, i % 50 == 0 ? today : QStringLiteral("2024-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))));
    }
    return rows;
}

QStringList ids(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out << Rows::text(row.value(QStringLiteral("id")));
    out.sort();
    return out;
}

} // namespace

class TodayInvoicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Clock::setFixed(kNow); }
    void cleanup() { Clock::reset(); }
    void followsChanges_data();
    void followsChanges();
    void todaysSets_data();
    void todaysSets();
};

void TodayInvoicesTest::followsChanges_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("whileSearching");
    const int large = int(TodayInvoices::kSearchInPlaceLimit) + 500;
    for (const char *change : { "new today", "paid today", "moved off today", "removed", "replaced" }) {
        QTest::addRow("small, %s", change) << 120 << QString::fromLatin1(change) << false;
        QTest::addRow("large, %s", change) << large << QString::fromLatin1(change) << false;
        QTest::addRow("large, %s while searching", change) << large << QString::fromLatin1(change) << true;
    }
}

void TodayInvoicesTest::followsChanges()
{
    QFETCH(int, size);
    QFETCH(QString, change);
    QFETCH(bool, whileSearching);
    AppStore store(nullptr);
    store.payments = table(size);
    TodayInvoices index(store);
    const QString today = Rows::isoLocal(kNow.addSecs(-60));

    if (!whileSearching) {
        QTRY_VERIFY(index.rows().has_value());
        QCOMPARE(ids(*index.rows()), ids(TodayInvoices::ofDay(store.payments, kNow.date())));
    } else {
        // Starts the search; the change below arrives while it runs (unless a busy machine let
        // it end already, which makes this the case above).
        (void)index.rows();
    }

    QSignalSpy changed(&index, &TodayInvoices::changed);
    RowChanges changes;
    if (change == QLatin1String("new today")) {
        store.payments.append(invoice(QStringLiteral("new"), today));
        changes = RowChanges::addedRow(QStringLiteral("new"));
    } else if (change == QLatin1String("paid today")) {
        // An old invoice in the middle of the table.
        const int at = size / 2 + 1;
        store.payments[at] = invoice(Rows::text(store.payments.at(at).value("id")),
            QStringLiteral("2024-03-02"), { { "updatedAt", today } });
        changes = RowChanges::changedRow(Rows::text(store.payments.at(at).value("id")));
    } else if (change == QLatin1String("moved off today")) {
        store.payments[0] = invoice(QStringLiteral("i000000"), QStringLiteral("2024-03-02"));
        changes = RowChanges::changedRow(QStringLiteral("i000000"));
    } else if (change == QLatin1String("removed")) {
        store.payments.removeAt(50);
        changes = RowChanges::removedRow(QStringLiteral("i000050"));
    } else {
        store.payments = table(size / 2);
        store.payments.append(invoice(QStringLiteral("fresh"), today));
        changes = RowChanges::everything();
    }
    store.notify(StoreArea::payments, changes);

    QTRY_VERIFY(index.rows().has_value());
    QVERIFY(changed.count() >= 1);
    QCOMPARE(ids(*index.rows()), ids(TodayInvoices::ofDay(store.payments, kNow.date())));

    // A new day looks again.
    Clock::setFixed(kNow.addDays(1));
    QTRY_VERIFY(index.rows().has_value());
    QVERIFY(index.rows()->isEmpty());
}

void TodayInvoicesTest::todaysSets_data()
{
    // Which of today's sets an invoice names its member in (the same rule behind every
    // figure and list of today): a renewal made today is today's renewal and an admission made
    // today (or of a member who joined today) today's admission, even when paid again the
    // same day; any other invoice paid (updated) today is a due paid.
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<QString>("set"); // "admissions", "renewals", "duePaid" or "" (none)
    const QString morning = Rows::isoLocal(QDateTime(kNow.date(), QTime(0, 0)));
    const QString evening = Rows::isoLocal(QDateTime(kNow.date(), QTime(23, 59, 59)));
    const QString yesterday = Rows::isoLocal(QDateTime(kNow.date().addDays(-1), QTime(23, 59, 59)));
    const QString tomorrow = Rows::isoLocal(QDateTime(kNow.date().addDays(1), QTime(0, 0)));
    QTest::newRow("admitted and paid at once") << QVariantMap { { "type", "Admission" }, { "date", morning },
        { "updatedAt", morning } } << "admissions";
    QTest::newRow("admitted today, the rest paid tonight") << QVariantMap { { "type", "Due" },
        { "oldType", "Admission" }, { "date", morning }, { "updatedAt", evening }, { "paidAt", evening } }
                                                           << "admissions";
    // Of a member who joined before: no admission, and taken as money paid today.
    QTest::newRow("extra session bought and paid today")
        << QVariantMap { { "type", "extra" }, { "date", evening }, { "updatedAt", evening } } << "duePaid";
    QTest::newRow("extra session of a member who joined today") << QVariantMap { { "type", "extra" },
        { "date", morning }, { "members", QVariantMap { { "createdAt", morning } } } }
                                                                << "";
    QTest::newRow("extra session's due paid today") << QVariantMap { { "type", "Due" },
        { "oldType", "extra" }, { "date", morning }, { "updatedAt", evening } }
                                                    << "duePaid";
    // Dated today, as the backend counts today's admissions, though he joined before.
    QTest::newRow("admission dated today, member who joined earlier")
        << QVariantMap { { "type", "Admission" }, { "date", morning },
               { "members", QVariantMap { { "createdAt", yesterday } } } }
        << "admissions";
    QTest::newRow("renewed today") << QVariantMap { { "type", "Renewal" }, { "date", evening } }
                                   << "renewals";
    QTest::newRow("renewed today, paid again today") << QVariantMap { { "type", "Due" },
        { "oldType", "Renewal" }, { "date", morning }, { "updatedAt", evening } }
                                                     << "renewals";
    QTest::newRow("renewed yesterday, paid today") << QVariantMap { { "type", "Due" },
        { "oldType", "Renewal" }, { "date", yesterday }, { "updatedAt", morning } }
                                                   << "duePaid";
    QTest::newRow("admitted yesterday 23:59, paid today") << QVariantMap { { "type", "Due" },
        { "oldType", "Admission" }, { "date", yesterday }, { "updatedAt", morning } }
                                                          << "duePaid";
    QTest::newRow("paid today, known by paidAt")
        << QVariantMap { { "type", "Due" }, { "time", yesterday }, { "paidAt", evening } } << "duePaid";
    QTest::newRow("dated by createdAt")
        << QVariantMap { { "type", "Renewal" }, { "createdAt", morning } } << "renewals";
    QTest::newRow("a backdated admission of a member who joined today")
        << QVariantMap { { "type", "Admission" }, { "date", yesterday },
               { "members", QVariantMap { { "createdAt", morning } } } }
        << "admissions";
    QTest::newRow("paid today, member who joined earlier")
        << QVariantMap { { "type", "Admission" }, { "date", yesterday }, { "updatedAt", morning },
               { "members", QVariantList { QVariantMap { { "createdAt", yesterday } } } } }
        << "duePaid";
    QTest::newRow("made yesterday, untouched")
        << QVariantMap { { "type", "Admission" }, { "date", yesterday }, { "updatedAt", yesterday } } << "";
    QTest::newRow("dated tomorrow") << QVariantMap { { "type", "Admission" }, { "date", tomorrow } } << "";
}

void TodayInvoicesTest::todaysSets()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(QString, set);
    QVariantMap row = invoice;
    row.insert(QStringLiteral("memberId"), QStringLiteral("m1"));
    // A second invoice of the same member in the same set names him once.
    const TodaySets::Sets sets = TodaySets::of({ Row(row), Row(row) }, kNow.date());
    const QStringList expected = set.isEmpty() ? QStringList() : QStringList { QStringLiteral("m1") };
    QCOMPARE(sets.admissions, set == QLatin1String("admissions") ? expected : QStringList());
    QCOMPARE(sets.renewals, set == QLatin1String("renewals") ? expected : QStringList());
    QCOMPARE(sets.duePaid, set == QLatin1String("duePaid") ? expected : QStringList());
}

QTEST_MAIN(TodayInvoicesTest)
#include "tst_today_invoices.moc"
