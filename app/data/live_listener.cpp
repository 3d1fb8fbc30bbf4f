/*
 * Defines the constructors, moves and destructor here, where RowStream is a complete type, because
 * unique_ptr cannot delete a type that is only declared.
 */
#include "data/live_listener.h"

#include "supabase/realtime/RowStream.h"

LiveListener::LiveListener() = default;
LiveListener::LiveListener(std::unique_ptr<Supabase::RowStream> stream) : m_stream(std::move(stream))
{ }
LiveListener::LiveListener(LiveListener &&other) noexcept = default;
LiveListener &LiveListener::operator=(LiveListener &&other) noexcept = default;
LiveListener::~LiveListener() = default;

void LiveListener::reset()
{
    m_stream.reset();
}
