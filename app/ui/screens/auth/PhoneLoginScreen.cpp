/*
 * Builds one sign-in page whose form changes with the role: e-mail and password for Admin and
 * Staff, mobile number and password for Member, and Google for each of them. A press runs as a
 * chain of awaited steps: the role question for an Admin, the privacy consent, then the sign-in; a
 * declined dialog ends the chain. The password sign-ins open the next page themselves, while a
 * started Google sign-in is finished by the auth-event listener or the timeout. The coroutines can
 * outlive the page, so they check a guarded pointer after a wait before touching it.
 */
#include "PhoneLoginScreen.h"

#include "services/MemberAuthService.h"
#include "storage/Preferences.h"
#include "system/Clock.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Display.h"
#include "ui/controls/ErrorBanner.h"
#include "ui/controls/FormKeys.h"
#include "ui/controls/Icons.h"
#include "ui/controls/InputFilter.h"
#include "ui/controls/Motion.h"
#include "ui/controls/ScrollBars.h"
#include "ui/controls/Selection.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/splash/MemberLoadingScreen.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AuthParts.h"
#include "ui/widgets/LinkLaunch.h"
#include "utils/AppSettings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The switcher's index is the position in this list, so the order must match the labels given to
// the switcher in buildUi. The same words are compared in the dialogs, stored as the intended role
// and passed to the next route.
const QStringList kRoles = { QStringLiteral("Admin"), QStringLiteral("Staff"), QStringLiteral("Member") };

// The text is set as plain, so markup in it shows as written. Word wrap makes a label's height
// depend on its width, which is why resizeEvent asks the column for heightForWidth.
QLabel *textLabel(const QString &objectName, const QString &text, int px, QFont::Weight weight,
    ui::Token colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::Theme::font(px, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ui::Theme::css(colour)));
    return label;
}

// A row of a dialog: icon, label and chevron; closes the dialog with `value`.
QWidget *choiceRow(
    const QString &objectName, ui::Icon icon, const QString &label, const QVariant &value, QWidget *parent)
{
    auto *tile = new ui::ListTile(objectName, label, {}, parent);
    tile->setLeadingIcon(icon, ui::Theme::color(ui::Token::Primary));
    auto *chevron = new QLabel(tile);
    chevron->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 18, ui::Theme::color(ui::Token::Label), 2));
    tile->setTrailing(chevron);
    tile->setClickable(true);
    QObject::connect(tile, &ui::ListTile::clicked, tile, [tile, value] { ui::closeModal(tile, value); });
    return tile;
}

} // namespace

PhoneLoginScreen::PhoneLoginScreen(QWidget *parent) : QWidget(parent), _googleTimeout(new QTimer(this))
{
    setObjectName(QStringLiteral("phoneLoginScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    setPalette(pal);

    // Wakes once a second and compares the clock with the deadline set by _performGoogleLogin, so
    // the message can come about a second after the deadline. If loading has ended in the
    // meantime, the timer stops without an error.
    _googleTimeout->setInterval(1000);
    connect(_googleTimeout, &QTimer::timeout, this, [this] {
        if (Clock::now() < m_googleDeadline)
            return;
        _googleTimeout->stop();
        if (_loading) {
            setLoading(false);
            _setError(QStringLiteral("Sign-in timed out. Please try again."));
        }
    });

    // Start, in this order: the member form's country, the entry animation, the listener.
    _selectedLoginCountry
        = auth::initialLoginCountry(AppStore::instance().countryDialCode, ui::Countries::localeRegion());
    // Needs the country chosen above: the country button, the digit limit and the phone label are
    // built from it.
    buildUi();
    _listenToAuthState();
}

PhoneLoginScreen::~PhoneLoginScreen()
{
    // The handler is cut off here, while the members it reads still exist, and not left to the
    // base class destructor.
    if (_authSubscription)
        disconnect(_authSubscription);
}

int PhoneLoginScreen::expectedLoginPhoneLength() const
{
    return auth::expectedPhoneLength(_selectedLoginCountry.code);
}

// Creates the widgets of both forms at once; applyRole at the end only shows or hides them, so
// typed text survives a change of role.
void PhoneLoginScreen::buildUi()
{
    m_glowTop = new auth::Glow(QColor(0, 122, 255, 70), 240, this);
    m_glowBottom = new auth::Glow(QColor(94, 92, 230, 60), 260, this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area, its viewport and the canvas each have to stay unpainted, or they would
    // cover the two glows lying behind them.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *canvas = new QWidget;
    canvas->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(canvas);
    ui::keepCentredBesideScrollBar(scroll);
    auto *canvasLayout = new QHBoxLayout(canvas);
    canvasLayout->setContentsMargins(20, 24, 20, 24);
    m_column = new QWidget(canvas);
    m_column->setObjectName(QStringLiteral("signInColumn"));
    m_column->setMaximumWidth(420);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred by the top margin, measured when the page gets its size (resizeEvent): an error
    // appearing pushes what is below it down and the page scrolls when it no longer fits.
    canvasLayout->addWidget(m_column, 0, Qt::AlignHCenter | Qt::AlignTop);

    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(10);

    // Header: logo over a soft glow, title and line.
    auto *logoHolder = new QWidget(m_column);
    logoHolder->setFixedHeight(110);
    auto *logoLayout = new QGridLayout(logoHolder);
    logoLayout->setContentsMargins(0, 0, 0, 0);
    logoLayout->addWidget(new auth::Glow(QColor(0, 122, 255, 80), 130, logoHolder), 0, 0, Qt::AlignCenter);
    logoLayout->addWidget(auth::makeLogo(82, 70, logoHolder), 0, 0, Qt::AlignCenter);
    m_columnLayout->addWidget(logoHolder);

    auto *title = textLabel(QStringLiteral("signInTitle"), QStringLiteral("Welcome back"), 28, QFont::Bold,
        ui::Token::OnSurface, m_column);
    title->setAlignment(Qt::AlignCenter);
    auto *subtitle = textLabel(QStringLiteral("signInSubtitle"),
        QStringLiteral("Sign in to continue to Karvello"), 14, QFont::Normal, ui::Token::Label, m_column);
    subtitle->setAlignment(Qt::AlignCenter);
    m_columnLayout->addWidget(title);
    m_columnLayout->addWidget(subtitle);
    m_columnLayout->addSpacing(8);

    // The card.
    auto *card = new ui::Card(QStringLiteral("signInCard"), m_column);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(22, 22, 22, 22);
    form->setSpacing(12);

    m_roleSwitcher = new ui::SegmentedSwitcher(QStringLiteral("roleSwitcher"),
        { QStringLiteral("ADMIN"), QStringLiteral("STAFF"), QStringLiteral("MEMBER") }, card);
    connect(m_roleSwitcher, &ui::SegmentedSwitcher::currentChanged, this, [this](int index) {
        // An index outside the list gives an empty text and is ignored, and so is the role already
        // active. A real change drops the old error before the fields are switched.
        const QString role = kRoles.value(index);
        if (role.isEmpty() || role == _role)
            return;
        _role = role;
        _setError({});
        applyRole();
    });
    form->addWidget(m_roleSwitcher);
    form->addSpacing(4);

    // E-mail form field.
    _emailField = auth::makeInput(
        QStringLiteral("emailField"), QStringLiteral("Email Address"), ui::Icon::Mail, card);
    _emailField->setInputKind(ui::TextField::InputKind::Email);
    form->addWidget(_emailField);

    // Member mobile row.
    m_mobileRow = new QWidget(card);
    auto *mobileLayout = new QHBoxLayout(m_mobileRow);
    mobileLayout->setContentsMargins(0, 0, 0, 0);
    mobileLayout->setSpacing(8);
    m_countryButton = new auth::CountryButton(QStringLiteral("loginCountryButton"), m_mobileRow);
    m_countryButton->setCountry(_selectedLoginCountry);
    // The returned task is dropped and the coroutine runs on by itself, so the coroutine has to
    // check that the page still exists.
    connect(m_countryButton, &QAbstractButton::clicked, this, [this] { (void)_pickLoginCountry(); });
    _phoneField = auth::makeInput(QStringLiteral("phoneField"), QString(), ui::Icon::Phone, m_mobileRow);
    _phoneField->setInputKind(ui::TextField::InputKind::Phone);
    _phoneField->setInputFilter(ui::InputFilter::digitsOnly(expectedLoginPhoneLength()));
    connect(_phoneField, &ui::TextField::textChanged, this, [this](const QString &text) {
        // Once the kept extra digits are edited away, the country's limit holds again.
        auto *filter = _phoneField->inputFilter();
        const int n = expectedLoginPhoneLength();
        // Lowers the limit step by step and never raises it. If the country wants 8 digits and 11
        // were kept, deleting one gives max(8, 10) = 10, and at 8 digits the limit is 8 again.
        if (filter && filter->maxLength() > n && text.size() < filter->maxLength())
            filter->setMaxLength(qMax(n, int(text.size())));
    });
    mobileLayout->addWidget(m_countryButton, 0, Qt::AlignTop);
    mobileLayout->addWidget(_phoneField, 1);
    form->addWidget(m_mobileRow);
    updateMemberField();

    // Shared password field.
    _passwordField
        = auth::makeInput(QStringLiteral("passwordField"), QStringLiteral("Password"), ui::Icon::Lock, card);
    _passwordField->setInputKind(ui::TextField::InputKind::Password);
    _passwordField->setTrailing(ui::TextField::Trailing::PasswordToggle);
    form->addWidget(_passwordField);

    // "Forgot Password?" on the right.
    m_forgotRow = new QWidget(card);
    auto *forgotLayout = new QHBoxLayout(m_forgotRow);
    forgotLayout->setContentsMargins(0, 0, 0, 0);
    forgotLayout->addStretch();
    auto *forgot = auth::makeLink(
        QStringLiteral("forgotPasswordLink"), QStringLiteral("Forgot Password?"), m_forgotRow);
    connect(forgot, &QAbstractButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::of(this))
            (void)nav->pushNamed(routes::forgotPassword);
    });
    forgotLayout->addWidget(forgot);
    form->addWidget(m_forgotRow);

    // Member hint: the words stay, the password itself is never shown here.
    m_memberHint = new QWidget(card);
    m_memberHint->setObjectName(QStringLiteral("memberHint"));
    // The selector names the object set above, so the two must be changed together. Alpha counts
    // to 255 here: 26 is about a tenth, 90 about a third.
    m_memberHint->setStyleSheet(QStringLiteral("#memberHint { background: rgba(0, 122, 255, 26); border: 1px "
                                               "solid rgba(0, 122, 255, 90); border-radius: 12px; }"));
    m_memberHint->setAttribute(Qt::WA_StyledBackground);
    auto *hintLayout = new QHBoxLayout(m_memberHint);
    hintLayout->setContentsMargins(12, 10, 12, 10);
    auto *hintIcon = new QLabel(m_memberHint);
    hintIcon->setPixmap(ui::iconPixmap(ui::Icon::Info, 18, ui::Theme::color(ui::Token::Primary), 2));
    hintIcon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto *hintText = textLabel(QStringLiteral("memberHintText"),
        QStringLiteral("Default password is the one your gym gave you. Please change it later for security."),
        12, QFont::Normal, ui::Token::Label, m_memberHint);
    hintText->setStyleSheet(hintText->styleSheet() + QStringLiteral(" border: none;"));
    hintLayout->addWidget(hintIcon, 0, Qt::AlignTop);
    hintLayout->addWidget(hintText, 1);
    form->addWidget(m_memberHint);

    m_errorBanner = new ui::ErrorBanner(QStringLiteral("errorBanner"), card);
    form->addWidget(m_errorBanner);

    m_signInButton = new auth::ArrowButton(QStringLiteral("signInButton"), QStringLiteral("Sign In"), card);
    connect(m_signInButton, &QAbstractButton::clicked, this, [this] { (void)onSignInPressed(); });
    form->addWidget(m_signInButton);
    m_memberLoginButton
        = new auth::ArrowButton(QStringLiteral("memberLoginButton"), QStringLiteral("Login"), card);
    // A member goes straight to the privacy consent; the role question is asked for the Admin role
    // alone.
    connect(m_memberLoginButton, &QAbstractButton::clicked, this,
        [this] { (void)_showPrivacyDialog([this] { return _loginMember(); }); });
    form->addWidget(m_memberLoginButton);

    m_createRow = new QWidget(card);
    auto *createLayout = new QHBoxLayout(m_createRow);
    createLayout->setContentsMargins(0, 0, 0, 0);
    createLayout->setSpacing(0);
    createLayout->addStretch();
    createLayout->addWidget(textLabel(QStringLiteral("noAccountText"),
        QStringLiteral("Don't have an account? "), 13, QFont::Normal, ui::Token::Label, m_createRow));
    auto *create
        = auth::makeLink(QStringLiteral("createAccountLink"), QStringLiteral("Create Account"), m_createRow);
    connect(create, &QAbstractButton::clicked, this, [this] { (void)onCreateAccountPressed(); });
    createLayout->addWidget(create);
    createLayout->addStretch();
    form->addWidget(m_createRow);

    form->addWidget(auth::orDivider(card));
    m_googleButton = new auth::GoogleButton(QStringLiteral("googleButton"), card);
    connect(m_googleButton, &QAbstractButton::clicked, this, [this] { (void)onGooglePressed(); });
    form->addWidget(m_googleButton);

    m_columnLayout->addWidget(card);
    // Enter in the last field signs in; an error goes as soon as a field is changed.
    ui::submitOnEnter(card, { m_signInButton, m_memberLoginButton });
    ui::clearOnEdit({ _emailField, _phoneField, _passwordField }, this, [this] {
        if (!_error.isEmpty() && !_loading)
            _setError({});
    });

    // Under the card.
    auto *privacy
        = auth::makeLink(QStringLiteral("privacyPolicyLink"), QStringLiteral("Privacy Policy"), m_column);
    connect(privacy, &QAbstractButton::clicked, this, &PhoneLoginScreen::openPrivacyPolicy);
    m_columnLayout->addSpacing(6);
    m_columnLayout->addWidget(privacy, 0, Qt::AlignHCenter);
    auto *footer
        = textLabel(QStringLiteral("signInFooter"), QStringLiteral("Protected by Karvello · Secure sign-in"),
            12, QFont::Normal, ui::Token::Hint, m_column);
    footer->setAlignment(Qt::AlignCenter);
    m_columnLayout->addWidget(footer);

    m_glowTop->lower();
    m_glowBottom->lower();
    applyRole();
}

void PhoneLoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_entered)
        return;
    m_entered = true;
    // Entry: the column fades in while it slides up from 4 % of its height, over 550 ms.
    ui::Animation::fade(m_column, 0.0, 1.0, 550, QEasingCurve::OutCubic);
    // The slide runs through the layout's top margin, because the position of the column itself
    // belongs to the canvas layout. A hint of 700 gives 28 px, and the offset is at least 1.
    const int offset = qMax(1, int(m_column->sizeHint().height() * 0.04));
    ui::motion::animate(m_column, "slide", offset, 0, 550, QEasingCurve::OutCubic,
        [this](qreal v) { m_columnLayout->setContentsMargins(0, int(v), 0, 0); });
}

void PhoneLoginScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // One width for every role: at most 420, less on a narrow window.
    const int columnWidth = qMax(260, qMin(420, width() - 40));
    // The 40 in the width are the canvas margins of 20 on each side. A 1000 px page gives 420, a
    // 400 px page 360, and a 280 px page stops at 260.
    m_column->setFixedWidth(columnWidth);
    const int columnHeight = m_column->hasHeightForWidth() ? m_column->heightForWidth(columnWidth)
                                                           : m_column->sizeHint().height();
    // A 900 px page with a 640 px column gets a top of 130; at 600 px the result would be -20, so
    // 24 holds and the rest is reached by scrolling.
    const int top = qMax(24, (height() - columnHeight) / 2);
    // The margins are set only when the top changed, which spares a new layout pass. A change of
    // role does not come through here and keeps the top until the next resize.
    if (QLayout *canvasLayout = m_column->parentWidget()->layout();
        canvasLayout->contentsMargins().top() != top)
        canvasLayout->setContentsMargins(20, top, 20, 24);
    // Partly outside the page: top right and bottom left.
    m_glowTop->move(width() - 240 + 70, -80);
    // 240 and 260 repeat the diameters given in buildUi and must follow them. On a 1000 px wide
    // page the top glow starts at 830 and reaches 70 px past the edge.
    m_glowBottom->move(-90, height() - 260 + 90);
    m_glowTop->lower();
    m_glowBottom->lower();
}

// Moves the switcher only; _role and the visible fields follow in its currentChanged handler. An
// unknown name is ignored, since indexOf gives -1.
void PhoneLoginScreen::setRole(const QString &role)
{
    const int index = kRoles.indexOf(role);
    if (index >= 0)
        m_roleSwitcher->setCurrentIndex(index);
}

// Brings the page in line with _role. Signals are blocked around the index change so that this
// call does not run the currentChanged handler, which itself calls applyRole.
void PhoneLoginScreen::applyRole()
{
    const bool member = _isMember();
    m_roleSwitcher->blockSignals(true);
    m_roleSwitcher->setCurrentIndex(kRoles.indexOf(_role));
    m_roleSwitcher->blockSignals(false);
    _emailField->setVisible(!member);
    m_forgotRow->setVisible(!member);
    m_signInButton->setVisible(!member);
    m_createRow->setVisible(!member);
    m_mobileRow->setVisible(member);
    m_memberHint->setVisible(member);
    m_memberLoginButton->setVisible(member);
}

// Runs when the page is built and after a country is picked. With 10 digits wanted and 11 typed
// the limit becomes 11, so nothing is cut off; the textChanged handler brings it down later.
void PhoneLoginScreen::updateMemberField()
{
    const int n = expectedLoginPhoneLength();
    _phoneField->setLabel(QStringLiteral("Mobile (") + QString::number(n) + QStringLiteral(" digits)"));
    // Digits already typed stay when the new country expects fewer (the sign-in then says
    // how many it wants); the limit holds further typing.
    if (auto *filter = _phoneField->inputFilter())
        filter->setMaxLength(qMax(n, int(_phoneField->text().size())));
}

// _loading stops a second press in onSignInPressed and onGooglePressed and keeps edits from
// clearing the error. The three buttons show busy together, whichever was pressed.
void PhoneLoginScreen::setLoading(bool loading)
{
    _loading = loading;
    m_signInButton->setBusy(loading);
    m_memberLoginButton->setBusy(loading);
    m_googleButton->setBusy(loading);
}

// Keeps _error and the banner equal; the edit handler decides by _error whether there is something
// to clear. An empty message hides the banner.
void PhoneLoginScreen::_setError(const QString &message)
{
    _error = message;
    m_errorBanner->setMessage(message);
}

// Ends an attempt with a message, also for the checks made before loading began. It leaves
// _passwordSignInRunning alone, so the methods that set that flag must clear it.
void PhoneLoginScreen::_fail(const QString &message)
{
    _setError(message);
    setLoading(false);
}

// The auth listener asks this, so that a sign-in finished while another page lies over this one
// does not make this page navigate.
bool PhoneLoginScreen::isOnTop() const
{
    auto *nav = ui::Navigator::of(this);
    return nav && nav->currentPage() == this && isVisible();
}

// --- Dialogs --------------------------------------------------------------------------------

QCoro::Task<> PhoneLoginScreen::_showPrivacyDialog(std::function<QCoro::Task<>()> action)
{
    // Runs the action only after consent. Agreement is kept in _privacyAccepted, so later attempts
    // go straight through; a refusal is not kept and the next press asks again.
    QPointer<PhoneLoginScreen> self(this);
    if (_privacyAccepted) {
        co_await action();
        co_return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("privacyDialogContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(14);
    auto *titleRow = new QHBoxLayout;
    auto *shield = new QLabel(content);
    shield->setPixmap(ui::iconPixmap(ui::Icon::Shield, 24, ui::Theme::color(ui::Token::Primary), 2));
    titleRow->addWidget(shield);
    titleRow->addWidget(textLabel(QStringLiteral("privacyDialogTitle"), QStringLiteral("Privacy Policy"), 18,
                            QFont::DemiBold, ui::Token::OnSurface, content),
        1);
    layout->addLayout(titleRow);
    auto *text = new QLabel(content);
    text->setObjectName(QStringLiteral("privacyDialogText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setFont(ui::Theme::font(14));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Theme::css(ui::Token::Label)));
    // The link target is a mere marker: the label only reports the click, and openPrivacyPolicy
    // takes the real address from the settings.
    text->setText(QStringLiteral("By continuing, you agree to Karvello's <a href=\"privacy\" "
                                 "style=\"color:%1;\">Privacy Policy</a> and Terms of Service.")
                      .arg(ui::Theme::css(ui::Token::Primary)));
    connect(text, &QLabel::linkActivated, this, &PhoneLoginScreen::openPrivacyPolicy);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = auth::makeTextButton(
        QStringLiteral("privacyCancel"), QStringLiteral("Cancel"), ui::Token::Label, content);
    auto *agree = new ui::PrimaryButton(QStringLiteral("privacyAgree"), QStringLiteral("I Agree"), content);
    connect(cancel, &QAbstractButton::clicked, content, [content] { ui::closeModal(content, false); });
    connect(agree, &QAbstractButton::clicked, content, [content] { ui::closeModal(content, true); });
    buttons->addWidget(cancel);
    buttons->addWidget(agree);
    layout->addLayout(buttons);

    ui::ModalOptions options;
    options.objectName = QStringLiteral("privacyDialog");
    options.barrierDismissible = false;
    // The coroutine rests here until the dialog closes. The page may be gone by then, so self is
    // checked before a member is used; an empty answer converts to false and counts as a refusal.
    const QVariant answer = co_await ui::OverlayManager::of(this)->showDialog(content, options);
    if (!self || !answer.toBool())
        co_return;
    _privacyAccepted = true;
    co_await action();
}

// Asks an Admin to confirm his role before the action and lets the other roles pass at once. The
// answer is not remembered, so the question returns at each attempt made as Admin.
QCoro::Task<> PhoneLoginScreen::_showAdminClarificationDialog(std::function<QCoro::Task<>()> action)
{
    QPointer<PhoneLoginScreen> self(this);
    if (_role != QLatin1String("Admin")) {
        co_await action();
        co_return;
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("roleDialogContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(10);
    layout->addWidget(textLabel(QStringLiteral("roleDialogTitle"), QStringLiteral("Identify Your Role"), 18,
        QFont::DemiBold, ui::Token::OnSurface, content));
    layout->addWidget(textLabel(QStringLiteral("roleDialogText"),
        QStringLiteral("Admin login is strictly for Gym Owners managing their workspace."), 14, QFont::Normal,
        ui::Token::Label, content));
    layout->addWidget(textLabel(QStringLiteral("roleDialogQuestion"),
        QStringLiteral("Are you an Admin, Staff, or a Gym Member?"), 14, QFont::DemiBold,
        ui::Token::OnSurface, content));
    layout->addWidget(choiceRow(QStringLiteral("roleChoiceAdmin"), ui::Icon::Person,
        QStringLiteral("I am an Admin (Owner)"), QStringLiteral("Admin"), content));
    layout->addWidget(choiceRow(QStringLiteral("roleChoiceStaff"), ui::Icon::People,
        QStringLiteral("I am Staff / Trainer"), QStringLiteral("Staff"), content));
    layout->addWidget(choiceRow(QStringLiteral("roleChoiceMember"), ui::Icon::Dumbbell,
        QStringLiteral("I am a Member"), QStringLiteral("Member"), content));

    ui::ModalOptions options;
    options.objectName = QStringLiteral("roleDialog");
    // An answer without a choice gives an empty text, and then neither the role nor the page
    // changes.
    const QString choice = (co_await ui::OverlayManager::of(this)->showDialog(content, options)).toString();
    if (!self || choice.isEmpty())
        co_return;
    // The page switches to the member form and the action is dropped, so nothing is sent until the
    // user presses a button there.
    if (choice == QLatin1String("Member")) {
        setRole(QStringLiteral("Member"));
        co_return;
    }
    // The role is set before the action runs, because the actions read _role when they start:
    // choosing Staff signs in as Staff.
    setRole(choice);
    co_await action();
}

// --- Buttons --------------------------------------------------------------------------------

QCoro::Task<> PhoneLoginScreen::onSignInPressed()
{
    // Each lambda creates the next task only when it is called, so no step starts before the one
    // in front has let it through.
    if (_loading)
        co_return;
    co_await _showAdminClarificationDialog(
        [this] { return _showPrivacyDialog([this] { return _performEmailLogin(); }); });
}

QCoro::Task<> PhoneLoginScreen::onGooglePressed()
{
    if (_loading)
        co_return;
    co_await _showAdminClarificationDialog(
        [this] { return _showPrivacyDialog([this] { return _performGoogleLogin(); }); });
}

// Goes through the role question but not the privacy consent, and opens the sign-up page with the
// resulting role.
QCoro::Task<> PhoneLoginScreen::onCreateAccountPressed()
{
    QPointer<PhoneLoginScreen> self(this);
    // This lambda is a coroutine itself and reads its captured pointer when it runs; the
    // std::function it is copied into stays alive in the awaiting dialog coroutine. The role is
    // read at that moment, after the dialog may have changed it.
    auto open = [self]() -> QCoro::Task<> {
        if (self) {
            if (auto *nav = ui::Navigator::of(self))
                (void)nav->pushNamed(routes::signup, QVariantMap { { QStringLiteral("role"), self->_role } });
        }
        co_return;
    };
    co_await _showAdminClarificationDialog(open);
}

void PhoneLoginScreen::openPrivacyPolicy()
{
    link_launch::open(this, QUrl(AppSettings::current().privacyPolicyUrl),
        QStringLiteral("Unable to open the Privacy Policy"), QStringLiteral("privacyLinkFailedSnackBar"));
}

// --- E-mail sign-in -------------------------------------------------------------------------

QCoro::Task<> PhoneLoginScreen::_performEmailLogin()
{
    // The input is checked first, so a malformed address or an empty password sends nothing and
    // does not start the busy state.
    QPointer<PhoneLoginScreen> self(this);
    const QString email = _emailField->text().trimmed();
    const QString password = _passwordField->text().trimmed();
    _setError({});
    if (email.isEmpty() || !auth::isValidEmail(email)) {
        _fail(QStringLiteral("Please enter a valid email address."));
        co_return;
    }
    if (password.isEmpty()) {
        _fail(QStringLiteral("Please enter your password."));
        co_return;
    }
    setLoading(true);
    // Set before the wait: a signed-in event raised by this request would otherwise make the auth
    // listener open the next page as well.
    _passwordSignInRunning = true;
    const QString role = _role;
    try {
        session::preferences().setValue(session::kIntendedOAuthRole, role);
        const AppStore::AccountUser account
            = co_await AppStore::instance().signInWithPassword(email, password);
        if (!self)
            co_return;
        if (account.id.isEmpty()) {
            _fail(QStringLiteral("Authentication failed."));
        } else if (auto *nav = ui::Navigator::of(this)) {
            (void)nav->pushReplacementNamed(
                routes::postLogin, QVariantMap { { QStringLiteral("role"), _role } });
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // When refusalText recognises the exception, its text is mapped for display; anything else
        // thrown is reported as a network error.
        if (const std::optional<QString> refusal = AppStore::refusalText(e))
            _fail(auth::mapAuthError(*refusal));
        else
            _fail(QStringLiteral("Network error. Please check your internet connection."));
    }
    // Reached after success and after failure. The replaced page may be gone or still alive, so
    // the check decides whether the flags can be reset.
    if (!self)
        co_return;
    _passwordSignInRunning = false;
    setLoading(false);
}

// --- Google sign-in -------------------------------------------------------------------------

QCoro::Task<> PhoneLoginScreen::_performGoogleLogin()
{
    // Only starts the sign-in: there is no success branch here. After the call returns the page
    // stays busy until the auth listener opens the next page or _googleTimeout reports that time
    // ran out.
    QPointer<PhoneLoginScreen> self(this);
    setLoading(true);
    _setError({});
    m_googleDeadline = Clock::now().addMSecs(kGoogleTimeoutMs);
    _googleTimeout->start();
    try {
        session::preferences().setValue(session::kIntendedOAuthRole, _role);
        co_await AppStore::instance().startGoogleSignIn(redirectAddress());
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // A timer left running could later end an e-mail or member attempt with the timeout
        // message, because its handler looks at _loading and not at the kind of sign-in.
        _googleTimeout->stop();
        _fail(QString::fromUtf8(e.what()));
    }
}

// --- Auth-state listener --------------------------------------------------------------------

void PhoneLoginScreen::_listenToAuthState()
{
    // An earlier connection is cut first, so that one event cannot open the next page twice.
    // Without a client nothing is connected.
    if (_authSubscription)
        disconnect(_authSubscription);
    AppStore &store = AppStore::instance();
    if (!store.client)
        return;
    // The client hands a new listener its latest event on the next turn of the event loop;
    // that one happened before the screen opened. The window closes right after it.
    _replayWindow = store.hasPastAuthEvent();
    _authSubscription = store.onSignedIn(this, [this](const QString &eventName) {
        if (_replayWindow)
            return;
        // Two cases are left alone: another page lying above this one, and a password sign-in,
        // which navigates by itself and for a member goes to a different page.
        if (!isOnTop() || _passwordSignInRunning)
            return;
        // Stopped before the page is replaced, or the timeout message could still appear.
        _googleTimeout->stop();
        qInfo().noquote() << QStringLiteral("🔑 PhoneLoginScreen: Auth event detected (") + eventName
                + QStringLiteral("). Navigating to /postLogin...");
        if (auto *nav = ui::Navigator::of(this))
            (void)nav->pushReplacementNamed(
                routes::postLogin, QVariantMap { { QStringLiteral("role"), _role } });
    });
    // Posted after the subscription, so it runs after the handed-over event.
    if (_replayWindow)
        QMetaObject::invokeMethod(
            this, [this] { _replayWindow = false; }, Qt::QueuedConnection);
}

// --- Member sign-in -------------------------------------------------------------------------

QCoro::Task<> PhoneLoginScreen::_pickLoginCountry()
{
    // Closing the picker without a country leaves everything as it was. A pick is stored first,
    // because updateMemberField derives the label and the limit from it.
    QPointer<PhoneLoginScreen> self(this);
    const std::optional<ui::Country> picked
        = co_await ui::showCountryPicker(this, _selectedLoginCountry.code);
    if (!self || !picked)
        co_return;
    _selectedLoginCountry = *picked;
    m_countryButton->setCountry(*picked);
    updateMemberField();
    AppStore::LocaleChoice choice;
    choice.dialCode = picked->dialCode();
    (void)AppStore::instance().updateLocaleSettings(choice);
}

QCoro::Task<> PhoneLoginScreen::_loginMember()
{
    QPointer<PhoneLoginScreen> self(this);
    const QString phone = _phoneField->text().trimmed();
    const QString password = _passwordField->text().trimmed();
    const int n = expectedLoginPhoneLength();
    _setError({});
    // The length must match exactly, because the field can hold more than n digits after a change
    // of country: with n at 10, 11 kept digits are refused here.
    if (phone.size() != n) {
        _fail(QStringLiteral("Enter a valid ") + QString::number(n) + QStringLiteral("-digit mobile number"));
        co_return;
    }
    if (password.isEmpty()) {
        _fail(QStringLiteral("Password is required"));
        co_return;
    }
    setLoading(true);
    _passwordSignInRunning = true;
    try {
        // The password comes first, then the number; both are QString, so the compiler would not
        // notice a swap.
        const RowList entries = co_await MemberAuthService::instance().loginMember(password, phone);
        if (!self)
            co_return;
        if (entries.isEmpty())
            throw std::runtime_error("No active memberships found");
        if (entries.size() == 1) {
            // The busy state and _passwordSignInRunning stay set, so the auth listener keeps quiet
            // while the page is being replaced.
            _completeMemberLogin(entries.first());
            co_return;
        }
        // Reset before the sheet opens, so that the form can be used again if the user closes the
        // sheet without a choice.
        _passwordSignInRunning = false;
        setLoading(false);
        co_await _showGymSelectionSheet(entries);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        _passwordSignInRunning = false;
        QString text = QString::fromUtf8(e.what());
        if (text.startsWith(QLatin1String("Exception: ")))
            text = text.mid(11);
        // Both phrases for a refused login become one text; other messages, such as the one for a
        // blocked account, are shown as they came.
        if (text.contains(QLatin1String("Invalid login credentials"))
            || text.contains(QLatin1String("invalid_credentials")))
            text = QStringLiteral("Incorrect mobile number or password");
        _fail(text);
    }
}

// The phone passed on is the digits-only form that loginMember wrote into the entry, not the text
// of the field. A key missing from the row becomes an empty text.
void PhoneLoginScreen::_completeMemberLogin(const Row &entry)
{
    const QString gymId = entry.value(QStringLiteral("gymId")).toString();
    const QString memberId = entry.value(QStringLiteral("memberId")).toString();
    const QString phone = entry.value(QStringLiteral("phone")).toString();
    const QString key = entry.value(QStringLiteral("memberKey")).toString();
    if (auto *nav = ui::Navigator::of(this))
        (void)nav->pushReplacement(new MemberLoadingScreen(gymId, memberId, phone, nav->pageHost(), key));
}

// The list is taken by value, so the index returned by the sheet still points into the same
// entries after the wait.
QCoro::Task<> PhoneLoginScreen::_showGymSelectionSheet(RowList entries)
{
    QPointer<PhoneLoginScreen> self(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("gymSheetContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(textLabel(QStringLiteral("gymSheetTitle"), QStringLiteral("Select Gym"), 18,
        QFont::DemiBold, ui::Token::OnSurface, content));
    layout->addWidget(textLabel(QStringLiteral("gymSheetText"),
        QStringLiteral("You are registered in multiple gyms. Please select one to continue."), 14,
        QFont::Normal, ui::Token::Label, content));
    for (int i = 0; i < entries.size(); ++i) {
        const Row &entry = entries.at(i);
        QString title = entry.value(QStringLiteral("gymName")).toString();
        if (title.isEmpty())
            title = entry.value(QStringLiteral("gymId")).toString();
        const QString plan = entry.value(QStringLiteral("plan")).toString();
        auto *tile = new ui::ListTile(QStringLiteral("gymTile%1").arg(i), title,
            QStringLiteral("Plan: ") + (plan.isEmpty() ? QStringLiteral("N/A") : plan), content);
        auto *chevron = new QLabel(tile);
        chevron->setPixmap(ui::iconPixmap(ui::Icon::ChevronRight, 18, ui::Theme::color(ui::Token::Label), 2));
        tile->setTrailing(chevron);
        tile->setClickable(true);
        connect(tile, &ui::ListTile::clicked, tile, [tile, i] { ui::closeModal(tile, i); });
        layout->addWidget(tile);
    }
    ui::ModalOptions options;
    options.objectName = QStringLiteral("gymSelectionSheet");
    const QVariant answer = co_await ui::OverlayManager::of(this)->showBottomSheet(content, options);
    // Must come before toInt: an invalid answer would turn into 0 there and select the first gym.
    if (!self || !answer.isValid() || answer.isNull())
        co_return;
    const int index = answer.toInt();
    if (index >= 0 && index < entries.size())
        _completeMemberLogin(entries.at(index));
}
