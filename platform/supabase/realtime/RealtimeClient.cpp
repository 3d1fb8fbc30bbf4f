/*
 * Keeps database change listeners subscribed over one WebSocket shared by all topics. Adding or
 * removing a binding only marks its channel dirty and starts a zero-delay timer; sync() then
 * joins, rejoins or leaves channels to match. Incoming text passes through onText(), which routes
 * replies to handleReply() and row changes to handleChange(). Lost connections, refused joins and
 * time-outs lead to delayed retries, and a new connection joins every channel that has bindings.
 * Listeners can change the channel map from inside a callback, so code that goes on after calling
 * them has to look channels and bindings up again.
 */
#include "supabase/realtime/RealtimeClient.h"

#include "json/Json.h"
#include "supabase/realtime/RowStream.h"
#include "supabase/realtime/WebSocketLink.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>

#include <map>
#include <vector>

Q_LOGGING_CATEGORY(lcRealtimeClient, "supabase.realtime")

namespace Supabase {

namespace {

// One listener's request for changes. The local id stays the same for the binding's whole life and
// is what subscriptions and callbacks are matched by; the server's id belongs to a single join.
struct Binding
{
    quint64 id = 0;
    ChangeEvent event = ChangeEvent::All;
    QString schema;
    QString table;
    QString filter;
    ChangeCallback callback;
    StatusCallback status;
    // Set when a join is confirmed and cleared at the start of the next one; without it
    // handleChange() passes the binding over.
    std::optional<qint64> serverId;
};

// Closed also covers a channel waiting to rejoin; a non-null joinTimer tells that case from one
// with nothing pending.
enum class JoinState { Closed, Joining, Joined };

// All bindings of one topic, joined together in a single request. Copying is disabled because a
// copy would share the timer, and destroying either one would stop it for both.
struct Channel
{
    QString topic;
    std::vector<Binding> bindings;
    JoinState state = JoinState::Closed;
    // Ref of the latest join request. Replies and time-outs carrying another ref belong to an
    // earlier join and are ignored.
    QString joinRef;
    // The token last sent for this channel, compared before a push so that the same token is not
    // sent twice.
    QString joinedToken;
    QPointer<QTimer> joinTimer; // join time-out, and the wait before a rejoin
    int rejoinAttempt = 0;
    bool dirty = false; // bindings changed since the last join
    // Its listeners were told that no connection could be made (once, until it joins).
    bool toldUnreachable = false;

    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    ~Channel() { stopTimer(); }
    // The timer may be the one whose timeout is running: never delete it in place.
    void stopTimer()
    {
        if (joinTimer) {
            joinTimer->stop();
            joinTimer->deleteLater();
        }
        // Cleared by hand because deleteLater() leaves the QPointer set until the event loop
        // deletes the timer, and sync() reads a non-null pointer as a pending rejoin.
        joinTimer = nullptr;
    }
    QTimer *newTimer(QObject *owner)
    {
        stopTimer();
        joinTimer = new QTimer(owner);
        joinTimer->setSingleShot(true);
        return joinTimer;
    }
};

// Accepts the type in any letter case; an unknown one gives nullopt, on which handleChange() drops
// the message.
std::optional<ChangeEvent> parseType(const QString &type)
{
    const QString t = type.toUpper();
    if (t == QLatin1String("INSERT"))
        return ChangeEvent::Insert;
    if (t == QLatin1String("UPDATE"))
        return ChangeEvent::Update;
    if (t == QLatin1String("DELETE"))
        return ChangeEvent::Delete;
    return std::nullopt;
}

// Keeps an exception inside one listener, so that the remaining listeners are still called and
// nothing is thrown through Qt's signal and timer handling. An empty callback is skipped.
template<typename F, typename... Args> void safeCall(const F &f, Args &&...args)
{
    if (!f)
        return;
    try {
        f(std::forward<Args>(args)...);
    } catch (const std::exception &e) {
        qCWarning(lcRealtimeClient) << "a realtime listener failed:" << e.what();
    } catch (...) {
        qCWarning(lcRealtimeClient) << "a realtime listener failed";
    }
}

} // namespace

struct RealtimeClient::Impl
{
    RealtimeClient *q = nullptr;
    RealtimeOptions options;
    std::unique_ptr<WebSocketLink> link; // made for the address's scheme
    WebSocketLink &socket() { return *link; }
    QTimer heartbeatTimer;
    QTimer reconnectTimer;
    QTimer syncTimer;
    // Channels are held by pointer and keyed by topic. An entry left without bindings stays until
    // the next sync(), which lets a listener unsubscribe while a caller further up still holds a
    // reference to its channel.
    std::map<QString, std::unique_ptr<Channel>> channels;
    quint64 nextBindingId = 0;
    quint64 nextRef = 0;
    // Ref of the heartbeat still waiting for its reply; empty when none is outstanding.
    QString pendingHeartbeat;
    int reconnectAttempt = 0;
    // Set by ensureConnected() and cleared by disconnectAll(); while false, a lost connection is
    // not retried.
    bool wantConnection = false;
    int streamCounter = 0;

    QString makeRef() { return QString::number(++nextRef); }
    QUrl socketUrl() const;
    void ensureConnected();
    void send(const QString &topic, const QString &event, const QVariantMap &payload, const QString &ref,
        const QString &joinRef);
    void sync();
    void join(Channel &channel);
    void leave(Channel &channel);
    void scheduleRejoin(Channel &channel);
    void onConnected();
    void onDisconnected();
    void onText(const QString &text);
    void onHeartbeatTick();
    void handleReply(Channel &channel, const QString &ref, const QVariantMap &payload);
    void handleChange(Channel &channel, const QVariantMap &payload);
    void report(Channel &channel, ChannelStatus status, const QString &message);
    Binding *findBinding(quint64 id, Channel **owner = nullptr);
    // Scales the back-off delay for both reconnects and rejoins: a delay of 2000 ms with a
    // delayScale of 0.01 becomes 20 ms.
    int delayMs(int attempt) const
    {
        return int(double(reconnectDelay(attempt).count()) * options.delayScale);
    }
};

RealtimeSubscription::RealtimeSubscription(RealtimeClient *client, quint64 id) : m_client(client), m_id(id)
{ }

RealtimeSubscription::~RealtimeSubscription()
{
    reset();
}

RealtimeSubscription::RealtimeSubscription(RealtimeSubscription &&other) noexcept
    : m_client(other.m_client), m_id(other.m_id)
{
    // The source is emptied so that its destructor does not remove the binding that has just moved
    // here.
    other.m_client = nullptr;
    other.m_id = 0;
}

RealtimeSubscription &RealtimeSubscription::operator=(RealtimeSubscription &&other) noexcept
{
    // Without this check a self-assignment would remove the binding it is meant to keep.
    if (this != &other) {
        reset();
        m_client = other.m_client;
        m_id = other.m_id;
        other.m_client = nullptr;
        other.m_id = 0;
    }
    return *this;
}

// Can be called repeatedly: after the first call the id is 0, which addBinding() does not hand out
// because its ids start at 1.
void RealtimeSubscription::reset()
{
    if (m_client && m_id != 0)
        m_client->removeBinding(m_id);
    m_client = nullptr;
    m_id = 0;
}

// The binding lives as long as the returned subscription. Discarding the result destroys it and
// removes the binding before the channel is ever joined.
RealtimeSubscription RealtimeChannel::onPostgresChanges(ChangeEvent event, const QString &schema,
    const QString &table, const QString &filter, ChangeCallback callback, StatusCallback status)
{
    const quint64 id
        = m_client->addBinding(m_topic, event, schema, table, filter, std::move(callback), std::move(status));
    return RealtimeSubscription(m_client, id);
}

RealtimeClient::RealtimeClient(RealtimeOptions options, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->options = std::move(options);
    d->heartbeatTimer.setInterval(d->options.heartbeatIntervalMs);
    connect(&d->heartbeatTimer, &QTimer::timeout, this, [this] { d->onHeartbeatTick(); });
    d->reconnectTimer.setSingleShot(true);
    connect(&d->reconnectTimer, &QTimer::timeout, this, [this] { d->ensureConnected(); });
    d->syncTimer.setSingleShot(true);
    // A zero interval puts the work off to the next turn of the event loop, so three listeners
    // added to one topic in a row lead to one join instead of three.
    d->syncTimer.setInterval(0);
    connect(&d->syncTimer, &QTimer::timeout, this, [this] { d->sync(); });
    // The options must already be in place here, since socketUrl() reads the base address from
    // them. The kind of link is chosen once, while the address itself is built anew on each open.
    d->link = WebSocketLink::forUrl(d->socketUrl());
    WebSocketLink *socket = d->link.get();
    connect(socket, &WebSocketLink::connected, this, [this] { d->onConnected(); });
    connect(socket, &WebSocketLink::disconnected, this, [this] { d->onDisconnected(); });
    // A failed connection attempt may end without a disconnected signal.
    connect(socket, &WebSocketLink::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Waits one turn so the socket state can settle. If the disconnected handler has already
        // started the reconnect timer, the active timer keeps the same failure from being handled
        // twice.
        QTimer::singleShot(0, this, [this] {
            if (d->socket().state() == QAbstractSocket::UnconnectedState && !d->reconnectTimer.isActive())
                d->onDisconnected();
        });
    });
    connect(socket, &WebSocketLink::textMessageReceived, this, [this](const QString &t) { d->onText(t); });
}

RealtimeClient::~RealtimeClient()
{
    // Signals are cut before the abort, so that a disconnect it causes cannot call listeners or
    // schedule a reconnect while the client is being destroyed.
    d->socket().disconnect(this);
    d->socket().abort();
}

const RealtimeOptions &RealtimeClient::options() const
{
    return d->options;
}

bool RealtimeClient::isConnected() const
{
    return d->socket().state() == QAbstractSocket::ConnectedState;
}

// Sends nothing by itself: the handle only carries the topic, and handles made with the same name
// add their bindings to one shared channel.
RealtimeChannel RealtimeClient::channel(const QString &name)
{
    return RealtimeChannel(this, QStringLiteral("realtime:") + name);
}

// Creates the channel on first use of the topic and marks it dirty. A channel that is already
// joined has to be joined again, because the list of wanted changes is sent only with the join.
quint64 RealtimeClient::addBinding(const QString &topic, ChangeEvent event, const QString &schema,
    const QString &table, const QString &filter, ChangeCallback callback, StatusCallback status)
{
    auto &slot = d->channels[topic];
    if (!slot) {
        slot = std::make_unique<Channel>();
        slot->topic = topic;
    }
    Binding b;
    b.id = ++d->nextBindingId;
    b.event = event;
    b.schema = schema.isEmpty() ? QStringLiteral("public") : schema;
    b.table = table;
    b.filter = filter;
    b.callback = std::move(callback);
    b.status = std::move(status);
    slot->bindings.push_back(std::move(b));
    slot->dirty = true;
    d->syncTimer.start();
    return d->nextBindingId;
}

void RealtimeClient::removeBinding(quint64 id)
{
    // An id that is no longer known is ignored, as happens when a subscription is released after
    // disconnectAll() has cleared the map.
    Channel *owner = nullptr;
    if (!d->findBinding(id, &owner))
        return;
    std::erase_if(owner->bindings, [id](const Binding &b) { return b.id == id; });
    owner->dirty = true;
    d->syncTimer.start();
}

// Pushes a changed token to joined channels without rejoining them. The others need no push:
// join() reads the current token, and handleReply() compares it again once the join is confirmed.
void RealtimeClient::refreshAuth()
{
    const QString token = d->options.accessToken ? d->options.accessToken() : QString();
    if (token.isEmpty())
        return;
    for (auto &[topic, channel] : d->channels) {
        if (channel->state != JoinState::Joined || channel->joinedToken == token)
            continue;
        channel->joinedToken = token;
        d->send(topic, QStringLiteral("access_token"), { { QStringLiteral("access_token"), token } },
            d->makeRef(), channel->joinRef);
    }
}

void RealtimeClient::disconnectAll()
{
    // Leaves are sent while the socket is still open, since send() drops frames otherwise. The map
    // and wantConnection are cleared before the close so that onDisconnected() finds nobody to
    // notify and starts no retry. A binding added later connects again through sync().
    for (auto &[topic, channel] : d->channels) {
        if (channel->state != JoinState::Closed)
            d->leave(*channel);
    }
    d->channels.clear();
    d->wantConnection = false;
    d->reconnectTimer.stop();
    d->heartbeatTimer.stop();
    d->socket().close();
}

std::unique_ptr<RowStream> RealtimeClient::stream(const QString &table, const QStringList &primaryKey,
    const std::optional<EqFilter> &filter, std::function<void(const QVariantList &)> onRows,
    StatusCallback onStatus)
{
    const QString name = QStringLiteral("public:%1:%2").arg(table).arg(++d->streamCounter);
    return std::unique_ptr<RowStream>(
        new RowStream(this, name, table, primaryKey, filter, std::move(onRows), std::move(onStatus)));
}

std::unique_ptr<RowStream> RealtimeClient::streamChanges(const QString &table, const QStringList &primaryKey,
    const std::optional<EqFilter> &filter, std::function<void(const RowStream &, const RowDelta &)> onDelta,
    StatusCallback onStatus)
{
    const QString name = QStringLiteral("public:%1:%2").arg(table).arg(++d->streamCounter);
    return std::unique_ptr<RowStream>(
        new RowStream(this, name, table, primaryKey, filter, std::move(onDelta), std::move(onStatus)));
}

// Searches all channels, since an id does not tell its topic. The returned pointer is valid only
// until that channel's bindings change; callers mostly use the result to check that a listener
// still exists.
Binding *RealtimeClient::Impl::findBinding(quint64 id, Channel **owner)
{
    for (auto &[topic, channel] : channels) {
        for (Binding &b : channel->bindings) {
            if (b.id == id) {
                if (owner)
                    *owner = channel.get();
                return &b;
            }
        }
    }
    return nullptr;
}

// Maps https to wss and any other scheme to ws, and keeps a base path: "/base/" becomes
// "/base/realtime/v1/websocket".
QUrl RealtimeClient::Impl::socketUrl() const
{
    QUrl url = options.baseUrl;
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which a server may read as
    // a space.
    query.addQueryItem(
        QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(options.apiKey)));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// Does nothing while the socket is busy or a retry is waiting, so a new listener cannot cut the
// back-off short. When the retry timer fires it is no longer active, and the open goes ahead.
void RealtimeClient::Impl::ensureConnected()
{
    wantConnection = true;
    if (socket().state() != QAbstractSocket::UnconnectedState || reconnectTimer.isActive())
        return;
    socket().open(socketUrl());
}

void RealtimeClient::Impl::send(const QString &topic, const QString &event, const QVariantMap &payload,
    const QString &ref, const QString &joinRef)
{
    // Frames are dropped, not queued, while offline. Nothing is lost for the subscriptions, as
    // onConnected() sends fresh joins.
    if (socket().state() != QAbstractSocket::ConnectedState)
        return;
    QVariantMap frame { { QStringLiteral("topic"), topic }, { QStringLiteral("event"), event },
        { QStringLiteral("payload"), payload },
        { QStringLiteral("ref"), ref.isEmpty() ? Json::nullValue() : QVariant(ref) },
        { QStringLiteral("join_ref"), joinRef.isEmpty() ? Json::nullValue() : QVariant(joinRef) } };
    socket().sendTextMessage(QString::fromUtf8(Json::serialize(frame)));
}

// Brings every channel in line with its listeners: joins new ones, rejoins changed ones,
// leaves and forgets empty ones.
void RealtimeClient::Impl::sync()
{
    for (auto it = channels.begin(); it != channels.end();) {
        Channel &channel = *it->second;
        // Empty channels go first, in a separate pass, so the erase does not disturb the joining
        // loop and no connection is opened for them.
        if (channel.bindings.empty()) {
            if (channel.state != JoinState::Closed)
                leave(channel);
            it = channels.erase(it);
            continue;
        }
        ++it;
    }
    if (channels.empty())
        return;
    // Offline, only the connection is requested; onConnected() then joins the channels itself.
    if (socket().state() != QAbstractSocket::ConnectedState) {
        ensureConnected();
        return;
    }
    for (auto &[topic, channel] : channels) {
        if (channel->state == JoinState::Closed && !channel->joinTimer) {
            join(*channel);
        } else if (channel->dirty && channel->state != JoinState::Closed) {
            // The new join gets a new ref, so a late reply to the old one no longer matches and is
            // ignored.
            leave(*channel);
            join(*channel);
        } else if (channel->dirty && channel->state == JoinState::Closed) {
            join(*channel); // a rejoin was pending anyway
        }
    }
}

// Sends one request carrying all bindings and arms the time-out; handleReply() completes it. The
// order of the bindings matters, because the server's ids are matched to them by position.
void RealtimeClient::Impl::join(Channel &channel)
{
    channel.dirty = false;
    channel.stopTimer();
    // The server hands out new ids with each join, so old ones must not match changes in the
    // meantime.
    for (Binding &b : channel.bindings)
        b.serverId.reset();
    // Left closed without a timer, the channel is picked up by onConnected().
    if (socket().state() != QAbstractSocket::ConnectedState) {
        channel.state = JoinState::Closed;
        return;
    }
    QVariantList changes;
    for (const Binding &b : channel.bindings) {
        QVariantMap entry { { QStringLiteral("event"), changeEventName(b.event) },
            { QStringLiteral("schema"), b.schema } };
        if (!b.table.isEmpty())
            entry.insert(QStringLiteral("table"), b.table);
        if (!b.filter.isEmpty())
            entry.insert(QStringLiteral("filter"), b.filter);
        changes << entry;
    }
    QVariantMap config { { QStringLiteral("broadcast"),
                             QVariantMap {
                                 { QStringLiteral("ack"), false }, { QStringLiteral("self"), false } } },
        { QStringLiteral("presence"),
            QVariantMap { { QStringLiteral("key"), QString() }, { QStringLiteral("enabled"), false } } },
        { QStringLiteral("postgres_changes"), changes }, { QStringLiteral("private"), false } };
    QVariantMap payload { { QStringLiteral("config"), config } };
    const QString token = options.accessToken ? options.accessToken() : QString();
    if (!token.isEmpty())
        payload.insert(QStringLiteral("access_token"), token);
    channel.joinedToken = token;
    channel.joinRef = makeRef();
    channel.state = JoinState::Joining;
    send(channel.topic, QStringLiteral("phx_join"), payload, channel.joinRef, channel.joinRef);
    QTimer *timer = channel.newTimer(q);
    // The timer captures the topic and ref by value, as the channel may be gone or joined anew
    // when it fires. It acts only if this very join is still unanswered.
    const QString topic = channel.topic;
    const QString joinRef = channel.joinRef;
    QObject::connect(timer, &QTimer::timeout, q, [this, topic, joinRef] {
        auto it = channels.find(topic);
        if (it == channels.end() || it->second->joinRef != joinRef || it->second->state != JoinState::Joining)
            return;
        report(*it->second, ChannelStatus::TimedOut, QStringLiteral("The join was not answered in time"));
        scheduleRejoin(*it->second);
    });
    timer->start(options.joinTimeoutMs);
}

// Does not wait for the server's answer, which handleReply() ignores. Stopping the timer also
// cancels a pending rejoin or join time-out.
void RealtimeClient::Impl::leave(Channel &channel)
{
    if (channel.state != JoinState::Closed)
        send(channel.topic, QStringLiteral("phx_leave"), {}, makeRef(), channel.joinRef);
    channel.state = JoinState::Closed;
    channel.stopTimer();
}

// Each call lengthens the attempt count passed to the back-off, starting at 0; a confirmed join or
// a new connection resets it. The channel is looked up by topic when the timer fires, since it may
// have been removed by then.
void RealtimeClient::Impl::scheduleRejoin(Channel &channel)
{
    channel.state = JoinState::Closed;
    QTimer *timer = channel.newTimer(q);
    const QString topic = channel.topic;
    QObject::connect(timer, &QTimer::timeout, q, [this, topic] {
        auto it = channels.find(topic);
        if (it != channels.end())
            join(*it->second);
    });
    timer->start(delayMs(channel.rejoinAttempt++));
}

void RealtimeClient::Impl::report(Channel &channel, ChannelStatus status, const QString &message)
{
    // Listeners may drop their subscription from inside; call copies by id.
    std::vector<std::pair<quint64, StatusCallback>> listeners;
    for (const Binding &b : channel.bindings)
        listeners.emplace_back(b.id, b.status);
    for (auto &[id, cb] : listeners) {
        // A listener released by an earlier one in this loop is no longer found and is not called.
        if (findBinding(id))
            safeCall(cb, status, message);
    }
}

void RealtimeClient::Impl::onConnected()
{
    reconnectAttempt = 0;
    pendingHeartbeat.clear();
    heartbeatTimer.start();
    Q_EMIT q->connected();
    // A new socket knows none of the earlier joins, so every channel with bindings joins again,
    // whatever its back-off had reached.
    for (auto &[topic, channel] : channels) {
        channel->rejoinAttempt = 0;
        if (!channel->bindings.empty())
            join(*channel);
    }
}

// Closes all channels first, then tells the listeners, then schedules the retry. Topics are
// collected by name because a listener may remove channels while the reports go out.
void RealtimeClient::Impl::onDisconnected()
{
    heartbeatTimer.stop();
    pendingHeartbeat.clear();
    std::vector<QString> topics;
    // Channels still waiting for their first connection hear of a failed attempt too, once:
    // a listener opened while the server is away would otherwise wait without a word.
    std::vector<QString> waiting;
    for (auto &[topic, channel] : channels) {
        // Join time-outs and rejoin waits have no use without a socket; the next connection joins
        // the channels anyway.
        channel->stopTimer();
        if (channel->state != JoinState::Closed) {
            channel->state = JoinState::Closed;
            // Marks the loss as told, so that failed reconnect attempts after it are not reported
            // again until a join succeeds.
            channel->toldUnreachable = true;
            topics.push_back(topic);
        } else if (!channel->bindings.empty() && !channel->toldUnreachable) {
            channel->toldUnreachable = true;
            waiting.push_back(topic);
        }
    }
    Q_EMIT q->disconnected();
    for (const QString &topic : topics) {
        auto it = channels.find(topic);
        if (it != channels.end())
            report(
                *it->second, ChannelStatus::ChannelError, QStringLiteral("The realtime connection was lost"));
    }
    for (const QString &topic : waiting) {
        auto it = channels.find(topic);
        if (it != channels.end())
            report(*it->second, ChannelStatus::ChannelError,
                QStringLiteral("Could not connect to the server for live updates"));
    }
    // Checked after the reports, because a listener may have called disconnectAll() in the
    // meantime.
    if (!wantConnection || channels.empty() || reconnectTimer.isActive())
        return;
    const int delay = delayMs(reconnectAttempt++);
    qCInfo(lcRealtimeClient) << "realtime connection lost; reconnecting in" << delay << "ms";
    reconnectTimer.start(delay);
}

// Each tick first checks the previous beat. With an interval of 30000 ms, a beat sent at 30 s and
// still unanswered at 60 s makes the client abort the socket.
void RealtimeClient::Impl::onHeartbeatTick()
{
    if (socket().state() != QAbstractSocket::ConnectedState)
        return;
    if (!pendingHeartbeat.isEmpty()) {
        // No answer since the last beat: the connection is dead even if TCP has not noticed.
        qCInfo(lcRealtimeClient) << "realtime heartbeat not answered; reconnecting";
        pendingHeartbeat.clear();
        socket().abort();
        return;
    }
    pendingHeartbeat = makeRef();
    send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}, pendingHeartbeat, {});
}

void RealtimeClient::Impl::onText(const QString &text)
{
    QVariantMap frame;
    try {
        frame = Json::parseObject(text.toUtf8());
    } catch (const std::exception &e) {
        qCWarning(lcRealtimeClient) << "ignored a malformed realtime frame:" << e.what();
        return;
    }
    const QString topic = frame.value(QStringLiteral("topic")).toString();
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QVariant refValue = frame.value(QStringLiteral("ref"));
    const QString ref = Json::isNull(refValue) ? QString() : refValue.toString();
    const QVariantMap payload = frame.value(QStringLiteral("payload")).toMap();
    if (topic == QLatin1String("phoenix")) {
        // Only the reply to the latest beat counts; a late answer to an earlier one leaves the
        // current beat pending.
        if (event == QLatin1String("phx_reply") && ref == pendingHeartbeat)
            pendingHeartbeat.clear();
        return;
    }
    auto it = channels.find(topic);
    if (it == channels.end())
        return;
    Channel &channel = *it->second;
    if (event == QLatin1String("phx_reply")) {
        handleReply(channel, ref, payload);
    } else if (event == QLatin1String("postgres_changes")) {
        // Changes that arrive before the join is confirmed are dropped, as the bindings have no
        // server ids yet.
        if (channel.state == JoinState::Joined)
            handleChange(channel, payload);
    } else if (event == QLatin1String("system")) {
        if (payload.value(QStringLiteral("status")).toString() == QLatin1String("error")) {
            qCWarning(lcRealtimeClient) << "realtime channel" << topic
                                        << "error:" << payload.value(QStringLiteral("message")).toString();
        }
    } else if (event == QLatin1String("phx_close") || event == QLatin1String("phx_error")) {
        if (channel.state == JoinState::Closed && channel.joinTimer)
            return; // already waiting to rejoin
        if (!ref.isEmpty() && ref != channel.joinRef && event == QLatin1String("phx_close"))
            return; // the close of an earlier join
        report(channel,
            event == QLatin1String("phx_close") ? ChannelStatus::Closed : ChannelStatus::ChannelError,
            event == QLatin1String("phx_close") ? QStringLiteral("The server closed the channel")
                                                : QStringLiteral("The channel failed on the server"));
        // Looked up again because a listener may have cleared the map; a channel whose last
        // listener has gone is not rejoined but left for sync() to remove.
        auto again = channels.find(topic);
        if (again != channels.end() && !again->second->bindings.empty())
            scheduleRejoin(*again->second);
    }
}

void RealtimeClient::Impl::handleReply(Channel &channel, const QString &ref, const QVariantMap &payload)
{
    // A reply counts only while joining and with the current ref, so answers to superseded joins
    // have no effect.
    if (channel.state != JoinState::Joining || ref != channel.joinRef)
        return; // replies to leaves and token pushes need nothing
    channel.stopTimer();
    // Copied because the channel may no longer exist after the report below.
    const QString topic = channel.topic;
    const QVariantMap response = payload.value(QStringLiteral("response")).toMap();
    if (payload.value(QStringLiteral("status")).toString() != QLatin1String("ok")) {
        const QString reason = response.value(QStringLiteral("reason")).toString();
        qCWarning(lcRealtimeClient) << "realtime join of" << topic << "refused:" << reason;
        report(channel, ChannelStatus::ChannelError, reason);
        auto it = channels.find(topic);
        if (it != channels.end() && !it->second->bindings.empty())
            scheduleRejoin(*it->second);
        return;
    }
    // The server answers the entries in the order they were asked for; any other answer
    // means the channel does not carry what the listeners want.
    const QVariantList granted = response.value(QStringLiteral("postgres_changes")).toList();
    // Count and content must both agree: two bindings answered by one entry fail at once. Event
    // names are compared without regard to case, and a missing table or filter reads as empty,
    // matching a binding that left it out.
    bool consistent = granted.size() == qsizetype(channel.bindings.size());
    for (qsizetype i = 0; consistent && i < granted.size(); ++i) {
        const QVariantMap g = granted.at(i).toMap();
        const Binding &b = channel.bindings[size_t(i)];
        consistent = g.value(QStringLiteral("event"))
                         .toString()
                         .compare(changeEventName(b.event), Qt::CaseInsensitive)
                == 0
            && g.value(QStringLiteral("schema")).toString() == b.schema
            && g.value(QStringLiteral("table")).toString() == b.table
            && g.value(QStringLiteral("filter")).toString() == b.filter && g.contains(QStringLiteral("id"));
    }
    if (!consistent) {
        report(channel, ChannelStatus::ChannelError,
            QStringLiteral("The server did not confirm the requested changes"));
        auto it = channels.find(topic);
        // Leaves without scheduling a rejoin, unlike a refusal, so the channel stays closed until
        // a later sync() or a new connection joins it.
        if (it != channels.end())
            leave(*it->second);
        return;
    }
    for (qsizetype i = 0; i < granted.size(); ++i)
        channel.bindings[size_t(i)].serverId = granted.at(i).toMap().value(QStringLiteral("id")).toLongLong();
    channel.state = JoinState::Joined;
    channel.rejoinAttempt = 0;
    channel.toldUnreachable = false;
    // The token may have been refreshed while the join was under way.
    const QString token = options.accessToken ? options.accessToken() : QString();
    if (!token.isEmpty() && token != channel.joinedToken) {
        channel.joinedToken = token;
        send(topic, QStringLiteral("access_token"), { { QStringLiteral("access_token"), token } }, makeRef(),
            channel.joinRef);
    }
    report(channel, ChannelStatus::Subscribed, QString());
}

// Delivers one change to the bindings whose server id is listed in the message. With bindings
// holding ids 11 and 12 and a message listing only 12, just the second listener is called.
void RealtimeClient::Impl::handleChange(Channel &channel, const QVariantMap &payload)
{
    const QVariantMap data = payload.value(QStringLiteral("data")).toMap();
    const auto type = parseType(data.value(QStringLiteral("type")).toString());
    if (!type)
        return;
    PostgresChange change;
    change.schema = data.value(QStringLiteral("schema")).toString();
    change.table = data.value(QStringLiteral("table")).toString();
    change.commitTimestamp = data.value(QStringLiteral("commit_timestamp")).toString();
    change.type = *type;
    change.record = data.value(QStringLiteral("record")).toMap();
    change.oldRecord = data.value(QStringLiteral("old_record")).toMap();
    change.columns = data.value(QStringLiteral("columns")).toList();
    change.errors = data.value(QStringLiteral("errors"));
    QList<qint64> ids;
    for (const QVariant &id : payload.value(QStringLiteral("ids")).toList())
        ids << id.toLongLong();
    // Callbacks are copied out before any is called, since a listener that unsubscribes changes
    // the bindings vector this loop walks.
    std::vector<std::pair<quint64, ChangeCallback>> targets;
    for (const Binding &b : channel.bindings) {
        if (b.serverId && ids.contains(*b.serverId))
            targets.emplace_back(b.id, b.callback);
    }
    for (auto &[id, cb] : targets) {
        if (findBinding(id))
            safeCall(cb, change);
    }
}

} // namespace Supabase
