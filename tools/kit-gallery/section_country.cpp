#include "Gallery.h"
#include "ui/controls/TextField.h"
#include "ui/country/CountryPickerSheet.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QTimer>

namespace {

// A phone form with the country picker sheet open over it, as the sign-in and member
// forms show it.
QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    auto *name = new ui::TextField(QStringLiteral("name"), QStringLiteral("Full Name"));
    name->setLeadingIcon(ui::Icon::Person);
    name->setText(QStringLiteral("Rahul Sharma"));
    column->addWidget(name);
    auto *phone = new ui::TextField(QStringLiteral("phone"), QStringLiteral("Mobile Number"));
    phone->setLeadingIcon(ui::Icon::Phone);
    phone->setSuffixText(QString::fromUtf8("🇮🇳 +91"));
    column->addWidget(phone);
    column->addStretch(1);
    QWidget *root = gallery::page(QStringLiteral("Add Member"), column);
    ui::OverlayManager::install(root);
    // Opened once the page is shown, so the sheet takes the page's final size.
    QTimer::singleShot(0, root, [root] { ui::showCountryPicker(root, QStringLiteral("IN")); });
    return root;
}

gallery::Register reg { { QStringLiteral("08-country"), QStringLiteral("Country picker"), 80, { 420, 760 },
    &build } };

} // namespace
