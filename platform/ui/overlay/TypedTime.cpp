/*
 * Reads a typed time by normalising the text, matching it against one pattern and then checking
 * the ranges, and writes a time back in the locale's short form.
 */
#include "ui/overlay/TypedTime.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace ui {

std::optional<QTime> readTypedTime(const QString &typed)
{
    QString text = typed.trimmed().toLower();
    text.replace(QStringLiteral("a.m."), QStringLiteral("am"));
    text.replace(QStringLiteral("p.m."), QStringLiteral("pm"));
    text.remove(QLatin1Char(' '));
    // Without a separator the last two digits are the minutes: for "705" the hour group first
    // tries "70", then backs off to "7" and leaves "05".
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2})(?:[:.]?(\\d{2}))?(am|pm|a|p)?$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    const QString half = m.captured(3);
    if (minute > 59)
        return std::nullopt;
    if (half.isEmpty()) {
        if (hour > 23)
            return std::nullopt;
    } else {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 before the half day is added: 12 am gives 0, 12 pm gives
        // 12 and 7 pm gives 19.
        hour = hour % 12 + (half.startsWith(QLatin1Char('p')) ? 12 : 0);
    }
    return QTime(hour, minute);
}

QString typedTimeText(const QTime &time)
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return QLocale().toString(time, format);
}

} // namespace ui
