// The HTTP front: decodes requests, applies the gateway's apikey check and hands each
// request to its service. WebSocket upgrades (realtime) arrive here too and go to the
// realtime service once it is started.
#pragma once

#include "Auth.h"
#include "Context.h"
#include "Rest.h"
#include "Storage.h"

#include "RealtimeService.h"

#include <QAbstractHttpServer>

class Server : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit Server(Context &ctx, QObject *parent = nullptr);

    HttpReply dispatch(const HttpRequest &req);

    // Listens through a GuardedTcpServer (connection, head, body and time limits); the port
    // bound, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

    // Starts the realtime service (change capture, NOTIFY listener) on the cluster.
    bool startRealtime(const QString &socketDir, QString *error);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply outbox(const HttpRequest &req);
    // A 400 for input no service should see (headers that are not UTF-8, JSON nested too
    // deep), in the shape of the service the path names; nullopt when the request is fine.
    std::optional<HttpReply> refuseHostileInput(const HttpRequest &req) const;

    Context &m_ctx;
    Rest m_rest;
    Auth m_auth;
    Storage m_storage;
    std::unique_ptr<localbase::realtime::RealtimeService> m_realtime;
};

HttpRequest toHttpRequest(const QHttpServerRequest &request);
