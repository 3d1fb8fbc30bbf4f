#pragma once

#include <QString>

class Preferences;
namespace Supabase {
class SupabaseClient;
}

// What the account pages take from the process: the backend client (the one the stores
// use) and the preferences.
namespace accountservices {

// The redirect link of the sign-up confirmation and recovery mails.
inline const QString kLoginCallback = QStringLiteral("com.karvello.gym://login-callback");
// The preference key the post-login router reads for the role a sign-in was started with.
inline const QString kIntendedRoleKey = QStringLiteral("intended_oauth_role");

Supabase::SupabaseClient *backend();
// The registered preferences (the host's, or a test's), else the user's preferences file.
Preferences *preferences();

} // namespace accountservices
