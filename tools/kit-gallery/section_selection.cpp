/*
 * Builds one gallery page of controls for choosing: a segmented switcher, switch rows, chips,
 * check boxes and picker buttons. The chips are placed by the row layouts, while a ChipGroup holds
 * their values and sets which are selected. Selections are made after the choices have been added,
 * so each has something to match. The page is registered during static initialisation.
 */
#include "Gallery.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>

namespace {

QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Segmented switcher")));
    auto *roles = new ui::SegmentedSwitcher(QStringLiteral("role"),
        { QStringLiteral("Member"), QStringLiteral("Staff"), QStringLiteral("Owner") });
    roles->setCurrentIndex(1);
    column->addWidget(roles);

    column->addWidget(gallery::caption(QStringLiteral("Switch rows")));
    auto *card = new ui::Card(QStringLiteral("permissions"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(4, 6, 4, 6);
    cardColumn->setSpacing(0);
    auto *info = new ui::SwitchRow(QStringLiteral("seeInfo"), QStringLiteral("See personal info"),
        QStringLiteral("Phone numbers and addresses of members"));
    info->setChecked(true);
    cardColumn->addWidget(info);
    cardColumn->addWidget(new ui::SwitchRow(QStringLiteral("callMembers"), QStringLiteral("Call members"),
        QStringLiteral("Call and message from the member list")));
    column->addWidget(card);

    column->addWidget(gallery::caption(QStringLiteral("Choice chips")));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(ui::pad::S);
    // The group is not added to a layout; card is passed to it only as an object to belong to, and
    // the chips themselves sit outside the card.
    auto *group = new ui::ChipGroup(ui::ChipGroup::Mode::Single, card);
    // The counts agree with each other: 74 + 54 = 128.
    const std::pair<const char *, int> genders[] = { { "All", 128 }, { "Male", 74 }, { "Female", 54 } };
    for (const auto &[label, count] : genders) {
        // The id is the label in lower case, but the value given to the group keeps its capitals:
        // "all" is the id, "All" the value.
        auto *chip = new ui::Chip(QString::fromLatin1(label).toLower(), QString::fromLatin1(label));
        chip->setCount(count);
        group->addChip(chip, QString::fromLatin1(label));
        chips->addWidget(chip);
    }
    // Must match a value passed to addChip(), capitals included, and comes after the loop that
    // adds them.
    group->setValue(QStringLiteral("All"));
    chips->addStretch();
    column->addLayout(chips);

    column->addWidget(gallery::caption(QStringLiteral("Filter chips")));
    auto *filters = new QHBoxLayout;
    filters->setSpacing(ui::pad::S);
    auto *multi = new ui::ChipGroup(ui::ChipGroup::Mode::Multi, card);
    for (const char *label : { "Active", "Expired", "Due", "VIP" }) {
        auto *chip = new ui::Chip(QString::fromLatin1(label).toLower(), QString::fromLatin1(label));
        chip->setFilterStyle(true);
        multi->addChip(chip, QString::fromLatin1(label));
        filters->addWidget(chip);
    }
    // In Multi mode a list is set, so two chips are selected together; the strings are again the
    // values, not the lower-case ids.
    multi->setValues({ QStringLiteral("Active"), QStringLiteral("Due") });
    filters->addStretch();
    column->addLayout(filters);

    column->addWidget(gallery::caption(QStringLiteral("Check boxes")));
    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(ui::pad::L);
    // card is only the first parent: installing the finished column on a widget makes Qt reparent
    // the boxes to that widget.
    auto *ticked = new QCheckBox(QStringLiteral("Remember me"), card);
    ticked->setChecked(true);
    boxes->addWidget(ticked);
    boxes->addWidget(new QCheckBox(QStringLiteral("Send receipt"), card));
    boxes->addStretch();
    column->addLayout(boxes);

    // A picker's choices: the one in force is marked (here May of a month picker).
    column->addWidget(gallery::caption(QStringLiteral("Picker choices")));
    auto *months = new QGridLayout;
    months->setSpacing(ui::pad::S);
    // "All" takes index 0, so each month's index is its usual number. The loop bound of 8 must
    // match the length of this array.
    const char *const names[] = { "All", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul" };
    // Fills rows of four: m = 5 is May, the marked one, at row 5 / 4 = 1 and column 5 % 4 = 1.
    for (int m = 0; m < 8; ++m)
        months->addWidget(
            ui::choiceButton(QStringLiteral("month%1").arg(m), QString::fromLatin1(names[m]), m == 5), m / 4,
            m % 4);
    column->addLayout(months);
    column->addStretch(1);
    return gallery::page(QStringLiteral("Selection"), column);
}

gallery::Register reg { { QStringLiteral("04-selection"), QStringLiteral("Selection"), 40, { 420, 800 },
    &build } };

} // namespace
