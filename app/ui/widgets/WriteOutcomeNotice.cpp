#include "ui/widgets/WriteOutcomeNotice.h"

#include "data/store.h"
#include "ui/nav/UnsavedEdits.h"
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
    const QString checking = WriteKeys::checkingText(what, stored, unknown.cause());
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

QCoro::Task<> settleUnseen(AppStore &store, WriteOutcomeUnknown unknown)
{
    try {
        (void)co_await store.settleWrite(std::move(unknown));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Whether the write was stored could not be found out: ")
                + QString::fromUtf8(e.what());
    }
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

QCoro::Task<Outcome> attempt(
    QWidget *screen, AppStore &store, std::function<QCoro::Task<>()> write, Texts texts)
{
    QPointer<QWidget> self(screen);
    // Until its answer (or the look-up) is in, leaving the screen says so rather than calling
    // the write unsaved.
    const ui::UnansweredWriteMark unanswered(screen, texts.what);
    Outcome outcome;
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        co_await write();
        outcome.stored = true;
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
        if (outcome.error.isEmpty())
            outcome.error = QStringLiteral("unknown error");
    }
    if (!unknown)
        co_return outcome;
    outcome.lookedUp = true;
    if (!self) {
        // Nobody to tell, but the store still finds out (and puts back an edit not stored).
        try {
            outcome.stored = co_await store.settleWrite(*unknown);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Whether the write was stored could not be found out: ")
                    + QString::fromUtf8(e.what());
        }
        co_return outcome;
    }
    // Not failed, not stored: the screen finds out which before it says either.
    outcome.stored = co_await settle(screen, store, *unknown, texts.what, texts.stored);
    if (self && !outcome.stored)
        notStored(screen, texts.what, texts.again, texts.stored);
    co_return outcome;
}

QString ScreenKey::take()
{
    if (m_key.isEmpty())
        m_key = WriteKeys::make();
    return m_key;
}

void ScreenKey::settle(const Outcome &outcome)
{
    if (!outcome.failed())
        m_key.clear();
}

} // namespace writeoutcome
