#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>

// The pages of a PDF document, drawn as images (for the printer). What reads them links the
// PDF library, which nothing else needs: it is a part of its own (Parts.h), loaded the first
// time a document is printed.
namespace pdfpages {

class Document
{
public:
    virtual ~Document() = default;
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    virtual QImage render(int page, QSize pixels) = 0;
};

// The document of these bytes; throws AppError when they are no readable PDF or the part that
// reads them cannot be loaded.
std::unique_ptr<Document> open(const QByteArray &pdf);

} // namespace pdfpages
