// The access screens driven offscreen on a gym of the local backend: the card holders'
// list and the assign dialog (typed numbers, the progress texts that are never saved, the
// PC reader without any reader service), the gateway list with its approval, rename and removal
// (and their failures with the backend stopped), and a member's attendance log with its day
// filter. (The PC reader with a virtual card: platform tests.)
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/TextField.h"
#include "ui/screens/access/AccessMemberList.h"
#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/access/DeviceManagementScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>

using namespace screens_test;

namespace {

// Looks through the whole tree under root, not just its direct children. A missing label gives a
// null QString, which compares equal to an empty one, so callers compare against non-empty text to
// prove that the label is there.
QString labelText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QString();
}

// Searched for again at each use, because the field goes away with the assign dialog. Null
// therefore means that the dialog is not open, and the tests use this to wait for it to open and
// to close. The search starts at the window's frame, not at the screen.
ui::TextField *uidField(Window &w)
{
    return w.frame->findChild<ui::TextField *>(QStringLiteral("nfcUidField"));
}

// Gateway ids of this run only (ids are unique across all gyms of a backend): the tag, then a
// number no other run of the tests against the same backend takes.
QString deviceId(const QString &tag)
{
    // Drawn once per process, so the same tag gives the same id at each call. The tests insert a
    // gateway under deviceId("0B") and later name it again by the same call. bounded() excludes
    // its limit, so the number fits the three bytes written below.
    static const quint32 run = QRandomGenerator::global()->bounded(0x1000000u);
    // With run 0x0A1B2C and the tag "1A" this gives 02:1A:0A:1B:2C:00. arg() writes hex digits in
    // lower case, hence the toUpper() at the end.
    return QStringLiteral("02:%1:%2:%3:%4:00")
        .arg(tag)
        .arg(run >> 16, 2, 16, QLatin1Char('0'))
        .arg((run >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(run & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Reads the holder from the backend at each call, past whatever the screen holds, so a test can
// tell a saved number from one that is merely shown.
Row cardHolder(const QString &gymId, const QString &memberId)
{
    return AwaitTask::run(client()
                              .from("gym_members")
                              .select()
                              .eq("gym_id", gymId)
                              .eq("member_id", memberId)
                              .single()
                              .execute())
        .row();
}

} // namespace

// Qt Test runs the slots in the order declared here, and they share one gym whose rows stay from
// test to test, so the order matters. The first list test needs three members and no card. The
// long list then adds a thousand members, and the scan without an approved gateway must come
// before the tests that insert one.
class AccessScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void listSearchesAndCounts();
    void typedNumberIsSavedTrimmedAndUpperCased();
    void longListKeepsCardsCurrent();
    void pcReaderWithoutReaderService();
    void gatewayScanWithoutApprovedGateway();
    void gatewayScanGoesToAnOnlineGateway_data();
    void gatewayScanGoesToAnOnlineGateway();
    void gatewaysApprovedRenamedRemoved();
    void gatewayFailuresAreReported();
    void attendanceLogFiltersByDay();
    void attendanceEmptyStateShowsItsWholeTexts_data();
    void attendanceEmptyStateShowsItsWholeTexts();

private:
    // Opens the card holders' screen in w and waits until its rows are read. Null means that the
    // screen did not open or was still loading after 10 seconds, so callers check the result
    // before using it.
    MachineMembersScreen *openMembers(Window &w, std::optional<QString> search = std::nullopt);
    // Set once in initTestCase. The screens, queries and clean-up requests below use it to stay
    // within this run's gym.
    QString m_gym;
};

// A failed check here makes Qt Test skip the test functions, so they can count on the backend, the
// signed-in owner and the three members.
void AccessScreensTest::initTestCase()
{
    // No PC/SC daemon for this process: its client looks for one at a path nobody serves.
    qputenv("PCSCLITE_CSOCK_NAME", QDir::temp().filePath(QStringLiteral("karvello-no-pcscd.comm")).toUtf8());
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("access")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // Ninety days ahead (90 * 86400 = 7776000 seconds), so no membership runs out while the tests
    // are going.
    const qint64 future = QDateTime::currentSecsSinceEpoch() + 90 * 86400;
    // Each of the three ids contains "12", so a search for it finds them all and shows how the
    // matches are ranked. By name they would come as 312, 120, 12, the reverse of the order the
    // search test expects.
    const QList<QPair<QString, QString>> members { { "312", "Adrian Dean" }, { "120", "Bala Iyer" },
        { "12", "Susan Moran" } };
    for (const auto &[id, name] : members) {
        QVariantMap row;
        row.insert("gymId", m_gym);
        row.insert("id", id);
        row.insert("name", name);
        // Ten digits starting with 90, random so that runs against the same backend are unlikely
        // to meet on a phone number.
        row.insert("phone", QString::number(9000000000LL + QRandomGenerator::global()->bounded(99999999)));
        row.insert("plan", "Gold");
        row.insert("endDate",
            QDateTime::fromSecsSinceEpoch(future).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
        AwaitTask::run(client().from("members").insert(row).execute());
    }
}

// Runs before each test function and each data row. Dialog answers that a failed test queued but
// never used would otherwise be taken by the next test's dialogs.
void AccessScreensTest::init()
{
    ui::TestAnswers::clear();
}

MachineMembersScreen *AccessScreensTest::openMembers(Window &w, std::optional<QString> search)
{
    (void)w.nav()->push(new MachineMembersScreen(m_gym, search));
    auto *screen = w.page<MachineMembersScreen>();
    // isLoading() goes false whether or not rows were found, so the tests check the rows
    // themselves.
    if (!screen || !QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        return nullptr;
    return screen;
}

// A search given on opening applies to the first list shown, and one typed later takes effect at
// once: the checks after setText() do not wait.
void AccessScreensTest::listSearchesAndCounts()
{
    Window w;
    MachineMembersScreen *screen = openMembers(w, QStringLiteral("12"));
    QVERIFY(screen);
    QStringList order;
    for (const Row &row : screen->shownRows())
        order << row.value("member_id").toString();
    // The exact id comes first, then the one that starts with "12", then the one that has it
    // further in.
    QCOMPARE(order, (QStringList { "12", "120", "312" }));
    QCOMPARE(labelText(screen, "accessCountLine"), QStringLiteral("3 members  •  0 enrolled"));
    w.shot(QStringLiteral("access-members-search"));
    auto *search = screen->findChild<ui::TextField *>(QStringLiteral("accessSearchField"));
    search->setText(QStringLiteral("nobody"));
    QVERIFY(screen->findChild<QWidget *>(QStringLiteral("accessEmptyView")));
    // The count line is about the whole gym, not the matches: with nobody found it still says
    // three members.
    QCOMPARE(labelText(screen, "accessCountLine"), QStringLiteral("3 members  •  0 enrolled"));
}

void AccessScreensTest::typedNumberIsSavedTrimmedAndUpperCased()
{
    Window w;
    MachineMembersScreen *screen = openMembers(w);
    QVERIFY(screen);
    // A copy of the row, taken before the save makes the screen read its list again.
    const Row row = screen->allRows().first();
    const QString memberId = row.value("member_id").toString();
    (void)screen->_showAssignCardDialog(row);
    QTRY_VERIFY(uidField(w));
    auto *save = w.frame->findChild<QAbstractButton *>(QStringLiteral("assignSaveButton"));
    // Progress texts and an empty field are never saved.
    for (const QString &text : { QStringLiteral("Tap card on machine..."), QStringLiteral("  ") }) {
        // Setting the text and clicking is what a user's typing would lead to. The short wait
        // gives a wrongly started save time to reach the backend; after it the dialog must still
        // be open and the stored number still null.
        uidField(w)->setText(text);
        save->click();
        QTest::qWait(200);
        QVERIFY(uidField(w));
        QVERIFY(cardHolder(m_gym, memberId).value("nfc_uid").isNull());
    }
    // Outer spaces go and letters become capitals: "  ab:12:cd " is stored as "AB:12:CD". The
    // backend's row is checked first, then the closed dialog, the message and the new count.
    uidField(w)->setText(QStringLiteral("  ab:12:cd "));
    save->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        cardHolder(m_gym, memberId).value("nfc_uid").toString(), QStringLiteral("AB:12:CD"), 10000);
    QTRY_VERIFY(!uidField(w));
    QTRY_COMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral("Card Assigned! Changes will sync to machine automatically."));
    // The line moves from 0 to 1 enrolled without a press on refresh, so the screen must take up
    // the saved card by itself.
    QTRY_COMPARE_WITH_TIMEOUT(
        labelText(screen, "accessCountLine"), QStringLiteral("3 members  •  1 enrolled"), 10000);
    w.shot(QStringLiteral("access-members-enrolled"));
}

void AccessScreensTest::longListKeepsCardsCurrent()
{
    // A thousand more card holders after the first three: more than the backend gives in one
    // read, and a list that scrolls and reuses its cards. Card holders need no phone (a phone
    // makes the member a sign-in account), and they go in by the hundred, so no insert comes
    // near the backend's statement time-out on a busy machine.
    for (int first = 1; first <= 1000; first += 100) {
        // Ten inserts, with first = 1, 101, ... 901, give the ids 9001 to 10000, clear of the
        // three ids already there.
        QVariantList added;
        for (int i = first; i < first + 100; ++i) {
            // Padding to four digits makes the names sort in the order of their numbers, from "Zoe
            // 0001" to "Zoe 1000", all after the first three names.
            added << QVariantMap { { "gymId", m_gym }, { "id", QString::number(9000 + i) },
                { "name", QStringLiteral("Zoe %1").arg(i, 4, 10, QLatin1Char('0')) }, { "plan", "Gold" } };
        }
        AwaitTask::run(client().from("members").insert(added).execute());
    }
    Window w;
    MachineMembersScreen *screen = openMembers(w);
    QVERIFY(screen);
    // Three members from initTestCase and the thousand added here. A screen that stopped after one
    // read would come out short.
    QCOMPARE(screen->allRows().size(), 1003);
    // The enrolled count is left open because it depends on whether the typed number test ran and
    // saved its card.
    QVERIFY(labelText(screen, "accessCountLine").startsWith(QStringLiteral("1003 members  •  ")));
    AccessMemberList *list = screen->listView();
    QScrollBar *bar = list->verticalScrollBar();
    // The scrolling checks below mean nothing unless the list is longer than its view.
    QVERIFY(bar->maximum() > 0);
    // Finds the card that shows a member now, or null if he is out of view. Cards are reused for
    // other members while scrolling, so a card must be looked up again after each scroll or
    // refresh and not kept.
    const auto cardOf = [list](const QString &memberId) -> AccessMemberCard * {
        for (AccessMemberCard *card : list->cardsInView()) {
            if (card->row().value("member_id").toString() == memberId)
                return card;
        }
        return nullptr;
    };
    QVERIFY(cardOf(QStringLiteral("120")));

    // Bala Iyer's card number changes while his card is out of view; after the refresh it
    // shows when he is scrolled back to.
    bar->setValue(bar->maximum());
    // Bala must really have left the view; otherwise the test would not cover a card filled again
    // from changed rows.
    QVERIFY(!cardOf(QStringLiteral("120")));
    // Written straight to the table, so the screen can learn of the new number only by reading its
    // rows again.
    AwaitTask::run(client()
                       .from("gym_members")
                       .update(QVariantMap { { "nfc_uid", "0AF1" } })
                       .eq("gym_id", m_gym)
                       .eq("member_id", "120")
                       .execute());
    screen->findChild<QToolButton *>(QStringLiteral("refreshMembersButton"))->click();
    // This check passes at once if nothing is loading, so it relies on the click having set
    // isLoading() before it returns.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    // The card is looked up right after the scroll with no wait, so the list has to fill its cards
    // within setValue().
    bar->setValue(0);
    AccessMemberCard *bala = cardOf(QStringLiteral("120"));
    QVERIFY(bala);
    QCOMPARE(bala->findChild<QLabel *>(QStringLiteral("accessCardBadge"))->text(), QStringLiteral("✓ 0AF1"));
    // The button's hint must change with the badge: both depend on whether the holder has a
    // number.
    QCOMPARE(bala->findChild<QToolButton *>(QStringLiteral("accessAssignButton"))->toolTip(),
        QStringLiteral("Update NFC Card"));

    // A holder far down the list is found by the search, and the list shows it from the top.
    bar->setValue(bar->maximum() / 2);
    // Typed in lower case against the name "Zoe 1000", so the search must ignore case. The list
    // stands halfway down at this point, and a kept scroll position would hide the single match.
    screen->findChild<ui::TextField *>(QStringLiteral("accessSearchField"))
        ->setText(QStringLiteral("zoe 1000"));
    QCOMPARE(screen->shownRows().size(), 1);
    QCOMPARE(bar->value(), 0);
    const QList<AccessMemberCard *> cards = list->cardsInView();
    QVERIFY(!cards.isEmpty());
    QCOMPARE(cards.first()->findChild<QLabel *>(QStringLiteral("accessMemberName"))->text(),
        QStringLiteral("Zoe 1000"));
    w.shot(QStringLiteral("access-members-long-search"));
}

// Relies on the PCSCLITE_CSOCK_NAME path set in initTestCase, which keeps a reader service on the
// test machine out of the result.
void AccessScreensTest::pcReaderWithoutReaderService()
{
    Window w;
    MachineMembersScreen *screen = openMembers(w);
    QVERIFY(screen);
    (void)screen->_showAssignCardDialog(screen->allRows().last());
    QTRY_VERIFY(uidField(w));
    auto *mobile = w.frame->findChild<QAbstractButton *>(QStringLiteral("scanMobileButton"));

    // No reader service: the scan says so and leaves the field empty.
    uidField(w)->setText(QStringLiteral("OLD"));
    mobile->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("Mobile Scan Failed: NFC is not available on this device."), 10000);
    // "OLD" is gone although the scan failed: starting a scan empties the field, so an earlier
    // number cannot pass for a scanned one.
    QCOMPARE(uidField(w)->text(), QString());
    w.shot(QStringLiteral("access-assign-mobile-unavailable"));
}

// Needs a gym without approved gateways and without commands, which holds as long as it runs
// before the gateway tests.
void AccessScreensTest::gatewayScanWithoutApprovedGateway()
{
    Window w;
    MachineMembersScreen *screen = openMembers(w);
    QVERIFY(screen);
    (void)screen->_showAssignCardDialog(screen->allRows().first());
    QTRY_VERIFY(uidField(w));
    uidField(w)->setText(QStringLiteral("KEEP"));
    w.frame->findChild<QAbstractButton *>(QStringLiteral("scanMachineButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("No approved machine found. Pair a machine in Hardware Settings first."), 10000);
    // As with the PC reader, the typed text is dropped even though no scan could start.
    QCOMPARE(uidField(w)->text(), QString());
    // The refusal must come before a command is written. A row left here would be a scan request
    // that no gateway was chosen for.
    const RowList commands
        = AwaitTask::run(client().from("device_commands").select().eq("gym_id", m_gym).execute()).rows();
    QVERIFY(commands.isEmpty());
    w.shot(QStringLiteral("access-assign-no-machine"));
}

// With nobody online the first gateway is chosen, so "1B" can come out only if the second counts
// as online. The row with 7 minutes thus proves that a gateway seen 7 minutes ago is still taken
// as online.
void AccessScreensTest::gatewayScanGoesToAnOnlineGateway_data()
{
    QTest::addColumn<int>("firstSeenMinutesAgo"); // -1: never seen
    QTest::addColumn<int>("secondSeenMinutesAgo");
    QTest::addColumn<QString>("chosen"); // the tag of the gateway chosen
    QTest::newRow("first offline, second online") << 60 << 0 << "1B";
    QTest::newRow("first never seen, second online") << -1 << 7 << "1B";
    QTest::newRow("both online: the first") << 0 << 0 << "1A";
    QTest::newRow("none online: the first") << 8 << -1 << "1A";
}

// With an approved gateway off the network listed first, a card scan goes to the one that
// is online; with none online, to the first.
void AccessScreensTest::gatewayScanGoesToAnOnlineGateway()
{
    QFETCH(int, firstSeenMinutesAgo);
    QFETCH(int, secondSeenMinutesAgo);
    QFETCH(QString, chosen);
    TestHttp http(*info());
    // Turns minutes into a UTC time in the past: 7 gives now minus 420 seconds. A negative value
    // stands for a gateway never seen, and the loop below then leaves last_seen out of the row.
    const auto seen = [](int minutesAgo) {
        return minutesAgo < 0
            ? QVariant()
            : QVariant(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString(Qt::ISODate));
    };
    QVariantList rows;
    // 1A comes before 1B both in the insert and by id, which makes it the first gateway that the
    // data rows speak of.
    for (const auto &[id, minutes] : { std::pair(deviceId(QStringLiteral("1A")), firstSeenMinutesAgo),
             std::pair(deviceId(QStringLiteral("1B")), secondSeenMinutesAgo) }) {
        QVariantMap row { { "device_id", id }, { "gymId", m_gym }, { "status", "approved" } };
        if (minutes >= 0)
            row.insert("last_seen", seen(minutes));
        rows << row;
    }
    const HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());
    // Runs on a failed check's early return as well. Without it the next data row would meet these
    // gateways again and find an old command where it expects exactly one. It uses http by
    // reference, so http has to be declared before it.
    const auto cleanUp = qScopeGuard([&] {
        http.json("DELETE", "/rest/v1/quembra_devices?gymId=eq." + m_gym, {}, http.serviceRole());
        http.json("DELETE", "/rest/v1/device_commands?gym_id=eq." + m_gym, {}, http.serviceRole());
    });

    Window w;
    MachineMembersScreen *screen = openMembers(w);
    QVERIFY(screen);
    // The scan has to be still waiting when the test, playing the gateway, writes its answer
    // further down.
    screen->setGatewayScanWait(std::chrono::milliseconds(10000));
    (void)screen->_showAssignCardDialog(screen->allRows().first());
    QTRY_VERIFY(uidField(w));
    w.frame->findChild<QAbstractButton *>(QStringLiteral("scanMachineButton"))->click();
    RowList commands;
    // Queries the table anew at each try and keeps the last result in commands, which the checks
    // below and the answer's id then use.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(commands
            = AwaitTask::run(client().from("device_commands").select().eq("gym_id", m_gym).execute()).rows())
             .isEmpty(),
        10000);
    QCOMPARE(commands.size(), 1);
    // The command names the gateway it is meant for, so its device_id shows which one the screen
    // chose.
    QCOMPARE(commands.first().value("device_id").toString(), deviceId(chosen));
    // The chosen gateway answers.
    const HttpResult answered
        = http.json("PATCH", "/rest/v1/device_commands?id=eq." + commands.first().value("id").toString(),
            QVariantMap {
                { "status", "completed" }, { "result", QVariantMap { { "scanned_uid", "04C0FFEE" } } } },
            http.serviceRole());
    QVERIFY2(answered.status >= 200 && answered.status < 300, answered.body.constData());
    // The screen picks the number out of the completed command's result and puts it in the field.
    // Save is not pressed here, so the dialog is still open and is closed by hand.
    QTRY_COMPARE_WITH_TIMEOUT(uidField(w)->text(), QStringLiteral("04C0FFEE"), 10000);
    w.overlays()->closeAllModals();
}

// Follows three gateways, 0A pending, 0B approved and 0C retired, through approval, renaming and
// removal. The steps build on each other: the counts after removal include the gateway approved
// earlier.
void AccessScreensTest::gatewaysApprovedRenamedRemoved()
{
    TestHttp http(*info());
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // An hour back, so 0B is approved but counts as offline.
    const QString old = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs);
    const QVariantList rows {
        QVariantMap { { "device_id", deviceId("0A") }, { "gymId", m_gym }, { "status", "pending" },
            { "ip_address", "127.0.0.1:9" }, { "last_seen", now } },
        QVariantMap { { "device_id", deviceId("0B") }, { "gymId", m_gym }, { "status", "approved" },
            { "firmware_version", "2.3.1" }, { "last_seen", old } },
        QVariantMap { { "device_id", deviceId("0C") }, { "gymId", m_gym }, { "status", "retired" } },
    };
    const HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());

    Window w;
    (void)w.nav()->push(new DeviceManagementScreen(m_gym));
    auto *screen = w.page<DeviceManagementScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    // The retired gateway appears in neither list: three rows went in, one is pending and one
    // approved.
    QCOMPARE(screen->pendingRows().size(), 1);
    QCOMPARE(screen->approvedRows().size(), 1);
    QVERIFY(!screen->approvedRows().first().value("is_online").toBool());
    // 0B was inserted without an address, and the label falls back to "Unknown IP". The removal
    // below passes the same text.
    QCOMPARE(labelText(screen, "deviceAddress"), QStringLiteral("IP: Unknown IP"));
    QCOMPARE(labelText(screen, "deviceIdentity"), QStringLiteral("ID: %1  •  v2.3.1").arg(deviceId("0B")));
    w.shot(QStringLiteral("devices-pending-and-active"));

    screen->findChild<QAbstractButton *>(QStringLiteral("approveDeviceButton"))->click();
    // Approval moves 0A across: approved rows go from one to two and the pending list empties.
    QTRY_COMPARE_WITH_TIMEOUT(screen->approvedRows().size(), 2, 10000);
    QVERIFY(screen->pendingRows().isEmpty());
    QTRY_COMPARE(
        w.overlays()->currentSnackBarText(), QStringLiteral("Device Approved! It can now sync data."));

    // A gateway without a name: the dialog opens empty; saving "Gate Scanner" changes nothing.
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Gate Scanner"));
    // The answer is queued before the dialog opens, since the dialog takes it in place of a user's
    // input. Running the task to its end uses the answer up before the next is pushed.
    AwaitTask::run(
        screen->_showEditNameDialog(deviceId(QStringLiteral("0B")), QStringLiteral("Gate Scanner")));
    ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Main Entrance"));
    AwaitTask::run(
        screen->_showEditNameDialog(deviceId(QStringLiteral("0B")), QStringLiteral("Gate Scanner")));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(screen->approvedRows().cbegin(), screen->approvedRows().cend(),
            [](const Row &r) { return r.value("device_name").toString() == QLatin1String("Main Entrance"); }),
        10000);

    // Removing the gateway without an address deletes its row without any request.
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    // Answered with No: the task ends without a removal, and both gateways are still listed.
    AwaitTask::run(
        screen->_deleteDevice(deviceId(QStringLiteral("0B")), QVariant(QStringLiteral("Unknown IP"))));
    QCOMPARE(screen->approvedRows().size(), 2);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    // Clears earlier messages, so the text checked below can come only from this removal.
    w.overlays()->clearSnackBars();
    AwaitTask::run(
        screen->_deleteDevice(deviceId(QStringLiteral("0B")), QVariant(QStringLiteral("Unknown IP"))));
    QTRY_COMPARE_WITH_TIMEOUT(screen->approvedRows().size(), 1, 10000);
    QTRY_COMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Device removed successfully."));
    QCOMPARE(w.overlays()->currentSnackBarColor(), ui::snackBarColor(ui::SnackKind::Success));
    // Shows that the removal did ask first, through the dialog of this name.
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Confirm).contains(QStringLiteral("removeDeviceDialog")));
    w.shot(QStringLiteral("devices-after-changes"));
}

// With the backend stopped, approving, renaming and removing say so on red snack bars and
// the rows stay as they were; a list opened then says it could not be read instead of "No
// devices connected.".
void AccessScreensTest::gatewayFailuresAreReported()
{
    TestHttp http(*info());
    // Gateways an earlier test left in the gym go first: one pending and one approved here.
    http.json("DELETE", "/rest/v1/quembra_devices?gymId=eq." + m_gym, {}, http.serviceRole());
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QVariantList rows {
        QVariantMap { { "device_id", "02:00:00:00:00:1A" }, { "gymId", m_gym }, { "status", "pending" },
            { "last_seen", now } },
        QVariantMap { { "device_id", "02:00:00:00:00:1B" }, { "gymId", m_gym }, { "status", "approved" },
            { "device_name", "Front Door" }, { "last_seen", now } },
    };
    const HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());
    // Declared outside the block that stops the backend, so its request goes out after that block
    // has ended, also when a check inside fails.
    const auto removeRows = qScopeGuard([&http, this] {
        http.json("DELETE", "/rest/v1/quembra_devices?gymId=eq." + m_gym, {}, http.serviceRole());
    });
    // Sends a real mouse click to the middle of the widget, so it works for any QWidget, not just
    // a QAbstractButton. QVERIFY returns from the lambda alone: a missing button is recorded as a
    // failure, but the calling test goes on to its next line.
    const auto press = [](QWidget *button) {
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };

    Window w;
    (void)w.nav()->push(new DeviceManagementScreen(m_gym));
    auto *screen = w.page<DeviceManagementScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->pendingRows().size() == 1, 10000);
    {
        // The backend is away for as long as this object lives. The screen has read its rows
        // before, and the read after the block needs the backend again.
        StoppedBackend stopped;
        // The ending shared by the three messages below; each action puts its own words in front.
        const QString refused = QStringLiteral("Could not connect to the server (connection refused)");
        press(screen->findChild<QWidget *>(QStringLiteral("approveDeviceButton")));
        QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
            QStringLiteral("Failed to approve device: ") + refused, 10000);
        QCOMPARE(w.overlays()->currentSnackBarColor(), ui::snackBarColor(ui::SnackKind::Error));
        // Cleared after each action, so the next wait cannot be met by the message before it.
        w.overlays()->clearSnackBars();

        ui::TestAnswers::push(ui::ModalKind::Dialog, QStringLiteral("Main Entrance"));
        press(screen->findChild<QWidget *>(QStringLiteral("deviceNameButton")));
        QTRY_COMPARE_WITH_TIMEOUT(
            w.overlays()->currentSnackBarText(), QStringLiteral("Failed to update name: ") + refused, 10000);
        QCOMPARE(w.overlays()->currentSnackBarColor(), ui::snackBarColor(ui::SnackKind::Error));
        w.overlays()->clearSnackBars();

        ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Remove"
        press(screen->findChild<QWidget *>(QStringLiteral("removeDeviceButton")));
        QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
            QStringLiteral("Failed to remove device: ") + refused, 10000);
        QCOMPARE(w.overlays()->currentSnackBarColor(), ui::snackBarColor(ui::SnackKind::Error));
        w.overlays()->clearSnackBars();
        // The screen must not change its rows ahead of the backend's answer: after three refused
        // actions the lists and the name are as first read.
        QCOMPARE(screen->pendingRows().size(), 1);
        QCOMPARE(screen->approvedRows().size(), 1);
        QCOMPARE(
            screen->approvedRows().first().value("device_name").toString(), QStringLiteral("Front Door"));

        // Opened while the backend is away: the list says why it has no rows.
        Window later;
        (void)later.nav()->push(new DeviceManagementScreen(m_gym));
        auto *away = later.page<DeviceManagementScreen>();
        // Twice the usual limit, as this read has to fail before loading ends.
        QTRY_VERIFY_WITH_TIMEOUT(!away->isLoading(), 20000);
        QVERIFY(away->findChild<QWidget *>(QStringLiteral("devicesLoadFailure"))->isVisible());
        // An empty list and a failed read must not look alike: the failure view takes the place of
        // the view for no gateways.
        QVERIFY(!away->findChild<QWidget *>(QStringLiteral("noDevicesView")));
        later.shot(QStringLiteral("devices-backend-stopped"));
    }
    // Read with the backend running again, to show that the refused approval did not reach the
    // table later.
    const Row stored = AwaitTask::run(
        client().from("quembra_devices").select().eq("device_id", "02:00:00:00:00:1A").single().execute())
                           .row();
    QCOMPARE(stored.value("status").toString(), QStringLiteral("pending"));
}

void AccessScreensTest::attendanceLogFiltersByDay()
{
    TestHttp http(*info());
    // Two visits of member 12 on different days and one of member 120, which must not show. The
    // second row has no method and a status in lower case, to test how the screen fills in and
    // words them.
    const QVariantList rows {
        QVariantMap { { "gymId", m_gym }, { "memberId", "12" }, { "date", "2026-03-01T08:00:00" },
            { "status", "GRANTED" }, { "method", "NFC" } },
        QVariantMap { { "gymId", m_gym }, { "memberId", "12" }, { "date", "2026-03-02T07:30:00" },
            { "status", "present" } },
        QVariantMap { { "gymId", m_gym }, { "memberId", "120" }, { "date", "2026-03-02T09:00:00" },
            { "status", "IN" } },
    };
    const HttpResult inserted = http.json("POST", "/rest/v1/attendance", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());

    Window w;
    (void)w.nav()->push(new AttendanceScreen(QStringLiteral("12")));
    auto *screen = w.page<AttendanceScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(
        !screen->isLoading() && screen->findChild<QWidget *>(QStringLiteral("attendanceList")), 10000);
    QList<QLabel *> dates = screen->findChildren<QLabel *>(QStringLiteral("attendanceRowDate"));
    QCOMPARE(dates.size(), 2);
    // Newest first: the visit of 2 March was inserted after that of 1 March but heads the list.
    QCOMPARE(dates.first()->text(), QStringLiteral("02 Mar 2026"));
    const QList<QLabel *> statuses = screen->findChildren<QLabel *>(QStringLiteral("attendanceRowStatus"));
    QCOMPARE(statuses.first()->text(), QStringLiteral("PRESENT"));
    // "present" is shown in capitals but does not carry the success mark.
    QVERIFY(!statuses.first()->property("success").toBool());
    // A visit without a method is shown as entered by hand.
    QCOMPARE(screen->findChildren<QLabel *>(QStringLiteral("attendanceRowMethod")).first()->text(),
        QStringLiteral("Method: Manual"));
    QCOMPARE(screen->findChildren<QLabel *>(QStringLiteral("attendanceRowTime")).first()->text(),
        QStringLiteral("07:30 AM"));
    w.shot(QStringLiteral("attendance-all"));

    // The filter works on the rows already read, with no wait: 1 March keeps one of the two
    // visits, 5 March none, and the empty text then names the day.
    screen->setSelectedDate(QDate(2026, 3, 1));
    QCOMPARE(screen->findChildren<QLabel *>(QStringLiteral("attendanceRowDate")).size(), 1);
    QCOMPARE(labelText(screen, "attendanceFoundBadge"), QStringLiteral("1 Found"));
    screen->setSelectedDate(QDate(2026, 3, 5));
    QCOMPARE(labelText(screen, "attendanceFoundBadge"), QStringLiteral("0 Found"));
    QCOMPARE(labelText(screen, "attendanceEmptyText"), QStringLiteral("No logs for 05 Mar 2026"));
    w.shot(QStringLiteral("attendance-empty-day"));

    // A refresh keeps the day.
    AwaitTask::run(screen->_fetchAttendance());
    // The day outlasts a new read, and the button goes on showing it in place of its usual text.
    QCOMPARE(screen->selectedDate(), std::optional<QDate>(QDate(2026, 3, 5)));
    auto *button = screen->findChild<QPushButton *>(QStringLiteral("attendanceFilterButton"));
    QCOMPARE(button->text(), QStringLiteral("05 Mar 2026"));
}

// The empty state's title and line show whole, in a wide window and in the narrowest: each
// label is as tall as its text needs at the width it is given.
void AccessScreensTest::attendanceEmptyStateShowsItsWholeTexts_data()
{
    // An invalid QDate stands for no day filter; the test then leaves the screen as it opened.
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    QTest::newRow("member without records") << QDate() << 1000 << "This member hasn't logged attendance yet.";
    QTest::newRow("member without records, narrow window")
        << QDate() << 640 << "This member hasn't logged attendance yet.";
    QTest::newRow("a day without records") << QDate(2026, 3, 5) << 1000 << "No logs for 05 Mar 2026";
}

void AccessScreensTest::attendanceEmptyStateShowsItsWholeTexts()
{
    QFETCH(QDate, day);
    QFETCH(int, width);
    QFETCH(QString, line);
    Window w;
    // Sized before the screen is pushed, so the screen is laid out at this width from the start.
    w.frame->resize(width, 720);
    (void)w.nav()->push(new AttendanceScreen(QStringLiteral("no-visits")));
    auto *screen = w.page<AttendanceScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(
        !screen->isLoading() && screen->findChild<QWidget *>(QStringLiteral("attendanceEmptyView")), 10000);
    if (day.isValid())
        screen->setSelectedDate(day);
    // Lets pending layout work finish; the label sizes measured below would otherwise be those
    // from before the text changed.
    QCoreApplication::processEvents();
    QCOMPARE(labelText(screen, "attendanceEmptyText"), line);
    for (const char *name : { "attendanceEmptyTitle", "attendanceEmptyText" }) {
        auto *label = screen->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label && label->isVisible());
        // heightForWidth() gives the height the wrapped text needs at the label's present width. A
        // label shorter than that would cut off its last line.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
            qPrintable(QStringLiteral("%1: %2 px tall, its text needs %3 at %4 px")
                           .arg(QLatin1String(name))
                           .arg(label->height())
                           .arg(label->heightForWidth(label->width()))
                           .arg(label->width())));
        // right() is the last pixel inside the label, left + width - 1. A label at 10 that is 630
        // wide ends at 639 and just fits a parent of 640.
        QVERIFY(label->geometry().right() < label->parentWidget()->width());
    }
    w.shot(QStringLiteral("attendance-empty-") + QString::number(width));
}

// Makes the main() with an application object that can show widgets. The class with Q_OBJECT is
// defined in this source file, so its generated moc code has to be included after it.
QTEST_MAIN(AccessScreensTest)
#include "tst_access_screens.moc"
