// The lists of the four roles read while the backend is stopped, driven offscreen through a
// relay in front of the local backend that the test stops and starts again: each list says
// that its read failed where its rows would be (never "nothing found", never a spinner left
// turning), "Retry" reads again, and once the backend answers again the rows come by
// themselves. Searches whose read failed say so instead of "No results found".
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "TestHttp.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextField.h"
#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/access/DeviceManagementScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/billing/InvoicesScreen.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/followup/ExpiryMembersScreen.h"
#include "ui/screens/followup/InactiveMembersScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/popups/NotificationsPopup.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>

using namespace screens_test;

namespace {

// Set once by initTestCase() and shared by all cases, which cut it to take the backend away and
// restore it to bring it back. Null before that.
BackendRelay *s_relay = nullptr;

// The failure box of that name the window shows now; none while it shows none.
ui::LoadFailure *shownFailure(QWidget *root, const QString &name)
{
    // Hidden boxes remain children of the page, so finding one by name proves nothing; visibility
    // decides. A box inside a hidden parent counts as not shown either.
    for (ui::LoadFailure *box : root->findChildren<ui::LoadFailure *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

bool shown(QWidget *root, const QString &name)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>(name);
    return std::any_of(widgets.cbegin(), widgets.cend(), [](QWidget *w) { return w->isVisible(); });
}

// Counts the visible widgets only, so tiles that exist but are hidden do not pass as rows.
int shownCount(QWidget *root, const QString &name)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>(name);
    return int(std::count_if(widgets.cbegin(), widgets.cend(), [](QWidget *w) { return w->isVisible(); }));
}

// Writes straight over HTTP with the service role instead of through the app's client. A failed
// check returns from this helper alone: the failure is recorded, but the caller's next line still
// runs.
void seed(const QString &table, const QVariantList &rows)
{
    TestHttp http(*info());
    const HttpResult r = http.json("POST", "/rest/v1/" + table, rows, http.serviceRole());
    QVERIFY2(r.status >= 200 && r.status < 300, r.body.constData());
}

// Builds a row whose membership began 30 days ago and ends endInDays from now; a negative value
// makes it lapsed, so -3 ended three days ago. The id must be numeric, because the phone is
// derived from it: "1" gives 30000001 and so "9830000001". An id that is no number would count as
// 0 and share its phone with others like it.
QVariantMap member(const QString &gym, const QString &id, const QString &name, int endInDays)
{
    return { { "gymId", gym }, { "id", id }, { "idStr", id }, { "name", name },
        { "nameLower", name.toLower() }, { "gender", "Female" },
        { "phone", QString("98" + QString::number(30000000 + id.toInt())) }, { "plan", "Monthly" },
        { "startDate", Rows::isoLocal(Clock::now().addDays(-30)) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(endInDays)) }, { "vip", false },
        { "blocked", false }, { "markedOut", false } };
}

} // namespace

// Runs one scenario over a table of screens: cut the relay, open the list, see the failure, retry,
// restore, see the rows. listCase() holds what differs between screens, so the scenario itself
// knows none of them. Backend rows are seeded once for all cases and only read afterwards.
class OfflineListsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void failedListSaysSoAndComesBack_data();
    void failedListSaysSoAndComesBack();
    void failedSearchesSaySo();

private:
    // One list of the table: how it opens, the name of its failure box, whether its rows
    // show, and the names of its "nothing here" texts.
    struct ListCase
    {
        // Opens the list and returns the widget that rowsShown and the spinner check look into.
        // That is the current page for screens and the panel for the notifications popup; null
        // fails the case.
        std::function<QWidget *(Window &)> open;
        // Object name, looked up in the whole window rather than only in the widget that open
        // returned.
        QString failure;
        // Gets the widget that open returned. The entries cast it without a check, so open and
        // rowsShown of one entry must agree on its type.
        std::function<bool(QWidget *)> rowsShown;
        QStringList nothingTexts;
    };
    // A key without a branch of its own gets the notifications entry, which is the final return.
    ListCase listCase(const QString &key) const;

    // Gym of the signed-in owner; the seeded rows carry it and init() makes it the active one.
    QString m_gym;
};

void OfflineListsTest::initTestCase()
{
    QString error;
    // The address has to be known before the relay can stand in front of it, and the relay must be
    // listening before the client is set up and signs in.
    info() = LocalbaseInfo::load(&error);
    QVERIFY2(info(), qPrintable(error));
    s_relay = new BackendRelay(info()->url, qApp);
    QVERIFY(s_relay->start());
    // The mapping ignores the address it is given and answers with the relay's, so the client
    // talks to the relay and cutting that is enough to make its reads fail.
    QVERIFY2(setUpBackend(&error, [](const QUrl &) { return s_relay->url(); }), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("offline")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.countryDialCode = QStringLiteral("+91");
    store.trainerCanCallMembers = true;

    // The three members differ in what the lists sort by: Asha ends in 20 days, Bala ended three
    // days ago, and Chitra ends in 20 days but is marked out. The insert replaces the false that
    // member() put under the same key.
    QVariantMap out = member(m_gym, "3", "Chitra Out", 20);
    out.insert("markedOut", true);
    seed("members", { member(m_gym, "1", "Asha Active", 20), member(m_gym, "2", "Bala Lapsed", -3), out });
    const qint64 id = SeedIds::firstInvoiceId(Clock::now());
    // Paid 200 of 1200, so 1000 stay open and the same invoice can serve both the due list and the
    // invoice list. It is also the only invoice, and its member name is what the invoice search
    // types.
    seed("payments",
        { QVariantMap { { "gymId", m_gym }, { "id", QString::number(id) }, { "invoiceNo", qint64(1) },
            { "memberId", "1" }, { "memberName", "Asha Active" }, { "type", "Renewal" },
            { "date", Rows::isoLocal(Clock::now()) }, { "startDate", Rows::isoLocal(Clock::now()) },
            { "endDate", Rows::isoLocal(Clock::now().addDays(20)) }, { "plan", "Monthly" },
            { "price", qint64(1200) }, { "total", 1200.0 }, { "paid", qint64(200) },
            { "paymentMode", "Cash" }, { "paymentsHistory", QVariantList() } } });
    // Belongs to member "1", the id that both attendance screens are opened with.
    seed("attendance",
        { QVariantMap { { "gymId", m_gym }, { "memberId", "1" }, { "date", Rows::isoLocal(Clock::now()) },
            { "status", "GRANTED" }, { "method", "NFC" } } });
    // The status matters: the gateways case looks at pendingRows(), which needs a device that is
    // still pending.
    seed("quembra_devices",
        { QVariantMap { { "device_id", "02:00:00:00:0F:01" }, { "gymId", m_gym }, { "status", "pending" },
            { "last_seen", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) } } });
    // Fills the store through the client while the relay still lets requests pass. init() leaves
    // these members alone, so they are there in each case even though the relay is cut before its
    // screen opens.
    store.members = AwaitTask::run(client().from("members").select().eq("gymId", m_gym).execute()).rows();
}

void OfflineListsTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    // init() runs before each row of the data table too, so a screen that changed the active gym
    // or member cannot influence the next one.
    store.activeGymId = m_gym;
    store.memberId = QStringLiteral("1");
    // Rows an earlier case read would stand beside its failure: each case starts without.
    AdminStore::instance().attendance.clear();
}

void OfflineListsTest::cleanup()
{
    // Runs after a failed case as well. One that stopped between cut() and restore() would
    // otherwise leave the backend away for the next; after a case that passed, this is a second
    // restore.
    s_relay->restore();
}

OfflineListsTest::ListCase OfflineListsTest::listCase(const QString &key) const
{
    // A local copy lets the lambdas capture the gym by value and stay independent of this object.
    const QString gym = m_gym;
    // Arguments for the two filtered screens; "1" is the seeded Asha, so once the read works there
    // is a card to show.
    const QVariantMap today { { "filter", "admission" }, { "memberIds", QVariantList { "1" } } };
    // Asks the list for its rows rather than counting tiles by name, as some of the entries below
    // do.
    if (key == QLatin1String("members"))
        return { [](Window &w) {
                    (void)w.nav()->pushNamed(QStringLiteral("/members"));
                    return w.nav()->currentPage();
                },
            "membersLoadFailure",
            [](QWidget *page) { return !static_cast<MembersScreen *>(page)->listView()->rows().isEmpty(); },
            { "membersEmptyText" } };
    if (key == QLatin1String("inactive"))
        return { [](Window &w) {
                    (void)w.nav()->push(new InactiveMembersScreen);
                    return w.nav()->currentPage();
                },
            "inactiveLoadFailure", [](QWidget *page) { return shownCount(page, "inactiveTile") > 0; },
            { "inactiveEmptyText" } };
    if (key == QLatin1String("expiry"))
        return { [](Window &w) {
                    (void)w.nav()->push(new ExpiryMembersScreen);
                    return w.nav()->currentPage();
                },
            "expiryLoadFailure",
            [](QWidget *page) { return !static_cast<ExpiryMembersScreen *>(page)->shownMembers().isEmpty(); },
            { "expiryEmptyState" } };
    if (key == QLatin1String("due"))
        return { [](Window &w) {
                    (void)w.nav()->pushNamed(QStringLiteral("/due"));
                    return w.nav()->currentPage();
                },
            "dueLoadFailure",
            [](QWidget *page) { return !static_cast<DueMembersScreen *>(page)->shownInvoices().isEmpty(); },
            { "dueEmptyText" } };
    if (key == QLatin1String("invoices"))
        return { [](Window &w) {
                    (void)w.nav()->pushNamed(QStringLiteral("/invoices"));
                    return w.nav()->currentPage();
                },
            "invoicesLoadFailure", [](QWidget *page) { return shownCount(page, "invoiceTile") > 0; },
            { "invoicesEmptyText" } };
    if (key == QLatin1String("today's members"))
        return { [today](Window &w) {
                    (void)w.nav()->pushNamed(QStringLiteral("/members_filtered"), today);
                    return w.nav()->currentPage();
                },
            "membersFilteredLoadFailure",
            [](QWidget *page) { return shownCount(page, "filteredMemberCard") > 0; },
            { "membersFilteredEmpty" } };
    // The list widget as a whole stands for the rows here: it has to be hidden while the read has
    // failed and visible once entries are there. The member's own attendance page uses the same
    // failure name, which is no clash because each case has its own window.
    if (key == QLatin1String("attendance"))
        return { [](Window &w) {
                    (void)w.nav()->push(new AttendanceScreen(QStringLiteral("1")));
                    return w.nav()->currentPage();
                },
            "attendanceLoadFailure", [](QWidget *page) { return shown(page, "attendanceList"); },
            { "attendanceEmptyView" } };
    if (key == QLatin1String("access members"))
        return { [gym](Window &w) {
                    (void)w.nav()->push(new MachineMembersScreen(gym));
                    return w.nav()->currentPage();
                },
            "accessLoadFailure",
            [](QWidget *page) { return !static_cast<MachineMembersScreen *>(page)->shownRows().isEmpty(); },
            { "accessEmptyView" } };
    if (key == QLatin1String("gateways"))
        return { [gym](Window &w) {
                    (void)w.nav()->push(new DeviceManagementScreen(gym));
                    return w.nav()->currentPage();
                },
            "devicesLoadFailure",
            [](QWidget *page) {
                return !static_cast<DeviceManagementScreen *>(page)->pendingRows().isEmpty();
            },
            { "noDevicesView" } };
    // This screen and the members status one below are both read through their common type
    // TrainerMemberList and share a failure name; only the text for an empty list tells them
    // apart.
    if (key == QLatin1String("trainer's active members"))
        return { [](Window &w) {
                    (void)w.nav()->push(new TrainerActiveMemberScreen);
                    return w.nav()->currentPage();
                },
            "trainerListLoadFailure",
            [](QWidget *page) { return !static_cast<TrainerMemberList *>(page)->shownRows().isEmpty(); },
            { "noActiveMembers" } };
    if (key == QLatin1String("trainer's members status"))
        return { [](Window &w) {
                    (void)w.nav()->push(new TrainerExpiredMembersScreen);
                    return w.nav()->currentPage();
                },
            "trainerListLoadFailure",
            [](QWidget *page) { return !static_cast<TrainerMemberList *>(page)->shownRows().isEmpty(); },
            { "membersUpToDate" } };
    if (key == QLatin1String("trainer's today list"))
        return { [today](Window &w) {
                    (void)w.nav()->push(new TrainerMembersFilteredScreen(today));
                    return w.nav()->currentPage();
                },
            "todayListLoadFailure", [](QWidget *page) { return shownCount(page, "todayMemberCard") > 0; },
            { "noMembersToday" } };
    if (key == QLatin1String("member's attendance"))
        return { [](Window &w) {
                    (void)w.nav()->push(new MemberOnlyAttendance(QStringLiteral("1")));
                    return w.nav()->currentPage();
                },
            "attendanceLoadFailure", [](QWidget *page) { return shown(page, "attendanceMoment"); },
            { "attendanceEmptyText" } };
    // Today's notifications, over a page of the shell.
    return { [](Window &w) {
                // The popup needs a page to open over, so a blank one is pushed first. What is
                // returned is the panel found in the frame, not that page, because rows and
                // spinners are looked for inside the panel.
                auto *page = new QWidget;
                (void)w.nav()->push(page);
                (void)popups::showNotificationsPopup(page);
                return static_cast<QWidget *>(w.frame->findChild<popups::NotificationsPanel *>());
            },
        "notificationsLoadFailure",
        [](QWidget *panel) {
            // No notification is seeded by hand, so rows are not asked for: the read counts as
            // done when neither the failure nor the loading state shows, even if the list is
            // empty.
            auto *p = static_cast<popups::NotificationsPanel *>(panel);
            return !p->isFailureShown() && !p->isLoadingShown();
        },
        { "notificationsEmpty" } };
}

void OfflineListsTest::failedListSaysSoAndComesBack_data()
{
    QTest::addColumn<QString>("list");
    // The keys must match the strings in listCase() letter for letter. Only "notifications" has no
    // branch there, so a misspelled key would quietly run the notifications case a second time
    // under another name.
    for (const char *key : { "members", "inactive", "expiry", "due", "invoices", "today's members",
             "attendance", "access members", "gateways", "notifications", "trainer's active members",
             "trainer's members status", "trainer's today list", "member's attendance" })
        QTest::newRow(key) << QString::fromLatin1(key);
}

void OfflineListsTest::failedListSaysSoAndComesBack()
{
    QFETCH(QString, list);
    const ListCase c = listCase(list);
    // Cut before the window exists, so that the screen's very first read fails and no rows from an
    // earlier read can be on it.
    s_relay->cut();
    Window w;
    QWidget *screen = c.open(w);
    QVERIFY(screen);

    // The read fails: the list says so where its rows would be, with a retry.
    QTRY_VERIFY_WITH_TIMEOUT(shownFailure(w.frame.get(), c.failure), 30000);
    ui::LoadFailure *failure = shownFailure(w.frame.get(), c.failure);
    QVERIFY(failure->title().startsWith(QStringLiteral("Could not load ")));
    QVERIFY(!failure->reason().isEmpty());
    QVERIFY(failure->retryButton()->isVisible());
    // Looked for in the whole window, since an empty text beside the failure would contradict it
    // wherever it stood.
    for (const QString &name : c.nothingTexts)
        QVERIFY2(!shown(w.frame.get(), name), qPrintable(name + QStringLiteral(" claims there is nothing")));
    for (ui::Spinner *spinner : screen->findChildren<ui::Spinner *>())
        QVERIFY2(!spinner->isVisible(), qPrintable(spinner->objectName() + QStringLiteral(" turns on")));
    QVERIFY(!c.rowsShown(screen));
    // The copy is needed because replace() changes the string in place; "access members" gives the
    // shot name failed-read-access-members.
    w.shot(QStringLiteral("failed-read-") + QString(list).replace(QLatin1Char(' '), QLatin1Char('-')));

    // "Retry" reads again (and fails again while the backend stays away).
    QTest::mouseClick(failure->retryButton(), Qt::LeftButton);
    // The box has to disappear first. Without this wait the next line would be satisfied at once
    // by the old box, and a button that does nothing would pass.
    QTRY_VERIFY_WITH_TIMEOUT(!shownFailure(w.frame.get(), c.failure), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shownFailure(w.frame.get(), c.failure), 30000);

    // Back: the rows come without a press.
    QVERIFY(s_relay->restore());
    // Nothing is pressed after the restore, so only a read that the screen starts by itself can
    // bring the rows. The wait is longer than the others to leave time for that.
    QTRY_VERIFY_WITH_TIMEOUT(c.rowsShown(screen), 45000);
    QVERIFY(!shownFailure(w.frame.get(), c.failure));
}

// Covers two searches in one window: the search popup, then the search field of the invoice page.
// The relay is cut, restored and cut again between them.
void OfflineListsTest::failedSearchesSaySo()
{
    s_relay->cut();
    Window w;
    auto *page = new QWidget;
    (void)w.nav()->push(page);
    (void)popups::showSearchPopup(page);
    QTRY_VERIFY(w.frame->findChild<popups::SearchPopupPanel *>());
    auto *panel = w.frame->findChild<popups::SearchPopupPanel *>();
    // Typed key by key into the inner line edit, so the search starts as it does for a user.
    QTest::keyClicks(panel->field()->lineEdit(), QStringLiteral("Asha"));
    QTRY_VERIFY_WITH_TIMEOUT(shownFailure(panel, "searchPopupFailure"), 30000);
    QCOMPARE(panel->bodyText(), QStringLiteral("Could not load the search results."));
    QVERIFY(panel->results().isEmpty());
    w.shot(QStringLiteral("failed-read-search-popup"));
    QVERIFY(s_relay->restore());
    // The text is not typed again: the panel must repeat the failed search for "Asha" on its own,
    // and the failure text must then be gone.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->results().isEmpty(), 45000);
    QCOMPARE(panel->bodyText(), QString());
    // The window is reused, so the popup has to go before the invoice page is opened and typed
    // into.
    w.overlays()->closeAllModals();

    // The invoice page's search alike (its first page failed too).
    s_relay->cut();
    (void)w.nav()->pushNamed(QStringLiteral("/invoices"));
    auto *invoices = w.page<InvoicesScreen>();
    // Waits for the page's own failure before typing; the check below that it disappears would
    // mean nothing if it had not been there.
    QTRY_VERIFY_WITH_TIMEOUT(shownFailure(invoices, "invoicesLoadFailure"), 30000);
    QTest::keyClicks(
        invoices->findChild<ui::TextField *>("invoiceSearchField")->lineEdit(), QStringLiteral("Asha"));
    QVERIFY(invoices->isSearching());
    // The page's failure goes while the search runs; the search's own comes when it failed.
    QVERIFY(!shownFailure(invoices, "invoicesLoadFailure"));
    // Page and search use the same box name. Seeing it gone just before is what proves that this
    // one belongs to the search.
    QTRY_VERIFY_WITH_TIMEOUT(shownFailure(invoices, "invoicesLoadFailure"), 30000);
    QVERIFY(!shown(invoices, "invoicesEmptyText"));
    QVERIFY(s_relay->restore());
    // The single seeded invoice is Asha's, so the repeated search has exactly that tile to find.
    QTRY_VERIFY_WITH_TIMEOUT(shownCount(invoices, "invoiceTile") > 0, 45000);
    QVERIFY(!shownFailure(invoices, "invoicesLoadFailure"));
}

QTEST_MAIN(OfflineListsTest)
#include "tst_offline_lists.moc"
