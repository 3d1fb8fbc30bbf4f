// The realtime client against a running localbase: the socket handshake, streams that
// follow another client's REST writes, and row-level security per subscriber.
#include "LocalbaseInfo.h"
#include "TestAsync.h"
#include "TestHttp.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "supabase/realtime/SupabaseRealtime.h"

#include <QTcpSocket>
#include <QTest>

using namespace Supabase;

namespace {

// Takes the rows in the order given, and a row without a name adds an empty string, so comparing
// the result checks order and row count as well as content.
QStringList names(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("name").toString();
    return out;
}

} // namespace

// Each test that writes rows takes a gymId from uniqueName and filters its streams on it, so rows
// left by other tests stay out of its lists. Nothing here deletes users or rows afterwards.
class TestRealtimeLocalbase : public QObject
{
    Q_OBJECT
    LocalbaseInfo info;

    // A signed-in backend client of a new user; its access token in *token.
    std::unique_ptr<SupabaseClient> signedIn(const QString &email, QString *token)
    {
        // The account is made over plain HTTP, and the client then signs in with the same
        // password. The token from the sign-up lets a test write through REST as this user without
        // touching the client under test.
        TestHttp http(info);
        QString error;
        *token = http.signUp(email, "realtime-pass-1", {}, &error);
        // Failures here only warn and the client is returned regardless, so a broken sign-up shows
        // as a later wait or compare failing, with the reason in the log above it.
        if (token->isEmpty())
            qWarning() << "sign-up failed:" << error;
        auto client = std::make_unique<SupabaseClient>(SupabaseSettings { info.url, info.anonKey });
        const auto outcome = TestAsync::run(client->auth().signInWithPassword(email, "realtime-pass-1"));
        if (!outcome.ok())
            qWarning() << "sign-in failed:" << outcome.describe();
        return client;
    }

    // Status line of a WebSocket handshake to the server.
    QByteArray handshake(const QByteArray &query)
    {
        // A bare TCP socket lets the test read the server's status code itself, which a web socket
        // class would handle internally.
        QTcpSocket s;
        s.connectToHost(info.url.host(), quint16(info.url.port()));
        if (!s.waitForConnected(5000))
            return "no connection";
        // The empty line at the end closes the request headers; without it the server would go on
        // waiting for more of them.
        s.write("GET /realtime/v1/websocket?" + query
            + " HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
              "13\r\n\r\n");
        QByteArray answer;
        // The status line may arrive in pieces, so reading goes on until a line end is there, or
        // until five seconds pass without data or the connection drops.
        while (!answer.contains("\r\n") && s.waitForReadyRead(5000))
            answer += s.readAll();
        return answer.left(answer.indexOf("\r\n"));
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so without a loaded localbase
    // there is one clear error rather than a timeout in each test.
    void initTestCase()
    {
        QString error;
        const auto loaded = LocalbaseInfo::load(&error);
        if (!loaded)
            QFAIL(qPrintable(error));
        info = *loaded;
    }

    void handshakeChecksTheKey()
    {
        // The leading space ties the match to the status code that follows the HTTP version.
        QVERIFY(handshake("vsn=1.0.0").contains(" 401"));
        QVERIFY(handshake("apikey=wrong&vsn=1.0.0").contains(" 401"));
        QVERIFY(handshake("apikey=" + info.anonKey.toUtf8() + "&vsn=1.0.0").contains(" 101"));
    }

    void streamFollowsRestWritesOfTheUser()
    {
        const QString gym = uniqueName("GYMRT");
        QString tokenA;
        auto a = signedIn(uniqueName("rt-a") + "@gym.test", &tokenA);
        RealtimeClient *realtime = createRealtimeClient(a.get());
        TestHttp http(info);
        // This row exists before the stream starts, so the first list must come from reading the
        // table. Its id is 2 to leave room for a row that sorts ahead of it.
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 2 }, { "name", "b" } }, tokenA);

        // The callbacks hold these lists by reference, so they are declared before the stream and
        // destroyed after it.
        QList<QVariantList> lists;
        QList<ChannelStatus> statuses;
        auto stream = realtime->stream(
            "lbt_rt_items", { "gymId", "id" }, EqFilter { "gymId", gym },
            [&](const QVariantList &rows) { lists << rows; },
            [&](ChannelStatus s, const QString &) { statuses << s; });
        // The wait runs the event loop, which the socket needs to make progress. It counts
        // deliveries, not rows: one empty list would end it too.
        QVERIFY(QTest::qWaitFor([&] { return !lists.isEmpty(); }, 10000));
        QCOMPARE(names(lists.last()), QStringList { "b" });
        // Comparing the whole list also rules out an error or a second subscription before the
        // first rows.
        QCOMPARE(statuses, QList<ChannelStatus> { ChannelStatus::Subscribed });

        // Another client of the same user writes through REST.
        QCOMPARE(
            http.json("POST", "/rest/v1/lbt_rt_items",
                    QVariantMap { { "gymId", gym }, { "id", 1 }, { "name", "a" }, { "price", 12.5 } }, tokenA)
                .status,
            201);
        // Row 1 is inserted after row 2 yet must come first: the list follows the key, not the
        // order of arrival.
        QTRY_COMPARE_WITH_TIMEOUT(names(lists.last()), (QStringList { "a", "b" }), 5000);
        QCOMPARE(lists.last().first().toMap().value("price").toDouble(), 12.5);
        http.json("PATCH", "/rest/v1/lbt_rt_items?gymId=eq." + gym + "&id=eq.2",
            QVariantMap { { "name", "b2" } }, tokenA);
        QTRY_COMPARE_WITH_TIMEOUT(names(lists.last()), (QStringList { "a", "b2" }), 5000);
        http.json("DELETE", "/rest/v1/lbt_rt_items?gymId=eq." + gym + "&id=eq.1", QVariant(), tokenA);
        QTRY_COMPARE_WITH_TIMEOUT(names(lists.last()), QStringList { "b2" }, 5000);
    }

    // A stream started from rows read elsewhere keeps what changed between its join and the
    // seed; a seed that comes too late (no good token) makes it read the table itself.
    void seededStreamKeepsChangesAfterItsJoin_data()
    {
        QTest::addColumn<bool>("goodToken");
        QTest::newRow("seeded") << true;
        QTest::newRow("token not taken: reads itself") << false;
    }
    void seededStreamKeepsChangesAfterItsJoin()
    {
        QFETCH(bool, goodToken);
        const QString gym = uniqueName("GYMRT");
        QString token;
        auto a = signedIn(uniqueName("rt-seed") + "@gym.test", &token);
        RealtimeClient *realtime = createRealtimeClient(a.get());
        TestHttp http(info);
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 1 }, { "name", "a" } }, token);
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 2 }, { "name", "b" } }, token);

        // Both lists grow by one entry per delivery, so the same index in each describes the same
        // delivery.
        QList<QStringList> sets;
        QList<bool> resets;
        auto stream = realtime->streamChanges("lbt_rt_items", { "gymId", "id" }, EqFilter { "gymId", gym },
            [&](const RowStream &s, const RowDelta &d) {
                sets << names(s.rows());
                resets << d.reset;
            });
        // Called before control returns to the event loop, so no socket event can be handled
        // between creating the stream and this call.
        stream->awaitSeed();
        // A second stream on the same socket shows when the changes below have been delivered.
        QList<QVariantList> witnessed;
        auto witness = realtime->stream("lbt_rt_items", { "gymId", "id" }, EqFilter { "gymId", gym },
            [&](const QVariantList &rows) { witnessed << rows; });
        QVERIFY(QTest::qWaitFor([&] { return stream->seedToken() != 0 && !witnessed.isEmpty(); }, 10000));
        // The wait above ended only once the real token was not 0, so 0 is sure to be a wrong one.
        const quint64 seedToken = goodToken ? stream->seedToken() : 0;
        // The read has to follow the token: a write that lands after this read then also falls
        // after the join, and the stream hears of it as a change.
        const auto read = TestAsync::run(
            readAllRows(a.get(), "lbt_rt_items", { "gymId", "id" }, EqFilter { "gymId", gym }));
        QVERIFY2(read.ok(), qPrintable(read.describe()));
        QCOMPARE(names(*read.value), (QStringList { "a", "b" }));

        // Changes after the read and before the seed.
        http.json("PATCH", "/rest/v1/lbt_rt_items?gymId=eq." + gym + "&id=eq.1",
            QVariantMap { { "name", "a2" } }, token);
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 3 }, { "name", "c" } }, token);
        http.json("DELETE", "/rest/v1/lbt_rt_items?gymId=eq." + gym + "&id=eq.2", QVariant(), token);
        QTRY_COMPARE_WITH_TIMEOUT(names(witnessed.last()), (QStringList { "a2", "c" }), 5000);
        // The witness may be served first, so a delivery made too early gets a little time to show
        // before the check.
        QTest::qWait(100);
        QVERIFY(sets.isEmpty()); // nothing delivered before the seed

        // A row only the seed has tells a seeded start from a read of its own.
        RowList seedRows = toRowList(*read.value);
        // Id 0 is never written to the table and sorts ahead of the others, so this name can only
        // come from the seed and has a known place.
        seedRows.append(Row { { "gymId", gym }, { "id", qint64(0) }, { "name", "only-seeded" } });
        stream->seed(seedToken, seedRows);
        QTRY_VERIFY_WITH_TIMEOUT(!sets.isEmpty(), 5000);
        // With a good token the seed holds ids 0, 1 and 2; the kept changes then rename 1 to a2,
        // add 3 and remove 2. Without one, the table itself holds just 1 and 3.
        const QStringList expected
            = goodToken ? QStringList { "only-seeded", "a2", "c" } : QStringList { "a2", "c" };
        QCOMPARE(sets.first(), expected);
        QCOMPARE(resets.first(), true);
        QCOMPARE(stream->phase(), StreamPhase::Live);

        // Live from then on.
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 4 }, { "name", "d" } }, token);
        QTRY_COMPARE_WITH_TIMEOUT(sets.last(), expected + QStringList { "d" }, 5000);
        QCOMPARE(resets.last(), false);
    }

    void rowsOfOtherUsersNeverArrive()
    {
        // Both users write under the same gymId, so the stream's filter would let the other user's
        // rows through; only row-level security can hold them back.
        const QString gym = uniqueName("GYMRT");
        QString tokenA, tokenB;
        auto a = signedIn(uniqueName("rt-mine") + "@gym.test", &tokenA);
        auto b = signedIn(uniqueName("rt-other") + "@gym.test", &tokenB);
        RealtimeClient *realtime = createRealtimeClient(a.get());
        TestHttp http(info);
        // Written before the stream starts, this row tests the first read, while the one written
        // further down tests the changes.
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 1 }, { "name", "theirs" } }, tokenB);
        QList<QVariantList> lists;
        auto stream = realtime->stream("lbt_rt_items", { "gymId", "id" }, EqFilter { "gymId", gym },
            [&](const QVariantList &rows) { lists << rows; });
        QVERIFY(QTest::qWaitFor([&] { return !lists.isEmpty(); }, 10000));
        QCOMPARE(names(lists.last()), QStringList {});
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 2 }, { "name", "theirs too" } }, tokenB);
        // This write comes last on purpose: once it shows, the foreign insert before it has had
        // its chance to arrive.
        http.json("POST", "/rest/v1/lbt_rt_items",
            QVariantMap { { "gymId", gym }, { "id", 3 }, { "name", "mine" } }, tokenA);
        QTRY_COMPARE_WITH_TIMEOUT(names(lists.last()), QStringList { "mine" }, 5000);
        // Every list delivered is checked, not just the last, so a foreign row that appeared
        // briefly and vanished would fail as well.
        for (const QVariantList &rows : std::as_const(lists))
            QVERIFY(!names(rows).contains("theirs") && !names(rows).contains("theirs too"));
    }
};

// Runs the tests on a QCoreApplication: they need an event loop for sockets and timers, but no
// display.
QTEST_GUILESS_MAIN(TestRealtimeLocalbase)
#include "tst_realtime_localbase.moc"
