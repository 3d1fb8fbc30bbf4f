/*
 * Each accepted client socket is paired with an outbound socket in a Link, whose two buffers take
 * bytes at once and give them up in flush(). flush() asks passes(), which weighs the relay's state
 * against the link's marks, so freezing, thawing and holding mostly change marks and flush again.
 * A thaw lasts until no link is marked released; openIfAnswered() then opens the relay, flushes
 * the rest and emits thawed(). Loops that flush or close links walk a copy of m_links, because
 * close() removes from it.
 */
#include "BackendRelay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

BackendRelay::BackendRelay(QUrl target, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_server(new QTcpServer(this)),
      m_thawLimit(new QTimer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &BackendRelay::accept);
    // A kept request the server never answers does not hold everything else for ever.
    m_thawLimit->setSingleShot(true);
    m_thawLimit->setInterval(10000);
    // After ten seconds the links still waiting are given up: with their marks cleared,
    // openIfAnswered() opens the relay as if they had been answered.
    connect(m_thawLimit, &QTimer::timeout, this, [this] {
        for (const auto &link : std::as_const(m_links))
            link->released = false;
        openIfAnswered();
    });
}

BackendRelay::~BackendRelay()
{
    cut();
}

bool BackendRelay::start()
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server->serverPort();
    m_cut = false;
    return true;
}

QUrl BackendRelay::url() const
{
    QUrl url = m_target;
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

void BackendRelay::cut()
{
    m_cut = true;
    // Set before the sockets go, so that close() on a released link finds no thaw under way and
    // emits no thawed().
    m_state = State::Open;
    m_thawLimit->stop();
    m_server->close();
    // The list is emptied first: abort() can emit disconnected at once, which leads into close()
    // while this loop still runs.
    const auto links = std::exchange(m_links, {});
    for (const auto &link : links) {
        for (const QPointer<QTcpSocket> &socket : { link->in, link->out }) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
    }
}

bool BackendRelay::restore()
{
    if (!m_cut)
        return true;
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_cut = false;
    return true;
}

void BackendRelay::freeze()
{
    // Stopping the timer and clearing the released marks ends a thaw still under way, without a
    // thawed() for it.
    m_thawLimit->stop();
    m_state = State::Frozen;
    for (const auto &link : std::as_const(m_links))
        link->released = false;
}

void BackendRelay::freezeAtNextWrite(const QByteArray &path)
{
    // This only arms the freeze; the inbound readyRead handler in accept() carries it out. An
    // empty path matches any write, since every line contains the empty string.
    m_freezeAtWrite = true;
    m_freezePath = path;
}

void BackendRelay::thaw(bool handOver)
{
    m_freezeAtWrite = false;
    if (m_state == State::Open) {
        // Requests kept back by openKeepingHeld() go now, as a thaw hands over what was held.
        bool kept = false;
        for (const auto &link : std::as_const(m_links))
            kept = kept || link->kept;
        if (kept) {
            if (handOver) {
                deliverHeld();
            } else {
                const auto links = m_links;
                for (const auto &link : links) {
                    if (std::exchange(link->kept, false)) {
                        link->toServer.clear();
                        close(link);
                    }
                }
            }
        }
        return;
    }
    if (m_state != State::Frozen)
        return;
    if (!handOver) {
        const auto links = m_links;
        for (const auto &link : links) {
            if (!link->toServer.isEmpty()) {
                link->toServer.clear();
                close(link);
            }
        }
    }
    // The state changes before the flushes, since passes() lets released links through only while
    // thawing. If link A holds 40 bytes and link B none, A is released and sent on, and B stays
    // shut until A's answer has come.
    m_state = State::Thawing;
    for (const auto &link : std::as_const(m_links))
        link->released = !link->toServer.isEmpty();
    m_thawLimit->start();
    const auto links = m_links;
    for (const auto &link : links)
        flush(link);
    // With nothing released, as after thaw(false) or a freeze nobody wrote in, this opens the
    // relay and emits thawed() at once.
    openIfAnswered();
}

void BackendRelay::openKeepingHeld()
{
    m_freezeAtWrite = false;
    if (m_state != State::Frozen)
        return;
    // The marks are set before the state opens: the flushes below then move the other links and
    // leave these shut.
    for (const auto &link : std::as_const(m_links))
        link->kept = !link->toServer.isEmpty();
    m_state = State::Open;
    const auto links = m_links;
    for (const auto &link : links)
        flush(link);
}

void BackendRelay::deliverHeld()
{
    bool any = false;
    for (const auto &link : std::as_const(m_links)) {
        // Each kept mark becomes a released one, so passes() lets the link through while thawing
        // and openIfAnswered() waits for it.
        link->released = std::exchange(link->kept, false);
        any = any || link->released;
    }
    if (!any || m_state != State::Open) {
        Q_EMIT thawed();
        return;
    }
    m_state = State::Thawing;
    m_thawLimit->start();
    const auto links = m_links;
    for (const auto &link : links)
        flush(link);
    openIfAnswered();
}

int BackendRelay::heldRequests() const
{
    int held = 0;
    // While frozen, a held request shows as buffered bytes; once handed on, its buffer is empty
    // and only the mark is left to count. Links are counted, not requests: two requests buffered
    // on one connection give 1.
    for (const auto &link : m_links)
        held += m_state == State::Frozen ? !link->toServer.isEmpty() : (link->released || link->kept);
    return held;
}

void BackendRelay::holdAnswerOf(const QByteArray &path)
{
    m_holdAnswerPath = path;
}

void BackendRelay::releaseAnswers()
{
    // Clearing the path also disarms a hold that no request has met yet.
    m_holdAnswerPath.clear();
    const auto links = m_links;
    for (const auto &link : links) {
        if (std::exchange(link->answerKept, false))
            flush(link);
    }
}

bool BackendRelay::answerHeld() const
{
    for (const auto &link : m_links) {
        // answerKept is set when the request comes in, so only bytes in toClient show that the
        // server has answered.
        if (link->answerKept && !link->toClient.isEmpty())
            return true;
    }
    return false;
}

void BackendRelay::holdFeed(bool held)
{
    m_feedHeld = held;
    if (held)
        return;
    const auto links = m_links;
    for (const auto &link : links) {
        if (link->realtime)
            flush(link);
    }
}

void BackendRelay::cutFeed()
{
    const auto links = m_links;
    for (const auto &link : links) {
        if (link->realtime) {
            link->toClient.clear();
            link->toServer.clear();
            close(link);
        }
    }
}

bool BackendRelay::passes(const Link &link) const
{
    // Frozen matches neither side, so nothing moves in either direction.
    return (m_state == State::Open && !link.kept) || (m_state == State::Thawing && link.released);
}

void BackendRelay::openIfAnswered()
{
    if (m_state != State::Thawing)
        return;
    for (const auto &link : std::as_const(m_links)) {
        if (link->released)
            return;
    }
    // The state is Open before the flushes, so a nested call from flush() or close() returns at
    // the first check.
    m_state = State::Open;
    m_thawLimit->stop();
    const auto links = m_links;
    for (const auto &link : links)
        flush(link);
    Q_EMIT thawed();
}

void BackendRelay::flush(const std::shared_ptr<Link> &link)
{
    if (!passes(*link))
        return;
    // Bytes that arrive before the outbound socket is connected stay buffered; its connected
    // signal flushes again.
    if (link->out && link->out->state() == QAbstractSocket::ConnectedState && !link->toServer.isEmpty()) {
        link->out->write(std::exchange(link->toServer, {}));
        link->awaitingAnswer = true;
    }
    // A held answer stays in toClient and the link keeps its released mark, so a thaw goes on
    // waiting for it until the hold ends or the time limit passes.
    if (link->toClient.isEmpty() || link->answerKept || (link->realtime && m_feedHeld))
        return;
    // The first bytes back count as the answer, however many are still to come.
    link->awaitingAnswer = false;
    // Remembered here because both branches clear the mark, and openIfAnswered() may run only
    // after that: it would find this link still waiting.
    const bool answered = link->released;
    if (link->clientGone) {
        // Nobody waits for this answer any more: the request was served, the link goes.
        link->toClient.clear();
        link->released = false;
        close(link);
    } else if (link->in) {
        link->in->write(std::exchange(link->toClient, {}));
        link->released = false;
    }
    if (answered)
        openIfAnswered();
}

void BackendRelay::close(const std::shared_ptr<Link> &link)
{
    m_links.removeAll(link);
    for (const QPointer<QTcpSocket> &socket : { link->in, link->out }) {
        if (socket) {
            // Signals are cut before disconnectFromHost(), whose disconnected signal would
            // otherwise lead back into this method.
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->deleteLater();
        }
    }
    // A link that goes unanswered must not hold up the thaw. It has already left m_links, so the
    // relay opens if no other link is waiting.
    if (link->released) {
        link->released = false;
        openIfAnswered();
    }
}

void BackendRelay::accept()
{
    while (QTcpSocket *inbound = m_server->nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        auto *outbound = new QTcpSocket(this);
        inbound->setParent(this);
        link->in = inbound;
        link->out = outbound;
        m_links.append(link);
        // What either side sends is taken at once and kept until it may go on.
        connect(inbound, &QTcpSocket::readyRead, this, [this, link] {
            const QByteArray bytes = link->in->readAll();
            // With nothing buffered and no answer due, these bytes are taken as the start of a
            // request and their first line as the request line; later bytes may be body data.
            if (link->toServer.isEmpty() && !link->awaitingAnswer) {
                const QByteArray line = bytes.left(bytes.indexOf('\n'));
                if (line.startsWith("GET ") && line.contains("/realtime/"))
                    link->realtime = true;
                if (!link->realtime && !m_holdAnswerPath.isEmpty() && line.contains(m_holdAnswerPath)) {
                    // Cleared at the first match, so one request is held and later ones to the
                    // same path are answered as usual.
                    m_holdAnswerPath.clear();
                    link->answerKept = true;
                }
            }
            if (m_freezeAtWrite && m_state == State::Open) {
                const QByteArray line = bytes.left(bytes.indexOf('\n'));
                for (const char *method : { "POST ", "PATCH ", "PUT ", "DELETE " }) {
                    if (line.startsWith(method) && line.contains(m_freezePath)) {
                        m_freezeAtWrite = false;
                        freeze();
                        break;
                    }
                }
            }
            // The bytes join the buffer only after the check above: a write that has just frozen
            // the relay is kept by flush() and found in toServer by thaw().
            link->toServer += bytes;
            flush(link);
        });
        connect(outbound, &QTcpSocket::readyRead, this, [this, link] {
            link->toClient += link->out->readAll();
            flush(link);
        });
        connect(outbound, &QTcpSocket::connected, this, [this, link] { flush(link); });
        connect(inbound, &QTcpSocket::disconnected, this, [this, link] {
            // Bytes the client sent just before it hung up may still sit in the socket; without
            // this its last write would be lost.
            if (link->in)
                link->toServer += link->in->readAll();
            link->clientGone = true;
            // A request kept while frozen still reaches the server when it resumes, and one
            // the server has is still served: the link stays until the server answers.
            if ((link->toServer.isEmpty() && !link->awaitingAnswer) || !link->out)
                close(link);
        });
        connect(outbound, &QTcpSocket::disconnected, this, [this, link] { close(link); });
        connect(outbound, &QTcpSocket::errorOccurred, this, [this, link] { close(link); });
        outbound->connectToHost(m_target.host(), quint16(m_target.port()));
    }
}
