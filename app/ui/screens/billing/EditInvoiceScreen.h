#pragma once

#include "json/Row.h"
#include "ui/screens/members/MemberLook.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariant>
#include <QWidget>

#include <optional>

class AppStore;
class QCheckBox;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;
namespace ui {
class DropDown;
class PrimaryButton;
class TextField;
} // namespace ui

// Corrects one of a member's invoices: the gym plan or an extra session's plan, the start
// date, the enrollment fee, tax and its rate, the discount and the paid amount. Every
// invoice of the member is in a strip to pick from. The route argument is an invoice row,
// or a map with "member" and/or "invoice".
class EditInvoiceScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EditInvoiceScreen(QVariant argument = {}, QWidget *parent = nullptr);

    struct Amounts
    {
        double base = 0;
        double discount = 0;
        double taxable = 0;
        double tax = 0;
        double total = 0;
        qint64 roundedTotal = 0;
        qint64 due = 0;
    };
    // discountType "Percent" reads the typed discount as a percentage (0..100), anything
    // else as an amount (0..base).
    static Amounts _calculateAmounts(qint64 gymPrice, qint64 extraPrice, qint64 enrollmentFee,
        const QString &discountType, double typedDiscount, bool gstEnabled, double taxRate, qint64 paid);
    // What the discount input shows for a stored invoice: the stored money amount, or for a
    // "Percent" invoice the percentage of `base` that amount is.
    static QString discountText(double storedDiscount, const QString &discountType, double base);
    // The discount kind of a stored invoice ("Amount" or "Percent"); none when it has none.
    static std::optional<QString> storedDiscountType(const Row &invoice);
    // The discount kind in force: it outlives the screen and follows the loaded invoice.
    static QString discountType();

    Amounts currentAmounts() const;
    // A rate from the rate dialog: the money is worked out again, the paid amount held to
    // the new total.
    void _setTaxRate(double rate);
    bool isLoading() const { return loading; }
    const Row &editedInvoice() const { return invoice; }

private:
    void _init();
    void _switchTo(const Row &row);
    void _loadInvoiceValues();
    void _mergeExtrasIfExists();
    void _fillDiscountText();
    void _recalculateTotals();
    void _recalcMoney();
    void _redraw();
    void _rebuildStrip();
    QCoro::Task<> _showPlanMissing(QString name);
    QCoro::Task<> _editGstRateDialog();
    QCoro::Task<> _pickDate(bool extras);
    QCoro::Task<> _saveChanges();
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppStore &store;
    QVariant m_argument;
    RowList invoices;
    Row invoice;
    bool hasInvoice = false;
    Row member;
    std::optional<QString> selectedPlan;
    std::optional<QString> selectedSession;
    std::optional<QString> selectedSessionPlan;
    std::optional<QDateTime> gymStartDate;
    std::optional<QDateTime> extrasStartDate;
    qint64 gymPrice = 0;
    qint64 extraPrice = 0;
    qint64 discount = 0;
    qint64 paid = 0;
    bool loading = true;
    bool saving = false;
    // The edit saved last and its key (kept for a repeat after its answer was lost).
    QString writeSignature;
    QString writeKey;
    bool includeEnrollment = false;
    qint64 enrollmentFee = 0;
    // The enrollment fee the edited invoice was made with (0: it has none). An edit keeps
    // it; the gym's current fee comes in only when the box is ticked for an invoice without
    // one.
    qint64 invoiceFee = 0;
    qint64 _feeWhenIncluded() const;
    bool isExtra = false;
    bool gstEnabled = false;
    double taxRate = 18.0;
    bool m_filling = false;

    QWidget *m_body = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_memberName = nullptr;
    QLabel *m_memberPlan = nullptr;
    QLabel *m_memberValid = nullptr;
    QHBoxLayout *m_strip = nullptr;
    QWidget *m_gymSection = nullptr;
    ui::DropDown *m_gymPlan = nullptr;
    QLabel *m_gymStart = nullptr;
    QLabel *m_gymEnd = nullptr;
    QWidget *m_extrasSection = nullptr;
    ui::DropDown *m_session = nullptr;
    ui::DropDown *m_sessionPlan = nullptr;
    QLabel *m_extrasStart = nullptr;
    QLabel *m_extrasEnd = nullptr;
    QHBoxLayout *m_boxes = nullptr;
    QCheckBox *m_enrollBox = nullptr;
    QLabel *m_enrollFee = nullptr;
    QCheckBox *m_taxBox = nullptr;
    QLabel *m_rate = nullptr;
    ui::TextField *paidController = nullptr;
    QLabel *m_maxHint = nullptr;
    ui::DropDown *m_discountType = nullptr;
    ui::TextField *discountController = nullptr;
    QVBoxLayout *m_summary = nullptr;
    memberlook::ShownLines m_boxLines;
    memberlook::ShownLines m_summaryLines;
    ui::PrimaryButton *m_save = nullptr;
};
