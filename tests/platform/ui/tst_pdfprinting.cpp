#include "system/AppError.h"
#include "ui/system/DesktopPdfPrinter.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

// A PDF drawn page by page onto a printer; a PDF printer stands in for paper.
class TstPdfPrinting : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    static QByteArray makePdf(int pages)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
            painter.drawText(100, 3000, QStringLiteral("Page %1").arg(page + 1));
        }
        painter.end();
        return bytes;
    }

    static int pagesIn(const QString &path)
    {
        QPdfDocument document;
        document.load(path);
        return document.pageCount();
    }

private Q_SLOTS:
    void printsEveryPageOrTheChosenRange_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("printed");
        QTest::newRow("all of one") << 1 << 0 << 0 << 1;
        QTest::newRow("all of three") << 3 << 0 << 0 << 3;
        QTest::newRow("pages 2 to 3") << 3 << 2 << 3 << 2;
        QTest::newRow("range past the end") << 3 << 3 << 9 << 1;
    }
    void printsEveryPageOrTheChosenRange()
    {
        QFETCH(int, pages);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, printed);
        const QString out = m_dir.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        if (from > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(from, to);
        }
        QCOMPARE(DesktopPdfPrinter::printTo(makePdf(pages), printer), printed);
        QCOMPARE(pagesIn(out), printed);
    }

    void pageIsDrawnNotBlank()
    {
        const QString out = m_dir.filePath(QStringLiteral("ink.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out);
        DesktopPdfPrinter::printTo(makePdf(1), printer);
        QPdfDocument document;
        document.load(out);
        const QImage page = document.render(0, QSize(200, 283));
        QVERIFY(!page.isNull());
        QCOMPARE(QColor(page.pixel(30, 30)).lightness() < 100, true); // the black block arrived
    }

    void bytesThatAreNotAPdfAreRefused()
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("none.pdf")));
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopPdfPrinter::printTo("not a pdf", printer));
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopPdfPrinter::printTo(QByteArray(), printer));
    }
};

QTEST_MAIN(TstPdfPrinting)
#include "tst_pdfprinting.moc"
