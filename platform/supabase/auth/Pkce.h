#pragma once

#include <QString>

namespace Supabase::Pkce {

// 56 random bytes from the system's secure source as 112 hex characters.
QString generateVerifier();
// base64url(SHA-256(verifier)) without padding.
QString challenge(const QString &verifier);

} // namespace Supabase::Pkce
