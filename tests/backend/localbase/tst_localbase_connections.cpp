// localbase's caps on open connections, on a server of its own: every connection gives its
// place back when it ends, however it ends (a plain request's, an upgraded realtime socket's,
// a refused upgrade's, one left with its request unanswered, closed by either side or
// broken), so however many connections came and
// went, every address is answered; connections held open at once still meet the caps, per
// address and in all, and give their places back when they close.
//
// A request hidden behind a head that the connection guard and the HTTP server could read
// apart never has its body buffered: the server's memory stays where it was.
//
// The clients come from several addresses of this machine: all of 127.0.0.0/8 reaches the
// server on 127.0.0.1, and the server counts each of them apart.

#include "FileLimit.h"
#include "Limits.h"
#include "LocalbaseProcess.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using localbase::limits::kMaxConnections;
using localbase::limits::kMaxConnectionsPerAddress;

namespace {

// A frame as a client sends it: masked, final, a payload of less than 126 bytes.
QByteArray clientFrame(quint8 opcode, const QByteArray &payload)
{
    Q_ASSERT(payload.size() < 126);
    const char mask[4] = { 0x1b, 0x2c, 0x3d, 0x4e };
    QByteArray frame;
    frame.append(char(0x80 | opcode));
    frame.append(char(0x80 | payload.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame.append(char(payload[i] ^ mask[i % 4]));
    return frame;
}

const QByteArray kCloseFrame = clientFrame(0x8, QByteArray("\x03\xe8", 2)); // 1000, normal

// How a connection of the cycles ends.
enum class Ending {
    PlainClosedByClient, // a request answered, the connection kept alive, then closed by the client
    PlainClosedByServer, // a request with "Connection: close"
    BrokenMidRequest, // half a request head, then a reset
    UpgradedClosedByClient, // a realtime socket closed with a close frame
    UpgradedClosedByServer, // a realtime socket sent a text frame that is not UTF-8
    UpgradedBroken, // a realtime socket reset by the client
    UpgradeRefused, // an upgrade without a key: 401, and the server closes
    HandshakeRefused, // an upgrade with a key but no WebSocket key: the WebSocket layer refuses it
    UpgradeBehindRequest, // a request and an upgrade in one write: the answer, then a refusal
    LeftWithRequest, // a request, then a reset before its answer can come
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestLocalbaseConnections : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalbaseProcess> m_server;
    QString m_host;
    quint16 m_port = 0;
    QByteArray m_anonKey;

    // A connection from `from`; null when it could not be made (the reason is logged).
    std::unique_ptr<QTcpSocket> connectFrom(const QString &from)
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->bind(QHostAddress(from))) {
            qWarning("cannot bind %s: %s", qPrintable(from), qPrintable(socket->errorString()));
            return nullptr;
        }
        socket->connectToHost(m_host, m_port);
        if (!socket->waitForConnected(5000)) {
            qWarning("cannot connect from %s: %s", qPrintable(from), qPrintable(socket->errorString()));
            return nullptr;
        }
        return socket;
    }

    // Reads until `enough` holds for what arrived, the peer closed or the time ran out.
    static QByteArray readUntil(
        QTcpSocket &socket, const std::function<bool(const QByteArray &)> &enough, int timeoutMs = 10000)
    {
        QByteArray got = socket.readAll();
        QDeadlineTimer deadline(timeoutMs);
        while (!enough(got) && socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            got += socket.readAll();
        }
        return got;
    }

    static int statusOf(const QByteArray &answer)
    {
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }

    static bool headArrived(const QByteArray &got) { return got.contains("\r\n\r\n"); }

    // Waits until the server has closed the connection (it reads what is still sent).
    static bool closedByServer(QTcpSocket &socket)
    {
        (void)readUntil(socket, [](const QByteArray &) { return false; });
        return socket.state() == QAbstractSocket::UnconnectedState;
    }

    QByteArray plainRequest(bool close) const
    {
        return "GET /auth/v1/settings HTTP/1.1\r\nHost: localhost\r\napikey: " + m_anonKey + "\r\n"
            + (close ? "Connection: close\r\n" : "") + "\r\n";
    }

    QByteArray upgradeRequest(bool withKey) const
    {
        return "GET /realtime/v1/websocket?" + (withKey ? "apikey=" + m_anonKey + '&' : QByteArray())
            + "vsn=1.0.0 HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }

    // The status of an ordinary request from `from`; 0 when no answer came.
    int ordinaryRequest(const QString &from)
    {
        const auto socket = connectFrom(from);
        if (!socket)
            return 0;
        socket->write(plainRequest(true));
        return statusOf(readUntil(*socket, headArrived));
    }

    // A realtime socket from `from`, upgraded and open; null (with a warning) when not.
    std::unique_ptr<QTcpSocket> openRealtime(const QString &from)
    {
        auto socket = connectFrom(from);
        if (!socket)
            return nullptr;
        socket->write(upgradeRequest(true));
        const QByteArray answer = readUntil(*socket, headArrived);
        if (statusOf(answer) != 101) {
            qWarning("the upgrade from %s was answered: %s", qPrintable(from), answer.left(200).constData());
            return nullptr;
        }
        return socket;
    }

    // One connection from `from` that ends as `ending` says; false (with a warning) when it
    // did not go as it should.
    bool cycle(const QString &from, Ending ending)
    {
        std::unique_ptr<QTcpSocket> socket;
        switch (ending) {
        case Ending::PlainClosedByClient:
        case Ending::PlainClosedByServer: {
            const bool close = ending == Ending::PlainClosedByServer;
            socket = connectFrom(from);
            if (!socket)
                return false;
            socket->write(plainRequest(close));
            const QByteArray answer = readUntil(*socket, headArrived);
            if (statusOf(answer) != 200) {
                qWarning(
                    "a request from %s was answered: %s", qPrintable(from), answer.left(200).constData());
                return false;
            }
            if (close)
                return closedByServer(*socket);
            socket->disconnectFromHost();
            return true;
        }
        case Ending::BrokenMidRequest:
            socket = connectFrom(from);
            if (!socket)
                return false;
            socket->write("GET /auth/v1/settings HTTP/1.1\r\nHost: local");
            socket->waitForBytesWritten(5000);
            socket->abort();
            return true;
        case Ending::UpgradedClosedByClient:
            socket = openRealtime(from);
            if (!socket)
                return false;
            socket->write(kCloseFrame);
            socket->waitForBytesWritten(5000);
            socket->disconnectFromHost();
            return true;
        case Ending::UpgradedClosedByServer:
            socket = openRealtime(from);
            if (!socket)
                return false;
            socket->write(clientFrame(0x1, "caf\xc3("));
            if (!closedByServer(*socket)) {
                qWarning("the server kept a realtime socket open after a frame that is not UTF-8");
                return false;
            }
            return true;
        case Ending::UpgradedBroken:
            socket = openRealtime(from);
            if (!socket)
                return false;
            socket->abort();
            return true;
        case Ending::HandshakeRefused: {
            socket = connectFrom(from);
            if (!socket)
                return false;
            QByteArray request = upgradeRequest(true);
            request.replace("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "");
            socket->write(request);
            const QByteArray answer = readUntil(*socket, headArrived);
            if (statusOf(answer) == 101) {
                qWarning("an upgrade without a WebSocket key was accepted");
                return false;
            }
            if (!closedByServer(*socket)) {
                qWarning("the server kept a refused handshake's connection open");
                return false;
            }
            return true;
        }
        case Ending::UpgradeBehindRequest: {
            socket = connectFrom(from);
            if (!socket)
                return false;
            socket->write(plainRequest(false) + upgradeRequest(true));
            const QByteArray answer = readUntil(*socket, [](const QByteArray &got) {
                return got.indexOf("\r\n\r\n", got.indexOf("\r\n\r\n") + 4) > 0;
            });
            const qsizetype second = answer.indexOf("HTTP/1.1 ", 1);
            if (statusOf(answer) != 200 || second < 0 || statusOf(answer.mid(second)) != 400) {
                qWarning("a request and an upgrade were answered: %s", answer.left(600).constData());
                return false;
            }
            if (!closedByServer(*socket)) {
                qWarning("the server kept a refused upgrade's connection open");
                return false;
            }
            return true;
        }
        case Ending::LeftWithRequest:
            socket = connectFrom(from);
            if (!socket)
                return false;
            socket->write(plainRequest(false));
            socket->waitForBytesWritten(5000);
            socket->abort();
            return true;
        case Ending::UpgradeRefused: {
            socket = connectFrom(from);
            if (!socket)
                return false;
            socket->write(upgradeRequest(false));
            const QByteArray answer = readUntil(*socket, headArrived);
            if (statusOf(answer) != 401) {
                qWarning("an upgrade without a key was answered: %s", answer.left(200).constData());
                return false;
            }
            if (!closedByServer(*socket)) {
                qWarning("the server kept a refused upgrade's connection open");
                return false;
            }
            return true;
        }
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(raiseFileLimit() > rlim_t(kMaxConnections + 200), "too few file descriptors for the test");
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lbc-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<LocalbaseProcess>(QStringLiteral(LOCALBASE_BINARY), m_dir->path());
        QString why;
        QVERIFY2(m_server->start({}, &why), qPrintable(why));
        const auto info = m_server->info();
        QVERIFY(info);
        m_host = info->url.host();
        m_port = quint16(info->url.port());
        m_anonKey = info->anonKey.toUtf8();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_server) {
            m_server->process().waitForReadyRead(1000);
            qWarning("localbase said:\n%s", m_server->process().readAll().right(4000).constData());
        }
    }

    // More connections than the caps hold, from two addresses, one after another: each gives
    // its place back, and afterwards both addresses and a third are answered.
    void everyEndingGivesThePlaceBack_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("plain, kept alive, closed by the client") << Ending::PlainClosedByClient << "127.0.1.1"
                                                                 << "127.0.1.2";
        QTest::newRow("plain, closed by the server") << Ending::PlainClosedByServer << "127.0.2.1"
                                                     << "127.0.2.2";
        QTest::newRow("broken in the middle of a request") << Ending::BrokenMidRequest << "127.0.3.1"
                                                           << "127.0.3.2";
        QTest::newRow("realtime, closed by the client") << Ending::UpgradedClosedByClient << "127.0.4.1"
                                                        << "127.0.4.2";
        QTest::newRow("realtime, closed by the server") << Ending::UpgradedClosedByServer << "127.0.5.1"
                                                        << "127.0.5.2";
        QTest::newRow("realtime, broken by the client") << Ending::UpgradedBroken << "127.0.6.1"
                                                        << "127.0.6.2";
        QTest::newRow("realtime upgrade refused") << Ending::UpgradeRefused << "127.0.7.1"
                                                  << "127.0.7.2";
        QTest::newRow("realtime handshake refused") << Ending::HandshakeRefused << "127.0.10.1"
                                                    << "127.0.10.2";
        QTest::newRow("realtime upgrade behind a request") << Ending::UpgradeBehindRequest << "127.0.11.1"
                                                           << "127.0.11.2";
        QTest::newRow("reset with a request unanswered") << Ending::LeftWithRequest << "127.0.12.1"
                                                         << "127.0.12.2";
    }
    void everyEndingGivesThePlaceBack()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const int each = kMaxConnectionsPerAddress + 44; // two of them are more than in all
        static_assert(2 * (kMaxConnectionsPerAddress + 44) > kMaxConnections);
        for (int i = 0; i < each; ++i) {
            for (const QString &from : { first, second })
                QVERIFY2(cycle(from, ending),
                    qPrintable(QStringLiteral("connection %1 from %2").arg(i).arg(from)));
        }
        QCOMPARE(ordinaryRequest(first), 200);
        QCOMPARE(ordinaryRequest(second), 200);
        QCOMPARE(ordinaryRequest(QStringLiteral("127.0.8.1")), 200);
    }

    // Realtime sockets held open meet the cap of their address, then the cap in all; a
    // newcomer over a cap gets no answer while everybody else is served. Once they close,
    // every address is answered again (as soon as the realtime thread has closed their
    // sockets: a moment after the last close frame, not at once).
    void capsHoldForConnectionsHeldOpen()
    {
        const QString a = QStringLiteral("127.0.9.1"), b = QStringLiteral("127.0.9.2"),
                      c = QStringLiteral("127.0.9.3");
        std::vector<std::unique_ptr<QTcpSocket>> held;
        const auto hold = [&](const QString &from, int count) {
            for (int i = 0; i < count; ++i) {
                held.push_back(openRealtime(from));
                if (!held.back())
                    return false;
            }
            return true;
        };
        QVERIFY(hold(a, kMaxConnectionsPerAddress));
        QCOMPARE(ordinaryRequest(a), 0);
        QCOMPARE(ordinaryRequest(b), 200);
        QVERIFY(hold(b, kMaxConnections - kMaxConnectionsPerAddress));
        QCOMPARE(ordinaryRequest(b), 0);
        QCOMPARE(ordinaryRequest(c), 0);

        for (const auto &socket : held)
            socket->write(kCloseFrame);
        for (const auto &socket : held)
            socket->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(ordinaryRequest(c), 200, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ordinaryRequest(a), 200, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ordinaryRequest(b), 200, 10000);
    }

    // On four connections, a head whose folded line declares a body of 49 MB to a reader that
    // unfolds it and none to one that does not, then a request declaring 40 MB, and the 40 MB:
    // the head is refused before anything behind it is read, so none of the bodies is held in
    // the server's memory, not even for a moment.
    void hiddenBodiesAreNotBuffered()
    {
        const qint64 pid = m_server->process().processId();
        const auto residentKb = [pid] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
            return qint64(-1);
        };
        constexpr qint64 kBody = 40'000'000;
        const QByteArray hiding = "POST /storage/v1/object/list/gym_uploads HTTP/1.1\r\nHost: localhost\r\n"
                                  "Content-Length: 2\r\nX-Pad: a\r\n Content-Length: 49000000\r\n\r\n{}";
        const QByteArray hidden = "POST /rest/v1/rpc/anything HTTP/1.1\r\nHost: localhost\r\napikey: "
            + m_anonKey + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(kBody)
            + "\r\n\r\n";
        const qint64 before = residentKb();
        QVERIFY(before > 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 1; i <= 4; ++i) {
            sockets.push_back(connectFrom(QStringLiteral("127.0.13.%1").arg(i)));
            QVERIFY(sockets.back());
            sockets.back()->write(hiding + hidden);
            QCOMPARE(statusOf(readUntil(*sockets.back(), headArrived)), 400);
        }
        qint64 peak = before;
        const QByteArray chunk(1 << 20, ' ');
        for (qint64 sent = 0; sent < kBody; sent += chunk.size()) {
            for (const auto &socket : sockets)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(chunk.left(int(qMin<qint64>(chunk.size(), kBody - sent))));
            for (const auto &socket : sockets)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->waitForBytesWritten(2000);
            peak = qMax(peak, residentKb());
        }
        QVERIFY2(peak - before < 32 * 1024,
            qPrintable(QStringLiteral("the server grew from %1 kB to %2 kB").arg(before).arg(peak)));
        for (const auto &socket : sockets)
            QVERIFY(closedByServer(*socket));
        QCOMPARE(ordinaryRequest(QStringLiteral("127.0.13.5")), 200);
    }

    void cleanupTestCase() { m_server.reset(); }
};

QTEST_GUILESS_MAIN(TestLocalbaseConnections)
#include "tst_localbase_connections.moc"
