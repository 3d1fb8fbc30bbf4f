#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

// One exercise of the shipped exercise library.
struct WorkoutV2
{
    QString id;
    QString name;
    std::optional<QString> imageUrl;
    QStringList equipments;
    QStringList bodyParts;
    QStringList targetMuscles;
    QStringList secondaryMuscles;
    QStringList instructions;

    // Reads a catalogue object. The id is the first non-null of "WorkoutId", "id" and
    // "exerciseId" as text ("null" when none holds one); a value of the wrong type (a name
    // that is no text, a list that is no array) throws WorkoutFormatError.
    static WorkoutV2 fromMap(const QVariantMap &map);

    bool operator==(const WorkoutV2 &) const = default;
};

class WorkoutFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace workout_values {
// The text of a JSON value as the plan and catalogue readers take it: texts as they are,
// whole numbers in decimal, decimals with a fraction part ("2.0" stays "2.0"), true/false,
// "null" for null, lists and maps as compact JSON.
QString text(const QVariant &value);
// True for a missing value and for JSON null.
bool isNull(const QVariant &value);
} // namespace workout_values
