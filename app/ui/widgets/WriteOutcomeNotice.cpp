#include "ui/widgets/WriteOutcomeNotice.h"

#include "data/store.h"
#include "ui/overlay/OverlayManager.h"

#include <QPointer>
#include <QWidget>

namespace writeoutcome {

namespace {

// Long enough for any wait: the notice goes when the answer comes, not on a timer.
constexpr int kCheckingMs = 30 * 60 * 1000;

QString capitalised(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

} // namespace

QCoro::Task<bool> settle(
    QWidget *screen, AppStore &store, WriteOutcomeUnknown unknown, QString what, QString stored)
{
    QPointer<ui::OverlayManager> overlays(ui::OverlayManager::of(screen));
    const QString checking = WriteKeys::checkingText(what, stored);
    if (overlays) {
        ui::SnackBar bar;
        bar.text = checking;
        bar.kind = ui::SnackKind::Warning;
        bar.durationMs = kCheckingMs;
        bar.objectName = kCheckingSnackBar;
        overlays->showSnackBar(bar);
    }
    const auto takeDown = [overlays, checking] {
        if (overlays && overlays->currentSnackBarText() == checking)
            overlays->hideCurrentSnackBar();
    };
    // A screen closed meanwhile takes its notice with it.
    const QMetaObject::Connection closed = overlays
        ? QObject::connect(screen, &QObject::destroyed, overlays.data(), takeDown)
        : QMetaObject::Connection();
    bool found = false;
    try {
        found = co_await store.settleWrite(std::move(unknown));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Whether the write was stored could not be found out: ")
                + QString::fromUtf8(e.what());
    }
    QObject::disconnect(closed);
    takeDown();
    co_return found;
}

void notStored(QWidget *screen, const QString &what, const QString &again, const QString &stored)
{
    ui::OverlayManager *overlays = ui::OverlayManager::of(screen);
    if (!overlays)
        return;
    ui::SnackBar bar;
    bar.text = capitalised(what) + QStringLiteral(" was not ") + stored + QStringLiteral(". ") + again;
    bar.kind = ui::SnackKind::Warning;
    bar.durationMs = 6000;
    bar.objectName = kNotStoredSnackBar;
    overlays->showSnackBar(bar);
}

ui::ConfirmDialog logoutWithUnansweredWrites(const QStringList &writes)
{
    QString list;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        if (i > 0)
            list += i + 1 == writes.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        list += writes.at(i);
    }
    ui::ConfirmDialog d;
    d.title = QStringLiteral("Not answered yet");
    d.text = QStringLiteral("The server has not answered ") + list
        + QStringLiteral(" yet, so whether it was stored is not known. Wait for the answer, or log out "
                         "without knowing.");
    d.confirmText = QStringLiteral("Log out anyway");
    d.cancelText = QStringLiteral("Wait");
    d.destructive = true;
    d.objectName = QStringLiteral("logoutUnansweredDialog");
    return d;
}

} // namespace writeoutcome
