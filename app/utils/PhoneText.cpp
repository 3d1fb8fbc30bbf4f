#include "utils/PhoneText.h"

#include <QStringList>

#include <algorithm>

namespace phone_text {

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

} // namespace phone_text
