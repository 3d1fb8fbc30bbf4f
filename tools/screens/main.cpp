// karvello-screens: signs in to a running local backend as each role of the demo gym, opens
// every built screen and dialog on the demo data, and writes one PNG per screen.
//
//   karvello-screens --out DIR [--info FILE] [--domain DOMAIN] [--password TEXT] [--check]
//                    [--stalls] [--narrowest] [--widening] [--roles owner,reception,trainer,member]
//
// With --stalls it also prints, for each picture, the longest time the event loop stood
// still while its screen was opened and worked (since the window opened or the picture
// before; taking the pictures is not counted): "stall NAME MS CPU_MS", CPU_MS being the UI
// thread's own CPU time within that stall; on stderr, "stall-window NAME START END" gives where
// that stall lies on the monotonic clock (seconds), to cut it out of a profile.
//
// Under callgrind (valgrind --tool=callgrind --separate-threads=yes), the instructions of each
// picture's screen are dumped under the picture's name (from the picture before, taking the
// pictures not counted); --slow N waits N times as long for each screen to settle, as a
// program running that much slower needs.
//
// FILE is the information file localbase writes (url and anon_key); default: the
// KARVELLO_LOCALBASE_INFO environment variable, as scripts/run exports it. Nothing is
// written to the backend: forms are filled and checked, never submitted. With --check every
// screen drawn is also checked for buttons a click cannot reach, for controls that take
// the focus without showing it and for texts that are cut (ReachCheck); the run fails when
// one is found. With --narrowest every picture is taken at the narrowest window the program
// allows for what it shows (ResponsiveLayout's smallest window, or more where the page needs
// more), and "narrowest NAME WxH" is printed for each. With --widening, after each picture,
// every label shown whose text, made long, would hold the window wider is printed as "widens
// NAME: ..." (labels of data must not: see ReachCheck::widthTakingTexts).

#include "ReachCheck.h"
#include "common/StallMeter.h"
#include "config/ResponsiveLayout.h"
#include "data/member_dues.h"
#include "data/member_status.h"
#include "data/models/WorkoutPlan.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "json/Json.h"
#include "services/WorkoutLibrary.h"
#include "storage/MemoryLocalStore.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/HeapTuning.h"
#include "system/LocalZone.h"
#include "system/NfcReader.h"
#include "system/PdfPrinter.h"
#include "system/Workers.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Motion.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/routes.h"
#include "ui/screens/access/AccessLook.h"
#include "ui/screens/access/AccessMemberList.h"
#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/access/DeviceManagementScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/ExtrasInvoiceSheet.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/ReceiptDocument.h"
#include "ui/screens/billing/ReceiptScreen.h"
#include "ui/screens/dashboard/DashboardParts.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/dashboard/LogScreen.h"
#include "ui/screens/dashboard/RevenueScreen.h"
#include "ui/screens/fitness/DietPlanScreen.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/followup/ExpiryMembersScreen.h"
#include "ui/screens/followup/InactiveMembersScreen.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberOnlyInvoice.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/memberportal/MemberWDayScreen.h"
#include "ui/screens/memberportal/MemberWDetailScreen.h"
#include "ui/screens/members/EditMemberSheet.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "ui/screens/settings/PlansScreen.h"
#include "ui/screens/settings/SettingsReportsScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/trainer/TrainerDashboardScreen.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "ui/screens/workout/SetsRepsDialog.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/screens/workout/WorkoutDaysScreen.h"
#include "ui/screens/workout/WorkoutPickerSheet.h"
#include "ui/screens/workout/WorkoutPreviewSheet.h"
#include "ui/widgets/GonePage.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

namespace {

using namespace std::chrono_literals;

struct Options
{
    QString out;
    QString domain;
    QString password;
    bool check = false;
    bool stalls = false;
    bool narrowest = false;
    bool widening = false;
    QStringList roles; // empty: every role
    int slow = 1;
};

// --slow: how many times longer each wait for a screen to settle is.
int g_slow = 1;

// Prints nothing: writes each document it is given to the output folder under its job
// name, so the reports can be looked at.
class FilePdfPrinter : public PdfPrinter
{
public:
    FilePdfPrinter(QString out, QObject *parent) : PdfPrinter(parent), m_out(std::move(out)) { }
    QCoro::Task<bool> print(const QByteArray &pdf, const QString &jobName) override
    {
        co_return save(pdf, jobName);
    }
    QCoro::Task<bool> preview(const QByteArray &pdf, const QString &jobName) override
    {
        co_return save(pdf, jobName);
    }

private:
    bool save(const QByteArray &pdf, const QString &jobName)
    {
        QFile file(QDir(m_out).filePath(jobName + QStringLiteral(".pdf")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(pdf);
        std::printf("wrote %s\n", qPrintable(file.fileName()));
        return true;
    }
    QString m_out;
};

class Shooter
{
public:
    explicit Shooter(QString out, ReachCheck *check = nullptr, bool narrowest = false)
        : m_out(std::move(out)), m_check(check), m_narrowest(narrowest)
    { }

    // The narrowest window the program allows for what the frame shows now.
    QSize narrowestSize() const
    {
        return ResponsiveLayout::minimumWindowSize().expandedTo(m_frame->minimumSizeHint());
    }

    // A fresh window at 1280 × 720 with the application's routes.
    void newWindow()
    {
        m_frame = std::make_unique<ui::AppFrame>();
        startStalls();
        routes::installRootRoutes(*m_frame->navigator());
        m_frame->resize(m_narrowest ? ResponsiveLayout::minimumWindowSize() : QSize(1280, 720));
        m_frame->show();
        m_frame->activateWindow();
    }
    ui::AppFrame *frame() const { return m_frame.get(); }
    ui::Navigator *nav() const { return m_frame->navigator(); }

    QCoro::Task<> settle(std::chrono::milliseconds wait = 600ms)
    {
        co_await QCoro::sleepFor(wait * g_slow);
        QApplication::processEvents();
    }

    void shot(const QString &name)
    {
        QApplication::processEvents();
        if (m_narrowest) {
            // Pages opened since may hold the window wider; shown at that width.
            for (int i = 0; i < 3 && m_frame->size() != narrowestSize(); ++i) {
                m_frame->resize(narrowestSize());
                QApplication::processEvents();
            }
            std::printf("narrowest %s %dx%d\n", qPrintable(name), m_frame->width(), m_frame->height());
        }
        printStall(name);
        CALLGRIND_DUMP_STATS_AT(qPrintable(name));
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        if (m_frame->grab().save(path))
            std::printf("wrote %s\n", qPrintable(path));
        else
            std::fprintf(stderr, "karvello-screens: cannot write %s\n", qPrintable(path));
        if (m_check)
            m_check->check(m_frame.get(), name);
        if (m_widening) {
            for (const QString &line : ReachCheck::widthTakingTexts(m_frame.get()))
                std::printf("widens %s: %s\n", qPrintable(name), qPrintable(line));
        }
        startStalls();
    }

    // The stall meter of --stalls: started with each window and after each picture, read by
    // each picture.
    void measureStalls() { m_stalls = std::make_unique<Bench::StallMeter>(); }
    // --widening: after each picture, the labels that a longer text would make hold the
    // window wider.
    void reportWidening() { m_widening = true; }
    void startStalls()
    {
        CALLGRIND_ZERO_STATS;
        if (m_stalls)
            m_stalls->start();
    }
    void printStall(const QString &name)
    {
        if (!m_stalls)
            return;
        const double ms = m_stalls->stop();
        std::printf("stall %s %.1f %.1f\n", qPrintable(name), ms, m_stalls->longestCpuMs());
        // Where the longest stall lies on the monotonic clock, to cut it out of a profile
        // recorded with that clock (perf record -k mono).
        std::fprintf(stderr, "stall-window %s %.6f %.6f\n", qPrintable(name),
            double(m_stalls->longestEndMonotonicNs()) / 1e9 - ms / 1e3,
            double(m_stalls->longestEndMonotonicNs()) / 1e9);
    }

    // A member's profile in a fresh window, over a page to go back to.
    QCoro::Task<> openProfile(const QVariantMap &member)
    {
        newWindow();
        (void)nav()->push(new QWidget);
        (void)nav()->pushNamed(QStringLiteral("/memberProfile"), member);
        co_await settle(1200ms);
    }

    void scrollToEnd() { scrollTo(true); }
    void scrollToTop() { scrollTo(false); }
    void scrollTo(bool end)
    {
        QApplication::processEvents();
        for (QScrollArea *area : m_frame->findChildren<QScrollArea *>()) {
            if (area->isVisible())
                area->verticalScrollBar()->setValue(end ? area->verticalScrollBar()->maximum() : 0);
        }
    }

    template<class T> T *find(const QString &name) const { return m_frame->findChild<T *>(name); }

    // The window made wide and then as small as a 1024 × 600 screen, as a user drags it,
    // and its picture; says so when the window cannot be that small.
    QCoro::Task<> shotAt1024x600(const QString &name)
    {
        m_frame->resize(1500, 900);
        co_await settle(300ms);
        m_frame->resize(1024, 600);
        co_await settle(600ms);
        if (m_frame->size() != QSize(1024, 600))
            std::fprintf(stderr, "karvello-screens: %s: the window stays %dx%d, not 1024x600\n",
                qPrintable(name), m_frame->width(), m_frame->height());
        shot(name);
        m_frame->resize(1280, 720);
        co_await settle(300ms);
    }

    void type(const QString &field, const QString &text)
    {
        if (auto *f = find<ui::TextField>(field)) {
            f->lineEdit()->selectAll();
            QTest::keyClicks(f->lineEdit(), text);
        }
    }

    void click(const QString &button)
    {
        if (auto *b = find<QAbstractButton>(button))
            b->click();
        else
            std::fprintf(stderr, "karvello-screens: no button %s\n", qPrintable(button));
    }

private:
    QString m_out;
    ReachCheck *m_check = nullptr;
    bool m_narrowest = false;
    bool m_widening = false;
    std::unique_ptr<ui::AppFrame> m_frame;
    std::unique_ptr<Bench::StallMeter> m_stalls;
};

// Until the shared workers are idle (five seconds at most). What the account before held is released there
// (the rows of a large gym take a while to free); a person signs in seconds after another signed out, not in
// the same instant, so the next account's screens are not drawn beside that release.
QCoro::Task<> workersIdle()
{
    for (int waited = 0; Workers::pool()->activeThreadCount() > 0 && waited < 250 * g_slow; ++waited)
        co_await QCoro::sleepFor(20ms);
}

// Signs in as the role's account and enters its gym, as the post-login router does.
QCoro::Task<bool> signIn(Supabase::SupabaseClient &client, const QString &email, const QString &password)
{
    try {
        if (client.auth().currentUser())
            co_await client.auth().signOut();
        co_await client.auth().signInWithPassword(email, password);
        AdminStore &admin = AdminStore::instance();
        co_await admin.loadUserProfile(client.auth().currentUser()->id);
        co_await admin.switchGym(admin.activeGymId());
        co_await workersIdle();
        co_return !AppStore::instance().activeGymId.isEmpty();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-screens: %s cannot sign in: %s\n", qPrintable(email), e.what());
        co_return false;
    }
}

QCoro::Task<> memberForm(Shooter &s, const QString &role)
{
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/memberForm"));
    co_await s.settle(1500ms);
    s.shot(role + QStringLiteral("-member-form-empty"));
    s.type(QStringLiteral("nameField"), QStringLiteral("Meera Iyer"));
    s.type(QStringLiteral("addressField"), QStringLiteral("4 Lake View Road"));
    s.type(QStringLiteral("mobileField"), QStringLiteral("9123456780"));
    s.type(QStringLiteral("paidField"), QStringLiteral("99999"));
    s.type(QStringLiteral("discountField"), QStringLiteral("100"));
    co_await s.settle(900ms);
    s.shot(role + QStringLiteral("-member-form-filled"));
    s.scrollToEnd();
    s.shot(role + QStringLiteral("-member-form-filled-end"));
    s.scrollToTop();
    if (role != QLatin1String("owner"))
        co_return;
    // Errors: a taken id, a short mobile number, no name.
    const RowList &members = AppStore::instance().members;
    s.type(QStringLiteral("memberIdField"),
        members.isEmpty() ? QStringLiteral("1") : members.first().value("id").toString());
    s.type(QStringLiteral("mobileField"), QStringLiteral("91234"));
    s.type(QStringLiteral("nameField"), QStringLiteral(" "));
    co_await s.settle(900ms);
    s.click(QStringLiteral("submitButton"));
    co_await s.settle(400ms);
    s.shot(role + QStringLiteral("-member-form-errors"));
    s.frame()->overlays()->clearSnackBars();
    s.click(QStringLiteral("photoButton"));
    co_await s.settle();
    s.shot(role + QStringLiteral("-member-form-photo-sheet"));
    s.frame()->overlays()->closeAllModals();
}

QCoro::Task<> correctionScreens(Shooter &s, QVariantMap member)
{
    // The extras sheet with a session plan, tax and a paid amount above the total; then the
    // per-invoice rate dialog.
    s.newWindow();
    (void)ExtrasSheet::show(s.frame(), member);
    co_await s.settle();
    const QStringList sessions = AppStore::instance().getExtraSessions();
    if (auto *session = s.find<ui::DropDown>(QStringLiteral("extrasSessionDropDown"));
        session && !sessions.isEmpty()) {
        session->setValue(sessions.first());
        const RowList plans = AppStore::instance().getPlansForSession(sessions.first());
        if (auto *plan = s.find<ui::DropDown>(QStringLiteral("extrasPlanDropDown")); plan && !plans.isEmpty())
            plan->setValue(plans.first().value("name"));
    }
    if (auto *tax = s.find<QAbstractButton>(QStringLiteral("extrasTaxCheck")))
        tax->click();
    s.type(QStringLiteral("extrasDiscountField"), QStringLiteral("100"));
    s.type(QStringLiteral("extrasPaidField"), QStringLiteral("999999"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-extras-sheet"));
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-extras-sheet-end"));
    if (auto *rate = s.find<QWidget>(QStringLiteral("extrasTaxRate")))
        QTest::mouseClick(rate, Qt::LeftButton);
    co_await s.settle();
    s.shot(QStringLiteral("owner-extras-rate-dialog"));
    s.frame()->overlays()->closeAllModals();

    // The invoice editor on the member's invoices.
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/editInvoice"), QVariantMap { { "member", member } });
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-edit-invoice"));
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-edit-invoice-end"));

    // The member editor, then with another member's id typed.
    s.newWindow();
    (void)EditMemberSheet::show(s.frame(), member);
    co_await s.settle();
    s.shot(QStringLiteral("owner-edit-member"));
    for (const auto &other : std::as_const(AppStore::instance().members)) {
        if (other.value("id") != member.value("id")) {
            s.type(QStringLiteral("memberIdField"), other.value("id").toString());
            break;
        }
    }
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-edit-member-taken-id"));
    s.frame()->overlays()->closeAllModals();
}

QCoro::Task<> ownerScreens(Shooter &s)
{
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/plans"));
    co_await s.settle();
    if (auto *header = s.find<QAbstractButton>(QStringLiteral("sessionHeader")))
        header->click();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-plans"));
    s.click(QStringLiteral("addGymPlanButton"));
    co_await s.settle();
    s.shot(QStringLiteral("owner-plans-add-dialog"));
    s.click(QStringLiteral("planSaveButton")); // without a name: saves nothing, says why
    co_await s.settle();
    s.shot(QStringLiteral("owner-plans-add-dialog-no-name"));
    s.frame()->overlays()->closeAllModals();
    if (auto *edit = s.find<QAbstractButton>(QStringLiteral("editPlanButton")))
        edit->click();
    co_await s.settle();
    s.shot(QStringLiteral("owner-plans-edit-dialog"));
    s.frame()->overlays()->closeAllModals();

    s.newWindow();
    (void)s.nav()->push(new BatchesScreen(s.nav()->pageHost()));
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches"));
    s.click(QStringLiteral("addBatchBarButton"));
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches-add-dialog"));
    s.click(QStringLiteral("batch_fromPick"));
    co_await s.settle();
    if (auto *time = s.find<QLineEdit>(QStringLiteral("timeEdit")))
        QTest::keyClicks(time, QStringLiteral("7:05 pm"));
    s.shot(QStringLiteral("owner-batches-time-picker"));
    s.frame()->overlays()->closeAllModals();
    if (auto *remove = s.find<QAbstractButton>(QStringLiteral("removeBatchButton")))
        remove->click();
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches-remove-dialog"));
    s.frame()->overlays()->closeAllModals();

    // The renewal sheet on a member who is not VIP, and the VIP dialog.
    s.newWindow();
    std::optional<QVariantMap> regular, vip;
    for (const auto &m : std::as_const(AppStore::instance().members)) {
        const bool isVip = m.value("vip").toBool();
        if (isVip && !vip)
            vip = QVariantMap(m);
        if (!isVip && !regular)
            regular = QVariantMap(m);
    }
    if (regular) {
        (void)RenewMemberSheet::show(s.frame(), *regular);
        co_await s.settle();
        s.type(QStringLiteral("renewPaidField"), QStringLiteral("500"));
        s.type(QStringLiteral("renewDiscountField"), QStringLiteral("50"));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("owner-renew-sheet"));
        s.frame()->overlays()->closeAllModals();
    }
    if (vip) {
        (void)RenewMemberSheet::show(s.frame(), *vip);
        co_await s.settle();
        s.shot(QStringLiteral("owner-renew-vip-dialog"));
        s.frame()->overlays()->closeAllModals();
    }
    if (regular)
        co_await correctionScreens(s, *regular);
}

// The billing screens: the invoice list, one invoice with its delete dialog, the payment
// screen from an invoice and from a member, the receipt (and its PDF beside the pictures)
// and the receipt settings.
QCoro::Task<> billingScreens(Shooter &s, const QString &outDir)
{
    AppStore &store = AppStore::instance();
    co_await store.loadReceiptSettings();
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/invoices"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-invoices"));
    s.type(QStringLiteral("invoiceSearchField"), QStringLiteral("a"));
    co_await s.settle(1200ms);
    s.shot(QStringLiteral("owner-invoices-search"));

    // An invoice with money owing when there is one, else the newest.
    QVariantMap invoice;
    QVariantMap memberWithDue;
    for (const Row &row : std::as_const(store.payments)) {
        const QVariantMap map(row);
        if (invoice.isEmpty() || map.value("remaining").toDouble() > 0)
            invoice = map;
        if (map.value("remaining").toDouble() > 0)
            break;
    }
    for (const Row &m : std::as_const(store.members)) {
        if (Rows::text(m.value("id")) == Rows::text(invoice.value("memberId")))
            memberWithDue = QVariantMap(m);
    }
    if (invoice.isEmpty())
        co_return;
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/invoice"), invoice);
    co_await s.settle();
    s.shot(QStringLiteral("owner-invoice"));
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-invoice-end"));
    s.click(QStringLiteral("deleteInvoiceButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-invoice-delete-dialog"));
    s.frame()->overlays()->closeAllModals();
    // The same invoice with a long plan name and nothing paid (shown only): its amounts keep
    // every digit. Its price stays the stored one, so that its figures still add up.
    {
        QVariantMap longPlan = invoice;
        longPlan.insert(QStringLiteral("plan"),
            QStringLiteral("Platinum Annual Membership with Personal Training and Diet Consultation"));
        longPlan.insert(QStringLiteral("paid"), qint64(0));
        longPlan.insert(QStringLiteral("paymentsHistory"), QVariantList());
        // Not read over from the store, which finds an invoice by its id.
        longPlan.insert(QStringLiteral("id"), QStringLiteral("shown-only-long-plan"));
        longPlan.insert(QStringLiteral("invoiceNo"), qint64(999999));
        s.newWindow();
        (void)s.nav()->pushNamed(QStringLiteral("/invoice"), longPlan);
        co_await s.settle();
        s.shot(QStringLiteral("owner-invoice-long-plan"));
        s.scrollToEnd();
        s.shot(QStringLiteral("owner-invoice-long-plan-end"));
    }
    // A new invoice the database has not numbered yet (shown only): its number reads as pending.
    {
        QVariantMap pending = invoice;
        pending.insert(QStringLiteral("id"), QStringLiteral("shown-only-pending"));
        pending.insert(QStringLiteral("invoiceNo"), Json::nullValue());
        pending.remove(QStringLiteral("rowVersion"));
        s.newWindow();
        (void)s.nav()->pushNamed(QStringLiteral("/invoice"), pending);
        co_await s.settle();
        s.shot(QStringLiteral("owner-invoice-pending"));
    }

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    co_await s.settle();
    s.shot(QStringLiteral("owner-payment"));
    s.type(QStringLiteral("amountField"), QStringLiteral("999999"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-payment-capped"));
    if (!memberWithDue.isEmpty()) {
        s.newWindow();
        (void)s.nav()->pushNamed(QStringLiteral("/payment"), memberWithDue);
        co_await s.settle();
        s.shot(QStringLiteral("owner-payment-member"));
        // A name of 5,000 characters (shown only): one line cut with "…", Confirm in view.
        QVariantMap longName = memberWithDue;
        longName.insert(QStringLiteral("name"), QStringLiteral("Venkata Subramanian ").repeated(250));
        s.newWindow();
        (void)s.nav()->pushNamed(QStringLiteral("/payment"), longName);
        co_await s.settle();
        s.shot(QStringLiteral("owner-payment-long-name"));
    }

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/receipt"), invoice);
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("owner-receipt"));
    try {
        const QByteArray pdf = co_await receipt_screen::generatePdf(invoice);
        QFile out(QDir(outDir).filePath(QStringLiteral("owner-receipt.pdf")));
        if (out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size())
            std::printf("wrote %s\n", qPrintable(out.fileName()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-screens: receipt not built: %s\n", e.what());
    }

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/receiptInvoiceSettings"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-receipt-settings"));
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-receipt-settings-end"));
}

// The member's fitness tools: the diet planner with a filled plan, the combo picker, the
// plan overview and its save dialog, the saved list and a saved plan; the calculator's
// steps, its disclaimer and results, and the report (written as a PDF).
QCoro::Task<> fitnessScreens(Shooter &s, const QString &out)
{
    AppStore &store = AppStore::instance();
    if (!store.localStore)
        store.localStore = new MemoryLocalStore(qApp); // saved plans of this run only
    if (!PluginRegistry::instance().find<PdfPrinter>())
        PluginRegistry::instance().add<PdfPrinter>(new FilePdfPrinter(out, qApp));

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/dietPlan"));
    co_await s.settle();
    s.shot(QStringLiteral("member-diet-planner"));
    s.click(QStringLiteral("generatePlanButton"));
    co_await s.settle(300ms);
    // Combos for the first three slots; the picker is shown for the first.
    for (int slot = 0; slot < 3; ++slot) {
        QList<QAbstractButton *> pick;
        for (QAbstractButton *b :
            s.frame()->findChildren<QAbstractButton *>(QStringLiteral("chooseComboButton"))) {
            if (b->text() == QLatin1String("Choose Meal Combo"))
                pick.append(b);
        }
        if (pick.isEmpty())
            break;
        pick.first()->click();
        co_await s.settle();
        if (slot == 0)
            s.shot(QStringLiteral("member-diet-combo-picker"));
        const QList<ui::Card *> cards = s.frame()->findChildren<ui::Card *>(QStringLiteral("comboCard"));
        if (cards.size() > slot)
            Q_EMIT cards.at(slot)->clicked();
        co_await s.settle(300ms);
    }
    s.shot(QStringLiteral("member-diet-planner-plan"));
    s.scrollToEnd();
    s.shot(QStringLiteral("member-diet-planner-plan-end"));
    if (auto *box = s.find<QAbstractButton>(QStringLiteral("workoutMealsCheck")))
        box->click();
    s.click(QStringLiteral("generatePlanButton"));
    co_await s.settle(300ms);
    s.scrollToTop();
    s.scrollTo(true);
    s.shot(QStringLiteral("member-diet-planner-workout"));

    s.click(QStringLiteral("generatePlanButton"));
    if (auto *box = s.find<QAbstractButton>(QStringLiteral("workoutMealsCheck")))
        box->click();
    s.click(QStringLiteral("generatePlanButton"));
    co_await s.settle(300ms);
    for (int slot = 0; slot < 2; ++slot) {
        for (QAbstractButton *b :
            s.frame()->findChildren<QAbstractButton *>(QStringLiteral("chooseComboButton"))) {
            if (b->text() == QLatin1String("Choose Meal Combo")) {
                b->click();
                break;
            }
        }
        co_await s.settle();
        const QList<ui::Card *> cards = s.frame()->findChildren<ui::Card *>(QStringLiteral("comboCard"));
        if (!cards.isEmpty())
            Q_EMIT cards.first()->clicked();
        co_await s.settle(300ms);
    }
    s.click(QStringLiteral("viewFullPlanButton"));
    co_await s.settle();
    s.shot(QStringLiteral("member-diet-result"));
    s.click(QStringLiteral("savePlanButton"));
    co_await s.settle();
    s.type(QStringLiteral("planNameField"), QStringLiteral("Bulk Day 1"));
    s.shot(QStringLiteral("member-diet-save-dialog"));
    s.click(QStringLiteral("confirmSaveButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-diet-saved-confirmation"));
    co_await s.settle(2500ms);

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/savedDietPlans"));
    co_await s.settle();
    s.shot(QStringLiteral("member-diet-saved-list"));
    if (auto *card = s.find<ui::Card>(QStringLiteral("savedPlanCard")))
        Q_EMIT card->clicked();
    co_await s.settle();
    s.shot(QStringLiteral("member-diet-saved-plan"));

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/fitnessCalculator"));
    co_await s.settle();
    s.shot(QStringLiteral("member-fitness-step1"));
    s.click(QStringLiteral("wizardNextButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-fitness-step1-required"));
    s.type(QStringLiteral("nameField"), QStringLiteral("Asha Verma"));
    s.type(QStringLiteral("ageField"), QStringLiteral("29"));
    s.type(QStringLiteral("heightField"), QStringLiteral("165"));
    s.type(QStringLiteral("weightField"), QStringLiteral("62"));
    if (auto *female = s.find<ui::Card>(QStringLiteral("genderPillFemale")))
        Q_EMIT female->clicked();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-fitness-step1-filled"));
    s.click(QStringLiteral("wizardNextButton"));
    co_await s.settle(300ms);
    if (auto *tile = s.find<ui::Card>(QStringLiteral("activityTileModeratelyActive")))
        Q_EMIT tile->clicked();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-fitness-step2"));
    s.click(QStringLiteral("wizardNextButton"));
    co_await s.settle(300ms);
    s.type(QStringLiteral("waistField"), QStringLiteral("76"));
    if (auto *goal = s.find<ui::Card>(QStringLiteral("goalTileLoseFat")))
        Q_EMIT goal->clicked();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-fitness-step3"));
    s.click(QStringLiteral("wizardNextButton"));
    co_await s.settle();
    s.shot(QStringLiteral("member-fitness-disclaimer"));
    s.click(QStringLiteral("understandButton"));
    co_await s.settle();
    s.shot(QStringLiteral("member-fitness-results"));
    s.scrollToEnd();
    s.shot(QStringLiteral("member-fitness-results-end"));
    s.click(QStringLiteral("downloadPdfButton"));
    co_await s.settle(1500ms);
}

// The workout plan editors on the first member, with a plan put in the cache only (nothing
// is written): the week, a day, the picker unfiltered and filtered, a preview and the
// sets dialog.
QCoro::Task<> workoutScreens(Shooter &s, const QString &role)
{
    AppStore &store = AppStore::instance();
    if (store.members.isEmpty())
        co_return;
    try {
        co_await WorkoutLibrary::instance().ensureLoaded();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-screens: exercise library: %s\n", e.what());
        co_return;
    }
    const QList<WorkoutV2> &all = WorkoutLibrary::instance().all();
    const QString memberId = store.members.constFirst().value("id").toString();
    QVariantList plan;
    const QStringList names { "Push Day", "Pull Day", "", "Leg Day", "Core & Cardio", "", "" };
    const QStringList muscles { "Chest, Shoulders, Triceps", "Back, Biceps", "", "Quads, Glutes", "Abs", "",
        "" };
    for (int i = 0; i < 7; ++i) {
        QVariantMap day = workout_plan::defaultDayEntry(i);
        if (!names.at(i).isEmpty()) {
            day.insert("day", names.at(i));
            day.insert("muscle", muscles.at(i));
            day.insert("isRest", false);
        }
        plan.append(day);
    }
    for (int i : { 0, 26, 0, 54, 31 }) {
        if (i < all.size())
            workout_plan::appendExercise(plan,
                WorkoutPlanItem { all.at(i).id, 3 + i % 2, 10, i == 54 ? std::optional<qint64>() : 60,
                    std::nullopt, QStringLiteral("Push Day"), std::nullopt });
    }
    store.members[0].insert(QStringLiteral("workoutPlan"), plan);

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/workoutPlan"), memberId);
    co_await s.settle();
    s.shot(role + QStringLiteral("-workout-week"));
    if (role != QLatin1String("owner"))
        co_return;
    (void)s.nav()->push(
        new WorkoutDayDetailScreen(memberId, QStringLiteral("Push Day"), s.nav()->pageHost()));
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-workout-day"));
    (void)s.nav()->push(new WorkoutDayDetailScreen(memberId, QStringLiteral("Leg Day"), s.nav()->pageHost()));
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-workout-day-empty"));

    // A day named at length: its tile and the day's title end with "…".
    const QString longName = QStringLiteral("Core, cardio and mobility with a long warm up and stretching ")
                                 .repeated(3)
                                 .trimmed();
    QVariantList named = plan;
    workout_plan::renameDayWithKey(named, QStringLiteral("day5"), longName);
    store.members[0].insert(QStringLiteral("workoutPlan"), named);
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/workoutPlan"), memberId);
    co_await s.settle();
    s.shot(QStringLiteral("owner-workout-week-long-name"));
    (void)s.nav()->push(new WorkoutDayDetailScreen(memberId, longName, s.nav()->pageHost()));
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-workout-day-long-name"));
    store.members[0].insert(QStringLiteral("workoutPlan"), plan);

    s.newWindow();
    (void)WorkoutPickerSheet::open(s.frame());
    co_await s.settle(900ms);
    s.shot(QStringLiteral("owner-workout-picker"));
    if (auto *picker = s.find<WorkoutPickerSheet>(QStringLiteral("workoutPickerSheet"))) {
        picker->setBodyPart(QStringLiteral("chest"));
        picker->setEquipment(QStringLiteral("dumbbell"));
        picker->setQuery(QStringLiteral("press"));
    }
    co_await s.settle();
    s.shot(QStringLiteral("owner-workout-picker-filtered"));
    s.frame()->overlays()->closeAllModals();
    co_await s.settle(300ms);
    if (!all.isEmpty()) {
        (void)WorkoutPreviewSheet::open(s.frame(), all.first(), true);
        co_await s.settle(900ms);
        s.shot(QStringLiteral("owner-workout-preview"));
        (void)SetsRepsDialog::ask(s.frame(), all.first());
        co_await s.settle();
        s.shot(QStringLiteral("owner-workout-sets-dialog"));
        s.frame()->overlays()->closeAllModals();
    }
}

// The access screens: card holders with the assign dialog in each of its scan states (the
// states are shown, not run: nothing is written), the gateways, one member's attendance.
QCoro::Task<> accessScreens(Shooter &s, QString role)
{
    const QString gym = AppStore::instance().activeGymId;
    s.newWindow();
    auto *members = new MachineMembersScreen(gym, std::nullopt, s.nav()->pageHost());
    (void)s.nav()->push(members);
    for (int i = 0; i < 20 && members->isLoading(); ++i)
        co_await s.settle(250ms);
    co_await s.settle();
    s.shot(role + QStringLiteral("-access-members"));
    if (role != QLatin1String("owner"))
        co_return;
    s.type(QStringLiteral("accessSearchField"), QStringLiteral("1"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-access-members-search"));
    s.type(QStringLiteral("accessSearchField"), QStringLiteral("zzzz"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-access-members-empty"));
    if (auto *search = s.find<ui::TextField>(QStringLiteral("accessSearchField")))
        search->clear();
    members->listView()->verticalScrollBar()->setValue(members->listView()->verticalScrollBar()->maximum());
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-access-members-end"));
    if (members->shownRows().isEmpty())
        co_return;

    FakeNfcReader reader;
    members->setNfcReader(&reader);
    (void)members->_showAssignCardDialog(members->shownRows().first());
    co_await s.settle();
    s.shot(QStringLiteral("owner-assign-dialog"));
    auto *field = s.find<ui::TextField>(QStringLiteral("nfcUidField"));
    const QList<QPair<QString, QString>> progress { { QStringLiteral("finding"),
                                                        QStringLiteral("Finding active machine...") },
        { QStringLiteral("tap-card"), QStringLiteral("Tap card on machine...") },
        { QStringLiteral("scanning-mobile"), QStringLiteral("Scanning mobile...") } };
    for (const auto &[name, text] : progress) {
        if (field)
            field->setText(text);
        co_await s.settle(200ms);
        s.shot(QStringLiteral("owner-assign-") + name);
    }
    if (field)
        field->setText(QStringLiteral("04A1B2C3D4E5F6"));
    co_await s.settle(200ms);
    s.shot(QStringLiteral("owner-assign-machine-read"));
    const QList<QPair<QString, QPair<QString, accesslook::Tone>>> outcomes {
        { QStringLiteral("no-machine"),
            { QStringLiteral("No approved machine found. Pair a machine in Hardware Settings first."),
                accesslook::Tone::Nothing } },
        { QStringLiteral("machine-timeout"),
            { QStringLiteral("Machine scan timed out. Please try again."), accesslook::Tone::Nothing } },
        { QStringLiteral("cloud-error"),
            { QStringLiteral("Cloud Scan Error: network unreachable"), accesslook::Tone::Failure } }
    };
    for (const auto &[name, snack] : outcomes) {
        if (field)
            field->clear();
        s.frame()->overlays()->clearSnackBars();
        accesslook::snack(members, snack.first, snack.second);
        co_await s.settle(300ms);
        s.shot(QStringLiteral("owner-assign-") + name);
    }
    // The PC reader's own path, on a reader that answers from a queue.
    s.frame()->overlays()->clearSnackBars();
    reader.queue({ NfcPollResult::Outcome::Tag, QStringLiteral("04:11:22:33:44:55:66"), {} });
    co_await members->_scanWithPhone(nullptr, field);
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-assign-mobile-read"));
    reader.setAvailable(false);
    co_await members->_scanWithPhone(nullptr, field);
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-assign-mobile-unavailable"));
    members->setNfcReader(nullptr);
    s.frame()->overlays()->closeAllModals();
    s.frame()->overlays()->clearSnackBars();

    s.newWindow();
    auto *devices = new DeviceManagementScreen(gym, s.nav()->pageHost());
    (void)s.nav()->push(devices);
    for (int i = 0; i < 20 && devices->isLoading(); ++i)
        co_await s.settle(250ms);
    co_await s.settle();
    s.shot(QStringLiteral("owner-devices"));
    if (!devices->approvedRows().isEmpty()) {
        const Row first = devices->approvedRows().first();
        (void)devices->_showEditNameDialog(first.value(QStringLiteral("device_id")).toString(),
            first.value(QStringLiteral("device_name")).toString());
        co_await s.settle();
        s.shot(QStringLiteral("owner-devices-rename-dialog"));
        s.frame()->overlays()->closeAllModals();
        co_await s.settle(300ms);
        // The question only: closing it answers no, so nothing is removed.
        (void)devices->_deleteDevice(first.value(QStringLiteral("device_id")).toString());
        co_await s.settle();
        s.shot(QStringLiteral("owner-devices-remove-dialog"));
        s.frame()->overlays()->closeAllModals();
    }

    // The attendance of a member who has some.
    QString memberId;
    try {
        const auto rows = co_await AppStore::instance()
                              .client->from(QStringLiteral("attendance"))
                              .select(QStringLiteral("memberId"))
                              .eq(QStringLiteral("gymId"), gym)
                              .limit(1)
                              .execute();
        if (!rows.rows().isEmpty())
            memberId = rows.rows().first().value(QStringLiteral("memberId")).toString();
    } catch (const std::exception &) { }
    s.newWindow();
    auto *attendance
        = new AttendanceScreen(memberId.isEmpty() ? QStringLiteral("1") : memberId, s.nav()->pageHost());
    (void)s.nav()->push(attendance);
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-attendance"));
    attendance->setSelectedDate(QDate::currentDate().addDays(-400));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-attendance-empty-day"));
}

// The follow-up lists: dues with an opened card and the reminder dialog, the expiry
// windows, the marked-out members (also under a filter that leaves none), the enquiries
// with an opened tile and the add dialog refusing a short number. Nothing is sent.
QCoro::Task<> followUpScreens(Shooter &s, const QString &role)
{
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/due"));
    co_await s.settle(1500ms);
    if (auto *header = s.find<ui::Card>(QStringLiteral("dueCard")))
        Q_EMIT header->clicked();
    co_await s.settle(300ms);
    s.shot(role + QStringLiteral("-due-list"));
    if (auto *remind = s.find<QAbstractButton>(QStringLiteral("dueReminderButton"))) {
        remind->click();
        co_await s.settle(900ms);
        s.shot(role + QStringLiteral("-due-reminder-dialog"));
        s.frame()->overlays()->closeAllModals();
    }
    if (role != QLatin1String("owner"))
        co_return;
    s.type(QStringLiteral("dueSearchField"), QStringLiteral("zzzz"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-due-search-none"));

    for (const QString &window : { QStringLiteral("expired"), QStringLiteral("in30") }) {
        s.newWindow();
        (void)s.nav()->pushNamed(QStringLiteral("/expiry"), window);
        co_await s.settle(1500ms);
        s.shot(QStringLiteral("owner-expiry-") + window);
    }

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/inactive"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-inactive"));
    if (auto *screen = s.find<InactiveMembersScreen>(QStringLiteral("inactiveMembersScreen")))
        screen->_setPlan(QStringLiteral("No Such Plan"));
    s.type(QStringLiteral("inactiveSearchField"), QStringLiteral("zzzz"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-inactive-none"));

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/enquiry"));
    co_await s.settle(900ms);
    if (auto *header = s.find<ui::Card>(QStringLiteral("enquiryTile")))
        Q_EMIT header->clicked();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-enquiries"));
    s.click(QStringLiteral("enquiryNewButton"));
    co_await s.settle();
    s.type(QStringLiteral("enquiryNameField"), QStringLiteral("Kiran Rao"));
    s.type(QStringLiteral("enquiryPhoneField"), QStringLiteral("987654321"));
    s.click(QStringLiteral("enquiryAddButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-enquiry-add-dialog"));
    // Without a name: the dialog's snack bar, on the screen beneath, leaves its buttons free.
    if (auto *name = s.find<ui::TextField>(QStringLiteral("enquiryNameField")))
        name->clear();
    s.click(QStringLiteral("enquiryAddButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-enquiry-add-snack"));
    s.frame()->overlays()->clearSnackBars();
    s.frame()->overlays()->closeAllModals();
    s.type(QStringLiteral("enquirySearchField"), QStringLiteral("zzzz"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-enquiries-none"));

    // Long texts, held in the store for the picture only: they wrap inside their card.
    AppStore &store = AppStore::instance();
    const RowList kept = store.enquiries;
    store.enquiries.prepend(Row(QVariantMap { { "id", "long-texts" }, { "gymId", store.activeGymId },
        { "name", QStringLiteral("Meenakshi Sundaram ").repeated(8) },
        { "address", QStringLiteral("Flat 12 Rose Garden Lane ").repeated(20) },
        { "comments", QStringLiteral("x").repeated(300) }, { "gender", "Female" }, { "phone", "9000000002" },
        { "createdAt", Rows::isoLocal(QDateTime::currentDateTime()) } }));
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/enquiry"));
    co_await s.settle(900ms);
    if (auto *header = s.find<ui::Card>(QStringLiteral("enquiryTile")))
        Q_EMIT header->clicked();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-enquiries-long-texts"));
    s.newWindow();
    store.enquiries = kept;
}

// The trainer portal: the shell's Home tab, then every trainer page once per combination of
// the two rights (the owner switches them; here the store is set as the settings listener
// would set it).
QCoro::Task<> trainerScreens(Shooter &s)
{
    AppStore &store = AppStore::instance();
    s.newWindow();
    (void)s.nav()->push(new TrainerHomeShell(s.nav()->pageHost()));
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("trainer-dashboard"));
    co_await s.shotAt1024x600(QStringLiteral("trainer-dashboard-1024x600"));
    s.scrollToEnd();
    co_await s.settle(300ms);
    s.shot(QStringLiteral("trainer-dashboard-end"));
    // Today's enquiry tile opens the gym's enquiries.
    if (auto *tile = s.find<QWidget>(QStringLiteral("todayTile_enquiry"))) {
        QTest::mouseClick(tile, Qt::LeftButton);
        co_await s.settle(800ms);
        s.shot(QStringLiteral("trainer-enquiries"));
        if (ui::Navigator *nav = ui::Navigator::of(tile))
            nav->pop();
        co_await s.settle(300ms);
    }
    if (auto *dashboard = s.find<TrainerDashboardScreen>(QStringLiteral("trainerDashboardScreen"))) {
        (void)dashboard->_logout();
        co_await s.settle();
        s.shot(QStringLiteral("trainer-logout-dialog"));
        s.frame()->overlays()->closeAllModals();
    }
    // The Device tab: the gym's card holders, built when the tab is first shown.
    if (auto *shell = s.find<TrainerHomeShell>(QStringLiteral("trainerHomeShell"))) {
        shell->_onItemTap(2);
        co_await s.settle(2000ms);
        s.shot(QStringLiteral("trainer-device-tab"));
        shell->_onItemTap(0);
        co_await s.settle(300ms);
    }
    // A member with invoices, for the profile.
    Row member = store.members.isEmpty() ? Row() : store.members.constFirst();
    int most = 0;
    QHash<QString, int> counts;
    for (const Row &invoice : std::as_const(store.payments))
        ++counts[invoice.value(QStringLiteral("memberId")).toString()];
    for (const Row &row : std::as_const(store.members)) {
        const int n = counts.value(row.value(QStringLiteral("id")).toString());
        if (n > most && n < 8) {
            most = n;
            member = row;
        }
    }
    const bool savedSee = store.trainerCanSeePersonalInfo;
    const bool savedCall = store.trainerCanCallMembers;
    for (const auto &[see, call] : { std::pair { false, false }, std::pair { true, false },
             std::pair { false, true }, std::pair { true, true } }) {
        store.trainerCanSeePersonalInfo = see;
        store.trainerCanCallMembers = call;
        store.notify(StoreArea::settings);
        const QString tag
            = QStringLiteral("trainer-%1%2-").arg(see ? "see" : "nosee", call ? "-call" : "-nocall");

        s.newWindow();
        auto *list = new TrainerMembersScreen(s.nav()->pageHost());
        (void)s.nav()->push(list);
        co_await s.settle(1000ms);
        s.shot(tag + QStringLiteral("members"));
        if (call && !list->shownRows().isEmpty()) {
            (void)list->_confirmWhatsApp(list->shownRows().first());
            co_await s.settle();
            s.shot(tag + QStringLiteral("members-whatsapp-dialog"));
            s.frame()->overlays()->closeAllModals();
        }

        s.newWindow();
        auto *status = new TrainerExpiredMembersScreen(s.nav()->pageHost());
        (void)s.nav()->push(status);
        co_await s.settle(2500ms);
        s.shot(tag + QStringLiteral("status-expired"));
        if (call && !status->shownRows().isEmpty()) {
            (void)status->_launchWhatsApp(status->shownRows().first());
            co_await s.settle(1500ms);
            s.shot(tag + QStringLiteral("status-reminder-dialog"));
            s.frame()->overlays()->closeAllModals();
        }

        s.newWindow();
        QVariantList ids;
        for (int i = 0; i < 3 && i < store.members.size(); ++i)
            ids.append(store.members.at(i).value(QStringLiteral("id")));
        const QVariantMap today { { QStringLiteral("filter"), QStringLiteral("admission") },
            { QStringLiteral("memberIds"), ids } };
        (void)s.nav()->push(new TrainerMembersFilteredScreen(today, s.nav()->pageHost()), {}, today);
        co_await s.settle(1500ms);
        s.shot(tag + QStringLiteral("today-admissions"));

        s.newWindow();
        (void)s.nav()->push(new TrainerProfileScreen(QVariant(member.toMap()), s.nav()->pageHost()));
        co_await s.settle(1000ms);
        s.shot(tag + QStringLiteral("profile"));
        s.scrollToEnd();
        co_await s.settle(300ms);
        s.shot(tag + QStringLiteral("profile-end"));

        // One of the member's invoices, as the search opens it, and its receipt.
        for (const Row &invoice : std::as_const(store.payments)) {
            if (Rows::text(invoice.value(QStringLiteral("memberId")))
                != Rows::text(member.value(QStringLiteral("id"))))
                continue;
            s.newWindow();
            (void)s.nav()->pushNamed(QStringLiteral("/invoice"), QVariantMap(invoice));
            co_await s.settle();
            s.shot(tag + QStringLiteral("invoice"));
            s.click(QStringLiteral("viewReceiptButton"));
            co_await s.settle(2500ms);
            s.shot(tag + QStringLiteral("receipt"));
            break;
        }
    }
    store.trainerCanSeePersonalInfo = savedSee;
    store.trainerCanCallMembers = savedCall;
    store.notify(StoreArea::settings);

    // Lists that do not depend on the rights, with their other states.
    s.newWindow();
    auto *active = new TrainerActiveMemberScreen(s.nav()->pageHost());
    (void)s.nav()->push(active);
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("trainer-active-members"));
    s.type(QStringLiteral("activeSearchField"), QStringLiteral("zzzz-nobody"));
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("trainer-active-members-empty"));

    s.newWindow();
    auto *status = new TrainerExpiredMembersScreen(s.nav()->pageHost());
    (void)s.nav()->push(status);
    co_await s.settle(2000ms);
    status->setWindow(TrainerExpiredMembersScreen::ExpiryWindow::in7);
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("trainer-status-in7"));
    s.type(QStringLiteral("statusSearchField"), QStringLiteral("zzzz-nobody"));
    co_await s.settle(2500ms);
    s.shot(QStringLiteral("trainer-status-empty"));

    s.newWindow();
    const QVariantMap none { { QStringLiteral("filter"), QStringLiteral("duePaid") },
        { QStringLiteral("memberIds"), QVariantList {} } };
    (void)s.nav()->push(new TrainerMembersFilteredScreen(none, s.nav()->pageHost()), {}, none);
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("trainer-due-paid-today"));

    s.newWindow();
    (void)s.nav()->push(new TrainerProfileScreen(QVariant(QVariantMap {}), s.nav()->pageHost()));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("trainer-profile-not-found"));
}

// The owner's dashboard (the demo gym and an empty one), revenue with each chart, the report
// export and the activity log, with their empty and error states.
QCoro::Task<> dashboardScreens(Shooter &s, const QString &role, const QString &outDir)
{
    const QString prefix = role + QStringLiteral("-");
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/home"));
    co_await s.settle(2500ms);
    s.shot(prefix + QStringLiteral("dashboard"));
    s.scrollToEnd();
    co_await s.settle(300ms);
    s.shot(prefix + QStringLiteral("dashboard-end"));
    s.frame()->resize(s.narrowestSize().width(), 900); // as narrow as the program allows
    co_await s.settle(300ms);
    s.shot(prefix + QStringLiteral("dashboard-narrow"));
    s.scrollToTop();
    co_await s.shotAt1024x600(prefix + QStringLiteral("dashboard-1024x600"));
    // The shell's other tabs, each built when it is first shown.
    if (auto *shell = s.find<HomeShell>(QStringLiteral("homeShell"))) {
        const QList<int> positions = { 1, 3, 4 };
        const QStringList names
            = { QStringLiteral("shell-you"), QStringLiteral("shell-log"), QStringLiteral("shell-settings") };
        for (int i = 0; i < positions.size(); ++i) {
            shell->_onItemTap(positions.at(i));
            co_await s.settle(1500ms);
            s.shot(prefix + names.at(i));
        }
        // Inside the dashboard tab, under the bar, as a user walks it: the member list, and
        // the lists of the expired-members banner and of the "Inactive / Left" card.
        shell->_onItemTap(0);
        ui::Navigator *home = shell->tabNavigator(0);
        (void)home->pushNamed(QStringLiteral("/members"));
        co_await s.settle(1500ms);
        s.shot(prefix + QStringLiteral("shell-members"));
        co_await s.shotAt1024x600(prefix + QStringLiteral("shell-members-1024x600"));
        home->popToRoot();
        co_await s.settle(300ms);
        QWidget *banner = s.frame()->findChild<dashboard_parts::ExpiredBanner *>();
        QWidget *inactive = s.find<QWidget>(QStringLiteral("cardInactive"));
        const QList<QPair<QWidget *, QString>> taps { { banner, QStringLiteral("shell-expiry") },
            { inactive, QStringLiteral("shell-inactive") } };
        for (const auto &[target, name] : taps) {
            if (!target)
                continue;
            QTest::mouseClick(target, Qt::LeftButton);
            co_await s.settle(1500ms);
            s.shot(prefix + name);
            home->popToRoot();
            co_await s.settle(300ms);
        }
    }

    // An empty gym: a store with nothing loaded; and one whose backend cannot be reached.
    static AppStore *empty = new AppStore(nullptr, nullptr, qApp);
    static AppStore *offline = [] {
        Supabase::SupabaseSettings settings;
        settings.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        settings.anonKey = QStringLiteral("offline");
        settings.timeoutMs = 3000;
        auto *client = new Supabase::SupabaseClient(settings, nullptr, {}, qApp);
        return new AppStore(client, nullptr, qApp);
    }();
    s.newWindow();
    (void)s.nav()->push(new DashboardScreen(empty, s.nav()->pageHost()));
    co_await s.settle();
    s.shot(prefix + QStringLiteral("dashboard-empty-gym"));

    // The log tab of the shell.
    s.newWindow();
    (void)s.nav()->push(new LogScreen(nullptr, nullptr, s.nav()->pageHost()));
    co_await s.settle(2000ms);
    s.shot(prefix + QStringLiteral("log"));
    if (role != QLatin1String("owner"))
        co_return;
    if (auto *log = qobject_cast<LogScreen *>(s.nav()->currentPage())) {
        log->setSelectedType(LogScreen::LogType::payment);
        co_await s.settle(1500ms);
        s.shot(prefix + QStringLiteral("log-payments"));
        log->setSearchText(QStringLiteral("no such entry"));
        co_await s.settle(300ms);
        s.shot(prefix + QStringLiteral("log-no-match"));
        log->_clearFilters();
        s.click(QStringLiteral("logDateButton"));
        co_await s.settle();
        s.click(QStringLiteral("rangeMonth"));
        co_await s.settle(300ms);
        s.shot(prefix + QStringLiteral("log-date-sheet"));
        s.frame()->overlays()->closeAllModals();
    }
    // The log when its read fails.
    s.newWindow();
    (void)s.nav()->push(new LogScreen(offline, nullptr, s.nav()->pageHost()));
    co_await s.settle(4000ms);
    s.shot(prefix + QStringLiteral("log-read-failed"));

    // Revenue, then its lower charts and a month of the plan ring.
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/revenue"));
    co_await s.settle(2500ms);
    s.shot(prefix + QStringLiteral("revenue"));
    s.scrollToEnd();
    co_await s.settle(300ms);
    s.shot(prefix + QStringLiteral("revenue-end"));
    if (auto *revenue = qobject_cast<RevenueScreen *>(s.nav()->currentPage())) {
        s.click(QStringLiteral("planMonthChip"));
        co_await s.settle();
        s.shot(prefix + QStringLiteral("revenue-month-picker"));
        s.frame()->overlays()->closeAllModals();
        co_await s.settle(300ms);
        revenue->setSelectedMonth(QDate::currentDate().month());
        s.scrollToEnd();
        co_await s.settle(300ms);
        s.shot(prefix + QStringLiteral("revenue-month"));
    }
    // The first read failing.
    offline->activeGymId = AppStore::instance().activeGymId;
    s.newWindow();
    (void)s.nav()->push(new RevenueScreen(offline, s.nav()->pageHost()));
    co_await s.settle(4000ms);
    s.shot(prefix + QStringLiteral("revenue-load-failed"));

    // The report export: the choices, the saved overlay, and a choice that matches nothing.
    s.newWindow();
    const QString reports = QDir(outDir).filePath(QStringLiteral("reports"));
    (void)s.nav()->push(new SettingsReportsScreen(nullptr, reports, s.nav()->pageHost()));
    co_await s.settle();
    s.click(QStringLiteral("reportChoice_members"));
    co_await s.settle(300ms);
    s.shot(prefix + QStringLiteral("reports"));
    s.click(QStringLiteral("downloadReports"));
    co_await s.settle(400ms);
    s.shot(prefix + QStringLiteral("reports-saved"));
    co_await s.settle(1800ms);
    s.newWindow();
    (void)s.nav()->push(new SettingsReportsScreen(empty, reports, s.nav()->pageHost()));
    co_await s.settle();
    s.click(QStringLiteral("downloadReports"));
    co_await s.settle(400ms);
    s.shot(prefix + QStringLiteral("reports-no-records"));
}

// The member portal of a member of the demo gym who has invoices, signed in with his own
// account: every tab, the invoice with its receipt, his password dialog with a refused old
// password, the logout question, the trainer's week (a plan put in the cache only) and his
// own week kept in a local box of this run.
QCoro::Task<> memberScreens(Shooter &s, Supabase::SupabaseClient &client)
{
    AppStore &store = AppStore::instance();
    QString memberId;
    QString phone;
    // A member with an unpaid invoice shows the most of his pass and invoices.
    QHash<QString, QString> phones;
    for (const Row &member : std::as_const(store.members)) {
        if (!member.value("blocked").toBool())
            phones.insert(Rows::text(member.value("id")), Rows::text(member.value("phone")));
    }
    for (const Row &invoice : std::as_const(store.payments)) {
        const QString id = Rows::text(invoice.value("memberId"));
        if (!phones.value(id).isEmpty() && member_only_invoices::amounts(invoice.toMap()).due > 0) {
            memberId = id;
            phone = phones.value(id);
            break;
        }
    }
    if (memberId.isEmpty()) {
        std::fprintf(stderr, "karvello-screens: no member to sign in as\n");
        co_return;
    }
    RowList entries;
    try {
        co_await store.clearAll();
        co_await client.auth().signOut();
        co_await workersIdle();
        const QString password = AppSettings::current().defaultPassword;
        entries = co_await store.loginMember(password, phone);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-screens: member %s cannot sign in: %s\n", qPrintable(phone), e.what());
        co_return;
    }
    if (entries.isEmpty())
        co_return;
    const Row entry = entries.first();
    const QString gymId = Rows::text(entry.value("gymId"));
    memberId = Rows::text(entry.value("memberId"));
    const QString digits = Rows::text(entry.value("phone"));
    static auto *local = new MemoryLocalStore(qApp);
    store.localStore = local;
    co_await store.initForMemberReadOnly(gymId, memberId, digits);
    co_await WorkoutLibrary::instance().ensureLoaded();
    const QList<WorkoutV2> &all = WorkoutLibrary::instance().all();
    if (store.memberRecord && all.size() >= 3) {
        const QVariantList plan { QVariantMap { { "dayKey", "day1" }, { "day", "Push Day" },
                                      { "muscle", "Chest & Triceps" }, { "isRest", false },
                                      { "exercises", QVariantList {} } },
            QVariantMap { { "dayKey", "day3" }, { "day", "Recovery" }, { "muscle", "" }, { "isRest", true } },
            WorkoutPlanItem {
                all.at(0).id, 4, 10, 90, std::nullopt, QStringLiteral("Push Day"), std::nullopt }
                .toMap(),
            WorkoutPlanItem {
                all.at(1).id, 3, 12, 60, std::nullopt, QStringLiteral("Push Day"), std::nullopt }
                .toMap() };
        store.memberRecord->insert(QStringLiteral("workoutPlan"), plan);
    }

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/memberHome"));
    co_await s.settle(1500ms);
    auto *shell = qobject_cast<MemberHome *>(s.nav()->currentPage());
    if (!shell)
        co_return;
    s.shot(QStringLiteral("member-dashboard"));
    co_await s.shotAt1024x600(QStringLiteral("member-dashboard-1024x600"));
    // A refresh that failed: what he saw stays, and the page says so above it.
    store.memberReadError = QStringLiteral("The server did not answer in time");
    store.refreshUI();
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("member-dashboard-refresh-failed"));
    co_await s.shotAt1024x600(QStringLiteral("member-dashboard-refresh-failed-1024x600"));
    store.memberReadError.clear();
    store.refreshUI();
    co_await s.settle(1500ms);
    s.scrollToEnd();
    s.shot(QStringLiteral("member-dashboard-end"));
    s.scrollToTop();
    // A long name and address (held in the store for the picture only): a few lines each,
    // then "…".
    if (store.memberRecord) {
        const Row kept = *store.memberRecord;
        store.memberRecord->insert(
            QStringLiteral("name"), QStringLiteral("Venkata Subramanian ").repeated(12));
        store.memberRecord->insert(QStringLiteral("address"),
            QStringLiteral("Flat 12, Industrial Estate Road, Sector ").repeated(20));
        store.refreshUI();
        co_await s.settle(1500ms);
        s.shot(QStringLiteral("member-dashboard-long-texts"));
        s.scrollToEnd();
        s.shot(QStringLiteral("member-dashboard-long-texts-end"));
        s.scrollToTop();
        store.memberRecord = kept;
        store.refreshUI();
        co_await s.settle(1500ms);
    }
    // The fitness calculator as the member opens it, inside the Home tab above the bar.
    if (auto *bmi = s.find<ui::Card>(QStringLiteral("bmiToolButton"))) {
        Q_EMIT bmi->clicked();
        co_await s.settle(900ms);
        s.shot(QStringLiteral("member-shell-fitness"));
        shell->tabNavigator(0)->popToRoot();
        co_await s.settle(300ms);
    }

    s.click(QStringLiteral("changePasswordButton"));
    co_await s.settle(300ms);
    s.type(QStringLiteral("oldPasswordField"), QStringLiteral("not-my-password"));
    s.type(QStringLiteral("newPasswordField"), QStringLiteral("new-pass-1"));
    s.type(QStringLiteral("repeatPasswordField"), QStringLiteral("new-pass-1"));
    s.click(QStringLiteral("changePasswordSave"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("member-password-wrong-old"));
    s.frame()->overlays()->closeAllModals();
    co_await s.settle(300ms);
    s.click(QStringLiteral("memberLogoutButton"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("member-logout-question"));
    s.frame()->overlays()->closeAllModals();
    co_await s.settle(300ms);

    shell->_onItemTap(1);
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("member-workout-trainer"));
    (void)shell->tabNavigator(1)->push(
        new MemberWDetailScreen(memberId, QStringLiteral("day1"), false, shell->tabNavigator(1)->pageHost()));
    co_await s.settle(900ms);
    s.shot(QStringLiteral("member-workout-day-trainer"));
    (void)shell->tabNavigator(1)->pushNamed(
        QStringLiteral("/workout_detail"), QVariantMap { { "memberId", memberId }, { "dayName", "day2" } });
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("member-workout-day-trainer-empty"));
    shell->tabNavigator(1)->popToRoot();
    co_await s.settle(300ms);
    if (auto *week = qobject_cast<MemberWDayScreen *>(shell->tabNavigator(1)->currentPage())) {
        week->setTab(1);
        week->_saveCustomDay(QStringLiteral("day1"),
            member_w_day_screen::ownDayFromDialog(
                QStringLiteral("day1"), QStringLiteral("Monday"), QStringLiteral("Legs & Core"), false));
        week->_saveCustomDay(QStringLiteral("day2"),
            member_w_day_screen::ownDayFromDialog(
                QStringLiteral("day2"), QStringLiteral("Tuesday"), {}, true));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("member-workout-own"));
        (void)week->_showEditDayDialog(QStringLiteral("day1"), week->_getCustomDay(QStringLiteral("day1")));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("member-workout-edit-day"));
        s.frame()->overlays()->closeAllModals();
        co_await s.settle(300ms);
        auto *day = new MemberWDetailScreen(
            memberId, QStringLiteral("day1"), true, shell->tabNavigator(1)->pageHost());
        (void)shell->tabNavigator(1)->push(day);
        co_await s.settle(900ms);
        s.shot(QStringLiteral("member-workout-day-own-empty"));
        if (all.size() >= 3) {
            day->_addItem(WorkoutPlanItem {
                all.at(2).id, 3, 15, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
            day->_addItem(
                WorkoutPlanItem { all.at(0).id, 5, 5, 120, std::nullopt, std::nullopt, std::nullopt });
        }
        co_await s.settle(900ms);
        s.shot(QStringLiteral("member-workout-day-own"));
    }

    shell->_onItemTap(2);
    co_await s.settle(2000ms);
    s.shot(QStringLiteral("member-attendance"));
    if (auto *attendance = qobject_cast<MemberOnlyAttendance *>(shell->tabNavigator(2)->currentPage())) {
        attendance->setSelectedDate(QDate(2020, 1, 1));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("member-attendance-empty-day"));
    }

    shell->_onItemTap(3);
    co_await s.settle(600ms);
    s.shot(QStringLiteral("member-invoices"));
    if (auto *list = qobject_cast<MemberOnlyInvoices *>(shell->tabNavigator(3)->currentPage())) {
        list->setQuery(QStringLiteral("no-such-number"));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("member-invoices-none-found"));
        list->setQuery({});
        const QList<QVariantMap> rows = list->shownRows();
        if (!rows.isEmpty()) {
            (void)shell->tabNavigator(3)->pushNamed(QStringLiteral("/member_invoice"), rows.first());
            co_await s.settle(900ms);
            s.shot(QStringLiteral("member-invoice"));
            s.scrollToEnd();
            s.shot(QStringLiteral("member-invoice-end"));
            s.click(QStringLiteral("viewReceiptButton"));
            co_await s.settle(2500ms);
            s.shot(QStringLiteral("member-receipt"));
        }
    }
}

// The member hub: the list (with a status and a gender filter, a search and a search that
// finds nothing), the lists behind today's figures, and profiles of an active, an expired,
// a blocked and a VIP member with their confirmations.
QCoro::Task<> memberHubScreens(Shooter &s)
{
    AppStore &store = AppStore::instance();
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/members"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-members"));
    s.click(QStringLiteral("membersStatusExpired"));
    co_await s.settle(1200ms);
    s.shot(QStringLiteral("owner-members-expired"));
    s.click(QStringLiteral("membersGenderFemale"));
    co_await s.settle(1200ms);
    s.shot(QStringLiteral("owner-members-expired-female"));
    s.click(QStringLiteral("membersStatusAll"));
    s.click(QStringLiteral("membersGenderAll"));
    s.type(QStringLiteral("membersSearchField"), QStringLiteral("an"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-members-search"));
    s.type(QStringLiteral("membersSearchField"), QStringLiteral("zzqx"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-members-search-none"));

    const QList<QPair<QString, QString>> filters
        = { { QStringLiteral("admission"), QStringLiteral("admissions") },
              { QStringLiteral("renewal"), QStringLiteral("renewals") },
              { QStringLiteral("duePaid"), QStringLiteral("duePaid") } };
    for (const auto &[filter, key] : filters) {
        s.newWindow();
        QVariantList ids;
        for (const QString &id : store.todayCounterMemberIds.value(key))
            ids.append(id);
        const QVariantMap argument
            = { { QStringLiteral("filter"), filter }, { QStringLiteral("memberIds"), ids } };
        (void)s.nav()->pushNamed(QStringLiteral("/members_filtered"), argument);
        co_await s.settle(2500ms);
        s.shot(QStringLiteral("owner-members-filtered-") + filter);
    }

    // One member of each state, from the cached rows.
    std::optional<QVariantMap> active, expired, blocked, vip;
    for (const Row &row : std::as_const(store.members)) {
        const QVariantMap m(row);
        const QString status = MemberStatus::label(MemberStatus::of(row, QDate::currentDate()).status);
        if (status == QLatin1String("Active") && !active)
            active = m;
        else if (status == QLatin1String("Expired") && !expired)
            expired = m;
        else if (status == QLatin1String("Blocked") && !blocked)
            blocked = m;
        else if (status == QLatin1String("VIP") && !vip)
            vip = m;
    }
    const QList<QPair<QString, std::optional<QVariantMap>>> profiles
        = { { QStringLiteral("active"), active }, { QStringLiteral("expired"), expired },
              { QStringLiteral("blocked"), blocked }, { QStringLiteral("vip"), vip } };
    for (const auto &[name, member] : profiles) {
        if (!member)
            continue;
        co_await s.openProfile(*member);
        s.shot(QStringLiteral("owner-profile-") + name);
        s.scrollToEnd();
        s.shot(QStringLiteral("owner-profile-") + name + QStringLiteral("-end"));
    }
    if (active) {
        s.scrollToTop();
        co_await s.openProfile(*active);
        for (const QString &button : { QStringLiteral("profileBlock"), QStringLiteral("profileMarkOut"),
                 QStringLiteral("profileDelete"), QStringLiteral("profilePassword") }) {
            s.click(button);
            co_await s.settle(300ms);
            s.shot(QStringLiteral("owner-profile-confirm-") + button.mid(7).toLower());
            s.frame()->overlays()->closeAllModals();
            co_await s.settle(300ms);
        }
    }
    if (blocked) {
        co_await s.openProfile(*blocked);
        s.click(QStringLiteral("profileRenew"));
        co_await s.settle(300ms);
        s.shot(QStringLiteral("owner-profile-blocked-dialog"));
        s.frame()->overlays()->closeAllModals();
    }
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/memberProfile"), QVariantMap());
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-profile-not-found"));

    // A member another desk deleted while his profile, or one of his invoices, was open here
    // (shown without deleting anything).
    if (active) {
        co_await s.openProfile(*active);
        gone_page::showMemberGone(s.nav()->currentPage());
        co_await s.settle(300ms);
        s.shot(QStringLiteral("owner-profile-member-deleted"));
        co_await s.shotAt1024x600(QStringLiteral("owner-profile-member-deleted-1024x600"));
        const QString id = Rows::text(active->value(QStringLiteral("id")));
        for (const Row &invoice : AppStore::instance().ledger().invoicesOf(id)) {
            s.newWindow();
            (void)s.nav()->push(new QWidget);
            (void)s.nav()->pushNamed(QStringLiteral("/invoice"), QVariantMap(invoice));
            co_await s.settle(900ms);
            gone_page::showInvoiceGone(s.nav()->currentPage());
            co_await s.settle(300ms);
            s.shot(QStringLiteral("owner-invoice-deleted"));
            break;
        }
    }
}

// Pasted numbers, lines that come and go above buttons, dialogs' text buttons, the search
// pop-up, and members named in Devanagari and Tamil (on screen and in a receipt).
QCoro::Task<> inputAndLookScreens(Shooter &s, const QString &outDir)
{
    const auto paste = [&s](const QString &field, const QString &text) {
        if (auto *f = s.find<ui::TextField>(field)) {
            f->lineEdit()->selectAll();
            f->lineEdit()->insert(text);
        }
    };
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/plans"));
    co_await s.settle();
    s.click(QStringLiteral("addGymPlanButton"));
    co_await s.settle();
    paste(QStringLiteral("planDaysField"), QStringLiteral("1,095"));
    paste(QStringLiteral("planPriceField"), QStringLiteral("999.50"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-plan-price-pasted"));
    s.frame()->overlays()->closeAllModals();

    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/memberForm"));
    co_await s.settle(1500ms);
    paste(QStringLiteral("discountField"), QString::fromUtf8("₹1,50,000"));
    paste(QStringLiteral("paidField"), QStringLiteral("1,500.50 Rs"));
    co_await s.settle(300ms);
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-member-form-paid-pasted"));

    const RowList &members = AppStore::instance().members;
    const auto found = std::find_if(members.cbegin(), members.cend(),
        [](const Row &m) { return !m.value("vip").toBool() && !m.value("markedOut").toBool(); });
    if (found == members.cend())
        co_return;
    const QVariantMap member(*found);

    // Mark Out: its button while "Please wait" counts and after, in the same place.
    co_await s.openProfile(member);
    s.click(QStringLiteral("profileMarkOut"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-markout-counting"));
    co_await s.settle(2400ms);
    s.shot(QStringLiteral("owner-markout-ready"));
    s.frame()->overlays()->closeAllModals();

    // The invoice editor while a discount is typed.
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/editInvoice"), QVariantMap { { "member", member } });
    co_await s.settle(900ms);
    s.scrollToEnd();
    s.shot(QStringLiteral("owner-edit-invoice-no-discount"));
    s.type(QStringLiteral("discountField"), QStringLiteral("150"));
    co_await s.settle(300ms);
    s.shot(QStringLiteral("owner-edit-invoice-discount"));

    // The search pop-up over the dashboard.
    s.newWindow();
    (void)s.nav()->pushNamed(QStringLiteral("/home"));
    co_await s.settle(2500ms);
    (void)popups::showSearchPopup(s.frame());
    co_await s.settle(600ms);
    if (auto *field = s.find<QWidget>(QStringLiteral("searchPopupField")))
        if (auto *edit = field->findChild<QLineEdit *>())
            QTest::keyClicks(edit, QStringLiteral("a"));
    co_await s.settle(1500ms);
    s.shot(QStringLiteral("owner-search-popup"));
    s.frame()->overlays()->closeAllModals();

    // The same while its read is on its way (an answer held back for a few seconds).
    (void)popups::showSearchPopup(s.frame());
    co_await s.settle(600ms);
    if (auto *panel = s.find<popups::SearchPopupPanel>(QStringLiteral("searchPopupPanel"))) {
        panel->setSearch([](QString) -> QCoro::Task<AppStore::SearchResult> {
            co_await QCoro::sleepFor(4s);
            co_return AppStore::SearchResult {};
        });
        QTest::keyClicks(panel->field()->lineEdit(), QStringLiteral("asha"));
        co_await s.settle(1200ms);
        s.shot(QStringLiteral("owner-search-popup-reading"));
    }
    s.frame()->overlays()->closeAllModals();
    co_await s.settle(3500ms); // the held answer comes and is dropped

    // The enrollment fee dialog while its save waits for the backend (shown, not saved).
    s.newWindow();
    {
        auto *settings = new SettingsScreen(s.nav()->pageHost());
        (void)s.nav()->push(settings);
        co_await s.settle(600ms);
        (void)settings->_showEnrollmentFeeDialog();
        co_await s.settle(600ms);
        if (auto *save = s.find<ui::PrimaryButton>(QStringLiteral("feeSaveButton"))) {
            save->setBusy(true);
            co_await s.settle(300ms);
            s.shot(QStringLiteral("owner-fee-dialog-saving"));
            save->setBusy(false);
        }
        s.frame()->overlays()->closeAllModals();
    }

    // A name of 500 characters: its profile, and a receipt whose every text is long, which
    // keeps to its one page.
    {
        QVariantMap named = member;
        named.insert(QStringLiteral("name"), QStringLiteral("Venkata Subramanian ").repeated(25));
        co_await s.openProfile(named);
        s.shot(QStringLiteral("owner-profile-long-name"));
        AppStore &store = AppStore::instance();
        // The profile shows the member as cached: a long name and address held there for the
        // picture only wrap to a few lines each, then "…".
        const QString namedId = Rows::text(member.value(QStringLiteral("id")));
        for (Row &row : store.members) {
            if (Rows::text(row.value(QStringLiteral("id"))) != namedId)
                continue;
            const Row kept = row;
            row.insert(QStringLiteral("name"), named.value(QStringLiteral("name")));
            row.insert(QStringLiteral("address"),
                QStringLiteral("Flat 12, Industrial Estate Road, Sector ").repeated(20));
            co_await s.openProfile(QVariantMap(row));
            s.shot(QStringLiteral("owner-profile-long-address"));
            for (Row &again : store.members) {
                if (Rows::text(again.value(QStringLiteral("id"))) == namedId)
                    again = kept;
            }
            break;
        }
        const Row settings = store.receiptSettings;
        if (!settings.isEmpty()) {
            Row longer = settings;
            longer.insert(QStringLiteral("address"), QStringLiteral("Industrial Estate Road ").repeated(25));
            longer.insert(QStringLiteral("comments"),
                QStringList(6, QStringLiteral("Fees once paid are not refunded ").repeated(5))
                    .join(QLatin1Char('\n')));
            store.receiptSettings = longer;
            for (const Row &row : std::as_const(store.payments)) {
                if (Rows::text(row.value("memberId")) != Rows::text(member.value("id")))
                    continue;
                QVariantMap invoice(row);
                invoice.insert(QStringLiteral("memberName"), named.value(QStringLiteral("name")));
                invoice.insert(
                    QStringLiteral("memberAddress"), QStringLiteral("Lake View Apartments ").repeated(25));
                try {
                    const QByteArray pdf = co_await receipt_screen::generatePdf(invoice);
                    QFile out(QDir(outDir).filePath(QStringLiteral("owner-receipt-long-texts.pdf")));
                    if (out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size())
                        std::printf("wrote %s\n", qPrintable(out.fileName()));
                } catch (const std::exception &e) {
                    std::fprintf(stderr, "karvello-screens: receipt not built: %s\n", e.what());
                }
                break;
            }
            store.receiptSettings = settings;
        }
    }

    // Names in Devanagari and Tamil: a profile, and the receipt of an invoice.
    const QStringList names = { QString::fromUtf8("राहुल शर्मा"), QString::fromUtf8("முருகன் செல்வம்") };
    for (int i = 0; i < names.size(); ++i) {
        QVariantMap named = member;
        named.insert(QStringLiteral("name"), names.at(i));
        co_await s.openProfile(named);
        s.shot(QStringLiteral("owner-profile-script-%1").arg(i));
        for (const Row &row : std::as_const(AppStore::instance().payments)) {
            if (Rows::text(row.value("memberId")) != Rows::text(member.value("id")))
                continue;
            QVariantMap invoice(row);
            invoice.insert(QStringLiteral("memberName"), names.at(i));
            try {
                const QByteArray pdf = co_await receipt_screen::generatePdf(invoice);
                QFile out(QDir(outDir).filePath(QStringLiteral("owner-receipt-script-%1.pdf").arg(i)));
                if (out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size())
                    std::printf("wrote %s\n", qPrintable(out.fileName()));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "karvello-screens: receipt not built: %s\n", e.what());
            }
            break;
        }
    }
}

QCoro::Task<> run(Supabase::SupabaseClient *client, Options options)
{
    ReachCheck reach;
    Shooter shooter(options.out, options.check ? &reach : nullptr, options.narrowest);
    if (options.stalls)
        shooter.measureStalls();
    if (options.widening)
        shooter.reportWidening();
    int failures = 0;
    const auto wanted
        = [&](const QString &role) { return options.roles.isEmpty() || options.roles.contains(role); };
    // The staff accounts enter the gym the owner's sign-in made active.
    if (!wanted(QStringLiteral("owner")))
        (void)co_await signIn(*client, QStringLiteral("owner@") + options.domain, options.password);
    for (const QString &role :
        { QStringLiteral("owner"), QStringLiteral("reception"), QStringLiteral("trainer") }) {
        if (!wanted(role))
            continue;
        if (!co_await signIn(*client, role + QStringLiteral("@") + options.domain, options.password)) {
            ++failures;
            continue;
        }
        // The role the post-login router gives the account: a trainer's pages show what his
        // role is offered, not the desk's.
        {
            AdminStore &admin = AdminStore::instance();
            admin.setOperatorContext(admin.profileName(), QString(),
                role == QLatin1String("owner") ? QStringLiteral("admin") : role,
                client->auth().currentUser()->id);
        }
        // What the sign-in started (the gym's channels, its first counts) ends before the
        // first screen opens, so the first screen's figure is its own.
        co_await shooter.settle(1500ms);
        co_await memberForm(shooter, role);
        if (role != QLatin1String("trainer"))
            co_await dashboardScreens(shooter, role, options.out);
        if (role == QLatin1String("owner")) {
            co_await ownerScreens(shooter);
            co_await billingScreens(shooter, options.out);
            co_await memberHubScreens(shooter);
            co_await fitnessScreens(shooter, options.out);
            co_await inputAndLookScreens(shooter, options.out);
        }
        if (role != QLatin1String("reception"))
            co_await workoutScreens(shooter, role);
        co_await accessScreens(shooter, role);
        co_await followUpScreens(shooter, role);
        if (role == QLatin1String("trainer"))
            co_await trainerScreens(shooter);
    }
    if (wanted(QStringLiteral("member")))
        co_await memberScreens(shooter, *client);
    if (options.check) {
        std::printf("checked %lld screens: %s\n", qlonglong(reach.visited().size()),
            qPrintable(reach.visited().join(QStringLiteral(", "))));
        for (const QString &failure : reach.failures())
            std::fprintf(stderr, "karvello-screens: %s\n", qPrintable(failure));
        failures += int(reach.failures().size());
    }
    QTimer::singleShot(0, qApp, [failures] { QCoreApplication::exit(failures ? 1 : 0); });
}

} // namespace

int main(int argc, char **argv)
{
    HeapTuning::forLargeLoads(); // as the application sets its heap up
    LocalZone::readOnce(); // and reads its zone
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("karvello-screens"));
    // The run ends with its own exit code: the last window going away with the run must not
    // end it first with success.
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Renders the built screens on the demo gym"));
    cli.addHelpOption();
    cli.addOptions({
        { "out", "Folder for the PNG files.", "DIR" },
        { "info", "The local backend's information file (default: $KARVELLO_LOCALBASE_INFO).", "FILE" },
        { "domain", "Mail domain of the demo accounts.", "DOMAIN", QStringLiteral("demogym.test") },
        { "password", "Password of the demo accounts.", "TEXT", QStringLiteral("demo1234") },
        { "check",
            "Check every screen for buttons a click cannot reach and for controls that take "
            "the focus without showing it; fail when one is found." },
        { "stalls", "Print the longest stall of the event loop for each picture." },
        { "narrowest", "Take every picture at the narrowest window the program allows for it." },
        { "widening",
            "After each picture, print the labels that a longer text would make hold the window "
            "wider (\"widens NAME: ...\")." },
        { "roles",
            "Draw only the screens of these roles (comma separated: owner, reception, "
            "trainer, member).",
            "LIST" },
        { "slow", "Wait N times as long for each screen to settle (under valgrind).", "N",
            QStringLiteral("1") },
    });
    cli.process(app);
    const QString infoPath
        = cli.isSet("info") ? cli.value("info") : qEnvironmentVariable("KARVELLO_LOCALBASE_INFO");
    if (!cli.isSet("out") || infoPath.isEmpty()) {
        std::fprintf(stderr,
            "karvello-screens: --out DIR and --info FILE (or KARVELLO_LOCALBASE_INFO) are required\n");
        return 2;
    }
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "karvello-screens: cannot read %s\n", qPrintable(infoPath));
        return 2;
    }
    QVariantMap info;
    try {
        info = Json::parseObject(file.readAll());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-screens: %s: %s\n", qPrintable(infoPath), e.what());
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("karvello.*.debug=false\nkarvello.*.info=false"));
    QDir().mkpath(cli.value("out"));
    buildAppTheme(app);
    ui::Animation::setEnabled(false);
    ui::motion::setEnabled(false);

    Supabase::SupabaseSettings settings;
    settings.baseUrl = QUrl(info.value(QStringLiteral("url")).toString());
    settings.anonKey = info.value(QStringLiteral("anon_key")).toString();
    auto *client = new Supabase::SupabaseClient(settings, nullptr, {}, &app);
    AppStore::setProcessServices(client, nullptr);
    AdminStore::instance();

    Options options { cli.value("out"), cli.value("domain").trimmed().toLower(), cli.value("password"),
        cli.isSet("check"), cli.isSet("stalls"), cli.isSet("narrowest"), cli.isSet("widening"),
        cli.value("roles").split(QLatin1Char(','), Qt::SkipEmptyParts), qMax(1, cli.value("slow").toInt()) };
    g_slow = options.slow;
    auto task = run(client, options);
    return app.exec();
}
