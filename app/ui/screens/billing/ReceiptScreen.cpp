/*
 * Shows one invoice's receipt as a PDF preview and lets the user save, print or share it.
 * _rebuild() chooses between three pages: settings not configured, waiting for the invoice number,
 * or the preview with its buttons. The invoice is read anew through _invoice() for each use, so a
 * document is made from the values the store holds at that moment. Store signals rebuild the page
 * or only the preview, and a build counter lets just the newest preview reach the view. The
 * buttons make their own document instead of reusing the preview's bytes.
 */
#include "ui/screens/billing/ReceiptScreen.h"

#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "services/pdf/PdfLayer.h"
#include "system/AppError.h"
#include "system/FileSelector.h"
#include "system/PdfPrinter.h"
#include "system/Sharing.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/nav/Navigator.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/ReceiptDocument.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/screens/settings/PageParts.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "ui/theme/Theme.h"
#include "utils/RowValues.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QVBoxLayout>

ReceiptScreen::ReceiptScreen(QWidget *parent) : QWidget(parent), _store(AppStore::instance())
{
    setObjectName(QStringLiteral("receiptScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new pageparts::ScrollPage(QStringLiteral("receiptPage"), QStringLiteral("Receipt"), true, this);
    outer->addWidget(m_page);
    // The preview follows the trainer's personal-details right as the owner changes it: a
    // right taken away hides the phone and address at once, one given shows them.
    connect(&_store, &AppStore::changed, this, [this] {
        // The store's signal is not specific to this right, so the preview is made again only when
        // the right differs from the one the last build began with. Without a view there is
        // nothing to refresh.
        if (m_view && m_previewPersonal && *m_previewPersonal != _seesPersonalDetails())
            (void)_buildPreview();
    });
    connect(&_store, &AppStore::paymentsChanged, this, &ReceiptScreen::_onInvoicesChanged);
    // Shows at once what the store already holds; _start() builds the page again after the first
    // show.
    _rebuild();
}

void ReceiptScreen::_onInvoicesChanged(const RowChanges &changes)
{
    const QString id = Rows::text(_invoice().value(QStringLiteral("id")));
    // `all` stands for a change that may touch any row. Otherwise only a change naming this
    // invoice's id matters, which spares a new PDF for other members' payments.
    if (!changes.all && !changes.changed.contains(id) && !changes.added.contains(id)
        && !changes.removed.contains(id))
        return;
    // A waiting page has to be rebuilt whole, because the number may have arrived or the invoice
    // may be gone. A page with a preview keeps its widgets and only gets a new document.
    if (m_waitingForNumber)
        _rebuild();
    else if (m_view)
        (void)_buildPreview(); // the preview shows the invoice as it stands now
}

bool ReceiptScreen::numberKnown() const
{
    return _store.invoiceNumberKnown(_invoice());
}

bool ReceiptScreen::_seesPersonalDetails() const
{
    return trainer_rules::seesPersonalDetails(
        AdminStore::operatorIsTrainer(), _store.trainerCanSeePersonalInfo);
}

// The text sent along with a shared receipt, for example "Here is your invoice #000042 from GYM."
// for a plain number 42. "GYM" stands in only when the name is missing or null.
QString ReceiptScreen::shareText(const QVariantMap &invoice, const QVariantMap &settings)
{
    const QVariant name = settings.value(QStringLiteral("gymName"));
    return QStringLiteral("Here is your invoice #") + receipt_screen::safeInvoiceNo(invoice)
        + QStringLiteral(" from ")
        + (name.isValid() && !name.isNull() ? Rows::text(name) : QStringLiteral("GYM")) + QStringLiteral(".");
}

bool ReceiptScreen::isConfigured() const
{
    // Before the first load the store holds its empty defaults, which configure nothing.
    return _store.receiptSettingsLoaded && !_store.receiptSettings.isEmpty();
}

QVariantMap ReceiptScreen::_invoice() const
{
    // Works on a deep copy, so merging the stored row does not alter the arguments the page was
    // opened with.
    QVariantMap invoice = invoice_screen::deepCopy(ui::Navigator::argumentsOf(this));
    // The invoice as the store holds it now, found by its id: a number still pending when the
    // page was opened is the stored one once the backend answered.
    const QString id = Rows::text(invoice.value(QStringLiteral("id")));
    // An empty id is not looked up. Without a cached row the page's arguments are used alone.
    if (const Row *cached = id.isEmpty() ? nullptr : _store.cachedInvoice(id)) {
        // Stored values win over the arguments, while keys that only the arguments have are kept.
        for (auto it = cached->cbegin(); it != cached->cend(); ++it)
            invoice.insert(it.key(), it.value());
    }
    return invoice;
}

void ReceiptScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load belongs to the first show only; later shows keep the page as it stands.
    if (m_started)
        return;
    m_started = true;
    (void)_start();
}

QCoro::Task<> ReceiptScreen::_start()
{
    QPointer<ReceiptScreen> self(this);
    // Settings already in the store are used without another load. The page is rebuilt in both
    // cases, so it also picks up a number that arrived since construction.
    if (!isConfigured()) {
        co_await _store.loadReceiptSettings();
        if (!self)
            co_return;
    }
    _rebuild();
}

// Empties the column and builds the page that fits the current state. It can run at any time,
// including while a preview is being made.
void ReceiptScreen::_rebuild()
{
    m_page->clearColumn();
    // Clearing the column removes the old widgets, so both pointers are reset at once. The signal
    // handlers and a preview still in the making test m_view to learn whether there is a view to
    // fill.
    m_view = nullptr;
    m_previewError = nullptr;
    QVBoxLayout *column = m_page->column();
    if (!isConfigured()) {
        auto *text = memberlook::text(QStringLiteral("Receipt settings not configured"), 15, true);
        text->setObjectName(QStringLiteral("receiptNotConfiguredText"));
        text->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    // Remembered for _onInvoicesChanged(), which rebuilds the whole page while this is true.
    m_waitingForNumber = !numberKnown();
    if (m_waitingForNumber) {
        // Nothing that carries the number is made before the backend issued it.
        const QString id = Rows::text(_invoice().value(QStringLiteral("id")));
        // With no cached row there is no invoice left to wait for, so the text says so and the
        // spinner is left out.
        const bool gone = !_store.cachedInvoice(id);
        auto *text = memberlook::text(gone
                ? QStringLiteral("This invoice was not stored, so it has no number and no receipt.")
                : QStringLiteral("Waiting for the server to store this invoice and give its number. "
                                 "The receipt can be printed, saved or shared once it has."),
            15, true);
        text->setObjectName(QStringLiteral("receiptWaitingText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addStretch(1);
        if (!gone)
            column->addWidget(new ui::Spinner(QStringLiteral("receiptWaitingSpinner")), 0, Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    // Created once and owned by the page, so they outlive each view that a rebuild replaces and
    // the next view can show the same document.
    if (!m_document) {
        m_document = new QPdfDocument(this);
        m_buffer = new QBuffer(this);
    }
    m_view = new QPdfView;
    m_view->setObjectName(QStringLiteral("receiptPreview"));
    m_view->setDocument(m_document);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitInView);
    m_view->setMinimumHeight(420);
    column->addWidget(m_view, 1);
    m_previewError = memberlook::text(QString(), 14);
    m_previewError->setObjectName(QStringLiteral("receiptPreviewError"));
    m_previewError->setAlignment(Qt::AlignCenter);
    m_previewError->setWordWrap(true);
    m_previewError->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Error)));
    m_previewError->hide();
    column->addWidget(m_previewError);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *download
        = new ui::PrimaryButton(QStringLiteral("receiptDownloadButton"), QStringLiteral("Download"));
    download->setFixedWidth(150);
    auto *print = new ui::OutlinedButton(QStringLiteral("receiptPrintButton"), QStringLiteral("Print"));
    print->setFixedWidth(150);
    auto *share = new ui::PrimaryButton(QStringLiteral("receiptShareButton"), QStringLiteral("Share"));
    share->setFixedWidth(160);
    buttons->addWidget(download);
    buttons->addWidget(print);
    buttons->addWidget(share);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(download, &QAbstractButton::clicked, this, [this] { (void)_download(); });
    connect(print, &QAbstractButton::clicked, this, [this] { (void)_print(); });
    connect(share, &QAbstractButton::clicked, this, [this] { (void)_share(); });
    // The document is made on a worker once the page has been painted: making it takes Qt's
    // font lock, which every text of the page being laid out and painted waits for.
    shellpages::inNextTurn(this, [this] { (void)_buildPreview(); });
}

// Makes the preview's PDF and loads it into the view. Several runs may overlap, since store
// signals and rebuilds start one without waiting for the last.
QCoro::Task<> ReceiptScreen::_buildPreview()
{
    QPointer<ReceiptScreen> self(this);
    // Numbers this run. If run 3 is still working when run 4 starts, run 3 later finds m_build at
    // 4 and drops its result, even if it finishes last.
    const quint64 build = ++m_build;
    // What the document is made with; a change of it while it is made makes it again.
    m_previewPersonal = _seesPersonalDetails();
    QByteArray bytes;
    QString failure;
    try {
        bytes = co_await receipt_screen::generatePdf(_invoice());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The page pointer is tested first, because the other two conditions read its members. A null
    // m_view means a rebuild has since replaced the preview with a message.
    if (!self || build != m_build || !m_view)
        co_return;
    // The error text takes the preview's place on the page.
    if (!failure.isEmpty()) {
        m_view->hide();
        m_previewError->setText(failure);
        m_previewError->show();
        co_return;
    }
    m_bytes = bytes;
    // The document reads from the buffer, so it is closed first. The buffer has to be closed too,
    // because QBuffer ignores setData() while it is open.
    m_document->close();
    m_buffer->close();
    m_buffer->setData(m_bytes);
    m_buffer->open(QIODevice::ReadOnly);
    m_document->load(m_buffer);
}

// Makes a fresh PDF and saves it where the user chooses.
QCoro::Task<> ReceiptScreen::_download()
{
    QPointer<ReceiptScreen> self(this);
    // Taken once, so the document and its file name come from the same state of the invoice even
    // if the store changes during the wait.
    const QVariantMap invoice = _invoice();
    // The number is checked again at the click. If it is not known, the rebuild turns the page
    // into the waiting message and no file is made.
    if (!_store.invoiceNumberKnown(invoice)) {
        _rebuild();
        co_return;
    }
    QByteArray bytes;
    try {
        bytes = co_await receipt_screen::generatePdf(invoice);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Receipt not built: ") + QString::fromUtf8(e.what());
        co_return;
    }
    if (!self)
        co_return;
    try {
        FileSelector *selector = PluginRegistry::instance().find<FileSelector>();
        // Thrown inside the try so that a missing file dialog reaches the user as a message like
        // other save errors.
        if (!selector)
            throw AppError(QStringLiteral("Saving files is not available on this computer."));
        const QString path
            = co_await pdf::saveWithDialog(bytes, receipt_screen::fileName(invoice), *selector);
        // A save leaves no other trace on the screen: say where the file went.
        if (self && !path.isEmpty())
            memberlook::snack(
                this, receipt_screen::savedText(path), false, QStringLiteral("receiptSavedSnackBar"));
    } catch (const std::exception &e) {
        if (self) {
            memberlook::snack(this, QStringLiteral("❌ Error sharing invoice: ") + QString::fromUtf8(e.what()),
                true, QStringLiteral("receiptErrorSnackBar"));
        }
    }
}

// Follows the same steps as _download(), but one try covers both building and printing, so a
// failure of either is shown on the page if it is still open.
QCoro::Task<> ReceiptScreen::_print()
{
    QPointer<ReceiptScreen> self(this);
    const QVariantMap invoice = _invoice();
    if (!_store.invoiceNumberKnown(invoice)) {
        _rebuild();
        co_return;
    }
    try {
        const QByteArray bytes = co_await receipt_screen::generatePdf(invoice);
        if (!self)
            co_return;
        PdfPrinter *printer = PluginRegistry::instance().find<PdfPrinter>();
        // A computer without a printing plugin is reported through the catch below.
        if (!printer)
            throw AppError(QStringLiteral("Printing is not available on this computer."));
        co_await pdf::print(bytes, receipt_screen::fileName(invoice), *printer);
    } catch (const std::exception &e) {
        if (self) {
            memberlook::snack(this,
                QStringLiteral("❌ Error printing invoice: ") + QString::fromUtf8(e.what()), true,
                QStringLiteral("receiptErrorSnackBar"));
        }
    }
}

// Makes a fresh PDF and hands it to the platform's sharing with a short text.
QCoro::Task<> ReceiptScreen::_share()
{
    QPointer<ReceiptScreen> self(this);
    const QVariantMap invoice = _invoice();
    if (!_store.invoiceNumberKnown(invoice)) {
        _rebuild();
        co_return;
    }
    try {
        const QByteArray bytes = co_await receipt_screen::generatePdf(invoice);
        if (!self)
            co_return;
        Sharer *sharer = PluginRegistry::instance().find<Sharer>();
        // Where no sharing plugin exists the click ends here, before a temporary file is made.
        if (!sharer)
            co_return;
        // The file name and the text use the same copy of the invoice as the PDF, so all three
        // carry one number. The gym name comes from the settings as they are now, after the wait.
        pdf::shareViaTempFile(bytes, receipt_screen::fileName(invoice),
            shareText(invoice, QVariantMap(_store.receiptSettings)), *sharer);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Receipt not shared: ") + QString::fromUtf8(e.what());
    }
}
