// The auth service's settings that a hosted project keeps in its auth configuration: where
// e-mail and provider links may send a session, and how many wrong passwords a sign-in may
// take. Set from localbase's command line; the defaults are the hosted service's.
#pragma once

#include <QStringList>

struct AuthSettings
{
    // The program's own link scheme: its sign-up, recovery and Google links come back there.
    static constexpr const char *kAppScheme = "com.karvello.gym";

    // Redirect URLs accepted besides loopback http(s), the app's scheme and the site itself.
    // As in the hosted allow-list, "*" stands for any run of characters without "." and "/",
    // "**" for any run at all, "?" for one character other than "." and "/" (neither "*" nor
    // "?" spans a "?", "#" or "@").
    QStringList redirectUrls;

    // Failed password sign-ins allowed within the window, per client network address and per
    // account (the address or phone signed in with) from one source (the client's address,
    // or the range of addresses it may take at will, such as one link's link-local ones);
    // once either is reached, sign-ins from that address, or of that account from that
    // source, are refused with 429 until the oldest failure of the window ages out. The
    // account signing in from anywhere else is answered as usual. Successful sign-ins never
    // count. 0 turns a limit off.
    int signInWindowSeconds = 300;
    int failedSignInsPerAccount = 10;
    int failedSignInsPerAddress = 30;
};
