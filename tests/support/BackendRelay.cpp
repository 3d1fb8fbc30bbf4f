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
    m_server->close();
    const QList<QPointer<QTcpSocket>> sockets = m_sockets;
    m_sockets.clear();
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

bool BackendRelay::restore()
{
    if (!m_cut)
        return true;
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_cut = false;
    return true;
}

void BackendRelay::accept()
{
    while (QTcpSocket *inbound = m_server->nextPendingConnection()) {
        auto *outbound = new QTcpSocket(this);
        inbound->setParent(this);
        m_sockets.append(inbound);
        m_sockets.append(outbound);
        // What the client sends before the server's side is open waits in the inbound
        // socket's buffer until it is.
        const auto pass = [](QTcpSocket *from, QTcpSocket *to) {
            if (to->state() == QAbstractSocket::ConnectedState)
                to->write(from->readAll());
        };
        connect(inbound, &QTcpSocket::readyRead, this, [=] { pass(inbound, outbound); });
        connect(outbound, &QTcpSocket::readyRead, this, [=] { pass(outbound, inbound); });
        connect(outbound, &QTcpSocket::connected, this, [=] { pass(inbound, outbound); });
        const auto close = [this, inbound, outbound] {
            m_sockets.removeAll(inbound);
            m_sockets.removeAll(outbound);
            inbound->disconnectFromHost();
            outbound->disconnectFromHost();
            inbound->deleteLater();
            outbound->deleteLater();
        };
        connect(inbound, &QTcpSocket::disconnected, this, close);
        connect(outbound, &QTcpSocket::disconnected, this, close);
        connect(outbound, &QTcpSocket::errorOccurred, this, close);
        outbound->connectToHost(m_target.host(), quint16(m_target.port()));
    }
}
