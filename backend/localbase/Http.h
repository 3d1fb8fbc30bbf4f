// The request and reply as the services see them, independent of the HTTP server class.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

struct HttpRequest
{
    QByteArray method; // "GET", "POST", ...
    QString path; // decoded path, e.g. /rest/v1/members
    QByteArray rawPath; // path as sent (percent-encoded)
    QList<QPair<QString, QString>> query; // form-decoded, in order
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QString peer; // the client's network address (IPv4 in dotted form), as the socket sees it
    // Set when the path or a query parameter is not UTF-8 (path and query then hold a
    // decoding with replacement characters that no service may act on): what is wrong.
    QString notText;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    QString queryValue(const QString &key) const
    {
        for (const auto &kv : query)
            if (kv.first == key)
                return kv.second;
        return {};
    }
    bool hasQuery(const QString &key) const
    {
        for (const auto &kv : query)
            if (kv.first == key)
                return true;
        return false;
    }
};

struct HttpReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    HttpReply &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({ name, value });
        return *this;
    }
    static HttpReply json(int status, const QByteArray &body)
    {
        HttpReply r;
        r.status = status;
        r.body = body;
        r.header("Content-Type", "application/json; charset=utf-8");
        return r;
    }
    static HttpReply json(int status, const nlohmann::json &body)
    {
        return json(status, QByteArray::fromStdString(body.dump()));
    }
    static HttpReply empty(int status)
    {
        HttpReply r;
        r.status = status;
        return r;
    }
};

inline nlohmann::json jsonOrNull(const QByteArray &s)
{
    return s.isEmpty() ? nlohmann::json(nullptr) : nlohmann::json(s.toStdString());
}

inline std::string str(const QString &s)
{
    return s.toStdString();
}
inline QString qstr(const std::string &s)
{
    return QString::fromStdString(s);
}
