#include "BackendRelay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

BackendRelay::BackendRelay(QUrl target, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &BackendRelay::accept);
}

BackendRelay::~BackendRelay()
{
    cut();
}

bool BackendRelay::start()
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    m_cut = false;
    return true;
}

QUrl BackendRelay::url() const
{
    QUrl url = m_target;
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

void BackendRelay::cut()
{
    m_cut = true;
    m_frozen = false;
    m_server->close();
    const QList<std::shared_ptr<Pair>> pairs = m_pairs;
    m_pairs.clear();
    for (const std::shared_ptr<Pair> &pair : pairs) {
        for (const QPointer<QTcpSocket> &socket : { pair->inbound, pair->outbound }) {
            if (socket) {
                socket->disconnect(this);
                socket->abort();
                socket->deleteLater();
            }
        }
    }
}

bool BackendRelay::restore()
{
    thaw();
    if (!m_cut)
        return true;
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_cut = false;
    return true;
}

void BackendRelay::freeze()
{
    m_frozen = true;
}

void BackendRelay::thaw()
{
    if (!m_frozen)
        return;
    m_frozen = false;
    const QList<std::shared_ptr<Pair>> pairs = m_pairs;
    for (const std::shared_ptr<Pair> &pair : pairs)
        flush(pair);
}

void BackendRelay::flush(const std::shared_ptr<Pair> &pair)
{
    if (m_frozen)
        return;
    if (pair->outbound && pair->outbound->state() == QAbstractSocket::ConnectedState
        && !pair->toServer.isEmpty()) {
        pair->outbound->write(pair->toServer);
        pair->toServer.clear();
    }
    if (pair->inbound && !pair->clientGone && !pair->toClient.isEmpty()) {
        pair->inbound->write(pair->toClient);
        pair->toClient.clear();
    }
    // A side that left while the server was held: what it sent has gone on now; the other
    // side closes once written.
    if ((pair->clientGone && pair->toServer.isEmpty()) || (pair->serverGone && pair->toClient.isEmpty()))
        drop(pair);
}

void BackendRelay::drop(const std::shared_ptr<Pair> &pair)
{
    if (!m_pairs.removeOne(pair))
        return;
    for (const QPointer<QTcpSocket> &socket : { pair->inbound, pair->outbound }) {
        if (socket) {
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    }
}

void BackendRelay::accept()
{
    while (QTcpSocket *inbound = m_server->nextPendingConnection()) {
        auto *outbound = new QTcpSocket(this);
        inbound->setParent(this);
        auto pair = std::make_shared<Pair>();
        pair->inbound = inbound;
        pair->outbound = outbound;
        m_pairs.append(pair);
        // What the client sends before the server's side is open, or while the server is
        // held, waits in the pair until it can go on.
        connect(inbound, &QTcpSocket::readyRead, this, [this, pair] {
            pair->toServer += pair->inbound->readAll();
            flush(pair);
        });
        connect(outbound, &QTcpSocket::readyRead, this, [this, pair] {
            pair->toClient += pair->outbound->readAll();
            flush(pair);
        });
        connect(outbound, &QTcpSocket::connected, this, [this, pair] { flush(pair); });
        connect(inbound, &QTcpSocket::disconnected, this, [this, pair] {
            pair->clientGone = true;
            if (pair->inbound)
                pair->toServer += pair->inbound->readAll();
            // A held server still gets what the client sent before it left.
            if (m_frozen || (!pair->toServer.isEmpty() && pair->outbound))
                flush(pair);
            else
                drop(pair);
        });
        const auto serverLeft = [this, pair] {
            pair->serverGone = true;
            if (pair->outbound)
                pair->toClient += pair->outbound->readAll();
            // An answer held back still reaches its client.
            if (m_frozen || (!pair->toClient.isEmpty() && pair->inbound && !pair->clientGone))
                flush(pair);
            else
                drop(pair);
        };
        connect(outbound, &QTcpSocket::disconnected, this, serverLeft);
        connect(outbound, &QTcpSocket::errorOccurred, this, serverLeft);
        outbound->connectToHost(m_target.host(), quint16(m_target.port()));
    }
}
