// The pure protocol layer of localbase's realtime service: frames of both protocol
// versions, filter parsing and how rows are matched against filters.
#include "RealtimeProtocol.h"

#include <QTest>

using namespace localbase::realtime;

// Each slot feeds text to functions of the protocol layer and checks the result, with no socket or
// database involved. Slots with a _data partner run once for each row it adds.
class TestRealtimeProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The refs are compared as JSON strings: "3" must not turn into the number 3, because a reply
    // echoes the ref to the client.
    void decodesVersion1()
    {
        const auto f = decodeFrame("{\"topic\":\"realtime:a\",\"event\":\"phx_join\",\"payload\":{\"x\":1},"
                                   "\"ref\":\"3\",\"join_ref\":\"3\"}",
            Vsn::V1);
        QVERIFY(f);
        QCOMPARE(f->topic, QStringLiteral("realtime:a"));
        QCOMPARE(f->event, QStringLiteral("phx_join"));
        QVERIFY(f->ref == Json("3"));
        QVERIFY(f->joinRef == Json("3"));
        QVERIFY(f->payload["x"] == Json(1));
    }

    // Version 2 goes by position: join_ref, ref, topic, event, payload. A null join_ref has to
    // stay null rather than become empty text.
    void decodesVersion2()
    {
        const auto f = decodeFrame("[null,\"7\",\"phoenix\",\"heartbeat\",{}]", Vsn::V2);
        QVERIFY(f);
        QCOMPARE(f->topic, QStringLiteral("phoenix"));
        QVERIFY(f->joinRef.is_null());
        QVERIFY(f->ref == Json("7"));
    }

    // A frame can be well formed and still be of the wrong version: the array refused for version
    // 1 has the shape that decodesVersion2() accepts.
    void rejectsMalformed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("v2");
        QTest::newRow("not json") << QByteArray("{topic:") << false;
        QTest::newRow("array in v1") << QByteArray("[null,\"1\",\"phoenix\",\"heartbeat\",{}]") << false;
        QTest::newRow("no event") << QByteArray("{\"topic\":\"phoenix\",\"ref\":\"1\"}") << false;
        QTest::newRow("topic not text") << QByteArray("{\"topic\":5,\"event\":\"x\"}") << false;
        QTest::newRow("ref object") << QByteArray("{\"topic\":\"a\",\"event\":\"b\",\"ref\":{}}") << false;
        QTest::newRow("short array") << QByteArray("[null,\"1\",\"phoenix\"]") << true;
        QTest::newRow("object in v2") << QByteArray("{\"topic\":\"a\",\"event\":\"b\"}") << true;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void rejectsMalformed()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, v2);
        QVERIFY(!decodeFrame(text, v2 ? Vsn::V2 : Vsn::V1));
    }

    // The same request is answered in both versions. Version 1 leaves out join_ref although the
    // request had "4"; version 2 puts it first. Both sides are compared as parsed JSON, so key
    // order and white space, such as the newline inside the expected text, do not matter.
    void repliesEchoRefAndOmitJoinRefInVersion1()
    {
        Frame req;
        req.topic = QStringLiteral("phoenix");
        req.event = QStringLiteral("heartbeat");
        req.ref = "12";
        req.joinRef = "4";
        const Json v1
            = Json::parse(encodeFrame(replyFrame(req, true, Json::object()), Vsn::V1).toStdString());
        QVERIFY(v1
            == Json::parse("{\"topic\":\"phoenix\",\"event\":\"phx_reply\",\"ref\":\"12\",\n                 "
                           "                    \"payload\":{\"status\":\"ok\",\"response\":{}}}"));
        const Json v2 = Json::parse(
            encodeFrame(replyFrame(req, false, Json { { "reason", "x" } }), Vsn::V2).toStdString());
        QVERIFY(v2
            == Json::parse("[\"4\",\"12\",\"phoenix\",\"phx_reply\",{\"status\":\"error\",\"response\":{"
                           "\"reason\":\"x\"}}]"));
    }

    // In the rows for refused filters, column and values are fillers: parsesFilters() returns
    // after checking that there is an error text.
    void parsesFilters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("eq") << "gymId=eq.5" << true << "gymId" << QStringList { "5" };
        // Only the first equals sign and the first dot after it separate: the column is email, the
        // operator eq, and the rest, a.b=c@x, is the value.
        QTest::newRow("eq keeps dots and equals")
            << "email=eq.a.b=c@x" << true << "email" << QStringList { "a.b=c@x" };
        QTest::newRow("eq empty value") << "name=eq." << true << "name" << QStringList { "" };
        // White space after a comma is not part of the value, so " 2" is read as 2.
        QTest::newRow("in") << "id=in.(1, 2,3)" << true << "id" << QStringList { "1", "2", "3" };
        // Within double quotes a comma belongs to the value, so this list has two values, not
        // three.
        QTest::newRow("in quoted comma")
            << "tag=in.(\"a,b\",c)" << true << "tag" << QStringList { "a,b", "c" };
        QTest::newRow("in escaped quote")
            << "tag=in.(\"say \\\"hi\\\"\")" << true << "tag" << QStringList { "say \"hi\"" };
        // An empty list is refused, whereas eq with nothing after its dot is a valid comparison
        // with empty text.
        QTest::newRow("in empty") << "id=in.()" << false << "" << QStringList {};
        QTest::newRow("in no parens") << "id=in.1,2" << false << "" << QStringList {};
        QTest::newRow("in unterminated quote") << "id=in.(\"a)" << false << "" << QStringList {};
        QTest::newRow("unknown op") << "id=like.5" << false << "" << QStringList {};
        QTest::newRow("no op") << "id=5" << false << "" << QStringList {};
        QTest::newRow("no column") << "=eq.5" << false << "" << QStringList {};
        QTest::newRow("no equals") << "ideq5" << false << "" << QStringList {};
    }
    void parsesFilters()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, column);
        QFETCH(QStringList, values);
        QString error;
        const auto f = parseFilter(text, &error);
        QCOMPARE(bool(f), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(f->column, column);
        // An in list is kept in values and the operand of eq in value; wrapping the latter in a
        // list lets one comparison serve both.
        QCOMPARE(f->op == Filter::Op::In ? f->values : QStringList { f->value }, values);
    }

    // A filter is plain text, so the JSON type of the row's value has to decide how the two are
    // compared; these rows pin that down type by type.
    void matchesRows_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<bool>("match");
        QTest::newRow("text eq") << "gymId=eq.g1" << QByteArray("{\"gymId\":\"g1\"}") << true;
        // g10 begins with g1, so a comparison by prefix would match here.
        QTest::newRow("text ne") << "gymId=eq.g1" << QByteArray("{\"gymId\":\"g10\"}") << false;
        QTest::newRow("int eq") << "n=eq.5" << QByteArray("{\"n\":5}") << true;
        // This number is 2^53 + 1, which a double cannot hold: it rounds to 9007199254740992. If
        // both sides went through a double, the next row would match as well.
        QTest::newRow("big int exact")
            << "n=eq.9007199254740993" << QByteArray("{\"n\":9007199254740993}") << true;
        QTest::newRow("big int differs")
            << "n=eq.9007199254740993" << QByteArray("{\"n\":9007199254740992}") << false;
        QTest::newRow("decimal eq int text") << "n=eq.5" << QByteArray("{\"n\":5.0}") << true;
        QTest::newRow("number vs word") << "n=eq.five" << QByteArray("{\"n\":5}") << false;
        QTest::newRow("bool") << "vip=eq.true" << QByteArray("{\"vip\":true}") << true;
        // As in SQL, a comparison with null is not true: the word null does not match it, and
        // further down neq.1 does not either.
        QTest::newRow("null never") << "n=eq.null" << QByteArray("{\"n\":null}") << false;
        QTest::newRow("missing column") << "x=eq.1" << QByteArray("{\"n\":1}") << false;
        QTest::newRow("neq") << "n=neq.1" << QByteArray("{\"n\":2}") << true;
        QTest::newRow("neq null") << "n=neq.1" << QByteArray("{\"n\":null}") << false;
        // As text, 10 sorts before 9, so this holds only when the two are compared as numbers.
        QTest::newRow("gt numeric not text") << "n=gt.9" << QByteArray("{\"n\":10}") << true;
        QTest::newRow("lte") << "n=lte.10" << QByteArray("{\"n\":10}") << true;
        // Dates written year first sort correctly as text: 2025-01-31 comes before 2025-02-01.
        QTest::newRow("lt text") << "d=lt.2025-02-01" << QByteArray("{\"d\":\"2025-01-31\"}") << true;
        QTest::newRow("in hit") << "id=in.(1,2,3)" << QByteArray("{\"id\":2}") << true;
        QTest::newRow("in miss") << "id=in.(1,2,3)" << QByteArray("{\"id\":4}") << false;
        QTest::newRow("in text") << "s=in.(\"a,b\",c)" << QByteArray("{\"s\":\"a,b\"}") << true;
        // An object does not match even when the filter spells out the same text.
        QTest::newRow("object value") << "o=eq.{}" << QByteArray("{\"o\":{}}") << false;
    }
    void matchesRows()
    {
        QFETCH(QString, filter);
        QFETCH(QByteArray, row);
        QFETCH(bool, match);
        const auto f = parseFilter(filter, nullptr);
        QVERIFY(f);
        QCOMPARE(matches(*f, Json::parse(row.toStdString())), match);
    }

    // Lower-case names are accepted. An empty name is refused and does not count as a wildcard.
    void eventMasks()
    {
        QCOMPARE(parseEventMask(QStringLiteral("*")), std::optional<unsigned>(AllChanges));
        QCOMPARE(parseEventMask(QStringLiteral("delete")), std::optional<unsigned>(Delete));
        QVERIFY(!parseEventMask(QStringLiteral("TRUNCATE")));
        QVERIFY(!parseEventMask(QString()));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeProtocol)
#include "tst_realtime_protocol.moc"
