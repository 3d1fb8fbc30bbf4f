// The sign-in limiter over IPv6, on a server of its own listening on every IPv6 address: a
// global address is held back with its /64, the block one client is given, while addresses
// whose /64 is shared by the devices of a network (link-local, unique-local) hold back only
// themselves. One device guessing on a LAN keeps no other device out; guesses at one account
// from the many link-local addresses a device may take are slowed as one. And the turns
// requests take: many addresses of one /64 signing in hold back neither another account's
// reads nor another client's sign-in.
//
// The clients need those addresses on this machine's loopback. Where they are not there, the
// test runs in a network of its own (which a root user may make) and puts them on its
// loopback; where that cannot be done either, it is skipped.

#include "LocalbaseProcess.h"
#include "TestHttp.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The server's limits: the hosted service's defaults.
constexpr int kFailuresPerAccount = 10;
constexpr int kFailuresPerAddress = 30;

// The link-local addresses one guesser walks through.
constexpr int kWalked = 31;
QString walked(int n)
{
    return QStringLiteral("fe80::1:%1").arg(n + 1, 0, 16);
}

// The server's request threads, as it counts them.
int requestThreads()
{
    return qBound(3, QThread::idealThreadCount(), 16);
}

// Addresses of one global /64 that sign in at once: three times the request threads.
QString crowd(int n)
{
    return QStringLiteral("2001:db8:64:64::%1").arg(n + 1, 0, 16);
}
int crowdSize()
{
    return 3 * requestThreads();
}

const std::vector<std::string> &addresses()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list { "fe80::5", "fe80::6", "fd00:1::5", "fd00:1::6", "2001:db8:1:2::5",
            "2001:db8:1:2::6" };
        for (int n = 0; n < kWalked; ++n)
            list.push_back(walked(n).toStdString());
        for (int n = 0; n < crowdSize(); ++n)
            list.push_back(crowd(n).toStdString());
        return list;
    }();
    return all;
}

bool bindable(const std::string &address)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a {};
    a.sin6_family = AF_INET6;
    a.sin6_scope_id = if_nametoindex("lo");
    const bool ok = inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) == 1
        && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The kernel's in6_ifreq, for adding an IPv6 address to an interface.
struct In6Ifreq
{
    in6_addr address;
    quint32 prefixLength;
    int interfaceIndex;
};

// Moves this process into a network of its own with loopback up and the addresses on it.
// Runs before any thread starts: a thread made later is in the same network.
QString enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("no network of its own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int fd4 = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq up {};
    std::strncpy(up.ifr_name, "lo", IFNAMSIZ - 1);
    const bool upOk = ::ioctl(fd4, SIOCGIFFLAGS, &up) == 0
        && (up.ifr_flags |= IFF_UP, ::ioctl(fd4, SIOCSIFFLAGS, &up) == 0);
    ::close(fd4);
    if (!upOk)
        return QStringLiteral("cannot bring loopback up: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const int fd6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
    QString why;
    for (const std::string &address : addresses()) {
        In6Ifreq add {};
        inet_pton(AF_INET6, address.c_str(), &add.address);
        add.prefixLength = 64;
        add.interfaceIndex = int(if_nametoindex("lo"));
        if (::ioctl(fd6, SIOCSIFADDR, &add) != 0 && why.isEmpty())
            why = QStringLiteral("cannot add %1 to loopback: %2")
                      .arg(QString::fromStdString(address), QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd6);
    return why;
}

// Empty when every address can be bound on loopback (in this process's network), else why not.
QString linkLocalHere()
{
    if (std::all_of(addresses().begin(), addresses().end(), bindable))
        return {};
    const QString why = enterOwnNetwork();
    if (!why.isEmpty())
        return why;
    // A new address is tentative until the kernel checked that no other host on the link has
    // it: a moment, even on loopback.
    for (int i = 0; i < 100; ++i) {
        if (std::all_of(addresses().begin(), addresses().end(), bindable))
            return {};
        ::usleep(100 * 1000);
    }
    return QStringLiteral("the addresses cannot be bound on loopback");
}

// Signs in from one address on loopback, one request at a time (each on a connection of its
// own), again and again until stopped; appends each answer's status (0 for none) to a log
// shared with other loops.
class SignInLoop : public QObject
{
public:
    SignInLoop(const QString &from, quint16 port, QByteArray request, QList<int> *log)
        : m_from(from), m_port(port), m_request(std::move(request)), m_log(log)
    { }

    void start() { next(); }
    void stop() { m_stopped = true; }
    bool idle() const { return !m_socket; }
    int answered() const { return m_answered; }

private:
    void next()
    {
        if (m_stopped)
            return;
        m_socket = new QTcpSocket(this);
        m_answer.clear();
        connect(m_socket, &QTcpSocket::connected, this, [this] { m_socket->write(m_request); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_answer += m_socket->readAll(); });
        connect(m_socket, &QTcpSocket::disconnected, this, &SignInLoop::done);
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                done();
        });
        if (!m_socket->bind(QHostAddress(m_from))) {
            QMetaObject::invokeMethod(this, &SignInLoop::done, Qt::QueuedConnection);
            return;
        }
        m_socket->connectToHost(QHostAddress::LocalHostIPv6, m_port);
    }

    void done()
    {
        if (!m_socket)
            return;
        m_answer += m_socket->readAll();
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
        m_log->append(m_answer.startsWith("HTTP/1.1 ") ? m_answer.mid(9, 3).toInt() : 0);
        ++m_answered;
        next();
    }

    const QString m_from;
    const quint16 m_port;
    const QByteArray m_request;
    QList<int> *m_log;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_answer;
    bool m_stopped = false;
    int m_answered = 0;
};

} // namespace

class TestLocalbaseLinkLocal : public QObject
{
    Q_OBJECT
public:
    explicit TestLocalbaseLinkLocal(QString unavailable) : m_unavailable(std::move(unavailable)) { }

private:
    QString m_unavailable;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalbaseProcess> m_server;
    std::unique_ptr<TestHttp> m_http;
    quint16 m_port = 0;

    // A password sign-in from `from` (on loopback): the answer's status, 0 when none came.
    int signInFrom(const QString &from, const QByteArray &email, const QByteArray &password)
    {
        QHostAddress source(from);
        if (source.isLinkLocal())
            source.setScopeId(QStringLiteral("lo"));
        QTcpSocket socket;
        if (!socket.bind(source)) {
            qWarning("cannot bind %s: %s", qPrintable(from), qPrintable(socket.errorString()));
            return 0;
        }
        socket.connectToHost(QHostAddress::LocalHostIPv6, m_port);
        if (!socket.waitForConnected(5000))
            return 0;
        const QByteArray body = "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}";
        socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: localhost\r\napikey: "
            + m_http->info().anonKey.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        answer += socket.readAll();
        return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_unavailable.isEmpty())
            QSKIP(qPrintable(m_unavailable));
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lbl-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_server = std::make_unique<LocalbaseProcess>(QStringLiteral(LOCALBASE_BINARY), m_dir->path());
        QString why;
        QVERIFY2(m_server->start({ "--listen", "::", "--autoconfirm", "--signin-failures-per-account",
                                     QString::number(kFailuresPerAccount), "--signin-failures-per-address",
                                     QString::number(kFailuresPerAddress), "--signin-window", "300" },
                     &why),
            qPrintable(why));
        LocalbaseInfo info = *m_server->info();
        m_port = quint16(info.url.port());
        info.url.setHost(QStringLiteral("::1"));
        m_http = std::make_unique<TestHttp>(info);
    }

    void failuresCountPerClientBlock_data()
    {
        QTest::addColumn<QString>("guesser");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("otherHeldBack");
        QTest::newRow("link-local, another device") << "fe80::5"
                                                    << "fe80::6" << false;
        QTest::newRow("unique-local, another device") << "fd00:1::5"
                                                      << "fd00:1::6" << false;
        QTest::newRow("global, the same /64") << "2001:db8:1:2::5"
                                              << "2001:db8:1:2::6" << true;
    }
    // A guesser's address reaches its limit with accounts that do not exist: the guesser
    // waits for every account; the other address waits only when it is of the same client.
    void failuresCountPerClientBlock()
    {
        QFETCH(QString, guesser);
        QFETCH(QString, other);
        QFETCH(bool, otherHeldBack);
        const QByteArray email = uniqueName(QStringLiteral("ll")).toLower().toUtf8() + "@lbl.test";
        QVERIFY(!m_http->signUp(QString::fromUtf8(email), "right-123").isEmpty());
        for (int i = 0; i < kFailuresPerAddress; ++i)
            QCOMPARE(signInFrom(guesser,
                         uniqueName(QStringLiteral("nobody")).toLower().toUtf8() + "@lbl.test", "wrong"),
                400);
        QCOMPARE(signInFrom(guesser, email, "right-123"), 429);
        QCOMPARE(signInFrom(other, email, "right-123"), otherHeldBack ? 429 : 200);
    }

    // One device takes a new link-local address for every few guesses at one account: the
    // link's addresses count as one for that account, so the guesses beyond the account's
    // limit are refused, and so is a further address of the link. The account's owner from
    // outside the link signs in, and so does another device of the link to its own account.
    void walkingLinkLocalAddressesBuysNoGuesses()
    {
        const QByteArray owner = uniqueName(QStringLiteral("walked")).toLower().toUtf8() + "@lbl.test";
        const QByteArray neighbour = uniqueName(QStringLiteral("near")).toLower().toUtf8() + "@lbl.test";
        QVERIFY(!m_http->signUp(QString::fromUtf8(owner), "right-123").isEmpty());
        QVERIFY(!m_http->signUp(QString::fromUtf8(neighbour), "right-456").isEmpty());
        int answered = 0, refused = 0;
        for (int n = 0; n + 1 < kWalked; ++n) {
            for (int i = 0; i < kFailuresPerAccount; ++i) {
                const int status = signInFrom(walked(n), owner, "wrong-" + QByteArray::number(n * 100 + i));
                QVERIFY2(status == 400 || status == 429, qPrintable(QString::number(status)));
                ++(status == 400 ? answered : refused);
            }
        }
        QCOMPARE(answered, kFailuresPerAccount);
        QCOMPARE(refused, (kWalked - 1) * kFailuresPerAccount - kFailuresPerAccount);
        QCOMPARE(signInFrom(walked(kWalked - 1), owner, "wrong-again"), 429);
        QCOMPARE(signInFrom(walked(kWalked - 1), owner, "right-123"), 429);
        QCOMPARE(signInFrom(QStringLiteral("::1"), owner, "right-123"), 200);
        QCOMPARE(signInFrom(QStringLiteral("fe80::6"), neighbour, "right-456"), 200);
    }

    // Every address of one /64 signs in to an account, one request at a time each; sign-ins
    // run one at a time, so they queue. Another account's reads are answered at once, not
    // behind that queue, and so is a sign-in from another address: the /64 is one caller that
    // was served much, and the other client was served little.
    void addressesOfOneRangeHoldBackNobodyElse()
    {
        const QByteArray crowdAccount = uniqueName(QStringLiteral("crowd")).toLower().toUtf8() + "@lbl.test";
        const QString owner = uniqueName(QStringLiteral("owner")).toLower() + "@lbl.test";
        QVERIFY(!m_http->signUp(QString::fromUtf8(crowdAccount), "crowd-123").isEmpty());
        const QString token = m_http->signUp(owner, "owner-123");
        QVERIFY(!token.isEmpty());
        const QByteArray body = "{\"email\":\"" + crowdAccount + "\",\"password\":\"crowd-123\"}";
        const QByteArray request = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: localhost\r\n"
                                   "apikey: "
            + m_http->info().anonKey.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        QList<int> answers;
        std::vector<std::unique_ptr<SignInLoop>> loops;
        for (int n = 0; n < crowdSize(); ++n) {
            loops.push_back(std::make_unique<SignInLoop>(crowd(n), m_port, request, &answers));
            loops.back()->start();
        }
        // the loops' requests in flight are answered before the loops go, whatever failed
        const auto stopAll = qScopeGuard([&] {
            for (auto &loop : loops)
                loop->stop();
            const auto idle = [&] {
                return std::all_of(loops.begin(), loops.end(), [](const auto &loop) { return loop->idle(); });
            };
            if (!QTest::qWaitFor(idle, 60000))
                qWarning("sign-ins still unanswered");
        });
        // every address has been answered once and asks again: the queue stands
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(loops.begin(), loops.end(), [](const auto &loop) { return loop->answered() >= 2; }),
            120000);

        for (int round = 0; round < 3; ++round) {
            qsizetype before = answers.size();
            const HttpResult read = m_http->get(QStringLiteral("/rest/v1/"), token);
            QCOMPARE(read.status, 200);
            QVERIFY2(answers.size() - before <= requestThreads(),
                qPrintable(
                    QStringLiteral("%1 sign-ins answered before the read").arg(answers.size() - before)));

            before = answers.size();
            QString error;
            QVERIFY2(!m_http->signIn(owner, "owner-123", &error).isEmpty(), qPrintable(error));
            QVERIFY2(answers.size() - before <= requestThreads(),
                qPrintable(
                    QStringLiteral("%1 sign-ins answered before the owner's").arg(answers.size() - before)));
        }
        QVERIFY2(std::all_of(answers.cbegin(), answers.cend(), [](int status) { return status == 200; }),
            qPrintable(QStringLiteral("%1 answers").arg(answers.size())));
    }

    void cleanupTestCase()
    {
        m_http.reset();
        m_server.reset();
    }
};

int main(int argc, char **argv)
{
    const QString unavailable = linkLocalHere();
    QCoreApplication app(argc, argv);
    TestLocalbaseLinkLocal test(unavailable);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localbase_link_local.moc"
