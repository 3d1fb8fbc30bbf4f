#pragma once

#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QVariantList>
#include <QWidget>

class AppStore;
class WorkoutLibrary;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class FloatingActionButton;
}

// The exercises of one day of the member's week. For the trainer's plan it lists the
// day's entries of the member's plan to look at; for the member's own plan it lists the
// day's exercises kept on this computer and lets him add, edit and delete them.
class MemberWDetailScreen : public QWidget
{
    Q_OBJECT
public:
    // dayName is the day's key ("day1".."day7").
    MemberWDetailScreen(
        const QString &memberId, const QString &dayName, bool custom, QWidget *parent = nullptr);

    bool isLoading() const { return loading; }
    const QList<WorkoutPlanItem> &shownItems() const { return items; }
    QString dayTitle() const { return _dayTitle; }

    QCoro::Task<> _addWorkout();
    QCoro::Task<> _editWorkout(int index, WorkoutV2 workout);
    QCoro::Task<> _deleteAll();
    void _deleteWorkout(int index);
    // Adds an entry chosen elsewhere (the picker's) as _addWorkout does.
    void _addItem(const WorkoutPlanItem &picked);
    void _replaceItem(int index, const WorkoutPlanItem &edited);

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _load();
    void _rebuild();
    QWidget *_card(int index, const WorkoutPlanItem &item);
    void _saveDay();
    // Lists the trainer's day again when the member's stored plan changed it.
    void _followPlan();

    AppStore &store;
    WorkoutLibrary &library;
    QString m_memberId;
    QString m_dayKey;
    bool m_custom;
    QList<WorkoutPlanItem> items;
    bool loading = true;
    QString _dayTitle;
    QString m_error;
    pageparts::ScrollPage *m_page = nullptr;
    ui::FloatingActionButton *m_add = nullptr;
};

namespace member_w_detail_screen {
// "Day " and the key with every "day" taken out ("day3" gives "Day 3").
QString titleForKey(const QString &dayKey);
// The title of a day of the trainer's plan: its entry's "day", else titleForKey.
QString trainerDayTitle(const QVariantList &plan, const QString &dayKey);
// The day's exercises of the trainer's plan, in plan order: the exercise entries whose
// "dayKey" is the day's key or whose "day" is the day's title.
QList<WorkoutPlanItem> trainerDayExercises(
    const QVariantList &plan, const QString &dayKey, const QString &title);
// The text with its first character in upper case.
QString capitalizeFirst(const QString &text);
} // namespace member_w_detail_screen
