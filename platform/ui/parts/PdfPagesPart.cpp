// The PDF library's reader of pages, as a part of its own (system/PdfPages.h).
#include "system/PdfPages.h"

#include <QBuffer>
#include <QPdfDocument>

namespace {

class PdfDocument : public pdfpages::Document
{
public:
    PdfDocument()
    {
        // The document reads its pages from the device as it needs them: the device lives as
        // long as the document does.
        m_buffer = new QBuffer(&m_document);
    }
    bool load(const QByteArray &pdf)
    {
        m_buffer->setData(pdf);
        m_buffer->open(QIODevice::ReadOnly);
        m_document.load(m_buffer);
        return m_document.status() == QPdfDocument::Status::Ready && m_document.pageCount() > 0;
    }
    int pageCount() const override { return m_document.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_document.pagePointSize(page); }
    QImage render(int page, QSize pixels) override { return m_document.render(page, pixels); }

private:
    QPdfDocument m_document;
    QBuffer *m_buffer = nullptr;
};

} // namespace

// A document of at least one page; null when the bytes are not one.
extern "C" Q_DECL_EXPORT pdfpages::Document *karvelloOpenPdf(const QByteArray &pdf)
{
    auto document = std::make_unique<PdfDocument>();
    return document->load(pdf) ? document.release() : nullptr;
}
