#pragma once

#include "supabase/BackendError.h"
#include "supabase/HttpRequest.h"
#include "supabase/auth/AuthTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Supabase {

class SupabaseClient;
class AuthStorage;

enum class ResendType { Signup, EmailChange };
enum class SignOutScope { Local, Global, Others };

// Sign-in, sign-up, PKCE links, token renewal and the auth-state events of one client.
//
// The session is kept in the AuthStorage under "sb-<host label>-auth-token" and the PKCE
// verifier under the same key + "-code-verifier"; both are removed at sign-out.
class AuthClient : public QObject
{
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QUrl &)>;
    using Listener = std::function<void(AuthEvent, const std::optional<Session> &)>;

    AuthClient(SupabaseClient *client, std::shared_ptr<AuthStorage> storage, UrlOpener urlOpener);
    ~AuthClient() override;

    QString storageKey() const;
    QString verifierKey() const;
    void setUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }

    // Loads a saved session (no network), announces initialSession, and starts the renewal
    // ticks; a session near its expiry is renewed in the background, not awaited here.
    QCoro::Task<> initialize();

    std::optional<Session> currentSession() const { return m_session; }
    std::optional<User> currentUser() const;

    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    QCoro::Task<AuthResponse> signUp(
        QString email, QString password, QVariantMap data = {}, QString redirectTo = {});
    QCoro::Task<> resend(ResendType type, QString email, QString redirectTo = {});
    QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo = {});

    // Starts the PKCE sign-in with a provider ("google") in the system browser; the
    // callback link is then handed to sessionFromUrl. Returns the URL that was opened.
    QCoro::Task<QUrl> signInWithOAuth(
        QString provider, QString redirectTo, QString scopes = {}, QList<QPair<QString, QString>> extra = {});
    QCoro::Task<Session> exchangeCodeForSession(QString authCode);
    // A callback link: "?code=" (PKCE) or "#access_token=..." (implicit); error parameters
    // in either part are thrown as a BackendError.
    QCoro::Task<Session> sessionFromUrl(QUrl link);
    static bool isAuthCallback(QUrl link);

    // One renewal at a time: callers arriving while one runs wait for it and share its result.
    QCoro::Task<Session> refreshSession();
    // The bearer for a request: the session's access token (renewed first when it expires
    // within the margin) or the anonymous key when nobody is signed in.
    QCoro::Task<QString> accessToken();

    QCoro::Task<User> fetchUser();
    QCoro::Task<User> updateUser(QVariantMap attributes);
    QCoro::Task<User> changePassword(QString newPassword);

    // Drops the local session at once (event signedOut), then tells the server, waiting a few
    // seconds at most for its answer; a failed server call is logged, not thrown.
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::Local);

    // Connects a listener; the latest event (if any) is handed to it first, on the next
    // turn of the event loop, unless a newer one reached it already.
    QMetaObject::Connection onAuthStateChange(QObject *context, Listener listener);
    std::optional<AuthEvent> lastEvent() const { return m_lastEvent; }

    static constexpr qint64 kRefreshMarginSecs = 90;

Q_SIGNALS:
    void authStateChanged(Supabase::AuthEvent event, const std::optional<Supabase::Session> &session);
    void refreshFinished();

private:
    HttpRequest authRequest(const QByteArray &method, const QString &path,
        const QList<QPair<QString, QString>> &query, const std::optional<QVariantMap> &body,
        const QString &bearer) const;
    QCoro::Task<QVariant> perform(HttpRequest request);
    QCoro::Task<Session> adoptSession(QVariant json, AuthEvent event);
    QCoro::Task<> saveSession();
    QCoro::Task<> dropSession();
    QCoro::Task<> backgroundRefresh();
    QCoro::Task<std::pair<QString, QString>> newChallenge(bool recovery);
    void emitEvent(AuthEvent event);
    void onTick();
    qint64 nowSecs() const;

    SupabaseClient *m_client;
    std::shared_ptr<AuthStorage> m_storage;
    UrlOpener m_urlOpener;
    std::optional<Session> m_session;
    std::optional<AuthEvent> m_lastEvent;
    quint64 m_eventSeq = 0;
    QTimer m_ticker;

    bool m_refreshing = false;
    std::optional<BackendError> m_refreshError;
    quint64 m_sessionGen = 0;
};

} // namespace Supabase
