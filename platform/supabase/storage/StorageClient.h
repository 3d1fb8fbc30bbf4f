#pragma once

#include "supabase/HttpRequest.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

namespace Supabase {

class SupabaseClient;

struct UploadOptions
{
    QString contentType; // empty: guessed from the file name's extension
    QString cacheControl = QStringLiteral("3600"); // seconds, sent as "max-age=<n>"
    bool upsert = false; // overwrite an existing object
};

// One bucket of the storage service. Object paths are "folder/…/name"; each segment is
// percent-encoded, and empty, "." and ".." segments are refused.
class StorageBucket
{
public:
    StorageBucket(SupabaseClient *client, const QString &bucket);

    HttpRequest uploadRequest(
        const QString &path, const QByteArray &data, const UploadOptions &options = {}) const;
    // The stored object's key ("<bucket>/<path>").
    QCoro::Task<QString> upload(
        const QString &path, const QByteArray &data, const UploadOptions &options = {}) const;

    // base + /storage/v1/object/public/<bucket>/<path>; no request is made.
    QString publicUrl(const QString &path) const;

    // GET /object/authenticated/<bucket>/<path>: the object's bytes, read with the session's
    // token, so private buckets work (their policies decide).
    HttpRequest downloadRequest(const QString &path) const;
    QCoro::Task<QByteArray> download(const QString &path) const;

    HttpRequest removeRequest(const QStringList &paths) const;
    // The removed objects' rows; paths that did not exist are simply absent.
    QCoro::Task<QVariantList> remove(const QStringList &paths) const;

    QString name() const { return m_bucket; }

private:
    SupabaseClient *m_client;
    QString m_bucket;
};

struct StorageObject
{
    QString bucket;
    QString path;
};

class StorageClient
{
public:
    explicit StorageClient(SupabaseClient *client) : m_client(client) { }
    StorageBucket from(const QString &bucket) const { return StorageBucket(m_client, bucket); }

    // The object a link of this project's storage names (".../object/public/<bucket>/<path>"
    // or ".../object/authenticated/<bucket>/<path>", query ignored); nullopt for any other URL.
    std::optional<StorageObject> objectOfUrl(const QUrl &url) const;
    // The bytes of the object such a link names, read the authenticated way.
    QCoro::Task<QByteArray> downloadUrl(const QUrl &url) const;

private:
    SupabaseClient *m_client;
};

} // namespace Supabase
