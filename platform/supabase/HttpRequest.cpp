/*
 * Implements header lookup and replacement, the blank-body test and the percent-encoding that
 * joins a base address, a path and query pairs into one URL. Headers are plain lists searched from
 * the front, so the first match wins. Url::build expects a path that is encoded already but passes
 * query keys and values through encode itself.
 */
#include "supabase/HttpRequest.h"

namespace Supabase {

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Only the value changes, so a replaced header keeps its position and the spelling it was
    // first given.
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({ name, value });
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool isBlank(const QByteArray &body)
{
    for (const char c : body)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return false;
    return true;
}

namespace Url {

QByteArray encode(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

QByteArray encodePath(const QString &path)
{
    QByteArray out;
    const auto parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += encode(parts[i]);
    }
    return out;
}

QUrl build(const QUrl &base, const QByteArray &encodedPath, const QList<QPair<QString, QString>> &query)
{
    QByteArray text = base.toEncoded();
    while (text.endsWith('/'))
        text.chop(1);
    if (!encodedPath.isEmpty()) {
        if (!encodedPath.startsWith('/'))
            text += '/';
        text += encodedPath;
    }
    if (!query.isEmpty()) {
        text += '?';
        bool first = true;
        for (const auto &[key, value] : query) {
            if (!first)
                text += '&';
            first = false;
            text += encode(key) + '=' + encode(value);
        }
    }
    // Strict parsing yields an invalid URL for malformed text instead of repairing it.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

} // namespace Url
} // namespace Supabase
