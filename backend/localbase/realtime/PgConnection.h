#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <libpq-fe.h>
#include <memory>

namespace localbase::realtime {

// A small owner of one libpq connection and its results.
struct PgResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection() { close(); }
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool open(const QByteArray &conninfo, QString *error);
    void close();
    bool isOk() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }
    PGconn *raw() const { return m_conn; }
    QString lastError() const;

    // One statement with text parameters; nullptr-free result (check status).
    PgResult exec(const char *sql, const QList<QByteArray> &params = {});
    // Several statements in one round trip; returns the result of the last one.
    PgResult execScript(const QByteArray &sql);

    QByteArray literal(const QByteArray &value) const;
    QByteArray identifier(const QByteArray &value) const;

private:
    PGconn *m_conn = nullptr;
};

inline bool resultOk(const PgResult &r)
{
    if (!r)
        return false;
    const auto st = PQresultStatus(r.get());
    return st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK;
}

} // namespace localbase::realtime
