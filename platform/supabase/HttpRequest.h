#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace Supabase {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// A request as it goes on the wire. Builders produce it without sending, so what they
// build can be checked as text.
struct HttpRequest
{
    QByteArray method;
    QUrl url;
    HeaderList headers; // in the order they were set; names as given
    QByteArray body;
    bool hasBody = false; // a body is sent (possibly empty)
    // How long it waits without progress; 0: the client's limit (SupabaseSettings::timeoutMs).
    int timeoutMs = 0;

    void setHeader(const QByteArray &name, const QByteArray &value); // replaces (case-insensitive)
    QByteArray header(const QByteArray &name) const; // case-insensitive
    bool hasHeader(const QByteArray &name) const;
};

struct HttpResponse
{
    int status = 0;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive
};

// True when the body holds nothing but white space (without copying it).
bool isBlank(const QByteArray &body);

namespace Url {

// Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ (UTF-8 first). The backend decodes
// query strings form-style ('+' is a space), so nothing reserved is left raw.
QByteArray encode(const QString &text);

// One path segment of an object path; '/' separates segments and stays.
QByteArray encodePath(const QString &path);

// base (already encoded, no trailing '/') + "/" + path (already encoded) + "?" + query
// pairs, each key and value encoded here.
QUrl build(const QUrl &base, const QByteArray &encodedPath, const QList<QPair<QString, QString>> &query);

} // namespace Url
} // namespace Supabase
