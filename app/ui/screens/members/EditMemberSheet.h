#pragma once

#include "ui/country/Countries.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppStore;
namespace ui {
class ChipGroup;
class PrimaryButton;
class TextField;
} // namespace ui
class QPushButton;

// Changes a member's personal data: id, name, birth date, address, mobile number and
// gender. A new id moves the member and everything kept under his id in one step. Only the
// fields changed here are saved; one another desk changed meanwhile is shown with its stored
// value instead of being written over.
class EditMemberSheet : public QWidget
{
    Q_OBJECT
public:
    // Opens the sheet over the window of `context`; true after a save, false when dismissed.
    static QCoro::Task<bool> show(QWidget *context, QVariantMap member);

    explicit EditMemberSheet(QVariantMap member, QWidget *parent = nullptr);

    // A row's birth date as shown ("05 Mar 1990"); empty when it does not read.
    static QString _formatBirth(const QVariant &value);
    int _expectedPhoneLength() const;
    bool isSaving() const { return _saving; }

private:
    QCoro::Task<> _checkId();
    QCoro::Task<> _checkMobile();
    QCoro::Task<> _pickCountry();
    QCoro::Task<> _pickBirthDate();
    QCoro::Task<> _saveChanges();
    void _refresh();
    // Another desk changed these fields meanwhile: each field says what is stored now, and
    // the next save writes this desk's value over it knowingly.
    void _showConflict(const QList<QPair<QString, QVariant>> &stored);
    void _clearConflict();
    QString _originalMobile() const;
    void _finish();
    bool eventFilter(QObject *watched, QEvent *event) override;

    AppStore &_store;
    QVariantMap _member;
    ui::Country _selectedCountry;
    QString _gender;
    bool _idTaken = false;
    bool _phoneTaken = false;
    QString m_shownMobile; // the stored number as the field showed it at first
    QString m_openedCallingCode; // the country the number was shown under at first ("+91")
    bool _saving = false;
    // The save's key: kept while the same edit is saved again after a failure.
    writeoutcome::ScreenKey _key;
    int _idCheck = 0;
    int _phoneCheck = 0;
    QHash<QString, QString> _conflictNotes; // field column -> what another desk stored

    ui::TextField *_idCtrl = nullptr;
    ui::TextField *_nameCtrl = nullptr;
    ui::TextField *_birthCtrl = nullptr;
    ui::TextField *_addressCtrl = nullptr;
    ui::TextField *_mobileCtrl = nullptr;
    QPushButton *m_country = nullptr;
    ui::ChipGroup *m_gender = nullptr;
    ui::PrimaryButton *m_save = nullptr;
};
