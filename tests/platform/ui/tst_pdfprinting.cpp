/*
 * Builds small PDFs in memory and checks printing at two levels. The static printTo draws onto a
 * QPrinter that writes a file, which is then loaded again to count or render its pages. The
 * asynchronous print and preview calls open real dialogs, which the tests find among the
 * application's top-level widgets and reject before waiting for the result. Bad input must raise
 * AppError on both levels, and for print and preview no dialog may be left showing.
 */
#include "system/AppError.h"
#include "ui/system/DesktopPdfPrinter.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

// A PDF drawn page by page onto a printer; a PDF printer stands in for paper.
class TstPdfPrinting : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and removed with the test object, so each output needs its own file
    // name.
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
            // A new writer already has its first page open, so three pages need two calls; one
            // more would leave a blank page in front.
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
            painter.drawText(100, 3000, QStringLiteral("Page %1").arg(page + 1));
        }
        // Ending the painter makes the writer finish the PDF, so bytes holds the complete document
        // before it is returned.
        painter.end();
        return bytes;
    }

    static int pagesIn(const QString &path)
    {
        QPdfDocument document;
        document.load(path);
        return document.pageCount();
    }

    // Gives the first visible dialog of the type, or null; one that exists but is hidden does not
    // count.
    template<class Dialog> static Dialog *shownDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // QCoro 0.8's waitFor does not return when the task throws: catch inside a coroutine.
    static QCoro::Task<QString> errorOf(QCoro::Task<bool> task)
    {
        try {
            co_await task;
        } catch (const AppError &error) {
            co_return error.message();
        }
        // An empty text means no AppError came, so a task that wrongly succeeds fails the
        // comparison with the expected message.
        co_return QString();
    }

private Q_SLOTS:
    // A from of 0 leaves the printer's range unset. The last row asks for pages 3 to 9 of 3, so
    // only page 3 is printed.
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
        // The returned count and the pages in the written file are checked separately, as either
        // could be wrong alone.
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
        // 200 by 283 keeps the A4 proportions: 200 * 297 / 210 is about 283.
        const QImage page = document.render(0, QSize(200, 283));
        QVERIFY(!page.isNull());
        QCOMPARE(QColor(page.pixel(30, 30)).lightness() < 100, true); // the black block arrived
    }

    void cancelledDialogsPrintNothing()
    {
        DesktopPdfPrinter printer;
        // The task runs at once up to its first suspension, so the dialog is already up when print
        // returns. Reject it before waitFor, which would otherwise block on a dialog nobody
        // closes.
        auto printing = printer.print(makePdf(2), QStringLiteral("invoice_7"));
        auto *printDialog = shownDialog<QPrintDialog>();
        QVERIFY(printDialog);
        printDialog->reject();
        QCOMPARE(QCoro::waitFor(printing), false);

        auto previewing = printer.preview(makePdf(2), QStringLiteral("invoice_7"));
        auto *preview = shownDialog<QPrintPreviewDialog>();
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), QStringLiteral("invoice_7"));
        preview->reject();
        QCOMPARE(QCoro::waitFor(previewing), false);
    }

    void unreadableDocumentFailsBeforeAnyDialog()
    {
        DesktopPdfPrinter printer;
        QCOMPARE(QCoro::waitFor(errorOf(printer.print("%PDF-broken", QStringLiteral("x")))),
            QStringLiteral("The document could not be read for printing."));
        QCOMPARE(QCoro::waitFor(errorOf(printer.preview(QByteArray(), QStringLiteral("x")))),
            QStringLiteral("The document could not be read for printing."));
        QVERIFY(!shownDialog<QPrintDialog>());
        QVERIFY(!shownDialog<QPrintPreviewDialog>());
    }

    void bytesThatAreNotAPdfAreRefused()
    {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_dir.filePath(QStringLiteral("none.pdf")));
        // printTo is no coroutine and throws straight to the caller, so errorOf is not needed
        // here.
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopPdfPrinter::printTo("not a pdf", printer));
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopPdfPrinter::printTo(QByteArray(), printer));
    }
};

QTEST_MAIN(TstPdfPrinting)
#include "tst_pdfprinting.moc"
