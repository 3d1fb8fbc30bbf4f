/*
 * Converts the auth server's JSON to users and sessions and back. Session::toJson writes the same
 * keys that Session::fromJson reads, so a session can be stored and restored. The user goes out as
 * the raw map kept by User::fromJson, so fields without a member of their own survive the round
 * trip.
 */
#include "AuthTypes.h"

#include "json/Json.h"

namespace Supabase {

namespace {

// Gives an empty string for a missing or null value, so callers need a single isEmpty() check for
// both cases.
QString str(const QVariantMap &m, const char *key)
{
    const QVariant v = m.value(QLatin1String(key));
    return Json::isNull(v) ? QString() : v.toString();
}

} // namespace

User User::fromJson(const QVariantMap &json)
{
    User u;
    u.id = str(json, "id");
    u.email = str(json, "email");
    u.phone = str(json, "phone");
    u.userMetadata = json.value(QStringLiteral("user_metadata")).toMap();
    u.appMetadata = json.value(QStringLiteral("app_metadata")).toMap();
    const QString created = str(json, "created_at");
    if (!created.isEmpty())
        u.createdAt = QDateTime::fromString(created, Qt::ISODateWithMs);
    u.raw = json;
    return u;
}

std::optional<Session> Session::fromJson(const QVariantMap &json, qint64 nowSecs)
{
    Session s;
    s.accessToken = str(json, "access_token");
    s.refreshToken = str(json, "refresh_token");
    if (s.accessToken.isEmpty() || s.refreshToken.isEmpty())
        return std::nullopt;
    s.tokenType = str(json, "token_type");
    if (s.tokenType.isEmpty())
        s.tokenType = QStringLiteral("bearer");
    s.expiresIn = json.value(QStringLiteral("expires_in")).toLongLong();
    const QVariant at = json.value(QStringLiteral("expires_at"));
    // An expires_at in the JSON wins, so restoring a stored session does not extend its life.
    // Without one, expires_in counts from nowSecs: 1000 plus 3600 gives 4600.
    s.expiresAt = Json::isNull(at) ? nowSecs + s.expiresIn : at.toLongLong();
    s.user = User::fromJson(json.value(QStringLiteral("user")).toMap());
    return s;
}

QVariantMap Session::toJson() const
{
    return {
        { QStringLiteral("access_token"), accessToken },
        { QStringLiteral("refresh_token"), refreshToken },
        { QStringLiteral("token_type"), tokenType },
        { QStringLiteral("expires_in"), expiresIn },
        { QStringLiteral("expires_at"), expiresAt },
        { QStringLiteral("user"), user.raw },
    };
}

QString authEventName(AuthEvent event)
{
    switch (event) {
    case AuthEvent::InitialSession:
        return QStringLiteral("initialSession");
    case AuthEvent::SignedIn:
        return QStringLiteral("signedIn");
    case AuthEvent::SignedOut:
        return QStringLiteral("signedOut");
    case AuthEvent::TokenRefreshed:
        return QStringLiteral("tokenRefreshed");
    case AuthEvent::UserUpdated:
        return QStringLiteral("userUpdated");
    case AuthEvent::PasswordRecovery:
        return QStringLiteral("passwordRecovery");
    }
    return {};
}

} // namespace Supabase
