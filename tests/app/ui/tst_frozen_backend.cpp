// Screens driven offscreen while the backend is held as a paused server is held: a relay in
// front of the local backend takes every connection and passes nothing on until the test lets
// it go, when all that waited goes on at once. Each read gives up within the client's own
// time limit and then says so where its rows would be; while it reads, a list or a search
// says it is reading (never that it found nothing); a dialog that waits shows it; and the
// member's Home keeps what it showed when its refresh fails, says so, and reads again by
// itself once the backend answers.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/TextField.h"
#include "ui/screens/account/UserControlScreen.h"
#include "ui/screens/dashboard/DashboardParts.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/theme/Tokens.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QSet>

using namespace screens_test;

namespace {

// The client's time limit here: short, so a held backend costs the test seconds.
constexpr int kLimit = 3000;
// A read that gives up within the limit has said so by then; tries that each waited the whole
// limit took three of them and the pauses between.
constexpr int kWithinLimit = 2 * kLimit;

BackendRelay *s_relay = nullptr;

bool shown(QWidget *root, const QString &name)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>(name);
    return std::any_of(widgets.cbegin(), widgets.cend(), [](QWidget *w) { return w->isVisible(); });
}

QStringList labels(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name)) {
        if (label->isVisible())
            out << label->text();
    }
    return out;
}

QVariantMap memberRow(const QString &gym, const QString &id, const QString &name, const QString &phone)
{
    const QDateTime now = QDateTime::currentDateTime();
    return { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() },
        { "phone", phone }, { "countryCode", "91" }, { "gender", "Female" }, { "plan", "Monthly" },
        { "startDate", Rows::isoLocal(now) }, { "endDate", Rows::isoLocal(now.addDays(30)) } };
}

// Records every text a function gives while the event loop turns, to tell what was ever shown.
struct Watch
{
    QSet<QString> seen;
    QTimer timer;
    explicit Watch(std::function<QString()> text)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, text] { seen.insert(text()); });
        timer.start(10);
    }
};

} // namespace

class FrozenBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void memberListReadsThenFailsWithinTheLimit();
    void searchSaysItReadsThenFailsWithinTheLimit();
    void feeDialogShowsThatItWaits();
    void dashboardRefreshSaysItFailedAndKeepsTheFigures();
    void staffListSaysItFailed();
    // Last: it signs the process's client in as the member.
    void memberHomeKeepsWhatItShowedWhenTheRefreshFails();

private:
    QString m_gym;
    QString m_memberPhone;
};

void FrozenBackendTest::initTestCase()
{
    QString error;
    info() = LocalbaseInfo::load(&error);
    QVERIFY2(info(), qPrintable(error));
    s_relay = new BackendRelay(info()->url, qApp);
    QVERIFY(s_relay->start());
    QVERIFY2(setUpBackend(
                 &error, [](const QUrl &) { return s_relay->url(); }, kLimit),
        qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("frozen")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    m_memberPhone = TestAccounts::digits(10);
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantList { memberRow(m_gym, "1", "Asha Frost", m_memberPhone),
                           memberRow(m_gym, "2", "Bala Frost", TestAccounts::digits(10)) })
                       .execute());
    const QVariantMap invoice { { "gymId", m_gym }, { "id", QString(m_gym + "-1") },
        { "invoiceNo", qint64(1) }, { "memberId", "1" }, { "memberName", "Asha Frost" },
        { "type", "Admission" }, { "plan", "Monthly" },
        { "date", Rows::isoLocal(QDateTime::currentDateTime()) }, { "price", qint64(1000) },
        { "total", 1000.0 }, { "paid", qint64(400) }, { "paymentMode", "Cash" },
        { "paymentsHistory", QVariantList() } };
    AwaitTask::run(client().from("payments").insert(invoice).execute());
}

void FrozenBackendTest::init()
{
    ui::TestAnswers::clear();
}

void FrozenBackendTest::cleanup()
{
    s_relay->thaw();
    // Whatever the case left waiting has its answer before the next one starts.
    QTRY_VERIFY_WITH_TIMEOUT(client().isReachable(), 20000);
}

void FrozenBackendTest::memberListReadsThenFailsWithinTheLimit()
{
    Window w;
    s_relay->freeze();
    QElapsedTimer waited;
    waited.start();
    (void)w.nav()->pushNamed(QStringLiteral("/members"));
    auto *list = w.page<MembersScreen>();
    QVERIFY(list);
    // While the read is on its way the list says it is reading, never that there is nobody.
    QTRY_VERIFY(shown(list, "memberListSpinner"));
    QVERIFY(!shown(list, "membersEmptyText"));
    QTRY_VERIFY_WITH_TIMEOUT(shown(list, "membersLoadFailure"), 4 * kLimit);
    QVERIFY2(waited.elapsed() < kWithinLimit, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(!shown(list, "membersEmptyText"));
    QVERIFY(!shown(list, "memberListSpinner"));
    w.shot(QStringLiteral("frozen-member-list"));

    // Let go: the rows come by themselves.
    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!list->listView()->rows().isEmpty(), 20000);
    QVERIFY(!shown(list, "membersLoadFailure"));
}

void FrozenBackendTest::searchSaysItReadsThenFailsWithinTheLimit()
{
    Window w;
    auto *page = new QWidget;
    (void)w.nav()->push(page);
    (void)popups::showSearchPopup(page);
    QTRY_VERIFY(w.frame->findChild<popups::SearchPopupPanel *>());
    auto *panel = w.frame->findChild<popups::SearchPopupPanel *>();
    Watch body([panel] { return panel->bodyText(); });

    s_relay->freeze();
    QElapsedTimer waited;
    waited.start();
    QTest::keyClicks(panel->field()->lineEdit(), QStringLiteral("Asha"));
    QTRY_COMPARE(panel->bodyText(), QStringLiteral("Searching…"));
    w.shot(QStringLiteral("frozen-search-reading"));
    QTRY_VERIFY_WITH_TIMEOUT(shown(panel, "searchPopupFailure"), 4 * kLimit);
    QVERIFY2(waited.elapsed() < kWithinLimit + ui::duration::SearchDebounce,
        qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(panel->bodyText(), QStringLiteral("Could not load the search results."));
    QVERIFY2(!body.seen.contains(QStringLiteral("No results found")), "it claimed to have found nothing");

    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->results().isEmpty(), 20000);
    w.overlays()->closeAllModals();
}

void FrozenBackendTest::feeDialogShowsThatItWaits()
{
    Window w;
    auto *settings = new SettingsScreen(w.nav()->pageHost());
    (void)w.nav()->push(settings);
    (void)settings->_showEnrollmentFeeDialog();
    QWidget *dialog = nullptr;
    QTRY_VERIFY((dialog = w.frame->findChild<QWidget *>("enrollmentFeeDialog")) && dialog->isVisible());
    auto *field = dialog->findChild<ui::TextField *>("enrollmentFeeField");
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("750"));
    auto *save = dialog->findChild<ui::PrimaryButton *>("feeSaveButton");

    s_relay->freeze();
    QTest::mouseClick(save, Qt::LeftButton);
    // The save waits for the held backend: the dialog shows it, and takes no second press.
    QTRY_VERIFY(save->isBusy());
    w.shot(QStringLiteral("frozen-fee-dialog"));
    QTest::qWait(300);
    QVERIFY(save->isBusy());
    QVERIFY(dialog->isVisible());

    // Let go within the limit: the save is answered and the dialog closes.
    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!w.frame->findChild<QWidget *>("enrollmentFeeDialog"), 20000);
    QCOMPARE(AppStore::instance().enrollmentFee, qint64(750));
}

void FrozenBackendTest::dashboardRefreshSaysItFailedAndKeepsTheFigures()
{
    AppStore &store = AppStore::instance();
    QVERIFY(AwaitTask::run(store.loadGym(m_gym), 60000));
    Window w;
    w.frame->resize(1280, 720);
    auto *dashboard = new DashboardScreen(nullptr, w.nav()->pageHost());
    (void)w.nav()->push(dashboard);
    dashboard_parts::StatCard *members = nullptr;
    QTRY_VERIFY((members = dashboard->findChild<dashboard_parts::StatCard *>("cardMembers"))
        && members->value() == QStringLiteral("2"));
    QVERIFY(!shown(dashboard, "dashboardRefreshFailure"));

    // The refresh gives up: the figures stay, and the page says it could not refresh them.
    s_relay->freeze();
    QTest::mouseClick(dashboard->findChild<QAbstractButton *>("dashboardRefresh"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shown(dashboard, "dashboardRefreshFailure"), 8 * kLimit);
    auto *failure = dashboard->findChild<ui::LoadFailure *>("dashboardRefreshFailure");
    QCOMPARE(failure->title(), QStringLiteral("Could not refresh the dashboard."));
    QVERIFY(!failure->reason().isEmpty());
    QVERIFY(failure->retryButton()->isVisible());
    QCOMPARE(members->value(), QStringLiteral("2"));
    w.shot(QStringLiteral("frozen-dashboard"));

    // Once the backend answers again it reads again by itself, and the notice goes.
    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!shown(dashboard, "dashboardRefreshFailure"), 30000);
    QVERIFY(store.gymReadError.isEmpty());
    QCOMPARE(members->value(), QStringLiteral("2"));
}

void FrozenBackendTest::staffListSaysItFailed()
{
    Window w;
    s_relay->freeze();
    auto *staff = new UserControlScreen(w.nav()->pageHost());
    (void)w.nav()->push(staff);
    // It never says the gym has no staff when it could not read them.
    Watch empty([staff] { return shown(staff, "staffEmpty") ? QStringLiteral("empty") : QString(); });
    QTRY_VERIFY_WITH_TIMEOUT(shown(staff, "staffLoadFailure"), 4 * kLimit);
    QCOMPARE(staff->findChild<ui::LoadFailure *>("staffLoadFailure")->title(),
        QStringLiteral("Could not load the staff."));
    QVERIFY(!empty.seen.contains(QStringLiteral("empty")));
    w.shot(QStringLiteral("frozen-staff-list"));

    // Let go: it reads again, and the gym's (empty) staff list is shown as such.
    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(shown(staff, "staffEmpty"), 20000);
    QVERIFY(!shown(staff, "staffLoadFailure"));
}

void FrozenBackendTest::memberHomeKeepsWhatItShowedWhenTheRefreshFails()
{
    // The member signs in with the account the backend made for him.
    AwaitTask::run(client().auth().signInWithPassword(
        m_memberPhone + QLatin1Char('@') + AppSettings::current().memberMailDomain,
        AppSettings::current().defaultPassword));
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.initForMemberReadOnly(m_gym, QStringLiteral("1"), m_memberPhone));
    QCOMPARE(store.payments.size(), 1);

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(QStringLiteral("/memberHome"));
    auto *shell = w.page<MemberHome>();
    QVERIFY(shell);
    MemberDashboardScreen *dashboard = nullptr;
    QTRY_VERIFY((dashboard = qobject_cast<MemberDashboardScreen *>(shell->tabNavigator(0)->currentPage()))
        && dashboard->findChild<QWidget *>("alertsCard"));
    const QStringList dues = labels(dashboard, "totalDuesValue");
    QCOMPARE(dues.size(), 1);

    // The refresh gives up within the limit: what he saw stays, and the page says so.
    s_relay->freeze();
    QTest::mouseClick(dashboard->findChild<QAbstractButton *>("memberRefreshButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shown(dashboard, "memberRefreshFailure"), 4 * kLimit);
    QTRY_COMPARE(labels(dashboard, "memberName"), QStringList { "Asha Frost" });
    QTRY_COMPARE(labels(dashboard, "totalDuesValue"), dues);
    QCOMPARE(store.payments.size(), 1);
    w.shot(QStringLiteral("frozen-member-home"));

    // His invoices are still listed, not "No invoices found".
    shell->_onItemTap(3);
    auto *invoices = qobject_cast<MemberOnlyInvoices *>(shell->tabNavigator(3)->currentPage());
    QVERIFY(invoices);
    QTRY_COMPARE(invoices->shownRows().size(), 1);
    QVERIFY(labels(invoices, "noInvoicesText").isEmpty());
    shell->_onItemTap(0);

    // Once the backend answers again, Home reads again by itself.
    s_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!shown(dashboard, "memberRefreshFailure"), 20000);
    QVERIFY(store.memberReadError.isEmpty());
    QTRY_COMPARE(labels(dashboard, "totalDuesValue"), dues);
}

QTEST_MAIN(FrozenBackendTest)
#include "tst_frozen_backend.moc"
