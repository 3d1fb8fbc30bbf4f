#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <optional>

// The pure parts of the realtime channel protocol: frames of both protocol versions,
// postgres_changes filters and how a changed row is matched against them. Nothing here
// touches a socket or the database, so all of it is tested directly.
namespace localbase::realtime {

using Json = nlohmann::json;

enum class Vsn { V1, V2 };

// One Phoenix message. `ref` and `joinRef` keep the JSON value the client sent (a string
// or null), because replies must echo it exactly.
struct Frame
{
    Json joinRef;
    Json ref;
    QString topic;
    QString event;
    Json payload = Json::object();
};

// Decodes a client frame; nullopt when the text is not a frame of that version (bad
// JSON, wrong shape, topic or event missing or not text).
std::optional<Frame> decodeFrame(QByteArrayView text, Vsn vsn);
// Encodes a server frame. Version 1 sends {"topic","event","payload","ref"} (no join_ref);
// version 2 sends [join_ref, ref, topic, event, payload].
QByteArray encodeFrame(const Frame &frame, Vsn vsn);

Frame replyFrame(const Frame &request, bool ok, Json response);

// A postgres_changes filter "column=op.value". Supported operators: eq neq lt lte gt gte
// and in.(a,b,"c,d").
struct Filter
{
    enum class Op { Eq, Neq, Lt, Lte, Gt, Gte, In };
    QString column;
    Op op = Op::Eq;
    QString value; // every operator but In
    QStringList values; // In
};

// Parses a filter; nullopt with *error set when it is malformed.
std::optional<Filter> parseFilter(const QString &text, QString *error);

// Whether a row value (JSON, as Postgres' to_jsonb gives it) satisfies the filter. Numbers
// compare as numbers when the filter value is a number, everything else as text; a
// missing or null value matches nothing, as SQL's comparison with NULL does.
bool matches(const Filter &filter, const Json &row);

// Which change types a subscription asked for ("*", "INSERT", "UPDATE", "DELETE", any case).
enum ChangeType : unsigned { Insert = 1, Update = 2, Delete = 4, AllChanges = 7 };
std::optional<unsigned> parseEventMask(const QString &event);
std::optional<ChangeType> parseChangeType(const QString &type);

} // namespace localbase::realtime
