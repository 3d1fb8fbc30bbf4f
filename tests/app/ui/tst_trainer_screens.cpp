// The trainer portal's screens offscreen, on the local backend: the paged lists keep asking
// for pages until their rows fill the view (30 members whose first 25 by name have ended
// still show the 5 active ones; a window whose members all lie on later pages is found),
// the buttons and personal details follow the two rights as they change, and the WhatsApp
// questions mask a number alike without the personal-details right.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"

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

QTEST_MAIN(TrainerScreensTest)
#include "tst_trainer_screens.moc"
