#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ui {
class ErrorBanner;
class OutlinedButton;
class PrimaryButton;
class Spinner;
class TextField;
} // namespace ui
namespace auth {
class AuthPage;
class MessageBox;
} // namespace auth
class QLabel;

// "/signup": an owner or staff member creates an e-mail account. The role ("Admin" or
// "Staff") comes from the route argument {"role"} and travels with the account as user
// metadata; it is also noted under "intended_oauth_role" for the post-login router. When
// the backend wants the address confirmed, the page is replaced by "/verifyEmail".
class EmailSignUpScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EmailSignUpScreen(QWidget *parent = nullptr);

    QString role() const { return _role; }
    QString errorText() const { return _error; }
    bool isBusy() const { return _loading; }

    // The sign-up's auth-error texts (lower-cased substring tests, first hit wins).
    static QString mapAuthError(const QString &message);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _readArguments();
    void _updateRoleBadge();
    QCoro::Task<> _signUp();
    void _fail(const QString &text);
    void _setError(const QString &text);
    void _goToSignIn();

    QString _role = QStringLiteral("Admin");
    QString _error;
    bool _loading = false;
    bool _argumentsRead = false;
    bool _entryPlayed = false;

    auth::AuthPage *m_page;
    QLabel *m_roleIcon;
    QLabel *m_roleTitle;
    QLabel *m_roleLine;
    ui::TextField *m_name;
    ui::TextField *m_email;
    ui::TextField *m_password;
    ui::TextField *m_confirm;
    ui::ErrorBanner *m_banner;
    ui::PrimaryButton *m_submit;
};

// "/verifyEmail": says where the confirmation link went and sends it again, at most once
// a minute. Reads {"email"} from its route whenever it is shown.
class EmailVerificationScreen : public QWidget
{
    Q_OBJECT
public:
    explicit EmailVerificationScreen(QWidget *parent = nullptr);

    QString email() const { return _email; }
    int cooldown() const;
    bool isResending() const { return _resending; }
    QString message() const { return _message; }
    bool messageIsSuccess() const { return _messageIsSuccess; }

    static constexpr int kCooldownSeconds = 60;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _readArguments();
    void _updateText();
    void _updateButton();
    QCoro::Task<> _resendVerificationEmail();
    void _setMessage(const QString &text, bool success);

    QString _email;
    bool _resending = false;
    QString _message;
    bool _messageIsSuccess = true;

    QLabel *m_text;
    auth::MessageBox *m_messageBox;
    ui::OutlinedButton *m_resend;
    ui::Spinner *m_resendSpinner;
};
