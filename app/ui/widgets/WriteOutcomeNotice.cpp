#include "ui/widgets/WriteOutcomeNotice.h"

#include "data/store.h"
#include "ui/nav/Navigator.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"

#include <QPointer>
#include <QWidget>

#include <memory>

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

namespace {

// Whether a page can still be told what became of its write: it is not destroyed, and it
// was not left meanwhile. A page taken off its navigator, or a sheet whose modal closes,
// lives on until the event loop deletes it (or its fade ends), but it was left: what it would
// do with an answer (pop a navigator, close a modal, say stored) belongs to no page shown.
class PageWatch
{
public:
    explicit PageWatch(QWidget *page) : m_page(page), m_left(std::make_shared<bool>(false))
    {
        if (!page)
            return;
        const std::shared_ptr<bool> left = m_left;
        if (ui::ModalLayer *layer = ui::ModalLayer::of(page))
            QObject::connect(layer, &ui::ModalLayer::closing, page, [left] { *left = true; });
        if (ui::Navigator *nav = ui::Navigator::of(page)) {
            QObject::connect(nav, &ui::Navigator::pagePopped, page, [left, page](QWidget *popped) {
                if (popped && (popped == page || popped->isAncestorOf(page)))
                    *left = true;
            });
        }
    }
    bool there() const { return m_page && !*m_left; }

private:
    QPointer<QWidget> m_page;
    std::shared_ptr<bool> m_left;
};

} // namespace

QCoro::Task<std::optional<Outcome>> send(
    QWidget *page, AppStore &store, std::function<QCoro::Task<>()> write, Texts texts, QWidget *dialog)
{
    const PageWatch watch(page);
    // Until its answer (or the look-up) is in, leaving the page says so rather than calling
    // the write unsaved.
    const ui::UnansweredWriteMark unanswered(page, texts.what);
    const ui::UnansweredWriteMark unansweredDialog(dialog, texts.what);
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
        outcome.exception = std::current_exception();
    }
    if (!unknown) {
        if (!watch.there())
            co_return std::nullopt;
        co_return outcome;
    }
    outcome.lookedUp = true;
    if (!watch.there()) {
        // Nobody to tell, but the store still finds out (and puts back an edit not stored).
        co_await settleUnseen(store, std::move(*unknown));
        co_return std::nullopt;
    }
    // Not failed, not stored: the page finds out which before it says either.
    // Built before the await: GCC 12 destroys a temporary made by "?:" inside a co_await
    // expression twice.
    const QString checking = texts.checking.isEmpty() ? texts.what : texts.checking;
    outcome.stored = co_await settle(page, store, std::move(*unknown), checking, texts.stored);
    if (!watch.there())
        co_return std::nullopt;
    if (!outcome.stored)
        notStored(page, texts.what, texts.again, texts.stored);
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
