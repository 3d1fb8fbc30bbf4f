#pragma once

#include "json/Row.h"
#include "supabase/HttpRequest.h"
#include "supabase/rest/Filter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace Supabase {

class SupabaseClient;

enum class Count { None, Exact, Planned, Estimated };

struct QueryResult
{
    int status = 0;
    QVariant data; // list of rows, one row (single/maybeSingle), a scalar (rpc) or null
    std::optional<qint64> count; // the total when a count was asked for

    QVariantList list() const { return data.toList(); }
    RowList rows() const; // the rows as the application's row type
    QVariantMap row() const { return data.toMap(); }
    bool hasRow() const; // maybeSingle found its row
};

// The table query builder:
//   client.from("members").select("*").eq("gymId", id).order("name").range(0, 24).execute()
// Every value is encoded here; request() shows what would be sent (without the apikey and
// Authorization headers, which the client adds when it sends).
//
// execute() copies what it needs, so a builder may be a temporary of the calling expression.
class QueryBuilder
{
public:
    QueryBuilder(SupabaseClient *client, const QString &table);
    static QueryBuilder rpc(
        SupabaseClient *client, const QString &function, const QVariantMap &args, bool readOnlyGet = false);

    // Reads. On a write, select() asks for the written rows back (as returning()).
    QueryBuilder &select(
        const QString &columns = QStringLiteral("*"), Count count = Count::None, bool head = false);

    // Writes. values: a row (QVariantMap) or a list of rows.
    QueryBuilder &insert(const QVariant &values);
    // Merging upsert: the columns sent overwrite, the others keep their stored values.
    // onConflict: comma-separated columns of a unique key (default: the primary key).
    QueryBuilder &upsert(
        const QVariant &values, const QString &onConflict = {}, bool ignoreDuplicates = false);
    QueryBuilder &update(const QVariantMap &values);
    QueryBuilder &remove(); // DELETE
    QueryBuilder &returning(const QString &columns = QStringLiteral("*"));

    // Filters (ANDed).
    QueryBuilder &eq(const QString &column, const QVariant &value)
    {
        return where(Condition::eq(column, value));
    }
    QueryBuilder &neq(const QString &column, const QVariant &value)
    {
        return where(Condition::neq(column, value));
    }
    QueryBuilder &gt(const QString &column, const QVariant &value)
    {
        return where(Condition::gt(column, value));
    }
    QueryBuilder &gte(const QString &column, const QVariant &value)
    {
        return where(Condition::gte(column, value));
    }
    QueryBuilder &lt(const QString &column, const QVariant &value)
    {
        return where(Condition::lt(column, value));
    }
    QueryBuilder &lte(const QString &column, const QVariant &value)
    {
        return where(Condition::lte(column, value));
    }
    QueryBuilder &like(const QString &column, const QString &pattern)
    {
        return where(Condition::like(column, pattern));
    }
    QueryBuilder &ilike(const QString &column, const QString &pattern)
    {
        return where(Condition::ilike(column, pattern));
    }
    QueryBuilder &is(const QString &column, Is value) { return where(Condition::is(column, value)); }
    QueryBuilder &in(const QString &column, const QVariantList &values)
    {
        return where(Condition::in(column, values));
    }
    QueryBuilder &not_(const Condition &condition) { return where(condition.negated()); }
    QueryBuilder &or_(const QList<Condition> &conditions) { return where(Condition::anyOf(conditions)); }
    QueryBuilder &where(const Condition &condition);

    QueryBuilder &order(
        const QString &column, bool ascending = true, std::optional<bool> nullsFirst = std::nullopt);
    QueryBuilder &range(qint64 from, qint64 to); // rows from..to, both included
    QueryBuilder &limit(qint64 count);

    QueryBuilder &single(); // exactly one row, else a 406 PGRST116 error from the server
    QueryBuilder &maybeSingle(); // at most one row: none gives null, several an error (406 PGRST116)

    // Throws BackendError(Request) when something in the chain could not be encoded.
    HttpRequest request() const;

    QCoro::Task<QueryResult> execute() const;

    enum class Mode { Rows, Single, MaybeSingle };
    Mode mode() const { return m_mode; }

private:
    void setParam(const QString &key, const QString &value);
    void fail(const QString &problem);
    QStringList preferences() const;

    SupabaseClient *m_client = nullptr;
    QString m_path; // "members" or "rpc/fn"
    QByteArray m_method = "GET";
    QList<QPair<QString, QString>> m_params;
    QVariant m_body;
    bool m_hasBody = false;
    bool m_isWrite = false;
    bool m_returning = false;
    bool m_head = false;
    Count m_count = Count::None;
    QString m_resolution; // merge-duplicates / ignore-duplicates
    Mode m_mode = Mode::Rows;
    QString m_problem;
};

} // namespace Supabase
