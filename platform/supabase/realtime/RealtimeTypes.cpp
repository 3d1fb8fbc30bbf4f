/*
 * Turns the realtime types into the text and delays used at run time: event names, filter
 * expressions and the wait before a retry, each computed from its argument alone with no shared
 * state.
 */
#include "supabase/realtime/RealtimeTypes.h"

#include "json/Json.h"

namespace Supabase {

QString changeEventName(ChangeEvent event)
{
    switch (event) {
    case ChangeEvent::All:
        return QStringLiteral("*");
    case ChangeEvent::Insert:
        return QStringLiteral("INSERT");
    case ChangeEvent::Update:
        return QStringLiteral("UPDATE");
    case ChangeEvent::Delete:
        return QStringLiteral("DELETE");
    }
    // Reached only by a value outside the four enumerators, which then reads as all events.
    return QStringLiteral("*");
}

std::chrono::milliseconds reconnectDelay(int attempt)
{
    static constexpr int delays[] = { 1000, 2000, 5000, 10000 };
    if (attempt < 0)
        attempt = 0;
    // The attempt counts from zero and stops at the last entry: 1 gives 2000 ms, 7 is cut to index
    // 3 and gives 10000 ms.
    return std::chrono::milliseconds(delays[std::min<int>(attempt, std::size(delays) - 1)]);
}

QString filterText(const EqFilter &filter)
{
    QString value;
    switch (filter.value.typeId()) {
    // Text is taken as it is, since JSON would put quotes around it: column "id" with value "abc"
    // gives "id=eq.abc".
    case QMetaType::QString:
        value = filter.value.toString();
        break;
    case QMetaType::Bool:
        value = filter.value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    default:
        // Numbers are written as JSON writes them, so 5 stays "5" and 2.5 stays "2.5".
        value = QString::fromUtf8(Json::serialize(filter.value));
        break;
    }
    return filter.column + QStringLiteral("=eq.") + value;
}

} // namespace Supabase
