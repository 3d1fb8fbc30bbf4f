// /storage/v1: objects recorded in storage.objects under the caller's role (row-level
// security decides access), bytes kept in one file per object under DIR/objects.
// Keys are flat, as the hosted storage's are: "a/b.jpg" and "a/b.jpg/c.jpg" are two objects
// side by side, neither in the way of the other.
#pragma once

#include "Context.h"
#include "Http.h"
#include "Rest.h"

class Storage
{
public:
    explicit Storage(Context &ctx) : m_ctx(ctx), m_rest(ctx) { }
    HttpReply handle(const HttpRequest &req, const QString &sub);

private:
    HttpReply upload(const HttpRequest &req, const Caller &caller, const QString &bucket, const QString &name,
        bool upsert);
    HttpReply download(
        const HttpRequest &req, const Caller *caller, const QString &bucket, const QString &name);
    HttpReply remove(const HttpRequest &req, const Caller &caller, const QString &bucket,
        const QStringList &names, bool single);
    HttpReply list(const HttpRequest &req, const Caller &caller, const QString &bucket);

    // Where an object's bytes are kept: a file named by a digest of bucket and key, so no
    // key is a folder of another and no key is too long for the file system.
    QString filePath(const QString &bucket, const QString &name) const;
    // Where a data folder of an earlier version kept them (DIR/storage/<bucket>/<name>):
    // read while the object was not written again, removed with it.
    QString legacyFilePath(const QString &bucket, const QString &name) const;

    Context &m_ctx;
    Rest m_rest;
};
