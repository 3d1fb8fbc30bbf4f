#include "GuardedTcpServer.h"

#include "Limits.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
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

// What a request is refused with.
struct Refusal
{
    int status;
    const char *reason;
    const char *message;
};

constexpr Refusal kBadLineEnd { 400, "Bad Request", "Every line of a request head must end with CRLF" };
constexpr Refusal kBadRequestLine { 400, "Bad Request", "Invalid request line" };
constexpr Refusal kFoldedLine { 400, "Bad Request", "A header line may not be folded onto the line above" };
constexpr Refusal kBadHeaderLine { 400, "Bad Request", "Invalid header line" };
constexpr Refusal kTooManyFields { 431, "Request Header Fields Too Large", "Too many header fields" };
constexpr Refusal kTwoLengths { 400, "Bad Request", "More than one Content-Length" };
constexpr Refusal kBadLength { 400, "Bad Request", "Invalid Content-Length" };
constexpr Refusal kLengthAndEncoding { 400, "Bad Request",
    "A request may not have both a Transfer-Encoding and a Content-Length" };
constexpr Refusal kBadEncoding { 400, "Bad Request", "Unsupported Transfer-Encoding" };
constexpr Refusal kChunked { 411, "Length Required", "A request body needs a Content-Length" };
constexpr Refusal kUrlTooLong { 414, "URI Too Long", "Request-URI Too Long" };
constexpr Refusal kBodyTooLarge { 413, "Payload Too Large", "Payload too large" };
constexpr Refusal kHeadTooLarge { 431, "Request Header Fields Too Large", "Request header too large" };
constexpr Refusal kHeadTooSlow { 408, "Request Timeout", "Request header not received in time" };

// A method or a header name (RFC 9110's token). The HTTP server keeps none of a request's
// headers when one name holds anything else, and reads on as if none had been sent.
bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
}

// A header value without the spaces and tabs around it.
QByteArrayView withoutOws(QByteArrayView value)
{
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value;
}

// What the guard needs to know of a request, from its head.
struct RequestHead
{
    QByteArrayView target;
    std::int64_t length = 0; // the declared body length, or one past kMaxUploadBytes when larger
    bool upgrade = false; // a WebSocket upgrade, as the HTTP server takes one
};

// Reads a complete request head (the request line and the header lines, each ending in
// CRLF, without the blank line after them) as the HTTP server reads it, and refuses what the
// two could read apart. That server also takes runs of spaces in the request line, folds a
// line that starts with a space or a tab onto the header above, keeps the first of several
// Content-Length headers and reads one that is not plain digits its own way ("+5" as 5,
// "5, 5" as 0), keeps no header at all once one name is not a token or there are more than
// kMaxHeaderFields of them, and takes a chunked body whatever else Transfer-Encoding says
// or a Content-Length declares: a head with any of these could carry a body, or a request,
// that this guard would not see where the server sees it. No client that follows the
// protocol sends them, so they are refused rather than read a second way (RFC 9112 allows
// refusing a folded line and requires refusing an invalid or conflicting length). A chunked
// body is refused on its own: its size is not known before it arrives.
std::optional<Refusal> readHead(QByteArrayView head, RequestHead *out)
{
    qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0)
        lineEnd = head.size();
    // method SP request-target SP HTTP-version
    const QByteArrayView requestLine = head.first(lineEnd);
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp2 < 0)
        return kBadRequestLine;
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    const bool targetOk = !target.isEmpty()
        && std::none_of(target.begin(), target.end(), [](char c) { return uchar(c) <= 0x20 || c == 0x7f; });
    const bool versionOk = version.size() == 8 && version.startsWith("HTTP/")
        && std::isdigit(uchar(version[5])) && version[6] == '.' && std::isdigit(uchar(version[7]));
    if (!isToken(requestLine.first(sp1)) || !targetOk || !versionOk)
        return kBadRequestLine;
    out->target = target;

    int fields = 0, lengths = 0, encodings = 0;
    QByteArrayView encoding;
    QByteArray upgradeTo, connection; // each header's values, joined as the HTTP server joins them
    for (qsizetype at = lineEnd + 2; at < head.size();) {
        qsizetype end = head.indexOf("\r\n", at);
        if (end < 0)
            end = head.size();
        const QByteArrayView line = head.sliced(at, end - at);
        at = end + 2;
        if (++fields > kMaxHeaderFields)
            return kTooManyFields;
        if (line.startsWith(' ') || line.startsWith('\t'))
            return kFoldedLine;
        const qsizetype colon = line.indexOf(':');
        // no colon, nothing before it, or a space before it
        if (colon < 0 || !isToken(line.first(colon)))
            return kBadHeaderLine;
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = withoutOws(line.sliced(colon + 1));
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (++lengths > 1)
                return kTwoLengths;
            if (value.isEmpty()
                || !std::all_of(value.begin(), value.end(), [](char c) { return std::isdigit(uchar(c)); }))
                return kBadLength;
            for (const char digit : value)
                out->length = std::min<std::int64_t>(out->length * 10 + (digit - '0'), kMaxUploadBytes + 1);
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            ++encodings;
            encoding = value;
        } else if (name.compare("upgrade", Qt::CaseInsensitive) == 0) {
            upgradeTo += (upgradeTo.isEmpty() ? "" : ", ") + value.toByteArray();
        } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            connection += (connection.isEmpty() ? "" : ", ") + value.toByteArray();
        }
    }
    if (encodings > 0) {
        if (lengths > 0)
            return kLengthAndEncoding;
        return encodings == 1 && encoding.compare("chunked", Qt::CaseInsensitive) == 0 ? kChunked
                                                                                       : kBadEncoding;
    }
    if (target.size() > kMaxUrlBytes)
        return kUrlTooLong;
    const std::int64_t limit = target.startsWith("/storage/v1/") ? kMaxUploadBytes : kMaxJsonBodyBytes;
    if (out->length > limit)
        return kBodyTooLarge;
    // What the HTTP server takes for a WebSocket upgrade; with anything else the connection
    // stays an HTTP one.
    out->upgrade = upgradeTo.toLower() == "websocket" && connection.toLower().contains("upgrade");
    return std::nullopt;
}

// Where a line end that is not CRLF is among head[from..]: a CR that is followed by anything
// but LF, or an LF after anything but CR. -1 when there is none (a CR at the very end may
// still be followed by its LF).
qsizetype badLineEnd(const QByteArray &head, qsizetype from)
{
    for (qsizetype i = qMax<qsizetype>(0, from); i < head.size(); ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            return i;
        if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] != '\n')
            return i;
    }
    return -1;
}
} // namespace

// Follows one connection's requests (head, then a body of the declared length, then the
// next head) without taking their bytes: it only peeks, so the HTTP server reads them as
// usual, and reads each head as that server does (readHead), so that both find every
// request and every body at the same bytes. A refused request is answered here and its bytes
// (and whatever follows them) are thrown away. The requests sent ahead of it are the
// server's still: they are left for it to read, and their answers go out before the refusal,
// so that every answer reaches the request it belongs to.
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
            if (refusalDue())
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
        if (last) {
            // Nor is a refusal of a later request owed: the client reads no further answer.
            m_untaken = 0;
            m_refusal.clear();
            if (m_state != State::Refused) {
                m_state = State::Refused;
                m_head.clear();
            }
        }
        if (m_state == State::Refused) {
            // Once the requests ahead of a refused one are taken, it and what follows it go.
            if (m_untaken == 0)
                m_socket->readAll();
            return;
        }
        if (m_state == State::Upgraded && m_untaken == 1)
            decideUpgrade();
    }

    // Waiting for the next request head with nothing received of it, or refused and only
    // closing: the connection may be closed to make room. (Whether the server still works
    // on an earlier request is the server's to tell.)
    bool between() const { return (m_state == State::Head && m_head.isEmpty()) || m_state == State::Refused; }
    qint64 lastActive() const { return m_lastActive; }

private:
    enum class State { Head, Body, Refused, Upgraded };

    bool busy() const { return m_server && m_server->m_busy && m_server->m_busy(m_socket); }
    // The refusal goes out once the server took every request sent ahead of it and answered
    // them all.
    bool refusalDue() const { return !m_refusal.isEmpty() && m_untaken == 0 && !busy(); }

    void onReadyRead()
    {
        if (m_state == State::Refused) {
            // The requests ahead of the refused one are still to be read by the server.
            if (m_untaken == 0)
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
            // Blank lines before a request line are skipped, by the server too.
            qsizetype start = 0;
            while (m_head.size() >= start + 2 && m_head[start] == '\r' && m_head[start + 1] == '\n')
                start += 2;
            const qsizetype end = m_head.indexOf("\r\n\r\n", qMax(start, before - 3));
            // The HTTP server also ends a line at a bare LF, so it may find the head's end
            // (and take the request) where no CRLF CRLF is: refused as soon as one arrives.
            // (What follows the head is its body.)
            const qsizetype bad = badLineEnd(m_head, before - 1);
            if (bad >= 0 && (end < 0 || bad < end + 4))
                return refuse(kBadLineEnd);
            if (end < 0 || end + 4 > kMaxHeaderBytes) {
                if (m_head.size() > kMaxHeaderBytes || end >= 0)
                    return refuse(kHeadTooLarge);
                return; // the rest of the head comes later
            }
            pos += end + 4 - before;
            m_head.truncate(end + 2);
            if (!headComplete(QByteArrayView(m_head).sliced(start)))
                return;
        }
    }

    // Checks a complete head (its lines, each with its CRLF); false when the connection is
    // refused or handed over.
    bool headComplete(QByteArrayView head)
    {
        RequestHead request;
        if (const auto refusal = readHead(head.chopped(2), &request)) {
            refuse(*refusal);
            return false;
        }
        ++m_untaken;
        if (request.upgrade) {
            // Nothing after an upgrade request is looked at here: it is the WebSocket's.
            m_state = State::Upgraded;
            m_head.clear();
            m_timer.stop();
            if (m_untaken == 1)
                decideUpgrade();
            return false;
        }
        if (request.length > 0) {
            m_state = State::Body;
            m_remaining = request.length;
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
        if (busy()) {
            --m_untaken; // the upgrade itself: the server never takes it
            return refuse(
                { 400, "Bad Request", "An upgrade may not follow requests that are not answered yet" },
                "error");
        }
        // The WebSocket takes the connection over, with limits of its own; the guard stays
        // only to give the place back when the socket goes.
        m_socket->disconnect(this);
    }

    // Refuses the request whose head is being read: it and everything after it are thrown
    // away, never taken, and `refusal` answers it once the server took the requests ahead of
    // it and sent their answers; then the connection closes.
    void refuse(const Refusal &refusal, const char *field = "message")
    {
        m_state = State::Refused;
        m_head.clear();
        const QByteArray body = "{\"" + QByteArray(field) + "\":\"" + QByteArray(refusal.message) + "\"}";
        m_refusal = "HTTP/1.1 " + QByteArray::number(refusal.status) + ' ' + refusal.reason
            + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // The requests ahead of it are whole in the buffer already; until the server took
        // them, the refused bytes stay behind them (requestTaken throws them away).
        if (m_untaken == 0)
            m_socket->readAll();
        if (refusalDue())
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
            return refuse(kHeadTooSlow);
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
