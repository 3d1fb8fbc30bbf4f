#pragma once

#include "supabase/auth/AuthStorage.h"

#include <QPointer>

class SecureStore;

// The backend client's session and PKCE verifier, kept in the secure store (the system
// keyring, or an owner-only file where none runs) rather than in clear-text preferences.
class SecureAuthStorage final : public Supabase::AuthStorage
{
public:
    explicit SecureAuthStorage(SecureStore *store) : m_store(store) { }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QPointer<SecureStore> m_store;
};
