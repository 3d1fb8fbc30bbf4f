#include "supabase/SupabaseClient.h"

#include "json/Json.h"
#include "supabase/Log.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"
#include "supabase/storage/StorageClient.h"
#include "system/Workers.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

Q_LOGGING_CATEGORY(lcSupabase, "karvello.supabase", QtInfoMsg)

namespace Supabase {

namespace {

bool retryableStatus(int status)
{
    return status == 502 || status == 503 || status == 504 || status == 520;
}

std::optional<qint64> totalFromContentRange(const QByteArray &range)
{
    // "0-24/57", "*/57" or "0-24/*"
    const qsizetype slash = range.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = range.mid(slash + 1).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return total;
}

} // namespace

namespace {

// The TLS backend loads its library and reads the system's certificates the first time
// anything asks for a TLS configuration, some 15 ms; Qt's web socket asks in its constructor,
// so the realtime connection of an https backend paid it on the UI thread in the middle of a
// gym load. Asked once per process on a worker, early, it is ready by then. A plain http
// backend (and its ws:// realtime connection, see WebSocketLink) needs no TLS: it loads only
// if a request ever does, and its libraries and state (some 4 MB) stay out of the process.
void prepareTls()
{
#if QT_CONFIG(ssl)
    static std::once_flag once;
    std::call_once(once, [] {
        (void)QtConcurrent::run(Workers::pool(), [] {
            if (QSslSocket::supportsSsl())
                (void)QSslConfiguration::defaultConfiguration();
        });
    });
#endif
}

} // namespace

SupabaseClient::SupabaseClient(const SupabaseSettings &settings, std::shared_ptr<AuthStorage> storage,
    UrlOpener urlOpener, QObject *parent)
    : QObject(parent), m_settings(settings), m_nam(new QNetworkAccessManager(this))
{
    if (settings.baseUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        prepareTls();
    m_base = settings.baseUrl.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!storage)
        storage = std::make_shared<MemoryAuthStorage>();
    m_auth = new AuthClient(this, std::move(storage), std::move(urlOpener));
    m_storage = std::make_unique<StorageClient>(this);
    m_probeTimer = new QTimer(this);
    m_probeTimer->setSingleShot(true);
    connect(m_probeTimer, &QTimer::timeout, this, [this] { (void)probe(); });
}

SupabaseClient::~SupabaseClient() = default;

QUrl SupabaseClient::endpoint(const char *path) const
{
    return Url::build(m_base, QByteArray(path), {});
}

QUrl SupabaseClient::restUrl() const
{
    return endpoint("/rest/v1");
}
QUrl SupabaseClient::authUrl() const
{
    return endpoint("/auth/v1");
}
QUrl SupabaseClient::storageUrl() const
{
    return endpoint("/storage/v1");
}
QUrl SupabaseClient::functionsUrl() const
{
    return endpoint("/functions/v1");
}

QUrl SupabaseClient::realtimeUrl() const
{
    QUrl url = endpoint("/realtime/v1");
    url.setScheme(m_base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return url;
}

QString SupabaseClient::sessionStorageKey() const
{
    const QString host = m_base.host();
    return QStringLiteral("sb-") + host.section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

QCoro::Task<HttpResponse> SupabaseClient::send(HttpRequest request)
{
    co_return co_await sendWithin(std::move(request), nullptr);
}

QCoro::Task<HttpResponse> SupabaseClient::sendWithin(HttpRequest request, QDeadlineTimer *quietFrom)
{
    QPointer<SupabaseClient> self(this);
    const bool idempotent = request.method == "GET" || request.method == "HEAD";
    const int attempts = idempotent ? 3 : 1;
    const int limit = std::max(1, request.timeoutMs > 0 ? request.timeoutMs : m_settings.timeoutMs);
    // How long this request may still wait without a byte from the backend. Each try had
    // waited the whole limit on its own, so a read of a stopped backend took three limits and
    // the pauses before it failed; now the tries share it, and a try that waited it out ends
    // the read.
    QDeadlineTimer own(limit);
    QDeadlineTimer &quiet = quietFrom ? *quietFrom : own;
    // Another try goes out only with room left for it to be answered.
    const auto roomFor = [&quiet, limit](std::chrono::milliseconds pause) {
        return quiet.remainingTime() - pause.count() >= limit / 4;
    };
    const QString what = QString::fromLatin1(request.method) + u' ' + request.url.path();
    for (int attempt = 1;; ++attempt) {
        const std::chrono::milliseconds pause(attempt == 1 ? 300 : 1200);
        const qint64 left = quiet.remainingTime();
        if (left <= 0) {
            // The wait ran out before anything was sent (a token renewal that got no answer).
            BackendError error = BackendError::network(QNetworkReply::TimeoutError, {});
            qCWarning(lcSupabase) << what << "failed:" << error.message();
            noteAnswered(false);
            throw error;
        }
        QNetworkRequest nr(request.url);
        for (const auto &[name, value] : std::as_const(request.headers))
            nr.setRawHeader(name, value);
        nr.setTransferTimeout(int(std::min<qint64>(left, limit)));
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = nullptr;
        if (request.method == "GET")
            reply = m_nam->get(nr);
        else if (request.method == "HEAD")
            reply = m_nam->head(nr);
        else if (request.hasBody)
            reply = m_nam->sendCustomRequest(nr, request.method, request.body);
        else
            reply = m_nam->sendCustomRequest(nr, request.method);

        // The body is taken as it arrives, a block at a time, and kept as the blocks it came
        // in: read whole, a block comes out of the reply's buffer without a copy. Appending
        // each block to one growing array instead copied every page once or twice more on
        // this thread, and blocks of several replies are often handled in one go.
        QList<QByteArray> blocks;
        qint64 received = 0;
        // Whether the request went out: a connection the server closes after that is sent the
        // request again by Qt on a new one, and that one's refusal (a server that went away)
        // would hide that the server had the request.
        bool sent = false;
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [&sent] { sent = true; });
        QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &blocks, &received, &quiet, limit] {
            quiet.setRemainingTime(limit); // the backend is sending: the wait starts again
            while (const qint64 available = reply->bytesAvailable()) {
                blocks.append(reply->read(available));
                received += blocks.constLast().size();
            }
        });
        co_await reply;
        if (!self) {
            throw BackendError::network(QNetworkReply::OperationCanceledError, {});
        }
        const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid()) {
            auto qtError = reply->error();
            if (sent
                && (qtError == QNetworkReply::ConnectionRefusedError
                    || qtError == QNetworkReply::HostNotFoundError))
                qtError = QNetworkReply::RemoteHostClosedError;
            BackendError error = BackendError::network(qtError, reply->errorString());
            reply->deleteLater();
            if (attempt < attempts && roomFor(pause)) {
                qCInfo(lcSupabase) << what << "failed, trying again:" << error.message();
                co_await QCoro::sleepFor(pause);
                if (!self)
                    throw error;
                continue;
            }
            qCWarning(lcSupabase) << what << "failed:" << error.message();
            // A write the server may have received: whether it was stored is not known.
            error.setOutcomeUnknown(!idempotent && qtError != QNetworkReply::ConnectionRefusedError
                && qtError != QNetworkReply::HostNotFoundError);
            noteAnswered(false);
            throw error;
        }
        ++m_answers;
        quiet.setRemainingTime(limit);
        HttpResponse response;
        response.status = statusAttr.toInt();
        response.headers = reply->rawHeaderPairs();
        if (const QByteArray rest = reply->readAll(); !rest.isEmpty()) {
            blocks.append(rest);
            received += rest.size();
        }
        if (blocks.size() == 1) {
            response.body = std::move(blocks.first());
        } else {
            response.body.reserve(received);
            for (const QByteArray &block : std::as_const(blocks))
                response.body.append(block);
        }
        blocks.clear();
        reply->deleteLater();
        if (attempt < attempts && retryableStatus(response.status) && roomFor(pause)) {
            qCInfo(lcSupabase) << what << "answered" << response.status << ", trying again";
            co_await QCoro::sleepFor(pause);
            if (!self)
                throw BackendError::network(QNetworkReply::OperationCanceledError, {});
            continue;
        }
        if (response.status >= 400)
            qCInfo(lcSupabase) << what << "->" << response.status;
        else
            qCDebug(lcSupabase) << what << "->" << response.status;
        noteAnswered(!retryableStatus(response.status));
        co_return response;
    }
}

void SupabaseClient::noteAnswered(bool answered)
{
    if (answered == m_reachable)
        return;
    m_reachable = answered;
    if (answered) {
        m_probeTimer->stop();
        m_probeRound = 0;
        qCInfo(lcSupabase) << "the backend answers again";
        Q_EMIT reachableAgain();
    } else {
        qCInfo(lcSupabase) << "the backend does not answer; asking again in a while";
        scheduleProbe();
        Q_EMIT unreachable();
    }
}

void SupabaseClient::scheduleProbe()
{
    // 1, 2, 4, 8 seconds, then every 10: soon after a short outage, rarely during a long one.
    static constexpr int pauses[] = { 1000, 2000, 4000, 8000, 10000 };
    const int pause = pauses[std::min<int>(m_probeRound, int(std::size(pauses)) - 1)];
    ++m_probeRound;
    m_probeTimer->start(pause);
}

QCoro::Task<> SupabaseClient::probe()
{
    if (m_reachable || m_probing)
        co_return;
    QPointer<SupabaseClient> self(this);
    m_probing = true;
    // Any answer of the backend's own (an error too) says it is there; the health address
    // costs it nothing. Sent once, not through send(): the pauses between probes are the
    // retries.
    QNetworkRequest request(endpoint("/auth/v1/health"));
    request.setRawHeader("apikey", m_settings.anonKey.toUtf8());
    request.setTransferTimeout(std::min(m_settings.timeoutMs, 5000));
    QNetworkReply *reply = m_nam->get(request);
    co_await reply;
    if (!self)
        co_return;
    m_probing = false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    reply->deleteLater();
    const bool answered = status.isValid() && !retryableStatus(status.toInt()) && status.toInt() < 500;
    if (answered)
        noteAnswered(true);
    else if (!m_reachable)
        scheduleProbe();
}

QCoro::Task<HttpResponse> SupabaseClient::sendAuthorized(HttpRequest request)
{
    QPointer<SupabaseClient> self(this);
    // A read's wait starts here: a token renewal that hangs is part of it. When the backend
    // answered anything meanwhile, it is there, and the read gets the whole wait again.
    const int limit = std::max(1, m_settings.timeoutMs);
    QDeadlineTimer quiet(limit);
    const quint64 answersBefore = m_answers;
    const QString token = co_await m_auth->accessToken();
    if (!self)
        throw BackendError::network(QNetworkReply::OperationCanceledError, {});
    if (m_answers != answersBefore)
        quiet.setRemainingTime(limit);
    request.setHeader("apikey", m_settings.anonKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    const bool read = request.method == "GET" || request.method == "HEAD";
    co_return co_await sendWithin(std::move(request), read ? &quiet : nullptr);
}

QCoro::Task<QueryResult> SupabaseClient::executeQuery(HttpRequest request, QueryBuilder::Mode mode, bool head)
{
    QPointer<SupabaseClient> self(this);
    const bool write = request.method != "GET" && request.method != "HEAD";
    const HttpResponse response = co_await sendAuthorized(std::move(request));
    if (response.status == 403 && self)
        Q_EMIT refused();
    if (response.status >= 400) {
        BackendError error = BackendError::fromRest(response.status, response.body);
        // A gateway that gave up waiting for the database: the write may still be stored.
        error.setOutcomeUnknown(
            write && (response.status == 504 || response.status == 522 || response.status == 524));
        throw error;
    }

    QueryResult result;
    result.status = response.status;
    const QByteArray range = response.header("Content-Range");
    if (!range.isEmpty())
        result.count = totalFromContentRange(range);
    result.data = Json::nullValue();
    if (!head && !isBlank(response.body)) {
        try {
            result.data = Json::parse(response.body);
        } catch (const Json::ParseError &) {
            throw BackendError::decode(
                response.status, QStringLiteral("The server's answer could not be read"));
        }
    }
    if (mode == QueryBuilder::Mode::MaybeSingle && result.data.typeId() == QMetaType::QVariantList) {
        const QVariantList rows = result.data.toList();
        if (rows.size() > 1)
            throw BackendError(BackendError::Kind::Http, 406, QStringLiteral("PGRST116"),
                QStringLiteral("Cannot coerce the result to a single JSON object"),
                QStringLiteral("The result contains %1 rows").arg(rows.size()));
        result.data = rows.isEmpty() ? Json::nullValue() : rows.first();
    }
    co_return result;
}

} // namespace Supabase
