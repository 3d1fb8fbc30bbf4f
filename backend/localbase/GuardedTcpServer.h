// The listening socket of the HTTP front, with the limits the HTTP server class lacks: caps
// on open connections (in all and per address, making room by closing the connection idle
// the longest), a time limit for a request head and for silence, a cap on the head's size,
// and a refusal of a body larger than allowed on its declared size, before any of it is
// buffered. Each accepted socket gets a guard that sees its bytes before the HTTP server
// does; what it refuses never reaches the server, and its answer follows the answers the
// server owes on the connection, those to requests sent ahead of the refused one included.
// The guard reads a request head as the server does and refuses one the two could read
// apart (a folded line, a line end other than CRLF, a second or malformed Content-Length, a
// Transfer-Encoding), so that both find every request and body at the same bytes and the
// caps hold on each request of a connection. A WebSocket upgrade sent behind requests not
// answered yet is refused so too: the HTTP server would switch protocols at once, and their
// answers could no longer be sent.
//
// A connection holds its place from its acceptance until it ends, whatever becomes of it:
// answered and closed by either side, broken, refused, or upgraded to a WebSocket. The HTTP
// server cuts every signal connection of a socket it upgrades, so the end is not learned
// from the socket's signals: the guard, a child of the socket, gives the place back when the
// socket goes, and a socket that is closed but kept by whoever took it over is counted out
// once room is needed. An upgraded socket may be handed over to another thread (handOver):
// from then on this server never touches it, and its guard, going with it, sends the place
// back here when the socket goes.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

#include <functional>

class ConnectionGuard;
class QTcpSocket;

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit GuardedTcpServer(QObject *parent = nullptr);

    int openConnections() const { return m_open; }
    // Tells whether a connection has a request the server still works on or answers; such
    // a connection is never closed to make room.
    void setBusyCheck(std::function<bool(QTcpSocket *)> busy) { m_busy = std::move(busy); }

    // The HTTP server took the connection's next request, and with `last` the client closes
    // the connection after it. Called for every request it takes, as it takes it: it tells
    // the guard which of the bytes it looked at are still to come and when an upgrade is next.
    void requestTaken(QTcpSocket *socket, bool last);

    // Before an upgraded connection's socket moves to another thread: the connection keeps its
    // place until the socket is destroyed (on whichever thread), but is no longer looked at
    // here, neither to make room nor to count closed ones out.
    void handOver(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;

    struct Connection
    {
        QHostAddress peer;
        ConnectionGuard *guard = nullptr; // the socket's child: lives as long as the socket
    };

    // Closes the connection idle the longest (of `peer` only, when given); false when none is.
    // One whose next request arrived but was not read yet is no longer idle.
    bool closeIdlest(const QHostAddress *peer);
    static bool hasUnreadBytes(QTcpSocket *socket);
    void drop(QTcpSocket *idlest);
    // Gives the connection's place back (once; later calls do nothing).
    void forget(QTcpSocket *socket);
    // Gives back the places of connections that are closed although their socket is kept.
    void forgetClosed();
    // Gives a handed-over connection's place back (once).
    void forgetHandedOver(quint64 id);

    std::function<bool(QTcpSocket *)> m_busy;
    QHash<QTcpSocket *, Connection> m_connections;
    QHash<quint64, QHostAddress> m_handedOver; // by a number of their own: socket addresses recur
    quint64 m_lastHandedOver = 0;
    QHash<QHostAddress, int> m_perAddress;
    int m_open = 0;
};
