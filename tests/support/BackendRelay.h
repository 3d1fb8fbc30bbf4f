#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A TCP relay in front of the test server, so a test can stop "the backend" and bring it
// back at the same address while the application's client keeps pointing at it. Every byte
// is passed on as it is (REST, auth and the realtime web socket alike). cut() closes every
// connection and refuses new ones, as a stopped server does; restore() listens again on the
// same port. freeze() holds the server as a paused process is held: connections are taken
// and what is sent waits, in both directions, until thaw() passes it on; a request whose
// client gave up meanwhile still reaches the server then. It runs on the test's event loop.
class BackendRelay : public QObject
{
    Q_OBJECT
public:
    explicit BackendRelay(QUrl target, QObject *parent = nullptr);
    ~BackendRelay() override;

    // Listens on a free loopback port; false when no port could be had.
    bool start();
    // The target's address with the relay's port in it.
    QUrl url() const;
    quint16 port() const { return m_port; }

    void cut();
    // False when the port was taken meanwhile.
    bool restore();
    bool isCut() const { return m_cut; }

    void freeze();
    void thaw();
    bool isFrozen() const { return m_frozen; }

private:
    // One connection of a client and the relay's own to the server.
    struct Pair
    {
        QPointer<QTcpSocket> inbound;
        QPointer<QTcpSocket> outbound;
        QByteArray toServer; // held while frozen or until the server's side is open
        QByteArray toClient; // held while frozen
        bool clientGone = false;
        bool serverGone = false;
    };

    void accept();
    void flush(const std::shared_ptr<Pair> &pair);
    void drop(const std::shared_ptr<Pair> &pair);

    QUrl m_target;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    bool m_cut = false;
    bool m_frozen = false;
    QList<std::shared_ptr<Pair>> m_pairs;
};
