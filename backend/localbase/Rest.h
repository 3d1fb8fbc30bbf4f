// /rest/v1: tables and rpc, each request in one transaction under the caller's role.
#pragma once

#include "Context.h"
#include "Http.h"
#include "RestQuery.h"

class Rest
{
public:
    explicit Rest(Context &ctx) : m_ctx(ctx) { }
    HttpReply handle(const HttpRequest &req, const QString &subPath);

    // Runs sql inside a transaction that carries the caller's role and claims; on error
    // throws RestError mapped from the SQLSTATE. 'check' sees the result before COMMIT
    // and may throw to roll back.
    PgResult run(const HttpRequest &req, const Caller &caller, bool readOnly, const QByteArray &sql,
        const QList<QByteArray> &params, const std::function<void(const PgResult &)> &check = {});

    static HttpReply errorReply(const RestError &e);
    // The error of a failed statement; a lost database connection reads as connectionError().
    static RestError fromPg(const PgResult &r, const Caller &caller);
    // The answer to a request whose database connection is gone: 503, a plain message.
    static RestError connectionError();

private:
    // One try of run(); *brokeUnder tells that the connection broke while the statements ran.
    PgResult runOnce(const HttpRequest &req, const Caller &caller, bool readOnly, const QByteArray &sql,
        const QList<QByteArray> &params, const std::function<void(const PgResult &)> &check,
        bool *brokeUnder);
    HttpReply read(const HttpRequest &req, const Caller &caller, const QString &table);
    HttpReply insert(const HttpRequest &req, const Caller &caller, const QString &table);
    HttpReply update(const HttpRequest &req, const Caller &caller, const QString &table);
    HttpReply remove(const HttpRequest &req, const Caller &caller, const QString &table);
    HttpReply rpc(const HttpRequest &req, const Caller &caller, const QString &name);

    const TableInfo &tableOrThrow(const QString &name);
    HttpReply rowsReply(const HttpRequest &req, int status, const PgResult &r, qint64 offset, bool counted);
    HttpReply runWrite(const HttpRequest &req, const Caller &caller, const QByteArray &sql,
        const QList<QByteArray> &params, const QByteArray &returning, int emptyStatus, int rowsStatus);

    Context &m_ctx;
};
