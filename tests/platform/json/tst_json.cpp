#include "json/Json.h"

#include <QDateTime>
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
};

void TstJson::roundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("integer") << QByteArray("1180");
    QTest::newRow("decimal with zero fraction") << QByteArray("1180.0");
    QTest::newRow("decimal") << QByteArray("99.5");
    QTest::newRow("negative") << QByteArray("-42");
    QTest::newRow("large id") << QByteArray("9007199254740993");
    QTest::newRow("max int64") << QByteArray("9223372036854775807");
    QTest::newRow("booleans") << QByteArray(R"([true,false])");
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
}

void TstJson::keepsWholeAndDecimalApart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("1180") << QByteArray("1180") << int(QMetaType::LongLong);
    QTest::newRow("1180.0") << QByteArray("1180.0") << int(QMetaType::Double);
    QTest::newRow("1e3") << QByteArray("1e3") << int(QMetaType::Double);
    QTest::newRow("big id") << QByteArray("9007199254740993") << int(QMetaType::LongLong);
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
    QVERIFY(m.contains("photo"));
    QVERIFY(Json::isNull(m.value("photo")));
    QVERIFY(Json::isNull(m.value("missing")));
    QCOMPARE(Json::serialize(m), QByteArray(R"({"photo":null})"));
    QCOMPARE(Json::serialize(QVariant()), QByteArray("null"));
}

void TstJson::badInput_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expect"); // any, object, array
    QTest::newRow("empty") << QByteArray("") << "any";
    QTest::newRow("truncated") << QByteArray(R"({"a":1)") << "any";
    QTest::newRow("trailing comma") << QByteArray("[1,]") << "any";
    QTest::newRow("bare word") << QByteArray("hello") << "any";
    QTest::newRow("trailing garbage") << QByteArray("{} x") << "any";
    QTest::newRow("array when object wanted") << QByteArray("[1]") << "object";
    QTest::newRow("object when array wanted") << QByteArray("{}") << "array";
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
    QTest::newRow("local date time")
        << QVariant(QDateTime(QDate(2026, 1, 31), QTime(9, 5, 0)))
        << QByteArray(R"("2026-01-31T09:05:00.000")");
    QTest::newRow("string list") << QVariant(QStringList{"a", "b"}) << QByteArray(R"(["a","b"])");
    QTest::newRow("nan") << QVariant(qQNaN()) << QByteArray("null");
    QTest::newRow("map") << QVariant(QVariantMap{{"k", QVariantList{1, 2.5, QString("s")}}})
                         << QByteArray(R"({"k":[1,2.5,"s"]})");
}

void TstJson::writesQtValues()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, text);
    QCOMPARE(Json::serialize(value), text);
}

QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
