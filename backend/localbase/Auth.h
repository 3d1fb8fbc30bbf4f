// /auth/v1: accounts in auth.users with bcrypt passwords (pgcrypto), sessions with rotating
// refresh tokens, PKCE, e-mail links written to the outbox, and a local development
// "google" provider page that signs in a configured test identity.
#pragma once

#include "Context.h"
#include "Http.h"
#include "SignInGuard.h"

#include <QHash>

class Auth
{
public:
    explicit Auth(Context &ctx) : m_ctx(ctx), m_signIns(ctx.auth) { }
    HttpReply handle(const HttpRequest &req, const QString &sub);

private:
    struct OAuthStart
    {
        QString redirectTo;
        QString challenge;
        QString method;
        qint64 created = 0;
    };

    HttpReply signup(const HttpRequest &req);
    HttpReply token(const HttpRequest &req);
    HttpReply authorize(const HttpRequest &req);
    HttpReply providerPage(const HttpRequest &req);
    HttpReply callback(const HttpRequest &req);
    HttpReply recover(const HttpRequest &req);
    HttpReply resend(const HttpRequest &req);
    HttpReply verifyLink(const HttpRequest &req);
    HttpReply verifyOtp(const HttpRequest &req);
    HttpReply user(const HttpRequest &req);
    HttpReply logout(const HttpRequest &req);

    // The signed-in user from the bearer token, or an error reply.
    bool bearerUser(const HttpRequest &req, nlohmann::json *claims, HttpReply *error);
    nlohmann::json userJson(const QByteArray &id);
    // False (and logged) when the hosted auth service could not read the user's rows.
    bool readableUser(const QByteArray &id);
    nlohmann::json createSession(const QByteArray &userId, const char *method);
    nlohmann::json sessionJson(
        const QByteArray &userId, const QByteArray &sessionId, const QByteArray &refresh, const char *method);
    QByteArray createFlowState(const QByteArray &userId, const QString &challenge, const QString &method,
        const char *provider, const char *authMethod);
    // Writes the mail to the outbox; `note` is a line of text the mail carries besides its link.
    void sendMail(const QString &to, const QString &type, const QString &subject, const QString &link,
        const QByteArray &token, const QString &note = QString());
    // The redirect as sent when it goes back to this program (loopback http(s), the app's
    // scheme), to this server or to an allowed URL; the site URL otherwise.
    QString safeRedirect(const QString &redirect) const;
    QString redirectOf(const HttpRequest &req) const;
    // A sign-in up again for an address not confirmed yet (see signup()).
    HttpReply signupAgain(const HttpRequest &req, const QByteArray &id, const QString &email,
        const QString &password, const nlohmann::json &data, const QString &redirect);
    // The answer to a sign-up that made no account: a new user's shape with a new id.
    nlohmann::json newUserAnswer(const QString &email, const nlohmann::json &data);

    Context &m_ctx;
    QHash<QString, OAuthStart> m_oauth;
    SignInGuard m_signIns;
    int m_mailCounter = 0;
};
