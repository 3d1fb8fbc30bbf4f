#include "utils/PhoneText.h"

#include "utils/RowValues.h"

#include <QStringList>

#include <algorithm>

namespace phone_text {

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

// Fewer digits than this, calling code included, reach no chat.
constexpr qsizetype kShortestChatNumber = 8;

} // namespace

int nationalDigits(const QString &callingCode)
{
    // The calling codes of the nine-digit countries of the phone fields' table (AE, SA, AU,
    // FR, SG, LK, ZA); each of those countries owns its code.
    static const QStringList nine = { QStringLiteral("971"), QStringLiteral("966"), QStringLiteral("61"),
        QStringLiteral("33"), QStringLiteral("65"), QStringLiteral("94"), QStringLiteral("27") };
    return nine.contains(digitsOf(callingCode)) ? 9 : 10;
}

QString callingCodeOf(const QVariantMap &member, const QString &gymDialCode)
{
    const QString own = digitsOf(Rows::text(member.value(QStringLiteral("countryCode"))));
    return own.isEmpty() ? gymDialCode : own;
}

QString phoneOf(const QVariantMap &member)
{
    const QString phone = Rows::text(member.value(QStringLiteral("phone"))).trimmed();
    return phone.isEmpty() ? Rows::text(member.value(QStringLiteral("mobile"))).trimmed() : phone;
}

std::optional<QString> internationalDigits(const QString &stored, const QString &callingCode)
{
    const QString trimmed = stored.trimmed();
    QString digits = digitsOf(trimmed);
    // "+44 7700 900123", "0044 7700 900123" (and "+0044 ...", the two written together).
    const bool carriesCode = trimmed.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1String("00"));
    if (carriesCode && digits.startsWith(QLatin1String("00")))
        digits.remove(0, 2);
    if (digits.isEmpty())
        return std::nullopt;
    if (carriesCode)
        return digits;
    const QString code = digitsOf(callingCode);
    const int national = nationalDigits(code);
    // "09876543210": the trunk 0 of a number dialled at home is no part of it abroad.
    if (digits.size() == national + 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // A national number of the country's length always takes the code, whatever digits it
    // begins with ("9123456789" under +91 is not "+91 23456789"); only a longer text that
    // begins with the code can be one stored whole.
    if (digits.size() > national && !code.isEmpty() && digits.startsWith(code))
        return digits;
    return code + digits;
}

std::optional<QString> chatDigits(const QString &stored, const QString &callingCode)
{
    std::optional<QString> digits = internationalDigits(stored, callingCode);
    if (digits && digits->size() < kShortestChatNumber)
        return std::nullopt;
    return digits;
}

std::optional<QString> internationalNumber(const QString &stored, const QString &callingCode)
{
    const std::optional<QString> digits = internationalDigits(stored, callingCode);
    if (!digits)
        return std::nullopt;
    return QLatin1Char('+') + *digits;
}

QString withCode(const QString &stored, const QString &callingCode)
{
    const std::optional<QString> digits = internationalDigits(stored, callingCode);
    if (!digits)
        return stored;
    const QString code = digitsOf(callingCode);
    if (!code.isEmpty() && digits->startsWith(code) && digits->size() > code.size())
        return QLatin1Char('+') + code + QLatin1Char(' ') + digits->mid(code.size());
    return QLatin1Char('+') + *digits;
}

QUrl chatLink(const QString &host, const QString &number)
{
    QUrl url(host);
    url.setPath(QStringLiteral("/") + digitsOf(number), QUrl::StrictMode);
    return url;
}

QUrl sendLink(const QString &host, const QString &digits, const QString &message)
{
    // Only digits reach the query from the number; the message is encoded whole, so "&",
    // "#" and "+" in it stay text.
    QString query = QStringLiteral("phone=") + digitsOf(digits);
    if (!message.isEmpty())
        query += QStringLiteral("&text=") + QString::fromLatin1(QUrl::toPercentEncoding(message));
    QUrl url(host);
    url.setPath(QStringLiteral("/send"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

std::optional<QString> dialNumber(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    QString digits;
    digits.reserve(trimmed.size() + 1);
    for (const QChar c : trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1Char('+')))
        digits.prepend(QLatin1Char('+'));
    return digits;
}

std::optional<QUrl> callLink(const QString &phone)
{
    const std::optional<QString> number = dialNumber(phone);
    if (!number)
        return std::nullopt;
    return QUrl(QStringLiteral("tel:") + *number);
}

QString fieldDigits(const QString &stored, const QString &dialCode, int expectedDigits)
{
    QString digits;
    digits.reserve(stored.size());
    for (const QChar c : stored) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (expectedDigits <= 0 || digits.size() <= expectedDigits)
        return digits;
    QString code;
    for (const QChar c : dialCode) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            code.append(c);
    }
    // "+91 80 4000 1234", "0091 80 4000 1234", "080 4000 1234".
    const QStringList prefixes { code, QString(QStringLiteral("00") + code), QStringLiteral("0") };
    for (const QString &prefix : prefixes) {
        if (!prefix.isEmpty() && prefix != QLatin1String("00") && digits.startsWith(prefix)
            && digits.size() - prefix.size() == expectedDigits)
            return digits.mid(prefix.size());
    }
    return digits;
}

bool isMasked(const QString &phone, bool maySeePersonalInfo)
{
    return !maySeePersonalInfo && !phone.isEmpty();
}

QString shown(const QString &phone, bool maySeePersonalInfo)
{
    if (!isMasked(phone, maySeePersonalInfo))
        return phone;
    // Three characters at each end of a number of 10 or more; fewer on a shorter one, so at
    // least four are always hidden (an 8-digit number is a whole number in many countries).
    const qsizetype kept = std::clamp<qsizetype>((phone.size() - 4) / 2, 0, 3);
    return phone.left(kept) + QStringLiteral("XXXX") + phone.right(kept);
}

QString askedNumber(const QString &stored, const QString &callingCode, bool maySeePersonalInfo)
{
    if (!maySeePersonalInfo)
        return shown(stored, false);
    return internationalNumber(stored, callingCode).value_or(stored);
}

} // namespace phone_text
