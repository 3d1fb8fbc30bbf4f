#pragma once

#include "data/models/WorkoutPlan.h"
#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariantList>
#include <QWidget>

#include <functional>

class AppStore;
class QHBoxLayout;
class WorkoutLibrary;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class Card;
class FloatingActionButton;
} // namespace ui

// The exercises of one day of a member's weekly plan, on the staff side: the day is opened
// by its display name and followed by its key (a rename at another desk renames the page),
// and its exercises are the plan's exercise entries listed under its name. Adds through the exercise picker,
// edits sets and repetitions, deletes one entry or all of the day's; each change acts on the entry shown, as
// it stands in the stored plan, and writes the whole plan. The list follows the store, another desk's changes
// included.
class WorkoutDayDetailScreen : public QWidget
{
    Q_OBJECT
public:
    WorkoutDayDetailScreen(const QString &memberId, const QString &dayName, QWidget *parent = nullptr);

    QCoro::Task<> _loadWorkouts();
    QCoro::Task<> _addWorkout();
    QCoro::Task<> _deleteAll();
    QCoro::Task<> _editWorkout(int index, WorkoutV2 workout);
    QCoro::Task<> _deleteWorkout(int index);
    // Stores an entry made elsewhere (the picker's), as _addWorkout does with the picker's.
    QCoro::Task<bool> _addItem(WorkoutPlanItem item);
    QCoro::Task<bool> _replaceItem(int index, WorkoutPlanItem item);

    const QList<WorkoutPlanItem> &items() const { return m_items; }
    bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuild();
    QWidget *_tile(int index, const WorkoutPlanItem &item);
    // Changes the stored plan with `change`; false, the failure shown and the day listed
    // again as the store holds it when the change could not be made or stored (false too, and
    // nothing done, when the screen was left before the answer).
    QCoro::Task<bool> _save(std::function<bool(QVariantList &)> change);
    void _readItems();
    // An entry added or edited on this visit without a rest shows none, though the plan
    // stores its rest as null, which reads back as 0 seconds: such entries are kept here, and
    // a listed entry that is one of them is shown as it was made.
    void _madeHere(const WorkoutPlanItem &item);
    WorkoutPlanItem _asMadeHere(const WorkoutPlanItem &listed) const;
    QList<WorkoutPlanItem> m_madeHere;
    // Replaces the entry at `index` of the day as `listed` showed it (under day.name).
    QCoro::Task<bool> _replaceListed(
        workout_plan::ShownDay day, QList<WorkoutPlanItem> listed, int index, WorkoutPlanItem edited);
    // The day as this page shows it now: its key and its name.
    workout_plan::ShownDay _shownDay() const;
    // Lists the day again as the store holds it, when that differs from what is listed.
    void _followStore();

    AppStore &_store;
    WorkoutLibrary &_library;
    QString m_memberId;
    // The day's key in the plan (empty: the day has no entry, and is followed by its name).
    QString m_dayKey;
    QString m_dayName;
    // The plan no longer holds the day (removed at another desk).
    bool m_dayGone = false;
    QList<WorkoutPlanItem> m_items;
    bool m_loaded = false;
    pageparts::ScrollPage *m_page = nullptr;
    ui::FloatingActionButton *m_add = nullptr;
};

namespace workout_day_detail_screen {
// The line under an exercise: sets and repetitions, and the rest when the entry has one.
QString setsLine(const WorkoutPlanItem &item);

// The card of a plan entry: the exercise's picture (`side` pixels square), `title`, its body
// parts and equipment, and the sets line, in `row`, where a menu may follow. An entry whose
// exercise the library does not hold takes a place of no size that offers nothing: then
// `card` is null.
struct EntryCard
{
    QWidget *widget = nullptr;
    ui::Card *card = nullptr;
    QHBoxLayout *row = nullptr;
    std::optional<WorkoutV2> workout;
};
EntryCard entryCard(const WorkoutLibrary &library, const QString &objectName, int index,
    const WorkoutPlanItem &item, int side, const std::function<QString(const QString &)> &title);
} // namespace workout_day_detail_screen
