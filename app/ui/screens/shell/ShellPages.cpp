#include "ShellPages.h"

#include "data/store.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Icons.h"
#include "ui/screens/access/AccessRoutes.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "ui/screens/account/AccountSettingsScreen.h"
#include "ui/screens/billing/BillingScreens.h"
#include "ui/screens/members/MemberScreens.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/LogoutLoadingScreen.h"
#include "ui/widgets/PlaceholderPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace shellpages {

namespace {

QWidget *named(const QString &name)
{
    return new PlaceholderPage(name);
}

QWidget *withArgument(const QString &name, const char *property, const QVariant &value)
{
    QWidget *page = named(name);
    page->setProperty(property, value);
    return page;
}

} // namespace

QWidget *dashboard()
{
    return named(QStringLiteral("DashboardScreen"));
}
QWidget *you()
{
    // The tab opens the logout screen and the receipt settings itself.
    static const bool pagesSet = [] {
        YouScreen::setPages({
            [] { return billingscreens::receiptInvoiceSettings(); },
            [] { return static_cast<QWidget *>(new LogoutLoadingScreen); },
        });
        return true;
    }();
    Q_UNUSED(pagesSet);
    return new YouScreen;
}
QWidget *log()
{
    return named(QStringLiteral("LogScreen"));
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
        QStringLiteral("/members_filtered") }
    + accessroutes::names();
}

QWidget *ownerTabRoute(const ui::RouteSettings &settings)
{
    static const QHash<QString, QString> pages = {
        { QStringLiteral("/due"), QStringLiteral("DueMembersScreen") },
        { QStringLiteral("/revenue"), QStringLiteral("RevenueScreen") },
        { QStringLiteral("/enquiry"), QStringLiteral("EnquiryScreen") },
    };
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
    if (QWidget *access = accessroutes::page(settings, AppStore::instance().activeGymId))
        return access;
    const auto it = pages.constFind(settings.name);
    if (it == pages.constEnd())
        return nullptr;
    // The page reads its route's arguments itself (Navigator::argumentsOf).
    return named(it.value());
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
    return named(QStringLiteral("MemberDashboardScreen"));
}
QWidget *memberWorkout(const QString &memberId)
{
    return withArgument(QStringLiteral("MemberWDayScreen"), "memberId", memberId);
}
QWidget *memberWorkoutDetail(const QString &memberId, const QString &dayName, bool customPlan)
{
    QWidget *page = withArgument(QStringLiteral("MemberWDetailScreen"), "memberId", memberId);
    page->setProperty("dayName", dayName);
    page->setProperty("isCustomPlan", customPlan);
    return page;
}
QWidget *memberAttendance(const QString &memberId)
{
    return withArgument(QStringLiteral("MemberOnlyAttendance"), "memberId", memberId);
}
QWidget *memberInvoices()
{
    return named(QStringLiteral("MemberOnlyInvoices"));
}
QWidget *memberInvoice(const QVariant &invoice)
{
    return withArgument(QStringLiteral("MemberOnlyInvoice"), "invoice", invoice);
}
QWidget *memberReceipt(const QVariant &invoice)
{
    return withArgument(QStringLiteral("MemberOnlyReceipt"), "invoice", invoice);
}

QWidget *trainerDashboard()
{
    return named(QStringLiteral("TrainerDashboardScreen"));
}
QWidget *machineMembers(const QString &gymId)
{
    return new MachineMembersScreen(gymId);
}

} // namespace shellpages
