#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QUrl>

#include <memory>

namespace Supabase {

// The realtime client's one web socket, as much of it as the client uses: open, send a text
// message, close, and hear of the connection, its loss and every text message.
//
// A wss:// address goes through Qt's web socket. A plain ws:// address (a local server) goes
// through a socket of our own over TCP: Qt's web socket sets itself up for TLS when it is made,
// whatever its address, which loads the TLS libraries and their state (some 4 MB of the
// desk's memory) for a connection that never uses them. TLS then loads only when a request
// needs it.
class WebSocketLink : public QObject
{
    Q_OBJECT
public:
    // The link for this address's scheme.
    static std::unique_ptr<WebSocketLink> forUrl(const QUrl &url, QObject *parent = nullptr);

    using QObject::QObject;
    ~WebSocketLink() override = default;

    virtual void open(const QUrl &url) = 0;
    // Closes with the closing handshake; disconnected() follows.
    virtual void close() = 0;
    // Drops the connection at once.
    virtual void abort() = 0;
    // ConnectedState only once the handshake is through.
    virtual QAbstractSocket::SocketState state() const = 0;
    virtual qint64 sendTextMessage(const QString &message) = 0;

Q_SIGNALS:
    void connected();
    void disconnected();
    void errorOccurred(QAbstractSocket::SocketError error);
    void textMessageReceived(const QString &message);
};

// RFC 6455, client side, without extensions, over a plain TCP socket (ws:// only).
// Messages up to kMaxMessageBytes are taken; a larger one, a frame that breaks the protocol or
// a handshake that is not the server's answer to this one fails the connection.
class PlainWebSocket : public WebSocketLink
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024 * 1024;
    static constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;

    explicit PlainWebSocket(QObject *parent = nullptr);
    ~PlainWebSocket() override;

    void open(const QUrl &url) override;
    void close() override;
    void abort() override;
    QAbstractSocket::SocketState state() const override;
    qint64 sendTextMessage(const QString &message) override;

    // The key a server must answer to `key` (Sec-WebSocket-Accept).
    static QByteArray acceptFor(const QByteArray &key);

private:
    enum class Phase { Closed, Handshake, Open, Closing };
    void sendHandshake();
    void onReadyRead();
    // Takes the server's answer to the handshake from the input; false while it is incomplete.
    bool takeHandshake();
    // Takes every whole frame in the input.
    void takeFrames();
    void sendFrame(quint8 opcode, const QByteArray &payload);
    void fail(QAbstractSocket::SocketError error);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Supabase
