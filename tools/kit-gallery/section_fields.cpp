/*
 * Builds the gallery's page of input controls, filled in by code so that the picture shows them
 * empty, filled, with an error and with helper text. Most values go in through setText(), but two
 * number fields are filled through the inner line edit to act like a paste. The static object at
 * the end registers the builder, and the page made by gallery::page() owns all the widgets.
 */
#include "Gallery.h"
#include "ui/controls/SearchField.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QBoxLayout>

namespace {

QWidget *build()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(ui::pad::M);
    column->addWidget(gallery::caption(QStringLiteral("Text fields")));
    auto *name = new ui::TextField(QStringLiteral("name"), QStringLiteral("Full Name"));
    name->setLeadingIcon(ui::Icon::Person);
    // No text is set afterwards, so this field shows the empty state.
    name->setInputFilter(ui::InputFilter::lettersSpaceDash(50));
    column->addWidget(name);

    auto *phone = new ui::TextField(QStringLiteral("phone"), QStringLiteral("Mobile Number"));
    phone->setLeadingIcon(ui::Icon::Phone);
    phone->setInputFilter(ui::InputFilter::digitsOnly(10));
    phone->setText(QStringLiteral("98765 432"));
    // The error is set by hand to show that state. It fits the text above, which has eight digits
    // where ten are asked for.
    phone->setErrorText(QStringLiteral("Enter a valid 10-digit mobile number"));
    column->addWidget(phone);

    auto *email = new ui::TextField(QStringLiteral("email"), QStringLiteral("Email"));
    email->setLeadingIcon(ui::Icon::Mail);
    email->setTrailing(ui::TextField::Trailing::Clear);
    email->setText(QStringLiteral("owner@ironhouse.gym"));
    column->addWidget(email);

    auto *password = new ui::TextField(QStringLiteral("password"), QStringLiteral("Password"));
    password->setLeadingIcon(ui::Icon::Lock);
    password->setTrailing(ui::TextField::Trailing::PasswordToggle);
    password->setText(QStringLiteral("secret12"));
    password->setHelperText(QStringLiteral("At least 6 characters"));
    column->addWidget(password);

    // Number fields: a paste is read as the number it means; what is no such number stays
    // as typed, with a note under the field until it reads.
    auto *fee = new ui::TextField(QStringLiteral("fee"), QStringLiteral("Enrollment Fee (whole)"));
    fee->setInputFilter(ui::InputFilter::wholeNumber(6));
    fee->setSuffixText(QStringLiteral("INR"));
    fee->setText(QStringLiteral("500"));
    // QLineEdit::insert() replaces the selection, so "999.50" takes the place of "500". Without
    // this line it would go in at the cursor and give "500999.50" as the input. Its fraction makes
    // it the case that is not a whole number.
    fee->lineEdit()->selectAll();
    fee->lineEdit()->insert(QStringLiteral("999.50"));
    auto *paid = new ui::TextField(QStringLiteral("paid"), QStringLiteral("Paid (pasted \"Rs 1,50,000/-\")"));
    paid->setInputFilter(ui::InputFilter::wholeNumber());
    // The number meant is 150000, written with Indian digit grouping, a currency prefix and a
    // trailing "/-".
    paid->lineEdit()->insert(QStringLiteral("Rs 1,50,000/-"));
    auto *rate = new ui::TextField(QStringLiteral("rate"), QStringLiteral("Rate % (decimal)"));
    rate->setInputFilter(ui::InputFilter::decimalNumber());
    rate->setText(QStringLiteral("9.5"));
    auto *numbers = new QHBoxLayout;
    numbers->setSpacing(ui::pad::M);
    // Equal stretch factors split the row evenly between the two fields.
    numbers->addWidget(fee, 1);
    numbers->addWidget(paid, 1);
    column->addLayout(numbers);
    column->addWidget(rate);

    auto *address = new ui::TextArea(QStringLiteral("address"), QStringLiteral("Address"));
    address->setMaxLength(150);
    // Holds a line break to show more than one line; its 51 characters stay well within the limit
    // of 150.
    address->setText(QStringLiteral("14 Residency Road, Shanthala Nagar\nBengaluru 560025"));
    column->addWidget(address);

    column->addWidget(gallery::caption(QStringLiteral("Search")));
    auto *search = new ui::SearchField(QStringLiteral("search"), QStringLiteral("Search members..."));
    search->setText(QStringLiteral("Rahul"));
    column->addWidget(search);

    column->addWidget(gallery::caption(QStringLiteral("Drop-downs")));
    auto *role = new ui::DropDown(QStringLiteral("role"), QStringLiteral("Assign Role"));
    role->setEntries({ { QStringLiteral("Reception"), QStringLiteral("staff") },
        { QStringLiteral("Trainer"), QStringLiteral("trainer") } });
    // Selects by the second string of a pair, the stored value, and not by the label: "trainer"
    // stands for the entry "Trainer". The entries are set first so that there is one to match.
    role->setValue(QStringLiteral("trainer"));
    column->addWidget(role);
    auto *mode = new ui::DropDown(QStringLiteral("mode"));
    // No value is chosen for this one, so it shows the state before a selection.
    mode->setPlaceholderText(QStringLiteral("Payment mode"));
    mode->setEntries({ { QStringLiteral("Cash"), QStringLiteral("Cash") },
        { QStringLiteral("Bank Transfer"), QStringLiteral("Bank") } });
    column->addWidget(mode);
    column->addStretch(1);
    return gallery::page(QStringLiteral("Fields"), column);
}

// The page is taller than the default of 720 to make room for its many rows.
gallery::Register reg { { QStringLiteral("03-fields"), QStringLiteral("Fields"), 30, { 420, 920 }, &build } };

} // namespace
