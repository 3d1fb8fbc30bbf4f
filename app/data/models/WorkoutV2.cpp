/*
 * Turns loosely typed JSON values into text and builds catalogue exercises from maps. Named text
 * and list fields are strict: a present value of the wrong type throws, while a missing or null
 * one reads as empty. List elements and the id are lenient and pass through the shared text
 * conversion, which the plan entries use as well.
 */
#include "data/models/WorkoutV2.h"

#include "json/Json.h"

#include <QLocale>

#include <cmath>

namespace workout_values {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString text(const QVariant &value)
{
    if (isNull(value))
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = value.toDouble();
        QString out = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // The shortest form of 2.0 is "2", so ".0" is added to keep decimals distinct from whole
        // numbers; 2.5 and 1e+30 already show what they are, and infinities and NaN are left
        // alone.
        if (std::isfinite(d) && !out.contains(QLatin1Char('.')) && !out.contains(QLatin1Char('e')))
            out += QStringLiteral(".0");
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return QString::fromUtf8(Json::serialize(value));
    default:
        return value.toString();
    }
}

} // namespace workout_values

namespace {

using workout_values::isNull;

// Does not return, so the readers below can go on as if the type were right after calling it.
[[noreturn]] void wrongType(const QString &key, const char *wanted)
{
    throw WorkoutFormatError(
        QStringLiteral("Exercise value \"%1\" is not %2").arg(key, QLatin1String(wanted)).toStdString());
}

std::optional<QString> optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isNull(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        wrongType(key, "text");
    return value.toString();
}

QStringList textList(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (isNull(value))
        return {};
    // Only the container is checked. Elements of other types are converted, so a null element
    // becomes the text "null".
    if (value.typeId() != QMetaType::QVariantList)
        wrongType(key, "a list");
    QStringList out;
    const QVariantList items = value.toList();
    out.reserve(items.size());
    for (const QVariant &item : items)
        out.append(workout_values::text(item));
    return out;
}

// Key order is priority: a key holding null is passed over as if it were missing, and an invalid
// variant comes back when none has a value.
QVariant firstPresent(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant value = map.value(QLatin1String(key));
        if (!isNull(value))
            return value;
    }
    return {};
}

} // namespace

WorkoutV2 WorkoutV2::fromMap(const QVariantMap &map)
{
    WorkoutV2 w;
    w.id = workout_values::text(firstPresent(map, { "WorkoutId", "id", "exerciseId" }));
    w.name = optionalText(map, QStringLiteral("name")).value_or(QString());
    w.imageUrl = optionalText(map, QStringLiteral("imageUrl"));
    // Read for their type only: a catalogue with a video or type of the wrong kind is broken.
    optionalText(map, QStringLiteral("videoUrl"));
    const QVariant type = firstPresent(map, { "WorkoutType", "workoutType", "exerciseType" });
    if (!isNull(type) && type.typeId() != QMetaType::QString)
        wrongType(QStringLiteral("WorkoutType"), "text");
    w.equipments = textList(map, QStringLiteral("equipments"));
    w.bodyParts = textList(map, QStringLiteral("bodyParts"));
    w.targetMuscles = textList(map, QStringLiteral("targetMuscles"));
    w.secondaryMuscles = textList(map, QStringLiteral("secondaryMuscles"));
    w.instructions = textList(map, QStringLiteral("instructions"));
    return w;
}
