// The HTTP front: decodes requests, applies the gateway's apikey check and hands each
// request to its service. WebSocket upgrades (realtime) arrive here too and go to the
// realtime service once it is started.
//
// The realtime service runs on a thread of its own, with its database connections, timers
// and upgraded sockets: for every committed change it queries the database once per set of
// subscriber claims, and replies written on this thread must not wait for that (among them
// the reply to the very request whose change it fans out).
//
// Requests run on a pool of threads (RequestSettings::workers), each with database
// connections of its own, so a slow request does not hold back the others; every request
// is still one transaction on one connection. Reads of many rows at once (a whole gym page
// by page) take turns in a smaller pool of their own, so that however many desks load at
// once, cores stay free for the short requests of everybody else. Auth requests, which run
// one at a time, have a thread of their own. In each pool callers take turns (RequestTurns):
// one account, or one range of addresses without an account, never holds every thread, and
// a freed thread goes to whom was served least of late, so neither the many heavy requests of
// one caller nor those of many callers hold back an account that asks little. Replies go out
// on the socket's thread in the order its requests came in.
#pragma once

#include "Auth.h"
#include "Context.h"
#include "RealtimeService.h"
#include "RequestTurns.h"
#include "Rest.h"
#include "Storage.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <map>

class Server : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit Server(Context &ctx, QObject *parent = nullptr);
    ~Server() override;

    HttpReply dispatch(const HttpRequest &req);

    // Listens through a GuardedTcpServer (connection, head, body and time limits); the port
    // bound, 0 on failure.
    quint16 listen(const QHostAddress &address, quint16 port);

    // Starts the realtime service (change capture, NOTIFY listener) on the cluster, on a
    // thread of its own.
    bool startRealtime(const QString &socketDir, QString *error);
    // Closes the realtime sockets and database connections and ends the service's thread
    // (waiting for it); done by the destructor too. Upgrades are refused from then on.
    void stopRealtime();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // The replies of one connection, kept until every earlier reply went out.
    struct ReplyQueue
    {
        quint64 connection = 0; // which connection, of all the server accepted
        quint64 next = 0; // number of the connection's next request
        quint64 written = 0; // replies written so far
        struct Done
        {
            QByteArray head, body;
            bool closeAfter = false;
        };
        std::map<quint64, Done> done; // finished, by request number
    };

    // The request's service, without the last resort for what it throws.
    HttpReply route(const HttpRequest &req);
    HttpReply outbox(const HttpRequest &req);
    // dispatch() as a request thread runs it: services with state of their own take turns.
    HttpReply dispatchOnWorker(const HttpRequest &req);
    void deliver(QTcpSocket *socket, quint64 connection, quint64 seq, QByteArray head, QByteArray body,
        bool closeAfter);
    // Moves an upgraded socket, with the connection under it, to the realtime thread and hands
    // it to the service; closes it when its connection is not found.
    void handToRealtime(std::unique_ptr<QWebSocket> socket);
    // A 400 for input no service should see (a header, the path or a query parameter that
    // is not UTF-8, JSON nested too deep), in the shape of the service the path names;
    // nullopt when the request is fine.
    std::optional<HttpReply> refuseHostileInput(const HttpRequest &req) const;

    Context &m_ctx;
    Rest m_rest;
    Auth m_auth;
    Storage m_storage;
    // The realtime service lives on m_realtimeThread and is created and destroyed there;
    // from this thread only its thread-safe checkUpgrade is called.
    QThread m_realtimeThread;
    localbase::realtime::RealtimeService *m_realtime = nullptr;
    std::unique_ptr<QObject> m_realtimeHome; // lives on m_realtimeThread, to run calls there
    // Connections whose upgrade was accepted, until their WebSocket arrives (or they go).
    QList<QPointer<QTcpSocket>> m_upgrading;
    // The answer to the upgrade request handleRequest just refused, for missingHandler.
    std::optional<localbase::realtime::RealtimeService::Refusal> m_upgradeRefusal;
    QMutex m_authTurn; // Auth keeps sign-in flows and a mail counter in memory
    QMutex m_storageTurn; // an object's file and its row change together
    QHash<QTcpSocket *, ReplyQueue> m_replies; // socket thread only
    quint64 m_connections = 0;
    // Who runs next in each pool; outlive the pools, whose threads end taking their turns.
    std::unique_ptr<RequestTurns> m_authTurns, m_bulkTurns, m_turns;
    // last: destroyed first, waiting for running requests
    QThreadPool m_authPool; // auth requests: one thread, as they run one at a time
    QThreadPool m_bulkPool; // reads of many rows
    QThreadPool m_pool; // everything else
};

// Whose turn a request takes (RequestTurns): the account of a valid user token, otherwise
// the range the client's address comes from.
QByteArray turnOf(const Context &ctx, const HttpRequest &req);

// A request of the auth service (/auth/v1/...).
bool isAuth(const HttpRequest &req);

// The status line and headers of an HTTP/1.1 response; its body follows them unchanged
// (written apart, so that a large body is not copied once more).
QByteArray serializeHead(const HttpReply &reply);

// A read that asks for more rows than a list page does (a limit or a Range of more than
// RequestSettings::bulkRows rows).
bool isBulkRead(const HttpRequest &req, int bulkRows);

HttpRequest toHttpRequest(const QHttpServerRequest &request);

// Why the request's headers, path or query are no text a service may read (not UTF-8, or a
// header with a control character); empty when they are.
QString textProblem(const HttpRequest &req);

// A storage request whose body is an object's bytes (an upload), not a description in JSON.
bool isUpload(const HttpRequest &req);
