// The realtime client's own web socket for plain ws:// addresses, against Qt's web socket
// server: text messages of every length class both ways, whole and in fragments, a server's
// ping answered, closing from either end, and handshakes that are not the server's answer.
#include "supabase/realtime/WebSocketLink.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

using namespace Supabase;

// Each test gets a server of its own from init(). Most go through connectClient(), which returns
// the client and leaves the server's end in peer; the handshake failures use a bare QTcpServer
// instead, because QWebSocketServer would answer correctly.
class TestWebSocketLink : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWebSocketServer> server;
    // Set by connectClient() and owned by the server, so it must not be used once cleanup() has
    // destroyed that.
    QWebSocket *peer = nullptr; // the server's end of the last connection

    // A client connected to the server, and the server's end of it.
    std::unique_ptr<PlainWebSocket> connectClient()
    {
        auto client = std::make_unique<PlainWebSocket>();
        // Both spies are in place before open(), so neither signal can be missed.
        QSignalSpy up(client.get(), &WebSocketLink::connected);
        QSignalSpy accepted(server.get(), &QWebSocketServer::newConnection);
        QUrl url = server->serverUrl();
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        // The escaped space checks that the query reaches the server equal to the one asked for.
        url.setQuery(QStringLiteral("apikey=k%20ey&vsn=1.0.0"));
        client->open(url);
        // The two ends may report in either order. wait() only sees new signals, so the server's
        // spy is asked first whether it already holds one.
        if (!up.wait(5000) || (accepted.isEmpty() && !accepted.wait(5000)))
            return nullptr;
        peer = server->nextPendingConnection();
        if (!peer)
            return nullptr;
        // Ties the socket's lifetime to the server, so server.reset() deletes it too.
        peer->setParent(server.get());
        if (peer->requestUrl().query() != url.query())
            return nullptr;
        return client;
    }

private Q_SLOTS:
    // Runs before every data row as well, so no connection carries over from one row to the next.
    void init()
    {
        server = std::make_unique<QWebSocketServer>(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        QVERIFY(server->listen(QHostAddress::LocalHost));
        peer = nullptr;
    }
    void cleanup() { server.reset(); }

    void acceptKeyOfTheStandard()
    {
        // Checked against the example pair in RFC 6455, so a mistake in the computation shows here
        // without a connection.
        QCOMPARE(PlainWebSocket::acceptFor("dGhlIHNhbXBsZSBub25jZQ=="),
            QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    }

    void messagesBothWays_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("frameSize"); // the server's largest frame: smaller ones fragment
        // The lengths count characters. The text built from them reaches all three ways a frame
        // states its size: 10 characters make 12 bytes, 300 make 343 and 200000 make 228572.
        for (const int length : { 0, 10, 125, 126, 300, 65535, 65536, 200000 }) {
            // 512 * 1024 is 524288, more than the longest text in bytes, so these rows travel in a
            // single frame.
            QTest::addRow("%d bytes", length) << length << 512 * 1024;
            QTest::addRow("%d bytes in frames of 100", length) << length << 100;
        }
    }

    void messagesBothWays()
    {
        QFETCH(int, length);
        QFETCH(int, frameSize);
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        // This limits only what the server sends; the client's own frames are unaffected.
        peer->setOutgoingFrameSize(quint64(frameSize));
        QString text;
        // Every seventh character takes two bytes in UTF-8, so counting characters where bytes are
        // meant fails: 10 characters have one at 0 and at 7, hence 12 bytes.
        for (int i = 0; i < length; ++i)
            text.append(QChar(i % 7 == 0 ? u'ä' : char16_t(u'a' + i % 26)));
        QSignalSpy atClient(client.get(), &WebSocketLink::textMessageReceived);
        peer->sendTextMessage(text);
        // A second message shows that the client consumed exactly the first one's bytes; a
        // miscount would garble it. With length 0, it also shows that an empty message is
        // delivered on its own.
        peer->sendTextMessage(QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(atClient.size(), 2, 5000);
        QCOMPARE(atClient.at(0).at(0).toString(), text);
        QCOMPARE(atClient.at(1).at(0).toString(), QStringLiteral("after"));

        QSignalSpy atServer(peer, &QWebSocket::textMessageReceived);
        // The return value counts UTF-8 bytes, not characters.
        QCOMPARE(client->sendTextMessage(text), qint64(text.toUtf8().size()));
        QTRY_COMPARE_WITH_TIMEOUT(atServer.size(), 1, 5000);
        QCOMPARE(atServer.at(0).at(0).toString(), text);
    }

    void pingIsAnswered()
    {
        auto client = connectClient();
        QVERIFY(client);
        QSignalSpy pong(peer, &QWebSocket::pong);
        peer->ping("are you there");
        QTRY_COMPARE_WITH_TIMEOUT(pong.size(), 1, 5000);
        // Argument 0 of the signal is the elapsed time and argument 1 the payload, which a pong
        // must return unchanged.
        QCOMPARE(pong.at(0).at(1).toByteArray(), QByteArray("are you there"));
    }

    void closedByEitherEnd_data()
    {
        QTest::addColumn<bool>("byClient");
        QTest::newRow("client closes") << true;
        QTest::newRow("server closes") << false;
    }

    void closedByEitherEnd()
    {
        QFETCH(bool, byClient);
        auto client = connectClient();
        QVERIFY(client);
        QSignalSpy clientDown(client.get(), &WebSocketLink::disconnected);
        QSignalSpy serverDown(peer, &QWebSocket::disconnected);
        // An orderly close must end in disconnected alone, whichever end starts it.
        QSignalSpy errors(client.get(), &WebSocketLink::errorOccurred);
        if (byClient)
            client->close();
        else
            peer->close();
        QTRY_COMPARE_WITH_TIMEOUT(clientDown.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(serverDown.size(), 1, 5000);
        QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(errors.size(), 0);
        if (!byClient)
            QCOMPARE(peer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    }

    // A server that answers with something else than the upgrade this client asked for.
    void foreignHandshakeFails_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Status and upgrade headers are right here; only the accept value does not belong to the
        // key the client sent.
        QTest::newRow("wrong key") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n\r\n");
        QTest::newRow("no upgrade") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
        // No line end ever comes, so the client has to give up by itself instead of waiting for
        // the headers to finish.
        QTest::newRow("endless headers") << QByteArray(20000, 'x');
    }

    void foreignHandshakeFails()
    {
        QFETCH(QByteArray, answer);
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        // The accepted sockets are children of raw and go with it when the test ends.
        connect(&raw, &QTcpServer::newConnection, &raw, [&] {
            QTcpSocket *s = raw.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, answer] {
                if (s->readAll().contains("\r\n\r\n"))
                    s->write(answer);
            });
        });
        PlainWebSocket client;
        QSignalSpy up(&client, &WebSocketLink::connected);
        QSignalSpy errors(&client, &WebSocketLink::errorOccurred);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime").arg(raw.serverPort())));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(up.size(), 0);
        QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);
    }

    void nothingListening()
    {
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        // Listening first and closing again yields a port that was free a moment ago, so the
        // connection attempt should be refused.
        const quint16 port = raw.serverPort();
        raw.close();
        PlainWebSocket client;
        QSignalSpy errors(&client, &WebSocketLink::errorOccurred);
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(client.state(), QAbstractSocket::UnconnectedState);
        // It can be opened again.
        QCOMPARE(client.sendTextMessage(QStringLiteral("x")), qint64(0));
    }
};

// The .moc include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestWebSocketLink)
#include "tst_web_socket_link.moc"
