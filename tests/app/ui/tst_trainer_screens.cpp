// The trainer portal's screens offscreen, on the local backend: the paged lists keep asking
// for pages until their rows fill the view (30 members whose first 25 by name have ended
// still show the 5 active ones; a window whose members all lie on later pages is found),
// a list keeps the tiles of unchanged members and follows renamed, removed, added and
// re-sorted ones, a long Members Status list reaches its last member as it is scrolled,
// the buttons and personal details follow the two rights as they change, and the WhatsApp
// questions mask a number alike without the personal-details right. Signed in as a
// trainer, the dashboard counts his gym's enquiries of today and opens the enquiry screen,
// where he adds and deletes one.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

using namespace screens_test;

namespace {

// Writes a moment as wall-clock time to the second, with no zone or offset, for example
// 2024-05-01T09:30:00. The T is quoted so that the format takes it as plain text.
QString stamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// Counts with isVisibleTo, which asks whether a button would show if `root` did. A button hidden
// itself, or through a parent below `root`, is left out, while the state of the window around
// `root` does not matter.
int visibleButtons(QWidget *root, const QString &objectName)
{
    int n = 0;
    for (QPushButton *b : root->findChildren<QPushButton *>(objectName))
        n += b->isVisibleTo(root) ? 1 : 0;
    return n;
}

// The text of a label inside the card of a member on a trainer's list; empty without one.
QString cardText(QWidget *root, const QString &card, const QString &memberId, const QString &label)
{
    // A tile of the right member without the label does not end the search. An empty result can
    // therefore mean no tile, no such label or a label without text; the tests use it to show that
    // a member is not on a list.
    for (QWidget *tile : root->findChildren<QWidget *>(card)) {
        if (tile->property("memberId").toString() != memberId)
            continue;
        if (auto *found = tile->findChild<QLabel *>(label))
            return found->text();
    }
    return {};
}

// The first tile that carries the member's id, null when there is none. The widget itself is
// returned, so a test can compare pointers to see whether a list kept a tile or built a new one.
QWidget *tileOf(QWidget *root, const QString &card, const QString &memberId)
{
    for (QWidget *tile : root->findChildren<QWidget *>(card)) {
        if (tile->property("memberId").toString() == memberId)
            return tile;
    }
    return nullptr;
}

// The member ids of a list's tiles from the top of the list down, as laid out.
QStringList tileIds(QWidget *root, const QString &card)
{
    QList<QWidget *> tiles = root->findChildren<QWidget *>(card);
    // findChildren follows the object tree, which need not match the layout once tiles were added
    // or moved. Mapping each tile's origin to the same `root` makes the heights comparable even
    // when tiles have different parents.
    std::sort(tiles.begin(), tiles.end(), [root](QWidget *a, QWidget *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList ids;
    for (QWidget *tile : std::as_const(tiles))
        ids.append(tile->property("memberId").toString());
    return ids;
}

// The ids in the order of the rows a screen reports, to be held against tileIds, which reads the
// order from the laid-out widgets.
QStringList idsOf(const RowList &rows)
{
    QStringList ids;
    for (const Row &row : rows)
        ids.append(Rows::text(row.value("id")));
    return ids;
}

// Scrolls a list to its end, as its user would, until `done` holds.
bool scrollUntil(TrainerMemberList *list, const std::function<bool()> &done)
{
    // The condition is tested before the first scroll, so a list that already satisfies it is not
    // moved. The scroll bar's maximum is read anew in each round because it grows as cards and
    // pages are added, and the short wait lets the event loop deliver them. After 15 seconds one
    // last test decides the result.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000) {
        if (done())
            return true;
        list->scrollBar()->setValue(list->scrollBar()->maximum());
        QTest::qWait(20);
    }
    return done();
}

// Searches all top-level widgets, not one screen, so a question is found wherever it is shown.
// Hidden labels are passed over, which lets a test wait for a question to disappear as well as to
// appear.
QLabel *labelContaining(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QLabel *label : top->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(text))
                return label;
        }
    }
    return nullptr;
}

} // namespace

// Drives the trainer's screens through real windows. All tests share one backend gym and the
// AppStore singleton, and Qt Test runs the slots in the order declared here. That order matters:
// the first tests count exactly 5 active and 25 ended members, while later ones insert more
// members that stay in the gym. A new test that inserts members belongs after those counts.
class TrainerScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void activeListAsksUntilActiveMembersShow();
    void statusWindowOnLaterPagesIsFound();
    void emptySearchSaysItFoundNothing_data();
    void emptySearchSaysItFoundNothing();
    void rightsSwitchButtonsWithoutReopening();
    void profileFollowsTheRights_data();
    void profileFollowsTheRights();
    void questionsMaskTheNumberAlike_data();
    void questionsMaskTheNumberAlike();
    void oneMemberReadsTheSameEverywhere();
    void listKeepsUnchangedTilesAndFollowsChanges();
    void longStatusListReachesItsLastMember();
    // last: it signs the process client in as the trainer
    void trainerWorksWithTheGymsEnquiries();

private:
    // Pushes a screen and runs the pending events once, enough for what is built from the store.
    // Rows read from the backend may come later, so callers wait for those. Screens opened earlier
    // in the same window stay below the new one and can still be checked.
    template<class T> T *open(Window &w, T *screen)
    {
        (void)w.nav()->push(screen);
        QApplication::processEvents();
        return screen;
    }
    // The id of the gym made in initTestCase. It is set as the store's active gym before each test
    // and written into the backend rows the tests insert.
    QString m_gym;
};

// Creates the gym and its 30 members as the owner. That sign-in stays in force for the tests that
// follow, until the enquiry test replaces it. A failure here keeps the test functions from
// running.
void TrainerScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("trainerlists")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // 25 members whose plans ended ("A.." first by name), then 5 whose plans end in 3 days.
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList rows;
    // Gives ids 101 to 130 and names A01 to A25, then Z26 to Z30. The active members thus sort
    // behind all the ended ones, and a list that stopped after its first 25 names would find none
    // of them.
    for (int i = 1; i <= 30; ++i) {
        const bool ended = i <= 25;
        const QString name
            = (ended ? QStringLiteral("A%1") : QStringLiteral("Z%1")).arg(i, 2, 10, QLatin1Char('0'));
        rows.append(QVariantMap { { "gymId", m_gym }, { "id", QString::number(100 + i) }, { "name", name },
            { "nameLower", name.toLower() },
            { "phone", QStringLiteral("98765432%1").arg(i, 2, 10, QLatin1Char('0')) }, { "gender", "Female" },
            { "plan", "Monthly" }, { "startDate", stamp(now.addDays(ended ? -60 : -27)) },
            { "endDate", stamp(ended ? now.addDays(-30) : now.addDays(3)) } });
    }
    AwaitTask::run(client().from("members").insert(rows).execute());
}

// Runs before each test and each data row. It resets the gym, both rights and the admin flag, but
// not the store's members, payments or dial code, so a test that depends on those has to set them
// itself.
void TrainerScreensTest::init()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.trainerCanCallMembers = false;
    store.trainerCanSeePersonalInfo = false;
    AdminStore::instance().isAdmin = false;
}

void TrainerScreensTest::activeListAsksUntilActiveMembersShow()
{
    Window w;
    // The size fixes how many rows the view holds, and with it how much a list has to ask for
    // before it is filled.
    w.frame->resize(1280, 720);
    auto *screen = open(w, new TrainerActiveMemberScreen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 5, 15000);
    // Number 26 is the first member whose plan has not ended, so Z26 leads the five.
    QCOMPARE(screen->shownRows().first().value("name").toString(), QStringLiteral("Z26"));
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("noActiveMembers")));
    // The five sort last by name, so showing all of them means the paging went through to the end.
    QVERIFY(!AppStore::instance().membersHasMore);
}

void TrainerScreensTest::statusWindowOnLaterPagesIsFound()
{
    Window w;
    w.frame->resize(1280, 720);
    auto *screen = open(w, new TrainerExpiredMembersScreen);
    // The window the screen starts with holds the ended members: 25 of the 30.
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 25, 15000);
    // The Z members end in 3 days and fall into this window, while the 25 already shown all drop
    // out. The list has to fill itself again from rows that sort behind them.
    screen->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in7);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 5, 15000);
    auto *results = screen->findChild<QLabel *>(QStringLiteral("resultsCount"));
    QVERIFY(results);
    QCOMPARE(results->text(), QStringLiteral("5 Results"));
    // The text for an empty list must not remain once the window has found its members.
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("membersUpToDate")));
}

// A search without hits says so once every page was looked at; the lists' own empty texts
// ("No active members", "All members are up to date") are not said of a search.
void TrainerScreensTest::emptySearchSaysItFoundNothing_data()
{
    QTest::addColumn<bool>("status"); // the Members Status list, else Active Members
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("active members") << false << "activeSearchField"
                                    << "No active members match \"Nobody\"";
    QTest::newRow("members status") << true << "statusSearchField"
                                    << "No members match \"Nobody\"";
}

void TrainerScreensTest::emptySearchSaysItFoundNothing()
{
    QFETCH(bool, status);
    QFETCH(QString, field);
    QFETCH(QString, text);
    Window w;
    w.frame->resize(1280, 720);
    // The two screens are of different types, so both branches are cast to their common base to
    // give the conditional one type.
    QWidget *screen = status ? static_cast<QWidget *>(open(w, new TrainerExpiredMembersScreen))
                             : static_cast<QWidget *>(open(w, new TrainerActiveMemberScreen));
    auto *search = screen->findChild<ui::TextField *>(field);
    QVERIFY(search);
    // Typed with a space on either side, while the expected text quotes the word without them: the
    // search has to trim what it is given before using it in the message.
    QTest::keyClicks(search->lineEdit(), QStringLiteral(" Nobody "));
    QTRY_VERIFY_WITH_TIMEOUT(labelContaining(text), 15000);
    // Checked once the message shows: a search may say it found nothing only when no page is left
    // that could still hold a match.
    QVERIFY(!AppStore::instance().membersHasMore);
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("membersUpToDate")));
    if (status)
        w.shot(QStringLiteral("trainer-status-no-match"));
}

void TrainerScreensTest::rightsSwitchButtonsWithoutReopening()
{
    AppStore &store = AppStore::instance();
    // The three members are put straight into the store, replacing what earlier tests loaded. The
    // screen builds its rows from there, which is why the counts below are read without waiting.
    store.members = {};
    for (int i = 1; i <= 3; ++i) {
        store.members.append(
            Row(QVariantMap { { "id", QString::number(i) }, { "name", QStringLiteral("M%1").arg(i) },
                { "phone", "9876543210" }, { "endDate", stamp(QDateTime::currentDateTime().addDays(5)) } }));
    }
    Window w;
    auto *list = open(w, new TrainerMembersScreen);
    QCOMPARE(list->shownRows().size(), 3);
    QCOMPARE(visibleButtons(list, QStringLiteral("memberCallButton")), 0);
    // The owner's switch reaches the store (the settings listener); the open list follows.
    store.trainerCanCallMembers = true;
    // The flag is written before the notification, so that whoever listens reads the new value.
    // The same order holds for switching the right off again.
    store.notify(StoreArea::settings);
    QTRY_COMPARE(visibleButtons(list, QStringLiteral("memberCallButton")), 3);
    // Both kinds of button hang on the same right and change in the same update, so this count
    // needs no wait of its own.
    QCOMPARE(visibleButtons(list, QStringLiteral("memberWhatsAppButton")), 3);
    store.trainerCanCallMembers = false;
    store.notify(StoreArea::settings);
    QTRY_COMPARE(visibleButtons(list, QStringLiteral("memberCallButton")), 0);
}

// The four combinations show that the rights act independently: the personal card follows the
// first, the call and message buttons the second. In the row with neither right, the notification
// must add nothing.
void TrainerScreensTest::profileFollowsTheRights_data()
{
    QTest::addColumn<bool>("see");
    QTest::addColumn<bool>("call");
    QTest::newRow("neither") << false << false;
    QTest::newRow("personal details only") << true << false;
    QTest::newRow("calls only") << false << true;
    QTest::newRow("both") << true << true;
}

void TrainerScreensTest::profileFollowsTheRights()
{
    QFETCH(bool, see);
    QFETCH(bool, call);
    AppStore &store = AppStore::instance();
    const Row member(QVariantMap { { "id", "501" }, { "name", "Pia" }, { "phone", "9876543210" },
        { "address", "7 Lane" }, { "birthdate", "1990-01-01" } });
    store.members = { member };
    Window w;
    auto *profile = open(w, new TrainerProfileScreen(QVariant(member.toMap())));
    // Assigning a workout needs neither right, so its button is there from the start, while the
    // personal card and the call button are not.
    QVERIFY(profile->findChild<QPushButton *>(QStringLiteral("assignWorkoutButton")));
    QVERIFY(!profile->findChild<QWidget *>(QStringLiteral("profilePersonalCard")));
    QVERIFY(!profile->findChild<QPushButton *>(QStringLiteral("profileCallButton")));
    // The rights change while the profile is open.
    store.trainerCanSeePersonalInfo = see;
    store.trainerCanCallMembers = call;
    store.notify(StoreArea::settings);
    // Where `see` is false this already holds before any change, so the wait ends at once. The
    // call and message buttons checked next must then be in place as soon as the notification was
    // handled.
    QTRY_COMPARE(profile->findChild<QWidget *>(QStringLiteral("profilePersonalCard")) != nullptr, see);
    QCOMPARE(profile->findChild<QPushButton *>(QStringLiteral("profileCallButton")) != nullptr, call);
    QCOMPARE(profile->findChild<QPushButton *>(QStringLiteral("profileMessageButton")) != nullptr, call);
    // The phone itself is never on the page.
    for (QLabel *label : profile->findChildren<QLabel *>())
        QVERIFY(!label->text().contains(QStringLiteral("9876543210")));
}

// One member's number reads the same in every question that masks it: the chat question of
// All Members and the reminder of Members Status, without the personal-details right. With
// it, both show the number the chat goes to, a member abroad with his own calling code.
void TrainerScreensTest::questionsMaskTheNumberAlike_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("see");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number");
    // The mask keeps the first three and the last three of the ten digits and puts an X for each
    // of the four between: 9876543210 becomes 987XXXX210.
    QTest::newRow("chat, masked") << "chat" << false << QString() << "9876543210"
                                  << "987XXXX210";
    QTest::newRow("reminder, masked") << "reminder" << false << QString() << "9876543210"
                                      << "987XXXX210";
    // This member has no calling code of his own, so the gym's +91, set in the test, goes before
    // his number.
    QTest::newRow("chat, whole") << "chat" << true << QString() << "9876543210"
                                 << "+919876543210";
    QTest::newRow("reminder, whole") << "reminder" << true << QString() << "9876543210"
                                     << "+919876543210";
    // The member's own +971 takes the place of the gym's +91; the two are not put one after the
    // other.
    QTest::newRow("chat, whole, member abroad") << "chat" << true << "+971"
                                                << "501234567"
                                                << "+971501234567";
    QTest::newRow("reminder, whole, member abroad") << "reminder" << true << "+971"
                                                    << "501234567"
                                                    << "+971501234567";
}

void TrainerScreensTest::questionsMaskTheNumberAlike()
{
    QFETCH(QString, question);
    QFETCH(bool, see);
    QFETCH(QString, countryCode);
    QFETCH(QString, phone);
    QFETCH(QString, number);
    AppStore &store = AppStore::instance();
    // This value stays in the store afterwards, since init() does not reset it.
    store.countryDialCode = QStringLiteral("+91");
    store.trainerCanCallMembers = true;
    store.trainerCanSeePersonalInfo = see;
    QVariantMap fields { { "id", "601" }, { "name", "Ola" }, { "phone", phone },
        { "endDate", stamp(QDateTime::currentDateTime().addDays(3)) } };
    // The key is left out altogether for a member without a code, so the rows without one test a
    // missing field and not an empty text.
    if (!countryCode.isEmpty())
        fields.insert("countryCode", countryCode);
    const Row member(fields);
    store.members = { member };
    Window w;
    // The functions that ask the question are called directly, without a click on a tile. Both get
    // the same member, so a difference between the two texts can come from the screens alone.
    if (question == QLatin1String("chat"))
        (void)open(w, new TrainerMembersScreen)->_confirmWhatsApp(member);
    else
        (void)open(w, new TrainerExpiredMembersScreen)->_launchWhatsApp(member);
    const QString line = QStringLiteral("Number: ") + number;
    QTRY_VERIFY_WITH_TIMEOUT(labelContaining(line), 5000);
    // The searched text already ties the number to the start of its line; the check of the end
    // makes sure nothing follows it, such as further digits behind a masked number.
    QVERIFY(labelContaining(line)->text().endsWith(line));
    ui::closeModal(labelContaining(line));
    // Waits until the question is gone. Otherwise the next data row, which searches all windows
    // for the same words, could find this one.
    QTRY_VERIFY(!labelContaining(QStringLiteral("Number: ")));
}

// Goes from the owner's session to the trainer's and then through the enquiries as a user would:
// dashboard count, tile, list, add, delete. Both changes are checked on the screen and again in
// the backend.
void TrainerScreensTest::trainerWorksWithTheGymsEnquiries()
{
    AppStore &store = AppStore::instance();
    // Reads the gym's enquiries from the backend, past the store, so that a change made only in
    // memory does not pass for a saved one. It uses whichever account is signed in when it is
    // called.
    const auto gymEnquiries = [this] {
        return AwaitTask::run(client().from("enquiries").select("*").eq("gymId", m_gym).execute()).rows();
    };
    // The desk took an enquiry today; the gym has a trainer with an account of his own.
    AwaitTask::run(store.addEnquiry("", "Evening batch", "Female", "Esha", "9123456780"));
    const QString email = uniqueEmail(QStringLiteral("coach"));
    const QVariantMap staff { { "id", uniqueName(QStringLiteral("coach")) }, { "gymId", m_gym },
        { "name", "Tariq Trainer" }, { "email", email }, { "role", "trainer" }, { "staffType", "trainer" } };
    // Inserted while the owner is still signed in. The row carries the same email as the account
    // created next.
    AwaitTask::run(client().from("staff").insert(staff).execute());
    QVERIFY(!confirmedAccount(email, QStringLiteral("coach-pass-1")).isEmpty());
    AwaitTask::run(client().auth().signInWithPassword(email, QStringLiteral("coach-pass-1")));
    // Empties what the owner's session left in the store, so the enquiry seen from here on has to
    // come from the trainer's own loading of the gym.
    store.enquiries.clear();
    QVERIFY(AwaitTask::run(store.loadGym(m_gym)));

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(shellpages::trainerDashboard());
    // Today's tiles come in a later turn than the page.
    QLabel *count = nullptr;
    // The assignment is part of the condition and is repeated with each try, so the pointer is set
    // once the wait succeeds. The second pair of parentheses marks it as meant.
    QTRY_VERIFY((count = w.frame->findChild<QLabel *>(QStringLiteral("todayCount_enquiry"))));
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    auto *tile = w.frame->findChild<QWidget *>(QStringLiteral("todayTile_enquiry"));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_VERIFY(w.page<EnquiryScreen>());
    auto *screen = w.page<EnquiryScreen>();
    // The single enquiry has to be there as soon as the page is open, so there is no wait for it.
    QCOMPARE(screen->shownRows().size(), 1);
    QCOMPARE(screen->shownRows().first().value("name").toString(), QStringLiteral("Esha"));

    // He adds one...
    screen->findChild<QAbstractButton *>(QStringLiteral("enquiryNewButton"))->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    // The name and the number are typed key by key and so pass through the fields' own input
    // handling; the comment below is set directly.
    for (const auto &[field, text] :
        { std::pair { "enquiryNameField", "Farhan" }, std::pair { "enquiryPhoneField", "9123456781" } }) {
        auto *f = dialog->findChild<ui::TextField *>(QLatin1String(field));
        QVERIFY(f);
        QTest::keyClicks(f->lineEdit(), QLatin1String(text));
    }
    dialog->findChild<ui::TextArea *>(QStringLiteral("enquiryCommentsField"))
        ->setText(QStringLiteral("Weekends"));
    dialog->findChild<QAbstractButton *>(QStringLiteral("enquiryAddButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText(), QStringLiteral("Enquiry added successfully ✅"), 10000);
    QTRY_COMPARE(screen->shownRows().size(), 2);
    QCOMPARE(gymEnquiries().size(), 2);
    // Clears the message of the adding, so it does not linger into the deletion.
    w.overlays()->clearSnackBars();

    // ... and deletes the desk's.
    QVariantMap esha;
    // The deletion takes a whole row, so the one the screen shows is looked up by name instead of
    // relying on its position among the two.
    for (const QVariantMap &row : screen->shownRows()) {
        if (row.value("name").toString() == QLatin1String("Esha"))
            esha = row;
    }
    // The answer is queued before the call, because the question comes up while the deletion runs
    // and nobody is there to click.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(screen->_confirmDelete(esha));
    QCOMPARE(screen->shownRows().size(), 1);
    const RowList left = gymEnquiries();
    // That Farhan is the one left shows that the chosen enquiry was deleted and not merely one of
    // the two.
    QCOMPARE(left.size(), 1);
    QCOMPARE(Rows::text(left.first().value("name")), QStringLiteral("Farhan"));
}

// Follows two members through five screens to see that plan state, days left and money due agree,
// each in its screen's own wording. The rows go to the backend and into the store alike, because
// some of the screens load pages while others show what the store holds.
void TrainerScreensTest::oneMemberReadsTheSameEverywhere()
{
    // Yash's plan ends today, Aarav's in two days. Aarav owes on an invoice with a discount,
    // an enrollment fee and tax: 1000 - 100 + 200 = 1100, tax 198, paid 500: 798.
    AppStore &store = AppStore::instance();
    // Read once, so that all dates of the test count from the same day.
    const QDate today = QDate::currentDate();
    // Day offsets are taken at midnight. A plan that ends today has therefore ended at 00:00 and
    // counts as expired, although its expiry badge still says TODAY.
    const auto on = [&today](int days) { return stamp(QDateTime(today.addDays(days), QTime(0, 0))); };
    const auto person = [&](const QString &id, const QString &name, int endsIn) {
        // The 0 before the lower-case name sorts these two ahead of a01 to z30, which puts them at
        // the front of a list paged by that field.
        return QVariantMap { { "gymId", m_gym }, { "id", id }, { "name", name },
            { "nameLower", QString("0" + name.toLower()) }, { "phone", "9811122233" }, { "gender", "Male" },
            { "plan", "Monthly" }, { "startDate", on(endsIn - 30) }, { "endDate", on(endsIn) } };
    };
    const QVariantMap yash = person("701", "Yash", 0);
    const QVariantMap aarav = person("702", "Aarav", 2);
    AwaitTask::run(client().from("members").insert(QVariantList { yash, aarav }).execute());
    // The milliseconds of the clock with 1 or 2 appended keep the two invoice ids apart from each
    // other and from those of an earlier run.
    const QString idBase = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QVariantList invoices {
        QVariantMap { { "gymId", m_gym }, { "id", QString(idBase + "1") }, { "invoiceNo", 9001 },
            { "memberId", "701" }, { "type", "Admission" }, { "plan", "Monthly" }, { "date", on(-30) },
            { "startDate", on(-30) }, { "endDate", on(0) }, { "price", 1000 }, { "total", 1000 },
            { "paid", 1000 } },
        QVariantMap { { "gymId", m_gym }, { "id", QString(idBase + "2") }, { "invoiceNo", 9002 },
            { "memberId", "702" }, { "type", "Admission" }, { "plan", "Monthly" }, { "date", on(-28) },
            { "startDate", on(-28) }, { "endDate", on(2) }, { "price", 1000 }, { "discount", 100 },
            { "enrollmentFee", 200 }, { "gstEnabled", true }, { "gstRate", 18 }, { "total", 1298 },
            { "paid", 500 } },
    };
    AwaitTask::run(client().from("payments").insert(invoices).execute());
    store.members = { Row(yash), Row(aarav) };
    store.payments = { Row(invoices.at(0).toMap()), Row(invoices.at(1).toMap()) };
    store.refreshUI();
    // Formatted by the store itself, so the comparison does not depend on the gym's currency or
    // its way of writing amounts.
    const QString due = store.formatCurrency(798);

    Window w;
    w.frame->resize(1280, 720);
    auto *all = open(w, new TrainerMembersScreen);
    QCOMPARE(cardText(all, "trainerMemberTile", "701", "memberStatusBadge"), QStringLiteral("Expired"));
    QCOMPARE(cardText(all, "trainerMemberTile", "702", "memberStatusBadge"), QStringLiteral("Active"));
    QCOMPARE(cardText(all, "trainerMemberTile", "702", "memberDue"), due);

    auto *active = open(w, new TrainerActiveMemberScreen);
    QTRY_VERIFY_WITH_TIMEOUT(!cardText(active, "activeMemberTile", "702", "memberDue").isEmpty(), 15000);
    QCOMPARE(cardText(active, "activeMemberTile", "702", "memberDue"), due);
    QCOMPARE(cardText(active, "activeMemberTile", "702", "daysLeftBadge"), QStringLiteral("2 days left"));
    // No tile for Yash, hence no text: his plan ended at midnight, so he is not among the active
    // members.
    QVERIFY(cardText(active, "activeMemberTile", "701", "daysLeftBadge").isEmpty());

    auto *status = open(w, new TrainerExpiredMembersScreen);
    // His card need not exist when the list opens, since cards are made as the list is scrolled;
    // the scrolling goes on until it does.
    QVERIFY(scrollUntil(status, [status] { return tileOf(status, "statusMemberCard", "701"); }));
    QCOMPARE(cardText(status, "statusMemberCard", "701", "expiryBadge"), QStringLiteral("TODAY"));
    status->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in7);
    QTRY_COMPARE(cardText(status, "statusMemberCard", "702", "expiryBadge"), QStringLiteral("IN 2 DAYS"));
    // The next seven days leave out a plan that ends today: Aarav is shown and Yash is gone.
    QVERIFY(cardText(status, "statusMemberCard", "701", "expiryBadge").isEmpty());

    auto *profile = open(w, new TrainerProfileScreen(QVariant(yash)));
    QCOMPARE(profile->findChild<QLabel *>(QStringLiteral("profileStatusBadge"))->text(),
        QStringLiteral("EXPIRED"));
    QCOMPARE(
        profile->findChild<QLabel *>(QStringLiteral("planDaysBadge"))->text(), QStringLiteral("Expired"));

    // The list is opened for a single member id, so looking up the due label by its name alone
    // finds Aarav's.
    const QVariantMap todays { { "filter", "duePaid" }, { "memberIds", QVariantList { "702" } } };
    auto *todayList = open(w, new TrainerMembersFilteredScreen(todays));
    QTRY_VERIFY_WITH_TIMEOUT(!todayList->isLoading(), 15000);
    QCOMPARE(
        todayList->findChild<QLabel *>(QStringLiteral("memberDue"))->text(), due + QStringLiteral(" Due"));

    // A payment elsewhere reaches every open list's due at once.
    Row paid = store.payments.at(1);
    // Paid now equals the total of 1298, which brings the due from 798 down to 0.
    paid.insert("paid", qint64(1298));
    // The row in the store is replaced before the notification, which names the changed invoice by
    // its id. Listeners that look it up then find the new amount.
    store.payments[1] = paid;
    store.notify(StoreArea::payments, RowChanges::changedRow(Rows::text(paid.value("id"))));
    // This list lies under the screens opened after it, and it still has to follow. The list of
    // today's members shows the same zero in words.
    QTRY_COMPARE(cardText(all, "trainerMemberTile", "702", "memberDue"), store.formatCurrency(0));
    QTRY_COMPARE(
        todayList->findChild<QLabel *>(QStringLiteral("memberDue"))->text(), QStringLiteral("No Due"));
}

// Checks that a list updates tile by tile: a tile whose member did not change must be the same
// widget afterwards, not an equal-looking new one.
void TrainerScreensTest::listKeepsUnchangedTilesAndFollowsChanges()
{
    AppStore &store = AppStore::instance();
    // One end date is shared by all the rows, so a member built again differs only in what the
    // test changes.
    const QString end = stamp(QDateTime::currentDateTime().addDays(20));
    const auto member = [&end](const QString &id, const QString &name) {
        return Row(
            QVariantMap { { "id", id }, { "name", name }, { "phone", "9876543210" }, { "endDate", end } });
    };
    store.members = { member("801", "Asha"), member("802", "Bela"), member("803", "Chen") };
    // Drops the payments of earlier tests, so the amounts checked at the end come from the single
    // invoice added there.
    store.payments = {};
    store.refreshUI();
    Window w;
    auto *list = open(w, new TrainerMembersScreen);
    const QString card = QStringLiteral("trainerMemberTile");
    QTRY_COMPARE(tileIds(list, card), QStringList({ "801", "802", "803" }));
    // A QPointer turns null when its widget is deleted. That makes it possible to see Chen's tile
    // go, and to compare Asha's tile without holding a dangling pointer.
    const QPointer<QWidget> asha = tileOf(list, card, "801");
    const QPointer<QWidget> chen = tileOf(list, card, "803");

    // Bela is renamed, Chen leaves, Ava joins between Asha and Bela; Asha's row is untouched.
    store.members[1] = member("802", "Bela Rao");
    // Chen is at index 2, and Ava is then appended in that same place. The store's order is thus
    // Asha, Bela Rao, Ava, while the list must show Asha, Ava, Bela Rao, sorted by name.
    store.members.removeAt(2);
    store.members.append(member("804", "Ava"));
    store.notify(StoreArea::members);
    QTRY_COMPARE(tileIds(list, card), QStringList({ "801", "804", "802" }));
    QCOMPARE(cardText(list, card, "802", "memberName"), QStringLiteral("Bela Rao"));
    QCOMPARE(cardText(list, card, "804", "memberName"), QStringLiteral("Ava"));
    // Waited for, because a widget taken out of a list may be deleted only in a later turn of the
    // event loop.
    QTRY_VERIFY(!chen);
    QCOMPARE(tileOf(list, card, "801"), asha.data());

    // Another order moves the same tiles.
    list->findChild<ui::DropDown *>(QStringLiteral("sortDropDown"))->setValue(int(AppStore::MemberSort::za));
    // Z to A gives Bela Rao, Ava, Asha, the exact reverse of the order before.
    QTRY_COMPARE(tileIds(list, card), QStringList({ "802", "804", "801" }));
    QCOMPARE(tileOf(list, card, "801"), asha.data());

    // An invoice with money owing is shown on Asha's tile at once.
    store.payments = { Row(QVariantMap { { "id", "inv-801" }, { "memberId", "801" }, { "type", "Admission" },
        { "plan", "Monthly" }, { "date", end }, { "price", 1000 }, { "total", 1000 }, { "paid", 400 } }) };
    store.notify(StoreArea::payments);
    // Of 1000, 400 are paid, which leaves 600. Bela has no invoice and stays at zero, so the
    // amount reached the right tile alone.
    QTRY_COMPARE(cardText(list, card, "801", "memberDue"), store.formatCurrency(600));
    QCOMPARE(cardText(list, card, "802", "memberDue"), store.formatCurrency(0));
}

// A window with more members than a view holds: every one of them gets a card as the list is
// scrolled, in the list's order, and the count names them all from the start.
void TrainerScreensTest::longStatusListReachesItsLastMember()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList rows;
    // The ends run from 16 to 29 days ahead, as i % 14 goes from 0 to 13. The window tested below
    // must hold these 60 and leave out the members of earlier tests that end within 3 days.
    for (int i = 1; i <= 60; ++i) {
        const QString name = QStringLiteral("W%1").arg(i, 2, 10, QLatin1Char('0'));
        rows.append(QVariantMap { { "gymId", m_gym }, { "id", QString::number(900 + i) }, { "name", name },
            { "nameLower", name.toLower() }, { "phone", "9876543299" }, { "gender", "Male" },
            { "plan", "Monthly" }, { "startDate", stamp(now.addDays(-10)) },
            { "endDate", stamp(now.addDays(16 + i % 14)) } });
    }
    AwaitTask::run(client().from("members").insert(rows).execute());
    AppStore &store = AppStore::instance();
    Window w;
    w.frame->resize(1280, 720);
    auto *status = open(w, new TrainerExpiredMembersScreen);
    status->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in30);
    // Looked up once and read again after the scrolling, so the label has to stay the same widget
    // while the list grows.
    auto *results = status->findChild<QLabel *>(QStringLiteral("resultsCount"));
    QTRY_VERIFY_WITH_TIMEOUT(status->tileCount() > 0, 15000);
    // The count is held against the rows and not the cards, of which there may be fewer at this
    // point.
    QCOMPARE(results->text(), QString::number(status->shownRows().size()) + QStringLiteral(" Results"));

    // Sixty cards alone would not do: the paging must also be finished and nothing still loading,
    // or a later page could change the list during the checks that follow.
    QVERIFY(scrollUntil(
        status, [&] { return !store.membersHasMore && !store.membersLoading && status->tileCount() == 60; }));
    QCOMPARE(status->shownRows().size(), 60);
    QCOMPARE(results->text(), QStringLiteral("60 Results"));
    // Compares the cards as laid out with the rows behind them, so a card added in the wrong place
    // while scrolling is noticed.
    QTRY_COMPARE(tileIds(status, "statusMemberCard"), idsOf(status->shownRows()));
    // The latest end comes last: W55, the last by name of those ending in 29 days.
    QCOMPARE(tileIds(status, "statusMemberCard").last(), QStringLiteral("955"));
    // 55 % 14 is 13, and 16 + 13 gives 29 days. Numbers 13, 27 and 41 end on the same day and come
    // before 55 by name.
    QCOMPARE(cardText(status, "statusMemberCard", "955", "expiryBadge"), QStringLiteral("IN 29 DAYS"));
    // With the list at its end there is nothing further to scroll to, so the hint has to be
    // hidden.
    QVERIFY(!status->findChild<QLabel *>(QStringLiteral("scrollHint"))->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The class is declared in a .cpp file
// with Q_OBJECT, so its generated moc code has to be included here at the end, after the
// declaration.
QTEST_MAIN(TrainerScreensTest)
#include "tst_trainer_screens.moc"
