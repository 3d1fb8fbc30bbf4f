#pragma once

// Accounts and clients for the session, staff and logout tests: confirmed e-mail accounts
// made through the local backend, and clients signed in to them.
#include "TestAccounts.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"

#include <QDateTime>

#include <memory>

namespace SessionAccounts {

using TestAccounts::confirmFromOutbox;
using TestAccounts::digits;
using TestAccounts::makeAccount;
using TestAccounts::newGymId;

inline std::unique_ptr<Supabase::SupabaseClient> client(
    const LocalbaseInfo &info, std::shared_ptr<Supabase::AuthStorage> storage = {})
{
    const Supabase::SupabaseSettings settings = TestAccounts::settings(info.url, info.anonKey);
    if (storage)
        return std::make_unique<Supabase::SupabaseClient>(settings, storage);
    return std::make_unique<Supabase::SupabaseClient>(settings);
}

// A client signed in with the password; null when the sign-in failed.
inline std::unique_ptr<Supabase::SupabaseClient> signedIn(const LocalbaseInfo &info, const QString &email,
    const QString &password, std::shared_ptr<Supabase::AuthStorage> storage = {})
{
    auto c = client(info, storage);
    const Supabase::Session session = AwaitTask::run(c->auth().signInWithPassword(email, password));
    if (session.accessToken.isEmpty())
        return nullptr;
    return c;
}

// Rows the gateways write; the application only reads them, so the service key puts them in.
inline bool addAttendance(TestHttp &http, const QString &gymId, const QString &memberId, const QString &date,
    const QString &status = QStringLiteral("granted"))
{
    const QVariantMap row { { "gymId", gymId }, { "memberId", memberId }, { "date", date },
        { "status", status }, { "method", "nfc" } };
    const HttpResult r = http.json("POST", QStringLiteral("/rest/v1/attendance"), row, http.serviceRole());
    return r.status >= 200 && r.status < 300;
}

} // namespace SessionAccounts
