// /storage/v1: objects recorded in storage.objects under the caller's role (row-level
// security decides access), bytes kept under DIR/storage/<bucket>/<name>.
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

    QString filePath(const QString &bucket, const QString &name) const;

    Context &m_ctx;
    Rest m_rest;
};
