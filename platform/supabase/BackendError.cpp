/*
 * Turns failed server replies and Qt network errors into one error type with a kind, status, code
 * and message. The from... functions read the body as a JSON object, each with the field names of
 * its own service, and fall back to the raw body or the status when no message is found. Failures
 * without a usable reply get fixed codes instead. Callers can then ask isTransient() without
 * knowing which service failed.
 */
#include "supabase/BackendError.h"

#include "json/Json.h"

#include <QNetworkReply>

namespace Supabase {
namespace {

// Gives any JSON value as text: null becomes empty, an object or list becomes its JSON, and a
// number such as 42 becomes "42".
QString text(const QVariant &v)
{
    if (Json::isNull(v))
        return {};
    if (v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(Json::serialize(v));
    return v.toString();
}

QVariantMap bodyObject(const QByteArray &body)
{
    try {
        // Valid JSON that is no object, such as a list, also ends as an empty map, so callers need
        // no separate case.
        return Json::parse(body).toMap();
    } catch (const Json::ParseError &) {
        return {};
    }
}

QString fallbackMessage(int status, const QByteArray &body)
{
    const QString raw = QString::fromUtf8(body).trimmed();
    // Short plain text is shown as it is. An HTML page or a body over 300 characters is not: a 502
    // with a page gives "The server answered with status 502".
    if (!raw.isEmpty() && raw.size() <= 300 && !raw.startsWith(u'<'))
        return raw;
    return QStringLiteral("The server answered with status %1").arg(status);
}

} // namespace

BackendError::BackendError(Kind kind, int status, const QString &code, const QString &message,
    const QString &details, const QString &hint)
    : AppError(message), m_kind(kind), m_status(status), m_code(code), m_details(details), m_hint(hint)
{ }

// Every network failure counts, timeouts included. Of the HTTP statuses 503 and 522 do, while 429
// and 505 do not; request and decode errors never do, whatever their status.
bool BackendError::isTransient() const
{
    if (m_kind == Kind::Network)
        return true;
    return m_kind == Kind::Http
        && ((m_status >= 500 && m_status <= 504) || (m_status >= 520 && m_status <= 530));
}

BackendError BackendError::fromRest(int status, const QByteArray &body)
{
    const QVariantMap o = bodyObject(body);
    QString message = text(o.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = fallbackMessage(status, body);
    return BackendError(Kind::Http, status, text(o.value(QStringLiteral("code"))), message,
        text(o.value(QStringLiteral("details"))), text(o.value(QStringLiteral("hint"))));
}

BackendError BackendError::fromAuth(int status, const QByteArray &body, const QByteArray &errorCodeHeader)
{
    const QVariantMap o = bodyObject(body);
    QString message;
    // The order runs from the most readable field to the least: with "error" invalid_grant and
    // "error_description" Bad code, the message is Bad code, and invalid_grant ends up as the code
    // below.
    for (const char *key : { "msg", "message", "error_description", "error" }) {
        message = text(o.value(QLatin1String(key)));
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = fallbackMessage(status, body);
    // The versioned shape has a text code; the legacy shape has the status as a number in
    // "code" and the text code in "error_code"; the OAuth shape only has "error".
    QString code;
    const QVariant c = o.value(QStringLiteral("code"));
    // The type test skips a numeric "code": 400 beside "error_code" weak_password gives
    // weak_password, where text() would have given "400".
    if (c.typeId() == QMetaType::QString)
        code = c.toString();
    if (code.isEmpty())
        code = text(o.value(QStringLiteral("error_code")));
    if (code.isEmpty())
        code = QString::fromUtf8(errorCodeHeader);
    if (code.isEmpty())
        code = text(o.value(QStringLiteral("error")));
    QString details;
    const QVariant weak = o.value(QStringLiteral("weak_password"));
    // Kept as JSON text, so a caller can still parse the reasons out of details.
    if (!Json::isNull(weak))
        details = text(weak);
    return BackendError(Kind::Http, status, code, message, details);
}

BackendError BackendError::fromStorage(int status, const QByteArray &body)
{
    const QVariantMap o = bodyObject(body);
    int realStatus = status;
    const QVariant sc = o.value(QStringLiteral("statusCode"));
    bool ok = false;
    // Going through toString() accepts the status as number or string. A body with "404" under
    // HTTP 400 yields 404, which isTransient() then judges; a missing value or one outside 100 to
    // 599 keeps the HTTP status.
    const int parsed = sc.toString().toInt(&ok);
    if (ok && parsed >= 100 && parsed < 600)
        realStatus = parsed;
    QString message = text(o.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = text(o.value(QStringLiteral("error")));
    if (message.isEmpty())
        message = fallbackMessage(status, body);
    QString code = text(o.value(QStringLiteral("code")));
    // "error" stands in for a missing code as it does for a missing message, and is passed on as
    // details in any case.
    if (code.isEmpty())
        code = text(o.value(QStringLiteral("error")));
    return BackendError(Kind::Http, realStatus, code, message, text(o.value(QStringLiteral("error"))));
}

BackendError BackendError::network(int qtNetworkError, const QString &qtText)
{
    // Qt's own texts may carry the whole URL; ours name only what went wrong.
    QString message;
    switch (QNetworkReply::NetworkError(qtNetworkError)) {
    case QNetworkReply::ConnectionRefusedError:
        message = QStringLiteral("Could not connect to the server (connection refused)");
        break;
    case QNetworkReply::HostNotFoundError:
        message = QStringLiteral("Could not find the server (no network or unknown host)");
        break;
    case QNetworkReply::TimeoutError:
    // Qt reports an expired transfer timeout as a cancelled operation, so both codes share this
    // text and both set m_timedOut below. A request aborted by the application looks the same.
    case QNetworkReply::OperationCanceledError:
        message = QStringLiteral("The server did not answer in time");
        break;
    case QNetworkReply::RemoteHostClosedError:
        message = QStringLiteral("The server closed the connection");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        message = QStringLiteral("Secure connection to the server failed");
        break;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        message = QStringLiteral("No network connection");
        break;
    default:
        message = QStringLiteral("Network error");
        break;
    }
    Q_UNUSED(qtText)
    BackendError error(Kind::Network, 0, QStringLiteral("network"), message);
    error.m_timedOut = qtNetworkError == QNetworkReply::TimeoutError
        || qtNetworkError == QNetworkReply::OperationCanceledError;
    return error;
}

BackendError BackendError::request(const QString &message)
{
    return BackendError(Kind::Request, 0, QStringLiteral("request"), message);
}

// Keeps the status of the reply that could not be decoded, whereas request() has none and passes
// 0.
BackendError BackendError::decode(int status, const QString &message)
{
    return BackendError(Kind::Decode, status, QStringLiteral("decode"), message);
}

} // namespace Supabase
