// The realtime client against the realtime service on a private PostgreSQL cluster:
// channels, RAII subscriptions, streams with racing writes, reconnection, row-level
// security and token refresh.
#include "RealtimeTestServer.h"
#include "json/Json.h"
#include "supabase/realtime/RealtimeClient.h"
#include "supabase/realtime/RowStream.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

using namespace Supabase;
using namespace std::chrono_literals;

namespace {

// Takes the name column in row order, so a comparison checks both the content and the sort order.
QStringList names(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("name").toString();
    return out;
}

// What a stream delivered, for waiting on.
struct StreamLog
{
    // One entry per delivery, each the full list at that moment, so the last entry is the current
    // state.
    QList<QVariantList> lists;
    QList<ChannelStatus> statuses;
    QStringList errors;
    // The placeholder lets polling checks run before the first delivery and stay unequal to the
    // lists they expect.
    QStringList last() const { return lists.isEmpty() ? QStringList { "<none>" } : names(lists.last()); }
    // Counts joins: a second Subscribed means the channel was joined again.
    int subscribed() const { return int(statuses.count(ChannelStatus::Subscribed)); }
};

} // namespace

class TestRealtimeClient : public QObject
{
    Q_OBJECT
    RealtimeTestServer *server = nullptr;
    // The client fetches this through the accessToken callback, so a test changes the token by
    // assigning here.
    QString userToken;
    // Counts calls of the snapshot callback since init, which shows how often a stream read the
    // table afresh.
    int snapshotReads = 0;
    std::function<void()> duringSnapshot; // runs between reading and delivering a snapshot

    RealtimeOptions options(const QString &gym)
    {
        RealtimeOptions o;
        o.baseUrl = server->baseUrl();
        o.apiKey = server->anonKey();
        o.accessToken = [this] { return userToken; };
        o.delayScale = 0.05;
        o.heartbeatIntervalMs = 1000; // the test server closes sockets silent for 3 s
        // Reads the table as the gym's user, so row-level security applies to the snapshot as well
        // as to the live changes. The key columns go unused, so no order is promised for the rows.
        o.snapshot = [this, gym](const QString &table, const QStringList &,
                         const std::optional<EqFilter> &filter) -> QCoro::Task<QVariantList> {
            ++snapshotReads;
            QByteArray query = "SELECT * FROM " + table.toUtf8();
            // An EqFilter of gymId and s1 gives WHERE "gymId" = 's1'. The column is quoted because
            // PostgreSQL folds unquoted names to lower case and would look for gymid.
            if (filter)
                query += " WHERE \"" + filter->column.toUtf8() + "\" = '" + filter->value.toString().toUtf8()
                    + "'";
            // The rows are fixed before the hook writes, so the result returned below is then
            // already out of date and the buffered changes have to correct it.
            const QVariantList rows = server->rowsAsUser(gym, query);
            if (duringSnapshot) {
                duringSnapshot();
                co_await QCoro::sleepFor(300ms); // the changes of those writes arrive meanwhile
            }
            co_return rows;
        };
        return o;
    }

private Q_SLOTS:
    void initTestCase()
    {
        server = new RealtimeTestServer;
        QString error;
        if (!server->start(&error))
            QFAIL(qPrintable(error));
    }
    void cleanupTestCase() { delete server; }
    // Runs before each test function and resets the counter and the hook but not the table, so
    // each test writes under gymId values of its own.
    void init()
    {
        snapshotReads = 0;
        duringSnapshot = {};
    }

    void subscriptionIsRaii()
    {
        userToken = server->userToken("c1");
        RealtimeClient client(options("c1"));
        // Declared before the subscription so that they are destroyed after it, since its
        // callbacks hold references to them.
        QList<PostgresChange> seen;
        QList<ChannelStatus> statuses;
        RealtimeSubscription sub = client.channel("raii").onPostgresChanges(
            ChangeEvent::Insert, "public", "items", "gymId=eq.c1",
            [&](const PostgresChange &c) { seen << c; },
            [&](ChannelStatus s, const QString &) { statuses << s; });
        QVERIFY(QTest::qWaitFor([&] { return statuses.contains(ChannelStatus::Subscribed); }, 5000));
        server->sql("INSERT INTO items VALUES ('c1', 1, 'first', 1, null)");
        QVERIFY(QTest::qWaitFor([&] { return seen.size() == 1; }, 5000));
        QCOMPARE(seen[0].type, ChangeEvent::Insert);
        QCOMPARE(seen[0].record.value("name").toString(), QStringLiteral("first"));
        QCOMPARE(seen[0].record.value("id").typeId(), int(QMetaType::LongLong));

        // Giving up the handle is the only unsubscribe step; the second insert must leave the
        // count at 1.
        sub.reset();
        QTest::qWait(200); // the leave reaches the server
        server->sql("INSERT INTO items VALUES ('c1', 2, 'second', 1, null)");
        QTest::qWait(300);
        QCOMPARE(seen.size(), 1);
    }

    void streamFollowsAnotherWriter()
    {
        userToken = server->userToken("s1");
        // The rows go in as 2, 1 and the read has no ORDER BY, so the expected a, b shows that the
        // stream sorts by key. The s9 row must stay out.
        server->sql("INSERT INTO items VALUES ('s1', 2, 'b', 1, null), ('s1', 1, 'a', 1, null), ('s9', 1, "
                    "'other', 1, null)");
        RealtimeClient client(options("s1"));
        StreamLog log;
        auto stream = client.stream(
            "items", { "gymId", "id" }, EqFilter { "gymId", "s1" },
            [&](const QVariantList &rows) { log.lists << rows; },
            [&](ChannelStatus s, const QString &) { log.statuses << s; });
        QVERIFY(QTest::qWaitFor([&] { return !log.lists.isEmpty(); }, 5000));
        QCOMPARE(log.last(), (QStringList { "a", "b" }));
        server->sql("INSERT INTO items VALUES ('s1', 3, 'c', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "a", "b", "c" }), 5000);
        server->sql("UPDATE items SET name = 'b2' WHERE \"gymId\" = 's1' AND id = 2");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "a", "b2", "c" }), 5000);
        server->sql("DELETE FROM items WHERE \"gymId\" = 's1' AND id = 1");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "b2", "c" }), 5000);
        QCOMPARE(stream->rows().size(), 2);
        // Insert, update and delete all reached the list over the first join.
        QCOMPARE(log.subscribed(), 1);
    }

    void snapshotPlusBufferedChangesIsExact()
    {
        userToken = server->userToken("r1");
        server->sql("INSERT INTO items VALUES ('r1', 1, 'keep', 1, null), ('r1', 2, 'old', 1, null), ('r1', "
                    "3, 'gone', 1, null)");
        // Runs after the read has taken keep, old and gone. Applied on top, the insert adds 4, the
        // update renames 2 and the delete removes 3, which leaves keep, updated, new.
        duringSnapshot = [this] {
            duringSnapshot = {}; // only the first read races
            server->sql("INSERT INTO items VALUES ('r1', 4, 'new', 1, null)");
            server->sql("UPDATE items SET name = 'updated' WHERE \"gymId\" = 'r1' AND id = 2");
            server->sql("DELETE FROM items WHERE \"gymId\" = 'r1' AND id = 3");
        };
        RealtimeClient client(options("r1"));
        StreamLog log;
        auto stream = client.stream("items", { "gymId", "id" }, EqFilter { "gymId", "r1" },
            [&](const QVariantList &rows) { log.lists << rows; });
        QVERIFY(QTest::qWaitFor([&] { return !log.lists.isEmpty(); }, 5000));
        // The first list already holds the writes that raced the read.
        QCOMPARE(names(log.lists.first()), (QStringList { "keep", "updated", "new" }));
    }

    void reconnectReadsAgain()
    {
        userToken = server->userToken("d1");
        server->sql("INSERT INTO items VALUES ('d1', 1, 'before', 1, null)");
        RealtimeClient client(options("d1"));
        StreamLog log;
        auto stream = client.stream(
            "items", { "gymId", "id" }, EqFilter { "gymId", "d1" },
            [&](const QVariantList &rows) { log.lists << rows; },
            [&](ChannelStatus s, const QString &) { log.statuses << s; });
        QVERIFY(QTest::qWaitFor([&] { return !log.lists.isEmpty(); }, 5000));
        server->dropConnections();
        // Waiting for the error puts the insert below after the moment the client noticed the
        // drop.
        QVERIFY(QTest::qWaitFor([&] { return log.statuses.contains(ChannelStatus::ChannelError); }, 5000));
        // Written while the client is away: only a fresh read can bring it.
        server->sql("INSERT INTO items VALUES ('d1', 2, 'while away', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "before", "while away" }), 8000);
        QCOMPARE(log.subscribed(), 2);
        // One read per join: the first and the one after the reconnect.
        QCOMPARE(snapshotReads, 2);
        server->sql("INSERT INTO items VALUES ('d1', 3, 'after', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "before", "while away", "after" }), 5000);
    }

    void streamShowsOnlyVisibleRows()
    {
        userToken = server->userToken("v1");
        server->sql("INSERT INTO items VALUES ('v1', 1, 'mine', 1, null), ('v2', 1, 'theirs', 1, null)");
        RealtimeClient client(options("v1"));
        StreamLog log;
        // No filter: row-level security alone decides.
        auto stream = client.stream(
            "items", { "gymId", "id" }, std::nullopt, [&](const QVariantList &rows) { log.lists << rows; });
        QVERIFY(QTest::qWaitFor([&] { return !log.lists.isEmpty(); }, 5000));
        QCOMPARE(log.last(), QStringList { "mine" });
        // The foreign row is written first, so by the time the own row shows up a leaked one would
        // have had its chance to arrive.
        server->sql("INSERT INTO items VALUES ('v2', 2, 'theirs too', 1, null)");
        server->sql("INSERT INTO items VALUES ('v1', 2, 'mine too', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), (QStringList { "mine", "mine too" }), 5000);
        QTest::qWait(200);
        // Looks through each delivered list, since a foreign row could appear briefly and be gone
        // from the last one.
        for (const QVariantList &rows : std::as_const(log.lists)) {
            for (const QVariant &row : rows)
                QCOMPARE(row.toMap().value("gymId").toString(), QStringLiteral("v1"));
        }
    }

    void failingStreamLeavesOthersAlone()
    {
        userToken = server->userToken("f1");
        RealtimeOptions o = options("f1");
        // Keeps the normal read so that the wrapper fails for open_notes alone and passes other
        // tables on.
        auto good = o.snapshot;
        o.snapshot = [good](const QString &table, const QStringList &key,
                         const std::optional<EqFilter> &filter) -> QCoro::Task<QVariantList> {
            if (table == QLatin1String("open_notes"))
                throw std::runtime_error("no access to open_notes");
            co_return co_await good(table, key, filter);
        };
        RealtimeClient client(o);
        StreamLog bad, fine;
        auto s1 = client.stream(
            "open_notes", { "id" }, std::nullopt, [&](const QVariantList &r) { bad.lists << r; },
            [&](ChannelStatus s, const QString &e) {
                bad.statuses << s;
                bad.errors << e;
            });
        auto s2 = client.stream(
            "items", { "gymId", "id" }, EqFilter { "gymId", "f1" }, [&](const QVariantList &r) {
                // Logged before the throw, so the test still sees each delivery although the
                // listener fails every time.
                fine.lists << r;
                throw std::runtime_error("a listener that throws");
            });
        QVERIFY(QTest::qWaitFor([&] { return bad.errors.contains("no access to open_notes"); }, 5000));
        // f1 has no rows yet, so this first delivery is an empty list; it still counts as one.
        QVERIFY(QTest::qWaitFor([&] { return !fine.lists.isEmpty(); }, 5000));
        server->sql("INSERT INTO items VALUES ('f1', 1, 'still flowing', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(fine.last(), QStringList { "still flowing" }, 5000);
        QVERIFY(bad.lists.isEmpty());
    }

    void refreshedTokenKeepsStreamsAlive()
    {
        // Expires before the 3 s wait below is over, so the stream has to carry on under the token
        // that replaces it.
        userToken = server->userToken("t1", 2);
        RealtimeClient client(options("t1"));
        StreamLog log;
        auto stream = client.stream(
            "items", { "gymId", "id" }, EqFilter { "gymId", "t1" },
            [&](const QVariantList &rows) { log.lists << rows; },
            [&](ChannelStatus s, const QString &) { log.statuses << s; });
        QVERIFY(QTest::qWaitFor([&] { return !log.lists.isEmpty(); }, 5000));
        userToken = server->userToken("t1", 3600);
        client.refreshAuth();
        QTest::qWait(3000); // the first token has expired by now
        // Comparing the full status list rules out a close followed by a rejoin; a plain contains
        // check would miss that.
        QCOMPARE(
            log.statuses, QList<ChannelStatus> { ChannelStatus::Subscribed }); // never closed, never rejoined
        // A change delivered after the expiry proves that the channel still works under the new
        // token.
        server->sql("INSERT INTO items VALUES ('t1', 1, 'late', 1, null)");
        QTRY_COMPARE_WITH_TIMEOUT(log.last(), QStringList { "late" }, 5000);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeClient)
#include "tst_realtime_client.moc"
