// The gym report file: a fixture gym's export written to disk and read back with Python's
// csv module, so the quoting, the number and date texts and the sections are checked the
// way a spreadsheet reads them, not by the code that wrote them.
#include "data/store.h"
#include "json/Json.h"
#include "services/ReportExport.h"
#include "system/AppError.h"
#include "system/Clock.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <ctime>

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
        field.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        row.append(field);
    }
    return rows;
}

const QStringList kCollectionsHeader { "Invoice", "Member ID", "Name", "Plan", "Total", "Paid", "Due",
    "Payment Mode", "Last Payment", "Batch" };
const QStringList kMembersHeader { "ID", "Name", "Phone", "Plan", "Start", "End", "VIP", "Batch" };

// A gym whose rows carry every form of value the report reads: dates as local texts with and
// without seconds and fractions, with "Z" and offsets, across a daylight-saving change and a
// year boundary, date-times and dates as values, texts that are no dates; numbers as whole
// numbers, decimals and texts; invoice numbers short, long and as text; member names on the
// invoice or only on the member; batches on the invoice or only on its member.
struct Fixture
{
    RowList members;
    RowList payments;
};

Fixture mixedGym()
{
    const QList<QVariant> dates {
        QStringLiteral("2024-03-31T01:59:59.999"),
        QStringLiteral("2024-03-31T02:30:00"), // a local time the spring change skips in Europe
        QStringLiteral("2024-03-31T03:00:00.000"),
        QStringLiteral("2024-10-27T02:30:00"), // a local time the autumn change repeats
        QStringLiteral("2024-10-27T01:59:59"),
        QStringLiteral("2024-10-27T03:00"),
        QStringLiteral("2024-03-10T02:30:00"), // the spring change in America
        QStringLiteral("2024-11-03T01:30:00.250"),
        QStringLiteral("2024-12-31T23:59:59.999"),
        QStringLiteral("2025-01-01T00:00:00"),
        QStringLiteral("2024-12-31T23:30:00-01:00"),
        QStringLiteral("2025-01-01T00:30:00+05:30"),
        QStringLiteral("2025-01-01T04:00:00+0530"),
        QStringLiteral("2025-01-01T04:00:00+05"),
        QStringLiteral("2025-02-03t04:05:06z"),
        QStringLiteral("2025-02-03 04:05:06,5"),
        QStringLiteral("2025-02-03T04:05:06.123456789"),
        QStringLiteral("  2025-02-03T04:05  "),
        QStringLiteral("2025-02-03"),
        QStringLiteral("2025-02-30"),
        QStringLiteral("2025-13-01T00:00:00"),
        QStringLiteral("2025-02-03T24:00:00"),
        QStringLiteral("2025-02-03T10:60:00"),
        QStringLiteral("2025-02-03T10:00:00."),
        QStringLiteral("20250203"),
        QStringLiteral("not a date"),
        QString(),
        QVariant(QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6), Qt::UTC)),
        QVariant(QDateTime(QDate(2025, 2, 3), QTime(7, 8, 9), Qt::LocalTime)),
        QVariant(QDate(2025, 2, 4)),
        Json::nullValue(),
        QVariant(qint64(1738555506)),
        QStringLiteral("2025-02-03T04:05:06.000"), // the same moment as another row: order kept
        QStringLiteral("2025-02-03T04:05:06"),
    };
    const QList<QVariant> numbers { qint64(1180), 1180.0, 999.5, QStringLiteral("750"),
        QStringLiteral("12.25"), QVariant(), Json::nullValue(), qint64(0), -40.0, true,
        QStringLiteral("n/a") };
    const QList<QVariant> numbersPaid { qint64(1180), qint64(500), 0.0, 1500.0, QStringLiteral("100"),
        QVariant(), qint64(-20), 999.5 };
    const QList<QVariant> invoiceNumbers { qint64(7), qint64(123456), qint64(1234567), QStringLiteral("42"),
        QStringLiteral("INV-9"), QStringLiteral(" 12 "), QVariant(), Json::nullValue(), 17.0 };
    const QStringList batches { "Morning", " morning ", "Evening", "", "EVENING" };
    const QStringList plans { "Gold", "Silver", "gold", "Gold Plus" };
    const QStringList names { "Ravi Kumar", "Kumar, Ravi", "Asha \"Ace\" Rao", "Line\nBreak", "देवनागरी नाम",
        "  ", "", "Tab\tName", "Ünïcödé" };

    Fixture gym;
    for (int i = 0; i < 48; ++i) {
        Row m;
        // Ids as texts and as numbers; one id twice (the first row of it counts).
        m.insert("id",
            i == 47 ? QVariant(QStringLiteral("5"))
                    : (i % 5 == 0 ? QVariant(qint64(i)) : QVariant(QString::number(i))));
        if (i % 11 != 3)
            m.insert("name", QString(names.at(i % names.size()) + (i % 3 ? QString::number(i) : QString())));
        m.insert("phone", QStringLiteral("98450 %1").arg(i, 5, 10, QLatin1Char('0')));
        m.insert("plan", plans.at(i % plans.size()));
        if (i % 7 == 0)
            m.insert("batchName", batches.at(i % batches.size()));
        else if (i % 6 != 1)
            m.insert("batch", batches.at(i % batches.size()));
        m.insert("vip",
            i % 9 == 0 ? QVariant(true) : (i % 13 == 0 ? QVariant(QStringLiteral("true")) : QVariant(false)));
        m.insert("startDate", dates.at((i * 7) % dates.size()));
        m.insert("endDate", dates.at((i * 5 + 3) % dates.size()));
        gym.members.append(m);
    }
    for (int i = 0; i < 160; ++i) {
        Row p;
        p.insert("id", QStringLiteral("inv-%1").arg(i));
        const QVariant number = invoiceNumbers.at(i % invoiceNumbers.size());
        p.insert(i % 10 == 4 ? "invoice_no" : (i % 10 == 8 ? "invoice" : "invoiceNo"), number);
        if (i % 17 != 16)
            p.insert("memberId", i % 4 == 0 ? QVariant(qint64(i % 53)) : QVariant(QString::number(i % 53)));
        if (i % 3 == 0)
            p.insert("memberName", names.at(i % names.size()));
        else if (i % 3 == 1)
            p.insert("name", names.at((i + 2) % names.size()));
        p.insert("plan", plans.at((i / 2) % plans.size()));
        p.insert("total", numbers.at(i % numbers.size()));
        p.insert("paid", numbersPaid.at(i % numbersPaid.size()));
        if (i % 5 != 2)
            p.insert("paymentMode", i % 2 ? QStringLiteral("Cash") : QStringLiteral("UPI"));
        // The date the report reads: `time`, else `date`, else `createdAt` (null passed over).
        if (i % 4 == 0)
            p.insert("time", i % 8 == 0 ? Json::nullValue() : dates.at(i % dates.size()));
        if (i % 3 != 2)
            p.insert("date", dates.at((i * 3 + 1) % dates.size()));
        p.insert("createdAt", dates.at((i * 11 + 2) % dates.size()));
        if (i % 3 == 1)
            p.insert("batch", batches.at(i % batches.size()));
        gym.payments.append(p);
    }
    return gym;
}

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
    void sameFileAsBefore_data();
    void sameFileAsBefore();
    void formulasReachTheFileAsText();
    void storeChangesDoNotReachAReportBeingMade();
    void longGymInOrder_data();
    void longGymInOrder();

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

void ReportExportTest::sameFileAsBefore_data()
{
    QTest::addColumn<bool>("collections");
    QTest::addColumn<bool>("members");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("memberFilter");
    QTest::addColumn<QString>("collectionFilter");

    QTest::newRow("collections") << true << false << ""
                                 << ""
                                 << "total"
                                 << "total";
    QTest::newRow("members") << false << true << ""
                             << ""
                             << "total"
                             << "total";
    QTest::newRow("morning-collected-active") << true << true << "morning"
                                              << ""
                                              << "active"
                                              << "collected";
    QTest::newRow("gold-due-expired") << true << true << ""
                                      << "Gold"
                                      << "expired"
                                      << "due";
    QTest::newRow("evening") << true << true << " Evening"
                             << ""
                             << "total"
                             << "total";
}

// The file of a gym with every form of value, byte for byte as the report has always
// written it (the files were written by the earlier report code), in a zone with daylight
// saving, so its skipped and repeated hours are in.
void ReportExportTest::sameFileAsBefore()
{
    QFETCH(bool, collections);
    QFETCH(bool, members);
    QFETCH(QString, batch);
    QFETCH(QString, plan);
    QFETCH(QString, memberFilter);
    QFETCH(QString, collectionFilter);
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const auto restoreZone = qScopeGuard([&] {
        if (savedZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        tzset();
    });
    const Fixture gym = mixedGym();
    m_store->members = gym.members;
    m_store->payments = gym.payments;
    report_export::ReportRequest request;
    request.collections = collections;
    request.members = members;
    if (!batch.isEmpty())
        request.batch = batch;
    if (!plan.isEmpty())
        request.plan = plan;
    request.memberFilter = memberFilter;
    request.collectionFilter = collectionFilter;
    const QByteArray text = report_export::rowsToCsv(report_export::buildReport(*m_store, request)).toUtf8();
    // The screen's way: the text straight from a snapshot, on a worker thread.
    const report_export::ReportSource source = report_export::ReportSource::of(*m_store);
    const QByteArray fromWorker
        = QtConcurrent::run([source, request] { return report_export::buildReportText(source, request); })
              .result()
              .toUtf8();
    QCOMPARE(fromWorker, text);
    // And the file written a block at a time.
    const QString written
        = report_export::writeReportFile(m_dir->path(), QStringLiteral("blocks.csv"), source, request);
    QFile blocks(written);
    QVERIFY(blocks.open(QIODevice::ReadOnly));
    QCOMPARE(blocks.readAll(), text);

    // The files beside this test, found through the source folder the test runner names.
    const QString sources = qEnvironmentVariable("KARVELLO_SOURCE_DIR");
    if (sources.isEmpty())
        QSKIP("KARVELLO_SOURCE_DIR is not set (ctest sets it)");
    QFile file(QDir(sources).filePath(QStringLiteral("tests/app/unit/report_files/%1.csv")
                                          .arg(QString::fromLatin1(QTest::currentDataTag()))));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray expected = file.readAll();
    if (text != expected) {
        const QList<QByteArray> got = text.split('\n');
        const QList<QByteArray> want = expected.split('\n');
        for (qsizetype i = 0; i < std::max(got.size(), want.size()); ++i)
            QCOMPARE(got.value(i), want.value(i));
    }
}

// Fields that a spreadsheet would run as formulas reach it as text, read back by Python's csv
// module as a spreadsheet reads the file; amounts held as numbers and the due stay numbers,
// negative ones too.
void ReportExportTest::formulasReachTheFileAsText()
{
    m_store->members = {
        { { "id", "=1+1" }, { "name", "=HYPERLINK(\"http://x.test\",\"open\")" },
            { "phone", "+91 98450 00001" }, { "plan", "-Gold" }, { "batch", "@SUM(A1)" },
            { "endDate", "2025-04-05T18:30:00.000" } },
        { { "id", "2" }, { "name", "\tTabbed" }, { "phone", "\r=cmd" }, { "plan", "Gold" },
            { "batch", "Morning" } },
    };
    m_store->payments = {
        { { "id", "a" }, { "invoiceNo", "=INV" }, { "memberId", "=1+1" },
            { "memberName", "+cmd|' /C calc'!A0" }, { "plan", "@plan" }, { "total", -40.0 },
            { "paid", qint64(-20) }, { "paymentMode", "=2+5" }, { "date", "2025-03-10T10:00:00.000" },
            { "batch", "-Evening" } },
        { { "id", "b" }, { "invoiceNo", qint64(8) }, { "memberId", "2" }, { "memberName", "Asha - Rao" },
            { "plan", "Gold" }, { "total", "-5" }, { "paid", qint64(100) }, { "paymentMode", "Cash" },
            { "date", "2025-03-09T10:00:00.000" } },
    };
    report_export::ReportRequest request;
    request.members = true;
    const QString path = write(request);
    QString error;
    const QList<QStringList> rows = readBack(path, &error);
    if (rows.isEmpty() && error.contains(QLatin1String("not found")))
        QSKIP("python3 is not installed");
    QVERIFY2(!rows.isEmpty(), qPrintable(error));
    const QList<QStringList> expected {
        kCollectionsHeader,
        { "'=INV", "'=1+1", "'+cmd|' /C calc'!A0", "'@plan", "-40.0", "-20", "-20", "'=2+5",
            "2025-03-10T10:00:00.000", "'-Evening" },
        // A total held as text is text; the due worked out from it is a number.
        { "000008", "2", "Asha - Rao", "Gold", "'-5", "100", "-105", "Cash", "2025-03-09T10:00:00.000", "" },
        kMembersHeader,
        { "'=1+1", "'=HYPERLINK(\"http://x.test\",\"open\")", "'+91 98450 00001", "'-Gold", "",
            "2025-04-05T18:30:00.000", "No", "'@SUM(A1)" },
        { "2", "'\tTabbed", "'\r=cmd", "Gold", "", "", "No", "Morning" },
    };
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows.at(i), expected.at(i));
}

// A report made from a snapshot on a worker holds the rows as they were when it was asked
// for, while the store goes on changing its rows in place, adding and removing.
void ReportExportTest::storeChangesDoNotReachAReportBeingMade()
{
    const Fixture gym = mixedGym();
    for (int copy = 0; copy < 20; ++copy) {
        m_store->members.append(gym.members);
        m_store->payments.append(gym.payments);
    }
    report_export::ReportRequest request;
    request.members = true;
    const report_export::ReportSource source = report_export::ReportSource::of(*m_store);
    const QString expected = report_export::rowsToCsv(report_export::buildReport(*m_store, request));
    QFuture<QString> job
        = QtConcurrent::run([source, request] { return report_export::buildReportText(source, request); });
    int changes = 0;
    while (!job.isFinished() || changes < 200) {
        const int at = changes % int(m_store->payments.size());
        m_store->payments[at].insert(QStringLiteral("memberName"), QStringLiteral("Changed %1").arg(changes));
        m_store->payments[at].remove(QStringLiteral("date"));
        m_store->members[at % m_store->members.size()].insert(
            QStringLiteral("name"), QStringLiteral("Renamed"));
        m_store->payments.append(
            Row { { "id", QStringLiteral("new-%1").arg(changes) }, { "total", qint64(1) } });
        if (m_store->members.size() > 10)
            m_store->members.removeFirst();
        ++changes;
    }
    QCOMPARE(job.result(), expected);
    QVERIFY(!expected.contains(QLatin1String("Changed ")));
    // The same file written a block at a time (this one is many blocks long).
    QFile file(report_export::writeReportFile(m_dir->path(), QStringLiteral("r.csv"), source, request));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected.toUtf8());
}

void ReportExportTest::longGymInOrder_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("collectionFilter");
    QTest::newRow("all") << ""
                         << "total";
    QTest::newRow("morning-due") << "morning"
                                 << "due";
}

// A gym long enough that its invoices are read and written in many pieces on several threads:
// each invoice of the mixed gym is there many times over, one after the other, so the
// collections are each row of the short gym's report that many times over, in its order.
void ReportExportTest::longGymInOrder()
{
    QFETCH(QString, batch);
    QFETCH(QString, collectionFilter);
    constexpr int kCopies = 130; // 20,800 invoices
    const Fixture gym = mixedGym();
    report_export::ReportRequest request;
    request.collections = true;
    request.members = true;
    if (!batch.isEmpty())
        request.batch = batch;
    request.collectionFilter = collectionFilter;
    const report_export::ReportSource shortGym { gym.members, gym.payments, kNow };
    report_export::ReportRequest collectionsOnly = request;
    collectionsOnly.members = false;
    report_export::ReportRequest membersOnly = request;
    membersOnly.collections = false;
    const QList<QStringList> collections = report_export::buildReport(shortGym, collectionsOnly);
    QList<QStringList> expected { collections.first() };
    for (qsizetype i = 1; i < collections.size(); ++i) {
        for (int copy = 0; copy < kCopies; ++copy)
            expected.append(collections.at(i));
    }
    expected.append(report_export::buildReport(shortGym, membersOnly));
    QVERIFY(expected.size() > 10 * kCopies);

    report_export::ReportSource longGym { gym.members, {}, kNow };
    for (const Row &invoice : gym.payments) {
        for (int copy = 0; copy < kCopies; ++copy)
            longGym.payments.append(invoice);
    }
    QCOMPARE(report_export::buildReport(longGym, request), expected);
    const QByteArray text = report_export::rowsToCsv(expected).toUtf8();
    QCOMPARE(report_export::buildReportText(longGym, request).toUtf8(), text);
    QFile file(report_export::writeReportFile(m_dir->path(), QStringLiteral("long.csv"), longGym, request));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
}

QTEST_GUILESS_MAIN(ReportExportTest)
#include "tst_report_export.moc"
