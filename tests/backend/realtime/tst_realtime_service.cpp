// localbase's realtime service end to end: a raw WebSocket client against the service on
// a private PostgreSQL cluster (change-capture triggers, NOTIFY, row-level security).
#include "RealtimeTestServer.h"
#include "json/Json.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

using localbase::realtime::RealtimeService;

namespace {

// A Phoenix client that speaks raw frames and records what it receives.
class RawClient : public QObject
{
public:
    // Connecting starts here, but push() has to wait for waitConnected(). Incoming frames of
    // either version end up as maps with the version 1 keys, so the tests read both alike.
    explicit RawClient(const QUrl &base, const QString &apiKey, const QString &vsn = QStringLiteral("1.0.0"))
        : m_vsn(vsn)
    {
        QUrl url = base;
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/realtime/v1/websocket"));
        url.setQuery(QStringLiteral("apikey=%1&vsn=%2").arg(apiKey, vsn));
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &t) {
            QVariant v = Json::parse(t.toUtf8());
            if (v.typeId() == QMetaType::QVariantList) { // version 2: [join_ref, ref, topic, event, payload]
                // value() gives an invalid QVariant for a missing element, so an array that is too
                // short still becomes a map.
                const QVariantList a = v.toList();
                v = QVariantMap { { "join_ref", a.value(0) }, { "ref", a.value(1) }, { "topic", a.value(2) },
                    { "event", a.value(3) }, { "payload", a.value(4) } };
            }
            frames << v.toMap();
        });
        socket.open(url);
    }
    // qWaitFor() keeps the event loop running, which the server needs too: it lives in this thread
    // and could not accept the connection during a blocking wait.
    bool waitConnected()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }

    // Returns the ref it used, by which reply() finds the answer. Refs count up from 1 for each
    // client. An empty joinRef is sent as JSON null, not as empty text.
    QString push(
        const QString &topic, const QString &event, const QVariantMap &payload, const QString &joinRef = {})
    {
        const QString ref = QString::number(++m_ref);
        const QVariant jr = joinRef.isEmpty() ? Json::nullValue() : QVariant(joinRef);
        if (m_vsn == QLatin1String("2.0.0"))
            socket.sendTextMessage(
                QString::fromUtf8(Json::serialize(QVariantList { jr, ref, topic, event, payload })));
        else
            socket.sendTextMessage(QString::fromUtf8(Json::serialize(QVariantMap { { "topic", topic },
                { "event", event }, { "payload", payload }, { "ref", ref }, { "join_ref", jr } })));
        return ref;
    }
    void sendRaw(const QString &text) { socket.sendTextMessage(text); }

    // Waits for a frame matching pred among those not yet taken; takes and returns it.
    std::optional<QVariantMap> take(
        const std::function<bool(const QVariantMap &)> &pred, int timeoutMs = 5000)
    {
        // Frames that do not match stay in the list, so a test can ask for a reply and an event in
        // either order. The search starts at the oldest frame, so repeated calls return matching
        // frames as they arrived. When the time runs out the result is empty, which means that a
        // check for silence takes its whole timeout.
        std::optional<QVariantMap> found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < frames.size(); ++i) {
                    if (pred(frames.at(i))) {
                        found = frames.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The ref is enough to identify the answer, since push() does not use one twice on a client.
    std::optional<QVariantMap> reply(const QString &ref, int timeoutMs = 5000)
    {
        return take(
            [&](const QVariantMap &f) { return f["event"] == "phx_reply" && f["ref"].toString() == ref; },
            timeoutMs);
    }
    std::optional<QVariantMap> change(const QString &topic, int timeoutMs = 5000)
    {
        return take(
            [&](const QVariantMap &f) { return f["event"] == "postgres_changes" && f["topic"] == topic; },
            timeoutMs);
    }

    // Joins and returns the reply.
    QVariantMap join(const QString &topic, const QVariantList &changes, const QString &token = {})
    {
        QVariantMap payload { { "config", QVariantMap { { "postgres_changes", changes } } } };
        // A call without a token sends no access_token at all, which differs from sending an empty
        // one.
        if (!token.isNull())
            payload.insert("access_token", token);
        // A channel's join_ref is the ref of its phx_join. push() increments m_ref before using
        // it, so with m_ref at 4 both ref and join_ref of this frame are 5.
        const QString ref = push(topic, "phx_join", payload, QString::number(m_ref + 1));
        m_joinRefs[topic] = ref;
        // Without a reply in time the map is empty and its status() is empty text, so the caller's
        // comparison fails with a readable message.
        return reply(ref).value_or(QVariantMap {});
    }
    QString joinRef(const QString &topic) const { return m_joinRefs.value(topic); }

    QWebSocket socket;
    // Received but not yet taken, oldest first. One test also reads and clears the list directly.
    QList<QVariantMap> frames;

private:
    QString m_vsn;
    int m_ref = 0;
    // The ref of the latest join of each topic, kept even when the server refused that join.
    QHash<QString, QString> m_joinRefs;
};

// Without a filter the key is left out altogether, which subscribes to the table's rows as far as
// the token may read them.
QVariantMap entry(const QString &event, const QString &table, const QString &filter = {})
{
    QVariantMap e { { "event", event }, { "schema", "public" }, { "table", table } };
    if (!filter.isEmpty())
        e.insert("filter", filter);
    return e;
}

QString status(const QVariantMap &reply)
{
    return reply["payload"].toMap()["status"].toString();
}

// The change itself sits in payload.data, next to payload.ids, which lists the subscriptions it
// matched.
QVariantMap data(const QVariantMap &change)
{
    return change["payload"].toMap()["data"].toMap();
}

} // namespace

// One server serves the whole class, so rows outlive the test that inserted them; a new test needs
// a gym or row ids that no other test uses. Client, service and test share a thread, so frames
// arrive only while a wait runs the event loop.
class TestRealtimeService : public QObject
{
    Q_OBJECT
    RealtimeTestServer *server = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        server = new RealtimeTestServer;
        QString error;
        if (!server->start(&error))
            QFAIL(qPrintable(error));
    }
    // Also runs when initTestCase() has failed, in which case the server may be only partly
    // started.
    void cleanupTestCase() { delete server; }

    // The topic phoenix stands for the connection itself, so a heartbeat is answered before any
    // channel has been joined.
    void answersHeartbeats()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        const QString ref = c.push("phoenix", "heartbeat", {});
        const auto r = c.reply(ref);
        QVERIFY(r);
        QCOMPARE((*r)["topic"].toString(), QStringLiteral("phoenix"));
        QCOMPARE(status(*r), QStringLiteral("ok"));
        QVERIFY(!r->contains("join_ref"));
    }

    // One channel holds two subscriptions, one for any change in gym g1 and one for deletes
    // without a filter. An insert in g1 therefore lists one id and the delete at the end lists
    // both.
    void filteredSubscriptionSeesItsRows()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        const QVariantMap r = c.join("realtime:gym-items",
            { entry("*", "items", "gymId=eq.g1"), entry("DELETE", "items") }, server->userToken("g1"));
        QCOMPARE(status(r), QStringLiteral("ok"));
        // Granted entries come back in the order asked for, each with the id that later change
        // frames refer to.
        const QVariantList granted = r["payload"].toMap()["response"].toMap()["postgres_changes"].toList();
        QCOMPARE(granted.size(), 2);
        QCOMPARE(granted[0].toMap()["filter"].toString(), QStringLiteral("gymId=eq.g1"));
        QCOMPARE(granted[1].toMap()["event"].toString(), QStringLiteral("DELETE"));
        const qint64 idAll = granted[0].toMap()["id"].toLongLong();
        const qint64 idDelete = granted[1].toMap()["id"].toLongLong();
        QVERIFY(idAll != idDelete);
        // This frame names the channel without the realtime: prefix that its topic carries.
        const auto sys = c.take([](const QVariantMap &f) { return f["event"] == "system"; });
        QVERIFY(sys);
        QCOMPARE((*sys)["payload"].toMap()["message"].toString(), QStringLiteral("Subscribed to PostgreSQL"));
        QCOMPARE((*sys)["payload"].toMap()["channel"].toString(), QStringLiteral("gym-items"));

        // The other gym's row goes in first, so an event sent for it by mistake would be the next
        // one taken and would fail the checks below.
        server->sql("INSERT INTO items VALUES ('g2', 1, 'other gym', 1, null)");
        server->sql("INSERT INTO items VALUES ('g1', 1, 'towel', 1180.0, null)");
        auto ev = c.change("realtime:gym-items");
        QVERIFY(ev);
        QVariantMap d = data(*ev);
        QCOMPARE(d["type"].toString(), QStringLiteral("INSERT"));
        QCOMPARE(d["table"].toString(), QStringLiteral("items"));
        QCOMPARE(d["record"].toMap()["name"].toString(), QStringLiteral("towel"));
        // Decimals stay decimals on the way through.
        QCOMPARE(d["record"].toMap()["price"].typeId(), int(QMetaType::Double));
        QCOMPARE(ev->value("payload").toMap()["ids"].toList(), QVariantList { idAll });
        QVERIFY(!d.contains("old_record"));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")
                    .match(d["commit_timestamp"].toString())
                    .hasMatch());
        QStringList columns;
        for (const QVariant &col : d["columns"].toList())
            columns << col.toMap()["name"].toString() + ":" + col.toMap()["type"].toString();
        // The types are PostgreSQL's internal names, so bigint appears as int8.
        QCOMPARE(
            columns, (QStringList { "gymId:text", "id:int8", "name:text", "price:numeric", "note:text" }));

        server->sql("UPDATE items SET name = 'big towel' WHERE \"gymId\" = 'g1' AND id = 1");
        ev = c.change("realtime:gym-items");
        QVERIFY(ev);
        d = data(*ev);
        QCOMPARE(d["type"].toString(), QStringLiteral("UPDATE"));
        QCOMPARE(d["record"].toMap()["name"].toString(), QStringLiteral("big towel"));
        // With row-level security on, the old row carries only its key.
        QCOMPARE(d["old_record"].toMap(), (QVariantMap { { "gymId", "g1" }, { "id", qint64(1) } }));

        server->sql("DELETE FROM items WHERE \"gymId\" = 'g1' AND id = 1");
        ev = c.change("realtime:gym-items");
        QVERIFY(ev);
        d = data(*ev);
        QCOMPARE(d["type"].toString(), QStringLiteral("DELETE"));
        QCOMPARE(d["old_record"].toMap(), (QVariantMap { { "gymId", "g1" }, { "id", qint64(1) } }));
        QVERIFY(!d.contains("record"));
        // The filter on gymId still fits a deleted row because gymId belongs to the primary key,
        // the part of the old row that is kept.
        QCOMPARE(ev->value("payload").toMap()["ids"].toList().size(), 2);

        // The insert of gym g2 came first and matched no subscription of this user.
        QVERIFY(!c.change("realtime:gym-items", 300));
    }

    // No join here has a filter, so the outcome rests on each token's role and gym: g7 gets one
    // insert, the service role gets two, and anon gets none although its join is accepted.
    void rowLevelSecurityDecidesWithoutFilter()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join("realtime:all", { entry("INSERT", "items") }, server->userToken("g7"))),
            QStringLiteral("ok"));
        RawClient anon(server->baseUrl(), server->anonKey());
        QVERIFY(anon.waitConnected());
        QCOMPARE(status(anon.join("realtime:anon", { entry("*", "items") })), QStringLiteral("ok"));
        RawClient service(server->baseUrl(), server->anonKey());
        QVERIFY(service.waitConnected());
        QCOMPARE(status(service.join("realtime:svc", { entry("INSERT", "items") }, server->serviceKey())),
            QStringLiteral("ok"));

        // A signed token naming a role beyond the API roles cannot join at all (as REST
        // refuses it), so it gets no superuser reads.
        RawClient forged(server->baseUrl(), server->anonKey());
        QVERIFY(forged.waitConnected());
        QCOMPARE(status(forged.join("realtime:root", { entry("INSERT", "items") },
                     RealtimeTestServer::sign("{\"role\":\"postgres\"}"))),
            QStringLiteral("error"));

        server->sql("INSERT INTO items VALUES ('g8', 1, 'not yours', 1, null)");
        server->sql("INSERT INTO items VALUES ('g7', 1, 'yours', 1, null)");
        const auto ev = c.change("realtime:all");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["record"].toMap()["name"].toString(), QStringLiteral("yours"));
        // The g8 row was committed before the g7 row whose event has just arrived, so a short wait
        // is enough to show that it was held back.
        QVERIFY(!c.change("realtime:all", 300));
        // anon has no grant on the table at all; the service role sees both.
        QVERIFY(!anon.change("realtime:anon", 300));
        QVERIFY(service.change("realtime:svc"));
        QVERIFY(service.change("realtime:svc"));
        QVERIFY(!forged.change("realtime:root", 300));
    }

    // One statement inserts ids 21, 22 and 20. The filter drops 21. The note of 22 has 20000
    // characters, more than a NOTIFY payload can hold (just under 8000 bytes), yet its event still
    // has to come before that of the small row 20.
    void inFilterAndLargeRows()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join(
                     "realtime:in", { entry("INSERT", "items", "id=in.(20,22)") }, server->serviceKey())),
            QStringLiteral("ok"));
        const QString big(20000, QLatin1Char('x'));
        server->sql("INSERT INTO items VALUES ('g1', 21, 'skip', 1, null), ('g1', 22, 'big', 1, '"
            + big.toUtf8() + "'), ('g1', 20, 'small', 1, null)");
        auto ev = c.change("realtime:in");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["record"].toMap()["note"].toString(), big); // through the queue table
        ev = c.change("realtime:in");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["record"].toMap()["id"].toLongLong(), 20);
        QVERIFY(!c.change("realtime:in", 300));
        // A large row must leave the queue once it has been delivered, or the table would keep
        // growing.
        QCOMPARE(server->sql("SELECT count(*) FROM localbase_realtime.queue"), QByteArray("0"));
    }

    // Every change reaches a subscriber who could read the row as the change left it, in
    // order, however the row stood by the time the change was sent. The service runs on this
    // thread, so it takes its notifications only once every statement of a case (each its own
    // transaction) has committed: each round's row has changed again or gone by then. In the
    // statements and rounds, %1 is the subscriber's gym, %2 another gym and %3 the round's id.
    void changesCheckedAgainstTheRowTheyCaptured_data()
    {
        QTest::addColumn<QStringList>("before"); // the rows a case starts from
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("expected"); // what each round brings, in order

        const QString insert = QStringLiteral("INSERT INTO items VALUES ('%1', %3, 'towel', 1, null)");
        const QString update
            = QStringLiteral(R"(UPDATE items SET name = 'big towel' WHERE "gymId" = '%1' AND id = %3)");
        const QString remove = QStringLiteral(R"(DELETE FROM items WHERE "gymId" = '%1' AND id = %3)");
        const QString insertOther = QString(insert).replace("%1", "%2");
        // This row does not fit into a notification, while its delete, which carries the key
        // alone, does. The events must keep their order even though they travel by different
        // routes.
        const QString bigInsert = QStringLiteral("INSERT INTO items VALUES ('%1', %3, 'towel', 1, '")
            + QString(20000, QLatin1Char('x')) + QStringLiteral("')");

        QTest::newRow("insert, delete") << QStringList {} << QStringList { insert, remove }
                                        << QStringList { "INSERT %3 towel", "DELETE %3" };
        QTest::newRow("insert, update, delete")
            << QStringList {} << QStringList { insert, update, remove }
            << QStringList { "INSERT %3 towel", "UPDATE %3 big towel", "DELETE %3" };
        // The insert belongs to the starting rows, so its event is used up before the case begins.
        QTest::newRow("update, delete") << QStringList { insert } << QStringList { update, remove }
                                        << QStringList { "UPDATE %3 big towel", "DELETE %3" };
        // The text starts with BEGIN, so runRounds() does not wrap it again and the three changes
        // commit together.
        QTest::newRow("one transaction")
            << QStringList {}
            << QStringList { "BEGIN; " + insert + "; " + update + "; " + remove + "; COMMIT" }
            << QStringList { "INSERT %3 towel", "UPDATE %3 big towel", "DELETE %3" };
        QTest::newRow("row too large for a notification")
            << QStringList {} << QStringList { bigInsert, update, remove }
            << QStringList { "INSERT %3 towel", "UPDATE %3 big towel", "DELETE %3" };
        // The subscriber should see nothing but the mark row of his own gym, which is not part of
        // the result.
        QTest::newRow("another gym's row") << QStringList {}
                                           << QStringList { insertOther, QString(update).replace("%1", "%2"),
                                                  QString(remove).replace("%1", "%2") }
                                           << QStringList {};
        // The update took the row out of the subscriber's reach: neither it nor the delete of
        // a row he could no longer read is his to see.
        QTest::newRow("moved away")
            << QStringList {}
            << QStringList { insert, R"(UPDATE items SET "gymId" = '%2' WHERE "gymId" = '%1' AND id = %3)",
                   QString(remove).replace("%1", "%2") }
            << QStringList { "INSERT %3 towel" };
        // The insert happened in the other gym and stays unseen. The move then arrives as an
        // UPDATE, without an INSERT before it, and the delete follows because the row is the
        // subscriber's by that time.
        QTest::newRow("moved in")
            << QStringList {}
            << QStringList { insertOther,
                   R"(UPDATE items SET "gymId" = '%1' WHERE "gymId" = '%2' AND id = %3)", remove }
            << QStringList { "UPDATE %3 towel", "DELETE %3" };
    }
    void changesCheckedAgainstTheRowTheyCaptured()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, statements);
        QFETCH(QStringList, expected);
        constexpr int kRounds = 10;
        static int caseNo = 0;
        // Each case gets a gym of its own, seq1, seq2 and so on, so rows left behind by an earlier
        // case cannot reach this subscriber.
        const QString gym = QStringLiteral("seq%1").arg(++caseNo);
        const QString other = gym + QStringLiteral("-other");
        // The first topic is joined without a filter and relies on row-level security alone, the
        // second filters on the gym as well. Both must bring the same list.
        const QStringList topics { QStringLiteral("realtime:all"), QStringLiteral("realtime:eq") };
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        const QString token = server->userToken(gym);
        QCOMPARE(status(c.join(topics[0], { entry("*", "items") }, token)), QStringLiteral("ok"));
        QCOMPARE(status(c.join(topics[1], { entry("*", "items", "gymId=eq." + gym) }, token)),
            QStringLiteral("ok"));

        // Runs every round's statements and then inserts a mark row, each statement its own
        // transaction and all in one round trip: the service reads none of their changes before
        // the last has committed. Returns what each topic received before the mark.
        int marks = 0;
        auto runRounds = [&](const QStringList &list) {
            QStringList script;
            // The script goes out as a single query, which would be one transaction without the
            // BEGIN and COMMIT around each statement.
            for (int id = 1; id <= kRounds; ++id)
                for (const QString &s : list)
                    script << QString(s.startsWith("BEGIN") ? s : "BEGIN; " + s + "; COMMIT")
                                  .replace("%3", QString::number(id));
            // Marks have the ids -1, -2 and so on. They cannot clash with the round ids 1 to 10,
            // and as each run has its own, the second run does not stop at the first one's mark.
            const QString mark = QStringLiteral("INSERT %1 mark").arg(-++marks);
            script << QStringLiteral("INSERT INTO items VALUES ('%1', %2, 'mark', 1, null)")
                          .arg(gym)
                          .arg(-marks);
            QString error;
            server->sql(script.join("; ").replace("%1", gym).replace("%2", other).toUtf8(), &error);
            // A failed statement shows up later as a missing event; the warning tells why.
            if (!error.isEmpty())
                qWarning() << error;
            QList<QStringList> received;
            for (const QString &topic : topics) {
                QStringList got;
                for (;;) {
                    // The test server closes a connection that has been silent for 3 s, and this
                    // client otherwise only listens here.
                    c.push("phoenix", "heartbeat", {}); // as a client keeps its socket open
                    const auto ev = c.change(topic, 10000);
                    // The placeholder makes a lost mark fail the comparison, even in a case that
                    // expects no events.
                    if (!ev) {
                        got << QStringLiteral("(no mark)");
                        break;
                    }
                    const QVariantMap d = data(*ev);
                    // A DELETE has no record, so its id comes from old_record. The key holds no
                    // name, and trimmed() removes the space left over, which gives "DELETE 3" for
                    // id 3.
                    const QVariantMap row = d[d.contains("record") ? "record" : "old_record"].toMap();
                    const QString seen = QString(
                        d["type"].toString() + ' ' + row["id"].toString() + ' ' + row["name"].toString())
                                             .trimmed();
                    if (seen == mark)
                        break;
                    got << seen;
                }
                received << got;
            }
            return received;
        };

        runRounds(before); // the rows the case starts from; their changes are not the case's
        QStringList want;
        // Spelled out over the rounds, "insert, delete" expects INSERT 1 towel, DELETE 1, INSERT 2
        // towel, DELETE 2 and so on, so the order between rounds is checked too.
        for (int id = 1; id <= kRounds; ++id)
            for (const QString &e : std::as_const(expected))
                want << QString(e).replace("%3", QString::number(id));
        const QList<QStringList> received = runRounds(statements);
        QCOMPARE(received.value(0), want);
        QCOMPARE(received.value(1), want);
    }

    // open_notes has replica identity FULL and no row-level security, so the delete brings the
    // whole old row, where items gives its key only. The join sends no token; anon has a SELECT
    // grant on this table.
    void fullReplicaIdentityWithoutSecurityKeepsOldRow()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join("realtime:notes", { entry("DELETE", "open_notes") })), QStringLiteral("ok"));
        server->sql("INSERT INTO open_notes VALUES (1, 'hello'); DELETE FROM open_notes WHERE id = 1");
        const auto ev = c.change("realtime:notes");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["old_record"].toMap(), (QVariantMap { { "id", qint64(1) }, { "body", "hello" } }));
    }

    void badJoinsAreRefused_data()
    {
        QTest::addColumn<QVariantList>("changes");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("reason");
        // Signed correctly, with an API role and no exp, so in the rows that use it unchanged the
        // refusal has to come from the subscription entry.
        const QString ok = RealtimeTestServer::sign(R"({"role":"authenticated","gym":"g1"})");
        QTest::newRow("unknown table")
            << QVariantList { entry("*", "nope") } << ok << "RealtimeDisabledForTable";
        QTest::newRow("not published")
            << QVariantList { entry("*", "unpublished") } << ok << "RealtimeDisabledForTable";
        QTest::newRow("bad filter") << QVariantList { entry("*", "items", "gymId=like.x") } << ok
                                    << "InvalidFilter";
        // The filter is well formed, but items has gymId and no gym, so it can be refused only by
        // looking at the table's columns.
        QTest::newRow("unknown column")
            << QVariantList { entry("*", "items", "gym=eq.x") } << ok << "InvalidFilter";
        QTest::newRow("bad event") << QVariantList { entry("TRUNCATE", "items") } << ok
                                   << "InvalidPostgresChanges";
        QTest::newRow("entry not object") << QVariantList { QVariant(5) } << ok << "InvalidJoinPayload";
        // Swaps the last two characters of the signature and leaves header and claims as they
        // were, so the signature comparison alone can catch it.
        QTest::newRow("forged token")
            << QVariantList { entry("*", "items") } << QString(ok.left(ok.size() - 2) + "xx")
            << "InvalidJWTToken: The token provided is not a valid JWT";
        // An exp of 1000 is about 17 minutes into 1970. The signature is good, so time is the one
        // ground for refusal.
        QTest::newRow("expired token") << QVariantList { entry("*", "items") }
                                       << RealtimeTestServer::sign(R"({"role":"authenticated","exp":1000})")
                                       << "InvalidJWTToken: Token has expired";
    }
    void badJoinsAreRefused()
    {
        QFETCH(QVariantList, changes);
        QFETCH(QString, token);
        QFETCH(QString, reason);
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        const QVariantMap r = c.join("realtime:bad", changes, token);
        QCOMPARE(status(r), QStringLiteral("error"));
        const QString got = r["payload"].toMap()["response"].toMap()["reason"].toString();
        // Only the beginning is compared, because details may follow the reason.
        QVERIFY2(got.startsWith(reason), qPrintable(got));
        // The socket stays usable.
        QVERIFY(c.reply(c.push("phoenix", "heartbeat", {})));
    }

    void garbageNeverBreaksTheSocket()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        // These three frames carry no ref that a reply could name, so the test expects nothing for
        // them in particular. The join after them has ref 99 and an array as payload, and must get
        // an error reply.
        c.sendRaw("{not json");
        c.sendRaw("[1,2,3]");
        c.sendRaw("{\"topic\":\"x\"}");
        c.sendRaw("{\"topic\":\"realtime:x\",\"event\":\"phx_join\",\"payload\":[],\"ref\":\"99\"}");
        auto r = c.reply("99");
        QVERIFY(r);
        QCOMPARE(status(*r), QStringLiteral("error"));
        // An event for a topic that was never joined is answered with an error, not dropped in
        // silence.
        r = c.reply(c.push("realtime:never-joined", "broadcast", {}));
        QVERIFY(r);
        QCOMPARE(status(*r), QStringLiteral("error"));
        // The service speaks text frames; the heartbeat after this shows that a binary one does
        // not end the connection.
        c.socket.sendBinaryMessage("\x01\x02");
        QVERIFY(c.reply(c.push("phoenix", "heartbeat", {})));
    }

    // Both channels join with tokens that last 2 s and only one is given a new token. Waiting for
    // the other to expire carries the refreshed channel past the end of its first token too, so
    // the event it receives afterwards depends on the new one.
    void tokenRefreshKeepsTheChannel()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join("realtime:refreshed", { entry("INSERT", "items", "gymId=eq.g3") },
                     server->userToken("g3", 2))),
            QStringLiteral("ok"));
        QCOMPARE(status(c.join("realtime:stale", { entry("INSERT", "items", "gymId=eq.g3") },
                     server->userToken("g3", 2))),
            QStringLiteral("ok"));
        c.push("realtime:refreshed", "access_token", { { "access_token", server->userToken("g3", 3600) } },
            c.joinRef("realtime:refreshed"));
        // A join brings a system frame of its own, so topic and extension are both tested to find
        // the one about the expiry. The 6 s cover the token's 2 s and the tick that notices it.
        const auto sys = c.take(
            [](const QVariantMap &f) {
                return f["event"] == "system" && f["topic"] == "realtime:stale"
                    && f["payload"].toMap()["extension"] == "system";
            },
            6000);
        QVERIFY(sys);
        QCOMPARE((*sys)["payload"].toMap()["status"].toString(), QStringLiteral("error"));
        QVERIFY((*sys)["payload"].toMap()["message"].toString().startsWith("Token has expired"));
        QVERIFY(c.take([](const QVariantMap &f) {
            return f["event"] == "phx_close" && f["topic"] == "realtime:stale";
        }));
        server->sql("INSERT INTO items VALUES ('g3', 1, 'after refresh', 1, null)");
        QVERIFY(c.change("realtime:refreshed"));
        QVERIFY(!c.change("realtime:stale", 300));
    }

    // What desks do to their channels, thousands of times over: join, refresh with a token
    // the server refuses (the channel closes), refresh the closed channel, rejoin, refresh
    // with a good token, leave or not; tokens that run out while the tick checks them; rows
    // changing meanwhile; sockets closed by either side with frames still in flight. The
    // service stays up, answers every refusal and keeps no socket that went away.
    void channelsSurviveRoundsOfRefreshesAndLeaves()
    {
        const QString good = server->userToken("g9", 3600);
        // Runs parallel to refused: the token at one index must be answered with the message at
        // the same index, so the two lists change together. The second token has an empty
        // signature, the third has expired, and the fourth is signed well but names a role outside
        // the API roles.
        const QStringList bad { QStringLiteral("not-a-jwt"),
            QString::fromLatin1(QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding) + '.'
                + QByteArray(R"({"role":"authenticated","gym":"g9"})").toBase64(QByteArray::Base64UrlEncoding)
                + '.'),
            server->userToken("g9", -5), RealtimeTestServer::sign(R"({"role":"postgres","gym":"g9"})") };
        const QStringList refused { QStringLiteral("The token provided is not a valid JWT"),
            QStringLiteral("The token provided is not a valid JWT"), QStringLiteral("Token has expired"),
            QStringLiteral("JWT role \"postgres\" is not allowed") };
        const QVariantMap withChanges { { "access_token", good },
            { "config",
                QVariantMap {
                    { "postgres_changes", QVariantList { entry("*", "items", "gymId=eq.g9") } } } } };
        const QVariantMap plain { { "access_token", good } };

        constexpr int kRounds = 3000;
        // 3000 rounds make 60 batches. A client is kept from batch to batch until its socket is
        // cut off.
        constexpr int kBatch = 50;
        std::unique_ptr<RawClient> c;
        for (int batch = 0; batch < kRounds / kBatch; ++batch) {
            if (!c) {
                c = std::make_unique<RawClient>(server->baseUrl(), server->anonKey());
                QVERIFY(c->waitConnected());
            }
            // Lasts about a second, so it may run out at any point of the batch. That is why
            // expiry refusals are checked below as a minimum and not as an exact count.
            const QVariantMap shortLived { { "access_token", server->userToken("g9", 1) } };
            QHash<QString, int> expected; // refusals this batch, by message
            for (int i = batch * kBatch; i < (batch + 1) * kBatch; ++i) {
                // Five topics are used in turn and even rounds do not leave theirs, so a later
                // join can meet a channel that is still open.
                const QString topic = "realtime:round" + QString::number(i % 5);
                c->push(topic, "phx_join", i % 10 == 0 ? withChanges : plain);
                // i % 4 picks the bad token: in the first batch, rounds 0 to 49, the first two
                // come up 13 times each and the last two 12 times each.
                c->push(topic, "access_token", { { "access_token", bad[i % 4] } });
                ++expected[refused[i % 4]];
                c->push(topic, "access_token", plain); // the channel is gone: "unmatched topic"
                c->push(topic, "phx_join", i % 7 == 3 ? shortLived : plain);
                c->push(topic, "access_token", plain);
                if (i % 2)
                    c->push(topic, "phx_leave", {});
                // The ids start at 90000, so round 500 inserts 90500. They stay clear of id 1,
                // which the end of this test inserts for the same gym.
                if (i % 500 == 0)
                    server->sql(QByteArray("INSERT INTO items VALUES ('g9', ") + QByteArray::number(90000 + i)
                        + ", 'round', 1, null)");
            }
            // Batches 5, 17, 29 and so on are cut off by the client; 11, 23, 35 and so on by the
            // server.
            if (batch % 6 == 5) { // gone with frames in flight, from this side or the server's
                if (batch % 12 == 5)
                    c->socket.abort();
                else
                    server->dropConnections();
                c.reset();
                // Replies of a batch that was cut off may be lost, so its refusals are not
                // counted; the next batch connects anew.
                continue;
            }
            // The counts below rely on this reply coming after the answers to everything the batch
            // pushed before it.
            QVERIFY2(c->reply(c->push("phoenix", "heartbeat", {}), 20000), "no heartbeat reply");
            QHash<QString, int> seen;
            for (const QVariantMap &f : std::as_const(c->frames)) {
                const QVariantMap p = f["payload"].toMap();
                if (f["event"] == "system" && p["extension"] == "system" && p["status"] == "error")
                    for (const QString &m : refused)
                        if (p["message"].toString().startsWith(m)) {
                            ++seen[m];
                            break;
                        }
            }
            // Tokens that ran out add expiry refusals of their own.
            for (const QString &m : { refused[0], refused[3] })
                QCOMPARE(seen.value(m), expected.value(m));
            QVERIFY(seen.value(refused[2]) >= expected.value(refused[2]));
            // Frames already counted must not count again for the next batch.
            c->frames.clear();
        }
        // The last batch, 59, is one of those cut off, so c is null and the count has to fall to
        // 0, which also requires that the sockets of earlier tests are gone. The service learns of
        // a closed socket only through the event loop, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(server->service()->connectionCount(), c ? 1 : 0, 10000);

        // The service still does its work.
        RawClient last(server->baseUrl(), server->anonKey());
        QVERIFY(last.waitConnected());
        QCOMPARE(status(last.join("realtime:last", { entry("INSERT", "items", "gymId=eq.g9") }, good)),
            QStringLiteral("ok"));
        // Refreshing before the insert checks that a subscription still delivers once its token
        // has been replaced.
        last.push("realtime:last", "access_token", plain, last.joinRef("realtime:last"));
        server->sql("INSERT INTO items VALUES ('g9', 1, 'after the rounds', 1, null)");
        const auto ev = last.change("realtime:last");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["record"].toMap()["name"].toString(), QStringLiteral("after the rounds"));
    }

    // The insert waits for the reply to the leave, so an event that still arrived could not be one
    // already on its way.
    void leaveStopsEvents()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join("realtime:leaving", { entry("INSERT", "open_notes") })), QStringLiteral("ok"));
        const auto r = c.reply(c.push("realtime:leaving", "phx_leave", {}, c.joinRef("realtime:leaving")));
        QVERIFY(r);
        QCOMPARE(status(*r), QStringLiteral("ok"));
        server->sql("INSERT INTO open_notes VALUES (50, 'after leave')");
        QVERIFY(!c.change("realtime:leaving", 500));
    }

    // RawClient turns the arrays of version 2 into maps, so a join and a change can be checked
    // here as in version 1.
    void version2Frames()
    {
        RawClient c(server->baseUrl(), server->anonKey(), QStringLiteral("2.0.0"));
        QVERIFY(c.waitConnected());
        QCOMPARE(status(c.join("realtime:v2", { entry("INSERT", "open_notes") })), QStringLiteral("ok"));
        server->sql("INSERT INTO open_notes VALUES (60, 'v2')");
        const auto ev = c.change("realtime:v2");
        QVERIFY(ev);
        QCOMPARE(data(*ev)["record"].toMap()["body"].toString(), QStringLiteral("v2"));
    }

    // Sends nothing after connecting. The wait of 8 s leaves room for the idle limit and for the
    // tick on which the service looks at its connections.
    void silentConnectionsAreClosed()
    {
        RawClient c(server->baseUrl(), server->anonKey());
        QVERIFY(c.waitConnected());
        QSignalSpy closed(&c.socket, &QWebSocket::disconnected);
        QVERIFY(closed.wait(8000)); // the test server's idle limit is 3 s
    }

    // handshakeChecks() replaces ANON with a real key, in the query and in the header. A status of
    // 0 stands for an upgrade that is not refused.
    void handshakeChecks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no key") << "vsn=1.0.0" << QByteArray() << 401 << "API key is missing";
        QTest::newRow("bad jwt") << "apikey=a.b.c" << QByteArray() << 401
                                 << "The token provided is not a valid JWT";
        // a.b.c above has the three parts of a JWT and is reported as a bad token; a key without
        // that form gets the general message.
        QTest::newRow("opaque unknown")
            << "apikey=sb_publishable_x" << QByteArray() << 401 << "Invalid API key";
        // The key is good here, so the refusal can only be about the version.
        QTest::newRow("bad vsn") << "apikey=ANON&vsn=3.0.0" << QByteArray() << 400
                                 << "Unsupported protocol version 3.0.0";
        QTest::newRow("header key") << "vsn=1.0.0" << QByteArray("ANON") << 0 << "";
        QTest::newRow("ok") << "apikey=ANON&vsn=1.0.0" << QByteArray() << 0 << "";
    }
    void handshakeChecks()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QFETCH(QString, error);
        query.replace("ANON", server->anonKey());
        if (header == "ANON")
            header = server->anonKey().toUtf8();
        QUrl url(QStringLiteral("http://localhost/realtime/v1/websocket"));
        url.setQuery(query);
        // Asks the service directly, without opening a socket, so both the status and the JSON
        // body of a refusal can be examined.
        const auto refusal = server->service()->checkUpgrade(url, header, true);
        QCOMPARE(refusal ? refusal->status : 0, status);
        if (refusal)
            QCOMPARE(Json::parseObject(refusal->body)["error"].toString(), error);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeService)
#include "tst_realtime_service.moc"
