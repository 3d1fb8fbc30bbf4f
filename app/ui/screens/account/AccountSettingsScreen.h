#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class AdminStore;
class AppStore;
namespace ui {
class PrimaryButton;
class TextField;
} // namespace ui
namespace pageparts {
class ScrollPage;
}

// "/accountSettings": the owner's workspace and sign-in details, the way to the staff
// control and the owner's name. Anyone but the owner is sent back at once.
class AccountSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AccountSettingsScreen(QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving; }
    ui::TextField *nameField() const { return m_name; }

    // The "Joined" value of an auth user's creation time.
    static QString _formatDate(const QString &text);

    QCoro::Task<> _saveAdminName();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _load();
    void _rebuild();
    void _updateSaveButton();
    void _showSuccessDialog();
    void _showErrorDialog(const QString &title, const QString &message);
    void _showNoInternetPopup();

    AdminStore &_admin;
    AppStore &_store;
    bool _loading = true;
    bool _saving = false;
    bool _started = false;

    pageparts::ScrollPage *m_page;
    ui::TextField *m_name;
    QPointer<ui::PrimaryButton> m_save;
};
