#pragma once

#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

// One exercise: its picture, body parts, equipment and instructions. Opened from the
// picker it offers "Add to Plan", which asks for sets and repetitions and gives the entry
// back; opened from a plan it only closes.
class WorkoutPreviewSheet : public QWidget
{
    Q_OBJECT
public:
    WorkoutPreviewSheet(const WorkoutV2 &workout, bool showAdd, QWidget *parent = nullptr);

    // Opens the preview as a bottom sheet over `context`'s window; the entry made by "Add
    // to Plan", else nothing.
    static QCoro::Task<std::optional<WorkoutPlanItem>> open(
        QWidget *context, WorkoutV2 workout, bool showAdd);

private:
    QCoro::Task<> _addToPlan();

    WorkoutV2 workout;
    bool showAdd;
};
