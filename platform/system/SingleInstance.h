#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps one running instance per user. The first start listens on a local channel that
// only this user can reach (on Unix a socket in the user's private runtime folder); a
// later start connects, hands over its link (possibly empty) and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role {
        Primary, // this process listens and keeps running
        Forwarded, // the running instance took the link; this process should end
        Alone // no channel could be opened; run without single-instance protection
    };
    Q_ENUM(Role)

    explicit SingleInstance(const QString &channelName = defaultChannelName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user channel name; it holds the user's name.
    static QString defaultChannelName();

    // Decides this process's role. Runs once at start-up, before the main window exists;
    // the forwarding wait is bounded by timeoutMs.
    Role start(const QString &link, int timeoutMs = 2000);

    QString channelName() const { return m_name; }
    QString errorString() const { return m_error; }

    // Longest link accepted over the channel, in bytes.
    static constexpr int maxMessageBytes = 16 * 1024;

Q_SIGNALS:
    // A second start handed over its link; the link is empty when it had none.
    void messageReceived(const QString &link);

private:
    bool forward(const QString &link, int timeoutMs);
    bool listen();
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString m_name;
    QString m_error;
    QLocalServer *m_server = nullptr;
};
