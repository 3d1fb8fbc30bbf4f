#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>

class Connectivity;
class QTimer;

// The probe targets and the pace of the checks. Empty addresses: the platform's public
// DNS resolvers.
struct NetworkSettings
{
    QStringList probeAddresses; // IPv4 literals, tried in order
    quint16 probePort = 53;
    std::chrono::milliseconds autoInterval { 60000 }; // periodic re-check
    std::chrono::milliseconds debounce { 800 }; // after the last connectivity change
    std::chrono::milliseconds retryPause { 1500 }; // between the two probe rounds
    std::chrono::milliseconds probeTimeout { 3000 }; // per TCP connection
};

// Whether the computer can reach the internet: the platform's connectivity state plus a
// short TCP probe of public DNS resolvers. Re-checks every minute, shortly after every
// connectivity change and whenever the application comes back to the foreground.
// Listeners hear `changed()` only when the answer flips.
class NetworkService : public QObject
{
    Q_OBJECT
public:
    using Settings = NetworkSettings;

    // The process-wide service, made on first use with the registered platform
    // connectivity (a system watch of its own when the host registered none) and the probe
    // settings given to setDefaultSettings(). Creating it starts its checks.
    static NetworkService &instance();
    // `check()` on the instance.
    static QCoro::Task<bool> hasInternet();
    // The settings the instance will use; call before the first instance().
    static void setDefaultSettings(const Settings &settings);

    // A service on the given connectivity (not owned). Starts checking at once.
    explicit NetworkService(
        Connectivity *connectivity, Settings settings = Settings(), QObject *parent = nullptr);
    ~NetworkService() override;

    bool isOnline() const { return m_isOnline; }
    bool isChecking() const { return m_isChecking; }
    const Settings &settings() const { return m_settings; }

    // Runs a check and yields the online state after it; while another check runs, yields
    // the current state at once without probing.
    QCoro::Task<bool> check();

    // The application's lifecycle: a resume clears the running-check mark and checks again;
    // every other state is ignored.
    Q_INVOKABLE void onApplicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> startAutoChecks();
    QCoro::Task<bool> probe();
    void setOnline(bool online);
    void watchApplicationState();

    QPointer<Connectivity> m_connectivity;
    Settings m_settings;
    bool m_isOnline = true;
    bool m_isChecking = false;
    QTimer *m_autoTimer = nullptr;
    QTimer *m_debounceTimer = nullptr;
};
