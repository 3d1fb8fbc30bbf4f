#pragma once

// What a screen tells the user about a write whose answer never came: that the desk is
// checking whether it was stored, and then what it found. The screen stays usable meanwhile.
#include "data/write_outcome.h"
#include "ui/overlay/OverlayManager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class AppStore;
class QWidget;

namespace writeoutcome {

// Shows "The server did not answer in time. Checking whether <what> was <stored>…" over the
// window of `screen` until the store found out (after the backend answers again); true when
// the write was stored. The screen says the rest (its success, or notStored()). The notice
// is taken down when the answer comes, and when the screen closes first.
QCoro::Task<bool> settle(QWidget *screen, AppStore &store, WriteOutcomeUnknown unknown, QString what,
    QString stored = QStringLiteral("stored"));

// "<What> was not <stored>. <Again>" as a calm snack bar over the window of `screen`, e.g.
// "The payment was not stored. Check it and confirm again to record it."
void notStored(QWidget *screen, const QString &what, const QString &again,
    const QString &stored = QStringLiteral("stored"));

// The question a logout asks instead of its own while writes have no answer yet (what each
// is, as AppStore::unansweredWrites gives them): confirmed, the user leaves knowing that whether
// they were stored is not known; "Wait" keeps him signed in while the desk waits for the answer.
ui::ConfirmDialog logoutWithUnansweredWrites(const QStringList &writes);

inline const QString kCheckingSnackBar = QStringLiteral("writeCheckingSnackBar");
inline const QString kNotStoredSnackBar = QStringLiteral("writeNotStoredSnackBar");

} // namespace writeoutcome
