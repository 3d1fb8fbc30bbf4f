#include "supabase/realtime/SupabaseRealtime.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

namespace Supabase {

namespace {
constexpr qint64 kPageSize = 1000; // the hosted REST server's default row cap
}

QCoro::Task<QVariantList> readAllRows(QPointer<SupabaseClient> client, QString table, QStringList primaryKey,
                                      std::optional<EqFilter> filter)
{
    QVariantList all;
    for (qint64 from = 0;; from += kPageSize) {
        if (!client)
            throw BackendError(BackendError::Kind::Network, 0, {}, QStringLiteral("The backend client is gone"));
        QueryBuilder query = client->from(table);
        query.select(QStringLiteral("*"));
        if (filter)
            query.eq(filter->column, filter->value);
        for (const QString &column : primaryKey)
            query.order(column);
        query.range(from, from + kPageSize - 1);
        const QueryResult result = co_await query.execute();
        // Each page goes into compact rows at once, so a large table never sits in memory
        // as maps (a stream's set and the store's list hold the same rows).
        const RowList page = result.rows();
        all.reserve(all.size() + page.size());
        for (const Row &row : page)
            all.append(QVariant::fromValue(row));
        if (page.size() < kPageSize)
            break;
    }
    co_return all;
}

RealtimeClient *createRealtimeClient(SupabaseClient *client, RealtimeOptions options)
{
    options.baseUrl = client->baseUrl();
    options.apiKey = client->anonKey();
    QPointer<SupabaseClient> weak(client);
    options.accessToken = [weak]() -> QString {
        if (!weak)
            return {};
        const auto session = weak->auth().currentSession();
        return session ? session->accessToken : QString();
    };
    options.snapshot = [weak](const QString &table, const QStringList &primaryKey, const std::optional<EqFilter> &filter) {
        return readAllRows(weak, table, primaryKey, filter);
    };
    auto *realtime = new RealtimeClient(std::move(options), client);
    QObject::connect(&client->auth(), &AuthClient::authStateChanged, realtime,
                     [realtime](AuthEvent event, const std::optional<Session> &) {
                         if (event == AuthEvent::TokenRefreshed || event == AuthEvent::SignedIn)
                             realtime->refreshAuth();
                     });
    return realtime;
}

} // namespace Supabase
