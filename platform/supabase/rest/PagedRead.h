#pragma once

#include "json/Json.h"
#include "supabase/rest/QueryBuilder.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace Supabase {

// Every row a read selects, page by page in the order of its key columns (keyset paging:
// each page asks for the keys after the last one seen, so a page costs the same however
// deep in the table it lies). Each page is decoded into rows on a worker thread while the
// next one downloads; the thread that awaits only sends requests and collects pages.
//
// `query` is a read (select and filters, no order or range); `key` names columns that
// together identify a row (e.g. the primary key), and `query` must select them. Throws
// BackendError as QueryBuilder::execute does.
//
// `eachRow`, when given, sees every row on the decoding thread as soon as it is decoded, the
// pages one after another, and may put a row of equal value in its place (a reader that holds
// the rows already keeps its own, and the copy's memory serves the next row at once). It must
// leave the row's values as they are otherwise.
QCoro::Task<RowList> readAllPages(QPointer<SupabaseClient> client, QueryBuilder query, QStringList key,
    qint64 pageSize = 1000, Json::RowHook eachRow = {});

} // namespace Supabase
