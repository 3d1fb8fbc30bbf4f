/*
 * Builds and sends the HTTP requests that upload, download and remove stored objects, and turns a
 * storage link back into a bucket and a path. The request-building methods check and encode their
 * input without sending, and throw on bad input. The task methods turn that throw into a failed
 * task, or else move the request into one of the run coroutines, which sends it through the client
 * and treats a status of 400 or more as an error. The client is a plain pointer that is not owned
 * here and must outlive its use.
 */
#include "StorageClient.h"

#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"

#include <QHash>
#include <QMimeDatabase>

namespace Supabase {

namespace {

// Returns the path unchanged or throws. split() keeps empty parts, so "/a", "a/" and "a//b" each
// yield an empty segment and are refused, as is "a/../b".
QString checkedPath(const QString &path)
{
    if (path.isEmpty())
        throw BackendError::request(QStringLiteral("A storage path is empty"));
    const auto segments = path.split(u'/');
    for (const QString &s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            throw BackendError::request(QStringLiteral("Invalid storage path: %1").arg(path));
        for (const QChar c : s)
            if (c.category() == QChar::Other_Control)
                throw BackendError::request(QStringLiteral("Invalid storage path: %1").arg(path));
    }
    return path;
}

// The types the application uploads are named here, so they do not depend on the system's
// MIME database; anything else is looked up there.
QString contentTypeFor(const QString &path)
{
    static const QHash<QString, QString> known {
        { QStringLiteral("jpg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("jpeg"), QStringLiteral("image/jpeg") },
        { QStringLiteral("png"), QStringLiteral("image/png") },
        { QStringLiteral("webp"), QStringLiteral("image/webp") },
        { QStringLiteral("gif"), QStringLiteral("image/gif") },
        { QStringLiteral("pdf"), QStringLiteral("application/pdf") },
        { QStringLiteral("csv"), QStringLiteral("text/csv") },
        { QStringLiteral("json"), QStringLiteral("application/json") },
    };
    const QString ext = path.section(u'.', -1).toLower();
    // Without a dot, section() returns the whole path, so the contains() test keeps a file named
    // just "png" from matching here. "scans/ID.PNG" gives "png" and so image/png.
    if (path.contains(u'.') && known.contains(ext))
        return known.value(ext);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("application/octet-stream") : mime.name();
}

QByteArray objectPath(const QString &bucket, const QString &path)
{
    return "/object/" + Url::encode(bucket) + '/' + Url::encodePath(checkedPath(path));
}

// A free coroutine that owns the request by value, so it needs neither the bucket object nor the
// caller's arguments once it is suspended.
QCoro::Task<QString> runUpload(SupabaseClient *client, HttpRequest request)
{
    const HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromStorage(response.status, response.body);
    try {
        co_return Json::parse(response.body).toMap().value(QStringLiteral("Key")).toString();
    } catch (const Json::ParseError &) {
        // The status has already reported success, so an unreadable body costs the caller only the
        // key, which comes back empty.
        co_return QString();
    }
}

QCoro::Task<QByteArray> runDownload(SupabaseClient *client, HttpRequest request)
{
    const HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromStorage(response.status, response.body);
    co_return response.body;
}

QCoro::Task<QVariantList> runRemove(SupabaseClient *client, HttpRequest request)
{
    const HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromStorage(response.status, response.body);
    try {
        co_return Json::parse(response.body).toList();
    } catch (const Json::ParseError &) {
        // Unlike an upload's key, the list is the whole result here, so an unreadable answer is an
        // error and not an empty list.
        throw BackendError::decode(
            response.status, QStringLiteral("The storage server's answer could not be read"));
    }
}

} // namespace

StorageBucket::StorageBucket(SupabaseClient *client, const QString &bucket)
    : m_client(client), m_bucket(bucket)
{ }

HttpRequest StorageBucket::uploadRequest(
    const QString &path, const QByteArray &data, const UploadOptions &options) const
{
    if (m_bucket.isEmpty() || m_bucket.contains(u'/'))
        throw BackendError::request(QStringLiteral("Invalid bucket name"));
    HttpRequest r;
    r.method = "POST";
    r.url = Url::build(m_client->storageUrl(), objectPath(m_bucket, path), {});
    QString type = options.contentType;
    if (type.isEmpty())
        type = contentTypeFor(path);
    r.setHeader("cache-control", "max-age=" + options.cacheControl.toUtf8());
    r.setHeader("content-type", type.toUtf8());
    r.setHeader("x-upsert", options.upsert ? "true" : "false");
    r.hasBody = true;
    r.body = data;
    return r;
}

// Not a coroutine itself: the request is built, and path, data and options are read, before the
// task is returned, so the references need not live until it finishes.
QCoro::Task<QString> StorageBucket::upload(
    const QString &path, const QByteArray &data, const UploadOptions &options) const
{
    HttpRequest r;
    try {
        r = uploadRequest(path, data, options);
    } catch (const BackendError &e) {
        return SupabaseClient::failed<QString>(e);
    }
    return runUpload(m_client, std::move(r));
}

QString StorageBucket::publicUrl(const QString &path) const
{
    const QByteArray p = "/object/public/" + Url::encode(m_bucket) + '/' + Url::encodePath(path);
    return QString::fromUtf8(Url::build(m_client->storageUrl(), p, {}).toEncoded());
}

HttpRequest StorageBucket::downloadRequest(const QString &path) const
{
    if (m_bucket.isEmpty() || m_bucket.contains(u'/'))
        throw BackendError::request(QStringLiteral("Invalid bucket name"));
    HttpRequest r;
    r.method = "GET";
    r.url = Url::build(m_client->storageUrl(),
        "/object/authenticated/" + Url::encode(m_bucket) + '/' + Url::encodePath(checkedPath(path)), {});
    return r;
}

QCoro::Task<QByteArray> StorageBucket::download(const QString &path) const
{
    HttpRequest r;
    try {
        r = downloadRequest(path);
    } catch (const BackendError &e) {
        return SupabaseClient::failed<QByteArray>(e);
    }
    return runDownload(m_client, std::move(r));
}

// Sends all paths in one JSON body, where they stay unencoded because only the bucket is part of
// the URL. One bad path throws before anything is sent, so the valid ones are not removed either.
HttpRequest StorageBucket::removeRequest(const QStringList &paths) const
{
    if (m_bucket.isEmpty() || m_bucket.contains(u'/'))
        throw BackendError::request(QStringLiteral("Invalid bucket name"));
    QVariantList prefixes;
    for (const QString &p : paths)
        prefixes.append(checkedPath(p));
    HttpRequest r;
    r.method = "DELETE";
    r.url = Url::build(m_client->storageUrl(), "/object/" + Url::encode(m_bucket), {});
    r.setHeader("content-type", "application/json");
    r.hasBody = true;
    r.body = Json::serialize(QVariantMap { { QStringLiteral("prefixes"), prefixes } });
    return r;
}

QCoro::Task<QVariantList> StorageBucket::remove(const QStringList &paths) const
{
    HttpRequest r;
    try {
        r = removeRequest(paths);
    } catch (const BackendError &e) {
        return SupabaseClient::failed<QVariantList>(e);
    }
    return runRemove(m_client, std::move(r));
}

// Undoes the URL building. With a base path of "/storage/v1", the link path
// "/storage/v1/object/public/pics/a%20b/c.png" leaves "pics/a%20b/c.png", which gives bucket
// "pics" and path "a b/c.png".
std::optional<StorageObject> StorageClient::objectOfUrl(const QUrl &url) const
{
    const QUrl base = m_client->storageUrl();
    // port(-1) gives -1 where a URL names no port, so a link with an explicit :443 does not match
    // a base without one.
    if (!url.isValid() || url.scheme() != base.scheme()
        || url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port(-1) != base.port(-1))
        return std::nullopt;
    QString prefix = base.path(QUrl::FullyEncoded);
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    const QString path = url.path(QUrl::FullyEncoded);
    QString rest;
    for (const char *kind : { "/object/public/", "/object/authenticated/" }) {
        const QString start = prefix + QLatin1String(kind);
        if (path.startsWith(start)) {
            rest = path.mid(start.size());
            break;
        }
    }
    // With no prefix matched, rest is empty and slash is -1. A slash at 0 means an empty bucket;
    // "pics/" has its slash at 4 and a size of 5, which means an empty path.
    const qsizetype slash = rest.indexOf(u'/');
    if (slash <= 0 || slash == rest.size() - 1)
        return std::nullopt;
    StorageObject object;
    object.bucket = QUrl::fromPercentEncoding(rest.left(slash).toUtf8());
    QStringList segments;
    for (const QString &s : rest.mid(slash + 1).split(u'/'))
        segments << QUrl::fromPercentEncoding(s.toUtf8());
    object.path = segments.join(u'/');
    // A bucket written "a%2Fb" decodes to "a/b", which the request methods would refuse.
    if (object.bucket.contains(u'/'))
        return std::nullopt;
    return object;
}

QCoro::Task<QByteArray> StorageClient::downloadUrl(const QUrl &url) const
{
    const std::optional<StorageObject> object = objectOfUrl(url);
    if (!object)
        return SupabaseClient::failed<QByteArray>(BackendError::request(
            QStringLiteral("Not a link of this project's storage: %1").arg(url.toString(QUrl::RemoveQuery))));
    // The bucket object is a temporary; that works because download() moves the finished request
    // into runDownload() before returning. It also runs checkedPath() on the decoded path.
    return from(object->bucket).download(object->path);
}

} // namespace Supabase
