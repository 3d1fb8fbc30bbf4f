#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>

class QTimer;

// The platform's view of the network: whether any connection exists, an event whenever
// that changes, and a plain TCP connect with a time-out that tells whether an address
// answers at all.
class Connectivity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // None: the system reports no connection at all. Connected: some network is up, which
    // does not yet mean the internet answers. Unknown: the system cannot tell.
    enum class State { None, Connected, Unknown };
    Q_ENUM(State)

    virtual State state() const = 0;

    // Opens a TCP connection to host:port and closes it at once; true when it opened within
    // the time-out. Never throws: every failure is false.
    virtual QCoro::Task<bool> tcpConnect(const QString &host, quint16 port, std::chrono::milliseconds timeout)
        = 0;

    // The probe targets: public DNS resolvers, tried in order on port 53, 3 s each.
    static QStringList defaultProbeAddresses();
    static constexpr quint16 probePort = 53;
    static constexpr std::chrono::milliseconds probeTimeout { 3000 };

Q_SIGNALS:
    // Emitted for every change the platform reports, whatever its kind.
    void changed(Connectivity::State state);
};

// The real connection attempt, shared by the implementation and the tests.
QCoro::Task<bool> tcpConnectOnce(QString host, quint16 port, std::chrono::milliseconds timeout);

// The machine's connectivity: the system's network information where a backend answers
// (NetworkManager, GLib), otherwise a watch over the network interfaces.
class SystemConnectivity : public Connectivity
{
    Q_OBJECT
public:
    explicit SystemConnectivity(QObject *parent = nullptr);

    State state() const override;
    QCoro::Task<bool> tcpConnect(
        const QString &host, quint16 port, std::chrono::milliseconds timeout) override;

    // "networkmanager", "glib", ... or "interfaces" for the fallback watch.
    QString backendName() const { return m_backend; }

private:
    void pollInterfaces();
    static QSet<QString> activeInterfaces();

    QString m_backend;
    QTimer *m_pollTimer = nullptr;
    QSet<QString> m_interfaces;
};

// Test double: the test sets the state (which emits changed) and the answer of every
// address; unknown addresses do not answer. Records every connect attempt.
class FakeConnectivity : public Connectivity
{
    Q_OBJECT
public:
    using Connectivity::Connectivity;

    State state() const override { return m_state; }
    void setState(State state)
    {
        m_state = state;
        Q_EMIT changed(state);
    }
    void setReachable(const QString &host, bool reachable) { m_reachable.insert(host, reachable); }
    QStringList attempts() const { return m_attempts; }

    QCoro::Task<bool> tcpConnect(const QString &host, quint16 port, std::chrono::milliseconds) override
    {
        m_attempts.append(host + u':' + QString::number(port));
        co_return m_reachable.value(host, false);
    }

private:
    State m_state = State::Connected;
    QHash<QString, bool> m_reachable;
    QStringList m_attempts;
};
