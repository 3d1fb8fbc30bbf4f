#pragma once

#include "supabase/realtime/RealtimeClient.h"

namespace Supabase {

class SupabaseClient;

// The realtime client of a backend client: the same base URL and key, the signed-in
// user's token on every join and pushed again after every renewal or sign-in, and stream
// snapshots read through the REST query builder (page by page, so the server's row cap
// never cuts a snapshot short). The realtime client is a child of the backend client.
RealtimeClient *createRealtimeClient(SupabaseClient *client, RealtimeOptions overrides = {});

// The snapshot reader used by createRealtimeClient: every row of the table (with
// filter.column = filter.value when given), ordered by the primary key.
QCoro::Task<QVariantList> readAllRows(
    QPointer<SupabaseClient> client, QString table, QStringList primaryKey, std::optional<EqFilter> filter);

} // namespace Supabase
