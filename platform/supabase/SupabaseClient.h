#pragma once

#include "supabase/BackendError.h"
#include "supabase/HttpRequest.h"
#include "supabase/rest/QueryBuilder.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QTimer;

namespace Supabase {

class AuthClient;
class AuthStorage;
class StorageClient;

struct SupabaseSettings
{
    QUrl baseUrl; // https://<ref>.supabase.co (or the local server)
    QString anonKey; // the project's public (anonymous) key
    // A request without progress for this long fails as a network error. A read (GET, HEAD)
    // waits no longer than this in all: its tries and the pauses between them, and the token
    // renewal it waits for, share the one wait, which starts again only when bytes arrive.
    int timeoutMs = 30000;
    bool autoRefreshToken = true;
};

// Opens a URL in the system browser (the OAuth sign-in). Injected, because the client
// does not link the GUI module.
using UrlOpener = std::function<bool(const QUrl &)>;

// The one gateway to the hosted backend: REST tables and functions, auth and storage,
// all over one QNetworkAccessManager, all calls asynchronous.
class SupabaseClient : public QObject
{
    Q_OBJECT
public:
    // storage: where the session and the PKCE verifier are kept (default: in memory only).
    explicit SupabaseClient(const SupabaseSettings &settings, std::shared_ptr<AuthStorage> storage = {},
        UrlOpener urlOpener = {}, QObject *parent = nullptr);
    ~SupabaseClient() override;

    const SupabaseSettings &settings() const { return m_settings; }
    QString anonKey() const { return m_settings.anonKey; }
    QUrl baseUrl() const { return m_base; }
    QUrl restUrl() const; // base + /rest/v1
    QUrl authUrl() const; // base + /auth/v1
    QUrl storageUrl() const; // base + /storage/v1
    QUrl functionsUrl() const; // base + /functions/v1
    QUrl realtimeUrl() const; // base + /realtime/v1 with ws/wss

    // "sb-" + first label of the host + "-auth-token"
    QString sessionStorageKey() const;

    QueryBuilder from(const QString &table) { return QueryBuilder(this, table); }
    QueryBuilder rpc(const QString &function, const QVariantMap &args = {})
    {
        return QueryBuilder::rpc(this, function, args);
    }

    AuthClient &auth() { return *m_auth; }
    StorageClient &storage() { return *m_storage; }
    QNetworkAccessManager *networkAccessManager() const { return m_nam; }

    // Sends as it is. GET and HEAD are tried again (up to three times in all) after a
    // network failure or a gateway outage (502, 503, 504, 520), while the read's wait
    // (timeoutMs, see SupabaseSettings) has room for another try; nothing else is repeated.
    // Throws BackendError(Network) when no answer came; any HTTP answer is returned.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // Adds apikey and the bearer: the signed-in user's access token (renewed first when
    // it is about to expire) or the anonymous key.
    QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request);

    QCoro::Task<QueryResult> executeQuery(HttpRequest request, QueryBuilder::Mode mode, bool head);

    template<typename T> static QCoro::Task<T> failed(BackendError error)
    {
        throw error;
        co_return T {};
    }

    // Whether the backend answered the last request that went out. A request that got no
    // answer at all (or only a gateway's outage answer) makes it false; from then on the
    // client asks the auth service's health address now and then, with growing pauses, and
    // the first answer of any request makes it true again.
    bool isReachable() const { return m_reachable; }

Q_SIGNALS:
    // The backend stopped answering.
    void unreachable();
    // It answers again: what failed to load meanwhile can be read again.
    void reachableAgain();
    // A table or function refused the signed-in account (403): the account may have lost its
    // rights meanwhile.
    void refused();

private:
    // send() on a wait that a caller started earlier (sendAuthorized: before the token).
    QCoro::Task<HttpResponse> sendWithin(HttpRequest request, QDeadlineTimer *quiet);
    QUrl endpoint(const char *path) const;
    void noteAnswered(bool answered);
    void scheduleProbe();
    QCoro::Task<> probe();

    SupabaseSettings m_settings;
    QUrl m_base;
    QNetworkAccessManager *m_nam;
    AuthClient *m_auth;
    std::unique_ptr<StorageClient> m_storage;
    bool m_reachable = true;
    quint64 m_answers = 0; // answers of the backend so far (any HTTP status)
    bool m_probing = false;
    int m_probeRound = 0;
    QTimer *m_probeTimer = nullptr;
};

} // namespace Supabase
