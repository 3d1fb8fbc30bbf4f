// The e-mail sign-up and its verification page against the local backend: the form's
// checks, the role taken from the route, the account created with its metadata, the
// confirmation link from the backend's outbox bringing the user to the post-login router,
// the resend cooldown, and both pages' texts with the backend stopped.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "data/store.h"
#include "services/DeepLinkService.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/screens/account/EmailSignUpScreen.h"
#include "ui/widgets/AuthParts.h"

#include <QLabel>

using namespace screens_test;

namespace {

// Whether the backend sends a confirmation mail before a new account may sign in.
bool confirmsByMail()
{
    // The server itself is asked, so the sign-up test follows whichever way the running backend is
    // set up. A settings answer without mailer_autoconfirm reads as false through toBool() and so
    // counts as confirming by mail.
    TestHttp http(*info());
    return !http.get(QStringLiteral("/auth/v1/settings")).object().value("mailer_autoconfirm").toBool();
}

} // namespace

// Each test builds its own Window and so starts with an empty route stack, while the stores, the
// client and the preferences belong to the process and carry over from one test to the next. Tests
// that create accounts therefore take a new address from uniqueEmail instead of a fixed one.
class SignUpFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there. Renaming one of the two without the other breaks the pair.
    void formChecks_data();
    void formChecks();
    void roleFromRoute_data();
    void roleFromRoute();
    void authErrorTexts_data();
    void authErrorTexts();
    void signUpThenConfirmationLinkOpensRouter();
    void existingAddressIsReported();
    void resendStartsCooldown();
    void backendStoppedIsSaidOnBothPages();
    void verificationWithoutEmail();
    void emailPattern_data();
    void emailPattern();

private:
    void fill(EmailSignUpScreen *screen, const QString &name, const QString &email, const QString &password,
        const QString &confirmation);
};

void SignUpFlowTest::initTestCase()
{
    QString error;
    // A failure here makes Qt Test skip the test functions, which could do nothing without the
    // process client that setUpBackend installs.
    QVERIFY2(setUpBackend(&error), qPrintable(error));
}

void SignUpFlowTest::cleanup()
{
    // Runs after each test function and each data row, failed ones included, so an answer queued
    // for a dialog cannot reach the next test.
    ui::TestAnswers::clear();
}

// The fields are looked up by type and object name, and the result is used unchecked: findChild
// gives null when either differs, so these names have to stay in step with the ones the screen
// sets.
void SignUpFlowTest::fill(EmailSignUpScreen *screen, const QString &name, const QString &email,
    const QString &password, const QString &confirmation)
{
    screen->findChild<ui::TextField *>("signUpName")->setText(name);
    screen->findChild<ui::TextField *>("signUpEmail")->setText(email);
    screen->findChild<ui::TextField *>("signUpPassword")->setText(password);
    screen->findChild<ui::TextField *>("signUpConfirm")->setText(confirmation);
}

void SignUpFlowTest::formChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // Three blanks get the same text as a missing name would, so the name has to be judged without
    // its outer blanks. The other fields are valid, which leaves the name as the only possible
    // cause.
    QTest::newRow("no name") << "   "
                             << "a@b.co"
                             << "secret1"
                             << "secret1"
                             << "Please enter your full name.";
    QTest::newRow("no email") << "Ann"
                              << ""
                              << "secret1"
                              << "secret1"
                              << "Please enter a valid email address.";
    QTest::newRow("bad email") << "Ann"
                               << "ann@b"
                               << "secret1"
                               << "secret1"
                               << "Please enter a valid email address.";
    // Six blanks are long enough for the six-character minimum and equal in both fields. Expecting
    // "Please enter a password." shows that blanks do not count as a password at all, whatever
    // their number.
    QTest::newRow("blank password") << "Ann"
                                    << "a@b.co"
                                    << "      "
                                    << "      "
                                    << "Please enter a password.";
    // Five characters, one below the minimum. Both fields hold the same text, so the mismatch
    // check cannot be what answers.
    QTest::newRow("short password") << "Ann"
                                    << "a@b.co"
                                    << "abcde"
                                    << "abcde"
                                    << "Password must be at least 6 characters long.";
    // The two differ only in the case of the first letter, so the comparison has to be
    // case-sensitive.
    QTest::newRow("mismatch") << "Ann"
                              << "a@b.co"
                              << "secret1"
                              << "Secret1"
                              << "Passwords do not match.";
}

void SignUpFlowTest::formChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    Window w;
    (void)w.nav()->pushNamed(routes::signup);
    auto *screen = w.page<EmailSignUpScreen>();
    QVERIFY(screen);
    fill(screen, name, email, password, confirmation);
    screen->findChild<ui::PrimaryButton *>("createAccountButton")->click();
    QCOMPARE(screen->errorText(), message);
    // click() runs the handler before it returns. An accepted form is busy at this point, as
    // signUpThenConfirmationLinkOpensRouter checks, so false here means the press ended at the
    // form's own checks.
    QVERIFY(!screen->isBusy());
    QCOMPARE(screen->findChild<QLabel *>("signUpErrorText")->text(), message);
    // Nothing was sent, and what was typed stays.
    QCOMPARE(w.nav()->routeNames(), QStringList { routes::signup });
    QCOMPARE(screen->findChild<ui::TextField *>("signUpName")->text(), name);
    // currentDataTag() gives a plain char pointer; the QByteArray on the other side makes this a
    // comparison of the text and not of two addresses.
    if (QTest::currentDataTag() == QByteArray("mismatch"))
        w.shot(QStringLiteral("signup-error"));
}

void SignUpFlowTest::roleFromRoute_data()
{
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("badge");
    QTest::newRow("none") << QVariant() << "Admin"
                          << "ADMIN (GYM OWNER)";
    QTest::newRow("member") << QVariant(QVariantMap { { "role", "Member" } }) << "Admin"
                            << "ADMIN (GYM OWNER)";
    // The badge and role() expect the spelling "Admin" although the route says "admin", so the
    // route's text is not taken over as it stands. Of these rows only "Staff" leads away from
    // Admin.
    QTest::newRow("other case") << QVariant(QVariantMap { { "role", "admin" } }) << "Admin"
                                << "ADMIN (GYM OWNER)";
    QTest::newRow("staff") << QVariant(QVariantMap { { "role", "Staff" } }) << "Staff"
                           << "STAFF / TRAINER";
}

void SignUpFlowTest::roleFromRoute()
{
    QFETCH(QVariant, argument);
    QFETCH(QString, role);
    QFETCH(QString, badge);
    Window w;
    (void)w.nav()->pushNamed(routes::signup, argument);
    auto *screen = w.page<EmailSignUpScreen>();
    QCOMPARE(screen->role(), role);
    QCOMPARE(screen->findChild<QLabel *>("roleBadgeTitle")->text(), badge);
    // Three rows end as Admin, but only the one without an argument has an invalid QVariant, so
    // the picture is written once and not overwritten by the later rows.
    if (role == QLatin1String("Admin") && !argument.isValid())
        w.shot(QStringLiteral("signup"));
}

void SignUpFlowTest::authErrorTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The mixed capitals are deliberate input: the wording has to be recognised whatever its case.
    QTest::newRow("registered") << "User ALREADY Registered"
                                << "This email is already registered. Please sign in instead.";
    QTest::newRow("exists") << "a user already exists"
                            << "This email is already registered. Please sign in instead.";
    QTest::newRow("invalid") << "Invalid email format"
                             << "Please enter a valid email address.";
    QTest::newRow("short") << "Password should be at least 6 characters"
                           << "Password should be at least 6 characters.";
    // A message that fits none of the known wordings is shown to the user unchanged.
    QTest::newRow("other") << "Signups not allowed"
                           << "Signups not allowed";
}

void SignUpFlowTest::authErrorTexts()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(EmailSignUpScreen::mapAuthError(message), shown);
}

void SignUpFlowTest::signUpThenConfirmationLinkOpensRouter()
{
    Window w;
    // Declared after w and so destroyed before it: the callbacks registered on the next line are
    // given a pointer to w.key, which must not go first.
    DeepLinkService links;
    routes::routeLoginCallbacks(links, &w.key);
    (void)w.nav()->pushNamed(routes::phoneAuth);
    (void)w.nav()->pushNamed(routes::signup, QVariantMap { { "role", "Staff" } });
    // Two routes are on the stack now. The phoneAuth page underneath tells two kinds of navigation
    // apart further down: replacing the form leaves it in place, while the login callback clears
    // it away too.
    auto *screen = w.page<EmailSignUpScreen>();
    const QString email = uniqueEmail(QStringLiteral("signup"));
    // The confirmation may differ from the password by a trailing blank: both are trimmed.
    fill(screen, QStringLiteral("  Ravi Kumar "), QStringLiteral(" ") + email, QStringLiteral("secret1"),
        QStringLiteral("secret1 "));
    screen->findChild<ui::PrimaryButton *>("createAccountButton")->click();
    QVERIFY(screen->isBusy());
    // The role is already in the preferences while the request is still under way, so it does not
    // depend on how or when the server answers.
    QCOMPARE(session::preferences().value(session::kIntendedOAuthRole).toString(), QStringLiteral("Staff"));

    if (!confirmsByMail()) {
        // A backend that confirms at once answers with a session: the router takes over.
        QTRY_COMPARE_WITH_TIMEOUT(
            w.nav()->routeNames(), (QStringList { routes::phoneAuth, routes::postLogin }), 15000);
        QCOMPARE(w.nav()->currentSettings().arguments, QVariant(QVariantMap { { "role", "Staff" } }));
    } else {
        // The backend wants the address confirmed: the verification page replaces the form.
        QTRY_VERIFY_WITH_TIMEOUT(w.page<EmailVerificationScreen>(), 15000);
        QCOMPARE(w.nav()->routeNames(), (QStringList { routes::phoneAuth, routes::verifyEmail }));
        auto *verify = w.page<EmailVerificationScreen>();
        QCOMPARE(verify->email(), email);
        // The address has to follow the tag directly, so the blank typed in front of it must be
        // gone by the time the page shows it.
        QVERIFY(verify->findChild<QLabel *>("verifyText")
                    ->text()
                    .contains(QStringLiteral("<b style=\"color:white\">") + email));
        w.shot(QStringLiteral("verify-email"));

        // The confirmation mail's link comes back as the application's login callback, which
        // opens the post-login router with nothing behind it and signs the user in.
        const QVariantMap mail = latestMail(email, QStringLiteral("signup"));
        // The outbox is read once and not polled: by the time the verification page appears, the
        // mail has to be there.
        QVERIFY(!mail.isEmpty());
        const QUrl callback = followMailLink(mail.value("link").toString());
        // followMailLink does not follow the redirect but returns its Location header. After a
        // timeout or an answer without that header the URL is empty, and the check stops here and
        // prints it.
        QVERIFY2(callback.toString().startsWith(session::kLoginCallback), qPrintable(callback.toString()));
        QVERIFY(links.handleUri(callback.toString()));
        QTRY_COMPARE(w.nav()->routeNames(), QStringList { routes::postLogin });
        const auto client = newClient();
        // A separate client with its own storage in memory reads the same link, which shows that
        // the URL alone carries a session for the right account.
        const Supabase::Session session = AwaitTask::run(client->auth().sessionFromUrl(callback));
        QCOMPARE(session.user.email, email);
    }
    // The account carries the trimmed name and the role; the password was sent trimmed.
    const auto client = newClient();
    // This runs after both branches. The metadata comes from the server's answer to a fresh client
    // and not from anything the screen kept: "  Ravi Kumar " was typed and "Ravi Kumar" has to
    // come back.
    const Supabase::Session session
        = AwaitTask::run(client->auth().signInWithPassword(email, QStringLiteral("secret1")));
    QCOMPARE(session.user.userMetadata.value("full_name").toString(), QStringLiteral("Ravi Kumar"));
    QCOMPARE(session.user.userMetadata.value("role").toString(), QStringLiteral("Staff"));
}

void SignUpFlowTest::existingAddressIsReported()
{
    const QString email = uniqueEmail(QStringLiteral("taken"));
    // An empty token means that the sign-up, the mail or the sign-in failed. Going on without the
    // account would make the form's sign-up the first one for this address, and nothing would be
    // refused.
    QVERIFY(!confirmedAccount(email, QStringLiteral("secret1")).isEmpty());
    Window w;
    (void)w.nav()->pushNamed(routes::signup);
    auto *screen = w.page<EmailSignUpScreen>();
    fill(screen, QStringLiteral("Ann"), email, QStringLiteral("secret2"), QStringLiteral("secret2"));
    screen->findChild<ui::PrimaryButton *>("createAccountButton")->click();
    // The press makes the screen busy before click() returns, so this wait cannot succeed before
    // the server has answered.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 15000);
    QCOMPARE(
        screen->errorText(), QStringLiteral("This email is already registered. Please sign in instead."));
    QCOMPARE(w.nav()->routeNames(), QStringList { routes::signup });
}

void SignUpFlowTest::resendStartsCooldown()
{
    const QString email = uniqueEmail(QStringLiteral("resend"));
    TestHttp http(*info());
    // The account is made over HTTP, past the form. The page knows it only through the address in
    // its route argument.
    http.signUp(email, QStringLiteral("secret1"));
    Window w;
    (void)w.nav()->pushNamed(routes::verifyEmail, QVariantMap { { "email", email } });
    auto *verify = w.page<EmailVerificationScreen>();
    auto *resend = verify->findChild<ui::OutlinedButton *>("resendButton");
    QCOMPARE(verify->cooldown(), 0);
    resend->click();
    QVERIFY(verify->isResending());
    QVERIFY(!resend->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!verify->isResending(), 15000);
    QCOMPARE(verify->message(), QStringLiteral("Verification email sent! Check your inbox."));
    QVERIFY(verify->messageIsSuccess());
    // The cooldown starts when the answer is in, not at the press. From here the button is
    // disabled by the countdown and no longer by the request.
    QCOMPARE(verify->cooldown(), EmailVerificationScreen::kCooldownSeconds);
    QCOMPARE(resend->shownText(), QStringLiteral("Resend link in 60s"));
    QVERIFY(!resend->isEnabled());
    w.shot(QStringLiteral("verify-email-cooldown"));
    // One second later it counts 59, and a press meanwhile sends nothing.
    QTRY_COMPARE_WITH_TIMEOUT(verify->cooldown(), 59, 2500);
    resend->click();
    QVERIFY(!verify->isResending());
}

// With the backend stopped the sign-up says so in the network text and keeps the form; the
// resend says its own text, in the failure style, and leaves the button usable at once.
void SignUpFlowTest::backendStoppedIsSaidOnBothPages()
{
    const QString email = uniqueEmail(QStringLiteral("stopped"));
    Window w;
    (void)w.nav()->pushNamed(routes::signup, QVariantMap { { "role", "Staff" } });
    auto *screen = w.page<EmailSignUpScreen>();
    fill(screen, QStringLiteral("Ravi Kumar"), email, QStringLiteral("secret1"), QStringLiteral("secret1"));
    auto *create = screen->findChild<ui::PrimaryButton *>("createAccountButton");
    {
        // The request has to finish inside this scope: the object owns the client that the request
        // runs on, and its destructor puts the real one back.
        StoppedBackend stopped;
        QTest::mouseClick(create, Qt::LeftButton, {}, create->rect().center());
        // The wait of 20 seconds is longer than the 15 that the client waits for an answer, so
        // even a request that runs into its timeout ends in time.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 20000);
    }
    QCOMPARE(
        screen->errorText(), QStringLiteral("Network error. Please check your connection and try again."));
    QCOMPARE(w.nav()->routeNames(), QStringList { routes::signup });
    QCOMPARE(screen->findChild<ui::TextField *>("signUpEmail")->text(), email);
    w.shot(QStringLiteral("sign-up-backend-stopped"));

    (void)w.nav()->pushNamed(routes::verifyEmail, QVariantMap { { "email", email } });
    auto *verify = w.page<EmailVerificationScreen>();
    auto *resend = verify->findChild<ui::OutlinedButton *>("resendButton");
    {
        StoppedBackend stopped;
        QTest::mouseClick(resend, Qt::LeftButton, {}, resend->rect().center());
        QVERIFY(verify->isResending());
        QTRY_VERIFY_WITH_TIMEOUT(!verify->isResending(), 20000);
    }
    QCOMPARE(verify->message(), QStringLiteral("Failed to resend email. Please try again later."));
    QVERIFY(!verify->messageIsSuccess());
    // Only a successful resend starts the 60 seconds; after a failure the count stays at 0, which
    // is why the button is enabled again below.
    QCOMPARE(verify->cooldown(), 0);
    QVERIFY(resend->isEnabled());
    w.shot(QStringLiteral("verify-email-backend-stopped"));
}

void SignUpFlowTest::verificationWithoutEmail()
{
    Window w;
    (void)w.nav()->pushNamed(routes::verifyEmail);
    auto *verify = w.page<EmailVerificationScreen>();
    QVERIFY(verify->findChild<QLabel *>("verifyText")->text().contains(QStringLiteral("your email address")));
    verify->findChild<ui::OutlinedButton *>("resendButton")->click();
    // Checked straight after the press: without an address no request is started, and no cooldown
    // either.
    QVERIFY(!verify->isResending());
    QCOMPARE(verify->cooldown(), 0);
    // "Back to Login" leaves only the sign-in page.
    verify->findChild<ui::PrimaryButton *>("backToLoginButton")->click();
    QTRY_COMPARE(w.nav()->routeNames(), QStringList { routes::phoneAuth });
}

void SignUpFlowTest::emailPattern_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "ann.lee-x_1@mail.example.com" << true;
    QTest::newRow("plus") << "ann+gym@mail.com" << false;
    QTest::newRow("no dot") << "ann@mail" << false;
    // This row and the next lie on either side of the accepted lengths: one letter and five are
    // refused, while the three of "com" pass in the first row.
    QTest::newRow("one letter tld") << "ann@mail.c" << false;
    QTest::newRow("five letter tld") << "ann@mail.commm" << false;
}

void SignUpFlowTest::emailPattern()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    QCOMPARE(auth::isValidEmail(email), valid);
}

// The macro supplies main() with the application object that setUpBackend reaches through qApp.
// The moc file is included below because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(SignUpFlowTest)
#include "tst_signup_flow.moc"
