// Sign-in to home, end to end against the local backend with its real schema: the sign-in
// screen, the member sign-in, the post-login router and the member loading page drive real
// widgets offscreen, on the accounts and rows each case creates for itself.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "services/AuthLinks.h"
#include "services/DeepLinkService.h"
#include "services/MemberAuthService.h"
#include "storage/Preferences.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/DeepLinks.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/TestAnswers.h"
#include "ui/routes/route_names.h"
#include "ui/routes/routes.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/router/PostLoginHandlerScreen.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/widgets/AppLogoutServices.h"
#include "ui/widgets/MyApp.h"
#include "utils/AppSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Milliseconds allowed for a step that goes through the backend and the router. The waits end as
// soon as their condition holds, so a high value costs time only on failure.
constexpr int kFlowTimeout = 20000;

// Random digits of length n, the first from 6 to 9 because the upper bound of `bounded` is left
// out. With digits(10) this gives a ten-digit phone number that never begins with 0.
QString digits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// Nothing checks that the id is free; nine random digits keep the gyms of different cases apart.
QString newGymId()
{
    return QStringLiteral("GYM") + digits(9);
}

// One GET as a browser sends it, without following the redirect: the status and Location.
QPair<int, QUrl> browserGet(const QUrl &url)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    // The redirect itself is the answer wanted here. If the request followed it, the status and
    // the Location header of the first reply would be lost.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 15 seconds if no reply comes. The status attribute is then not set and
    // reads as 0, which fails the callers' comparison with 302.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
    // Deleted by hand before the manager it belongs to goes out of scope; both values have been
    // copied out by now.
    delete reply;
    return { status, location };
}

} // namespace

// Drives one running app window through its sign-in paths. The client, link source and window are
// built once and shared; before each case init logs out and waits for the sign-in screen. A case
// writes its gym, staff and member rows straight to the server with the service role, queues
// answers for the dialogs to come, then fills and clicks real widgets found by object name. It
// waits for the class of the top page and finally compares the preferences, the stores and the
// user's row on the server.
class SignInFlowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void newOwnerCreatesWorkspace();
    void receptionLandsOnOwnerShellOfItsGym();
    void trainerLandsOnTrainerShell();
    void memberSignsInByPhone();
    void memberOfTwoGymsChoosesTheGym();
    void wrongPasswordShowsTheText_data();
    void wrongPasswordShowsTheText();
    void tooManyFailuresShowTheWait_data();
    void tooManyFailuresShowTheWait();
    void unknownStaffIsLoggedOut();
    void googleThroughTheLocalProviderAndACallbackLink();
    void restoreReverifiesTheStaffRow();
    void splashResumesOnlyTheAccountsOwnMemberSession();

private:
    // A signed-up account: the uid finds its row in `users`, and the token is the one its sign-up
    // returned, apart from the app's own session.
    struct Account
    {
        QString email;
        QString password;
        QString uid;
        QString token;
    };
    Account newAccount(const QString &prefix, const QVariantMap &metadata = {});
    QString seedGym(const QString &ownerUid, const QString &name);
    void seedStaff(const QString &gymId, const QString &email, const QString &role);
    void seedMember(const QString &gymId, const QString &id, const QString &phone, const QString &plan,
        bool blocked = false);
    Row userRow(const QString &uid);
    PhoneLoginScreen *signInScreen() const;
    QString topClass() const;
    void signInWithEmail(const QString &role, const QString &email, const QString &password);
    void signInAsMember(const QString &phone, const QString &password);

    std::unique_ptr<TestHttp> m_http;
    std::unique_ptr<MyApp> m_app;
    // This client and the link source below are created with the application as parent, so the
    // test only points to them and must not delete them.
    Supabase::SupabaseClient *m_client = nullptr;
    FakeDeepLinks *m_links = nullptr;
    std::unique_ptr<DeepLinkService> m_deepLinks;
    // Addresses the client wanted to open in a browser. The Google case reads the request from
    // here and plays the browser itself.
    QList<QUrl> m_opened;
};

// The order matters: preferences, client and process services are in place before the window is
// made, and the callbacks that need the navigator are set only after the window exists.
void SignInFlowTest::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);
    // Without animations a page change does not depend on the running time of a transition.
    ui::Animation::setEnabled(false);
    buildAppTheme(*qApp);

    // Preferences kept in memory, so a run neither reads nor leaves a saved session on the
    // machine.
    PluginRegistry::instance().add<Preferences>(new MemoryPreferences(qApp));
    Supabase::SupabaseSettings settings;
    settings.baseUrl = info->url;
    settings.anonKey = info->anonKey;
    // The function given here stands in for the browser: it records the address and returns true,
    // as if the page had been opened.
    m_client = new Supabase::SupabaseClient(
        settings, {},
        [this](const QUrl &url) {
            m_opened.append(url);
            return true;
        },
        qApp);
    AppStore::setProcessServices(m_client, nullptr);

    m_links = new FakeDeepLinks({}, qApp);
    m_deepLinks = std::make_unique<DeepLinkService>(m_links);
    // The service is waited for before anything is attached to it or to its link source.
    AwaitTask::run(m_deepLinks->init());
    // Completes a sign-in when a callback link arrives; routeLoginCallbacks below handles the page
    // change for the same link.
    auth::completeSignInsFromLinks(*m_links, m_client->auth());

    m_app = std::make_unique<MyApp>([](ui::Navigator *navigator) { routes::installRootRoutes(*navigator); });
    m_app->resize(1000, 760);
    m_app->show();
    routes::routeLoginCallbacks(*m_deepLinks, navigatorKey());
    AppStore::setProcessLogoutServices(appLogoutServices(navigatorKey()));
    (void)m_app->navigator()->pushNamed(routes::phoneAuth);
}

// The window must go while the application object still exists, because widgets may not outlive
// it.
void SignInFlowTest::cleanupTestCase()
{
    m_app.reset();
}

// Returns the shared window to a known state before each case and each data row. Answers left in
// the queue by a failed case would otherwise be given to the wrong dialog in the next one.
void SignInFlowTest::init()
{
    ui::TestAnswers::clear();
    ui::OverlayManager::of(m_app->navigator())->clearSnackBars();
    AwaitTask::run(session::performGlobalLogout());
    // The logout has been awaited, but the page may change later, so the sign-in screen is waited
    // for separately.
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), kFlowTimeout);
    // Emptied last, so that an address opened before this point is not counted; the Google case
    // expects exactly one.
    m_opened.clear();
}

// Signs up over plain HTTP, so the app's client stays signed out. The e-mail is in small letters,
// which lets a test change its case on purpose, and the metadata is passed on with the sign-up.
SignInFlowTest::Account SignInFlowTest::newAccount(const QString &prefix, const QVariantMap &metadata)
{
    Account a;
    a.email = uniqueName(prefix).toLower() + QStringLiteral("@signin.test");
    a.password = QStringLiteral("Pw-") + digits(8);
    QString error;
    a.token = m_http->signUp(a.email, a.password, metadata, &error);
    // Stops the whole program, since QVERIFY returns without a value and cannot be used in a
    // function that returns one. The seeding helpers below do the same.
    if (a.token.isEmpty())
        qFatal("sign-up failed: %s", qPrintable(error));
    // The user id is asked for with the new token.
    a.uid = m_http->get(QStringLiteral("/auth/v1/user"), a.token)
                .object()
                .value(QStringLiteral("id"))
                .toString();
    return a;
}

// Writes the gym with the service role, not as its owner, so a case can set up rows without
// signing the owner in.
QString SignInFlowTest::seedGym(const QString &ownerUid, const QString &name)
{
    const QString gymId = newGymId();
    const auto r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
        QVariantMap { { "gymId", gymId }, { "name", name }, { "ownerUid", ownerUid } },
        m_http->serviceRole());
    if (r.status >= 300)
        qFatal("gym not written: %s", r.body.constData());
    return gymId;
}

// The name and the phone are the same for every staff row; only the gym, the e-mail and the role
// tell them apart. The e-mail is stored just as given, capitals included.
void SignInFlowTest::seedStaff(const QString &gymId, const QString &email, const QString &role)
{
    const auto r = m_http->json("POST", QStringLiteral("/rest/v1/staff"),
        QVariantMap { { "id", uniqueName(QStringLiteral("staff")) }, { "gymId", gymId },
            { "name", "Ritu Sharma" }, { "email", email }, { "phone", "+919845090001" }, { "role", role } },
        m_http->serviceRole());
    if (r.status >= 300)
        qFatal("staff not written: %s", r.body.constData());
}

void SignInFlowTest::seedMember(
    const QString &gymId, const QString &id, const QString &phone, const QString &plan, bool blocked)
{
    QVariantMap row { { "gymId", gymId }, { "id", id }, { "name", "Asha Rao" }, { "countryCode", "91" },
        { "phone", phone }, { "blocked", blocked } };
    // Without a plan the column is left out of the request, not sent as an empty text.
    if (!plan.isEmpty())
        row.insert("plan", plan);
    const auto r = m_http->json("POST", QStringLiteral("/rest/v1/members"), row, m_http->serviceRole());
    if (r.status >= 300)
        qFatal("member not written: %s", r.body.constData());
}

// Reads with the service role, so the result does not depend on who is signed in, or whether
// anyone is. An account without a row gives an empty Row.
Row SignInFlowTest::userRow(const QString &uid)
{
    const auto rows
        = m_http->get(QStringLiteral("/rest/v1/users?id=eq.") + uid, m_http->serviceRole()).array();
    return rows.isEmpty() ? Row() : Row(rows.first().toMap());
}

// Null while another page is on top. The screen is looked up anew at each use because a logout
// opens a new one, and an older pointer could be dangling.
PhoneLoginScreen *SignInFlowTest::signInScreen() const
{
    return qobject_cast<PhoneLoginScreen *>(m_app->navigator()->currentPage());
}

// The class name as text, so pages can be compared and awaited without including their headers.
// QTRY_COMPARE calls this again and again until the name matches.
QString SignInFlowTest::topClass() const
{
    QWidget *page = m_app->navigator()->currentPage();
    return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
}

// The answers are queued before the click, since the dialogs take them as they open, in the order
// pushed. An owner is asked for the role first and the consent second; staff get the consent
// alone, and an extra answer would shift the ones that follow.
void SignInFlowTest::signInWithEmail(const QString &role, const QString &email, const QString &password)
{
    PhoneLoginScreen *screen = signInScreen();
    // In a helper this ends only the helper. The calling test goes on until its own next check.
    QVERIFY(screen);
    screen->setRole(role);
    // findChild returns null for an unknown name, so the object names used in these helpers have
    // to stay equal to those in the screen.
    screen->findChild<ui::TextField *>(QStringLiteral("emailField"))->setText(email);
    screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))->setText(password);
    if (role == QLatin1String("Admin"))
        ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Admin")); // the role question
    ui::TestAnswers::push(ui::ModalKind::Dialog, true); // the privacy consent
    screen->findChild<QAbstractButton *>(QStringLiteral("signInButton"))->click();
}

// The member's tab has a phone field and a button of its own. One answer is queued, for the
// consent; a case with several gyms pushes the answer for the gym sheet itself.
void SignInFlowTest::signInAsMember(const QString &phone, const QString &password)
{
    PhoneLoginScreen *screen = signInScreen();
    QVERIFY(screen);
    screen->setRole(QStringLiteral("Member"));
    screen->findChild<ui::TextField *>(QStringLiteral("phoneField"))->setText(phone);
    screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))->setText(password);
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    screen->findChild<QAbstractButton *>(QStringLiteral("memberLoginButton"))->click();
}

// An owner with no gym yet is led through the workspace dialog and gets a gym. The widgets are
// filled here and not by signInWithEmail, because this case needs a third dialog answer and input
// with blanks around it.
void SignInFlowTest::newOwnerCreatesWorkspace()
{
    const Account owner
        = newAccount(QStringLiteral("owner"), { { "full_name", "Sam" }, { "role", "Admin" } });
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Admin"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    // The new owner's dialog answers with the owner name and the phone.
    ui::TestAnswers::push(
        ui::ModalKind::Dialog, QVariantList { QStringLiteral("Sam"), QStringLiteral("+919876501234") });
    PhoneLoginScreen *screen = signInScreen();
    // Two blanks before the e-mail and one after the password: the sign-in has to succeed all the
    // same, as it would after a careless paste.
    screen->findChild<ui::TextField *>(QStringLiteral("emailField"))
        ->setText(QStringLiteral("  ") + owner.email);
    screen->findChild<ui::TextField *>(QStringLiteral("passwordField"))
        ->setText(owner.password + QStringLiteral(" "));
    screen->findChild<QAbstractButton *>(QStringLiteral("signInButton"))->click();

    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("HomeShell"), kFlowTimeout);
    // A depth of 1 means that the sign-in page is no longer underneath, so going back cannot
    // return to it.
    QCOMPARE(m_app->navigator()->depth(), 1);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("createWorkspace")));
    const Row row = userRow(owner.uid);
    QCOMPARE(row.value("activeRole").toString(), QStringLiteral("admin"));
    QCOMPARE(row.value("name").toString(), QStringLiteral("Sam"));
    QCOMPARE(row.value("phone").toString(), QStringLiteral("+919876501234"));
    // One gym exactly, and the same one is active: the list, the active id and the store must
    // agree.
    QCOMPARE(row.value("ownedGyms").toList().size(), 1);
    const QString gym = row.value("activeGymId").toString();
    QCOMPARE(row.value("ownedGyms").toList().first().toString(), gym);
    // The new gym is the owner's, named after him.
    const auto gyms
        = m_http->get(QStringLiteral("/rest/v1/gyms?gymId=eq.") + gym, m_http->serviceRole()).array();
    QCOMPARE(gyms.size(), 1);
    QCOMPARE(gyms.first().toMap().value("ownerUid").toString(), owner.uid);
    QCOMPARE(gyms.first().toMap().value("name").toString(), QStringLiteral("Sam's Gym"));
    QCOMPARE(AppStore::instance().activeGymId, gym);
    // The preference that carried the role is gone once the router has read it.
    QVERIFY(!session::preferences().contains(session::kIntendedOAuthRole));
}

void SignInFlowTest::receptionLandsOnOwnerShellOfItsGym()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Front Desk Gym"));
    const Account reception = newAccount(QStringLiteral("reception"));
    // Staff rows are matched by e-mail, whatever its letter case.
    seedStaff(gym, reception.email.toUpper(), QStringLiteral("reception"));

    // Reception uses the same shell as an owner. The user's row tells them apart: the active role
    // is "staff", and the word "reception" stands under the gym in the memberships.
    signInWithEmail(QStringLiteral("Staff"), reception.email, reception.password);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("HomeShell"), kFlowTimeout);
    const Row row = userRow(reception.uid);
    QCOMPARE(row.value("activeRole").toString(), QStringLiteral("staff"));
    QCOMPARE(row.value("activeGymId").toString(), gym);
    QCOMPARE(row.value("staffMemberships").toMap(), (QVariantMap { { gym, QStringLiteral("reception") } }));
}

void SignInFlowTest::trainerLandsOnTrainerShell()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Trainer Gym"));
    const Account trainer = newAccount(QStringLiteral("trainer"));
    seedStaff(gym, trainer.email, QStringLiteral("trainer"));

    signInWithEmail(QStringLiteral("Staff"), trainer.email, trainer.password);
    // The same sign-in as for reception, but the role in the staff row leads to a different shell.
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("TrainerHomeShell"), kFlowTimeout);
    QCOMPARE(m_app->navigator()->depth(), 1);
    QCOMPARE(AdminStore::instance().staffRole.value_or(QString()), QStringLiteral("trainer"));
}

void SignInFlowTest::memberSignsInByPhone()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Member Gym"));
    const QString phone = digits(10);
    // Only a row in `members` is written; no account is signed up for the phone. The sign-in still
    // has to end with a user, whose row is read further down.
    seedMember(gym, QStringLiteral("7"), phone, QStringLiteral("Gold"));

    signInAsMember(phone, QStringLiteral("123456"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("MemberHome"), kFlowTimeout);
    QCOMPARE(m_app->navigator()->depth(), 1);
    Preferences &prefs = session::preferences();
    // These preferences are what a later start resumes from, so the flag, gym, member and phone
    // must all be there once the home page is open.
    QVERIFY(prefs.boolean(session::kMemberLoggedIn));
    QCOMPARE(prefs.string(session::kGymId), gym);
    QCOMPARE(prefs.string(session::kMemberId), QStringLiteral("7"));
    QCOMPARE(prefs.string(session::kPhone), phone);
    QCOMPARE(AppStore::instance().memberId.value_or(QString()), QStringLiteral("7"));
    auto *home = qobject_cast<MemberHome *>(m_app->navigator()->currentPage());
    QCOMPARE(home->memberId(), QStringLiteral("7"));
    const Row row = userRow(m_client->auth().currentUser()->id);
    QCOMPARE(row.value("activeRole").toString(), QStringLiteral("member"));
    QCOMPARE(row.value("activeGymId").toString(), gym);

    // The screen's member sign-in is the process-wide service's, on the process client; a
    // number with the calling code "91" in front is the same member.
    QCOMPARE(MemberAuthService::instance().client(), m_client);
    // The twelve digits must find the same single member, and the entry must carry the ten-digit
    // number without the calling code.
    const RowList entries
        = AwaitTask::run(MemberAuthService::instance().loginMember(QStringLiteral("123456"), "91" + phone));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().value("memberId").toString(), QStringLiteral("7"));
    QCOMPARE(entries.first().value("gymName").toString(), QStringLiteral("Member Gym"));
    QCOMPARE(entries.first().value("phone").toString(), phone);

    // The member logs out from his dashboard: a new sign-in screen opens as every sign-in
    // screen does, on the owner's tab, and asks for the privacy consent again at its first
    // attempt (the consent lives with one screen), then not again on that screen.
    auto *dashboard = qobject_cast<MemberDashboardScreen *>(home->tabNavigator(0)->currentPage());
    QVERIFY(dashboard);
    // The logout asks for a confirmation, so its answer must be waiting before the call.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    (void)dashboard->_logoutMember();
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), kFlowTimeout);
    QCOMPARE(m_app->navigator()->depth(), 1);
    QVERIFY(!prefs.boolean(session::kMemberLoggedIn));
    PhoneLoginScreen *again = signInScreen();
    QCOMPARE(again->role(), QStringLiteral("Admin"));
    // Clearing also empties the record of dialogs already asked; the last comparison counts on
    // seeing only those from here on.
    ui::TestAnswers::clear();
    again->setRole(QStringLiteral("Member"));
    // One answer for two attempts: the first click uses it, and the second must get by without a
    // dialog.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    again->findChild<QAbstractButton *>(QStringLiteral("memberLoginButton"))->click();
    // The first attempt fails because the phone field is empty, but the consent has been given by
    // then. That makes it possible to try twice on one screen.
    QTRY_VERIFY(!again->errorText().isEmpty()); // no number typed
    again->findChild<QAbstractButton *>(QStringLiteral("memberLoginButton"))->click();
    // An exact list and not a search within it: a second privacy dialog would make it longer and
    // fail.
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Dialog), QStringList { QStringLiteral("privacyDialog") });
}

void SignInFlowTest::memberOfTwoGymsChoosesTheGym()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gymA = seedGym(owner.uid, QStringLiteral("Alpha Gym"));
    const QString gymB = seedGym(owner.uid, QStringLiteral("Beta Gym"));
    const QString gymC = seedGym(owner.uid, QStringLiteral("Blocked Gym"));
    const QString phone = digits(10);
    seedMember(gymA, QStringLiteral("11"), phone, QStringLiteral("Silver"));
    seedMember(gymB, QStringLiteral("12"), phone, QString());
    // Blocked, though the same phone has a plan here. The open memberships are 11, with a plan,
    // and 12, without one, and both are needed for the choice of gym to be asked.
    seedMember(gymC, QStringLiteral("13"), phone, QStringLiteral("Gold"), true);

    // The second tile of the sheet.
    ui::TestAnswers::push(ui::ModalKind::Sheet, 1);
    signInAsMember(phone, QStringLiteral("123456"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("MemberHome"), kFlowTimeout);
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Sheet).contains(QStringLiteral("gymSelectionSheet")));
    // The blocked membership was left out: two tiles, and the second one was the other gym.
    const QString chosen = session::preferences().string(session::kGymId);
    // The order of the two tiles is not fixed by the test, so either open gym is accepted.
    QVERIFY(chosen == gymA || chosen == gymB);
    QVERIFY(chosen != gymC);
}

// Owner and staff share a text that does not say which of the two entries was wrong; the member's
// version speaks of the mobile number instead.
void SignInFlowTest::wrongPasswordShowsTheText_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");
    QTest::newRow("owner") << "Admin"
                           << "Incorrect email or password.";
    QTest::newRow("staff") << "Staff"
                           << "Incorrect email or password.";
    QTest::newRow("member") << "Member"
                            << "Incorrect mobile number or password";
}

void SignInFlowTest::wrongPasswordShowsTheText()
{
    QFETCH(QString, role);
    QFETCH(QString, expected);
    // The member must really exist, so that the password is the only thing wrong.
    if (role == QLatin1String("Member")) {
        const Account owner = newAccount(QStringLiteral("gymowner"));
        const QString gym = seedGym(owner.uid, QStringLiteral("Wrong Gym"));
        const QString phone = digits(10);
        seedMember(gym, QStringLiteral("1"), phone, {});
        signInAsMember(phone, QStringLiteral("654321"));
        // The error is read from whichever screen is on top, so this wait relies on the failed
        // attempt leaving the sign-in screen there.
        QTRY_COMPARE_WITH_TIMEOUT(signInScreen()->errorText(), expected, kFlowTimeout);
        // The typed number stays in its field, so the user need only correct the password.
        QCOMPARE(signInScreen()->findChild<ui::TextField *>(QStringLiteral("phoneField"))->text(), phone);
    } else {
        const Account a = newAccount(QStringLiteral("wrong"));
        signInWithEmail(role, a.email, QStringLiteral("not-the-password"));
        QTRY_COMPARE_WITH_TIMEOUT(signInScreen()->errorText(), expected, kFlowTimeout);
        QCOMPARE(signInScreen()->findChild<ui::TextField *>(QStringLiteral("emailField"))->text(), a.email);
    }
    // The busy state has ended as well; otherwise the user could not try again.
    QVERIFY(!signInScreen()->isLoading());
    QCOMPARE(topClass(), QStringLiteral("PhoneLoginScreen"));
}

void SignInFlowTest::tooManyFailuresShowTheWait_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("owner") << "Admin";
    QTest::newRow("member") << "Member";
}

// Once an account's failed sign-ins reach the server's limit (10 in its window), the screen
// shows the server's words with the time to wait, not a generic failure.
void SignInFlowTest::tooManyFailuresShowTheWait()
{
    QFETCH(QString, role);
    QString email, phone;
    if (role == QLatin1String("Member")) {
        const Account owner = newAccount(QStringLiteral("gymowner"));
        const QString gym = seedGym(owner.uid, QStringLiteral("Locked Gym"));
        phone = digits(10);
        seedMember(gym, QStringLiteral("1"), phone, {});
        // A member signs in as phone number, @ and the member mail domain. The guesses must use
        // that same address, or they would count against another account than the one the screen
        // tries.
        email = phone + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    } else {
        email = newAccount(QStringLiteral("locked")).email;
    }
    // Ten wrong passwords sent directly to the server, each still answered with 400. They use up
    // the limit without going through the screen, so the attempt made there is the eleventh.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(
            m_http
                ->json("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                    QVariantMap { { "email", email }, { "password", QStringLiteral("guess-%1").arg(i) } })
                .status,
            400);
    // The phone is filled only in the member case and so decides which form is used.
    if (phone.isEmpty())
        signInWithEmail(role, email, QStringLiteral("guess-x"));
    else
        signInAsMember(phone, QStringLiteral("654321"));
    // Only the beginning and the end of the sentence are compared, since the number of minutes
    // between them depends on the server's window.
    const QString wait = QStringLiteral("Too many failed sign-in attempts for this account. Try again in ");
    QTRY_VERIFY2_WITH_TIMEOUT(
        signInScreen()->errorText().startsWith(wait), qPrintable(signInScreen()->errorText()), kFlowTimeout);
    QVERIFY(signInScreen()->errorText().endsWith(QLatin1String(" minutes.")));
    // Waited for and not just checked, because the text can appear before the busy state ends.
    QTRY_VERIFY_WITH_TIMEOUT(!signInScreen()->isLoading(), kFlowTimeout);
    QCOMPARE(topClass(), QStringLiteral("PhoneLoginScreen"));
}

void SignInFlowTest::unknownStaffIsLoggedOut()
{
    // The account carries the same phone number that seedStaff puts into its rows, but no staff
    // row has its e-mail. A matching phone alone must not let it in.
    const Account stranger = newAccount(QStringLiteral("stranger"), { { "phone", "+919845090001" } });
    signInWithEmail(QStringLiteral("Staff"), stranger.email, stranger.password);
    // The password is right, so the sign-in itself succeeds; the refusal comes afterwards and is
    // shown in a snack bar, not in the screen's error text.
    QTRY_COMPARE_WITH_TIMEOUT(ui::OverlayManager::of(m_app->navigator())->currentSnackBarText(),
        QStringLiteral("You are not registered as staff in any gym."), kFlowTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), kFlowTimeout);
    // Going back to the sign-in page is not enough: the session has to be gone from the client
    // too.
    QVERIFY(!m_client->auth().currentSession());
}

void SignInFlowTest::googleThroughTheLocalProviderAndACallbackLink()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Google Gym"));
    const QString googleEmail
        = uniqueName(QStringLiteral("google")).toLower() + QStringLiteral("@example.com");
    // The staff row exists before the Google account does. The two meet only through the e-mail
    // that the provider hands over.
    seedStaff(gym, googleEmail, QStringLiteral("reception"));

    PhoneLoginScreen *screen = signInScreen();
    screen->setRole(QStringLiteral("Staff"));
    ui::TestAnswers::push(ui::ModalKind::Dialog, true);
    screen->findChild<QAbstractButton *>(QStringLiteral("googleButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_opened.size(), 1, kFlowTimeout);
    // The screen stays busy because the sign-in goes on outside the app until the callback link
    // arrives.
    QVERIFY(screen->isLoading());
    // The chosen tab is saved as a preference, since the link that comes back does not tell the
    // router which role was meant.
    QCOMPARE(session::preferences().string(session::kIntendedOAuthRole), QStringLiteral("Staff"));
    const QUrlQuery asked(m_opened.first());
    QCOMPARE(asked.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    // The redirect address is percent-encoded inside the query, so it is decoded fully before the
    // comparison.
    QCOMPARE(asked.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
        QStringLiteral("com.karvello.gym://login-callback"));
    // With a code challenge, the code in the returning link can be exchanged only by the client
    // that holds the matching verifier, so the link must go to the same app instance that began
    // the sign-in.
    QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));

    // The browser: the provider page, then the local provider's callback with the account.
    const auto [s1, providerPage] = browserGet(m_opened.first());
    QCOMPARE(s1, 302);
    // The state ties the callback to the request begun by the app; it has to be sent back
    // unchanged.
    const QString state = QUrlQuery(providerPage).queryItemValue(QStringLiteral("state"));
    QVERIFY(!state.isEmpty());
    // Takes the place of the provider's page: the account is named in the callback's query and
    // nobody types a password.
    QUrl callback = m_http->info().url;
    callback.setPath(QStringLiteral("/auth/v1/callback"));
    QUrlQuery back;
    back.addQueryItem(QStringLiteral("state"), state);
    back.addQueryItem(QStringLiteral("email"), googleEmail);
    back.addQueryItem(QStringLiteral("name"), QStringLiteral("Google Staff"));
    callback.setQuery(back);
    const auto [s2, location] = browserGet(callback);
    QVERIFY2(s2 == 302 || s2 == 303, qPrintable(QString::number(s2)));
    const QString link = location.toString();
    // The app's own scheme, which a browser passes to the app and does not load. browserGet
    // returns it unopened for the same reason that it follows no redirect.
    QVERIFY(link.startsWith(QStringLiteral("com.karvello.gym://login-callback")));

    // A later start forwards the link to this instance.
    m_links->deliver(link);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("HomeShell"), kFlowTimeout);
    QCOMPARE(m_app->navigator()->depth(), 1);
    // The session is checked as well as the page: it must belong to the account named in the
    // callback and have the gym of its staff row.
    QCOMPARE(m_client->auth().currentUser()->email, googleEmail);
    QCOMPARE(userRow(m_client->auth().currentUser()->id).value("activeGymId").toString(), gym);
}

// A restored staff session is checked again against the staff row of the account's e-mail.
void SignInFlowTest::restoreReverifiesTheStaffRow()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Restore Gym"));
    const Account reception = newAccount(QStringLiteral("reception"));
    seedStaff(gym, reception.email, QStringLiteral("reception"));
    signInWithEmail(QStringLiteral("Staff"), reception.email, reception.password);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("HomeShell"), kFlowTimeout);

    // Still a staff member: the restore (no role word) opens the shell again.
    (void)m_app->navigator()->pushNamedAndRemoveUntil(routes::postLogin);
    // The router became the top page with the push above, so finding the shell here means that it
    // was opened anew and is not the one from the sign-in.
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("HomeShell"), kFlowTimeout);

    // The owner removed the row: the restore refuses and forgets the recorded session.
    const auto removed = m_http->send("DELETE", QStringLiteral("/rest/v1/staff?gymId=eq.") + gym, {},
        { { "apikey", m_http->serviceRole().toUtf8() },
            { "Authorization", "Bearer " + m_http->serviceRole().toUtf8() } });
    // The gym has this one staff row only, so deleting by gym id removes exactly the reception's
    // access.
    QVERIFY2(removed.status < 300, removed.body.constData());
    (void)m_app->navigator()->pushNamedAndRemoveUntil(routes::postLogin);
    // Taken right after the push, while the router is still on top; after the refusal the sign-in
    // screen replaces it.
    auto *router = qobject_cast<PostLoginHandlerScreen *>(m_app->navigator()->currentPage());
    QVERIFY(router);
    // The error is read before waiting for the sign-in screen, since it belongs to the page that
    // is about to go.
    QTRY_VERIFY_WITH_TIMEOUT(router->errorText().has_value(), kFlowTimeout);
    QCOMPARE(*router->errorText(), QStringLiteral("Staff access session could not be verified."));
    const Row row = userRow(reception.uid);
    // The user's row stays, but its active role and gym are emptied, so a later start finds no
    // session to restore.
    QVERIFY(row.value("activeRole").isNull());
    QVERIFY(row.value("activeGymId").isNull());
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("PhoneLoginScreen"), kFlowTimeout);
}

// The splash resumes a saved member session only for the account whose phone it is.
void SignInFlowTest::splashResumesOnlyTheAccountsOwnMemberSession()
{
    const Account owner = newAccount(QStringLiteral("gymowner"));
    const QString gym = seedGym(owner.uid, QStringLiteral("Resume Gym"));
    const QString phone = digits(10);
    seedMember(gym, QStringLiteral("5"), phone, QStringLiteral("Gold"));
    signInAsMember(phone, QStringLiteral("123456"));
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("MemberHome"), kFlowTimeout);

    // Records every page pushed. The loading page stays on top only for a moment, and asking for
    // the top page from time to time could miss it.
    QStringList seen;
    auto watch = connect(m_app->navigator(), &ui::Navigator::pagePushed, this,
        [&seen](QWidget *page) { seen << QString::fromLatin1(page->metaObject()->className()); });
    (void)m_app->navigator()->pushNamedAndRemoveUntil(routes::splash);
    QTRY_COMPARE_WITH_TIMEOUT(topClass(), QStringLiteral("MemberHome"), kFlowTimeout);
    // The home page was already on top before the splash, so its name alone proves little; the
    // loading page in the list shows that the session was really resumed.
    QVERIFY2(seen.contains(QStringLiteral("MemberLoadingScreen")), qPrintable(seen.join(',')));

    // The gym has given him another number since the session was saved: still his session,
    // resumed, and it saves the number his row has now.
    seen.clear();
    // A random other number replaces the saved one, while the member's row and the signed-in
    // account stay as they were.
    session::preferences().setValue(session::kPhone, digits(10));
    (void)m_app->navigator()->pushNamedAndRemoveUntil(routes::splash);
    // The list was emptied first, because the home page from the earlier round would satisfy this
    // wait at once.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("MemberHome")), kFlowTimeout);
    QVERIFY2(seen.contains(QStringLiteral("MemberLoadingScreen")), qPrintable(seen.join(',')));
    // The number from the member's row has replaced the random one by the time the home page is
    // pushed.
    QCOMPARE(session::preferences().string(session::kPhone), phone);

    // A session another account saved: not resumed; the router decides.
    seen.clear();
    // Now only the saved account id differs from the signed-in user; gym, member and phone still
    // match. That alone must stop the resume.
    session::preferences().setValue(
        session::kMemberAccount, QStringLiteral("6f1c9a52-0000-4000-8000-000000000002"));
    (void)m_app->navigator()->pushNamedAndRemoveUntil(routes::splash);
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("PostLoginHandlerScreen")), kFlowTimeout);
    QVERIFY2(!seen.contains(QStringLiteral("MemberLoadingScreen")), qPrintable(seen.join(',')));
    // The handler holds a reference to the local list and the navigator outlives this function, so
    // the connection has to end here.
    disconnect(watch);
}

// Real widgets need a full application object, so this is not the guiless main that suits tests of
// the store alone.
QTEST_MAIN(SignInFlowTest)
#include "tst_signin_flow.moc"
