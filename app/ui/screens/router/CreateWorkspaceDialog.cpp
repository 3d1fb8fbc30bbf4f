/*
 * Asks a new owner for a name and a mobile number and hands both to a callback, the number in
 * international form. The chosen country sets how many digits the number must have; typing and
 * country changes run _validatePhone() for the error text and updateCreate() for the button. The
 * dialog does not close itself: its owner does that in the two callbacks. A chosen country is also
 * passed to the store's locale settings straight away, whether or not a workspace is created
 * later.
 */
#include "CreateWorkspaceDialog.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CreateWorkspaceDialog::CreateWorkspaceDialog(const QVariantMap &userMetadata,
    std::function<void(QString, QString)> onCreate, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("createWorkspaceDialog"));
    // Has to be set before the phone field is built, because the field's filter and hint take
    // their length from this country.
    _selectedCountry
        = auth::initialWorkspaceCountry(ui::Countries::localeRegion(), AppStore::instance().countryDialCode);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Create Gym Account"), this);
    title->setObjectName(QStringLiteral("workspaceTitle"));
    title->setFont(ui::Theme::font(19, QFont::DemiBold));
    layout->addWidget(title);
    auto *text
        = new QLabel(QStringLiteral("Welcome! Create your own unique gym workspace to continue."), this);
    text->setObjectName(QStringLiteral("workspaceText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    layout->addWidget(text);

    _nameCtrl = auth::makeInput(
        QStringLiteral("ownerNameField"), QStringLiteral("Owner Name"), ui::Icon::Person, this);
    // The prefill comes before the connection below: updateCreate() uses m_create, which does not
    // exist yet. The call at the end of the constructor accounts for a prefilled name.
    _nameCtrl->setText(userMetadata.value(QStringLiteral("full_name")).toString());
    connect(_nameCtrl, &ui::TextField::textChanged, this, &CreateWorkspaceDialog::updateCreate);
    layout->addWidget(_nameCtrl);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_countryButton = new auth::CountryButton(QStringLiteral("workspaceCountryButton"), this);
    m_countryButton->setCountry(_selectedCountry);
    connect(m_countryButton, &QAbstractButton::clicked, this, &CreateWorkspaceDialog::_pickCountry);
    _phoneCtrl = auth::makeInput(
        QStringLiteral("workspacePhoneField"), QStringLiteral("Mobile Number"), ui::Icon::Phone, this);
    _phoneCtrl->setInputKind(ui::TextField::InputKind::Phone);
    _phoneCtrl->reserveMessageLine();
    _phoneCtrl->setInputFilter(ui::InputFilter::digitsOnly(_expectedPhoneLength()));
    _phoneCtrl->setHint(QString::number(_expectedPhoneLength()) + QStringLiteral(" digits"));
    connect(_phoneCtrl, &ui::TextField::textChanged, this, [this] {
        _validatePhone();
        updateCreate();
    });
    row->addWidget(m_countryButton, 0, Qt::AlignTop);
    row->addWidget(_phoneCtrl, 1);
    layout->addLayout(row);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = auth::makeTextButton(
        QStringLiteral("workspaceCancel"), QStringLiteral("Cancel"), ui::Token::Label, this);
    connect(m_cancel, &QAbstractButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    m_create
        = new ui::PrimaryButton(QStringLiteral("workspaceCreate"), QStringLiteral("Create Workspace"), this);
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        // The condition is tested again at the click, so the callback gets only a name that is not
        // blank and a number of full length.
        if (!canCreate() || !m_onCreate)
            return;
        // With calling code 91 and the digits 1234567890 the second argument is "+911234567890".
        m_onCreate(_nameCtrl->text().trimmed(),
            QStringLiteral("+") + QString::number(_selectedCountry.callingCode)
                + _phoneCtrl->text().trimmed());
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
    updateCreate();
}

int CreateWorkspaceDialog::_expectedPhoneLength() const
{
    return auth::expectedPhoneLength(_selectedCountry.code);
}

bool CreateWorkspaceDialog::canCreate() const
{
    return !_nameCtrl->text().trimmed().isEmpty()
        && _phoneCtrl->text().trimmed().size() == _expectedPhoneLength();
}

void CreateWorkspaceDialog::updateCreate()
{
    m_create->setEnabled(canCreate());
}

// An empty field is no error, though canCreate() still refuses it. With 10 digits expected, 4
// typed digits give "Enter 10-digit number". The field is touched only when the text differs from
// the last one set.
void CreateWorkspaceDialog::_validatePhone()
{
    const QString digits = _phoneCtrl->text().trimmed();
    const int n = _expectedPhoneLength();
    QString error;
    if (!digits.isEmpty() && digits.size() != n)
        error = QStringLiteral("Enter ") + QString::number(n) + QStringLiteral("-digit number");
    if (error != _phoneError) {
        _phoneError = error;
        _phoneCtrl->setErrorText(error);
    }
}

void CreateWorkspaceDialog::chooseCountry(const ui::Country &country)
{
    _selectedCountry = country;
    m_countryButton->setCountry(country);
    // Digits already typed stay; the new limit applies to later edits.
    const QString typed = _phoneCtrl->text();
    // The filter starts without a limit so that putting the text back cuts nothing off. The limit
    // is then the larger of the new length and the typed one: with 10 digits typed and a country
    // of 8, it is 10, the error asks for 8, and creating stays disabled until two digits are
    // deleted. With 5 typed, it is 8.
    auto *filter = ui::InputFilter::digitsOnly(-1);
    _phoneCtrl->setInputFilter(filter);
    _phoneCtrl->setText(typed);
    filter->setMaxLength(qMax(_expectedPhoneLength(), int(typed.size())));
    _phoneCtrl->setHint(QString::number(_expectedPhoneLength()) + QStringLiteral(" digits"));
    _validatePhone();
    updateCreate();
    // Only the dial code is filled in. The dialog neither waits for the update nor looks at its
    // outcome.
    AppStore::LocaleChoice choice;
    choice.dialCode = country.dialCode();
    (void)AppStore::instance().updateLocaleSettings(choice);
}

void CreateWorkspaceDialog::_pickCountry()
{
    QPointer<CreateWorkspaceDialog> self(this);
    // The lambda captures nothing and takes the pointer as a parameter: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the first wait. The
    // dialog may be gone when the sheet closes, and closing it without a choice changes nothing.
    [](QPointer<CreateWorkspaceDialog> self) -> QCoro::Task<> {
        const auto picked = co_await ui::showCountryPicker(self, self->_selectedCountry.code);
        if (self && picked)
            self->chooseCountry(*picked);
    }(self);
}
