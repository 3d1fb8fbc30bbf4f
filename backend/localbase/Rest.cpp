/*
 * Answers table and function requests in the manner of PostgREST, turning each into one SQL
 * statement whose rows PostgreSQL itself aggregates into JSON text. handle resolves the caller and
 * picks the operation, which checks names against the cached schema, lets SqlBuilder make the
 * clauses and collect their values, and goes through run, for writes by way of runWrite. The
 * statement shares a transaction with a settings statement that takes on the caller's role, so the
 * database's own permissions apply. Failures travel as thrown RestError values, which errorReply
 * turns into replies. SQL text and the params of the builder that made it belong together.
 */
#include "Rest.h"

#include <QRegularExpression>

namespace {

// What a request asks for in its Prefer header. An empty count or resolution means not asked for,
// and writes answer no rows unless ret is "representation".
struct Prefer
{
    QString ret = QStringLiteral("minimal");
    QString count;
    QString resolution;
    bool missingDefault = false;
};

// Splits the header at commas and each part at its first '='. For example "return=representation,
// count=exact" sets ret and count. Parts without '=' and unknown keys are skipped, and a repeated
// key keeps its last value. Values are not checked here: whoever uses one compares it with those
// it knows.
Prefer parsePrefer(const HttpRequest &req)
{
    Prefer p;
    const QString all = QString::fromUtf8(req.header("prefer"));
    for (QString part : all.split(',')) {
        part = part.trimmed();
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        const QString k = part.left(eq).trimmed(), v = part.mid(eq + 1).trimmed();
        if (k == "return")
            p.ret = v;
        else if (k == "count")
            p.count = v;
        else if (k == "resolution")
            p.resolution = v;
        else if (k == "missing")
            p.missingDefault = v == "default";
    }
    return p;
}

// A substring test, so the type is also found among others in a longer Accept list.
bool wantsObject(const HttpRequest &req)
{
    return req.header("accept").contains("application/vnd.pgrst.object+json");
}

RestError singularError(qint64 n)
{
    return RestError { 406, "PGRST116", QStringLiteral("Cannot coerce the result to a single JSON object"),
        QStringLiteral("The result contains %1 rows").arg(n), {} };
}

// Blank and unparsable bodies get the same 400. The result may still be a scalar or an array, so
// each caller checks the shape it needs.
nlohmann::json parseBody(const HttpRequest &req)
{
    if (req.body.trimmed().isEmpty())
        throw RestError { 400, "PGRST102", QStringLiteral("Empty or invalid json"), {}, {} };
    auto j = nlohmann::json::parse(req.body.cbegin(), req.body.cend(), nullptr, false);
    if (j.is_discarded())
        throw RestError { 400, "PGRST102", QStringLiteral("Empty or invalid json"), {}, {} };
    return j;
}

// Maps a PostgreSQL error code to an HTTP status. Whole codes and two-letter classes are mixed,
// and a code without a rule of its own ends as 400, a fault of the request.
int statusFor(const QByteArray &state, const Caller &caller)
{
    // Permission denied: an anonymous caller gets 401, since signing in may help, and a known one
    // gets 403.
    if (state == "42501")
        return caller.role == "anon" ? 401 : 403;
    // Duplicate key, broken foreign key and serialization failure are all conflicts with other
    // data or other transactions.
    if (state == "23505" || state == "23503" || state == "40001")
        return 409;
    if (state == "42P01" || state == "42883")
        return 404;
    // 57014 is a cancelled statement, which is also how a statement time-out from runOnce shows
    // up.
    if (state == "57014" || state == "XX000" || state.startsWith("53") || state.startsWith("58"))
        return 500;
    // A write inside a read-only transaction, as when a function called with GET changes data. The
    // method is what does not fit, hence 405.
    if (state == "25006")
        return 405;
    if (state.startsWith("08") || state.startsWith("57P"))
        return 503;
    if (state == "P0001")
        return 400;
    return 400;
}

} // namespace

// Both details and hint are always present in the body; a null QString becomes JSON null, while an
// empty but non-null one would become "".
HttpReply Rest::errorReply(const RestError &e)
{
    nlohmann::json body = { { "code", e.code.toStdString() }, { "message", e.message.toStdString() },
        { "details", e.details.isNull() ? nlohmann::json(nullptr) : nlohmann::json(e.details.toStdString()) },
        { "hint", e.hint.isNull() ? nlohmann::json(nullptr) : nlohmann::json(e.hint.toStdString()) } };
    HttpReply r = HttpReply::json(e.status, body);
    // Token errors also carry the Bearer challenge. Double quotes in the message would end the
    // quoted description, so they become single ones: JWT role "x" is sent as JWT role 'x'.
    if (e.code == "PGRST301" || e.code == "PGRST303")
        r.header("WWW-Authenticate",
            "Bearer error=\"invalid_token\", error_description=\"" + e.message.toUtf8().replace('"', '\'')
                + '"');
    return r;
}

// Turns a failed result into an error for the client. A lost connection gets the general 503, with
// the library's own text going only to the log; other failures pass on the server's code, message,
// detail and hint.
RestError Rest::fromPg(const PgResult &r, const Caller &caller)
{
    if (r.connectionLost()) {
        qWarning("localbase: a request lost its database connection: %s", r.libraryMessage().constData());
        return connectionError();
    }
    const QByteArray state = r.sqlState();
    RestError e;
    e.status = statusFor(state, caller);
    e.code = state;
    e.message = QString::fromUtf8(r.message());
    const QByteArray d = r.detail(), h = r.hint();
    // Left null when the server sent nothing, so that errorReply writes null and not an empty
    // string.
    if (!d.isEmpty())
        e.details = QString::fromUtf8(d);
    if (!h.isEmpty())
        e.hint = QString::fromUtf8(h);
    return e;
}

RestError Rest::connectionError()
{
    return RestError { 503, "PGRST000", QStringLiteral("Database connection error. Retrying the connection."),
        {}, {} };
}

// Runs one statement as the caller and throws RestError on failure. A check, when given, sees the
// result before the commit and can still undo the write by throwing; without one the statement
// commits by itself.
PgResult Rest::run(const HttpRequest &req, const Caller &caller, bool readOnly, const QByteArray &sql,
    const QList<QByteArray> &params, const std::function<void(const PgResult &)> &check)
{
    // A read whose connection broke under it runs once more on a fresh one: it changed
    // nothing. A write does not: it may have been committed before its answer was lost.
    // (One that found no connection at all is not: the cluster is down or recovering, and
    // the wait for it was taken already.)
    for (int attempt = 0;; ++attempt) {
        // Starts false for each attempt. The path with a check never sets it, so only the
        // single-round-trip path can ask for a second attempt.
        bool brokeUnder = false;
        try {
            return runOnce(req, caller, readOnly, sql, params, check, &brokeUnder);
        } catch (const RestError &) {
            if (!readOnly || attempt > 0 || !brokeUnder)
                throw;
        }
    }
}

// One attempt of run. The settings statement always goes first in the pipeline, so the caller's
// statement runs with the role, claims and time-out already in place.
PgResult Rest::runOnce(const HttpRequest &req, const Caller &caller, bool readOnly, const QByteArray &sql,
    const QList<QByteArray> &params, const std::function<void(const PgResult &)> &check, bool *brokeUnder)
{
    PgConn &db = m_ctx.api;
    // The connection outlives requests. A transaction left open on it would take in the pipeline
    // below, which then would not commit at its end.
    if (db.inTransaction())
        db.exec("ROLLBACK");
    // The headers are made readable to SQL through request.headers, without the three that carry
    // credentials.
    nlohmann::json headers = nlohmann::json::object();
    for (auto it = req.headers.cbegin(); it != req.headers.cend(); ++it)
        if (it.key() != "authorization" && it.key() != "apikey" && it.key() != "cookie")
            headers[it.key().toStdString()] = it.value().toStdString();
    const RequestSettings &limits = m_ctx.settings;
    // With the default settings that is 3s for anon, 8s for authenticated and 120s for each other
    // role.
    const QByteArray timeout = caller.role == "anon" ? limits.anonStatementTimeout
        : caller.role == "authenticated"             ? limits.userStatementTimeout
                                                     : limits.serviceStatementTimeout;
    // The last argument of set_config, true, makes each setting local to the transaction. The role
    // and claims end with it and cannot carry over to the next request on this connection. Passing
    // the role as a parameter also keeps a name taken from a token out of the SQL text.
    const QByteArray setupSql
        = "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true),"
          " set_config('request.method', $3, true), set_config('request.path', $4, true),"
          " set_config('request.headers', $5, true), set_config('search_path', 'public', true),"
          " set_config('statement_timeout', $6, true), set_config('transaction_read_only', $7, true)";
    const QList<QByteArray> setupParams
        = { caller.role, QByteArray::fromStdString(caller.claims.dump()), req.method, req.rawPath,
              QByteArray::fromStdString(headers.dump()), timeout, readOnly ? "on" : "off" };
    // These three codes are what a role that does not exist or may not be assumed leads to. That
    // is a problem of the token, so it becomes a 401 with the token code, whatever statusFor made
    // of it.
    const auto setupFailed = [&](const PgResult &setup) {
        RestError e = fromPg(setup, caller);
        if (setup.sqlState() == "22023" || setup.sqlState() == "42501" || setup.sqlState() == "42704") {
            e.status = 401;
            e.code = "PGRST301";
            e.message = QStringLiteral("JWT role \"%1\" is not allowed").arg(QString::fromUtf8(caller.role));
        }
        return e;
    };
    if (!check) {
        // One round trip: both statements run in one implicit transaction that commits at
        // the end of the pipeline, or rolls back as a whole.
        const QList<PgResult> rs = db.pipeline({ { setupSql, setupParams }, { sql, params } });
        // When the settings fail, the pipeline skips the caller's statement, so the first result
        // alone tells what went wrong.
        if (!rs[0].ok()) {
            // A dead connection says nothing about the role, so it is kept away from setupFailed.
            // It counts as broken underneath, and so worth another try, only when the server had
            // been reached.
            if (!db.isOpen() || rs[0].connectionLost()) {
                *brokeUnder = !rs[0].unreachable();
                throw fromPg(rs[0], caller);
            }
            throw setupFailed(rs[0]);
        }
        if (!rs[1].ok()) {
            *brokeUnder = rs[1].connectionLost() && !rs[1].unreachable();
            throw fromPg(rs[1], caller);
        }
        return rs[1];
    }
    // An explicit transaction holds the commit back until check has seen the rows; in a bare
    // pipeline they would be committed by the time the result is here.
    PgTransaction tx(db, false);
    if (!tx.begun())
        throw connectionError();
    const QList<PgResult> rs = db.pipeline({ { setupSql, setupParams }, { sql, params } });
    if (!rs[0].ok())
        throw rs[0].connectionLost() ? fromPg(rs[0], caller) : setupFailed(rs[0]);
    if (!rs[1].ok())
        throw fromPg(rs[1], caller);
    check(rs[1]); // may throw: the transaction rolls back
    // The commit can fail by itself, for instance on a deferred constraint, so success is reported
    // only after it.
    PgResult c = tx.commit();
    if (!c.ok())
        throw fromPg(c, caller);
    return rs[1];
}

// Looks a table up in the cached schema. On a miss the schema is reloaded and asked once more, so
// a table created since the last load is found; only then does the request get a 404.
const TableInfo &Rest::tableOrThrow(const QString &name)
{
    const TableInfo *t = m_ctx.schema.table(name);
    if (!t && m_ctx.reloadSchema())
        t = m_ctx.schema.table(name);
    if (!t)
        throw RestError { 404, "PGRST205",
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name), {}, {} };
    return *t;
}

// Entry point for a request below the REST root, with subPath the rest of the path. The schema and
// the token are checked before any routing, so a bad token gets its 401 even on a path that does
// not exist.
HttpReply Rest::handle(const HttpRequest &req, const QString &subPath)
{
    // Reads name their schema in Accept-Profile and all other methods in Content-Profile. No
    // header means public, the only schema served.
    const QByteArray profile = req.method == "GET" || req.method == "HEAD" ? req.header("accept-profile")
                                                                           : req.header("content-profile");
    if (!profile.isEmpty() && profile != "public")
        throw RestError { 406, "PGRST106", QStringLiteral("The schema must be one of the following: public"),
            {}, {} };

    Caller caller;
    TokenProblem problem;
    // Expiry has a code of its own, so a client can tell a token to be renewed from one that is no
    // good at all.
    if (!m_ctx.resolveCaller(req, &caller, &problem)) {
        throw RestError { 401, problem.expired ? "PGRST303" : "PGRST301", problem.message, {}, {} };
    }
    // The bare root answers a minimal description that lists no paths.
    if (subPath.isEmpty())
        return HttpReply::json(200,
            nlohmann::json { { "swagger", "2.0" }, { "info", { { "title", "localbase" } } },
                { "paths", nlohmann::json::object() } });
    if (subPath.startsWith(QLatin1String("rpc/"))) {
        if (req.method != "GET" && req.method != "POST" && req.method != "HEAD")
            throw RestError { 405, "PGRST117",
                QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromUtf8(req.method)), {}, {} };
        return rpc(req, caller, subPath.mid(4));
    }
    // A table name is a single segment: members passes, members/5 is refused. Function names took
    // the branch above and are looked up as they are.
    if (subPath.contains('/'))
        throw RestError { 404, "PGRST125", QStringLiteral("Invalid path specified in request URL"), {}, {} };
    if (req.method == "GET" || req.method == "HEAD")
        return read(req, caller, subPath);
    if (req.method == "POST")
        return insert(req, caller, subPath);
    if (req.method == "PATCH")
        return update(req, caller, subPath);
    if (req.method == "DELETE")
        return remove(req, caller, subPath);
    throw RestError { 405, "PGRST117",
        QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromUtf8(req.method)), {}, {} };
}

// Applies the Range header to the root level, on top of what the query string asked for. The
// header's start replaces an offset parameter, while of the two limits the smaller wins: "0-24"
// with limit=10 gives offset 0 and min(10, 25) = 10 rows. A header of another form is ignored, and
// an open end such as "10-" sets only the offset.
static void applyRange(const HttpRequest &req, RestQuery &q)
{
    const QByteArray range = req.header("range");
    if (range.isEmpty())
        return;
    static const QRegularExpression re(QStringLiteral("^\\s*(?:items=)?(\\d+)-(\\d*)\\s*$"));
    const auto m = re.match(QString::fromUtf8(range));
    if (!m.hasMatch())
        return;
    Level &lv = q.levels[QString()];
    const qint64 first = m.captured(1).toLongLong();
    lv.offset = first;
    if (!m.captured(2).isEmpty()) {
        const qint64 last = m.captured(2).toLongLong();
        if (last < first)
            throw RestError { 416, "PGRST103", QStringLiteral("Requested range not satisfiable"), {}, {} };
        // Both ends are included, so 10-19 means 10 rows. A negative limit stands for none given.
        const qint64 n = last - first + 1;
        lv.limit = lv.limit < 0 ? n : qMin(lv.limit, n);
    }
}

// Makes the reply from a result of one row: column 0 holds the rows as JSON array text, column 1
// their number and, when counted, column 2 the total without paging. Statements passed here must
// keep that column order. With offset 20, 10 rows and a total of 57 it sends Content-Range
// 20-29/57 and status 206.
HttpReply Rest::rowsReply(const HttpRequest &req, int status, const PgResult &r, qint64 offset, bool counted)
{
    const QByteArray body = r.value(0, 0);
    const qint64 n = r.value(0, 1).toLongLong();
    const QByteArray total = counted ? r.value(0, 2) : QByteArray("*");
    HttpReply reply;
    reply.status = status;
    if (counted && status == 200) {
        const qint64 t = total.toLongLong();
        if (offset > 0 && offset >= t && t >= 0 && n == 0)
            throw RestError { 416, "PGRST103", QStringLiteral("Requested range not satisfiable"),
                QStringLiteral("An offset of %1 was requested, but there are only %2 rows.")
                    .arg(offset)
                    .arg(t),
                {} };
        if (n < t)
            reply.status = 206;
    }
    reply.header("Content-Range",
        n > 0
            ? QByteArray(QByteArray::number(offset) + '-' + QByteArray::number(offset + n - 1) + '/' + total)
            : QByteArray("*/" + total));
    // With exactly one row the text is an array of one object, so cutting the first and last
    // character leaves the object itself.
    if (wantsObject(req)) {
        if (n != 1)
            throw singularError(n);
        reply.header("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
        reply.body = body.mid(1, body.size() - 2);
    } else {
        reply.header("Content-Type", "application/json; charset=utf-8");
        reply.body = body;
    }
    // Cleared last, so that HEAD runs the same query and gets the same status and headers as GET.
    if (req.method == "HEAD")
        reply.body.clear();
    return reply;
}

// Reads rows of a table. The inner query filters, sorts and pages; the outer one aggregates that
// page to JSON and counts it, so the total needs a subquery of its own.
HttpReply Rest::read(const HttpRequest &req, const Caller &caller, const QString &table)
{
    // Called only for its check: an unknown table gets its 404 before the query string is parsed.
    tableOrThrow(table);
    RestQuery q = RestQuery::parse(req.query, {});
    applyRange(req, q);
    const Prefer prefer = parsePrefer(req);
    const bool counted = !prefer.count.isEmpty();
    SqlBuilder b(m_ctx.schema, q);
    const QByteArray list = b.selectList(table, q.select, "t0", QString());
    const QByteArray where = b.where(table, q.select, "t0", QString());
    const QByteArray from = " FROM public." + quoteIdent(table) + " AS t0 WHERE ";
    // json_agg over no rows is NULL, which coalesce turns into an empty array.
    QByteArray sql = "WITH _lb_src AS (SELECT " + list + from + where + b.orderBy(table, "t0", QString())
        + b.limitOffset(QString(), m_ctx.maxRows)
        + ") SELECT coalesce(json_agg(_lb_src), '[]')::text, count(*)";
    if (counted) {
        // a second builder pass for the count keeps its own parameters in the same list
        const QByteArray cwhere = b.where(table, q.select, "t0", QString());
        // Same filters but neither order nor limit, so the total is not cut down to the page.
        sql += ", (SELECT count(*) FROM public." + quoteIdent(table) + " AS t0 WHERE " + cwhere + ")";
    }
    sql += " FROM _lb_src";
    // The parameters are taken after the last builder call, when the list holds the values of both
    // filter passes.
    PgResult r = run(req, caller, true, sql, b.params);
    return rowsReply(req, 200, r, q.levels.value(QString()).offset, counted);
}

// Inserts the object or array of objects in the body, optionally as an upsert. The columns are the
// union of the keys of all rows, so [{"a":1},{"b":2}] writes a and b, and each row has NULL where
// its key is missing.
HttpReply Rest::insert(const HttpRequest &req, const Caller &caller, const QString &table)
{
    const TableInfo &t = tableOrThrow(table);
    const nlohmann::json body = parseBody(req);
    if (!body.is_object() && !body.is_array())
        throw RestError { 400, "PGRST102", QStringLiteral("Empty or invalid json"), {}, {} };
    const Prefer prefer = parsePrefer(req);
    RestQuery q = RestQuery::parse(req.query, {});
    QStringList cols;
    // A columns parameter decides alone: the keys of the rows are then not collected, and keys
    // outside it are not written.
    if (req.hasQuery(QStringLiteral("columns"))) {
        cols = RestGrammar::parseColumnList(req.queryValue(QStringLiteral("columns")));
    } else {
        const auto addKeys = [&](const nlohmann::json &o) {
            if (!o.is_object())
                throw RestError { 400, "PGRST102", QStringLiteral("All object keys must match"), {}, {} };
            for (auto it = o.begin(); it != o.end(); ++it) {
                const QString k = QString::fromStdString(it.key());
                if (!cols.contains(k))
                    cols.append(k);
            }
        };
        if (body.is_object())
            addKeys(body);
        else
            for (const auto &e : body)
                addKeys(e);
    }
    // An unknown column is refused here with the client's own spelling, before any SQL is made
    // from the names.
    for (const QString &c : std::as_const(cols))
        if (!t.hasColumn(c))
            throw RestError { 400, "PGRST204",
                QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(c, table),
                {}, {} };
    const bool representation = prefer.ret == QLatin1String("representation");
    // No rows means nothing to write: the answer is 201 without a trip to the database.
    if (body.is_array() && body.empty()) {
        HttpReply r = HttpReply::json(201, QByteArray(representation ? "[]" : ""));
        if (!representation)
            r = HttpReply::empty(201);
        return r;
    }
    SqlBuilder b(m_ctx.schema, q);
    // json_populate_recordset needs an array, so a single object is wrapped in brackets. The text
    // is the client's own and not a dump of the parsed value, so numbers reach PostgreSQL with the
    // digits that were sent.
    const QByteArray rows = body.is_object() ? '[' + req.body + ']' : req.body;
    QByteArray sql;
    // Rows without keys, as in {} or [{}], take all defaults. DEFAULT VALUES makes exactly one
    // row, hence the refusal of more.
    if (cols.isEmpty()) {
        if (body.is_array() && body.size() > 1)
            throw RestError { 400, "PGRST102",
                QStringLiteral("Inserting several rows without columns is not supported"), {}, {} };
        sql = "INSERT INTO public." + quoteIdent(table) + " AS t0 DEFAULT VALUES";
    } else {
        QByteArrayList qc;
        for (const QString &c : std::as_const(cols))
            qc << quoteIdent(c);
        // The whole body travels as one parameter however many rows it has, and the table's row
        // type tells PostgreSQL how to convert each value.
        sql = "INSERT INTO public." + quoteIdent(table) + " AS t0 (" + qc.join(", ") + ") SELECT "
            + qc.join(", ") + " FROM json_populate_recordset(NULL::public." + quoteIdent(table) + ", "
            + b.param(rows) + "::json)";
    }
    // An upsert. The conflict target is on_conflict when given, else the primary key; a table with
    // neither cannot be upserted.
    if (!prefer.resolution.isEmpty()) {
        QStringList conflict = req.hasQuery(QStringLiteral("on_conflict"))
            ? RestGrammar::parseColumnList(req.queryValue(QStringLiteral("on_conflict")))
            : t.primaryKey;
        if (conflict.isEmpty())
            throw RestError { 400, "PGRST100",
                QStringLiteral("Upsert needs on_conflict or a primary key on '%1'").arg(table), {}, {} };
        QByteArrayList qk;
        for (const QString &c : std::as_const(conflict)) {
            if (!t.hasColumn(c))
                throw RestError { 400, "PGRST204",
                    QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                        .arg(c, table),
                    {}, {} };
            qk << quoteIdent(c);
        }
        sql += " ON CONFLICT (" + qk.join(", ") + ") ";
        // Without columns there is nothing to set, so a conflict is skipped here too. Any
        // resolution but ignore-duplicates merges.
        if (prefer.resolution == QLatin1String("ignore-duplicates") || cols.isEmpty()) {
            sql += "DO NOTHING";
        } else {
            QByteArrayList sets;
            // Only columns that were sent are overwritten; the others of the existing row keep
            // their values.
            for (const QString &c : std::as_const(cols))
                sets << quoteIdent(c) + " = EXCLUDED." + quoteIdent(c);
            sql += "DO UPDATE SET " + sets.join(", ");
        }
    }
    // The list may add parameters of its own, so it has to be built before b.params is passed on.
    const QByteArray list = representation ? b.selectList(table, q.select, "t0", QString()) : QByteArray();
    HttpReply reply = runWrite(req, caller, sql, b.params, list, 201, 201);
    if (!representation)
        return reply;
    reply.headers.removeIf([](const auto &h) { return h.first == "Content-Range"; });
    reply.header("Content-Range", "*/*");
    return reply;
}

// Runs a write aliased t0. With `returning` (a select list over the written rows) it answers
// those rows, else an empty reply; a request for a single object fails unless exactly one
// row was written.
HttpReply Rest::runWrite(const HttpRequest &req, const Caller &caller, const QByteArray &sql,
    const QList<QByteArray> &params, const QByteArray &returning, int emptyStatus, int rowsStatus)
{
    const bool single = wantsObject(req);
    if (returning.isEmpty()) {
        // Without RETURNING the number of rows comes from the command's own count. The check runs
        // before the commit, so a wrong count undoes the write and does not merely report it.
        run(req, caller, false, sql, params, [&](const PgResult &res) {
            if (single && res.cmdTuples().toLongLong() != 1)
                throw singularError(res.cmdTuples().toLongLong());
        });
        return HttpReply::empty(emptyStatus);
    }
    // The written rows are given the alias t0 again, because the select list was built for that
    // name.
    const QByteArray wrapped = "WITH _lb_mut AS (" + sql
        + " RETURNING t0.*) SELECT coalesce(json_agg(_lb_src), '[]')::text, count(*) FROM (SELECT "
        + returning + " FROM _lb_mut AS t0) _lb_src";
    // rowsReply tests for a single row as well, but only after the commit; this check is the one
    // that can still roll back.
    const PgResult r = run(req, caller, false, wrapped, params, [&](const PgResult &res) {
        if (single && res.value(0, 1).toLongLong() != 1)
            throw singularError(res.value(0, 1).toLongLong());
    });
    return rowsReply(req, rowsStatus, r, 0, false);
}

// Changes the filtered rows to the values in the body, which must be one object. Keys that are
// absent leave their columns alone, while an explicit null sets NULL.
HttpReply Rest::update(const HttpRequest &req, const Caller &caller, const QString &table)
{
    const TableInfo &t = tableOrThrow(table);
    const nlohmann::json body = parseBody(req);
    if (!body.is_object())
        throw RestError { 400, "PGRST102", QStringLiteral("Empty or invalid json"), {}, {} };
    RestQuery q = RestQuery::parse(req.query, {});
    // Without a filter on the table itself the statement would change every row the caller may
    // update, so it is refused.
    if (!q.hasRootFilter())
        throw RestError { 400, "21000", QStringLiteral("UPDATE requires a WHERE clause"), {}, {} };
    const Prefer prefer = parsePrefer(req);
    const bool representation = prefer.ret == QLatin1String("representation");
    QByteArrayList sets;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString c = QString::fromStdString(it.key());
        if (!t.hasColumn(c))
            throw RestError { 400, "PGRST204",
                QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(c, table),
                {}, {} };
        sets << quoteIdent(c) + " = _lb_b." + quoteIdent(c);
    }
    // An empty object changes nothing: it is answered as a success without rows, and no statement
    // runs.
    if (sets.isEmpty())
        return representation ? HttpReply::json(200, QByteArray("[]")) : HttpReply::empty(204);
    SqlBuilder b(m_ctx.schema, q);
    // The body becomes a one-row source typed like the table, so PostgreSQL converts each value to
    // its column's type before SET reads it.
    QByteArray sql = "UPDATE public." + quoteIdent(table) + " AS t0 SET " + sets.join(", ")
        + " FROM json_populate_record(NULL::public." + quoteIdent(table) + ", " + b.param(req.body)
        + "::json) AS _lb_b WHERE " + b.where(table, {}, "t0", QString());
    const QByteArray list = representation ? b.selectList(table, q.select, "t0", QString()) : QByteArray();
    return runWrite(req, caller, sql, b.params, list, 204, 200);
}

// Deletes the filtered rows, with the same demand for a root filter as update. With representation
// the reply shows the rows as they were before they went.
HttpReply Rest::remove(const HttpRequest &req, const Caller &caller, const QString &table)
{
    tableOrThrow(table);
    RestQuery q = RestQuery::parse(req.query, {});
    if (!q.hasRootFilter())
        throw RestError { 400, "21000", QStringLiteral("DELETE requires a WHERE clause"), {}, {} };
    const Prefer prefer = parsePrefer(req);
    const bool representation = prefer.ret == QLatin1String("representation");
    SqlBuilder b(m_ctx.schema, q);
    QByteArray sql
        = "DELETE FROM public." + quoteIdent(table) + " AS t0 WHERE " + b.where(table, {}, "t0", QString());
    const QByteArray list = representation ? b.selectList(table, q.select, "t0", QString()) : QByteArray();
    return runWrite(req, caller, sql, b.params, list, 204, 200);
}

// Calls a database function. The overload is chosen by argument names alone, the arguments are
// passed by name, and the declared return type decides the form of the reply: nothing, one value,
// one object or a set of rows.
HttpReply Rest::rpc(const HttpRequest &req, const Caller &caller, const QString &name)
{
    const bool isGet = req.method == "GET" || req.method == "HEAD";
    // Arguments: the JSON body (POST) or the query parameters that name arguments (GET).
    nlohmann::json args = nlohmann::json::object();
    // A blank body is allowed here, unlike for tables, and means a call without arguments.
    if (!isGet && !req.body.trimmed().isEmpty()) {
        args = parseBody(req);
        if (!args.is_object())
            throw RestError { 400, "PGRST102", QStringLiteral("Empty or invalid json"), {}, {} };
    }
    QList<const FunctionInfo *> fns = m_ctx.schema.functions(name);
    if (fns.isEmpty() && m_ctx.reloadSchema())
        fns = m_ctx.schema.functions(name);
    QSet<QString> skip;
    // In a GET, arguments and filters share the query string. A key is an argument when any
    // overload has one of that name, else it is left to RestQuery: with an argument gym,
    // gym=3&id=eq.5 passes gym and filters on id. Of a repeated argument the last value counts.
    if (isGet) {
        QSet<QString> argNames;
        for (const FunctionInfo *f : std::as_const(fns))
            for (const FunctionArg &a : f->args)
                argNames.insert(a.name);
        for (const auto &[k, v] : req.query) {
            if (argNames.contains(k)) {
                // Kept as a JSON string whatever its type; json_to_record converts it later to the
                // declared one, so "3" suits an integer.
                args[k.toStdString()] = v.toStdString();
                skip.insert(k);
            }
        }
    }
    QStringList keys;
    for (auto it = args.begin(); it != args.end(); ++it)
        keys << QString::fromStdString(it.key());
    // An overload fits when each argument without a default is given and no given key is unknown
    // to it. With b having a default, f(a, b) fits {a} and {a, b}, but neither {b} nor {a, c}.
    QList<const FunctionInfo *> matches;
    for (const FunctionInfo *f : std::as_const(fns)) {
        bool ok = true;
        QSet<QString> names;
        for (const FunctionArg &a : f->args) {
            names.insert(a.name);
            if (!a.hasDefault && !keys.contains(a.name))
                ok = false;
        }
        for (const QString &k : std::as_const(keys))
            if (!names.contains(k))
                ok = false;
        if (ok)
            matches.append(f);
    }
    QStringList sorted = keys;
    sorted.sort();
    if (matches.isEmpty())
        throw RestError { 404, "PGRST202",
            QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                .arg(name, sorted.join(QStringLiteral(", "))),
            QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed "
                           "json/jsonb parameter, but no matches were found in the schema cache.")
                .arg(name, sorted.join(QStringLiteral(", "))),
            {} };
    // Types are not compared, so overloads with the same argument names cannot be told apart; the
    // call is refused and none is picked.
    if (matches.size() > 1)
        throw RestError {
            300,
            "PGRST203",
            QStringLiteral("Could not choose the best candidate function between: public.%1").arg(name),
            {},
            QStringLiteral("Try renaming the parameters or the function itself in the database so function "
                           "overloading can be resolved"),
        };
    const FunctionInfo &f = *matches.first();

    RestQuery q = RestQuery::parse(req.query, skip);
    applyRange(req, q);
    SqlBuilder b(m_ctx.schema, q);
    QByteArray from;
    QByteArrayList callArgs, defs;
    // Only arguments that were given appear in the call, which leaves the others to their defaults
    // in the database.
    for (const FunctionArg &a : f.args) {
        if (!keys.contains(a.name))
            continue;
        callArgs << quoteIdent(a.name) + " := _lb_args." + quoteIdent(a.name);
        defs << quoteIdent(a.name) + ' ' + a.type.toUtf8();
    }
    // All arguments travel as one JSON parameter, unpacked into a one-row record of the declared
    // types. Quoting aside, f with an integer a becomes f(a := _lb_args.a) FROM
    // json_to_record($1::json) AS _lb_args(a integer).
    if (!defs.isEmpty())
        from = " FROM json_to_record(" + b.param(QByteArray::fromStdString(args.dump()))
            + "::json) AS _lb_args(" + defs.join(", ") + ")";
    const QByteArray call = "public." + quoteIdent(f.name) + '(' + callArgs.join(", ") + ')';
    // GET and HEAD run read-only, so a function that writes fails there with the 405 of statusFor.
    // A POST may write and is therefore never repeated by run.
    const bool readOnly = isGet;

    if (f.returnsVoid) {
        run(req, caller, readOnly, "SELECT " + call + "::text" + from, b.params);
        return HttpReply::empty(204);
    }
    // A single plain value is sent bare, not in an array. to_json quotes text and yields SQL NULL
    // for NULL, which is then spelled out as null.
    if (!f.returnsComposite && !f.returnsSet) {
        PgResult r = run(req, caller, readOnly, "SELECT to_json(" + call + ")::text" + from, b.params);
        HttpReply reply = HttpReply::json(200, r.isNull(0, 0) ? QByteArray("null") : r.value(0, 0));
        if (req.method == "HEAD")
            reply.body.clear();
        return reply;
    }
    const Prefer prefer = parsePrefer(req);
    const bool counted = !prefer.count.isEmpty() && f.returnsComposite;
    QByteArray sql;
    // LATERAL lets the call read the columns of _lb_args next to it in the FROM clause. Without
    // arguments the call stands there alone.
    const QByteArray source = (from.isEmpty() ? QByteArray(" FROM ") : from + ", LATERAL ") + call + " AS t0";
    if (!f.returnsComposite) {
        // Each row is the value itself, so a set of texts becomes a flat array such as ["a","b"].
        sql = "SELECT coalesce(json_agg(_lb_v), '[]')::text, count(*) FROM (SELECT t0 AS _lb_v" + source
            + ") _lb_s";
    } else {
        // Rows of a table type are treated like that table, so select, filters and order work on
        // the function's result as they do in read.
        const QByteArray list = b.selectList(f.returnTable, q.select, "t0", QString());
        const QByteArray where = b.where(f.returnTable, q.select, "t0", QString());
        sql = "WITH _lb_src AS (SELECT " + list + source + " WHERE " + where
            + b.orderBy(f.returnTable, "t0", QString())
            + b.limitOffset(QString(), f.returnsSet ? m_ctx.maxRows : -1)
            + ") SELECT coalesce(json_agg(_lb_src), '[]')::text, count(*)";
        // The total calls the function a second time within the same statement, without order or
        // page.
        if (counted)
            sql += ", (SELECT count(*)" + source + " WHERE "
                + b.where(f.returnTable, q.select, "t0", QString()) + ")";
        sql += " FROM _lb_src";
    }
    PgResult r = run(req, caller, readOnly, sql, b.params);
    // A function declared to return one row answers the bare object, or null when the filters
    // removed that row.
    if (!f.returnsSet) {
        const QByteArray body = r.value(0, 0);
        HttpReply reply = HttpReply::json(
            200, r.value(0, 1).toLongLong() == 1 ? body.mid(1, body.size() - 2) : QByteArray("null"));
        if (req.method == "HEAD")
            reply.body.clear();
        return reply;
    }
    return rowsReply(req, 200, r, q.levels.value(QString()).offset, counted);
}
