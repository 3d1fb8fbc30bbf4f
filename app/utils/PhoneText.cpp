#include "utils/PhoneText.h"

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

bool isMasked(const QString &phone, bool maySeePersonalInfo)
{
    return !maySeePersonalInfo && phone.size() >= 10;
}

QString shown(const QString &phone, bool maySeePersonalInfo)
{
    if (!isMasked(phone, maySeePersonalInfo))
        return phone;
    return phone.left(3) + QStringLiteral("XXXX") + phone.right(3);
}

} // namespace phone_text
