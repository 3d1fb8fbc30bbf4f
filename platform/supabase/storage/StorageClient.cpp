#include "StorageClient.h"

#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "json/Json.h"

#include <QHash>
#include <QMimeDatabase>

namespace Supabase {

namespace {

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
    static const QHash<QString, QString> known{
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")}, {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},  {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},  {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},   {QStringLiteral("json"), QStringLiteral("application/json")},
    };
    const QString ext = path.section(u'.', -1).toLower();
    if (path.contains(u'.') && known.contains(ext))
        return known.value(ext);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("application/octet-stream") : mime.name();
}

QByteArray objectPath(const QString &bucket, const QString &path)
{
    return "/object/" + Url::encode(bucket) + '/' + Url::encodePath(checkedPath(path));
}

QCoro::Task<QString> runUpload(SupabaseClient *client, HttpRequest request)
{
    const HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromStorage(response.status, response.body);
    try {
        co_return Json::parse(response.body).toMap().value(QStringLiteral("Key")).toString();
    } catch (const Json::ParseError &) {
        co_return QString();
    }
}

QCoro::Task<QVariantList> runRemove(SupabaseClient *client, HttpRequest request)
{
    const HttpResponse response = co_await client->sendAuthorized(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromStorage(response.status, response.body);
    try {
        co_return Json::parse(response.body).toList();
    } catch (const Json::ParseError &) {
        throw BackendError::decode(response.status, QStringLiteral("The storage server's answer could not be read"));
    }
}

} // namespace

StorageBucket::StorageBucket(SupabaseClient *client, const QString &bucket)
    : m_client(client)
    , m_bucket(bucket)
{
}

HttpRequest StorageBucket::uploadRequest(const QString &path, const QByteArray &data, const UploadOptions &options) const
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

QCoro::Task<QString> StorageBucket::upload(const QString &path, const QByteArray &data, const UploadOptions &options) const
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
    r.body = Json::serialize(QVariantMap{{QStringLiteral("prefixes"), prefixes}});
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

} // namespace Supabase
