// Every button that hands a link to another program, pressed with the mouse offscreen: the
// member profile's and the trainer's WhatsApp buttons, the enquiry's, the trainer's today
// list's, the About page's links and the sign-in screen's privacy link. Where no program
// takes the link the operator is told so; where one does, the link goes out.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "system/Clock.h"
#include "system/UrlLauncher.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/screens/auth/PhoneLoginScreen.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/settings/AboutScreen.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>

using namespace screens_test;

namespace {

// The widget of that name the window shows now.
QWidget *shownWidget(QWidget *root, const QString &name)
{
    // Several widgets can share an object name, one per tile for instance, so the first visible
    // one in findChildren order wins. isVisible is also false while an ancestor is hidden.
    for (QWidget *w : root->findChildren<QWidget *>(name)) {
        if (w->isVisible())
            return w;
    }
    // Null means "not shown yet": callers repeat the lookup inside QTRY_VERIFY until it yields a
    // widget or the wait runs out.
    return nullptr;
}

// Sends a left press and release to the middle of the widget, in the widget's own coordinates. It
// takes a plain QWidget, so tiles and links can be pressed the same way as buttons; the pointer
// must not be null.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

// Two table-driven tests share one signed-in gym and two members, built once. Each row makes its
// own window and its own recording launcher, so the launch count starts at zero in every row.
class LinkButtonsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // Qt Test pairs this with the slot of the same name without the suffix and runs that slot once
    // per row; renaming one without the other breaks the pairing.
    void linksSayWhenNothingOpensThem_data();
    void linksSayWhenNothingOpensThem();
    void linksReachTheMembersOwnNumber_data();
    void linksReachTheMembersOwnNumber();

private:
    QString m_gym;
    QVariantMap m_member;
    // A national number that begins with the digits of the calling code: its own number
    // still takes the code.
    QVariantMap m_stranger;
};

// Runs once before the tests; when a check here fails, Qt Test runs none of them. The rows go both
// to the backend and straight into the store, so the screens find them whichever of the two they
// read.
void LinkButtonsTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("links")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // The dates place today inside the membership: it began ten days ago and ends in twenty.
    m_member = { { "gymId", m_gym }, { "id", "1" }, { "name", "Asha Rao" }, { "nameLower", "asha rao" },
        { "gender", "Female" }, { "phone", "9830000001" }, { "countryCode", "91" }, { "plan", "Monthly" },
        { "startDate", Rows::isoLocal(Clock::now().addDays(-10)) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(20)) } };
    AwaitTask::run(client().from("members").upsert(m_member).execute());
    // The copy keeps gym, plan, dates and calling code, so the two members differ only in id,
    // names and phone.
    m_stranger = m_member;
    m_stranger.insert("id", "2");
    m_stranger.insert("name", "Nina Iyer");
    m_stranger.insert("nameLower", "nina iyer");
    // With code 91 the full number is 919123456789. Code that took the leading 91 for a calling
    // code already present would leave 9123456789, and the expected links would not match.
    m_stranger.insert("phone", "9123456789");
    AwaitTask::run(client().from("members").upsert(m_stranger).execute());
    // The trainer's call and message buttons need the gym's right, stored so that the store's
    // settings listener, whenever it delivers, keeps it.
    AwaitTask::run(
        client()
            .from("settings")
            .upsert(QVariantMap { { "gymId", m_gym }, { "id", "app" }, { "trainerCanCallMembers", true } })
            .execute());
    AppStore &store = AppStore::instance();
    // The enquiry rows below carry no countryCode of their own, yet their expected links start
    // with 91 as well, as in 919000000001 for Ravi.
    store.countryDialCode = QStringLiteral("+91");
    store.currencyCode = QStringLiteral("INR");
    // Set directly too, so the right holds from the start without waiting for a delivery from the
    // backend.
    store.trainerCanCallMembers = true;
    store.members = { Row(m_member), Row(m_stranger) };
    store.enquiries = { Row(
        QVariantMap { { "gymId", m_gym }, { "id", "e1" }, { "name", "Ravi" }, { "phone", "9000000001" },
            { "gender", "Male" }, { "comments", "Mornings" }, { "date", Rows::isoLocal(Clock::now()) } }) };
    // This enquiry has the same phone as the second member, so the enquiry row can expect the same
    // number as the member rows.
    store.enquiries.append(
        Row(QVariantMap { { "gymId", m_gym }, { "id", "e2" }, { "name", "Zoya" }, { "phone", "9123456789" },
            { "gender", "Female" }, { "comments", "Evenings" }, { "date", Rows::isoLocal(Clock::now()) } }));
    // Starts from the current settings so that only these three addresses change. The two privacy
    // addresses differ on purpose of the check: the sign-in row passes only with the one ending in
    // privacy-policy.
    AppSettings settings = AppSettings::current();
    settings.privacyPolicyUrl = QStringLiteral("https://example.com/privacy-policy");
    settings.aboutPrivacyUrl = QStringLiteral("https://example.com/privacy");
    settings.aboutDataDeletionUrl = QStringLiteral("https://example.com/delete-my-data");
    AppSettings::set(settings);
}

// Qt Test calls this before every data row, not just once per test. Clearing the answers keeps one
// left unused by a failed row from confirming a dialog in the next.
void LinkButtonsTest::init()
{
    ui::TestAnswers::clear();
    AppStore::instance().activeGymId = m_gym;
}

// The button text picks the branch that opens a screen, and taken decides whether the launcher
// accepts. For an accepted link an empty snack means that no message may show; for a refused one
// the link column is not compared.
void LinkButtonsTest::linksSayWhenNothingOpensThem_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("snack");
    QTest::addColumn<QString>("link");
    const QString whatsApp = QStringLiteral("Unable to open WhatsApp");
    QTest::newRow("profile WhatsApp, nothing takes it") << "profile" << false << whatsApp << QString();
    QTest::newRow("profile WhatsApp") << "profile" << true << "Opening WhatsApp..."
                                      << "https://wa.me/919830000001";
    QTest::newRow("trainer profile Message, nothing takes it")
        << "trainer profile" << false << whatsApp << QString();
    QTest::newRow("trainer profile Message")
        << "trainer profile" << true << QString() << "https://wa.me/919830000001";
    QTest::newRow("trainer's today list, nothing takes it")
        << "trainer today" << false << whatsApp << QString();
    // The today lists and the enquiry expect the send?phone= form, while the profiles expect the
    // short wa.me form. Both carry the code and number without a plus sign.
    QTest::newRow("trainer's today list")
        << "trainer today" << true << QString() << "https://api.whatsapp.com/send?phone=919830000001";
    QTest::newRow("enquiry WhatsApp, nothing takes it") << "enquiry" << false << whatsApp << QString();
    QTest::newRow("enquiry WhatsApp")
        << "enquiry" << true << QString() << "https://api.whatsapp.com/send?phone=919000000001";
    QTest::newRow("About privacy, no browser")
        << "about privacy" << false << "Unable to open Privacy Policy" << QString();
    QTest::newRow("About data deletion")
        << "about deletion" << true << QString() << "https://example.com/delete-my-data";
    QTest::newRow("sign-in privacy, no browser")
        << "sign-in privacy" << false << "Unable to open the Privacy Policy" << QString();
    QTest::newRow("sign-in privacy") << "sign-in privacy" << true << QString()
                                     << "https://example.com/privacy-policy";
}

void LinkButtonsTest::linksSayWhenNothingOpensThem()
{
    QFETCH(QString, button);
    QFETCH(bool, taken);
    QFETCH(QString, snack);
    QFETCH(QString, link);
    RecordingUrlLauncher launcher;
    launcher.setAccepting(taken);
    // The registry is handed the address of a local object, so the entry has to go before that
    // object does. Locals die in reverse order: the window first, then the guard that unregisters,
    // then the launcher. The guard also covers the early returns of failed QVERIFY checks.
    PluginRegistry::instance().add<UrlLauncher>(&launcher);
    const auto unregister
        = qScopeGuard([] { PluginRegistry::instance().remove(PluginRegistry::nameOf<UrlLauncher>()); });

    Window w;
    QWidget *pressed = nullptr;
    if (button == QLatin1String("profile")) {
        (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), m_member);
        // The single equals sign is intended: each retry assigns the lookup's result and tests it
        // for null, so pressed holds the widget once the wait succeeds.
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "profileWhatsApp"));
        // The answer is queued before the click further down, so it is ready when the dialog asks.
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Open"
    } else if (button == QLatin1String("trainer profile")) {
        (void)w.nav()->push(new TrainerProfileScreen, {}, m_member);
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "profileMessageButton"));
    } else if (button == QLatin1String("trainer today")) {
        (void)w.nav()->push(new TrainerMembersFilteredScreen(
            QVariantMap { { "filter", "admission" }, { "memberIds", QVariantList { "1" } } }));
        QTRY_VERIFY_WITH_TIMEOUT(pressed = shownWidget(w.frame.get(), "todayWhatsAppButton"), 10000);
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Continue"
    } else if (button == QLatin1String("enquiry")) {
        (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
        QWidget *tile = nullptr;
        // The expected link is Ravi's, so this relies on his tile being the first visible one.
        QTRY_VERIFY(tile = shownWidget(w.frame.get(), "enquiryTile"));
        click(tile);
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "enquiryWhatsAppButton"));
    } else if (button.startsWith(QLatin1String("about"))) {
        (void)w.nav()->push(new AboutScreen);
        const QString name = button == QLatin1String("about privacy") ? QStringLiteral("privacyPolicyLink")
                                                                      : QStringLiteral("dataDeletionLink");
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), name));
    } else {
        (void)w.nav()->push(new PhoneLoginScreen);
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "privacyPolicyLink"));
    }
    click(pressed);

    if (taken) {
        // The launch may come after the click returns, hence the wait. The snack bar is then read
        // at once, without a further wait.
        QTRY_COMPARE(launcher.launched().size(), 1);
        QCOMPARE(launcher.launched().first(), QUrl(link));
        if (snack.isEmpty())
            QVERIFY(w.overlays()->currentSnackBarText().isEmpty());
        else
            QCOMPARE(w.overlays()->currentSnackBarText(), snack);
    } else {
        // A refused link must give the exact text in the error colour, so an ordinary notice with
        // the same words would fail.
        QTRY_COMPARE(w.overlays()->currentSnackBarText(), snack);
        QCOMPARE(w.overlays()->currentSnackBarColor(), ui::snackBarColor(ui::SnackKind::Error));
        w.shot(
            QStringLiteral("link-not-opened-") + QString(button).replace(QLatin1Char(' '), QLatin1Char('-')));
    }
    w.overlays()->clearSnackBars();
}

// Every chat and call button of every role takes the member's national number with the
// calling code, also one whose digits begin with the code's: no chat with a stranger.
void LinkButtonsTest::linksReachTheMembersOwnNumber_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("link");
    // One chat link for every chat button: the international digits without "+".
    const QString chat = QStringLiteral("https://wa.me/919123456789");
    const QString send = QStringLiteral("https://api.whatsapp.com/send?phone=919123456789");
    QTest::newRow("owner's member list") << "owner list" << chat;
    // The only row with a tel: link, which keeps the plus sign that the chat links drop.
    QTest::newRow("owner's member list, Call") << "owner list call"
                                               << "tel:+919123456789";
    QTest::newRow("owner's profile") << "owner profile" << chat;
    QTest::newRow("owner's today list") << "owner today" << send;
    QTest::newRow("trainer's member list") << "trainer list" << chat;
    QTest::newRow("trainer's profile") << "trainer profile" << chat;
    QTest::newRow("trainer's today list") << "trainer today" << send;
    QTest::newRow("enquiry") << "enquiry" << send;
}

void LinkButtonsTest::linksReachTheMembersOwnNumber()
{
    QFETCH(QString, button);
    QFETCH(QString, link);
    RecordingUrlLauncher launcher;
    launcher.setAccepting(true);
    PluginRegistry::instance().add<UrlLauncher>(&launcher);
    const auto unregister
        = qScopeGuard([] { PluginRegistry::instance().remove(PluginRegistry::nameOf<UrlLauncher>()); });
    AppStore &store = AppStore::instance();
    // Puts both members back for each row, so the lists hold a wrong candidate, id 1, beside the
    // right one.
    store.members = { Row(m_member), Row(m_stranger) };
    // The button of that name on the stranger's card or tile.
    const auto onCard = [&](QWidget *root, const QString &name) -> QWidget * {
        // Climbs from each button of that name through its parents until a MemberTile or a widget
        // with a memberId property names id 2. Both tests are needed because not every card has to
        // be a MemberTile. A match that is still hidden gives null, so the caller's wait goes on.
        for (QWidget *b : root->findChildren<QWidget *>(name)) {
            for (QWidget *p = b; p; p = p->parentWidget()) {
                auto *tile = qobject_cast<MemberTile *>(p);
                if ((tile && tile->memberId() == QLatin1String("2"))
                    || p->property("memberId").toString() == QLatin1String("2"))
                    return b->isVisible() ? b : nullptr;
            }
        }
        return nullptr;
    };

    Window w;
    QWidget *pressed = nullptr;
    if (button.startsWith(QLatin1String("owner list"))) {
        (void)w.nav()->pushNamed(QStringLiteral("/members"));
        // Both "owner list" and "owner list call" enter this branch; the ending alone tells the
        // call button from the chat button.
        const QString name = button.endsWith(QLatin1String("call")) ? QStringLiteral("memberTileCall")
                                                                    : QStringLiteral("memberTileWhatsApp");
        QTRY_VERIFY_WITH_TIMEOUT(pressed = onCard(w.frame.get(), name), 10000);
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Open"
    } else if (button == QLatin1String("owner profile")) {
        (void)w.nav()->pushNamed(QStringLiteral("/memberProfile"), m_stranger);
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "profileWhatsApp"));
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Open"
    } else if (button == QLatin1String("owner today")) {
        (void)w.nav()->pushNamed(QStringLiteral("/members_filtered"),
            QVariantMap { { "filter", "admission" }, { "memberIds", QVariantList { "2" } } });
        // The filter lists only id 2, so the first visible button is the right one and no card
        // lookup is needed.
        QTRY_VERIFY_WITH_TIMEOUT(pressed = shownWidget(w.frame.get(), "filteredMemberWhatsApp"), 10000);
    } else if (button == QLatin1String("trainer list")) {
        (void)w.nav()->push(new TrainerMembersScreen);
        QTRY_VERIFY_WITH_TIMEOUT(pressed = onCard(w.frame.get(), "memberWhatsAppButton"), 10000);
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Open"
    } else if (button == QLatin1String("trainer profile")) {
        (void)w.nav()->push(new TrainerProfileScreen, {}, m_stranger);
        QTRY_VERIFY(pressed = shownWidget(w.frame.get(), "profileMessageButton"));
    } else if (button == QLatin1String("trainer today")) {
        (void)w.nav()->push(new TrainerMembersFilteredScreen(
            QVariantMap { { "filter", "admission" }, { "memberIds", QVariantList { "2" } } }));
        QTRY_VERIFY_WITH_TIMEOUT(pressed = shownWidget(w.frame.get(), "todayWhatsAppButton"), 10000);
        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Continue"
    } else {
        (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
        // Zoya's tile, opened.
        const auto zoya = [&]() -> QWidget * {
            // Finds the tile by its label text, since Ravi's tile has the same object name.
            for (QWidget *tile : w.frame->findChildren<QWidget *>("enquiryTile")) {
                for (QLabel *label : tile->findChildren<QLabel *>()) {
                    if (label->text().contains(QLatin1String("Zoya")))
                        return tile;
                }
            }
            return nullptr;
        };
        QWidget *tile = nullptr;
        QTRY_VERIFY(tile = zoya());
        click(tile);
        // Searching inside the tile rather than the whole window keeps the other enquiry's button
        // from matching.
        QTRY_VERIFY(pressed = shownWidget(tile, "enquiryWhatsAppButton"));
    }
    QVERIFY(pressed);
    click(pressed);
    QTRY_COMPARE(launcher.launched().size(), 1);
    // Compares the encoded text, so the scheme, the plus sign and the query must match character
    // for character.
    QCOMPARE(launcher.launched().first().toString(QUrl::FullyEncoded), link);
    w.overlays()->clearSnackBars();
}

QTEST_MAIN(LinkButtonsTest)
#include "tst_link_buttons.moc"
