/*
 * Turns a stored phone, or a calling code alone, into the country and digits a field opens with.
 * Both functions reduce their text to plain 0-9 digits before looking the code up, and both end at
 * the caller's fallback country when no lookup matches.
 */
#include "ui/widgets/PhoneField.h"

#include "utils/PhoneText.h"
#include "utils/ScreenHelpers.h"

namespace phone_field {

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

} // namespace

Opened open(const QString &stored, const ui::Country &fallback)
{
    const QString trimmed = stored.trimmed();
    QString digits = digitsOf(trimmed);
    const bool carriesCode = trimmed.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1String("00"));
    if (carriesCode) {
        if (digits.startsWith(QLatin1String("00")))
            digits.remove(0, 2);
        // Calling codes are prefix-free (one to three digits): the first that names a
        // country is the number's.
        for (int length = 1; length <= 3 && length < digits.size(); ++length) {
            // A digit must be left after the code, so "+971" alone tries only 9 and 97.
            if (const auto country = ui::Countries::forCallingCode(digits.left(length).toInt()))
                return { *country, digits.mid(length) };
        }
    }
    return { fallback,
        phone_text::fieldDigits(
            stored, fallback.dialCode(), screenhelpers::expectedPhoneDigits(fallback.code)) };
}

ui::Country countryOf(const QString &callingCode, const ui::Country &fallback)
{
    const QString digits = digitsOf(callingCode);
    if (digits.isEmpty())
        return fallback;
    // Compared before the lookup, so where countries share a code, as with 1, the fallback is
    // kept.
    if (fallback.callingCode == digits.toInt())
        return fallback;
    return ui::Countries::forCallingCode(digits.toInt()).value_or(fallback);
}

} // namespace phone_field
