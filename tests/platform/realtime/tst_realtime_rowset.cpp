// The pieces of the realtime client that decide what a stream shows: the back-off
// sequence, the filter text, and how a snapshot and changes combine into ordered rows.
#include "json/Json.h"
#include "supabase/realtime/RowStream.h"

#include <QTest>

using namespace Supabase;

namespace {

PostgresChange change(ChangeEvent type, const QByteArray &record, const QByteArray &oldRecord = "{}")
{
    PostgresChange c;
    c.type = type;
    c.record = Json::parseObject(record);
    c.oldRecord = Json::parseObject(oldRecord);
    return c;
}

QStringList names(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &r : rows)
        out << r.toMap().value("name").toString();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(PostgresChange)

class TestRealtimeRowSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void backoffSequence()
    {
        QList<qint64> got;
        for (int i = 0; i < 6; ++i)
            got << reconnectDelay(i).count();
        QCOMPARE(got, (QList<qint64> { 1000, 2000, 5000, 10000, 10000, 10000 }));
    }

    void filterTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QVariant("g1") << "gymId=eq.g1";
        QTest::newRow("int") << QVariant(qint64(42)) << "gymId=eq.42";
        QTest::newRow("decimal") << QVariant(2.5) << "gymId=eq.2.5";
        QTest::newRow("bool") << QVariant(true) << "gymId=eq.true";
    }
    void filterTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(filterText(EqFilter { "gymId", value }), text);
    }

    void ordersByKeyValue()
    {
        RowSet set({ "id" });
        set.reset(Json::parseArray(
            "[{\"id\":10,\"name\":\"ten\"},{\"id\":9,\"name\":\"nine\"},{\"id\":100,\"name\":\"hundred\"}]"));
        QCOMPARE(names(set.rows()), (QStringList { "nine", "ten", "hundred" })); // numbers, not text
        RowSet text({ "id" });
        text.reset(Json::parseArray("[{\"id\":\"b\",\"name\":\"b\"},{\"id\":\"a\",\"name\":\"a\"},{\"id\":"
                                    "null,\"name\":\"no key\"}]"));
        QCOMPARE(names(text.rows()), (QStringList { "a", "b" })); // a row without its key is not kept
    }

    void compositeKeysKeepRowsOfOtherGymsApart()
    {
        RowSet set({ "gymId", "id" });
        set.reset(Json::parseArray(
            "[{\"gymId\":\"g2\",\"id\":1,\"name\":\"g2-1\"},{\"gymId\":\"g1\",\"id\":1,\"name\":\"g1-1\"}]"));
        QVERIFY(set.apply(change(ChangeEvent::Update, "{\"gymId\":\"g1\",\"id\":1,\"name\":\"g1-1 new\"}")));
        QCOMPARE(names(set.rows()), (QStringList { "g1-1 new", "g2-1" }));
        QVERIFY(set.apply(change(ChangeEvent::Delete, "{}", "{\"gymId\":\"g2\",\"id\":1}")));
        QCOMPARE(names(set.rows()), (QStringList { "g1-1 new" }));
        QVERIFY(!set.apply(change(ChangeEvent::Delete, "{}", "{\"id\":1}"))); // half a key
        QCOMPARE(set.size(), 1);
    }

    // A snapshot read while writes race it: changes buffered meanwhile are replayed on top,
    // whether the snapshot already holds them or not.
    void bufferedChangesOnSnapshot_data()
    {
        QTest::addColumn<QByteArray>("snapshot");
        QTest::addColumn<QList<PostgresChange>>("buffered");
        QTest::addColumn<QStringList>("expected");
        const auto ins = [](int id, const char *name) {
            return change(ChangeEvent::Insert,
                QByteArray("{\"id\":") + QByteArray::number(id) + ",\"name\":\"" + name + "\"}");
        };
        const auto upd = [](int id, const char *name) {
            return change(ChangeEvent::Update,
                QByteArray("{\"id\":") + QByteArray::number(id) + ",\"name\":\"" + name + "\"}",
                QByteArray("{\"id\":") + QByteArray::number(id) + "}");
        };
        const auto del = [](int id) {
            return change(ChangeEvent::Delete, "{}", QByteArray("{\"id\":") + QByteArray::number(id) + "}");
        };
        QTest::newRow("insert missed by snapshot")
            << QByteArray("[{\"id\":1,\"name\":\"a\"}]") << QList<PostgresChange> { ins(2, "b") }
            << QStringList { "a", "b" };
        QTest::newRow("insert already in snapshot")
            << QByteArray("[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"b\"}]")
            << QList<PostgresChange> { ins(2, "b") } << QStringList { "a", "b" };
        QTest::newRow("stale snapshot row updated")
            << QByteArray("[{\"id\":1,\"name\":\"old\"}]") << QList<PostgresChange> { upd(1, "new") }
            << QStringList { "new" };
        QTest::newRow("deleted after snapshot")
            << QByteArray("[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"b\"}]")
            << QList<PostgresChange> { del(1) } << QStringList { "b" };
        QTest::newRow("delete of a row the snapshot lacks")
            << QByteArray("[{\"id\":2,\"name\":\"b\"}]") << QList<PostgresChange> { del(1) }
            << QStringList { "b" };
        QTest::newRow("insert then delete")
            << QByteArray("[]") << QList<PostgresChange> { ins(3, "c"), del(3) } << QStringList {};
        QTest::newRow("two updates in order")
            << QByteArray("[{\"id\":1,\"name\":\"v1\"}]")
            << QList<PostgresChange> { upd(1, "v2"), upd(1, "v3") } << QStringList { "v3" };
    }
    void bufferedChangesOnSnapshot()
    {
        QFETCH(QByteArray, snapshot);
        QFETCH(QList<PostgresChange>, buffered);
        QFETCH(QStringList, expected);
        RowSet set({ "id" });
        set.reset(Json::parseArray(snapshot));
        for (const PostgresChange &c : buffered)
            set.apply(c);
        QCOMPARE(names(set.rows()), expected);
    }

    void keyChangeMovesTheRow()
    {
        RowSet set({ "id" });
        set.reset(Json::parseArray("[{\"id\":1,\"name\":\"a\"},{\"id\":5,\"name\":\"e\"}]"));
        RowDelta delta;
        set.apply(change(ChangeEvent::Update, "{\"id\":9,\"name\":\"a moved\"}", "{\"id\":1}"), &delta);
        QCOMPARE(names(set.rows()), (QStringList { "e", "a moved" }));
        // The delivery says it is one row under a new key, not a row deleted and one added.
        QCOMPARE(delta.moved.size(), 1);
        QCOMPARE(delta.moved.first().from.value("name").toString(), QStringLiteral("a"));
        QCOMPARE(delta.moved.first().to.value("id").toLongLong(), 9);
        QCOMPARE(delta.removed.size(), 1);
        QCOMPARE(delta.upserted.size(), 1);

        // An update that keeps its key, an insert and a delete move nothing.
        RowDelta plain;
        set.apply(change(ChangeEvent::Update, "{\"id\":5,\"name\":\"e2\"}", "{\"id\":5}"), &plain);
        set.apply(change(ChangeEvent::Insert, "{\"id\":7,\"name\":\"g\"}"), &plain);
        set.apply(change(ChangeEvent::Delete, "{}", "{\"id\":7}"), &plain);
        QVERIFY(plain.moved.isEmpty());
    }

    // A set seeded with a list holds that very list until a change or another read: equal
    // rows read again, a changed row or a row less are not the same rows.
    void sharesRowsOnlyWithItsSeed()
    {
        const QByteArray json = "[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"b\"}]";
        const RowList seed = toRowList(Json::parseArray(json));
        RowSet set({ "id" });
        set.reset(seed);
        QVERIFY(set.sharesRowsWith(seed));
        QVERIFY(set.sharesRowsWith(set.rowList()));
        QVERIFY(!set.sharesRowsWith(toRowList(Json::parseArray(json)))); // equal, not the same
        QVERIFY(!set.sharesRowsWith(seed.first(1)));
        set.apply(change(ChangeEvent::Update, "{\"id\":2,\"name\":\"b\"}"));
        QVERIFY(!set.sharesRowsWith(seed));
    }

    // A change delivered holds the values it has in common with the row it replaces (a new
    // row: with its neighbour) in that row's storage, and its own where they differ; whole
    // numbers and decimals of one value stay apart.
    void deliveredRowsShareValues_data()
    {
        QTest::addColumn<QByteArray>("delivered");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("shared");
        const QByteArray changed = "{\"id\":2,\"plan\":\"Gold\",\"date\":\"2024-06-11T10:00:00\","
                                   "\"paid\":500,\"history\":[{\"amount\":500}],\"note\":\"new\"}";
        QTest::newRow("same text") << changed << "plan" << true;
        QTest::newRow("same date text") << changed << "date" << true;
        QTest::newRow("same list") << changed << "history" << true;
        QTest::newRow("changed text") << changed << "note" << false;
        const QByteArray decimal
            = "{\"id\":2,\"plan\":\"Gold\",\"paid\":500.0,\"history\":[{\"amount\":500.0}]}";
        QTest::newRow("whole and decimal") << decimal << "paid" << false;
        QTest::newRow("whole and decimal in a list") << decimal << "history" << false;
        const QByteArray added = "{\"id\":3,\"plan\":\"Gold\",\"note\":\"other\"}";
        QTest::newRow("new row, its neighbour's text") << added << "plan" << true;
        QTest::newRow("new row, a text of its own") << added << "note" << false;
    }

    void deliveredRowsShareValues()
    {
        QFETCH(QByteArray, delivered);
        QFETCH(QString, column);
        QFETCH(bool, shared);
        RowSet set({ "id" });
        set.reset(
            toRowList(Json::parseArray("[{\"id\":2,\"plan\":\"Gold\",\"date\":\"2024-06-11T10:00:00\","
                                       "\"paid\":500,\"history\":[{\"amount\":500}],\"note\":\"old\"}]")));
        const Row before = set.rowList().first();
        const PostgresChange c
            = change(before.value("id") == Json::parseObject(delivered).value("id") ? ChangeEvent::Update
                                                                                    : ChangeEvent::Insert,
                delivered);
        RowDelta delta;
        QVERIFY(set.apply(c, &delta));
        const Row now = delta.upserted.first();
        // Every value reads as delivered.
        QCOMPARE(now, Row(c.record));
        QCOMPARE(now.value(column).typeId(), c.record.value(column).typeId());
        // A number is held in place either way: what counts is that it stays whole or decimal.
        QCOMPARE(Json::serialize(now.value(column)), Json::serialize(c.record.value(column)));
        const QVariant a = now.value(column);
        const QVariant b = before.value(column);
        if (a.typeId() == QMetaType::QString)
            QCOMPARE(a.toString().isSharedWith(b.toString()), shared);
        else if (a.typeId() == QMetaType::QVariantList)
            QCOMPARE(a.toList().constData() == b.toList().constData(), shared);
        QVERIFY(set.rowList().contains(now));
    }
};

QTEST_GUILESS_MAIN(TestRealtimeRowSet)
#include "tst_realtime_rowset.moc"
