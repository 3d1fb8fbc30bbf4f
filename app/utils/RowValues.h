#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Small readers and writers of row values, shared by the stores and the screens.
namespace Rows {

// Rounds half away from zero to a whole number (2.5 -> 3, -2.5 -> -3).
double roundHalfAway(double value);

// A number from a row value: whole numbers, decimals and numeric texts; 0 otherwise.
double number(const QVariant &value, double fallback = 0);
// A whole number when the value is one (or a text of one); nullopt otherwise.
std::optional<qint64> wholeNumber(const QVariant &value);
bool isNumber(const QVariant &value);
// Text of a value; null and invalid give "" (Qt would also give "" for them, this says so).
QString text(const QVariant &value);
bool flag(const QVariant &value); // true, "true", 1

// Local date-time as the rows carry it: ISO-8601 without a zone, with milliseconds.
QString isoLocal(const QDateTime &moment);
QString isoDate(const QDate &date); // yyyy-MM-dd
// An ISO-8601 date-time text: with "Z" or an offset an instant, without a zone local time;
// none for any other text.
std::optional<QDateTime> readIsoDateTime(const QString &text);

double clamp(double value, double low, double high);

} // namespace Rows
