/*
 * Checks how avatars load, share and drop pictures, against a small HTTP server on the loopback
 * address that counts its requests. The count tells a cached picture from a fetched one, and the
 * avatar's state tells how a load ended. The cache and the installed fetcher belong to all avatars
 * together, so tests that count requests clear the cache first, and the test that installs a
 * fetcher removes it at its end.
 */
#include "ui/controls/Avatar.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// Serves /photo.png (cacheable) and answers 404 for anything else; counts requests.
class PhotoServer : public QObject
{
public:
    PhotoServer()
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    ++hits;
                    // The blank after the path is part of the match: "/photo.png?t=1" would get
                    // the 404.
                    const bool found = request.startsWith("GET /photo.png ");
                    QByteArray reply = found ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                                          "Cache-Control: max-age=3600\r\n")
                                             : QByteArray("HTTP/1.1 404 Not Found\r\n");
                    const QByteArray body = found ? m_png : QByteArray("missing");
                    reply += "Content-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body;
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once closed, as nothing else here frees it before the
                // server goes.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; url() reads it back, which only works
        // after this call.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }
    int hits = 0;

private:
    QTcpServer m_server;
    QByteArray m_png;
};

} // namespace

class TestAvatar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Moves Qt's standard folders to test locations, so clearing the cache does not touch the
    // user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void networkPictureIsCachedAndClearable();
    void failuresShowTheErrorState();
    void fetcherReadsItsLinksOnly();
};

void TestAvatar::networkPictureIsCachedAndClearable()
{
    PhotoServer server;
    // A picture left from an earlier test would load without a request and spoil the count of
    // hits.
    ui::Avatar::clearImageCaches();
    ui::Avatar first(QStringLiteral("first"));
    first.setSource(server.url("/photo.png"));
    QCOMPARE(first.state(), ui::Avatar::State::Loading);
    QTRY_COMPARE(first.state(), ui::Avatar::State::Loaded);
    QCOMPARE(server.hits, 1);
    QVERIFY(ui::Avatar::network()->cache()->cacheSize() > 0);

    // Another avatar of the same picture (a list scrolled back) does not ask again.
    ui::Avatar second(QStringLiteral("second"));
    second.setSource(server.url("/photo.png"));
    // Compared without waiting: the picture is there when setSource() returns, so it did not come
    // over the network.
    QCOMPARE(second.state(), ui::Avatar::State::Loaded);
    QCOMPARE(server.hits, 1);

    ui::Avatar::clearImageCaches();
    QCOMPARE(ui::Avatar::network()->cache()->cacheSize(), 0);
    ui::Avatar third(QStringLiteral("third"));
    third.setSource(server.url("/photo.png"));
    QTRY_COMPARE(third.state(), ui::Avatar::State::Loaded);
    // The second hit proves that clearing emptied every layer; a copy left in memory would have
    // kept the count at 1.
    QCOMPARE(server.hits, 2);
}

void TestAvatar::failuresShowTheErrorState()
{
    PhotoServer server;
    ui::Avatar avatar(QStringLiteral("avatar"));
    avatar.setName(QStringLiteral("Meera"));
    avatar.setSource(server.url("/gone.png"));
    QTRY_COMPARE(avatar.state(), ui::Avatar::State::Failed);
    avatar.setSource(QStringLiteral("/no/such/file.jpg"));
    // A missing local file fails inside setSource(), so no wait is needed here.
    QCOMPARE(avatar.state(), ui::Avatar::State::Failed);
    // A newer source wins over an older one still loading, which reports nothing.
    avatar.setSource(server.url("/gone.png"));
    QSignalSpy states(&avatar, &ui::Avatar::stateChanged);
    avatar.setSource(QString());
    QCOMPARE(avatar.state(), ui::Avatar::State::Empty);
    // The spy starts after the load began, so the one change it counts is the step to Empty.
    QCOMPARE(states.count(), 1);
    // Gives the 404 of the dropped request time to arrive; it must not turn Empty into Failed.
    QTest::qWait(100);
    QCOMPARE(avatar.state(), ui::Avatar::State::Empty);
}

// Private pictures (the app's storage links) go through the installed fetcher, in memory
// only; other links are plain GETs as before.
void TestAvatar::fetcherReadsItsLinksOnly()
{
    PhotoServer server;
    ui::Avatar::clearImageCaches();
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QStringList fetched;
    // The first function picks the links by host, the second fetches them. Both live beyond this
    // call in shared state, and the second refers to local variables of this test.
    ui::Avatar::setFetcher({ [](const QUrl &url) { return url.host() == QLatin1String("storage.test"); },
        [&](QUrl url) -> QCoro::Task<QByteArray> {
            fetched << url.path();
            QTimer timer;
            timer.start(10);
            co_await timer; // answers later, as the network does
            if (url.path() == QLatin1String("/refused.png"))
                throw std::runtime_error("refused");
            co_return png;
        } });

    ui::Avatar privatePhoto(QStringLiteral("private"));
    privatePhoto.setSource(QStringLiteral("http://storage.test/photo.png?t=1"));
    QCOMPARE(privatePhoto.state(), ui::Avatar::State::Loading);
    QTRY_COMPARE(privatePhoto.state(), ui::Avatar::State::Loaded);
    QCOMPARE(fetched, QStringList { QStringLiteral("/photo.png") });
    // The picture has loaded, yet the disk cache is still empty: a private picture is not stored
    // there.
    QCOMPARE(ui::Avatar::network()->cache()->cacheSize(), 0);

    ui::Avatar refused(QStringLiteral("refused"));
    refused.setSource(QStringLiteral("http://storage.test/refused.png"));
    QTRY_COMPARE(refused.state(), ui::Avatar::State::Failed);

    // A newer source wins over a fetch still under way.
    ui::Avatar changing(QStringLiteral("changing"));
    changing.setSource(QStringLiteral("http://storage.test/first.png"));
    changing.setSource(QString());
    // Well past the fetcher's 10 ms, so the abandoned fetch has ended by the time the state is
    // compared.
    QTest::qWait(100);
    QCOMPARE(changing.state(), ui::Avatar::State::Empty);

    ui::Avatar plain(QStringLiteral("plain"));
    plain.setSource(server.url("/photo.png"));
    QTRY_COMPARE(plain.state(), ui::Avatar::State::Loaded);
    QCOMPARE(server.hits, 1);
    // The three are "/photo.png", "/refused.png" and "/first.png"; the last was asked for although
    // its avatar moved on.
    QCOMPARE(fetched.size(), 3); // the plain link never went to the fetcher
    // Must come before the test returns, since the fetcher refers to `fetched` and `png`, which
    // end with it.
    ui::Avatar::setFetcher({});
}

QTEST_MAIN(TestAvatar)
#include "tst_avatar.moc"
