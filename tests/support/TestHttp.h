#pragma once

#include "LocalbaseInfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

class QNetworkAccessManager;

struct HttpResult
{
    int status = 0; // 0 when no HTTP answer came
    QString networkError; // set when no HTTP answer came
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case

    QVariant json() const; // null on an empty or non-JSON body
    QVariantMap object() const { return json().toMap(); }
    QVariantList array() const { return json().toList(); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Raw HTTP to the test server, blocking the test (a local event loop with a time-out).
// For tests only: application code never blocks.
class TestHttp
{
public:
    explicit TestHttp(const LocalbaseInfo &info);
    ~TestHttp();
    TestHttp(const TestHttp &) = delete;
    TestHttp &operator=(const TestHttp &) = delete;

    const LocalbaseInfo &info() const { return m_info; }

    // pathAndQuery starts with '/', e.g. "/rest/v1/members?select=*". Without an explicit
    // apikey/Authorization header, the anon key is sent as both.
    HttpResult send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
        const Headers &headers = {}, int timeoutMs = 15000);

    // JSON body (Json::serialize) with Content-Type application/json. `token` is a user's
    // access token; empty means anonymous. serviceRole() gives the service key instead.
    HttpResult json(const QByteArray &method, const QString &pathAndQuery, const QVariant &body,
        const QString &token = {}, const Headers &extra = {});
    HttpResult get(const QString &pathAndQuery, const QString &token = {}, const Headers &extra = {});
    QString serviceRole() const { return m_info.serviceKey; }

    // Auth helpers: return the access token, or an empty string (error in *error).
    QString signUp(const QString &email, const QString &password, const QVariantMap &data = {},
        QString *error = nullptr);
    QString signIn(const QString &email, const QString &password, QString *error = nullptr);

private:
    Headers withAuth(const QString &token, const Headers &extra) const;

    LocalbaseInfo m_info;
    QNetworkAccessManager *m_nam;
};
