/*
 * Encodes values and typed records with StoreCodec, decodes them again, and compares the results,
 * the exact bytes or the text of the error. One registry is filled once with the plan, meal and
 * food adapters and then serves the encode and decode calls, so the type ids 11 and 12 in
 * hand-made bytes resolve through it. Malformed input is built in two steps: body writes a field
 * count and fields through ValueWriter, and record puts the tag, type id and length in front. The
 * refusal of clashing adapters is tested on a local registry, which leaves the shared one
 * unchanged.
 */
#include "RecordFixtures.h"

#include <QTest>
#include <QtEndian>

// The value encoding and the record framing: round trips, exact framing, and the errors of
// damaged or mismatched bytes.
class TstRecordCodec : public QObject
{
    Q_OBJECT

    AdapterRegistry m_registry;

    // Four bytes, least significant first, whatever the byte order of the host: u32(12) gives 0C
    // 00 00 00.
    static QByteArray u32(quint32 value)
    {
        char b[4];
        qToLittleEndian(value, b);
        return QByteArray(b, 4);
    }

    // A record value (tag, type id, length) around a body that a test frames by hand.
    static QByteArray record(quint32 typeId, const QByteArray &body)
    {
        // The header takes nine bytes: the tag 8, then the type id and the body length at four
        // bytes each. The length leaves the header out, so a body of 20 bytes makes a record of
        // 29.
        return QByteArray(1, char(8)) + u32(typeId) + u32(quint32(body.size())) + body;
    }

    // The count is written as given and not compared with what fields writes, so the caller must
    // keep the two in step. A field written twice counts twice.
    template<class Fields> QByteArray body(int count, Fields fields)
    {
        ValueWriter w(&m_registry);
        w.beginRecord(count);
        fields(w);
        return w.bytes();
    }

    // The order both picks and arranges the fields: { 0, 1, 2, 4, 5 } writes a count of 5 and
    // leaves protein out. The position in values is the field index, so the list must keep the
    // order of the adapter's indexes.
    QByteArray foodBody(const QList<int> &order)
    {
        const Food f { QStringLiteral("Oats"), 80, 300, 10.5, 54.2, 5.6 };
        const QVariantList values { f.name, f.grams, f.calories, f.protein, f.carbs, f.fat };
        return body(int(order.size()), [&](ValueWriter &w) {
            for (int index : order)
                w.writeField(index, values.at(index));
        });
    }

private Q_SLOTS:
    // Qt Test calls this once before the first test function. Type 99 must stay unregistered,
    // because one row of readsRecords relies on it.
    void initTestCase()
    {
        m_registry.add(std::make_shared<PlanAdapter>());
        m_registry.add(std::make_shared<MealAdapter>());
        m_registry.add(std::make_shared<FoodAdapter>());
    }

    // Input and expected value are separate columns because some types change on the way: an int
    // comes back as qint64, an invalid QVariant as one that holds nullptr, and a QStringList as a
    // QVariantList.
    void valuesKeepTheirTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        const QVariant null = QVariant::fromValue(nullptr);
        QTest::newRow("null") << null << null;
        QTest::newRow("invalid is null") << QVariant() << null;
        QTest::newRow("true") << QVariant(true) << QVariant(true);
        QTest::newRow("false") << QVariant(false) << QVariant(false);
        QTest::newRow("int widens") << QVariant(7) << QVariant::fromValue(qint64(7));
        QTest::newRow("int64 max") << QVariant::fromValue(std::numeric_limits<qint64>::max())
                                   << QVariant::fromValue(std::numeric_limits<qint64>::max());
        QTest::newRow("negative") << QVariant::fromValue(qint64(-42)) << QVariant::fromValue(qint64(-42));
        // A whole number held in a double must not be stored as an integer merely because it has
        // no fraction.
        QTest::newRow("whole double stays double") << QVariant(1180.0) << QVariant(1180.0);
        QTest::newRow("double") << QVariant(0.1) << QVariant(0.1);
        QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString());
        QTest::newRow("text") << QVariant(QStringLiteral("₹ Ünïcode 💪"))
                              << QVariant(QStringLiteral("₹ Ünïcode 💪"));
        QTest::newRow("string list") << QVariant(QStringList { QStringLiteral("a"), QStringLiteral("b") })
                                     << QVariant(QVariantList { QStringLiteral("a"), QStringLiteral("b") });
        // Containers nest three deep, with a null and an empty map inside the list, so the
        // recursion meets its zero-length case too.
        const QVariantMap nested { { QStringLiteral("gst"), 18.0 },
            { QStringLiteral("rows"), QVariantList { qint64(1), null, QVariantMap {} } },
            { QStringLiteral("on"), true } };
        QTest::newRow("nested map") << QVariant(nested) << QVariant(nested);
    }

    void valuesKeepTheirTypes()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        const QVariant back = StoreCodec::decode(StoreCodec::encode(value, &m_registry), &m_registry);
        // The type is compared first because QVariant equality converts between numbers: an int 7
        // equals a qint64 7, so the comparison of values alone would not notice a wrong type.
        QCOMPARE(back.metaType(), expected.metaType());
        QCOMPARE(back, expected);
    }

    void refusesValuesItCannotHold_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("date") << QVariant(QDate(2025, 3, 5));
        // A valid element stands before the date, so the refusal comes after part of the list was
        // already accepted.
        QTest::newRow("date inside a list") << QVariant(QVariantList { qint64(1), QDate(2025, 3, 5) });
        // 2^64 - 1 lies above the largest qint64, 2^63 - 1, and would turn into -1 if it were
        // stored as a signed number.
        QTest::newRow("unsigned beyond int64") << QVariant::fromValue(std::numeric_limits<quint64>::max());
    }

    void refusesValuesItCannotHold()
    {
        QFETCH(QVariant, value);
        try {
            StoreCodec::encode(value, &m_registry);
            QFAIL("encoded");
        } catch (const StorageError &e) {
            QCOMPARE(e.kind(), StorageError::Kind::Unsupported);
        }
    }

    void typedRecordsRoundTrip()
    {
        const Plan plan = samplePlan();
        const QVariant back
            = StoreCodec::decode(StoreCodec::encode(QVariant::fromValue(plan), &m_registry), &m_registry);
        // value<Plan>() on a variant of another type gives a default Plan, so the type check makes
        // sure that the decoder rebuilt a Plan and not, say, a map.
        QCOMPARE(back.metaType(), QMetaType::fromType<Plan>());
        QCOMPARE(back.value<Plan>(), plan);
    }

    // The expected bytes are put together field by field: a count byte of 3, then an index byte
    // and a value for each field. A round trip would still pass if reader and writer changed
    // together; this comparison fails, and so protects records already stored.
    void mealWithoutFoodIsFramedAsCountIndexValue()
    {
        const QByteArray bytes
            = StoreCodec::encode(QVariant::fromValue(Meal { QStringLiteral("Snack"), 200, {} }), &m_registry);
        ValueWriter expected(&m_registry);
        expected.writeByte(3);
        expected.writeByte(0);
        expected.writeValue(QStringLiteral("Snack"));
        expected.writeByte(1);
        expected.writeValue(qint64(200));
        expected.writeByte(2);
        expected.writeValue(QVariantList {});
        QCOMPARE(bytes, record(11, expected.bytes()));
    }

    void readsRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: the read succeeds with the sample food

        QTest::newRow("fields in order") << record(12, foodBody({ 0, 1, 2, 3, 4, 5 })) << QString();
        QTest::newRow("fields in reverse order") << record(12, foodBody({ 5, 4, 3, 2, 1, 0 })) << QString();
        // The count byte is raised from 6 to 7 and a seventh field is appended by hand: index 9,
        // then an encoded text. The reader has to decode that value to get past it. The text needs
        // no adapter, hence the null registry.
        QTest::newRow("unknown index is ignored") << record(12,
            foodBody({ 0, 1, 2, 3, 4, 5 }).replace(0, 1, QByteArray(1, char(7))) + QByteArray(1, char(9))
                + StoreCodec::encode(QStringLiteral("later"), nullptr))
                                                  << QString();
        // Index 0 occurs twice and the count of 7 includes both. The sample food is named "Oats",
        // so the row passes only if the second value replaces "first".
        QTest::newRow("a later equal index wins") << record(12, body(7, [](ValueWriter &w) {
            w.writeField(0, QStringLiteral("first"));
            w.writeField(1, 80);
            w.writeField(2, 300);
            w.writeField(3, 10.5);
            w.writeField(4, 54.2);
            w.writeField(5, 5.6);
            w.writeField(0, QStringLiteral("Oats"));
        })) << QString();
        // The count is 5 and matches the fields written, so the framing is sound and only the
        // check for absent fields can object.
        QTest::newRow("missing field") << record(12, foodBody({ 0, 1, 2, 4, 5 }))
                                       << QStringLiteral("Food (type 12): field 3 is missing");
        // The literal 10 is written as an integer. It must not be turned into 10.0 quietly, even
        // though no precision would be lost.
        QTest::newRow("integer where a double belongs") << record(12, body(6, [](ValueWriter &w) {
            w.writeField(0, QStringLiteral("Oats"));
            w.writeField(1, 80);
            w.writeField(2, 300);
            w.writeField(3, 10);
            w.writeField(4, 54.2);
            w.writeField(5, 5.6);
        })) << QStringLiteral("Food (type 12): field 3 is integer, expected double");
        QTest::newRow("text where an integer belongs") << record(12, body(6, [](ValueWriter &w) {
            w.writeField(0, QStringLiteral("Oats"));
            w.writeField(1, QStringLiteral("80"));
            w.writeField(2, 300);
            w.writeField(3, 10.5);
            w.writeField(4, 54.2);
            w.writeField(5, 5.6);
        })) << QStringLiteral("Food (type 12): field 1 is text, expected integer");
        // The element is a Meal, whose adapter is registered, so it decodes well by itself. It is
        // refused only when the outer record looks at the element type of field 2.
        QTest::newRow("list of another record type") << record(11, body(3, [](ValueWriter &w) {
            w.writeField(0, QStringLiteral("Snack"));
            w.writeField(1, 200);
            w.writeField(2, QVariantList { QVariant::fromValue(Meal {}) });
        })) << QStringLiteral("Meal (type 11): field 2, element 0 is Meal, expected Food");
        QTest::newRow("unknown type id")
            << record(99, foodBody({ 0, 1, 2, 3, 4, 5 }))
            << QStringLiteral("a record of type 99, for which no adapter is registered");
        // The extra byte is added before record measures the body, so the stated length is one
        // more than the six fields use up.
        QTest::newRow("bytes left inside the record") << record(12, foodBody({ 0, 1, 2, 3, 4, 5 }) + "x")
                                                      << QStringLiteral("1 bytes left over after the record");
        QTest::newRow("unknown tag") << QByteArray(1, char(42)) << QStringLiteral("unknown value tag 42");
        // The list claims 1000000 elements and three bytes follow. The reader must run out of
        // bytes and say so, whatever the count promised.
        QTest::newRow("list longer than the bytes") << QByteArray(1, char(6)) + u32(1000000)
                + QByteArray(3, char(0)) << QStringLiteral("the bytes end inside a list");
    }

    void readsRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            const QVariant value = StoreCodec::decode(bytes, &m_registry);
            // A row that names an error but decodes without one fails here.
            QVERIFY2(error.isEmpty(), "read succeeded");
            // The inner parentheses keep the preprocessor from taking the commas between the
            // braces as separators of macro arguments.
            QCOMPARE(value.value<Food>(), (Food { QStringLiteral("Oats"), 80, 300, 10.5, 54.2, 5.6 }));
        } catch (const RecordError &e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
    }

    // Cut anywhere, a nested record fails cleanly: never a crash, never a half record.
    void truncatedBytesFailAtEveryLength()
    {
        const QByteArray full = StoreCodec::encode(QVariant::fromValue(samplePlan()), &m_registry);
        // The cut runs from 0, the empty input, to one byte short of the whole. The full length is
        // left out because it decodes.
        for (qsizetype cut = 0; cut < full.size(); ++cut) {
            try {
                StoreCodec::decode(QByteArrayView(full).first(cut), &m_registry);
                QFAIL(qPrintable(QStringLiteral("read %1 of %2 bytes").arg(cut).arg(full.size())));
            } catch (const RecordError &e) {
                QVERIFY2(e.message().contains(QLatin1String("bytes end")), qPrintable(e.message()));
            }
        }
    }

    void deepNestingIsRefusedNotOverflowed()
    {
        QByteArray bytes;
        // Each round adds five bytes, a list of one element whose element is the next list. A
        // reader that recurses without a depth limit would use up the stack on 100000 levels.
        for (int i = 0; i < 100000; ++i)
            bytes += QByteArray(1, char(6)) + u32(1);
        QVERIFY_THROWS_EXCEPTION(RecordError, StoreCodec::decode(bytes, &m_registry));
    }

    void registryRefusesClashes()
    {
        AdapterRegistry registry;
        auto food = std::make_shared<FoodAdapter>();
        registry.add(food);
        registry.add(food); // the same adapter again changes nothing
        QVERIFY(registry.contains(12));
        // This is another object with the same id 12. Only the very same adapter may be added
        // twice; an equal one counts as a clash.
        QVERIFY_THROWS_EXCEPTION(StorageError, registry.add(std::make_shared<FoodAdapter>()));

        // One C++ type under two type ids would make stored records ambiguous.
        QVERIFY_THROWS_EXCEPTION(StorageError, registry.add(std::make_shared<FoodAdapter>(13)));
        // The refused call must leave no trace, so the id may not be entered before the C++ type
        // has been checked.
        QVERIFY(!registry.contains(13));
    }
};

QTEST_GUILESS_MAIN(TstRecordCodec)
#include "tst_recordcodec.moc"
