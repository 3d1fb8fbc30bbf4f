#include "HomeShell.h"

#include "ShellPages.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/TabNavigators.h"
#include "ui/overlay/OverlayManager.h"

#include <QPointer>

namespace {

QList<ShellNavBar::Entry> entries()
{
    return { { ui::Icon::Home, QStringLiteral("Home") }, { ui::Icon::Person, QStringLiteral("You") },
        { ui::Icon::Add, QStringLiteral("Add"), true }, { ui::Icon::PieChart, QStringLiteral("Log") },
        { ui::Icon::Settings, QStringLiteral("Settings") } };
}

} // namespace

HomeShell::HomeShell(QWidget *parent)
    : ShellBase(QStringLiteral("homeShell"), entries(), ShellNavBar::Style {}, parent)
{
    const QList<std::function<QWidget *(QWidget *)>> roots
        = { &shellpages::dashboard, &shellpages::you, &shellpages::log, &shellpages::settings };
    const QStringList names = { QStringLiteral("homeTab"), QStringLiteral("youTab"), QStringLiteral("logTab"),
        QStringLiteral("settingsTab") };
    for (int i = 0; i < roots.size(); ++i) {
        const auto root = roots.at(i);
        // A tab's page is built when the tab is first shown.
        addTab(names.at(i), [root](ui::Navigator *nav) {
            QHash<QString, ui::RouteBuilder> table;
            table.insert(QStringLiteral("/"), [root](const ui::RouteSettings &s) { return root(s.host); });
            for (const QString &name : shellpages::ownerTabRouteNames())
                table.insert(name, [](const ui::RouteSettings &s) { return shellpages::ownerTabRoute(s); });
            nav->setRoutes(table);
            nav->setUnknownRouteHandler(
                [](const ui::RouteSettings &s) { return shellpages::unknownTabRoute(s.name); });
            (void)nav->pushNamed(QStringLiteral("/"));
        });
    }
    connect(bar(), &ShellNavBar::tapped, this, &HomeShell::_onItemTap);
    updateBar();
}

int HomeShell::_visualToPage(int position)
{
    if (position == 2)
        return -1;
    return position > 2 ? position - 1 : position;
}

void HomeShell::updateBar()
{
    // The bar position of the selected tab; none while the add form covers the shell.
    const int position = _currentIndex >= 2 ? _currentIndex + 1 : _currentIndex;
    bar()->setSelected(_isAddOpen ? -1 : position);
    bar()->setCovered(_isAddOpen);
}

void HomeShell::_onItemTap(int position)
{
    if (position == 2) {
        _onCenterButtonPressed();
        return;
    }
    const int tab = _visualToPage(position);
    if (tab < 0)
        return;
    selectTab(tab);
    // A form left open in the tab (receipt settings, an invoice edit) asks before it goes.
    tabNavigator(tab)->maybePopToRoot();
    updateBar();
}

void HomeShell::_handleSystemBack()
{
    ui::Navigator *nav = tabNavigator(_currentIndex);
    if (nav && nav->canPop()) {
        // At most two pages per request; a page with unsaved edits asks before it goes, and
        // the request ends with the question.
        if (nav->hasUnsavedEdits()) {
            nav->maybePop();
            return;
        }
        nav->pop();
        if (nav->canPop())
            nav->maybePop();
        return;
    }
    if (_currentIndex != 0) {
        selectTab(0);
        updateBar();
        return;
    }
    (void)askToExit(QStringLiteral("Exit Ravolin?"));
}
