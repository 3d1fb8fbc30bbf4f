#pragma once

#include "ui/country/Countries.h"
#include "ui/screens/members/MemberPhoto.h"
#include "utils/ScreenHelpers.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
namespace ui {
class Avatar;
class DropDown;
class PrimaryButton;
class SegmentedSwitcher;
class TextField;
} // namespace ui

// "Add Member": a new member with the admission invoice and the first payment, in one
// step. Suggests the next free id, checks the id and the mobile number while they are
// typed, works out the amounts and the due, prepares an optional photo, and on Submit
// uploads the photo and hands everything to the store.
class MemberFormScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MemberFormScreen(QWidget *parent = nullptr);
    ~MemberFormScreen() override;

    // The first country that matches: the gym's dial code, the locale's region (withdrawn
    // codes read as their successors), India.
    static ui::Country _detectInitialCountry(const QString &dialCode, const QString &localeRegion);

    bool isLoading() const { return _loading; }
    QString photoPath() const { return _photo; }
    qint64 due() const { return _due; }

private:
    QCoro::Task<> _initForm();
    QCoro::Task<> _openPlansAndWait();
    QCoro::Task<> _noPlansForTrainer();
    QCoro::Task<> _pickCountry();
    QCoro::Task<> _pickBirthDate();
    QCoro::Task<> _pickStartDate();
    void _onMemberIdChanged(const QString &text);
    QCoro::Task<> _runIdCheck(QString text);
    void _checkPhone();
    QCoro::Task<> _runPhoneCheck(QString phone);
    void _recalcDates();
    screenhelpers::FormAmounts _calculateAmounts() const;
    void _recalcDue();
    void _enforceDiscountCap();
    void _enforcePaidCap();
    // The most an amount discount may be: the plan's price and the fee when it is charged.
    qint64 _discountCap() const;
    void _setTextCapped(ui::TextField *field, qint64 value);
    void _onStoreChanged();
    QCoro::Task<> _onPlanChosen();
    void _onBatchChosen();
    QCoro::Task<> _submit();
    QCoro::Task<> _chooseImageSheet();
    QCoro::Task<> _pickImage(memberphoto::Source source);

    // The page with its spinner, at once; the form's fields, once the country list is read.
    void _buildShell();
    void _buildContent();
    QCoro::Task<> _prepare();
    void _fillChoices();
    void _refresh();
    void _setSaving(bool saving);
    int _expectedLength() const { return member_form_screen::expectedPhoneLength(_selectedCountry.code); }
    void _snack(const QString &text, bool error = false);

    AppStore &_store;
    ui::Country _selectedCountry;
    QString _gender = QStringLiteral("Male");
    bool _vip = false;
    QString _batch;
    QString _plan;
    QDateTime _startDate;
    std::optional<QDateTime> _endDate;
    std::optional<QDate> _birthDate;
    bool _includeEnrollment = false;
    bool _includeGst = false;
    double _gstRateShown = 0;
    qint64 _due = 0;
    QString _paidNote;
    QString _discountNote;
    bool _idTaken = false;
    bool _phoneTaken = false;
    QString _photo;
    bool _loading = true;
    bool _saving = false;
    // The admission submitted last and its key (kept for a repeat after its answer was lost).
    QString _writeSignature;
    QString _writeKey;
    bool _listening = false;
    QTimer *_idTimer = nullptr;
    QTimer *_phoneTimer = nullptr;
    int _idCheckCount = 0;
    int _phoneCheckCount = 0;
    QString _pendingId;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_content = nullptr;
    ui::Avatar *m_avatar = nullptr;
    ui::TextField *m_id = nullptr;
    ui::TextField *m_name = nullptr;
    ui::TextField *m_address = nullptr;
    ui::TextField *m_birthday = nullptr;
    ui::SegmentedSwitcher *m_genderSwitch = nullptr;
    QPushButton *m_country = nullptr;
    ui::TextField *m_mobile = nullptr;
    QCheckBox *m_vipBox = nullptr;
    QWidget *m_payment = nullptr;
    ui::DropDown *m_batchBox = nullptr;
    ui::DropDown *m_planBox = nullptr;
    QLabel *m_planError = nullptr;
    QCheckBox *m_enrollBox = nullptr;
    ui::TextField *m_start = nullptr;
    ui::TextField *m_end = nullptr;
    QCheckBox *m_gstBox = nullptr;
    ui::DropDown *m_modeBox = nullptr;
    ui::TextField *m_paid = nullptr;
    ui::DropDown *m_discountType = nullptr;
    ui::TextField *m_discount = nullptr;
    ui::TextField *m_dueField = nullptr;
    ui::PrimaryButton *m_submit = nullptr;
    bool m_filling = false;
};
