#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
struct RowChanges;
class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
namespace pageparts {
class ScrollPage;
}

// "Receipt": the A4 receipt of one invoice in a preview, with Download (save the PDF where
// the user chooses), Print (the system's print dialog) and Share (the file handed to the
// desktop's sharing with a short text). Needs the gym's receipt settings and loads them
// when they are missing. The invoice is the store's copy of the one opened (by its id), as it
// stands now. A new invoice the backend has not stored yet has no number: the page says it
// waits for the stored number and offers nothing to print, save or share (and shows no
// preview) until then.

class ReceiptScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptScreen(QWidget *parent = nullptr);

    // The share text: "Here is your invoice #N from GYM."
    static QString shareText(const QVariantMap &invoice, const QVariantMap &settings);
    // The last document the preview shows (empty until built).
    QByteArray previewBytes() const { return m_bytes; }
    bool isConfigured() const;
    // Whether the invoice's stored number is known, so a receipt may be made of it.
    bool numberKnown() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QVariantMap _invoice() const;
    // Whether the operator may see the member's phone and address on the document now.
    bool _seesPersonalDetails() const;
    void _rebuild();
    // The invoice's number became known (or the invoice went): the page is made again.
    void _onInvoicesChanged(const RowChanges &changes);
    QCoro::Task<> _start();
    QCoro::Task<> _buildPreview();
    QCoro::Task<> _download();
    QCoro::Task<> _print();
    QCoro::Task<> _share();

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    QPdfDocument *m_document = nullptr;
    QBuffer *m_buffer = nullptr;
    QPdfView *m_view = nullptr;
    QLabel *m_previewError = nullptr;
    QByteArray m_bytes;
    bool m_started = false;
    quint64 m_build = 0;
    // The right the shown (or coming) preview was made with.
    std::optional<bool> m_previewPersonal;
    // The page was made while the invoice's number was not known yet.
    bool m_waitingForNumber = false;
};
