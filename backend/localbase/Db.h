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

    // Error fields (empty when ok). An error the client library made itself (the server
    // gone, the connection broken) has no SQLSTATE of the server's: it reads as 08006 with a
    // plain message, since the library's own text describes its internals, not the request.
    QByteArray sqlState() const;
    QByteArray message() const;
    QByteArray detail() const;
    QByteArray hint() const;
    // The connection to the database failed under this statement (08xxx, or the server
    // ending the session: 57P01-57P03).
    bool connectionLost() const;
    // The client library's own text of such an error, for the server's log only.
    QByteArray libraryMessage() const;
    // No connection could be had to run the statement on (it never left).
    bool unreachable() const { return !m_res && !m_refused; }

    // A statement refused before it was sent, with the SQLSTATE and message the server
    // would have given.
    static PgResult refused(const QByteArray &state, const QByteArray &message);

private:
    struct Refusal
    {
        QByteArray state, message;
    };
    std::shared_ptr<pg_result> m_res;
    std::shared_ptr<const Refusal> m_refused;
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
    // A usable connection before a statement runs: one found broken (its server process
    // ended: killed, crashed, terminated, the cluster restarted) is replaced, waiting a
    // little while the cluster recovers. Inside a transaction block a broken connection is
    // not replaced: the block's work is gone with it and its later statements, its COMMIT
    // included, must fail rather than run anew on a fresh session.
    bool ensureOpen();

    PgResult exec(const QByteArray &sql);
    // Null entries of params become SQL NULL. Parameters are sent as text; the server
    // infers their types from the statement. Text ends at a NUL on its way to the server, so
    // a parameter holding one is refused here (22021, as the server refuses a NUL in text):
    // the statement never compares or stores less than its caller checked.
    PgResult exec(const QByteArray &sql, const QList<QByteArray> &params);

    // Sends every statement in one round trip (libpq pipeline mode). Statements outside an
    // explicit transaction block run in one implicit transaction that commits at the end,
    // or rolls back as a whole when one fails. One result per statement; statements after
    // a failing one come back not ok. A parameter holding a NUL refuses the whole batch, as
    // exec() refuses it, before anything is sent.
    QList<PgResult> pipeline(const QList<QPair<QByteArray, QList<QByteArray>>> &statements);

    // The connection is inside a transaction block (or one that failed).
    bool inTransaction() const;

private:
    friend class PgTransaction;

    QByteArray preparedName(const QByteArray &sql, bool *isNew);
    // Something arrived on the connection while it was idle: the server only says goodbye
    // that way (its termination notice before it closes the socket).
    bool spokeWhileIdle() const;
    bool reconnect();

    pg_conn *m_conn = nullptr;
    bool m_inBlock = false; // a PgTransaction's block is open on this connection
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
