// karvello-screens: signs in to a running local backend as each role of the demo gym, opens
// every built screen and dialog on the demo data, and writes one PNG per screen.
//
//   karvello-screens --out DIR [--info FILE] [--domain DOMAIN] [--password TEXT]
//
// FILE is the information file localbase writes (url and anon_key); default: the
// KARVELLO_LOCALBASE_INFO environment variable, as scripts/run exports it. Nothing is
// written to the backend: forms are filled and checked, never submitted.

#include "ui/routes/routes.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Motion.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/ExtrasInvoiceSheet.h"
#include "ui/screens/members/EditMemberSheet.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "ui/screens/settings/PlansScreen.h"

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

namespace {

using namespace std::chrono_literals;

struct Options
{
    QString out;
    QString domain;
    QString password;
};

class Shooter
{
public:
    explicit Shooter(QString out) : m_out(std::move(out)) { }

    // A fresh window at 1280 × 720 with the application's routes.
    void newWindow()
    {
        m_frame = std::make_unique<ui::AppFrame>();
        routes::installRootRoutes(*m_frame->navigator());
        m_frame->resize(1280, 720);
        m_frame->show();
    }
    ui::AppFrame *frame() const { return m_frame.get(); }
    ui::Navigator *nav() const { return m_frame->navigator(); }

    QCoro::Task<> settle(std::chrono::milliseconds wait = 600ms)
    {
        co_await QCoro::sleepFor(wait);
        QApplication::processEvents();
    }

    void shot(const QString &name)
    {
        QApplication::processEvents();
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        if (m_frame->grab().save(path))
            std::printf("wrote %s\n", qPrintable(path));
        else
            std::fprintf(stderr, "karvello-screens: cannot write %s\n", qPrintable(path));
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
    std::unique_ptr<ui::AppFrame> m_frame;
};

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
    if (auto *session = s.find<ui::DropDown>(QStringLiteral("extrasSessionDropDown")); session && !sessions.isEmpty()) {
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
    for (const auto &other : AppStore::instance().members) {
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
    s.frame()->overlays()->closeAllModals();
    if (auto *edit = s.find<QAbstractButton>(QStringLiteral("editPlanButton")))
        edit->click();
    co_await s.settle();
    s.shot(QStringLiteral("owner-plans-edit-dialog"));
    s.frame()->overlays()->closeAllModals();

    s.newWindow();
    (void)s.nav()->push(new BatchesScreen);
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches"));
    s.click(QStringLiteral("addBatchBarButton"));
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches-add-dialog"));
    s.frame()->overlays()->closeAllModals();
    if (auto *remove = s.find<QAbstractButton>(QStringLiteral("removeBatchButton")))
        remove->click();
    co_await s.settle();
    s.shot(QStringLiteral("owner-batches-remove-dialog"));
    s.frame()->overlays()->closeAllModals();

    // The renewal sheet on a member who is not VIP, and the VIP dialog.
    s.newWindow();
    std::optional<QVariantMap> regular, vip;
    for (const auto &m : AppStore::instance().members) {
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

QCoro::Task<> run(Supabase::SupabaseClient *client, Options options)
{
    Shooter shooter(options.out);
    int failures = 0;
    for (const QString &role :
        { QStringLiteral("owner"), QStringLiteral("reception"), QStringLiteral("trainer") }) {
        if (!co_await signIn(*client, role + QStringLiteral("@") + options.domain, options.password)) {
            ++failures;
            continue;
        }
        co_await memberForm(shooter, role);
        if (role == QLatin1String("owner"))
            co_await ownerScreens(shooter);
    }
    QTimer::singleShot(0, qApp, [failures] { QCoreApplication::exit(failures ? 1 : 0); });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("karvello-screens"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Renders the built screens on the demo gym"));
    cli.addHelpOption();
    cli.addOptions({
        { "out", "Folder for the PNG files.", "DIR" },
        { "info", "The local backend's information file (default: $KARVELLO_LOCALBASE_INFO).", "FILE" },
        { "domain", "Mail domain of the demo accounts.", "DOMAIN", QStringLiteral("demogym.test") },
        { "password", "Password of the demo accounts.", "TEXT", QStringLiteral("demo1234") },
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

    Options options { cli.value("out"), cli.value("domain").trimmed().toLower(), cli.value("password") };
    auto task = run(client, options);
    return app.exec();
}
