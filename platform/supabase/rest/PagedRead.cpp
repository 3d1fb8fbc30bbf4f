#include "supabase/rest/PagedRead.h"

#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <deque>

namespace Supabase {

namespace {

BackendError gone()
{
    return BackendError(BackendError::Kind::Network, 0, {}, QStringLiteral("The backend client is gone"));
}

// Keys after `after` in the order (k1, k2, ...): k1 > a1, or k1 = a1 and k2 > a2, ...
Condition after(const QStringList &key, const QVariantList &values)
{
    QList<Condition> either;
    for (qsizetype i = 0; i < key.size(); ++i) {
        QList<Condition> all;
        for (qsizetype j = 0; j < i; ++j)
            all.append(Condition::eq(key.at(j), values.at(j)));
        all.append(Condition::gt(key.at(i), values.at(i)));
        either.append(all.size() == 1 ? all.first() : Condition::allOf(all));
    }
    return either.size() == 1 ? either.first() : Condition::anyOf(either);
}

// The rows a page holds by its Content-Range ("0-999/*", "*/0" for none); nullopt without
// a usable one.
std::optional<qsizetype> rowCount(const QByteArray &range)
{
    const qsizetype slash = range.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArray rows = range.first(slash).trimmed();
    if (rows == "*")
        return 0;
    const qsizetype dash = rows.indexOf('-');
    bool okFrom = false, okTo = false;
    const qint64 from = rows.first(std::max<qsizetype>(dash, 0)).toLongLong(&okFrom);
    const qint64 to = rows.mid(dash + 1).toLongLong(&okTo);
    if (dash <= 0 || !okFrom || !okTo || to < from)
        return std::nullopt;
    return qsizetype(to - from + 1);
}

// Pages are decoded on a thread of their own, one after the other: one thread decodes a page
// faster than the next arrives, and a gym's pages decoded at once on many cores took them
// from the UI thread and, against a local backend, from the server itself (the load got
// slower with every thread added).
QThreadPool *decoders()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

struct Page
{
    QFuture<RowList> rows;
    qsizetype count = 0;
    QVariantList lastKey;
};

} // namespace

QCoro::Task<RowList> readAllPages(QPointer<SupabaseClient> client, QueryBuilder query, QStringList key,
    qint64 pageSize, Json::RowHook eachRow)
{
    QList<QByteArray> keyColumns;
    for (const QString &column : std::as_const(key)) {
        query.order(column);
        keyColumns.append(column.toUtf8());
    }
    query.limit(pageSize);

    const auto send = [&](const std::optional<QVariantList> &from) {
        QueryBuilder page = query;
        if (from)
            page.where(after(key, *from));
        return client->sendAuthorized(page.request());
    };
    if (!client)
        throw gone();
    QCoro::Task<HttpResponse> pending = send(std::nullopt);
    std::deque<Page> decoding;
    RowList all;
    // Collects the oldest page in flight; checks it against what the scan saw, so a page the
    // scan misread fails the read instead of skipping or repeating rows.
    const auto collect = [&]() -> QCoro::Task<> {
        Page page = std::move(decoding.front());
        decoding.pop_front();
        RowList rows;
        try {
            rows = co_await page.rows;
        } catch (const Json::ParseError &) {
            throw BackendError::decode(200, QStringLiteral("The server's answer could not be read"));
        }
        bool same = rows.size() == page.count;
        if (same && !rows.isEmpty()) {
            for (qsizetype i = 0; i < key.size(); ++i)
                same = same && rows.constLast().value(key.at(i)) == page.lastKey.at(i);
        }
        if (!same)
            throw BackendError::decode(200, QStringLiteral("A page of rows did not read as it was scanned"));
        all.append(std::move(rows));
    };

    for (;;) {
        const HttpResponse response = co_await std::move(pending);
        if (response.status >= 400)
            throw BackendError::fromRest(response.status, response.body);
        Page page;
        try {
            Json::PageShape shape;
            if (const std::optional<qsizetype> count = rowCount(response.header("Content-Range"))) {
                // The headers give the count and the last row comes from the page's end: the
                // next request goes out at once, while this page is decoded.
                const QByteArray last = Json::lastElement(response.body).toByteArray();
                shape = Json::scanPage(last.isEmpty() ? QByteArray("[]") : '[' + last + ']', keyColumns);
                if (shape.count != (*count > 0 ? 1 : 0))
                    throw Json::ParseError("invalid JSON: the last row is no object");
                shape.count = *count;
            } else {
                // Without them the scan walks the whole page: a worker does it, the UI thread
                // only waits, ahead of the pages still waiting to be decoded.
                QFuture<Json::PageShape> scanning = QtConcurrent::task(
                    [body = response.body, keyColumns] { return Json::scanPage(body, keyColumns); })
                                                        .onThreadPool(*decoders())
                                                        .withPriority(1)
                                                        .spawn();
                shape = co_await scanning;
            }
            page.count = shape.count;
            for (const QByteArray &value : shape.lastValues)
                page.lastKey.append(value.isEmpty() ? QVariant() : Json::parse(value));
        } catch (const Json::ParseError &) {
            throw BackendError::decode(
                response.status, QStringLiteral("The server's answer could not be read"));
        }
        const bool more = page.count >= pageSize;
        if (more) {
            for (const QVariant &value : std::as_const(page.lastKey)) {
                if (Json::isNull(value))
                    throw BackendError::decode(
                        response.status, QStringLiteral("A page of rows has no key in its last row"));
            }
            if (!client)
                throw gone();
            pending = send(page.lastKey); // downloads while this page is decoded
        }
        page.rows = QtConcurrent::run(
            decoders(), [body = response.body, eachRow] { return Json::parseRows(body, eachRow); });
        decoding.push_back(std::move(page));
        // Pages already decoded are taken in order; the rest keep decoding meanwhile.
        while (!decoding.empty() && (decoding.front().rows.isFinished() || !more))
            co_await collect();
        if (!more)
            break;
    }
    co_return all;
}

} // namespace Supabase
