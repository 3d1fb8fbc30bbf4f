/*
 * Lets the desk edit one member's profile in a sheet and saves it as a single edit. The fields are
 * filled from `_member`, the row as this sheet knows it, and typing an id or number starts an
 * online check whose answer `_refresh` turns into helper texts. `_saveChanges` collects the
 * fields, repeats the checks, sends the write and sorts the outcome into saved, refused, in
 * conflict or failed. A conflict puts the stored values into `_member`, so that the next save is
 * made against them. After each wait a QPointer or the outcome tells whether the sheet may still
 * be touched.
 */
#include "ui/screens/members/EditMemberSheet.h"

#include "data/desk_edits.h"
#include "data/store.h"
#include "system/Clock.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberLook.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/PhoneField.h"
#include "ui/widgets/StatusDialogs.h"
#include "utils/PhoneText.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Day and year are padded to two and four digits, as in "05 Mar 1990". `readBirth` takes this form
// apart again when the sheet is saved, so the two must change together.
QString birthText(const QDate &date)
{
    return QStringLiteral("%1 %2 %3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(screenhelpers::monthAbbreviation(date.month()))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// "05 Mar 1990" back to a date (English month names, whatever the locale).
std::optional<QDate> readBirth(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    // A month name that matches none of the twelve leaves 0 here, which makes the date below
    // invalid, so it needs no check of its own.
    int month = 0;
    for (int m = 1; m <= 12 && month == 0; ++m) {
        if (screenhelpers::monthAbbreviation(m) == parts.at(1))
            month = m;
    }
    bool dayOk = false;
    bool yearOk = false;
    const QDate date(parts.at(2).toInt(&yearOk), month, parts.at(0).toInt(&dayOk));
    if (!dayOk || !yearOk || !date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QCoro::Task<bool> EditMemberSheet::show(QWidget *context, QVariantMap member)
{
    auto *sheet = new EditMemberSheet(std::move(member));
    ui::ModalOptions options;
    options.objectName = QStringLiteral("editMemberSheetModal");
    options.heightFraction = 0.9;
    options.maxWidth = 720;
    // A sheet closed without a value gives false here; `_finish` closes it with true after a save.
    const QVariant result = co_await ui::OverlayManager::of(context)->showBottomSheet(sheet, options);
    co_return result.toBool();
}

// Takes a date, a date with time or an ISO text and gives the form shown in the field; a value of
// another type, or one that is no valid date, gives an empty text.
QString EditMemberSheet::_formatBirth(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().isValid() ? birthText(value.toDate()) : QString();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().isValid() ? birthText(value.toDateTime().date()) : QString();
    if (value.typeId() != QMetaType::QString || value.toString().trimmed().isEmpty())
        return {};
    const QString text = value.toString().trimmed();
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    // Ten characters are exactly a date, as "1990-03-05". A longer text has to be valid as a whole
    // moment, so a good date followed by something unreadable gives an empty field rather than a
    // guess.
    if (text.size() > 10) {
        const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
        date = moment.isValid() ? moment.date() : QDate();
    }
    return date.isValid() ? birthText(date) : QString();
}

EditMemberSheet::EditMemberSheet(QVariantMap member, QWidget *parent)
    : QWidget(parent), _store(AppStore::instance()), _member(std::move(member))
{
    setObjectName(QStringLiteral("editMemberSheet"));
    // A member moved to a new id meanwhile (here or at another desk) is edited under it; an id
    // typed here stays as typed.
    gone_page::watchMember(
        this, [this] { return Rows::text(_member.value(QStringLiteral("id"))); },
        [this](const QString &newId) {
            // The old id is read before the row is changed: the comparison below needs it to tell
            // an untouched field from one the user has typed in.
            const QString oldId = Rows::text(_member.value(QStringLiteral("id")));
            _member.insert(QStringLiteral("id"), newId);
            _member.insert(QStringLiteral("idStr"), newId);
            // An untouched field moves on to the new id. A typed one is checked again, because
            // which id counts as the member's own has just changed.
            if (_idCtrl && _idCtrl->text().trimmed() == oldId)
                _idCtrl->setText(newId);
            else
                (void)_checkId();
        });
    // Changes are not dropped by Esc or a click beside the sheet without a word.
    ui::EditTracker::track(this);
    // The member's number opens under the country it was stored with (the row's calling code).
    _selectedCountry = phone_field::countryOf(Rows::text(_member.value(QStringLiteral("countryCode"))),
        MemberFormScreen::_detectInitialCountry(_store.countryDialCode, ui::Countries::localeRegion()));
    // Kept for the save, which treats the number as unchanged only if the calling code is still
    // this one too.
    m_openedCallingCode = _selectedCountry.dialCode();
    _gender = Rows::text(_member.value(QStringLiteral("gender")));
    // A row without a gender opens as "Male", and that is what a save writes unless the other chip
    // is chosen.
    if (_gender.isEmpty())
        _gender = QStringLiteral("Male");

    QVBoxLayout *column = memberlook::scrollColumn(this);

    auto *title = memberlook::text(QStringLiteral("Edit Member"), 19);
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    column->addWidget(title);

    const auto field = [this, column](const char *name, const QString &label) {
        auto *f = new ui::TextField(QLatin1String(name), label, this);
        f->setHint(label);
        column->addWidget(f);
        return f;
    };
    _idCtrl = field("memberIdField", QStringLiteral("Member ID"));
    _idCtrl->setInputKind(ui::TextField::InputKind::Number);
    _idCtrl->setInputFilter(ui::InputFilter::wholeNumber());
    _idCtrl->setText(Rows::text(_member.value(QStringLiteral("id"))));
    // A validator returns the message to show, and an empty string means that the text is
    // accepted.
    _idCtrl->setValidator([](const QString &text) {
        return text.trimmed().isEmpty() ? QStringLiteral("Enter member ID") : QString();
    });
    _nameCtrl = field("nameField", QStringLiteral("Full Name"));
    _nameCtrl->setText(Rows::text(_member.value(QStringLiteral("name"))));
    _nameCtrl->setValidator(
        [](const QString &text) { return text.isEmpty() ? QStringLiteral("Enter member name") : QString(); });
    _birthCtrl = field("birthdateField", QStringLiteral("Birthdate"));
    // The date is never typed: the event filter on the inner line edit opens the date picker
    // instead, which keeps the text in the one form that can be read back.
    _birthCtrl->setReadOnly(true);
    _birthCtrl->setText(_formatBirth(_member.value(QStringLiteral("birthdate"))));
    _birthCtrl->lineEdit()->installEventFilter(this);
    _addressCtrl = field("addressField", QStringLiteral("Address"));
    _addressCtrl->setText(Rows::text(_member.value(QStringLiteral("address"))));

    auto *phoneRow = new QHBoxLayout;
    m_country = new QPushButton(this);
    m_country->setObjectName(QStringLiteral("countryButton"));
    m_country->setCursor(Qt::PointingHandCursor);
    m_country->setFixedHeight(ui::pad::FieldHeight);
    connect(m_country, &QPushButton::clicked, this, [this] { (void)_pickCountry(); });
    _mobileCtrl = new ui::TextField(QStringLiteral("mobileField"), QString(), this);
    _mobileCtrl->setInputKind(ui::TextField::InputKind::Phone);
    // The stored number as its digits, which the user edits and counts like any he types;
    // left as it is, the stored text is kept.
    m_shownMobile
        = phone_text::fieldDigits(_originalMobile(), _selectedCountry.dialCode(), _expectedPhoneLength());
    // `m_shownMobile` remembers exactly what was put into the field, so that the check and the
    // save can tell an untouched number from a typed one, even where the stored text is written
    // differently.
    _mobileCtrl->setTextAsIs(m_shownMobile);
    _mobileCtrl->setValidator([](const QString &text) {
        return text.isEmpty() ? QStringLiteral("Enter mobile number") : QString();
    });
    phoneRow->addWidget(m_country, 0, Qt::AlignTop);
    phoneRow->addWidget(_mobileCtrl, 1);
    column->addLayout(phoneRow);

    column->addWidget(memberlook::text(QStringLiteral("Gender"), 13, true));
    auto *chips = new QHBoxLayout;
    m_gender = new ui::ChipGroup(ui::ChipGroup::Mode::Single, this);
    for (const QString &label : { QStringLiteral("Male"), QStringLiteral("Female") }) {
        auto *chip = new ui::Chip(QStringLiteral("genderChip") + label, label, this);
        m_gender->addChip(chip, label);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    m_gender->setValue(_gender);
    connect(m_gender, &ui::ChipGroup::selectionChanged, this, [this] {
        // If no chip is selected the value is invalid, and the last gender stays.
        if (m_gender->value().isValid())
            _gender = m_gender->value().toString();
    });
    column->addLayout(chips);

    m_save = new ui::PrimaryButton(QStringLiteral("saveMemberButton"), QStringLiteral("Save Changes"), this);
    connect(m_save, &QAbstractButton::clicked, this, [this] { (void)_saveChanges(); });
    column->addWidget(m_save);
    column->addStretch(1);

    // Connected only after the fields were filled, so that opening the sheet starts no online
    // checks; the call of `_refresh` below sets the first labels and helper texts.
    connect(_idCtrl, &ui::TextField::textChanged, this, [this] { (void)_checkId(); });
    connect(_mobileCtrl, &ui::TextField::textChanged, this, [this] { (void)_checkMobile(); });
    _refresh();
}

int EditMemberSheet::_expectedPhoneLength() const
{
    return member_form_screen::expectedPhoneLength(_selectedCountry.code);
}

QString EditMemberSheet::_originalMobile() const
{
    // "mobile" goes before "phone", which is used only when the first is missing or null; an empty
    // "mobile" counts as the stored number.
    const QVariant mobile = _member.value(QStringLiteral("mobile"));
    const QString text
        = Rows::text(mobile.isValid() && !mobile.isNull() ? mobile : _member.value(QStringLiteral("phone")));
    return text.trimmed();
}

// Derives labels, helper texts and the save button from the current fields and flags. Whatever
// changes `_selectedCountry`, `_idTaken`, `_phoneTaken`, `_conflictNotes` or `_saving` has to call
// it afterwards, or the sheet goes on showing the earlier state.
void EditMemberSheet::_refresh()
{
    const int n = _expectedPhoneLength();
    m_country->setText(
        _selectedCountry.flag + QStringLiteral(" ") + _selectedCountry.dialCode() + QStringLiteral(" ▾"));
    const QString mobileLabel = QStringLiteral("Mobile (") + QString::number(n) + QStringLiteral(" digits)");
    _mobileCtrl->setLabel(mobileLabel);
    _mobileCtrl->setHint(mobileLabel);
    if (_mobileCtrl->expectedDigits() != n)
        _mobileCtrl->setExpectedDigits(n);

    const QString id = _idCtrl->text();
    QString idHelp;
    // The order matters: an empty field asks for an id whatever the last check said, and a taken
    // id is reported before the comparison with the member's own.
    if (id.isEmpty())
        idHelp = QStringLiteral("Enter ID");
    else if (_idTaken)
        idHelp = QStringLiteral("❌ ID already exists");
    else if (id.trimmed() == Rows::text(_member.value(QStringLiteral("id"))))
        idHelp = QStringLiteral("✳️ Current ID");
    else
        idHelp = QStringLiteral("✅ ID available");
    _idCtrl->setHelperText(idHelp);
    _idCtrl->setProperty("helperState", _idTaken ? "bad" : "good");

    const QString mobile = _mobileCtrl->text();
    QString mobileHelp;
    if (mobile.isEmpty())
        mobileHelp = QStringLiteral("Enter ") + QString::number(n) + QStringLiteral("-digit number");
    else if (_phoneTaken)
        mobileHelp = QStringLiteral("❌ Number already registered");
    else
        mobileHelp = QStringLiteral("✅ Number available");
    // The note of a conflict goes over the availability text. It is applied here because this
    // method writes the mobile helper text on each call and would wipe a note set elsewhere.
    if (_conflictNotes.contains(QStringLiteral("phone")))
        mobileHelp = _conflictNotes.value(QStringLiteral("phone"));
    _mobileCtrl->setHelperText(mobileHelp);
    _mobileCtrl->setProperty("helperState", _phoneTaken ? "bad" : "good");
    m_save->setEnabled(!_saving);
}

QCoro::Task<> EditMemberSheet::_checkId()
{
    const QString t = _idCtrl->text().trimmed();
    // Counted up before the early return as well, so going back to the member's own id also
    // outdates a check still on its way. If "12" starts check 1 and "123" check 2, the answer for
    // "12" finds the counter at 2 and is ignored.
    const int check = ++_idCheck;
    if (t.isEmpty() || t == Rows::text(_member.value(QStringLiteral("id")))) {
        _idTaken = false;
        _refresh();
        co_return;
    }
    QPointer<EditMemberSheet> self(this);
    // Starts from the last known answer, so a check that fails, for instance without a connection,
    // changes nothing.
    bool taken = _idTaken;
    try {
        taken = co_await _store.memberIdExistsOnline(t);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ id check failed:") << e.what();
    }
    // Only the answer for the text still typed counts; an older one arriving late is dropped.
    if (!self || check != _idCheck)
        co_return;
    _idTaken = taken;
    _refresh();
}

QCoro::Task<> EditMemberSheet::_checkMobile()
{
    const QString m = _mobileCtrl->text().trimmed();
    const int check = ++_phoneCheck;
    // Only a number of full length that differs from the stored one is looked up: where ten digits
    // are expected, nine ask nothing. The stored number is compared both as shown and as written
    // in the row, since the member's own number must not count as taken by somebody else.
    if (m.size() != _expectedPhoneLength() || m == m_shownMobile || m == _originalMobile()) {
        _phoneTaken = false;
        _refresh();
        co_return;
    }
    QPointer<EditMemberSheet> self(this);
    bool taken = _phoneTaken;
    try {
        taken = co_await _store.phoneExistsOnline(m);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ phone check failed:") << e.what();
    }
    // As for the id, an answer counts only if the sheet still exists and no later check has begun.
    if (!self || check != _phoneCheck)
        co_return;
    _phoneTaken = taken;
    _refresh();
}

QCoro::Task<> EditMemberSheet::_pickCountry()
{
    QPointer<EditMemberSheet> self(this);
    const std::optional<ui::Country> picked = co_await ui::showCountryPicker(this, _selectedCountry.code);
    if (!self || !picked)
        co_return;
    _selectedCountry = *picked;
    // The country is chosen by a button and a picker, so the unsaved-edits tracking is told of the
    // change explicitly.
    ui::markEdited(this);
    _refresh();
    (void)_checkMobile();
    // The pick also goes to the store's locale settings, whether or not the sheet is saved. Their
    // calling code is what this sheet passes on as the initial country for a member's number.
    AppStore::LocaleChoice choice;
    choice.dialCode = picked->dialCode();
    (void)_store.updateLocaleSettings(choice);
}

bool EditMemberSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The release of the mouse on the read-only birthdate opens the picker. Returning true ends
    // the event here, so the line edit does not handle it as well.
    if (watched == _birthCtrl->lineEdit() && event->type() == QEvent::MouseButtonRelease) {
        (void)_pickBirthDate();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> EditMemberSheet::_pickBirthDate()
{
    const QVariant stored = _member.value(QStringLiteral("birthdate"));
    // The picker opens on the stored birthdate, not on one picked since in this sheet. Without a
    // usable value, or with a text that is not plainly yyyy-MM-dd, it opens on 1 January 2000.
    QDate initial(2000, 1, 1);
    if (stored.typeId() == QMetaType::QDate && stored.toDate().isValid())
        initial = stored.toDate();
    else if (stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid())
        initial = stored.toDateTime().date();
    else if (stored.typeId() == QMetaType::QString) {
        const QDate read = QDate::fromString(stored.toString(), QStringLiteral("yyyy-MM-dd"));
        if (read.isValid())
            initial = read;
    }
    ui::DatePicker picker;
    picker.first = QDate(1950, 1, 1);
    picker.last = Clock::today();
    // The initial day must lie within the picker's range: a stored date in 1940 opens it on 1
    // January 1950, and one in the future on today.
    picker.initial = std::clamp(initial, picker.first, picker.last);
    picker.objectName = QStringLiteral("birthDatePicker");
    QPointer<EditMemberSheet> self(this);
    const std::optional<QDate> picked = co_await ui::OverlayManager::of(this)->pickDate(picker);
    if (!self || !picked)
        co_return;
    _birthCtrl->setText(birthText(*picked));
    ui::markEdited(this);
}

QCoro::Task<> EditMemberSheet::_saveChanges()
{
    if (_saving)
        co_return;
    bool valid = true;
    // `validate` stands before `&&`, so each of the three fields is checked and can show its own
    // message, even after an earlier one has failed.
    for (ui::TextField *f : { _idCtrl, _nameCtrl, _mobileCtrl })
        valid = f->validate() && valid;
    if (!valid)
        co_return;

    // The edit is read from the fields before the first wait; what is typed during the checks or
    // the write does not alter what is sent.
    AppStore::MemberEdit edit;
    edit.name = _nameCtrl->text().trimmed();
    edit.phone = _mobileCtrl->text().trimmed();
    // The number as it was shown, under the country it was shown under, is the stored one:
    // it stays as stored, with the row's calling code. Any other number is stored with the
    // country it was typed under.
    const bool phoneKept = edit.phone == m_shownMobile && _selectedCountry.dialCode() == m_openedCallingCode;
    // For a kept number the edit's country code is left unset, and the phone goes out as the row's
    // own text instead of the digits on show.
    if (phoneKept)
        edit.phone = _originalMobile();
    else
        edit.countryCode = _selectedCountry.dialCode();
    edit.address = _addressCtrl->text().trimmed();
    // An empty field gives no date; otherwise the shown text is parsed back.
    edit.birthdate = _birthCtrl->text().trimmed().isEmpty() ? std::nullopt : readBirth(_birthCtrl->text());
    edit.gender = _gender;
    edit.newId = _idCtrl->text().trimmed();
    edit.oldId = Rows::text(_member.value(QStringLiteral("id")));
    // The row as this sheet knows it travels with the edit. After a conflict `_showConflict` has
    // updated it, so the next attempt carries the values stored by then.
    edit.seen = Row(_member);
    const bool idChanged = edit.newId != edit.oldId;
    // Taken now, because the country could be changed while the checks below are awaited.
    const int n = _expectedPhoneLength();

    // The checks and the save share one busy state, so a second press does nothing.
    _saving = true;
    m_save->setBusy(true);
    _refresh();
    _clearConflict();
    QPointer<EditMemberSheet> self(this);
    QString refusal;
    QString failure;
    // `_key` is dropped in two cases below: once the outcome has been looked up, and after a save
    // that went through. A refused or failed attempt without a lookup leaves it in place for the
    // next press.
    edit.writeKey = _key.take();
    try {
        // Each check is awaited on its own, in this order; the first refusal ends the save.
        bool idTaken = false;
        if (idChanged)
            idTaken = co_await _store.memberIdExistsOnline(edit.newId);
        bool phoneTaken = false;
        // `self` is tested first because `_originalMobile` and `_store` belong to the sheet, which
        // may have gone during the id check. An unchanged number is not looked up, as it would be
        // found under this very member.
        if (self && !idTaken && edit.phone != _originalMobile())
            phoneTaken = co_await _store.phoneExistsOnline(edit.phone);
        if (idTaken) {
            refusal = QStringLiteral("Member ID already exists");
            if (self)
                _idTaken = true;
        } else if (phoneTaken) {
            refusal = QStringLiteral("Mobile number already exists");
            if (self)
                _phoneTaken = true;
        } else if (!phoneKept && edit.phone.size() != n) {
            // The length counts only for a changed number: a stored one of nine digits under a
            // country that expects ten does not stop the user from saving a new address.
            refusal = QStringLiteral("Enter a valid ") + QString::number(n)
                + QStringLiteral("-digit mobile number");
        }
    } catch (const std::exception &e) {
        // A check that throws also ends the save: with `failure` set, the write below is skipped
        // and the text is shown at the end.
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    QList<QPair<QString, QVariant>> conflictFields;
    QString conflict;
    if (refusal.isEmpty() && failure.isEmpty()) {
        // The write holds the store and its own copy of the edit but not the sheet, so it touches
        // nothing of the sheet if that is left while the write is under way.
        AppStore &store = _store;
        const std::function<QCoro::Task<>()> write
            = [&store, edit]() -> QCoro::Task<> { co_await store.saveMemberEdit(edit); };
        writeoutcome::Texts texts;
        texts.what = QStringLiteral("the profile change");
        texts.stored = QStringLiteral("saved");
        texts.again = QStringLiteral("Check it and save again.");
        // Once sent, the change may be stored whatever happens to this sheet: leaving it before
        // the answer says so, never that it is discarded. The sheet keeps the edit, busy, until
        // the desk finds out; one left meanwhile hears nothing more.
        const std::optional<writeoutcome::Outcome> outcome
            = co_await writeoutcome::send(this, store, write, texts);
        if (!outcome)
            co_return;
        if (outcome->lookedUp)
            _key.drop();
        // This way out passes by the common ending below, so it has to lift the busy state itself;
        // the fields keep what was typed.
        if (outcome->notStored()) {
            _saving = false;
            m_save->setBusy(false);
            _refresh();
            co_return;
        }
        // A conflict is told by its type and a taken id by its exact text, which must stay the
        // same as the one the store reports; any other error is shown as a plain failure.
        if (const std::optional<EditConflict> refused = outcome->failureAs<EditConflict>()) {
            conflict = refused->message();
            for (const EditConflict::Field &field : refused->fields())
                conflictFields.append({ field.column, field.stored });
        } else if (outcome->error == QLatin1String("Member ID already exists")) {
            refusal = outcome->error;
            _idTaken = true;
        } else {
            failure = outcome->error;
        }
    }
    if (refusal.isEmpty() && conflict.isEmpty() && failure.isEmpty())
        _key.drop(); // saved: a later save is a write of its own
    // Cleared before `_refresh`, which enables the save button from this flag. From here on the
    // user can press it again after a refusal, a conflict or a failure.
    _saving = false;
    m_save->setBusy(false);
    _refresh();
    if (!refusal.isEmpty()) {
        memberlook::snack(this, refusal, true, QStringLiteral("editMemberRefusedSnackBar"));
        co_return;
    }
    if (!conflict.isEmpty()) {
        _showConflict(conflictFields);
        memberlook::snack(this, conflict, true, QStringLiteral("editMemberConflictSnackBar"));
        co_return;
    }
    if (!failure.isEmpty()) {
        gone_page::checkMember(Rows::text(_member.value(QStringLiteral("id"))));
        memberlook::snack(this, QStringLiteral("Error saving changes: ") + failure, true,
            QStringLiteral("editMemberFailedSnackBar"));
        co_return;
    }
    // The success dialog is opened on the overlay's host and not on the sheet, because `_finish`
    // closes the sheet right after it.
    QWidget *host = ui::OverlayManager::of(this)->host();
    showSuccessDialog(host, QStringLiteral("Member profile updated successfully"), QStringLiteral("Success"));
    _finish();
}

// Shows what is stored now and prepares the next save. If the sheet opened with the name "Ann",
// the user typed "Anne" and another desk stored "Anna", the field keeps "Anne", the note tells of
// "Anna", and the next save sends "Anne" with "Anna" as the value seen.
void EditMemberSheet::_showConflict(const QList<QPair<QString, QVariant>> &stored)
{
    for (const auto &[column, value] : stored) {
        // What this desk saw of the field is now what is stored: saving again keeps the
        // value typed here, knowingly.
        _member.insert(column, value);
        if (column == QLatin1String("phone"))
            _member.insert(QStringLiteral("phoneStr"), value);
        QString shown = DeskEdits::shown(value);
        // A birthdate is shown in the same form as in its field, so that the user can compare the
        // two.
        if (column == QLatin1String("birthdate")) {
            const QString date = _formatBirth(value);
            shown
                = date.isEmpty() ? QStringLiteral("empty") : QStringLiteral("“") + date + QStringLiteral("”");
        }
        _conflictNotes.insert(column, QStringLiteral("Changed on another desk; stored now: ") + shown);
    }
    // The phone is not in this list: `_refresh`, called at the end, puts its note under the mobile
    // field.
    const QList<QPair<QString, ui::TextField *>> fields = { { QStringLiteral("name"), _nameCtrl },
        { QStringLiteral("address"), _addressCtrl }, { QStringLiteral("birthdate"), _birthCtrl } };
    for (const auto &[column, field] : fields) {
        if (_conflictNotes.contains(column))
            field->setHelperText(_conflictNotes.value(column));
    }
    _refresh();
}

void EditMemberSheet::_clearConflict()
{
    // Without notes there is nothing to take back, and the helper texts are left alone.
    if (_conflictNotes.isEmpty())
        return;
    _conflictNotes.clear();
    for (ui::TextField *field : { _nameCtrl, _addressCtrl, _birthCtrl })
        field->setHelperText(QString());
    // The mobile field's note goes only here, where its helper text is written anew without it.
    _refresh();
}

void EditMemberSheet::_finish()
{
    // `closeModal` tells whether there was a modal to close. If there was none, the sheet is taken
    // as a page and popped from its navigator; both ways hand back true, the sign of a saved edit.
    if (ui::closeModal(this, true))
        return;
    if (ui::Navigator *nav = ui::Navigator::of(this))
        nav->pop(true);
}
