/*
 * Formats dates, day counts and list texts, and reads typed or stored amounts, for several
 * screens. The date functions of the screen namespaces are thin covers over dayMonthYear() and
 * numeric(), which share pad2() and the English month table. The two asInt() functions and
 * safeNum() differ in what they accept, so one cannot replace another. Nothing here keeps state
 * beyond constant tables and a compiled pattern.
 */
#include "utils/ScreenHelpers.h"

#include "utils/RowValues.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace screenhelpers {

QString monthAbbreviation(int month)
{
    static const char *const names[12]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The clamp keeps the index inside the table: month 0 reads "Jan" and month 13 reads "Dec".
    return QString::fromLatin1(names[std::clamp(month, 1, 12) - 1]);
}

int expectedPhoneDigits(const QString &countryCode)
{
    static const QStringList nine = { QStringLiteral("AE"), QStringLiteral("SA"), QStringLiteral("AU"),
        QStringLiteral("FR"), QStringLiteral("SG"), QStringLiteral("LK"), QStringLiteral("ZA") };
    return nine.contains(countryCode.trimmed().toUpper()) ? 9 : 10;
}

FormAmounts formAmounts(
    double price, double enrollmentFee, const QString &discountKind, qint64 typed, bool taxOn, double rate)
{
    FormAmounts a;
    // With price 1000, fee 500, a typed 10 percent and rate 18, base is 1500, discount 150,
    // taxable 1350, gst 243 and total 1593.
    a.base = price + enrollmentFee;
    if (discountKind == QLatin1String("percent"))
        a.discount = a.base * double(std::clamp<qint64>(typed, 0, 100)) / 100.0;
    else
        a.discount = std::clamp(double(typed), 0.0, std::max(0.0, a.base));
    // std::clamp needs its upper bound at or above the lower one; max(0, base) holds that even for
    // a negative base, where taxable becomes 0.
    a.taxable = std::clamp(a.base - a.discount, 0.0, std::max(0.0, a.base));
    a.gst = taxOn ? a.taxable * (rate / 100.0) : 0.0;
    a.total = a.taxable + a.gst;
    return a;
}

QString noMatchText(const QString &things, const QString &query)
{
    return QStringLiteral("No ") + things + QStringLiteral(" match \"") + query.trimmed() + QLatin1Char('"');
}

QString paidCapNote(const QString &totalText, const QString &taxLabel)
{
    return QStringLiteral("Max ") + totalText + QStringLiteral(" (incl. ") + taxLabel + QStringLiteral(")");
}

std::optional<QString> cappedAmountText(const QString &typed, qint64 cap)
{
    const QString t = typed.trimmed();
    // isDigit() also accepts digits of other scripts, so the code is held below 128 as well.
    if (t.isEmpty()
        || !std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt; // nothing typed, or no whole number (its field says why)
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    const QString capText = QString::number(cap);
    // The text is digits only, so a failed read means a number too large for qint64, which is over
    // the cap too. With cap 100, "250" and "0100" both give "100", while "050" is left as typed.
    if (!ok || n > cap || (n == cap && t != capText))
        return capText;
    return std::nullopt;
}

namespace {

QString pad2(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString dayMonthYear(const QDate &d, bool padDay)
{
    return (padDay ? pad2(d.day()) : QString::number(d.day())) + QLatin1Char(' ')
        + monthAbbreviation(d.month()) + QLatin1Char(' ') + QString::number(d.year());
}

QString numeric(const QDate &d, QChar separator)
{
    return pad2(d.day()) + separator + pad2(d.month()) + separator + QString::number(d.year());
}

} // namespace

QString dayCount(qint64 days, const QString &one, const QString &many)
{
    return QString::number(days) + QLatin1Char(' ') + ((days == 1 || days == -1) ? one : many);
}

} // namespace screenhelpers

namespace members_screen {
QString fmt(const std::optional<QDateTime> &date)
{
    return date ? screenhelpers::dayMonthYear(date->date(), false) : QStringLiteral("-");
}
} // namespace members_screen

namespace member_profile_screen {
QString fmtDate(const std::optional<QDateTime> &date)
{
    return date ? screenhelpers::dayMonthYear(date->date(), true) : QStringLiteral("-");
}

QString fmtDdMmYy(const QDateTime &date)
{
    return screenhelpers::numeric(date.date(), QLatin1Char('-'));
}

double safeNum(const QVariant &value)
{
    if (Rows::isNumber(value))
        return value.toDouble();
    // Values of other types are read through their text further down; these three have no number
    // to read.
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Bool)
        return 0;
    bool ok = false;
    const double n = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(n) ? n : 0;
}
} // namespace member_profile_screen

namespace invoice_screen {
QString formatDate(const QDateTime &date)
{
    return screenhelpers::dayMonthYear(date.date(), true);
}
} // namespace invoice_screen

namespace renew_member_sheet {
QString fmtDate(const QDateTime &date)
{
    return screenhelpers::numeric(date.date(), QLatin1Char('/'));
}
} // namespace renew_member_sheet

namespace invoices_screen {
QString shortMonth(int month)
{
    return screenhelpers::monthAbbreviation(month);
}

qint64 asInt(const QVariant &value)
{
    // Texts take the strict reader, numbers the rounding one: the text "12.5" gives 0, the number
    // 12.5 gives 13.
    if (value.typeId() == QMetaType::QString)
        return member_form_screen::asInt(value.toString());
    if (!Rows::isNumber(value))
        return 0;
    const double n = value.toDouble();
    return std::isfinite(n) ? qint64(Rows::roundHalfAway(n)) : 0;
}
} // namespace invoices_screen

namespace member_form_screen {
qint64 asInt(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return 0;
    bool ok = false;
    // The pattern sets no limit on length, so a digit string beyond qint64 gets this far and ends
    // as 0.
    const qint64 n = t.toLongLong(&ok);
    return ok ? n : 0;
}
} // namespace member_form_screen
