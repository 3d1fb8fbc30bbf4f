#pragma once

#include "system/PdfPrinter.h"

class QPrinter;

// Prints PDF documents through the system's printers. A PDF is drawn page by page as an
// image (at most 300 dpi) onto the printer, so every printer driver can take it.
class DesktopPdfPrinter : public PdfPrinter
{
    Q_OBJECT
public:
    using PdfPrinter::PdfPrinter;

    QCoro::Task<bool> print(const QByteArray &pdf, const QString &jobName) override;
    QCoro::Task<bool> preview(const QByteArray &pdf, const QString &jobName) override;

    // Draws the document (the printer's page range, or all pages) onto the printer.
    // Returns the number of pages printed; throws AppError when the bytes are not a PDF.
    static int printTo(const QByteArray &pdf, QPrinter &printer);

    static constexpr int maxRenderDpi = 300;
};
