/*
 * Sends blocking HTTP requests to the test server: send() waits in a nested event loop, and
 * json(), get(), signUp() and signIn() build on it. withAuth() turns a token into headers, and
 * send() fills in the anonymous key for credentials still absent. Network failures are reported in
 * the result's networkError, not thrown.
 */
#include "TestHttp.h"

#include "json/Json.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

QVariant HttpResult::json() const
{
    // An empty body and an unparsable one both give an invalid QVariant; a caller who needs to
    // tell them apart must look at body.
    if (body.isEmpty())
        return {};
    try {
        return Json::parse(body);
    } catch (const Json::ParseError &) {
        return {};
    }
}

TestHttp::TestHttp(const LocalbaseInfo &info) : m_info(info), m_nam(new QNetworkAccessManager)
{ }

TestHttp::~TestHttp()
{
    delete m_nam;
}

HttpResult TestHttp::send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body,
    const Headers &headers, int timeoutMs)
{
    QUrl url = m_info.url;
    // Path and query are set apart, since setPath() would encode the '?'. In
    // "/auth/v1/token?grant_type=password" q is 14: the first 14 characters are the path and the
    // query starts at 15. StrictMode expects the query to be percent-encoded already.
    const qsizetype q = pathAndQuery.indexOf(u'?');
    url.setPath(q < 0 ? pathAndQuery : pathAndQuery.left(q));
    url.setQuery(q < 0 ? QString() : pathAndQuery.mid(q + 1), QUrl::StrictMode);

    QNetworkRequest request(url);
    bool hasApiKey = false;
    bool hasAuth = false;
    // Header names compare without regard to case, as in HTTP, so a caller's "APIKEY" also keeps
    // the default from being added.
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
        hasApiKey |= name.compare("apikey", Qt::CaseInsensitive) == 0;
        hasAuth |= name.compare("authorization", Qt::CaseInsensitive) == 0;
    }
    if (!hasApiKey)
        request.setRawHeader("apikey", m_info.anonKey.toUtf8());
    if (!hasAuth)
        request.setRawHeader("Authorization", "Bearer " + m_info.anonKey.toUtf8());

    QNetworkReply *reply = m_nam->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished does not signal again, and the loop would then sit out the
    // whole time-out.
    if (!reply->isFinished())
        loop.exec();

    HttpResult result;
    if (!reply->isFinished()) {
        reply->abort();
        result.networkError = QStringLiteral("timed out after %1 ms").arg(timeoutMs);
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            result.headers.insert(name.toLower(), value);
        // Status 0 means no HTTP response came. An error status such as 404 keeps its status and
        // body and sets no networkError.
        if (result.status == 0)
            result.networkError = reply->errorString();
    }
    reply->deleteLater();
    return result;
}

Headers TestHttp::withAuth(const QString &token, const Headers &extra) const
{
    Headers headers = extra;
    bool hasAuth = false;
    for (const auto &h : extra)
        hasAuth |= h.first.compare("authorization", Qt::CaseInsensitive) == 0;
    // An Authorization header in extra wins over the token; with neither, send() adds the
    // anonymous key.
    if (!hasAuth && !token.isEmpty())
        headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    // The service key must go in apikey too, or send() would put the anonymous key there.
    if (token == m_info.serviceKey && !token.isEmpty())
        headers.append(qMakePair(QByteArray("apikey"), token.toUtf8()));
    return headers;
}

HttpResult TestHttp::json(const QByteArray &method, const QString &pathAndQuery, const QVariant &body,
    const QString &token, const Headers &extra)
{
    Headers headers = withAuth(token, extra);
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // An invalid QVariant sends an empty body, not a JSON null.
    return send(method, pathAndQuery, body.isValid() ? Json::serialize(body) : QByteArray(), headers);
}

HttpResult TestHttp::get(const QString &pathAndQuery, const QString &token, const Headers &extra)
{
    return send("GET", pathAndQuery, {}, withAuth(token, extra));
}

namespace {
QString tokenOr(const HttpResult &r, QString *error)
{
    const QString token = r.object().value(QStringLiteral("access_token")).toString();
    // error is left as it was on success, so callers should judge by the returned token.
    if (token.isEmpty() && error)
        *error = QStringLiteral("HTTP %1 %2 %3").arg(r.status).arg(r.networkError, QString::fromUtf8(r.body));
    return token;
}
} // namespace

QString TestHttp::signUp(
    const QString &email, const QString &password, const QVariantMap &data, QString *error)
{
    QVariantMap body { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
    if (!data.isEmpty())
        body.insert(QStringLiteral("data"), data);
    return tokenOr(json("POST", QStringLiteral("/auth/v1/signup"), body), error);
}

QString TestHttp::signIn(const QString &email, const QString &password, QString *error)
{
    const QVariantMap body { { QStringLiteral("email"), email }, { QStringLiteral("password"), password } };
    return tokenOr(json("POST", QStringLiteral("/auth/v1/token?grant_type=password"), body), error);
}
