#pragma once

#include "data/store.h"
#include "ui/country/Countries.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVBoxLayout;
namespace ui {
class ErrorBanner;
class SegmentedSwitcher;
class TextField;
} // namespace ui
namespace auth {
class ArrowButton;
class CountryButton;
class GoogleButton;
} // namespace auth

// Where every user signs in: owners ("Admin") and staff with e-mail and password or with
// Google in the system browser, members with their mobile number and password. The screen
// only authenticates: it hands owners and staff to the post-login router with the chosen
// role, and a member to the member loading screen.
class PhoneLoginScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneLoginScreen(QWidget *parent = nullptr);
    ~PhoneLoginScreen() override;

    // The redirect address the browser sign-in returns to.
    static QString redirectAddress() { return QStringLiteral("com.karvello.gym://login-callback"); }
    // How long a Google sign-in may take before the screen gives up.
    static constexpr int kGoogleTimeoutMs = 45000;

    QString role() const { return _role; }
    bool isLoading() const { return _loading; }
    QString errorText() const { return _error; }
    ui::Country selectedLoginCountry() const { return _selectedLoginCountry; }
    int expectedLoginPhoneLength() const;

    // Sets the role as a tap on the switcher does.
    void setRole(const QString &role);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void applyRole();
    void setLoading(bool loading);
    void _fail(const QString &message);
    void _setError(const QString &message);
    bool _isMember() const { return _role == QLatin1String("Member"); }
    bool isOnTop() const;

    QCoro::Task<> _showPrivacyDialog(std::function<QCoro::Task<>()> action);
    QCoro::Task<> _showAdminClarificationDialog(std::function<QCoro::Task<>()> action);
    QCoro::Task<> onSignInPressed();
    QCoro::Task<> onGooglePressed();
    QCoro::Task<> onCreateAccountPressed();
    QCoro::Task<> _performEmailLogin();
    QCoro::Task<> _performGoogleLogin();
    QCoro::Task<> _loginMember();
    QCoro::Task<> _pickLoginCountry();
    QCoro::Task<> _showGymSelectionSheet(RowList entries);
    void _completeMemberLogin(const Row &entry);
    void _listenToAuthState();
    void openPrivacyPolicy();
    void updateMemberField();

    QString _role = QStringLiteral("Admin");
    bool _privacyAccepted = false;
    bool _loading = false;
    bool _passwordSignInRunning = false;
    QString _error;
    ui::Country _selectedLoginCountry;
    QMetaObject::Connection _authSubscription;
    bool _replayWindow = false;
    // Looks, once a second, whether the Google sign-in's time is up; the time is read on the
    // application's clock, so the wait is measured as every other period of the application.
    QTimer *_googleTimeout = nullptr;
    QDateTime m_googleDeadline;

    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_glowTop = nullptr;
    QWidget *m_glowBottom = nullptr;
    ui::SegmentedSwitcher *m_roleSwitcher = nullptr;
    ui::TextField *_emailField = nullptr;
    ui::TextField *_passwordField = nullptr;
    ui::TextField *_phoneField = nullptr;
    QWidget *m_mobileRow = nullptr;
    auth::CountryButton *m_countryButton = nullptr;
    QWidget *m_forgotRow = nullptr;
    QWidget *m_memberHint = nullptr;
    ui::ErrorBanner *m_errorBanner = nullptr;
    auth::ArrowButton *m_signInButton = nullptr;
    auth::ArrowButton *m_memberLoginButton = nullptr;
    QWidget *m_createRow = nullptr;
    auth::GoogleButton *m_googleButton = nullptr;
    bool m_entered = false;
};
