/*
 * Listens on a free loopback port, cuts the incoming bytes into HTTP requests, keeps them in
 * requests and writes back what the handler returns. Bytes are gathered for each socket until a
 * request is complete, so one request in several pieces and several requests in one piece both
 * work. Everything happens on the event loop of the server's thread, so the test must keep a loop
 * running to get an answer. The handler runs in that loop too and may therefore use the test's
 * local variables without a lock.
 */
#pragma once

// A tiny HTTP/1.1 server for unit tests of the client's own behaviour (retries, token
// renewal, error mapping): it records each request and answers with what the test's
// handler returns. Integration tests use the real local server instead.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

struct Recorded
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QByteArray path() const
    {
        // "/auth/v1/token?grant_type=password" gives "/auth/v1/token"; a target without a question
        // mark is returned whole.
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
};

struct Answer
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
};

class ScriptedServer : public QObject
{
public:
    using Handler = std::function<Answer(const Recorded &)>;

    explicit ScriptedServer(Handler handler) : m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    QList<Recorded> requests;
    // Looks for the text anywhere in the target, so a part of the query such as
    // "grant_type=refresh_token" can be counted as well.
    int count(const QByteArray &pathPart) const
    {
        int n = 0;
        for (const auto &r : requests)
            n += r.target.contains(pathPart) ? 1 : 0;
        return n;
    }

private:
    void onData(QTcpSocket *s)
    {
        // This reference points into the hash, so nothing inside the loop, the handler included,
        // may add another socket's buffer.
        QByteArray &buf = m_buffers[s];
        buf += s->readAll();
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buf.left(end).split('\n');
            Recorded r;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                r.headers.insert(name, value);
                if (name == "content-length")
                    length = value.toLongLong();
            }
            // The 4 is the blank line that ends the headers. With end at 100 and a body of 20, 124
            // bytes are needed; until then the buffer is kept and the headers are parsed again
            // when more arrives.
            if (buf.size() < end + 4 + length)
                return;
            r.body = buf.mid(end + 4, length);
            // What remains is the start of the next request on this connection, which the loop
            // takes up at once.
            buf.remove(0, end + 4 + length);
            requests.append(r);
            const Answer a = m_handler(r);
            // The answer is captured by copy because a delayed reply runs after this function has
            // returned. A HEAD reply states the length of the body but leaves the body out.
            auto reply = [s, a, head = r.method == "HEAD"] {
                QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
                for (const auto &[n, v] : a.headers)
                    out += n + ": " + v + "\r\n";
                out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n";
                if (!head)
                    out += a.body;
                s->write(out);
            };
            // The socket is the timer's context, so a delayed reply is dropped when the client
            // disconnects and the socket is deleted.
            if (a.delayMs > 0)
                QTimer::singleShot(a.delayMs, s, reply);
            else
                reply();
        }
    }

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
