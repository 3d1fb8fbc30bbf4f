#include "Server.h"

#include "GuardedTcpServer.h"
#include "Jwt.h"
#include "Limits.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <malloc.h>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using localbase::limits::kMaxJsonBodyBytes;

namespace {
// CR and LF end a header line and NUL ends it for some readers: a name or value holding one
// would add lines of the sender's choosing, or a whole answer, to what the reader gets.
bool fitsHeaderLine(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// From this size on a reply's body is written apart from its head, without a copy.
constexpr qsizetype kBodyApart = 64 * 1024;

// A request body from this size on leaves the heaps trimmed once it is answered.
constexpr qsizetype kLargeBody = 1024 * 1024;

// Bulk reads run at a lower scheduling priority, both the request thread and the database
// process serving it: when desks load whole gyms at once the cores stay theirs only as long
// as nobody else wants them, and a short request never waits behind a page of a thousand
// rows for a core. (A higher nice value only lowers priority, which any process may do to
// its own threads and to processes of its own user.)
void runInBackground(PgConn &db)
{
#ifdef Q_OS_LINUX
    constexpr int kNice = 10;
    thread_local bool threadLowered = false;
    thread_local int loweredBackend = 0;
    if (!threadLowered) {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kNice);
        threadLowered = true;
    }
    const int backend = db.backendPid();
    if (backend > 0 && backend != loweredBackend) {
        setpriority(PRIO_PROCESS, id_t(backend), kNice);
        loweredBackend = backend;
    }
#else
    Q_UNUSED(db);
#endif
}
} // namespace

Server::Server(Context &ctx, QObject *parent)
    : QAbstractHttpServer(parent), m_ctx(ctx), m_rest(ctx), m_auth(ctx), m_storage(ctx)
{
    m_pool.setMaxThreadCount(m_ctx.settings.workerCount());
    m_pool.setExpiryTimeout(-1); // threads keep their connections
    m_bulkPool.setMaxThreadCount(m_ctx.settings.bulkWorkerCount());
    m_bulkPool.setExpiryTimeout(-1);
    m_authPool.setMaxThreadCount(1);
    m_authPool.setExpiryTimeout(-1);
    m_turns = std::make_unique<RequestTurns>(m_pool);
    m_bulkTurns = std::make_unique<RequestTurns>(m_bulkPool);
    m_authTurns = std::make_unique<RequestTurns>(m_authPool);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (hasPendingWebSocketConnections())
            handToRealtime(nextPendingWebSocketConnection());
    });
}

Server::~Server()
{
    stopRealtime();
}

void Server::handToRealtime(std::unique_ptr<QWebSocket> socket)
{
    // The WebSocket reads and writes through the connection the upgrade came on, which it
    // neither owns nor names: it is the accepted upgrade from the same address and port.
    m_upgrading.removeAll(nullptr);
    QTcpSocket *tcp = nullptr;
    for (const QPointer<QTcpSocket> &candidate : std::as_const(m_upgrading)) {
        if (candidate->state() == QAbstractSocket::ConnectedState
            && candidate->peerPort() == socket->peerPort()
            && candidate->peerAddress() == socket->peerAddress()) {
            tcp = candidate;
            break;
        }
    }
    auto *listener = tcp ? qobject_cast<GuardedTcpServer *>(tcp->parent()) : nullptr;
    if (!m_realtime || !listener)
        return; // the WebSocket closes as it goes; the connection is deleted once it ends
    m_upgrading.removeAll(tcp);
    // Watched by the service from here on; refused, it is closed and deleted here.
    std::function<void()> adopt = m_realtime->takeOver(socket.get());
    if (!adopt) {
        socket.release();
        return;
    }
    m_replies.remove(tcp); // an earlier request's late reply is not written into the WebSocket
    listener->handOver(tcp);
    // The WebSocket server deletes the connection from this thread once it disconnects; the
    // WebSocket, its parent from now on, deletes it on the realtime thread instead.
    QObject::disconnect(tcp, &QAbstractSocket::disconnected, nullptr, nullptr);
    tcp->setParent(socket.get());
    socket.release()->moveToThread(&m_realtimeThread);
    // Queued before any call that stops the service, which then deletes it with its other
    // sockets.
    QMetaObject::invokeMethod(m_realtime, std::move(adopt), Qt::QueuedConnection);
}

static QByteArray conninfoValue(const QString &value)
{
    QByteArray v = value.toUtf8();
    v.replace('\\', "\\\\").replace('\'', "\\'");
    return "'" + v + "'";
}

bool Server::startRealtime(const QString &socketDir, QString *error)
{
    using localbase::realtime::RealtimeHost;
    RealtimeHost host;
    const QByteArray db
        = "host=" + conninfoValue(socketDir) + " dbname=postgres application_name=localbase-realtime";
    host.conninfo = db + " user=supabase_admin";
    host.checkConninfo = db + " user=authenticator";
    host.verifyJwt = [this](const QString &token) {
        RealtimeHost::JwtCheck check;
        const Jwt::Verified v = Jwt::verify(token.toUtf8(), m_ctx.secret, Context::now());
        // The service names the expiry itself ("Token has expired N seconds ago").
        check.valid = v.status == Jwt::Status::Ok || v.status == Jwt::Status::Expired;
        if (check.valid)
            check.claims = QByteArray::fromStdString(v.claims.dump());
        else
            check.error = QStringLiteral("The token provided is not a valid JWT");
        return check;
    };
    host.apiKeyClaims = [this, verify = host.verifyJwt](const QString &key) -> std::optional<QByteArray> {
        const QByteArray k = key.toUtf8();
        if (k != m_ctx.anonKey && k != m_ctx.serviceKey)
            return std::nullopt;
        const auto check = verify(key);
        return check.valid ? std::optional<QByteArray>(check.claims) : std::nullopt;
    };
    if (m_realtimeThread.isRunning())
        stopRealtime();
    m_realtimeThread.setObjectName(QStringLiteral("localbase-realtime"));
    m_realtimeThread.start();
    m_realtimeHome = std::make_unique<QObject>();
    m_realtimeHome->moveToThread(&m_realtimeThread);
    // Created on its thread, so that its timers, notifier and sockets belong to that thread.
    localbase::realtime::RealtimeService *service = nullptr;
    QString startError;
    QMetaObject::invokeMethod(
        m_realtimeHome.get(),
        [&] {
            auto created = std::make_unique<localbase::realtime::RealtimeService>(std::move(host));
            if (created->start(&startError))
                service = created.release();
        },
        Qt::BlockingQueuedConnection);
    m_realtime = service;
    if (!m_realtime) {
        if (error)
            *error = startError;
        stopRealtime();
        return false;
    }
    return true;
}

void Server::stopRealtime()
{
    if (!m_realtimeThread.isRunning())
        return;
    // Sockets, timers and database connections are closed on the thread they belong to.
    QMetaObject::invokeMethod(
        m_realtimeHome.get(), [service = std::exchange(m_realtime, nullptr)] { delete service; },
        Qt::BlockingQueuedConnection);
    m_realtimeThread.quit();
    m_realtimeThread.wait();
    m_realtimeHome.reset(); // its thread has ended: nothing runs on it any more
}

static const char *methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "UNKNOWN";
    }
}

// Percent-encoded bytes as text (with '+' for a space in a form); false when the bytes are
// no UTF-8. Such a text is refused, never read with replacement characters: what a filter
// matched, a name stored or a check compared would be another text than the one sent.
static bool decodeText(QByteArray s, bool form, QString *text)
{
    if (form)
        s.replace('+', ' ');
    const QByteArray bytes = QByteArray::fromPercentEncoding(s);
    *text = QString::fromUtf8(bytes);
    return bytes.isValidUtf8();
}

HttpRequest toHttpRequest(const QHttpServerRequest &request)
{
    HttpRequest r;
    r.method = methodName(request.method());
    const QUrl url = request.url();
    r.rawPath = url.path(QUrl::FullyEncoded).toUtf8();
    if (!decodeText(r.rawPath, false, &r.path))
        r.notText = QStringLiteral("The path is not valid UTF-8");
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    if (!query.isEmpty()) {
        for (const QByteArray &pair : query.split('&')) {
            if (pair.isEmpty())
                continue;
            const int eq = pair.indexOf('=');
            QString name, value;
            const bool nameOk = decodeText(eq < 0 ? pair : pair.left(eq), true, &name);
            const bool valueOk = eq < 0 || decodeText(pair.mid(eq + 1), true, &value);
            if ((!nameOk || !valueOk) && r.notText.isEmpty())
                r.notText = nameOk ? QStringLiteral("Query parameter %1 is not valid UTF-8").arg(name)
                                   : QStringLiteral("A query parameter name is not valid UTF-8");
            r.query.append({ name, value });
        }
    }
    for (const auto &[k, v] : request.headers()) {
        const QByteArray key = k.toLower();
        if (r.headers.contains(key))
            r.headers[key] += ", " + v;
        else
            r.headers.insert(key, v);
    }
    r.body = request.body();
    const QHostAddress peer = request.remoteAddress();
    bool v4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&v4);
    r.peer = v4 ? QHostAddress(ipv4).toString() : peer.toString();
    return r;
}

static HttpReply gatewayError(const TokenProblem &p)
{
    if (p.missing)
        return HttpReply::json(401,
            nlohmann::json { { "message", "No API key found in request" },
                { "hint", "No `apikey` request header or url param was found." } });
    return HttpReply::json(401,
        nlohmann::json { { "message", "Invalid API key" },
            { "hint", "Double check your Supabase `anon` or `service_role` API key." } });
}

quint16 Server::listen(const QHostAddress &address, quint16 port)
{
    auto *tcp = new GuardedTcpServer(this);
    // A connection whose requests are not all answered yet is at work, not idle.
    tcp->setBusyCheck([this](QTcpSocket *socket) {
        const auto it = m_replies.constFind(socket);
        return it != m_replies.cend() && it->next > it->written;
    });
    if (!tcp->listen(address, port)) {
        delete tcp;
        return 0;
    }
    bind(tcp);
    return tcp->serverPort();
}

QString textProblem(const HttpRequest &req)
{
    for (auto it = req.headers.cbegin(); it != req.headers.cend(); ++it) {
        if (!it.key().isValidUtf8() || !it.value().isValidUtf8())
            return QStringLiteral("Header %1 is not valid UTF-8")
                .arg(QString::fromLatin1(it.key().toPercentEncoding()));
        // The parser passes a lone CR or a NUL on; some answers echo a header.
        if (!fitsHeaderLine(it.key()) || !fitsHeaderLine(it.value()))
            return QStringLiteral("Header %1 holds a control character")
                .arg(QString::fromLatin1(it.key().toPercentEncoding()));
    }
    return req.notText;
}

std::optional<HttpReply> Server::refuseHostileInput(const HttpRequest &req) const
{
    QString problem = textProblem(req);
    // Uploads are files: only storage bodies sent as JSON count; every other body is JSON
    // (or form data, with no brackets worth counting).
    const bool json
        = !req.path.startsWith(QLatin1String("/storage/v1/")) || req.header("content-type").contains("json");
    if (problem.isEmpty() && json && localbase::limits::jsonTooDeep(req.body))
        problem = QStringLiteral("JSON nested deeper than %1 levels").arg(localbase::limits::kMaxJsonDepth);
    // A NUL ends text on its way to the database: what a check read and what the database
    // compares or stores would differ. PostgreSQL refuses it in text; so does every service
    // here, in the path, the query and a JSON body (a file's bytes are no text).
    bool nul = false;
    if (problem.isEmpty()) {
        nul = req.path.contains(QChar(0))
            || std::any_of(req.query.cbegin(), req.query.cend(),
                [](const auto &kv) { return kv.first.contains(QChar(0)) || kv.second.contains(QChar(0)); })
            || (!isUpload(req) && localbase::limits::jsonHoldsNul(req.body));
        if (nul)
            problem = QStringLiteral("Text may not hold a NUL character (\\u0000)");
    }
    if (problem.isEmpty())
        return std::nullopt;
    if (req.path.startsWith(QLatin1String("/rest/v1")))
        return Rest::errorReply(nul
                ? RestError { 400, "22021",
                    QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"), problem, {} }
                : RestError { 400, "PGRST100", problem, {}, {} });
    if (req.path.startsWith(QLatin1String("/auth/v1/"))) {
        HttpReply r = req.header("x-supabase-api-version").isEmpty()
            ? HttpReply::json(400,
                nlohmann::json {
                    { "code", 400 }, { "error_code", "validation_failed" }, { "msg", str(problem) } })
            : HttpReply::json(
                400, nlohmann::json { { "code", "validation_failed" }, { "message", str(problem) } });
        return r.header("x-sb-error-code", "validation_failed");
    }
    if (req.path.startsWith(QLatin1String("/storage/v1/")))
        return HttpReply::json(400,
            nlohmann::json {
                { "statusCode", "400" }, { "error", "Bad Request" }, { "message", str(problem) } });
    return HttpReply::json(400, nlohmann::json { { "message", str(problem) } });
}

// A storage request whose body is an object's bytes.
bool isUpload(const HttpRequest &req)
{
    return req.path.startsWith(QLatin1String("/storage/v1/object/"))
        && !req.path.startsWith(QLatin1String("/storage/v1/object/list/"))
        && (req.method == "POST" || req.method == "PUT");
}

namespace {
// Runs a request's handler; whatever it throws is answered with a plain 500 and written to the
// log only, never to the caller: an exception's text tells of the server's inside.
template<typename Handler> HttpReply lastResort(const HttpRequest &req, Handler &&handler)
{
    const auto logged = [&req](const char *what) {
        qWarning("localbase: %s %s failed: %s", req.method.constData(),
            QUrl::toPercentEncoding(req.path, "/").constData(), what);
    };
    try {
        return handler();
    } catch (const std::exception &e) {
        logged(e.what());
    } catch (...) {
        logged("an unknown exception");
    }
    return HttpReply::json(
        500, QByteArray(R"({"code":"XX000","message":"Internal error","details":null,"hint":null})"));
}
} // namespace

HttpReply Server::dispatch(const HttpRequest &req)
{
    return lastResort(req, [&] { return route(req); });
}

HttpReply Server::route(const HttpRequest &req)
{
    const QString &path = req.path;
    if (auto refused = refuseHostileInput(req))
        return *refused;
    if (req.method == "OPTIONS") {
        HttpReply r = HttpReply::empty(200);
        r.header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS");
        r.header("Access-Control-Allow-Headers",
            req.header("access-control-request-headers").isEmpty()
                ? QByteArray("*")
                : req.header("access-control-request-headers"));
        return r;
    }
    try {
        if (path.startsWith(QLatin1String("/rest/v1"))) {
            TokenProblem p;
            if (!m_ctx.apiKeyValid(req, &p))
                return gatewayError(p);
            if (req.body.size() > kMaxJsonBodyBytes)
                throw RestError { 413, "PGRST413", QStringLiteral("Payload too large"), {}, {} };
            QString sub = path.mid(8);
            while (sub.startsWith('/'))
                sub.remove(0, 1);
            while (sub.endsWith('/'))
                sub.chop(1);
            return m_rest.handle(req, sub);
        }
        if (path.startsWith(QLatin1String("/auth/v1/"))) {
            const QString sub = path.mid(9);
            static const QStringList open
                = { "verify", "callback", "authorize", ".well-known/jwks.json", "localbase/google" };
            TokenProblem p;
            if (!open.contains(sub) && !m_ctx.apiKeyValid(req, &p))
                return gatewayError(p);
            if (req.body.size() > kMaxJsonBodyBytes)
                return HttpReply::json(413,
                    nlohmann::json {
                        { "code", "request_too_large" }, { "message", "Request body too large" } });
            return m_auth.handle(req, sub);
        }
        if (path.startsWith(QLatin1String("/storage/v1/")))
            return m_storage.handle(req, path.mid(12));
        if (path == QLatin1String("/localbase/v1/outbox"))
            return outbox(req);
        if (path == QLatin1String("/localbase/v1/too-long"))
            return HttpReply::json(414, nlohmann::json { { "message", "Request-URI Too Long" } });
    } catch (const RestError &e) {
        return Rest::errorReply(e);
    }
    return HttpReply::json(404, nlohmann::json { { "message", "no Route matched with those values" } });
}

HttpReply Server::outbox(const HttpRequest &req)
{
    TokenProblem p;
    if (!m_ctx.apiKeyValid(req, &p))
        return gatewayError(p);
    if (!m_ctx.isServiceCaller(req))
        return HttpReply::json(403, nlohmann::json { { "message", "The outbox needs the service key" } });
    const QString email = req.queryValue(QStringLiteral("email")).toLower();
    QDir dir(m_ctx.dataDir + QStringLiteral("/outbox"));
    nlohmann::json out = nlohmann::json::array();
    for (const QString &name : dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
        if (!j.is_object())
            continue;
        if (!email.isEmpty() && QString::fromStdString(j.value("to", std::string())).toLower() != email)
            continue;
        out.push_back(j);
    }
    return HttpReply::json(200, out);
}

bool Server::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequest req = toHttpRequest(request);
    if (request.url().toEncoded().size() > 65536) {
        req = HttpRequest();
        req.method = "GET";
        req.path = QStringLiteral("/localbase/v1/too-long");
    }
    const bool closeAfter = req.header("connection").toLower().contains("close");
    auto *listener = qobject_cast<GuardedTcpServer *>(socket->parent());
    // An upgrade as the HTTP server sees one: without "upgrade" in the Connection header the
    // request is an ordinary one, answered as such.
    if (req.header("upgrade").toLower() == "websocket"
        && req.header("connection").toLower().contains("upgrade")) {
        // Only ever with every earlier answer written: the listener's guard holds one sent
        // sooner back and refuses it.
        if (listener)
            listener->requestTaken(socket, false);
        if (!m_realtime || req.path != QLatin1String(localbase::realtime::RealtimeService::kPath))
            return false; // refused: not found
        using Refusal = localbase::realtime::RealtimeService::Refusal;
        const QString notText = textProblem(req);
        const auto refusal = !notText.isEmpty()
            ? std::optional<Refusal>(Refusal {
                400, QByteArray::fromStdString(nlohmann::json { { "error", str(notText) } }.dump()) })
            : m_realtime->checkUpgrade(request.url(), request.value("x-api-key"), true);
        if (!refusal) {
            m_upgrading.removeAll(nullptr); // upgrades whose handshake failed
            m_upgrading.append(socket);
            return true; // the server upgrades the socket and hands it over
        }
        // Refused: the server calls missingHandler, which answers this, and closes the
        // connection as it does any it did not upgrade.
        m_upgradeRefusal = *refusal;
        return false;
    }
    auto queue = m_replies.find(socket);
    if (queue == m_replies.end()) {
        queue = m_replies.insert(socket, ReplyQueue { ++m_connections });
        connect(socket, &QObject::destroyed, this, [this, socket] { m_replies.remove(socket); });
    }
    const quint64 connection = queue->connection;
    const quint64 seq = queue->next++;
    const bool bulk = isBulkRead(req, m_ctx.settings.bulkRows);
    // Auth requests run one at a time (m_authTurn): in a lane of their own they take their
    // turn before that lock, not while holding a request thread everybody else needs.
    RequestTurns &lane = bulk ? *m_bulkTurns : isAuth(req) ? *m_authTurns : *m_turns;
    const QByteArray turn = turnOf(m_ctx, req);
    lane.run(turn, [this, req = std::move(req), socket, connection, seq, closeAfter, bulk]() mutable {
        if (bulk)
            runInBackground(m_ctx.api);
        HttpReply reply = dispatchOnWorker(req);
        const bool large = req.body.size() >= kLargeBody;
        const bool toDatabase = large && !isUpload(req);
        req = HttpRequest();
        QMetaObject::invokeMethod(
            this,
            [this, socket, connection, seq, closeAfter, head = serializeHead(reply),
                body = std::move(reply.body)] { deliver(socket, connection, seq, head, body, closeAfter); },
            Qt::QueuedConnection);
        // A body of megabytes went through buffers of every size on its way (read, parsed,
        // copied), and the database connection's send buffer grew to hold it and keeps that
        // size for the connection's life. Giving both back now (the thread opens fresh
        // connections on its next request) keeps one large request, or a run of them, from
        // raising the server's memory for good. An upload's bytes go to a file, not to the
        // database.
        if (toDatabase) {
            m_ctx.api.close();
            m_ctx.admin.close();
        }
        if (large)
            malloc_trim(0);
    });
    // After a request that closes the connection, nothing the client sends is taken.
    if (listener)
        listener->requestTaken(socket, closeAfter);
    return true;
}

HttpReply Server::dispatchOnWorker(const HttpRequest &req)
{
    return lastResort(req, [&] {
        m_ctx.schema.refresh();
        if (isAuth(req)) {
            QMutexLocker turn(&m_authTurn);
            return route(req);
        }
        if (req.path.startsWith(QLatin1String("/storage/v1/"))) {
            QMutexLocker turn(&m_storageTurn);
            return route(req);
        }
        return route(req);
    });
}

void Server::deliver(
    QTcpSocket *socket, quint64 connection, quint64 seq, QByteArray head, QByteArray body, bool closeAfter)
{
    // a socket that went away took its queue with it (a new socket may have its address)
    auto it = m_replies.find(socket);
    if (it == m_replies.end() || it->connection != connection)
        return;
    ReplyQueue &queue = *it;
    queue.done.emplace(seq, ReplyQueue::Done { std::move(head), std::move(body), closeAfter });
    while (!queue.done.empty() && queue.done.begin()->first == queue.written) {
        ReplyQueue::Done reply = std::move(queue.done.begin()->second);
        queue.done.erase(queue.done.begin());
        ++queue.written;
        // A large body is queued as it is, not copied; a small one goes out with its head.
        if (reply.body.size() >= kBodyApart) {
            socket->write(reply.head);
            socket->write(reply.body);
        } else {
            socket->write(reply.head + reply.body);
        }
        if (reply.closeAfter) {
            socket->disconnectFromHost();
            return;
        }
    }
}

QByteArray turnOf(const Context &ctx, const HttpRequest &req)
{
    Caller caller;
    TokenProblem problem;
    if (ctx.resolveCaller(req, &caller, &problem) && caller.userToken) {
        const auto sub = caller.claims.find("sub");
        if (sub != caller.claims.end() && sub->is_string() && !sub->get_ref<const std::string &>().empty())
            return RequestTurns::accountCaller(QByteArray::fromStdString(sub->get<std::string>()));
    }
    return RequestTurns::addressCaller(req.peer);
}

bool isAuth(const HttpRequest &req)
{
    return req.path.startsWith(QLatin1String("/auth/v1/"));
}

bool isBulkRead(const HttpRequest &req, int bulkRows)
{
    if (req.method != "GET" || !req.path.startsWith(QLatin1String("/rest/v1/")))
        return false;
    for (const auto &[name, value] : req.query) {
        bool ok = false;
        if ((name == QLatin1String("limit") || name.endsWith(QLatin1String(".limit")))
            && value.toLongLong(&ok) > bulkRows && ok)
            return true;
    }
    // Range: 0-999 (the rows wanted, both ends counted)
    const QByteArray range = req.header("range").trimmed();
    const int dash = range.indexOf('-');
    if (dash > 0) {
        bool okFrom = false, okTo = false;
        const qint64 from = range.left(dash).toLongLong(&okFrom);
        const qint64 to = range.mid(dash + 1).toLongLong(&okTo);
        if (okFrom && okTo && to - from + 1 > bulkRows)
            return true;
    }
    return false;
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 409:
        return "Conflict";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

QByteArray serializeHead(const HttpReply &reply)
{
    QByteArray out;
    out.reserve(512);
    out += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasType = false;
    bool droppedType = false;
    for (const auto &[k, v] : reply.headers) {
        const bool isType = k.compare("content-type", Qt::CaseInsensitive) == 0;
        if (k.isEmpty() || !fitsHeaderLine(k) || !fitsHeaderLine(v)) {
            qWarning("localbase: left out the header \"%s\" of an answer: it holds CR, LF or NUL",
                k.toPercentEncoding(" -").constData());
            droppedType = droppedType || isType;
            continue;
        }
        hasType = hasType || isType;
        out += k + ": " + v + "\r\n";
    }
    if (!hasType && !reply.body.isEmpty())
        out += droppedType ? "Content-Type: application/octet-stream\r\n"
                           : "Content-Type: application/json; charset=utf-8\r\n";
    out += "Access-Control-Allow-Origin: *\r\n";
    out += "Access-Control-Expose-Headers: Content-Range, Location, x-sb-error-code\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    return out;
}

void Server::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    auto responder = makeResponder(request, socket);
    if (m_upgradeRefusal) {
        const auto refusal = std::exchange(m_upgradeRefusal, std::nullopt);
        responder.write(refusal->body, "application/json",
            static_cast<QHttpServerResponder::StatusCode>(refusal->status));
        return;
    }
    responder.write(QByteArray(R"({"message":"no Route matched with those values"})"),
        { { "Content-Type", "application/json" } }, QHttpServerResponder::StatusCode::NotFound);
}
