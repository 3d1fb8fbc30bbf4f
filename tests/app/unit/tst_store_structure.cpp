// The store's building blocks on their own: the row type, the optimistic-write helper, a
// stream delivery applied to a cached list in place, and the screens reaching the backend
// only through the store.
#include "AwaitTask.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/AppError.h"
#include "system/Workers.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTimer>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

Row byId(const RowList &rows, const QString &id)
{
    for (const Row &r : rows) {
        if (Rows::text(r.value(QStringLiteral("id"))) == id)
            return r;
    }
    return {};
}

} // namespace

class StoreStructureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void rowKeepsWholeNumbersAndDecimalsApart();
    void rowReadsAndWritesLikeAMap();
    void rowCopiesShareUntilWritten();
    void rowValuesStayPutWhileColumnsChange();
    void nullColumnWrittenInOneRowOnly_data();
    void nullColumnWrittenInOneRowOnly();
    void emptyRowsAreEqual_data();
    void emptyRowsAreEqual();

    void optimisticWrite_data();
    void optimisticWrite();
    void diffRows_data();
    void diffRows();
    void changeOfSeveralLists();
    void memberFoundByKeyAfterChanges_data();
    void memberFoundByKeyAfterChanges();
    void memberIndexMadeAhead();

    void deliveryChangesOnlyItsRows();

    void screensIncludeNoBackendClient();
    void awaitedExpressionsHoldNoCapturingLambda();

private:
    std::unique_ptr<Supabase::SupabaseClient> m_client;
};

void StoreStructureTest::initTestCase()
{
    Supabase::SupabaseSettings s;
    s.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // nothing listens: no test may reach it
    s.anonKey = QStringLiteral("test-key");
    m_client = std::make_unique<Supabase::SupabaseClient>(s);
}

void StoreStructureTest::rowKeepsWholeNumbersAndDecimalsApart()
{
    const QByteArray text
        = R"({"gstAmount":180.0,"id":"7","memo":null,"paid":500,"total":1180.0,"price":1180})";
    const Row row = Row::fromJson(text);
    QCOMPARE(row.value("price").typeId(), QMetaType::LongLong);
    QCOMPARE(row.value("total").typeId(), QMetaType::Double);
    QCOMPARE(row.value("paid").typeId(), QMetaType::LongLong);
    QVERIFY(row.contains("memo"));
    QVERIFY(Json::isNull(row.value("memo")));

    // Out and back in: the same values of the same types, decimals still written as such.
    const QByteArray written = row.toJson();
    QVERIFY2(written.contains("\"total\":1180.0"), written.constData());
    QVERIFY2(written.contains("\"price\":1180,"), written.constData());
    const Row again = Row::fromJson(written);
    QCOMPARE(again.keys(), row.keys());
    for (const QString &column : row.keys()) {
        QCOMPARE(again.value(column).typeId(), row.value(column).typeId());
        QCOMPARE(again.value(column), row.value(column));
    }
    // Through a map and a QVariant (what the REST client and older code hand around).
    const QVariantMap map = row;
    QCOMPARE(map.value("total").typeId(), QMetaType::Double);
    const QVariant wrapped = row;
    QCOMPARE(Row(wrapped.toMap()), row);
    QCOMPARE(Json::serialize(wrapped), written);
}

void StoreStructureTest::rowReadsAndWritesLikeAMap()
{
    Row row { { "name", "Asha" }, { "id", "12" }, { "vip", true } };
    QCOMPARE(row.size(), 3);
    QCOMPARE(row.keys(), QStringList({ "id", "name", "vip" })); // map order
    QCOMPARE(row["name"].toString(), QStringLiteral("Asha"));
    QCOMPARE(row.value("absent", 5).toInt(), 5);
    QVERIFY(!row.contains("absent"));
    QVERIFY(!std::as_const(row)["absent"].isValid());
    QVERIFY(!row.contains("absent")); // reading did not add it

    row["plan"] = QStringLiteral("Gold");
    row.insert("name", QStringLiteral("Asha K"));
    QCOMPARE(row.value("name").toString(), QStringLiteral("Asha K"));
    QCOMPARE(row.take("vip").toBool(), true);
    QCOMPARE(row.remove("vip"), 0);

    QStringList seen;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        seen << it.key() + QLatin1Char('=') + it.value().toString();
    QCOMPARE(seen, QStringList({ "id=12", "name=Asha K", "plan=Gold" }));
    QStringList values;
    for (const QVariant &v : std::as_const(row))
        values << v.toString();
    QCOMPARE(values, QStringList({ "12", "Asha K", "Gold" }));

    const QVariantMap map { { "id", "12" }, { "name", "Asha K" }, { "plan", "Gold" } };
    QCOMPARE(row.toMap(), map);
    QVERIFY(row == Row(map));
    QVERIFY(Row::intern(QStringLiteral("plan")) == Row::intern(QString::fromLatin1("plan")));
}

void StoreStructureTest::rowCopiesShareUntilWritten()
{
    const Row original { { "id", "1" }, { "paid", qint64(500) } };
    Row copy = original;
    QVERIFY(copy.isSharedWith(original));
    copy.insert("paid", qint64(1180));
    QVERIFY(!copy.isSharedWith(original));
    QCOMPARE(original.value("paid").toLongLong(), 500);
    QCOMPARE(copy.value("paid").toLongLong(), 1180);
}

// Code written against maps holds a value while it adds other columns (`auto &v = row[k]`,
// `row[a] = row[b]`): the value must still be there, as in a QVariantMap.
void StoreStructureTest::rowValuesStayPutWhileColumnsChange()
{
    Row row = Row::fromJson(R"({"id":"7","name":"Asha","phone":"9000000001"})");
    QVariant &name = row["name"];
    for (int i = 0; i < 40; ++i) // before and after "name", well past the row's first block
        row[QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'))] = QStringLiteral("v%1").arg(i);
    row.insert(QStringLiteral("zz"), qint64(1));
    row.remove(QStringLiteral("c05"));
    QCOMPARE(row.take(QStringLiteral("id")).toString(), QStringLiteral("7"));
    QCOMPARE(name.toString(), QStringLiteral("Asha"));
    name = QStringLiteral("Asha K");
    QCOMPARE(row.value("name").toString(), QStringLiteral("Asha K"));

    // The right side is read before the new column on the left is added.
    row["alias"] = row["name"];
    row.insert(QStringLiteral("a0"), row["phone"]);
    QCOMPARE(row.value("alias").toString(), QStringLiteral("Asha K"));
    QCOMPARE(row.value("a0").toString(), QStringLiteral("9000000001"));

    QCOMPARE(row.size(), 3 + 40 + 1 - 1 - 1 + 2);
    QStringList keys = row.keys();
    QVERIFY(std::is_sorted(keys.cbegin(), keys.cend()));
    QCOMPARE(row.value("c39").toString(), QStringLiteral("v39"));

    // A copy written afterwards keeps its own values; the original is untouched.
    Row copy = row;
    copy["name"] = QStringLiteral("other");
    copy.insert(QStringLiteral("b0"), true);
    QCOMPARE(row.value("name").toString(), QStringLiteral("Asha K"));
    QVERIFY(!row.contains("b0"));
    QCOMPARE(copy.size(), row.size() + 1);
}

// Null columns of rows read from JSON or a map share one read-only cell per column name;
// a write through any way in gives the written row a cell of its own and leaves every other
// row's null as it was.
void StoreStructureTest::nullColumnWrittenInOneRowOnly_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("after"); // the written row's "note" afterwards; invalid: gone
    QTest::newRow("operator[]") << "index" << QVariant(QStringLiteral("x"));
    QTest::newRow("insert") << "insert" << QVariant(QStringLiteral("x"));
    QTest::newRow("find") << "find" << QVariant(QStringLiteral("x"));
    QTest::newRow("iterating to write") << "iterate" << QVariant(QStringLiteral("x"));
    QTest::newRow("a reference kept while columns are added") << "reference" << QVariant(QStringLiteral("x"));
    QTest::newRow("take") << "take" << QVariant();
    QTest::newRow("remove") << "remove" << QVariant();
    QTest::newRow("erase") << "erase" << QVariant();
}

void StoreStructureTest::nullColumnWrittenInOneRowOnly()
{
    QFETCH(QString, how);
    QFETCH(QVariant, after);
    QList<Row> rows = Json::parseRows(R"([{"id":"1","note":null,"z":null},{"id":"2","note":null,"z":null}])");
    rows.append(Row(Json::parseObject(R"({"id":"3","note":null})")));
    Row written = rows.at(0);
    Row copy = written; // shares the cells until one of them is written
    const auto x = QVariant(QStringLiteral("x"));
    if (how == "index") {
        written["note"] = x;
    } else if (how == "insert") {
        written.insert(QStringLiteral("note"), x);
    } else if (how == "find") {
        written.find(QStringLiteral("note")).value() = x;
    } else if (how == "iterate") {
        for (auto it = written.begin(); it != written.end(); ++it)
            if (it.key() == QLatin1String("note"))
                *it = x;
    } else if (how == "reference") {
        QVariant &note = written["note"];
        for (int i = 0; i < 20; ++i)
            written[QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'))] = i;
        note = x;
    } else if (how == "take") {
        QVERIFY(Json::isNull(written.take(QStringLiteral("note"))));
        QCOMPARE(written.take(QStringLiteral("note")), QVariant());
    } else if (how == "remove") {
        QCOMPARE(written.remove(QStringLiteral("note")), 1);
    } else {
        written.erase(written.constFind(QStringLiteral("note")));
    }
    QCOMPARE(written.contains("note"), after.isValid());
    QCOMPARE(written.value("note"), after);
    QVERIFY(Json::isNull(written.value("z")));
    QVERIFY(written.value("z").isValid());
    for (const Row &other : { copy, rows.at(0), rows.at(1), rows.at(2) }) {
        QVERIFY(other.contains("note"));
        QCOMPARE(other.value("note").typeId(), int(QMetaType::Nullptr));
    }
    QCOMPARE(copy, rows.at(0));
    // A later copy of the written row reads the same, nulls included.
    const Row later = Row(written.toMap());
    QCOMPARE(later, written);
    QCOMPARE(Row(rows.at(1).toMap()), rows.at(1));
}

// An empty row equals every other empty row, however it became empty.
void StoreStructureTest::emptyRowsAreEqual_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("never had cells") << "default";
    QTest::newRow("from an empty map") << "map";
    QTest::newRow("last column removed") << "remove";
    QTest::newRow("last column taken") << "take";
    QTest::newRow("last cell erased") << "erase";
}

void StoreStructureTest::emptyRowsAreEqual()
{
    QFETCH(QString, how);
    Row emptied { { "id", "1" } };
    if (how == "default")
        emptied = Row();
    else if (how == "map")
        emptied = Row(QVariantMap());
    else if (how == "remove")
        emptied.remove("id");
    else if (how == "take")
        emptied.take("id");
    else
        emptied.erase(emptied.cbegin());
    QVERIFY(emptied.isEmpty());

    const Row never;
    QVERIFY(never == emptied);
    QVERIFY(emptied == never);
    QVERIFY(!(emptied != never));
    QVERIFY(emptied == QVariantMap());
    const Row full { { "id", "1" } };
    QVERIFY(emptied != full);
    QVERIFY(full != emptied);
}

// The helper on the enquiry list: apply, write, and on failure undo what is still ours.
// The member index follows every change of the members, announced or not: a row written in
// its place (its keys kept), rows moved, added or removed (its keys made again).
void StoreStructureTest::memberFoundByKeyAfterChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name"); // empty: not found
    for (const bool announced : { true, false }) {
        const char *how = announced ? "announced" : "unannounced";
        QTest::addRow("%s: a row written in place", how) << "write" << announced << "B"
                                                         << "Bea";
        QTest::addRow("%s: its id written", how) << "rekey" << announced << "Z"
                                                 << "Bob";
        QTest::addRow("%s: its old id gone", how) << "rekey" << announced << "B"
                                                  << "";
        QTest::addRow("%s: rows swapped", how) << "swap" << announced << "A"
                                               << "Ann";
        QTest::addRow("%s: a row added", how) << "add" << announced << "D"
                                              << "Dee";
        QTest::addRow("%s: a row removed", how) << "remove" << announced << "A"
                                                << "";
        QTest::addRow("%s: the first of a repeated id", how) << "repeat" << announced << "C"
                                                             << "Cid";
    }
}

void StoreStructureTest::memberFoundByKeyAfterChanges()
{
    QFETCH(QString, change);
    QFETCH(bool, announced);
    QFETCH(QString, id);
    QFETCH(QString, name);

    AppStore store(m_client.get());
    store.members = { Row { { "id", "A" }, { "name", "Ann" } }, Row { { "id", "B" }, { "name", "Bob" } },
        Row { { "id", "C" }, { "name", "Cid" } } };
    QVERIFY(store.cachedMember(QStringLiteral("B"))); // the index made
    if (change == QLatin1String("write"))
        store.members[1].insert(QStringLiteral("name"), QStringLiteral("Bea"));
    else if (change == QLatin1String("rekey"))
        store.members[1].insert(QStringLiteral("id"), QStringLiteral("Z"));
    else if (change == QLatin1String("swap"))
        store.members.swapItemsAt(0, 2);
    else if (change == QLatin1String("add"))
        store.members.append(Row { { "id", "D" }, { "name", "Dee" } });
    else if (change == QLatin1String("remove"))
        store.members.removeFirst();
    else if (change == QLatin1String("repeat"))
        store.members.append(Row { { "id", "C" }, { "name", "Cid again" } });
    if (announced)
        Q_EMIT store.membersChanged(RowChanges::everything());
    const Row *found = store.cachedMember(id);
    QCOMPARE(found ? found->value(QStringLiteral("name")).toString() : QString(), name);
    if (found)
        QCOMPARE(Rows::text(found->value(QStringLiteral("id"))), id);
}

// The index made ahead on a worker when the members change: found through once it comes,
// passed over for members changed meanwhile, and never reaching a store gone by then.
void StoreStructureTest::memberIndexMadeAhead()
{
    RowList many;
    for (int i = 0; i < 20000; ++i)
        many.append(Row { { "id", QString::number(i) }, { "name", QStringLiteral("M%1").arg(i) } });
    const auto settle = [] {
        Workers::pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    for (const bool changedMeanwhile : { false, true }) {
        AppStore store(m_client.get());
        store.members = many;
        Q_EMIT store.membersChanged(RowChanges::everything());
        if (changedMeanwhile)
            store.members.swapItemsAt(0, 5);
        settle();
        const Row *found = store.cachedMember(QStringLiteral("5"));
        QVERIFY(found);
        QCOMPARE(found->value(QStringLiteral("name")).toString(), QStringLiteral("M5"));
        QCOMPARE(found, &store.members.at(changedMeanwhile ? 0 : 5));
    }
    auto gone = std::make_unique<AppStore>(m_client.get());
    gone->members = many;
    Q_EMIT gone->membersChanged(RowChanges::everything());
    gone.reset();
    settle();
}

void StoreStructureTest::optimisticWrite_data()
{
    QTest::addColumn<QString>("change"); // change | add | remove (the row "B", or "D" added)
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("newerMeanwhile"); // another change of that row while the write runs
    QTest::newRow("change stored") << "change" << false << false;
    QTest::newRow("change fails: undone") << "change" << true << false;
    QTest::newRow("change fails, newer kept") << "change" << true << true;
    QTest::newRow("add fails: taken out") << "add" << true << false;
    QTest::newRow("add fails, newer kept") << "add" << true << true;
    QTest::newRow("remove fails: put back") << "remove" << true << false;
    QTest::newRow("remove stored") << "remove" << false << false;
}

void StoreStructureTest::optimisticWrite()
{
    QFETCH(QString, change);
    QFETCH(bool, fails);
    QFETCH(bool, newerMeanwhile);

    AppStore store(m_client.get());
    store.enquiries = { Row { { "id", "A" }, { "name", "Ann" } }, Row { { "id", "B" }, { "name", "Bob" } },
        Row { { "id", "C" }, { "name", "Cid" } } };
    const RowList before = store.enquiries;
    const QString touched = change == QLatin1String("add") ? QStringLiteral("D") : QStringLiteral("B");
    const Row newer { { "id", touched }, { "name", "from another desk" } };

    QList<RowChanges> heard;
    connect(&store, &AppStore::enquiriesChanged, this, [&](const RowChanges &c) { heard << c; });
    int wholeStore = 0;
    connect(&store, &AppStore::changed, this, [&] { ++wholeStore; });

    const auto apply = [&](RowList &list) {
        if (change == QLatin1String("change"))
            list[1].insert("name", QStringLiteral("Bobby"));
        else if (change == QLatin1String("add"))
            list.append(Row { { "id", "D" }, { "name", "Dee" } });
        else
            list.removeAt(1);
    };
    const auto write = [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
        if (fails)
            throw AppError(QStringLiteral("backend said no"));
    };
    if (newerMeanwhile) {
        // A realtime delivery of the same row while the write is under way.
        QTimer::singleShot(5, &store, [&] {
            const qsizetype at = StoreWrites::indexById(store.enquiries, touched);
            if (at >= 0)
                store.enquiries[at] = newer;
            else
                store.enquiries.append(newer);
        });
    }

    bool threw = false;
    try {
        AwaitTask::run(StoreWrites::optimisticWrite(
            &store, &AppStore::enquiries, StoreArea::enquiries, QStringLiteral("Test change"), apply, write));
    } catch (const AppError &) {
        threw = true;
    }
    QCOMPARE(threw, fails);

    // The change was announced at once, with its row alone.
    QVERIFY(!heard.isEmpty());
    const RowChanges first = heard.first();
    QVERIFY(!first.all);
    QCOMPARE(first.added + first.changed + first.removed, QStringList { touched });
    QVERIFY(wholeStore >= 1);

    if (!fails) {
        QCOMPARE(heard.size(), 1);
        RowList expected = before;
        apply(expected);
        QCOMPARE(store.enquiries, expected);
    } else if (newerMeanwhile) {
        QCOMPARE(byId(store.enquiries, touched), newer);
    } else {
        QCOMPARE(store.enquiries, before);
        QCOMPARE(heard.size(), 2); // the undo is announced too
    }
    // The rows the change did not touch are the same objects throughout.
    for (const QString &id : { QStringLiteral("A"), QStringLiteral("C") })
        QVERIFY(byId(store.enquiries, id).isSharedWith(byId(before, id)));
}

// Which rows two forms of a list differ in, wherever in the list the change sits.
void StoreStructureTest::diffRows_data()
{
    QTest::addColumn<QString>("edit"); // what happens to the list "1".."6"
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("nothing") << "" << QStringList() << QStringList() << QStringList();
    QTest::newRow("first changed") << "change 1" << QStringList() << QStringList { "1" } << QStringList();
    QTest::newRow("last changed") << "change 6" << QStringList() << QStringList { "6" } << QStringList();
    QTest::newRow("middle replaced by an equal copy")
        << "copy 3" << QStringList() << QStringList() << QStringList();
    QTest::newRow("appended") << "append 7" << QStringList { "7" } << QStringList() << QStringList();
    QTest::newRow("put first") << "prepend 0" << QStringList { "0" } << QStringList() << QStringList();
    QTest::newRow("first removed") << "remove 1" << QStringList() << QStringList() << QStringList { "1" };
    QTest::newRow("last removed") << "remove 6" << QStringList() << QStringList() << QStringList { "6" };
    QTest::newRow("two apart changed")
        << "change 2,5" << QStringList() << QStringList { "2", "5" } << QStringList();
}

void StoreStructureTest::diffRows()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, added);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, removed);
    RowList before;
    for (int i = 1; i <= 6; ++i)
        before.append(Row { { "id", QString::number(i) }, { "paid", qint64(i) } });
    RowList after = before;
    const QString what = edit.section(QLatin1Char(' '), 0, 0);
    const QStringList ids = edit.section(QLatin1Char(' '), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const qsizetype at = StoreWrites::indexById(after, id);
        if (what == QLatin1String("change"))
            after[at].insert("paid", 1180.0);
        else if (what == QLatin1String("copy"))
            after[at] = Row(after.at(at).toMap()); // equal values, not shared
        else if (what == QLatin1String("append"))
            after.append(Row { { "id", id } });
        else if (what == QLatin1String("prepend"))
            after.prepend(Row { { "id", id } });
        else
            after.removeAt(at);
    }
    const RowChanges changes = StoreWrites::diffRows(before, after);
    QCOMPARE(changes.added, added);
    QCOMPARE(changes.changed, changed);
    QCOMPARE(changes.removed, removed);
}

// A change of two lists and a figure: one announcement per area, and an undo after the
// write (a later step failed) puts back rows and figure alike.
void StoreStructureTest::changeOfSeveralLists()
{
    AppStore store(m_client.get());
    store.members
        = { Row { { "id", "1" }, { "plan", "Monthly" } }, Row { { "id", "2" }, { "plan", "Monthly" } } };
    store.pagedMembers = store.members;
    store.memberCounts.insert("active", 5);
    const RowList members = store.members;

    QList<RowChanges> heard;
    connect(&store, &AppStore::membersChanged, this, [&](const RowChanges &c) { heard << c; });
    int statistics = 0;
    connect(&store, &AppStore::statisticsChanged, this, [&] { ++statistics; });

    StoreWrites::OptimisticChange change(&store, QStringLiteral("Renewing member 2"));
    for (RowList *list : { &store.members, &store.pagedMembers })
        change.change(*list, StoreArea::members, [](RowList &rows) { rows[1].insert("plan", "Yearly"); });
    change.changeFigures(
        StoreArea::statistics, [&] { store.memberCounts["active"] += 1; },
        [&] { store.memberCounts["active"] -= 1; });
    QVERIFY(heard.isEmpty()); // nothing told before the change is complete

    AwaitTask::run(change.write([]() -> QCoro::Task<> { co_return; }));
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first().changed, QStringList { "2" });
    QCOMPARE(statistics, 1);
    QCOMPARE(store.pagedMembers.at(1).value("plan").toString(), QStringLiteral("Yearly"));
    QCOMPARE(store.memberCounts.value("active"), 6);

    change.undo();
    QCOMPARE(store.members, members);
    QCOMPARE(store.pagedMembers, members);
    QCOMPARE(store.memberCounts.value("active"), 5);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard.last().changed, QStringList { "2" });
    QVERIFY(store.members.at(0).isSharedWith(members.at(0)));
}

void StoreStructureTest::deliveryChangesOnlyItsRows()
{
    AppStore store(m_client.get());
    store.activeGymId = QStringLiteral("G1");
    for (int i = 1; i <= 5; ++i)
        store.payments.append(
            Row { { "id", QString::number(i) }, { "gymId", "G1" }, { "paid", qint64(100 * i) } });
    const RowList before = store.payments;

    Supabase::RowDelta delta;
    delta.upserted = { Row { { "id", "3" }, { "gymId", "G1" }, { "paid", 1180.0 } },
        Row { { "id", "6" }, { "gymId", "G1" }, { "paid", qint64(0) } },
        Row { { "id", "5" }, { "gymId", "G2" }, { "paid", qint64(500) } } }; // moved to another gym
    delta.removed = { Row { { "id", "1" } } };
    const RowChanges changes = store.applyRowDelta(store.payments, {}, delta);

    QVERIFY(!changes.all);
    QCOMPARE(changes.changed, QStringList { "3" });
    QCOMPARE(changes.added, QStringList { "6" });
    QCOMPARE(changes.removed, QStringList({ "1", "5" }));
    QStringList ids;
    for (const Row &r : std::as_const(store.payments))
        ids << Rows::text(r.value("id"));
    QCOMPARE(ids, QStringList({ "2", "3", "4", "6" }));
    QCOMPARE(byId(store.payments, "3").value("paid").typeId(), QMetaType::Double);
    QVERIFY(byId(store.payments, "2").isSharedWith(byId(before, "2")));
    QVERIFY(byId(store.payments, "4").isSharedWith(byId(before, "4")));

    // The same row delivered again unchanged is no change.
    Supabase::RowDelta same;
    same.upserted = { byId(store.payments, "4") };
    QVERIFY(store.applyRowDelta(store.payments, {}, same).isEmpty());
}

void StoreStructureTest::screensIncludeNoBackendClient()
{
    const QString root = qEnvironmentVariable("KARVELLO_SOURCE_DIR");
    if (root.isEmpty())
        QSKIP("KARVELLO_SOURCE_DIR is not set");
    QStringList found;
    QDirIterator files(root + QStringLiteral("/app/ui"), { QStringLiteral("*.h"), QStringLiteral("*.cpp") },
        QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        ++read;
        const QByteArray text = file.readAll();
        if (text.contains("#include \"supabase/") || text.contains("#include <supabase/"))
            found << file.fileName().mid(root.size() + 1);
    }
    QVERIFY(read > 0);
    QVERIFY2(found.isEmpty(),
        qPrintable(
            QStringLiteral("screens that include the backend client: ") + found.join(QStringLiteral(", "))));
}

// This compiler destroys a temporary of a co_await expression twice: a lambda that holds a
// list by value, written inside the awaited expression, corrupted the heap when it ended.
// The work is made apart, then awaited.
void StoreStructureTest::awaitedExpressionsHoldNoCapturingLambda()
{
    const QString root = qEnvironmentVariable("KARVELLO_SOURCE_DIR");
    if (root.isEmpty())
        QSKIP("KARVELLO_SOURCE_DIR is not set");
    static const QRegularExpression comment(
        QStringLiteral("//[^\\n]*|/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression awaited(QStringLiteral("co_await\\b[^;]*"));
    // A capture list of something other than references and this, opening a lambda.
    static const QRegularExpression capturing(
        QStringLiteral("\\[\\s*(?!(?:&|this)?\\s*\\])[^\\]]*\\]\\s*(?:\\(|\\{|mutable\\b)"));
    QStringList found;
    int read = 0;
    for (const char *dir : { "/app", "/platform", "/tools" }) {
        QDirIterator files(root + QLatin1String(dir), { QStringLiteral("*.h"), QStringLiteral("*.cpp") },
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++read;
            QString text = QString::fromUtf8(file.readAll());
            text.remove(comment); // a comment that speaks of co_await is not one
            for (auto it = awaited.globalMatch(text); it.hasNext();) {
                if (capturing.match(it.next().captured()).hasMatch())
                    found << file.fileName().mid(root.size() + 1);
            }
        }
    }
    QVERIFY(read > 0);
    QVERIFY2(found.isEmpty(),
        qPrintable(QStringLiteral("a capturing lambda inside a co_await expression: ")
            + found.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(StoreStructureTest)
#include "tst_store_structure.moc"
