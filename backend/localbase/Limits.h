// The limits that keep one hostile or broken client from crashing or freezing localbase for
// everybody else. Every request-path limit is named here, so they are read and tuned in one
// place. A request over a limit gets a short 4xx; the server keeps serving others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace localbase::limits {

// JSON: nesting deeper than this is refused before the text is parsed (the parser, the
// serializer and PostgreSQL's jsonb all recurse per level).
inline constexpr int kMaxJsonDepth = 64;

// HTTP: the request head (request line and headers) and the body, checked on what the
// client declares and on what arrives, before the body is buffered.
inline constexpr std::int64_t kMaxHeaderBytes = 32 * 1024;
inline constexpr std::int64_t kMaxJsonBodyBytes = 16LL * 1024 * 1024;
inline constexpr std::int64_t kMaxUploadBytes = 50LL * 1024 * 1024;
inline constexpr std::int64_t kMaxUrlBytes = 64 * 1024;
// Header lines in one request head. The HTTP server reads no more than this many: past it
// it keeps none of them, Content-Length included, and would read the body as the next
// request, so a head with more is refused whole before it gets there.
inline constexpr int kMaxHeaderFields = 100;
// A request head must be complete this long after its first byte (or the connection's
// start); a connection that sends nothing for kIdleTimeoutMs is closed.
inline constexpr int kHeaderTimeoutMs = 10'000;
inline constexpr int kIdleTimeoutMs = 60'000;
// Open connections at once (HTTP and WebSocket), in all and from one address. A connection
// over either cap makes room by closing the connection idle the longest (in all, or of that
// address): one waiting for its next request with nothing of an earlier one still in
// progress. Only when none is idle is the newcomer closed at once. So idle connections, however
// many, never keep a client with a request out, and one address cannot hold more than half
// of the server. Loopback clients share one address: the desks of a benchmark, a test run's
// programs and a local gym's app hold a few dozen connections there, far below the cap.
inline constexpr int kMaxConnections = 512;
inline constexpr int kMaxConnectionsPerAddress = 256;
// Connections waiting to be accepted; a flood of connection attempts fills it before any is
// turned away.
inline constexpr int kListenBacklog = 1024;

// REST: embedded resources in one select (all levels together).
inline constexpr int kMaxEmbeds = 32;

// Auth: an e-mail address longer than this is refused (the column holds 255).
inline constexpr int kMaxEmailLength = 255;

// Realtime: postgres_changes entries in one join, and channels joined on one socket.
inline constexpr int kMaxJoinEntries = 100;
inline constexpr int kMaxChannelsPerSocket = 100;
// A WebSocket frame or message larger than this closes the socket.
inline constexpr std::int64_t kMaxSocketMessageBytes = 1024 * 1024;

// True when JSON text nests arrays/objects deeper than maxDepth. Brackets inside strings
// (escapes included) do not count; the text need not be valid JSON.
inline bool jsonTooDeep(const char *data, std::size_t size, int maxDepth = kMaxJsonDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return false;
}

template<typename Bytes> inline bool jsonTooDeep(const Bytes &bytes, int maxDepth = kMaxJsonDepth)
{
    return jsonTooDeep(bytes.data(), std::size_t(bytes.size()), maxDepth);
}

// True when JSON text holds a NUL: a "\u0000" escape in a string, or the byte itself. No
// text the database keeps can hold one (it refuses the escape in text and jsonb, and a
// parameter ends at the byte), so such a body is refused before anything reads it. A
// backslash escaped itself ("\\u0000") is no escape.
inline bool jsonHoldsNul(const char *data, std::size_t size)
{
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\0')
            return true;
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\' && i + 1 < size) {
            if (data[i + 1] == 'u' && i + 5 < size && data[i + 2] == '0' && data[i + 3] == '0'
                && data[i + 4] == '0' && data[i + 5] == '0')
                return true;
            ++i;
        }
    }
    return false;
}

template<typename Bytes> inline bool jsonHoldsNul(const Bytes &bytes)
{
    return jsonHoldsNul(bytes.data(), std::size_t(bytes.size()));
}

} // namespace localbase::limits
