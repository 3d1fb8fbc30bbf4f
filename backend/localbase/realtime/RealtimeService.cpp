/*
 * Serves database changes to websocket clients. A socket enters through addConnection or takeOver,
 * is checked by watch and listed by adopt; its messages then go through onMessage, which joins,
 * leaves and re-authorises channels. From the other side a Postgres notification wakes onNotify,
 * and dispatchChange finds the channels that want the change, checks that each subscriber may read
 * the row and sends the readable columns. Both sides share the connections map and the caches of
 * table layout, column rights and read policies. start has to succeed before changes arrive; a
 * periodic tick closes silent sockets and expired channels.
 */
#include "RealtimeService.h"

#include "Limits.h"
#include "PgConnection.h"
#include "change_capture_sql.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <atomic>
#include <map>
#include <vector>

Q_LOGGING_CATEGORY(lcRealtime, "localbase.realtime")

namespace localbase::realtime {

namespace {

// The roles the API serves; a token of any other role (even a correctly signed one) is
// refused, as REST refuses it.
bool isApiRole(const QString &role)
{
    return role == QLatin1String("anon") || role == QLatin1String("authenticated")
        || role == QLatin1String("service_role");
}

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Anything that is not a string, null included, becomes an empty text, so callers treat absent and
// mistyped fields alike.
QString qstr(const Json &v)
{
    if (!v.is_string())
        return {};
    const auto &s = v.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QByteArray errorBody(const QString &text)
{
    const std::string s = Json { { "error", utf8(text) } }.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

// json keeps the claims' original bytes, because they are handed to the database as they came and
// also serve as the key when dispatchChange remembers a visibility result; the other fields are
// picked out of it.
struct Claims
{
    QByteArray json;
    QString role;
    QString sub;
    std::optional<qint64> exp;
};

// nullopt means the text is no JSON object. A role that is missing, empty or not a string counts
// as anon, and exp is taken over only when it is a number.
std::optional<Claims> readClaims(const QByteArray &json)
{
    Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    Claims c;
    c.json = json;
    c.role = qstr(doc.value("role", Json()));
    if (c.role.isEmpty())
        c.role = QStringLiteral("anon");
    c.sub = qstr(doc.value("sub", Json()));
    if (auto it = doc.find("exp"); it != doc.end() && it->is_number())
        c.exp = it->get<qint64>();
    return c;
}

// One postgres_changes entry of a join. id is echoed to the client and later sent with each
// matching change, so the client can tell which of its entries the change belongs to; mask holds
// ChangeType bits.
struct Subscription
{
    qint64 id = 0;
    unsigned mask = AllChanges;
    QString schema;
    QString table; // empty: every table of the schema
    std::optional<Filter> filter;
};

// claims decide what the channel may see and can be replaced by an access_token message while the
// subscriptions stay as they are; joinRef is kept to stamp frames the server sends unasked.
struct Channel
{
    QString topic;
    Json joinRef;
    Claims claims;
    std::vector<Subscription> subs;
};

struct Connection
{
    QWebSocket *socket = nullptr;
    Vsn vsn = Vsn::V1;
    Claims apiClaims;
    qint64 lastSeenMs = 0;
    std::map<QString, Channel> channels;
    bool adopted = false; // in the service's list (and a child of the service)
    bool gone = false; // disconnected: its socket is being deleted
};

struct TableMeta
{
    QString schema;
    QString table;
    bool inPublication = false;
    bool rls = false;
    bool replicaFull = false;
    QStringList primaryKey;
    QStringList columns;
};

// A table's read rules for one role: row security on or off, and the USING expressions of
// the SELECT (and ALL) policies that apply to the role.
struct ReadRules
{
    // The defaults refuse: until a lookup succeeds, loaded stays false and readableAsCaptured
    // turns the row down.
    bool loaded = false;
    bool rowSecurity = true;
    bool bypass = false;
    QByteArrayList permissive;
    QByteArrayList restrictive;
};

struct RoleColumns
{
    Json columns = Json::array(); // [{"name","type"}] the role may SELECT
    QStringList names;
};

} // namespace

// Three connections split the work: listenDb waits for notifications, queryDb reads the catalogs
// and the queue, and checkDb runs the visibility scripts, so their role changes do not touch the
// other two. Apart from connectionTotal, the members that change have no lock and belong to the
// service's thread.
struct RealtimeService::Impl
{
    RealtimeService *q = nullptr;
    RealtimeHost host;
    Options options;
    PgConnection listenDb;
    PgConnection queryDb;
    PgConnection checkDb;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer tick;
    QTimer reconnectTimer;
    std::map<QWebSocket *, std::shared_ptr<Connection>> connections;
    std::atomic<int> connectionTotal { 0 }; // connections.size(), for other threads
    QHash<QString, TableMeta> tables; // "schema.table"
    QHash<QString, RoleColumns> roleColumns; // "schema.table|role"
    QHash<QString, ReadRules> readRules; // "schema.table|role"
    qint64 nextSubscriptionId = 0;

    bool connectDb(QString *error);
    void onNotify();
    void onTick();
    void onMessage(const std::shared_ptr<Connection> &conn, const QString &text);
    // Checks a socket's API key and connects to its signals; null when refused.
    std::shared_ptr<Connection> watch(QWebSocket *socket);
    // Lists a connection the service took over (once; not one that is gone already).
    void adopt(const std::shared_ptr<Connection> &conn);
    void send(Connection &conn, const Frame &frame);
    void handleJoin(Connection &conn, const Frame &frame);
    void handleAccessToken(Connection &conn, const Frame &frame);
    // Takes the topic by value: callers often name it by the channel this erases.
    void closeChannel(Connection &conn, QString topic, const QString &message);
    std::optional<Claims> claimsForToken(const Connection &conn, const Json &token, QString *error);
    const TableMeta *tableMeta(const QString &schema, const QString &table, bool refresh);
    const RoleColumns &columnsFor(const TableMeta &meta, const QString &role);
    const ReadRules &readRulesFor(const TableMeta &meta, const QString &role);
    // Whether the subscriber could read the row as the change captured it.
    bool readableAsCaptured(const TableMeta &meta, const Claims &claims, const Json &row);
    QByteArray claimsSetup(const Claims &claims);
    // Runs a check script as the subscriber: true when it returns a row.
    bool checkFindsRow(const QByteArray &sql);
};

RealtimeService::RealtimeService(RealtimeHost host, Options options, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->host = std::move(host);
    d->options = options;
    // Ids start from the clock, so a restarted service seldom hands out the numbers of the run
    // before. A time ending in 12345 ms gives 1000 + 123450 = 124450, and the first subscription
    // gets 124451.
    d->nextSubscriptionId = 1000 + (QDateTime::currentMSecsSinceEpoch() % 100000) * 10;
    d->tick.setInterval(options.tickMs);
    connect(&d->tick, &QTimer::timeout, this, [this] { d->onTick(); });
    // Single shot: a failed attempt arms it again once it has ended, so attempts do not pile up
    // while the database is slow to answer.
    d->reconnectTimer.setSingleShot(true);
    d->reconnectTimer.setInterval(1000);
    connect(&d->reconnectTimer, &QTimer::timeout, this, [this] {
        QString error;
        if (!d->connectDb(&error)) {
            qCWarning(lcRealtime) << "database still unreachable:" << error;
            d->reconnectTimer.start();
        }
    });
}

RealtimeService::~RealtimeService()
{
    d->notifier.reset();
    for (auto &[socket, conn] : d->connections) {
        // Signals are cut first, so the disconnection that abort causes no longer reaches the
        // handler that erases from the map being walked here.
        socket->disconnect(this);
        socket->abort();
    }
}

// No timer is running after a failure, so trying again is up to the caller; the reconnect timer
// covers only a connection that is lost later.
bool RealtimeService::start(QString *error)
{
    if (!d->connectDb(error))
        return false;
    d->tick.start();
    return true;
}

// Used by start and by the reconnect timer, so it has to work while clients are connected: sockets
// and channels are left alone, and the database connections, notifier and caches are made anew.
// After a failure some connections may be open; the next attempt opens all three again.
bool RealtimeService::Impl::connectDb(QString *error)
{
    // The notifier watches the descriptor of the previous listening connection and has to go
    // before open replaces it.
    notifier.reset();
    if (!queryDb.open(host.conninfo, error) || !listenDb.open(host.conninfo, error)
        || !checkDb.open(host.checkConninfo.isEmpty() ? host.conninfo : host.checkConninfo, error))
        return false;
    PgResult r = queryDb.execScript(QByteArray(kChangeCaptureSql));
    if (!resultOk(r)) {
        if (error)
            *error = QStringLiteral("change capture setup failed: ")
                + QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed();
        return false;
    }
    r = listenDb.exec("LISTEN localbase_realtime");
    if (!resultOk(r)) {
        if (error)
            *error = listenDb.lastError();
        return false;
    }
    tables.clear();
    roleColumns.clear();
    readRules.clear();
    notifier = std::make_unique<QSocketNotifier>(PQsocket(listenDb.raw()), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, q, [this] { onNotify(); });
    return true;
}

// A readable descriptor only says that bytes arrived: PQconsumeInput reads them, then PQnotifies
// hands out notifications until none is left. Stopping after one would leave the others waiting
// for the next socket event.
void RealtimeService::Impl::onNotify()
{
    if (!PQconsumeInput(listenDb.raw()) || !listenDb.isOk()) {
        qCWarning(lcRealtime) << "lost the database connection:" << listenDb.lastError();
        notifier.reset();
        reconnectTimer.start();
        return;
    }
    while (PGnotify *n = PQnotifies(listenDb.raw())) {
        const QByteArray message(n->extra);
        PQfreemem(n);
        q->dispatchChange(message);
    }
}

// Judges a request before the handshake and returns nullopt to let it go on. The key comes first,
// then the protocol version, then whether it is an upgrade at all, so a plain request gets 401
// with a bad key and 400 with a good one.
std::optional<RealtimeService::Refusal> RealtimeService::checkUpgrade(
    const QUrl &url, const QByteArray &apiKeyHeader, bool isUpgradeRequest) const
{
    const QUrlQuery query(url);
    QString key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (key.isEmpty())
        key = QString::fromUtf8(apiKeyHeader);
    if (key.isEmpty())
        return Refusal { 401, errorBody(QStringLiteral("API key is missing")) };
    const auto claims = d->host.apiKeyClaims ? d->host.apiKeyClaims(key) : std::nullopt;
    if (!claims) {
        QString why = QStringLiteral("Invalid API key");
        // Two dots mean the key has the three parts of a JWT. It is verified only to give a more
        // precise reason; the request is refused either way.
        if (key.count(QLatin1Char('.')) == 2 && d->host.verifyJwt) {
            const auto check = d->host.verifyJwt(key);
            why = check.valid ? why : check.error;
        }
        return Refusal { 401, errorBody(why) };
    }
    const auto parsed = readClaims(*claims);
    if (parsed && parsed->exp && *parsed->exp <= nowSecs())
        return Refusal { 401, errorBody(QStringLiteral("Token has expired")) };
    const QString vsn = query.queryItemValue(QStringLiteral("vsn"));
    if (!vsn.isEmpty() && vsn != QLatin1String("1.0.0") && vsn != QLatin1String("2.0.0"))
        return Refusal { 400, errorBody(QStringLiteral("Unsupported protocol version %1").arg(vsn)) };
    if (!isUpgradeRequest)
        return Refusal { 400, errorBody(QStringLiteral("WebSocket upgrade required")) };
    return std::nullopt;
}

// For a socket that already lives on the service's thread, since setParent requires parent and
// child to share one. false means the socket was null, or was refused and is being closed.
bool RealtimeService::addConnection(QWebSocket *socket)
{
    if (!socket)
        return false;
    socket->setParent(this);
    const auto conn = d->watch(socket);
    if (conn)
        d->adopt(conn);
    return conn != nullptr;
}

// For a socket accepted on another thread: its signals are connected at once, and the returned
// function, to be run on the service's thread, completes the adoption. That function holds a
// strong reference, without which the Connection would be gone before its first message. An empty
// function means refusal.
std::function<void()> RealtimeService::takeOver(QWebSocket *socket)
{
    const auto conn = socket ? d->watch(socket) : nullptr;
    if (!conn)
        return {};
    return [this, conn] { d->adopt(conn); };
}

std::shared_ptr<Connection> RealtimeService::Impl::watch(QWebSocket *socket)
{
    const QUrlQuery query(socket->requestUrl());
    auto conn = std::make_shared<Connection>();
    conn->socket = socket;
    conn->vsn = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0") ? Vsn::V2 : Vsn::V1;
    conn->lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    QString key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    if (key.isEmpty())
        key = QString::fromUtf8(socket->request().rawHeader("x-api-key"));
    const auto claimsJson = host.apiKeyClaims ? host.apiKeyClaims(key) : std::nullopt;
    const auto claims = claimsJson ? readClaims(*claimsJson) : std::nullopt;
    if (!claims) {
        // The handshake check refuses these; a socket handed over without one is closed.
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid API key"));
        socket->deleteLater();
        return nullptr;
    }
    conn->apiClaims = *claims;
    socket->setMaxAllowedIncomingMessageSize(quint64(limits::kMaxSocketMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(limits::kMaxSocketMessageBytes));
    // Connected before a socket taken over from another thread moves to the service's thread,
    // so that neither a first message nor an early disconnection is missed there; the
    // connection is adopted by whichever runs first there, the queued adoption or a message.
    std::weak_ptr<Connection> weak = conn;
    // The handlers hold only a weak reference, so a message that arrives after the connection has
    // left the map finds nothing and is dropped.
    QObject::connect(socket, &QWebSocket::textMessageReceived, q, [this, weak](const QString &text) {
        if (auto c = weak.lock()) {
            adopt(c);
            onMessage(c, text);
        }
    });
    // The content of binary messages is not read, but they count as a sign of life for the idle
    // timeout.
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, q, [this, weak](const QByteArray &) {
        if (auto c = weak.lock()) {
            adopt(c);
            c->lastSeenMs = QDateTime::currentMSecsSinceEpoch();
        }
    });
    // Queued, so the erase and the deletion run from the event loop and not inside the socket call
    // that caused the disconnection, such as the close in onTick. Setting gone keeps a late
    // adoption from listing a dead socket.
    QObject::connect(
        socket, &QWebSocket::disconnected, q,
        [this, socket, weak] {
            if (auto c = weak.lock())
                c->gone = true;
            connections.erase(socket);
            connectionTotal = int(connections.size());
            socket->deleteLater();
        },
        Qt::QueuedConnection);
    return conn;
}

// Has to run on the service's thread, because it sets the socket's parent and changes the map.
// Each message calls it again, and the first test turns those repeats into no-ops.
void RealtimeService::Impl::adopt(const std::shared_ptr<Connection> &conn)
{
    if (conn->adopted || conn->gone)
        return;
    conn->adopted = true;
    conn->socket->setParent(q);
    connections[conn->socket] = conn;
    connectionTotal = int(connections.size());
}

int RealtimeService::connectionCount() const
{
    return d->connectionTotal;
}

void RealtimeService::Impl::send(Connection &conn, const Frame &frame)
{
    if (conn.socket && conn.socket->state() == QAbstractSocket::ConnectedState)
        conn.socket->sendTextMessage(QString::fromUtf8(encodeFrame(frame, conn.vsn)));
}

// Routes one client message. Text that cannot be decoded gets no answer, because there is no ref
// to reply to. The phoenix topic and phx_join are handled before the channel lookup, as neither
// needs a channel that is already joined.
void RealtimeService::Impl::onMessage(const std::shared_ptr<Connection> &conn, const QString &text)
{
    conn->lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    const QByteArray bytes = text.toUtf8();
    if (limits::jsonTooDeep(bytes)) {
        qCDebug(lcRealtime) << "ignored a frame nested too deep";
        return;
    }
    const auto frame = decodeFrame(bytes, conn->vsn);
    if (!frame) {
        qCDebug(lcRealtime) << "ignored a malformed frame";
        return;
    }
    // The lookups of topics, tables and filters would read a text only up to a NUL, as the
    // database does: a frame that holds one is answered with a refusal and does nothing.
    if (limits::jsonHoldsNul(bytes)) {
        send(*conn, replyFrame(*frame, false, Json { { "reason", "Text may not hold a NUL character" } }));
        return;
    }
    if (frame->topic == QLatin1String("phoenix")) {
        if (frame->event == QLatin1String("heartbeat"))
            send(*conn, replyFrame(*frame, true, Json::object()));
        else
            send(*conn, replyFrame(*frame, false, Json { { "reason", "unknown event" } }));
        return;
    }
    if (frame->event == QLatin1String("phx_join")) {
        handleJoin(*conn, *frame);
        return;
    }
    auto it = conn->channels.find(frame->topic);
    if (it == conn->channels.end()) {
        send(*conn, replyFrame(*frame, false, Json { { "reason", "unmatched topic" } }));
        return;
    }
    if (frame->event == QLatin1String("phx_leave")) {
        conn->channels.erase(it);
        send(*conn, replyFrame(*frame, true, Json::object()));
    } else if (frame->event == QLatin1String("access_token")) {
        handleAccessToken(*conn, *frame);
    } else {
        send(*conn, replyFrame(*frame, false, Json { { "reason", "unknown event" } }));
    }
}

// Settles whose rights a channel gets; error must not be null. A token is verified first, then its
// expiry and its role are checked in that order, so an expired token with a foreign role reports
// the expiry.
std::optional<Claims> RealtimeService::Impl::claimsForToken(
    const Connection &conn, const Json &token, QString *error)
{
    const QString t = qstr(token);
    // Without a token (or with an opaque project key) the socket's API key decides.
    if (!token.is_string() || t.isEmpty() || t.startsWith(QLatin1String("sb_")))
        return conn.apiClaims;
    if (!host.verifyJwt) {
        *error = QStringLiteral("The token provided is not a valid JWT");
        return std::nullopt;
    }
    const auto check = host.verifyJwt(t);
    std::optional<Claims> claims = check.valid ? readClaims(check.claims) : std::nullopt;
    if (!claims) {
        // The host may refuse expired tokens itself; name the expiry as the reference does.
        *error
            = check.error.isEmpty() ? QStringLiteral("The token provided is not a valid JWT") : check.error;
        return std::nullopt;
    }
    // A token ends in the very second exp names: with exp 1000 it is refused at 1000 as expired 0
    // seconds ago, and at 1060 as expired 60 seconds ago.
    if (claims->exp && *claims->exp <= nowSecs()) {
        *error = QStringLiteral("Token has expired %1 seconds ago").arg(nowSecs() - *claims->exp);
        return std::nullopt;
    }
    if (!isApiRole(claims->role)) {
        *error = QStringLiteral("JWT role \"%1\" is not allowed").arg(claims->role);
        return std::nullopt;
    }
    return claims;
}

// The channel is built in a local and stored only once each entry has passed, so a refused join
// leaves an earlier join of the same topic in force. A successful one replaces the earlier channel
// along with its subscriptions.
void RealtimeService::Impl::handleJoin(Connection &conn, const Frame &frame)
{
    auto refuse = [&](const QString &reason) {
        send(conn, replyFrame(frame, false, Json { { "reason", utf8(reason) } }));
    };
    if (!frame.topic.startsWith(QLatin1String("realtime:"))) {
        refuse(QStringLiteral("unmatched topic"));
        return;
    }
    if (!frame.payload.is_object()) {
        refuse(QStringLiteral("InvalidJoinPayload: the join payload must be an object"));
        return;
    }
    QString error;
    const auto claims = claimsForToken(conn, frame.payload.value("access_token", Json()), &error);
    if (!claims) {
        refuse(QStringLiteral("InvalidJWTToken: ") + error);
        return;
    }
    Json requested = Json::array();
    if (auto cfg = frame.payload.find("config"); cfg != frame.payload.end() && cfg->is_object()) {
        if (auto pc = cfg->find("postgres_changes"); pc != cfg->end() && !pc->is_null()) {
            if (!pc->is_array()) {
                refuse(QStringLiteral("InvalidJoinPayload: postgres_changes must be a list"));
                return;
            }
            requested = *pc;
        }
    }
    if (requested.size() > size_t(limits::kMaxJoinEntries)) {
        refuse(QStringLiteral("InvalidJoinPayload: at most %1 postgres_changes entries per channel")
                   .arg(limits::kMaxJoinEntries));
        return;
    }
    // Joining a topic again replaces its entry instead of adding one, and so is allowed at the
    // limit.
    if (!conn.channels.count(frame.topic) && conn.channels.size() >= size_t(limits::kMaxChannelsPerSocket)) {
        refuse(QStringLiteral("TooManyChannels: at most %1 channels per connection")
                   .arg(limits::kMaxChannelsPerSocket));
        return;
    }
    Channel channel;
    channel.topic = frame.topic;
    // A client may join without a join_ref; the ref of the join message then takes its place on
    // later frames.
    channel.joinRef = frame.joinRef.is_null() ? frame.ref : frame.joinRef;
    channel.claims = *claims;
    Json granted = Json::array();
    for (const Json &entry : requested) {
        if (!entry.is_object()) {
            refuse(QStringLiteral("InvalidJoinPayload: every postgres_changes entry must be an object"));
            return;
        }
        Subscription sub;
        const QString event = qstr(entry.value("event", Json()));
        const auto mask = parseEventMask(event);
        // A missing schema means public; a missing table and "*" both mean every table of the
        // schema, stored as an empty name.
        sub.schema = entry.contains("schema") ? qstr(entry["schema"]) : QStringLiteral("public");
        sub.table = qstr(entry.value("table", Json()));
        if (sub.table == QLatin1String("*"))
            sub.table.clear();
        const QString filterText = qstr(entry.value("filter", Json()));
        const QString described
            = QStringLiteral("[event: %1, schema: %2, table: %3, filters: [%4]]")
                  .arg(event, sub.schema, sub.table.isEmpty() ? QStringLiteral("*") : sub.table, filterText);
        if (!mask) {
            refuse(
                QStringLiteral("InvalidPostgresChanges: unknown event \"%1\" in %2").arg(event, described));
            return;
        }
        sub.mask = *mask;
        const TableMeta *meta = nullptr;
        if (!sub.table.isEmpty()) {
            // Read afresh, so a table just created or just added to the publication can be joined
            // without a restart.
            meta = tableMeta(sub.schema, sub.table, /*refresh=*/true);
            if (!meta || !meta->inPublication) {
                refuse(QStringLiteral("RealtimeDisabledForTable: Unable to subscribe to changes with given "
                                      "parameters. Please check Realtime is enabled for the given connect "
                                      "parameters: %1")
                           .arg(described));
                return;
            }
        }
        if (!filterText.isEmpty()) {
            QString why;
            sub.filter = parseFilter(filterText, &why);
            if (!sub.filter) {
                refuse(QStringLiteral("InvalidFilter: %1 in %2").arg(why, described));
                return;
            }
            // A subscription to a whole schema has no single table to check the column against;
            // matches then fails for rows that lack the column.
            if (meta && !meta->columns.contains(sub.filter->column)) {
                refuse(QStringLiteral("InvalidFilter: column \"%1\" does not exist in %2")
                           .arg(sub.filter->column, described));
                return;
            }
        }
        sub.id = ++nextSubscriptionId;
        // The client gets its own entry back with the id added, in the order it asked, and so
        // learns which id stands for which entry.
        Json echoed = entry;
        echoed["id"] = sub.id;
        granted.push_back(std::move(echoed));
        channel.subs.push_back(std::move(sub));
    }
    roleColumns.clear(); // privileges and policies may have changed since the last join
    readRules.clear();
    const bool hasChanges = !channel.subs.empty();
    conn.channels[frame.topic] = std::move(channel);
    send(conn, replyFrame(frame, true, Json { { "postgres_changes", granted } }));
    if (hasChanges) {
        Frame system;
        system.topic = frame.topic;
        system.event = QStringLiteral("system");
        // Dropping the 9 characters of "realtime:" turns "realtime:room" into "room".
        system.payload = Json { { "channel", utf8(frame.topic.mid(9)) }, { "extension", "postgres_changes" },
            { "status", "ok" }, { "message", "Subscribed to PostgreSQL" } };
        send(conn, system);
    }
}

// Renews a channel's claims without a new join. onMessage has already found the channel; a
// rejected token closes it, while success sends no answer.
void RealtimeService::Impl::handleAccessToken(Connection &conn, const Frame &frame)
{
    const Json token = frame.payload.is_object() ? frame.payload.value("access_token", Json()) : Json();
    // Such tokens are caught here because claimsForToken would answer them with the API key's
    // claims, and those would then replace the claims the channel joined with.
    const QString t = qstr(token);
    if (t.isEmpty() || t.startsWith(QLatin1String("sb_")))
        return; // opaque keys are ignored, as the reference does
    QString error;
    const auto claims = claimsForToken(conn, token, &error);
    if (!claims) {
        closeChannel(conn, frame.topic, error);
        return;
    }
    if (auto it = conn.channels.find(frame.topic); it != conn.channels.end())
        it->second.claims = *claims;
}

void RealtimeService::Impl::closeChannel(Connection &conn, QString topic, const QString &message)
{
    auto it = conn.channels.find(topic);
    if (it == conn.channels.end())
        return;
    // Copied before the erase destroys the channel, as both frames below carry it.
    const Json joinRef = it->second.joinRef;
    conn.channels.erase(it);
    // The system message gives the reason, then phx_close ends the channel for the client. The
    // socket and its other channels stay open.
    Frame system;
    system.topic = topic;
    system.event = QStringLiteral("system");
    system.joinRef = joinRef;
    system.payload = Json { { "channel", utf8(topic.mid(9)) }, { "extension", "system" },
        { "status", "error" }, { "message", utf8(message) } };
    send(conn, system);
    Frame close;
    close.topic = topic;
    close.event = QStringLiteral("phx_close");
    close.joinRef = joinRef;
    close.ref = joinRef;
    send(conn, close);
}

void RealtimeService::Impl::onTick()
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = nowMs / 1000;
    // A copy of the list, whose references keep each connection alive while sockets are closed and
    // messages sent.
    std::vector<std::shared_ptr<Connection>> all;
    for (auto &[socket, conn] : connections)
        all.push_back(conn);
    for (const auto &conn : all) {
        if (nowMs - conn->lastSeenMs > options.idleTimeoutMs) {
            qCDebug(lcRealtime) << "closing a silent connection";
            conn->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
            continue;
        }
        // Expired topics are collected first, since closeChannel erases from the map this loop
        // walks. Channels whose claims have no exp are not picked.
        QStringList expired;
        for (const auto &[topic, channel] : conn->channels) {
            if (channel.claims.exp && *channel.claims.exp <= now)
                expired << topic;
        }
        for (const QString &topic : expired) {
            const qint64 ago = now - *conn->channels[topic].claims.exp;
            closeChannel(*conn, topic, QStringLiteral("Token has expired %1 seconds ago").arg(ago));
        }
    }
}

// Without refresh a cached entry is returned as it is; with it the catalog is asked again, and the
// entry is replaced or removed. The pointer leads into the cache, so it holds only until tables
// next changes. nullptr means that there is no such table or that the query failed.
const TableMeta *RealtimeService::Impl::tableMeta(const QString &schema, const QString &table, bool refresh)
{
    const QString key = schema + QLatin1Char('.') + table;
    if (!queryDb.isOk()) {
        QString error;
        if (!queryDb.open(host.conninfo, &error))
            qCWarning(lcRealtime) << "database unreachable:" << error;
    }
    if (!refresh) {
        auto it = tables.constFind(key);
        if (it != tables.constEnd())
            return &*it;
    }
    // Yields one row for an ordinary or partitioned table and none for a view or an unknown name.
    // Key columns are sorted by their place in the primary key, not in the table; coalesce turns a
    // missing key into an empty list.
    static const char *sql = R"sql(
SELECT c.relrowsecurity, c.relreplident = 'f',
       EXISTS (SELECT 1 FROM pg_publication_tables pt
                WHERE pt.pubname = 'supabase_realtime' AND pt.schemaname = n.nspname
                  AND pt.tablename = c.relname),
       coalesce((SELECT json_agg(a.attname ORDER BY array_position(i.indkey::int2[], a.attnum))
                   FROM pg_index i
                   JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
                  WHERE i.indrelid = c.oid AND i.indisprimary), '[]'),
       coalesce((SELECT json_agg(a.attname ORDER BY a.attnum) FROM pg_attribute a
                  WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), '[]')
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p'))sql";
    const PgResult r = queryDb.exec(sql, { schema.toUtf8(), table.toUtf8() });
    if (!resultOk(r) || PQntuples(r.get()) != 1) {
        if (!resultOk(r))
            qCWarning(lcRealtime) << "table lookup failed:" << queryDb.lastError();
        tables.remove(key);
        return nullptr;
    }
    auto names = [&](int col) {
        QStringList out;
        const char *v = PQgetvalue(r.get(), 0, col);
        Json arr = Json::parse(v, nullptr, false);
        if (arr.is_array()) {
            for (const Json &n : arr)
                out << qstr(n);
        }
        return out;
    };
    TableMeta meta;
    meta.schema = schema;
    meta.table = table;
    meta.rls = PQgetvalue(r.get(), 0, 0)[0] == 't';
    meta.replicaFull = PQgetvalue(r.get(), 0, 1)[0] == 't';
    meta.inPublication = PQgetvalue(r.get(), 0, 2)[0] == 't';
    meta.primaryKey = names(3);
    meta.columns = names(4);
    return &*tables.insert(key, meta);
}

// Cached per table and role until a join or a reconnect clears the cache. A failed lookup is
// cached too, as an empty list; dispatchChange then finds the key unreadable and sends nothing for
// this role.
const RoleColumns &RealtimeService::Impl::columnsFor(const TableMeta &meta, const QString &role)
{
    const QString key = meta.schema + QLatin1Char('.') + meta.table + QLatin1Char('|') + role;
    auto it = roleColumns.constFind(key);
    if (it != roleColumns.constEnd())
        return *it;
    static const char *sql = R"sql(
SELECT coalesce(json_agg(json_build_object('name', a.attname, 'type', t.typname) ORDER BY a.attnum), '[]')
  FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid
 WHERE a.attrelid = format('%I.%I', $1::text, $2::text)::regclass
   AND a.attnum > 0 AND NOT a.attisdropped
   AND EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $3)
   AND has_column_privilege($3::text, a.attrelid, a.attnum, 'SELECT'))sql";
    RoleColumns cols;
    const PgResult r = queryDb.exec(sql, { meta.schema.toUtf8(), meta.table.toUtf8(), role.toUtf8() });
    if (resultOk(r) && PQntuples(r.get()) == 1) {
        Json arr = Json::parse(PQgetvalue(r.get(), 0, 0), nullptr, false);
        if (arr.is_array()) {
            cols.columns = arr;
            for (const Json &c : arr)
                cols.names << qstr(c.value("name", Json()));
        }
    } else {
        qCWarning(lcRealtime) << "column lookup failed:" << queryDb.lastError();
    }
    return *roleColumns.insert(key, cols);
}

// Every failure counts as not readable: an error in a policy or a lost connection withholds the
// change from the subscriber. The connection is reopened for later checks, but this one is not
// repeated.
bool RealtimeService::Impl::checkFindsRow(const QByteArray &sql)
{
    const PgResult r = checkDb.execScript(sql);
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        if (r)
            qCDebug(lcRealtime) << "visibility check refused:" << PQresultErrorMessage(r.get());
        if (!checkDb.isOk()) {
            QString error;
            checkDb.open(host.checkConninfo.isEmpty() ? host.conninfo : host.checkConninfo, &error);
        }
        return false;
    }
    return PQntuples(r.get()) == 1;
}

// Builds the opening of a check script, ending in a semicolon so the query can follow. The third
// argument true limits each setting to the current transaction, so role and claims do not carry
// over to the next subscriber's check. Policies can read the claims as one JSON text or as the
// single sub and role settings.
QByteArray RealtimeService::Impl::claimsSetup(const Claims &claims)
{
    return "SELECT set_config('role', " + checkDb.literal(claims.role.toUtf8())
        + ", true), set_config('request.jwt.claims', " + checkDb.literal(claims.json)
        + ", true), set_config('request.jwt.claim.sub', " + checkDb.literal(claims.sub.toUtf8())
        + ", true), set_config('request.jwt.claim.role', " + checkDb.literal(claims.role.toUtf8())
        + ", true); ";
}

const ReadRules &RealtimeService::Impl::readRulesFor(const TableMeta &meta, const QString &role)
{
    const QString key = meta.schema + QLatin1Char('.') + meta.table + QLatin1Char('|') + role;
    auto it = readRules.constFind(key);
    if (it != readRules.constEnd())
        return *it;
    // Gives two rows when both table and role exist, even if a list is empty: permissive policies
    // first, restrictive ones second. An unknown role gives none, which leaves loaded false. Only
    // policies for SELECT ('r') or ALL ('*') count, and a 0 in polroles stands for PUBLIC.
    static const char *sql = R"sql(
SELECT c.relrowsecurity, r.rolbypassrls,
       coalesce((SELECT json_agg(pg_get_expr(p.polqual, p.polrelid) ORDER BY p.polname) FROM pg_policy p
                  WHERE p.polrelid = c.oid AND p.polcmd IN ('r', '*') AND p.polqual IS NOT NULL
                    AND p.polpermissive = kind.permissive
                    AND EXISTS (SELECT 1 FROM unnest(p.polroles) pr
                                 WHERE pr = 0 OR pg_has_role(r.oid, pr, 'MEMBER'))), '[]')
  FROM pg_class c, pg_roles r, (VALUES (true, 1), (false, 2)) AS kind(permissive, n)
 WHERE c.oid = format('%I.%I', $1::text, $2::text)::regclass AND r.rolname = $3
 ORDER BY kind.n)sql";
    ReadRules rules;
    const PgResult r = queryDb.exec(sql, { meta.schema.toUtf8(), meta.table.toUtf8(), role.toUtf8() });
    if (resultOk(r) && PQntuples(r.get()) == 2) {
        rules.loaded = true;
        rules.rowSecurity = PQgetvalue(r.get(), 0, 0)[0] == 't';
        rules.bypass = PQgetvalue(r.get(), 0, 1)[0] == 't';
        for (int row = 0; row < 2; ++row) {
            const Json arr = Json::parse(PQgetvalue(r.get(), row, 2), nullptr, false);
            if (!arr.is_array())
                continue;
            for (const Json &e : arr)
                (row == 0 ? rules.permissive : rules.restrictive)
                    << QByteArray::fromStdString(e.get<std::string>());
        }
    } else {
        qCWarning(lcRealtime) << "policy lookup failed:" << queryDb.lastError();
    }
    return *readRules.insert(key, rules);
}

// A change is the subscriber's when he could have read the row it left (the new row of an
// insert or update, the old row of a delete) at that moment: the table's read rules for his
// role are evaluated, with his claims, against the row as the trigger captured it. By the
// time the change is sent the row may have changed again or be gone, so reading it by its key
// then would lose the change or decide by a later state of the row. Rules that look into other
// tables (the caller's gyms, staff, members) still read those as they stand when it is sent.
bool RealtimeService::Impl::readableAsCaptured(const TableMeta &meta, const Claims &claims, const Json &row)
{
    if (!row.is_object())
        return false;
    const ReadRules &rules = readRulesFor(meta, claims.role);
    if (!rules.loaded)
        return false;
    if (!rules.rowSecurity || rules.bypass)
        return true;
    // Postgres shows no rows when row security is on and no permissive policy applies; restrictive
    // ones can only narrow what a permissive one grants.
    if (rules.permissive.isEmpty())
        return false;
    // Permissive policies a and b with a restrictive c give ((a) OR (b)) AND (c), the way Postgres
    // combines them.
    QByteArray condition = "((" + rules.permissive.join(") OR (") + "))";
    for (const QByteArray &r : rules.restrictive)
        condition += " AND (" + r + ')';
    // jsonb_populate_record turns the captured JSON back into a row of the table's own type, so
    // the policies see the real column types. The alias is the table's name, so expressions that
    // qualify a column with it still resolve.
    const QByteArray sql = claimsSetup(claims) + "SELECT 1 FROM jsonb_populate_record(NULL::"
        + checkDb.identifier(meta.schema.toUtf8()) + '.' + checkDb.identifier(meta.table.toUtf8()) + ", "
        + checkDb.literal(QByteArray::fromStdString(row.dump())) + "::jsonb) AS "
        + checkDb.identifier(meta.table.toUtf8()) + " WHERE " + condition;
    return checkFindsRow(sql);
}

// Works in two passes: the first, in memory, collects the channels whose subscriptions match; the
// second asks the database about rights and visibility and sends. A change nobody wants thus costs
// no catalog lookup or check.
void RealtimeService::dispatchChange(const QByteArray &message)
{
    Json change = Json::parse(message.begin(), message.end(), nullptr, false);
    if (change.is_discarded() || !change.is_object())
        return;
    // A parked change arrives as a queue id. DELETE with RETURNING takes out the payload and
    // removes the row in one step, and a second call dispatches that payload. This stands before
    // the test for connections, so the entry is removed even when nobody is connected.
    if (auto q = change.find("queued"); q != change.end() && q->is_number_integer()) {
        if (!d->queryDb.isOk()) {
            QString error;
            d->queryDb.open(d->host.conninfo, &error);
        }
        // The service's own bookkeeping, not a write a client was told of: its commit need not
        // wait for the disk (the cluster's default). Were the deletion lost in a crash, the
        // change would stay parked, never be sent twice; waiting for the flush cost
        // milliseconds on every large change, ahead of its delivery.
        const PgResult r = d->queryDb.execScript(
            "SET LOCAL synchronous_commit = off; DELETE FROM localbase_realtime.queue WHERE id = "
            + QByteArray::number(q->get<qint64>()) + " RETURNING payload");
        if (resultOk(r) && PQntuples(r.get()) == 1)
            dispatchChange(QByteArray(PQgetvalue(r.get(), 0, 0)));
        return;
    }
    const QString schema = qstr(change.value("schema", Json()));
    const QString table = qstr(change.value("table", Json()));
    const auto type = parseChangeType(qstr(change.value("type", Json())));
    if (!type || d->connections.empty())
        return;
    const Json &record = change.contains("record") ? change["record"] : Json();
    const Json &oldRecord = change.contains("old_record") ? change["old_record"] : Json();
    // The row a change is filtered and checked by: the one it left, or the one a delete took.
    const Json &capturedRow = *type == Delete ? oldRecord : record;

    // Which channels want it, and with which subscription ids.
    struct Target
    {
        std::shared_ptr<Connection> conn;
        QString topic;
        Json ids;
    };
    std::vector<Target> targets;
    for (auto &[socket, conn] : d->connections) {
        for (auto &[topic, channel] : conn->channels) {
            Json ids = Json::array();
            for (const Subscription &sub : channel.subs) {
                // The mask test is a bitwise and: a subscription to UPDATE has mask 2, so a
                // delete, 4, gives 0 and is skipped, while * has 7 and lets all three through.
                if (!(sub.mask & *type) || sub.schema != schema)
                    continue;
                if (!sub.table.isEmpty() && sub.table != table)
                    continue;
                if (sub.filter && !matches(*sub.filter, capturedRow))
                    continue;
                ids.push_back(sub.id);
            }
            if (!ids.empty())
                targets.push_back({ conn, topic, std::move(ids) });
        }
    }
    if (targets.empty())
        return;
    const TableMeta *meta = d->tableMeta(schema, table, false);
    if (!meta)
        return;
    const TableMeta tableInfo = *meta; // later lookups may rehash the cache
    // The same claims see the same rows: check each set of claims once per change.
    std::map<QByteArray, bool> visibility;
    for (Target &t : targets) {
        auto chIt = t.conn->channels.find(t.topic);
        if (chIt == t.conn->channels.end())
            continue;
        const Claims claims = chIt->second.claims;
        const RoleColumns cols = d->columnsFor(tableInfo, claims.role);
        // Every primary key column has to be readable by the role; a table without a primary key
        // is not sent at all.
        bool keyReadable = !tableInfo.primaryKey.isEmpty();
        for (const QString &k : tableInfo.primaryKey)
            keyReadable = keyReadable && cols.names.contains(k);
        if (!keyReadable)
            continue;
        // The claims' JSON text is the key, so many channels with the same token cost one check,
        // while claims that differ in any byte are checked by themselves.
        auto v = visibility.find(claims.json);
        if (v == visibility.end())
            v = visibility.emplace(claims.json, d->readableAsCaptured(tableInfo, claims, capturedRow)).first;
        if (!v->second)
            continue;
        // Copies just the kept columns that the row holds, so a column the role may not read is
        // left out. With keyOnly the primary key columns are used, which were found readable
        // above.
        auto restrict = [&](const Json &row, bool keyOnly) {
            Json out = Json::object();
            if (!row.is_object())
                return out;
            const QStringList &keep = keyOnly ? tableInfo.primaryKey : cols.names;
            for (const QString &name : keep) {
                const std::string n = utf8(name);
                if (auto it = row.find(n); it != row.end())
                    out[n] = *it;
            }
            return out;
        };
        // For an update only the new row was tested against the policies, so with row security on,
        // the old row is cut down to its key; without full replica identity it is cut as well.
        const bool oldKeyOnly = tableInfo.rls || !tableInfo.replicaFull;
        Json data = Json::object();
        data["schema"] = utf8(schema);
        data["table"] = utf8(table);
        data["commit_timestamp"] = change.value("commit_timestamp", Json());
        data["type"] = *type == Insert ? "INSERT" : (*type == Update ? "UPDATE" : "DELETE");
        data["columns"] = cols.columns;
        if (*type != Delete)
            data["record"] = restrict(record, false);
        if (*type != Insert)
            data["old_record"] = restrict(oldRecord, oldKeyOnly);
        data["errors"] = nullptr;
        Frame frame;
        frame.topic = t.topic;
        frame.event = QStringLiteral("postgres_changes");
        // Ties the message to the client's join; ref stays null, since this answers no request.
        frame.joinRef = chIt->second.joinRef;
        frame.payload = Json { { "ids", t.ids }, { "data", std::move(data) } };
        d->send(*t.conn, frame);
    }
}

} // namespace localbase::realtime
