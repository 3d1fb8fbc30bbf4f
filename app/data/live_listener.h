#pragma once

#include <memory>

namespace Supabase {
class RowStream;
}

// A live listener the store started for a screen: it runs while the handle lives, and
// dropping (or resetting) the handle ends it. Screens keep one without knowing the
// backend's streams.
class LiveListener
{
public:
    LiveListener();
    explicit LiveListener(std::unique_ptr<Supabase::RowStream> stream);
    LiveListener(LiveListener &&other) noexcept;
    LiveListener &operator=(LiveListener &&other) noexcept;
    LiveListener(const LiveListener &) = delete;
    LiveListener &operator=(const LiveListener &) = delete;
    ~LiveListener();

    // Whether a listener runs (none when the client offers no live rows).
    explicit operator bool() const { return m_stream != nullptr; }
    void reset();

private:
    std::unique_ptr<Supabase::RowStream> m_stream;
};
