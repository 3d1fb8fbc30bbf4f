/*
 * Runs e-mail registration in two screens. The first takes the role from its route, checks the
 * form in order, sends the sign-up and then moves to the verification page, moves to the
 * post-login route or shows an error. The second takes the address from its route and can send the
 * confirmation mail again, with a countdown after each success. Both start their requests as
 * coroutines that nobody awaits, so each request catches its own standard exceptions, uses a busy
 * flag against overlapping runs and checks through a QPointer that the screen still exists after
 * the wait.
 */
#include "ui/screens/account/EmailSignUpScreen.h"

#include "data/store.h"
#include "storage/Preferences.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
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

namespace {

QPushButton *linkButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setProperty("kind", QStringLiteral("text"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// --- Sign-up ---------------------------------------------------------------------------

EmailSignUpScreen::EmailSignUpScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emailSignUpScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new auth::AuthPage(QStringLiteral("signUpPage"), this);
    outer->addWidget(m_page);
    QVBoxLayout *column = m_page->column();

    column->addWidget(auth::makeLogo(70, 70, nullptr, true), 0, Qt::AlignHCenter);
    column->addWidget(auth::title(QStringLiteral("Create Account")));
    column->addWidget(auth::subtitle(QStringLiteral("Sign up to manage your gym or fitness profile")));

    QWidget *card = auth::formCard(QStringLiteral("signUpCard"));
    // Relies on the card having been built with a QVBoxLayout; with another layout type this cast
    // would be invalid.
    auto *form = static_cast<QVBoxLayout *>(card->layout());
    auto *heading = new QLabel(QStringLiteral("Registration"), card);
    heading->setFont(ui::Theme::font(18, QFont::DemiBold));
    form->addWidget(heading);
    auto *headingLine = new QLabel(QStringLiteral("Fill in your details to create an account"), card);
    headingLine->setProperty("kind", QStringLiteral("secondary"));
    headingLine->setWordWrap(true);
    form->addWidget(headingLine);

    // The role badge.
    auto *badge = new QWidget(card);
    badge->setObjectName(QStringLiteral("roleBadge"));
    badge->setAttribute(Qt::WA_StyledBackground, true);
    // The selector must match the object name set above. It also keeps the frame off the labels
    // inside the badge.
    badge->setStyleSheet(QStringLiteral(
        "#roleBadge { background: rgba(0, 122, 255, 30); border: 1px solid rgba(0, 122, 255, 90);"
        " border-radius: 14px; }"));
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(ui::pad::M, ui::pad::M, ui::pad::M, ui::pad::M);
    m_roleIcon = new QLabel(badge);
    badgeRow->addWidget(m_roleIcon);
    auto *badgeTexts = new QVBoxLayout;
    badgeTexts->setSpacing(2);
    m_roleTitle = new QLabel(badge);
    m_roleTitle->setObjectName(QStringLiteral("roleBadgeTitle"));
    m_roleTitle->setFont(ui::Theme::font(13, QFont::Bold));
    m_roleTitle->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Primary)));
    m_roleLine = new QLabel(badge);
    m_roleLine->setObjectName(QStringLiteral("roleBadgeLine"));
    m_roleLine->setProperty("kind", QStringLiteral("secondary"));
    m_roleLine->setFont(ui::Theme::font(12));
    badgeTexts->addWidget(m_roleTitle);
    badgeTexts->addWidget(m_roleLine);
    badgeRow->addLayout(badgeTexts, 1);
    form->addWidget(badge);

    m_name
        = auth::makeInput(QStringLiteral("signUpName"), QStringLiteral("Full Name"), ui::Icon::Person, card);
    m_name->setInputKind(ui::TextField::InputKind::Name);
    m_email = auth::makeInput(
        QStringLiteral("signUpEmail"), QStringLiteral("Email Address"), ui::Icon::Mail, card);
    m_email->setInputKind(ui::TextField::InputKind::Email);
    m_password = auth::passwordInput(QStringLiteral("signUpPassword"), QStringLiteral("Password"), card);
    m_confirm
        = auth::passwordInput(QStringLiteral("signUpConfirm"), QStringLiteral("Confirm Password"), card);
    for (ui::TextField *f : { m_name, m_email, m_password, m_confirm })
        form->addWidget(f);

    m_banner = new ui::ErrorBanner(QStringLiteral("signUpError"), card);
    form->addWidget(m_banner);

    m_submit = new ui::PrimaryButton(
        QStringLiteral("createAccountButton"), QStringLiteral("Create Account"), card);
    m_submit->setIcon(ui::Icon::ChevronRight);
    m_submit->setFixedHeight(52);
    // The task is dropped on purpose: _signUp handles its own errors, and its _loading flag turns
    // a second start during a running request into a no-op.
    connect(m_submit, &QAbstractButton::clicked, this, [this] { (void)_signUp(); });
    ui::submitOnEnter(card, { m_submit });
    // Goes through _setError so that the banner and the text returned by errorText() are cleared
    // together.
    ui::clearOnEdit({ m_name, m_email, m_password, m_confirm }, this, [this] { _setError(QString()); });
    form->addWidget(m_submit);

    auto *signInRow = new QHBoxLayout;
    signInRow->addStretch(1);
    auto *already = new QLabel(QStringLiteral("Already have an account? "), card);
    already->setProperty("kind", QStringLiteral("secondary"));
    signInRow->addWidget(already);
    QPushButton *signIn = linkButton(QStringLiteral("signInLink"), QStringLiteral("Sign In"), card);
    connect(signIn, &QPushButton::clicked, this, &EmailSignUpScreen::_goToSignIn);
    signInRow->addWidget(signIn);
    signInRow->addStretch(1);
    form->addLayout(signInRow);
    // The card was made without a parent; adding it to the page's column hands it over to the
    // page.
    column->addWidget(card);

    auto *footer = new QLabel(QStringLiteral("Protected by Karvello · Secure sign-up"));
    footer->setProperty("kind", QStringLiteral("hint"));
    footer->setFont(ui::Theme::font(12));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);

    // Fills the badge for the default role, since the route argument is read only when the page is
    // shown.
    _updateRoleBadge();
}

// A page can be shown more than once, for instance when another one on top of it closes. Flags
// make both the argument read and the entry animation happen only the first time.
void EmailSignUpScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _readArguments();
    if (!_entryPlayed) {
        _entryPlayed = true;
        m_page->playEntry();
    }
}

// Accepts only the exact strings "Admin" and "Staff". {"role": "Staff"} switches the page to
// staff, while "staff", a missing key or arguments of another type leave the default "Admin" in
// place.
void EmailSignUpScreen::_readArguments()
{
    if (_argumentsRead)
        return;
    _argumentsRead = true;
    const QVariant args = ui::Navigator::argumentsOf(this);
    if (args.typeId() == QMetaType::QVariantMap || args.typeId() == QMetaType::QVariantHash) {
        const QVariantMap map = args.toMap();
        if (map.contains(QStringLiteral("role"))) {
            const QString role = map.value(QStringLiteral("role")).toString();
            if (role == QLatin1String("Admin") || role == QLatin1String("Staff"))
                _role = role;
        }
    }
    _updateRoleBadge();
}

void EmailSignUpScreen::_updateRoleBadge()
{
    const bool admin = _role == QLatin1String("Admin");
    m_roleIcon->setPixmap(ui::iconPixmap(
        admin ? ui::Icon::Person : ui::Icon::People, 26, ui::Theme::color(ui::Token::Primary)));
    m_roleTitle->setText(admin ? QStringLiteral("ADMIN (GYM OWNER)") : QStringLiteral("STAFF / TRAINER"));
    m_roleLine->setText(admin ? QStringLiteral("Creating workspace for Gym Owner")
                              : QStringLiteral("Creating account for Staff / Trainer"));
}

// Only a copy is lower-cased, so the fragments tested here must be lower case themselves, and a
// message that matches none is returned as it came. For example "User already registered" contains
// "already registered" and turns into the hint to sign in.
QString EmailSignUpScreen::mapAuthError(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("already registered"))
        || lower.contains(QLatin1String("already exists")))
        return QStringLiteral("This email is already registered. Please sign in instead.");
    if (lower.contains(QLatin1String("invalid email")))
        return QStringLiteral("Please enter a valid email address.");
    if (lower.contains(QLatin1String("at least 6 characters")))
        return QStringLiteral("Password should be at least 6 characters.");
    return message;
}

// Keeps the stored text and the banner in step; an empty text clears both.
void EmailSignUpScreen::_setError(const QString &text)
{
    _error = text;
    m_banner->setMessage(text);
}

// Ends an attempt that a field check has stopped, leaving the form ready for another try.
void EmailSignUpScreen::_fail(const QString &text)
{
    _setError(text);
    _loading = false;
    m_submit->setBusy(false);
}

// Checks the fields, sends the sign-up and follows its outcome. Field checks stop at the first
// problem, so only one message shows at a time and nothing is sent until they pass.
QCoro::Task<> EmailSignUpScreen::_signUp()
{
    if (_loading)
        co_return;
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // Spaces around the passwords are dropped too, so " abcdef" and "abcdef" count as equal, and
    // the trimmed form is what gets sent.
    const QString password = m_password->text().trimmed();
    const QString confirmation = m_confirm->text().trimmed();
    // An old error goes before the checks, so that it cannot stay beside a new attempt.
    _setError(QString());

    if (name.isEmpty()) {
        _fail(QStringLiteral("Please enter your full name."));
        co_return;
    }
    if (email.isEmpty() || !auth::isValidEmail(email)) {
        _fail(QStringLiteral("Please enter a valid email address."));
        co_return;
    }
    if (const QString problem = auth::passwordProblem(password, confirmation); !problem.isEmpty()) {
        _fail(problem);
        co_return;
    }

    // Set before the first suspension point. Until the request ends, another click or Enter
    // returns at the guard at the top.
    _loading = true;
    m_submit->setBusy(true);
    // The user may leave while the request runs, and the screen can then be destroyed. Members may
    // be touched after the wait only if this pointer is still set.
    QPointer<EmailSignUpScreen> self(this);
    const QString role = _role;
    try {
        // Noted before the request goes out, so the role is already stored when the post-login
        // route opens. It stays stored if the sign-up fails.
        session::preferences().setValue(session::kIntendedOAuthRole, role);
        QVariantMap metadata;
        metadata.insert(QStringLiteral("full_name"), name);
        metadata.insert(QStringLiteral("role"), role);
        const AppStore::SignUpOutcome outcome
            = co_await AppStore::instance().signUpWithPassword(email, password, metadata);
        if (!self)
            co_return;
        ui::Navigator *nav = ui::Navigator::of(this);
        // Three ways on: Confirm replaces this page by the verification page and passes it the
        // address, Failed stays here with a message, and any other outcome goes to the post-login
        // route with the role.
        if (outcome == AppStore::SignUpOutcome::Confirm) {
            if (nav) {
                QVariantMap args;
                args.insert(QStringLiteral("email"), email);
                (void)nav->pushReplacementNamed(routes::verifyEmail, args);
            }
        } else if (outcome == AppStore::SignUpOutcome::Failed) {
            _setError(QStringLiteral("Registration failed. Please try again."));
        } else if (nav) {
            QVariantMap args;
            args.insert(QStringLiteral("role"), role);
            (void)nav->pushReplacementNamed(routes::postLogin, args);
        }
    } catch (const std::exception &e) {
        if (self) {
            // A refusal by the backend has a text of its own, which is mapped to a friendlier one
            // where known. An exception without such a text is reported as a network problem.
            const std::optional<QString> refusal = AppStore::refusalText(e);
            _setError(refusal ? mapAuthError(*refusal) : auth::networkErrorText());
        }
    }
    // Tested again because replacing the page above can destroy this screen. If it is still there,
    // the button is released whatever the outcome was.
    if (self) {
        _loading = false;
        m_submit->setBusy(false);
    }
}

void EmailSignUpScreen::_goToSignIn()
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        return;
    // Returns to the page below if there is one. Otherwise the sign-in route replaces this page,
    // so sign-up does not stay beneath it on the stack.
    if (nav->canPop())
        nav->pop();
    else
        (void)nav->pushReplacementNamed(routes::phoneAuth);
}

// --- Verification ------------------------------------------------------------------------

EmailVerificationScreen::EmailVerificationScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emailVerificationScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new auth::AuthPage(QStringLiteral("verifyPage"), this);
    outer->addWidget(page);

    QWidget *card
        = auth::startCard(QStringLiteral("verifyCard"), ui::Icon::Mail, QStringLiteral("Verify Your Email"));
    auto *form = static_cast<QVBoxLayout *>(card->layout());

    m_text = new QLabel(card);
    m_text->setObjectName(QStringLiteral("verifyText"));
    // Needed because _updateText builds the sentence from HTML with line breaks and a bold
    // address.
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setFont(ui::Theme::font(14));
    form->addWidget(m_text);

    m_messageBox = new auth::MessageBox(QStringLiteral("verifyMessage"), card);
    form->addWidget(m_messageBox);

    m_resend = new ui::OutlinedButton(
        QStringLiteral("resendButton"), QStringLiteral("Resend Verification Email"), card);
    m_resend->setIcon(ui::Icon::Refresh);
    m_resend->setFixedHeight(48);
    // Turns the remaining seconds into the button's text: 42 gives "Resend link in 42s".
    m_resend->setCountdownLabel(
        [](int seconds) { return QStringLiteral("Resend link in %1s").arg(seconds); });
    connect(m_resend, &QAbstractButton::clicked, this, [this] { (void)_resendVerificationEmail(); });
    // When the countdown ends, the normal label, icon and enabled state are worked out again from
    // the flags.
    connect(m_resend, &ui::OutlinedButton::countdownFinished, this, &EmailVerificationScreen::_updateButton);
    // A layout on the button itself centres the spinner inside it, over the space left when
    // _updateButton empties the label.
    auto *resendLayout = new QHBoxLayout(m_resend);
    resendLayout->setContentsMargins(0, 0, 0, 0);
    m_resendSpinner = new ui::Spinner(QStringLiteral("resendSpinner"), 20, 2.5, m_resend);
    m_resendSpinner->setVisible(false);
    resendLayout->addWidget(m_resendSpinner, 0, Qt::AlignCenter);
    form->addWidget(m_resend);

    auto *back
        = new ui::PrimaryButton(QStringLiteral("backToLoginButton"), QStringLiteral("Back to Login"), card);
    back->setFixedHeight(50);
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            (void)nav->pushNamedAndRemoveUntil(routes::phoneAuth, {}, {});
    });
    form->addWidget(back);
    page->column()->addWidget(card);
    // Gives the label its general wording until the route's address is known.
    _updateText();
}

// The button owns the countdown, so this asks it instead of keeping a second counter that could
// drift.
int EmailVerificationScreen::cooldown() const
{
    return m_resend->remainingSeconds();
}

void EmailVerificationScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _readArguments();
}

// Unlike the sign-up page this has no run-once flag, so showing the screen again picks up a
// changed address. Without an "email" value the address already held is kept.
void EmailVerificationScreen::_readArguments()
{
    const QVariant args = ui::Navigator::argumentsOf(this);
    if (args.typeId() == QMetaType::QVariantMap || args.typeId() == QMetaType::QVariantHash) {
        const QVariantMap map = args.toMap();
        const QVariant email = map.value(QStringLiteral("email"));
        if (email.isValid() && !email.isNull())
            _email = email.toString();
    }
    _updateText();
}

void EmailVerificationScreen::_updateText()
{
    // The address is escaped because the label renders HTML; a character such as & or an angle
    // bracket is then shown and not read as markup.
    const QString who = _email.isEmpty()
        ? QStringLiteral("your email address")
        : QStringLiteral("<b style=\"color:white\">%1</b>").arg(_email.toHtmlEscaped());
    m_text->setText(
        QStringLiteral("<span style=\"color:rgba(255,255,255,179)\">We sent a verification link to<br>%1"
                       ".<br>Please click the link to confirm your account before signing in.</span>")
            .arg(who));
}

// Derives the whole button from _resending and the countdown, so call it after either changes.
// While sending it shows only the spinner and is disabled; otherwise it has its label and icon,
// and is enabled unless a countdown runs.
void EmailVerificationScreen::_updateButton()
{
    m_resendSpinner->setVisible(_resending);
    m_resend->setText(_resending ? QString() : QStringLiteral("Resend Verification Email"));
    m_resend->setIcon(_resending ? std::nullopt : std::optional<ui::Icon>(ui::Icon::Refresh));
    m_resend->setEnabled(!_resending && !m_resend->isCountingDown());
}

void EmailVerificationScreen::_setMessage(const QString &text, bool success)
{
    _message = text;
    _messageIsSuccess = success;
    m_messageBox->setMessage(text, success);
}

// Sends the confirmation mail again. A running countdown, a request under way or an empty address
// ends the call before anything changes.
QCoro::Task<> EmailVerificationScreen::_resendVerificationEmail()
{
    if (m_resend->isCountingDown() || _resending || _email.isEmpty())
        co_return;
    _resending = true;
    // An empty text hides the box, so the previous result does not look like the answer to this
    // attempt.
    _setMessage(QString(), true);
    _updateButton();
    QPointer<EmailVerificationScreen> self(this);
    bool sent = false;
    try {
        co_await AppStore::instance().resendSignUpMail(_email);
        // Reached only if the wait did not throw. The flag lets success and failure share the
        // clean-up after the try block.
        sent = true;
    } catch (const std::exception &e) {
        // The backend's own refusal text is preferred, with a general sentence for failures that
        // carry none.
        if (self)
            _setMessage(AppStore::refusalText(e).value_or(
                            QStringLiteral("Failed to resend email. Please try again later.")),
                false);
    }
    if (!self)
        co_return;
    // Must come before _updateButton, which reads this flag; otherwise the spinner would stay and
    // the button remain disabled.
    _resending = false;
    if (sent) {
        _setMessage(QStringLiteral("Verification email sent! Check your inbox."), true);
        _updateButton();
        // Started after _updateButton, because that call writes the plain label and enables the
        // button, which would work against a countdown already begun. Only a successful send
        // starts the 60 seconds; after a failure the user can try again at once.
        m_resend->startCountdown(kCooldownSeconds);
    } else {
        _updateButton();
    }
}
