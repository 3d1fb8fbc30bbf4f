/*
 * Builds the pages that the home shells put in their tabs and over themselves, so the shells name
 * a page without knowing its screen class. Builders pass the given parent on to the screen, and
 * ownerTabRoute picks among them by route name, with unknownTabRoute making a page for a name that
 * has none. The member and trainer dashboards are first handed builders for the pages they open
 * themselves. The two functions at the end put work off to later turns of the event loop, one
 * resting on the other.
 */
#include "ShellPages.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/parts/ScreenParts.h"
#include "ui/screens/access/AccessRoutes.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/dashboard/LogScreen.h"
#include "ui/screens/fitness/DietPlanScreen.h"
#include "ui/screens/fitness/FitnessCalculatorScreen.h"
#include "ui/screens/fitness/SavedDietPlansScreen.h"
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
#include "ui/screens/members/MemberScreens.h"
#include "ui/screens/popups/NotificationsPopup.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"
#include "ui/screens/trainer/TrainerDashboardScreen.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LogoutLoadingScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace shellpages {

QWidget *dashboard(QWidget *parent)
{
    return new DashboardScreen(nullptr, parent);
}
QWidget *you(QWidget *parent)
{
    return new YouScreen(parent);
}
QWidget *log(QWidget *parent)
{
    return new LogScreen(nullptr, nullptr, parent);
}
QWidget *settings(QWidget *parent)
{
    return new SettingsScreen(parent);
}
QWidget *memberForm(QWidget *parent)
{
    return memberscreens::memberForm(parent);
}

// Each name spelled out here has its own branch in ownerTabRoute, and the access names are
// appended from their own module. The two lists are kept by hand, so a new route has to be added
// to both.
QStringList ownerTabRouteNames()
{
    return QStringList { QStringLiteral("/members"), QStringLiteral("/memberForm"),
        QStringLiteral("/memberProfile"), QStringLiteral("/plans"), QStringLiteral("/due"),
        QStringLiteral("/revenue"), QStringLiteral("/invoices"), QStringLiteral("/payment"),
        QStringLiteral("/receipt"), QStringLiteral("/accountSettings"), QStringLiteral("/invoice"),
        QStringLiteral("/receiptInvoiceSettings"), QStringLiteral("/enquiry"),
        QStringLiteral("/members_filtered"), QStringLiteral("/expiry"), QStringLiteral("/inactive") }
    + accessroutes::names();
}

// Names are compared exactly, case and leading slash included, and the first match wins. The host
// from the settings becomes the parent of the page.
QWidget *ownerTabRoute(const ui::RouteSettings &settings)
{
    QWidget *const host = settings.host;
    if (settings.name == QLatin1String("/memberForm"))
        return memberForm(host);
    if (settings.name == QLatin1String("/members"))
        return memberscreens::members(host);
    if (settings.name == QLatin1String("/memberProfile"))
        return memberscreens::memberProfile(host);
    if (settings.name == QLatin1String("/members_filtered"))
        return memberscreens::membersFiltered(host);
    if (settings.name == QLatin1String("/plans"))
        return memberscreens::plans(host);
    if (settings.name == QLatin1String("/accountSettings"))
        return new AccountSettingsScreen(host);
    if (settings.name == QLatin1String("/invoices"))
        return billingscreens::invoices(host);
    if (settings.name == QLatin1String("/invoice"))
        return billingscreens::invoice(host);
    if (settings.name == QLatin1String("/payment"))
        return billingscreens::payment(host);
    if (settings.name == QLatin1String("/receipt"))
        return billingscreens::receipt(host);
    if (settings.name == QLatin1String("/receiptInvoiceSettings"))
        return billingscreens::receiptInvoiceSettings(host);
    if (settings.name == QLatin1String("/revenue"))
        return screenparts::revenue(host);
    // The access routes are asked with the gym that is active at this moment. A null answer means
    // the name is not theirs, and the tests below go on; a name handled above never reaches them.
    if (QWidget *access = accessroutes::page(settings, AppStore::instance().activeGymId))
        return access;
    if (settings.name == QLatin1String("/due"))
        return new DueMembersScreen(host);
    if (settings.name == QLatin1String("/enquiry"))
        return new EnquiryScreen(host);
    // The dashboard's expired-members banner and its "Inactive / Left" card.
    if (settings.name == QLatin1String("/expiry"))
        return new ExpiryMembersScreen(ExpiryMembersScreen::windowFromArgument(settings.arguments), host);
    // The route argument goes to this page as it came, whereas the expiry page gets a window
    // worked out from it.
    if (settings.name == QLatin1String("/inactive"))
        return new InactiveMembersScreen(settings.arguments, host);
    return nullptr;
}

QWidget *unknownTabRoute(const QString &name)
{
    // The page is made without a parent, so it belongs to the caller until something adopts it.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("unknownTabRoutePage"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ui::Theme::color(ui::Token::Background));
    page->setPalette(pal);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("unknownTabRouteBar"));
    bar->setFixedHeight(56);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background on the bar itself; a bare rule would also
    // reach the button and the title inside it. It must match the name set above.
    bar->setStyleSheet(
        QStringLiteral("#unknownTabRouteBar { background: %1; }").arg(ui::Theme::css(ui::Token::Surface)));
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("unknownTabRouteBack"));
    back->setIcon(ui::makeIcon(ui::Icon::Back, ui::Theme::color(ui::Token::OnSurface)));
    back->setAutoRaise(true);
    // The navigator is looked up at the click because the page is in none while it is being built.
    // With page as the context, the connection ends when the page is destroyed.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (auto *nav = ui::Navigator::of(page))
            nav->pop();
    });
    auto *title = new QLabel(QStringLiteral("Unknown: ") + name, bar);
    title->setObjectName(QStringLiteral("unknownTabRouteTitle"));
    // A QLabel otherwise guesses the format, and a name that looks like markup would be rendered
    // instead of shown as written.
    title->setTextFormat(Qt::PlainText);
    title->setFont(ui::Theme::font(ui::metric::AppBarTitleSize, QFont::DemiBold));
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);

    auto *text = new QLabel(QStringLiteral("No route registered for ") + name, page);
    text->setObjectName(QStringLiteral("unknownTabRouteText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // The stretch gives the text all the height left under the fixed bar, which centres it in the
    // rest of the page.
    layout->addWidget(text, 1);
    return page;
}

QWidget *memberDashboard(QWidget *parent)
{
    // The dashboard opens the fitness tools and the logout page itself.
    static const bool pagesSet = [] {
        // The static initialiser runs on the first call only, so the builders are in place before
        // the first dashboard is constructed. They are matched by position and look alike to the
        // compiler, so their order matters.
        MemberDashboardScreen::setPages({
            [](QWidget *host) { return static_cast<QWidget *>(new FitnessCalculatorScreen(host)); },
            [](QWidget *host) { return static_cast<QWidget *>(new DietPlanScreen(host)); },
            [](QWidget *host) { return static_cast<QWidget *>(new SavedDietPlansScreen(host)); },
            [](QWidget *host) { return static_cast<QWidget *>(new LogoutLoadingScreen(host)); },
        });
        // The value itself means nothing; the static needs something to hold so that its
        // initialiser runs once.
        return true;
    }();
    Q_UNUSED(pagesSet);
    return new MemberDashboardScreen(parent);
}
QWidget *memberWorkout(const QString &memberId, QWidget *parent)
{
    return new MemberWDayScreen(memberId, parent);
}
QWidget *memberWorkoutDetail(
    const QString &memberId, const QString &dayName, bool customPlan, QWidget *parent)
{
    return new MemberWDetailScreen(memberId, dayName, customPlan, parent);
}
QWidget *memberAttendance(const QString &memberId, QWidget *parent)
{
    return new MemberOnlyAttendance(memberId, parent);
}
QWidget *memberInvoices(QWidget *parent)
{
    return new MemberOnlyInvoices(parent);
}
QWidget *memberInvoice(const QVariant &, QWidget *parent)
{
    // The page reads the invoice from its route's argument.
    return new MemberOnlyInvoice(parent);
}
QWidget *memberReceipt(const QVariant &, QWidget *parent)
{
    // The desk's receipt: the same A4 document, built from the route's argument.
    QWidget *page = billingscreens::receipt(parent);
    // Set after the page is built, so code running in its constructor cannot see the mark yet. It
    // tells this receipt from the one ownerTabRoute makes with the same builder.
    page->setProperty("memberReceipt", true);
    return page;
}

QWidget *trainerDashboard(QWidget *parent)
{
    // The dashboard opens the follow-up lists, the pop-ups and the logout page of other
    // parts of the application.
    static const bool pagesSet = [] {
        // Set once, as for the member dashboard. The first three builders make pages under a host,
        // while the last two show a pop-up for the widget they are given.
        TrainerDashboardScreen::setPages({
            [](QWidget *host) { return static_cast<QWidget *>(new DueMembersScreen(host)); },
            [](QWidget *host) { return static_cast<QWidget *>(new EnquiryScreen(host)); },
            [](QWidget *host) { return static_cast<QWidget *>(new LogoutLoadingScreen(host)); },
            [](QWidget *context) { return popups::showSearchPopup(context); },
            [](QWidget *context) { return popups::showNotificationsPopup(context); },
        });
        return true;
    }();
    Q_UNUSED(pagesSet);
    return new TrainerDashboardScreen(parent);
}
QWidget *machineMembers(const QString &gymId, QWidget *parent)
{
    return new MachineMembersScreen(gymId, std::nullopt, parent);
}

void inNextTurn(QObject *context, std::function<void()> step)
{
    // The timer is a child of context, so destroying context before the timeout drops the pending
    // step too. The context must not be null, or the connection below fails and the step never
    // runs.
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step = std::move(step)] {
        // Called before the step, because the step may destroy context and the timer with it,
        // leaving the pointer dangling. The deletion itself waits for the event loop, so the
        // captured step stays alive while it runs.
        timer->deleteLater();
        step();
    });
    timer->start();
}

// Even the first run waits for a later turn. A step that returns true twice and then false runs
// three times, in three separate turns.
void eachTurn(QObject *context, std::function<bool()> step)
{
    // Each run that returns true sets up a new timer and returns, so the stack does not grow with
    // the number of pieces. The step is moved along, which carries its captured state from turn to
    // turn. A step that destroys context must return false, since the next timer would be parented
    // to it.
    inNextTurn(context, [context, step = std::move(step)]() mutable {
        if (step())
            eachTurn(context, std::move(step));
    });
}

} // namespace shellpages
