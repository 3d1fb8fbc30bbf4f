#pragma once

#include "RealtimeProtocol.h"

#include <QHash>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace localbase::realtime {

// What the realtime service needs from the server that hosts it.
struct RealtimeHost
{
    // libpq connection string of the role that creates the change-capture objects,
    // LISTENs and reads the catalog (the cluster's superuser in localbase).
    QByteArray conninfo;
    // libpq connection string for judging a changed row as a subscriber: a role that can
    // switch only to the API roles (anon, authenticated, service_role), as the REST
    // server's authenticator. Empty: conninfo is used.
    QByteArray checkConninfo;

    struct JwtCheck
    {
        bool valid = false;
        QByteArray claims; // the claims as JSON text when valid
        QString error; // why not, when not valid (e.g. "The token provided is not a valid JWT")
    };
    // Checks a JWT's signature and form and returns its claims. The service checks the
    // expiry itself, so this may accept an expired token (it may also refuse it).
    std::function<JwtCheck(const QString &token)> verifyJwt;

    // Whether the API key (the apikey parameter or x-api-key header) is one the server
    // accepts, and the claims its requests run with (the role of the key).
    std::function<std::optional<QByteArray>(const QString &apiKey)> apiKeyClaims;
};

// The realtime service: Phoenix channels over WebSocket with postgres_changes, fed by
// the change-capture triggers of change_capture.sql.
//
// Wiring into the HTTP server:
//   - in handleRequest, for path kPath: call checkUpgrade(); when it returns a refusal,
//     answer it; otherwise return true and let the server upgrade the socket;
//   - on newWebSocketConnection: addConnection(server->nextPendingWebSocketConnection()).
//
// The service belongs to the thread it was created on, and everything but checkUpgrade,
// connectionCount and takeOver is called there. A server that runs it on a thread of its own
// hands each upgraded socket over with takeOver instead of addConnection.
class RealtimeService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kPath = "/realtime/v1/websocket";

    struct Options
    {
        int idleTimeoutMs = 60000; // a socket that sends nothing for this long is closed
        int tickMs = 1000; // how often idle sockets and token expiry are checked
    };

    RealtimeService(RealtimeHost host, Options options, QObject *parent = nullptr);
    RealtimeService(RealtimeHost host, QObject *parent = nullptr)
        : RealtimeService(std::move(host), Options {}, parent)
    { }
    ~RealtimeService() override;

    // Connects to the database, applies the change-capture SQL and starts listening.
    // Returns false with *error set when the database cannot be reached.
    bool start(QString *error = nullptr);

    struct Refusal
    {
        int status = 401;
        QByteArray body; // JSON {"error": "..."}
    };
    // Checks a WebSocket handshake request (its URL with query, its x-api-key header
    // and whether it asks for an upgrade). nullopt = accept. Safe from any thread: it reads
    // only the host's settings, which do not change once the service is made (the host's
    // functions must be safe from any thread too).
    std::optional<Refusal> checkUpgrade(
        const QUrl &url, const QByteArray &apiKeyHeader, bool isUpgradeRequest) const;

    // Takes over an accepted socket of the service's thread (the service becomes its parent);
    // false when it is refused (closed and deleted later).
    bool addConnection(QWebSocket *socket);
    // For a service on a thread of its own: takes over an accepted socket of the calling
    // thread, which the caller then moves to the service's thread (with the connection under
    // it) before the socket handles another event, and queues the returned call to the service
    // once it has moved. Empty when the socket is refused (closed and deleted later, not to
    // be moved).
    std::function<void()> takeOver(QWebSocket *socket);

    // Applies a change message as the trigger sends it (used by the NOTIFY listener;
    // public for tests and tools).
    void dispatchChange(const QByteArray &message);

    // The open connections; safe from any thread.
    int connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace localbase::realtime
