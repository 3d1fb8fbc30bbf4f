#pragma once

// Writes whose answer never came, and the keys that let a write be stored once.
//
// A write that went out and got no answer (the backend did not answer in time, or the
// connection broke on the way back) may have been stored or not: it has failed no more than
// it has worked. The store reports it as WriteOutcomeUnknown, and AppStore::settleWrite finds
// out what became of it once the backend answers again. Every money write carries a write
// key, made when the user confirms it; the database stores each key once per table of a gym,
// so the same write sent again (by the desk that repeats it after finding it not stored, by a
// retry, by anyone) is stored once.
#include "json/Row.h"
#include "system/AppError.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace Supabase {
class BackendError;
}

class WriteOutcomeUnknown : public AppError
{
public:
    // Whether the write is stored (the backend is asked; failures reach the caller), and what
    // the write would have done after it was stored (the activity-log row, the figures).
    using Check = std::function<QCoro::Task<bool>()>;
    using Then = std::function<QCoro::Task<>()>;
    // Made while a failure is being handled (in a catch block), it takes that failure's
    // cause: a connection the server closed is told as such, not as a wait that ran out.
    WriteOutcomeUnknown(Check isStored, Then afterStored = {}, QString description = {});

    const Check &isStored() const { return m_isStored; }
    const Then &afterStored() const { return m_afterStored; }
    // What the write is, in the user's words ("the payment of ₹100"); may be empty.
    const QString &description() const { return m_description; }
    // Why no answer came, as a sentence ("The server closed the connection"); empty when the
    // wait for it ran out.
    const QString &cause() const { return m_cause; }
    // The same write as `earlier` with another look-up: it keeps the earlier one's cause.
    WriteOutcomeUnknown(const WriteOutcomeUnknown &earlier, Check isStored, Then afterStored)
        : WriteOutcomeUnknown(
            std::move(isStored), std::move(afterStored), earlier.m_description, earlier.m_cause)
    { }
    // Made after the failure was handled: its cause (WriteKeys::unansweredCause) given.
    WriteOutcomeUnknown(Check isStored, Then afterStored, QString description, QString cause);

private:
    Check m_isStored;
    Then m_afterStored;
    QString m_description;
    QString m_cause;
};

namespace WriteKeys {

// The column that carries a write's key with the row it writes.
inline const QString kColumn = QStringLiteral("writeKey");

// A fresh key for one write.
QString make();

// The backend refused the write because a write with its key is stored already.
bool isRepeated(const std::exception &e);

// The backend refused the write because its key was given up: a look-up found it not stored
// before it arrived. It is not stored, and will not be with this key.
bool isGivenUp(const std::exception &e);

// A write that went out and got no answer: whether it was stored is not known.
bool outcomeUnknown(const std::exception &e);

// The sentence for a write whose answer is being looked for: "The server did not answer in
// time. Checking whether the payment was stored…" (`what`: "the payment"); with a `cause`
// (WriteOutcomeUnknown::cause), that cause first: "The server closed the connection. Checking
// whether …".
QString checkingText(
    const QString &what, const QString &stored = QStringLiteral("stored"), const QString &cause = {});

// Why a write got no answer (WriteOutcomeUnknown::cause) when `e` says so; empty for a wait
// that ran out or a failure of another kind.
QString unansweredCause(const std::exception &e);

} // namespace WriteKeys
