/*
 * Fetches the reading function through parts::function and turns a missing function or a null
 * document into an AppError.
 */
#include "PdfPages.h"

#include "Parts.h"
#include "system/AppError.h"

namespace pdfpages {

std::unique_ptr<Document> open(const QByteArray &pdf)
{
    using Open = Document *(const QByteArray &pdf);
    // This type must match the exported function, as the cast checks nothing.
    Open *read = parts::function<Open>(QStringLiteral("karvello_pdfpages"), "karvelloOpenPdf");
    if (!read)
        throw AppError("Documents cannot be printed on this computer.");
    std::unique_ptr<Document> document(read(pdf));
    if (!document)
        throw AppError("The document could not be read for printing.");
    return document;
}

} // namespace pdfpages
