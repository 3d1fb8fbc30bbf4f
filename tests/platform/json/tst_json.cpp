/*
 * Feeds JSON texts to the one-pass reader, the general parser, the row reader and the page scan,
 * and checks that they agree on values and types. A test function with a _data partner runs once
 * for each table row that partner adds. The general parser serves as the reference: rows and whole
 * pages are compared with its result. The recurring rule is that whole numbers within 64 bits stay
 * integers and decimals stay doubles, through reading and writing.
 */
#include "json/Json.h"
#include "json/Row.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

class TstJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void keepsWholeAndDecimalApart_data();
    void keepsWholeAndDecimalApart();
    void nullStaysPresent();
    void badInput_data();
    void badInput();
    void writesQtValues_data();
    void writesQtValues();
    void rowsEqualParsedMaps_data();
    void rowsEqualParsedMaps();
    void rowsRefuseOtherShapes_data();
    void rowsRefuseOtherShapes();
    void rowHookKeepsEqualRows_data();
    void rowHookKeepsEqualRows();
    void pageScan_data();
    void pageScan();
};

void TstJson::roundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("integer") << QByteArray("1180");
    // The zero fraction has to survive, so the reader may not turn this into the whole number
    // 1180.
    QTest::newRow("decimal with zero fraction") << QByteArray("1180.0");
    QTest::newRow("decimal") << QByteArray("99.5");
    QTest::newRow("negative") << QByteArray("-42");
    // This is 2^53 + 1, which a double cannot hold: it would come back as 9007199254740992.
    QTest::newRow("large id") << QByteArray("9007199254740993");
    QTest::newRow("max int64") << QByteArray("9223372036854775807");
    QTest::newRow("booleans") << QByteArray(R"([true,false])");
    // Object keys are in sorted order here, the order a QVariantMap keeps them in, so the texts
    // can be compared byte for byte.
    QTest::newRow("nested") << QByteArray(R"({"a":[1,2.0,{"b":null,"c":"x"}],"d":{"e":[]}})");
    QTest::newRow("unicode") << QByteArray(R"({"name":"Zoë 🏋️ ज"})");
    QTest::newRow("escapes") << QByteArray(R"("a\"b\\c\nd")");
    QTest::newRow("empty object") << QByteArray("{}");
}

void TstJson::roundTrip()
{
    QFETCH(QByteArray, text);
    const QVariant parsed = Json::parse(text);
    QCOMPARE(Json::serialize(parsed), text);
    QCOMPARE(Json::parse(Json::serialize(parsed)), parsed);
    // The one-pass reader and the general parser read the same values, of the same types.
    QCOMPARE(Json::serialize(Json::parseGeneral(text)), text);
}

void TstJson::keepsWholeAndDecimalApart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("1180") << QByteArray("1180") << int(QMetaType::LongLong);
    QTest::newRow("1180.0") << QByteArray("1180.0") << int(QMetaType::Double);
    // No decimal point, yet the exponent alone makes it a double.
    QTest::newRow("1e3") << QByteArray("1e3") << int(QMetaType::Double);
    QTest::newRow("big id") << QByteArray("9007199254740993") << int(QMetaType::LongLong);
    // 2^64 - 1 is above the int64 limit of 9223372036854775807, so it falls back to a double.
    QTest::newRow("beyond int64") << QByteArray("18446744073709551615") << int(QMetaType::Double);
}

void TstJson::keepsWholeAndDecimalApart()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    const QVariant v = Json::parse(text);
    QCOMPARE(v.typeId(), type);
    // and writing back a double that happens to be whole keeps its decimal point
    QCOMPARE(Json::serialize(QVariant(5.0)), QByteArray("5.0"));
    QCOMPARE(Json::serialize(QVariant(qint64(5))), QByteArray("5"));
    QCOMPARE(Json::parse("9007199254740993").toLongLong(), 9007199254740993LL);
}

void TstJson::nullStaysPresent()
{
    const QVariantMap m = Json::parseObject(R"({"photo":null})");
    // contains is what tells a null column from an absent one; isNull says yes to both, since
    // value gives an invalid QVariant for an unknown key.
    QVERIFY(m.contains("photo"));
    QVERIFY(Json::isNull(m.value("photo")));
    QVERIFY(Json::isNull(m.value("missing")));
    QCOMPARE(Json::serialize(m), QByteArray(R"({"photo":null})"));
    QCOMPARE(Json::serialize(QVariant()), QByteArray("null"));
}

void TstJson::badInput_data()
{
    QTest::addColumn<QByteArray>("text");
    // Chooses the entry point: a text can be valid JSON, like [1], and still be refused because
    // its outer shape is not the one asked for.
    QTest::addColumn<QString>("expect"); // any, object, array
    QTest::newRow("empty") << QByteArray("") << "any";
    QTest::newRow("truncated") << QByteArray(R"({"a":1)") << "any";
    QTest::newRow("trailing comma") << QByteArray("[1,]") << "any";
    QTest::newRow("bare word") << QByteArray("hello") << "any";
    QTest::newRow("trailing garbage") << QByteArray("{} x") << "any";
    QTest::newRow("array when object wanted") << QByteArray("[1]") << "object";
    QTest::newRow("object when array wanted") << QByteArray("{}") << "array";
    // What the one-pass reader leaves to the general parser is refused there.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xc3\x28\"}") << "object";
    QTest::newRow("lone low surrogate") << QByteArray(R"(["\udc00"])") << "any";
    QTest::newRow("unknown escape") << QByteArray(R"("\x")") << "any";
    QTest::newRow("leading zero") << QByteArray("01") << "any";
    QTest::newRow("control character in a string") << QByteArray("\"x\ny\"") << "any";
    // The length 11 is given because the constructor would otherwise stop at the NUL and test a
    // truncated text instead.
    QTest::newRow("NUL in a string") << QByteArray("{\"a\":\"x\0y\"}", 11) << "object";
    QTest::newRow("NaN") << QByteArray(R"({"amount":NaN})") << "object";
    QTest::newRow("Infinity") << QByteArray("[Infinity]") << "any";
}

void TstJson::badInput()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expect);
    try {
        if (expect == "object")
            Json::parseObject(text);
        else if (expect == "array")
            Json::parseArray(text);
        else
            Json::parse(text);
        // Reached only when the reader returned normally; the catch below takes ParseError alone,
        // so another exception type also fails the test.
        QFAIL("no error raised");
    } catch (const Json::ParseError &e) {
        QVERIFY(QByteArray(e.what()).startsWith("invalid JSON"));
    }
}

void TstJson::writesQtValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("int") << QVariant(7) << QByteArray("7");
    QTest::newRow("date") << QVariant(QDate(2026, 1, 31)) << QByteArray(R"("2026-01-31")");
    // A local time is written with milliseconds and without an offset or Z.
    QTest::newRow("local date time") << QVariant(QDateTime(QDate(2026, 1, 31), QTime(9, 5, 0)))
                                     << QByteArray(R"("2026-01-31T09:05:00.000")");
    QTest::newRow("string list") << QVariant(QStringList { "a", "b" }) << QByteArray(R"(["a","b"])");
    // JSON has no NaN, so the writer puts null in its place.
    QTest::newRow("nan") << QVariant(qQNaN()) << QByteArray("null");
    QTest::newRow("map") << QVariant(QVariantMap { { "k", QVariantList { 1, 2.5, QString("s") } } })
                         << QByteArray(R"({"k":[1,2.5,"s"]})");
}

void TstJson::writesQtValues()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    QCOMPARE(Json::serialize(value), text);
}

void TstJson::rowsEqualParsedMaps_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty page") << QByteArray(" [ ] ");
    QTest::newRow("scalars") << QByteArray(
        R"([{"id":"1","n":1180,"d":1180.0,"b":true,"z":null,"s":"Zo\u00eb \"q\""}])");
    QTest::newRow("nested stay maps and lists") << QByteArray(
        R"([{"id":1,"h":[{"amount":5,"mode":"Cash"}],"m":{"a":{"b":[1,2.5,null]}}},{"id":2,"h":[]}])");
    // The cells of the first row are kept as a, b whatever their order in the text, and the empty
    // object still counts as a row.
    QTest::newRow("columns in any order, empty row") << QByteArray(R"([{"b":1,"a":2},{},{"a":3}])");
    QTest::newRow("a repeated column keeps the last value") << QByteArray(R"([{"a":1,"b":2,"a":3}])");
    QTest::newRow("escapes") << QByteArray(
        R"([{"s":"a\nb\tc\/d\\e\"f\b\f\r","u":"\u00e9\ud83d\ude00","k\"ey":1,"m":{"k\u0041":"x"}}])");
    QTest::newRow("raw UTF-8") << QByteArray("[{\"name\":\"Zo\xc3\xab \xe2\x82\xb9 \xf0\x9f\x98\x80\"}]");
    // a and b are the int64 limits, c and d lie one past them, and i is 2^64; the type of each
    // cell must match the general parser's.
    QTest::newRow("numbers at the edges") << QByteArray(
        R"([{"a":9223372036854775807,"b":-9223372036854775808,"c":9223372036854775808,"d":-9223372036854775809,"e":-0,"f":1e2,"g":1E-2,"h":-0.0,"i":18446744073709551616}])");
    QTest::newRow("white space everywhere")
        << QByteArray(" \n[ {\t\"a\" :\r1 , \"b\": [ 1 , { \"c\" : null } ] } , { } ]\n ");
    QTest::newRow("deep nesting") << QByteArray(
        "[{\"a\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}]");
    // The second row swaps c and a and leaves out b, the third adds d, so a column order
    // remembered from the row before cannot be reused unchecked.
    QTest::newRow("columns change order between rows")
        << QByteArray(R"([{"a":1,"b":2,"c":3},{"c":4,"a":5},{"a":6,"b":7,"c":8,"d":9}])");
    // A reader reuses the last row's column order while the names come as before.
    QTest::newRow("one order, another of the same width, the first again")
        << QByteArray(R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"c":6},{"b":7,"a":8}])");
    // Short values repeated down a page come out as the same texts as the map reader's,
    // whether shared or not (a value past the shared length, an empty one, one with escapes).
    QTest::newRow("repeated values") << QByteArray(
        R"([{"t":"Renewal","d":"2025-06-15T10:00:00","u":"2025-06-15T10:00:00","e":"","l":"a value that is longer than the texts shared down a page"},)"
        R"({"t":"Renewal","d":"2025-06-15T10:00:00","u":"Renewal","e":"","l":"a value that is longer than the texts shared down a page"},)"
        R"({"t":"Renewal\n","d":"2025-06-16","u":{"t":"Renewal"},"e":"","l":"x"}])");
    // 2^64 in the third row sends the page to the general parser; the last value of a must win in
    // each row: 3, 6, 8 and 1.
    QTest::newRow("a repeated column in every row, general parser too") << QByteArray(
        R"([{"a":1,"b":2,"a":3},{"a":4,"b":5,"a":6},{"a":7,"a":8,"b":18446744073709551616},{"a":9,"b":0,"a":1}])");
}

void TstJson::rowsEqualParsedMaps()
{
    QFETCH(QByteArray, text);
    const QList<Row> rows = Json::parseRows(text);
    const QVariantList maps = Json::parseGeneral(text).toList();
    // Read whole as one value, the page is the same in one pass as through the general parser.
    QCOMPARE(Json::serialize(Json::parse(text)), Json::serialize(maps));
    // A failed QCOMPARE leaves the function, so the loops below do not index past the shorter
    // list.
    QCOMPARE(rows.size(), maps.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // QVariant compares numbers by value across types, so 1180 equals 1180.0 here; the typeId
        // loop further down is what catches a mix-up.
        QCOMPARE(rows.at(i).toMap(), maps.at(i).toMap());
        // Every column is found by name (the cells are in column-name order).
        const QVariantMap map = maps.at(i).toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            QCOMPARE(rows.at(i).value(it.key()), it.value());
        // Whole numbers and decimals stay apart, as the map reader keeps them.
        for (auto it = rows.at(i).begin(); it != rows.at(i).end(); ++it)
            QCOMPARE(it.value().typeId(), maps.at(i).toMap().value(it.key()).typeId());
    }
}

void TstJson::rowsRefuseOtherShapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("object") << QByteArray(R"({"id":1})");
    QTest::newRow("scalar") << QByteArray("1");
    // The first element is a good row; the scalar after it must still refuse the whole page.
    QTest::newRow("array of scalars") << QByteArray(R"([{"id":1},2])");
    QTest::newRow("array of arrays") << QByteArray("[[1]]");
    QTest::newRow("truncated") << QByteArray(R"([{"id":1},{"id")");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("control character in a string") << QByteArray("[{\"a\":\"x\ny\"}]");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("[{\"a\":\"\xc3\x28\"}]");
    QTest::newRow("leading zero") << QByteArray(R"([{"a":01}])");
    QTest::newRow("text after the array") << QByteArray(R"([{"a":1}] x)");
    QTest::newRow("broken literal") << QByteArray(R"([{"a":tru}])");
    QTest::newRow("unknown escape") << QByteArray(R"([{"a":"\x"}])");
    QTest::newRow("lone low surrogate") << QByteArray(R"([{"a":"\udc00"}])");
    QTest::newRow("trailing comma") << QByteArray(R"([{"a":1},])");
}

void TstJson::rowsRefuseOtherShapes()
{
    QFETCH(QByteArray, text);
    // A fault late in the text has to throw too: the rows read before it are not handed back.
    QVERIFY_THROWS_EXCEPTION(Json::ParseError, Json::parseRows(text));
}

void TstJson::rowHookKeepsEqualRows_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain page") << QByteArray(R"([{"id":1,"a":"x"},{"id":2,"a":"y"},{"id":3,"a":"z"}])");
    // A number past 64 bits makes the general parser read the page.
    QTest::newRow("general parser") << QByteArray(
        R"([{"id":1,"a":"x"},{"id":2,"a":"y"},{"id":3,"a":"z","b":18446744073709551616}])");
}

// The hook sees every row as it is made and may put a held row of equal value in its place:
// the page then holds that very row, and the rows it left as they are.
void TstJson::rowHookKeepsEqualRows()
{
    QFETCH(QByteArray, text);
    // Row 1 equals the one in the page, row 2 has the same id but another text, and row 3 has no
    // held partner.
    const QList<Row> held = Json::parseRows(R"([{"id":1,"a":"x"},{"id":2,"a":"other"}])");
    QSet<qint64> seen;
    // Assigning to the reference replaces the row in the page by one that shares its data with the
    // held row.
    const QList<Row> rows = Json::parseRows(text, [&](Row &row) {
        seen.insert(row.value("id").toLongLong());
        for (const Row &h : held) {
            if (h == row)
                row = h;
        }
    });
    QCOMPARE(seen, QSet<qint64>({ 1, 2, 3 }));
    QCOMPARE(rows.size(), 3);
    // Equal values would not prove reuse, so sharing is asked for directly: id 1 is shared, id 2
    // is not.
    QVERIFY(rows.at(0).isSharedWith(held.at(0)));
    QVERIFY(!rows.at(1).isSharedWith(held.at(1)));
    QCOMPARE(rows.at(1).value("a").toString(), QStringLiteral("y"));
    const QVariantList maps = Json::parseGeneral(text).toList();
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i).toMap(), maps.at(i).toMap());
}

void TstJson::pageScan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QList<QByteArray>>("last"); // the values of "gymId" and "id" in the last row
    QTest::newRow("empty") << QByteArray("[]") << qsizetype(0) << QList<QByteArray> { {}, {} };
    // Values come back as raw bytes, quotes included, and in the order asked for, not the order in
    // the text: the last row has id first.
    QTest::newRow("plain") << QByteArray(R"([{"gymId":"G","id":"1"},{"id":"2","gymId":"G"}])") << qsizetype(2)
                           << QList<QByteArray> { "\"G\"", "\"2\"" };
    QTest::newRow("numbers and white space")
        << QByteArray("[ {\"id\" : 17 , \"x\":1} ,\n {\"id\": -2.5e3 }\n]") << qsizetype(2)
        << QList<QByteArray> { {}, "-2.5e3" };
    // Keys inside strings, escaped quotes and the nested data object must not be taken for the
    // row's own id; only the one at the outer level counts.
    QTest::newRow("look-alikes inside values") << QByteArray(
        R"([{"id":"a","name":"{\"id\":\"b\"}, ] }"},{"note":"\\","data":{"id":"nested","l":[{"id":9}]},"id":"c\"}"}])")
                                               << qsizetype(2) << QList<QByteArray> { {}, R"("c\"}")" };
    // The first row has an id of 1, which must not be carried over into the last row's empty
    // result.
    QTest::newRow("missing in the last row")
        << QByteArray(R"([{"id":1},{"x":2}])") << qsizetype(2) << QList<QByteArray> { {}, {} };
}

void TstJson::pageScan()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, count);
    QFETCH(QList<QByteArray>, last);
    const Json::PageShape shape = Json::scanPage(text, { "gymId", "id" });
    QCOMPARE(shape.count, count);
    QCOMPARE(shape.lastValues, last);
    if (count > 0 && !last.at(1).isEmpty())
        QCOMPARE(Json::parse(last.at(1)), Json::parseRows(text).constLast().value("id"));
    // The last row found from the end reads the same as the scan of the whole page.
    const QByteArray tail = Json::lastElement(text).toByteArray();
    QCOMPARE(tail.isEmpty(), count == 0);
    // lastElement gives the bare row, so brackets make it a page of one again: {"x":2} becomes
    // [{"x":2}]. An empty page gives an empty tail, and [] is scanned in its place.
    const Json::PageShape end
        = Json::scanPage(tail.isEmpty() ? QByteArray("[]") : '[' + tail + ']', { "gymId", "id" });
    QCOMPARE(end.lastValues, last);
}

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
