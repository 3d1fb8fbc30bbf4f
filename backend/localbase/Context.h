// State shared by the services: data folder, keys, database connections, schema cache,
// and the checks of the apikey and the bearer token.
#pragma once

#include "AuthSettings.h"
#include "DbPool.h"
#include "Http.h"
#include "RequestSettings.h"
#include "SchemaCache.h"

#include <QString>

#include <nlohmann/json.hpp>

struct Caller
{
    QByteArray role; // anon, authenticated, service_role
    nlohmann::json claims; // every claim, role included
    bool userToken = false;
    QByteArray token;
};

struct TokenProblem
{
    bool missing = false; // no apikey / no bearer at all
    bool expired = false;
    QString message;
};

class Context
{
public:
    QString dataDir;
    QString url; // http://127.0.0.1:PORT
    QByteArray secret;
    QByteArray anonKey;
    QByteArray serviceKey;
    bool autoconfirm = false;
    bool googleProvider = false; // the local development google provider (signs in any address)
    QString googleEmail = QStringLiteral("google.tester@example.com");
    QString googleName = QStringLiteral("Google Tester");
    qint64 maxRows = 1000;

    RequestSettings settings;
    AuthSettings auth;
    // One connection of each per request thread (see DbPool.h).
    PooledConn api; // as authenticator: every request switches to the caller's role
    PooledConn admin; // as the superuser: auth, storage bookkeeping, schema cache
    SharedSchema schema;

    static qint64 now();

    // Loads the secret and the keys from the data folder, creating them on first run.
    bool loadOrCreateKeys(QString *error);

    // The gateway check: true when the apikey header or query parameter is one of the keys.
    bool apiKeyValid(const HttpRequest &req, TokenProblem *problem) const;
    // Caller from "Authorization: Bearer" (a key or a user JWT), else from the apikey.
    bool resolveCaller(const HttpRequest &req, Caller *caller, TokenProblem *problem) const;
    bool isServiceCaller(const HttpRequest &req) const;

    bool reloadSchema();
};

QByteArray randomToken(int bytes);
QByteArray uuid();
