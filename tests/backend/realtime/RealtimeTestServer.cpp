/*
 * Brings up a throwaway PostgreSQL cluster with initdb and pg_ctl, loads a small schema into it
 * and runs a RealtimeService against it, fed by a WebSocket server on a loopback port. start() has
 * to succeed before a client can connect, because the connection handler hands each socket to the
 * service that start() creates. Tokens are signed and verified with one key held here, so what
 * sign() produces is what the verifyJwt callback accepts. The SQL helpers open a separate libpq
 * connection for each call and block until the database has answered.
 */
#include "RealtimeTestServer.h"

#include "json/Json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QWebSocket>

#include <libpq-fe.h>
#include <unistd.h>

namespace {

// Shared by sign() and the verifyJwt callback; with two different keys, tokens made here would be
// refused.
const QByteArray kSecret = "realtime-test-secret-of-sufficient-length";
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// JWT segments use the URL-safe alphabet without padding. verifyJwt compares signatures as text,
// so both sides have to be encoded in this one way.
QByteArray b64(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// auth.gym() turns a missing or empty claims setting into NULL, so the policy on items then
// matches no row. items keeps the default replica identity while open_notes has FULL, which gives
// the tests both kinds of old row. anon has no grant on items, and unpublished stays out of the
// publication.
const char *kSchema = R"sql(
CREATE ROLE anon NOLOGIN NOINHERIT;
CREATE ROLE authenticated NOLOGIN NOINHERIT;
CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
CREATE ROLE authenticator LOGIN NOINHERIT;
GRANT anon, authenticated, service_role TO authenticator;
GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;
CREATE SCHEMA auth;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role;
CREATE FUNCTION auth.gym() RETURNS text LANGUAGE sql STABLE AS
  $$ SELECT nullif(current_setting('request.jwt.claims', true), '')::json ->> 'gym' $$;
GRANT EXECUTE ON FUNCTION auth.gym() TO anon, authenticated, service_role;
CREATE PUBLICATION supabase_realtime;

-- Keyed by gym and id: ids repeat across gyms.
CREATE TABLE items (
  "gymId" text NOT NULL,
  id bigint NOT NULL,
  name text,
  price numeric,
  note text,
  PRIMARY KEY ("gymId", id));
ALTER TABLE items ENABLE ROW LEVEL SECURITY;
CREATE POLICY items_own_gym ON items FOR ALL TO authenticated
  USING ("gymId" = auth.gym()) WITH CHECK ("gymId" = auth.gym());
GRANT SELECT, INSERT, UPDATE, DELETE ON items TO authenticated, service_role;

CREATE TABLE open_notes (id bigint PRIMARY KEY, body text);
ALTER TABLE open_notes REPLICA IDENTITY FULL;
GRANT SELECT ON open_notes TO anon, authenticated, service_role;

CREATE TABLE unpublished (id bigint PRIMARY KEY);
GRANT SELECT ON unpublished TO anon, authenticated, service_role;

ALTER PUBLICATION supabase_realtime ADD TABLE items, open_notes;
)sql";

} // namespace

RealtimeTestServer::RealtimeTestServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/karvello-rt-XXXXXX")),
      m_ws(QStringLiteral("realtime-test"), QWebSocketServer::NonSecureMode)
{
    // initdb and the postgres server refuse to run as root, so runPg() switches to the postgres
    // user when this is set.
    m_asRoot = geteuid() == 0;
    connect(&m_ws, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several pending sockets, so the queue is drained. m_service
        // exists by then because start() listens only after the service has started.
        while (QWebSocket *s = m_ws.nextPendingConnection()) {
            // A QPointer turns null when its socket is deleted, which lets dropConnections() skip
            // sockets that are gone.
            m_sockets << s;
            m_service->addConnection(s);
        }
    });
}

// Shuts down from the outside in: no new sockets, then the service, then the database it is
// connected to. The temporary folder goes last, when m_dir is destroyed after this body.
RealtimeTestServer::~RealtimeTestServer()
{
    m_ws.close();
    m_service.reset();
    if (m_started) {
        QString out;
        // An immediate stop skips the shutdown checkpoint, as the data is thrown away. Waiting
        // with -w keeps the folder from being deleted under a running server.
        runPg(QStringLiteral("pg_ctl"), { "-D", m_dir.path() + "/pg", "-m", "immediate", "-w", "stop" }, &out,
            30000);
    }
}

// Puts the tool's combined stdout and stderr in *output on success and on failure alike, so output
// must not be null. A timeout, a crash, a nonzero exit code and a program that cannot be started
// all give false.
bool RealtimeTestServer::runPg(
    const QString &program, const QStringList &args, QString *output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The -- ends runuser's own options, so that an argument such as -D reaches the tool.
    if (m_asRoot)
        p.start(QStringLiteral("runuser"), QStringList { "-u", "postgres", "--", kBin + program } + args);
    else
        p.start(kBin + program, args);
    const bool ok
        = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Each step needs the one before it: folder, cluster, schema, service, listening socket. After a
// failure, whatever already runs is left for the destructor to stop. *error must be empty on
// entry, because the schema step reads it to learn whether sql() failed.
bool RealtimeTestServer::start(QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // QTemporaryDir makes the folder for its owner alone, here root. The postgres user has to own
    // it, since initdb writes the cluster there and the server puts its Unix socket there.
    if (m_asRoot) {
        QProcess::execute(QStringLiteral("chown"), { "postgres:postgres", m_dir.path() });
        QFile::setPermissions(m_dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
    }
    QString out;
    const QString pg = m_dir.path() + QStringLiteral("/pg");
    // With trust authentication, the user name in a connection string is enough to connect as
    // postgres or as authenticator.
    if (!runPg(QStringLiteral("initdb"),
            { "-D", pg, "-U", "postgres", "--auth=trust", "-E", "UTF8", "--no-sync" }, &out, 120000)) {
        *error = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // pg_ctl's postmaster keeps our output handles open unless it writes to a file.
    if (!runPg(QStringLiteral("pg_ctl"),
            { "-D", pg, "-w", "-t", "60", "-l", pg + "/server.log", "-o",
                QStringLiteral("-k %1 -c listen_addresses= -c fsync=off").arg(m_dir.path()), "start" },
            &out, 90000)) {
        *error = QStringLiteral("postgres did not start: ") + out;
        return false;
    }
    // From here on the destructor has a server to stop, even when a later step fails.
    m_started = true;
    // A script that returns no rows gives a null value too, so the error text decides.
    if (sql(kSchema, error).isNull() && !error->isEmpty())
        return false;
    localbase::realtime::RealtimeHost host;
    host.conninfo = conninfo();
    // authenticator inherits nothing, so it can read the tables only after SET ROLE to one of the
    // API roles, unlike the superuser in conninfo, who bypasses row-level security.
    host.checkConninfo = "host=" + m_dir.path().toUtf8() + " user=authenticator dbname=postgres";
    // Checks form and signature only. The exp and role claims are handed on unexamined, so a
    // correctly signed token with a past exp still comes back valid.
    host.verifyJwt = [](const QString &token) {
        localbase::realtime::RealtimeHost::JwtCheck check;
        // split() keeps empty parts: a token that ends in a dot still has three and is turned away
        // by the signature comparison.
        const QList<QByteArray> parts = token.toUtf8().split('.');
        if (parts.size() != 3) {
            check.error = QStringLiteral("The token provided is not a valid JWT");
            return check;
        }
        // The MAC is taken over the encoded text as received and the header is never decoded, so
        // an alg of none changes nothing.
        const QByteArray mac = b64(
            QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], kSecret, QCryptographicHash::Sha256));
        if (mac != parts[2]) {
            check.error = QStringLiteral("The token provided is not a valid JWT");
            return check;
        }
        check.valid = true;
        check.claims = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
        return check;
    };
    host.apiKeyClaims = [verify = host.verifyJwt](const QString &key) -> std::optional<QByteArray> {
        const auto check = verify(key);
        if (!check.valid)
            return std::nullopt;
        return check.claims;
    };
    localbase::realtime::RealtimeService::Options options;
    options.idleTimeoutMs = 3000; // tests of silent sockets wait this long
    options.tickMs = 200;
    m_service = std::make_unique<localbase::realtime::RealtimeService>(host, options);
    if (!m_service->start(error))
        return false;
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    if (!m_ws.listen(QHostAddress::LocalHost, 0)) {
        *error = m_ws.errorString();
        return false;
    }
    return true;
}

// A host that starts with a slash makes libpq use the Unix socket in that folder. The server is
// started with an empty listen_addresses, so there is no TCP port to reach it by.
QByteArray RealtimeTestServer::conninfo() const
{
    return "host=" + m_dir.path().toUtf8() + " user=postgres dbname=postgres";
}

QUrl RealtimeTestServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_ws.serverPort()));
}

// The signature covers both encoded segments and the dot between them, as verifyJwt recomputes it.
// The claims are not checked, so a test can sign an unusual role or a past exp.
QString RealtimeTestServer::sign(const QByteArray &claimsJson)
{
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})") + '.' + b64(claimsJson);
    return QString::fromLatin1(
        head + '.' + b64(QMessageAuthenticationCode::hash(head, kSecret, QCryptographicHash::Sha256)));
}

QString RealtimeTestServer::anonKey() const
{
    return sign(R"({"role":"anon","iss":"test"})");
}

QString RealtimeTestServer::serviceKey() const
{
    return sign(R"({"role":"service_role","iss":"test"})");
}

// expiresInSecs may be negative: -5 gives a correctly signed token that ran out five seconds ago.
// Two gyms can share a sub, as it varies in its last digit only; the policy on items goes by the
// gym claim.
QString RealtimeTestServer::userToken(const QString &gym, qint64 expiresInSecs) const
{
    const QVariantMap claims { { "role", "authenticated" },
        { "sub", QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(qHash(gym) % 10) },
        { "gym", gym }, { "exp", qint64(QDateTime::currentSecsSinceEpoch() + expiresInSecs) } };
    return sign(Json::serialize(claims));
}

// Returns the first column of the first row of the last result that has rows. *error is written
// only on a failure and never cleared, so a caller that tests it must pass in an empty string.
QByteArray RealtimeTestServer::sql(const QByteArray &statement, QString *error) const
{
    PGconn *c = PQconnectdb(conninfo().constData());
    QByteArray value;
    if (PQstatus(c) == CONNECTION_OK) {
        // Statements sent together run as one transaction unless the text has its own BEGIN and
        // COMMIT.
        PQsendQuery(c, statement.constData());
        while (PGresult *r = PQgetResult(c)) {
            const auto st = PQresultStatus(r);
            if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
                if (error)
                    *error = QString::fromUtf8(PQresultErrorMessage(r));
            } else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0) {
                value = QByteArray(PQgetvalue(r, 0, 0));
            }
            PQclear(r);
        }
    } else if (error) {
        *error = QString::fromUtf8(PQerrorMessage(c));
    }
    PQfinish(c);
    return value;
}

// The query becomes a subselect, so it must be a single SELECT without a trailing semicolon.
QVariantList RealtimeTestServer::rows(const QByteArray &query) const
{
    const QByteArray json = sql("SELECT coalesce(json_agg(t), '[]') FROM (" + query + ") t");
    return json.isEmpty() ? QVariantList() : Json::parseArray(json);
}

// SET LOCAL and the claims setting last until COMMIT, so the query has to share their transaction.
// set_config returns a row as well, but sql() keeps the later value, which is the JSON.
QVariantList RealtimeTestServer::rowsAsUser(const QString &gym, const QByteArray &query) const
{
    const QByteArray claims = Json::serialize(QVariantMap { { "role", "authenticated" }, { "gym", gym } });
    QByteArray quoted = claims;
    // Doubling the quotes keeps a gym name that contains an apostrophe inside the SQL literal.
    quoted.replace('\'', "''");
    const QByteArray json
        = sql("BEGIN; SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', '" + quoted
            + "', true); SELECT coalesce(json_agg(t), '[]') FROM (" + query + ") t; COMMIT;");
    return json.isEmpty() ? QVariantList() : Json::parseArray(json);
}

// abort() drops the connection at once, without the WebSocket closing handshake and without
// sending what is still buffered.
void RealtimeTestServer::dropConnections()
{
    for (const auto &s : std::as_const(m_sockets)) {
        if (s)
            s->abort();
    }
}
