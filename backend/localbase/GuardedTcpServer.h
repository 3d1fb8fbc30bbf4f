// The listening socket of the HTTP front, with the limits the HTTP server class lacks: a
// cap on open connections, a time limit for a request head and for silence, a cap on the
// head's size, and a refusal of a body larger than allowed on its declared size, before
// any of it is buffered. Each accepted socket gets a guard that sees its bytes before the
// HTTP server does; what it refuses never reaches the server.
#pragma once

#include <QTcpServer>

class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit GuardedTcpServer(QObject *parent = nullptr) : QTcpServer(parent) { }

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_open = 0;
};
