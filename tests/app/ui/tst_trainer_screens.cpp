// The trainer portal's screens offscreen, on the local backend: the paged lists keep asking
// for pages until their rows fill the view (30 members whose first 25 by name have ended
// still show the 5 active ones; a window whose members all lie on later pages is found),
// the buttons and personal details follow the two rights as they change, and the WhatsApp
// question masks the number without the personal-details right.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "utils/RowValues.h"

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

// The text of a label inside the card of a member on a trainer's list; empty without one.
QString cardText(QWidget *root, const QString &card, const QString &memberId, const QString &label)
{
    for (QWidget *tile : root->findChildren<QWidget *>(card)) {
        if (tile->property("memberId").toString() != memberId)
            continue;
        if (auto *found = tile->findChild<QLabel *>(label))
            return found->text();
    }
    return {};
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
    void rightsSwitchButtonsWithoutReopening();
    void profileFollowsTheRights_data();
    void profileFollowsTheRights();
    void whatsAppQuestionMasksTheNumber();
    void oneMemberReadsTheSameEverywhere();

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

void TrainerScreensTest::whatsAppQuestionMasksTheNumber()
{
    AppStore &store = AppStore::instance();
    store.countryDialCode = QStringLiteral("+91");
    store.trainerCanCallMembers = true;
    const Row member(QVariantMap { { "id", "601" }, { "name", "Ola" }, { "phone", "9876543210" } });
    store.members = { member };
    Window w;
    auto *list = open(w, new TrainerMembersScreen);
    for (const bool see : { false, true }) {
        store.trainerCanSeePersonalInfo = see;
        (void)list->_confirmWhatsApp(member);
        const QString expected
            = see ? QStringLiteral("Number: +919876543210") : QStringLiteral("Number: +91XXXX210");
        QTRY_VERIFY(labelContaining(expected));
        ui::closeModal(labelContaining(expected));
        QTRY_VERIFY(!labelContaining(QStringLiteral("Number: +91")));
    }
}

void TrainerScreensTest::oneMemberReadsTheSameEverywhere()
{
    // Yash's plan ends today, Aarav's in two days. Aarav owes on an invoice with a discount,
    // an enrollment fee and tax: 1000 - 100 + 200 = 1100, tax 198, paid 500: 798.
    AppStore &store = AppStore::instance();
    const QDate today = QDate::currentDate();
    const auto on = [&today](int days) { return stamp(QDateTime(today.addDays(days), QTime(0, 0))); };
    const auto person = [&](const QString &id, const QString &name, int endsIn) {
        return QVariantMap { { "gymId", m_gym }, { "id", id }, { "name", name },
            { "nameLower", QString("0" + name.toLower()) }, { "phone", "9811122233" }, { "gender", "Male" },
            { "plan", "Monthly" }, { "startDate", on(endsIn - 30) }, { "endDate", on(endsIn) } };
    };
    const QVariantMap yash = person("701", "Yash", 0);
    const QVariantMap aarav = person("702", "Aarav", 2);
    AwaitTask::run(client().from("members").insert(QVariantList { yash, aarav }).execute());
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
    QVERIFY(cardText(active, "activeMemberTile", "701", "daysLeftBadge").isEmpty());

    auto *status = open(w, new TrainerExpiredMembersScreen);
    QTRY_VERIFY_WITH_TIMEOUT(!cardText(status, "statusMemberCard", "701", "expiryBadge").isEmpty(), 15000);
    QCOMPARE(cardText(status, "statusMemberCard", "701", "expiryBadge"), QStringLiteral("TODAY"));
    status->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in7);
    QTRY_COMPARE(cardText(status, "statusMemberCard", "702", "expiryBadge"), QStringLiteral("IN 2 DAYS"));
    QVERIFY(cardText(status, "statusMemberCard", "701", "expiryBadge").isEmpty());

    auto *profile = open(w, new TrainerProfileScreen(QVariant(yash)));
    QCOMPARE(profile->findChild<QLabel *>(QStringLiteral("profileStatusBadge"))->text(),
        QStringLiteral("EXPIRED"));
    QCOMPARE(
        profile->findChild<QLabel *>(QStringLiteral("planDaysBadge"))->text(), QStringLiteral("Expired"));

    const QVariantMap todays { { "filter", "duePaid" }, { "memberIds", QVariantList { "702" } } };
    auto *todayList = open(w, new TrainerMembersFilteredScreen(todays));
    QTRY_VERIFY_WITH_TIMEOUT(!todayList->isLoading(), 15000);
    QCOMPARE(
        todayList->findChild<QLabel *>(QStringLiteral("memberDue"))->text(), due + QStringLiteral(" Due"));

    // A payment elsewhere reaches every open list's due at once.
    Row paid = store.payments.at(1);
    paid.insert("paid", qint64(1298));
    store.payments[1] = paid;
    store.notify(StoreArea::payments, RowChanges::changedRow(Rows::text(paid.value("id"))));
    QTRY_COMPARE(cardText(all, "trainerMemberTile", "702", "memberDue"), store.formatCurrency(0));
    QTRY_COMPARE(
        todayList->findChild<QLabel *>(QStringLiteral("memberDue"))->text(), QStringLiteral("No Due"));
}

QTEST_MAIN(TrainerScreensTest)
#include "tst_trainer_screens.moc"
