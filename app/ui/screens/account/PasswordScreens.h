#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace Supabase {
class SupabaseClient;
}
namespace ui {
class ErrorBanner;
class NavigatorKey;
class PrimaryButton;
class TextField;
} // namespace ui
class QLabel;

// "/forgotPassword": asks the auth service for its recovery mail, whose link is the
// application's login-callback link.
class ForgotPasswordScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(QWidget *parent = nullptr);

    bool isBusy() const { return _loading; }
    bool isSent() const { return _sent; }
    QString errorText() const { return _error; }

    // The reset's auth-error texts (lower-cased substring tests, first hit wins).
    static QString mapAuthError(const QString &message);

private:
    QCoro::Task<> _sendResetLink();
    void _setError(const QString &text);
    void _showState();

    bool _loading = false;
    bool _sent = false;
    QString _error;

    ui::TextField *m_email;
    ui::ErrorBanner *m_banner;
    ui::PrimaryButton *m_send;
    QWidget *m_sentBox;
    QLabel *m_sentText;
};

// The page a recovery link opens: the user, signed in by the link, chooses a new password;
// the page then continues to the post-login router.
class NewPasswordScreen : public QWidget
{
    Q_OBJECT
public:
    explicit NewPasswordScreen(QWidget *parent = nullptr);

    bool isBusy() const { return _loading; }
    QString errorText() const { return _error; }

private:
    QCoro::Task<> _savePassword();
    void _setError(const QString &text);

    bool _loading = false;
    QString _error;

    ui::TextField *m_password;
    ui::TextField *m_confirm;
    ui::ErrorBanner *m_banner;
    ui::PrimaryButton *m_save;
};

// Sends the user to NewPasswordScreen, with nothing behind it, whenever the auth client
// reports a password recovery (a recovery link was opened). Lives as long as `key`.
void routeRecoveryToNewPassword(Supabase::SupabaseClient *client, ui::NavigatorKey *key);
