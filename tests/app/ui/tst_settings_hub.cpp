// The settings hub, the About page, the You tab and the owner's account page, driven on a
// gym of the local backend: entries and their pages, the fee dialog's checks, the About
// fallback version, the You tab for a reception operator, the account page's values, the
// report page's button staying put while reports are ticked, the report export's file and its
// failure, and the account page's save while offline.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "services/NetworkService.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/TextField.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/settings/AboutScreen.h"
#include "ui/screens/settings/SettingsReportsScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace screens_test;

// Runs the settings, About, You, account and report screens in a real window and checks what they
// show, store and send. One owner account and the AppStore and AdminStore singletons are set up
// once and shared by the tests, so a test that changes the fee, the gym, the role or the payments
// puts them back. A test typically opens its own Window, pushes a screen, finds controls by object
// name and waits for the result. Questions are answered from the TestAnswers queue, which must be
// filled before the click that asks. Qt Test runs the slots in the order declared here, and the
// account tests depend on that order.
class SettingsHubTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test function, so an answer left unused by one test cannot
    // answer a question in the next.
    void init() { ui::TestAnswers::clear(); }
    void hubEntriesAndAbout();
    void feeDialogRefusesEmptyAmount();
    void failedFeeSaveIsReported();
    void youTabForOwnerAndReception();
    void accountSettingsShowsWorkspace();
    void ownerNameIsSavedTrimmed();
    void savingOfflineSaysNoInternet();
    void accountPageClosesForStaff();
    void reportButtonStaysWhileReportsAreTicked();
    void reportHoldsTheRowsOfThePress();
    void reportExportSaysWhereTheFileIs();
    void formatDate_data();
    void formatDate();

private:
    // Created in initTestCase and used by the network checks of the whole run. A test that cuts it
    // must restore it, or later checks would find no network.
    BackendRelay *m_probeRelay = nullptr;
};

void SettingsHubTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    // The network check probes the local backend instead of the public resolvers, through a
    // relay that a test stops to take the network away.
    m_probeRelay = new BackendRelay(info()->url, this);
    // The relay has to be running before its port is copied into the probe settings below.
    QVERIFY(m_probeRelay->start());
    NetworkSettings network;
    network.probeAddresses = { QStringLiteral("127.0.0.1") };
    network.probePort = m_probeRelay->port();
    // Set before the sign-in and before the first window, so the screens' network checks go to the
    // relay from the start.
    NetworkService::setDefaultSettings(network);
    QVERIFY(
        !signInOwnerWithGym(uniqueEmail(QStringLiteral("hub")), QStringLiteral("owner-pass-1")).isEmpty());
    // Figures that later tests compare with literally: the fee of 500, the label GST and the total
    // of 128. Active and expired add up to the total, 97 + 31 = 128. They are written straight
    // into the shared store, so changing one here means changing the tests that expect it.
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    store.enrollmentFee = 500;
    store.memberCounts.insert(QStringLiteral("total"), 128);
    store.memberCounts.insert(QStringLiteral("active"), 97);
    store.memberCounts.insert(QStringLiteral("expired"), 31);
}

void SettingsHubTest::hubEntriesAndAbout()
{
    Window w;
    (void)w.nav()->push(new SettingsScreen);
    auto *hub = w.page<SettingsScreen>();
    // The expected text comes from the store's own formatter, so the test checks which amount is
    // shown without fixing the currency format.
    QCOMPARE(hub->feeTile()->findChild<QLabel *>("settingsEnrollmentFeeSubtitle")->text(),
        AppStore::instance().formatCurrency(500));
    w.shot(QStringLiteral("settings-hub"));
    hub->findChild<ui::ListTile *>("settingsAbout")->clicked();
    QTRY_VERIFY(w.page<AboutScreen>());
    auto *about = w.page<AboutScreen>();
    // Shown at once with the fallback; the platform's answer replaces it.
    about->setVersion(QStringLiteral("2.0.0"), QStringLiteral("7"));
    QCOMPARE(about->versionText(), QStringLiteral("2.0.0 (7)"));
    w.shot(QStringLiteral("about"));
    // About has to be closed first, so that the Plans entry is used with the hub on top again.
    QVERIFY(w.nav()->pop());
    hub->findChild<ui::ListTile *>("settingsPlans")->clicked();
    QTRY_COMPARE(w.nav()->routeNames().last(), QStringLiteral("/plans"));
}

void SettingsHubTest::reportButtonStaysWhileReportsAreTicked()
{
    QTemporaryDir folder;
    Window w;
    (void)w.nav()->push(new SettingsReportsScreen(nullptr, folder.path()));
    auto *button = w.frame->findChild<QWidget *>(QStringLiteral("downloadReports"));
    QVERIFY(button);
    // Pending events are handled first, so a layout change caused by a click has taken effect
    // before measuring. The position is mapped to the frame, so a shift of any parent widget
    // counts as well as one of the button itself.
    const auto place = [&w, button] {
        QApplication::processEvents();
        return QRect(button->mapTo(w.frame.get(), QPoint(0, 0)), button->size());
    };
    const QRect start = place();
    // Members on: its filter block shows in the room kept for it; collections off, and on.
    for (const char *chip :
        { "reportChoice_members", "reportChoice_collections", "reportChoice_collections" }) {
        // Looked up by name on each pass. The collections chip is in the list twice, so it ends as
        // it began, while the members chip is clicked once and stays on for the check after the
        // loop.
        auto *c = w.frame->findChild<QAbstractButton *>(QLatin1String(chip));
        QVERIFY(c);
        c->click();
        QCOMPARE(place(), start);
    }
    QVERIFY(w.frame->findChild<QWidget *>(QStringLiteral("membersFilterBlock"))->isVisible());
}

void SettingsHubTest::feeDialogRefusesEmptyAmount()
{
    Window w;
    (void)w.nav()->push(new SettingsScreen);
    auto *hub = w.page<SettingsScreen>();
    (void)hub->_showEnrollmentFeeDialog();
    // The dialog may appear only after the event loop has run, so the field is waited for before
    // it is used.
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
    auto *field = w.frame->findChild<ui::TextField *>("enrollmentFeeField");
    QCOMPARE(field->text(), QStringLiteral("500"));
    QCOMPARE(field->label(), QStringLiteral("Amount (INR)"));
    w.shot(QStringLiteral("enrollment-fee-dialog"));
    field->clear();
    // Typed as key presses into the inner line edit, so whatever filters or checks keyboard input
    // takes part. The text is both negative and not a number; the notice expected is the one about
    // the sign.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("-5a"));
    QCOMPARE(field->text(), QStringLiteral("-5a")); // kept as typed, with a word why
    QCOMPARE(field->noticeText(), QStringLiteral("Cannot be negative"));
    field->setText(QString());
    w.frame->findChild<QAbstractButton *>("feeSaveButton")->click();
    QCOMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Please enter a valid amount"));
    // The refused save must leave the dialog open, so the amount can still be corrected.
    QVERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
}

void SettingsHubTest::failedFeeSaveIsReported()
{
    AppStore &store = AppStore::instance();
    const QString gym = store.activeGymId;
    // A failed check returns from the function early, and the guard restores the shared store then
    // too. It is declared before the window, so it runs after the window has been destroyed.
    const auto restore = qScopeGuard([&store, gym] {
        store.activeGymId = gym;
        store.enrollmentFee = 500;
    });
    // A gym this owner does not own: the database refuses the settings row.
    store.activeGymId = newGymId();
    Window w;
    (void)w.nav()->push(new SettingsScreen);
    auto *hub = w.page<SettingsScreen>();
    (void)hub->_showEnrollmentFeeDialog();
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
    w.frame->findChild<ui::TextField *>("enrollmentFeeField")->setText(QStringLiteral("750"));
    w.frame->findChild<QAbstractButton *>("feeSaveButton")->click();
    // The refusal comes back from the backend, hence the long wait. Only the start of the message
    // is compared, because the rest depends on the error.
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith(QStringLiteral("Failed to save enrollment fee: ")),
        15000);
    // The dialog stays open with the amount; the entry shows what the store holds.
    QVERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
    QCOMPARE(w.frame->findChild<ui::TextField *>("enrollmentFeeField")->text(), QStringLiteral("750"));
    // The change that was not saved does not stay: the fee and its entry are the old ones.
    QCOMPARE(store.enrollmentFee, qint64(500));
    // The entry must agree with the store again: 500, not the 750 still standing in the dialog.
    QCOMPARE(hub->feeTile()->findChild<QLabel *>("settingsEnrollmentFeeSubtitle")->text(),
        store.formatCurrency(500));
    w.shot(QStringLiteral("enrollment-fee-failed"));
}

void SettingsHubTest::youTabForOwnerAndReception()
{
    AdminStore &admin = AdminStore::instance();
    // The role is set before each screen is built, and each role gets a new window, so nothing
    // from the owner's pass is left for the reception pass.
    for (bool owner : { true, false }) {
        admin.isAdmin = owner;
        Window w;
        (void)w.nav()->push(new YouScreen);
        QTRY_VERIFY(w.frame->findChild<QWidget *>("youSettingsCard"));
        // A missing tile gives a null pointer, which becomes false, so one comparison demands the
        // tile for the owner and its absence for reception.
        QCOMPARE(bool(w.frame->findChild<ui::ListTile *>("accountSettingsTile")), owner);
        QVERIFY(w.frame->findChild<ui::ListTile *>("receiptSettingsTile"));
        QCOMPARE(w.frame->findChild<QLabel *>("totalMembersRowCount")->text(), QStringLiteral("128"));
        QCOMPARE(w.frame->findChild<QLabel *>("taxLabelRowValue")->text(), QStringLiteral("GST"));
        if (owner)
            w.shot(QStringLiteral("you-tab"));
        // "Cancel" in "Log out?" leaves everything as it was.
        ui::TestAnswers::push(ui::ModalKind::Confirm, false);
        w.frame->findChild<ui::ListTile *>("logoutTile")->clicked();
        // A fixed wait, because nothing is expected to happen: a retrying check would pass at
        // once, before a wrong logout had time to change the page.
        QTest::qWait(50);
        QCOMPARE(w.nav()->depth(), 1);
        // A tap on "Expired Members" opens the full member list.
        w.frame->findChild<ui::ListTile *>("expiredMembersRow")->clicked();
        QTRY_COMPARE(w.nav()->routeNames().last(), QStringLiteral("/members"));
    }
    // The loop ends with the reception role, while the account tests that follow need the owner.
    admin.isAdmin = true;
}

void SettingsHubTest::accountSettingsShowsWorkspace()
{
    Window w;
    (void)w.nav()->pushNamed(routes::accountSettings);
    auto *page = w.page<AccountSettingsScreen>();
    QVERIFY(page);
    // The values are compared only after loading has ended, since the fields may not be filled
    // before that.
    QTRY_VERIFY(!page->isLoading());
    QCOMPARE(page->findChild<QLabel *>("gymIdRowValue")->text(), AdminStore::instance().activeGymId());
    QCOMPARE(page->findChild<QLabel *>("activeGymValue")->text(), QStringLiteral("Not Configured"));
    // The name before any edit. ownerNameIsSavedTrimmed later saves another name to the same
    // account, so this test has to come first.
    QCOMPARE(page->nameField()->text(), QStringLiteral("Owner Olsen"));
    w.shot(QStringLiteral("account-settings"));
    // Three spaces are not an empty text but trim to nothing, so the save button must be disabled.
    page->nameField()->setText(QStringLiteral("   "));
    QVERIFY(!page->findChild<QAbstractButton *>("saveProfileButton")->isEnabled());
}

void SettingsHubTest::ownerNameIsSavedTrimmed()
{
    Window w;
    (void)w.nav()->pushNamed(routes::accountSettings);
    auto *page = w.page<AccountSettingsScreen>();
    QTRY_VERIFY(!page->isLoading());
    page->nameField()->setText(QStringLiteral("  Olga Owner  "));
    QVERIFY(page->findChild<QAbstractButton *>("saveProfileButton")->isEnabled());
    page->findChild<QAbstractButton *>("saveProfileButton")->click();
    // Waits for either outcome, so that an error ends the wait at once instead of using up the 15
    // seconds. The next check then tells the two apart.
    QTRY_VERIFY_WITH_TIMEOUT(
        ui::TestAnswers::asked(ui::ModalKind::Status).contains(QStringLiteral("profileUpdatedDialog"))
            || ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("accountErrorDialog")),
        15000);
    QVERIFY2(ui::TestAnswers::asked(ui::ModalKind::Dialog).isEmpty(), "the save reported an error");
    QTRY_VERIFY(!page->isSaving());
    const QString uid = client().auth().currentUser()->id;
    // Reads the row back from the database, so the check does not rest on what the page or the
    // store believes was saved.
    const Row user
        = AwaitTask::run(client().from("users").select().eq("id", uid).maybeSingle().execute()).row();
    QCOMPARE(user.value("name").toString(), QStringLiteral("Olga Owner"));
    QCOMPARE(AdminStore::instance().profile->value("name").toString(), QStringLiteral("Olga Owner"));
    // The field keeps what was typed.
    QCOMPARE(page->nameField()->text(), QStringLiteral("  Olga Owner  "));
    ui::TestAnswers::clear();
}

// Offline, the save says "No Internet" and writes nothing.
void SettingsHubTest::savingOfflineSaysNoInternet()
{
    const QString uid = client().auth().currentUser()->id;
    // Asks the backend directly for the stored name. It is called again while the relay is cut;
    // that works because the relay carries the network probe, not these queries.
    const auto storedName = [uid] {
        return AwaitTask::run(client().from("users").select().eq("id", uid).maybeSingle().execute())
            .row()
            .value("name")
            .toString();
    };
    const QString before = storedName();
    Window w;
    (void)w.nav()->pushNamed(routes::accountSettings);
    auto *page = w.page<AccountSettingsScreen>();
    QTRY_VERIFY(!page->isLoading());
    page->nameField()->setText(QStringLiteral("Nobody Hears"));
    // Cut only after the page has loaded, so the save is the step that meets the missing network.
    m_probeRelay->cut();
    const auto restore = qScopeGuard([this] { m_probeRelay->restore(); });
    auto *save = page->findChild<QAbstractButton *>("saveProfileButton");
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(
        ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("accountErrorDialog")), 20000);
    QStringList texts;
    // Hidden labels are skipped, so a text counts only if the user could see it. If the check
    // fails, the visible texts are printed, joined by a bar.
    for (QLabel *label : w.frame->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    QVERIFY2(texts.contains(QStringLiteral("No Internet")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Please connect to the internet and try again.")));
    w.shot(QStringLiteral("account-no-internet"));
    QVERIFY(!page->isSaving());
    QCOMPARE(storedName(), before);
    QVERIFY(AdminStore::instance().profile->value("name").toString() != QStringLiteral("Nobody Hears"));
    w.overlays()->closeAllModals();
    ui::TestAnswers::clear();
}

void SettingsHubTest::accountPageClosesForStaff()
{
    AdminStore &admin = AdminStore::instance();
    admin.isAdmin = false;
    // The sign-in page goes underneath first, so a page remains when the account page closes
    // itself for a non-owner. Two routes are pushed and one must be left.
    Window w;
    (void)w.nav()->pushNamed(routes::phoneAuth);
    (void)w.nav()->pushNamed(routes::accountSettings);
    QTRY_COMPARE(w.nav()->routeNames(), QStringList { routes::phoneAuth });
    admin.isAdmin = true;
}

// The report is made and written away from the window from the rows as they were at the
// press: what the store changes meanwhile is not in the file. A gym with nothing to report
// fails with the report's own message.
void SettingsHubTest::reportHoldsTheRowsOfThePress()
{
    QTemporaryDir folder;
    // A separate store keeps these rows out of the shared one. It is declared before the window,
    // so it outlives the screen that was given its address.
    AppStore store(nullptr);
    store.members = { Row { { "id", "1" }, { "name", "Ravi Kumar" }, { "phone", "9000000001" } } };
    store.payments = { Row { { "id", "a" }, { "invoiceNo", qint64(7) }, { "memberId", "1" },
        { "memberName", "Ravi Kumar" }, { "total", qint64(1180) }, { "paid", qint64(1180) },
        { "date", "2025-03-10T10:00:00.000" } } };
    Window w;
    auto *screen = new SettingsReportsScreen(&store, folder.path());
    (void)w.nav()->push(screen);
    w.frame->findChild<QAbstractButton *>("reportChoice_members")->click();
    w.frame->findChild<QAbstractButton *>("downloadReports")->click();
    // Still busy right after the press, which proves that the changes below happen before the
    // export has been reported as finished.
    QVERIFY(screen->isBusy());
    store.payments[0].insert(QStringLiteral("memberName"), QStringLiteral("Changed Later"));
    store.members.append(Row { { "id", "2" }, { "name", "Added Later" } });
    QTRY_VERIFY_WITH_TIMEOUT(!screen->lastFile().isEmpty(), 20000);
    QVERIFY(!screen->isBusy());
    QFile file(screen->lastFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Payments come first, then members; only the members chip was clicked, so collections are on
    // from the start. Invoice 7 is padded to 000007, and the due is 1180 - 1180 = 0. Fields the
    // rows lack stay empty, except VIP, which becomes No. Neither "Changed Later" nor the second
    // member may appear.
    QCOMPARE(QString::fromUtf8(file.readAll()),
        QStringLiteral("Invoice,Member ID,Name,Plan,Total,Paid,Due,Payment Mode,Last Payment,Batch\n"
                       "000007,1,Ravi Kumar,,1180,1180,0,,2025-03-10T10:00:00.000,\n"
                       "ID,Name,Phone,Plan,Start,End,VIP,Batch\n"
                       "1,Ravi Kumar,9000000001,,,,No,\n"));

    AppStore empty(nullptr);
    Window other;
    auto *nothing = new SettingsReportsScreen(&empty, folder.path());
    (void)other.nav()->push(nothing);
    other.frame->findChild<QAbstractButton *>("downloadReports")->click();
    QTRY_COMPARE_WITH_TIMEOUT(other.overlays()->currentSnackBarText(),
        QStringLiteral("Export failed: No matching records found."), 20000);
    QVERIFY(!nothing->isBusy());
    // A failed export must leave no file name behind, since a filled one is what marks success
    // above.
    QVERIFY(nothing->lastFile().isEmpty());
}

// The export's confirmation keeps its words and adds the whole path of the file it wrote.
void SettingsHubTest::reportExportSaysWhereTheFileIs()
{
    AppStore &store = AppStore::instance();
    store.payments = { Row(QVariantMap { { "id", "1" }, { "invoiceNo", qint64(1) }, { "memberId", "1" },
        { "plan", "Monthly" }, { "total", qint64(1000) }, { "paid", qint64(400) } }) };
    QTemporaryDir dir;
    Window w;
    // With no store passed, the screen reports on the shared one, where the payment was just
    // placed. The "Gym Reports" folder does not exist yet inside the temporary one, so the export
    // has to create it.
    auto *screen = new SettingsReportsScreen(nullptr, dir.filePath(QStringLiteral("Gym Reports")));
    (void)w.nav()->push(screen);
    screen->findChild<QAbstractButton *>(QStringLiteral("downloadReports"))->click();
    QLabel *path = nullptr;
    // The assignment is part of the condition: it is repeated until the label exists, and the
    // pointer found is used below.
    QTRY_VERIFY_WITH_TIMEOUT(path = w.frame->findChild<QLabel *>(QStringLiteral("reportSavedPath")), 10000);
    QVERIFY(QFileInfo::exists(screen->lastFile()));
    QCOMPARE(w.frame->findChild<QLabel *>(QStringLiteral("reportSavedText"))->text(),
        QStringLiteral("✅ Reports saved to:\nDownload/Gym Reports"));
    // The label may hold zero-width spaces (U+200B), which let a long path wrap without showing.
    // They are taken out of a copy of the text before it is compared with the real path.
    QCOMPARE(path->text().remove(QChar(0x200B)), QDir::toNativeSeparators(screen->lastFile()));
    w.shot(QStringLiteral("reports-saved-path"));
    store.payments.clear();
}

void SettingsHubTest::formatDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << ""
                          << "Unknown";
    QTest::newRow("bad") << "yesterday"
                         << "Invalid Date";
    // The page shows local time, so the expected day is converted too instead of being written
    // out. At UTC the result is 05 Mar 2024, but at UTC+14 it is already 06 Mar 2024. The English
    // locale keeps the month name independent of the machine.
    QTest::newRow("date") << "2024-03-05T10:00:00Z"
                          << QLocale(QLocale::English)
                                 .toString(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC).toLocalTime(),
                                     "dd MMM yyyy");
}

// Runs once for each row of formatDate_data and calls the formatter directly, without a window or
// the page.
void SettingsHubTest::formatDate()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(AccountSettingsScreen::_formatDate(text), shown);
}

// Provides main() with an application object for widgets. The include after it is needed because a
// class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(SettingsHubTest)
#include "tst_settings_hub.moc"
