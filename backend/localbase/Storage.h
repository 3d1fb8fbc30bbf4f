// /storage/v1: objects recorded in storage.objects (row-level security decides access),
// bytes kept under DIR/storage/<bucket>/<name>.
#pragma once

#include "Context.h"
#include "Http.h"

class Storage
{
public:
    explicit Storage(Context &ctx) : m_ctx(ctx) {}
    HttpReply handle(const HttpRequest &req, const QString &sub);

private:
    Context &m_ctx;
};
