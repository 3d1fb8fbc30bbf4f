#include "AuthStorage.h"

namespace Supabase {

QCoro::Task<std::optional<QString>> MemoryAuthStorage::read(const QString &key)
{
    co_return value(key);
}

QCoro::Task<> MemoryAuthStorage::write(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryAuthStorage::remove(const QString &key)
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
