#include "ShellPages.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/screens/access/AccessRoutes.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/dashboard/DashboardScreen.h"
#include "ui/screens/dashboard/LogScreen.h"
#include "ui/screens/dashboard/RevenueScreen.h"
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

QWidget *dashboard()
{
    return new DashboardScreen;
}
QWidget *you()
{
    return new YouScreen;
}
QWidget *log()
{
    return new LogScreen;
}
QWidget *settings()
{
    return new SettingsScreen;
}
QWidget *memberForm()
{
    return memberscreens::memberForm();
}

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

QWidget *ownerTabRoute(const ui::RouteSettings &settings)
{
    if (settings.name == QLatin1String("/memberForm"))
        return memberForm();
    if (settings.name == QLatin1String("/members"))
        return memberscreens::members();
    if (settings.name == QLatin1String("/memberProfile"))
        return memberscreens::memberProfile();
    if (settings.name == QLatin1String("/members_filtered"))
        return memberscreens::membersFiltered();
    if (settings.name == QLatin1String("/plans"))
        return memberscreens::plans();
    if (settings.name == QLatin1String("/accountSettings"))
        return new AccountSettingsScreen;
    if (settings.name == QLatin1String("/invoices"))
        return billingscreens::invoices();
    if (settings.name == QLatin1String("/invoice"))
        return billingscreens::invoice();
    if (settings.name == QLatin1String("/payment"))
        return billingscreens::payment();
    if (settings.name == QLatin1String("/receipt"))
        return billingscreens::receipt();
    if (settings.name == QLatin1String("/receiptInvoiceSettings"))
        return billingscreens::receiptInvoiceSettings();
    if (settings.name == QLatin1String("/revenue"))
        return new RevenueScreen;
    if (QWidget *access = accessroutes::page(settings, AppStore::instance().activeGymId))
        return access;
    if (settings.name == QLatin1String("/due"))
        return new DueMembersScreen;
    if (settings.name == QLatin1String("/enquiry"))
        return new EnquiryScreen;
    // The dashboard's expired-members banner and its "Inactive / Left" card.
    if (settings.name == QLatin1String("/expiry"))
        return new ExpiryMembersScreen(ExpiryMembersScreen::windowFromArgument(settings.arguments));
    if (settings.name == QLatin1String("/inactive"))
        return new InactiveMembersScreen(settings.arguments);
    return nullptr;
}

QWidget *unknownTabRoute(const QString &name)
{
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
    bar->setStyleSheet(
        QStringLiteral("#unknownTabRouteBar { background: %1; }").arg(ui::Theme::css(ui::Token::Surface)));
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("unknownTabRouteBack"));
    back->setIcon(ui::makeIcon(ui::Icon::Back, ui::Theme::color(ui::Token::OnSurface)));
    back->setAutoRaise(true);
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (auto *nav = ui::Navigator::of(page))
            nav->pop();
    });
    auto *title = new QLabel(QStringLiteral("Unknown: ") + name, bar);
    title->setObjectName(QStringLiteral("unknownTabRouteTitle"));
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
    layout->addWidget(text, 1);
    return page;
}

QWidget *memberDashboard()
{
    // The dashboard opens the fitness tools and the logout page itself.
    static const bool pagesSet = [] {
        MemberDashboardScreen::setPages({
            [] { return static_cast<QWidget *>(new FitnessCalculatorScreen); },
            [] { return static_cast<QWidget *>(new DietPlanScreen); },
            [] { return static_cast<QWidget *>(new SavedDietPlansScreen); },
            [] { return static_cast<QWidget *>(new LogoutLoadingScreen); },
        });
        return true;
    }();
    Q_UNUSED(pagesSet);
    return new MemberDashboardScreen;
}
QWidget *memberWorkout(const QString &memberId)
{
    return new MemberWDayScreen(memberId);
}
QWidget *memberWorkoutDetail(const QString &memberId, const QString &dayName, bool customPlan)
{
    return new MemberWDetailScreen(memberId, dayName, customPlan);
}
QWidget *memberAttendance(const QString &memberId)
{
    return new MemberOnlyAttendance(memberId);
}
QWidget *memberInvoices()
{
    return new MemberOnlyInvoices;
}
QWidget *memberInvoice(const QVariant &)
{
    // The page reads the invoice from its route's argument.
    return new MemberOnlyInvoice;
}
QWidget *memberReceipt(const QVariant &)
{
    // The desk's receipt: the same A4 document, built from the route's argument.
    QWidget *page = billingscreens::receipt();
    page->setProperty("memberReceipt", true);
    return page;
}

QWidget *trainerDashboard()
{
    // The dashboard opens the follow-up lists, the pop-ups and the logout page of other
    // parts of the application.
    static const bool pagesSet = [] {
        TrainerDashboardScreen::setPages({
            [] { return static_cast<QWidget *>(new DueMembersScreen); },
            [] { return static_cast<QWidget *>(new EnquiryScreen); },
            [] { return static_cast<QWidget *>(new LogoutLoadingScreen); },
            [](QWidget *context) { return popups::showSearchPopup(context); },
            [](QWidget *context) { return popups::showNotificationsPopup(context); },
        });
        return true;
    }();
    Q_UNUSED(pagesSet);
    return new TrainerDashboardScreen;
}
QWidget *machineMembers(const QString &gymId)
{
    return new MachineMembersScreen(gymId);
}

void inNextTurn(QObject *context, std::function<void()> step)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, context, [timer, step = std::move(step)] {
        timer->deleteLater();
        step();
    });
    timer->start();
}

} // namespace shellpages
