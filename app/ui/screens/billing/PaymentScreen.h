#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class DropDown;
class PrimaryButton;
class TextField;
} // namespace ui

// "Collect Payment": one payment against one invoice. Opened with an invoice row, or with a
// member row (then the member's unpaid invoices, newest first, to pick from). The amount is
// capped at the invoice's due; a confirmed payment is recorded once (a second press while
// it is being recorded does nothing) and the screen closes with true. A failed write is
// shown and the store puts the invoice back; a payment refused because another desk
// collected on the invoice meanwhile is explained, and the invoice is shown as stored. A
// payment whose answer never came is looked up before anything else is offered: found
// stored, it ends as recorded; not found, the screen says so and Confirm sends the same
// payment again (under the same key, so it is booked once).
class PaymentScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentScreen(QWidget *parent = nullptr);

    // Any row value as a decimal; an absent value reads as "0".
    static double _safeNum(const QVariant &value);
    // The invoice's due in whole currency units.
    static qint64 _computeInvoiceDue(const QVariantMap &invoice);
    // A member's unpaid invoices among `payments`, newest first (undated ones last).
    static QList<QVariantMap> unpaidInvoices(const RowList &payments, const QString &memberId);

    bool isLoading() const { return _loading; }
    bool isRecording() const { return _recording; }
    // The key of the payment last confirmed and not known to be stored.
    QString pendingWriteKey() const { return _writeKey; }
    std::optional<QVariantMap> selectedInvoice() const { return _selectedInvoice; }
    QString paymentMode() const { return _paymentMode; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _readArgument();
    void _rebuild();
    // The selected invoice as stored now, after a payment it no longer had room for.
    void _takeStoredInvoice(const Row &stored);
    void _onAmountEdited(const QString &text);
    QCoro::Task<> _confirm();
    // The member moved to a new id: the page holds him (and his invoices) under it.
    void _followMember(const QString &newId);
    // Built again for a changed choice of invoices, the amount typed kept.
    void _rebuildKeepingAmount();
    // Pending invoices shown here take the numbers the store now holds for them; true when one did.
    bool _takeIssuedNumbers();

    AppStore &_store;
    pageparts::ScrollPage *m_page = nullptr;
    ui::TextField *m_amount = nullptr;
    ui::DropDown *m_mode = nullptr;
    ui::PrimaryButton *m_confirm = nullptr;
    QString _paymentMode = QStringLiteral("Cash");
    std::optional<QVariantMap> _member;
    std::optional<QVariantMap> _selectedInvoice;
    bool _openedForInvoice = false; // the page was opened for one invoice, not for a member
    QString _memberKey() const;
    QString _invoiceKey() const;
    QList<QVariantMap> _unpaidInvoices;
    bool _loading = true;
    bool _recording = false;
    bool m_started = false;
    // The payment confirmed last (invoice, amount, mode) and its key: confirmed again
    // unchanged after its answer was lost, it goes under the same key.
    QString _writeSignature;
    QString _writeKey;
};
