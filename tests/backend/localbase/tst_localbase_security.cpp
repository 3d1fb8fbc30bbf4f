// The backend tried as an attacker would, against the real schema on the shared test server:
// two gyms (owner and member in each), anonymous callers and forged tokens. Realtime changes
// reach only who could read the row; no role but the API's joins; the owner's member reset
// stays in his gyms; the member mail domain is the backend's; a password change ends the
// other sessions; hostile input gets a short 4xx while the server goes on serving; a request
// sent on one connection ahead of a realtime upgrade or of a refused request is answered
// before the protocol changes or the refusal comes, its row stored exactly when the answer
// says so; and a request head that the connection guard and the HTTP server could read apart
// is refused, with nothing sent behind it taken.

#include "TestHttp.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// memberEmail() joins a phone number to this to get the address a member signs in with. The rows
// of signUpOnMemberDomainRefused_data() spell the domain out themselves, in two letter cases, so a
// change here has to be made there as well.
const QString kMemberDomain = QStringLiteral("members.karvello.app");
// What a member's account opens with once a gym has added him, and again after his owner's reset.
// Several tests sign in with it to learn whether an account is new or reset: success means default
// state, an empty token means the member's own password still stands.
const QString kDefaultPassword = QStringLiteral("123456");

// Builds n random decimal digits, the first from 6 to 9 because bounded(6, 10) leaves out its
// upper end. One digit comes back even for n below 1. Callers take 10 for a phone number and 7 for
// the shared part of the gym ids; two results differ by chance, not by a check.
QString digits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// Takes the user id out of a token without checking the signature, which is enough for tokens the
// server has just issued. An empty or malformed token passes through every step as an empty value
// and gives "", so callers test the token itself and not the id.
QString subjectOf(const QString &jwt)
{
    // A JWT uses the URL alphabet. With plain Base64 decoding, '-' and '_' would be skipped as
    // invalid characters and the JSON behind them would come out garbled.
    const QByteArray payload
        = QByteArray::fromBase64(jwt.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object().value("sub").toString();
}

// The form the parts of a JWT take: URL alphabet, no '=' at the end. The single byte 0xFF becomes
// "_w" here, where ordinary Base64 would give "/w==".
QByteArray b64(const QByteArray &b)
{
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A correctly signed HS256 token with the given claims.
QString signToken(const QJsonObject &claims, const QString &secret)
{
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray body = b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The signature covers the encoded head and body with the dot between them, not the JSON they
    // came from. The same two byte strings have to be returned below, since encoding the claims
    // afresh might order or space them otherwise.
    const QByteArray sig
        = QMessageAuthenticationCode::hash(head + '.' + body, secret.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(head + '.' + body + '.' + b64(sig));
}

// The statuses of the HTTP answers at the start of `bytes`; a 101 ends them (what follows it
// is the WebSocket's), as does an answer not complete yet.
QList<int> answerStatuses(const QByteArray &bytes)
{
    // Tests poll this with everything received so far, so it starts over from the first byte on
    // each call and keeps no state between calls.
    QList<int> statuses;
    qsizetype at = 0;
    // Each round starts where the previous answer ended. For "HTTP/1.1 201 Created", a
    // "Content-Length: 0" line and a blank line, `end` is 39 and the next round looks at 39 + 4 +
    // 0 = 43. Past the end of the bytes mid() gives an empty array, which ends the loop.
    while (bytes.mid(at, 9) == "HTTP/1.1 ") {
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        const int status = bytes.mid(at + 9, 3).toInt();
        if (status == 101) {
            statuses << status;
            break;
        }
        // An answer that names no length counts as having no body, so the next status line is
        // expected right behind its blank line. Were there body bytes after all, they would fail
        // the loop's test and the count would stop there.
        qsizetype length = 0;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes together with the
        // space after the colon; 15 is the length of "content-length:". Header names are compared
        // in lower case because their case carries no meaning in HTTP.
        for (const QByteArray &line : bytes.mid(at, end - at).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // A body still on its way keeps its answer out of the list, so a wait for a number of
        // answers does not end between a head and its body.
        if (bytes.size() < end + 4 + length)
            break;
        statuses << status;
        at = end + 4 + length;
    }
    return statuses;
}

// How the second part of a pipelined exchange follows the first.
enum class Gap {
    None, // in the same write
    WhileRunning, // once the server is at work on the first
    Answered, // once the first is answered
};

} // namespace

// Lets a Gap travel through addColumn() and QFETCH(), which store values as metatypes. The macro
// specializes a Qt template and has to stand at global scope, which is why the unnamed namespace
// is closed before it and opened again after it.
Q_DECLARE_METATYPE(Gap)

namespace {

// nested(3, '[', ']') gives "[[[1]]]". The size is twice the depth plus the inner text, so a depth
// of 100000 makes 200001 bytes.
QByteArray nested(int depth, char open, char close, const QByteArray &inner = "1")
{
    return QByteArray(depth, open) + inner + QByteArray(depth, close);
}

// One realtime socket (protocol 1.0.0) that keeps every frame it receives.
class RealtimeSocket
{
public:
    // Starts the handshake and returns at once; it completes in the event loop, so connected() has
    // to succeed before anything is sent. The key goes into the query, and a join without a token
    // of its own has just that key to show who is asking.
    explicit RealtimeSocket(const LocalbaseInfo &info)
    {
        QUrl url = info.url;
        url.setScheme("ws");
        url.setPath("/realtime/v1/websocket");
        url.setQuery("apikey=" + info.anonKey + "&vsn=1.0.0");
        // Connected before open(), so no frame can slip past it. Text that is no JSON object is
        // kept as an empty object, which matches no topic or event in take() and join(). The
        // lambda holds `this`, which outlives it because the sender is a member.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
            [this](const QString &text) { frames << QJsonDocument::fromJson(text.toUtf8()).object(); });
        socket.open(url);
    }
    // Runs the event loop until the handshake is done, for 10 seconds at most. False means the
    // socket is still not open, and tests stop there.
    bool connected()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    // Sends the text as it stands, with no look at whether it is proper JSON. That lets
    // hostileInputs() send a hand-built frame nested far deeper than one made from Qt's JSON
    // classes would need to be.
    void sendRaw(const QByteArray &text) { socket.sendTextMessage(QString::fromUtf8(text)); }
    // Sends a frame and does not wait; what it causes is picked up with take(). Its number comes
    // from the same counter as join()'s, so a reply to a push cannot pass for the reply to a join.
    void push(const QString &topic, const QString &event, const QJsonObject &payload)
    {
        const QJsonObject frame { { "topic", topic }, { "event", event }, { "ref", QString::number(++m_ref) },
            { "payload", payload } };
        sendRaw(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    }
    // Takes the first frame received of that topic and event (and extension, for "system");
    // empty when none came.
    QJsonObject take(const QString &topic, const QString &event, const QString &extension = {})
    {
        // Waits up to 10 seconds while the event loop brings frames in. The frame is removed from
        // the list, so a second call finds the next one of its kind. On a timeout the object is
        // empty, and a caller's comparison of its status or message then fails.
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < frames.size(); ++i)
                    if (frames[i]["topic"] == topic && frames[i]["event"] == event
                        && (extension.isEmpty()
                            || frames[i]["payload"].toObject()["extension"] == extension)) {
                        // takeAt() shifts the frames behind it, so the search has to stop here;
                        // going on with the same index would pass over one.
                        found = frames.takeAt(i);
                        return true;
                    }
                return false;
            },
            10000);
        return found;
    }
    // The join's reply payload ({"status", "response"}), empty when none came.
    QJsonObject join(const QString &topic, const QString &token, const QJsonArray &changes)
    {
        // The number ties the reply to this very join: other replies on the same socket, or an
        // earlier join of the same topic, carry another one. It is also sent as join_ref.
        const QString ref = QString::number(++m_ref);
        // With an empty `token` the access_token field is left out altogether and not sent as "",
        // which is how the anonymous subscriber joins.
        QJsonObject payload { { "config", QJsonObject { { "postgres_changes", changes } } } };
        if (!token.isEmpty())
            payload["access_token"] = token;
        const QJsonObject frame { { "topic", topic }, { "event", "phx_join" }, { "ref", ref },
            { "join_ref", ref }, { "payload", payload } };
        sendRaw(QJsonDocument(frame).toJson(QJsonDocument::Compact));
        QJsonObject reply;
        (void)QTest::qWaitFor(
            [&] {
                // Unlike take(), this leaves the reply in the list, which does no harm since its
                // number is not used again. std::as_const keeps the loop from detaching the list.
                for (const QJsonObject &f : std::as_const(frames))
                    if (f["event"] == "phx_reply" && f["ref"] == ref) {
                        reply = f["payload"].toObject();
                        return true;
                    }
                return false;
            },
            10000);
        return reply;
    }
    // The data of the change events received so far.
    QList<QJsonObject> changes() const
    {
        // Gathers from every topic of this socket and does not wait, so a caller polls it or lets
        // time pass first. The order is that of arrival, which realtimeChangeVisibility() relies
        // on.
        QList<QJsonObject> out;
        for (const QJsonObject &f : frames)
            if (f["event"] == "postgres_changes")
                out << f["payload"].toObject()["data"].toObject();
        return out;
    }

    QWebSocket socket;
    // In order of arrival, filled by the handler set up in the constructor. take() removes what it
    // returns; join() and changes() read and leave the list as it is.
    QList<QJsonObject> frames;

private:
    // Raised before each numbered frame, so the first is "1". push() and join() share it, and a
    // frame sent with sendRaw() does not move it.
    int m_ref = 0;
};

// `token` is the access token and `uid` the `sub` claim read out of it. One with all three empty
// stands for the anonymous caller.
struct Account
{
    QString email;
    QString token;
    QString uid;
};

} // namespace

// initTestCase() makes two gyms, their owners and one member of gym A, and the tests read these
// through `gymA`, `gymB` and `who`. Tests that change data add rows under ids, phones or run names
// of their own, so they do not disturb each other. Qt Test calls the slots in the order they are
// declared, runs initTestCase() first and skips the rest if it fails. HTTP requests go through
// `http`; where the exact bytes or the state of the connection matter, a test opens its own
// QTcpSocket.
class TestLocalbaseSecurity : public QObject
{
    Q_OBJECT

private:
    // Set in initTestCase() once the server's data is loaded. Every helper below uses it without a
    // check, so none can be called before that.
    std::unique_ptr<TestHttp> http;
    // Goes into the e-mail addresses and some row ids, which keeps this run's accounts apart from
    // those of other runs on the shared server. In lower case, so it reads the same in an address
    // whose case is folded.
    QString run;
    QString gymA, gymB;
    QString phoneA; // member m1 of gym A
    // Holds "ownerA", "ownerB" and "memberA". Read a name that may be absent with value(), which
    // gives an empty Account; the [] operator would insert one.
    QHash<QString, Account> who;

    // Signs up a new address made of `name` and the run's own suffix. It does not fail by itself:
    // a refused sign-up shows as an empty token, which initTestCase() tests before it goes on.
    Account account(const QString &name)
    {
        Account a;
        a.email = QStringLiteral("%1-%2@security.test").arg(name, run);
        a.token = http->signUp(a.email, "Pw-" + run);
        a.uid = subjectOf(a.token);
        return a;
    }
    // Sends a request with the service role's key, so that setting up, renaming and deleting a row
    // works the same in either gym, whoever the test's subscriber is.
    HttpResult service(const QByteArray &method, const QString &path, const QVariant &body = {})
    {
        return http->json(method, path, body, http->serviceRole());
    }
    // The token decides on whose behalf the row is added: an owner's to try what he may do, the
    // service role's to set a scene. Adding the row is also what creates the member's account, so
    // a test can sign him in right after a true result. Any status but 201 gives false.
    bool addMember(const QString &gym, const QString &id, const QString &phone, const QString &token)
    {
        const HttpResult r = http->json("POST", "/rest/v1/members",
            QVariantMap { { "gymId", gym }, { "id", id }, { "name", QString("Member " + id) },
                { "phone", phone }, { "plan", "Monthly" }, { "endDate", "2099-01-31T10:00:00.000" } },
            token);
        return r.status == 201;
    }
    QString memberEmail(const QString &phone) const { return phone + '@' + kMemberDomain; }
    // A request anybody may make, which must still work after each hostile one.
    void expectServerServes()
    {
        // One row and not merely a 200: the server has to answer and the owner still has to see
        // his gym. A failed QCOMPARE leaves this helper alone, not the test that called it, but it
        // is recorded and the test counts as failed.
        const HttpResult r = http->get("/rest/v1/gyms?select=gymId&gymId=eq." + gymA, who["ownerA"].token);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 1);
    }
    // Raw bytes on a fresh connection; the status of the answer (0: none, closed).
    int rawStatus(const QByteArray &bytes, QByteArray *answer = nullptr, int timeoutMs = 10000)
    {
        // A plain socket sends bytes an HTTP client would correct or refuse to send, such as a
        // head with a lone CR. The three results without a status, namely no connection, no answer
        // and an answer that is not HTTP/1.1, all give 0. `answer` is left untouched when no
        // connection was made.
        QTcpSocket s;
        s.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        if (!s.waitForConnected(5000))
            return 0;
        s.write(bytes);
        // The wait ends at the blank line after the head or when the server closes. The body is
        // not waited for; what has come by then is in `answer`.
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += s.readAll();
                return got.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        got += s.readAll();
        if (answer)
            *answer = got;
        return got.startsWith("HTTP/1.1 ") ? got.mid(9, 3).toInt() : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        auto info = LocalbaseInfo::load(&error);
        QVERIFY2(info, qPrintable(error));
        http = std::make_unique<TestHttp>(*info);
        run = uniqueName("sec").toLower();
        // Both ids share these seven digits and differ in the last place: 6123456 gives
        // GYM61234561 and GYM61234562. The tests thus work with two gyms that a comparison of
        // prefixes could mix up.
        const QString n = digits(7);
        gymA = "GYM" + n + "1";
        gymB = "GYM" + n + "2";
        for (const char *name : { "ownerA", "ownerB" }) {
            who.insert(name, account(name));
            QVERIFY2(!who[name].token.isEmpty(), name);
        }
        // Each owner creates his gym himself, with his own token and his own id in ownerUid. The
        // tests on visibility and on the reset depend on that tie between account and gym.
        QCOMPARE(
            http->json("POST", "/rest/v1/gyms",
                    QVariantMap { { "gymId", gymA }, { "name", "A" }, { "ownerUid", who["ownerA"].uid } },
                    who["ownerA"].token)
                .status,
            201);
        QCOMPARE(
            http->json("POST", "/rest/v1/gyms",
                    QVariantMap { { "gymId", gymB }, { "name", "B" }, { "ownerUid", who["ownerB"].uid } },
                    who["ownerB"].token)
                .status,
            201);
        // No sign-up is made for this number. The account comes from the member row added next,
        // and the sign-in with the default password shows that it exists.
        phoneA = digits(10);
        QVERIFY(addMember(gymA, "m1", phoneA, who["ownerA"].token));
        Account member { memberEmail(phoneA), http->signIn(memberEmail(phoneA), kDefaultPassword), {} };
        // Filled in after the fact because it is read from the token, which the initializer above
        // has only just fetched.
        member.uid = subjectOf(member.token);
        QVERIFY2(!member.token.isEmpty(), "the member cannot sign in");
        who.insert("memberA", member);
    }

    // A member row's insert, update and delete, written one right after the other, reach in
    // that order only subscribers who could read the row each change left (a deletion: the row
    // before it went), even when the row changed again or went before the change was sent; a
    // deletion's old_record holds the key only.
    void realtimeChangeVisibility_data()
    {
        // "anon" is no key of `who`; the test looks it up with value() and gets an Account without
        // a token, which makes the join anonymous. Each denied row has a permitted counterpart on
        // the same kind of change, so silence cannot come from events not being sent at all.
        QTest::addColumn<QString>("subscriber");
        QTest::addColumn<QString>("filterGym"); // "" = unfiltered, else "A" or "B"
        QTest::addColumn<QString>("victimGym"); // whose member row is deleted
        QTest::addColumn<bool>("delivered");
        QTest::newRow("owner A, unfiltered, gym B's member") << "ownerA"
                                                             << ""
                                                             << "B" << false;
        QTest::newRow("owner A, filtered on gym B, gym B's member") << "ownerA"
                                                                    << "B"
                                                                    << "B" << false;
        QTest::newRow("owner A, unfiltered, own gym's member") << "ownerA"
                                                               << ""
                                                               << "A" << true;
        QTest::newRow("owner B, filtered on gym B, own gym's member") << "ownerB"
                                                                      << "B"
                                                                      << "B" << true;
        QTest::newRow("member A, another member of his gym") << "memberA"
                                                             << ""
                                                             << "A" << false;
        QTest::newRow("anonymous, unfiltered") << "anon"
                                               << ""
                                               << "A" << false;
    }
    // Subscribes first and writes second, then compares what arrived. A row that went in before
    // the join was confirmed could be missed for that reason alone, and the silent cases would
    // prove nothing.
    void realtimeChangeVisibility()
    {
        QFETCH(QString, subscriber);
        QFETCH(QString, filterGym);
        QFETCH(QString, victimGym);
        QFETCH(bool, delivered);
        const QString gym = victimGym == "A" ? gymA : gymB;
        // The number goes into the row's id, its name and the topic, so the events of one data row
        // can be told from those of another.
        const QString id = "d" + QString::number(QRandomGenerator::global()->bounded(1000000));

        RealtimeSocket rt(http->info());
        QVERIFY(rt.connected());
        QJsonObject change { { "event", "*" }, { "schema", "public" }, { "table", "members" } };
        // The filter is a request and no right: owner A may name gym B here, and what he receives
        // still has to be nothing.
        if (!filterGym.isEmpty())
            change["filter"] = QString("gymId=eq." + (filterGym == "A" ? gymA : gymB));
        // The join is accepted for all subscribers, including those who will see nothing. The
        // refusal shows in the absence of events, not in the reply.
        const QJsonObject reply
            = rt.join("realtime:del-" + id, who.value(subscriber).token, QJsonArray { change });
        QCOMPARE(reply["status"].toString(), QStringLiteral("ok"));

        const QString row = "/rest/v1/members?gymId=eq." + gym + "&id=eq." + id;
        // The three writes follow each other with no pause, so by the time the insert is sent out
        // the row may be renamed or gone. Each change must still be judged, and delivered, by the
        // row as that change left it.
        QVERIFY(addMember(gym, id, digits(10), http->serviceRole()));
        QCOMPARE(service("PATCH", row, QVariantMap { { "name", QString("Renamed " + id) } }).status, 204);
        QCOMPARE(service("DELETE", row).status, 204);
        if (delivered) {
            // Waits for three events and then compares them in full, so a change sent twice or out
            // of order shows up in the list.
            QTRY_COMPARE_WITH_TIMEOUT(rt.changes().size(), 3, 10000);
            const QList<QJsonObject> seen = rt.changes();
            QStringList got;
            // Reduces each event to its type and the name it carries. For the id d42 the list
            // reads "INSERT Member d42", "UPDATE Renamed d42" and "DELETE ", the last with nothing
            // after the space because a deletion carries no name.
            for (const QJsonObject &c : seen)
                got << c["type"].toString() + ' '
                        + c[c.contains("record") ? "record" : "old_record"]["name"].toString();
            QCOMPARE(got, (QStringList { "INSERT Member " + id, "UPDATE Renamed " + id, "DELETE " }));
            // The key has to be there, or a client could not tell which row to drop, while phone
            // and name must not be.
            const QJsonObject old = seen.last()["old_record"].toObject();
            QCOMPARE(old["id"].toString(), id);
            QVERIFY2(!old.contains("phone") && !old.contains("name"), "old_record carries more than the key");
        } else {
            // An event that must not come cannot be waited for, so the test lets 1.5 seconds pass
            // with the event loop running and then looks whether anything arrived.
            QTest::qWait(1500);
            QCOMPARE(rt.changes().size(), 0);
        }
    }

    // Only the API's roles join, as only they reach REST: a correctly signed token of any
    // other role is refused.
    void realtimeJoinRefusesOtherRoles_data()
    {
        // The last row is the control: the same hand-made token with the role "authenticated" has
        // to join. Without it, a fault in signToken() would look like two correct refusals.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("joins");
        QTest::newRow("postgres") << "postgres" << false;
        QTest::newRow("supabase_auth_admin") << "supabase_auth_admin" << false;
        QTest::newRow("authenticated") << "authenticated" << true;
    }
    void realtimeJoinRefusesOtherRoles()
    {
        QFETCH(QString, role);
        QFETCH(bool, joins);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Properly signed, in date and naming a real user, so nothing but the role gives the
        // server a reason to refuse it.
        const QString token
            = signToken({ { "sub", who["ownerA"].uid }, { "role", role }, { "aud", "authenticated" },
                            { "iat", now }, { "exp", now + 600 } },
                http->info().jwtSecret);
        // Holds REST to the same rule as the join that follows: 200 for the role that may join,
        // anything else for the others.
        QCOMPARE(http->get("/rest/v1/gyms?select=gymId", token).status == 200, joins);
        RealtimeSocket rt(http->info());
        QVERIFY(rt.connected());
        const QJsonObject reply = rt.join("realtime:role", token,
            QJsonArray { QJsonObject { { "event", "*" }, { "schema", "public" }, { "table", "members" } } });
        // A refusal has to come as a reply with the status "error". Had no reply come at all, the
        // status would be empty and the comparison would fail too.
        QCOMPARE(reply["status"].toString(), joins ? QStringLiteral("ok") : QStringLiteral("error"));
    }

    // A refresh with a token the server refuses closes the channel with the reason, as often
    // as it comes (a desk whose session ran out refreshes with its old token), and the
    // server goes on serving everybody.
    void realtimeRefreshWithBadTokens_data()
    {
        // `message` is the beginning of the expected reason and not all of it; the test compares
        // with startsWith().
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a JWT") << "garbage"
                                   << "The token provided is not a valid JWT";
        QTest::newRow("alg none") << "none"
                                  << "The token provided is not a valid JWT";
        QTest::newRow("expired") << "expired"
                                 << "Token has expired";
        QTest::newRow("other role") << "role"
                                    << "JWT role \"postgres\" is not allowed";
    }
    void realtimeRefreshWithBadTokens()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Good claims to start from; each kind below spoils one thing. Issued 120 seconds ago, so
        // that the expired kind, which ended 60 seconds ago, still ends after it began.
        QJsonObject claims { { "sub", who["ownerA"].uid }, { "role", "authenticated" },
            { "aud", "authenticated" }, { "iat", now - 120 }, { "exp", now + 600 } };
        QString bad = QStringLiteral("not-a-token");
        if (kind == "none") {
            // The last dot stays although the signature after it is empty, so the token keeps the
            // three parts of a JWT and has to be refused for its algorithm and not for its shape.
            bad = QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})") + '.'
                + b64(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.');
        } else if (kind == "expired") {
            claims["exp"] = now - 60;
            bad = signToken(claims, http->info().jwtSecret);
        } else if (kind == "role") {
            claims["role"] = "postgres";
            bad = signToken(claims, http->info().jwtSecret);
        }
        RealtimeSocket rt(http->info());
        QVERIFY(rt.connected());
        const QJsonArray changes { QJsonObject { { "event", "*" }, { "schema", "public" },
            { "table", "members" }, { "filter", QString("gymId=eq." + gymA) } } };
        // Twelve rounds over three topics: i % 3 runs 0, 1, 2, 0 and so on, so each topic is
        // joined and closed four times on one socket. Joining a topic again after the server
        // closed it is therefore tested as well.
        for (int i = 0; i < 12; ++i) {
            const QString topic = "realtime:refresh-" + QString::number(i % 3);
            QCOMPARE(rt.join(topic, who["ownerA"].token, changes)["status"].toString(), QStringLiteral("ok"));
            // The channel was opened with a good token and is now handed a bad one. The reason is
            // expected first and the closing after it.
            rt.push(topic, "access_token", { { "access_token", bad } });
            // The third argument passes over system frames of another extension on the same topic.
            // Taking the frame out matters, as the topic comes round again three rounds later and
            // an old message would then satisfy the new round.
            const QJsonObject system = rt.take(topic, "system", "system");
            QVERIFY2(system["payload"]["message"].toString().startsWith(message),
                QJsonDocument(system).toJson().constData());
            QCOMPARE(system["payload"]["status"].toString(), QStringLiteral("error"));
            // Removed here for the same reason: a phx_close left in the list would hide that a
            // later round did not close the channel.
            QVERIFY(!rt.take(topic, "phx_close").isEmpty());
        }
        expectServerServes();
    }

    // A join that holds a NUL anywhere (its topic, its table, its filter) is refused and
    // leaves the socket serving.
    void realtimeJoinWithNul_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("filter");
        // A string of one NUL character. Written inside a literal it would end the C string, and
        // the "x" behind it would be lost.
        const QString nul(QChar(0));
        QTest::newRow("topic") << "realtime:nul" + nul + "x"
                               << "members"
                               << "gymId=eq." + gymA;
        // A reader that stopped at the NUL would see "members", a table that exists, and accept
        // the join. The filter row works the same way: cut short, it would be a proper filter on
        // gym A.
        QTest::newRow("table") << "realtime:nul-table"
                               << "members" + nul + "x"
                               << "gymId=eq." + gymA;
        QTest::newRow("filter") << "realtime:nul-filter"
                                << "members"
                                << "gymId=eq." + gymA + nul + "x";
    }
    void realtimeJoinWithNul()
    {
        QFETCH(QString, topic);
        QFETCH(QString, table);
        QFETCH(QString, filter);
        RealtimeSocket rt(http->info());
        QVERIFY(rt.connected());
        const QJsonArray changes { QJsonObject {
            { "event", "*" }, { "schema", "public" }, { "table", table }, { "filter", filter } } };
        const QJsonObject reply = rt.join(topic, who["ownerA"].token, changes);
        QCOMPARE(reply["status"].toString(), QStringLiteral("error"));
        QVERIFY2(reply["response"]["reason"].toString().contains("NUL"),
            QJsonDocument(reply).toJson().constData());
        // An ordinary join on the same socket, not on a new one, shows that the refusal neither
        // closed the connection nor left it unable to join.
        const QJsonArray plain { QJsonObject { { "event", "*" }, { "schema", "public" },
            { "table", "members" }, { "filter", QString("gymId=eq." + gymA) } } };
        QCOMPARE(rt.join("realtime:after-nul", who["ownerA"].token, plain)["status"].toString(),
            QStringLiteral("ok"));
        expectServerServes();
    }

    // One member account serves every gym of the phone: another owner who adds that phone
    // to his own gym cannot reset it; the victim's owner (all rows his) can, and that ends
    // the account's sessions.
    void memberResetStaysInTheOwnersGyms()
    {
        // A number of its own, because this test changes the password of the account and adds the
        // phone to both gyms.
        const QString phone = digits(10);
        QVERIFY(addMember(gymA, "v1", phone, who["ownerA"].token));
        const QString email = memberEmail(phone);
        QString victim = http->signIn(email, kDefaultPassword);
        QVERIFY(!victim.isEmpty());
        // With a password the member chose himself, the two outcomes can be told apart later: his
        // own works as long as no reset took place, the default one works after it.
        QCOMPARE(
            http->json("PUT", "/auth/v1/user", QVariantMap { { "password", "victim-own-1" } }, victim).status,
            200);

        // The attacker adds the same phone to his gym and asks for the reset.
        QVERIFY(addMember(gymB, "x1", phone, who["ownerB"].token));
        HttpResult r = http->json("POST", "/rest/v1/rpc/reset_member_password",
            QVariantMap { { "target_gym_id", gymB }, { "target_member_id", "x1" } }, who["ownerB"].token);
        // Refused although x1 is a row of this owner's own gym and he may add it. What counts is
        // that the same account also serves v1, whose gym belongs to someone else.
        QCOMPARE(r.status, 403);
        QVERIFY2(r.object()["message"].toString().contains("another owner"), r.body.constData());
        // Both sign-ins are needed: the first shows that the default password was not set, the
        // second that the member's own was not lost in the attempt.
        QVERIFY(http->signIn(email, kDefaultPassword).isEmpty());
        QVERIFY(!http->signIn(email, "victim-own-1").isEmpty());

        // Once the phone is only in gym A, gym A's owner resets it.
        QCOMPARE(http->json("DELETE", QString("/rest/v1/members?gymId=eq." + gymB + "&id=eq.x1"), {},
                         who["ownerB"].token)
                     .status,
            204);
        // Opens a session before the reset and keeps its refresh token, so that its end can be
        // tested afterwards.
        const QVariantMap session
            = http->json("POST", "/auth/v1/token?grant_type=password",
                      QVariantMap { { "email", email }, { "password", "victim-own-1" } })
                  .object();
        QVERIFY(session.contains("refresh_token"));
        r = http->json("POST", "/rest/v1/rpc/reset_member_password",
            QVariantMap { { "target_gym_id", gymA }, { "target_member_id", "v1" } }, who["ownerA"].token);
        QVERIFY2(r.status == 200 || r.status == 204, r.body.constData());
        QVERIFY(!http->signIn(email, kDefaultPassword).isEmpty());
        // The token was good until the reset, so the 400 shows that the session ended with it and
        // cannot be prolonged by whoever still holds it.
        r = http->json("POST", "/auth/v1/token?grant_type=refresh_token",
            QVariantMap { { "refresh_token", session["refresh_token"] } });
        QCOMPARE(r.status, 400);
    }

    // Nobody signs up on the member domain first: the member's account is made when the
    // gym adds him, and he signs in.
    void signUpOnMemberDomainRefused_data()
    {
        // %1 takes the phone number. The second row makes sure the domain is compared without
        // regard to letter case, as the two spellings lead to the same mailbox domain.
        QTest::addColumn<QString>("address");
        QTest::newRow("as the backend writes it") << "%1@members.karvello.app";
        QTest::newRow("in capitals") << "%1@MEMBERS.Karvello.APP";
    }
    void signUpOnMemberDomainRefused()
    {
        QFETCH(QString, address);
        const QString phone = digits(10);
        // Sent with an API version in a header, and the reason is then read from `code`.
        // nulTailOpensNoSession() sends no such header and reads `error_code`; change the two
        // together with their requests.
        const HttpResult r = http->json("POST", "/auth/v1/signup",
            QVariantMap { { "email", address.arg(phone) }, { "password", "squat-123" } }, {},
            { { "X-Supabase-Api-Version", "2024-01-01" } });
        QCOMPARE(r.status, 403);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("email_address_not_authorized"));
        // The 403 alone would not show that no account was left behind, so the refused password is
        // tried. Then the gym adds the member, and the default password has to work, which it
        // would not on an account someone had already claimed.
        QVERIFY(http->signIn(memberEmail(phone), "squat-123").isEmpty());
        QVERIFY(addMember(gymA, "sq" + phone.right(4), phone, who["ownerA"].token));
        QVERIFY(!http->signIn(memberEmail(phone), kDefaultPassword).isEmpty());
    }

    // A password change ends the account's other sessions; the one that changed it stays.
    void passwordChangeEndsOtherSessions_data()
    {
        // Both kinds of account are tried because they begin differently: one by sign-up with a
        // password of its own, the other through a member row and the default password.
        QTest::addColumn<bool>("member");
        QTest::newRow("staff account") << false;
        QTest::newRow("member account") << true;
    }
    void passwordChangeEndsOtherSessions()
    {
        QFETCH(bool, member);
        QString email, password;
        if (member) {
            const QString phone = digits(10);
            QVERIFY(addMember(gymA, "pw" + phone.right(5), phone, who["ownerA"].token));
            email = memberEmail(phone);
            password = kDefaultPassword;
        } else {
            email = QStringLiteral("desk-%1-%2@security.test").arg(run, digits(4));
            password = "first-123";
            QVERIFY(!http->signUp(email, password).isEmpty());
        }
        // Returns the whole session and not just the access token, since the refresh token decides
        // the test. It reads `email` and `password` by reference, so it can be called once both
        // are set; after the change below `password` holds the old one.
        const auto signIn = [&] {
            return http
                ->json("POST", "/auth/v1/token?grant_type=password",
                    QVariantMap { { "email", email }, { "password", password } })
                .object();
        };
        // Two sessions of one account, as from two devices. The change is made with the token of
        // the first.
        const QVariantMap here = signIn(), elsewhere = signIn();
        QVERIFY(here.contains("access_token") && elsewhere.contains("refresh_token"));
        QCOMPARE(http->json("PUT", "/auth/v1/user", QVariantMap { { "password", "changed-456" } },
                         here["access_token"].toString())
                     .status,
            200);
        const auto refresh = [&](const QVariantMap &s) {
            return http->json("POST", "/auth/v1/token?grant_type=refresh_token",
                QVariantMap { { "refresh_token", s["refresh_token"] } });
        };
        // Refreshing asks the server whether the session still exists. An access token would not
        // do as a probe, since it may be accepted until it runs out.
        QCOMPARE(refresh(elsewhere).status, 400);
        QCOMPARE(refresh(here).status, 200);
    }

    // A NUL would end the text on its way to the database: the sign-in limit counted one
    // address while the database compared a shorter one. Guesses with a NUL tail check no
    // password, the right password with one opens no session, and none of them counts
    // against the member: his plain sign-in goes through.
    void nulTailOpensNoSession()
    {
        const QString phone = digits(10);
        QVERIFY(addMember(gymA, "nul-" + run, phone, who["ownerA"].token));
        const auto signIn = [&](const QString &tail, const QString &password) {
            return http->send("POST", "/auth/v1/token?grant_type=password",
                "{\"email\":\"" + memberEmail(phone).toUtf8() + "\\u0000" + tail.toUtf8()
                    + "\",\"password\":\"" + password.toUtf8() + "\"}",
                { { "Content-Type", "application/json" } });
        };
        // Twelve tails, "0" to "11", make twelve different addresses to a limit that counts the
        // whole text, but one address to a comparison that stops at the NUL. The passwords 100000
        // to 100011 do not include the right one.
        for (int n = 0; n < 12; ++n) {
            const HttpResult r = signIn(QString::number(n), QString::number(100000 + n));
            QCOMPARE(r.status, 400);
            QCOMPARE(r.object()["error_code"].toString(), QStringLiteral("validation_failed"));
        }
        // The same form of address with the right password: it must fail on the NUL before any
        // password is looked at, and the body must hold no token.
        const HttpResult r = signIn("x", kDefaultPassword);
        QCOMPARE(r.status, 400);
        QVERIFY2(!r.object().contains("access_token"), r.body.constData());
        // Goes through just if the thirteen refused requests were not counted against the plain
        // address.
        QVERIFY(!http->signIn(memberEmail(phone), kDefaultPassword).isEmpty());
    }

    // No text with a NUL reaches the database, wherever it is sent: PostgreSQL's own answer
    // to it (400, 22021 where the REST shape has a code), and the next request is served.
    void nulInTextRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("as"); // "" anonymous, else an account of `who`
        // Random, because the test later tries to sign in with it. It cuts the address out of the
        // body again from offset 10, the length of {"email":" and up to the escape, so the sign-up
        // body has to keep the e-mail first.
        const QByteArray mail
            = "nul-" + QByteArray::number(QRandomGenerator::global()->generate()) + "@security.test";
        QTest::newRow("sign-up address") << QByteArray("POST") << "/auth/v1/signup"
                                         << "{\"email\":\"" + mail + "\\u0000x\",\"password\":\"pass-123\"}"
                                         << "";
        QTest::newRow("recovery address") << QByteArray("POST") << "/auth/v1/recover"
                                          << QByteArray(R"({"email":"a@security.test\u0000"})") << "";
        QTest::newRow("code of a mail link") << QByteArray("POST") << "/auth/v1/verify"
                                             << QByteArray(R"({"type":"signup","token":"abc\u0000"})") << "";
        QTest::newRow("user metadata") << QByteArray("PUT") << "/auth/v1/user"
                                       << QByteArray(R"({"data":{"note":"a\u0000b"}})") << "ownerA";
        QTest::newRow("REST filter") << QByteArray("GET") << "/rest/v1/gyms?select=gymId&gymId=eq.$GYM%00x"
                                     << QByteArray() << "ownerA";
        QTest::newRow("REST body") << QByteArray("POST") << "/rest/v1/enquiries"
                                   << QByteArray(R"({"id":"e-$RUN","gymId":"$GYM","name":"a\u0000b"})")
                                   << "ownerA";
        QTest::newRow("RPC argument in the query")
            << QByteArray("GET") << "/rest/v1/rpc/get_today_notifications?target_gym_id=$GYM%00x"
            << QByteArray() << "ownerA";
        QTest::newRow("RPC argument in the body")
            << QByteArray("POST") << "/rest/v1/rpc/get_today_notifications"
            << QByteArray(R"({"target_gym_id":"$GYM\u0000x"})") << "ownerA";
        QTest::newRow("storage list prefix") << QByteArray("POST") << "/storage/v1/object/list/gym_uploads"
                                             << QByteArray(R"({"prefix":"members/$GYM\u0000"})") << "ownerA";
    }
    void nulInTextRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, as);
        // The replacements work on the fetched copies, so the table of rows itself stays as
        // written.
        path.replace("$GYM", gymA);
        body.replace("$GYM", gymA.toUtf8()).replace("$RUN", run.toUtf8());
        Headers headers { { "Content-Type", "application/json" } };
        if (!as.isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + who[as].token.toUtf8()));
        const HttpResult r = http->send(method, path, body, headers);
        QVERIFY2(r.status == 400, qPrintable(QString::number(r.status) + ' ' + r.body.left(300)));
        // Only the REST answers are held to this field; the auth and storage rows are checked for
        // their status.
        if (path.startsWith("/rest/"))
            QCOMPARE(r.object()["code"].toString(), QStringLiteral("22021"));
        expectServerServes();
        // what was refused was not stored cut short either
        if (path == "/auth/v1/signup")
            QVERIFY(http->signIn(QString::fromUtf8(body.mid(10, body.indexOf("\\u") - 10)), "pass-123")
                        .isEmpty());
    }

    // Each hostile input gets a short 4xx without internal detail, and the next ordinary
    // request is served.
    void hostileInputs_data()
    {
        // Each kind names a branch in hostileInputs(). A new row needs a branch there as well,
        // otherwise no request is sent and there is no 4xx to find.
        QTest::addColumn<QString>("kind");
        QTest::newRow("deeply nested RPC body") << "rpc-depth";
        QTest::newRow("deeply nested sign-up metadata") << "signup-depth";
        QTest::newRow("deeply nested user metadata") << "user-depth";
        QTest::newRow("deeply nested realtime join") << "join-depth";
        QTest::newRow("a thousand embeds") << "embeds";
        QTest::newRow("twenty thousand join entries") << "join-entries";
        QTest::newRow("too many channels") << "channels";
        QTest::newRow("1 GB body declared, no key") << "huge-body";
        QTest::newRow("oversized header") << "huge-header";
        QTest::newRow("body without a length") << "chunked";
        QTest::newRow("invalid UTF-8 in a header") << "utf8-header";
        QTest::newRow("CR or NUL in an echoed header") << "ctl-header";
        QTest::newRow("e-mail over 255 characters") << "long-email";
        QTest::newRow("unknown column") << "nosuch";
        QTest::newRow("unknown column in a filter") << "nosuch-filter";
    }
    void hostileInputs()
    {
        QFETCH(QString, kind);
        // 200001 bytes of JSON: small enough to send in one go, but 100000 levels deep for a
        // parser or a tree walk that calls itself once a level.
        const QByteArray deep = nested(100000, '[', ']');
        const QString key = http->info().anonKey;
        // A branch leaves its result either in `r`, when it used the HTTP client, or in `status`
        // and `answer`, when it sent raw bytes. The two are brought together below the branches.
        HttpResult r;
        int status = 0;
        QByteArray answer;
        if (kind == "rpc-depth") {
            r = http->send("POST", "/rest/v1/rpc/highest_gym_number", "{\"x\":" + deep + "}",
                { { "Content-Type", "application/json" },
                    { "Authorization", "Bearer " + who["ownerA"].token.toUtf8() },
                    { "apikey", key.toUtf8() } });
        } else if (kind == "signup-depth") {
            r = http->send("POST", "/auth/v1/signup",
                "{\"email\":\"deep-" + run.toUtf8()
                    + "@security.test\",\"password\":\"pass-123\",\"data\":{\"a\":" + deep + "}}",
                { { "Content-Type", "application/json" } });
        } else if (kind == "user-depth") {
            // 200 levels here and not the 100000 of the other kinds, so moderate nesting in stored
            // metadata is refused as well.
            r = http->send("PUT", "/auth/v1/user", "{\"data\":{\"a\":" + nested(200, '[', ']') + "}}",
                { { "Content-Type", "application/json" },
                    { "Authorization", "Bearer " + who["ownerA"].token.toUtf8() },
                    { "apikey", key.toUtf8() } });
        } else if (kind == "join-depth" || kind == "join-entries" || kind == "channels") {
            // These three kinds check their replies here and return, as there is no HTTP answer
            // for the common checks at the end.
            RealtimeSocket rt(http->info());
            QVERIFY(rt.connected());
            if (kind == "join-depth") {
                // No reply is waited for, because the server may close the socket over the size of
                // the message instead of answering. The short wait gives it time to do either
                // before the socket's state is looked at.
                rt.sendRaw(
                    R"({"topic":"realtime:deep","event":"phx_join","ref":"2","payload":{"x":)" + deep + "}}");
                QTest::qWait(300);
            } else if (kind == "join-entries") {
                QJsonArray many;
                for (int i = 0; i < 20000; ++i)
                    many.append(QJsonObject { { "event", "*" } });
                // join() gives up after 10 seconds, so staying under that also means that a reply
                // came. Which status it has is left open; the entries name no table and could be
                // refused for that.
                QElapsedTimer t;
                t.start();
                rt.join("realtime:many", QString(), many);
                QVERIFY2(t.elapsed() < 10000, "the join held the server");
            } else {
                QJsonObject reply;
                // Joins ch0 to ch100 and keeps the last reply, so the 101st channel has to be the
                // one refused at the latest. Below, ch0 is joined again: it is already one of the
                // socket's channels and must still be accepted.
                for (int i = 0; i < 101; ++i)
                    reply = rt.join("realtime:ch" + QString::number(i), QString(), QJsonArray {});
                QCOMPARE(reply["status"].toString(), QStringLiteral("error"));
            }
            // the socket still answers (or was closed for its message size)
            if (rt.socket.state() == QAbstractSocket::ConnectedState)
                QCOMPARE(rt.join("realtime:ch0", QString(), QJsonArray {})["status"].toString(),
                    QStringLiteral("ok"));
            expectServerServes();
            return;
        } else if (kind == "embeds") {
            // The names g0 to g999 differ, so the embeds are a thousand separate ones and cannot
            // be folded into one.
            QStringList embeds;
            for (int i = 0; i < 1000; ++i)
                embeds << QStringLiteral("g%1:gyms(name)").arg(i);
            r = http->get("/rest/v1/members?select=id," + embeds.join(','), who["memberA"].token);
        } else if (kind == "huge-body") {
            // Declares 1073741824 bytes and sends five of them. The answer has to come from the
            // head alone; a server that waited for the body would leave rawStatus() without one.
            status = rawStatus("POST /rest/v1/rpc/highest_gym_number HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "application/json\r\n"
                               "Content-Length: 1073741824\r\n\r\n{\"a\":",
                &answer);
        } else if (kind == "huge-header") {
            // One header line of 40000 bytes in an otherwise proper request.
            status = rawStatus(
                "GET /rest/v1/gyms HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(40000, 'a') + "\r\n\r\n",
                &answer);
        } else if (kind == "chunked") {
            // A first chunk of 5 bytes and no last one. The refusal may not depend on the end of
            // the body, as that is not sent.
            status = rawStatus("POST /rest/v1/rpc/highest_gym_number HTTP/1.1\r\nHost: "
                               "x\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\n{\"a\":\r\n",
                &answer);
        } else if (kind == "utf8-header") {
            // 0xC3 opens a sequence of two bytes and '(' cannot be its second; 0xFF and 0xFE do
            // not occur in UTF-8 at all. The REST answer is checked right here, because `r` is
            // then used again for the auth service, whose answer goes on to the common checks.
            r = http->send("GET", "/rest/v1/gyms?select=gymId", {},
                { { "apikey", key.toUtf8() }, { "Authorization", "Bearer " + key.toUtf8() },
                    { "X-Note", "caf\xc3(\xff\xfe" } });
            QCOMPARE(r.status, 400);
            QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST100"));
            r = http->send(
                "GET", "/auth/v1/settings", {}, { { "apikey", key.toUtf8() }, { "X-Note", "\xff" } });
        } else if (kind == "ctl-header") {
            // The HTTP parser passes a lone CR and a NUL on; the answer echoes this header.
            status = rawStatus("OPTIONS /rest/v1/gyms HTTP/1.1\r\nHost: x\r\nAccess-Control-Request-Headers: "
                               "a\rX-Injected: 1\r\n\r\n",
                &answer);
            // If the lone CR were echoed, some readers of the answer would take what follows it
            // for a header of its own.
            QVERIFY2(!answer.contains("X-Injected"), answer.constData());
            // The length 12 is given because the text holds a NUL: ten characters of the date, the
            // NUL and the "x". Without it the QByteArray would end at the date and the request
            // would be an ordinary one.
            QCOMPARE(
                rawStatus(QByteArray("GET /auth/v1/settings HTTP/1.1\r\nHost: x\r\napikey: ") + key.toUtf8()
                    + "\r\nX-Supabase-Api-Version: " + QByteArray("2024-01-01\0x", 12) + "\r\n\r\n"),
                400);
        } else if (kind == "long-email") {
            // 300 letters and the 14 of "@security.test" make 314 characters, beyond the 255 the
            // row's name speaks of. The refusal has to be worded by the service, as the common
            // checks do not allow the database's "value too long".
            r = http->json("POST", "/auth/v1/signup",
                QVariantMap {
                    { "email", QString(QString(300, 'a') + "@security.test") }, { "password", "pass-123" } });
        } else if (kind == "nosuch") {
            r = http->get("/rest/v1/members?select=id,nosuch", who["ownerA"].token);
            // The message should still help a developer: it names the table and column he asked
            // for, not an alias from the generated query.
            QVERIFY2(r.object()["message"].toString().contains("members.nosuch"), r.body.constData());
        } else if (kind == "nosuch-filter") {
            // Two unknown names in one request, a filter on the embedded table and an order on the
            // outer one.
            r = http->get(
                "/rest/v1/members?select=id,gyms(name)&gyms.nosuch=eq.1&order=alsonot", who["ownerA"].token);
        }
        if (status == 0 && answer.isEmpty()) {
            // Reached when no raw request left a result, so the client's answer stands in and the
            // checks below serve both ways of sending.
            status = r.status;
            answer = r.body;
        }
        QVERIFY2(status >= 400 && status < 500, qPrintable(QString::number(status) + ' ' + answer.left(300)));
        // Keeps a refusal from sending the hostile input back, which in several kinds is far
        // longer than 2000 bytes.
        QVERIFY2(answer.size() < 2000, answer.left(300).constData());
        // Traces of the inside: aliases and names of the generated SQL, and wording from the JSON
        // parser and from PostgreSQL. Their presence would mean that an error was passed on as it
        // came.
        for (const char *internal :
            { "t0.", "t1.", "json.exception", "stack depth", "value too long", "_lb_" })
            QVERIFY2(!answer.contains(internal), answer.left(300).constData());
        expectServerServes();
    }

    // Bytes that are no UTF-8 where text is read (the path, a query parameter, a header, the
    // realtime handshake) get a plain 400 in the service's shape; nothing reads them with
    // replacement characters, nothing internal is told, and the server goes on serving.
    void textThatIsNotUtf8IsRefused_data()
    {
        QTest::addColumn<QByteArray>("request"); // a raw request head; $KEY, $TOKEN and $GYM are filled in
        QTest::addColumn<QByteArray>("shapeKey"); // a key the service's error shape has
        // The rows end after a complete header line and without the blank line, since the test
        // adds Host, Connection and the end of the head itself.
        const QByteArray auth = "apikey: $KEY\r\nAuthorization: Bearer $TOKEN\r\n";
        // 0xE9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, which a
        // second 0xE9 cannot continue.
        QTest::newRow("REST filter value")
            << QByteArray("GET /rest/v1/gyms?select=gymId&gymId=eq.$GYM%E9%E9 HTTP/1.1\r\n" + auth)
            << QByteArray("code");
        // C0 80 is an overlong way to write a NUL. A lenient decoder would accept it and bring in
        // the very character that nulInTextRefused() keeps out.
        QTest::newRow("REST query parameter name")
            << QByteArray("GET /rest/v1/gyms?select=gymId&%C0%80=eq.1 HTTP/1.1\r\n" + auth)
            << QByteArray("code");
        QTest::newRow("REST table in the path")
            << QByteArray("GET /rest/v1/gyms%FF?select=gymId HTTP/1.1\r\n" + auth) << QByteArray("code");
        QTest::newRow("storage object name")
            << QByteArray("GET /storage/v1/object/gym_uploads/members/$GYM/%E9%E9.jpg HTTP/1.1\r\n" + auth)
            << QByteArray("statusCode");
        QTest::newRow("auth redirect") << QByteArray(
            "GET /auth/v1/authorize?provider=google&redirect_to=http://127.0.0.1/%E9 HTTP/1.1\r\n" + auth)
                                       << QByteArray("msg");
        // A complete handshake but for one header, so the text is the reason for the refusal. It
        // has to come as a plain HTTP answer, before the protocol changes.
        QTest::newRow("realtime handshake header") << QByteArray(
            "GET /realtime/v1/websocket?apikey=$KEY&vsn=1.0.0 HTTP/1.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\nX-Client-Info: caf\xc3(\r\n")
                                                   << QByteArray("error");
        QTest::newRow("realtime handshake query") << QByteArray(
            "GET /realtime/v1/websocket?apikey=$KEY&vsn=1.0.0&x=%E9 HTTP/1.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n") << QByteArray("error");
    }
    void textThatIsNotUtf8IsRefused()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, shapeKey);
        // replace() works in place and returns the array, so the three replacements can be
        // chained.
        request.replace("$KEY", http->info().anonKey.toUtf8())
            .replace("$TOKEN", who["ownerA"].token.toUtf8())
            .replace("$GYM", gymA.toUtf8());
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        QVERIFY(socket.waitForConnected(5000));
        // "Connection: close" makes the end of the connection the end of the answer, so the loop
        // below can read until the server closes and needs no length.
        socket.write(request + "Host: x\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // Ends when the server has closed or when nothing came for 10 seconds. What was still in
        // the buffer at the close is read after the loop.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.left(300).constData());
        const QJsonObject body = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        // Each service words its errors in its own shape, for instance `statusCode` for storage
        // and `msg` for auth. The field shows that the service's form was kept and no general
        // error page was sent.
        QVERIFY2(body.contains(QString::fromLatin1(shapeKey)), answer.left(300).constData());
        QVERIFY2(answer.contains("UTF-8") && answer.size() < 2000, answer.left(300).constData());
        // EF BF BD is the replacement character U+FFFD in UTF-8; finding it would show that the
        // bad bytes had been decoded loosely and sent back. Just the body is searched, because a
        // content type in the head may itself contain "json".
        for (const char *internal : { "exception", "json", "\xef\xbf\xbd" })
            QVERIFY2(
                !answer.mid(answer.indexOf("\r\n\r\n")).contains(internal), answer.left(300).constData());
        expectServerServes();
    }

    // Requests whose head never ends do not hold connections for long: the server closes
    // them, and serves others meanwhile.
    void answersComeBeforeAnUpgrade_data()
    {
        // The words in `first` and `second` name requests that bytesOf() in the test turns into
        // bytes. `statuses` lists the answers in the order they must come.
        QTest::addColumn<QByteArrayList>("first");
        QTest::addColumn<Gap>("gap");
        QTest::addColumn<QByteArrayList>("second");
        QTest::addColumn<QList<int>>("statuses");
        // The letters that end the `run` values of the rows expected in the table, in alphabetical
        // order, as the test reads them back sorted.
        QTest::addColumn<QStringList>("stored"); // of the writes a and b
        QTest::addColumn<bool>("closes"); // the server ends the connection after the last answer
        const QByteArrayList none;
        // The upgrade is refused with 400 and not kept waiting, because the write ahead of it is
        // still unanswered when it arrives. The write itself is stored and answered first.
        QTest::newRow("a write, then an upgrade")
            << QByteArrayList { "write a", "upgrade" } << Gap::None << none << QList<int> { 201, 400 }
            << QStringList { "a" } << true;
        QTest::newRow("two writes, then an upgrade")
            << QByteArrayList { "write a", "write b", "upgrade" } << Gap::None << none
            << QList<int> { 201, 201, 400 } << QStringList { "a", "b" } << true;
        QTest::newRow("a write, then an upgrade without a key")
            << QByteArrayList { "write a", "upgrade without a key" } << Gap::None << none
            << QList<int> { 201, 400 } << QStringList { "a" } << true;
        QTest::newRow("a slow call, then an upgrade while it runs")
            << QByteArrayList { "slow call" } << Gap::WhileRunning << QByteArrayList { "upgrade" }
            << QList<int> { 200, 400 } << QStringList {} << true;
        QTest::newRow("two reads and a slow call, then an upgrade while it runs")
            << QByteArrayList { "read", "read", "slow call" } << Gap::WhileRunning
            << QByteArrayList { "upgrade" } << QList<int> { 200, 200, 200, 400 } << QStringList {} << true;
        QTest::newRow("a slow call, then a head too large while it runs")
            << QByteArrayList { "slow call" } << Gap::WhileRunning << QByteArrayList { "head too large" }
            << QList<int> { 200, 431 } << QStringList {} << true;
        // The same two requests as in the first row, but nothing is owed any more when the upgrade
        // comes, so it succeeds with 101. The connection stays open as a WebSocket.
        QTest::newRow("a write, then an upgrade once it is answered")
            << QByteArrayList { "write a" } << Gap::Answered << QByteArrayList { "upgrade" }
            << QList<int> { 201, 101 } << QStringList { "a" } << false;
        // The write's bytes are the WebSocket's: frames it refuses.
        QTest::newRow("an upgrade, then a write") << QByteArrayList { "upgrade", "write a" } << Gap::None
                                                  << none << QList<int> { 101 } << QStringList {} << false;
        // Only with "upgrade" in the Connection header does the protocol change.
        QTest::newRow("an upgrade header alone, then a body too large")
            << QByteArrayList { "upgrade header alone" } << Gap::Answered
            << QByteArrayList { "body too large" } << QList<int> { 404, 413 } << QStringList {} << true;
        // The first write asks for the connection to be closed, so the second gets no answer and
        // leaves no row.
        QTest::newRow("a write that closes the connection, then another")
            << QByteArrayList { "write a, closing", "write b" } << Gap::None << none << QList<int> { 201 }
            << QStringList { "a" } << true;
        // A request the guard refuses is answered after those sent ahead of it, which are
        // taken and stored as usual; nothing after it is.
        QTest::newRow("a write, then a chunked write")
            << QByteArrayList { "write a", "chunked write c" } << Gap::None << none << QList<int> { 201, 411 }
            << QStringList { "a" } << true;
        QTest::newRow("two writes, then a body too large, then a write")
            << QByteArrayList { "write a", "write b", "body too large", "write c" } << Gap::None << none
            << QList<int> { 201, 201, 413 } << QStringList { "a", "b" } << true;
        QTest::newRow("a write, then a folded Content-Length, then a write")
            << QByteArrayList { "write a", "folded length", "write c" } << Gap::None << none
            << QList<int> { 201, 400 } << QStringList { "a" } << true;
        QTest::newRow("a write, then an upgrade with its Upgrade header folded")
            << QByteArrayList { "write a", "upgrade, folded" } << Gap::None << none << QList<int> { 201, 400 }
            << QStringList { "a" } << true;
        QTest::newRow("a write, then an upgrade with bare LF line ends")
            << QByteArrayList { "write a", "upgrade, bare LF" } << Gap::None << none
            << QList<int> { 201, 400 } << QStringList { "a" } << true;
        // The slow call delays both requests behind it. The write still has to be taken and
        // stored, and the refusal of the last one has to wait until both answers before it are
        // out.
        QTest::newRow("a slow call, then a write and a chunked write while it runs")
            << QByteArrayList { "slow call" } << Gap::WhileRunning
            << QByteArrayList { "write b", "chunked write c" } << QList<int> { 200, 201, 411 }
            << QStringList { "b" } << true;
        // After a request that closes the connection even a refusal is not sent: the chunked write
        // gets no 411.
        QTest::newRow("a write that closes the connection, then a chunked write")
            << QByteArrayList { "write a, closing", "chunked write c" } << Gap::None << none
            << QList<int> { 201 } << QStringList { "a" } << true;
    }
    // Requests sent one after another on one connection, answered in order: the server never
    // switches to the WebSocket protocol while an answer is owed, nor lets a refusal pass one,
    // and a request that is stored is answered as stored.
    void answersComeBeforeAnUpgrade()
    {
        QFETCH(QByteArrayList, first);
        QFETCH(Gap, gap);
        QFETCH(QByteArrayList, second);
        QFETCH(QList<int>, statuses);
        QFETCH(QStringList, stored);
        QFETCH(bool, closes);
        const QByteArray key = http->info().anonKey.toUtf8();
        // Each write stores this name with its letter behind it, so the rows of this data row can
        // be found on the shared server and told from those of others.
        const QString runOf = uniqueName("pipe").toLower();
        // Turns the words of a data row into request bytes, one after another in a single array. A
        // word that fits no branch adds nothing, so a misspelt one shows up as an answer too few.
        const auto bytesOf = [&](const QByteArrayList &parts) {
            QByteArray bytes;
            for (const QByteArray &part : parts) {
                // The seventh character is the letter to store, both in "write a" and in "write a,
                // closing". "chunked write c" does not begin with "write " and goes to the next
                // branch.
                if (part.startsWith("write ")) {
                    const QByteArray body
                        = "{\"run\":\"" + runOf.toUtf8() + part.mid(6, 1) + "\",\"value\":\"x\"}";
                    bytes += "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\nContent-Type: application/json\r\nPrefer: return=minimal\r\n"
                        + (part.endsWith("closing") ? "Connection: close\r\n" : "")
                        + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                } else if (part.startsWith("chunked write ")) {
                    const QByteArray body
                        = "{\"run\":\"" + runOf.toUtf8() + part.mid(14, 1) + "\",\"value\":\"x\"}";
                    // The size of a chunk is written in hexadecimal and a chunk of size 0 ends the
                    // body. The request is well formed, so it is refused for being chunked and for
                    // nothing else.
                    bytes += "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                        + QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
                } else if (part == "folded length") {
                    // One length to one reader, another to a reader that unfolds the line.
                    bytes += "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nX-Pad: a\r\n"
                          " Content-Length: 4000\r\n\r\n{}";
                } else if (part.startsWith("upgrade")) {
                    // Takes every word beginning with "upgrade". Each comparison changes one thing
                    // against the plain handshake: the key left out, the Upgrade header folded, or
                    // no Connection header.
                    QByteArray head = "GET /realtime/v1/websocket?"
                        + (part != "upgrade without a key" ? "apikey=" + key + '&' : QByteArray())
                        + "vsn=1.0.0 HTTP/1.1\r\nHost: x\r\n"
                        + (part == "upgrade, folded" ? "Upgrade:\r\n websocket\r\n"
                                                     : "Upgrade: websocket\r\n")
                        + (part != "upgrade header alone" ? "Connection: Upgrade\r\n" : "")
                        + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
                    // Changes all line ends of the head, the blank line included, so there is no
                    // CRLF left in it.
                    if (part == "upgrade, bare LF")
                        head.replace("\r\n", "\n");
                    bytes += head;
                } else if (part == "body too large") {
                    // A thousand million bytes announced and none sent, so the 413 has to be given
                    // from the head.
                    bytes += "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\nContent-Type: application/json\r\nContent-Length: 1000000000\r\n\r\n";
                } else if (part == "read") {
                    bytes += "GET /rest/v1/lbt_texts?select=run&limit=1 HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\n\r\n";
                } else if (part == "slow call") {
                    // Two seconds leave time for the test to see the call running and to send the
                    // second part before it ends.
                    const QByteArray body = "{\"seconds\":2}";
                    bytes += "POST /rest/v1/rpc/lbt_nap HTTP/1.1\r\nHost: x\r\napikey: " + key
                        + "\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                } else if (part == "head too large") {
                    bytes += "GET /rest/v1/ HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(40000, 'f')
                        + "\r\n\r\n";
                }
            }
            return bytes;
        };
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray got;
        // Collects into `got` until `enough` says so, the server closes or 20 seconds are over.
        // The callers ignore the result and compare `got` afterwards, which says more when it
        // fails.
        const auto readUntil = [&](const std::function<bool()> &enough) {
            return QTest::qWaitFor(
                [&] {
                    got += socket.readAll();
                    return enough() || socket.state() != QAbstractSocket::ConnectedState;
                },
                20000);
        };
        socket.write(bytesOf(first));
        // The bytes have to be on their way before the wait below asks over another connection
        // whether the call is running.
        QVERIFY(socket.waitForBytesWritten(5000));
        if (gap == Gap::WhileRunning) {
            // Asks the server itself, so the second part is sent while the first is at work and
            // not merely after a guessed delay.
            QTRY_VERIFY_WITH_TIMEOUT(
                http->json("POST", "/rest/v1/rpc/lbt_naps_running", QVariantMap {}, {}, {}).body.toInt() > 0,
                10000);
        } else if (gap == Gap::Answered) {
            // A status is counted when its whole answer is in, so after this nothing is owed on
            // the connection.
            readUntil([&] { return !answerStatuses(got).isEmpty(); });
            QCOMPARE(answerStatuses(got).size(), 1);
        }
        if (!second.isEmpty())
            socket.write(bytesOf(second));
        // With `closes` set the condition is never true, and the wait runs on until the server
        // closes, so that an answer too many would be seen as well. Otherwise it ends with the
        // last expected answer.
        readUntil([&] { return answerStatuses(got).size() >= statuses.size() && !closes; });
        got += socket.readAll();
        QCOMPARE(answerStatuses(got), statuses);
        if (closes) {
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            QCOMPARE(answerStatuses(got).size(), statuses.size());
        }
        QStringList found;
        // The '*' is the wildcard of a REST `like`. Cutting off the common name leaves the
        // letters, so two stored writes read "a", "b".
        for (const QVariant &row :
            http->get("/rest/v1/lbt_texts?select=run&order=run&run=like." + runOf + "*").array())
            found << row.toMap().value("run").toString().mid(runOf.size());
        // Compared with the answers above, this shows that a 201 stands for a stored row and that
        // a refused or unanswered request left none.
        QCOMPARE(found, stored);
        expectServerServes();
    }

    // Request heads the connection guard and the HTTP server could read apart: where a
    // header ends, which length a body has, whether it is chunked. Each is refused before
    // the server reads it, and nothing sent behind it on the connection is taken (a reader
    // that skipped or shortened its body would take the bytes that follow for requests).
    void ambiguousHeadsAreRefused_data()
    {
        // $BODY is a write of its own, $N its length and $X its length in hexadecimal.
        QTest::addColumn<QByteArray>("head"); // the request, body included; two writes follow it
        // 411 stands for a body that is chunked and otherwise plain, 431 for too many header
        // lines, 400 for every other head here.
        QTest::addColumn<int>("status");
        // An open head without a length: each row adds the line under test and the blank line. The
        // rest is a proper write, so a server that let it pass would store a row.
        const QByteArray post = "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: $KEY\r\n"
                                "Content-Type: application/json\r\n";
        // A complete chunked body with $BODY as its one chunk. It is readable for a server that
        // accepts chunks, so just the refusal keeps the row out.
        const QByteArray chunks = "$X\r\n$BODY\r\n0\r\n\r\n";
        // To a reader that joins folded lines the second length is part of X-Pad and the body is
        // "{}". To one that takes each line by itself the body is 49000000 bytes and swallows
        // whatever follows.
        QTest::newRow("folded Content-Length")
            << QByteArray("POST /storage/v1/object/list/gym_uploads HTTP/1.1\r\nHost: x\r\nContent-Length: "
                          "2\r\nX-Pad: a\r\n Content-Length: 49000000\r\n\r\n{}")
            << 400;
        QTest::newRow("folded Transfer-Encoding")
            << post + "X-Pad: a\r\n Transfer-Encoding: chunked\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a line folded with a tab")
            << post + "Content-Length: $N\r\nX-Pad: a\r\n\tb\r\n\r\n$BODY" << 400;
        // The replacement is done before $BODY is added, so it is limited to the head.
        QTest::newRow("bare LF line ends")
            << QByteArray(post + "Content-Length: $N\r\n\r\n").replace("\r\n", "\n") + "$BODY" << 400;
        QTest::newRow("a bare LF ends the head") << post + "Content-Length: $N\r\n\n$BODY" << 400;
        QTest::newRow("a request line with a bare LF")
            << QByteArray(post).replace("HTTP/1.1\r\n", "HTTP/1.1\n") + "Content-Length: $N\r\n\r\n$BODY"
            << 400;
        // A reader that ends lines at a lone CR finds a length of 9 here; one that does not sees a
        // single X-Pad line and takes the true length below it.
        QTest::newRow("a bare CR in a header line")
            << post + "X-Pad: a\rContent-Length: 9\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a line of CR CR LF ends the head")
            << post + "Content-Length: $N\r\n\r\r\n$BODY" << 400;
        // Refused although both lines agree, so the guard need not decide which of several lengths
        // the server would go by.
        QTest::newRow("two equal Content-Lengths")
            << post + "Content-Length: $N\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("two Content-Lengths")
            << post + "content-length: $N\r\nContent-Length: 400\r\n\r\n$BODY" << 400;
        // This and the next rows hold values that number parsers treat differently: some accept a
        // sign, some stop at the first character that is no digit, some read 0x as hexadecimal.
        // Plain digits are the one form let through.
        QTest::newRow("Content-Length: +n") << post + "Content-Length: +$N\r\n\r\n$BODY" << 400;
        QTest::newRow("Content-Length: n, n") << post + "Content-Length: $N, $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a space inside Content-Length") << post + "Content-Length: 0 $N\r\n\r\n$BODY" << 400;
        QTest::newRow("empty Content-Length") << post + "Content-Length: \r\n\r\n$BODY" << 400;
        QTest::newRow("negative Content-Length") << post + "Content-Length: -1\r\n\r\n$BODY" << 400;
        QTest::newRow("hexadecimal Content-Length") << post + "Content-Length: 0x$X\r\n\r\n$BODY" << 400;
        // One reader drops the blank and sees a length; another sees an unknown header whose name
        // ends in a space, and takes the body for the next request.
        QTest::newRow("a space before the colon") << post + "Content-Length : $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a tab before the colon") << post + "Content-Length\t: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a header line without a colon")
            << post + "X-Pad\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a header name that is no token")
            << post + "X-P@d: a\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("chunked") << post + "Transfer-Encoding: chunked\r\n\r\n" + chunks << 411;
        QTest::newRow("chunked, in capitals") << post + "Transfer-Encoding: CHUNKED\r\n\r\n" + chunks << 411;
        // The chunks and the length describe the same bytes differently, so a reader going by the
        // length would stop inside the chunks. This is 400, while chunked alone is 411.
        QTest::newRow("chunked and a Content-Length")
            << post + "Transfer-Encoding: chunked\r\nContent-Length: $N\r\n\r\n" + chunks << 400;
        QTest::newRow("Transfer-Encoding: gzip, chunked")
            << post + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunks << 400;
        QTest::newRow("Transfer-Encoding on two lines")
            << post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks << 400;
        QTest::newRow("Transfer-Encoding: identity")
            << post + "Transfer-Encoding: identity\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        // A reader that just searches for "chunked" in the value would find it here, one that
        // compares the whole value would not.
        QTest::newRow("Transfer-Encoding: xchunked")
            << post + "Transfer-Encoding: xchunked\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("an empty Transfer-Encoding")
            << post + "Transfer-Encoding:\r\nContent-Length: $N\r\n\r\n$BODY" << 400;
        // The copy matters: replace() changes the array it is called on, and `post` is used again
        // by the rows below.
        QTest::newRow("two spaces in the request line")
            << QByteArray(post).replace("POST ", "POST  ") + "Content-Length: $N\r\n\r\n$BODY" << 400;
        QTest::newRow("a tab in the request line")
            << QByteArray(post).replace("POST ", "POST\t") + "Content-Length: $N\r\n\r\n$BODY" << 400;
        // 100 lines and the four others of the request make 104. plainHeadsAreServedInSeries() has
        // a request with exactly 100 served, so the two tests hold the limit from both sides.
        QByteArray many;
        for (int i = 0; i < 100; ++i)
            many += "X-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("more header lines than the server reads")
            << post + many + "Content-Length: $N\r\n\r\n$BODY" << 431;
    }
    void ambiguousHeadsAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        const QByteArray runOf = uniqueName("frame").toLower().toUtf8();
        const QByteArray key = http->info().anonKey.toUtf8();
        // Ends in "-own", while the writes behind the head end in "-next". One search for the
        // common beginning finds either.
        const QByteArray own = "{\"run\":\"" + runOf + "-own\"}";
        // $BODY goes in first and its size after it: for a body of 40 bytes $N becomes 40 and $X
        // becomes 28.
        head.replace("$KEY", key)
            .replace("$BODY", own)
            .replace("$N", QByteArray::number(own.size()))
            .replace("$X", QByteArray::number(own.size(), 16));
        // Behind it writes that must not be taken: no reader may find them inside its body.
        const QByteArray write = "{\"run\":\"" + runOf + "-next\"}";
        const QByteArray next = "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(write.size())
            + "\r\n\r\n" + write;
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Everything goes out in one write, so the bytes behind the head are already there when it
        // is refused. The write follows twice: a reader that used up part of the first as a body
        // could still find the second whole.
        socket.write(head + next + next);
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                // Waits for the close and not for an answer, so that any further answer would be
                // in `got` too.
                return socket.state() != QAbstractSocket::ConnectedState;
            },
            20000);
        got += socket.readAll();
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        // One answer in all, the refusal. A second status would mean that something behind the
        // head was taken for a request.
        QCOMPARE(answerStatuses(got), QList<int> { status });
        QVERIFY2(got.size() < 500 && got.contains("\"message\""), got.constData());
        // Neither the head's own write nor those behind it may have left a row; the pattern
        // matches both endings.
        QCOMPARE(http->get("/rest/v1/lbt_texts?select=run&run=like." + QString::fromUtf8(runOf) + '*')
                     .array()
                     .size(),
            0);
        expectServerServes();
    }

    // The ordinary forms beside them are read alike by both and served: spaces around a
    // length, blank lines before a request line, names in any case, as many header lines as
    // the server reads; on one connection, sent at once or one after another.
    void plainHeadsAreServedInSeries_data()
    {
        // Sent at once, the server has to find where each request ends in one run of bytes. Sent
        // one by one, it has to be ready for the next after each answer.
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("sent at once") << true;
        QTest::newRow("one after another") << false;
    }
    void plainHeadsAreServedInSeries()
    {
        QFETCH(bool, atOnce);
        const QString runOf = uniqueName("series").toLower();
        const QByteArray key = http->info().anonKey.toUtf8();
        // `lengthLine` is the complete header line under test, with $N for the size of the body,
        // and `extra` holds further complete lines. The named return type has the pieces joined
        // before `body` goes out of scope.
        const auto write = [&](const QByteArray &name, const QByteArray &lengthLine,
                               const QByteArray &extra = {}) -> QByteArray {
            const QByteArray body = "{\"run\":\"" + runOf.toUtf8() + name + "\"}";
            return "POST /rest/v1/lbt_texts HTTP/1.1\r\nHost: x\r\napikey: " + key
                + "\r\nContent-Type: application/json\r\nPrefer: return=minimal\r\n" + extra
                + QByteArray(lengthLine).replace("$N", QByteArray::number(body.size())) + "\r\n\r\n" + body;
        };
        // 95 lines and the write's Host, apikey, Content-Type, Prefer and Content-Length make 100.
        // The tab before each value and the space after it are allowed and must not count against
        // the request.
        QByteArray many;
        for (int i = 0; i < 95; ++i) // with the write's own five, as many lines as the server reads
            many += "X-" + QByteArray::number(i) + ":\tv \r\n";
        // The writes differ in how the length is given: with blanks and tabs around it, with no
        // space after the colon, in capitals with leading zeros, and behind many other lines. One
        // blank line stands before the second write and two before the third. The first and last
        // requests are plain reads, the last with its header names in another case.
        const QByteArrayList requests {
            "GET /auth/v1/settings HTTP/1.1\r\nHost: x\r\napikey: " + key + "\r\n\r\n",
            write("a", "Content-Length: \t $N \t"),
            "\r\n" + write("b", "content-length:$N"),
            "\r\n\r\n" + write("c", "CONTENT-LENGTH: 00$N"),
            write("d", "Content-Length: $N", many),
            "GET /auth/v1/settings HTTP/1.1\r\nhost: x\r\nAPIKEY: " + key + "\r\n\r\n",
        };
        QTcpSocket socket;
        socket.connectToHost(http->info().url.host(), quint16(http->info().url.port()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray got;
        // Waits until so many answers are complete in all, counted from the start of the
        // connection, or until the server closes. The final comparison judges the outcome, so the
        // result is not used.
        const auto answered = [&](qsizetype count) {
            return QTest::qWaitFor(
                [&] {
                    got += socket.readAll();
                    return answerStatuses(got).size() >= count
                        || socket.state() != QAbstractSocket::ConnectedState;
                },
                20000);
        };
        if (atOnce) {
            socket.write(requests.join());
        } else {
            // Each request waits for the answer to the one before, so the server meets every form
            // at the start of a fresh read.
            for (qsizetype i = 0; i < requests.size(); ++i) {
                socket.write(requests[i]);
                answered(i + 1);
            }
        }
        answered(requests.size());
        QCOMPARE(answerStatuses(got), (QList<int> { 200, 201, 201, 201, 201, 200 }));
        // No request asked for a close and none was refused, so the connection has to be open
        // still. A guard that dropped it after the last answer would be noticed here.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QStringList stored;
        // Reads the rows back over another connection: a length read wrongly would have spoiled a
        // body or the request after it, and a letter would be absent.
        for (const QVariant &row :
            http->get("/rest/v1/lbt_texts?select=run&order=run&run=like." + runOf + "*").array())
            stored << row.toMap().value("run").toString().mid(runOf.size());
        QCOMPARE(stored, (QStringList { "a", "b", "c", "d" }));
    }

    // Fifty connections each send the beginning of a head and then nothing. The server has to
    // serve others while they are open and to close every one of them within 30 seconds, although
    // none breaks a rule except by its silence.
    void halfSentRequestsAreClosed()
    {
        // Held by pointer because a QTcpSocket can be neither copied nor moved. They stay open
        // until the end of the test unless the server closes them.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 50; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(http->info().url.host(), quint16(http->info().url.port()));
            QVERIFY(s->waitForConnected(5000));
            // The blank line that ends a head is left out, so the server cannot know whether more
            // is to come. flush() hands the bytes over at once, as no event loop runs within this
            // loop.
            s->write("GET /rest/v1/gyms HTTP/1.1\r\nHost: x\r\n");
            s->flush();
            sockets.push_back(std::move(s));
        }
        expectServerServes();
        // The macro runs the event loop while it waits, and that is what lets the sockets notice
        // the server's close. It passes when all fifty are closed; one still open makes it fail.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(sockets.begin(), sockets.end(),
                [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
            30000);
        expectServerServes();
    }
};

// Starts a QCoreApplication, which gives the sockets their event loop and needs no display. The
// .moc file below has to be included because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestLocalbaseSecurity)
#include "tst_localbase_security.moc"
