#include "MemberHome.h"

#include "ShellPages.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/overlay/OverlayManager.h"

#include <QPointer>

// --- MemberHome -------------------------------------------------------------------------------

namespace {

QList<ShellNavBar::Entry> memberEntries()
{
    return { { ui::Icon::Dashboard, QStringLiteral("Home") },
        { ui::Icon::Gymnastics, QStringLiteral("Workout") },
        { ui::Icon::CalendarCheck, QStringLiteral("Attendance") },
        { ui::Icon::Bill, QStringLiteral("Invoices") } };
}

ShellNavBar::Style memberStyle()
{
    ShellNavBar::Style s;
    s.idleOpacity = 0.68;
    s.selectedScale = 1.12;
    return s;
}

} // namespace

MemberHome::MemberHome(QWidget *parent)
    : ShellBase(QStringLiteral("memberHome"), memberEntries(), memberStyle(), parent)
{
    AdminStore::instance();
    m_memberId = resolveMemberId();
    const QStringList names = { QStringLiteral("memberHomeTab"), QStringLiteral("memberWorkoutTab"),
        QStringLiteral("memberAttendanceTab"), QStringLiteral("memberInvoicesTab") };
    for (int i = 0; i < names.size(); ++i) {
        // A tab's page is built when the tab is first shown: the dashboard opens alone, without
        // the workout, attendance and invoice pages the member may never open.
        ui::Navigator *nav
            = addTab(names.at(i), [this, i](ui::Navigator *tab) { (void)tab->push(_pages(i)); });
        nav->setGeneratedRouteHandler([this, i](const ui::RouteSettings &s) { return _routes(i, s); });
    }
    connect(bar(), &ShellNavBar::tapped, this, &MemberHome::_onItemTap);
    connect(&AppStore::instance(), &AppStore::sessionChanged, this, [this] {
        // Only a session that goes on is followed: a logout's clearing is not a new member.
        if (isVisible() && AppStore::instance().memberMode)
            _followMember();
    });
    bar()->setSelected(0);
}

QString MemberHome::resolveMemberId() const
{
    const AppStore &store = AppStore::instance();
    const QVariant args = ui::Navigator::argumentsOf(this);
    if (args.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = args.toMap();
        if (map.contains(QStringLiteral("memberId"))) {
            const QVariant v = map.value(QStringLiteral("memberId"));
            // A desk may have given him a new id since the shell opened.
            return v.isNull() ? QString() : store.followedMemberId(v.toString());
        }
    }
    return store.memberId.value_or(QString());
}

void MemberHome::showEvent(QShowEvent *event)
{
    ShellBase::showEvent(event);
    // The route's argument is known once the shell is on its navigator.
    _followMember();
}

void MemberHome::_followMember()
{
    // A different member (or the same one under the new id a desk gave him) rebuilds the
    // pages that take the member.
    const QString id = resolveMemberId();
    if (id == m_memberId)
        return;
    m_memberId = id;
    for (int tab : { 1, 2 }) {
        if (isRootPending(tab))
            continue; // built with this member when first shown
        ui::Navigator *nav = tabNavigator(tab);
        nav->popToRoot();
        (void)nav->pushReplacement(_pages(tab));
    }
}

QWidget *MemberHome::_pages(int index, QWidget *parent) const
{
    switch (index) {
    case 0:
        return shellpages::memberDashboard(parent);
    case 1:
        return shellpages::memberWorkout(m_memberId, parent);
    case 2:
        return shellpages::memberAttendance(m_memberId, parent);
    default:
        return shellpages::memberInvoices(parent);
    }
}

std::optional<ui::Route> MemberHome::_routes(int tab, const ui::RouteSettings &settings) const
{
    ui::Route route;
    route.settings = settings;
    const QString &name = settings.name;
    if (name == QLatin1String("/home")) {
        route.page = shellpages::memberDashboard(settings.host);
    } else if (name == QLatin1String("/workout")) {
        route.page = shellpages::memberWorkout(m_memberId, settings.host);
    } else if (name == QLatin1String("/workout_detail")) {
        const QVariantMap map = settings.arguments.toMap();
        // Without both texts the page shows the shell's member and no day.
        const QString member = map.value(QStringLiteral("memberId"), m_memberId).toString();
        route.page = shellpages::memberWorkoutDetail(
            member, map.value(QStringLiteral("dayName")).toString(), false, settings.host);
    } else if (name == QLatin1String("/attendance")) {
        route.page = shellpages::memberAttendance(m_memberId, settings.host);
    } else if (name == QLatin1String("/invoices")) {
        route.page = shellpages::memberInvoices(settings.host);
    } else if (name == QLatin1String("/member_invoice")) {
        route.page = shellpages::memberInvoice(settings.arguments, settings.host);
    } else if (name == QLatin1String("/member_receipt")) {
        route.page = shellpages::memberReceipt(settings.arguments, settings.host);
    } else {
        // Any other name shows the tab's own page again, on a route without name.
        route.page = _pages(tab, settings.host);
        route.settings = {};
    }
    return route;
}

void MemberHome::_onItemTap(int index)
{
    if (index < 0 || index >= tabs()->count())
        return;
    selectTab(index);
    tabNavigator(index)->maybePopToRoot();
    bar()->setSelected(index);
}

void MemberHome::_handleSystemBack()
{
    ui::Navigator *nav = tabNavigator(_currentIndex);
    if (nav && nav->canPop()) {
        nav->maybePop();
        return;
    }
    if (_currentIndex != 0) {
        selectTab(0);
        bar()->setSelected(0);
        return;
    }
    (void)_exitDialog();
}

// --- TrainerHomeShell ---------------------------------------------------------------------------

namespace {

QList<ShellNavBar::Entry> trainerEntries()
{
    return { { ui::Icon::Home, QStringLiteral("Home") }, { ui::Icon::Add, QString(), true },
        { ui::Icon::Router, QStringLiteral("Device") } };
}

ShellNavBar::Style trainerStyle()
{
    ShellNavBar::Style s;
    s.centreDiameter = 56;
    s.marginH = 24;
    return s;
}

} // namespace

TrainerHomeShell::TrainerHomeShell(QWidget *parent)
    : ShellBase(QStringLiteral("trainerHomeShell"), trainerEntries(), trainerStyle(), parent)
{
    AdminStore::instance();
    addTab(QStringLiteral("trainerHomeTab"), [](ui::Navigator *home) {
        home->setGeneratedRouteHandler([](const ui::RouteSettings &s) {
            return std::optional<ui::Route>(ui::Route { shellpages::trainerDashboard(s.host), s });
        });
        (void)home->pushNamed(QStringLiteral("/"));
    });
    // The Device tab lists the card holders of the gym the shell opened on; its page, a card
    // per holder, is built when the tab is first shown.
    const QString gymId = AppStore::instance().activeGymId;
    addTab(QStringLiteral("trainerDeviceTab"), [gymId](ui::Navigator *device) {
        device->setGeneratedRouteHandler([gymId](const ui::RouteSettings &s) {
            return std::optional<ui::Route>(ui::Route { shellpages::machineMembers(gymId, s.host), s });
        });
        (void)device->pushNamed(QStringLiteral("/"));
    });
    connect(bar(), &ShellNavBar::tapped, this, &TrainerHomeShell::_onItemTap);
    updateBar();
}

void TrainerHomeShell::updateBar()
{
    bar()->setSelected(_isAddOpen ? -1 : (_currentIndex == 0 ? 0 : 2));
    bar()->setCovered(_isAddOpen);
}

void TrainerHomeShell::_onItemTap(int index)
{
    int tab = -1;
    if (index == 0)
        tab = 0;
    else if (index == 2)
        tab = 1;
    else if (index == 1) {
        _onCenterButtonPressed();
        return;
    }
    if (tab < 0)
        return;
    selectTab(tab);
    tabNavigator(tab)->maybePopToRoot();
    updateBar();
}

void TrainerHomeShell::_handleSystemBack()
{
    ui::Navigator *nav = tabNavigator(_currentIndex);
    if (nav && nav->canPop()) {
        nav->maybePop();
        return;
    }
    // No confirmation and no return to Home first.
    requestAppClose();
}
