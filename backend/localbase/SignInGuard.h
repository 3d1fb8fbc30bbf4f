// Counts failed password sign-ins per account and per client address within a sliding
// window, and refuses further sign-ins of an account or address that reached its limit until
// its oldest failure of the window has aged out. Refused sign-ins check no password, so they
// tell a guesser nothing and cost the server no hashing.
#pragma once

#include "AuthSettings.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <deque>
#include <optional>

class SignInGuard
{
public:
    struct Refusal
    {
        qint64 retryAfterMs = 0;
        bool byAddress = false; // the client's address reached its limit (else the account)
    };

    explicit SignInGuard(const AuthSettings &settings);

    // Whether a sign-in of `account` from `address` may check its password now.
    std::optional<Refusal> check(const QString &account, const QString &address);
    // A wrong password (or an unknown account): counts for both.
    void failed(const QString &account, const QString &address);
    // The right password: the account's earlier failures are forgiven; the address's stay.
    void succeeded(const QString &account);

private:
    using Stamps = std::deque<qint64>;
    static qint64 nowMs();
    // Milliseconds until `stamps` holds fewer than `limit` failures of the window, 0 if it does.
    qint64 waitFor(Stamps &stamps, int limit, qint64 now) const;
    void sweep(qint64 now);

    const AuthSettings &m_settings;
    QMutex m_lock;
    QHash<QString, Stamps> m_accounts;
    QHash<QString, Stamps> m_addresses;
    qint64 m_lastSweep = 0;
};
