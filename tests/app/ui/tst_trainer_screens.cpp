// The trainer portal's screens offscreen, on the local backend: the paged lists keep asking
// for pages until their rows fill the view (30 members whose first 25 by name have ended
// still show the 5 active ones; a window whose members all lie on later pages is found),
// the buttons and personal details follow the two rights as they change, and the WhatsApp
// questions mask a number alike without the personal-details right. Signed in as a
// trainer, the dashboard counts his gym's enquiries of today and opens the enquiry screen,
// where he adds and deletes one.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/shell/ShellPages.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

using namespace screens_test;

namespace {

QString stamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

int visibleButtons(QWidget *root, const QString &objectName)
{
    int n = 0;
    for (QPushButton *b : root->findChildren<QPushButton *>(objectName))
        n += b->isVisibleTo(root) ? 1 : 0;
    return n;
}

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
    // last: it signs the process client in as the trainer
    void trainerWorksWithTheGymsEnquiries();

private:
    template<class T> T *open(Window &w, T *screen)
    {
        (void)w.nav()->push(screen);
        QApplication::processEvents();
        return screen;
    }
    QString m_gym;
};

void TrainerScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("trainerlists")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // 25 members whose plans ended ("A.." first by name), then 5 whose plans end in 3 days.
    const QDateTime now = QDateTime::currentDateTime();
    QVariantList rows;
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
    w.frame->resize(1280, 720);
    auto *screen = open(w, new TrainerActiveMemberScreen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 5, 15000);
    QCOMPARE(screen->shownRows().first().value("name").toString(), QStringLiteral("Z26"));
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("noActiveMembers")));
    QVERIFY(!AppStore::instance().membersHasMore);
}

void TrainerScreensTest::statusWindowOnLaterPagesIsFound()
{
    Window w;
    w.frame->resize(1280, 720);
    auto *screen = open(w, new TrainerExpiredMembersScreen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 25, 15000);
    screen->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in7);
    QTRY_COMPARE_WITH_TIMEOUT(screen->shownRows().size(), 5, 15000);
    auto *results = screen->findChild<QLabel *>(QStringLiteral("resultsCount"));
    QVERIFY(results);
    QCOMPARE(results->text(), QStringLiteral("5 Results"));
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
    QWidget *screen = status ? static_cast<QWidget *>(open(w, new TrainerExpiredMembersScreen))
                             : static_cast<QWidget *>(open(w, new TrainerActiveMemberScreen));
    auto *search = screen->findChild<ui::TextField *>(field);
    QVERIFY(search);
    QTest::keyClicks(search->lineEdit(), QStringLiteral(" Nobody "));
    QTRY_VERIFY_WITH_TIMEOUT(labelContaining(text), 15000);
    QVERIFY(!AppStore::instance().membersHasMore);
    QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("membersUpToDate")));
    if (status)
        w.shot(QStringLiteral("trainer-status-no-match"));
}

void TrainerScreensTest::rightsSwitchButtonsWithoutReopening()
{
    AppStore &store = AppStore::instance();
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
    store.notify(StoreArea::settings);
    QTRY_COMPARE(visibleButtons(list, QStringLiteral("memberCallButton")), 3);
    QCOMPARE(visibleButtons(list, QStringLiteral("memberWhatsAppButton")), 3);
    store.trainerCanCallMembers = false;
    store.notify(StoreArea::settings);
    QTRY_COMPARE(visibleButtons(list, QStringLiteral("memberCallButton")), 0);
}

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
    QVERIFY(profile->findChild<QPushButton *>(QStringLiteral("assignWorkoutButton")));
    QVERIFY(!profile->findChild<QWidget *>(QStringLiteral("profilePersonalCard")));
    QVERIFY(!profile->findChild<QPushButton *>(QStringLiteral("profileCallButton")));
    // The rights change while the profile is open.
    store.trainerCanSeePersonalInfo = see;
    store.trainerCanCallMembers = call;
    store.notify(StoreArea::settings);
    QTRY_COMPARE(profile->findChild<QWidget *>(QStringLiteral("profilePersonalCard")) != nullptr, see);
    QCOMPARE(profile->findChild<QPushButton *>(QStringLiteral("profileCallButton")) != nullptr, call);
    QCOMPARE(profile->findChild<QPushButton *>(QStringLiteral("profileMessageButton")) != nullptr, call);
    // The phone itself is never on the page.
    for (QLabel *label : profile->findChildren<QLabel *>())
        QVERIFY(!label->text().contains(QStringLiteral("9876543210")));
}

// One member's number reads the same in every question that masks it: the chat question of
// All Members and the reminder of Members Status, without the personal-details right.
void TrainerScreensTest::questionsMaskTheNumberAlike_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("see");
    QTest::addColumn<QString>("number");
    QTest::newRow("chat, masked") << "chat" << false << "987XXXX210";
    QTest::newRow("reminder, masked") << "reminder" << false << "987XXXX210";
    QTest::newRow("chat, whole") << "chat" << true << "+919876543210";
    QTest::newRow("reminder, whole") << "reminder" << true << "9876543210";
}

void TrainerScreensTest::questionsMaskTheNumberAlike()
{
    QFETCH(QString, question);
    QFETCH(bool, see);
    QFETCH(QString, number);
    AppStore &store = AppStore::instance();
    store.countryDialCode = QStringLiteral("+91");
    store.trainerCanCallMembers = true;
    store.trainerCanSeePersonalInfo = see;
    const Row member(QVariantMap { { "id", "601" }, { "name", "Ola" }, { "phone", "9876543210" },
        { "endDate", stamp(QDateTime::currentDateTime().addDays(3)) } });
    store.members = { member };
    Window w;
    if (question == QLatin1String("chat"))
        (void)open(w, new TrainerMembersScreen)->_confirmWhatsApp(member);
    else
        (void)open(w, new TrainerExpiredMembersScreen)->_launchWhatsApp(member);
    const QString line = QStringLiteral("Number: ") + number;
    QTRY_VERIFY_WITH_TIMEOUT(labelContaining(line), 5000);
    QVERIFY(labelContaining(line)->text().endsWith(line));
    ui::closeModal(labelContaining(line));
    QTRY_VERIFY(!labelContaining(QStringLiteral("Number: ")));
}

void TrainerScreensTest::trainerWorksWithTheGymsEnquiries()
{
    AppStore &store = AppStore::instance();
    const auto gymEnquiries = [this] {
        return AwaitTask::run(client().from("enquiries").select("*").eq("gymId", m_gym).execute()).rows();
    };
    // The desk took an enquiry today; the gym has a trainer with an account of his own.
    AwaitTask::run(store.addEnquiry("", "Evening batch", "Female", "Esha", "9123456780"));
    const QString email = uniqueEmail(QStringLiteral("coach"));
    const QVariantMap staff { { "id", uniqueName(QStringLiteral("coach")) }, { "gymId", m_gym },
        { "name", "Tariq Trainer" }, { "email", email }, { "role", "trainer" }, { "staffType", "trainer" } };
    AwaitTask::run(client().from("staff").insert(staff).execute());
    QVERIFY(!confirmedAccount(email, QStringLiteral("coach-pass-1")).isEmpty());
    AwaitTask::run(client().auth().signInWithPassword(email, QStringLiteral("coach-pass-1")));
    store.enquiries.clear();
    QVERIFY(AwaitTask::run(store.loadGym(m_gym)));

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(shellpages::trainerDashboard());
    auto *count = w.frame->findChild<QLabel *>(QStringLiteral("todayCount_enquiry"));
    QVERIFY(count);
    QTRY_COMPARE(count->text(), QStringLiteral("1"));
    auto *tile = w.frame->findChild<QWidget *>(QStringLiteral("todayTile_enquiry"));
    QVERIFY(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_VERIFY(w.page<EnquiryScreen>());
    auto *screen = w.page<EnquiryScreen>();
    QCOMPARE(screen->shownRows().size(), 1);
    QCOMPARE(screen->shownRows().first().value("name").toString(), QStringLiteral("Esha"));

    // He adds one...
    screen->findChild<QAbstractButton *>(QStringLiteral("enquiryNewButton"))->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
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
    w.overlays()->clearSnackBars();

    // ... and deletes the desk's.
    QVariantMap esha;
    for (const QVariantMap &row : screen->shownRows()) {
        if (row.value("name").toString() == QLatin1String("Esha"))
            esha = row;
    }
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(screen->_confirmDelete(esha));
    QCOMPARE(screen->shownRows().size(), 1);
    const RowList left = gymEnquiries();
    QCOMPARE(left.size(), 1);
    QCOMPARE(Rows::text(left.first().value("name")), QStringLiteral("Farhan"));
}

QTEST_MAIN(TrainerScreensTest)
#include "tst_trainer_screens.moc"
