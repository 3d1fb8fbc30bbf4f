#include "services/NetworkService.h"
#include "system/Connectivity.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QQueue>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Connectivity whose probes answer from a script (then from the reachability table), take
// a chosen time, and are stamped with the moment they started.
class ScriptedConnectivity : public FakeConnectivity
{
public:
    QQueue<bool> answers;
    std::chrono::milliseconds delay { 0 };
    bool real = false; // connect for real (loopback tests)
    QList<qint64> stamps;
    QElapsedTimer clock;

    ScriptedConnectivity() { clock.start(); }

    QCoro::Task<bool> tcpConnect(
        const QString &host, quint16 port, std::chrono::milliseconds timeout) override
    {
        stamps.append(clock.elapsed());
        if (real) {
            FakeConnectivity::tcpConnect(host, port, timeout); // records the attempt
            co_return co_await tcpConnectOnce(host, port, timeout);
        }
        const bool scripted = !answers.isEmpty();
        const bool answer = scripted ? answers.dequeue() : false;
        const bool fallback = co_await FakeConnectivity::tcpConnect(host, port, timeout);
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        co_return scripted ? answer : fallback;
    }
};

NetworkService::Settings quickSettings()
{
    NetworkService::Settings s;
    s.probeAddresses = { QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.2") };
    s.retryPause = 50ms;
    s.autoInterval = 1h; // out of the way; ticks are tested by their own case
    return s;
}

// Runs a task to its end with a time-out of our own; the event loop keeps running.
template<typename T> std::optional<T> await(QCoro::Task<T> &&task, int timeoutMs = 5000)
{
    auto result = std::make_shared<std::optional<T>>();
    QObject context;
    QCoro::connect(std::move(task), &context, [result](T value) { *result = value; });
    QElapsedTimer timer;
    timer.start();
    while (!result->has_value() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *result;
}

} // namespace

class NetworkServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creating the service checks at once; its state starts online.
    void startsOnlineAndChecksAtCreation()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        NetworkService service(&net, quickSettings());
        QVERIFY(service.isOnline());
        QTRY_COMPARE(net.attempts(), QStringList { QStringLiteral("192.0.2.1:53") });
        QTRY_VERIFY(!service.isChecking());
        QVERIFY(service.isOnline());
    }

    void probeRounds_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("online");
        QTest::newRow("first address answers") << QList<bool> { true } << 1 << true;
        QTest::newRow("second address answers") << QList<bool> { false, true } << 2 << true;
        QTest::newRow("second round answers") << QList<bool> { false, false, true } << 3 << true;
        QTest::newRow("second round, second address")
            << QList<bool> { false, false, false, true } << 4 << true;
        QTest::newRow("nothing answers") << QList<bool> { false, false, false, false } << 4 << false;
    }

    // Two addresses in order; after a failed round one pause and one more round.
    void probeRounds()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(int, attempts);
        QFETCH(bool, online);
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        NetworkService service(&net, quickSettings());
        QTRY_VERIFY(!service.isChecking());
        const int before = int(net.stamps.size());

        for (bool a : answers)
            net.answers.enqueue(a);
        const auto result = await(service.check());
        QVERIFY(result.has_value());
        QCOMPARE(*result, online);
        QCOMPARE(service.isOnline(), online);
        QCOMPARE(int(net.stamps.size()) - before, attempts);
        if (attempts > 2) // the second round waits for the pause
            QVERIFY(net.stamps.at(before + 2) - net.stamps.at(before + 1) >= 45);
    }

    // No connection at all: offline at once, nothing probed.
    void noConnectionSkipsTheProbe()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        NetworkService service(&net, quickSettings());
        QTRY_VERIFY(!service.isChecking());
        QSignalSpy changed(&service, &NetworkService::changed);
        const int before = int(net.stamps.size());
        net.blockSignals(true); // no debounced check in between
        net.setState(Connectivity::State::None);
        net.blockSignals(false);
        const auto result = await(service.check());
        QCOMPARE(result, std::optional<bool>(false));
        QCOMPARE(int(net.stamps.size()), before);
        QCOMPARE(changed.count(), 1);
    }

    // Listeners hear only changes, once per change.
    void notifiesOnlyOnChange()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        NetworkService service(&net, quickSettings());
        QTRY_VERIFY(!service.isChecking());
        QSignalSpy changed(&service, &NetworkService::changed);

        QCOMPARE(await(service.check()), std::optional<bool>(true));
        QCOMPARE(changed.count(), 0);
        net.setReachable(QStringLiteral("192.0.2.1"), false);
        net.blockSignals(true);
        QCOMPARE(await(service.check()), std::optional<bool>(false));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(await(service.check()), std::optional<bool>(false));
        QCOMPARE(changed.count(), 1);
        net.setReachable(QStringLiteral("192.0.2.2"), true);
        QCOMPARE(await(service.check()), std::optional<bool>(true));
        QCOMPARE(changed.count(), 2);
    }

    // A check asked for while one runs answers the current state without probing; a resume
    // checks again even then, and other lifecycle states do nothing.
    void overlappingChecksAndResume()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        net.delay = 300ms;
        NetworkService service(&net, quickSettings());
        QVERIFY(service.isChecking());
        QCOMPARE(net.stamps.size(), 1);

        net.setReachable(QStringLiteral("192.0.2.1"), false);
        const auto second = await(service.check(), 50);
        QCOMPARE(second, std::optional<bool>(true)); // at once, the current state
        QCOMPARE(net.stamps.size(), 1);

        service.onApplicationStateChanged(Qt::ApplicationInactive);
        service.onApplicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(net.stamps.size(), 1);
        service.onApplicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(net.stamps.size(), 2);
        QTRY_VERIFY(!service.isChecking());
        QTRY_VERIFY(!service.isOnline());
    }

    // A burst of five connectivity changes within 800 ms gives one check, 800 ms after the
    // last change.
    void debouncesConnectivityChanges()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        NetworkService service(&net, quickSettings());
        QTRY_VERIFY(!service.isChecking());
        const int before = int(net.stamps.size());

        qint64 lastChange = 0;
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                QTest::qWait(150);
            net.setState(i % 2 ? Connectivity::State::Unknown : Connectivity::State::Connected);
            lastChange = net.clock.elapsed();
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(net.stamps.size()), before + 1, 3000);
        QTest::qWait(1000);
        QCOMPARE(int(net.stamps.size()), before + 1);
        const qint64 after = net.stamps.last() - lastChange;
        QVERIFY2(after >= 790, qPrintable(QString::number(after)));
        QVERIFY2(after < 1500, qPrintable(QString::number(after)));
    }

    // The periodic check runs after the first one completed.
    void periodicChecks()
    {
        ScriptedConnectivity net;
        net.setReachable(QStringLiteral("192.0.2.1"), true);
        auto settings = quickSettings();
        settings.autoInterval = 100ms;
        NetworkService service(&net, settings);
        QTRY_VERIFY(net.stamps.size() >= 3);
    }

    // Real connections on loopback: a listening port is online, a closed one offline.
    void loopbackListenerDrivesState()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        ScriptedConnectivity net;
        net.real = true;
        NetworkService::Settings settings = quickSettings();
        settings.probeAddresses = { QStringLiteral("127.0.0.1") };
        settings.probePort = server.serverPort();
        settings.probeTimeout = 1000ms;
        NetworkService service(&net, settings);
        QTRY_VERIFY(!service.isChecking());
        QVERIFY(service.isOnline());
        QSignalSpy changed(&service, &NetworkService::changed);

        server.close();
        QCOMPARE(await(service.check()), std::optional<bool>(false));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(net.attempts().size(), 3); // one, then the second round

        QVERIFY(server.listen(QHostAddress::LocalHost, settings.probePort));
        QCOMPARE(await(service.check()), std::optional<bool>(true));
        QCOMPARE(changed.count(), 2);
    }

    // Destroying the service while a check waits on the network harms nothing.
    void destroyedDuringCheck()
    {
        ScriptedConnectivity net;
        net.delay = 100ms;
        auto *service = new NetworkService(&net, quickSettings());
        QVERIFY(service->isChecking());
        delete service;
        QTest::qWait(300);
    }
};

QTEST_GUILESS_MAIN(NetworkServiceTest)
#include "tst_network_service.moc"
