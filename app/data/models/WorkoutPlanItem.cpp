/*
 * Converts one exercise entry between its stored map and typed fields. Reading goes through
 * tolerant converters that turn missing or unusable values into a default or none instead of
 * failing, and writing puts JSON null where an optional field is empty. The round trip normalizes:
 * a rest stored as null is read as 0 and written back as 0.
 */
#include "data/models/WorkoutPlanItem.h"

#include "data/models/WorkoutV2.h"
#include "json/Json.h"

using workout_values::isNull;

qint64 WorkoutPlanItem::_toInt(const QVariant &value)
{
    if (isNull(value))
        return 0;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        break;
    }
    // Doubles come this way too: 3.0 becomes the text "3.0", which the whole-number parse rejects,
    // so the result is 0.
    bool ok = false;
    const qint64 n = workout_values::text(value).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

std::optional<double> WorkoutPlanItem::_toDouble(const QVariant &value)
{
    if (isNull(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::QString: {
        // A text that is no number is dropped rather than stored as 0: no screen writes one.
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    // Booleans, lists and maps end here and count as no number.
    default:
        return std::nullopt;
    }
}

namespace {

std::optional<QString> optionalText(const QVariant &value)
{
    // Tested first because workout_values::text turns a null into the text "null", which would
    // then pass for a day name.
    if (isNull(value))
        return std::nullopt;
    return workout_values::text(value);
}

QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : Json::nullValue();
}

} // namespace

WorkoutPlanItem WorkoutPlanItem::fromMap(const QVariantMap &map)
{
    WorkoutPlanItem item;
    QVariant id = map.value(QStringLiteral("workoutId"));
    if (isNull(id))
        id = map.value(QStringLiteral("WorkoutId"));
    // With both spellings of the key missing or null the id is empty, not the text "null".
    item.workoutId = isNull(id) ? QString() : workout_values::text(id);
    item.sets = _toInt(map.value(QStringLiteral("sets")));
    item.reps = _toInt(map.value(QStringLiteral("reps")));
    item.restSec = _toInt(map.value(QStringLiteral("restSec")));
    item.weight = _toDouble(map.value(QStringLiteral("weight")));
    item.day = optionalText(map.value(QStringLiteral("day")));
    item.dayKey = optionalText(map.value(QStringLiteral("dayKey")));
    return item;
}

QVariantMap WorkoutPlanItem::toMap() const
{
    // QVariantMap sorts its keys; the stored order comes from the JSON writer's row order,
    // which the backend does not keep either, so only the key set matters here.
    QVariantMap map;
    map.insert(QStringLiteral("workoutId"), workoutId);
    map.insert(QStringLiteral("sets"), sets);
    map.insert(QStringLiteral("reps"), reps);
    map.insert(QStringLiteral("restSec"), restSec ? QVariant(*restSec) : Json::nullValue());
    map.insert(QStringLiteral("weight"), weight ? QVariant(*weight) : Json::nullValue());
    map.insert(QStringLiteral("day"), orNull(day));
    map.insert(QStringLiteral("dayKey"), orNull(dayKey));
    return map;
}

WorkoutPlanItem WorkoutPlanItem::copyWith(
    const std::optional<QString> &newDay, const std::optional<QString> &newDayKey) const
{
    WorkoutPlanItem copy = *this;
    // Assigned even when none, so passing no day clears it, while a missing key below leaves the
    // old one; this method cannot clear a key.
    copy.day = newDay;
    if (newDayKey)
        copy.dayKey = newDayKey;
    return copy;
}
