#include "GuardedTcpServer.h"

#include "Limits.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <sys/ioctl.h>
#include <utility>

using namespace localbase::limits;

namespace {
// One clock for every connection's last activity.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

// Follows one connection's requests (head, then a body of the declared length, then the
// next head) without taking their bytes: it only peeks, so the HTTP server reads them as
// usual. A refused request is answered here and its bytes are thrown away; the answers the
// server still owes for requests it took before go out first, so that every answer reaches
// the request it belongs to.
//
// A WebSocket upgrade changes the connection's protocol at once, and the HTTP server cannot
// hold an upgrade back until earlier answers went out: an upgrade that follows requests not
// answered yet is refused here, after their answers, and never reaches the server.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket *socket, GuardedTcpServer *server)
        : QObject(socket), m_socket(socket), m_server(server), m_timer(this), m_lastActive(nowMs())
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimeout(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_lastActive = nowMs();
            onReadyRead();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_lastActive = nowMs();
            if (!m_refusal.isEmpty() && !busy())
                sendRefusal();
            else if (m_state == State::Head && m_head.isEmpty())
                m_timer.start(kIdleTimeoutMs);
        });
        m_timer.start(kIdleTimeoutMs);
    }

    // Runs while the socket is destroyed (its children go last): the socket is only a key now.
    // A socket handed over to another thread goes there: the server learns of it by a message
    // to its own thread, by the number it gave, since another socket may have this one's
    // address by the time the message is read.
    ~ConnectionGuard() override
    {
        if (!m_server)
            return;
        if (m_handedOver == 0) {
            m_server->forget(m_socket);
            return;
        }
        QMetaObject::invokeMethod(
            m_server.data(),
            [server = m_server, id = m_handedOver] {
                if (server)
                    server->forgetHandedOver(id);
            },
            Qt::QueuedConnection);
    }

    void setHandedOver(quint64 id) { m_handedOver = id; }

    // The HTTP server took the connection's next request (it read all of it), and with `last`
    // the client closes the connection after it: nothing it sends later is taken.
    void requestTaken(bool last)
    {
        // What is still in the buffer was looked at already: the server announces it again.
        m_examined = m_socket->bytesAvailable();
        if (m_untaken > 0)
            --m_untaken;
        if (m_state == State::Refused)
            return;
        if (last) {
            m_state = State::Refused;
            m_head.clear();
            m_socket->readAll();
        } else if (m_state == State::Upgraded && m_untaken == 1) {
            decideUpgrade();
        }
    }

    // Waiting for the next request head with nothing received of it, or refused and only
    // closing: the connection may be closed to make room. (Whether the server still works
    // on an earlier request is the server's to tell.)
    bool between() const { return (m_state == State::Head && m_head.isEmpty()) || m_state == State::Refused; }
    qint64 lastActive() const { return m_lastActive; }

private:
    enum class State { Head, Body, Refused, Upgraded };

    bool busy() const { return m_server && m_server->m_busy && m_server->m_busy(m_socket); }

    void onReadyRead()
    {
        if (m_state == State::Refused) {
            m_socket->readAll();
            return;
        }
        if (m_state == State::Upgraded)
            return; // until the requests before it are taken
        const qint64 available = m_socket->bytesAvailable();
        const QByteArray chunk = m_socket->peek(available);
        // After taking a request the server announces the bytes still in the buffer again;
        // they were looked at already. While it holds part of a request it has read every
        // byte received so far, so all it leaves are new.
        qsizetype pos = m_socket->isTransactionStarted() ? 0 : qsizetype(qMin(m_examined, available));
        m_examined = available;
        while (pos < chunk.size() && m_state != State::Refused) {
            if (m_state == State::Body) {
                const qint64 take = qMin<qint64>(m_remaining, chunk.size() - pos);
                m_remaining -= take;
                pos += take;
                if (m_remaining == 0)
                    startHead();
                else
                    m_timer.start(kIdleTimeoutMs);
                continue;
            }
            // Head: up to and including the blank line that ends it.
            if (m_head.isEmpty())
                m_timer.start(kHeaderTimeoutMs);
            const qsizetype before = m_head.size();
            const qsizetype room = qsizetype(kMaxHeaderBytes) + 1 - before;
            m_head += chunk.mid(pos, qMin(room, chunk.size() - pos));
            const qsizetype end = m_head.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
            if (end < 0 || end + 4 > kMaxHeaderBytes) {
                if (m_head.size() > kMaxHeaderBytes || end >= 0)
                    return refuse(431, "Request Header Fields Too Large", "Request header too large");
                return; // the rest of the head comes later
            }
            m_head.truncate(end + 4);
            pos += end + 4 - before;
            if (!headComplete())
                return;
        }
    }

    // Checks a complete head; false when the connection is refused or handed over.
    bool headComplete()
    {
        const QList<QByteArray> lines = m_head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QByteArray target = requestLine.value(1);
        qint64 length = 0;
        bool chunked = false;
        QByteArray upgradeTo, connection; // each header's values, joined as the HTTP server joins them
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || length < 0) {
                    refuse(400, "Bad Request", "Invalid Content-Length");
                    return false;
                }
            } else if (name == "transfer-encoding") {
                chunked = !value.isEmpty() && value.toLower() != "identity";
            } else if (name == "upgrade") {
                upgradeTo += (upgradeTo.isEmpty() ? "" : ", ") + value;
            } else if (name == "connection") {
                connection += (connection.isEmpty() ? "" : ", ") + value;
            }
        }
        if (target.size() > kMaxUrlBytes) {
            refuse(414, "URI Too Long", "Request-URI Too Long");
            return false;
        }
        if (chunked) {
            // Without a declared length the size cannot be checked before the body arrives.
            refuse(411, "Length Required", "A request body needs a Content-Length");
            return false;
        }
        const qint64 limit = target.startsWith("/storage/v1/") ? kMaxUploadBytes : kMaxJsonBodyBytes;
        if (length > limit) {
            refuse(413, "Payload Too Large", "Payload too large");
            return false;
        }
        ++m_untaken;
        // What the HTTP server takes for a WebSocket upgrade; with anything else the
        // connection stays an HTTP one, watched here.
        if (upgradeTo.toLower() == "websocket" && connection.toLower().contains("upgrade")) {
            // Nothing after an upgrade request is looked at here: it is the WebSocket's.
            m_state = State::Upgraded;
            m_head.clear();
            m_timer.stop();
            if (m_untaken == 1)
                decideUpgrade();
            return false;
        }
        if (length > 0) {
            m_state = State::Body;
            m_remaining = length;
            m_head.clear();
            m_timer.start(kIdleTimeoutMs);
        } else {
            startHead();
        }
        return true;
    }

    void startHead()
    {
        m_state = State::Head;
        m_head.clear();
        m_timer.start(kIdleTimeoutMs);
    }

    // The upgrade is the next request the server takes: it goes on when every earlier request
    // was answered; else it is refused once they are, before the server sees it.
    void decideUpgrade()
    {
        if (busy())
            return refuse(
                400, "Bad Request", "An upgrade may not follow requests that are not answered yet", "error");
        // The WebSocket takes the connection over, with limits of its own; the guard stays
        // only to give the place back when the socket goes.
        m_socket->disconnect(this);
    }

    // Throws the connection's unread bytes away (the requests among them are never taken)
    // and answers with `status` once the answers the server owes went out, then closes.
    void refuse(int status, const char *reason, const char *message, const char *field = "message")
    {
        m_state = State::Refused;
        m_head.clear();
        m_socket->readAll();
        const QByteArray body = "{\"" + QByteArray(field) + "\":\"" + QByteArray(message) + "\"}";
        m_refusal = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (!busy())
            return sendRefusal();
        // Meanwhile what else the client sends waits in the network: while the server holds
        // part of a request, what is read and thrown away stays in memory with it.
        m_socket->setReadBufferSize(kMaxHeaderBytes);
    }

    void sendRefusal()
    {
        m_socket->write(std::exchange(m_refusal, QByteArray()));
        m_socket->disconnectFromHost();
        // A client that neither reads the answer nor closes is cut off.
        QPointer<QTcpSocket> socket = m_socket;
        QTimer::singleShot(5000, socket, [socket] {
            if (socket)
                socket->abort();
        });
    }

    void onTimeout()
    {
        if (m_state == State::Head && !m_head.isEmpty())
            return refuse(408, "Request Timeout", "Request header not received in time");
        // A client waiting for the answer to an earlier request is silent with reason.
        if (busy())
            return m_timer.start();
        // Silent while waiting for a head or in the middle of a body.
        m_socket->abort();
    }

    QTcpSocket *m_socket;
    // Cleared when the server goes before its sockets. (The owner of another thread that takes
    // sockets over ends that thread's sockets before the server goes.)
    QPointer<GuardedTcpServer> m_server;
    QTimer m_timer; // a child: it goes along when the socket moves to another thread
    quint64 m_handedOver = 0; // the number the server gave when the socket was handed over
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_remaining = 0;
    qint64 m_examined = 0; // bytes at the start of the buffer looked at already
    int m_untaken = 0; // requests whose head was looked at and which the server did not take yet
    QByteArray m_refusal; // written once the server owes no answer on the connection any more
    qint64 m_lastActive;
};

GuardedTcpServer::GuardedTcpServer(QObject *parent) : QTcpServer(parent)
{
    setListenBacklogSize(kListenBacklog);
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    if (m_perAddress.value(peer) >= kMaxConnectionsPerAddress || m_open >= kMaxConnections)
        forgetClosed();
    if ((m_perAddress.value(peer) >= kMaxConnectionsPerAddress && !closeIdlest(&peer))
        || (m_open >= kMaxConnections && !closeIdlest(nullptr))) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    ++m_perAddress[peer];
    // A reply goes out as its head and its body, two writes: with Nagle's algorithm the
    // second waited for the peer's delayed acknowledgement (40 ms on every short reply).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_connections.insert(socket, Connection { peer, new ConnectionGuard(socket, this) });
    addPendingConnection(socket); // QTcpServer announces it (newConnection) after this returns
}

bool GuardedTcpServer::closeIdlest(const QHostAddress *peer)
{
    QSet<QTcpSocket *> spoken; // idle to look at, but a request arrived that nobody read yet
    for (;;) {
        QTcpSocket *idlest = nullptr;
        qint64 since = 0;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            const Connection &c = it.value();
            if ((peer && c.peer != *peer) || !c.guard->between() || it.key()->bytesToWrite() > 0
                || spoken.contains(it.key()) || (m_busy && m_busy(it.key())))
                continue;
            if (!idlest || c.guard->lastActive() < since) {
                idlest = it.key();
                since = c.guard->lastActive();
            }
        }
        if (!idlest)
            return false;
        if (!hasUnreadBytes(idlest)) {
            drop(idlest);
            return true;
        }
        spoken.insert(idlest);
    }
}

bool GuardedTcpServer::hasUnreadBytes(QTcpSocket *socket)
{
    if (socket->bytesAvailable() > 0)
        return true;
    int pending = 0;
    return ::ioctl(int(socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0;
}

void GuardedTcpServer::drop(QTcpSocket *idlest)
{
    // Counted out now: the socket itself goes once the HTTP server has seen it close.
    forget(idlest);
    idlest->abort();
    idlest->deleteLater();
}

void GuardedTcpServer::forget(QTcpSocket *socket)
{
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.cend())
        return;
    if (--m_perAddress[it->peer] <= 0)
        m_perAddress.remove(it->peer);
    m_connections.erase(it);
    --m_open;
}

void GuardedTcpServer::requestTaken(QTcpSocket *socket, bool last)
{
    const auto it = m_connections.constFind(socket);
    if (it != m_connections.cend())
        it->guard->requestTaken(last);
}

void GuardedTcpServer::handOver(QTcpSocket *socket)
{
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.cend())
        return;
    const quint64 id = ++m_lastHandedOver;
    m_handedOver.insert(id, it->peer);
    it->guard->setHandedOver(id);
    m_connections.erase(it);
}

void GuardedTcpServer::forgetHandedOver(quint64 id)
{
    const auto it = m_handedOver.constFind(id);
    if (it == m_handedOver.cend())
        return;
    if (--m_perAddress[*it] <= 0)
        m_perAddress.remove(*it);
    m_handedOver.erase(it);
    --m_open;
}

void GuardedTcpServer::forgetClosed()
{
    QList<QTcpSocket *> closed;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        if (it.key()->state() == QAbstractSocket::UnconnectedState)
            closed.append(it.key());
    for (QTcpSocket *socket : std::as_const(closed))
        forget(socket);
}
