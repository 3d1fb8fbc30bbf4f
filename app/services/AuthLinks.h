#pragma once

class DeepLinks;
namespace Supabase {
class AuthClient;
}

namespace auth {

// The backend client's side of the browser sign-ins: every callback link of our scheme that
// reaches the process (the start link included) is turned into a session by the auth
// client; its auth-state stream then reports the sign-in. The deep-link service navigates on
// the same links. Failures are logged without the link's code.
void completeSignInsFromLinks(DeepLinks &links, Supabase::AuthClient &auth);

} // namespace auth
