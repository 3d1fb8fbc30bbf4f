#pragma once

#include <QCoro/QCoroTask>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class AppStore;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class SegmentedSwitcher;
}

// The member's Workout tab: his plan week as the gym's trainers set it ("Assign by
// Trainer", read-only, from his own row) and a week of his own ("Assign by You"), whose
// days he names and marks here and which is kept on this computer only. Each day opens its
// exercises.
class MemberWDayScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MemberWDayScreen(const QString &memberId, QWidget *parent = nullptr);

    QString memberId() const { return m_memberId; }
    bool isLoading() const { return loading; }
    int currentTab() const { return tab; }
    void setTab(int index);
    // The day's own map: the stored one, else the default own day.
    QVariantMap _getCustomDay(const QString &dayKey) const;
    QCoro::Task<> _showEditDayDialog(QString dayKey, QVariantMap day);
    void _saveCustomDay(const QString &dayKey, const QVariantMap &day);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<> _load();
    void _rebuild();
    QWidget *_buildDayTile(const QVariantMap &day, bool custom, const QString &dayKey);
    QCoro::Task<> _openDay(QString dayKey, bool custom);
    QVariantList _trainerPlan() const;
    // Why an own day cannot be named so (another day of the week has the name); empty when
    // it can.
    QString _dayNameRefusal(const QString &dayKey, const QString &name) const;

    AppStore &store;
    QString m_memberId;
    bool loading = true;
    int tab = 0;
    QString m_boxError;
    pageparts::ScrollPage *m_page = nullptr;
    ui::SegmentedSwitcher *m_toggle = nullptr;
    // The trainer's plan the week's tiles show.
    QVariantList m_shownPlan;
};

namespace member_w_day_screen {
// An own day that was never edited: "Day n", no muscle group, not a rest day.
QVariantMap defaultOwnDay(int index);
// What the edit-day dialog stores: the name and muscle group trimmed, "Day" for an empty
// name.
QVariantMap ownDayFromDialog(const QString &dayKey, const QString &name, const QString &muscle, bool rest);
// The member's trainer plan, waiting up to 20 × 50 ms for it to arrive; an unreadable plan
// counts as empty.
QCoro::Task<QVariantList> waitForMemberPlan(AppStore &store, QString memberId);
} // namespace member_w_day_screen
