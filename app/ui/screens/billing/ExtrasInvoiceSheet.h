#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
class QCheckBox;
class QLabel;
class QVBoxLayout;
namespace ui {
class DropDown;
class PrimaryButton;
class TextField;
} // namespace ui

// Bills a member for one plan of an extra session: session and plan from the catalogue, a
// start date, optional tax at a rate for this invoice only, a discount and the amount paid
// now (never more than the invoice's total).
class ExtrasSheet : public QWidget
{
    Q_OBJECT
public:
    // Opens the sheet over the window of `context`; completes when it closes.
    static QCoro::Task<> show(QWidget *context, QVariantMap member);

    explicit ExtrasSheet(QVariantMap member, QWidget *parent = nullptr);

    // The money of the sheet from its inputs: P the plan price, n the typed discount, the
    // typed paid amount. Tax counts when it is on and the rate is above 0.
    struct Amounts
    {
        qint64 price = 0; // P
        qint64 discount = 0; // D
        qint64 subtotal = 0; // S = P - D, 0..999999
        double tax = 0; // (P - D) x R / 100 rounded, when tax counts
        double total = 0; // S + tax
        qint64 limit = 0; // the most that can be paid: the rounded total
        qint64 paid = 0; // the typed paid amount, capped at the limit
        double remaining = 0; // total - paid, 0..999999
    };
    static Amounts amounts(qint64 price, const QString &discountType, qint64 typedDiscount, bool includeTax,
        double taxRate, qint64 typedPaid);
    // What "Discount" should hold after the input correction: percent 0..100, amount 0..P.
    static qint64 correctedDiscount(qint64 price, const QString &discountType, qint64 typedDiscount);

    Amounts currentAmounts() const;
    // A rate from the rate dialog; the paid amount is held to the new total.
    void _setTaxRate(double rate);
    QString selectedSession() const { return _selectedSession.value_or(QString()); }
    QString selectedPlan() const { return _selectedPlan.value_or(QString()); }

private:
    void _findLastExtra();
    void _validateInputs();
    void _redraw();
    // The boxes and the summary, made once and then told the amounts on each key.
    void _buildFigures(QWidget *summaryBox);
    QCoro::Task<> _editGstRateDialog();
    QCoro::Task<> _pickStartDate();
    QCoro::Task<> _save();
    void _finish();
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppStore &_store;
    QVariantMap _member;
    std::optional<QString> _selectedSession;
    std::optional<QString> _selectedPlan;
    QDateTime _startDate;
    QString _discountType = QStringLiteral("amount");
    QString _paymentMode = QStringLiteral("Cash");
    bool _saving = false;
    // The member's extras invoices the sheet was opened over: one another desk adds of the
    // chosen session meanwhile refuses this one.
    QStringList _seenExtraIds;
    // The invoice created last and its key (kept for a repeat after its answer was lost).
    QString _writeSignature;
    QString _writeKey;
    bool _includeTax = false;
    double _taxRate = 18.0;
    std::optional<QDateTime> _lastExtraStart;
    std::optional<QDateTime> _lastExtraEnd;
    std::optional<QString> _lastExtraLabel;
    QString _paidNote; // why the paid amount was cut, while the field holds the cut amount
    QString _discountNote; // likewise for the discount
    bool m_filling = false;

    ui::DropDown *m_session = nullptr;
    ui::DropDown *m_plan = nullptr;
    ui::TextField *m_start = nullptr;
    QWidget *m_boxes = nullptr;
    QCheckBox *m_taxBox = nullptr;
    QLabel *m_rate = nullptr;
    ui::TextField *m_paid = nullptr;
    QLabel *m_maxHint = nullptr;
    ui::DropDown *m_discountType = nullptr;
    ui::TextField *m_discount = nullptr;
    ui::DropDown *m_mode = nullptr;
    QVBoxLayout *m_summary = nullptr;
    // The values of the boxes and the summary lines; the tax line is shown while tax counts.
    QLabel *m_boxPrice = nullptr;
    QLabel *m_boxEnd = nullptr;
    QLabel *m_sumPrice = nullptr;
    QLabel *m_sumDiscount = nullptr;
    QWidget *m_taxLine = nullptr;
    QLabel *m_sumTaxLabel = nullptr;
    QLabel *m_sumTax = nullptr;
    QLabel *m_sumTotal = nullptr;
    QLabel *m_sumPaid = nullptr;
    QLabel *m_sumRemainingLabel = nullptr;
    QLabel *m_sumRemaining = nullptr;
    ui::PrimaryButton *m_create = nullptr;
};
