// The gym report file: a fixture gym's export written to disk and read back with Python's
// csv module, so the quoting, the number and date texts and the sections are checked the
// way a spreadsheet reads them, not by the code that wrote them.
#include "data/store.h"
#include "services/ReportExport.h"
#include "system/AppError.h"
#include "system/Clock.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDateTime kNow(QDate(2025, 3, 14), QTime(9, 15, 2));

// Rows of the file as Python's csv reader sees them; empty (and the test skipped by the
// caller) without Python.
QList<QStringList> readBack(const QString &path, QString *error)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *error = QStringLiteral("python3 not found");
        return {};
    }
    // One field per line, with its line breaks escaped; "\x1e" ends a row.
    const QString script
        = QStringLiteral("import csv,sys\n"
                         "raw=open(sys.argv[1],'rb').read()\n"
                         "assert not raw.startswith(b'\\xef\\xbb\\xbf'), 'byte-order mark'\n"
                         "assert raw.endswith(b'\\n'), 'no final line feed'\n"
                         "for row in csv.reader(open(sys.argv[1],newline='',encoding='utf-8')):\n"
                         "    for f in row: print(f.encode('unicode_escape').decode('ascii'))\n"
                         "    print('\\x1e')\n");
    QProcess p;
    p.start(python, { QStringLiteral("-c"), script, path });
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    QList<QStringList> rows;
    QStringList row;
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    lines.removeLast(); // after the last line feed
    for (const QString &line : std::as_const(lines)) {
        if (line == QStringLiteral("\x1e")) {
            rows.append(row);
            row.clear();
            continue;
        }
        // The fixture holds no backslashes, so the escapes read back one by one.
        QString field = line;
        field.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        field.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
        row.append(field);
    }
    return rows;
}

const QStringList kCollectionsHeader { "Invoice", "Member ID", "Name", "Plan", "Total", "Paid", "Due",
    "Payment Mode", "Last Payment", "Batch" };
const QStringList kMembersHeader { "ID", "Name", "Phone", "Plan", "Start", "End", "VIP", "Batch" };

} // namespace

class ReportExportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void bothSectionsReadBack();
    void sectionsAndFailures_data();
    void sectionsAndFailures();
    void fileNameAndFolder();
    void unwritableFolderFails();

private:
    QString write(const report_export::ReportRequest &request);
    std::unique_ptr<AppStore> m_store;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ReportExportTest::init()
{
    Clock::setFixed(kNow);
    m_dir = std::make_unique<QTemporaryDir>();
    m_store = std::make_unique<AppStore>(nullptr);
    m_store->members = {
        { { "id", "1" }, { "name", "Kumar, Ravi" }, { "phone", "9876543210" }, { "plan", "Gold" },
            { "startDate", "2025-01-05" }, { "endDate", "2025-04-05T18:30:00.000" }, { "batch", "Morning" } },
        { { "id", "2" }, { "name", "Asha \"Ace\" Rao" }, { "phone", "9000000002" }, { "plan", "Silver" },
            { "endDate", "2025-02-01T00:00:00.000" }, { "batch", "Evening" } },
        { { "id", "3" }, { "name", "Line\nBreak" }, { "phone", "9000000003" }, { "plan", "Gold" },
            { "startDate", "2025-03-01T06:07:08.009" }, { "endDate", "2025-03-31T00:00:00.000" },
            { "batch", "Morning" } },
        { { "id", "4" }, { "name", "Plain" }, { "phone", "9000000004" }, { "plan", "Silver" },
            { "vip", true }, { "batch", "Morning" } },
    };
    m_store->payments = {
        { { "id", "a" }, { "invoiceNo", qint64(7) }, { "memberId", "1" }, { "memberName", "Kumar, Ravi" },
            { "plan", "Gold" }, { "total", qint64(1180) }, { "paid", qint64(1500) }, { "paymentMode", "UPI" },
            { "date", "2025-03-10T10:00:00.000" }, { "batch", "Morning" } },
        { { "id", "b" }, { "invoiceNo", qint64(8) }, { "memberId", "2" },
            { "memberName", "Asha \"Ace\" Rao" }, { "plan", "Silver" }, { "total", 1180.0 },
            { "paid", qint64(500) }, { "paymentMode", "Cash" }, { "time", "2025-03-12T08:00:00Z" },
            { "date", "2025-03-01T00:00:00.000" } },
        { { "id", "c" }, { "invoiceNo", qint64(9) }, { "memberId", "3" }, { "plan", "Gold" },
            { "total", "999.5" }, { "date", "not a date" } },
    };
}

void ReportExportTest::cleanup()
{
    m_store.reset();
    m_dir.reset();
    Clock::reset();
}

QString ReportExportTest::write(const report_export::ReportRequest &request)
{
    const QString text = report_export::rowsToCsv(report_export::buildReport(*m_store, request));
    return report_export::writeReport(m_dir->path(), report_export::makeFileName(Clock::now()), text);
}

void ReportExportTest::bothSectionsReadBack()
{
    report_export::ReportRequest request;
    request.collections = true;
    request.members = true;
    const QString path = write(request);
    QString error;
    const QList<QStringList> rows = readBack(path, &error);
    if (rows.isEmpty() && error.contains(QLatin1String("not found")))
        QSKIP("python3 is not installed");
    QVERIFY2(!rows.isEmpty(), qPrintable(error));

    // Newest invoice first (the store's order); the members section follows at once.
    const QList<QStringList> expected {
        kCollectionsHeader,
        { "000008", "2", "Asha \"Ace\" Rao", "Silver", "1180.0", "500", "680", "Cash",
            "2025-03-12T08:00:00.000", "" },
        { "000007", "1", "Kumar, Ravi", "Gold", "1180", "1500", "-320", "UPI", "2025-03-10T10:00:00.000",
            "Morning" },
        { "000009", "3", "Line\nBreak", "Gold", "999.5", "0", "1000", "", "", "" },
        kMembersHeader,
        { "1", "Kumar, Ravi", "9876543210", "Gold", "2025-01-05T00:00:00.000", "2025-04-05T18:30:00.000",
            "No", "Morning" },
        { "2", "Asha \"Ace\" Rao", "9000000002", "Silver", "", "2025-02-01T00:00:00.000", "No", "Evening" },
        { "3", "Line\nBreak", "9000000003", "Gold", "2025-03-01T06:07:08.009", "2025-03-31T00:00:00.000",
            "No", "Morning" },
        { "4", "Plain", "9000000004", "Silver", "", "", "Yes", "Morning" },
    };
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.at(i), expected.at(i));

    // Only fields that need it are quoted.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QStringLiteral("\"Kumar, Ravi\"")));
    QVERIFY(text.contains(QStringLiteral("\"Asha \"\"Ace\"\" Rao\"")));
    QVERIFY(text.contains(QStringLiteral(",Gold,1180,1500,-320,UPI,")));
    QVERIFY(text.contains(QStringLiteral("\n4,Plain,9000000004,")));
}

void ReportExportTest::sectionsAndFailures_data()
{
    QTest::addColumn<bool>("collections");
    QTest::addColumn<bool>("members");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("memberFilter");
    QTest::addColumn<QStringList>("firstFields"); // the first field of each row; empty: it fails

    QTest::newRow("members alone, plan Gold") << false << true << ""
                                              << "Gold"
                                              << "total" << QStringList { "ID", "1", "3" };
    QTest::newRow("invoices match, members do not: their header alone")
        << true << true << "evening"
        << ""
        << "active" << QStringList { "Invoice", "000008", "ID" };
    QTest::newRow("no invoice matches the plan") << true << false << ""
                                                 << "Platinum"
                                                 << "total" << QStringList {};
    QTest::newRow("plan compared exactly") << true << true << ""
                                           << "gold"
                                           << "total" << QStringList {};
}

void ReportExportTest::sectionsAndFailures()
{
    QFETCH(bool, collections);
    QFETCH(bool, members);
    QFETCH(QString, batch);
    QFETCH(QString, plan);
    QFETCH(QString, memberFilter);
    QFETCH(QStringList, firstFields);
    report_export::ReportRequest request;
    request.collections = collections;
    request.members = members;
    if (!batch.isEmpty())
        request.batch = batch;
    if (!plan.isEmpty())
        request.plan = plan;
    request.memberFilter = memberFilter;
    if (firstFields.isEmpty()) {
        try {
            (void)report_export::buildReport(*m_store, request);
            QFAIL("the export should fail");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("No matching records found."));
        }
        QVERIFY(QDir(m_dir->path()).isEmpty());
        return;
    }
    QStringList firsts;
    for (const QStringList &row : report_export::buildReport(*m_store, request))
        firsts.append(row.value(0));
    QCOMPARE(firsts, firstFields);
}

void ReportExportTest::fileNameAndFolder()
{
    QCOMPARE(report_export::makeFileName(kNow), QStringLiteral("gym_report_20250314_091502.csv"));
    QVERIFY(report_export::defaultSaveDirectory().endsWith(QStringLiteral("/Gym Reports")));
    // The folder is made with its parents; a file of the same name is replaced.
    const QString folder = m_dir->filePath(QStringLiteral("Download/Gym Reports"));
    report_export::ensureFolder(folder);
    report_export::writeReport(folder, QStringLiteral("r.csv"), QStringLiteral("a,b\n1,2\n"));
    const QString path = report_export::writeReport(folder, QStringLiteral("r.csv"), QStringLiteral("x\n"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("x\n"));
}

void ReportExportTest::unwritableFolderFails()
{
    // A plain file stands where the folder should be.
    const QString blocker = m_dir->filePath(QStringLiteral("Download"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY_THROWS_EXCEPTION(AppError, report_export::ensureFolder(blocker + QStringLiteral("/Gym Reports")));
    QVERIFY_THROWS_EXCEPTION(
        AppError, report_export::writeReport(blocker + QStringLiteral("/x"), "r.csv", "a\n"));
}

QTEST_GUILESS_MAIN(ReportExportTest)
#include "tst_report_export.moc"
