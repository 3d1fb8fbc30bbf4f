/*
 * Runs SQL over one libpq connection held in m_conn, which is null while closed. A successful
 * open() has to come first, since queries without a connection return an empty result. Values
 * travel as bound parameters through exec(), or are quoted by literal() and identifier() into text
 * for execScript().
 */
#include "PgConnection.h"

#include <vector>

namespace localbase::realtime {

bool PgConnection::open(const QByteArray &conninfo, QString *error)
{
    close();
    m_conn = PQconnectdb(conninfo.constData());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (error)
            *error = lastError();
        // Only after lastError(), because the message belongs to the connection that PQfinish
        // frees.
        close();
        return false;
    }
    return true;
}

void PgConnection::close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

QString PgConnection::lastError() const
{
    return m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()
                  : QStringLiteral("no database connection");
}

PgResult PgConnection::exec(const char *sql, const QList<QByteArray> &params)
{
    if (!m_conn)
        return {};
    std::vector<const char *> values;
    values.reserve(size_t(params.size()));
    // The pointers borrow from params, which outlives the call. A null array becomes SQL NULL, an
    // empty one stays an empty string.
    for (const QByteArray &p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    return PgResult(
        PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

PgResult PgConnection::execScript(const QByteArray &sql)
{
    if (!m_conn || !PQsendQuery(m_conn, sql.constData()))
        return {};
    PgResult last;
    bool failed = false;
    // Reads until PQgetResult returns null, as libpq accepts no new command before that. Returns
    // the last statement's result, or the first error.
    while (PGresult *r = PQgetResult(m_conn)) {
        const auto st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
            failed = true;
        if (failed && last && PQresultStatus(last.get()) != PGRES_TUPLES_OK
            && PQresultStatus(last.get()) != PGRES_COMMAND_OK) {
            PQclear(r); // keep the first error
            continue;
        }
        last.reset(r);
    }
    return last;
}

QByteArray PgConnection::literal(const QByteArray &value) const
{
    // The quotes are included: O'Brien becomes 'O''Brien'. The copy must be freed with PQfreemem.
    char *s = PQescapeLiteral(m_conn, value.constData(), size_t(value.size()));
    if (!s)
        return QByteArrayLiteral("NULL");
    QByteArray out(s);
    PQfreemem(s);
    return out;
}

QByteArray PgConnection::identifier(const QByteArray &value) const
{
    char *s = PQescapeIdentifier(m_conn, value.constData(), size_t(value.size()));
    if (!s)
        return QByteArrayLiteral("\"\"");
    QByteArray out(s);
    PQfreemem(s);
    return out;
}

} // namespace localbase::realtime
