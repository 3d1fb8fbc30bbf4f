#pragma once

#include "ui/country/Countries.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QAbstractButton;
namespace auth {
class CountryButton;
}
namespace ui {
class PrimaryButton;
class TextField;
} // namespace ui

// The new owner's dialog: owner name and mobile number with its country; "Create Workspace"
// hands both on, "Cancel" signs the user out.
class CreateWorkspaceDialog : public QWidget
{
    Q_OBJECT
public:
    // userMetadata: the auth user's metadata ("full_name" prefills the owner name).
    CreateWorkspaceDialog(const QVariantMap &userMetadata, std::function<void(QString, QString)> onCreate,
        std::function<void()> onCancel, QWidget *parent = nullptr);

    ui::Country selectedCountry() const { return _selectedCountry; }
    QString phoneError() const { return _phoneError; }
    int _expectedPhoneLength() const;
    bool canCreate() const;
    // Chooses a country as the country button's sheet does.
    void chooseCountry(const ui::Country &country);

private:
    void _validatePhone();
    void updateCreate();
    void _pickCountry();

    ui::TextField *_nameCtrl;
    ui::TextField *_phoneCtrl;
    auth::CountryButton *m_countryButton;
    ui::PrimaryButton *m_create;
    QAbstractButton *m_cancel;
    ui::Country _selectedCountry;
    QString _phoneError;
    std::function<void(QString, QString)> m_onCreate;
};
