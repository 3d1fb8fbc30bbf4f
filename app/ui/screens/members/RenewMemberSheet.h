#pragma once

#include "json/Row.h"
#include "ui/screens/members/MemberLook.h"
#include "utils/ScreenHelpers.h"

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

// Renews a member's gym membership: plan, start date, enrollment fee, tax, discount, paid
// amount and payment mode, with the end date and the amounts worked out as they change.
class RenewMemberSheet : public QWidget
{
    Q_OBJECT
public:
    // Refuses a VIP member (a dialog) and renewals while the loaded invoices carry a
    // duplicate invoice number (a snack bar); else opens the sheet. Completes when it closes.
    static QCoro::Task<> show(QWidget *context, QVariantMap member);
    // The whole-number invoice numbers met more than once, once per repeat.
    static QList<qint64> duplicateInvoiceNumbers(const RowList &payments);

    explicit RenewMemberSheet(QVariantMap member, QWidget *parent = nullptr);

    screenhelpers::FormAmounts _calculateAmounts() const;
    QString plan() const { return _plan; }
    QDateTime startDate() const { return _startDate; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QVariantMap> _lastGymInvoice() const;
    QStringList _planNames() const;
    void _onStore();
    void _validateInputs();
    void _redraw();
    QCoro::Task<> _pickStart();
    QCoro::Task<> _onSubmit();

    AppStore &_store;
    QVariantMap _member;
    bool _submitting = false;
    // The renewal pressed last and its key (kept for a repeat after its answer was lost).
    QString _writeSignature;
    QString _writeKey;
    QString _plan = QStringLiteral("No Plans Available");
    QDateTime _startDate;
    bool _includeEnrollment = false;
    bool _includeGst = false;
    QString _paidNote; // why the paid amount was cut, shown under the field
    double _gstRate = 0;
    bool m_filling = false;

    memberlook::ShownLines m_boxLines;
    memberlook::ShownLines m_summaryLines;
    QLabel *m_previous = nullptr;
    ui::DropDown *m_planBox = nullptr;
    QLabel *m_start = nullptr;
    QWidget *m_boxes = nullptr;
    QCheckBox *m_gstBox = nullptr;
    ui::TextField *m_paid = nullptr;
    ui::DropDown *m_discountType = nullptr;
    ui::TextField *m_discount = nullptr;
    QCheckBox *m_enrollBox = nullptr;
    ui::DropDown *m_modeBox = nullptr;
    QVBoxLayout *m_summary = nullptr;
    QWidget *m_summaryBox = nullptr;
    ui::PrimaryButton *m_renew = nullptr;
};
