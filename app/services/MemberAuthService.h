#pragma once

#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace Supabase {
class SupabaseClient;
}

// Member sign-in: the process-wide service the sign-in screen asks to sign a member in with
// the mobile number and password. It holds the backend client and hands the sign-in to the
// store's session operation, which signs in the member's account and reads his memberships.
class MemberAuthService
{
public:
    // The one service of the process, made on first use on the process store's client.
    static MemberAuthService &instance();

    // One entry per membership of the number that is not blocked, in the backend's order:
    // the member row with "gyms", plus "gymId", "memberId", "id", "phone" (the digits used)
    // and "gymName". Fails with the auth service's refusal, or with "Authentication failed",
    // "Member record not found for this phone number" or "Your account is blocked"; a
    // refusal that comes after the password was accepted signs the account out again.
    QCoro::Task<RowList> loginMember(QString password, QString phone);

    Supabase::SupabaseClient *client() const { return m_client; }

private:
    explicit MemberAuthService(Supabase::SupabaseClient *client) : m_client(client) { }

    Supabase::SupabaseClient *m_client;
};
