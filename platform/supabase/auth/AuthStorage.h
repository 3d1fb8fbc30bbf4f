#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

namespace Supabase {

// Where the auth client keeps the signed-in session and the PKCE code verifier. The
// application plugs in its secure store (system keyring, owner-only file where none runs);
// the client itself keeps nothing on disk.
class AuthStorage
{
public:
    virtual ~AuthStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Kept in memory only: a session lasts as long as the process.
class MemoryAuthStorage final : public AuthStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Synchronous access for set-up code and tests.
    std::optional<QString> value(const QString &key) const;
    void setValue(const QString &key, const QString &value) { m_values.insert(key, value); }

private:
    QHash<QString, QString> m_values;
};

} // namespace Supabase
