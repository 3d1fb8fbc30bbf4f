/*
 * Builds one gallery page with a tab bar, a bottom navigation and a floating bar, and registers it
 * during static initialisation. The widgets are stacked in a single column and nothing is
 * connected to them, so the page only shows their looks and the index set at build time.
 */
#include "Gallery.h"
#include "ui/controls/Bars.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>

namespace {

QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Tab bar")));
    auto *tabs = new ui::TabBar(QStringLiteral("tabs"),
        { QStringLiteral("Overview"), QStringLiteral("Invoices"), QStringLiteral("Attendance") });
    // Indexes count from 0, so this selects Invoices; a middle tab shows unselected neighbours on
    // both sides.
    tabs->setCurrentIndex(1);
    column->addWidget(tabs);
    column->addWidget(gallery::caption(QStringLiteral("Bottom navigation")));
    auto *nav = new ui::BottomNavigation(QStringLiteral("bottomNav"),
        { { QStringLiteral("Home"), ui::Icon::Home }, { QStringLiteral("Members"), ui::Icon::People },
            { QStringLiteral("Billing"), ui::Icon::Receipt },
            { QStringLiteral("Settings"), ui::Icon::Settings } });
    column->addWidget(nav);
    column->addWidget(gallery::caption(QStringLiteral("Floating bar with centre button")));
    // Placed before the bar, not after it, so the spare height pushes the bar to the bottom of the
    // page while its caption stays above.
    column->addStretch(1);
    auto *bar = new ui::FloatingBottomBar(QStringLiteral("shellBar"),
        { { QStringLiteral("Home"), ui::Icon::Home }, { QStringLiteral("Members"), ui::Icon::People },
            { QStringLiteral("Reports"), ui::Icon::Chart },
            { QStringLiteral("Settings"), ui::Icon::Settings } });
    bar->setCurrentIndex(0);
    column->addWidget(bar);
    return gallery::page(QStringLiteral("Navigation"), column);
}

gallery::Register reg { { QStringLiteral("07-navigation"), QStringLiteral("Navigation"), 70, { 520, 560 },
    &build } };

} // namespace
