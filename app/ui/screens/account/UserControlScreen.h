#pragma once

#include "data/store.h"
#include "ui/country/Countries.h"
#include "ui/widgets/WriteOutcomeNotice.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AdminStore;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
namespace ui {
class Card;
class DropDown;
class FloatingActionButton;
class SwitchRow;
class TextField;
} // namespace ui
namespace pageparts {
class ScrollPage;
}

// One opening of the staff dialog: the three fields, the country beside the mobile field
// and the role. Its fields, country and role are dropped with it.
class StaffDialog : public QWidget
{
    Q_OBJECT
public:
    StaffDialog(std::optional<Row> editStaff, ui::Country country, QWidget *parent = nullptr);

    bool isEdit() const { return m_edit.has_value(); }
    const std::optional<Row> &editedRow() const { return m_edit; }
    ui::Country country() const { return m_country; }
    QString role() const { return m_role; }
    int expectedDigits() const;
    // Whether the stored phone of the staff member edited is left as it was shown: Save
    // keeps it as stored.
    bool phoneKept() const;

    // Makes `country` the dialog's country: flag, calling code, label and length follow.
    void setCountry(const ui::Country &country);
    // Runs the three field checks; false while any shows a message.
    bool validate();
    // The row handed to the store (id, name, email, phone, role, staffType, gymId).
    Row buildRow(const QString &gymId) const;

    ui::TextField *nameField() const { return m_name; }
    ui::TextField *emailField() const { return m_email; }
    ui::TextField *mobileField() const { return m_mobile; }
    ui::DropDown *roleBox() const { return m_roleBox; }

Q_SIGNALS:
    void countryRequested();
    void saveRequested();

private:
    void updateCountry();

    std::optional<Row> m_edit;
    ui::Country m_country;
    // The stored phone as the dialog opened with it (edit only).
    ui::Country m_shownCountry;
    QString m_shownMobile;
    QString m_role;
    ui::TextField *m_name;
    ui::TextField *m_email;
    ui::TextField *m_mobile;
    QAbstractButton *m_countryButton;
    ui::DropDown *m_roleBox;
};

// The owner's staff control: the gym's reception and trainer accounts, and the two trainer
// permissions of the settings row "app". Opened from the owner's account settings.
class UserControlScreen : public QWidget
{
    Q_OBJECT
public:
    explicit UserControlScreen(QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    // The staff dialog now open, if any.
    StaffDialog *openDialog() const { return m_dialog; }

    // National mobile digits of a country by its two-letter code.
    static int getExpectedDigits(const QString &isoCode);
    // The country a staff dialog starts with (dial code, system locale, India).
    static ui::Country initialCountry();

    QCoro::Task<> _loadInitialData();
    QCoro::Task<> _openAddStaff(std::optional<Row> editStaff = std::nullopt);
    QCoro::Task<> _confirmDelete(Row row);

private:
    void _rebuild();
    void _rebuildTrainerCard();
    QWidget *_staffTile(const Row &row, int index);
    QCoro::Task<bool> _confirmSave(bool isEdit);
    QCoro::Task<> _save(QPointer<StaffDialog> dialog);
    QCoro::Task<> _pickCountry(QPointer<StaffDialog> dialog);
    QCoro::Task<> _setPermission(bool personalInfo, bool value);

    void resizeEvent(QResizeEvent *event) override;

    AdminStore &_admin;
    AppStore &_store;
    bool _loading = true;

    pageparts::ScrollPage *m_page;
    ui::FloatingActionButton *m_add;
    ui::SwitchRow *m_personalInfo = nullptr;
    ui::SwitchRow *m_callMembers = nullptr;
    QPointer<StaffDialog> m_dialog;
    // The staff save's key: kept while the same dialog saves again after a failure.
    writeoutcome::ScreenKey m_staffKey;
};
