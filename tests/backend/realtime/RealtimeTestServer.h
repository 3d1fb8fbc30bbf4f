#pragma once

// A realtime service on a private PostgreSQL cluster, for tests of the service and the
// client that do not need the rest of localbase: the cluster holds the API roles, the
// publication and two tables with row-level security; tokens are HS256 with a test secret.
#include "RealtimeService.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

class RealtimeTestServer : public QObject
{
    Q_OBJECT
public:
    RealtimeTestServer();
    ~RealtimeTestServer() override;

    // Creates and starts the cluster and the service; false with a reason when not possible.
    bool start(QString *error);

    QUrl baseUrl() const; // http://127.0.0.1:<port>
    QString anonKey() const; // a JWT with role anon
    QString serviceKey() const; // a JWT with role service_role
    // A user token: role authenticated, "gym" claim deciding what the user may see.
    QString userToken(const QString &gym, qint64 expiresInSecs = 3600) const;
    QByteArray conninfo() const;

    // Runs SQL as the superuser; returns the first value of the last row-returning statement.
    QByteArray sql(const QByteArray &statement, QString *error = nullptr) const;
    // Reads rows as JSON (QVariantList of maps) as the superuser.
    QVariantList rows(const QByteArray &query) const;
    // The same, as a signed-in user of the gym (row-level security applies).
    QVariantList rowsAsUser(const QString &gym, const QByteArray &query) const;

    localbase::realtime::RealtimeService *service() const { return m_service.get(); }
    // Closes every client socket from the server side.
    void dropConnections();

    static QString sign(const QByteArray &claimsJson);

private:
    bool runPg(const QString &program, const QStringList &args, QString *output, int timeoutMs);

    QTemporaryDir m_dir;
    bool m_asRoot = false;
    bool m_started = false;
    QWebSocketServer m_ws;
    std::unique_ptr<localbase::realtime::RealtimeService> m_service;
    QList<QPointer<QWebSocket>> m_sockets;
};
