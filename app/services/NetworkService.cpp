/*
 * Keeps an online flag up to date by combining the platform's connectivity state with TCP probes.
 * The periodic timer, the debounce timer, a return to the foreground and direct callers all lead
 * to check(), which m_isChecking keeps from probing twice at once. Its result passes through
 * setOnline(), the one place that changes the flag and emits the signal. The coroutines hold a
 * QPointer to the service and test it after suspending, since the object may be destroyed
 * meanwhile.
 */
#include "NetworkService.h"

#include "engine/PluginRegistry.h"
#include "system/Connectivity.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QMetaMethod>
#include <QTimer>

#include <exception>

namespace {

NetworkService::Settings &defaultSettings()
{
    static NetworkService::Settings settings;
    return settings;
}

} // namespace

NetworkService &NetworkService::instance()
{
    static NetworkService *service = [] {
        Connectivity *connectivity = PluginRegistry::instance().find<Connectivity>();
        // Built with a null connectivity so that the constructor neither connects nor starts
        // checks. The service must exist first because it becomes the parent of the fallback
        // SystemConnectivity; the steps the constructor skipped follow below.
        auto *created = new NetworkService(nullptr, defaultSettings());
        if (!connectivity)
            connectivity = new SystemConnectivity(created);
        created->m_connectivity = connectivity;
        QObject::connect(connectivity, &Connectivity::changed, created,
            [created] { created->m_debounceTimer->start(created->m_settings.debounce); });
        created->startAutoChecks();
        return created;
    }();
    return *service;
}

QCoro::Task<bool> NetworkService::hasInternet()
{
    return instance().check();
}

void NetworkService::setDefaultSettings(const Settings &settings)
{
    // instance() copies these settings when it creates the service, so a later change does not
    // reach it.
    defaultSettings() = settings;
}

NetworkService::NetworkService(Connectivity *connectivity, Settings settings, QObject *parent)
    : QObject(parent), m_connectivity(connectivity), m_settings(std::move(settings))
{
    if (m_settings.probeAddresses.isEmpty())
        m_settings.probeAddresses = Connectivity::defaultProbeAddresses();
    watchApplicationState();

    m_autoTimer = new QTimer(this);
    m_autoTimer->setInterval(m_settings.autoInterval);
    connect(m_autoTimer, &QTimer::timeout, this, [this] { check(); });

    // A burst of connectivity changes leads to one check, after the last of them.
    m_debounceTimer = new QTimer(this);
    m_debounceTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the check is promised 800 ms after the last
    // change, not before.
    m_debounceTimer->setTimerType(Qt::PreciseTimer);
    connect(m_debounceTimer, &QTimer::timeout, this, [this] { check(); });

    // The process-wide instance connects once its connectivity is known.
    if (connectivity) {
        // Starting a running timer restarts it: with the default 800 ms, changes at 0, 300 and 500
        // ms lead to one check at about 1300 ms.
        connect(connectivity, &Connectivity::changed, this,
            [this] { m_debounceTimer->start(m_settings.debounce); });
        startAutoChecks();
    }
}

NetworkService::~NetworkService() = default;

void NetworkService::watchApplicationState()
{
    // The lifecycle signal belongs to the GUI application object; this layer does not link
    // the GUI module, so the signal is looked up on whatever application object runs.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const QMetaObject *meta = app->metaObject();
    const int signalIndex = meta->indexOfSignal("applicationStateChanged(Qt::ApplicationState)");
    const int slotIndex = metaObject()->indexOfMethod("onApplicationStateChanged(Qt::ApplicationState)");
    if (signalIndex < 0 || slotIndex < 0)
        return;
    connect(app, meta->method(signalIndex), this, metaObject()->method(slotIndex));
}

void NetworkService::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        return;
    // If an earlier check is still suspended, its mark would make check() return the old answer
    // without probing.
    m_isChecking = false;
    check();
}

QCoro::Task<void> NetworkService::startAutoChecks()
{
    QPointer<NetworkService> self(this);
    // The periodic timer starts only after the first check has finished, so its interval counts
    // from there.
    co_await check();
    if (!self)
        co_return;
    m_autoTimer->start();
}

QCoro::Task<bool> NetworkService::check()
{
    if (m_isChecking)
        co_return m_isOnline;
    m_isChecking = true;
    QPointer<NetworkService> self(this);

    bool online = false;
    try {
        // With no connectivity object or no connection, the answer is offline at once, without
        // probes or the retry pause.
        if (!m_connectivity || m_connectivity->state() == Connectivity::State::None) {
            online = false;
        } else {
            online = co_await probe();
            if (!self)
                co_return false;
            if (!online) {
                // One failed round is not enough to report offline. With two addresses that all
                // time out at the default settings, the answer takes about 2 x 2 x 3000 + 1500 =
                // 13500 ms.
                co_await QCoro::sleepFor(m_settings.retryPause);
                if (!self)
                    co_return false;
                online = co_await probe();
                if (!self)
                    co_return false;
            }
        }
    } catch (const std::exception &) {
        // A failing platform call is never an error for the caller: it means offline.
        if (!self)
            co_return false;
        online = false;
    }
    // The mark is cleared after the signal, so a listener that calls check() from changed() gets
    // the new state instead of starting another probe.
    setOnline(online);
    m_isChecking = false;
    co_return m_isOnline;
}

QCoro::Task<bool> NetworkService::probe()
{
    QPointer<NetworkService> self(this);
    // A local copy keeps the loop's list alive even if the service is destroyed during a
    // connection attempt.
    const QStringList addresses = m_settings.probeAddresses;
    for (const QString &address : addresses) {
        if (!self || !m_connectivity)
            co_return false;
        QPointer<Connectivity> connectivity = m_connectivity;
        // The first address that accepts a connection settles the round, so later ones are tried
        // only after failures.
        if (co_await connectivity->tcpConnect(address, m_settings.probePort, m_settings.probeTimeout))
            co_return true;
    }
    co_return false;
}

void NetworkService::setOnline(bool online)
{
    // The flag starts as true, so a first check that succeeds emits nothing, while one that fails
    // does.
    if (online == m_isOnline)
        return;
    m_isOnline = online;
    Q_EMIT changed();
}
