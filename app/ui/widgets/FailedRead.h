#pragma once

#include <QString>

#include <functional>

class QWidget;
namespace ui {
class LoadFailure;
}

// What every list shows when reading its rows failed: the kit's failure box in place of the
// rows, with a retry. A list whose read failed never stays blank or claims it has nothing,
// and it reads again by itself once the backend answers again.
namespace failed_read {

// A failure box, hidden at first. Its "Retry", and the backend answering again (the
// client's reachableAgain) while the box is shown, run `retry`.
ui::LoadFailure *box(const QString &objectName, std::function<void()> retry, QWidget *parent = nullptr);

// Shows the box with "Could not load " + what + "." over the failure's own text; an empty
// reason hides it.
void show(ui::LoadFailure *box, const QString &what, const QString &reason);

// The same for a page that keeps what it showed when reading it again failed: "Could not
// refresh " + what + "." over the failure's own text; an empty reason hides it.
void showRefreshFailure(ui::LoadFailure *box, const QString &what, const QString &reason);

// Runs `again` each time the backend answers again after it had stopped answering, while
// `context` lives (for a screen whose failure is shown another way).
void whenBackendBack(QWidget *context, std::function<void()> again);

} // namespace failed_read
