/*
 * Signs users in and out against the auth service, holds the one current session and renews its
 * tokens. Each way in (password, sign-up, link code, link tokens) ends in adoptSession, which sets
 * m_session, saves it and emits the event; dropSession is the way out. Requests are shaped by
 * authRequest and sent by perform. The coroutines share members across their waits, so
 * m_sessionGen marks that the session was replaced and m_refreshing lets one renewal run at a
 * time. A link's code can be exchanged only after newChallenge has stored a verifier.
 */
#include "AuthClient.h"

#include "json/Json.h"
#include "supabase/Log.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthStorage.h"
#include "supabase/auth/Pkce.h"
#include "system/Clock.h"

#include <QCoro/QCoroSignal>
#include <QNetworkReply>

#include <algorithm>

namespace Supabase {

namespace {

constexpr auto kRecoveryMark = "PASSWORD_RECOVERY";
// How long a sign-out waits for the server to confirm it (the session is dropped before).
constexpr int kSignOutWaitMs = 3000;

BackendError sessionMissing()
{
    return BackendError(
        BackendError::Kind::Request, 0, QStringLiteral("session_missing"), QStringLiteral("Not signed in"));
}

// Thrown by a coroutine that resumes to find its client destroyed: it must leave without touching
// a member.
BackendError cancelled()
{
    return BackendError::network(QNetworkReply::OperationCanceledError, {});
}

// Form-style parameters of a query or fragment ('+' is a space).
QHash<QString, QString> formParams(QString text)
{
    QHash<QString, QString> out;
    const auto pairs = text.split(u'&', Qt::SkipEmptyParts);
    for (QString pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // '+' becomes a space before percent-decoding, so an encoded plus survives: "a%2Bb+c"
        // gives "a+b c". The other order would lose it.
        key.replace(u'+', u' ');
        value.replace(u'+', u' ');
        out.insert(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

// Collects a link's parameters from the fragment and the query; the query wins where a key is in
// both. Both are read fully encoded, so an escaped '&' inside a value is not taken for a
// separator.
QHash<QString, QString> linkParams(QUrl link)
{
    QHash<QString, QString> params = formParams(link.fragment(QUrl::FullyEncoded));
    const auto query = formParams(link.query(QUrl::FullyEncoded));
    for (auto it = query.begin(); it != query.end(); ++it)
        params.insert(it.key(), it.value());
    return params;
}

QString scopeName(SignOutScope scope)
{
    switch (scope) {
    case SignOutScope::Global:
        return QStringLiteral("global");
    case SignOutScope::Others:
        return QStringLiteral("others");
    case SignOutScope::Local:
        break;
    }
    return QStringLiteral("local");
}

} // namespace

AuthClient::AuthClient(SupabaseClient *client, std::shared_ptr<AuthStorage> storage, UrlOpener urlOpener)
    : QObject(client), m_client(client), m_storage(std::move(storage)), m_urlOpener(std::move(urlOpener))
{
    m_ticker.setInterval(30 * 1000);
    connect(&m_ticker, &QTimer::timeout, this, &AuthClient::onTick);
}

AuthClient::~AuthClient() = default;

QString AuthClient::storageKey() const
{
    return m_client->sessionStorageKey();
}

QString AuthClient::verifierKey() const
{
    return storageKey() + QStringLiteral("-code-verifier");
}

qint64 AuthClient::nowSecs() const
{
    return Clock::now().toSecsSinceEpoch();
}

std::optional<User> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

void AuthClient::emitEvent(AuthEvent event)
{
    m_lastEvent = event;
    ++m_eventSeq;
    qCInfo(lcSupabase) << "auth:" << authEventName(event);
    Q_EMIT authStateChanged(event, m_session);
}

// Connects the listener and, when an event has already happened, replays the last one to it from
// the event loop, so the caller has the connection back before the listener runs. The session is
// captured now, together with its event.
QMetaObject::Connection AuthClient::onAuthStateChange(QObject *context, Listener listener)
{
    auto conn = connect(this, &AuthClient::authStateChanged, context,
        [listener](AuthEvent event, const std::optional<Session> &session) { listener(event, session); });
    if (m_lastEvent) {
        QPointer<AuthClient> self(this);
        const quint64 seq = m_eventSeq;
        QMetaObject::invokeMethod(
            context,
            [self, seq, listener, event = *m_lastEvent, session = m_session] {
                // A newer event has reached the listener through the connection already; replaying
                // the older one after it would leave the listener with stale state.
                if (self && self->m_eventSeq == seq)
                    listener(event, session);
            },
            Qt::QueuedConnection);
    }
    return conn;
}

HttpRequest AuthClient::authRequest(const QByteArray &method, const QString &path,
    const QList<QPair<QString, QString>> &query, const std::optional<QVariantMap> &body,
    const QString &bearer) const
{
    HttpRequest r;
    r.method = method;
    r.url = Url::build(m_client->authUrl(), path.toUtf8(), query);
    const QByteArray key = m_client->anonKey().toUtf8();
    r.setHeader("apikey", key);
    r.setHeader("Authorization", "Bearer " + (bearer.isEmpty() ? key : bearer.toUtf8()));
    r.setHeader("Content-Type", "application/json;charset=UTF-8");
    r.setHeader("X-Supabase-Api-Version", "2024-01-01");
    if (body) {
        r.hasBody = true;
        r.body = Json::serialize(*body);
    }
    return r;
}

// Sends and sorts the outcome: no answer throws from send, a status of 400 or above becomes an
// error made from the body and the error-code header, a blank body becomes a null value, and the
// rest is parsed. send repeats only GET and HEAD, so a POST that spends a refresh token or a code
// goes out once.
QCoro::Task<QVariant> AuthClient::perform(HttpRequest request)
{
    const HttpResponse response = co_await m_client->send(std::move(request));
    if (response.status >= 400)
        throw BackendError::fromAuth(response.status, response.body, response.header("x-sb-error-code"));
    if (isBlank(response.body))
        co_return Json::nullValue();
    try {
        co_return Json::parse(response.body);
    } catch (const Json::ParseError &) {
        throw BackendError::decode(
            response.status, QStringLiteral("The sign-in server's answer could not be read"));
    }
}

QCoro::Task<> AuthClient::saveSession()
{
    if (!m_session)
        co_return;
    const QString key = storageKey();
    const QString value = QString::fromUtf8(Json::serialize(m_session->toJson()));
    co_await m_storage->write(key, value);
}

// Makes a token answer the current session. An answer that holds no session throws before anything
// changes, so the previous session stays.
QCoro::Task<Session> AuthClient::adoptSession(QVariant json, AuthEvent event)
{
    QPointer<AuthClient> self(this);
    const auto session = Session::fromJson(json.toMap(), nowSecs());
    if (!session)
        throw BackendError::decode(200, QStringLiteral("The sign-in server sent no session"));
    m_session = session;
    // A renewal continues the same sign-in and keeps the generation. Any other adoption raises it,
    // which makes a renewal still in flight discard its answer.
    if (event != AuthEvent::TokenRefreshed)
        ++m_sessionGen;
    co_await saveSession();
    if (!self)
        throw cancelled();
    emitEvent(event);
    if (m_client->settings().autoRefreshToken && !m_ticker.isActive())
        m_ticker.start();
    // Returns the session adopted here, since m_session may have been replaced or reset during the
    // write or by a listener.
    co_return Session(*session);
}

QCoro::Task<> AuthClient::dropSession()
{
    QPointer<AuthClient> self(this);
    // The generation and the session change before the first wait, so code that runs while storage
    // is being cleared already finds nobody signed in.
    ++m_sessionGen;
    m_session.reset();
    const QString sessionKey = storageKey();
    const QString codeKey = verifierKey();
    co_await m_storage->remove(sessionKey);
    if (!self)
        co_return;
    co_await m_storage->remove(codeKey);
    if (!self)
        co_return;
    emitEvent(AuthEvent::SignedOut);
}

// Loads the saved session and announces the result, signed in or not, as InitialSession. An entry
// that is not JSON or makes no session is removed, so the next start does not meet it again.
QCoro::Task<> AuthClient::initialize()
{
    QPointer<AuthClient> self(this);
    const QString key = storageKey();
    const std::optional<QString> stored = co_await m_storage->read(key);
    if (!self)
        co_return;
    bool unreadable = false;
    if (stored && !stored->isEmpty()) {
        try {
            m_session = Session::fromJson(Json::parse(stored->toUtf8()).toMap(), nowSecs());
            unreadable = !m_session;
        } catch (const Json::ParseError &) {
            unreadable = true;
        }
    }
    if (unreadable) {
        qCWarning(lcSupabase) << "auth: the saved session could not be read and was removed";
        co_await m_storage->remove(key);
        if (!self)
            co_return;
    }
    emitEvent(AuthEvent::InitialSession);
    if (m_client->settings().autoRefreshToken)
        m_ticker.start();
    // Renewal follows the event and runs in the background, so a slow or absent server does not
    // hold up the start. Listeners may therefore be handed an access token that has already run
    // out.
    if (m_session && m_session->expiresWithin(kRefreshMarginSecs, nowSecs()))
        backgroundRefresh();
}

void AuthClient::onTick()
{
    if (m_session && !m_refreshing && m_session->expiresWithin(kRefreshMarginSecs, nowSecs()))
        backgroundRefresh();
}

// The callers here drop the returned task; QCoro starts it at once and it runs on without an
// owner. A failure is caught here because nobody else would see it, and the next tick tries again
// while the session is still near its expiry.
QCoro::Task<> AuthClient::backgroundRefresh()
{
    try {
        co_await refreshSession();
    } catch (const BackendError &e) {
        qCInfo(lcSupabase) << "auth: session renewal failed:" << e.message();
    }
}

// Exchanges the refresh token for a new session, with one request shared by the callers that ask
// meanwhile. Those wait for refreshFinished and then take the outcome from m_refreshError and
// m_session.
QCoro::Task<Session> AuthClient::refreshSession()
{
    QPointer<AuthClient> self(this);
    if (m_refreshing) {
        co_await qCoro(this, &AuthClient::refreshFinished);
        if (!self)
            throw cancelled();
        if (m_refreshError)
            throw *m_refreshError;
        if (!m_session)
            throw sessionMissing();
        co_return Session(*m_session);
    }
    if (!m_session)
        throw sessionMissing();

    // Nothing waits between the test of this flag and this line, so two callers cannot both start
    // a renewal and spend the same refresh token.
    m_refreshing = true;
    m_refreshError.reset();
    const quint64 generation = m_sessionGen;
    std::optional<BackendError> error;
    QVariant json;
    try {
        const HttpRequest request1 = [&] {
            return authRequest("POST", QStringLiteral("/token"),
                { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") } },
                QVariantMap { { QStringLiteral("refresh_token"), m_session->refreshToken } }, {});
        }();
        json = co_await perform(request1);
    } catch (const BackendError &e) {
        error = e;
    }
    if (!self)
        throw cancelled();

    // The generation was read before the request. If it was 4 then and a sign-in has made it 5,
    // the tokens in this answer must not replace the newer ones.
    if (generation != m_sessionGen) {
        // Signed out or in again meanwhile: this answer belongs to a session that is gone.
        if (!m_session)
            error = sessionMissing();
    } else if (!error) {
        try {
            co_await adoptSession(json, AuthEvent::TokenRefreshed);
        } catch (const BackendError &e) {
            error = e;
        }
        if (!self)
            throw cancelled();
    } else if (error->kind() == BackendError::Kind::Http && error->status() >= 400 && error->status() < 500
        && error->status() != 408 && error->status() != 429) {
        // The refresh token was refused (used, revoked, unknown): the session is over. A
        // rate limit or an outage keeps it for the next try.
        qCWarning(lcSupabase) << "auth: session renewal refused (" << error->code() << "), signing out";
        // A 400, for example, ends up here; 408, 429, 5xx and a missing answer leave the session
        // in place and only reach the callers as the error.
        co_await dropSession();
        if (!self)
            throw cancelled();
    }
    // The outcome is stored and the flag cleared before the signal, because the callers waiting on
    // it read m_refreshError as they resume and may then start a renewal of their own.
    m_refreshError = error;
    m_refreshing = false;
    Q_EMIT refreshFinished();
    if (error)
        throw *error;
    if (!m_session)
        throw sessionMissing();
    co_return Session(*m_session);
}

// Gives the bearer for the next request. A failed renewal is not passed on: the caller gets the
// renewed token, the old one or the public key. Code that needs a signed-in user must look at
// m_session again afterwards, as fetchUser and updateUser do.
QCoro::Task<QString> AuthClient::accessToken()
{
    if (m_session && m_session->expiresWithin(kRefreshMarginSecs, nowSecs())) {
        try {
            const Session s = co_await refreshSession();
            co_return s.accessToken;
        } catch (const BackendError &) {
            // A renewal that could not reach the server keeps the old token; a refused one
            // has signed out, and the anonymous key goes instead.
        }
    }
    co_return m_session ? m_session->accessToken : m_client->anonKey();
}

QCoro::Task<Session> AuthClient::signInWithPassword(QString email, QString password)
{
    const HttpRequest request2 = [&] {
        return authRequest("POST", QStringLiteral("/token"),
            { { QStringLiteral("grant_type"), QStringLiteral("password") } },
            QVariantMap { { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
                { QStringLiteral("gotrue_meta_security"), QVariantMap() } },
            {});
    }();
    // A refused password throws here, before adoptSession, so a session that was already present
    // stays as it was.
    const QVariant json = co_await perform(request2);
    co_return co_await adoptSession(json, AuthEvent::SignedIn);
}

// Creates a verifier, stores it and returns it with its challenge. Callers send only the
// challenge, and the verifier must be in storage by then, as the exchange reads it from there.
// There is one key for it, so a newer flow overwrites the verifier of an older one.
QCoro::Task<std::pair<QString, QString>> AuthClient::newChallenge(bool recovery)
{
    const QString verifier = Pkce::generateVerifier();
    const QString key = verifierKey();
    const QString value = recovery ? QString(verifier + u'/' + QLatin1String(kRecoveryMark)) : verifier;
    co_await m_storage->write(key, value);
    co_return std::pair<QString, QString>(verifier, Pkce::challenge(verifier));
}

QCoro::Task<AuthResponse> AuthClient::signUp(
    QString email, QString password, QVariantMap data, QString redirectTo)
{
    const auto challenge = co_await newChallenge(false);
    QList<QPair<QString, QString>> query;
    if (!redirectTo.isEmpty())
        query.append(qMakePair(QStringLiteral("redirect_to"), redirectTo));
    const HttpRequest request3 = [&] {
        return authRequest("POST", QStringLiteral("/signup"), query,
            QVariantMap { { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
                { QStringLiteral("data"), data }, { QStringLiteral("gotrue_meta_security"), QVariantMap() },
                { QStringLiteral("code_challenge"), challenge.second },
                { QStringLiteral("code_challenge_method"), QStringLiteral("s256") } },
            {});
    }();
    const QVariant json = co_await perform(request3);
    const QVariantMap map = json.toMap();
    AuthResponse response;
    // A server that signs the new account in at once sends tokens, and they are adopted. Otherwise
    // just the user comes back, under "user" or as the whole body, and no session is set. A user
    // whose id is null is left out of the response.
    if (map.contains(QStringLiteral("access_token"))) {
        response.session = co_await adoptSession(json, AuthEvent::SignedIn);
        response.user = response.session->user;
    } else {
        const QVariantMap user
            = map.contains(QStringLiteral("user")) ? map.value(QStringLiteral("user")).toMap() : map;
        if (!Json::isNull(user.value(QStringLiteral("id"))))
            response.user = User::fromJson(user);
    }
    co_return response;
}

QCoro::Task<> AuthClient::resend(ResendType type, QString email, QString redirectTo)
{
    QList<QPair<QString, QString>> query;
    if (!redirectTo.isEmpty())
        query.append(qMakePair(QStringLiteral("redirect_to"), redirectTo));
    const HttpRequest request4 = [&] {
        return authRequest("POST", QStringLiteral("/resend"), query,
            QVariantMap {
                { QStringLiteral("type"),
                    type == ResendType::Signup ? QStringLiteral("signup") : QStringLiteral("email_change") },
                { QStringLiteral("email"), email },
                { QStringLiteral("gotrue_meta_security"), QVariantMap() } },
            {});
    }();
    co_await perform(request4);
}

QCoro::Task<> AuthClient::resetPasswordForEmail(QString email, QString redirectTo)
{
    // The mark stored with this verifier makes the later exchange emit PasswordRecovery instead of
    // SignedIn.
    const auto challenge = co_await newChallenge(true);
    QList<QPair<QString, QString>> query;
    if (!redirectTo.isEmpty())
        query.append(qMakePair(QStringLiteral("redirect_to"), redirectTo));
    const HttpRequest request5 = [&] {
        return authRequest("POST", QStringLiteral("/recover"), query,
            QVariantMap { { QStringLiteral("email"), email },
                { QStringLiteral("code_challenge"), challenge.second },
                { QStringLiteral("code_challenge_method"), QStringLiteral("s256") },
                { QStringLiteral("gotrue_meta_security"), QVariantMap() } },
            {});
    }();
    co_await perform(request5);
}

// Ends once the browser has been asked to open; no session comes of it yet. The flow goes on when
// the link that comes back is given to sessionFromUrl, which finds the code and exchanges it.
QCoro::Task<QUrl> AuthClient::signInWithOAuth(
    QString provider, QString redirectTo, QString scopes, QList<QPair<QString, QString>> extra)
{
    const auto challenge = co_await newChallenge(false);
    QList<QPair<QString, QString>> query;
    query.append(qMakePair(QStringLiteral("provider"), provider));
    if (!redirectTo.isEmpty())
        query.append(qMakePair(QStringLiteral("redirect_to"), redirectTo));
    if (!scopes.isEmpty())
        query.append(qMakePair(QStringLiteral("scopes"), scopes));
    query.append(qMakePair(QStringLiteral("code_challenge"), challenge.second));
    query.append(qMakePair(QStringLiteral("code_challenge_method"), QStringLiteral("s256")));
    query.append(extra);
    const QUrl url = Url::build(m_client->authUrl(), "/authorize", query);
    qCInfo(lcSupabase) << "auth: opening the browser for" << provider << "sign-in at"
                       << url.scheme() + QStringLiteral("://") + url.host();
    if (!m_urlOpener || !m_urlOpener(url))
        throw BackendError::request(QStringLiteral("Could not open the web browser for signing in"));
    co_return url;
}

QCoro::Task<Session> AuthClient::exchangeCodeForSession(QString authCode)
{
    QPointer<AuthClient> self(this);
    const QString key = verifierKey();
    const std::optional<QString> stored = co_await m_storage->read(key);
    if (!self)
        throw cancelled();
    if (!stored || stored->isEmpty())
        throw BackendError(BackendError::Kind::Request, 0, QStringLiteral("pkce_verifier_missing"),
            QStringLiteral("This sign-in link was not started from this computer"));
    QString verifier = *stored;
    bool recovery = false;
    // PKCE verifiers contain no slash, so the first one separates the mark:
    // "abc/PASSWORD_RECOVERY" gives the verifier "abc" and recovery true, while plain "abc" leaves
    // recovery false.
    const qsizetype slash = verifier.indexOf(u'/');
    if (slash >= 0) {
        recovery = verifier.mid(slash + 1) == QLatin1String(kRecoveryMark);
        verifier.truncate(slash);
    }
    std::optional<BackendError> error;
    QVariant json;
    try {
        const HttpRequest request6 = [&] {
            return authRequest("POST", QStringLiteral("/token"),
                { { QStringLiteral("grant_type"), QStringLiteral("pkce") } },
                QVariantMap { { QStringLiteral("auth_code"), authCode },
                    { QStringLiteral("code_verifier"), verifier } },
                {});
        }();
        json = co_await perform(request6);
    } catch (const BackendError &e) {
        error = e;
    }
    if (!self)
        throw cancelled();
    // The verifier is removed whether or not the exchange worked, so it serves one attempt:
    // opening the same link again ends in pkce_verifier_missing. The error is held back until this
    // step is done.
    co_await m_storage->remove(key);
    if (error)
        throw *error;
    if (!self)
        throw cancelled();
    const AuthEvent event = recovery ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn;
    co_return co_await adoptSession(json, event);
}

// Looks only for the presence of a key, so a link with an empty "code=" passes here and is still
// turned down by sessionFromUrl.
bool AuthClient::isAuthCallback(QUrl link)
{
    const auto params = linkParams(link);
    return params.contains(QStringLiteral("code")) || params.contains(QStringLiteral("access_token"))
        || params.contains(QStringLiteral("error")) || params.contains(QStringLiteral("error_description"));
}

// Turns a callback link into a session. Errors are looked at first, then a code, then tokens
// carried in the link itself; a link with none of them throws.
QCoro::Task<Session> AuthClient::sessionFromUrl(QUrl link)
{
    const auto params = linkParams(link);
    const QString error = params.value(QStringLiteral("error"));
    const QString description = params.value(QStringLiteral("error_description"));
    if (!error.isEmpty() || !description.isEmpty()) {
        // With error=access_denied and error_code=otp_expired the result is status 403 and code
        // otp_expired; without error_code it is 400 and access_denied.
        const QString code = params.value(QStringLiteral("error_code"), error);
        throw BackendError(BackendError::Kind::Http,
            params.value(QStringLiteral("error_code")).isEmpty() ? 400 : 403, code,
            description.isEmpty() ? error : description);
    }
    const QString code = params.value(QStringLiteral("code"));
    if (!code.isEmpty())
        co_return co_await exchangeCodeForSession(code);

    const QString accessToken = params.value(QStringLiteral("access_token"));
    if (accessToken.isEmpty())
        throw BackendError::request(QStringLiteral("The link carries no sign-in"));
    QVariantMap json = [&] {
        return QVariantMap { { QStringLiteral("access_token"), accessToken },
            { QStringLiteral("refresh_token"), params.value(QStringLiteral("refresh_token")) },
            { QStringLiteral("token_type"), params.value(QStringLiteral("token_type")) },
            { QStringLiteral("expires_in"), params.value(QStringLiteral("expires_in")).toLongLong() } };
    }();
    if (params.contains(QStringLiteral("expires_at")))
        json.insert(QStringLiteral("expires_at"), params.value(QStringLiteral("expires_at")).toLongLong());
    const HttpRequest request7
        = [&] { return authRequest("GET", QStringLiteral("/user"), {}, std::nullopt, accessToken); }();
    // The link's tokens come without the user, so the server is asked for it with the link's own
    // token. A token it refuses throws here, before the current session is touched.
    const QVariant user = co_await perform(request7);
    json.insert(QStringLiteral("user"), user);
    const bool recovery = params.value(QStringLiteral("type")) == QLatin1String("recovery");
    const AuthEvent event = recovery ? AuthEvent::PasswordRecovery : AuthEvent::SignedIn;
    co_return co_await adoptSession(json, event);
}

QCoro::Task<User> AuthClient::fetchUser()
{
    if (!m_session)
        throw sessionMissing();
    const QString token = co_await accessToken();
    if (!m_session)
        throw sessionMissing();
    const HttpRequest request8
        = [&] { return authRequest("GET", QStringLiteral("/user"), {}, std::nullopt, token); }();
    const QVariant json = co_await perform(request8);
    const User user = User::fromJson(json.toMap());
    // Another account may have signed in while the request was out; its session must not receive
    // this user.
    if (m_session && m_session->user.id == user.id) {
        m_session->user = user;
        co_await saveSession();
    }
    co_return user;
}

QCoro::Task<User> AuthClient::updateUser(QVariantMap attributes)
{
    QPointer<AuthClient> self(this);
    if (!m_session)
        throw sessionMissing();
    const QString token = co_await accessToken();
    if (!self)
        throw cancelled();
    if (!m_session)
        throw sessionMissing();
    const HttpRequest request9
        = [&] { return authRequest("PUT", QStringLiteral("/user"), {}, attributes, token); }();
    const QVariant json = co_await perform(request9);
    if (!self)
        throw cancelled();
    const User user = User::fromJson(json.toMap());
    if (m_session && m_session->user.id == user.id) {
        m_session->user = user;
        co_await saveSession();
        if (!self)
            throw cancelled();
    }
    emitEvent(AuthEvent::UserUpdated);
    co_return user;
}

QCoro::Task<User> AuthClient::changePassword(QString newPassword)
{
    return updateUser({ { QStringLiteral("password"), newPassword } });
}

// Ends the local session first and tells the server afterwards. With no session to begin with,
// storage is still cleared and SignedOut emitted, but no request goes out. The wait for the server
// is the smaller of 3000 ms and the client's limit: a limit of 30000 gives 3000, one of 1000 gives
// 1000. It is kept at 1 or more because 0 would mean the client's own limit.
QCoro::Task<> AuthClient::signOut(SignOutScope scope)
{
    QPointer<AuthClient> self(this);
    // dropSession clears m_session, and the request below still needs the old access token as its
    // bearer.
    const std::optional<Session> old = m_session;
    co_await dropSession();
    if (!self || !old)
        co_return;
    try {
        HttpRequest request10 = [&] {
            return authRequest("POST", QStringLiteral("/logout"),
                { { QStringLiteral("scope"), scopeName(scope) } }, std::nullopt, old->accessToken);
        }();
        // The session is gone here already; the server is only told, and a server that does
        // not answer does not keep the user waiting for long.
        request10.timeoutMs = std::min(kSignOutWaitMs, std::max(1, m_client->settings().timeoutMs));
        co_await perform(request10);
    } catch (const BackendError &e) {
        qCInfo(lcSupabase) << "auth: the server did not confirm the sign-out (local session dropped):"
                           << e.message();
    }
}

} // namespace Supabase
