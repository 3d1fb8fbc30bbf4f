#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The formatting and input helpers the member, billing and follow-up screens share. Each
// keeps the name of the screen that owns it (see ARCHITECTURE.md, "Conventions for
// screens"): the namespace is the owning screen's source file, the function its helper.
// The outputs differ on purpose (5 Mar 2025 in the member lists, 05 Mar 2025 on the
// profile and billing screens; a form's typed number never rounds, a row's number does),
// so look-alikes stay apart. No helper touches a store or throws on its documented input.
namespace screenhelpers {

// "Jan" .. "Dec", indexed by month number minus one; never the locale's names.
QString monthAbbreviation(int month);
// A count of days as it reads: "1 day", "0 days", "3 days", "-1 day" (the words can be given,
// e.g. "Day" and "Days"). Every day count on screen and in messages goes through it.
QString dayCount(
    qint64 days, const QString &one = QStringLiteral("day"), const QString &many = QStringLiteral("days"));
// National digits a phone number has in the country (two-letter code, any case).
int expectedPhoneDigits(const QString &countryCode);

// The money of an admission or a renewal as the forms show it while they are filled in:
// nothing rounded. discountKind "percent" takes the typed value as a percentage (0..100),
// anything else as an amount (0..base).
struct FormAmounts
{
    double base = 0;
    double discount = 0;
    double taxable = 0;
    double gst = 0;
    double total = 0;
};
FormAmounts formAmounts(
    double price, double enrollmentFee, const QString &discountKind, qint64 typed, bool taxOn, double rate);
// What a list says when its search found nothing: No dues match "asha". A list's own empty
// text ("No dues pending!") speaks of the list as a whole, which a search must not claim.
QString noMatchText(const QString &things, const QString &query);
// The note under a paid field whose value was cut to the total: "Max ₹2006 (incl. GST)". It
// names the tax label whether or not tax is charged.
QString paidCapNote(const QString &totalText, const QString &taxLabel);
// The text a payment form writes into an amount field that takes at most `cap`: the cap when
// more is typed, or when the cap is typed with leading zeros ("00" against a total of 0, which
// each further key would only lengthen); nothing when the field keeps what it holds.
std::optional<QString> cappedAmountText(const QString &typed, qint64 cap);

} // namespace screenhelpers

namespace members_screen {
// 5 Mar 2025; "-" without a date.
QString fmt(const std::optional<QDateTime> &date);
} // namespace members_screen

namespace member_profile_screen {
// 05 Mar 2025; "-" without a date.
QString fmtDate(const std::optional<QDateTime> &date);
// 05-03-2025 (four-digit year).
QString fmtDdMmYy(const QDateTime &date);
// Any row value as a decimal; 0 when it does not read.
double safeNum(const QVariant &value);
} // namespace member_profile_screen

namespace invoice_screen {
// 05 Mar 2025.
QString formatDate(const QDateTime &date);
} // namespace invoice_screen

namespace renew_member_sheet {
// 05/03/2025.
QString fmtDate(const QDateTime &date);
} // namespace renew_member_sheet

namespace invoices_screen {
// The month's abbreviation, the month clamped into 1..12.
QString shortMonth(int month);
// A row value as a whole number: numbers rounded half away from zero, texts read as whole
// numbers, anything else 0.
qint64 asInt(const QVariant &value);
} // namespace invoices_screen

namespace member_form_screen {
// A typed text as a whole number (sign and digits, blanks around it); 0 otherwise.
qint64 asInt(const QString &text);
// The national digit count of the form's country.
inline int expectedPhoneLength(const QString &countryCode)
{
    return screenhelpers::expectedPhoneDigits(countryCode);
}
} // namespace member_form_screen

namespace receipt_invoice_settings_screen {
inline int expectedPhoneLength(const QString &countryCode)
{
    return screenhelpers::expectedPhoneDigits(countryCode);
}
} // namespace receipt_invoice_settings_screen
