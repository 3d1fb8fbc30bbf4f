// Password reset against the local backend: the recovery mail is asked for the trimmed
// address, its link signs the user in and opens the new-password page, the new password is
// saved and the user continues to the post-login router; the new password then signs in. With
// the backend stopped the request says so in the network text.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/screens/account/PasswordScreens.h"

#include <QLabel>
#include <QPushButton>

using namespace screens_test;

// Goes from the pure rules to the full round trip: addresses rejected before sending, the mapping
// of error texts, then a real account, mail and link, and last the two ways out of the form, a
// stopped backend and "Return to Login". The cases share one client, so the one that signs in also
// signs out.
class PasswordResetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badAddressSendsNothing_data();
    void badAddressSendsNothing();
    void authErrorTexts_data();
    void authErrorTexts();
    void recoveryLinkSetsNewPassword();
    void backendStoppedShowsTheNetworkText();
    void returnToLoginWithNothingBelow();
};

void PasswordResetTest::initTestCase()
{
    QString error;
    // No address mapping is passed, so the client talks to the backend directly.
    QVERIFY2(setUpBackend(&error), qPrintable(error));
}

void PasswordResetTest::badAddressSendsNothing_data()
{
    QTest::addColumn<QString>("email");
    // Spaces only, which is empty once trimmed; a check for an empty string without trimming would
    // let it through.
    QTest::newRow("empty") << "   ";
    // Has an @ but no dot in the domain.
    QTest::newRow("malformed") << "someone@nowhere";
}

void PasswordResetTest::badAddressSendsNothing()
{
    QFETCH(QString, email);
    Window w;
    (void)w.nav()->pushNamed(routes::forgotPassword);
    auto *screen = w.page<ForgotPasswordScreen>();
    screen->findChild<ui::TextField *>("resetEmail")->setText(email);
    screen->findChild<ui::PrimaryButton *>("sendResetButton")->click();
    // click() runs the handler before it returns, so a request that had been started would already
    // show as busy here.
    QVERIFY(!screen->isBusy());
    QVERIFY(!screen->isSent());
    QCOMPARE(screen->errorText(), QStringLiteral("Please enter a valid email address."));
}

void PasswordResetTest::authErrorTexts_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("invalid") << "Invalid email"
                             << "Please enter a valid email address.";
    // Written in capitals to pin down that the match ignores case. The row below shows that a
    // message without a mapping comes through unchanged.
    QTest::newRow("not found") << "USER NOT FOUND"
                               << "No account found with this email address.";
    QTest::newRow("other") << "Rate limit exceeded"
                           << "Rate limit exceeded";
}

void PasswordResetTest::authErrorTexts()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ForgotPasswordScreen::mapAuthError(message), shown);
}

void PasswordResetTest::recoveryLinkSetsNewPassword()
{
    const QString email = uniqueEmail(QStringLiteral("forgot"));
    // A fresh address on each run keeps the mailbox and the account apart from those of earlier
    // runs; an empty result means that the account was not made.
    QVERIFY(!confirmedAccount(email, QStringLiteral("old-pass-1")).isEmpty());

    Window w;
    // Has to be in place before the link is used further down, because it is what turns the
    // recovery sign-in into the new-password page.
    routeRecoveryToNewPassword(&client(), &w.key);
    (void)w.nav()->pushNamed(routes::phoneAuth);
    (void)w.nav()->pushNamed(routes::forgotPassword);
    auto *screen = w.page<ForgotPasswordScreen>();
    // Two spaces in front and one behind. The confirmation text below is compared with the bare
    // address, so it fails if they are not trimmed.
    screen->findChild<ui::TextField *>("resetEmail")
        ->setText(QStringLiteral("  ") + email + QStringLiteral(" "));
    screen->findChild<ui::PrimaryButton *>("sendResetButton")->click();
    QVERIFY(screen->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(screen->isSent(), 15000);
    QVERIFY(!screen->isBusy());
    QCOMPARE(screen->findChild<QLabel *>("resetSentText")->text(),
        QStringLiteral("We've sent password reset instructions to ") + email
            + QStringLiteral(". Please check your email inbox."));
    // Only the confirmation and "Return to Login" remain.
    QVERIFY(!screen->findChild<ui::TextField *>("resetEmail")->isVisible());
    QVERIFY(!screen->findChild<ui::PrimaryButton *>("sendResetButton")->isVisible());
    QVERIFY(screen->findChild<QPushButton *>("returnToLoginButton")->isVisible());
    w.shot(QStringLiteral("forgot-password-sent"));

    // The mail's link signs the user in for a recovery: the new-password page takes over.
    const QVariantMap mail = latestMail(email, QStringLiteral("recovery"));
    QVERIFY(!mail.isEmpty());
    const QUrl callback = followMailLink(mail.value("link").toString());
    QVERIFY2(callback.isValid() && !callback.isEmpty(), qPrintable(mail.value("link").toString()));
    // Handing the callback address to the client stands in for the system opening the app from the
    // mail.
    AwaitTask::run(client().auth().sessionFromUrl(callback));
    QTRY_VERIFY(w.page<NewPasswordScreen>());
    // Two pages were pushed before, sign-in and forgot-password; a depth of 1 shows that both were
    // cleared and that going back cannot reach them.
    QCOMPARE(w.nav()->depth(), 1);
    auto *page = w.page<NewPasswordScreen>();
    page->findChild<ui::TextField *>("newPassword")->setText(QStringLiteral("new-pass-2"));
    // Differs on purpose: the mismatch must be reported at once, without a wait. Then only the
    // confirmation is corrected, so the first field has to have kept its text.
    page->findChild<ui::TextField *>("newPasswordConfirm")->setText(QStringLiteral("new-pass-3"));
    page->findChild<ui::PrimaryButton *>("savePasswordButton")->click();
    QCOMPARE(page->errorText(), QStringLiteral("Passwords do not match."));
    w.shot(QStringLiteral("new-password"));
    page->findChild<ui::TextField *>("newPasswordConfirm")->setText(QStringLiteral("new-pass-2"));
    page->findChild<ui::PrimaryButton *>("savePasswordButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.nav()->routeNames(), QStringList { routes::postLogin }, 15000);

    TestHttp http(*info());
    QString error;
    // Signs in over plain HTTP, independent of the app's session. The old password must fail too,
    // or the new one would merely have been added.
    QVERIFY2(!http.signIn(email, QStringLiteral("new-pass-2"), &error).isEmpty(), qPrintable(error));
    QVERIFY(http.signIn(email, QStringLiteral("old-pass-1")).isEmpty());
    // The client outlives this case; without signing out, the next ones would start with a
    // session.
    AwaitTask::run(client().auth().signOut());
}

// With the backend stopped the request fails with the network text; the form stays usable
// with what was typed.
void PasswordResetTest::backendStoppedShowsTheNetworkText()
{
    Window w;
    (void)w.nav()->pushNamed(routes::forgotPassword);
    auto *screen = w.page<ForgotPasswordScreen>();
    const QString email = uniqueEmail(QStringLiteral("stopped"));
    screen->findChild<ui::TextField *>("resetEmail")->setText(email);
    auto *send = screen->findChild<ui::PrimaryButton *>("sendResetButton");
    {
        // The block limits how long the backend stays stopped. The request has to end inside it,
        // hence the wait for the busy state to clear before the closing brace.
        StoppedBackend stopped;
        QTest::mouseClick(send, Qt::LeftButton, {}, send->rect().center());
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 20000);
    }
    QCOMPARE(
        screen->errorText(), QStringLiteral("Network error. Please check your connection and try again."));
    QVERIFY(!screen->isSent());
    QVERIFY(send->isVisible());
    // The typed address must survive the failure so that the user can simply press the button
    // again.
    QCOMPARE(screen->findChild<ui::TextField *>("resetEmail")->text(), email);
    w.shot(QStringLiteral("forgot-password-backend-stopped"));
}

void PasswordResetTest::returnToLoginWithNothingBelow()
{
    Window w;
    (void)w.nav()->pushNamed(routes::forgotPassword);
    // The sign-in page was never pushed here, so there is nothing to go back to: the button has to
    // open it and leave it as the only route.
    w.page<ForgotPasswordScreen>()->findChild<QPushButton *>("returnToLoginButton")->click();
    QTRY_COMPARE(w.nav()->routeNames(), QStringList { routes::phoneAuth });
}

QTEST_MAIN(PasswordResetTest)
#include "tst_password_reset.moc"
