/*
 * Builds the two account-recovery pages and connects a recovery event to the second one. Each page
 * runs its request as a coroutine started by its button: it returns at once while _loading is set,
 * checks the input, marks itself busy, awaits the AppStore, and then touches its widgets only if a
 * QPointer shows that the page still exists. The request page derives what is visible from _sent,
 * _error and _loading in _showState(). The new-password page needs an account session before it
 * can save, and moves on through the navigator once the password is stored.
 */
#include "ui/screens/account/PasswordScreens.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/ErrorBanner.h"
#include "ui/controls/FormKeys.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// --- Forgot password ----------------------------------------------------------------------

ForgotPasswordScreen::ForgotPasswordScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new auth::AuthPage(QStringLiteral("forgotPage"), this);
    outer->addWidget(page);

    QWidget *card
        = auth::startCard(QStringLiteral("forgotCard"), ui::Icon::Lock, QStringLiteral("Forgot Password?"),
            QStringLiteral("Enter the email address registered with your account to receive a reset link."));
    auto *form = static_cast<QVBoxLayout *>(card->layout());

    m_email = auth::makeInput(
        QStringLiteral("resetEmail"), QStringLiteral("Email Address"), ui::Icon::Mail, card);
    m_email->setInputKind(ui::TextField::InputKind::Email);
    form->addWidget(m_email);
    m_banner = new ui::ErrorBanner(QStringLiteral("resetError"), card);
    form->addWidget(m_banner);
    m_send
        = new ui::PrimaryButton(QStringLiteral("sendResetButton"), QStringLiteral("Send Reset Email"), card);
    m_send->setFixedHeight(52);
    connect(m_send, &QAbstractButton::clicked, this, [this] { (void)_sendResetLink(); });
    ui::submitOnEnter(card, { m_send });
    // An error describes the address that was submitted, so editing the field clears it.
    ui::clearOnEdit({ m_email }, this, [this] { _setError(QString()); });
    form->addWidget(m_send);

    m_sentBox = new QWidget(card);
    m_sentBox->setObjectName(QStringLiteral("resetSentBox"));
    m_sentBox->setAttribute(Qt::WA_StyledBackground, true);
    // The #resetSentBox selector limits fill and border to the box itself; declarations without a
    // selector would also apply to the labels inside it.
    m_sentBox->setStyleSheet(QStringLiteral(
        "#resetSentBox { background: rgba(48, 209, 88, 30); border: 1px solid rgba(48, 209, 88, 150);"
        " border-radius: 14px; }"));
    auto *sentColumn = new QVBoxLayout(m_sentBox);
    sentColumn->setContentsMargins(ui::pad::L, ui::pad::L, ui::pad::L, ui::pad::L);
    auto *tick = new QLabel(m_sentBox);
    tick->setPixmap(ui::iconPixmap(ui::Icon::Check, 36, ui::Theme::color(ui::Token::Success)));
    sentColumn->addWidget(tick, 0, Qt::AlignHCenter);
    auto *sentTitle = new QLabel(QStringLiteral("Reset Link Sent!"), m_sentBox);
    sentTitle->setObjectName(QStringLiteral("resetSentTitle"));
    sentTitle->setFont(ui::Theme::font(16, QFont::Bold));
    sentTitle->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Success)));
    sentTitle->setAlignment(Qt::AlignCenter);
    sentColumn->addWidget(sentTitle);
    m_sentText = new QLabel(m_sentBox);
    m_sentText->setObjectName(QStringLiteral("resetSentText"));
    // The sentence contains the typed address, so it is shown as plain text and markup characters
    // in it appear literally.
    m_sentText->setTextFormat(Qt::PlainText);
    m_sentText->setWordWrap(true);
    m_sentText->setAlignment(Qt::AlignCenter);
    m_sentText->setProperty("kind", QStringLiteral("secondary"));
    sentColumn->addWidget(m_sentText);
    form->addWidget(m_sentBox);

    auto *back = new QPushButton(ui::makeIcon(ui::Icon::Back, ui::Theme::color(ui::Token::Primary)),
        QStringLiteral("Return to Login"), card);
    back->setObjectName(QStringLiteral("returnToLoginButton"));
    back->setProperty("kind", QStringLiteral("text"));
    // Goes back to the page underneath when there is one. With nothing to pop, the page is
    // replaced by routes::phoneAuth instead, so the button still leads somewhere.
    connect(back, &QPushButton::clicked, this, [this] {
        ui::Navigator *nav = ui::Navigator::of(this);
        if (!nav)
            return;
        if (nav->canPop())
            nav->pop();
        else
            (void)nav->pushReplacementNamed(routes::phoneAuth);
    });
    form->addWidget(back, 0, Qt::AlignHCenter);
    page->column()->addWidget(card);
    // Nothing has been sent yet, so this first call hides the success box and the banner.
    _showState();
}

// Tests a lower-cased copy but hands back the original when neither phrase occurs: "User Not
// Found" becomes the "No account found" sentence, while "Too many requests" comes back unchanged.
QString ForgotPasswordScreen::mapAuthError(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("invalid email")))
        return QStringLiteral("Please enter a valid email address.");
    if (lower.contains(QLatin1String("user not found")))
        return QStringLiteral("No account found with this email address.");
    return message;
}

// Keeps errorText() and the banner in step, so errors should be set through here and not by
// writing _error. An empty text clears both.
void ForgotPasswordScreen::_setError(const QString &text)
{
    _error = text;
    m_banner->setMessage(text);
}

// The form and the success box exclude each other through _sent, and the banner also needs a text.
// After a refused request _sent is false and _error is filled, so field, button and banner show
// and the box is hidden.
void ForgotPasswordScreen::_showState()
{
    m_email->setVisible(!_sent);
    m_send->setVisible(!_sent);
    m_banner->setVisible(!_sent && !_error.isEmpty());
    m_sentBox->setVisible(_sent);
    m_send->setBusy(_loading);
}

// The input checks come before _loading is raised, so an early return leaves the page usable.
// Success and failure both run on to the last two lines, which end the busy state and redraw.
QCoro::Task<> ForgotPasswordScreen::_sendResetLink()
{
    if (_loading)
        co_return;
    const QString email = m_email->text().trimmed();
    _setError(QString());
    _sent = false;
    if (email.isEmpty() || !auth::isValidEmail(email)) {
        _setError(QStringLiteral("Please enter a valid email address."));
        _showState();
        co_return;
    }
    _loading = true;
    _showState();
    // The page can be destroyed while the request is awaited. The pointer then reads null, and no
    // member may be used after the await without asking it first.
    QPointer<ForgotPasswordScreen> self(this);
    try {
        co_await AppStore::instance().sendPasswordReset(email);
        if (self) {
            _sent = true;
            m_sentText->setText(QStringLiteral("We've sent password reset instructions to ") + email
                + QStringLiteral(". Please check your email inbox."));
        }
    } catch (const std::exception &e) {
        if (self) {
            // A refusal text is translated for the user; an error without one is shown as a
            // network problem.
            const std::optional<QString> refusal = AppStore::refusalText(e);
            _setError(refusal ? mapAuthError(*refusal) : auth::networkErrorText());
        }
    }
    if (!self)
        co_return;
    _loading = false;
    _showState();
}

// --- New password ---------------------------------------------------------------------------

NewPasswordScreen::NewPasswordScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newPasswordScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new auth::AuthPage(QStringLiteral("newPasswordPage"), this);
    outer->addWidget(page);

    QWidget *card = auth::startCard(QStringLiteral("newPasswordCard"), ui::Icon::Lock,
        QStringLiteral("Set a New Password"),
        QStringLiteral("Choose the password you will sign in with from now on."));
    auto *form = static_cast<QVBoxLayout *>(card->layout());

    m_password = auth::passwordInput(QStringLiteral("newPassword"), QStringLiteral("New Password"), card);
    m_confirm
        = auth::passwordInput(QStringLiteral("newPasswordConfirm"), QStringLiteral("Confirm Password"), card);
    form->addWidget(m_password);
    form->addWidget(m_confirm);
    m_banner = new ui::ErrorBanner(QStringLiteral("newPasswordError"), card);
    form->addWidget(m_banner);
    m_save
        = new ui::PrimaryButton(QStringLiteral("savePasswordButton"), QStringLiteral("Save Password"), card);
    m_save->setFixedHeight(52);
    connect(m_save, &QAbstractButton::clicked, this, [this] { (void)_savePassword(); });
    form->addWidget(m_save);
    ui::submitOnEnter(card, { m_save });
    // The two entries are judged together, so an edit of either one makes the shown error out of
    // date.
    ui::clearOnEdit({ m_password, m_confirm }, this, [this] { _setError(QString()); });
    page->column()->addWidget(card);
}

// Sets the text and the banner together, as on the request page, but there is no _showState()
// here: the banner is driven by setMessage() alone.
void NewPasswordScreen::_setError(const QString &text)
{
    _error = text;
    m_banner->setMessage(text);
}

QCoro::Task<> NewPasswordScreen::_savePassword()
{
    if (_loading)
        co_return;
    // Blanks at both ends are dropped before the entries are compared and sent, so " abcd " and
    // "abcd" count as equal.
    const QString password = m_password->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    _setError(QString());
    // An empty result means the pair is acceptable; otherwise its text is shown and nothing is
    // sent.
    if (const QString problem = auth::passwordProblem(password, confirmation); !problem.isEmpty()) {
        _setError(problem);
        co_return;
    }
    AppStore &store = AppStore::instance();
    if (!store.hasAccountSession()) {
        _setError(QStringLiteral("This reset link has expired. Please request a new one."));
        co_return;
    }
    _loading = true;
    m_save->setBusy(true);
    QPointer<NewPasswordScreen> self(this);
    // Set only after the await has returned, so it stays false when the call throws and the user
    // then remains on this page with the error.
    bool saved = false;
    try {
        co_await store.changeAccountPassword(password);
        saved = true;
    } catch (const std::exception &e) {
        if (self)
            _setError(AppStore::refusalText(e).value_or(auth::networkErrorText()));
    }
    if (!self)
        co_return;
    _loading = false;
    m_save->setBusy(false);
    if (saved) {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamedAndRemoveUntil(routes::postLogin, {}, {});
    }
}

void routeRecoveryToNewPassword(Supabase::SupabaseClient *client, ui::NavigatorKey *key)
{
    // The callback can run long after this function has returned, so it holds the key weakly. A
    // deleted key, or one without a mounted navigator, makes it ignore the event.
    QPointer<ui::NavigatorKey> guard(key);
    AppStore::onPasswordRecovery(client, key, [guard] {
        if (!guard || !guard->isMounted())
            return;
        ui::Navigator *nav = guard->currentNavigator();
        (void)nav->pushAndRemoveUntil(new NewPasswordScreen(nav->pageHost()), {});
    });
}
