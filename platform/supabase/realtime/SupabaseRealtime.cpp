#include "supabase/realtime/SupabaseRealtime.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/rest/PagedRead.h"

namespace Supabase {

QCoro::Task<QVariantList> readAllRows(
    QPointer<SupabaseClient> client, QString table, QStringList primaryKey, std::optional<EqFilter> filter)
{
    if (!client)
        throw BackendError(BackendError::Kind::Network, 0, {}, QStringLiteral("The backend client is gone"));
    QueryBuilder query = client->from(table);
    query.select(QStringLiteral("*"));
    QStringList key = primaryKey;
    if (filter) {
        query.eq(filter->column, filter->value);
        // A key column the filter fixes orders nothing; paging by the others uses the
        // table's (gym, id) indexes directly.
        if (key.size() > 1)
            key.removeAll(filter->column);
    }
    // Pages by key, decoded into compact rows off this thread: a large table never sits in
    // memory as maps (a stream's set and the store's list hold the same rows).
    const RowList rows = co_await readAllPages(client, std::move(query), key);
    QVariantList all;
    all.reserve(rows.size());
    for (const Row &row : rows)
        all.append(QVariant::fromValue(row));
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
    options.snapshot
        = [weak](const QString &table, const QStringList &primaryKey, const std::optional<EqFilter> &filter) {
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
