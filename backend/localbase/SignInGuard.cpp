#include "SignInGuard.h"

#include <QMutexLocker>

#include <algorithm>
#include <chrono>

SignInGuard::SignInGuard(const AuthSettings &settings) : m_settings(settings)
{ }

qint64 SignInGuard::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 SignInGuard::waitFor(Stamps &stamps, int limit, qint64 now) const
{
    const qint64 window = qint64(m_settings.signInWindowSeconds) * 1000;
    while (!stamps.empty() && stamps.front() <= now - window)
        stamps.pop_front();
    if (limit <= 0 || int(stamps.size()) < limit)
        return 0;
    // the failure whose ageing out leaves limit - 1 in the window
    return std::max<qint64>(1, stamps[stamps.size() - limit] + window - now);
}

std::optional<SignInGuard::Refusal> SignInGuard::check(const QString &account, const QString &address)
{
    QMutexLocker lock(&m_lock);
    const qint64 now = nowMs();
    sweep(now);
    qint64 byAddress = 0, byAccount = 0;
    if (auto it = m_addresses.find(address); it != m_addresses.end())
        byAddress = waitFor(*it, m_settings.failedSignInsPerAddress, now);
    if (auto it = m_accounts.find(account); it != m_accounts.end())
        byAccount = waitFor(*it, m_settings.failedSignInsPerAccount, now);
    if (byAddress == 0 && byAccount == 0)
        return std::nullopt;
    return Refusal { std::max(byAddress, byAccount), byAddress >= byAccount };
}

void SignInGuard::failed(const QString &account, const QString &address)
{
    QMutexLocker lock(&m_lock);
    const qint64 now = nowMs();
    if (m_settings.failedSignInsPerAccount > 0)
        m_accounts[account].push_back(now);
    if (m_settings.failedSignInsPerAddress > 0)
        m_addresses[address].push_back(now);
}

void SignInGuard::succeeded(const QString &account)
{
    QMutexLocker lock(&m_lock);
    m_accounts.remove(account);
}

// Keys whose failures all aged out are dropped once a window, so the tables hold no more
// than the failures of the last two windows.
void SignInGuard::sweep(qint64 now)
{
    const qint64 window = qint64(m_settings.signInWindowSeconds) * 1000;
    if (now - m_lastSweep < window)
        return;
    m_lastSweep = now;
    for (QHash<QString, Stamps> *table : { &m_accounts, &m_addresses }) {
        for (auto it = table->begin(); it != table->end();)
            it = !it->empty() && it->back() > now - window ? std::next(it) : table->erase(it);
    }
}
