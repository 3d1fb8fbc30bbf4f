#include "ui/widgets/AccountLoss.h"

#include "data/store.h"
#include "ui/nav/Navigator.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/widgets/LogoutLoadingScreen.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace account_loss {

namespace {

// One answer per loss, whichever shell heard of it: the dialog that tells it, while it is
// there. Held by the dialog's own lifetime rather than by a flag the answer resets: a window
// closed with the dialog open ends the dialog without an answer, and a flag left set then kept
// every later loss from being told.
QPointer<QWidget> s_telling;

QCoro::Task<> answer(QPointer<QWidget> shell, QString message)
{
    if (s_telling || !shell)
        co_return;
    ui::OverlayManager *overlays = ui::OverlayManager::of(shell);
    if (!overlays)
        co_return;
    // Nothing of the gym can be done any more: every sheet and dialog open over it closes now,
    // without asking about what was typed in it (it could not be saved), and nothing waits to
    // be answered under the sign-in page.
    overlays->closeAllModals();
    overlays->clearSnackBars();
    ui::MessageDialog dialog;
    dialog.title = QStringLiteral("Access ended");
    dialog.text = message + QStringLiteral("\n\nYou will be taken to the sign-in.");
    dialog.buttons
        = { { QStringLiteral("OK"), true, ui::ButtonRole::Primary, QStringLiteral("accountLostOk") } };
    dialog.barrierDismissible = false;
    dialog.objectName = QStringLiteral("accountLostDialog");
    QCoro::Task<QVariant> answered = overlays->showMessage(dialog);
    s_telling = overlays->host()->findChild<QWidget *>(dialog.objectName);
    co_await answered;
    if (!shell)
        co_return;
    // Nothing of the gym is left to work on: the logout clears the stores, his own plans on
    // this computer included, and ends on the sign-in page with nothing behind it.
    if (ui::Navigator *root = ui::Navigator::rootOf(shell))
        (void)root->push(new LogoutLoadingScreen(root->pageHost()));
}

} // namespace

void follow(QWidget *shell)
{
    AppStore &store = AppStore::instance();
    QPointer<QWidget> guard(shell);
    QObject::connect(&store, &AppStore::accountLost, shell,
        [guard](const QString &message) { (void)answer(guard, message); });
    if (store.accountLostHere()) {
        // Found before this shell opened (the member session read at sign-in): answered once
        // the shell is on its navigator.
        const QString message = store.standingText(store.standing);
        QTimer::singleShot(0, shell, [guard, message] { (void)answer(guard, message); });
    }
}

} // namespace account_loss
