#pragma once

#include "data/models/WorkoutPlanItem.h"
#include "data/models/WorkoutV2.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

namespace ui {
class TextField;
}

// Asks for the sets, repetitions and rest of one exercise. Save gives a new entry with the
// exercise id and the three numbers (no weight, no day) once sets and repetitions are whole
// numbers of 1 or more and the rest is empty (none) or whole seconds; otherwise the reason
// shows under the field and the dialog stays. Cancel or a tap outside gives nothing. Started empty it offers
// 3 × 10 with 60 s rest; started from an entry, the entry's numbers (60 s when it has no rest).
class SetsRepsDialog : public QWidget
{
    Q_OBJECT
public:
    SetsRepsDialog(
        const WorkoutV2 &workout, const std::optional<WorkoutPlanItem> &initial, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<WorkoutPlanItem>> ask(
        QWidget *context, WorkoutV2 workout, std::optional<WorkoutPlanItem> initial = std::nullopt);

    // The entry the fields make now (what is not a whole number reads as 0, or no rest).
    WorkoutPlanItem item() const;
    // A whole number with an optional sign, white space around it ignored; none otherwise.
    static std::optional<qint64> readWhole(const QString &text);

private:
    WorkoutV2 m_workout;
    ui::TextField *m_sets = nullptr;
    ui::TextField *m_reps = nullptr;
    ui::TextField *m_rest = nullptr;
};

namespace sets_reps_dialog {
// Only the first character of the whole text in upper case.
QString capitalize(const QString &text);
// The most an exercise of a plan takes: far beyond any gym's, short of a count that only a
// slip of the keyboard makes (and that a member would be shown).
inline constexpr qint64 kMostSets = 100;
inline constexpr qint64 kMostReps = 1000;
inline constexpr qint64 kMostRestSeconds = 3600;
// Why the text is no count of sets or repetitions (`what` names the field) from 1 to `most`;
// empty when it is.
QString countError(const QString &text, const QString &what, qint64 most);
// Why the text is no rest in seconds from 0 to kMostRestSeconds; empty when it is one or is
// empty (no rest).
QString restError(const QString &text);
} // namespace sets_reps_dialog
