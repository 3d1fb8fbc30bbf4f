// A thin libpq wrapper: one connection, statements with bound text parameters, results.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

struct pg_conn;
struct pg_result;

class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *r);

    bool ok() const; // command or tuples ok
    int rows() const;
    int columns() const;
    QByteArray value(int row, int col) const;
    bool isNull(int row, int col) const;
    QByteArray cmdTuples() const; // rows affected by INSERT/UPDATE/DELETE

    // Error fields (empty when ok)
    QByteArray sqlState() const;
    QByteArray message() const;
    QByteArray detail() const;
    QByteArray hint() const;

private:
    std::shared_ptr<pg_result> m_res;
};

class PgConn
{
public:
    PgConn() = default;
    ~PgConn();
    PgConn(const PgConn &) = delete;
    PgConn &operator=(const PgConn &) = delete;

    // options: server settings for the session, as in libpq's "options" ("-c name=value").
    bool open(const QString &socketDir, const QString &user, QString *error, const QByteArray &options = {});
    void close();
    bool isOpen() const;
    // The server process serving this connection (0 when closed).
    int backendPid() const;
    // Reconnects when the connection broke (server restarted, backend killed).
    bool ensureOpen();

    PgResult exec(const QByteArray &sql);
    // Null entries of params become SQL NULL. Parameters are sent as text; the server
    // infers their types from the statement.
    PgResult exec(const QByteArray &sql, const QList<QByteArray> &params);

    // Sends every statement in one round trip (libpq pipeline mode). Statements outside an
    // explicit transaction block run in one implicit transaction that commits at the end,
    // or rolls back as a whole when one fails. One result per statement; statements after
    // a failing one come back not ok.
    QList<PgResult> pipeline(const QList<QPair<QByteArray, QList<QByteArray>>> &statements);

    // The connection is inside a transaction block (or one that failed).
    bool inTransaction() const;

private:
    QByteArray preparedName(const QByteArray &sql, bool *isNew);

    pg_conn *m_conn = nullptr;
    QString m_socketDir, m_user;
    QByteArray m_options;
    // pipeline statements are prepared once per connection and reused by their text
    QHash<QByteArray, QByteArray> m_prepared;
};

// BEGIN on construction, ROLLBACK on destruction unless commit() succeeded.
class PgTransaction
{
public:
    PgTransaction(PgConn &conn, bool readOnly);
    ~PgTransaction();
    bool begun() const { return m_begun; }
    PgResult commit();

private:
    PgConn &m_conn;
    bool m_begun = false;
    bool m_done = false;
};

// "name" with embedded quotes doubled: the only way identifiers enter SQL.
QByteArray quoteIdent(const QString &name);
