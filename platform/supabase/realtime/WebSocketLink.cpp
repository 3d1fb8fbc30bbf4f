/*
 * Carries text messages over a web socket behind one interface: a hand-written client on a bare
 * TCP socket for ws addresses, Qt's own socket for other schemes. In the hand-written one, open()
 * connects, sendHandshake() asks for the upgrade, and incoming bytes go through takeHandshake()
 * once and then takeFrames(). Both work on the same input buffer and on a phase that runs from
 * Handshake to Open, Closing and Closed, and text is sent only while Open. Listeners run in the
 * middle of parsing and may close or delete the link, so the parser checks for both after
 * emitting.
 */
#include "supabase/realtime/WebSocketLink.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>

#include <cstring>

namespace Supabase {

namespace {

// Qt's web socket, for wss:// addresses.
class QtWebSocketLink : public WebSocketLink
{
public:
    // Signals are passed straight on, so a listener sees the same set whichever implementation
    // forUrl() chose.
    explicit QtWebSocketLink(QObject *parent) : WebSocketLink(parent)
    {
        connect(&m_socket, &QWebSocket::connected, this, &WebSocketLink::connected);
        connect(&m_socket, &QWebSocket::disconnected, this, &WebSocketLink::disconnected);
        connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &WebSocketLink::errorOccurred);
        connect(&m_socket, &QWebSocket::textMessageReceived, this, &WebSocketLink::textMessageReceived);
    }
    void open(const QUrl &url) override { m_socket.open(url); }
    void close() override { m_socket.close(); }
    void abort() override { m_socket.abort(); }
    QAbstractSocket::SocketState state() const override { return m_socket.state(); }
    qint64 sendTextMessage(const QString &message) override { return m_socket.sendTextMessage(message); }

private:
    QWebSocket m_socket;
};

enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// The fixed GUID of the web socket protocol: joined to the client's key, it yields the answer the
// server has to give.
const QByteArray kGuid = QByteArrayLiteral("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");

// The value of a header of an HTTP answer (case-insensitive name), trimmed; empty when absent.
QByteArray headerValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Whether a comma-separated header value holds the token, ignoring case: "keep-alive, Upgrade"
// holds "upgrade". Whole parts are compared, so "upgraded" does not match.
bool hasToken(const QByteArray &value, const QByteArray &token)
{
    for (const QByteArray &part : value.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Only the exact scheme ws, in any case, gets the plain socket; wss and anything else go to Qt's.
std::unique_ptr<WebSocketLink> WebSocketLink::forUrl(const QUrl &url, QObject *parent)
{
    if (url.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0)
        return std::make_unique<PlainWebSocket>(parent);
    return std::make_unique<QtWebSocketLink>(parent);
}

struct PlainWebSocket::Private
{
    QTcpSocket tcp;
    QUrl url;
    // Finer than the TCP state: a connected socket may still be in its handshake or already
    // closing.
    Phase phase = Phase::Closed;
    // The nonce sent in the request, in base64; the server's Sec-WebSocket-Accept is checked
    // against it.
    QByteArray key;
    QByteArray input; // bytes received and not taken yet, from `taken` on
    qsizetype taken = 0;
    QByteArray message; // the fragments of the message being received
    // Set by a message's first fragment, since continuation frames do not repeat the type.
    bool messageIsText = false;
    bool inMessage = false;
    // Keeps the closing handshake to one Close frame from this side, whichever end began it.
    bool closeSent = false;
};

PlainWebSocket::PlainWebSocket(QObject *parent) : WebSocketLink(parent), d(std::make_unique<Private>())
{
    connect(&d->tcp, &QTcpSocket::connected, this, &PlainWebSocket::sendHandshake);
    connect(&d->tcp, &QTcpSocket::readyRead, this, &PlainWebSocket::onReadyRead);
    connect(&d->tcp, &QTcpSocket::disconnected, this, [this] {
        d->phase = Phase::Closed;
        Q_EMIT disconnected();
    });
    connect(&d->tcp, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The server's end of a closing handshake is no failure.
        if (d->phase == Phase::Closing && error == QAbstractSocket::RemoteHostClosedError)
            return;
        Q_EMIT errorOccurred(error);
    });
}

PlainWebSocket::~PlainWebSocket()
{
    // Disconnected first because abort() can emit, and the lambdas above would then run on an
    // object being destroyed.
    d->tcp.disconnect(this);
    d->tcp.abort();
}

// The base64 SHA-1 of key and GUID; a matching answer shows that the server understood the upgrade
// and is not replaying an unrelated reply.
QByteArray PlainWebSocket::acceptFor(const QByteArray &key)
{
    return QCryptographicHash::hash(QByteArray(key + kGuid), QCryptographicHash::Sha1).toBase64();
}

void PlainWebSocket::open(const QUrl &url)
{
    // A call while a connection exists or is being made is ignored; the current one must end
    // first.
    if (d->tcp.state() != QAbstractSocket::UnconnectedState)
        return;
    d->url = url;
    d->phase = Phase::Handshake;
    // Cleared here because a connection dropped by the server only sets the phase, leaving half a
    // frame or message behind.
    d->input.clear();
    d->taken = 0;
    d->message.clear();
    d->inMessage = false;
    d->closeSent = false;
    // 16 random bytes become 24 base64 characters, new for each connection.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::global()->generate(nonce.begin(), nonce.end());
    d->key = nonce.toBase64();
    d->tcp.connectToHost(url.host(), quint16(url.port(80)));
}

void PlainWebSocket::sendHandshake()
{
    const QUrl &url = d->url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 host needs its brackets back, or its colons would run into the port's.
    if (host.contains(':'))
        host = '[' + host + ']';
    // Only a port written in the URL is named; without one, open() connects to 80, the default for
    // ws.
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + d->key
        + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    d->tcp.write(request);
}

// Reports Connected only once the upgrade is done, so callers do not take a bare TCP connection
// for a usable link.
QAbstractSocket::SocketState PlainWebSocket::state() const
{
    const QAbstractSocket::SocketState tcp = d->tcp.state();
    if (tcp != QAbstractSocket::ConnectedState)
        return tcp;
    switch (d->phase) {
    case Phase::Open:
        return QAbstractSocket::ConnectedState;
    case Phase::Closing:
        return QAbstractSocket::ClosingState;
    default:
        return QAbstractSocket::ConnectingState;
    }
}

void PlainWebSocket::close()
{
    // The status 1000 goes out as bytes 03 E8. disconnectFromHost() lets pending writes finish, so
    // the Close frame still leaves. In any other phase, including a second call while Closing, the
    // connection is dropped at once.
    if (d->phase == Phase::Open) {
        QByteArray normal(2, Qt::Uninitialized);
        qToBigEndian<quint16>(1000, normal.data());
        sendFrame(Close, normal);
        d->closeSent = true;
        d->phase = Phase::Closing;
        d->tcp.disconnectFromHost();
        return;
    }
    abort();
}

void PlainWebSocket::abort()
{
    d->tcp.abort();
    d->phase = Phase::Closed;
    d->input.clear();
    d->taken = 0;
}

void PlainWebSocket::fail(QAbstractSocket::SocketError error)
{
    Q_EMIT errorOccurred(error);
    abort();
}

// Returns the UTF-8 payload size, without the frame header. 0 means the link is not open, but an
// empty message gives 0 too.
qint64 PlainWebSocket::sendTextMessage(const QString &message)
{
    if (d->phase != Phase::Open)
        return 0;
    const QByteArray payload = message.toUtf8();
    sendFrame(Text, payload);
    return payload.size();
}

void PlainWebSocket::sendFrame(quint8 opcode, const QByteArray &payload)
{
    // Every frame a client sends is one whole message, masked.
    QByteArray frame;
    // 14 is the largest header: 2 fixed bytes, 8 of length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | opcode));
    const qint64 size = payload.size();
    // Up to 125 the length sits in the second byte; 126 and 127 there announce a 16-bit or 64-bit
    // length. A payload of 300 bytes gives FE 01 2C, the top bit of FE being the mask flag.
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.append(char(0x80 | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(size), length);
        frame.append(length, 2);
    } else {
        frame.append(char(0x80 | 127));
        char length[8];
        qToBigEndian<quint64>(quint64(size), length);
        frame.append(length, 8);
    }
    const quint32 maskValue = QRandomGenerator::global()->generate();
    char mask[4];
    std::memcpy(mask, &maskValue, 4);
    frame.append(mask, 4);
    const qsizetype start = frame.size();
    frame.append(payload);
    char *out = frame.data() + start;
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(out[i] ^ mask[i % 4]);
    d->tcp.write(frame);
}

void PlainWebSocket::onReadyRead()
{
    d->input.append(d->tcp.readAll());
    // The server's first frames may arrive in the same read as its answer, so a finished handshake
    // falls through to the frames.
    if (d->phase == Phase::Handshake) {
        if (!takeHandshake())
            return;
    }
    if (d->phase == Phase::Open || d->phase == Phase::Closing)
        takeFrames();
}

bool PlainWebSocket::takeHandshake()
{
    const qsizetype end = d->input.indexOf("\r\n\r\n");
    // The answer may come in pieces; the size limit stops a server that never ends its headers
    // from growing the buffer.
    if (end < 0) {
        if (d->input.size() > kMaxHandshakeBytes)
            fail(QAbstractSocket::UnknownSocketError);
        return false;
    }
    const QList<QByteArray> lines = d->input.left(end).split('\n');
    // Bytes beyond the blank line already belong to frames and stay in the buffer.
    d->taken = end + 4;
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    // No extension was offered, so an answer naming one is refused: it could change the meaning of
    // the frames.
    const bool upgraded = status.size() >= 2 && status.at(0).startsWith("HTTP/1.") && status.at(1) == "101"
        && hasToken(headerValue(lines, "Upgrade"), "websocket")
        && hasToken(headerValue(lines, "Connection"), "upgrade")
        && headerValue(lines, "Sec-WebSocket-Accept") == acceptFor(d->key)
        && headerValue(lines, "Sec-WebSocket-Extensions").isEmpty();
    if (!upgraded) {
        fail(QAbstractSocket::ConnectionRefusedError);
        return false;
    }
    // Open before the signal, so that a listener can send its first message from within
    // connected().
    d->phase = Phase::Open;
    QPointer<PlainWebSocket> self(this);
    Q_EMIT connected();
    return self && d->phase == Phase::Open;
}

void PlainWebSocket::takeFrames()
{
    QPointer<PlainWebSocket> self(this);
    for (;;) {
        const auto *p = reinterpret_cast<const uchar *>(d->input.constData()) + d->taken;
        const qint64 available = d->input.size() - d->taken;
        if (available < 2)
            break;
        const bool fin = p[0] & 0x80;
        const quint8 opcode = p[0] & 0x0F;
        const bool masked = p[1] & 0x80;
        qint64 header = 2;
        quint64 size = p[1] & 0x7F;
        // A 126 or 127 is replaced by the real length: 81 7E 01 2C is a text frame of 300 bytes.
        // Breaking off here leaves `taken` at the frame's start, to be parsed again when more
        // bytes arrive.
        if (size == 126) {
            if (available < 4)
                break;
            size = qFromBigEndian<quint16>(p + 2);
            header = 4;
        } else if (size == 127) {
            if (available < 10)
                break;
            size = qFromBigEndian<quint64>(p + 2);
            header = 10;
        }
        // The size is tested alone before it is added to the message so far: a 64-bit length near
        // the maximum would wrap the sum around and pass.
        const bool control = opcode >= Close;
        // No extension was agreed (reserved bits), a control frame is whole and short, and no
        // message grows past the limit.
        if ((p[0] & 0x70) || (control && (!fin || size > 125)) || (opcode > Binary && !control)
            || size > quint64(kMaxMessageBytes)
            || quint64(d->message.size()) + size > quint64(kMaxMessageBytes)) {
            fail(QAbstractSocket::UnknownSocketError);
            return;
        }
        if (masked)
            header += 4;
        if (quint64(available - header) < size)
            break;
        QByteArray payload(reinterpret_cast<const char *>(p + header), qsizetype(size));
        if (masked) {
            const uchar *mask = p + header - 4;
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload.at(i) ^ mask[i % 4]);
        }
        // Moved on before the frame is handled, so the early returns below do not leave it to be
        // parsed twice.
        d->taken += header + qsizetype(size);

        // A ping is answered with its own payload, but not once closing has begun, as nothing may
        // follow a Close frame.
        if (opcode == Ping) {
            if (d->phase == Phase::Open)
                sendFrame(Pong, payload);
        } else if (opcode == Close) {
            // The server closed first: its status code, the first two bytes, is echoed. If close()
            // was called here, this is the reply and needs none.
            if (!d->closeSent) {
                sendFrame(Close, payload.left(2));
                d->closeSent = true;
            }
            d->phase = Phase::Closing;
            d->tcp.disconnectFromHost();
            return;
        } else if (opcode == Pong) {
            // an answer to nothing we sent; ignored
        } else {
            // A continuation needs a message under way, and a new message may not start inside
            // another. Control frames between fragments are handled above and leave the message
            // alone.
            if ((opcode == Continuation) != d->inMessage) {
                fail(QAbstractSocket::UnknownSocketError);
                return;
            }
            if (opcode != Continuation) {
                d->inMessage = true;
                d->messageIsText = opcode == Text;
            }
            d->message.append(payload);
            if (fin) {
                // Emptied before the signal, so the next message starts from nothing and the size
                // limit counts afresh. A binary message is collected the same way and then
                // dropped.
                const QByteArray whole = std::exchange(d->message, QByteArray());
                d->inMessage = false;
                if (d->messageIsText) {
                    Q_EMIT textMessageReceived(QString::fromUtf8(whole));
                    // A listener may have closed or dropped the connection.
                    if (!self || d->phase != Phase::Open)
                        return;
                }
            }
        }
    }
    // What was taken goes; the rest of a frame waits for its bytes.
    d->input.remove(0, d->taken);
    // `taken` counts from the front of the buffer, so it goes back with the removal: of 10 bytes
    // with 7 taken, 3 remain and start at 0.
    d->taken = 0;
}

} // namespace Supabase
