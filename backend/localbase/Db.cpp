/*
 * Runs SQL over one libpq connection and wraps each outcome in a PgResult that can be copied
 * freely. Both exec forms and pipeline first go through ensureOpen, which replaces a broken
 * connection unless a PgTransaction has marked its block as open. The names of prepared statements
 * belong to one server session, so they are forgotten whenever the connection closes. Failures are
 * reported through the same accessors whether the server, the client library or this code's own
 * parameter check produced them.
 */
#include "Db.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <libpq-fe.h>
#include <poll.h>
#include <vector>

// Takes ownership of r: copies share it, and PQclear runs when the last one goes.
PgResult::PgResult(pg_result *r) : m_res(r, PQclear)
{ }

PgResult PgResult::refused(const QByteArray &state, const QByteArray &message)
{
    // m_res stays null, so the result is not ok and has no rows, yet unreachable() is false
    // because m_refused is set.
    PgResult r;
    r.m_refused = std::make_shared<const Refusal>(Refusal { state, message });
    return r;
}

bool PgResult::ok() const
{
    if (!m_res)
        return false;
    const auto st = PQresultStatus(m_res.get());
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

int PgResult::rows() const
{
    return m_res ? PQntuples(m_res.get()) : 0;
}
int PgResult::columns() const
{
    return m_res ? PQnfields(m_res.get()) : 0;
}

QByteArray PgResult::value(int row, int col) const
{
    // SQL NULL gives a null array and empty text an empty one that is not null. Callers that must
    // tell them apart use isNull.
    if (!m_res || PQgetisnull(m_res.get(), row, col))
        return {};
    return QByteArray(PQgetvalue(m_res.get(), row, col), PQgetlength(m_res.get(), row, col));
}

bool PgResult::isNull(int row, int col) const
{
    return !m_res || PQgetisnull(m_res.get(), row, col);
}

QByteArray PgResult::cmdTuples() const
{
    return m_res ? QByteArray(PQcmdTuples(m_res.get())) : QByteArray();
}

static QByteArray field(pg_result *r, int code)
{
    // Refused and unsent results have no pg_result, and detail() and hint() rely on this check for
    // them.
    if (!r)
        return {};
    const char *v = PQresultErrorField(r, code);
    return v ? QByteArray(v) : QByteArray();
}

namespace {
// An error result the server sent carries its SQLSTATE; one the client library made up (the
// connection broke while sending or reading) carries none.
bool madeByLibrary(pg_result *r)
{
    return !r || field(r, PG_DIAG_SQLSTATE).isEmpty();
}

// A statement of a batch that was not run because an earlier one failed.
bool skippedInBatch(pg_result *r)
{
    return r && PQresultStatus(r) == PGRES_PIPELINE_ABORTED;
}
} // namespace

QByteArray PgResult::sqlState() const
{
    if (m_refused)
        return m_refused->state;
    if (ok())
        return field(m_res.get(), PG_DIAG_SQLSTATE);
    // A skipped statement carries no SQLSTATE either, so this test must come before madeByLibrary.
    // Otherwise it would read as 08006 and connectionLost() would blame the connection.
    if (skippedInBatch(m_res.get()))
        return "25P02";
    return madeByLibrary(m_res.get()) ? QByteArray("08006") : field(m_res.get(), PG_DIAG_SQLSTATE);
}
QByteArray PgResult::message() const
{
    if (m_refused)
        return m_refused->message;
    if (ok())
        return {};
    if (skippedInBatch(m_res.get()))
        return "not run: an earlier statement of its batch failed";
    if (madeByLibrary(m_res.get()))
        return "no connection to the database";
    return field(m_res.get(), PG_DIAG_MESSAGE_PRIMARY);
}
bool PgResult::connectionLost() const
{
    if (ok())
        return false;
    // Works on the reported state, so a statement that never left (08006) counts as lost, while a
    // refused one (22021) does not.
    const QByteArray state = sqlState();
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}
QByteArray PgResult::libraryMessage() const
{
    if (m_refused)
        return m_refused->message;
    if (!m_res)
        return "no connection";
    return QByteArray(PQresultErrorMessage(m_res.get())).trimmed();
}
QByteArray PgResult::detail() const
{
    return field(m_res.get(), PG_DIAG_MESSAGE_DETAIL);
}
QByteArray PgResult::hint() const
{
    return field(m_res.get(), PG_DIAG_MESSAGE_HINT);
}

PgConn::~PgConn()
{
    close();
}

bool PgConn::open(const QString &socketDir, const QString &user, QString *error, const QByteArray &options)
{
    close();
    // Kept even when the attempt fails, since reconnect() tries again with them. close() leaves
    // them alone, so reconnect() can pass the members themselves as arguments.
    m_socketDir = socketDir;
    m_user = user;
    m_options = options;
    // These copies keep the bytes alive while vals points into them.
    const QByteArray host = socketDir.toUtf8();
    const QByteArray u = user.toUtf8();
    const char *keys[]
        = { "host", "user", "dbname", "application_name", "client_encoding", "options", nullptr };
    const char *vals[]
        = { host.constData(), u.constData(), "postgres", "localbase", "UTF8", options.constData(), nullptr };
    m_conn = PQconnectdbParams(keys, vals, 0);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection object, so it is copied before close() frees it. A
        // failed connection must be freed too.
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        close();
        return false;
    }
    return true;
}

void PgConn::close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
    // m_inBlock is not reset here: a block whose connection broke must go on failing until its
    // PgTransaction ends.
    m_prepared.clear();
}

// Looks up the name under which this session knows sql, or registers a new one. The name is
// recorded before the server has accepted it, so pipeline() sends the prepare when isNew is set
// and removes the entry if that fails.
QByteArray PgConn::preparedName(const QByteArray &sql, bool *isNew)
{
    auto it = m_prepared.constFind(sql);
    if (it != m_prepared.constEnd()) {
        *isNew = false;
        return *it;
    }
    if (m_prepared.size() >= 2000) {
        // many distinct statements: start over rather than grow without bound
        PQclear(PQexec(m_conn, "DEALLOCATE ALL"));
        m_prepared.clear();
    }
    *isNew = true;
    const QByteArray name
        = "lb" + QByteArray::number(m_prepared.size() + 1) + '_' + QByteArray::number(qHash(sql), 16);
    m_prepared.insert(sql, name);
    return name;
}

bool PgConn::isOpen() const
{
    // PQstatus gives the state libpq last noticed, without asking the server. ensureOpen()
    // therefore also looks for input on the idle socket.
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

int PgConn::backendPid() const
{
    return isOpen() ? PQbackendPID(m_conn) : 0;
}

bool PgConn::spokeWhileIdle() const
{
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    // A zero timeout makes this a glance that never waits. A hangup or socket error also gives a
    // nonzero result.
    pollfd p { PQsocket(m_conn), POLLIN, 0 };
    return ::poll(&p, 1, 0) != 0;
}

bool PgConn::ensureOpen()
{
    if (isOpen() && !spokeWhileIdle())
        return true;
    // Tested before close(), so a broken block keeps its dead connection and each later statement
    // fails.
    if (m_inBlock)
        return false;
    close();
    if (m_socketDir.isEmpty())
        return false;
    return reconnect();
}

bool PgConn::reconnect()
{
    // A server process that died takes the whole cluster through crash recovery, during
    // which connections are refused for a moment: wait for it rather than fail every request
    // of that moment, but not for ever.
    constexpr int kRecoveryWaitMs = 5000;
    QElapsedTimer waited;
    waited.start();
    QString error;
    // The first try is immediate, then the pauses run 20, 40, 80, 160 and 250 ms, staying at 250.
    // A pause that would pass the limit is not started, and just the last error is logged.
    for (int pause = 20;; pause = qMin(pause * 2, 250)) {
        if (open(m_socketDir, m_user, &error, m_options))
            return true;
        if (waited.elapsed() + pause > kRecoveryWaitMs) {
            qWarning("localbase: no database connection as %s: %s", qPrintable(m_user), qPrintable(error));
            return false;
        }
        QThread::msleep(pause);
    }
}

PgResult PgConn::exec(const QByteArray &sql)
{
    if (!ensureOpen())
        return PgResult();
    // Without parameters the string may hold several statements, and PQexec returns the result of
    // the last one run.
    return PgResult(PQexec(m_conn, sql.constData()));
}

namespace {
bool holdsNul(const QList<QByteArray> &params)
{
    return std::any_of(params.cbegin(), params.cend(), [](const QByteArray &p) { return p.contains('\0'); });
}

PgResult nulRefused()
{
    return PgResult::refused("22021", "invalid byte sequence for encoding \"UTF8\": 0x00");
}
} // namespace

PgResult PgConn::exec(const QByteArray &sql, const QList<QByteArray> &params)
{
    // Checked before connecting, so the refusal is the same whether or not the database can be
    // reached.
    if (holdsNul(params))
        return nulRefused();
    if (!ensureOpen())
        return PgResult();
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    for (const QByteArray &p : params) {
        // A default-constructed QByteArray becomes SQL NULL, while an empty one that is not null
        // stays empty text.
        values.push_back(p.isNull() ? nullptr : p.constData());
        lengths.push_back(int(p.size()));
    }
    return PgResult(PQexecParams(
        m_conn, sql.constData(), int(params.size()), nullptr, values.data(), lengths.data(), nullptr, 0));
}

// Queues a prepare for each text new to this session and an execution for each statement, then
// reads the answers in the same order. The reading loop must match the sending loop step by step,
// or results would land on the wrong statements.
QList<PgResult> PgConn::pipeline(const QList<QPair<QByteArray, QList<QByteArray>>> &statements)
{
    QList<PgResult> out;
    if (std::any_of(
            statements.cbegin(), statements.cend(), [](const auto &s) { return holdsNul(s.second); })) {
        for (qsizetype i = 0; i < statements.size(); ++i)
            out.append(nulRefused());
        return out;
    }
    if (!ensureOpen() || PQenterPipelineMode(m_conn) != 1) {
        for (qsizetype i = 0; i < statements.size(); ++i)
            out.append(PgResult());
        return out;
    }
    bool sent = true;
    QList<bool> prepared;
    QByteArrayList names;
    for (const auto &[sql, params] : statements) {
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const QByteArray &p : params) {
            values.push_back(p.isNull() ? nullptr : p.constData());
            lengths.push_back(int(p.size()));
        }
        bool isNew = false;
        const QByteArray name = preparedName(sql, &isNew);
        names << name;
        prepared << isNew;
        if (isNew
            && PQsendPrepare(m_conn, name.constData(), sql.constData(), int(params.size()), nullptr) != 1) {
            sent = false;
            break;
        }
        if (PQsendQueryPrepared(
                m_conn, name.constData(), int(params.size()), values.data(), lengths.data(), nullptr, 0)
            != 1) {
            sent = false;
            break;
        }
    }
    // Sends what is queued and marks the end of the batch, which is also where the implicit
    // transaction ends.
    PQpipelineSync(m_conn);
    const auto next = [this]() {
        // Keeps the first result of one queued command and reads on to its closing NULL, so the
        // next call starts at the next command.
        PGresult *r = PQgetResult(m_conn);
        PgResult res(r);
        while (r && (r = PQgetResult(m_conn)) != nullptr) // the NULL that ends each statement
            PQclear(r);
        return res;
    };
    for (qsizetype i = 0; i < prepared.size() && sent; ++i) {
        // A new statement has two answers queued, the prepare and then the execution. A reused one
        // has just the execution.
        if (prepared[i]) {
            PgResult p = next();
            if (!p.ok()) {
                // not prepared after all: the statement's own error explains the failure
                m_prepared.remove(statements[i].first);
                next(); // the aborted execution
                out.append(p);
                continue;
            }
        }
        out.append(next());
    }
    // drain up to and including the sync point
    while (PGresult *r = PQgetResult(m_conn)) {
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync)
            break;
    }
    // libpq refuses to leave pipeline mode while results are still unread, hence the draining
    // above.
    PQexitPipelineMode(m_conn);
    // Keeps one result per statement after a failed send, so callers can index the list by
    // statement.
    while (out.size() < statements.size())
        out.append(PgResult());
    // a table changed under a kept statement: forget them all
    for (const PgResult &r : std::as_const(out)) {
        // 0A000 is reported when a kept plan's result columns changed, 26000 when the server does
        // not know the name. The failed statement is not rerun: its caller sees the error, and
        // later batches prepare anew.
        if (r.sqlState() == "0A000" || r.sqlState() == "26000") {
            exec("DEALLOCATE ALL");
            m_prepared.clear();
            break;
        }
    }
    return out;
}

bool PgConn::inTransaction() const
{
    if (!m_conn)
        return false;
    const auto st = PQtransactionStatus(m_conn);
    // A failed block counts as well, since it still needs a ROLLBACK. A broken connection has an
    // unknown status and does not count.
    return st == PQTRANS_INTRANS || st == PQTRANS_INERROR || st == PQTRANS_ACTIVE;
}

PgTransaction::PgTransaction(PgConn &conn, bool readOnly) : m_conn(conn)
{
    // BEGIN inside an open block only warns and joins it, so leftovers are rolled back first.
    if (m_conn.inTransaction())
        m_conn.exec("ROLLBACK");
    m_begun = m_conn.exec(readOnly ? "BEGIN READ ONLY" : "BEGIN").ok();
    // Set after BEGIN, which may therefore still replace a broken connection. From here on the
    // block's statements may not.
    m_conn.m_inBlock = m_begun;
}

PgTransaction::~PgTransaction()
{
    // Runs while m_inBlock is still set, so on a broken connection it fails instead of opening a
    // new session.
    if (m_begun && !m_done)
        m_conn.exec("ROLLBACK");
    m_conn.m_inBlock = false;
}

PgResult PgTransaction::commit()
{
    // Set even if COMMIT fails, because the rollback is then handled here and not in the
    // destructor.
    m_done = true;
    PgResult r = m_conn.exec("COMMIT");
    if (!r.ok() && m_conn.inTransaction())
        m_conn.exec("ROLLBACK");
    m_conn.m_inBlock = false;
    return r;
}

QByteArray quoteIdent(const QString &name)
{
    QByteArray n = name.toUtf8();
    // A NUL would cut the SQL text short, so it is dropped before the quotes are doubled: a"b
    // becomes "a""b".
    n.replace('\0', "");
    n.replace("\"", "\"\"");
    return '"' + n + '"';
}
