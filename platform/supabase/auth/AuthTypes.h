#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace Supabase {

struct User
{
    QString id;
    QString email;
    QString phone;
    QVariantMap userMetadata;
    QVariantMap appMetadata;
    QDateTime createdAt;
    QVariantMap raw; // the whole user object as the server sent it

    static User fromJson(const QVariantMap &json);
};

struct Session
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // seconds since 1970 (UTC)
    User user;

    // nowSecs fills expires_at when the server sent only expires_in. Empty when the JSON
    // holds no access and refresh token.
    static std::optional<Session> fromJson(const QVariantMap &json, qint64 nowSecs);
    QVariantMap toJson() const;
    bool expiresWithin(qint64 seconds, qint64 nowSecs) const { return expiresAt - nowSecs <= seconds; }
};

enum class AuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };

// "initialSession", "signedIn", "signedOut", "tokenRefreshed", "userUpdated", "passwordRecovery"
QString authEventName(AuthEvent event);

struct AuthResponse
{
    std::optional<Session> session; // absent when the account waits for its confirmation mail
    std::optional<User> user;
};

} // namespace Supabase

Q_DECLARE_METATYPE(Supabase::AuthEvent)
