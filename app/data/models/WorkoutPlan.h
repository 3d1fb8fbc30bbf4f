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

// --- The editors' edits, made on the plan as it is stored when the write is made ------------
// Another account may have changed the plan since the editor showed it. An edit finds its
// day by the day's key, so it follows the day through a rename; one made on a day that was
// removed meanwhile is refused (AppError with dayRemovedText()), so nothing is ever stored
// under a name no day of the plan has.

// Why an edit of a day was refused: the plan has no entry of that day any more.
QString dayRemovedText();
// Why a day cannot take a name: another day of the plan has it.
QString dayNameTakenText(const QString &name);

// A day as an editor showed it: its key and the name it showed. Without a key (exercises
// listed under a name no day entry has) the day is the name itself.
struct ShownDay
{
    QString key;
    QString name;
};
// The day's key in `plan`: the day that shows `name` (names are unique in a plan), empty
// when none does.
QString dayKeyNamed(const QVariantList &plan, const QString &name);
// The name the day has in `plan` now (the shown name for a day without a key); refused
// when the plan no longer holds the day.
QString currentDayName(const QVariantList &plan, const ShownDay &day);

// The day editor's edits. `listed` is the day's exercises as the editor listed them under
// day.name; the entry at `position` is found in the plan as replaceExercise finds it, under
// the day's present name. False when the day holds the entry nowhere any more.
void addDayExercise(QVariantList &plan, const ShownDay &day, const WorkoutPlanItem &item);
bool replaceDayExercise(QVariantList &plan, const ShownDay &day, const QList<WorkoutPlanItem> &listed,
    int position, const WorkoutPlanItem &item);
bool removeDayExercise(
    QVariantList &plan, const ShownDay &day, const QList<WorkoutPlanItem> &listed, int position);
void clearDayExercises(QVariantList &plan, const ShownDay &day);

// The week editor's edits of the day with key `dayKey`. `held`: the plan held the day when the
// edit was made (a day without an entry shows as the default rest day, and setting its fields
// makes its entry).
// Sets the fields on the day's entry; a day made a training day keeps a name no other day has.
void setDayFields(QVariantList &plan, const QString &dayKey, const QVariantMap &fields, bool held);
// Renames the day, its exercises with it; refused when another day has the name.
void renameDayWithKey(QVariantList &plan, const QString &dayKey, const QString &newName);
// Deletes the day and its exercises. A day removed meanwhile is left as it is; one the plan did
// not hold (a default rest day) takes the exercises still listed under its default name along.
void deleteDayWithKey(QVariantList &plan, const QString &dayKey, bool held);

} // namespace workout_plan
