/*
 * Builds one gallery page with progress rings, spinners and a list that is loading, and registers
 * it during static initialisation. Values and flags are set once while building and no timer or
 * signal changes them, so each widget stays in the state given here.
 */
#include "Gallery.h"
#include "ui/controls/Display.h"
#include "ui/controls/Lists.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>

namespace {

QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Progress ring")));
    auto *rings = new QHBoxLayout;
    auto *ring = new ui::ProgressRing(QStringLiteral("upload"));
    ring->setValue(67.9);
    rings->addStretch();
    rings->addWidget(ring);
    auto *small = new ui::ProgressRing(QStringLiteral("done"), 72, 5);
    small->setValue(100);
    small->setColor(ui::Theme::color(ui::Token::Success));
    // Bottom alignment keeps this ring on the row's lower edge instead of centring it in the row's
    // height.
    rings->addWidget(small, 0, Qt::AlignBottom);
    rings->addStretch();
    column->addLayout(rings);

    column->addWidget(gallery::caption(QStringLiteral("Spinners")));
    auto *spinners = new QHBoxLayout;
    spinners->addStretch();
    spinners->addWidget(new ui::Spinner(QStringLiteral("spinner")));
    auto *red = new ui::Spinner(QStringLiteral("red"), 36, 3.5);
    red->setColor(ui::Theme::color(ui::Token::Error));
    spinners->addWidget(red);
    spinners->addStretch();
    column->addLayout(spinners);

    column->addWidget(gallery::caption(QStringLiteral("Infinite list, loading the next page")));
    auto *list = new ui::InfiniteList(QStringLiteral("invoices"));
    for (int i = 1; i <= 4; ++i) {
        // For i = 3 this gives inv3, INV-2026-0143, 13 Dec and ₹ 3540.
        auto *tile = new ui::ListTile(QStringLiteral("inv%1").arg(i),
            QStringLiteral("INV-2026-0%1").arg(140 + i), QStringLiteral("Paid · %1 Dec 2026").arg(10 + i));
        tile->setLeadingIcon(ui::Icon::Receipt);
        tile->setTrailingText(QStringLiteral("₹ %1").arg(1180 * i));
        list->addRow(tile);
    }
    list->setHasMore(true);
    // Nothing here loads a page or clears the flag, so the list stays in its loading state.
    list->setLoading(true);
    // The stretch factor gives the list all the spare height, so this column needs no stretch at
    // its end.
    column->addWidget(list, 1);
    return gallery::page(QStringLiteral("Progress"), column);
}

gallery::Register reg { { QStringLiteral("06-progress"), QStringLiteral("Progress"), 60, { 420, 680 },
    &build } };

} // namespace
