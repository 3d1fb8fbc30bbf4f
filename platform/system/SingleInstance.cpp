#include "SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr char reply[] = "ok\n";
// A client that connects and says nothing is dropped after this long.
constexpr int clientTimeoutMs = 5000;

QString userName()
{
#ifdef Q_OS_WIN
    QString name = qEnvironmentVariable("USERNAME");
#else
    QString name = qEnvironmentVariable("USER");
#endif
    if (name.isEmpty())
        name = QDir::home().dirName();
    // Only characters that are safe in a socket or pipe name.
    QString safe;
    for (const QChar c : name)
        safe.append(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' ? c : u'_');
    return safe;
}
} // namespace

SingleInstance::SingleInstance(const QString &channelName, QObject *parent)
    : QObject(parent), m_name(channelName)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultChannelName()
{
    const QString base = QStringLiteral("com.karvello.gym-") + userName();
#ifdef Q_OS_UNIX
    // The runtime folder belongs to the user alone (mode 0700, checked by Qt), so no other
    // account can put a listener where this user's second start will look for it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(base);
#endif
    return base;
}

SingleInstance::Role SingleInstance::start(const QString &link, int timeoutMs)
{
    if (forward(link, timeoutMs))
        return Role::Forwarded;
    if (listen())
        return Role::Primary;
    if (m_server && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Either another start won the race a moment ago, or a crashed instance left
        // its socket behind.
        if (forward(link, timeoutMs))
            return Role::Forwarded;
        QLocalServer::removeServer(m_name);
        if (listen())
            return Role::Primary;
    }
    return Role::Alone;
}

bool SingleInstance::forward(const QString &link, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto remaining = [&] { return qMax(1, timeoutMs - int(elapsed.elapsed())); };

    QLocalSocket socket;
    socket.connectToServer(m_name);
    // Start-up only, before any window exists: the short blocking waits keep the second
    // start from ending before the running instance has the link.
    if (!socket.waitForConnected(remaining()))
        return false;
    QByteArray message = link.toUtf8();
    message.replace('\n', ' ');
    message.append('\n');
    if (message.size() > maxMessageBytes) {
        m_error = QStringLiteral("the link is too long to hand over");
        return false;
    }
    socket.write(message);
    if (!socket.waitForBytesWritten(remaining()))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(remaining()))
        answer.append(socket.readAll());
    return answer == reply;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    if (m_server->listen(m_name))
        return true;
    m_error = m_server->errorString();
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QTimer::singleShot(clientTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void SingleInstance::onReadyRead(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes + 1);
    socket->write(reply);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT messageReceived(QString::fromUtf8(line).trimmed());
}
