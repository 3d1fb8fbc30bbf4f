// The sign-in screen offscreen, without a backend: the privacy consent before any check,
// the role question, the field checks and their texts, the role switch, the member form's
// country and digit rule, and a Google sign-in that cannot start or never comes back.
#include "data/store.h"
#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/widgets/AuthParts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScopeGuard>
#include <QTest>

// Drives a real screen inside a real frame and answers its modal questions from a scripted queue.
// A test selects a role, fills fields by object name, queues the answers it expects to need,
// clicks, and then reads the screen's error text, role or loading state. Answers must be queued
// before the click that opens the dialog or sheet, in the order the questions come. Frame, screen
// and queue are renewed before each test and each data row, while the theme, the registered
// preferences and the dial code are set once for the whole run.
class SignInScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void consentComesFirstAndOncePerScreen();
    void fieldChecks_data();
    void fieldChecks();
    void roleQuestion_data();
    void roleQuestion();
    void roleSwitchClearsTheErrorAndKeepsTheText();
    void memberCountryDecidesTheDigits();
    void memberFieldTakesDigitsOnly();
    void googleThatCannotStartShowsWhy();
    void googleWithoutAnswerTimesOut();
    void enterInTheLastFieldSignsIn();
    void anErrorGoesWhenAFieldIsEdited();

private:
    ui::TextField *field(const char *name) const
    {
        // Searches the whole child tree of the current screen. An unknown name gives null, so
        // callers must pass an object name that the screen sets on a text field.
        return m_screen->findChild<ui::TextField *>(QString::fromLatin1(name));
    }
    void click(const char *name)
    {
        // QAbstractButton::click() runs the connected slots before it returns, which is why many
        // tests compare the error text on the very next line. It does nothing on a disabled
        // button.
        m_screen->findChild<QAbstractButton *>(QString::fromLatin1(name))->click();
    }

    std::unique_ptr<ui::AppFrame> m_frame;
    // Assigned anew in init(), so a test that pushes a second screen has to address that one
    // through its own pointer.
    PhoneLoginScreen *m_screen = nullptr;
};

void SignInScreenTest::initTestCase()
{
    ui::Animation::setEnabled(false);
    buildAppTheme(*qApp);
    PluginRegistry::instance().add<Preferences>(new MemoryPreferences(qApp));
    // Must be set before a screen is built: with +91 the member form starts on "IN" and its
    // 10-digit rule, which several expected texts below rely on.
    AppStore::instance().countryDialCode = QStringLiteral("+91");
}

void SignInScreenTest::init()
{
    // A test may leave answers unused, and a leftover would be given to the first dialog of the
    // next test. The counts of asked dialogs also have to start from zero.
    ui::TestAnswers::clear();
    m_frame = std::make_unique<ui::AppFrame>();
    m_frame->resize(900, 800);
    m_frame->show();
    m_screen = new PhoneLoginScreen;
    (void)m_frame->navigator()->push(m_screen);
    // Keyboard and visibility checks need a window that is really on screen, so no test starts
    // before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
}

void SignInScreenTest::cleanup()
{
    // Runs after each data row too, also when a check in the row has failed. init() then gives
    // m_screen a new screen.
    m_frame.reset();
}

void SignInScreenTest::consentComesFirstAndOncePerScreen()
{
    m_screen->setRole(QStringLiteral("Staff"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, false); // "Cancel"
    click("signInButton");
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog), QStringList { QStringLiteral("privacyDialog") });
    // Refusing the consent is not an error: the sign-in just stops, although the empty e-mail
    // field would have failed the check.
    QCOMPARE(m_screen->errorText(), QString());

    // Asked again; "I Agree" runs the sign-in, whose first check fails on the empty field.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("signInButton");
    // The count is cumulative: one dialog from the cancelled try and one from this try. A refusal
    // is therefore not remembered, but an agreement is, as the member login below shows.
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog).size(), 2);
    QCOMPARE(m_screen->errorText(), QStringLiteral("Please enter a valid email address."));

    // Not asked again on this screen, for any kind of sign-in.
    m_screen->setRole(QStringLiteral("Member"));
    click("memberLoginButton");
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog).size(), 2);
    QCOMPARE(m_screen->errorText(), QStringLiteral("Enter a valid 10-digit mobile number"));

    // A new screen asks again.
    auto *again = new PhoneLoginScreen;
    (void)m_frame->navigator()->push(again);
    again->setRole(QStringLiteral("Staff"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, false);
    again->findChild<QAbstractButton *>(QStringLiteral("signInButton"))->click();
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog).size(), 3);
}

void SignInScreenTest::fieldChecks_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty e-mail") << ""
                                  << "secret"
                                  << "Please enter a valid email address.";
    QTest::newRow("spaces only") << "   "
                                 << "secret"
                                 << "Please enter a valid email address.";
    // Both fields are wrong here, and the e-mail message has to win because that field is checked
    // first.
    QTest::newRow("bad e-mail first") << "owner@gym"
                                      << ""
                                      << "Please enter a valid email address.";
    QTest::newRow("empty password") << "owner@gym.com"
                                    << ""
                                    << "Please enter your password.";
    // The blanks around the address do not make it invalid, while a password of blanks only counts
    // as empty.
    QTest::newRow("blank password") << " owner@gym.com "
                                    << "   "
                                    << "Please enter your password.";
    // Both fields fine: the sign-in goes out (no backend here: the network text).
    QTest::newRow("no backend") << "owner@gym.com"
                                << "secret"
                                << "Network error. Please check your internet connection.";
}

void SignInScreenTest::fieldChecks()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, error);
    m_screen->setRole(QStringLiteral("Staff"));
    field("emailField")->setText(email);
    field("passwordField")->setText(password);
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("signInButton");
    // Waits because the row that gets past the field checks receives its network error later. The
    // expected text is never empty, so the initial empty error cannot match too early.
    QTRY_COMPARE(m_screen->errorText(), error);
    QVERIFY(!m_screen->isLoading());
    QCOMPARE(field("emailField")->text(), email);
}

void SignInScreenTest::roleQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("signInRuns");
    QTest::newRow("owner") << "Admin"
                           << "Admin" << true;
    QTest::newRow("staff") << "Staff"
                           << "Staff" << true;
    QTest::newRow("member: the form, nothing runs") << "Member"
                                                    << "Member" << false;
    // An empty answer stands for a dismissed dialog, and the role stays at its initial "Admin".
    QTest::newRow("dismissed: nothing runs") << ""
                                             << "Admin" << false;
}

void SignInScreenTest::roleQuestion()
{
    QFETCH(QString, answer);
    QFETCH(QString, role);
    QFETCH(bool, signInRuns);
    // The question depends on this starting role: "Admin" is asked about, while an explicit
    // "Staff" is not.
    QCOMPARE(m_screen->role(), QStringLiteral("Admin"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, answer.isEmpty() ? QVariant() : QVariant(answer));
    // Answers the consent that follows the role question. In the member and dismissed rows no
    // consent is asked, so this answer stays queued until the clear() below.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("signInButton");
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog).value(0), QStringLiteral("roleDialog"));
    QCOMPARE(m_screen->role(), role);
    // The fields are empty, so a sign-in that runs must leave an error. An empty error text thus
    // proves that nothing ran.
    QCOMPARE(m_screen->errorText().isEmpty(), !signInRuns);
    QCOMPARE(m_screen->findChild<QWidget *>(QStringLiteral("memberLoginButton"))->isVisibleTo(m_screen),
        role == QLatin1String("Member"));

    // With "Staff" selected, no question.
    ui::TestAnswers::clear();
    m_screen->setRole(QStringLiteral("Staff"));
    // Needed only in the rows where no consent was given above; in the others the screen no longer
    // asks.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("googleButton");
    QVERIFY(!ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("roleDialog")));
}

void SignInScreenTest::roleSwitchClearsTheErrorAndKeepsTheText()
{
    m_screen->setRole(QStringLiteral("Staff"));
    field("emailField")->setText(QStringLiteral("typed@gym.com"));
    // The phone field belongs to the member form, but it can be filled while "Staff" is selected.
    // Its five digits make the member login below fail.
    field("phoneField")->setText(QStringLiteral("98765"));
    field("passwordField")->setText(QStringLiteral("pw"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    m_screen->setRole(QStringLiteral("Member"));
    click("memberLoginButton");
    QVERIFY(!m_screen->errorText().isEmpty());
    m_screen->setRole(QStringLiteral("Admin"));
    QCOMPARE(m_screen->errorText(), QString());
    QCOMPARE(field("emailField")->text(), QStringLiteral("typed@gym.com"));
    QCOMPARE(field("phoneField")->text(), QStringLiteral("98765"));
    // Staff and member sign-in share this one password field, so its text has to survive the
    // switch in both directions.
    QCOMPARE(field("passwordField")->text(), QStringLiteral("pw"));
}

void SignInScreenTest::memberCountryDecidesTheDigits()
{
    m_screen->setRole(QStringLiteral("Member"));
    QCOMPARE(m_screen->selectedLoginCountry().code, QStringLiteral("IN"));
    QCOMPARE(field("phoneField")->label(), QStringLiteral("Mobile (10 digits)"));
    field("phoneField")->setText(QStringLiteral("9876543210"));

    ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("AE"));
    click("loginCountryButton");
    QTRY_COMPARE(m_screen->selectedLoginCountry().code, QStringLiteral("AE"));
    QCOMPARE(field("phoneField")->label(), QStringLiteral("Mobile (9 digits)"));
    field("passwordField")->setText(QStringLiteral("123456"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("memberLoginButton");
    // The ten digits typed under "IN" are not cut when the country changes, so they now break the
    // nine-digit rule.
    QCOMPARE(m_screen->errorText(), QStringLiteral("Enter a valid 9-digit mobile number"));

    field("phoneField")->setText(QString());
    field("phoneField")->setText(QStringLiteral("50123456789"));
    // Text entered after the switch is limited to the new length: of the eleven digits 50123456789
    // the first nine remain.
    QCOMPARE(field("phoneField")->text(), QStringLiteral("501234567"));
    field("passwordField")->setText(QStringLiteral("  "));
    // No consent answer is queued, since the earlier login on this screen already got one. The
    // phone number is now valid, so the check reaches the blank password.
    click("memberLoginButton");
    QCOMPARE(m_screen->errorText(), QStringLiteral("Password is required"));

    ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("DE"));
    click("loginCountryButton");
    QTRY_COMPARE(field("phoneField")->label(), QStringLiteral("Mobile (10 digits)"));
}

void SignInScreenTest::memberFieldTakesDigitsOnly()
{
    m_screen->setRole(QStringLiteral("Member"));
    field("phoneField")->setFocus();
    // Sent key by key to the inner line edit, as a user would type. The plus sign, blanks, letters
    // and hyphen are dropped and do not end the input.
    QTest::keyClicks(field("phoneField")->lineEdit(), QStringLiteral("+98 ab 76-5"));
    QCOMPARE(field("phoneField")->text(), QStringLiteral("98765"));
}

void SignInScreenTest::googleThatCannotStartShowsWhy()
{
    m_screen->setRole(QStringLiteral("Staff"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("googleButton");
    QTRY_VERIFY(!m_screen->errorText().isEmpty());
    QVERIFY(!m_screen->isLoading());
    // The chosen role is stored even though the Google sign-in did not get going.
    QCOMPARE(session::preferences().string(session::kIntendedOAuthRole), QStringLiteral("Staff"));
}

// The browser took the sign-in and nothing came back: after 45 s on the application's
// clock the screen gives up, says so and frees its buttons.
void SignInScreenTest::googleWithoutAnswerTimesOut()
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.anonKey = QStringLiteral("anon");
    QList<QUrl> opened;
    // The callback stands in for the browser: it records the address and returns true to report it
    // as opened, so the screen goes on waiting for a session.
    Supabase::SupabaseClient browserClient(settings, {}, [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    AppStore &store = AppStore::instance();
    Supabase::SupabaseClient *saved = store.client;
    store.client = &browserClient;
    // A failing QCOMPARE or QVERIFY returns from the function at once, so the shared client and
    // clock are restored by a guard. Declared after browserClient, it runs first on exit, and the
    // store never keeps a pointer to a destroyed client.
    const auto restore = qScopeGuard([&store, saved] {
        store.client = saved;
        Clock::reset();
    });
    Clock::setAdvancing(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));

    m_screen->setRole(QStringLiteral("Staff"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true); // "I Agree"
    auto *google = m_screen->findChild<QAbstractButton *>(QStringLiteral("googleButton"));
    QTest::mouseClick(google, Qt::LeftButton, {}, google->rect().center());
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(m_screen->isLoading());
    QVERIFY(m_screen->errorText().isEmpty());

    // 45 seconds on, with no session: the sign-in is given up.
    Clock::setAdvancing(Clock::now().addSecs(46));
    // The clock has jumped 46 seconds, one more than the limit. The 10000 ms are real time for the
    // screen to notice the jump, not the sign-in limit itself.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_screen->errorText(), QStringLiteral("Sign-in timed out. Please try again."), 10000);
    QVERIFY(!m_screen->isLoading());
    QVERIFY(!static_cast<auth::GoogleButton *>(google)->isBusy());
    QVERIFY(!m_screen->findChild<ui::PrimaryButton *>(QStringLiteral("signInButton"))->isBusy());
}

// Enter in the e-mail field moves to the password; Enter there signs in (the consent comes
// first, then the check of the fields), for staff and for members alike.
void SignInScreenTest::enterInTheLastFieldSignsIn()
{
    m_screen->setRole(QStringLiteral("Staff"));
    field("emailField")->setText(QStringLiteral("owner@gym"));
    field("passwordField")->setText(QStringLiteral("secret"));
    field("emailField")->lineEdit()->setFocus();
    QTest::keyClick(field("emailField")->lineEdit(), Qt::Key_Return);
    // focusWidget() names the child that last took focus within the frame, so this holds even if
    // the window is not the active one.
    QCOMPARE(m_frame->focusWidget(), field("passwordField")->lineEdit());
    // The first Enter only moved the focus; a sign-in would have asked for consent here.
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).isEmpty());
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    QTest::keyClick(field("passwordField")->lineEdit(), Qt::Key_Return);
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog), QStringList { QStringLiteral("privacyDialog") });
    QCOMPARE(m_screen->errorText(), QStringLiteral("Please enter a valid email address."));

    m_screen->setRole(QStringLiteral("Member"));
    field("phoneField")->setText(QStringLiteral("98765"));
    // The same password field now submits the member form. Consent was given above, so the
    // five-digit number is checked straight away.
    QTest::keyClick(field("passwordField")->lineEdit(), Qt::Key_Return);
    QCOMPARE(m_screen->errorText(), QStringLiteral("Enter a valid 10-digit mobile number"));
}

// The error goes with the user's first change of any field, and comes back on the next try
// when the fields are still wrong.
void SignInScreenTest::anErrorGoesWhenAFieldIsEdited()
{
    m_screen->setRole(QStringLiteral("Staff"));
    field("emailField")->setText(QStringLiteral("owner@gym"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    click("signInButton");
    QCOMPARE(m_screen->errorText(), QStringLiteral("Please enter a valid email address."));
    auto *banner = m_screen->findChild<QWidget *>(QStringLiteral("errorBanner"));
    QVERIFY(banner && banner->isVisible());
    QTest::keyClicks(field("emailField")->lineEdit(), QStringLiteral(".com"));
    QCOMPARE(m_screen->errorText(), QString());
    QTRY_VERIFY(!banner->isVisible());
    click("signInButton");
    // A different message than before: the e-mail now passes, and the next check finds the
    // password empty.
    QCOMPARE(m_screen->errorText(), QStringLiteral("Please enter your password."));
}

// Creates the QApplication before the test object runs, so qApp is already valid in
// initTestCase().
QTEST_MAIN(SignInScreenTest)
#include "tst_signin_screen.moc"
