#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>

namespace Supabase {
class SupabaseClient;
}

// Signs a member in with the account of his mobile number (the national digits + "@" + the
// member mail domain) and lists his memberships across gyms, blocked ones left out.
class MemberAuthService
{
public:
    // The process-wide service on the process's backend client, created on first use.
    static MemberAuthService &instance();
    explicit MemberAuthService(Supabase::SupabaseClient *client);

    // One entry per membership: the member row with "gyms", plus "gymId", "memberId", "id",
    // "phone" (the digits used) and "gymName". Fails with the auth service's error, or with
    // "Authentication failed", "Member record not found for this phone number" or
    // "Your account is blocked".
    QCoro::Task<RowList> loginMember(QString password, QString phone);

    // The digits the account and the look-up use: non-digits dropped, and a leading "91"
    // of a 12-digit number too.
    static QString lookupDigits(const QString &phone);

private:
    Supabase::SupabaseClient *m_client;
};
