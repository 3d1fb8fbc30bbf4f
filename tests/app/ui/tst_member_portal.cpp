// The member portal driven offscreen with a real member session of the local backend: the
// dashboard's pass and dues and its password change through the auth service, the own
// invoices with their search and invoice view, the own attendance with its day filter, the
// trainer's week read-only and the member's own week kept on this computer, whose exercise
// cards a swipe to the left deletes.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "PointerDrags.h"
#include "TestAccounts.h"
#include "services/WorkoutLibrary.h"
#include "storage/LocalStore.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/Gestures.h"
#include "ui/controls/TextField.h"
#include "ui/nav/TabNavigators.h"
#include "ui/screens/memberportal/GlyphPictures.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberOnlyInvoice.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/memberportal/MemberWDayScreen.h"
#include "ui/screens/memberportal/MemberWDetailScreen.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/theme/Theme.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QThreadPool>
#include <QVBoxLayout>

using namespace screens_test;

namespace {

const QString kMember = QStringLiteral("7");
const QString kOther = QStringLiteral("8");

QStringList labels(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

// The shell's dashboard once it has built its whole page: it fills it over a few turns.
MemberDashboardScreen *settledDashboard(MemberHome *shell)
{
    auto *dashboard = qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage());
    if (dashboard
        && !QTest::qWaitFor([dashboard] { return dashboard->findChild<QWidget *>("alertsCard") != nullptr; }))
        return nullptr;
    return dashboard;
}

template<class T> T *waitFor(QWidget *root, const std::function<bool(T *)> &ready = {})
{
    T *found = nullptr;
    QTest::qWaitFor(
        [&] {
            found = root->findChild<T *>();
            return found && (!ready || ready(found));
        },
        5000);
    return found;
}

} // namespace

class MemberPortalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dashboardShowsPassDuesAndAlerts();
    void planEndingTodayIsNotExpiringSoon();
    void passwordChangeAsksTheAuthService();
    void invoicesListOnlyOwnAndOpenTheLatestCopy();
    void attendanceFiltersByDay();
    void trainerWeekIsReadOnly();
    void homeRefreshBringsTheTrainersNewPlan();
    void ownWeekIsKeptOnThisComputer();
    void longTextHoldsNoWindowWidth();
    void passEndingTodayReadsAsEveryList();
    void ownDayCardSwipedLeftIsDeleted();
    void emojiLinesLookAsPlainLabels_data();
    void emojiLinesLookAsPlainLabels();

private:
    MemberHome *openPortal(Window &w);
    std::unique_ptr<Supabase::SupabaseClient> m_owner;
    QString m_gym;
    QString m_phone;
    QString m_password;
    QString m_exercise;
};

void MemberPortalTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("portal"));
    QVERIFY(!confirmedAccount(email, QStringLiteral("owner-pass-1")).isEmpty());
    m_owner = newClient();
    AwaitTask::run(m_owner->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    m_gym = newGymId();
    const QVariantMap gym { { "gymId", m_gym }, { "name", "Iron Temple" },
        { "ownerUid", m_owner->auth().currentUser()->id } };
    AwaitTask::run(m_owner->from("gyms").insert(gym).execute());

    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
    m_exercise = WorkoutLibrary::instance().all().first().id;
    const QVariantList plan { QVariantMap { { "dayKey", "day1" }, { "day", "Push" }, { "muscle", "Chest" },
                                  { "isRest", false }, { "exercises", QVariantList {} } },
        QVariantMap { { "dayKey", "day2" }, { "day", "Sunday" }, { "isRest", true } },
        WorkoutPlanItem { m_exercise, 4, 8, 90, std::nullopt, QStringLiteral("Push"), std::nullopt }.toMap(),
        WorkoutPlanItem {
            m_exercise, 2, 5, std::nullopt, std::nullopt, QStringLiteral("Old name"), std::nullopt }
            .toMap() };
    m_phone = TestAccounts::digits(10);
    const QString end = Rows::isoLocal(QDateTime(QDate::currentDate().addDays(3), QTime(0, 0)));
    const QVariantList members {
        QVariantMap { { "gymId", m_gym }, { "id", kMember }, { "name", "Mia Member" }, { "phone", m_phone },
            { "countryCode", "91" }, { "plan", "Gold" }, { "endDate", end }, { "workoutPlan", plan } },
        QVariantMap { { "gymId", m_gym }, { "id", kOther }, { "name", "Otto Other" },
            { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "plan", "Gold" } },
    };
    AwaitTask::run(m_owner->from("members").insert(members).execute());
    const auto invoice = [this](const QString &member, qint64 number, qint64 price, qint64 paid) {
        return QVariantMap { { "id", QString(m_gym + QString::number(number)) }, { "gymId", m_gym },
            { "memberId", member }, { "invoiceNo", number }, { "type", "Admission" }, { "plan", "Gold" },
            { "price", price }, { "total", price }, { "paid", paid },
            { "date", QString("2026-03-0" + QString::number(number) + "T10:00:00") },
            { "paymentsHistory", QVariantList { QVariantMap { { "amount", paid }, { "mode", "Cash" } } } } };
    };
    AwaitTask::run(m_owner->from("payments")
                       .insert(QVariantList { invoice(kMember, 1, 1000, 400), invoice(kMember, 2, 500, 500),
                           invoice(kOther, 3, 900, 0) })
                       .execute());
    TestHttp http(*info());
    for (const auto &[member, date, status] : { std::tuple { kMember, "2026-03-01T08:00:00", "present" },
             std::tuple { kMember, "2026-03-02T07:30:00", "DENIED" },
             std::tuple { kOther, "2026-03-02T09:00:00", "GRANTED" } }) {
        const QVariantMap row { { "gymId", m_gym }, { "memberId", member }, { "date", date },
            { "status", status }, { "method", "nfc" } };
        QVERIFY(
            http.json("POST", QStringLiteral("/rest/v1/attendance"), row, http.serviceRole()).status < 300);
    }

    // The member signs in with the account the backend made for him.
    m_password = AppSettings::current().defaultPassword;
    AwaitTask::run(client().auth().signInWithPassword(
        m_phone + QLatin1Char('@') + AppSettings::current().memberMailDomain, m_password));
}

void MemberPortalTest::init()
{
    ui::TestAnswers::clear();
    AwaitTask::run(AppStore::instance().initForMemberReadOnly(m_gym, kMember, m_phone));
    QVERIFY(AppStore::instance().memberRecord.has_value());
}

void MemberPortalTest::cleanup()
{
    AppStore::instance().localStore->deleteAllBoxes();
}

MemberHome *MemberPortalTest::openPortal(Window &w)
{
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(QStringLiteral("/memberHome"));
    return w.page<MemberHome>();
}

void MemberPortalTest::dashboardShowsPassDuesAndAlerts()
{
    Window w;
    MemberHome *shell = openPortal(w);
    QVERIFY(shell);
    auto *dashboard = settledDashboard(shell);
    QVERIFY(dashboard);
    QCOMPARE(labels(dashboard, "memberName"), QStringList { "Mia Member" });
    QCOMPARE(labels(dashboard, "daysLeftValue"), QStringList { "3" });
    QCOMPARE(labels(dashboard, "daysLeftCaption"), QStringList { "days to go" });
    // Only his own invoices count: 1000 + 500 billed, 900 paid.
    QCOMPARE(labels(dashboard, "totalDuesValue"), QStringList { AppStore::instance().formatCurrency(600) });
    QCOMPARE(labels(dashboard, "totalDuesCaption"), QStringList { "Clear ASAP 🙏" });
    QCOMPARE(labels(dashboard, "alertTitle"),
        (QStringList { "Membership expiring soon ⏳", "Karvello News 🚀", "Gym Updates 📣" }));
    QTRY_COMPARE(dashboard->gymName(), QStringLiteral("Iron Temple"));

    // A change of his record is shown; the store's other announcements leave the page be.
    AppStore &store = AppStore::instance();
    const Row saved = *store.memberRecord;
    store.memberRecord->insert("name", "Mia Renamed");
    store.notify(StoreArea::members);
    QTRY_COMPARE(labels(dashboard, "memberName"), QStringList { "Mia Renamed" });
    QTRY_COMPARE(labels(dashboard, "totalDuesValue"), QStringList { store.formatCurrency(600) });
    store.memberRecord = saved;
    store.notify(StoreArea::members);
    QTRY_COMPARE(labels(dashboard, "memberName"), QStringList { "Mia Member" });

    // "Invoices 🧾" opens his list inside the Home tab.
    QTRY_VERIFY(dashboard->findChild<QAbstractButton *>("invoicesButton"));
    dashboard->findChild<QAbstractButton *>("invoicesButton")->click();
    QTRY_VERIFY(qobject_cast<MemberOnlyInvoices *>(shell->tabNavigator(0)->currentPage()));
}

// A plan whose last day is today has expired, as the pass says: the alert says it too,
// not "expiring soon" in 0 days.
void MemberPortalTest::planEndingTodayIsNotExpiringSoon()
{
    AppStore &store = AppStore::instance();
    const Row saved = *store.memberRecord;
    store.memberRecord->insert("endDate", Rows::isoLocal(QDateTime(QDate::currentDate(), QTime(0, 0))));
    Window w;
    MemberHome *shell = openPortal(w);
    auto *dashboard = settledDashboard(shell);
    QVERIFY(dashboard);
    QTRY_COMPARE(labels(dashboard, "passStatusChip"), QStringList { "EXPIRED" });
    QCOMPARE(labels(dashboard, "alertTitle"),
        (QStringList { "Membership expired 💀", "Karvello News 🚀", "Gym Updates 📣" }));
    store.memberRecord = saved;
}

void MemberPortalTest::passwordChangeAsksTheAuthService()
{
    Window w;
    MemberHome *shell = openPortal(w);
    auto *dashboard = settledDashboard(shell);
    QVERIFY(dashboard);
    const auto fill = [&](const QString &oldPassword, const QString &newPassword, const QString &repeated) {
        w.frame->findChild<ui::TextField *>("oldPasswordField")->setText(oldPassword);
        w.frame->findChild<ui::TextField *>("newPasswordField")->setText(newPassword);
        w.frame->findChild<ui::TextField *>("repeatPasswordField")->setText(repeated);
        w.frame->findChild<QAbstractButton *>("changePasswordSave")->click();
    };
    dashboard->findChild<QAbstractButton *>("changePasswordButton")->click();
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("oldPasswordField"));

    fill(m_password, "new-pass-1", "new-pass-2");
    QCOMPARE(w.overlays()->currentSnackBarText(),
        QString::fromUtf8("Passwords do not match \U0001F645\u2642\uFE0F"));

    // A wrong old password is refused by the auth service; the dialog stays with its text.
    fill("not-it", "new-pass-1", "new-pass-1");
    QTRY_COMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Old password is incorrect ❌"));
    QCOMPARE(w.overlays()->modalCount(), 1);
    TestHttp http(*info());
    QString error;
    const QString email = m_phone + QLatin1Char('@') + AppSettings::current().memberMailDomain;
    QVERIFY(!http.signIn(email, m_password, &error).isEmpty());

    fill(m_password, " new-pass-1 ", "new-pass-1");
    QTRY_VERIFY(!w.frame->findChild<ui::TextField *>("oldPasswordField"));
    QVERIFY(http.signIn(email, m_password, &error).isEmpty());
    QVERIFY2(!http.signIn(email, "new-pass-1", &error).isEmpty(), qPrintable(error));
    QVERIFY(!AppStore::instance().memberRecord->contains("password"));
    // Back to the default, so the other cases sign in as before.
    AwaitTask::run(AppStore::instance().memberChangePassword(m_password, "new-pass-1"));
}

void MemberPortalTest::invoicesListOnlyOwnAndOpenTheLatestCopy()
{
    Window w;
    MemberHome *shell = openPortal(w);
    shell->_onItemTap(3);
    auto *list = qobject_cast<MemberOnlyInvoices *>(shell->tabNavigator(3)->currentPage());
    QVERIFY(list);
    QCOMPARE(labels(list, "invoiceTitle"), (QStringList { "Invoice #000002", "Invoice #000001" }));
    QCOMPARE(labels(list, "invoiceStatus"), (QStringList { "PAID", "PARTIAL" }));
    QCOMPARE(labels(list, "invoiceDue"),
        QStringList { QString("Due " + AppStore::instance().formatCurrency(600)) });

    list->setQuery(" 3 "); // member 8's number: never his
    QCOMPARE(labels(list, "noInvoicesText"), QStringList { "No invoices found" });
    list->setQuery("01");
    QCOMPARE(labels(list, "invoiceTitle"), QStringList { "Invoice #000001" });

    // The view takes the cached copy over what the list handed it.
    for (Row &cached : AppStore::instance().payments)
        if (Rows::text(cached.value("invoiceNo")) == QLatin1String("1"))
            cached.insert("paid", qint64(700));
    list->findChild<ui::Card *>("memberInvoiceCard")->clicked();
    MemberOnlyInvoice *view = nullptr;
    QTRY_VERIFY((view = qobject_cast<MemberOnlyInvoice *>(shell->tabNavigator(3)->currentPage())));
    QTRY_COMPARE(view->shownInvoice().value("paid").toLongLong(), qint64(700));
    QCOMPARE(labels(view, "invoiceRemaining"), QStringList { AppStore::instance().formatCurrency(300) });
    QCOMPARE(labels(view, "paymentHistoryRow").size(), 1);

    // "View Receipt" shows the desk's receipt of this invoice.
    view->findChild<QAbstractButton *>("viewReceiptButton")->click();
    QTRY_VERIFY(shell->tabNavigator(3)->currentPage()->property("memberReceipt").toBool());
    QCOMPARE(ui::Navigator::argumentsOf(shell->tabNavigator(3)->currentPage())
                 .toMap()
                 .value("invoiceNo")
                 .toString(),
        QStringLiteral("1"));
}

void MemberPortalTest::attendanceFiltersByDay()
{
    Window w;
    MemberHome *shell = openPortal(w);
    shell->_onItemTap(2);
    auto *attendance = qobject_cast<MemberOnlyAttendance *>(shell->tabNavigator(2)->currentPage());
    QVERIFY(attendance);
    QTRY_VERIFY(!attendance->isLoading());
    QCOMPARE(labels(attendance, "attendanceMoment"),
        (QStringList { "02 Mar 2026 • 07:30 AM", "01 Mar 2026 • 08:00 AM" }));
    QList<bool> success;
    for (QLabel *badge : attendance->findChildren<QLabel *>("attendanceStatusBadge"))
        success << badge->property("success").toBool();
    QCOMPARE(success, (QList<bool> { false, true }));

    attendance->setSelectedDate(QDate(2026, 3, 1));
    QCOMPARE(labels(attendance, "attendanceMoment"), QStringList { "01 Mar 2026 • 08:00 AM" });
    attendance->setSelectedDate(QDate(2026, 3, 5));
    QCOMPARE(labels(attendance, "attendanceEmptyText"), QStringList { "No records for 5 Mar 2026" });
    attendance->setSelectedDate(std::nullopt);
    QCOMPARE(labels(attendance, "attendanceMoment").size(), 2);
}

void MemberPortalTest::trainerWeekIsReadOnly()
{
    Window w;
    MemberHome *shell = openPortal(w);
    shell->_onItemTap(1);
    auto *week = qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage());
    QVERIFY(week);
    QTRY_VERIFY(!week->isLoading());
    // The week as the staff's editor shows it: the trainer's rest day and the days he gave
    // no entry are rest days, each under its name; only the training day opens.
    QCOMPARE(labels(week, "dayTitle"),
        (QStringList { "Push", "Sunday", "Day 3", "Day 4", "Day 5", "Day 6", "Day 7" }));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 6);
    const QList<ui::Card *> tiles = week->findChildren<ui::Card *>("trainerDayTile");
    QCOMPARE(tiles.size(), 7);
    QTest::mouseClick(tiles.at(2), Qt::LeftButton);
    QApplication::processEvents();
    QCOMPARE(shell->tabNavigator(1)->currentPage(), week);
    QVERIFY(!week->findChild<QAbstractButton *>("editDayButton"));

    // The day lists the entry under its current name, not the one under an older name.
    (void)shell->tabNavigator(1)->push(new MemberWDetailScreen(kMember, "day1", false));
    auto *day = qobject_cast<MemberWDetailScreen *>(shell->tabNavigator(1)->currentPage());
    QTRY_VERIFY(!day->isLoading());
    QCOMPARE(day->dayTitle(), QStringLiteral("Push"));
    QCOMPARE(day->shownItems().size(), 1);
    QCOMPARE(labels(day, "exerciseSets"), QStringList { "Sets: 4 • Reps: 8 • Rest 90s" });
    QVERIFY(!day->findChild<QAbstractButton *>("addWorkoutButton"));
    QVERIFY(!day->findChild<QAbstractButton *>("exerciseMenuButton"));
    QVERIFY(!day->findChild<ui::SwipeToDismiss *>());

    (void)shell->tabNavigator(1)->pushNamed(
        "/workout_detail", QVariantMap { { "memberId", kMember }, { "dayName", "day4" } });
    auto *empty = qobject_cast<MemberWDetailScreen *>(shell->tabNavigator(1)->currentPage());
    QVERIFY(empty);
    QTRY_VERIFY(!empty->isLoading());
    QCOMPARE(
        labels(empty, "emptyDayText"), QStringList { "No workouts for this day.\nContact your trainer." });
}

void MemberPortalTest::homeRefreshBringsTheTrainersNewPlan()
{
    Window w;
    MemberHome *shell = openPortal(w);
    MemberDashboardScreen *dashboard = settledDashboard(shell);
    QVERIFY(dashboard);
    shell->_onItemTap(1);
    auto *week = qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage());
    QVERIFY(week);
    QTRY_VERIFY(!week->isLoading());
    (void)shell->tabNavigator(1)->push(new MemberWDetailScreen(kMember, "day1", false));
    auto *day = qobject_cast<MemberWDetailScreen *>(shell->tabNavigator(1)->currentPage());
    QTRY_VERIFY(!day->isLoading());
    QCOMPARE(day->shownItems().size(), 1);

    // Meanwhile the trainer gives him a new week: day 1 is "Legs" with two exercises, day 3
    // "Arms".
    const auto planOf = [this] {
        return AwaitTask::run(m_owner->from("members")
                                  .select("workoutPlan")
                                  .eq("gymId", m_gym)
                                  .eq("id", kMember)
                                  .maybeSingle()
                                  .execute())
            .row()
            .value("workoutPlan");
    };
    const QVariant before = planOf();
    const auto setPlan = [this](const QVariant &plan) {
        AwaitTask::run(m_owner->from("members")
                           .update(QVariantMap { { "workoutPlan", plan } })
                           .eq("gymId", m_gym)
                           .eq("id", kMember)
                           .execute());
    };
    const auto restore = qScopeGuard([&] { setPlan(before); });
    const QVariantList plan {
        QVariantMap { { "dayKey", "day1" }, { "day", "Legs" }, { "muscle", "Legs" }, { "isRest", false },
            { "exercises", QVariantList {} } },
        QVariantMap { { "dayKey", "day3" }, { "day", "Arms" }, { "isRest", false } },
        WorkoutPlanItem { m_exercise, 3, 12, 60, std::nullopt, QStringLiteral("Legs"), std::nullopt }.toMap(),
        WorkoutPlanItem { m_exercise, 5, 5, 90, std::nullopt, QStringLiteral("Legs"), std::nullopt }.toMap()
    };
    setPlan(plan);

    // His Refresh on Home brings it to the open week and the open day.
    shell->_onItemTap(0);
    auto *refresh = dashboard->findChild<QAbstractButton *>("memberRefreshButton");
    QVERIFY(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QTRY_COMPARE(labels(week, "dayTitle"),
        (QStringList { "Legs", "Day 2", "Arms", "Day 4", "Day 5", "Day 6", "Day 7" }));
    QTRY_COMPARE(day->shownItems().size(), 2);
    QCOMPARE(day->dayTitle(), QStringLiteral("Legs"));
    QCOMPARE(labels(day, "exerciseSets"),
        (QStringList { "Sets: 3 • Reps: 12 • Rest 60s", "Sets: 5 • Reps: 5 • Rest 90s" }));
}

// A muscle group of thousands of letters without a blank typed into the own week: the week
// shows it inside the window, which keeps the width the user gave it, and asks for no more
// width than with a few dozen letters (it had held the window as wide as the page could grow).
// A page that does need more holds the window wider only while it is shown: back on Home the
// window's smallest width and its width are what they were.
void MemberPortalTest::longTextHoldsNoWindowWidth()
{
    Window w;
    MemberHome *shell = openPortal(w);
    QVERIFY(settledDashboard(shell));
    w.frame->resize(700, 600);
    QTRY_COMPARE(w.frame->width(), 700);
    QTest::qWait(100); // the layouts follow over a few turns
    const int least = w.frame->minimumWidth();
    QVERIFY(least <= 700);

    shell->_onItemTap(1);
    auto *week = qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage());
    QTRY_VERIFY(!week->isLoading());
    week->setTab(1);
    // The week's smallest width with a muscle group of a few dozen letters, then of thousands.
    const auto typedMuscle = [&](const QString &muscle) {
        ui::TestAnswers::push(
            ui::ModalKind::Dialog, member_w_day_screen::ownDayFromDialog("day1", "Monday", muscle, false));
        AwaitTask::run(week->_showEditDayDialog("day1", week->_getCustomDay("day1")));
        QTest::qWait(100); // the layouts follow over a few turns
        return w.frame->minimumWidth();
    };
    const int weekLeast = typedMuscle(QString(40, QLatin1Char('M')));
    const QString muscle(5000, QLatin1Char('M'));
    QCOMPARE(typedMuscle(muscle), weekLeast);
    QCOMPARE(labels(week, "dayMuscle"), QStringList { muscle });
    QCOMPARE(w.frame->width(), 700);
    auto *shown = week->findChild<QLabel *>("dayMuscle");
    QVERIFY(shown->mapTo(w.frame.get(), QPoint(shown->width(), 0)).x() <= w.frame->width());
    w.shot(QStringLiteral("own-week-long-muscle"));

    // A page that needs 760 px widens the window while it is open in the tab.
    auto *wide = new QWidget;
    wide->setMinimumWidth(760);
    (void)shell->tabNavigator(1)->push(wide);
    QTRY_VERIFY(w.frame->width() >= 760);
    shell->_onItemTap(0);
    QTRY_COMPARE(w.frame->width(), 700);
    QTRY_COMPARE(w.frame->minimumWidth(), least);
}

void MemberPortalTest::ownWeekIsKeptOnThisComputer()
{
    Window w;
    MemberHome *shell = openPortal(w);
    shell->_onItemTap(1);
    auto *week = qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage());
    QTRY_VERIFY(!week->isLoading());
    week->setTab(1);
    QCOMPARE(labels(week, "dayTitle"),
        (QStringList { "Day 1", "Day 2", "Day 3", "Day 4", "Day 5", "Day 6", "Day 7" }));

    // The edit-day dialog stores the day trimmed; an empty name is "Day".
    ui::TestAnswers::push(
        ui::ModalKind::Dialog, member_w_day_screen::ownDayFromDialog("day1", "  Monday ", " Legs ", false));
    AwaitTask::run(week->_showEditDayDialog("day1", week->_getCustomDay("day1")));
    ui::TestAnswers::push(ui::ModalKind::Dialog, member_w_day_screen::ownDayFromDialog("day2", "", "", true));
    AwaitTask::run(week->_showEditDayDialog("day2", week->_getCustomDay("day2")));
    QCOMPARE(labels(week, "dayTitle").mid(0, 2), (QStringList { "Monday", "Day" }));
    QCOMPARE(week->findChildren<QLabel *>("restChip").size(), 1);
    QCOMPARE(labels(week, "dayMuscle"), QStringList { "Legs" });
    QCOMPARE(week->findChildren<QAbstractButton *>("editDayButton").size(), 7);
    // Another day's name, typed in another case and with blanks, is refused in the dialog,
    // which stays open; nothing is stored.
    (void)week->_showEditDayDialog("day3", week->_getCustomDay("day3"));
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("dayNameField"));
    auto *dayName = w.frame->findChild<ui::TextField *>("dayNameField");
    dayName->lineEdit()->selectAll();
    QTest::keyClicks(dayName->lineEdit(), QStringLiteral(" monday "));
    w.frame->findChild<QAbstractButton *>("editDaySave")->click();
    QCOMPARE(dayName->errorText(), QStringLiteral("Another day of this plan is already named \"Monday\""));
    QVERIFY(w.frame->findChild<ui::TextField *>("dayNameField"));
    w.frame->findChild<QAbstractButton *>("editDayCancel")->click();
    QTRY_VERIFY(!w.frame->findChild<ui::TextField *>("dayNameField"));
    QCOMPARE(labels(week, "dayTitle").mid(0, 3), (QStringList { "Monday", "Day", "Day 3" }));
    QVERIFY(!AppStore::instance().customWorkoutDay("day3"));

    // Two copies of one exercise: deleting the second keeps the first.
    auto *day = new MemberWDetailScreen(kMember, "day1", true);
    (void)shell->tabNavigator(1)->push(day);
    QTRY_VERIFY(!day->isLoading());
    QCOMPARE(day->dayTitle(), QStringLiteral("Monday"));
    day->_addItem(
        WorkoutPlanItem { m_exercise, 3, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
    day->_addItem(WorkoutPlanItem { m_exercise, 5, 5, 60, std::nullopt, std::nullopt, std::nullopt });
    day->_deleteWorkout(1);
    const QVariantList stored = AppStore::instance().customWorkoutExercises("day1");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().toMap().value("day").toString(), QStringLiteral("Monday"));
    QCOMPARE(stored.first().toMap().value("dayKey").toString(), QStringLiteral("day1"));
    QCOMPARE(labels(day, "exerciseSets"), QStringList { "Sets: 3 • Reps: 10" });

    // Opened again, an entry stored without a rest reads back with 0 seconds.
    auto *again = new MemberWDetailScreen(kMember, "day1", true);
    (void)shell->tabNavigator(1)->push(again);
    QTRY_VERIFY(!again->isLoading());
    QCOMPARE(labels(again, "exerciseSets"), QStringList { "Sets: 3 • Reps: 10 • Rest 0s" });
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    AwaitTask::run(again->_deleteAll());
    QVERIFY(AppStore::instance().customWorkoutExercises("day1").isEmpty());
    QCOMPARE(labels(again, "emptyDayText"),
        QStringList { "No workouts for this day.\nTap 'Add Workout' to begin." });
}

void MemberPortalTest::passEndingTodayReadsAsEveryList()
{
    // His plan ends today: expired, as every list and count of the gym says, on its last day.
    const auto endOn = [this](int days) {
        const QVariantMap end { { "endDate",
            Rows::isoLocal(QDateTime(QDate::currentDate().addDays(days), QTime(0, 0))) } };
        AwaitTask::run(m_owner->from("members").update(end).eq("gymId", m_gym).eq("id", kMember).execute());
        AwaitTask::run(AppStore::instance().initForMemberReadOnly(m_gym, kMember, m_phone));
    };
    endOn(0);
    {
        Window w;
        MemberHome *shell = openPortal(w);
        auto *dashboard = settledDashboard(shell);
        QVERIFY(dashboard);
        QCOMPARE(labels(dashboard, "passStatusChip"), QStringList { "EXPIRED" });
        QCOMPARE(labels(dashboard, "daysLeftValue"), QStringList { "0" });
        QCOMPARE(labels(dashboard, "daysLeftCaption"), QStringList { "expires today" });
    }
    endOn(1);
    {
        Window w;
        MemberHome *shell = openPortal(w);
        auto *dashboard = settledDashboard(shell);
        QCOMPARE(labels(dashboard, "passStatusChip"), QStringList { "ACTIVE" });
        QCOMPARE(labels(dashboard, "daysLeftCaption"), QStringList { "day left" });
    }
    endOn(3);
}

void MemberPortalTest::ownDayCardSwipedLeftIsDeleted()
{
    Window w;
    auto *day = new MemberWDetailScreen(kMember, "day5", true);
    (void)w.nav()->push(day);
    QTRY_VERIFY(!day->isLoading());
    day->_addItem(WorkoutPlanItem { m_exercise, 3, 10, 60, std::nullopt, std::nullopt, std::nullopt });
    day->_addItem(WorkoutPlanItem { m_exercise, 5, 5, 60, std::nullopt, std::nullopt, std::nullopt });
    const auto cards = [day] {
        QList<ui::SwipeToDismiss *> shown;
        for (ui::SwipeToDismiss *card : day->findChildren<ui::SwipeToDismiss *>("exerciseSwipe")) {
            if (card->isVisible())
                shown.append(card);
        }
        return shown;
    };
    QTRY_COMPARE(cards().size(), 2); // new cards show once the layout has run
    ui::SwipeToDismiss *second = cards().at(1);
    const QPoint at = second->mapTo(w.frame.get(), second->rect().center());
    const int width = second->width();

    // A short swipe springs back, one to the right is not taken: both stay.
    drags::mouse(w.frame.get(), at, at - QPoint(width * 3 / 10, 0));
    QCOMPARE(second->offset(), 0);
    drags::mouse(w.frame.get(), at, at + QPoint(width * 6 / 10, 0));
    QCOMPARE(second->offset(), 0);
    QCOMPARE(AppStore::instance().customWorkoutExercises("day5").size(), 2);

    // Swiped most of the way to the left, the second card's entry goes; the first stays.
    const QPoint to = at - QPoint(width * 6 / 10, 0);
    QWidget *pressed = drags::mouse(w.frame.get(), at, to, 6, false);
    QVERIFY(second->offset() < -width / 2);
    w.shot(QStringLiteral("member-own-day-swiped"));
    drags::release(w.frame.get(), pressed, to);
    const QVariantList stored = AppStore::instance().customWorkoutExercises("day5");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(WorkoutPlanItem::fromMap(stored.first().toMap()).sets, qint64(3));
    QCOMPARE(day->shownItems().size(), 1);
    QTRY_COMPARE(cards().size(), 1);
    QCOMPARE(w.overlays()->modalCount(), 0); // the swiped card did not open its preview
}

void MemberPortalTest::emojiLinesLookAsPlainLabels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("ahead"); // drawn ahead, before the line is made
    QTest::newRow("heading") << QStringLiteral("Your Pass 🎟️") << 17 << false;
    QTest::newRow("heading drawn ahead") << QStringLiteral("Alerts & Vibes 🔔") << 17 << true;
    QTest::newRow("small caption") << QStringLiteral("Clear ASAP 🙏") << 13 << true;
    QTest::newRow("emoji of two code points") << QStringLiteral("Quick Tools ⚡️") << 18 << false;
}

void MemberPortalTest::emojiLinesLookAsPlainLabels()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(bool, ahead);
    const QFont font = ui::Theme::font(size, QFont::Bold);
    if (ahead) {
        QObject context;
        glyphpictures::prepare(&context, { { text, font } }, {});
        QCoreApplication::processEvents(); // its one picture is drawn in the next turn
    }
    const qsizetype at = glyphpictures::trailingEmojiAt(text);
    QVERIFY(at > 0);
    QWidget host;
    host.setStyleSheet(QStringLiteral("background: #202124;"));
    auto *column = new QVBoxLayout(&host);
    auto *plain = new QLabel(text, &host);
    plain->setTextFormat(Qt::PlainText);
    plain->setFont(font);
    QLabel *line = glyphpictures::trailingLine({ text, font }, at, {}, &host);
    column->addWidget(plain);
    column->addWidget(line);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(line->text(), text);
    QCOMPARE(line->sizeHint(), plain->sizeHint());
    // The same picture as the one label drew, but for rounding where the emoji's edge blends.
    const QImage a = plain->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b
        = line->grab(QRect(QPoint(0, 0), plain->size())).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(a.size(), b.size());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                || std::abs(qBlue(p) - qBlue(q)) > 2)
                ++differing;
        }
    }
    QCOMPARE(differing, 0);
}

QTEST_MAIN(MemberPortalTest)
#include "tst_member_portal.moc"
