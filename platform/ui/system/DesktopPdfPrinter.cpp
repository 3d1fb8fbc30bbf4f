/*
 * Prints a PDF by rendering its pages to images and painting them on a QPrinter. drawPages() does
 * this for direct printing, for the print dialog and for the preview. The two dialog paths are
 * coroutines that hold the document and the printer in their frame while the dialog is open. They
 * read their reference arguments only before the first co_await, so keep it that way: the caller's
 * objects may be gone after it.
 */
#include "DesktopPdfPrinter.h"

#include "DialogAwait.h"
#include "PdfPages.h"
#include "system/AppError.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>

namespace {

int drawPages(pdfpages::Document &document, QPrinter &printer)
{
    const int count = document.pageCount();
    int first = 0;
    int last = count - 1;
    // The printer counts pages from 1, the document from 0. For 10 pages, 3 to 5 becomes 2 to 4,
    // and 3 to 20 is cut to 2 to 9; an end of 0 keeps the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = qBound(0, printer.fromPage() - 1, count - 1);
        last = qBound(first, printer.toPage() > 0 ? printer.toPage() - 1 : last, count - 1);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw AppError("The printer could not be started.");
    const int dpi = qMin(printer.resolution(), DesktopPdfPrinter::maxRenderDpi);
    int printed = 0;
    for (int page = first; page <= last; ++page) {
        // A new page is started only between pages, as begin() already provides the first. If that
        // fails, the count covers the pages drawn so far.
        if (printed > 0 && !printer.newPage())
            break;
        const QSizeF points = document.pagePointSize(page);
        // A point is 1/72 inch, so 595 x 842 points at 300 dpi give 2479 x 3508 pixels.
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = document.render(page, pixels);
        // Fit the page into the printable area, keeping its proportions.
        const QRect area = painter.viewport();
        // The target is in the printer's own pixels, so on a 600 dpi printer the image, rendered
        // at no more than 300, is scaled up here.
        QSize target = pixels.scaled(area.size(), Qt::KeepAspectRatio);
        const QRect rect(area.x() + (area.width() - target.width()) / 2,
            area.y() + (area.height() - target.height()) / 2, target.width(), target.height());
        painter.drawImage(rect, image);
        ++printed;
    }
    painter.end();
    return printed;
}

} // namespace

int DesktopPdfPrinter::printTo(const QByteArray &pdf, QPrinter &printer)
{
    const auto document = pdfpages::open(pdf);
    return drawPages(*document, printer);
}

QCoro::Task<bool> DesktopPdfPrinter::print(const QByteArray &pdf, const QString &jobName)
{
    auto document = pdfpages::open(pdf); // fails before any dialog opens
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    auto *dialog = new QPrintDialog(&printer, QApplication::activeWindow());
    // Limits the range the user can enter to pages the document has.
    dialog->setMinMax(1, document->pageCount());
    QPointer<QPrintDialog> guard(dialog);
    const int result = co_await openAndAwait(dialog);
    if (guard)
        guard->deleteLater();
    if (result != QDialog::Accepted)
        co_return false;
    co_return drawPages(*document, printer) > 0;
}

QCoro::Task<bool> DesktopPdfPrinter::preview(const QByteArray &pdf, const QString &jobName)
{
    auto document = pdfpages::open(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    auto *dialog = new QPrintPreviewDialog(&printer, QApplication::activeWindow());
    dialog->setWindowTitle(jobName);
    pdfpages::Document *doc = document.get();
    // The dialog emits this whenever it needs the pages, for the preview as well as for printing,
    // and each time the chosen range is drawn anew.
    connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [doc](QPrinter *target) {
        // An exception must not pass through Qt's signal delivery, so a failure is logged and goes
        // no further.
        try {
            drawPages(*doc, *target);
        } catch (const AppError &error) {
            qWarning("Print preview: %s", error.what());
        }
    });
    QPointer<QPrintPreviewDialog> guard(dialog);
    const int result = co_await openAndAwait(dialog);
    if (guard) {
        guard->disconnect(); // the document goes away with this call
        guard->deleteLater();
    }
    co_return result == QDialog::Accepted;
}
