/*
 * Reads and edits a workout plan kept as one flat list, in which day entries and exercises are
 * sibling maps. An exercise is tied to its day by text, so renaming or deleting a day must also go
 * through the exercises. The functions taking a `ShownDay` or a day key first check the day
 * against the plan as it is now, then hand over to the plainer functions that work by name and
 * position. Edits are made in place on the caller's list, and the checks that throw `AppError` run
 * before the list is changed.
 */
#include "data/models/WorkoutPlan.h"

#include "data/models/WorkoutV2.h"
#include "system/AppError.h"

namespace workout_plan {

namespace {

const QString kDayKey = QStringLiteral("dayKey");
const QString kDay = QStringLiteral("day");
const QString kWorkoutId = QStringLiteral("workoutId");

QString textOf(const QVariant &value)
{
    return workout_values::isNull(value) ? QString() : workout_values::text(value);
}

// A null value matches nothing, not even an empty text, so an element without the field is never
// taken for a day with an empty name.
bool sameText(const QVariant &value, const QString &text)
{
    return !workout_values::isNull(value) && workout_values::text(value) == text;
}

// Index in the plan of the day's exercise at `position`; -1 when there is none.
int exerciseIndex(const QVariantList &plan, const QString &dayName, int position)
{
    // `position` counts only this day's exercises, while the result is an index into the whole
    // plan. For a day entry, an exercise of Day 1, one of Day 2 and another of Day 1, position 1
    // of Day 1 gives index 3.
    int seen = 0;
    for (int i = 0; i < plan.size(); ++i) {
        if (!isExercise(plan.at(i)) || !belongsToDay(plan.at(i).toMap(), dayName))
            continue;
        if (seen++ == position)
            return i;
    }
    return -1;
}

// Index in the plan of the exercise listed at `position` of `listed` (replaceExercise);
// -1 when the day holds it nowhere.
int listedExerciseIndex(
    const QVariantList &plan, const QString &dayName, const QList<WorkoutPlanItem> &listed, int position)
{
    if (position < 0 || position >= listed.size())
        return -1;
    const WorkoutPlanItem &shown = listed.at(position);
    // The plan may have changed since the list was shown, so the same position is accepted at once
    // only if it still holds an equal exercise.
    const int there = exerciseIndex(plan, dayName, position);
    if (there >= 0 && WorkoutPlanItem::fromMap(plan.at(there).toMap()) == shown)
        return there;
    // Equal exercises can occur more than once in a day, so the search looks for the same copy by
    // its rank. If A, B, A was listed and position 2 is wanted, the rank is 1; in a day that now
    // reads C, A, B, A the second A is found.
    int rank = 0;
    for (int i = 0; i < position; ++i) {
        if (listed.at(i) == shown)
            ++rank;
    }
    int seen = 0;
    int last = -1;
    for (int i = 0; i < plan.size(); ++i) {
        if (!isExercise(plan.at(i)) || !belongsToDay(plan.at(i).toMap(), dayName)
            || WorkoutPlanItem::fromMap(plan.at(i).toMap()) != shown)
            continue;
        if (seen++ == rank)
            return i;
        // Kept for when fewer equal copies remain than the rank asks for: the last of them is
        // used.
        last = i;
    }
    if (last >= 0)
        return last;
    // No equal exercise is left, so it may have been edited in place: the one at the same position
    // is accepted if its workout id still matches.
    if (there >= 0 && textOf(plan.at(there).toMap().value(kWorkoutId)) == shown.workoutId)
        return there;
    return -1;
}

} // namespace

const QStringList &dayKeys()
{
    // A key's place in this list is the day index used throughout, so the order matters. An index
    // outside 0 to 6 yields an empty key through `value()`.
    static const QStringList keys = { QStringLiteral("day1"), QStringLiteral("day2"), QStringLiteral("day3"),
        QStringLiteral("day4"), QStringLiteral("day5"), QStringLiteral("day6"), QStringLiteral("day7") };
    return keys;
}

QString defaultDayName(int index)
{
    return QStringLiteral("Day ") + QString::number(index + 1);
}

// A day the plan holds no entry for is presented as a rest day. The entry is only built here; it
// enters the plan when a caller puts it there.
QVariantMap defaultDayEntry(int index)
{
    return {
        { kDayKey, dayKeys().value(index) },
        { kDay, defaultDayName(index) },
        { QStringLiteral("muscle"), QString() },
        { QStringLiteral("isRest"), true },
        { QStringLiteral("exercises"), QVariantList {} },
    };
}

bool isExercise(const QVariant &element)
{
    return element.typeId() == QMetaType::QVariantMap && element.toMap().contains(kWorkoutId);
}

std::optional<int> dayEntryIndex(const QVariantList &plan, const QString &dayKey)
{
    // The first matching entry wins, and `putDay` overwrites that same one.
    for (int i = 0; i < plan.size(); ++i) {
        if (plan.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = plan.at(i).toMap();
        if (entry.contains(kDayKey) && sameText(entry.value(kDayKey), dayKey))
            return i;
    }
    return std::nullopt;
}

QVariantMap dayEntry(const QVariantList &plan, int index)
{
    const auto at = dayEntryIndex(plan, dayKeys().value(index));
    return at ? plan.at(*at).toMap() : defaultDayEntry(index);
}

bool sameDayName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

std::optional<int> otherDayNamed(const QVariantList &plan, const QString &name, const QString &dayKey)
{
    // All seven days are compared, including those without an entry, whose default names count as
    // taken. Naming `day1` "day 3" therefore finds index 2 even when the plan has no entry for
    // `day3`, as case and outer spaces are ignored.
    for (int i = 0; i < dayKeys().size(); ++i) {
        if (dayKeys().at(i) != dayKey && sameDayName(shownDayName(plan, i), name))
            return i;
    }
    return std::nullopt;
}

QString shownDayName(const QVariantList &plan, int index)
{
    const QVariant stored = dayEntry(plan, index).value(kDay);
    return workout_values::isNull(stored) ? defaultDayName(index) : textOf(stored);
}

void putDay(QVariantList &plan, const QVariantMap &entry)
{
    const auto at = dayEntryIndex(plan, textOf(entry.value(kDayKey)));
    if (at)
        plan[*at] = entry;
    else
        plan.append(entry);
}

void renameDay(QVariantList &plan, const QVariantMap &entry, const QString &newName)
{
    // `entry` must still carry the old name, since that is what finds the exercises to move.
    const QString oldName = textOf(entry.value(kDay));
    if (oldName != newName) {
        for (QVariant &element : plan) {
            if (!isExercise(element))
                continue;
            QVariantMap exercise = element.toMap();
            if (!belongsToDay(exercise, oldName))
                continue;
            // Only `day` is rewritten. The map is a copy, so it has to be assigned back to the
            // element to take effect.
            exercise.insert(kDay, newName);
            element = exercise;
        }
    }
    QVariantMap renamed = entry;
    renamed.insert(kDay, newName);
    putDay(plan, renamed);
}

void deleteDay(QVariantList &plan, const QVariantMap &entry)
{
    const QString key = textOf(entry.value(kDayKey));
    const QString name = textOf(entry.value(kDay));
    QVariantList kept;
    kept.reserve(plan.size());
    // Every map with this day key is dropped, not just the first. The result is built in `kept`,
    // so the name check below no longer sees the deleted day.
    for (const QVariant &element : std::as_const(plan)) {
        if (element.typeId() == QMetaType::QVariantMap && sameText(element.toMap().value(kDayKey), key))
            continue;
        kept.append(element);
    }
    // Another training day of the same name lists the same exercises: they stay for it.
    bool nameStillShown = false;
    for (int i = 0; i < dayKeys().size() && !nameStillShown; ++i) {
        // Days without an entry are skipped: their default name is not enough to keep the
        // exercises.
        if (dayKeys().at(i) == key || !dayEntryIndex(kept, dayKeys().at(i)))
            continue;
        const QVariantMap other = dayEntry(kept, i);
        nameStillShown = textOf(other.value(kDay)) == name;
    }
    if (!nameStillShown)
        removeDayExercises(kept, name);
    plan = kept;
}

bool belongsToDay(const QVariantMap &exercise, const QString &dayName)
{
    // `dayName` is compared with both fields, exactly and with case, unlike the looser comparison
    // in `sameDayName`.
    return sameText(exercise.value(kDay), dayName) || sameText(exercise.value(kDayKey), dayName);
}

QList<WorkoutPlanItem> dayExercises(const QVariantList &plan, const QString &dayName)
{
    QList<WorkoutPlanItem> items;
    for (const QVariant &element : plan) {
        if (!isExercise(element))
            continue;
        const QVariantMap map = element.toMap();
        if (belongsToDay(map, dayName))
            items.append(WorkoutPlanItem::fromMap(map));
    }
    return items;
}

void appendExercise(QVariantList &plan, const WorkoutPlanItem &item)
{
    plan.append(item.toMap());
}

bool replaceExercise(QVariantList &plan, const QString &dayName, const QList<WorkoutPlanItem> &listed,
    int position, const WorkoutPlanItem &item)
{
    const int at = listedExerciseIndex(plan, dayName, listed, position);
    // False means that the exercise could not be found again, and the plan is left untouched.
    if (at < 0)
        return false;
    plan[at] = item.toMap();
    return true;
}

bool removeExercise(
    QVariantList &plan, const QString &dayName, const QList<WorkoutPlanItem> &listed, int position)
{
    const int at = listedExerciseIndex(plan, dayName, listed, position);
    if (at < 0)
        return false;
    plan.removeAt(at);
    return true;
}

void removeDayExercises(QVariantList &plan, const QString &dayName)
{
    QVariantList kept;
    kept.reserve(plan.size());
    for (const QVariant &element : std::as_const(plan)) {
        if (isExercise(element) && belongsToDay(element.toMap(), dayName))
            continue;
        kept.append(element);
    }
    plan = kept;
}

QString dayRemovedText()
{
    return QStringLiteral("This day was removed from the plan meanwhile");
}

QString dayNameTakenText(const QString &name)
{
    return QStringLiteral("Another day of this plan is already named \"%1\"").arg(name.trimmed());
}

QString dayKeyNamed(const QVariantList &plan, const QString &name)
{
    for (int i = 0; i < dayKeys().size(); ++i) {
        // Only days with an entry are considered and the name must match exactly, so this can come
        // back empty for a name that `otherDayNamed` reports as taken.
        if (dayEntryIndex(plan, dayKeys().at(i)) && shownDayName(plan, i) == name)
            return dayKeys().at(i);
    }
    return {};
}

QString currentDayName(const QVariantList &plan, const ShownDay &day)
{
    // Without a key there is nothing to look up, so the name is used as given and no removal is
    // noticed. With a key, the name comes from the plan and follows a rename made after the day
    // was shown.
    if (day.key.isEmpty())
        return day.name;
    const int index = int(dayKeys().indexOf(day.key));
    if (index < 0 || !dayEntryIndex(plan, day.key))
        throw AppError(dayRemovedText());
    return shownDayName(plan, index);
}

namespace {

// The exercises as the editor listed them, tied to the day's present name: a rename moved
// every one of them to it (renameDay), so that is how the plan holds them now.
QList<WorkoutPlanItem> listedUnder(
    const QList<WorkoutPlanItem> &listed, const ShownDay &day, const QString &name)
{
    if (name == day.name)
        return listed;
    QList<WorkoutPlanItem> moved;
    moved.reserve(listed.size());
    for (const WorkoutPlanItem &item : listed)
        moved.append(item.copyWith(name));
    return moved;
}

} // namespace

void addDayExercise(QVariantList &plan, const ShownDay &day, const WorkoutPlanItem &item)
{
    appendExercise(plan, item.copyWith(currentDayName(plan, day)));
}

bool replaceDayExercise(QVariantList &plan, const ShownDay &day, const QList<WorkoutPlanItem> &listed,
    int position, const WorkoutPlanItem &item)
{
    // Resolved once, so that the search, the listed exercises and the new item all use the same
    // day name. It throws if the day is gone.
    const QString name = currentDayName(plan, day);
    return replaceExercise(plan, name, listedUnder(listed, day, name), position, item.copyWith(name));
}

bool removeDayExercise(
    QVariantList &plan, const ShownDay &day, const QList<WorkoutPlanItem> &listed, int position)
{
    const QString name = currentDayName(plan, day);
    return removeExercise(plan, name, listedUnder(listed, day, name), position);
}

void clearDayExercises(QVariantList &plan, const ShownDay &day)
{
    removeDayExercises(plan, currentDayName(plan, day));
}

void setDayFields(QVariantList &plan, const QString &dayKey, const QVariantMap &fields, bool held)
{
    const int index = int(dayKeys().indexOf(dayKey));
    if (index < 0)
        return;
    // `held` says that the caller expects the day to be in the plan. When it is false, a missing
    // day starts from the default entry and is appended by `putDay`.
    if (held && !dayEntryIndex(plan, dayKey))
        throw AppError(dayRemovedText());
    QVariantMap entry = dayEntry(plan, index);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        entry.insert(it.key(), it.value());
    // A day made a training day lists the exercises under its name: a name another day has
    // would list that day's exercises as its own.
    const QVariant rest = entry.value(QStringLiteral("isRest"));
    // The name is checked only when the fields set `isRest`, and anything other than a boolean
    // true counts as a training day. The check comes before `putDay`, so a refused change leaves
    // the plan as it was.
    if (fields.contains(QStringLiteral("isRest")) && !(rest.typeId() == QMetaType::Bool && rest.toBool())) {
        const QVariant stored = entry.value(kDay);
        const QString name = workout_values::isNull(stored) ? defaultDayName(index) : textOf(stored);
        if (otherDayNamed(plan, name, dayKey))
            throw AppError(dayNameTakenText(name));
    }
    putDay(plan, entry);
}

void renameDayWithKey(QVariantList &plan, const QString &dayKey, const QString &newName)
{
    const int index = int(dayKeys().indexOf(dayKey));
    if (index < 0 || !dayEntryIndex(plan, dayKey))
        throw AppError(dayRemovedText());
    // The day's own key is left out of the comparison, so changing only the case of its name is
    // allowed.
    if (const std::optional<int> other = otherDayNamed(plan, newName, dayKey))
        throw AppError(dayNameTakenText(shownDayName(plan, *other)));
    renameDay(plan, dayEntry(plan, index), newName);
}

void deleteDayWithKey(QVariantList &plan, const QString &dayKey, bool held)
{
    const int index = int(dayKeys().indexOf(dayKey));
    // Deleting a day that is already gone ends quietly, where renaming one throws. With `held`
    // false a missing day still goes on with its default entry: for `day4`, exercises under "Day
    // 4" are removed unless another day in the plan has that name.
    if (index < 0 || (held && !dayEntryIndex(plan, dayKey)))
        return;
    deleteDay(plan, dayEntry(plan, index));
}

} // namespace workout_plan
