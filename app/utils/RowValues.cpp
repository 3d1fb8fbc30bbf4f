/*
 * Turns loosely typed row values into numbers, texts, flags and dates, and writes dates back as
 * ISO text. The numeric readers share isNumber() as their test of the stored type, and text() goes
 * through wholeNumber() for doubles. Input that does not read is no error: it gives the caller's
 * fallback, nullopt, false or an empty text.
 */
#include "utils/RowValues.h"

#include <QRegularExpression>

#include <cmath>

namespace Rows {

double roundHalfAway(double value)
{
    return std::round(value); // std::round rounds halves away from zero
}

// Goes by the stored type alone: a bool and a numeric text such as "12" are not numbers here, so
// the readers below treat texts in a branch of their own.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

double number(const QVariant &value, double fallback)
{
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return fallback;
}

std::optional<qint64> wholeNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // The bound lies just under 2^53 (about 9.007e15), up to which a double holds each whole
        // number exactly, and keeps the cast within qint64. 3.0 gives 3; 3.5 and NaN give nullopt.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    if (isNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

QString text(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    // A whole double is written through qint64, so 1000000.0 reads "1000000" and never in exponent
    // form.
    if (value.typeId() == QMetaType::Double) {
        const auto whole = wholeNumber(value);
        if (whole)
            return QString::number(*whole);
    }
    return value.toString();
}

bool flag(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (isNumber(value))
        return value.toDouble() != 0;
    return false;
}

QString isoLocal(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

double clamp(double value, double low, double high)
{
    return value < low ? low : (value > high ? high : value);
}

std::optional<QDateTime> readIsoDateTime(const QString &text)
{
    static const QRegularExpression iso(
        QStringLiteral(
            R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}([.,]\d{1,9})?)?(Z|[+-]\d{2}(:?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (!iso.match(trimmed).hasMatch())
        return std::nullopt;
    QString normal = trimmed;
    normal.replace(QLatin1Char(' '), QLatin1Char('T'));
    normal.replace(QLatin1Char(','), QLatin1Char('.'));
    if (normal.endsWith(QLatin1Char('z'))) {
        normal.chop(1);
        normal.append(QLatin1Char('Z'));
    }
    // Qt reads at most milliseconds: drop further digits of the fraction.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // Cuts, does not round: ".123987" becomes ".123".
    normal.replace(longFraction, QStringLiteral("\\1"));
    QDateTime moment = QDateTime::fromString(normal, Qt::ISODateWithMs);
    // The pattern checks only the shape; a month 13 passes it and is refused here.
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace Rows
