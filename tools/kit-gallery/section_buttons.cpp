/*
 * Builds the gallery's page of buttons, one column with a caption above each kind and several
 * states side by side, such as busy, disabled and counting down. The static object at the end
 * registers the builder before main() runs; the builder itself is called only when this picture is
 * rendered. gallery::page() takes over the column, so the widgets are deleted with the page.
 */
#include "Gallery.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Lists.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Primary")));
    column->addWidget(new ui::PrimaryButton(QStringLiteral("signIn"), QStringLiteral("Sign In")));
    auto *busy = new ui::PrimaryButton(QStringLiteral("saving"), QStringLiteral("Save"));
    busy->setBusy(true);
    column->addWidget(busy);
    auto *withIcon = new ui::PrimaryButton(QStringLiteral("addMember"), QStringLiteral("Add Member"));
    withIcon->setIcon(ui::Icon::Add);
    column->addWidget(withIcon);
    auto *disabled = new ui::PrimaryButton(QStringLiteral("disabled"), QStringLiteral("Continue"));
    disabled->setEnabled(false);
    column->addWidget(disabled);
    auto *danger = new ui::PrimaryButton(QStringLiteral("delete"), QStringLiteral("Delete Member"));
    danger->setDanger(true);
    column->addWidget(danger);

    column->addWidget(gallery::caption(QStringLiteral("Outlined")));
    column->addWidget(
        new ui::OutlinedButton(QStringLiteral("google"), QStringLiteral("Continue with e-mail")));
    auto *resend = new ui::OutlinedButton(QStringLiteral("resend"), QStringLiteral("Resend link"));
    // Set before the countdown starts, so that the function is in place for its first label. For
    // 27 it returns "Resend link in 27s".
    resend->setCountdownLabel([](int s) -> QString {
        return QStringLiteral("Resend link in ") + QString::number(s) + QStringLiteral("s");
    });
    resend->startCountdown(27);
    column->addWidget(resend);

    // Text buttons of dialogs and sheets: the accent or a colour of their own, no box.
    column->addWidget(gallery::caption(QStringLiteral("Text")));
    auto *texts = new QHBoxLayout;
    texts->addWidget(ui::textButton(QStringLiteral("cancel"), QStringLiteral("Cancel")));
    // The colour is read once, while the page is built, so the theme must have been applied by
    // then.
    texts->addWidget(ui::textButton(
        QStringLiteral("logout"), QStringLiteral("Log out"), ui::Theme::color(ui::Token::Error)));
    auto *off = ui::textButton(QStringLiteral("later"), QStringLiteral("Later"));
    off->setEnabled(false);
    texts->addWidget(off);
    texts->addStretch();
    column->addLayout(texts);

    column->addWidget(gallery::caption(QStringLiteral("Floating and refresh")));
    auto *row = new QHBoxLayout;
    row->addWidget(
        new ui::FloatingActionButton(QStringLiteral("addStaff"), ui::Icon::Add, QStringLiteral("Add Staff")));
    row->addWidget(new ui::FloatingActionButton(QStringLiteral("fab"), ui::Icon::Add));
    // Takes up the free width, which pushes the refresh button to the right edge.
    row->addStretch();
    row->addWidget(new ui::RefreshButton(QStringLiteral("refresh")));
    column->addLayout(row);
    // Takes the height left over, so the rows stay together at the top and do not spread over the
    // page.
    column->addStretch(1);
    return gallery::page(QStringLiteral("Buttons"), column);
}

// Order 20 places this page before the fields page with 30, and the name gives the file
// "02-buttons.png".
gallery::Register reg { { QStringLiteral("02-buttons"), QStringLiteral("Buttons"), 20, { 420, 800 },
    &build } };

} // namespace
