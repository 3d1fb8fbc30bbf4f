#pragma once

#include "supabase/realtime/RealtimeTypes.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace QCoro {
template<typename T> class Task;
}

namespace Supabase {

class RealtimeClient;
class RowStream;
struct RowDelta;

// Keeps one postgres_changes listener alive; dropping (or reset()) removes it, and a
// channel left without listeners is left on the server.
class RealtimeSubscription
{
public:
    RealtimeSubscription() = default;
    RealtimeSubscription(RealtimeClient *client, quint64 id);
    ~RealtimeSubscription();
    RealtimeSubscription(RealtimeSubscription &&other) noexcept;
    RealtimeSubscription &operator=(RealtimeSubscription &&other) noexcept;
    RealtimeSubscription(const RealtimeSubscription &) = delete;
    RealtimeSubscription &operator=(const RealtimeSubscription &) = delete;

    void reset();
    bool isActive() const { return m_client && m_id != 0; }

private:
    QPointer<RealtimeClient> m_client;
    quint64 m_id = 0;
};

class RealtimeClient;

// A named channel of a client: collects listeners and joins with all of them.
class RealtimeChannel
{
public:
    RealtimeSubscription onPostgresChanges(ChangeEvent event, const QString &schema, const QString &table,
        const QString &filter, ChangeCallback callback, StatusCallback status = {});

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient *client, QString topic) : m_client(client), m_topic(std::move(topic)) { }
    RealtimeClient *m_client;
    QString m_topic;
};

struct RealtimeOptions
{
    QUrl baseUrl; // the project's base URL (http/https); the socket uses ws/wss
    QString apiKey; // the project's anonymous key
    // The signed-in user's current access token, empty when signed out.
    std::function<QString()> accessToken;
    // Reads the current rows of a table (optionally filtered) through REST; throws on failure.
    std::function<QCoro::Task<QVariantList>(
        const QString &table, const QStringList &primaryKey, const std::optional<EqFilter> &filter)>
        snapshot;
    int heartbeatIntervalMs = 25000;
    int joinTimeoutMs = 10000;
    // Scales the reconnect and retry delays (tests make them short).
    double delayScale = 1.0;
};

// One WebSocket to the realtime service shared by every channel of the client:
// heartbeats, reconnection with back-off, rejoin after reconnect, token refresh.
class RealtimeClient : public QObject
{
    Q_OBJECT
public:
    explicit RealtimeClient(RealtimeOptions options, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // The channel "realtime:<name>"; listeners added in one pass of the event loop join
    // together.
    RealtimeChannel channel(const QString &name);

    // The whole current set of rows of a table, keyed by primaryKey (one or more
    // columns), optionally only rows with filter.column = filter.value. The rows arrive
    // ordered by key, first when the snapshot is read and again after every change.
    std::unique_ptr<RowStream> stream(const QString &table, const QStringList &primaryKey,
        const std::optional<EqFilter> &filter, std::function<void(const QVariantList &rows)> onRows,
        StatusCallback onStatus = {});
    // The same set, delivered as what changed: the whole set once a snapshot is read
    // (delta.reset; the stream's rowList() holds it), then the rows each change put in and
    // took out. The set itself stays readable through the stream (rows(), rowList()).
    std::unique_ptr<RowStream> streamChanges(const QString &table, const QStringList &primaryKey,
        const std::optional<EqFilter> &filter,
        std::function<void(const RowStream &, const RowDelta &)> onDelta, StatusCallback onStatus = {});

    // Sends the current access token to every joined channel (call after each refresh
    // and after sign-in); joins send it anyway.
    void refreshAuth();

    // Closes the socket and forgets every channel (sign-out, shutdown).
    void disconnectAll();

    bool isConnected() const;
    const RealtimeOptions &options() const;

Q_SIGNALS:
    void connected();
    void disconnected();

private:
    friend class RealtimeChannel;
    friend class RealtimeSubscription;
    quint64 addBinding(const QString &topic, ChangeEvent event, const QString &schema, const QString &table,
        const QString &filter, ChangeCallback callback, StatusCallback status);
    void removeBinding(quint64 id);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Supabase
