#pragma once

// What a screen tells the user about a write whose answer never came: that the desk is
// checking whether it was stored, and then what it found. The screen stays usable meanwhile.
#include "data/write_outcome.h"
#include "ui/overlay/OverlayManager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

class AppStore;
class QWidget;

namespace writeoutcome {

// Shows "The server did not answer in time. Checking whether <what> was <stored>…" (or, for
// a connection that closed, "The server closed the connection. Checking …") over the
// window of `screen` until the store found out (after the backend answers again); true when
// the write was stored. The screen says the rest (its success, or notStored()). The notice
// is taken down when the answer comes, and when the screen closes first.
QCoro::Task<bool> settle(QWidget *screen, AppStore &store, WriteOutcomeUnknown unknown, QString what,
    QString stored = QStringLiteral("stored"));

// The look-up of a write whose screen was closed before its answer came (the user left it
// anyway): nobody is told, but the store still finds out, and puts back what was not stored.
QCoro::Task<> settleUnseen(AppStore &store, WriteOutcomeUnknown unknown);

// "<What> was not <stored>. <Again>" as a calm snack bar over the window of `screen`, e.g.
// "The payment was not stored. Check it and confirm again to record it."
void notStored(QWidget *screen, const QString &what, const QString &again,
    const QString &stored = QStringLiteral("stored"));

// The question a logout asks instead of its own while writes have no answer yet (what each
// is, as AppStore::unansweredWrites gives them): confirmed, the user leaves knowing that whether
// they were stored is not known; "Wait" keeps him signed in while the desk waits for the answer.
ui::ConfirmDialog logoutWithUnansweredWrites(const QStringList &writes);

// What a screen says of one kind of write: its name in the sentences ("the enquiry"), the word
// for stored ("saved", "deleted") and what the user may do after it was not stored ("Check it
// and save again."). `checking` names it in the notice while it is looked up, when that says
// less than `what` ("the payment" of "the payment of ₹200").
struct Texts
{
    QString what;
    QString stored = QStringLiteral("stored");
    QString again;
    QString checking;
};

// What became of a write a screen made.
struct Outcome
{
    bool stored = false; // answered as stored, or found stored after its answer was lost
    bool lookedUp = false; // its answer was lost and it was looked up
    QString error; // why it failed; empty when it was stored or found not stored
    // The failure as it was thrown, for a screen that tells a refusal from other failures (an
    // EditConflict carries what the backend holds now); null unless it failed.
    std::exception_ptr exception;
    bool failed() const { return !stored && !error.isEmpty(); }
    bool notStored() const { return !stored && error.isEmpty(); }
    // The failure when it was an E, else nothing.
    template<class E> std::optional<E> failureAs() const
    {
        if (!exception)
            return std::nullopt;
        try {
            std::rethrow_exception(exception);
        } catch (const E &e) {
            return e;
        } catch (...) { }
        return std::nullopt;
    }
};

// Sends a write a page makes and hands back what became of it, but only to a page that is
// still there: nullopt when the page was left meanwhile (closed, taken off its navigator or
// destroyed), and then nothing of the page may be touched any more, whatever the answer.
// While the write has no answer, leaving `page` (and `dialog`, the page's dialog the write was
// made from, when given) asks "Not answered yet" (ui::UnansweredWriteMark). When its answer
// never came, the page says it is checking (settle()) and waits for the look-up without
// blocking; found not stored, notStored() says so with `texts`. A page left before that still
// has the write looked up (settleUnseen()), so the store puts back what was not stored. Any
// other failure comes back in `error` and `exception`, nothing said.
// Keep the write in a local variable before awaiting this (GCC 12 mishandles temporaries made
// inside a co_await expression, a lambda's among them), and let it read nothing of the page
// after its own first await: what it needs is copied into it, or lives in the frame of the
// coroutine that awaits this.
QCoro::Task<std::optional<Outcome>> send(QWidget *page, AppStore &store, std::function<QCoro::Task<>()> write,
    Texts texts, QWidget *dialog = nullptr);

// The key of the write a screen is about to make: made when the user first confirms it, kept
// while the same write is confirmed again after it failed, and given up once the write was
// stored or found not stored (a key found not stored is void: a repeat needs a new one).
class ScreenKey
{
public:
    QString take();
    void settle(const Outcome &outcome);
    void drop() { m_key.clear(); }
    const QString &current() const { return m_key; }

private:
    QString m_key;
};

inline const QString kCheckingSnackBar = QStringLiteral("writeCheckingSnackBar");
inline const QString kNotStoredSnackBar = QStringLiteral("writeNotStoredSnackBar");

} // namespace writeoutcome
