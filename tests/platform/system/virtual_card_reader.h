#pragma once

// A real PC/SC stack with a virtual reader for the tests: a private pcscd (in a mount
// namespace of its own, so its socket lies in a folder of the test's and never meets the
// machine's daemon or another test's) with the vpcd reader driver on a free loopback port,
// and a virtual card that connects to that reader and answers the UID request (FF CA 00 00
// 00) with a fixed identifier.
//
// Point the process's PC/SC client at the daemon with useSocketOf() before the first PC/SC
// call: the client library reads PCSCLITE_CSOCK_NAME once.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace virtual_reader {

inline const QString kDriver = QStringLiteral("/usr/lib/pcsc/drivers/serial/libifdvpcd.so");

// Empty when the daemon and the vpcd driver are installed; else what is missing.
inline QString missingPackages()
{
    QStringList missing;
    if (QStandardPaths::findExecutable(QStringLiteral("pcscd")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("pcscd"), { QStringLiteral("/usr/sbin") }).isEmpty())
        missing << QStringLiteral("pcscd");
    if (!QFileInfo::exists(kDriver))
        missing << QStringLiteral("vsmartcard-vpcd");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        missing << QStringLiteral("util-linux (unshare)");
    return missing.join(QStringLiteral(", "));
}

// The virtual card: speaks vpcd's protocol (2-byte big-endian length, then the message; a
// 1-byte message is a control: 0 power off, 1 power on, 2 reset, 4 "send the ATR").
class Card
{
public:
    explicit Card(QByteArray uid) : m_uid(std::move(uid))
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { read(); });
    }
    bool insertInto(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(3000);
    }
    void remove() { m_socket.abort(); }
    int uidRequests() const { return m_uidRequests; }

private:
    void read()
    {
        m_buffer += m_socket.readAll();
        while (m_buffer.size() >= 2) {
            const int length = (quint8(m_buffer[0]) << 8) | quint8(m_buffer[1]);
            if (m_buffer.size() < 2 + length)
                return;
            const QByteArray message = m_buffer.mid(2, length);
            m_buffer.remove(0, 2 + length);
            QByteArray answer;
            if (length == 1) {
                if (message[0] != 4)
                    continue;
                answer = QByteArray::fromHex("3B8080010101"); // a minimal ATR
            } else if (message.startsWith(QByteArray::fromHex("FFCA"))) {
                ++m_uidRequests;
                answer = m_uid + QByteArray::fromHex("9000");
            } else {
                answer = QByteArray::fromHex("6D00"); // instruction not supported
            }
            QByteArray frame;
            frame.append(char(answer.size() >> 8)).append(char(answer.size() & 0xFF)).append(answer);
            m_socket.write(frame);
        }
    }

    QByteArray m_uid;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    int m_uidRequests = 0;
};

// The private daemon with one virtual reader.
class Daemon
{
public:
    Daemon()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QDir(m_dir.path()).mkpath(QStringLiteral("conf"));
    }
    ~Daemon() { stop(); }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("run/pcscd.comm")); }
    quint16 readerPort() const { return m_port; }

    // Starts pcscd; false (and why) when it did not come up. The reader's port is free when
    // it is chosen, but another process can take it before pcscd does (a whole test run opens
    // connections all the time): then pcscd comes up without the reader, and it is started
    // again on another port.
    bool start(QString *error)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            if (startOnce(error))
                return true;
            if (!error->contains(QLatin1String("Address already in use"))
                && !error->contains(QLatin1String("Virtual PCD init failed")))
                return false;
        }
        return false;
    }

private:
    // A port below the range the system gives out for outgoing connections and for servers
    // that ask for any port, so the tests' own sockets do not take it meanwhile.
    static quint16 freePort()
    {
        for (;;) {
            const auto port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, port))
                return port;
        }
    }

    bool startOnce(QString *error)
    {
        QFile conf(m_dir.filePath(QStringLiteral("conf/vpcd")));
        if (!conf.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the reader configuration");
            return false;
        }
        conf.write(QStringLiteral(
            "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:%1\nLIBPATH %2\nCHANNELID 0x%3\n")
                       .arg(m_port)
                       .arg(kDriver)
                       .arg(m_port, 0, 16)
                       .toUtf8());
        conf.close();
        // A daemon started before on another port leaves its socket and pid file behind.
        const QString run = m_dir.filePath(QStringLiteral("run"));
        QDir(run).removeRecursively();
        QDir().mkpath(run);
        const QString script = QStringLiteral(
            "mkdir -p /run/pcscd && mount --bind '%1' /run/pcscd && exec pcscd --foreground -c '%2'")
                                   .arg(run, m_dir.filePath(QStringLiteral("conf")));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("sh"), QStringLiteral("-c"), script });
        QByteArray said;
        bool failed = false;
        const bool up = QTest::qWaitFor(
                            [this, &said, &failed] {
                                said += m_process.readAll();
                                // Up without its reader, or not at all: no use waiting.
                                failed = said.contains("Virtual PCD init failed")
                                    || m_process.state() == QProcess::NotRunning;
                                if (failed)
                                    return true;
                                QTcpSocket reader;
                                reader.connectToHost(QHostAddress::LocalHost, m_port);
                                return QFileInfo::exists(socketPath()) && reader.waitForConnected(200);
                            },
                            30000) // a loaded machine (a whole test run at once) can take its time
            && !failed;
        if (!up) {
            *error = QStringLiteral("pcscd did not start: ") + QString::fromUtf8(said + m_process.readAll());
            stop();
        }
        return up;
    }

public:
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace virtual_reader
