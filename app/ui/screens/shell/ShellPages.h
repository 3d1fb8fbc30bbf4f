#pragma once

#include "ui/nav/Navigator.h"

#include <QString>
#include <QWidget>

#include <functional>

// The pages the home shells show in their tabs and over themselves. Pages of parts of the
// application that are not built yet stand in as pages naming themselves; each builder is
// the one place where the real screen takes over.
namespace shellpages {

// Owner and reception tabs.
QWidget *dashboard(QWidget *parent = nullptr);
QWidget *you(QWidget *parent = nullptr);
QWidget *log(QWidget *parent = nullptr);
QWidget *settings(QWidget *parent = nullptr);
// The add-member form (its flag false).
QWidget *memberForm(QWidget *parent = nullptr);
// A page of the owner shell's tab table by route name; null for a name not in the table.
QWidget *ownerTabRoute(const ui::RouteSettings &settings);
QStringList ownerTabRouteNames();
// The page for a name the owner shell's tabs do not know.
QWidget *unknownTabRoute(const QString &name);

// Member portal.
QWidget *memberDashboard(QWidget *parent = nullptr);
QWidget *memberWorkout(const QString &memberId, QWidget *parent = nullptr);
QWidget *memberWorkoutDetail(
    const QString &memberId, const QString &dayName, bool customPlan, QWidget *parent = nullptr);
QWidget *memberAttendance(const QString &memberId, QWidget *parent = nullptr);
QWidget *memberInvoices(QWidget *parent = nullptr);
QWidget *memberInvoice(const QVariant &invoice, QWidget *parent = nullptr);
QWidget *memberReceipt(const QVariant &invoice, QWidget *parent = nullptr);

// Trainer.
QWidget *trainerDashboard(QWidget *parent = nullptr);
QWidget *machineMembers(const QString &gymId, QWidget *parent = nullptr);

// Runs `step` in a later turn of the event loop, after the paint of what is built already
// has gone out; never once `context` is gone. A page with much to build fills its body over
// a few such turns instead of freezing the window for the whole of it. (A queued call would
// not do: it runs in the same pass of the loop as the events posted before it, the paint
// among them.)
void inNextTurn(QObject *context, std::function<void()> step);

// Runs `step` once in each of the next turns, as `inNextTurn` does, for as long as it returns
// true: work cut in pieces, a piece per turn.
void eachTurn(QObject *context, std::function<bool()> step);

} // namespace shellpages
