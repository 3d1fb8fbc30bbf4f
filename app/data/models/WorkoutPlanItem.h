#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One exercise entry of a member's workout plan: which exercise, how many sets and
// repetitions, the rest between sets and the day it belongs to.
struct WorkoutPlanItem
{
    QString workoutId;
    qint64 sets = 0;
    qint64 reps = 0;
    std::optional<qint64> restSec;
    std::optional<double> weight;
    std::optional<QString> day;
    std::optional<QString> dayKey;

    // Never fails: missing keys read as 0, none or "" (see the readers below). A stored
    // null rest reads as 0 seconds.
    static WorkoutPlanItem fromMap(const QVariantMap &map);
    // The seven keys in their stored order; none is written as null.
    QVariantMap toMap() const;
    // A copy tied to the day `day`; the day key changes only when one is given.
    WorkoutPlanItem copyWith(
        const std::optional<QString> &day, const std::optional<QString> &dayKey = std::nullopt) const;

    // Whole numbers: null gives 0, a whole number itself, anything else its text read as
    // a signed decimal whole number (0 when it is not one, so 3.5 and "3.0" give 0).
    static qint64 _toInt(const QVariant &value);
    // Numbers and numeric texts as a double; none for null and for other texts.
    static std::optional<double> _toDouble(const QVariant &value);

    bool operator==(const WorkoutPlanItem &) const = default;
};
