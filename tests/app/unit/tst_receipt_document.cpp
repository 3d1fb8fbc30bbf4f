// The receipt PDF: built for fixture invoices and read back with poppler's pdftotext (text),
// pdfinfo (page size), pdffonts (the embedded font) and pdfimages (the signature). Names in
// the scripts of India are checked in the fitness report too, and on screen.
#include "AwaitTask.h"
#include "data/store.h"
#include "services/fonts/ScriptFonts.h"
#include "services/pdf/PdfLayer.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthStorage.h"
#include "ui/screens/billing/ReceiptDocument.h"
#include "ui/screens/fitness/FitnessReport.h"
#include "ui/theme/Theme.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <memory>

namespace {

// The program sees the system's fonts without its Noto faces of Indian scripts, so what it
// draws in those scripts can only come from the faces compiled into the application.
void hideSystemScriptFaces()
{
    // Static, so the folder and the file in it last until the program ends. A local one would be
    // deleted on return, before fontconfig has read the file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QFile conf(path);
    // When the file can't be written the variable stays unset, and fontconfig keeps the system's
    // own configuration.
    if (!conf.open(QIODevice::WriteOnly))
        return;
    // The rules work on font file paths: Noto* files are rejected, and acceptfont wins over
    // rejectfont, which brings the colour emoji face back. ignore_missing lets the configuration
    // load on a system that has no /etc/fonts/fonts.conf.
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
               "  <selectfont>\n"
               "    <rejectfont><glob>*/Noto*</glob></rejectfont>\n"
               "    <acceptfont><glob>*/NotoColorEmoji*</glob></acceptfont>\n"
               "  </selectfont>\n</fontconfig>\n");
    conf.close();
    // Set only after the file is closed, so the whole text is on disk by the time fontconfig looks
    // for it.
    qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
}
// Runs while the program's static objects are set up, before main. Fontconfig reads the variable
// once, when it starts, so setting it in initTestCase would be too late: the application object
// exists by then.
Q_CONSTRUCTOR_FUNCTION(hideSystemScriptFaces)

QString money(double v)
{
    // The cast drops decimals instead of rounding them, so 342.9 would print as INR 342. The
    // amounts expected in the tests are therefore whole numbers.
    return QStringLiteral("INR ") + QString::number(qint64(v));
}

// Built anew on each call, so a test may change its copy. The comments hold three lines with an
// empty one in the middle, which headerBoxesAndTerms expects to keep its number.
Row settings()
{
    return { { "gymName", "Iron Temple" }, { "address", "12 Mill Road" }, { "contactPhone", "9876543210" },
        { "contactEmail", "desk@irontemple.test" }, { "gstNumber", "29ABCDE1234F1Z5" },
        { "comments", "No refunds\n\nKeep your card" } };
}

// The sums the tests rest on: 1500 + 500 = 2000, less 100 is 1900, 18% of it is 342, total 2242,
// paid 1000, due 1242. Whole amounts are stored as qint64 because the receipt reads a decimal
// price as 0. A gstAmount of 0 leaves the tax to be worked out from the rate.
QVariantMap baseInvoice()
{
    return { { "id", "1700000000000" }, { "invoiceNo", qint64(42) }, { "memberId", "7" },
        { "memberName", "Asha Rao" }, { "plan", "Quarterly" }, { "days", qint64(90) },
        { "price", qint64(1500) }, { "enrollmentFee", qint64(500) }, { "discount", qint64(100) },
        { "gstEnabled", true }, { "gstRate", 18.0 }, { "gstAmount", 0.0 }, { "paid", qint64(1000) },
        { "date", "2025-03-05T10:00:00.000" }, { "startDate", "2025-03-05T00:00:00.000" },
        { "endDate", "2025-06-03T00:00:00.000" } };
}

// Runs a poppler tool on the bytes; its standard output (and its complaints in *errors).
QString poppler(
    const QString &tool, const QByteArray &pdf, const QStringList &args = {}, QString *errors = nullptr)
{
    // Each call has its own folder, removed with the PDF on return, so calls can't read each
    // other's file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(pdf);
    // Closing writes out what is still buffered. Without it the tool, a separate process, could
    // read a cut-off PDF.
    f.close();
    QProcess p;
    // The file comes after the options. pdftotext also needs "-" as its output name, or it would
    // write a text file beside the PDF and print nothing; the other tools print their lists by
    // themselves.
    p.start(tool,
        QStringList(args) << path
                          << (tool == QLatin1String("pdftotext") ? QStringList { "-" } : QStringList()));
    p.waitForFinished(30000);
    // Overwritten on each call, even with an empty string, so a caller can use one variable for
    // several tools in turn.
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The document's text with every run of blanks made one space, line by line.
QString textOf(const QByteArray &pdf)
{
    // With -layout the text keeps its rows, so a label and the amount at the far right come out on
    // one line.
    QString text = poppler(QStringLiteral("pdftotext"), pdf, { QStringLiteral("-layout") });
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Turns "Total Amount", a wide gap and "INR 2242" into "Total Amount INR 2242", so the
        // expected lines don't depend on column widths.
        line = line.simplified();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// Builds the receipt straight from given inputs, without the store. The member name goes only into
// the member row; the invoice carries its own memberName, so a test that needs one name everywhere
// must set both.
QByteArray build(const QVariantMap &invoice, const Row &s = settings(), const QImage &signature = {},
    const QString &memberName = QStringLiteral("Asha Rao"))
{
    receipt_screen::Inputs in;
    in.invoice = invoice;
    in.settings = s;
    // The lookup gives out a plain pointer to this row. The lambda holds the shared pointer, which
    // keeps the row alive as long as the inputs are.
    const auto member = std::make_shared<const Row>(
        Row { { "id", "7" }, { "name", memberName }, { "phone", "9000000007" }, { "address", "3 Hill St" } });
    // Only id 7 is known. An invoice without that memberId gets a null row, which is how fallbacks
    // tests a missing member.
    in.memberById = [member](const QString &id) { return id == QLatin1String("7") ? member.get() : nullptr; };
    in.taxLabel = QStringLiteral("GST");
    in.money = money;
    in.signature = signature;
    // A fixed clock: an invoice without a date is printed with this day, 02/01/2026, whenever the
    // test runs.
    in.now = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
    return receipt_screen::buildPdf(in);
}

// The words of the document with their boxes (poppler's pdftotext -bbox), each checked to lie
// inside the page less its margins; gives how many there are.
int wordsInside(const QByteArray &pdf, double marginX, double marginY)
{
    const QString boxes = poppler(QStringLiteral("pdftotext"), pdf, { QStringLiteral("-bbox") });
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    // One point of slack on each side allows for rounding in the boxes. Margins of 40 and 36 allow
    // words from (39, 35) to 39 and 35 points short of the right and bottom edges.
    const QRectF page(QPointF(marginX - 1, marginY - 1),
        QPointF(pdf::kA4Width - marginX + 1, pdf::kA4Height - marginY + 1));
    int count = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        // The whole box must be inside; a word that only starts on the page counts as out.
        if (!page.contains(box)) {
            qWarning().noquote() << m.captured(5).left(40) << "at" << box;
            // Callers ask for more than some number of words, so -1 fails them just as too few
            // words do. The warning names the first word found outside.
            return -1;
        }
        ++count;
    }
    return count;
}

} // namespace

// Nearly every test makes a PDF from the fixtures above, passes its bytes to a poppler tool and
// checks what the tool prints, so it is the finished document that is tested. The tests with a
// _data slot run once per row of it. The last test alone goes through the store and generatePdf;
// the on-screen one makes no PDF.
class ReceiptDocumentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips the whole class. Only pdftotext is looked for, as the other tools come in
    // the same package.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed: run scripts/bootstrap");
    }

    void amountsAndLines_data()
    {
        // The changes are laid over baseInvoice, and an invalid value takes its key out. The other
        // two columns are pieces of text that must, or must not, be found in the receipt.
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("tax worked out")
            << QVariantMap {}
            << QStringList { "Plan + Enrollment INR 2000", "Discount - INR 100", "GST (18.0%) INR 342",
                   "Total Amount INR 2242", "Paid Amount INR 1000", "Remaining Due INR 1242",
                   "Total INR 2242", "INR 1900" }
            << QStringList {};
        // A stored tax above 0 wins over the rate: 1900 + 300 = 2200, not 2242.
        QTest::newRow("stored tax") << QVariantMap { { "gstAmount", 300.0 } }
                                    << QStringList { "GST (18.0%) INR 300", "Total Amount INR 2200" }
                                    << QStringList {};
        // A stored tax on an invoice whose tax is off, or at rate 0, is not billed.
        QTest::newRow("tax off, stored tax")
            << QVariantMap { { "gstEnabled", false }, { "gstAmount", 300.0 } }
            << QStringList { "Total Amount INR 1900", "Remaining Due INR 900" } << QStringList { "GST (" };
        // The bracket in "GST (" matters: "GST" alone would also be found in the GSTIN line of the
        // gym's details.
        QTest::newRow("rate 0, stored tax")
            << QVariantMap { { "gstRate", 0.0 }, { "gstAmount", 300.0 } }
            << QStringList { "Total Amount INR 1900" } << QStringList { "GST (" };
        // The flag may arrive as text, and "True" with a capital counts as on.
        QTest::newRow("flag as text") << QVariantMap { { "gstEnabled", "True" } }
                                      << QStringList { "GST (18.0%) INR 342" } << QStringList {};
        // The tax follows the discount: 18% of the full 2000 is 360, which gives 2360. A discount
        // of 0 prints as a dash, not as INR 0.
        QTest::newRow("no discount") << QVariantMap { { "discount", qint64(0) } }
                                     << QStringList { "Discount —", "Total Amount INR 2360" }
                                     << QStringList {};
        QTest::newRow("paid in full")
            << QVariantMap { { "paid", qint64(2242) } }
            << QStringList { "Paid Amount INR 2242", "Remaining Due INR 0" } << QStringList {};
        // 3000 paid on 2242 is 758 too much, yet the due amount stops at 0 and does not go
        // negative.
        QTest::newRow("paid over") << QVariantMap { { "paid", qint64(3000) } }
                                   << QStringList { "Paid Amount INR 3000", "Remaining Due INR 0" }
                                   << QStringList {};
        // Decimals read as 0 on the receipt (its own whole-number reading).
        QTest::newRow("decimal price") << QVariantMap { { "price", 1500.0 } }
                                       << QStringList { "Plan + Enrollment INR 500" } << QStringList {};
        // price and extraPrice both hold 800 and the total is 800, so they are not added together.
        // The session's name takes the place of GYM before the plan, and the invalid days value
        // removes that key from the invoice.
        QTest::newRow("extra session")
            << QVariantMap { { "type", "extra" }, { "extraSession", "Yoga" }, { "plan", "Monthly" },
                   { "price", qint64(800) }, { "extraPrice", qint64(800) }, { "enrollmentFee", qint64(0) },
                   { "discount", qint64(0) }, { "gstEnabled", false }, { "days", QVariant() } }
            << QStringList { "Yoga Monthly", "Plan + Enrollment INR 800", "Total Amount INR 800" }
            << QStringList { "GYM Monthly" };
    }

    void amountsAndLines()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QVariantMap invoice = baseInvoice();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            // An invalid QVariant is the sign to remove the key, which tests a field that is
            // absent rather than empty or 0.
            if (it.value().isValid())
                invoice.insert(it.key(), it.value());
            else
                invoice.remove(it.key());
        }
        const QString text = textOf(build(invoice));
        for (const QString &line : present)
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + text));
        for (const QString &line : absent)
            QVERIFY2(!text.contains(line), qPrintable(line + QStringLiteral(" in:\n") + text));
    }

    void headerBoxesAndTerms()
    {
        const QByteArray pdf = build(baseInvoice());
        const QString text = textOf(pdf);
        // Shows the formats too: names in capitals, dates day first, and 42 padded to six digits.
        // The bare "2." is the empty middle line of the terms, which keeps its number so that the
        // next line is 3.
        for (const QString &part : { QStringLiteral("IRON TEMPLE"), QStringLiteral("Date : 05/03/2025"),
                 QStringLiteral("Invoice No : 000042"), QStringLiteral("FROM"), QStringLiteral("BILL TO"),
                 QStringLiteral("ASHA RAO"), QStringLiteral("9876543210"), QStringLiteral("12 Mill Road"),
                 QStringLiteral("desk@irontemple.test"), QStringLiteral("GSTIN: 29ABCDE1234F1Z5"),
                 QStringLiteral("9000000007"), QStringLiteral("3 Hill St"),
                 QStringLiteral("PLAN PLAN TYPE Amount"), QStringLiteral("GYM Quarterly (90 days) INR 1900"),
                 QStringLiteral("(05 Mar 2025 - 03 Jun 2025)"), QStringLiteral("Price Breakdown"),
                 QStringLiteral("TERMS & CONDITIONS"), QStringLiteral("1. No refunds"), QStringLiteral("2."),
                 QStringLiteral("3. Keep your card"), QStringLiteral("Auth. Signature") }) {
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));
        }
        // A4 portrait, one page, the font embedded.
        const QString info = poppler(QStringLiteral("pdfinfo"), pdf);
        // A4 is about 595.28 by 841.89 points, so both 841 with decimals and a rounded 842 are
        // accepted.
        QVERIFY2(info.contains(QRegularExpression(
                     QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))),
            qPrintable(info));
        // The line end right after the 1 keeps a count such as 10 from matching.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        // One font in the document, the embedded Roboto face (italics are it slanted).
        const QString fonts = poppler(QStringLiteral("pdffonts"), pdf);
        // pdffonts prints two heading lines before the fonts; mid(2) drops them.
        const QStringList fontLines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        // Must come before the checks below: it ends the test when the list is empty, where
        // first() would have nothing to return.
        QCOMPARE(fontLines.size(), 1);
        QVERIFY2(fontLines.first().startsWith(QStringLiteral("Roboto-Regular")), qPrintable(fonts));
        // The last columns are embedded, subset, unicode map and object number. The first must be
        // yes, while the next two may be either.
        QVERIFY2(fontLines.first().contains(
                     QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))),
            qPrintable(fonts));
    }

    void fallbacks()
    {
        // No name anywhere, no member row, no number, no date, no plan, no terms, no gym name.
        const QVariantMap invoice = { { "id", "../etc/pass/wd" }, { "price", qint64(100) } };
        // The settings lose their gym name and terms but are not empty, since empty settings make
        // the build throw, as the end of this test checks.
        Row s = settings();
        s.remove(QStringLiteral("gymName"));
        s.insert(QStringLiteral("comments"), QString());
        const QString text = textOf(build(invoice, s));
        // Each missing value has its stand-by: GYM for the gym, MEMBER for the name, the clock's
        // day for the date, the id as it stands for the number and a dash for the plan.
        for (const QString &part : { QStringLiteral("GYM"), QStringLiteral("MEMBER"),
                 QStringLiteral("Date : 02/01/2026"), QStringLiteral("Invoice No : ../etc/pass/wd"),
                 QStringLiteral("GYM — INR 100"), QStringLiteral("—") }) {
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));
        }
        // Empty terms must not leave a numbered blank line behind.
        QVERIFY(!text.contains(QStringLiteral("1. ")));
        // Row values reach the file name only as [A-Za-z0-9_-].
        QCOMPARE(receipt_screen::fileName(invoice), QStringLiteral("invoice_etcpasswd.pdf"));
        QCOMPARE(
            receipt_screen::fileName({ { "invoiceNo", qint64(42) } }), QStringLiteral("invoice_000042.pdf"));
        // Without the escape the number reads A/..\7 x. Dropping the slashes, dots and space
        // leaves A7x, which is not padded to six places as 42 is.
        QCOMPARE(
            receipt_screen::fileName({ { "invoiceNo", "A/..\\7 x" } }), QStringLiteral("invoice_A7x.pdf"));
        // When no allowed character is left a fixed name is used, so the file name is never empty.
        QCOMPARE(pdf::safeFileName(QStringLiteral("/..")), QStringLiteral("document"));
        // Empty settings build nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, build(invoice, Row()));
    }

    void signature()
    {
        QImage stamp(300, 120, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
        stamp.fill(Qt::white);
        // The unnamed painter ends with this statement, so the image is no longer being painted on
        // when it is handed to build.
        QPainter(&stamp).fillRect(20, 20, 200, 60, Qt::blue);
        const QString with
            = poppler(QStringLiteral("pdfimages"), build(baseInvoice(), settings(), stamp), { "-list" });
        const QString without = poppler(QStringLiteral("pdfimages"), build(baseInvoice()), { "-list" });
        // pdfimages -list prints two heading lines and then one line per image, hence the minus 2.
        // A transparency mask would have a line of its own and make it 2.
        QCOMPARE(with.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2, 1);
        QCOMPARE(without.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2, 0);
    }

    void longTextsStayOnTheirPage_data()
    {
        QTest::addColumn<bool>("words"); // texts of words, or each one long word
        QTest::newRow("long texts of words") << true;
        QTest::newRow("long words") << false;
    }

    // Whatever the lengths, every part of the receipt is on its one page: long texts are
    // wrapped within a few lines and then cut, none runs off the page or pushes the terms,
    // the total or the signature onto another one.
    void longTextsStayOnTheirPage()
    {
        QFETCH(bool, words);
        // Repeats the seed until the length is reached, then cuts to exactly that length. With
        // words, "Iron Iron" can wrap at its spaces; without, "IronIron" offers no place to break
        // and has to be split or cut by the layout.
        const auto longText = [words](const QString &seed, int length) {
            QString out;
            while (out.size() < length)
                out += seed + (words ? QStringLiteral(" ") : QString());
            return out.left(length);
        };
        Row s = settings();
        s.insert(QStringLiteral("gymName"), longText(QStringLiteral("Iron"), 200));
        s.insert(QStringLiteral("address"), longText(QStringLiteral("Mill"), 600));
        s.insert(QStringLiteral("contactEmail"),
            QString(longText(QStringLiteral("desk"), 150) + QStringLiteral("@x.test")));
        s.insert(QStringLiteral("gstNumber"), longText(QStringLiteral("29AB"), 100));
        QStringList terms;
        for (int i = 0; i < 7; ++i)
            terms << longText(QStringLiteral("Keep"), 150);
        s.insert(QStringLiteral("comments"), terms.join(QLatin1Char('\n')));
        QVariantMap invoice = baseInvoice();
        invoice.insert(QStringLiteral("memberName"), longText(QStringLiteral("Asha"), 500));
        invoice.insert(QStringLiteral("memberAddress"), longText(QStringLiteral("Hill"), 600));
        invoice.insert(QStringLiteral("extraSession"), longText(QStringLiteral("Yoga"), 200));
        invoice.insert(QStringLiteral("plan"), longText(QStringLiteral("Monthly"), 200));
        // Without a number the receipt prints the id, so the 120-character id set next lands in
        // the invoice number's place.
        invoice.remove(QStringLiteral("invoiceNo"));
        invoice.insert(QStringLiteral("id"), longText(QStringLiteral("1700"), 120));
        QImage stamp(300, 120, QImage::Format_ARGB32);
        stamp.fill(Qt::blue);
        const QByteArray pdf = build(invoice, s, stamp);

        const QString info = poppler(QStringLiteral("pdfinfo"), pdf);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QString text = textOf(pdf);
        // The total is still 2242, as only texts were changed. These labels must come through
        // whole however much is cut around them.
        for (const QString &part : { QStringLiteral("Price Breakdown"), QStringLiteral("Remaining Due"),
                 QStringLiteral("Total INR 2242"), QStringLiteral("TERMS & CONDITIONS"),
                 QStringLiteral("Auth. Signature"), QStringLiteral("FROM"), QStringLiteral("BILL TO") })
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));
        // Every word inside the page's margins (40 across, 36 down, A4).
        QVERIFY(wordsInside(pdf, 40, 36) > 30);
        // The signature is on that page.
        const QString images = poppler(QStringLiteral("pdfimages"), pdf, { "-list" });
        QCOMPARE(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2, 1);

        // The fitness report's lines stay on its page too.
        fitness_report::ReportData report;
        report.gymName = longText(QStringLiteral("Iron"), 200);
        report.date = QStringLiteral("05-03-2026");
        report.memberId = longText(QStringLiteral("7"), 120);
        report.inputs.name = longText(QStringLiteral("Asha"), 500);
        report.inputs.goal = longText(QStringLiteral("Lose"), 200);
        const QByteArray reportPdf = fitness_report::build(report);
        QVERIFY(poppler(QStringLiteral("pdfinfo"), reportPdf)
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        // The report's margin is 20 mm, turned into points at 72 to the inch: 20 × 72 / 25.4 is
        // about 56.7.
        const double margin = 20 * 72.0 / 25.4;
        QVERIFY(wordsInside(reportPdf, margin, margin) > 20);
    }

    void namesInIndianScripts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("face");
        // In these scripts glyphs don't follow the letters one to one: in शर्मा the र is drawn as
        // a mark above the म, and in செல்வம் a vowel sign stored after its consonant is drawn
        // before it. Text read back from glyph order alone would differ from the name.
        QTest::newRow("devanagari") << QString::fromUtf8("राहुल शर्मा") << "NotoSansDevanagari";
        QTest::newRow("tamil") << QString::fromUtf8("முருகன் செல்வம்") << "NotoSansTamil";
    }

    // A member's name in Devanagari or Tamil is printed, embedded and reads back as written
    // (no letter lost to the joined glyphs of these scripts), and the document stays sound.
    void namesInIndianScripts()
    {
        QFETCH(QString, name);
        QFETCH(QString, face);
        QVariantMap invoice = baseInvoice();
        invoice.insert(QStringLiteral("memberName"), name);
        fitness_report::ReportData report;
        report.gymName = QStringLiteral("Iron Temple");
        report.date = QStringLiteral("05-03-2026");
        report.memberId = QStringLiteral("7");
        report.inputs.name = name;
        // The name is given both to the invoice and to the member row, so the receipt prints it
        // whichever of the two it reads.
        const QList<std::pair<const char *, QByteArray>> documents
            = { { "receipt", build(invoice, settings(), {}, name) },
                  { "fitness report", fitness_report::build(report) } };
        for (const auto &[what, pdf] : documents) {
            QString errors;
            const QString text = poppler(QStringLiteral("pdftotext"), pdf, {}, &errors);
            QVERIFY2(
                text.contains(name), qPrintable(QString::fromLatin1(what) + QStringLiteral(":\n") + text));
            // poppler reports damaged parts of a PDF on its error output and may still print the
            // text, so the text check alone would not show them.
            QVERIFY2(errors.isEmpty(), qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + errors));
            // The rest of the page still reads as before.
            QVERIFY2(text.contains(QLatin1String(what) == QLatin1String("receipt")
                             ? QStringLiteral("Price Breakdown")
                             : QStringLiteral("Member Details")),
                qPrintable(text));
            const QString fonts = poppler(QStringLiteral("pdffonts"), pdf, {}, &errors);
            // Looks anywhere in the list, because the receipt's ordinary text brings in its own
            // font beside the script's face.
            QVERIFY2(fonts.contains(face) && errors.isEmpty(), qPrintable(fonts + errors));
        }
    }

    // The same names on screen: every character has a glyph, from the faces in the program.
    void namesInIndianScriptsOnScreen()
    {
        // The faces must be registered before the layout below is made. The system's Noto faces
        // are hidden from this program, so these are the ones the layout can find under those
        // names.
        const QStringList families = scriptfonts::registerAll();
        QVERIFY2(families.contains(QStringLiteral("Noto Sans Devanagari"))
                && families.contains(QStringLiteral("Noto Sans Tamil")),
            qPrintable(families.join(QStringLiteral(", "))));
        // One line mixes Latin, Devanagari and Tamil, so the theme's font has to fall back to
        // other faces in the middle of a text.
        QTextLayout layout(QString::fromUtf8("Rahul राहुल शर्मा · முருகன்"), ui::Theme::font(15));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList used;
        // Each glyph run has a single font, so the runs together show which faces the line was
        // drawn with.
        for (const QGlyphRun &run : layout.glyphRuns()) {
            used.append(run.rawFont().familyName());
            // Glyph 0 is a font's "missing character" box; finding it means that no face had the
            // letter.
            QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(run.rawFont().familyName()));
        }
        QVERIFY2(used.contains(QStringLiteral("Noto Sans Devanagari"))
                && used.contains(QStringLiteral("Noto Sans Tamil")),
            qPrintable(used.join(QStringLiteral(", "))));
    }

    void signatureThatCannotBeFetchedIsLeftOut()
    {
        // A store on a backend that is not there: the link is the project's storage form but
        // cannot be read; a link of another scheme is never fetched.
        Supabase::SupabaseSettings cs;
        // Port 9 on the local machine normally has no listener, so the fetch fails without leaving
        // the computer. The 3 second limit bounds the wait if something does answer slowly.
        cs.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        cs.anonKey = QStringLiteral("anon");
        cs.timeoutMs = 3000;
        // Owned by the test object, so it outlives this function and stays valid for the store,
        // which is shared by the whole process.
        auto *client
            = new Supabase::SupabaseClient(cs, std::make_shared<Supabase::MemoryAuthStorage>(), {}, this);
        // The client is handed over before the store is first asked for; keep this order.
        AppStore::setProcessServices(client, nullptr);
        AppStore &store = AppStore::instance();
        store.taxLabel = QStringLiteral("GST");
        for (const QString &link :
            { QStringLiteral(
                  "http://127.0.0.1:9/storage/v1/object/public/gym_uploads/receipt/G/u_1_signature.png"),
                QStringLiteral("file:///etc/passwd") }) {
            Row s = settings();
            s.insert(QStringLiteral("signatureUrl"), link);
            // generatePdf is given only the invoice, so the settings with the link under test have
            // to be put into the store first.
            store.receiptSettings = s;
            const QByteArray pdf = AwaitTask::run(receipt_screen::generatePdf(baseInvoice()));
            // The receipt must still be made: a failed signature costs only the image, not the
            // document.
            QVERIFY(pdf.startsWith("%PDF"));
            const QString images = poppler(QStringLiteral("pdfimages"), pdf, { "-list" });
            QCOMPARE(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2, 0);
        }
        // With empty settings generatePdf throws, as build does in fallbacks. This also takes the
        // fixture's settings back out of the shared store.
        store.receiptSettings = Row();
        QVERIFY_THROWS_EXCEPTION(std::exception, AwaitTask::run(receipt_screen::generatePdf(baseInvoice())));
    }
};

// Unlike the guiless main, this one creates a GUI application, which fonts, text layout and
// painting need.
QTEST_MAIN(ReceiptDocumentTest)
#include "tst_receipt_document.moc"
