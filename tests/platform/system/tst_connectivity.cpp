#include "system/Connectivity.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// The TCP probe against loopback only: a listener that accepts and a port nobody holds.
class TstConnectivity : public QObject
{
    Q_OBJECT
private:
    static bool probe(
        Connectivity &connectivity, const QString &host, quint16 port, std::chrono::milliseconds timeout)
    {
        return QCoro::waitFor(connectivity.tcpConnect(host, port, timeout));
    }

    // A port that was free a moment ago: bound, noted, released.
    static quint16 closedPort()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 0;
        const quint16 port = server.serverPort();
        server.close();
        return port;
    }

private Q_SLOTS:
    void probeOpensToAListener()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        SystemConnectivity connectivity;
        QVERIFY(probe(connectivity, QStringLiteral("127.0.0.1"), listener.serverPort(), 3000ms));
        QVERIFY(listener.hasPendingConnections() || listener.waitForNewConnection(1000));
    }

    void probeFailsOnAClosedPort()
    {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        SystemConnectivity connectivity;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!probe(connectivity, QStringLiteral("127.0.0.1"), port, 3000ms));
        // Refused at once, not after the time-out.
        QVERIFY2(elapsed.elapsed() < 2500, qPrintable(QString::number(elapsed.elapsed())));
    }

    void probeKeepsTheEventLoopRunning()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(0);
        SystemConnectivity connectivity;
        QVERIFY(probe(connectivity, QStringLiteral("127.0.0.1"), listener.serverPort(), 3000ms));
        QVERIFY(ticks > 0);
    }

    void systemStateIsReported()
    {
        SystemConnectivity connectivity;
        QVERIFY(!connectivity.backendName().isEmpty());
        const auto state = connectivity.state();
        QVERIFY(state == Connectivity::State::None || state == Connectivity::State::Connected
            || state == Connectivity::State::Unknown);
    }

    void probeTargetsAreTwoResolversOnPort53()
    {
        const QStringList addresses = Connectivity::defaultProbeAddresses();
        QCOMPARE(addresses.size(), 2);
        for (const QString &address : addresses)
            QVERIFY(!QHostAddress(address).isNull());
        QCOMPARE(Connectivity::probePort, quint16(53));
        QCOMPARE(Connectivity::probeTimeout, 3000ms);
    }

    void doubleIsDrivenByTheTest()
    {
        FakeConnectivity fake;
        QSignalSpy changed(&fake, &Connectivity::changed);
        fake.setState(Connectivity::State::None);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(fake.state(), Connectivity::State::None);
        fake.setReachable(QStringLiteral("1.1.1.1"), true);
        QVERIFY(!probe(fake, QStringLiteral("8.8.8.8"), 53, 3000ms));
        QVERIFY(probe(fake, QStringLiteral("1.1.1.1"), 53, 3000ms));
        QCOMPARE(
            fake.attempts(), (QStringList { QStringLiteral("8.8.8.8:53"), QStringLiteral("1.1.1.1:53") }));
    }
};

QTEST_GUILESS_MAIN(TstConnectivity)
#include "tst_connectivity.moc"
