// Auth against a real localbase (the fixture confirms sign-ups at once): sessions, refresh
// rotation, user updates, sign-out, PKCE through the development google provider,
// recovery mail in the outbox, and the error shapes.

#include "TestHttp.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Sends real HTTP requests to the auth endpoints and checks status codes, error codes, tokens and
// redirect targets. initTestCase() sets up the shared client; after that most tests make accounts
// with unique names, so they do not disturb each other on the same server. session() signs in by
// password and redirectOf() catches a redirect without following it, which is how the provider and
// recovery tests get at the state, code or tokens inside the target address. This helper
// percent-encodes a value for use in a query, so that an address with its own : / ? or & stays one
// parameter.
QString enc(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}
// With this header an error body has the text code under "code". Without it "code" is the HTTP
// status and the text is under "error_code"; signInErrors() checks both forms.
const Headers kApiVersion = { { "X-Supabase-Api-Version", "2024-01-01" } };
} // namespace

class TestLocalbaseAuth : public QObject
{
    Q_OBJECT
private:
    // Empty until initTestCase() has read the server's details; the other slots dereference it
    // without a test.
    std::optional<TestHttp> http;

    // A GET whose redirect is not followed: returns status and Location.
    QPair<int, QString> redirectOf(const QString &pathAndQuery)
    {
        QNetworkAccessManager nam;
        // The reply must stay at the 302 or 303: if the redirect were followed, its status and
        // target would be lost.
        nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QUrl url = http->info().url;
        // Splits at the first question mark, because setPath() would take one as part of the path.
        // For example /a?x=1 gives path /a and query x=1. StrictMode keeps the escapes that enc()
        // has already made.
        const qsizetype q = pathAndQuery.indexOf('?');
        url.setPath(q < 0 ? pathAndQuery : pathAndQuery.left(q));
        url.setQuery(q < 0 ? QString() : pathAndQuery.mid(q + 1), QUrl::StrictMode);
        QNetworkRequest req(url);
        req.setRawHeader("apikey", http->info().anonKey.toUtf8());
        QNetworkReply *reply = nam.get(req);
        QEventLoop loop;
        // Ends the wait after 15 seconds. The loop is the timer's context, so a timer still
        // running when the loop is gone does nothing. Without an answer the status is 0 and the
        // location empty, which the callers' comparisons reject.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A reply that has already finished sends no further signal, and waiting for it would last
        // until the timer.
        if (!reply->isFinished())
            loop.exec();
        const QPair<int, QString> out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QString::fromUtf8(reply->rawHeader("Location")) };
        delete reply;
        return out;
    }

    // Gives back the body whatever the status. After a refused sign-in it is an error object, so
    // callers look at access_token to tell the two apart.
    QVariantMap session(const QString &email, const QString &password)
    {
        return http
            ->json("POST", "/auth/v1/token?grant_type=password",
                QVariantMap { { "email", email }, { "password", password } }, {}, kApiVersion)
            .object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        auto info = LocalbaseInfo::load(&error);
        QVERIFY2(info, qPrintable(error));
        http.emplace(*info);
    }

    void signUpAndSignIn()
    {
        // The address has capital letters in both parts. The server reports it in lower case, yet
        // signing in below with the mixed form still works.
        const QString email = uniqueName(QStringLiteral("Member.")) + "@LBT.test";
        auto r = http->json("POST", "/auth/v1/signup",
            QVariantMap { { "email", email }, { "password", "pass-123" },
                { "data", QVariantMap { { "name", "Ann" }, { "gymId", "g1" } } } },
            {}, kApiVersion);
        QCOMPARE(r.status, 200);
        const QVariantMap s = r.object();
        QCOMPARE(s["token_type"].toString(), QStringLiteral("bearer"));
        QCOMPARE(s["expires_in"].toInt(), 3600);
        QVERIFY(s["expires_at"].toLongLong() > 0);
        const QVariantMap user = s["user"].toMap();
        QCOMPARE(user["email"].toString(), email.toLower());
        QCOMPARE(user["user_metadata"].toMap()["name"].toString(), QStringLiteral("Ann"));
        QCOMPARE(user["app_metadata"].toMap()["provider"].toString(), QStringLiteral("email"));
        QCOMPARE(user["identities"].toList().size(), 1);

        r = http->json("POST", "/auth/v1/signup",
            QVariantMap { { "email", email }, { "password", "pass-123" } }, {}, kApiVersion);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("user_already_exists"));

        const QVariantMap again = session(email, "pass-123");
        QVERIFY(!again["access_token"].toString().isEmpty());
        // the access token carries the claims that policies read
        const QByteArray payload = QByteArray::fromBase64(
            again["access_token"].toString().section('.', 1, 1).toUtf8(), QByteArray::Base64UrlEncoding);
        // The middle one of the token's three parts is base64url JSON. The search is on raw bytes,
        // so a space after the colon would already fail it.
        QVERIFY(payload.contains("\"role\":\"authenticated\""));
        QVERIFY(payload.contains("\"session_id\""));
        // The REST side must accept the token and see the same user id as the auth side.
        r = http->json("POST", "/rest/v1/rpc/lbt_whoami", QVariantMap {}, again["access_token"].toString());
        QCOMPARE(r.object()["uid"].toString(), user["id"].toString());
    }

    void signInErrors_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // A wrong password and an unknown address get the same status and code, so these do not
        // tell which accounts exist. The empty password is refused as invalid input instead.
        QTest::newRow("wrong password") << "trigger.made@lbt.test"
                                        << "nope-nope" << 400 << "invalid_credentials";
        QTest::newRow("unknown user") << "nobody@lbt.test"
                                      << "whatever1" << 400 << "invalid_credentials";
        QTest::newRow("no password") << "trigger.made@lbt.test"
                                     << "" << 400 << "validation_failed";
    }
    void signInErrors()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The test posts twice per row, so the wrong password row adds two failed attempts to the
        // account that accountMadeByTrigger() signs in with next. That is below the limit of ten
        // seen in failedSignInsAreLimitedPerAccount().
        auto r = http->json("POST", "/auth/v1/token?grant_type=password",
            QVariantMap { { "email", email }, { "password", password } }, {}, kApiVersion);
        QCOMPARE(r.status, status);
        QCOMPARE(r.object()["code"].toString(), code);
        QCOMPARE(r.header("x-sb-error-code"), code.toUtf8());
        // without the api-version header: the older body shape
        r = http->json("POST", "/auth/v1/token?grant_type=password",
            QVariantMap { { "email", email }, { "password", password } });
        QCOMPARE(r.object()["code"].toInt(), status);
        QCOMPARE(r.object()["error_code"].toString(), code);
        QVERIFY(!r.object()["msg"].toString().isEmpty());
    }

    void accountMadeByTrigger()
    {
        // inserted straight into auth.users with a bcrypt hash, as the schema does for members
        const QVariantMap s = session("trigger.made@lbt.test", "secret-123");
        QVERIFY(!s["access_token"].toString().isEmpty());
        QCOMPARE(
            s["user"].toMap()["user_metadata"].toMap()["name"].toString(), QStringLiteral("Trigger Made"));
    }

    void weakPassword()
    {
        auto r = http->json("POST", "/auth/v1/signup",
            QVariantMap { { "email", QString(uniqueName("w") + "@lbt.test") }, { "password", "123" } }, {},
            kApiVersion);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("weak_password"));
    }

    void refreshRotates()
    {
        const QString email = uniqueName(QStringLiteral("r")) + "@lbt.test";
        QVERIFY(!http->signUp(email, "pass-123").isEmpty());
        const QString first = session(email, "pass-123")["refresh_token"].toString();
        // Exchanges the first refresh token; the answer must carry a new one, and from then on the
        // first counts as used.
        auto r = http->json("POST", "/auth/v1/token?grant_type=refresh_token",
            QVariantMap { { "refresh_token", first } }, {}, kApiVersion);
        QCOMPARE(r.status, 200);
        const QString second = r.object()["refresh_token"].toString();
        QVERIFY(!second.isEmpty() && second != first);
        r = http->json("POST", "/auth/v1/token?grant_type=refresh_token",
            QVariantMap { { "refresh_token", first } }, {}, kApiVersion);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("refresh_token_already_used"));
        r = http->json("POST", "/auth/v1/token?grant_type=refresh_token",
            QVariantMap { { "refresh_token", "made-up" } }, {}, kApiVersion);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("refresh_token_not_found"));
        // Presenting the used token above has not ended the session: its successor still works.
        QCOMPARE(http->json("POST", "/auth/v1/token?grant_type=refresh_token",
                         QVariantMap { { "refresh_token", second } })
                     .status,
            200);
    }

    void userUpdateAndLogout()
    {
        const QString email = uniqueName(QStringLiteral("u")) + "@lbt.test";
        // Two metadata keys, so that the update below can show a merge: name changes and keep
        // stays 1.
        const QString token = http->signUp(email, "pass-123", { { "name", "Old" }, { "keep", 1 } });
        QVERIFY(!token.isEmpty());
        auto r = http->get("/auth/v1/user", token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["email"].toString(), email);
        r = http->json(
            "PUT", "/auth/v1/user", QVariantMap { { "data", QVariantMap { { "name", "New" } } } }, token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["user_metadata"].toMap()["name"].toString(), QStringLiteral("New"));
        QCOMPARE(r.object()["user_metadata"].toMap()["keep"].toInt(), 1);
        // Setting the current password again is refused, so the change that follows needs a
        // different one.
        r = http->json(
            "PUT", "/auth/v1/user", QVariantMap { { "password", "pass-123" } }, token, kApiVersion);
        QCOMPARE(r.status, 422);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("same_password"));
        QCOMPARE(http->json("PUT", "/auth/v1/user", QVariantMap { { "password", "pass-456" } }, token).status,
            200);
        // The old password now brings an error object without access_token, which shows that the
        // change took effect at once.
        QVERIFY(session(email, "pass-123")["access_token"].isNull());
        QVERIFY(!session(email, "pass-456")["access_token"].toString().isEmpty());

        QCOMPARE(http->json("POST", "/auth/v1/logout?scope=global", QVariant(), token).status, 204);
        // The access token has not reached its own expiry of an hour. It is refused all the same,
        // because the session it names was ended by the logout.
        r = http->get("/auth/v1/user", token, kApiVersion);
        QCOMPARE(r.status, 403);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("session_not_found"));
        r = http->get("/auth/v1/user", {}, kApiVersion); // the anon key is no user
        QCOMPARE(r.status, 403);
        r = http->get("/auth/v1/user", {}, { { "Authorization", "Bearer x.y.z" } });
        QCOMPARE(r.status, 403);
    }

    void pkceWithGoogle()
    {
        // PKCE wants a verifier of 43 to 128 characters; the 56 repeated ones reach the minimum
        // whatever uniqueName() adds.
        const QByteArray verifier = QByteArray(56, 'v') + uniqueName("p").toUtf8();
        // The challenge is the SHA-256 of the verifier in base64url without padding: 32 bytes
        // become 43 characters. That alphabet needs no escaping, so the value goes into the query
        // below as it is.
        const QString challenge = QString::fromLatin1(
            QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const QString app = QStringLiteral("http://127.0.0.1:1/callback");
        auto start = redirectOf("/auth/v1/authorize?provider=google&redirect_to=" + enc(app)
            + "&code_challenge=" + challenge + "&code_challenge_method=s256");
        QCOMPARE(start.first, 302);
        const QUrl page(start.second);
        // The development provider's page is served by localbase itself. Its form is answered
        // below by calling the callback directly with the state, an email and a name.
        QCOMPARE(page.path(), QStringLiteral("/auth/v1/localbase/google"));
        auto r = http->get(page.path() + '?' + page.query(QUrl::FullyEncoded));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.contains("<form"));
        const QString state = QUrlQuery(page).queryItemValue("state");
        const QString email = uniqueName(QStringLiteral("google")) + "@lbt.test";
        auto cb = redirectOf("/auth/v1/callback?state=" + enc(state) + "&email=" + enc(email) + "&name=G");
        QCOMPARE(cb.first, 302);
        const QUrl back(cb.second);
        // The code is in the query, so without the query the address must equal the requested one.
        QCOMPARE(back.toString(QUrl::RemoveQuery), app);
        const QString code = QUrlQuery(back).queryItemValue("code");
        QVERIFY(!code.isEmpty());
        // the state is single-use
        QCOMPARE(http->get("/auth/v1/callback?state=" + enc(state) + "&email=" + enc(email)).status, 400);

        // A wrong verifier must not use up the code: the right one succeeds with the same code
        // just after.
        r = http->json("POST", "/auth/v1/token?grant_type=pkce",
            QVariantMap { { "auth_code", code }, { "code_verifier", "wrong" } }, {}, kApiVersion);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("bad_code_verifier"));
        r = http->json("POST", "/auth/v1/token?grant_type=pkce",
            QVariantMap { { "auth_code", code }, { "code_verifier", QString::fromLatin1(verifier) } }, {},
            kApiVersion);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["user"].toMap()["email"].toString(), email);
        QCOMPARE(r.object()["user"].toMap()["app_metadata"].toMap()["provider"].toString(),
            QStringLiteral("google"));
        // The successful exchange has consumed the code, so the same correct request now finds
        // nothing.
        r = http->json("POST", "/auth/v1/token?grant_type=pkce",
            QVariantMap { { "auth_code", code }, { "code_verifier", QString::fromLatin1(verifier) } }, {},
            kApiVersion);
        QCOMPARE(r.status, 404);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("flow_state_not_found"));

        // a foreign redirect falls back to the site URL
        start = redirectOf("/auth/v1/authorize?provider=google&redirect_to=" + enc("https://evil.example/x"));
        const QString st = QUrlQuery(QUrl(start.second)).queryItemValue("state");
        cb = redirectOf("/auth/v1/callback?state=" + enc(st) + "&email=" + enc(email));
        QCOMPARE(cb.first, 302);
        // This flow began without a code challenge, so the tokens come directly in the fragment
        // after #, with no code to exchange.
        QVERIFY2(cb.second.startsWith(http->info().url.toString() + "#access_token="), qPrintable(cb.second));
    }

    // A session or code goes only to this program (loopback, its own link scheme) or this
    // server: a scheme any other program may claim, or a foreign host, gets the site URL.
    void linksGoOnlyToThisProgram_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<bool>("kept");
        QTest::newRow("recovery, loopback http") << "recovery"
                                                 << "http://127.0.0.1:1/reset" << true;
        QTest::newRow("recovery, localhost https") << "recovery"
                                                   << "https://localhost:8443/cb" << true;
        QTest::newRow("recovery, IPv6 loopback") << "recovery"
                                                 << "http://[::1]:9/cb" << true;
        QTest::newRow("recovery, the app's scheme") << "recovery"
                                                    << "com.karvello.gym://login-callback" << true;
        QTest::newRow("recovery, another scheme") << "recovery"
                                                  << "someapp://x" << false;
        QTest::newRow("recovery, a foreign host") << "recovery"
                                                  << "https://evil.example/x" << false;
        // What stands before the @ is a user name, so the real host is the foreign one. A check of
        // how the text begins would go wrong here and in the next row, where the loopback address
        // is just the start of a longer host name.
        QTest::newRow("recovery, loopback as user name") << "recovery"
                                                         << "http://127.0.0.1@evil.example/" << false;
        QTest::newRow("recovery, loopback-like host") << "recovery"
                                                      << "http://127.0.0.1.evil.example/" << false;
        QTest::newRow("recovery, a file") << "recovery"
                                          << "file:///tmp/x" << false;
        QTest::newRow("google, the app's scheme") << "google"
                                                  << "com.karvello.gym://login-callback" << true;
        QTest::newRow("google, another scheme") << "google"
                                                << "someapp://x" << false;
    }
    void linksGoOnlyToThisProgram()
    {
        QFETCH(QString, flow);
        QFETCH(QString, redirect);
        QFETCH(bool, kept);
        // A new address per row, so the outbox holds exactly one mail for it.
        const QString email = uniqueName(QStringLiteral("link")).toLower() + "@lbt.test";
        QPair<int, QString> back;
        if (flow == QLatin1String("recovery")) {
            QVERIFY(!http->signUp(email, "pass-123").isEmpty());
            QCOMPARE(http->json("POST", "/auth/v1/recover?redirect_to=" + enc(redirect),
                             QVariantMap { { "email", email } })
                         .status,
                200);
            // The mail is read with the service role, since the anon key is refused, as
            // recoveryMailInOutbox() checks.
            const QVariantList mails
                = http->get("/localbase/v1/outbox?email=" + enc(email), http->serviceRole()).array();
            QCOMPARE(mails.size(), 1);
            const QUrl link(mails[0].toMap()["link"].toString());
            back = redirectOf(link.path() + '?' + link.query(QUrl::FullyEncoded));
            // Opening the mailed link gives 303, while the provider callback in the other branch
            // gives 302.
            QCOMPARE(back.first, 303);
        } else {
            const auto start = redirectOf("/auth/v1/authorize?provider=google&redirect_to=" + enc(redirect));
            QCOMPARE(start.first, 302);
            const QString state = QUrlQuery(QUrl(start.second)).queryItemValue("state");
            back = redirectOf("/auth/v1/callback?state=" + enc(state) + "&email=" + enc(email));
            QCOMPARE(back.first, 302);
        }
        // A refused target does not make the flow fail: the session goes to the site URL. The
        // fragment must follow the target directly, so a target that was extended or cut does not
        // match.
        const QString target = kept ? redirect : http->info().url.toString();
        QVERIFY2(back.second.startsWith(target + "#access_token="), qPrintable(back.second));
    }

    // Wrong passwords of one account are refused with 429 once the limit is reached, the right
    // one as well until the window passes; other accounts and right passwords are not slowed.
    void failedSignInsAreLimitedPerAccount()
    {
        // The loop below needs this to equal the server's setting: a lower one there would give
        // 429 too early, a higher one 400 too late.
        const int limit = 10; // localbase's default, which the test server keeps
        const QString victim = uniqueName(QStringLiteral("guess")).toLower() + "@lbt.test";
        const QString other = uniqueName(QStringLiteral("busy")).toLower() + "@lbt.test";
        QVERIFY(!http->signUp(victim, "right-123").isEmpty());
        QVERIFY(!http->signUp(other, "right-456").isEmpty());
        // Attempts 0 to 9 are answered 400, the tenth included; the refusal begins with the
        // eleventh.
        for (int i = 0; i < limit; ++i) {
            const auto r = http->json("POST", "/auth/v1/token?grant_type=password",
                QVariantMap { { "email", victim }, { "password", QString("guess-%1").arg(i) } }, {},
                kApiVersion);
            QCOMPARE(r.status, 400);
            QCOMPARE(r.object()["code"].toString(), QStringLiteral("invalid_credentials"));
            // right passwords never count: another account signs in as often as it likes
            QVERIFY(!session(other, "right-456")["access_token"].toString().isEmpty());
        }
        // First another wrong guess, then the right password: the 429 depends on the account's
        // count, not on the password sent.
        for (const QString &password : { QStringLiteral("guess-x"), QStringLiteral("right-123") }) {
            const auto r = http->json("POST", "/auth/v1/token?grant_type=password",
                QVariantMap { { "email", victim }, { "password", password } }, {}, kApiVersion);
            QCOMPARE(r.status, 429);
            QCOMPARE(r.object()["code"].toString(), QStringLiteral("over_request_rate_limit"));
            QVERIFY2(r.object()["message"].toString().startsWith(
                         "Too many failed sign-in attempts for this account. Try again in "),
                qPrintable(r.object()["message"].toString()));
            // The wait is given in seconds. toInt() gives 0 for a missing or unreadable header,
            // which the lower bound rejects; the upper bound is five minutes.
            const int retry = r.header("retry-after").toInt();
            QVERIFY2(retry > 0 && retry <= 300, r.header("retry-after").constData());
        }
        QVERIFY(!session(other, "right-456")["access_token"].toString().isEmpty());
    }

    void recoveryMailInOutbox()
    {
        const QString email = uniqueName(QStringLiteral("rec")) + "@lbt.test";
        QVERIFY(!http->signUp(email, "pass-123").isEmpty());
        QCOMPARE(http->json("POST", "/auth/v1/recover?redirect_to=" + enc("http://127.0.0.1:1/reset"),
                         QVariantMap { { "email", email } })
                     .status,
            200);
        // An address without an account is answered 200 as well, so the status does not tell
        // whether it exists.
        QCOMPARE(
            http->json("POST", "/auth/v1/recover", QVariantMap { { "email", "unknown@lbt.test" } }).status,
            200);
        auto r = http->get("/localbase/v1/outbox?email=" + enc(email));
        QCOMPARE(r.status, 403); // the anon key may not read mail
        r = http->get("/localbase/v1/outbox?email=" + enc(email), http->serviceRole());
        QCOMPARE(r.status, 200);
        const QVariantList mails = r.array();
        QCOMPARE(mails.size(), 1);
        const QVariantMap mail = mails[0].toMap();
        QCOMPARE(mail["type"].toString(), QStringLiteral("recovery"));
        const QUrl link(mail["link"].toString());
        // Opening the link verifies it and uses it up; the second opening below must bring an
        // error instead of a session.
        const auto verified = redirectOf(link.path() + '?' + link.query(QUrl::FullyEncoded));
        QCOMPARE(verified.first, 303);
        const QString location = verified.second;
        // The session is in the fragment, along with type=recovery, which lets the receiver tell a
        // password reset from an ordinary sign-in.
        QVERIFY2(location.startsWith("http://127.0.0.1:1/reset#access_token="), qPrintable(location));
        QVERIFY(location.contains("type=recovery"));
        // the link works once
        QVERIFY(redirectOf(link.path() + '?' + link.query(QUrl::FullyEncoded))
                    .second.contains("error_code=otp_expired"));
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseAuth)
#include "tst_localbase_auth.moc"
