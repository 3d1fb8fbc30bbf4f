#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A TCP relay in front of the test server, so a test can stop "the backend" and bring it
// back at the same address while the application's client keeps pointing at it. Every byte
// is passed on as it is (REST, auth and the realtime web socket alike). cut() closes every
// connection and refuses new ones, as a stopped server does; restore() listens again on the
// same port. It runs on the test's event loop.
//
// freeze() is a server that hangs instead (a stopped process): connections are still taken,
// but nothing goes either way; what the clients send is kept, also when a client gives up
// and closes its side. thaw() hands what was kept to the server first, and each of those
// requests is answered before anything newer goes through, as a server that resumes works
// off what was waiting: a write the client gave up on is stored before the client's next
// read can look for it. thaw(false) drops what was kept instead: the server never heard of
// those requests (a write lost on its way).
class BackendRelay : public QObject
{
    Q_OBJECT
public:
    explicit BackendRelay(QUrl target, QObject *parent = nullptr);
    ~BackendRelay() override;

    // Listens on a free loopback port; false when no port could be had.
    bool start();
    // The target's address with the relay's port in it.
    QUrl url() const;
    quint16 port() const { return m_port; }

    void cut();
    // False when the port was taken meanwhile.
    bool restore();
    bool isCut() const { return m_cut; }

    void freeze();
    // Freezes as the next write (a POST, PATCH, PUT or DELETE) whose request line holds
    // `path` comes from a client, holding that write: what goes before it still goes through.
    void freezeAtNextWrite(const QByteArray &path = {});
    void thaw(bool handOver = true);
    // The server resumes for everything newer while what was kept while frozen stays kept: a
    // write still on its way when the client looks it up. deliverHeld() hands the kept
    // requests over later, each answered before anything newer goes through (thawed() then).
    void openKeepingHeld();
    void deliverHeld();
    bool isFrozen() const { return m_state != State::Open; }

    // A late answer: the next request whose request line holds `path` goes to the server as
    // usual, and is served, but its answer is kept from the client until releaseAnswers().
    // Everything else goes both ways meanwhile (the realtime feed included), so the feed can
    // bring what that request stored before its answer comes.
    void holdAnswerOf(const QByteArray &path);
    void releaseAnswers();
    // Whether an answer is being kept (the server answered, the client has not had it).
    bool answerHeld() const;
    // A late feed: what the server sends on realtime connections is kept from the client
    // while held, and goes on, in order, once let go.
    void holdFeed(bool held);
    // A dropped feed: the realtime connections close (what they kept goes with them), as a
    // network that drops them; the client's next connection goes through the relay as usual
    // (and is kept from going live while the feed is held).
    void cutFeed();
    // Requests kept while frozen that the server has not answered yet.
    int heldRequests() const;

Q_SIGNALS:
    // Everything kept while frozen was answered, and bytes go both ways again.
    void thawed();

private:
    enum class State { Open, Frozen, Thawing };
    struct Link
    {
        QPointer<QTcpSocket> in;
        QPointer<QTcpSocket> out;
        QByteArray toServer;
        QByteArray toClient;
        bool clientGone = false;
        bool awaitingAnswer = false; // a request went to the server and nothing came back yet
        bool released = false; // handed on by thaw(), waiting for its answer
        bool kept = false; // held back by openKeepingHeld() until deliverHeld()
        bool answerKept = false; // its answer waits for releaseAnswers()
        bool realtime = false; // a realtime connection (its answers wait while the feed is held)
    };
    void accept();
    void flush(const std::shared_ptr<Link> &link);
    bool passes(const Link &link) const;
    void close(const std::shared_ptr<Link> &link);
    void openIfAnswered();

    QUrl m_target;
    QTcpServer *m_server = nullptr;
    QTimer *m_thawLimit = nullptr;
    quint16 m_port = 0;
    bool m_cut = false;
    bool m_freezeAtWrite = false;
    QByteArray m_freezePath;
    QByteArray m_holdAnswerPath;
    bool m_feedHeld = false;
    State m_state = State::Open;
    QList<std::shared_ptr<Link>> m_links;
};
