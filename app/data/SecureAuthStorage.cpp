/*
 * Passes reads, writes and removals on to a SecureStore it does not own; once that store is
 * destroyed, a read finds nothing and the other two do nothing.
 */
#include "data/SecureAuthStorage.h"

#include "storage/SecureStore.h"

QCoro::Task<std::optional<QString>> SecureAuthStorage::read(QString key)
{
    if (!m_store)
        co_return std::nullopt;
    try {
        co_return co_await m_store->read(key);
    } catch (const StorageError &e) {
        // An unreadable keyring means no saved session; the user signs in again.
        qWarning().noquote() << QStringLiteral("⚠️ Secure storage read failed: ") + e.message();
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureAuthStorage::write(QString key, QString value)
{
    // Unlike in read, a StorageError reaches the caller.
    if (m_store)
        co_await m_store->write(key, value);
}

QCoro::Task<> SecureAuthStorage::remove(QString key)
{
    if (m_store)
        co_await m_store->remove(key);
}
