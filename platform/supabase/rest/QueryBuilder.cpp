/*
 * Collects a table query or function call step by step and turns it into one HTTP request. The
 * chained calls only change the builder's method, parameters, body and flags; a bad argument is
 * recorded through fail() and the chain goes on. request() throws the recorded problem or builds
 * the request from that state, and execute() hands it to the client, reporting a failure to build
 * through the returned task. Writes should be named before select(), which acts differently once
 * the builder is a write.
 */
#include "QueryBuilder.h"

#include "json/Json.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"

#include <QSet>

namespace Supabase {

// An answer of one object arrives as a map and becomes a list of one row, so callers can read both
// forms alike.
RowList QueryResult::rows() const
{
    if (data.typeId() == QMetaType::QVariantMap)
        return { Row(data.toMap()) };
    return toRowList(data.toList());
}

// True only for a single-object answer; a list gives false even when it holds rows.
bool QueryResult::hasRow() const
{
    return data.typeId() == QMetaType::QVariantMap;
}

namespace {

// Whitespace outside double quotes carries no meaning in a column list; dropping it keeps
// "*, gyms(name)" and "*,gyms(name)" the same request.
QString compactColumns(const QString &columns)
{
    QString out;
    out.reserve(columns.size());
    bool quoted = false;
    for (const QChar c : columns) {
        // Quotes are kept in the output and only switch the stripping off: "first name", id
        // becomes "first name",id.
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

QString countName(Count c)
{
    switch (c) {
    case Count::Exact:
        return QStringLiteral("exact");
    case Count::Planned:
        return QStringLiteral("planned");
    case Count::Estimated:
        return QStringLiteral("estimated");
    case Count::None:
        break;
    }
    return {};
}

} // namespace

// Stricter than for a column: dots and arrows are refused too, as a table name has no path inside
// it.
QueryBuilder::QueryBuilder(SupabaseClient *client, const QString &table) : m_client(client), m_path(table)
{
    if (!Filter::isValidColumn(table) || table.contains(u'.') || table.contains(u'>'))
        fail(QStringLiteral("Invalid table name: %1").arg(table));
}

QueryBuilder QueryBuilder::rpc(
    SupabaseClient *client, const QString &function, const QVariantMap &args, bool readOnlyGet)
{
    // The constructor checks the bare function name; the prefix is set afterwards because its
    // slash would fail that check.
    QueryBuilder b(client, function);
    b.m_path = QStringLiteral("rpc/") + function;
    if (readOnlyGet) {
        b.m_method = "GET";
        for (auto it = args.begin(); it != args.end(); ++it) {
            try {
                // Arguments in the address must have a filter value's text form, so a list or map
                // is a problem here, while the POST branch sends them as JSON.
                b.m_params.append({ it.key(), Filter::valueText(it.value()) });
            } catch (const BackendError &e) {
                b.fail(e.message());
            }
        }
    } else {
        b.m_method = "POST";
        b.m_body = args;
        b.m_hasBody = true;
        b.m_isWrite = true;
        b.m_returning = true; // a function's result is its answer
    }
    return b;
}

// Keeps the first problem, which later ones often merely follow from.
void QueryBuilder::fail(const QString &problem)
{
    if (m_problem.isEmpty())
        m_problem = problem;
}

// Replaces in place, so a repeated select() or limit() leaves one parameter with the last value.
// Filters must not go through here; see where().
void QueryBuilder::setParam(const QString &key, const QString &value)
{
    for (auto &p : m_params) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    m_params.append({ key, value });
}

QueryBuilder &QueryBuilder::select(const QString &columns, Count count, bool head)
{
    setParam(QStringLiteral("select"), compactColumns(columns));
    m_count = count;
    // On a write, selecting columns also asks for the written rows back, and `head` is ignored.
    // This needs m_isWrite already set, so select() belongs after insert(), update() or remove().
    if (m_isWrite) {
        if (!m_path.startsWith(QLatin1String("rpc/")))
            m_returning = true;
    } else if (head) {
        m_head = true;
        m_method = "HEAD";
    }
    return *this;
}

QueryBuilder &QueryBuilder::returning(const QString &columns)
{
    setParam(QStringLiteral("select"), compactColumns(columns));
    m_returning = true;
    return *this;
}

QueryBuilder &QueryBuilder::insert(const QVariant &values)
{
    m_method = "POST";
    m_isWrite = true;
    m_body = values;
    m_hasBody = true;
    if (values.typeId() == QMetaType::QVariantList) {
        // A bulk insert names the union of the rows' keys, so rows with fewer keys still fit.
        QStringList columns;
        // The set answers "seen before?" quickly while the list keeps the order of first
        // appearance: rows with keys a, b and a, c give "a","b","c".
        QSet<QString> seen;
        for (const QVariant &row : values.toList()) {
            const QVariantMap m = row.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) {
                if (!seen.contains(it.key())) {
                    seen.insert(it.key());
                    columns.append(it.key());
                }
            }
        }
        QStringList quoted;
        for (const QString &c : columns)
            quoted.append(Filter::quoted(c));
        if (!quoted.isEmpty())
            setParam(QStringLiteral("columns"), quoted.join(u','));
    } else if (values.typeId() != QMetaType::QVariantMap) {
        fail(QStringLiteral("Rows to write must be a map or a list of maps"));
    }
    return *this;
}

// An insert whose handling of existing rows travels in the Prefer header through m_resolution. The
// conflict columns are checked one by one after whitespace is dropped, so "gym_id, day" is sent as
// gym_id,day.
QueryBuilder &QueryBuilder::upsert(const QVariant &values, const QString &onConflict, bool ignoreDuplicates)
{
    insert(values);
    m_resolution
        = ignoreDuplicates ? QStringLiteral("ignore-duplicates") : QStringLiteral("merge-duplicates");
    if (!onConflict.isEmpty()) {
        const QString compact = compactColumns(onConflict);
        for (const QString &c : compact.split(u','))
            if (!Filter::isValidColumn(c))
                fail(QStringLiteral("Invalid conflict column: %1").arg(c));
        setParam(QStringLiteral("on_conflict"), compact);
    }
    return *this;
}

// Says what to write, not where: the rows come from where(), and without a filter the request
// addresses the whole table.
QueryBuilder &QueryBuilder::update(const QVariantMap &values)
{
    m_method = "PATCH";
    m_isWrite = true;
    m_body = values;
    m_hasBody = true;
    return *this;
}

QueryBuilder &QueryBuilder::remove()
{
    m_method = "DELETE";
    m_isWrite = true;
    // Drops a body that an earlier call may have set. As with update(), the rows are chosen by
    // where().
    m_body = QVariant();
    m_hasBody = false;
    return *this;
}

QueryBuilder &QueryBuilder::where(const Condition &condition)
{
    // Must come before topLevel(), which renders even a condition that cannot be used.
    const QString problem = condition.problem();
    if (!problem.isEmpty()) {
        fail(problem);
        return *this;
    }
    const auto [key, value] = condition.topLevel();
    // Appended, not set, so two conditions on one column both count: age=gte.18 and age=lt.65 are
    // joined with "and" by the server.
    m_params.append({ key, value });
    return *this;
}

// Repeated calls extend a single parameter, the earlier column sorting first:
// order=day.asc,id.desc. readAllPages() relies on this for keys of several columns. Without
// `nullsFirst` the server decides where nulls go.
QueryBuilder &QueryBuilder::order(const QString &column, bool ascending, std::optional<bool> nullsFirst)
{
    if (!Filter::isValidColumn(column)) {
        fail(QStringLiteral("Invalid order column: %1").arg(column));
        return *this;
    }
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    for (auto &p : m_params) {
        if (p.first == QLatin1String("order")) {
            p.second += u',' + term;
            return *this;
        }
    }
    m_params.append({ QStringLiteral("order"), term });
    return *this;
}

// Both ends are included: 0 to 999 gives offset 0 and limit 1000. A later limit() replaces the
// limit and leaves the offset.
QueryBuilder &QueryBuilder::range(qint64 from, qint64 to)
{
    if (from < 0 || to < from) {
        fail(QStringLiteral("Invalid row range %1-%2").arg(from).arg(to));
        return *this;
    }
    setParam(QStringLiteral("offset"), QString::number(from));
    setParam(QStringLiteral("limit"), QString::number(to - from + 1));
    return *this;
}

QueryBuilder &QueryBuilder::limit(qint64 count)
{
    if (count < 0) {
        fail(QStringLiteral("Invalid row limit %1").arg(count));
        return *this;
    }
    setParam(QStringLiteral("limit"), QString::number(count));
    return *this;
}

QueryBuilder &QueryBuilder::single()
{
    m_mode = Mode::Single;
    return *this;
}

// Unlike single(), this leaves the Accept header at plain JSON; the mode reaches the client
// through execute().
QueryBuilder &QueryBuilder::maybeSingle()
{
    m_mode = Mode::MaybeSingle;
    return *this;
}

QStringList QueryBuilder::preferences() const
{
    QStringList prefer;
    if (!m_resolution.isEmpty())
        prefer.append(QStringLiteral("resolution=") + m_resolution);
    // Function calls are left out although rpc() sets m_returning for a POST: their result is the
    // answer anyway.
    if (m_isWrite && m_returning && !m_path.startsWith(QLatin1String("rpc/")))
        prefer.append(QStringLiteral("return=representation"));
    if (m_count != Count::None)
        prefer.append(QStringLiteral("count=") + countName(m_count));
    return prefer;
}

// Changes nothing in the builder, so a copy can be extended and asked again, as readAllPages()
// does for each page.
HttpRequest QueryBuilder::request() const
{
    if (!m_problem.isEmpty())
        throw BackendError::request(m_problem);
    if (!m_client)
        throw BackendError::request(QStringLiteral("The query has no backend client"));
    HttpRequest r;
    r.method = m_method;
    r.url = Url::build(m_client->restUrl(), Url::encodePath(m_path), m_params);
    // Decided by the method, not m_isWrite. PostgREST takes the schema from Accept-Profile for GET
    // and HEAD and from Content-Profile for the others.
    const bool readsOnly = m_method == "GET" || m_method == "HEAD";
    if (readsOnly)
        r.setHeader("Accept-Profile", "public");
    else
        r.setHeader("Content-Profile", "public");
    if (!readsOnly)
        r.setHeader("Content-Type", "application/json");
    if (m_mode == Mode::Single)
        r.setHeader("Accept", "application/vnd.pgrst.object+json");
    else
        r.setHeader("Accept", "application/json");
    const QStringList prefer = preferences();
    if (!prefer.isEmpty())
        r.setHeader("Prefer", prefer.join(u',').toUtf8());
    if (m_hasBody) {
        r.hasBody = true;
        r.body = Json::serialize(m_body);
    }
    return r;
}

QCoro::Task<QueryResult> QueryBuilder::execute() const
{
    // Not a coroutine itself: the request is built now, while this builder (often a
    // temporary) still exists.
    HttpRequest r;
    try {
        r = request();
    } catch (const BackendError &e) {
        return SupabaseClient::failed<QueryResult>(e);
    }
    // request() has already refused a missing client, so m_client can be used here.
    return m_client->executeQuery(std::move(r), m_mode, m_head);
}

} // namespace Supabase
