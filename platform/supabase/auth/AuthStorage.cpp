/*
 * Keeps keyed strings in a hash behind the coroutine storage interface; none of the coroutines
 * awaits anything, and a missing key reads as nullopt, distinct from a stored empty string.
 */
#include "AuthStorage.h"

namespace Supabase {

QCoro::Task<std::optional<QString>> MemoryAuthStorage::read(QString key)
{
    co_return value(key);
}

QCoro::Task<> MemoryAuthStorage::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryAuthStorage::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

std::optional<QString> MemoryAuthStorage::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace Supabase
