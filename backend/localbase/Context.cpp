/*
 * Prepares the signing secret and the two API keys, then works out from a request who is calling
 * and in which role. loadOrCreateKeys must run before the request checks, which compare against
 * the keys and verify tokens with the secret it fills in. apiKeyValid accepts just the two keys
 * themselves, while resolveCaller accepts whatever token the secret verifies and turns its claims
 * into a Caller.
 */
#include "Context.h"

#include "Jwt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

qint64 Context::now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The generator fills whole 32-bit words, so bytes is to be a multiple of 4. For example, 48 bytes
// are 12 words and come out as 64 base64url characters.
QByteArray randomToken(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(
        reinterpret_cast<quint32 *>(b.data()), reinterpret_cast<quint32 *>(b.data()) + bytes / 4);
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray uuid()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

static bool writePrivate(const QString &path, const QByteArray &data)
{
    // Data goes to a temporary file that replaces the old one on commit, so a failed write leaves
    // the previous file whole. Permissions are narrowed before the data is written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(data);
    return f.commit();
}

bool Context::loadOrCreateKeys(QString *error)
{
    const QString secretPath = dataDir + QStringLiteral("/jwt_secret");
    QFile sf(secretPath);
    if (sf.open(QIODevice::ReadOnly))
        secret = sf.readAll().trimmed();
    // A missing file leaves the secret empty, so it takes the same path as one that is too short.
    if (secret.size() < 32) {
        secret = randomToken(48);
        if (!writePrivate(secretPath, secret + '\n')) {
            *error = QStringLiteral("cannot write %1").arg(secretPath);
            return false;
        }
    }
    // Keys are derived from the secret; an existing keys.json signed with it is kept.
    const QString keysPath = dataDir + QStringLiteral("/keys.json");
    QFile kf(keysPath);
    if (kf.open(QIODevice::ReadOnly)) {
        // With exceptions off, malformed JSON gives a value that is not an object, and new keys
        // are then made.
        const auto j = nlohmann::json::parse(kf.readAll().toStdString(), nullptr, false);
        if (j.is_object() && j.value("anon_key", std::string()).size()
            && j.value("service_key", std::string()).size()) {
            const QByteArray a = QByteArray::fromStdString(j["anon_key"].get<std::string>());
            const QByteArray s = QByteArray::fromStdString(j["service_key"].get<std::string>());
            // Both keys must verify with the current secret, so a secret replaced above also
            // retires the old pair. They are taken together or not at all, which lets the test of
            // anonKey below stand for both.
            if (Jwt::verify(a, secret, now()).status == Jwt::Status::Ok
                && Jwt::verify(s, secret, now()).status == Jwt::Status::Ok) {
                anonKey = a;
                serviceKey = s;
            }
        }
    }
    if (anonKey.isEmpty()) {
        const qint64 iat = now();
        // Ten years of 365 days, that is 315360000 seconds after iat.
        const qint64 exp = iat + 10LL * 365 * 24 * 3600;
        anonKey = Jwt::sign({ { "iss", "supabase" }, { "ref", "localbase" }, { "role", "anon" },
                                { "iat", iat }, { "exp", exp } },
            secret);
        serviceKey = Jwt::sign({ { "iss", "supabase" }, { "ref", "localbase" }, { "role", "service_role" },
                                   { "iat", iat }, { "exp", exp } },
            secret);
    }
    nlohmann::json keys
        = { { "anon_key", anonKey.toStdString() }, { "service_key", serviceKey.toStdString() } };
    if (!writePrivate(keysPath, QByteArray::fromStdString(keys.dump(2)) + '\n')) {
        *error = QStringLiteral("cannot write %1").arg(keysPath);
        return false;
    }
    return true;
}

static QByteArray apiKeyOf(const HttpRequest &req)
{
    QByteArray key = req.header("apikey");
    if (key.isEmpty())
        key = req.queryValue(QStringLiteral("apikey")).toUtf8();
    return key;
}

bool Context::apiKeyValid(const HttpRequest &req, TokenProblem *problem) const
{
    const QByteArray key = apiKeyOf(req);
    // Rejecting an empty key first also means it can never match keys that are not loaded yet.
    if (key.isEmpty()) {
        problem->missing = true;
        problem->message = QStringLiteral("No API key found in request");
        return false;
    }
    if (key != anonKey && key != serviceKey) {
        problem->message = QStringLiteral("Invalid API key");
        return false;
    }
    return true;
}

// The role comes from the bearer token when there is one, so the service key in apikey does not
// count beside an anon bearer. A token that fails to verify simply gives false.
bool Context::isServiceCaller(const HttpRequest &req) const
{
    Caller c;
    TokenProblem p;
    return resolveCaller(req, &c, &p) && c.role == "service_role";
}

bool Context::resolveCaller(const HttpRequest &req, Caller *caller, TokenProblem *problem) const
{
    QByteArray token;
    const QByteArray auth = req.header("authorization");
    // The scheme matches in any case and takes 7 characters with its space: "Bearer abc" gives
    // "abc". Another scheme leaves the token empty, and the apikey is used instead.
    if (auth.size() > 7 && auth.left(7).toLower() == "bearer ")
        token = auth.mid(7).trimmed();
    if (token.isEmpty())
        token = apiKeyOf(req);
    if (token.isEmpty()) {
        problem->missing = true;
        problem->message = QStringLiteral("This endpoint requires a valid Bearer token");
        return false;
    }
    // A bearer token that fails here ends the check, with no second try using the apikey. The
    // caller is left untouched.
    const Jwt::Verified v = Jwt::verify(token, secret, now());
    if (v.status != Jwt::Status::Ok) {
        problem->expired = v.status == Jwt::Status::Expired;
        problem->message = v.error;
        return false;
    }
    caller->claims = v.claims;
    caller->token = token;
    caller->userToken = token != anonKey && token != serviceKey;
    // A missing role, or one that is not a string, counts as anon. It is written back into the
    // claims so that they agree with caller->role.
    std::string role = "anon";
    if (v.claims.contains("role") && v.claims["role"].is_string())
        role = v.claims["role"].get<std::string>();
    caller->role = QByteArray::fromStdString(role);
    caller->claims["role"] = role;
    return true;
}

bool Context::reloadSchema()
{
    QString err;
    if (!schema.load(admin, &err)) {
        qWarning("localbase: schema cache reload failed: %s", qPrintable(err));
        return false;
    }
    return true;
}
