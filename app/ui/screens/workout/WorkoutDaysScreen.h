#pragma once

#include <QCoro/QCoroTask>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class AppStore;
struct RowChanges;
namespace pageparts {
class ScrollPage;
}

// The staff's editor of one member's weekly workout plan: seven day tiles ("day1" ..
// "day7") with name, muscle group and rest flag; a training day opens its exercises.
// Every change shows at once and is written whole to the member's plan, after the edits
// still being written; a refused or failed write is shown and the tiles show the stored
// plan again.
class WorkoutDaysScreen : public QWidget
{
    Q_OBJECT
public:
    explicit WorkoutDaysScreen(const QString &memberId, QWidget *parent = nullptr);

    QString memberId() const { return m_memberId; }

    // Puts the day entry into the plan (in place of the day's entry, else at the end) and
    // saves the plan.
    QCoro::Task<bool> _updatePlan(QVariantMap entry);
    QCoro::Task<> _toggleRestDay(QVariantMap entry);
    QCoro::Task<> _editDayName(QVariantMap entry);
    QCoro::Task<> _editMuscle(QVariantMap entry);
    QCoro::Task<> _deleteDay(QVariantMap entry);
    QCoro::Task<> _confirmDeleteAll();
    QCoro::Task<> _openDay(QString dayName);

    // The entry each tile shows, day1..day7 (the default for a day without one).
    QList<QVariantMap> shownDays() const;

private:
    void _rebuild();
    QWidget *_dayTile(int index, const QVariantMap &entry);
    // Changes the plan with `change` and stores it; false (and the failure shown) when the
    // store refused or the write failed (false too, and nothing done, when the screen was left
    // before the answer).
    QCoro::Task<bool> _save(std::function<void(QVariantList &)> change);
    // Sets these fields of the day (by its key) on the plan as stored and saves it. `held`:
    // the plan held the day when the edit was made.
    QCoro::Task<bool> _setDayFields(QString dayKey, QVariantMap fields, bool held);
    // Whether the plan as shown holds an entry of the day (else its tile shows the default).
    bool _held(const QString &dayKey) const;
    QVariantList _plan() const;
    // A one-field dialog; its text trimmed on Save, nothing on Cancel. `check` gives why a
    // text cannot be saved (shown under the field, the dialog staying open), or nothing.
    QCoro::Task<QVariant> _textDialog(QString objectName, QString title, QString hint, QString text,
        std::function<QString(const QString &)> check = {});
    void _onMembersChanged(const RowChanges &rows);
    // Whether the store holds the member (the member session holds its own).
    bool _memberHeld() const;

    AppStore &_store;
    QString m_memberId;
    pageparts::ScrollPage *m_page = nullptr;
};
