#pragma once

#include "data/models/WorkoutPlanItem.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The rules of a member's plan array ("workoutPlan"): day entries keyed "day1".."day7" and
// exercise entries (those with "workoutId") tied to a day by its display name. Every
// function works on a copy of the whole array; the caller stores the result whole.
namespace workout_plan {

// "day1" .. "day7".
const QStringList &dayKeys();
// "Day " + n for the day at position index (0..6).
QString defaultDayName(int index);
// The editor's entry for a day that has none: named "Day n", no muscle, a rest day.
QVariantMap defaultDayEntry(int index);

bool isExercise(const QVariant &element);
// Position of the day's entry: the first map that has "dayKey" equal to the key.
std::optional<int> dayEntryIndex(const QVariantList &plan, const QString &dayKey);
// The day's entry, else the default one.
QVariantMap dayEntry(const QVariantList &plan, int index);

// Whether two day names are one name to the editors: the same once trimmed, in any case.
bool sameDayName(const QString &a, const QString &b);
// The position (0..6) of another day of the plan than `dayKey` that shows `name` (its
// stored "day", else "Day n"; rest days too, as they become training days under that name);
// none when no other day has it. Exercises are tied to a day by its name, so no two days of
// one plan may share one.
std::optional<int> otherDayNamed(const QVariantList &plan, const QString &name, const QString &dayKey);
// The name the day at position index (0..6) shows: its stored "day", else "Day n".
QString shownDayName(const QVariantList &plan, int index);

// Puts the day entry in place of the first entry with its "dayKey", else at the end.
void putDay(QVariantList &plan, const QVariantMap &entry);
// Gives the day a new display name and moves the exercises listed under its old name to
// the new one, so they stay with the day.
void renameDay(QVariantList &plan, const QVariantMap &entry, const QString &newName);
// Removes the day's entries and the exercises listed under its display name (unless
// another day still shows that name and so lists them too).
void deleteDay(QVariantList &plan, const QVariantMap &entry);

// The day editor lists an exercise under a day when its "day" or its "dayKey" equals the
// day's display name.
bool belongsToDay(const QVariantMap &exercise, const QString &dayName);
QList<WorkoutPlanItem> dayExercises(const QVariantList &plan, const QString &dayName);
void appendExercise(QVariantList &plan, const WorkoutPlanItem &item);
// The exercise an editor listed at `position` of `listed` (the day's exercises as it showed
// them, dayExercises) is replaced or removed where it stands in this plan: at that place
// while it holds that very entry, else where the same entry stands now (another desk added
// or removed entries of the day meanwhile; among copies of one entry, the copy of the same
// rank), else at that place while it holds the same exercise (another desk changed its sets).
// False, and the plan unchanged, when the day holds the entry nowhere any more.
bool replaceExercise(QVariantList &plan, const QString &dayName, const QList<WorkoutPlanItem> &listed,
    int position, const WorkoutPlanItem &item);
bool removeExercise(
    QVariantList &plan, const QString &dayName, const QList<WorkoutPlanItem> &listed, int position);
// Removes every exercise listed under the day; its day entry stays.
void removeDayExercises(QVariantList &plan, const QString &dayName);

} // namespace workout_plan
