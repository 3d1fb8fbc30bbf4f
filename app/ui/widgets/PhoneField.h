#pragma once

#include "ui/country/Countries.h"

#include <QString>

// How a phone field opens on a stored phone: the country it was stored with where the
// stored text or the row says it, and every digit of the number, which the field takes as
// it is (TextField::setTextAsIs) so no digit count cuts it. Left alone, the screen keeps the
// stored text; only what the user types is counted and checked.
namespace phone_field {

struct Opened
{
    ui::Country country;
    QString digits;
};

// A stored phone under `fallback`, the country the screen would start with: a text written
// with "+" or "00" and a known calling code opens under that code's country with the digits
// after it ("+971501234567" as the United Arab Emirates and 501234567); any other text
// opens under `fallback` with phone_text::fieldDigits (its calling code or trunk "0" taken
// off when what is left is the country's length, else every digit).
Opened open(const QString &stored, const ui::Country &fallback);

// The country of a calling code ("971", "+971"), `fallback` when none has it: the country
// a member row's `countryCode` names.
ui::Country countryOf(const QString &callingCode, const ui::Country &fallback);

} // namespace phone_field
