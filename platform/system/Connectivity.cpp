/*
 * Reports whether the machine has a network and whether an address accepts a TCP connection. The
 * constructor settles on one of two sources: Qt's network information, which signals changes
 * itself, or a timer that compares snapshots of the active interfaces. Both end in the changed
 * signal carrying a fresh state().
 */
#include "Connectivity.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// How often the fallback looks at the interfaces when no backend reports changes.
constexpr auto interfacePollInterval = std::chrono::seconds(5);
} // namespace

QStringList Connectivity::defaultProbeAddresses()
{
    return { QStringLiteral("8.8.8.8"), QStringLiteral("1.1.1.1") };
}

namespace {
// Completes a connection attempt on whichever comes first: connected or an error.
class ConnectWatch : public QObject
{
    Q_OBJECT
public:
    // Merges two socket signals into one, because the qCoro() call below waits for a single
    // signal.
    explicit ConnectWatch(QAbstractSocket *socket)
    {
        connect(socket, &QAbstractSocket::connected, this, [this] { Q_EMIT done(true); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] { Q_EMIT done(false); });
    }
Q_SIGNALS:
    void done(bool connected);
};
} // namespace

// The host is taken by value so the coroutine keeps its own copy while suspended; tcpConnect()
// receives only a reference.
QCoro::Task<bool> tcpConnectOnce(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    ConnectWatch watch(&socket);
    // Set up before connecting, so a failure signalled during connectToHost() itself is not
    // missed.
    auto finished = qCoro(&watch, &ConnectWatch::done, timeout);
    const QHostAddress address(host);
    if (!address.isNull())
        socket.connectToHost(address, port);
    else
        socket.connectToHost(host, port);
    const std::optional<bool> result = co_await std::move(finished);
    // An empty result means the time-out ran out. The socket's state is checked too, since the
    // connection may have dropped by the time this resumes.
    const bool connected = result.value_or(false) && socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

SystemConnectivity::SystemConnectivity(QObject *parent) : Connectivity(parent)
{
    const bool loaded = QNetworkInformation::loadDefaultBackend()
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (loaded && QNetworkInformation::instance()) {
        QNetworkInformation *info = QNetworkInformation::instance();
        m_backend = info->backendName();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { Q_EMIT changed(state()); });
        return;
    }
    // No backend on this machine: watch which interfaces are up and carry an address.
    m_backend = QStringLiteral("interfaces");
    // The starting snapshot, so the first poll reports only a real change.
    m_interfaces = activeInterfaces();
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(interfacePollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, &SystemConnectivity::pollInterfaces);
    m_pollTimer->start();
}

Connectivity::State SystemConnectivity::state() const
{
    // A null timer marks that a Qt backend is in use, as only the fallback creates one.
    if (!m_pollTimer) {
        switch (QNetworkInformation::instance()->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return State::None;
        case QNetworkInformation::Reachability::Unknown:
            return State::Unknown;
        default:
            return State::Connected;
        }
    }
    return m_interfaces.isEmpty() ? State::None : State::Connected;
}

QCoro::Task<bool> SystemConnectivity::tcpConnect(
    const QString &host, quint16 port, std::chrono::milliseconds timeout)
{
    return tcpConnectOnce(host, port, timeout);
}

void SystemConnectivity::pollInterfaces()
{
    QSet<QString> now = activeInterfaces();
    // Whole sets are compared, so moving from one network to another is announced even if the
    // state stays Connected.
    if (now == m_interfaces)
        return;
    // Stored before the signal, because state() reads m_interfaces.
    m_interfaces = std::move(now);
    Q_EMIT changed(state());
}

QSet<QString> SystemConnectivity::activeInterfaces()
{
    QSet<QString> active;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // A link-local address (169.254.x.x or fe80::) can be self-assigned with no network
            // behind it, so it does not count.
            if (!ip.isLoopback() && !ip.isLinkLocal())
                active.insert(interface.name() + u'/' + ip.toString());
        }
    }
    return active;
}

#include "Connectivity.moc"
