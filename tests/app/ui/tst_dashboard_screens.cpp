// The owner's dashboard, the revenue screen and the activity log, driven offscreen. The
// figures and today's counters run on a store filled by hand; the gateway, the revenue
// statistics and the log pages run against a gym of the local backend, and so does the
// trainer dashboard's pull-down reload.
#include "LocalbaseInfo.h" // the gate, the revenue reads and the log pages use the local backend
#include "PointerDrags.h"
#include "TestAccounts.h"
#include "data/today_invoices.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Gestures.h"
#include "ui/screens/dashboard/DashboardParts.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/dashboard/LogScreen.h"
#include "ui/screens/dashboard/RevenueScreen.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerDashboardScreen.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QAbstractButton>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLayout>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>

using namespace screens_test;

namespace {

// Counts the tool-tip requests a widget gets (the pointer resting on it asks for one).
class ToolTipRequests : public QObject
{
public:
    ToolTipRequests(QWidget *watched, int *count) : m_count(count) { watched->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            ++*m_count;
        return false;
    }

private:
    int *m_count;
};

QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
}

QString iso(const QDateTime &moment)
{
    return Rows::isoLocal(moment);
}

Row logRow(const QString &gym, const QString &action, const QDateTime &at, const QVariantMap &extra = {})
{
    // One insert takes the rows' keys together: a row without its own "meta" gets an empty one.
    Row row { { "gymId", gym }, { "action", action }, { "createdAt", iso(at) }, { "meta", QVariantMap() } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Gateway ids of this run only: ids are unique across all gyms of a backend, and the tests
// may run again against the same one.
QString gatewayId(const QString &tag)
{
    static const quint32 run = QRandomGenerator::global()->bounded(0x1000000u);
    return QStringLiteral("02:%1:%2:%3:%4:00")
        .arg(tag)
        .arg(run >> 16, 2, 16, QLatin1Char('0'))
        .arg((run >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(run & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Invoice ids of this gym only: invoice ids, like gateway ids, are unique across all gyms of a
// backend, while the gym is made anew by each run.
QString invoiceId(const QString &gym, qint64 number)
{
    return gym + QLatin1Char('-') + QString::number(number);
}

QStringList actions(const QList<LogScreen::LogEntry> &entries)
{
    QStringList out;
    for (const LogScreen::LogEntry &e : entries)
        out << Rows::text(e.row.value("targetId"));
    return out;
}

} // namespace

class DashboardScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // Dashboard
    void figuresAndTodayTiles();
    void titleIsCut_data();
    void titleIsCut();
    void bellDot();
    void largeGymTilesAndBellFollowChanges();
    void trainerTodayTilesOpenTodaysMembers();
    void gateFollowsApprovedGatewayAndSendsOnce();
    void gateOpensOnlyWhenTheMachineAnswers();
    void gateCoversNoFigure_data();
    void gateCoversNoFigure();
    void cardShowsEveryFigureOfItsValue_data();
    void cardShowsEveryFigureOfItsValue();
    void duePaidTodayListsNoMemberAdmittedToday();
    void trainerPullReloadsTheGymOnce();
    void trainerDashboardReloadsOnItsTimer();
    // Revenue
    void growth_data();
    void growth();
    void planSlicesAndYears();
    void periodSumsAcrossMonthAndYear();
    void chartsCarryTheirAmounts();
    void firstLoadFailureOffersRetry();
    // Activity log
    void logMapping_data();
    void logMapping();
    void relativeDates_data();
    void relativeDates();
    void logFiltersOnLoadedRows();
    void overtakenReadNeverMixesRows();
    void logRowsNameWhomTheyConcern();
    // Each signs in a gym of its own
    void figuresFollowTheStore();

private:
    QString m_gym;
};

void DashboardScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("dashboard")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
}

void DashboardScreensTest::init()
{
    ui::TestAnswers::clear();
}

void DashboardScreensTest::cleanup()
{
    Clock::reset();
}

// --- Dashboard ---------------------------------------------------------------------------

void DashboardScreensTest::figuresAndTodayTiles()
{
    const QDateTime now(QDate(2025, 6, 15), QTime(10, 0));
    Clock::setFixed(now);
    AppStore store(nullptr);
    store.memberCounts.insert("total", 42);
    store.memberCounts.insert("markedOut", 3);
    store.invoiceStats = Row { { "due", QVariantMap { { "totalAmount", 2500 } } } };
    store.dashboardStats = { { "todayRevenue", 1499.5 }, { "expired", qint64(4) } };
    store.members = { { { "id", "1" } }, { { "id", "2" } }, { { "id", "3" } } };
    const QString today = iso(now.addSecs(-3600));
    const QString yesterday = iso(now.addDays(-1));
    store.payments = {
        // Made and paid today: an admission, not a due paid.
        { { "id", "a" }, { "memberId", "1" }, { "type", "Admission" }, { "date", today },
            { "updatedAt", today } },
        { { "id", "b" }, { "member", "2" }, { "type", "RENEWAL" }, { "time", today } },
        // Dated yesterday, paid today.
        { { "id", "c" }, { "memberId", "3" }, { "type", "Renewal" }, { "date", yesterday },
            { "paidAt", today } },
        { { "id", "d" }, { "memberId", "1" }, { "type", "Admission" }, { "date", today } }, // member 1 again
        { { "id", "e" }, { "memberId", "" }, { "type", "Admission" }, { "date", today } }, // no member
    };
    store.enquiries = { { { "id", "q1" }, { "createdAt", today } }, { { "id", "q2" }, { "date", today } },
        { { "id", "q3" }, { "createdAt", yesterday }, { "date", today } } };
    // The store counted no admissions, but two renewals with ids of its own.
    store.todayCounters = { { "admissions", 0 }, { "renewals", 2 }, { "duePaid", 0 } };
    store.todayCounterMemberIds = { { "admissions", { "77" } }, { "renewals", {} }, { "duePaid", {} } };

    Window w;
    (void)w.nav()->push(new DashboardScreen(&store));
    auto *screen = w.page<DashboardScreen>();
    QVERIFY(screen);
    // The body is filled over a few turns: once settled, every part is there in its place,
    // top to bottom, and shows the figures the store held all along.
    QTRY_VERIFY(screen->findChild<QWidget *>("todayRow"));
    QTest::qWait(50);
    const auto topOf = [screen](const char *name) {
        const QWidget *part = screen->findChild<QWidget *>(QLatin1String(name));
        return part && part->isVisible() ? part->mapTo(screen, QPoint(0, 0)).y() : -1;
    };
    // The page starts at its top, above the room a short page leaves below it.
    QCOMPARE(screen->findChild<QWidget *>("welcomeBlock")->y(), 8);
    QVERIFY(topOf("cardMembers") > topOf("welcomeBlock"));
    // The banner comes right under the figures, not pushed down by the page's closing stretch.
    const QWidget *figureGrid = screen->findChild<QWidget *>("cardMembers")->parentWidget();
    QCOMPARE(topOf("expiredBanner"), figureGrid->mapTo(screen, QPoint(0, figureGrid->height())).y() + 22);
    QVERIFY(topOf("todayRow") > topOf("expiredBanner"));
    QCOMPARE(labelText(screen, "cardMembersValue"), QStringLiteral("42"));
    QCOMPARE(labelText(screen, "cardInactiveValue"), QStringLiteral("3"));
    QCOMPARE(labelText(screen, "cardDueValue"), store.formatCurrency(2500));
    QCOMPARE(labelText(screen, "cardRevenueValue"), store.formatCurrency(1500));
    QCOMPARE(labelText(screen, "expiredBannerBadge"), QStringLiteral("4"));
    QCOMPARE(DashboardScreen::_memberIdsAdmissionsToday(store), QStringList { "1" });
    QCOMPARE(DashboardScreen::_memberIdsRenewalsToday(store), QStringList { "2" });
    QCOMPARE(DashboardScreen::_memberIdsDuePaidToday(store), QStringList { "3" });
    QCOMPARE(labelText(screen, "tileAdmissionCount"), QStringLiteral("1")); // worked out here
    QCOMPARE(labelText(screen, "tileRenewalCount"), QStringLiteral("2")); // the store's figure
    QCOMPARE(labelText(screen, "tileEnquiryCount"), QStringLiteral("2"));
    QCOMPARE(labelText(screen, "tileDuePaidCount"), QStringLiteral("1"));
    w.shot(QStringLiteral("dashboard-fixture"));

    // A figure the store changes is redrawn; the banner hides its badge at 0.
    store.dashboardStats.insert("expired", 0);
    store.memberCounts.insert("total", 43);
    store.notify(StoreArea::statistics);
    QCOMPARE(labelText(screen, "cardMembersValue"), QStringLiteral("43"));
    QVERIFY(!screen->findChild<dashboard_parts::ExpiredBanner *>()->showsBadge());

    // The tile passes the store's ids, also while it shows a count of its own.
    Q_EMIT screen->findChild<dashboard_parts::TodayTile *>("tileAdmission")->tapped();
    QWidget *top = w.nav()->currentPage();
    QCOMPARE(ui::Navigator::routeOf(top).name, QStringLiteral("/members_filtered"));
    const QVariantMap args = ui::Navigator::routeOf(top).arguments.toMap();
    QCOMPARE(args.value("filter").toString(), QStringLiteral("admission"));
    QCOMPARE(args.value("memberIds").toStringList(), QStringList { "77" });
}

void DashboardScreensTest::titleIsCut_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("20 characters") << QVariant("Twenty Characters Gy") << "Twenty Characters Gy";
    QTest::newRow("21 characters") << QVariant("Twenty-one Characters") << "Twenty-one Charac...";
    QTest::newRow("trimmed") << QVariant("  Iron Temple  ") << "Iron Temple";
    QTest::newRow("blank") << QVariant("   ") << "Gym Dashboard";
    QTest::newRow("missing") << QVariant() << "Gym Dashboard";
}

void DashboardScreensTest::titleIsCut()
{
    QFETCH(QVariant, name);
    QFETCH(QString, title);
    Row settings;
    if (name.isValid())
        settings.insert("gymName", name);
    QCOMPARE(DashboardScreen::titleFor(settings), title);
}

void DashboardScreensTest::bellDot()
{
    const QDateTime now(QDate(2025, 6, 15), QTime(10, 0));
    Clock::setFixed(now);
    AppStore store(nullptr);
    store.members = { { { "id", "1" }, { "endDate", "2025-07-01" }, { "dob", "1990-06-16" } } };
    Window w;
    auto *screen = new DashboardScreen(&store);
    (void)w.nav()->push(screen);
    QVERIFY(!screen->_hasNewNotificationsToday());
    QVERIFY(!screen->findChild<QWidget *>("dashboardBellDot")->isVisibleTo(screen));
    // An unreadable first end key is passed over for a later one that reads as today.
    store.members = { { { "id", "1" }, { "validTo", "soon" }, { "endDate", "2025-06-15T20:00:00.000" } } };
    QVERIFY(screen->_hasNewNotificationsToday());
    QCOMPARE(DashboardScreen::_memberEndDate(store.members.first(), store)->date(), QDate(2025, 6, 15));
    // A birthday in any year.
    store.members = { { { "id", "1" }, { "dateOfBirth", "1990-06-15" } } };
    QVERIFY(screen->_hasNewNotificationsToday());
}

void DashboardScreensTest::largeGymTilesAndBellFollowChanges()
{
    // A gym past the size worked out at once: today's invoices are found and the bell is read
    // off the UI thread, and the tiles still follow an invoice change.
    const QDateTime now(QDate(2025, 6, 15), QTime(10, 0));
    Clock::setFixed(now);
    AppStore store(nullptr);
    const QString today = iso(now.addSecs(-3600));
    const int size = int(DashboardScreen::kBellInPlaceLimit) + 500;
    for (int i = 0; i < size; ++i) {
        const QString id = QString::number(i);
        store.members.append(Row { { "id", id }, { "dob", "1990-01-02" } });
        // Every 100th invoice is a renewal of today, of every other member.
        const bool ofToday = i % 100 == 0;
        store.payments.append(Row { { "id", QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')) },
            { "memberId", QString::number(i % 200) }, { "type", "Renewal" },
            { "date", ofToday ? today : QStringLiteral("2024-02-01") } });
    }
    store.todayCounters = { { "admissions", 0 }, { "renewals", 0 }, { "duePaid", 0 } };

    Window w;
    auto *screen = new DashboardScreen(&store);
    (void)w.nav()->push(screen);
    QTRY_COMPARE(labelText(screen, "tileRenewalCount"), QStringLiteral("2")); // members 0 and 100
    QTRY_VERIFY(screen->findChild<QWidget *>("dashboardBellDot")->isVisibleTo(screen));
    QCOMPARE(labelText(screen, "tileAdmissionCount"), QStringLiteral("0"));

    // An admission of today arrives; an old invoice is paid today.
    store.payments.append(
        Row { { "id", "q1" }, { "memberId", "new" }, { "type", "Admission" }, { "date", today } });
    store.payments[7] = Row { { "id", "p00007" }, { "memberId", "7" }, { "type", "Renewal" },
        { "date", "2024-02-01" }, { "updatedAt", today } };
    RowChanges changes;
    changes.added = QStringList { "q1" };
    changes.changed = QStringList { "p00007" };
    store.notify(StoreArea::payments, changes);
    QTRY_COMPARE(labelText(screen, "tileAdmissionCount"), QStringLiteral("1"));
    QCOMPARE(labelText(screen, "tileDuePaidCount"), QStringLiteral("1"));
    QCOMPARE(labelText(screen, "tileRenewalCount"), QStringLiteral("2"));
    QCOMPARE(DashboardScreen::_memberIdsAdmissionsToday(store), QStringList { "new" });
}

void DashboardScreensTest::trainerTodayTilesOpenTodaysMembers()
{
    // A gym past the size searched at once: a tap before today's invoices are found reads every
    // invoice, a tap after reads only today's, and both open the same members.
    const QDateTime now(QDate(2025, 6, 15), QTime(10, 0));
    Clock::setFixed(now);
    AppStore &store = AppStore::instance();
    const RowList savedPayments = store.payments;
    const auto savedCounters = store.todayCounters;
    const QString today = iso(now.addSecs(-3600));
    store.payments.clear();
    const int size = int(TodayInvoices::kSearchInPlaceLimit) + 500;
    for (int i = 0; i < size; ++i) {
        const bool ofToday = i % 100 == 0; // renewals of today, of members 0 and 100
        store.payments.append(Row { { "id", QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')) },
            { "memberId", QString::number(i % 200) }, { "type", "Renewal" },
            { "date", ofToday ? today : QStringLiteral("2024-02-01") } });
    }
    store.payments.append(
        Row { { "id", "q1" }, { "memberId", "new" }, { "type", "Admission" }, { "date", today } });
    store.payments.append(Row { { "id", "q2" }, { "memberId", "late" }, { "type", "Due" },
        { "date", "2024-02-01" }, { "updatedAt", today } });
    store.todayCounters = { { "admissions", 0 }, { "renewals", 0 }, { "duePaid", 0 } };

    const QList<std::pair<QString, QStringList>> expected { { "renewal", { "0", "100" } },
        { "admission", { "new" } }, { "duePaid", { "late" } } };
    Window w;
    auto *screen = new TrainerDashboardScreen;
    (void)w.nav()->push(screen);
    const auto opened = [&](const QString &kind) {
        screen->openToday(kind);
        QWidget *top = w.nav()->currentPage();
        const QStringList ids
            = ui::Navigator::routeOf(top).arguments.toMap().value("memberIds").toStringList();
        if (top != screen)
            (void)w.nav()->pop();
        return ids;
    };
    for (const auto &[kind, ids] : expected)
        QCOMPARE(opened(kind), ids);
    QTRY_COMPARE(labelText(screen, "todayCount_renewal"), QStringLiteral("2"));
    for (const auto &[kind, ids] : expected)
        QCOMPARE(opened(kind), ids);

    store.payments = savedPayments;
    store.todayCounters = savedCounters;
}

void DashboardScreensTest::gateFollowsApprovedGatewayAndSendsOnce()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    Window w;
    auto *screen = new DashboardScreen;
    (void)w.nav()->push(screen);
    screen->setGateAnswerWait(std::chrono::seconds(15));
    auto *gate = screen->findChild<ui::PrimaryButton *>("openGateButton");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->connectedDeviceId().has_value(), 5000);
    QTest::qWait(300);
    QVERIFY(!gate->isVisible());
    const auto commands = [this] {
        return AwaitTask::run(client().from("device_commands").select().eq("gym_id", m_gym).execute()).rows();
    };

    // The first approved gateway has not been seen for an hour: no command is left for it
    // (it would open the gate whenever it came back), and the user hears why.
    TestHttp http(*info());
    const QString offline = gatewayId(QStringLiteral("D1"));
    const QString online = gatewayId(QStringLiteral("D2"));
    const QString hourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    QVariantList rows { QVariantMap {
        { "device_id", offline }, { "gymId", m_gym }, { "status", "approved" }, { "last_seen", hourAgo } } };
    HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());
    // It shows up with the next look-up (the reload's).
    (void)screen->_fetchConnectedDevice();
    QTRY_VERIFY_WITH_TIMEOUT(gate->isVisible(), 5000);
    QCOMPARE(*screen->connectedDeviceId(), offline);
    w.shot(QStringLiteral("dashboard-gate"));
    gate->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText(), QStringLiteral("Gate not opened: the machine is offline"), 5000);
    QVERIFY(!screen->gateBusy());
    QVERIFY(commands().isEmpty());
    w.shot(QStringLiteral("dashboard-gate-offline"));

    // A second approved gateway is online: the command goes to it, once for a double-click
    // whose second press comes while the first command waits for its answer.
    rows = { QVariantMap { { "device_id", online }, { "gymId", m_gym }, { "status", "approved" },
        { "last_seen", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } } };
    inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());
    w.overlays()->clearSnackBars();
    QTest::mousePress(gate, Qt::LeftButton);
    QTest::mouseRelease(gate, Qt::LeftButton);
    QVERIFY(screen->gateBusy());
    RowList sent;
    QTRY_VERIFY_WITH_TIMEOUT(!(sent = commands()).isEmpty(), 10000);
    QTest::mouseDClick(gate, Qt::LeftButton);
    QTest::mouseRelease(gate, Qt::LeftButton);
    QVERIFY(screen->gateBusy());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("command").toString(), QStringLiteral("REMOTE_OPEN"));
    QCOMPARE(sent.first().value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(sent.first().value("device_id").toString(), online);
    // The machine opens the gate and says so.
    const HttpResult answered
        = http.json("PATCH", "/rest/v1/device_commands?id=eq." + sent.first().value("id").toString(),
            QVariantMap { { "status", "completed" }, { "result", QVariantMap { { "opened", true } } } },
            http.serviceRole());
    QVERIFY2(answered.status >= 200 && answered.status < 300, answered.body.constData());
    QTRY_VERIFY_WITH_TIMEOUT(!screen->gateBusy(), 10000);
    QCOMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Command Sent"));
    QCOMPARE(*screen->connectedDeviceId(), online);
    QCOMPARE(commands().size(), 1);
}

// A machine counted online (seen within minutes) may be gone: the desk waits for its answer,
// shows that it waits, and a command nobody answered in time is void and reported as such.
void DashboardScreensTest::gateOpensOnlyWhenTheMachineAnswers()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    TestHttp http(*info());
    http.json("DELETE", "/rest/v1/quembra_devices?gymId=eq." + m_gym, {}, http.serviceRole());
    const QString device = gatewayId(QStringLiteral("D3"));
    // Its last sign of life came two minutes ago; nothing answers for it any more.
    const QVariantList rows { QVariantMap { { "device_id", device }, { "gymId", m_gym },
        { "status", "approved" },
        { "last_seen", QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODate) } } };
    const HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());

    Window w;
    auto *screen = new DashboardScreen;
    (void)w.nav()->push(screen);
    screen->setGateAnswerWait(std::chrono::seconds(3));
    auto *gate = screen->findChild<ui::PrimaryButton *>("openGateButton");
    QTRY_VERIFY_WITH_TIMEOUT(gate->isVisible(), 10000);
    w.overlays()->clearSnackBars();
    QTest::mouseClick(gate, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(gate->text(), QStringLiteral("Waiting for the machine..."), 10000);
    QVERIFY(screen->gateBusy());
    QVERIFY(!gate->isEnabled());
    QCOMPARE(w.overlays()->currentSnackBarText(), QString());
    w.shot(QStringLiteral("dashboard-gate-waiting"));
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("Gate not opened: the machine did not answer"), 15000);
    QVERIFY(!screen->gateBusy());
    QCOMPARE(gate->text(), QStringLiteral("Open Gate"));
    QVERIFY(gate->isEnabled());
    const RowList sent = AwaitTask::run(
        client().from("device_commands").select().eq("gym_id", m_gym).eq("device_id", device).execute())
                             .rows();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("status").toString(), QStringLiteral("expired"));
    w.shot(QStringLiteral("dashboard-gate-no-answer"));
}

// In windows too short for the whole page, the gate button lies over nothing of it: with the
// list at its top (the button shown), and again once it slid out while the list went to its
// end and came back while it returned to the top. The figures and counters had scrolled under
// it and stayed covered there.
void DashboardScreensTest::gateCoversNoFigure_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("715 x 480") << QSize(715, 480);
    QTest::newRow("715 x 600") << QSize(715, 600);
    QTest::newRow("1024 x 600") << QSize(1024, 600);
}

void DashboardScreensTest::gateCoversNoFigure()
{
    QFETCH(QSize, window);
    AppStore::instance().activeGymId = m_gym;
    TestHttp http(*info());
    http.json("DELETE", "/rest/v1/quembra_devices?gymId=eq." + m_gym, {}, http.serviceRole());
    const QVariantList rows { QVariantMap { { "device_id", gatewayId(QStringLiteral("D4")) },
        { "gymId", m_gym }, { "status", "approved" },
        { "last_seen", QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } } };
    const HttpResult inserted = http.json("POST", "/rest/v1/quembra_devices", rows, http.serviceRole());
    QVERIFY2(inserted.status >= 200 && inserted.status < 300, inserted.body.constData());

    Window w;
    w.frame->resize(window);
    auto *screen = new DashboardScreen;
    (void)w.nav()->push(screen);
    auto *gate = screen->findChild<ui::PrimaryButton *>("openGateButton");
    QTRY_VERIFY_WITH_TIMEOUT(gate->isVisible(), 10000);
    QTRY_VERIFY(screen->findChild<QWidget *>("todayRow"));
    QTest::qWait(400);
    auto *scroll = screen->findChild<QScrollArea *>("dashboardScroll");
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0); // the page does not fit: it scrolls
    const auto covered = [&] {
        QStringList under;
        const QRect button(gate->mapTo(screen, QPoint(0, 0)), gate->size());
        const QRect shown(scroll->viewport()->mapTo(screen, QPoint(0, 0)), scroll->viewport()->size());
        for (QWidget *figure : scroll->widget()->findChildren<QWidget *>()) {
            if (!figure->isVisible() || figure->objectName().isEmpty())
                continue;
            const QRect at = QRect(figure->mapTo(screen, QPoint(0, 0)), figure->size()) & shown;
            if (at.intersects(button))
                under << figure->objectName();
        }
        return under;
    };
    QCOMPARE(covered(), QStringList {});
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(400);
    scroll->verticalScrollBar()->setValue(0);
    QTest::qWait(400);
    QVERIFY(gate->geometry().right() < screen->width()); // slid back in
    QCOMPARE(covered(), QStringList {});
    w.shot(QStringLiteral("dashboard-gate-") + QString::number(window.width()) + QLatin1Char('x')
        + QString::number(window.height()));
}

void DashboardScreensTest::cardShowsEveryFigureOfItsValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("width");
    // A card of four in a row on the narrowest window, and of two on a narrow one.
    QTest::newRow("a gym's dues in the narrowest card") << QStringLiteral("₹3361588") << 143;
    QTest::newRow("a larger sum") << QStringLiteral("₹123456789") << 143;
    QTest::newRow("a sum that fits") << QStringLiteral("₹700") << 143;
}

void DashboardScreensTest::cardShowsEveryFigureOfItsValue()
{
    QFETCH(QString, value);
    QFETCH(int, width);
    dashboard_parts::StatCard card(QStringLiteral("cardDue"), QStringLiteral("Due Amount"), ui::Icon::Wallet,
        QColor(0xef4444), QColor(0xf87171));
    card.setValue(value);
    card.resize(width, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // A figure cut off reads as another amount: the value is drawn whole, smaller if need be.
    auto *shown = card.findChild<ui::DataLabel *>(QStringLiteral("cardDueValue"));
    QVERIFY(shown);
    QCOMPARE(shown->text(), value);
    QVERIFY(!shown->isCut());
    QVERIFY(shown->geometry().right() < card.width());
}

void DashboardScreensTest::trainerPullReloadsTheGymOnce()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    Window w;
    auto *screen = new TrainerDashboardScreen;
    (void)w.nav()->push(screen);
    auto *pull = screen->findChild<ui::PullToRefresh *>();
    QVERIFY(pull);
    // A member added elsewhere reaches the store only with a load of the gym.
    const QString id = QStringLiteral("pulled-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QVariantMap member { { "gymId", m_gym }, { "id", id }, { "name", "Pulled In" },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" } };
    AwaitTask::run(client().from("members").insert(member).execute());
    const auto loaded = [&] {
        return std::any_of(store.members.cbegin(), store.members.cend(),
            [&](const Row &row) { return Rows::text(row.value("id")) == id; });
    };
    QVERIFY(!loaded());
    bool loadedWhenDone = false;
    connect(pull, &ui::PullToRefresh::refreshFinished, this, [&] { loadedWhenDone = loaded(); });
    QSignalSpy started(pull, &ui::PullToRefresh::refreshStarted);

    // A finger pulls the list down from the welcome banner.
    auto *scroll = screen->findChild<QScrollArea *>("trainerDashboardScroll");
    const QPoint from = scroll->mapTo(w.frame.get(), QPoint(scroll->width() / 2, 40));
    const int down = QGuiApplication::styleHints()->startDragDistance() + ui::gesture::kPullTrigger + 30;
    drags::touch(w.frame.get(), from, from + QPoint(0, down));
    QCOMPARE(started.count(), 1);
    QVERIFY(pull->indicator()->isVisible());
    w.shot(QStringLiteral("trainer-dashboard-pulled"));
    QTRY_VERIFY_WITH_TIMEOUT(!pull->isRefreshing(), 15000);
    QVERIFY(loadedWhenDone); // the indicator stayed until the load had ended
    QVERIFY(!pull->indicator()->isVisible());
    QCOMPARE(started.count(), 1);
    const qsizetype total
        = AwaitTask::run(client().from("members").select("id").eq("gymId", m_gym).execute()).rows().size();
    QTRY_COMPARE(labelText(screen, "membersStatCardValue"), QString::number(total));
}

// The trainer's dashboard reloads the gym by itself every ten minutes; here the timer is
// shortened to see that it is connected to the reload at all.
void DashboardScreensTest::trainerDashboardReloadsOnItsTimer()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    Window w;
    auto *screen = new TrainerDashboardScreen;
    (void)w.nav()->push(screen);
    QTimer *timer = nullptr;
    for (QTimer *t : screen->findChildren<QTimer *>()) {
        if (t->interval() == 600 * 1000)
            timer = t;
    }
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    const QString id = QStringLiteral("timed-%1").arg(QDateTime::currentMSecsSinceEpoch());
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantMap { { "gymId", m_gym }, { "id", id }, { "name", "Timed In" },
                           { "phone", TestAccounts::digits(10) }, { "countryCode", "91" } })
                       .execute());
    timer->setInterval(20);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(store.members.cbegin(), store.members.cend(),
                                 [&](const Row &row) { return Rows::text(row.value("id")) == id; }),
        15000);
    timer->stop();
}

// --- Revenue -----------------------------------------------------------------------------

void DashboardScreensTest::duePaidTodayListsNoMemberAdmittedToday()
{
    // Today on the backend: Ada joined and paid the rest tonight (her row was written without
    // a creation time, as older versions wrote it); Bo, a member since last month, bought an
    // extra session and paid it today (no admission: money paid today); Cy, admitted three
    // days ago, paid his due today.
    AppStore &store = AppStore::instance();
    const QString gym = anotherGymOfTheOwner(QStringLiteral("Today Gym"));
    const QDate today = QDate::currentDate();
    const auto at
        = [&today](int days, int hour) { return iso(QDateTime(today.addDays(days), QTime(hour, 0))); };
    const auto person = [&](const QString &id, const QString &name, const QVariant &created) {
        return QVariantMap { { "gymId", gym }, { "id", id }, { "name", name },
            { "nameLower", name.toLower() }, { "phone", TestAccounts::digits(10) }, { "plan", "Monthly" },
            { "createdAt", created }, { "startDate", at(-3, 9) }, { "endDate", at(27, 9) } };
    };
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantList { person("d1", "Ada", QVariant(Json::nullValue())),
                           person("d2", "Bo", at(-40, 9)), person("d3", "Cy", at(-3, 9)) })
                       .execute());
    const QString base = QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto invoice = [&](const QString &n, const QString &member, const QVariantMap &values) {
        QVariantMap row { { "gymId", gym }, { "id", QString(base + n) }, { "invoiceNo", n.toLongLong() },
            { "memberId", member }, { "price", 1000 }, { "total", 1000 }, { "paid", 1000 } };
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    AwaitTask::run(
        client()
            .from("payments")
            .insert(QVariantList { invoice("1", "d1",
                                       { { "type", "Due" }, { "oldType", "Admission" }, { "date", at(0, 1) },
                                           { "updatedAt", at(0, 22) }, { "paidAt", at(0, 22) } }),
                invoice(
                    "2", "d2", { { "type", "extra" }, { "date", at(0, 10) }, { "updatedAt", at(0, 10) } }),
                invoice("3", "d3",
                    { { "type", "Due" }, { "oldType", "Admission" }, { "date", at(-3, 9) },
                        { "updatedAt", at(0, 0) }, { "paidAt", at(0, 0) } }) })
            .execute());
    store.activeGymId = gym;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", gym));
    store.refreshUI();
    AwaitTask::run(store.fetchTodayCounters());

    // The owner's tile counts Bo and Cy, and the list it opens shows them.
    Window w;
    auto *dashboard = new DashboardScreen;
    (void)w.nav()->push(dashboard);
    QTRY_COMPARE(labelText(dashboard, "tileDuePaidCount"), QStringLiteral("2"));
    Q_EMIT dashboard->findChild<dashboard_parts::TodayTile *>("tileDuePaid")->tapped();
    QTRY_VERIFY(qobject_cast<MembersFilteredScreen *>(w.nav()->currentPage()));
    auto *list = qobject_cast<MembersFilteredScreen *>(w.nav()->currentPage());
    QCOMPARE(list->title(), QStringLiteral("Due Paid Today"));
    QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 10000);
    QStringList listed;
    for (const Row &row : list->rows())
        listed << Rows::text(row.value("id"));
    listed.sort();
    QCOMPARE(listed, (QStringList { "d2", "d3" }));
    (void)w.nav()->pop();
    QCOMPARE(labelText(dashboard, "tileAdmissionCount"), QStringLiteral("1"));

    // The trainer's tile opens the same members.
    auto *trainer = new TrainerDashboardScreen;
    (void)w.nav()->push(trainer);
    trainer->openToday(QStringLiteral("duePaid"));
    QStringList opened
        = ui::Navigator::routeOf(w.nav()->currentPage()).arguments.toMap().value("memberIds").toStringList();
    opened.sort();
    QCOMPARE(opened, (QStringList { "d2", "d3" }));
    store.activeGymId = m_gym;
}

void DashboardScreensTest::growth_data()
{
    QTest::addColumn<QVariant>("last");
    QTest::addColumn<QVariant>("now");
    QTest::addColumn<QString>("text");
    QTest::newRow("from nothing") << QVariant(0) << QVariant(500) << "+0.0%";
    QTest::newRow("nothing this month") << QVariant(400) << QVariant() << "-100.0%";
    QTest::newRow("up a quarter") << QVariant(400) << QVariant(500.0) << "+25.0%";
    QTest::newRow("no row") << QVariant() << QVariant() << "+0.0%";
}

void DashboardScreensTest::growth()
{
    QFETCH(QVariant, last);
    QFETCH(QVariant, now);
    QFETCH(QString, text);
    Row stats;
    if (last.isValid())
        stats.insert("lastMonth", QVariantMap { { "amount", last } });
    if (now.isValid())
        stats.insert("thisMonth", QVariantMap { { "amount", now } });
    QCOMPARE(RevenueScreen::growthText(RevenueScreen::growthPercent(stats)), text);
}

void DashboardScreensTest::planSlicesAndYears()
{
    const QVariantMap month { { "gym", QVariantMap { { "Gold", qint64(300) } } } };
    const Row stats {
        { "byPlan",
            QVariantMap { { "2023",
                QVariantMap { { "gym",
                                  QVariantMap { { "Gold", 1500.9 }, { "Silver", "12.5" },
                                      { "Trial", qint64(0) }, { "Yoga", "700" } } },
                    { "extras", QVariantMap { { "Zumba", qint64(500) } } },
                    { "monthly", QVariantMap { { "5", month } } } } } } },
        { "yearly", QVariantMap { { "2024", QVariantMap {} }, { "2023", QVariantMap {} } } },
        { "admissions",
            QVariantMap { { "yearly",
                QVariantMap { { "2023",
                    QVariantMap { { "monthly", QVariantMap { { "1", "4" }, { "2", "x" } } } } } } } } },
    };
    const QList<RevenueScreen::Slice> slices = RevenueScreen::planSlices(stats, 2023, std::nullopt);
    QStringList labels;
    for (const auto &s : slices)
        labels << QStringLiteral("%1=%2").arg(s.label).arg(s.amount);
    QCOMPARE(labels, (QStringList { "Gym - Gold=1500", "Gym - Yoga=700", "Extra - Zumba=500" }));
    QCOMPARE(RevenueScreen::slicePercent(slices.at(0), slices), QStringLiteral("55.6%"));
    QCOMPARE(RevenueScreen::planSlices(stats, 2023, 5).size(), 1);
    QVERIFY(RevenueScreen::planSlices(stats, 2023, 6).isEmpty());
    QVERIFY(RevenueScreen::planSlices(stats, 2024, std::nullopt).isEmpty());
    QCOMPARE(RevenueScreen::monthlyAdmissions(stats, 2023).mid(0, 3), (QList<double> { 4, 0, 0 }));
}

void DashboardScreensTest::periodSumsAcrossMonthAndYear()
{
    // Money received around a year's and a month's turn, on invoices of two plans.
    const auto invoice = [this](const QString &id, const QString &plan, qint64 amount, const QString &time) {
        return QVariantMap { { "gymId", m_gym }, { "id", invoiceId(m_gym, id.toLongLong()) },
            { "invoiceNo", id.toLongLong() }, { "memberId", "1" }, { "type", "Renewal" }, { "plan", plan },
            { "total", amount }, { "paid", amount }, { "date", time },
            { "paymentsHistory",
                QVariantList {
                    QVariantMap { { "amount", amount }, { "mode", "Cash" }, { "time", time } } } } };
    };
    const QVariantList invoices { invoice("9001", "Gold", 1000, "2024-12-31T23:30:00"),
        invoice("9002", "Gold", 200, "2025-01-01T00:10:00"),
        invoice("9003", "Silver", 30, "2025-01-31T23:59:59"),
        invoice("9004", "Silver", 4, "2025-02-01T00:00:00") };
    const QVariantMap member { { "gymId", m_gym }, { "id", "1" }, { "name", "Revenue Member" } };
    AwaitTask::run(client().from("members").upsert(member).execute());
    AwaitTask::run(client().from("payments").insert(invoices).execute());

    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    Window w;
    auto *screen = new RevenueScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    // Recalculate, as "Calculate Now" does, and read again.
    screen->findChild<QAbstractButton *>("calculateNow")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    QVERIFY(screen->statisticsRow().has_value());
    const auto &stats = screen->statisticsRow();
    const QList<double> y2024 = RevenueScreen::monthlyEarnings(stats, 2024);
    const QList<double> y2025 = RevenueScreen::monthlyEarnings(stats, 2025);
    QCOMPARE(y2024.at(11), 1000.0);
    QCOMPARE(y2025.at(0), 230.0);
    QCOMPARE(y2025.at(1), 4.0);
    QCOMPARE(Rows::number(stats->value("totalRevenue")), 1234.0);
    QVERIFY(screen->availableYears().contains(2024) && screen->availableYears().contains(2025));
    QStringList jan;
    for (const auto &s : RevenueScreen::planSlices(stats, 2025, 1))
        jan << QStringLiteral("%1=%2").arg(s.label).arg(s.amount);
    QCOMPARE(jan, (QStringList { "Gym - Gold=200", "Gym - Silver=30" }));
    screen->setRevenueYear(2025);
    screen->setSelectedMonth(1);
    QCOMPARE(screen->slices().size(), 2);
    w.shot(QStringLiteral("revenue-sums"));
}

// The charts tell their amounts: the value axes are labelled, the pointer on a point, a bar
// or a slice gets its figure; every plan has a colour of its own, and only slices wide
// enough carry their percentage (the legend lists them all). A year of its own (2021).
void DashboardScreensTest::chartsCarryTheirAmounts()
{
    const auto invoice = [this](qint64 id, const QString &plan, qint64 amount, bool extra) {
        const QString time = QStringLiteral("2021-0%1-15T10:00:00").arg(1 + id % 9);
        QVariantMap row {
            { "gymId", m_gym }, { "id", invoiceId(m_gym, id) }, { "invoiceNo", id }, { "memberId", "1" },
            { "type", extra ? "extra" : (plan == QLatin1String("Monthly") ? "Admission" : "Renewal") },
            { "plan", plan }, { "total", amount }, { "paid", amount }, { "date", time },
            { "paymentsHistory",
                QVariantList { QVariantMap { { "amount", amount }, { "mode", "Cash" }, { "time", time } } } }
        };
        if (extra)
            row.insert("extraPlan", plan);
        return row;
    };
    const QList<std::tuple<QString, qint64, bool>> plans
        = { { "Annual", 5000, false }, { "Half Year", 3000, false }, { "Quarterly", 2000, false },
              { "Monthly", 150, false }, { "Weekly", 100, false }, { "Day Pass", 80, false },
              { "Personal Training", 900, true }, { "Yoga", 60, true } };
    QVariantList rows;
    qint64 id = 9101;
    for (const auto &[plan, amount, extra] : plans)
        rows.append(invoice(id++, plan, amount, extra));
    AwaitTask::run(
        client()
            .from("members")
            .upsert(QVariantMap { { "gymId", m_gym }, { "id", "1" }, { "name", "Revenue Member" } })
            .execute());
    AwaitTask::run(client().from("payments").upsert(rows).execute());

    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    Window w;
    w.frame->resize(1280, 1400);
    auto *screen = new RevenueScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    screen->findChild<QAbstractButton *>("calculateNow")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    screen->setRevenueYear(2021);
    screen->setAdmissionsYear(2021);
    QCOMPARE(screen->slices().size(), 8);

    // A colour per slice.
    QSet<QRgb> colours;
    for (const auto &slice : screen->slices())
        colours.insert(slice.color.rgb());
    QCOMPARE(colours.size(), 8);
    // Percentages inside the ring only where they fit (6 % and more of 11,290).
    auto *pie = qobject_cast<QPieSeries *>(
        screen->findChild<QChartView *>("plansChart")->chart()->series().first());
    QVERIFY(pie);
    QStringList labelled;
    for (QPieSlice *slice : pie->slices()) {
        if (slice->isLabelVisible())
            labelled.append(screen->slices().at(pie->slices().indexOf(slice)).label);
    }
    QCOMPARE(labelled,
        (QStringList { "Gym - Annual", "Gym - Half Year", "Gym - Quarterly", "Extra - Personal Training" }));
    QCOMPARE(screen->findChildren<QWidget *>(QRegularExpression("^planLegend\\d+$")).size(), 8);

    // The value axes name their amounts, from 0 to a round mark above the highest month.
    QChart *earnings = screen->findChild<QChartView *>("earningsChart")->chart();
    auto *amounts = qobject_cast<QCategoryAxis *>(earnings->axes(Qt::Vertical).first());
    QVERIFY(amounts);
    QVERIFY(amounts->labelsVisible());
    const QStringList marks = amounts->categoriesLabels();
    QCOMPARE(marks.first(), store.formatCurrency(0));
    QVERIFY(amounts->endValue(marks.last()) >= 5000);
    auto *counts = qobject_cast<QCategoryAxis *>(
        screen->findChild<QChartView *>("admissionsChart")->chart()->axes(Qt::Vertical).first());
    QVERIFY(counts && counts->categoriesLabels().first() == QStringLiteral("0"));

    // The pointer on a month's dot, a bar and a slice.
    QScatterSeries *dots = nullptr;
    for (QAbstractSeries *series : earnings->series())
        dots = dots ? dots : qobject_cast<QScatterSeries *>(series);
    QVERIFY(dots);
    const QPointF june = dots->at(5);
    Q_EMIT dots->hovered(june, true);
    QCOMPARE(QToolTip::text(), QStringLiteral("Jun 2021: ") + store.formatCurrency(june.y()));
    auto *bars = qobject_cast<QBarSeries *>(
        screen->findChild<QChartView *>("admissionsChart")->chart()->series().first());
    QVERIFY(bars);
    Q_EMIT bars->barSets().first()->hovered(true, 0);
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("Jan: ")), qPrintable(QToolTip::text()));
    Q_EMIT pie->slices().first()->hovered(true);
    QCOMPARE(QToolTip::text(),
        QStringLiteral("Gym - Annual: ") + store.formatCurrency(5000) + QStringLiteral(" (44.3%)"));
    Q_EMIT pie->slices().first()->hovered(false);
    QTRY_VERIFY(!QToolTip::isVisible());

    // The same with the mouse: resting on June's dot, on the busiest month's bar and in the
    // first slice's ring, the amount shows beside the pointer and stays there when the view's
    // own tool-tip request comes (the pointer at rest asks for one), until the pointer goes.
    const auto rest = [&w](QChartView *view, QPointF inChart, const QString &expected) {
        auto *scroll = w.frame->findChild<QScrollArea *>("revenueScroll");
        scroll->ensureWidgetVisible(view, 0, 0);
        QWidget *viewport = view->viewport();
        int requests = 0;
        ToolTipRequests counter(viewport, &requests);
        const QPoint at = view->mapFromScene(view->chart()->mapToScene(inChart));
        QTest::mouseMove(viewport, at - QPoint(0, 40));
        QTest::mouseMove(viewport, at);
        QTRY_COMPARE(QToolTip::text(), expected);
        QVERIFY(QToolTip::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(requests > 0, 10000);
        // A tip told to go hides on a short timer of its own: a timer started after the
        // request ends after that one, so a tip still shown then was kept.
        bool later = false;
        QTimer::singleShot(600, viewport, [&later] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
        QVERIFY2(QToolTip::isVisible(), qPrintable(expected));
        QCOMPARE(QToolTip::text(), expected);
        QTest::mouseMove(viewport, QPoint(2, 2));
        QTRY_VERIFY(!QToolTip::isVisible());
    };
    rest(screen->findChild<QChartView *>("earningsChart"), earnings->mapToPosition(june, dots),
        QStringLiteral("Jun 2021: ") + store.formatCurrency(june.y()));
    if (QTest::currentTestFailed())
        return;
    QBarSet *admitted = bars->barSets().first();
    int busiest = 0;
    for (int i = 1; i < admitted->count(); ++i)
        busiest = admitted->at(i) > admitted->at(busiest) ? i : busiest;
    QVERIFY(admitted->at(busiest) > 0);
    const qint64 admissions = qint64(admitted->at(busiest));
    rest(screen->findChild<QChartView *>("admissionsChart"),
        bars->chart()->mapToPosition(QPointF(busiest, admitted->at(busiest) / 2), bars),
        screenhelpers::monthAbbreviation(busiest + 1) + QStringLiteral(": ") + QString::number(admissions)
            + (admissions == 1 ? " admission" : " admissions"));
    if (QTest::currentTestFailed())
        return;
    QPieSlice *annual = pie->slices().first();
    const QRectF plot = pie->chart()->plotArea();
    const double ring = std::min(plot.width(), plot.height()) / 2 * pie->pieSize() * 0.75;
    const double middle = qDegreesToRadians(annual->startAngle() + annual->angleSpan() / 2);
    rest(screen->findChild<QChartView *>("plansChart"),
        plot.center() + QPointF(std::sin(middle) * ring, -std::cos(middle) * ring),
        QStringLiteral("Gym - Annual: ") + store.formatCurrency(5000) + QStringLiteral(" (44.3%)"));
    if (QTest::currentTestFailed())
        return;
    screen->findChild<QScrollArea *>("revenueScroll")->verticalScrollBar()->setValue(0);
    w.shot(QStringLiteral("revenue-charts"));
    screen->findChild<QScrollArea *>("revenueScroll")->verticalScrollBar()->setValue(10000);
    w.shot(QStringLiteral("revenue-charts-plans"));
}

void DashboardScreensTest::firstLoadFailureOffersRetry()
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = TestAccounts::closedPortUrl();
    settings.anonKey = info()->anonKey;
    auto unreachable = std::make_unique<Supabase::SupabaseClient>(settings);
    AppStore store(unreachable.get());
    store.activeGymId = m_gym;
    Window w;
    auto *screen = new RevenueScreen(&store);
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    auto *stack = screen->findChild<QStackedWidget *>("revenueStack");
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(screen->findChild<QPushButton *>("revenueRetry")->isVisible());
    QVERIFY(screen->findChild<QAbstractButton *>("calculateNow")->isEnabled());
    w.shot(QStringLiteral("revenue-first-load-failed"));

    // The backend is back: the retry shows the figures.
    store.client = &client();
    screen->findChild<QPushButton *>("revenueRetry")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    QCOMPARE(stack->currentIndex(), 2);
    QVERIFY(screen->statisticsRow().has_value());
}

// --- Activity log ------------------------------------------------------------------------

void DashboardScreensTest::logMapping_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    using T = LogScreen::LogType;
    QTest::newRow("block") << "BLOCK_MEMBER" << int(T::memberUpdate) << "BLOCK MEMBER"
                           << "#94a3b8";
    QTest::newRow("new member") << "New_Member_Added" << int(T::memberUpdate) << "NEW MEMBER ADDED"
                                << "#3b82f6";
    QTest::newRow("rollback") << "DELETE_INVOICE_ROLLBACK" << int(T::receipt) << "DELETE INVOICE ROLLBACK"
                              << "#ef4444";
    QTest::newRow("enquiry") << "ADD_ENQUIRY" << int(T::memberUpdate) << "ADD ENQUIRY"
                             << "#3b82f6";
    QTest::newRow("payment") << "ADD_PAYMENT" << int(T::payment) << "PAYMENT RECEIVED"
                             << "#22c55e";
    QTest::newRow("settings") << "UPDATE_RECEIPT_SETTINGS" << int(T::receipt) << "RECEIPT SETTINGS UPDATED"
                              << "#06b6d4";
    QTest::newRow("none") << "" << int(T::memberUpdate) << ""
                          << "#94a3b8";
}

void DashboardScreensTest::logMapping()
{
    QFETCH(QString, action);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    Row row;
    if (!action.isEmpty())
        row.insert("action", action);
    const LogScreen::LogEntry e = LogScreen::_mapSupabaseLog(row);
    QCOMPARE(int(e.type), type);
    QCOMPARE(LogScreen::_actionText(row), text);
    QCOMPARE(LogScreen::_actionMetaFor(action).color.name(), colour);
    QCOMPARE(e.operatorName, QStringLiteral("Unknown"));
}

void DashboardScreensTest::relativeDates_data()
{
    QTest::addColumn<qint64>("hoursBack");
    QTest::addColumn<QString>("text");
    QTest::newRow("23 h") << qint64(23) << "Today";
    QTest::newRow("47 h") << qint64(47) << "Yesterday";
    QTest::newRow("6 d") << qint64(6 * 24) << "6d ago";
    QTest::newRow("7 d") << qint64(7 * 24) << "1w ago";
    QTest::newRow("29 d") << qint64(29 * 24) << "4w ago";
    QTest::newRow("30 d") << qint64(30 * 24) << "1m ago";
    QTest::newRow("59 d") << qint64(59 * 24) << "1m ago";
    QTest::newRow("ahead of now") << qint64(-50) << "Today";
}

void DashboardScreensTest::relativeDates()
{
    QFETCH(qint64, hoursBack);
    QFETCH(QString, text);
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0));
    QCOMPARE(LogScreen::_formatRelativeDate(now.addSecs(-hoursBack * 3600), now), text);
}

void DashboardScreensTest::logFiltersOnLoadedRows()
{
    // A gym of its own, so the page holds exactly these rows.
    const QString gym
        = signInOwnerWithGym(uniqueEmail(QStringLiteral("logfilters")), QStringLiteral("owner-pass-1"));
    QVERIFY(!gym.isEmpty());
    const QVariantMap reception { { "operator",
        QVariantMap { { "name", "Rita" }, { "role", "reception" } } } };
    const QVariantMap staff { { "operator", QVariantMap { { "name", "Sam" }, { "role", "staff" } } } };
    const QVariantMap unknownTrainer { { "operator",
        QVariantMap { { "name", "unknown" }, { "role", "trainer" } } } };
    QVariantMap payment = reception;
    payment.insert("targetId", "000123");
    payment.insert("meta", QVariantMap { { "amount", 1500 }, { "mode", "UPI" } });
    const QDate mar5(2025, 3, 5);
    const QVariantList rows {
        logRow(gym, "RENEW_MEMBER", QDateTime(mar5, QTime(23, 59)), staff),
        logRow(gym, "ADD_PAYMENT", QDateTime(mar5.addDays(1), QTime(0, 0)), payment),
        logRow(gym, "UPDATE_INVOICE_PLAN", QDateTime(mar5.addDays(1), QTime(0, 0, 1)),
            { { "targetId", "000123" } }),
        logRow(gym, "DELETE_MEMBER", QDateTime(QDate(2025, 3, 3), QTime(0, 0)), unknownTrainer),
        logRow(gym, "ADD_ENQUIRY", QDateTime(QDate(2025, 3, 2), QTime(23, 0)), reception),
    };
    AwaitTask::run(client().from("logs").insert(rows).execute());

    Window w;
    auto *screen = new LogScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->entries().size() == 5, 10000);
    QVERIFY(!screen->hasMore()); // fewer than a page
    QVERIFY(!screen->findChild<QPushButton *>("logLoadMore"));
    w.shot(QStringLiteral("log-loaded"));

    const auto shownActions = [screen] {
        QStringList out;
        for (const auto &e : screen->_filteredLogs())
            out << e.title;
        return out;
    };
    screen->setDateRange(
        LogScreen::DateRange { QDateTime(QDate(2025, 3, 3), QTime(15, 0)), QDateTime(mar5, QTime(8, 0)) });
    QCOMPARE(shownActions(), (QStringList { "ADD PAYMENT", "RENEW MEMBER", "DELETE MEMBER" }));
    screen->setDateRange(std::nullopt);
    screen->setSearchText(QStringLiteral("  renew "));
    QCOMPARE(shownActions(), QStringList { "RENEW MEMBER" });
    screen->setSearchText(QStringLiteral("000123"));
    QCOMPARE(shownActions(), (QStringList { "UPDATE INVOICE PLAN", "ADD PAYMENT" }));
    screen->setSearchText(QStringLiteral("unknown"));
    QCOMPARE(shownActions(), (QStringList { "UPDATE INVOICE PLAN", "DELETE MEMBER" }));
    screen->setSearchText(QString());
    screen->setRoleFilter(LogScreen::RoleFilter::reception);
    QCOMPARE(shownActions(), (QStringList { "ADD PAYMENT", "ADD ENQUIRY" }));
    screen->setSortOption(LogScreen::SortOption::oldest);
    QCOMPARE(shownActions(), (QStringList { "ADD ENQUIRY", "ADD PAYMENT" }));
    QVERIFY(screen->_isFilterActive());
    w.shot(QStringLiteral("log-filtered"));
    screen->_clearFilters();
    QVERIFY(!screen->_isFilterActive());
    QCOMPARE(screen->entries().size(), 5);

    // The payment card: amount and mode at the right, the operator by role.
    const LogScreen::LogEntry pay = screen->entries().at(1);
    QCOMPARE(screen->_rightMetaText(pay.row),
        AppStore::instance().formatCurrency(1500) + QStringLiteral(" • UPI"));
    QCOMPARE(LogScreen::operatorDisplayName(screen->entries().at(3).row), QStringLiteral("Trainer"));
    // A type with nothing loaded: no match, no older page.
    screen->setSelectedType(LogScreen::LogType::payment);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    QCOMPARE(shownActions(), QStringList { "ADD PAYMENT" });
}

void DashboardScreensTest::overtakenReadNeverMixesRows()
{
    const QString gym
        = signInOwnerWithGym(uniqueEmail(QStringLiteral("logpages")), QStringLiteral("owner-pass-1"));
    QVERIFY(!gym.isEmpty());
    QVariantList rows;
    const QDateTime base(QDate(2025, 1, 1), QTime(8, 0));
    for (int i = 0; i < 34; ++i) {
        // Every third row a payment; the newest rows come first in the pages.
        rows << QVariant(logRow(gym, i % 3 ? "RENEW_MEMBER" : "ADD_PAYMENT", base.addSecs(i * 60),
            { { "targetId", QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')) } }));
    }
    AwaitTask::run(client().from("logs").insert(rows).execute());

    Window w;
    auto *screen = new LogScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->entries().size() == 25, 10000);
    QVERIFY(screen->hasMore());
    // The cards, made over a few turns, all come ahead of the button that loads older ones.
    QTRY_COMPARE(screen->findChildren<QWidget *>("logCard").size(), 25);
    QLayout *list = screen->findChild<QWidget *>("logBody")->layout();
    for (int i = 0; i < 25; ++i)
        QCOMPARE(list->itemAt(i)->widget()->objectName(), QStringLiteral("logCard"));
    QCOMPARE(list->itemAt(25)->widget(), screen->findChild<QPushButton *>("logLoadMore"));

    for (int round = 0; round < 3; ++round) {
        // An older page is asked for, and a type chip starts the first page again at once.
        screen->findChild<QPushButton *>("logLoadMore")->click();
        QVERIFY(screen->isLoading());
        screen->setSelectedType(round % 2 ? LogScreen::LogType::all : LogScreen::LogType::payment);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        QTest::qWait(200); // a late answer of the older page would land here
        QStringList newest;
        for (int i = 33; i >= 9; --i)
            newest << QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(actions(screen->entries()), newest);
        QVERIFY(screen->hasMore());
    }
    // The older page on its own appends the rest.
    screen->findChild<QPushButton *>("logLoadMore")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
    QCOMPARE(screen->entries().size(), 34);
    QVERIFY(!screen->hasMore());
}

// Rows written by the desk's own changes, read back on the log's cards: each names whom it
// is about, and its number says whether it is a member's id or an invoice's number.
void DashboardScreensTest::logRowsNameWhomTheyConcern()
{
    const QString gym
        = signInOwnerWithGym(uniqueEmail(QStringLiteral("logrows")), QStringLiteral("owner-pass-1"));
    QVERIFY(!gym.isEmpty());
    const QString now = iso(QDateTime::currentDateTime());
    AwaitTask::run(
        client()
            .from("members")
            .insert(QVariantMap { { "gymId", gym }, { "id", "1" }, { "name", "Asha Rao" },
                { "phone", "9845012345" }, { "countryCode", "91" }, { "plan", "Monthly" },
                { "startDate", now }, { "endDate", iso(QDateTime::currentDateTime().addDays(30)) } })
            .execute());
    // The gym's first invoice, number 1, for member 1: only the card's words tell them apart.
    AwaitTask::run(
        client()
            .from("payments")
            .insert(QVariantMap { { "gymId", gym }, { "id", invoiceId(gym, 1) }, { "memberId", "1" },
                { "memberName", "Asha Rao" }, { "type", "Admission" }, { "date", now }, { "plan", "Monthly" },
                { "price", qint64(1000) }, { "total", 1000.0 }, { "paid", qint64(0) },
                { "paymentsHistory", QVariantList() } })
            .execute());
    AppStore &store = AppStore::instance();
    store.activeGymId = gym;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", gym));
    store.memberMode = false;
    AwaitTask::run(store.addEnquiry("2 Hill Rd", "", "Female", "Priya Nair", "9845098450"));
    AwaitTask::run(store.recordPayment(store.payments.first(), 500, "UPI"));
    AwaitTask::run(store.setMemberBlocked("1", true));

    Window w;
    auto *screen = new LogScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->entries().size() == 3, 10000);
    QTRY_COMPARE(screen->findChildren<QWidget *>("logCard").size(), 3);
    QStringList cards;
    for (QWidget *card : screen->findChildren<QWidget *>("logCard")) {
        auto *identity = card->findChild<QLabel *>("logCardIdentity");
        cards << labelText(card, "logCardTitle") + " | " + (identity ? identity->text() : QString());
    }
    cards.sort();
    QCOMPARE(cards,
        (QStringList { "Asha Rao | ID: 1   •   9845012345", "Asha Rao | Invoice #000001   •   9845012345",
            "Priya Nair | 9845098450" }));
    // The number as the card shows it finds the payment.
    screen->setSearchText(QStringLiteral("#000001"));
    QCOMPARE(screen->_filteredLogs().size(), 1);
    screen->setSearchText(QString());
    w.shot(QStringLiteral("log-written-rows"));
    store.members.clear();
    store.payments.clear();
    store.enquiries.clear();
}

// The figure cards follow the store: a payment moves the due amount and today's revenue, a
// mark-out the inactive count, with no reload.
void DashboardScreensTest::figuresFollowTheStore()
{
    const QString gym
        = signInOwnerWithGym(uniqueEmail(QStringLiteral("figures")), QStringLiteral("owner-pass-1"));
    QVERIFY(!gym.isEmpty());
    const QDateTime now = QDateTime::currentDateTime();
    for (const char *id : { "1", "2" }) {
        AwaitTask::run(client()
                           .from("members")
                           .insert(QVariantMap { { "gymId", gym }, { "id", id }, { "name", "Member" },
                               { "phone", TestAccounts::digits(10) }, { "plan", "Monthly" },
                               { "startDate", iso(now.addDays(-3)) }, { "endDate", iso(now.addDays(27)) } })
                           .execute());
    }
    AwaitTask::run(
        client()
            .from("payments")
            .insert(QVariantMap { { "gymId", gym }, { "id", invoiceId(gym, 1) }, { "invoiceNo", qint64(1) },
                { "memberId", "1" }, { "memberName", "Member" }, { "type", "Admission" },
                { "date", iso(now.addDays(-3)) }, { "plan", "Monthly" }, { "price", qint64(1000) },
                { "total", 1000.0 }, { "paid", qint64(200) }, { "paymentsHistory", QVariantList() } })
            .execute());
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.initForGymSupabase(gym));
    QCOMPARE(store.activeGymId, gym);

    Window w;
    // The page asks for its figures once it is built; both answers are waited for, so that
    // neither lands after the changes below.
    QSignalSpy announced(&store, &AppStore::statisticsChanged);
    auto *screen = new DashboardScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY_WITH_TIMEOUT(announced.count() >= 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "cardDueValue"), store.formatCurrency(800), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "cardMembersValue"), QStringLiteral("2"), 10000);
    QCOMPARE(labelText(screen, "cardRevenueValue"), store.formatCurrency(0));
    QCOMPARE(labelText(screen, "cardInactiveValue"), QStringLiteral("0"));

    AwaitTask::run(store.recordPayment(store.payments.first(), 800, "Cash"));
    // The due amount is the statistics row's, which the live feed brings beside the answer.
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "cardDueValue"), store.formatCurrency(0), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "cardRevenueValue"), store.formatCurrency(800), 10000);

    AwaitTask::run(store.setMemberMarkedOut("2", true));
    // The payment's own figures may still be arriving from the listener on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(labelText(screen, "cardInactiveValue"), QStringLiteral("1"), 10000);
    QCOMPARE(labelText(screen, "cardMembersValue"), QStringLiteral("2"));
    // What a reload would show.
    AwaitTask::run(store.fetchRealtimeDashboardStats());
    QCOMPARE(labelText(screen, "cardInactiveValue"), QStringLiteral("1"));
    QCOMPARE(labelText(screen, "cardRevenueValue"), store.formatCurrency(800));
    w.shot(QStringLiteral("dashboard-figures-followed"));
    AwaitTask::run(store.stopAllListeners());
}

QTEST_MAIN(DashboardScreensTest)
#include "tst_dashboard_screens.moc"
