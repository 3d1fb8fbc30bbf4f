#pragma once

#include "system/AppError.h"

#include <QByteArray>
#include <QString>

namespace Supabase {

// A failed backend call. what() is the server's message (or our own text for a failure
// on the way), so screens can show it after their own prefix.
class BackendError : public AppError
{
public:
    enum class Kind {
        Http, // the server answered and refused (status, code, message, details)
        Network, // no answer: connection refused, host not found, timed out, cancelled
        Decode, // the server answered with a body we cannot read
        Request, // the request could not be built (a bad column name, an unusable value)
    };

    BackendError(Kind kind, int status, const QString &code, const QString &message,
        const QString &details = {}, const QString &hint = {});

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString code() const { return m_code; }
    QString details() const { return m_details; }
    QString hint() const { return m_hint; }

    bool isNetwork() const { return m_kind == Kind::Network; }
    // A write that went out and got no answer (it timed out, or the connection broke
    // after it was sent): the server may still have stored it. Never set for a read, nor
    // for a request that could not reach the server at all.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown(bool unknown) { m_outcomeUnknown = unknown; }
    // No answer because the wait for one ran out (as against a connection that was refused
    // or closed, which the message names).
    bool timedOut() const { return m_timedOut; }
    // Worth trying again later: no answer, or a gateway/server outage (5xx of the kinds the
    // hosted gateway uses for an unreachable service).
    bool isTransient() const;

    // Error bodies of the three services.
    // REST: {"code","message","details","hint"}.
    static BackendError fromRest(int status, const QByteArray &body);
    // Auth: {"code","message"} (versioned), {"code":<int>,"error_code","msg"} (legacy) or
    // {"error","error_description"} (OAuth style).
    static BackendError fromAuth(int status, const QByteArray &body, const QByteArray &errorCodeHeader = {});
    // Storage: {"statusCode":"404","code","error","message"}; the real class is statusCode.
    static BackendError fromStorage(int status, const QByteArray &body);

    static BackendError network(int qtNetworkError, const QString &qtText);
    static BackendError request(const QString &message);
    static BackendError decode(int status, const QString &message);

private:
    Kind m_kind;
    int m_status;
    QString m_code;
    QString m_details;
    QString m_hint;
    bool m_outcomeUnknown = false;
    bool m_timedOut = false;
};

} // namespace Supabase
