// The client's own behaviour against a scripted HTTP server: headers, retries, error
// mapping, token renewal, sign-out, events and PKCE. Protocol round trips against the
// real local server are in tst_supabase_integration.
#include "ScriptedServer.h"
#include "TestAsync.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"
#include "supabase/auth/Pkce.h"
#include "supabase/rest/PagedRead.h"
#include "system/Clock.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>
#include <QUrlQuery>

using namespace Supabase;
using TestAsync::run;

namespace {

// The expiry times in these tests count from this moment. init fixes the clock to it, so a test
// reaches an expiry by moving the clock and not by waiting.
const QDateTime kNow(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC);

// expires_in stays at 3600 even where a test passes another expiry, such as kNow + 30. The
// lifetime a test wants is set through expiresAt, in seconds since the epoch.
QByteArray sessionJson(const QString &access, const QString &refresh, qint64 expiresAt)
{
    return Json::serialize(QVariantMap {
        { "access_token", access },
        { "refresh_token", refresh },
        { "token_type", "bearer" },
        { "expires_in", 3600 },
        { "expires_at", expiresAt },
        { "user",
            QVariantMap { { "id", "u1" }, { "email", "owner@gym.in" }, { "phone", "" },
                { "created_at", "2025-01-01T10:00:00Z" },
                { "user_metadata", QVariantMap { { "role", "owner" }, { "full_name", "Asha" } } } } },
    });
}

// The delay starts at 0; a handler that wants a slow answer sets delayMs on the result.
Answer json(int status, const QByteArray &body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return Answer { status, body, headers, 0 };
}

// A client with its storage in memory and a recorder in place of the browser. The storage is
// shared, so a test can plant a saved session or look at what the client stored. The opener
// captures this, so a Fixture must stay where it was built.
struct Fixture
{
    std::shared_ptr<MemoryAuthStorage> storage = std::make_shared<MemoryAuthStorage>();
    std::unique_ptr<SupabaseClient> client;
    QList<QUrl> opened;

    explicit Fixture(const QUrl &url, int timeoutMs = 5000)
    {
        SupabaseSettings s;
        s.baseUrl = url;
        s.anonKey = QStringLiteral("anon-key-123");
        s.timeoutMs = timeoutMs;
        client = std::make_unique<SupabaseClient>(s, storage, [this](const QUrl &u) {
            // Returning true tells the client that the browser opened; one test installs an opener
            // that returns false.
            opened.append(u);
            return true;
        });
    }
    AuthClient &auth() { return client->auth(); }
};

// Takes a port that was free, then stops listening on it, so a connection is refused at once and
// does not run into a time-out.
QUrl closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace

class TestSupabaseClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Clock::setFixed(kNow); }
    // Qt Test also calls this after a failed test, so a clock that was moved forward does not
    // reach the next one.
    void cleanup() { Clock::reset(); }

    void errorShapes_data();
    void errorShapes();
    void keyAndBearerOnEveryCall();
    void onlyGetIsRetried();
    void aReadWaitsOneLimitInAll_data();
    void aReadWaitsOneLimitInAll();
    void networkFailureIsDistinguishable();
    void networkFailureSaysWhatHappened_data();
    void networkFailureSaysWhatHappened();
    void maybeSingleAndCount();
    void oneRefreshInFlight();
    void refusedRenewalSignsOut();
    void transientRenewalFailureKeepsSession_data();
    void transientRenewalFailureKeepsSession();
    void signOutDropsSessionWhenServerFails();
    void restoreNeedsNoNetwork();
    void latestEventReplayedOnce();
    void pkceOAuthAndExchange();
    void recoveryLinkAndLinkErrors();
    void logsCarryNoSecrets();
};

// status is what the HTTP response carried and expectedStatus what the error must report. They
// differ in the storage rows, where the response says 400 and the body names the real status.
void TestSupabaseClient::errorShapes_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("rest unique")
        << "rest" << 409
        << QByteArray(
               R"({"code":"23505","message":"duplicate key value violates unique constraint \"gyms_pkey\"","details":"Key exists.","hint":null})")
        << 409 << "23505"
        << R"(duplicate key value violates unique constraint "gyms_pkey")";
    // The body is not JSON, so there is no code, and the message is made from the status alone.
    // The page itself must not end up in the message.
    QTest::newRow("rest html gateway page")
        << "rest" << 502 << QByteArray("<html>bad gateway</html>") << 502 << ""
        << "The server answered with status 502";
    QTest::newRow("auth versioned")
        << "auth" << 400
        << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})") << 400
        << "invalid_credentials"
        << "Invalid login credentials";
    // Here code holds the number 422, so the textual code has to come from error_code and the
    // message from msg.
    QTest::newRow("auth legacy")
        << "auth" << 422
        << QByteArray(
               R"({"code":422,"error_code":"weak_password","msg":"Password should be at least 6 characters."})")
        << 422 << "weak_password"
        << "Password should be at least 6 characters.";
    // Neither code nor message is present; error and error_description take their places.
    QTest::newRow("auth oauth style")
        << "auth" << 400
        << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})") << 400
        << "invalid_grant"
        << "Invalid login credentials";
    // The text "404" must be read as a number and replace the 400 of the response. Where both code
    // and error are present, code is the one taken.
    QTest::newRow("storage status text")
        << "storage" << 400
        << QByteArray(
               R"({"statusCode":"404","code":"NoSuchKey","error":"not_found","message":"Object not found"})")
        << 404 << "NoSuchKey"
        << "Object not found";
    // The same with a plain number, and without a code field, so error supplies the code.
    QTest::newRow("storage status number")
        << "storage" << 400
        << QByteArray(R"({"statusCode":409,"error":"Duplicate","message":"The resource already exists"})")
        << 409 << "Duplicate"
        << "The resource already exists";
}

void TestSupabaseClient::errorShapes()
{
    QFETCH(QString, service);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const BackendError e = service == QLatin1String("rest") ? BackendError::fromRest(status, body)
        : service == QLatin1String("auth")                  ? BackendError::fromAuth(status, body)
                                                            : BackendError::fromStorage(status, body);
    QFETCH(int, expectedStatus);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QCOMPARE(e.kind(), BackendError::Kind::Http);
    QCOMPARE(e.status(), expectedStatus);
    QCOMPARE(e.code(), code);
    QCOMPARE(e.message(), message);
    // Code that only catches std::exception gets the same message, in UTF-8.
    QCOMPARE(QString::fromUtf8(e.what()), message);
    QVERIFY(!e.isNetwork());
}

// Signed out, the anonymous key goes into both headers. Signed in, apikey keeps it and only the
// bearer changes to the user's token.
void TestSupabaseClient::keyAndBearerOnEveryCall()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.path() == "/auth/v1/token")
            return json(200, sessionJson("user-token", "ref-1", kNow.toSecsSinceEpoch() + 3600));
        return json(200, "[]");
    });
    Fixture f(server.url());
    QVERIFY(run(f.client->from("members").select().execute()).ok());
    QCOMPARE(server.requests.last().headers.value("apikey"), QByteArray("anon-key-123"));
    QCOMPARE(server.requests.last().headers.value("authorization"), QByteArray("Bearer anon-key-123"));

    const auto signIn = run(f.auth().signInWithPassword("owner@gym.in", "secret-pass"));
    QVERIFY2(signIn.ok(), qPrintable(signIn.describe()));
    // This reference points into the request list and may dangle once another request is appended,
    // so it is used only before the next call.
    const Recorded &tokenCall = server.requests.last();
    QCOMPARE(tokenCall.target, QByteArray("/auth/v1/token?grant_type=password"));
    QCOMPARE(tokenCall.headers.value("x-supabase-api-version"), QByteArray("2024-01-01"));
    QCOMPARE(tokenCall.headers.value("apikey"), QByteArray("anon-key-123"));
    QCOMPARE(Json::parse(tokenCall.body).toMap().value("password").toString(), QStringLiteral("secret-pass"));
    QCOMPARE(signIn.value->user.userMetadata.value("role").toString(), QStringLiteral("owner"));
    QCOMPARE(signIn.value->user.createdAt, QDateTime(QDate(2025, 1, 1), QTime(10, 0), Qt::UTC));

    QVERIFY(run(f.client->from("members").select().execute()).ok());
    QCOMPARE(server.requests.last().headers.value("apikey"), QByteArray("anon-key-123"));
    QCOMPARE(server.requests.last().headers.value("authorization"), QByteArray("Bearer user-token"));
    // Kept under the key the settings name.
    QVERIFY(f.storage->value("sb-127-auth-token").value_or(QString()).contains(QLatin1String("user-token")));
}

void TestSupabaseClient::onlyGetIsRetried()
{
    int getCalls = 0;
    ScriptedServer server([&](const Recorded &r) {
        // The counter goes up for GET alone, since the method is tested first. Calls 1 and 2 get
        // 503 and call 3 falls through to the rows, so the client must try three times to succeed.
        if (r.method == "GET" && ++getCalls < 3)
            return json(503, R"({"message":"unavailable"})");
        if (r.method == "POST")
            return json(503, R"({"message":"unavailable"})");
        return json(200, R"([{"id":"7","total":1180.0,"paid":1180}])");
    });
    Fixture f(server.url());
    const auto read = run(f.client->from("payments").select().execute());
    QVERIFY2(read.ok(), qPrintable(read.describe()));
    QCOMPARE(getCalls, 3);
    const QVariantMap row = read.value->rows().value(0);
    // 1180.0 and 1180 are equal in value but must keep the types that their spelling in the JSON
    // gives them.
    QCOMPARE(row.value("total").typeId(), QMetaType::Double);
    QCOMPARE(row.value("paid").typeId(), QMetaType::LongLong);

    const auto write = run(f.client->from("payments").insert(QVariantMap { { "id", "8" } }).execute());
    QVERIFY(write.error);
    QCOMPARE(write.error->status(), 503);
    QVERIFY(write.error->isTransient());
    // The path counts reads and writes together: four requests less the three GETs leave one POST.
    // A write is sent once only, because a repeat could store the payment twice.
    QCOMPARE(server.count("/rest/v1/payments") - getCalls, 1);
}

void TestSupabaseClient::aReadWaitsOneLimitInAll_data()
{
    // What the stopped backend leaves unanswered (the first of them asked once only): every
    // read, the second page of a paged read, or the token renewal a read waits for.
    QTest::addColumn<QByteArrayList>("silent");
    QTest::addColumn<bool>("paged");
    QTest::addColumn<bool>("renewing");
    // Each silent list starts with the request that hangs first, which is the one counted at the
    // end.
    QTest::newRow("read") << QByteArrayList { "/rest/" } << false << false;
    // "id=gt." is found only in a request that continues after the last id of a page, so the first
    // page is answered and the second is not.
    QTest::newRow("second page") << QByteArrayList { "id=gt." } << true << false;
    // The read would hang as well as the renewal, so the time already spent on the renewal must be
    // taken off what is left for the read.
    QTest::newRow("token renewal") << QByteArrayList { "grant_type=refresh_token", "/rest/" } << false
                                   << true;
}

void TestSupabaseClient::aReadWaitsOneLimitInAll()
{
    QFETCH(QByteArrayList, silent);
    QFETCH(bool, paged);
    QFETCH(bool, renewing);
    // Passed to the client as its limit. The test accepts less than 3000 ms in all, which leaves
    // room for one full wait on a slow machine but not for two.
    constexpr int kLimit = 1500;
    ScriptedServer server([&](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=password")
            return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
        // Two rows fill a page of size 2, and the asterisk says that the total is unknown, so a
        // paged read has to ask for more.
        Answer a = json(200, R"([{"id":"1"},{"id":"2"}])", { { "Content-Range", "0-1/*" } });
        for (const QByteArray &part : silent) {
            if (r.target.contains(part))
                a.delayMs = 600000; // no answer while the test runs
        }
        return a;
    });
    Fixture f(server.url(), kLimit);
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());
    // The token ends at kNow + 3600 and the clock now stands 30 seconds before that, so the read
    // has to renew first.
    if (renewing)
        Clock::setFixed(kNow.addSecs(3600 - 30)); // inside the renewal margin

    // Measures real time, which the fixed Clock does not affect.
    QElapsedTimer waited;
    waited.start();
    std::optional<BackendError> error;
    if (paged)
        error
            = run(readAllPages(f.client.get(), f.client->from("members").select(), { "id" }, 2), 30000).error;
    else
        error = run(f.client->from("members").select().execute(), 30000).error;
    // The 30 seconds given to run lie far above the client's limit. If the client failed to stop
    // by itself, run would time out with no error set and the test would fail here.
    QVERIFY(error);
    QVERIFY(error->isNetwork());
    QCOMPARE(error->message(), QStringLiteral("The server did not answer in time"));
    // Each try had waited the whole limit on its own: three limits and the pauses between.
    QVERIFY2(waited.elapsed() < 2 * kLimit, qPrintable(QString::number(waited.elapsed())));
    // The request that used up the limit is not sent again. In the renewal row this counts the
    // renewal, not the read behind it.
    QCOMPARE(server.count(silent.first()), 1);
}

// With no HTTP response there is no status, so it is 0 and the kind tells the failure from a
// server's refusal.
void TestSupabaseClient::networkFailureIsDistinguishable()
{
    Fixture f(closedPort());
    const auto r = run(f.client->from("members").select().eq("name", "secret search").execute());
    QVERIFY(r.error);
    QCOMPARE(r.error->kind(), BackendError::Kind::Network);
    QVERIFY(r.error->isNetwork());
    QCOMPARE(r.error->status(), 0);
    QVERIFY(!r.error->message().contains(QLatin1String("127.0.0.1")));
    // The filter value is part of the URL, which error texts from the network layer may quote.
    // Neither the address nor what the user searched for may reach the message.
    QVERIFY(!r.error->message().contains(QLatin1String("secret")));
}

// outcomeUnknown is false only for the refused connection: the write never arrived and can be
// repeated. In the other two rows the server had received the request and may have carried it out.
void TestSupabaseClient::networkFailureSaysWhatHappened_data()
{
    // How the backend failed a write: nobody listening (a process that is gone), the
    // connection closed after the request came (a process killed while at work), or no
    // answer within the limit (a process that hangs).
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("outcomeUnknown");
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("refused") << "refused"
                             << "Could not connect to the server (connection refused)" << false << false;
    QTest::newRow("closed") << "closed"
                            << "The server closed the connection" << true << false;
    QTest::newRow("silent") << "silent"
                            << "The server did not answer in time" << true << true;
}

void TestSupabaseClient::networkFailureSaysWhatHappened()
{
    QFETCH(QString, backend);
    QFETCH(QString, message);
    QFETCH(bool, outcomeUnknown);
    QFETCH(bool, timedOut);
    // A server that takes the request and then closes every connection without a word, and
    // takes no new ones: as a backend whose process was killed.
    QTcpServer dying;
    QVERIFY(dying.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&dying, &QTcpServer::newConnection, &dying, [&dying] {
        while (QTcpSocket *s = dying.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &dying] {
                (void)s->readAll();
                // Closing the server stops new connections but leaves this one open, so it is
                // aborted separately. The listener goes first, so that a new attempt finds nobody.
                // deleteLater is needed because the socket is still emitting the signal.
                dying.close();
                s->abort();
                s->deleteLater();
            });
        }
    });
    // Both servers exist in every row; the URL chosen below decides which of them, if any, is
    // used.
    ScriptedServer silent([](const Recorded &) {
        Answer a = json(200, "[]");
        a.delayMs = 600000; // no answer while the test runs
        return a;
    });
    const QUrl url = backend == QLatin1String("refused") ? closedPort()
        : backend == QLatin1String("closed")
        ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(dying.serverPort()))
        : silent.url();
    Fixture f(url, 1500);
    // The client gives up after 1500 ms, long before the 20000 ms of run, so the silent row ends
    // with the client's own error.
    const auto write = run(f.client->from("payments").insert(QVariantMap { { "id", "9" } }).execute(), 20000);
    QVERIFY(write.error);
    QVERIFY(write.error->isNetwork());
    QCOMPARE(write.error->message(), message);
    QCOMPARE(write.error->outcomeUnknown(), outcomeUnknown);
    QCOMPARE(write.error->timedOut(), timedOut);
}

void TestSupabaseClient::maybeSingleAndCount()
{
    // The handler reads this variable by reference, so changing it between calls changes the next
    // answer.
    QByteArray rows = "[]";
    // The server always answers 200 with a list, so maybeSingle has to judge by the number of
    // rows: none gives no row, one gives that row, and two give an error.
    ScriptedServer server([&](const Recorded &) {
        return json(200, rows, { { "Content-Range", "0-24/57" } });
    });
    Fixture f(server.url());

    auto none = run(f.client->from("members").select().eq("id", "1").maybeSingle().execute());
    QVERIFY(none.ok());
    QVERIFY(!none.value->hasRow());
    // Without a match the data is null and not an empty list.
    QVERIFY(Json::isNull(none.value->data));

    rows = R"([{"id":"1"}])";
    auto one = run(f.client->from("members").select().eq("id", "1").maybeSingle().execute());
    QCOMPARE(one.value->row().value("id").toString(), QStringLiteral("1"));

    rows = R"([{"id":"1"},{"id":"1"}])";
    auto two = run(f.client->from("members").select().eq("id", "1").maybeSingle().execute());
    QVERIFY(two.error);
    // The response itself was 200. The client raises the status 406 and this code by itself when
    // it finds two rows.
    QCOMPARE(two.error->status(), 406);
    QCOMPARE(two.error->code(), QStringLiteral("PGRST116"));

    auto counted = run(f.client->from("members").select("id", Count::Exact).range(0, 24).execute());
    // The count is the 57 after the slash of "0-24/57", not the 25 rows of the range. The fallback
    // -1 cannot be a real count.
    QCOMPARE(counted.value->count.value_or(-1), 57);
}

void TestSupabaseClient::oneRefreshInFlight()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=password")
            return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
        if (r.target == "/auth/v1/token?grant_type=refresh_token") {
            // At the moved clock, kNow + 3540, this token still has 3660 seconds left, so the
            // calls that waited for it do not start a second renewal.
            Answer a = json(200, sessionJson("token-B", "ref-B", kNow.toSecsSinceEpoch() + 7200));
            // Holds the renewal open long enough for the other callers to join it.
            a.delayMs = 150;
            return a;
        }
        return json(200, "[]");
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());
    QList<AuthEvent> events;
    f.auth().onAuthStateChange(this, [&](AuthEvent e, const std::optional<Session> &) { events.append(e); });
    // A new listener first gets the latest event, here that of the sign-in. Letting it arrive and
    // clearing the list leaves only what the renewal brings.
    TestAsync::spin(10);
    events.clear();

    Clock::setFixed(kNow.addSecs(3600 - 60)); // inside the renewal margin
    // All three are started before any is waited for. Each finds a token 60 seconds from its end
    // and needs a new one, and they must share a single request.
    auto first = f.client->from("members").select().execute();
    auto second = f.client->from("payments").select().execute();
    auto direct = f.auth().refreshSession();
    QVERIFY(run(std::move(first)).ok());
    QVERIFY(run(std::move(second)).ok());
    const auto d = run(std::move(direct));
    QVERIFY2(d.ok(), qPrintable(d.describe()));
    QCOMPARE(d.value->accessToken, QStringLiteral("token-B"));

    QCOMPARE(server.count("grant_type=refresh_token"), 1);
    // The result is used without a check for end(), which works because the count above has shown
    // that there is one match.
    const Recorded &refresh = *std::find_if(server.requests.begin(), server.requests.end(),
        [](const Recorded &r) { return r.target.contains("refresh_token"); });
    QCOMPARE(Json::parse(refresh.body).toMap().value("refresh_token").toString(), QStringLiteral("ref-A"));
    // Both reads must have waited: one sent at once would still carry token-A.
    for (const Recorded &r : server.requests)
        if (r.path().startsWith("/rest/"))
            QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer token-B"));
    QCOMPARE(events, QList<AuthEvent> { AuthEvent::TokenRefreshed });
    QCOMPARE(f.auth().currentSession()->refreshToken, QStringLiteral("ref-B"));
}

void TestSupabaseClient::refusedRenewalSignsOut()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=password")
            return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
        // A 400 with this code says that the refresh token itself is no good, so no later attempt
        // can succeed and the session has to go.
        if (r.target.contains("refresh_token"))
            return json(400,
                R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})");
        return json(200, "[]");
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());
    // 400 seconds past the end of the token, so the access token cannot be used any longer either.
    Clock::setFixed(kNow.addSecs(4000)); // expired
    const auto r = run(f.auth().refreshSession());
    QVERIFY(r.error);
    QCOMPARE(r.error->code(), QStringLiteral("refresh_token_not_found"));
    // The session must be gone from memory and from storage. If the saved copy stayed, the next
    // start would restore a session that cannot be renewed.
    QVERIFY(!f.auth().currentSession());
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::SignedOut));
    QVERIFY(!f.storage->value(f.auth().storageKey()));
    // Later calls go out as anonymous.
    QVERIFY(run(f.client->from("members").select().execute()).ok());
    QCOMPARE(server.requests.last().headers.value("authorization"), QByteArray("Bearer anon-key-123"));
}

// Neither answer says anything about the refresh token: the server is down or wants fewer
// requests. Both must be told apart from the refusal that ends the session.
void TestSupabaseClient::transientRenewalFailureKeepsSession_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("outage") << 503 << QByteArray(R"({"message":"upstream down"})");
    QTest::newRow("rate limit")
        << 429 << QByteArray(R"({"code":"over_request_rate_limit","message":"Request rate limit reached"})");
}

void TestSupabaseClient::transientRenewalFailureKeepsSession()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    ScriptedServer server([&](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=password")
            return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
        if (r.target.contains("refresh_token"))
            return json(status, body);
        return json(200, "[]");
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());
    // 30 seconds are left, so a renewal is tried, but the old token still holds. When the renewal
    // fails the read goes out with token-A.
    Clock::setFixed(kNow.addSecs(3600 - 30));
    QVERIFY(run(f.client->from("members").select().execute()).ok());
    QCOMPARE(server.requests.last().headers.value("authorization"), QByteArray("Bearer token-A"));
    QVERIFY(f.auth().currentSession());
    // The failed attempt raises no event, so the last one is still that of the sign-in.
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::SignedIn));
}

void TestSupabaseClient::signOutDropsSessionWhenServerFails()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=password")
            return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
        return json(500, R"({"code":"unexpected_failure","message":"boom"})");
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());
    // Left over from a sign-in that was never finished; signing out must clear it along with the
    // session.
    f.storage->setValue(f.auth().verifierKey(), QStringLiteral("leftover"));
    const auto out = run(f.auth().signOut());
    // The server answers the logout with 500, yet the call succeeds: the user is signed out on
    // this device either way.
    QVERIFY2(out.ok(), qPrintable(out.describe()));
    QVERIFY(!f.auth().currentSession());
    QVERIFY(!f.storage->value(f.auth().storageKey()));
    QVERIFY(!f.storage->value(f.auth().verifierKey()));
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::SignedOut));
    const Recorded &logout = server.requests.last();
    QCOMPARE(logout.target, QByteArray("/auth/v1/logout?scope=local"));
    // The logout request needs the user's token, so the token has to be taken before the session
    // is dropped.
    QCOMPARE(logout.headers.value("authorization"), QByteArray("Bearer token-A"));

    // Offline: no server at all.
    Fixture offline(closedPort());
    // The session is planted in storage and loaded by initialize, since nobody can sign in without
    // a server.
    offline.storage->setValue(offline.auth().storageKey(),
        QString::fromUtf8(sessionJson("t", "r", kNow.toSecsSinceEpoch() + 3600)));
    QVERIFY(run(offline.auth().initialize()).ok());
    QVERIFY(offline.auth().currentSession());
    QVERIFY(run(offline.auth().signOut()).ok());
    QVERIFY(!offline.auth().currentSession());
    QVERIFY(!offline.storage->value(offline.auth().storageKey()));
}

void TestSupabaseClient::restoreNeedsNoNetwork()
{
    // A valid saved session: restored with no server running.
    Fixture f(closedPort());
    f.storage->setValue(f.auth().storageKey(),
        QString::fromUtf8(sessionJson("saved", "ref-S", kNow.toSecsSinceEpoch() + 3600)));
    // The saved token has an hour left, so nothing has to be fetched. A network call would fail on
    // the closed port.
    const auto r = run(f.auth().initialize());
    QVERIFY(r.ok());
    QCOMPARE(f.auth().currentSession()->accessToken, QStringLiteral("saved"));
    QCOMPARE(f.auth().currentUser()->email, QStringLiteral("owner@gym.in"));
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::InitialSession));

    // A saved session near its end: initialize returns at once, the renewal follows.
    ScriptedServer server([](const Recorded &r) {
        Answer a = json(200, sessionJson("renewed", "ref-R", kNow.toSecsSinceEpoch() + 3600));
        a.delayMs = r.target.contains("refresh_token") ? 200 : 0;
        return a;
    });
    Fixture g(server.url());
    // Only 30 seconds are left, which is inside the renewal margin.
    g.storage->setValue(
        g.auth().storageKey(), QString::fromUtf8(sessionJson("old", "ref-O", kNow.toSecsSinceEpoch() + 30)));
    QVERIFY(run(g.auth().initialize()).ok());
    // The renewal takes at least 200 ms to answer, so seeing the old token here shows that
    // initialize did not wait for it.
    QCOMPARE(g.auth().currentSession()->accessToken, QStringLiteral("old"));
    // Keeps the event loop turning until the value matches or the macro's time limit passes, which
    // lets the renewal in the background finish.
    QTRY_COMPARE(g.auth().currentSession()->accessToken, QStringLiteral("renewed"));
    QCOMPARE(g.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::TokenRefreshed));

    // An unreadable saved session is removed.
    Fixture h(closedPort());
    h.storage->setValue(h.auth().storageKey(), QStringLiteral("{not json"));
    // Broken JSON is no failure of initialize: it ends without a session and removes the entry, so
    // the next start does not meet it again.
    QVERIFY(run(h.auth().initialize()).ok());
    QVERIFY(!h.auth().currentSession());
    QVERIFY(!h.storage->value(h.auth().storageKey()));
}

void TestSupabaseClient::latestEventReplayedOnce()
{
    ScriptedServer server([](const Recorded &) {
        // Every request gets a session as its answer, the logout too, whose body does not matter
        // here.
        return json(200, sessionJson("token-A", "ref-A", kNow.toSecsSinceEpoch() + 3600));
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().signInWithPassword("owner@gym.in", "pw")).ok());

    QList<AuthEvent> late;
    std::optional<Session> seen;
    f.auth().onAuthStateChange(this, [&](AuthEvent e, const std::optional<Session> &s) {
        late.append(e);
        seen = s;
    });
    QVERIFY(late.isEmpty()); // handed over on the next turn of the event loop
    TestAsync::spin(20);
    QCOMPARE(late, QList<AuthEvent> { AuthEvent::SignedIn });
    QCOMPARE(seen->accessToken, QStringLiteral("token-A"));

    // A newer event before the replay ran: only the newer one arrives.
    QList<AuthEvent> racing;
    // The last event is SignedIn at this point and its replay is only queued. The sign-out comes
    // before the replay is delivered, so SignedIn must be dropped for this listener.
    f.auth().onAuthStateChange(this, [&](AuthEvent e, const std::optional<Session> &) { racing.append(e); });
    QVERIFY(run(f.auth().signOut()).ok());
    TestAsync::spin(20);
    QCOMPARE(racing, QList<AuthEvent> { AuthEvent::SignedOut });
    // The first listener had its replay long ago and gets the sign-out directly, once.
    QCOMPARE(late, (QList<AuthEvent> { AuthEvent::SignedIn, AuthEvent::SignedOut }));
}

void TestSupabaseClient::pkceOAuthAndExchange()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target == "/auth/v1/token?grant_type=pkce")
            return json(200, sessionJson("oauth-token", "ref-O", kNow.toSecsSinceEpoch() + 3600));
        return json(404, R"({"code":"not_found","message":"no"})");
    });
    Fixture f(server.url());
    const auto started = run(f.auth().signInWithOAuth("google", "com.karvello.gym://login-callback"));
    QVERIFY2(started.ok(), qPrintable(started.describe()));
    // Starting the sign-in makes no request to the server; it only hands one URL to the opener.
    QCOMPARE(f.opened.size(), 1);
    const QUrl url = f.opened.first();
    QCOMPARE(url.path(), QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue("provider"), QStringLiteral("google"));
    // The address is percent-encoded inside the query, so it is decoded fully before the
    // comparison.
    QCOMPARE(q.queryItemValue("redirect_to", QUrl::FullyDecoded),
        QStringLiteral("com.karvello.gym://login-callback"));
    QCOMPARE(q.queryItemValue("code_challenge_method"), QStringLiteral("s256"));
    const QString verifier = f.storage->value(f.auth().verifierKey()).value_or(QString());
    // PKCE allows a verifier of 43 to 128 characters. It stays in storage because the link that
    // ends the sign-in may reach a program that was restarted in between.
    QCOMPARE(verifier.size(), 112);
    const QString challenge = q.queryItemValue("code_challenge");
    // The challenge is the SHA-256 of the verifier in URL-safe Base64. 32 bytes make 44 characters
    // with one padding sign at the end, and 43 without it.
    QCOMPARE(challenge,
        QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    QCOMPARE(challenge.size(), 43);
    // Each sign-in needs a verifier of its own.
    QVERIFY(Pkce::generateVerifier() != verifier);

    const auto s = run(f.auth().sessionFromUrl(QUrl("com.karvello.gym://login-callback?code=a1b2-c3")));
    QVERIFY2(s.ok(), qPrintable(s.describe()));
    const QVariantMap body = Json::parse(server.requests.last().body).toMap();
    QCOMPARE(body.value("auth_code").toString(), QStringLiteral("a1b2-c3"));
    QCOMPARE(body.value("code_verifier").toString(), verifier);
    // The verifier serves one exchange and is removed after it, so the second link below has
    // nothing to send.
    QVERIFY(!f.storage->value(f.auth().verifierKey()));
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::SignedIn));

    // A second link with no verifier left is refused without a call.
    const int calls = server.requests.size();
    const auto again = run(f.auth().sessionFromUrl(QUrl("com.karvello.gym://login-callback?code=zzz")));
    QVERIFY(again.error);
    QCOMPARE(again.error->code(), QStringLiteral("pkce_verifier_missing"));
    // The number of requests is unchanged: the refusal comes from the client, before the network.
    QCOMPARE(server.requests.size(), calls);

    // The browser cannot be opened: the caller hears it.
    Fixture noBrowser(server.url());
    noBrowser.auth().setUrlOpener([](const QUrl &) { return false; });
    QVERIFY(run(noBrowser.auth().signInWithOAuth("google", "x://y")).error);
}

void TestSupabaseClient::recoveryLinkAndLinkErrors()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target.startsWith("/auth/v1/recover"))
            return json(200, "{}");
        if (r.target == "/auth/v1/token?grant_type=pkce")
            return json(200, sessionJson("rec-token", "ref-R", kNow.toSecsSinceEpoch() + 3600));
        return json(404, "{}");
    });
    Fixture f(server.url());
    QVERIFY(run(f.auth().resetPasswordForEmail("owner@gym.in", "com.karvello.gym://login-callback")).ok());
    const Recorded &recover = server.requests.last();
    // The colon and slashes of the return address must be percent-encoded to travel inside the
    // query.
    QCOMPARE(
        recover.target, QByteArray("/auth/v1/recover?redirect_to=com.karvello.gym%3A%2F%2Flogin-callback"));
    // The stored text is the verifier, a slash and a marker. The marker tells the later exchange
    // that the link came from a password reset, which is why PasswordRecovery is reported and not
    // SignedIn.
    const QString stored = f.storage->value(f.auth().verifierKey()).value_or(QString());
    QVERIFY(stored.endsWith(QLatin1String("/PASSWORD_RECOVERY")));
    // The challenge covers only the part before the slash. With the marker included it would not
    // match the verifier sent later.
    QCOMPARE(Json::parse(recover.body).toMap().value("code_challenge").toString(),
        Pkce::challenge(stored.section(u'/', 0, 0)));

    // The exchange must cut the marker off again and send the bare verifier.
    QVERIFY(run(f.auth().sessionFromUrl(QUrl("com.karvello.gym://login-callback?code=rc"))).ok());
    QCOMPARE(Json::parse(server.requests.last().body).toMap().value("code_verifier").toString(),
        stored.section(u'/', 0, 0));
    QCOMPARE(f.auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::PasswordRecovery));

    // The error arrives in the fragment after the # and not in the query, and its plus signs stand
    // for spaces, so both places have to be read and the text decoded.
    const QUrl expired("com.karvello.gym://login-callback#error=access_denied&error_code=otp_expired"
                       "&error_description=Email+link+is+invalid+or+has+expired");
    QVERIFY(AuthClient::isAuthCallback(expired));
    const auto e = run(f.auth().sessionFromUrl(expired));
    QVERIFY(e.error);
    QCOMPARE(e.error->code(), QStringLiteral("otp_expired"));
    QCOMPARE(e.error->message(), QStringLiteral("Email link is invalid or has expired"));
    // Links of the same scheme that open a page of the app must not be taken for a sign-in.
    QVERIFY(!AuthClient::isAuthCallback(QUrl("com.karvello.gym://members/7")));
}

namespace {
// A Qt message handler is a plain function and cannot capture anything, so it finds its list
// through this pointer. While it is null, messages are dropped.
QStringList *g_log = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (g_log)
        g_log->append(text);
}
} // namespace

void TestSupabaseClient::logsCarryNoSecrets()
{
    ScriptedServer server([](const Recorded &r) {
        if (r.target.contains("grant_type=password") || r.target.contains("grant_type=pkce"))
            return json(200, sessionJson("tok-SECRET-1", "ref-SECRET-1", kNow.toSecsSinceEpoch() + 3600));
        // Each secret contains the word SECRET, so a single search finds passwords, codes and
        // tokens alike.
        if (r.target.contains("refresh_token"))
            return json(200, sessionJson("tok-SECRET-2", "ref-SECRET-2", kNow.toSecsSinceEpoch() + 9000));
        if (r.target.contains("/logout"))
            return json(500, "{}");
        return json(401, R"({"code":"PGRST301","message":"JWT expired"})");
    });
    QStringList log;
    g_log = &log;
    // Debug lines are switched on for this category, so the most talkative output is checked too.
    QLoggingCategory::setFilterRules(QStringLiteral("karvello.supabase.debug=true"));
    const auto previous = qInstallMessageHandler(captureLog);
    {
        // The client is destroyed inside this block, while messages are still being captured, so
        // what it logs at its end is included.
        Fixture f(server.url());
        run(f.auth().signInWithPassword("owner@gym.in", "pass-SECRET"));
        // Ten seconds before the token ends, so the next read also logs a renewal. The results of
        // these calls are ignored; several fail on purpose, because error paths write to the log
        // as well.
        Clock::setFixed(kNow.addSecs(3590));
        run(f.client->from("members").select().eq("phone", "9876543210").execute());
        run(f.auth().signInWithOAuth("google", "x://cb"));
        run(f.auth().sessionFromUrl(QUrl("x://cb?code=code-SECRET")));
        run(f.auth().signOut());
    }
    // Put back before the checks: a failed check leaves the function, and the handler would then
    // write to a list that no longer exists.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    g_log = nullptr;
    // With an empty log the loop below would pass without having checked anything.
    QVERIFY(!log.isEmpty());
    for (const QString &line : log) {
        QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("anon-key-123")), qPrintable(line));
        // The phone number was a filter of the read, so this catches a log line that prints the
        // request with its query.
        QVERIFY2(!line.contains(QLatin1String("9876543210")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestSupabaseClient)
#include "tst_supabase_client.moc"
