/*
 * Turns the text of one websocket message into a Frame and back, and decides whether a changed row
 * passes a subscription's filter. Incoming text goes through decodeFrame, answers are built with
 * replyFrame, and encodeFrame writes either protocol version. A filter is parsed by parseFilter
 * when a channel is joined and then handed to matches for each changed row. The functions keep no
 * state between calls, and malformed input comes back as nullopt rather than as an exception.
 */
#include "RealtimeProtocol.h"

#include <cmath>

namespace localbase::realtime {

namespace {

// The value must already be known to be a string, since get_ref throws on any other type; the
// callers test the type first.
QString text(const Json &value)
{
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString &s)
{
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// An integer is accepted beside a string or null; a ref that is a fraction, boolean, list or
// object makes decodeFrame drop the whole frame.
bool isRef(const Json &value)
{
    return value.is_null() || value.is_string() || value.is_number_integer();
}

} // namespace

std::optional<Frame> decodeFrame(QByteArrayView bytes, Vsn vsn)
{
    // With exceptions off, bad JSON yields a discarded value instead of a throw.
    Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded())
        return std::nullopt;
    Frame frame;
    if (vsn == Vsn::V1) {
        if (!doc.is_object())
            return std::nullopt;
        const auto topic = doc.find("topic");
        const auto event = doc.find("event");
        if (topic == doc.end() || event == doc.end() || !topic->is_string() || !event->is_string())
            return std::nullopt;
        frame.topic = text(*topic);
        frame.event = text(*event);
        // A missing or null payload leaves the empty object that Frame starts with, so handlers
        // need not expect null.
        if (auto it = doc.find("payload"); it != doc.end() && !it->is_null())
            frame.payload = *it;
        if (auto it = doc.find("ref"); it != doc.end())
            frame.ref = *it;
        if (auto it = doc.find("join_ref"); it != doc.end())
            frame.joinRef = *it;
    } else {
        // The size is tested before the elements are indexed, because [] past the end of a
        // non-const JSON array would grow it.
        if (!doc.is_array() || doc.size() != 5 || !doc[2].is_string() || !doc[3].is_string())
            return std::nullopt;
        frame.joinRef = doc[0];
        frame.ref = doc[1];
        frame.topic = text(doc[2]);
        frame.event = text(doc[3]);
        if (!doc[4].is_null())
            frame.payload = doc[4];
    }
    if (!isRef(frame.ref) || !isRef(frame.joinRef))
        return std::nullopt;
    return frame;
}

QByteArray encodeFrame(const Frame &frame, Vsn vsn)
{
    Json out;
    if (vsn == Vsn::V1) {
        out = Json::object();
        out["topic"] = utf8(frame.topic);
        out["event"] = utf8(frame.event);
        out["payload"] = frame.payload;
        out["ref"] = frame.ref;
    } else {
        out = Json::array({ frame.joinRef, frame.ref, utf8(frame.topic), utf8(frame.event), frame.payload });
    }
    // The default error handler throws on bytes that are not valid UTF-8; replace writes U+FFFD
    // for them instead.
    const std::string s = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Copying joinRef, ref and topic from the request is what lets the client pair this reply with its
// message.
Frame replyFrame(const Frame &request, bool ok, Json response)
{
    Frame reply;
    reply.joinRef = request.joinRef;
    reply.ref = request.ref;
    reply.topic = request.topic;
    reply.event = QStringLiteral("phx_reply");
    reply.payload = Json { { "status", ok ? "ok" : "error" }, { "response", std::move(response) } };
    return reply;
}

// Splits at the first = and then at the first dot, so later ones belong to the value:
// "price=eq.1.5" gives column price, operator eq and value "1.5". error may be null.
std::optional<Filter> parseFilter(const QString &input, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<Filter> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const qsizetype eq = input.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return fail(QStringLiteral("filter \"%1\" is not of the form column=operator.value").arg(input));
    Filter filter;
    filter.column = input.left(eq).trimmed();
    const QString rest = input.mid(eq + 1);
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (filter.column.isEmpty() || dot <= 0)
        return fail(QStringLiteral("filter \"%1\" is not of the form column=operator.value").arg(input));
    const QString op = rest.left(dot);
    const QString value = rest.mid(dot + 1);
    static const QList<std::pair<QString, Filter::Op>> ops = { { QStringLiteral("eq"), Filter::Op::Eq },
        { QStringLiteral("neq"), Filter::Op::Neq }, { QStringLiteral("lt"), Filter::Op::Lt },
        { QStringLiteral("lte"), Filter::Op::Lte }, { QStringLiteral("gt"), Filter::Op::Gt },
        { QStringLiteral("gte"), Filter::Op::Gte }, { QStringLiteral("in"), Filter::Op::In } };
    bool known = false;
    for (const auto &[name, kind] : ops) {
        if (name == op) {
            filter.op = kind;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("filter operator \"%1\" is not supported").arg(op));
    // The value is kept untrimmed and may be empty, so "name=eq." compares with the empty text.
    if (filter.op != Filter::Op::In) {
        filter.value = value;
        return filter;
    }
    if (value.size() < 2 || !value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
        return fail(QStringLiteral("filter \"%1\": in needs a list in parentheses").arg(input));
    // Split "a,b,\"c,d\"" on commas outside double quotes; quotes may escape with a backslash.
    const QString list = value.mid(1, value.size() - 2);
    // One pass over the list, with current holding the item being built. For (a, b,"c,d") it
    // yields a, b and c,d: the comma inside quotes is plain text, and wasQuoted keeps a quoted
    // item from being trimmed.
    QString current;
    bool quoted = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < list.size()) {
                current += list.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            filter.values << (wasQuoted ? current : current.trimmed());
            current.clear();
            wasQuoted = false;
        } else {
            current += c;
        }
    }
    if (quoted)
        return fail(QStringLiteral("filter \"%1\": unterminated quote").arg(input));
    // The last item has no comma after it and is added here. "()" adds nothing and is refused
    // below, while "(a,)" gives a and an empty text.
    if (!list.isEmpty() || wasQuoted)
        filter.values << (wasQuoted ? current : current.trimmed());
    if (filter.values.isEmpty())
        return fail(QStringLiteral("filter \"%1\": in needs at least one value").arg(input));
    return filter;
}

namespace {

// -1, 0, 1, or nullopt when the two cannot be compared.
std::optional<int> compare(const Json &value, const QString &wanted)
{
    if (value.is_null() || value.is_object() || value.is_array())
        return std::nullopt;
    // False sorts before true, so a true row value against "false" gives 1.
    if (value.is_boolean()) {
        const QString w = wanted.toLower();
        if (w != QLatin1String("true") && w != QLatin1String("false"))
            return std::nullopt;
        const bool b = value.get<bool>();
        return b == (w == QLatin1String("true")) ? 0 : (b ? 1 : -1);
    }
    if (value.is_number()) {
        bool intOk = false;
        const qint64 wantedInt = wanted.toLongLong(&intOk);
        // Two integers are compared as 64-bit values, because a double cannot hold every integer
        // above 2^53 exactly. A wanted value such as "5.5" fails toLongLong and goes on to the
        // double comparison, where a row value of 5 gives -1.
        if (intOk && value.is_number_integer()) {
            const qint64 have
                = value.is_number_unsigned() ? qint64(value.get<quint64>()) : value.get<qint64>();
            return have < wantedInt ? -1 : (have > wantedInt ? 1 : 0);
        }
        bool ok = false;
        const double w = wanted.toDouble(&ok);
        if (!ok || !std::isfinite(w))
            return std::nullopt;
        const double have = value.get<double>();
        return have < w ? -1 : (have > w ? 1 : 0);
    }
    // Text is ordered by character code, so "10" comes before "9".
    const int c = text(value).compare(wanted);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

bool matches(const Filter &filter, const Json &row)
{
    if (!row.is_object())
        return false;
    const auto it = row.find(utf8(filter.column));
    if (it == row.end())
        return false;
    if (filter.op == Filter::Op::In) {
        for (const QString &v : filter.values) {
            if (compare(*it, v) == 0)
                return true;
        }
        return false;
    }
    // No result means no match for every operator, neq included: a null column fails both eq.5 and
    // neq.5.
    const auto c = compare(*it, filter.value);
    if (!c)
        return false;
    switch (filter.op) {
    case Filter::Op::Eq:
        return *c == 0;
    case Filter::Op::Neq:
        return *c != 0;
    case Filter::Op::Lt:
        return *c < 0;
    case Filter::Op::Lte:
        return *c <= 0;
    case Filter::Op::Gt:
        return *c > 0;
    case Filter::Op::Gte:
        return *c >= 0;
    case Filter::Op::In:
        break;
    }
    return false;
}

std::optional<unsigned> parseEventMask(const QString &event)
{
    if (event == QLatin1String("*"))
        return AllChanges;
    if (auto t = parseChangeType(event))
        return unsigned(*t);
    return std::nullopt;
}

std::optional<ChangeType> parseChangeType(const QString &type)
{
    const QString t = type.toUpper();
    if (t == QLatin1String("INSERT"))
        return Insert;
    if (t == QLatin1String("UPDATE"))
        return Update;
    if (t == QLatin1String("DELETE"))
        return Delete;
    return std::nullopt;
}

} // namespace localbase::realtime
