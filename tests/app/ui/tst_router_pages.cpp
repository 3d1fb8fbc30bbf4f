// The pages between sign-in and home, offscreen, on a backend client that reaches no
// server: the splash's decision, the router's session wait and failure path, the member
// loading page's failure path and the new owner's workspace dialog.
#include "data/store.h"
#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/router/CreateWorkspaceDialog.h"
#include "ui/screens/router/PostLoginHandlerScreen.h"
#include "ui/screens/splash/MemberLoadingScreen.h"
#include "ui/screens/splash/SplashVideoScreen.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

// Each case gets a fresh frame and empty preferences, while the client, theme and plugin registry
// are set once for the whole run. The cases follow where the navigator ends up by asking for the
// class name of its top page, and what is left in the preferences.
class RouterPagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void splashWithoutSessionOpensSignIn_data();
    void splashWithoutSessionOpensSignIn();
    void routerWaitsForASessionThenReturnsToSignIn();
    void memberLoadingFailureKeepsTheSession();
    void workspaceDialogRules();

private:
    // Compares by class name, so a page such as PhoneLoginScreen can be recognised without its
    // header. Empty when the navigator has no page, which makes a comparison fail instead of
    // crash.
    QString topClass() const
    {
        QWidget *page = m_frame->navigator()->currentPage();
        return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
    }

    std::unique_ptr<ui::AppFrame> m_frame;
};

void RouterPagesTest::initTestCase()
{
    // Without animations a page change does not have to be waited out.
    ui::Animation::setEnabled(false);
    buildAppTheme(*qApp);
    // Keeps the saved session in memory, so a run neither reads nor changes the settings of the
    // machine.
    PluginRegistry::instance().add<Preferences>(new MemoryPreferences(qApp));
    Supabase::SupabaseSettings settings;
    // A loopback address at which no server is expected, so requests fail without leaving the
    // machine; the timeout of 2000 ms limits the wait if one hangs.
    settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    settings.anonKey = QStringLiteral("anon");
    settings.timeoutMs = 2000;
    AppStore::setProcessServices(new Supabase::SupabaseClient(settings, {}, {}, qApp), nullptr);
    AppStore::instance().countryDialCode = QStringLiteral("+91");
}

void RouterPagesTest::init()
{
    // The preferences outlive the frame. A member session saved by one case would otherwise be
    // found by the next.
    session::preferences().clear();
    m_frame = std::make_unique<ui::AppFrame>();
    routes::installRootRoutes(*m_frame->navigator());
    m_frame->resize(800, 700);
    m_frame->show();
    // Some cases check isVisible() on labels, which needs a window that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
}

void RouterPagesTest::cleanup()
{
    m_frame.reset();
}

void RouterPagesTest::splashWithoutSessionOpensSignIn_data()
{
    QTest::addColumn<bool>("memberSaved");
    QTest::newRow("nothing saved") << false;
    // A saved member session alone must not get past the splash when the client has no session.
    QTest::newRow("member session saved, no auth session") << true;
}

void RouterPagesTest::splashWithoutSessionOpensSignIn()
{
    QFETCH(bool, memberSaved);
    if (memberSaved)
        session::saveMemberSession(
            QStringLiteral("GYM101"), QStringLiteral("7"), QStringLiteral("9876543210"));
    (void)m_frame->navigator()->pushNamed(routes::splash);
    QCOMPARE(topClass(), QStringLiteral("SplashVideoScreen"));
    // Stops half a second before the splash's time is up, to show that it does not leave early.
    // The wait that follows covers that half second and leaves about 2.5 s to spare.
    QTest::qWait(SplashVideoScreen::kShowMs - 500);
    QCOMPARE(topClass(), QStringLiteral("SplashVideoScreen"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), 3000);
    // Replaced: nothing lies under the sign-in screen.
    QCOMPARE(m_frame->navigator()->depth(), 1);
    // Opening sign-in must not erase what was saved: the flag and member id "7" are still there in
    // the second row, and both stay unset in the first.
    QCOMPARE(session::preferences().boolean(session::kMemberLoggedIn), memberSaved);
    QCOMPARE(
        session::preferences().string(session::kMemberId), memberSaved ? QStringLiteral("7") : QString());
}

void RouterPagesTest::routerWaitsForASessionThenReturnsToSignIn()
{
    (void)m_frame->navigator()->pushNamed(
        routes::postLogin, QVariantMap { { QStringLiteral("role"), "Staff" } });
    auto *router = qobject_cast<PostLoginHandlerScreen *>(m_frame->navigator()->currentPage());
    QVERIFY(router);
    QTRY_COMPARE(router->statusText(), QStringLiteral("Recovering session…"));
    // The same step is checked as a number and as shown: 0.15 in the page, "15%" in the ring.
    QCOMPARE(router->progress(), 0.15);
    QCOMPARE(router->findChild<ui::ProgressRing *>()->percentText(), QStringLiteral("15%"));
    QCOMPARE(router->findChild<QLabel *>(QStringLiteral("routerStatus"))->text(),
        QStringLiteral("Recovering session…"));

    // About 3 s of looks, then the failure in red with the line under it.
    QTRY_VERIFY_WITH_TIMEOUT(router->errorText().has_value(), 5000);
    QCOMPARE(*router->errorText(), QStringLiteral("Session expired. Please login again."));
    QCOMPARE(router->findChild<QLabel *>(QStringLiteral("routerStatus"))->text(), *router->errorText());
    QVERIFY(router->findChild<QLabel *>(QStringLiteral("routerReturning"))->isVisible());
    // The router has to stay for a while after failing, so that the message can be read, and only
    // then give way to sign-in.
    QCOMPARE(topClass(), QStringLiteral("PostLoginHandlerScreen"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), 5000);
    QCOMPARE(m_frame->navigator()->depth(), 1);
}

void RouterPagesTest::memberLoadingFailureKeepsTheSession()
{
    auto *page = new MemberLoadingScreen(
        QStringLiteral("GYM101"), QStringLiteral("7"), QStringLiteral("9876543210"));
    // Read before the page is pushed, so this is the text it starts with, not one set by loading.
    QCOMPARE(page->statusText(), QStringLiteral("Initializing session…"));
    (void)m_frame->navigator()->push(page);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), 15000);
    // The message is taken from the navigator's overlay and not from the loading page, which has
    // already been replaced by now.
    QVERIFY(ui::OverlayManager::of(m_frame->navigator())
                ->currentSnackBarText()
                .startsWith(QStringLiteral("Error: ")));
    // The next start resumes the session again.
    Preferences &prefs = session::preferences();
    // The preferences were cleared in init() and this case saves nothing itself, so the four
    // values can only come from the loading page. They must still be there after its failure.
    QVERIFY(prefs.boolean(session::kMemberLoggedIn));
    QCOMPARE(prefs.string(session::kGymId), QStringLiteral("GYM101"));
    QCOMPARE(prefs.string(session::kMemberId), QStringLiteral("7"));
    QCOMPARE(prefs.string(session::kPhone), QStringLiteral("9876543210"));
}

void RouterPagesTest::workspaceDialogRules()
{
    QStringList created;
    int cancelled = 0;
    // The callbacks write into locals declared before the dialog, so these outlive it.
    CreateWorkspaceDialog dialog(
        { { QStringLiteral("full_name"), QStringLiteral("Sam") } },
        [&created](QString name, QString phone) { created << name << phone; }, [&cancelled] { ++cancelled; });
    // Fixes the country first; the ten-digit rule checked below would otherwise depend on the
    // default one.
    dialog.chooseCountry(*ui::Countries::byCode(QStringLiteral("IN")));
    auto *name = dialog.findChild<ui::TextField *>(QStringLiteral("ownerNameField"));
    auto *phone = dialog.findChild<ui::TextField *>(QStringLiteral("workspacePhoneField"));
    auto *create = dialog.findChild<ui::PrimaryButton *>(QStringLiteral("workspaceCreate"));
    QCOMPARE(name->text(), QStringLiteral("Sam"));

    // Nine digits, one short for India: the button is off and the error names the length. The
    // tenth digit clears both.
    phone->setText(QStringLiteral("987654321"));
    QVERIFY(!create->isEnabled());
    QCOMPARE(dialog.phoneError(), QStringLiteral("Enter 10-digit number"));
    phone->setText(QStringLiteral("9876543210"));
    QVERIFY(create->isEnabled());
    QCOMPARE(dialog.phoneError(), QString());
    // A name of spaces only counts as missing, even though the phone is valid.
    name->setText(QStringLiteral("   "));
    QVERIFY(!create->isEnabled());
    name->setText(QStringLiteral(" Sam "));

    // The United Arab Emirates take 9 digits; the typed ten stay until edited.
    phone->setText(QStringLiteral("501234567"));
    QVERIFY(!create->isEnabled());
    // Nothing is retyped: the same nine digits, too short for India, become valid through the
    // change of country alone. So choosing a country has to check the number again.
    dialog.chooseCountry(*ui::Countries::byCode(QStringLiteral("AE")));
    QVERIFY(create->isEnabled());
    QCOMPARE(dialog.phoneError(), QString());
    create->click();
    // The name arrives without the spaces around it, and the phone as dial code and digits joined:
    // +971 and 501234567. Exactly two entries also show that create was called once.
    QCOMPARE(created, (QStringList { QStringLiteral("Sam"), QStringLiteral("+971501234567") }));

    dialog.findChild<QAbstractButton *>(QStringLiteral("workspaceCancel"))->click();
    QCOMPARE(cancelled, 1);
}

QTEST_MAIN(RouterPagesTest)
#include "tst_router_pages.moc"
