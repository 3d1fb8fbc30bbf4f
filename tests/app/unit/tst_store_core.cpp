// AppStore on its own: dates, invoice numbers, local statistics, paged copies, the write
// guard's refusals and the resume rule. No backend is reached.
#include "AwaitTask.h"
#include "data/store.h"
#include "json/Json.h"
#include "storage/MemoryLocalStore.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/CurrencyHelper.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <ctime>

namespace {

// A store whose session and gym load a test controls.
class ProbeStore : public AppStore
{
public:
    using AppStore::AppStore;
    // What hasAuthSession() answers. The resume rows switch it off to play a signed-out user
    // without touching the real client.
    bool session = true;
    // Counts the gym loads asked for, so a test can tell a resume that re-synced from one that did
    // nothing.
    int loads = 0;
    // Takes the place of the real gym load, so a resume can run through to its end with no
    // backend. It leaves the marks of a finished load: the sync time, taken from the test clock,
    // and the active gym.
    QCoro::Task<> initForGymSupabase(QString gymId) override
    {
        ++loads;
        lastSyncAt = Clock::now();
        activeGymId = gymId;
        // The only coroutine keyword in the body. Without it this would be an ordinary function
        // that has to build and return a Task itself.
        co_return;
    }

protected:
    // Overrides the store's own session check, so the answer depends on the test's flag and not on
    // the client's state.
    bool hasAuthSession() const override { return session; }
};

// Lets a test write a row as a braced list of fields; the map turns into a Row on return. Empty
// braces give a row without columns.
Row invoice(const QVariantMap &fields)
{
    return fields;
}

// The date reader as it was written first, on a pattern matcher; the reader now works out the
// fields itself and must give exactly what this one gives.
std::optional<QDateTime> earlierSafeDate(const QVariant &value)
{
    // Keeps the reading of the clock and changes only the zone; it does not convert the instant.
    // 10:15 UTC becomes 10:15 local time, which is another moment wherever local time differs from
    // UTC.
    const auto asLocal = [](const QDateTime &dt) -> QDateTime {
        if (dt.timeSpec() == Qt::LocalTime)
            return dt;
        return QDateTime(dt.date(), dt.time(), Qt::LocalTime);
    };
    // Covers both an invalid variant and a JSON null before any type is looked at.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? std::optional(asLocal(dt)) : std::nullopt;
    }
    // A bare date becomes local midnight of that day. An invalid QDate gives none, not an invalid
    // date-time.
    if (value.typeId() == QMetaType::QDate) {
        const QDate d = value.toDate();
        return d.isValid() ? std::optional(QDateTime(d, QTime(0, 0), Qt::LocalTime)) : std::nullopt;
    }
    // The stored type is asked, not whether the value could convert: a number would turn into text
    // without complaint. So qint64(1738555506), 1.5 and true all end here.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Blanks, tabs and line ends around the text are dropped first, so "\t2025-02-03\n" still
    // reads as a date. The patterns below are anchored at both ends and would refuse it otherwise.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Groups 1 to 3 are the date, 4 and 5 hour and minute, 6 the seconds, 7 the fraction, 8 the
    // zone. The fraction sits inside the optional seconds, so "10:00.5" does not match. Ignoring
    // case admits "t" and "z", and \d takes ASCII digits only, which refuses the Arabic-Indic and
    // full-width rows of the test.
    static const QRegularExpression dateTime(
        QStringLiteral(
            R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = dateTime.match(text);
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QString fraction = m.captured(7);
        // The first three digits are the milliseconds, filled up on the right: "5" gives 500, "12"
        // gives 120, "123456789" gives 123. Further digits are cut off, not rounded.
        const int ms = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
        // Seconds left out are an empty capture, which toInt() reads as 0, so "10:00" means
        // 10:00:00.
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
        // The pattern checks only the shape; the ranges are checked here. Month 13, hour 24,
        // minute 60 and second 60 all match the pattern and give none.
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        const QString zone = m.captured(8);
        if (zone.isEmpty())
            return QDateTime(date, time, Qt::LocalTime);
        // Stays 0 for "Z" in either case, which then takes the same way as a numeric offset.
        int offsetSecs = 0;
        if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            // With the colon removed, "+05:30" and "+0530" both leave "0530": 5 * 3600 + 30 * 60 =
            // 19800 seconds. "+05" leaves no minutes, and the empty rest counts as 0.
            offsetSecs = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
            if (zone.startsWith(QLatin1Char('-')))
                offsetSecs = -offsetSecs;
        }
        // The offset is applied first, then the UTC reading is taken as local.
        // "2024-12-31T23:30:00-01:00" is 00:30 UTC on 1 January 2025 and comes out as 00:30 local
        // on that day, so day and year can both change.
        return asLocal(QDateTime(date, time, Qt::OffsetFromUTC, offsetSecs).toUTC());
    }
    // The first pattern demands a time, so a text with the date alone needs one of its own.
    static const QRegularExpression plainDate(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
    const QRegularExpressionMatch d = plainDate.match(text);
    if (d.hasMatch()) {
        const QDate date(d.captured(1).toInt(), d.captured(2).toInt(), d.captured(3).toInt());
        // A date that does not exist, such as 2025-02-29, falls through to the none at the end.
        if (date.isValid())
            return QDateTime(date, QTime(0, 0), Qt::LocalTime);
    }
    return std::nullopt;
}

// Everything a reader of the result could see of it.
QString describe(const std::optional<QDateTime> &d)
{
    // A word of its own, so that no result and a result holding an invalid date-time do not look
    // alike.
    if (!d)
        return QStringLiteral("none");
    // The results are compared as text because QDateTime's own equality compares moments and would
    // pass two values that differ in their time spec. For an invalid value the moment, offset and
    // daylight flag are written as 0, as they mean nothing there.
    return QStringLiteral("%1 %2 valid=%3 spec=%4 utc=%5 offset=%6 dst=%7")
        .arg(d->date().toString(Qt::ISODate), d->time().toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(d->isValid())
        .arg(int(d->timeSpec()))
        .arg(d->isValid() ? d->toMSecsSinceEpoch() : 0)
        .arg(d->isValid() ? d->offsetFromUtc() : 0)
        .arg(d->isValid() && d->isDaylightTime());
}

} // namespace

// Each slot with a _data partner runs once per row of it. Tests that need a store build a local
// one on the shared client, so no figures or lists carry over between rows; the clock is the
// shared state that cleanup() has to put back.
class StoreCoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after every row, also when a check ended the test early, so a clock fixed
    // by one test never reaches the next.
    void cleanup() { Clock::reset(); }

    void safeDate_data();
    void safeDate();
    void safeDateAsBefore_data();
    void safeDateAsBefore();
    void defaultsAndCounts();
    void resolveInvoiceNo_data();
    void resolveInvoiceNo();
    void nextInvoiceNoSkipsLoadedNumbers();
    void invoiceModifications_data();
    void invoiceModifications();
    void statsTodayAndYesterday();
    void todayFiguresOfAnInvoice_data();
    void todayFiguresOfAnInvoice();
    void pagedCopies();
    void writeGuard();
    void resume_data();
    void resume();
    void refreshUiSwallowsListenerFailure();

private:
    // Owned here and handed to the stores as a raw pointer. They are locals of the tests, so the
    // client outlives them.
    std::unique_ptr<Supabase::SupabaseClient> m_client;
};

void StoreCoreTest::initTestCase()
{
    Supabase::SupabaseSettings s;
    s.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9")); // nothing listens: no test may reach it
    s.anonKey = QStringLiteral("test-key");
    m_client = std::make_unique<Supabase::SupabaseClient>(s);
}

void StoreCoreTest::safeDate_data()
{
    // Held as a QVariant so that each row's own type reaches the reader; text, number, map and
    // null are told apart by it.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QDateTime>("expected"); // invalid: none

    const QDateTime none;
    QTest::newRow("plain date") << QVariant(QStringLiteral("2024-03-05"))
                                << QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime);
    QTest::newRow("local iso with ms") << QVariant(QStringLiteral("2025-01-31T14:05:09.123"))
                                       << QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9, 123), Qt::LocalTime);
    QTest::newRow("utc text keeps its reading") << QVariant(QStringLiteral("2024-03-05T10:15:00Z"))
                                                << QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::LocalTime);
    // 12:15 at two hours ahead of UTC is 10:15 UTC, and that reading is then taken as local time.
    QTest::newRow("offset applied, then taken as local")
        << QVariant(QStringLiteral("2024-03-05T12:15:00+02:00"))
        << QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::LocalTime);
    // Of .123456 only the milliseconds 123 remain.
    QTest::newRow("space separator, microseconds")
        << QVariant(QStringLiteral("2024-03-05 10:15:00.123456"))
        << QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0, 123), Qt::LocalTime);
    QTest::newRow("utc date-time value") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::UTC))
                                         << QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::LocalTime);
    QTest::newRow("local date-time value")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::LocalTime))
        << QDateTime(QDate(2024, 3, 5), QTime(10, 15), Qt::LocalTime);
    QTest::newRow("blanks") << QVariant(QStringLiteral("   ")) << none;
    QTest::newRow("number") << QVariant(qint64(12)) << none;
    QTest::newRow("day/month/year") << QVariant(QStringLiteral("05/03/2024")) << none;
    QTest::newRow("impossible day") << QVariant(QStringLiteral("2024-02-30")) << none;
    QTest::newRow("map") << QVariant(QVariantMap { { "a", 1 } }) << none;
    QTest::newRow("null") << Json::nullValue() << none;
    QTest::newRow("invalid") << QVariant() << none;
}

void StoreCoreTest::safeDate()
{
    QFETCH(QVariant, value);
    QFETCH(QDateTime, expected);
    const auto got = AppStore::safeDate(value);
    // An invalid expected date stands for "none". Returning here keeps the lines below from
    // reading an empty optional.
    if (!expected.isValid()) {
        QVERIFY2(!got, qPrintable(got ? got->toString(Qt::ISODateWithMs) : QString()));
        return;
    }
    QVERIFY(got);
    // Checked apart from the value: date-times are equal when they name the same moment, so on a
    // machine running in UTC a result left in UTC would pass the comparison alone.
    QCOMPARE(got->timeSpec(), Qt::LocalTime);
    QCOMPARE(*got, expected);
}

// Crosses every value with every zone. There is no column for the expected result, because the
// test works it out with earlierSafeDate() under the same zone.
void StoreCoreTest::safeDateAsBefore_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QVariant>("value");

    // Some readings are chosen because a zone skips or repeats them. In Berlin 02:30 does not
    // exist on 31 March 2024 and comes twice on 27 October; in New York the same holds for 02:30
    // on 10 March and 01:30 on 3 November.
    const QList<QVariant> values {
        // Around the spring and autumn changes of Europe and America, and a year's end.
        "2024-03-31T01:59:59.999",
        "2024-03-31T02:00:00",
        "2024-03-31T02:30:00",
        "2024-03-31T03:00:00",
        "2024-10-27T01:59:59",
        "2024-10-27T02:00:00",
        "2024-10-27T02:30:00.500",
        "2024-10-27T03:00",
        "2024-03-10T02:30:00",
        "2024-11-03T01:30:00",
        "2024-12-31T23:59:59.999",
        "2025-01-01T00:00:00",
        "2024-03-31",
        "2024-10-27",
        "2024-12-31",
        "2025-01-01",
        // Zones: applied, then the reading taken as local, also onto a changed day or year.
        "2024-12-31T23:30:00-01:00",
        "2025-01-01T00:30:00+05:30",
        "2024-12-31 22:00:00Z",
        "2025-01-01T04:00:00+0530",
        "2025-01-01T04:00:00+05",
        "2024-03-31T00:30:00Z",
        "2024-10-27T00:30:00Z",
        "2025-02-03T10:00:00+14:00",
        "2025-02-03T10:00:00-12:00",
        "2025-02-03T10:00:00+99:99",
        // Forms of the fields.
        "2025-02-03t04:05:06z",
        "2025-02-03 04:05:06,5",
        "2025-02-03T04:05:06.1",
        "2025-02-03T04:05:06.12",
        "2025-02-03T04:05:06.123456789",
        "2025-02-03T04:05:06.1234567890",
        "  2025-02-03T04:05  ",
        "\t2025-02-03\n",
        "2024-02-29",
        "1970-01-01T00:00:00",
        "1969-12-31T23:59:59Z",
        "2038-01-19T03:14:08",
        "9999-12-31T23:59:59",
        "0001-01-01T00:00:00",
        // Texts that are no dates.
        "2025-02-29",
        "2025-13-01T00:00:00",
        "2025-00-10",
        "2025-02-03T24:00:00",
        "2025-02-03T10:60:00",
        "2025-02-03T10:00:60",
        "2025-02-03T10:00:00.",
        "2025-02-03T10:00.5",
        "2025-02-03T10:00:00+05:",
        "2025-02-03T10:00:00+053",
        "2025-02-03T10:00:00+05300",
        "2025-02-03T10:00:00Zx",
        "2025-02-03T10:00:00 Z",
        "2025-02-03T",
        "2025-02-03T10",
        "2025-02-03T10:0",
        "2025-02-03X10:00",
        "20250203",
        "2025-2-3",
        "0000-01-01",
        "2025-02-03T\u0661\u0660:00",
        "\uff12\uff10\uff12\uff15-02-03",
        "not a date",
        "",
        "   ",
        // Values that are not texts.
        QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC),
        QDateTime(QDate(2024, 10, 27), QTime(2, 30), Qt::UTC),
        QDateTime(QDate(2025, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 19800),
        QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime),
        QDate(2024, 3, 31),
        QDate(),
        QDateTime(),
        qint64(1738555506),
        1.5,
        true,
        Json::nullValue(),
        QVariant(),
    };
    // Berlin and New York change their clocks on different days; Kolkata has no daylight saving
    // and lies five and a half hours from UTC, so its offset is not a whole hour.
    for (const char *zone : { "Europe/Berlin", "America/New_York", "Asia/Kolkata" }) {
        for (const QVariant &value : values) {
            // Texts are put in quotes so that empty, blank and padded ones can be told apart in
            // the test's output. Other values show their type name, with "invalid" where there is
            // none.
            QString label = value.typeId() == QMetaType::QString
                ? QString(QLatin1Char('"') + value.toString() + QLatin1Char('"'))
                : QString(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")
                    + QLatin1Char(' ') + value.toString());
            // Keeps a row's name on one line and the tab visible.
            label.replace(QLatin1Char('\t'), QLatin1String("\\t"))
                .replace(QLatin1Char('\n'), QLatin1String("\\n"));
            // The label goes in as an argument, never as the format, so nothing in it is taken for
            // a placeholder.
            QTest::addRow("%s %s", zone, qPrintable(label)) << QByteArray(zone) << value;
        }
    }
}

// The reader gives what it always gave, in zones with and without daylight saving.
void StoreCoreTest::safeDateAsBefore()
{
    QFETCH(QByteArray, zone);
    QFETCH(QVariant, value);
    // Read before the variable is overwritten; a null result means that it was not set at all.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    // Makes the C library take up the changed TZ. Without it local times could still be worked out
    // in the zone read earlier.
    tzset();
    // A failed QCOMPARE returns from the function at once, so the zone is put back by a scope
    // guard and not by lines at the end.
    const auto restore = qScopeGuard([&] {
        // An unset variable is removed again instead of being set to an empty text, which is a
        // different state.
        if (saved.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", saved);
        tzset();
    });
    // Both readers run under the same zone, so a difference can come only from how they read the
    // value.
    QCOMPARE(describe(AppStore::safeDate(value)), describe(earlierSafeDate(value)));
}

void StoreCoreTest::defaultsAndCounts()
{
    // Declared before the stores that are given its address, so it is destroyed after them.
    MemoryLocalStore local;
    AppStore store(m_client.get(), &local); // "app_prefs" closed: the locale's choices
    QCOMPARE(store.currencyCode, CurrencyHelper::defaultCurrencyCode());
    QCOMPARE(store.taxLabel, CurrencyHelper::defaultTaxLabel());
    QCOMPARE(store.countryDialCode, QStringLiteral("+91"));
    QCOMPARE(store.gstRate, 18.0);
    QCOMPARE(store.lastInvoiceNo, 0);
    QVERIFY(store.activeGymId.isEmpty());
    // The type is checked because a whole number 0 would pass as a value: money figures have to
    // start as decimals.
    QCOMPARE(store.dashboardStats.value("todayRevenue").typeId(), QMetaType::Double);
    QCOMPARE(store.receiptSettings.value("cgst").typeId(), QMetaType::Double);
    QVERIFY(store.receiptSettings.value("signatureUrl").isNull());
    QCOMPARE(store.totalMembersCount(), 0);
    QCOMPARE(store.markedOutMembersCount(), 0);
    // Replaces the whole map. The count methods follow it at once, which shows that they read it
    // on each call.
    store.memberCounts = { { "total", 9 }, { "active", 7 }, { "markedOut", 2 } };
    QCOMPARE(store.totalMembersCount(), 9);
    QCOMPARE(store.blockedMembersCount(), 0); // missing entry
    QCOMPARE(store.markedOutMembersCount(), 2);

    // An open "app_prefs" box gives its regional choices to a new store.
    LocalBox *prefs = local.openBox(QStringLiteral("app_prefs"));
    prefs->put(QStringLiteral("currencyCode"), QStringLiteral("EUR"));
    prefs->put(QStringLiteral("countryDialCode"), QStringLiteral("+49"));
    // Built only after the entries are in the box, since a new store takes its choices from there.
    // The first store stays as it was.
    AppStore second(m_client.get(), &local);
    QCOMPARE(second.currencyCode, QStringLiteral("EUR"));
    QCOMPARE(second.countryDialCode, QStringLiteral("+49"));
    // The box holds no tax label, and a missing entry falls back to the locale's default by
    // itself, whatever the other entries say.
    QCOMPARE(second.taxLabel, CurrencyHelper::defaultTaxLabel());
}

void StoreCoreTest::resolveInvoiceNo_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // Numbers are filled up with zeros to six digits.
    QTest::newRow("7") << QVariant(qint64(7)) << "000007";
    QTest::newRow("text 000123") << QVariant(QStringLiteral("000123")) << "000123";
    QTest::newRow("six digits") << QVariant(qint64(123456)) << "123456";
    // Six is a least width, not a limit: longer numbers are neither cut nor refused.
    QTest::newRow("seven digits") << QVariant(qint64(1234567)) << "1234567";
    QTest::newRow("13-digit id-like") << QVariant(QStringLiteral("1736000000000")) << "1736000000000";
    QTest::newRow("blank") << QVariant(QStringLiteral("   ")) << "";
    QTest::newRow("null") << Json::nullValue() << "";
    QTest::newRow("other characters kept untrimmed") << QVariant(QStringLiteral(" INV-7")) << " INV-7";
    QTest::newRow("whole double") << QVariant(42.0) << "000042";
    // Given a row, the number is looked for under invoiceNo, and the next rows show invoice_no and
    // invoice serving when it is missing.
    QTest::newRow("row invoiceNo") << QVariant(QVariantMap { { "invoiceNo", 42 } }) << "000042";
    QTest::newRow("row invoice_no only") << QVariant(QVariantMap { { "invoice_no", 12 } }) << "000012";
    QTest::newRow("row invoice only") << QVariant(QVariantMap { { "invoice", "9" } }) << "000009";
    // A column that is present but null counts as missing, so the search goes on to invoice_no.
    QTest::newRow("row null invoiceNo falls back")
        << QVariant(QVariantMap { { "invoiceNo", Json::nullValue() }, { "invoice_no", 5 } }) << "000005";
    // Empty and not "pending": the pending row below differs in having an id and an invoiceNo
    // column that is null.
    QTest::newRow("empty row") << QVariant(QVariantMap {}) << "";
    // A new invoice the database has not numbered yet reads as pending, not as a number; a row
    // read from the backend always carries its row version (and, stored, its number).
    QTest::newRow("new invoice, number not issued yet")
        << QVariant(QVariantMap { { "id", "1736000000000" }, { "invoiceNo", Json::nullValue() } })
        << "pending";
    // The row version marks the row as read from the backend, so a missing number is shown as
    // missing and not as still to come.
    QTest::newRow("stored row without a number")
        << QVariant(QVariantMap { { "invoiceNo", Json::nullValue() }, { "rowVersion", 3 } }) << "";
}

void StoreCoreTest::resolveInvoiceNo()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(AppStore::resolveInvoiceNo(value), expected);
}

void StoreCoreTest::nextInvoiceNoSkipsLoadedNumbers()
{
    AppStore store(m_client.get());
    // The loaded numbers come as whole number, text and decimal, and all three count as taken: 1,
    // 2 and 4. The "x" and the row without a number take none and must not stop the search.
    store.payments = { invoice({ { "invoiceNo", 1 } }), invoice({ { "invoiceNo", "2" } }),
        invoice({ { "invoiceNo", 4.0 } }), invoice({ { "invoiceNo", "x" } }), invoice({}) };
    // The counter of a new store stands at 0; 1 and 2 are taken, so 3 is the first free number.
    QCOMPARE(store.nextUniqueInvoiceNo(), 3);
    // 3 is not given out twice although no payment carries it, because the counter has moved on; 4
    // is loaded, so 5 follows.
    QCOMPARE(store.nextUniqueInvoiceNo(), 5);
    QCOMPARE(store.lastInvoiceNo, 5);

    // Another gym's invoices: the counter carries on above 5 and skips what is loaded.
    store.payments = { invoice({ { "invoiceNo", 6 } }), invoice({ { "invoiceNo", 7 } }) };
    QCOMPARE(store.nextUniqueInvoiceNo(), 8);
}

void StoreCoreTest::invoiceModifications_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after");
    QTest::addColumn<QStringList>("said");
    // The common starting point: price 1000 and fee 500 make the total 1500, with tax off. Each
    // case changes only the columns it is about.
    const QVariantMap gym = { { "type", "Admission" }, { "plan", "Monthly" },
        { "startDate", "2025-06-10T09:30:00.000" }, { "endDate", "2025-07-10T09:30:00.000" },
        { "price", qint64(1000) }, { "enrollmentFee", qint64(500) }, { "discount", qint64(0) },
        { "gstEnabled", false }, { "gstRate", 18.0 }, { "total", 1500.0 }, { "paid", qint64(1000) } };
    // Takes the row by value, so the starting point stays unchanged for the cases after it.
    const auto with = [](QVariantMap row, const QVariantMap &changes) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    };
    // 1500 as a whole number equals 1500.0, and a start moved from 09:30 to 18:00 of the same day
    // is no change, as dates are told by the day.
    QTest::newRow("nothing changed")
        << gym << with(gym, { { "total", qint64(1500) }, { "startDate", "2025-06-10T18:00:00" } })
        << QStringList();
    // Also fixes the order of the sentences: plan, start, end, price, total. The new total is 2700
    // + 500 = 3200.
    QTest::newRow("plan, its dates and its price")
        << gym
        << with(gym,
               { { "plan", "Quarterly" }, { "startDate", "2025-06-12T09:30:00" },
                   { "endDate", "2025-09-10T09:30:00" }, { "price", qint64(2700) }, { "total", 3200.0 } })
        << QStringList { "Plan changed from Monthly to Quarterly",
               "Start date changed from 10 Jun 2025 to 12 Jun 2025",
               "End date changed from 10 Jul 2025 to 10 Sep 2025", "Plan price changed from ₹1000 to ₹2700",
               "Total changed from ₹1500 to ₹3200" };
    QTest::newRow("fee dropped, paid raised")
        << gym << with(gym, { { "enrollmentFee", qint64(0) }, { "total", 1000.0 }, { "paid", qint64(1000) } })
        << QStringList { "Enrollment fee changed from ₹500 to ₹0", "Total changed from ₹1500 to ₹1000" };
    // A fee that was never stored counts as 0, so writing 0 in its place is not reported.
    QTest::newRow("no fee stored reads as none")
        << with(gym, { { "enrollmentFee", QVariant() } }) << with(gym, { { "enrollmentFee", qint64(0) } })
        << QStringList();
    // 18% on 1500 is 270, which makes 1770. The rate itself did not change and is not mentioned.
    QTest::newRow("tax turned on") << gym << with(gym, { { "gstEnabled", true }, { "total", 1770.0 } })
                                   << QStringList { "GST turned on", "Total changed from ₹1500 to ₹1770" };
    QTest::newRow("rate of a taxed invoice")
        << with(gym, { { "gstEnabled", true } }) << with(gym, { { "gstEnabled", true }, { "gstRate", 12.0 } })
        << QStringList { "GST rate changed from 18.0% to 12.0%" };
    // A rate that is not applied changes nothing for the customer's invoice, so it is left unsaid;
    // with tax on, the case above reports the same change.
    QTest::newRow("rate while tax is off") << gym << with(gym, { { "gstRate", 12.0 } }) << QStringList();
    const QVariantMap extra = { { "type", "extra" }, { "extraSession", "Yoga" }, { "extraPlan", "Yoga 10" },
        { "plan", "Yoga 10" }, { "price", qint64(800) }, { "total", 800.0 } };
    // For an extras invoice the plan is told from extraPlan. The plan column is emptied at the
    // same time, and that must not add a second sentence.
    QTest::newRow("session plan of an extras invoice")
        << extra
        << with(extra,
               { { "extraPlan", "Yoga 20" }, { "plan", QVariant() }, { "price", qint64(1400) },
                   { "total", 1400.0 } })
        << QStringList { "Session plan changed from Yoga 10 to Yoga 20",
               "Plan price changed from ₹800 to ₹1400", "Total changed from ₹800 to ₹1400" };
}

void StoreCoreTest::invoiceModifications()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, after);
    QFETCH(QStringList, said);
    AppStore store(m_client.get());
    // Currency and tax label otherwise come from the machine's locale, and the expected sentences
    // contain ₹ and GST.
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    const QString time = QStringLiteral("2025-06-11T10:00:00.000");
    const QVariantList entries = store._generateInvoiceModifications(Row(before), Row(after), time);
    QStringList got;
    for (const QVariant &entry : entries) {
        QCOMPARE(entry.toMap().value("time").toString(), time);
        got.append(entry.toMap().value("desc").toString());
    }
    // Compares the lists whole, so a missing sentence, an extra one or a changed order all fail.
    QCOMPARE(got, said);
}

void StoreCoreTest::statsTodayAndYesterday()
{
    // Noon of 10 June makes the fixed dates below today's and yesterday's, whatever day the test
    // runs on.
    Clock::setFixed(QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::LocalTime));
    AppStore store(m_client.get());
    QSignalSpy spy(&store, &AppStore::changed);

    const Row today = { { "date", "2025-06-10T09:30:00.000" }, { "remaining", 300.0 }, { "paid", 700 },
        { "type", "Admission" } };
    store._updateInvoiceStatsLocally(today, true);
    // Several figures move, but the listeners are told once.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store.invoiceStats.value("invoices").toMap().value("total").toLongLong(), 1);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("totalAmount").toLongLong(), 300);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("invoices").toLongLong(), 1);
    // The local update leaves the number of members with a due as it was, even though the invoice
    // has 300 open.
    QCOMPARE(store.invoiceStats.value("due").toMap().value("members").toLongLong(), 0);
    QCOMPARE(store.invoiceStats.value("collection").toDouble(), 700.0);
    QCOMPARE(store.invoiceStats.value("paidCount").toLongLong(), 1);
    QCOMPARE(store.invoiceStats.value("admissions").toMap().value("total").toLongLong(), 1);

    // Renewal counted from `time` when `date` is missing.
    store._updateInvoiceStatsLocally({ { "time", "2025-06-10T10:00:00" }, { "type", "renewal" } }, true);
    // The type was written in lower case here and as "Admission" above; both are recognised.
    QCOMPARE(store.invoiceStats.value("renewals").toLongLong(), 1);

    // Taking out yesterday's invoice touches only the invoice total and the due figures.
    const QVariantMap before = store.invoiceStats;
    store._updateInvoiceStatsLocally(
        { { "date", "2025-06-09T18:00:00" }, { "remaining", 100 }, { "paid", 50 }, { "type", "Admission" } },
        false);
    // Two invoices were added and one is taken out. The due goes from 300 to 200, as the renewal
    // without a `remaining` added nothing to it.
    QCOMPARE(store.invoiceStats.value("invoices").toMap().value("total").toLongLong(), 1);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("totalAmount").toLongLong(), 200);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("invoices").toLongLong(), 0);
    // Collection, admissions and paid count belong to today. Yesterday's admission was never part
    // of them, so taking it out must not lower them.
    QCOMPARE(store.invoiceStats.value("collection"), before.value("collection"));
    QCOMPARE(store.invoiceStats.value("admissions"), before.value("admissions"));
    QCOMPARE(store.invoiceStats.value("paidCount"), before.value("paidCount"));
}

void StoreCoreTest::todayFiguresOfAnInvoice_data()
{
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<double>("revenue"); // what it adds to today's revenue
    QTest::addColumn<qint64>("due"); // and to the due total
    QTest::addColumn<QString>("set"); // the set of today's it puts its member in; none: ""

    const QVariantMap today = { { "amount", 250 }, { "time", "2025-06-10T09:00:00.000" } };
    const QVariantMap earlier = { { "amount", 400 }, { "time", "2025-06-08T09:00:00.000" } };
    // Of the 650 paid, only the entry of today, 250, is today's revenue; the 400 came in two days
    // earlier. The open 350 counts towards the due whatever the invoice's date.
    QTest::newRow("a due of another day paid today") << QVariantMap { { "memberId", "7" }, { "type", "Due" },
        { "oldType", "Admission" }, { "date", "2025-06-08T09:00:00.000" },
        { "updatedAt", "2025-06-10T09:00:00.000" }, { "total", 1000 }, { "paid", 650 }, { "remaining", 350 },
        { "paymentsHistory", QVariantList { earlier, today } } }
                                                     << 250.0 << qint64(350) << "duePaid";
    // The history explains 250 of the 600 paid. The other 350 count at the invoice's own date,
    // which is today, so the revenue is the full 600.
    QTest::newRow("paid beyond its history, at its date of today") << QVariantMap { { "memberId", "7" },
        { "type", "Admission" }, { "date", "2025-06-10T08:00:00.000" }, { "total", 1000 }, { "paid", 600 },
        { "remaining", 400 }, { "paymentsHistory", QVariantList { today } } }
                                                                   << 600.0 << qint64(400) << "admissions";
    QTest::newRow("an entry without a time counts at the invoice's date") << QVariantMap {
        { "memberId", "7" }, { "type", "Renewal" }, { "date", "2025-06-10T08:00:00.000" }, { "total", 1000 },
        { "paid", 300 }, { "paymentsHistory", QVariantList { QVariantMap { { "amount", 300 } } } }
    } << 300.0 << qint64(700) << "renewals"; // no `remaining`: what the backend works out
    // Nothing was paid today and no set is joined, yet the open 600 still belongs to the due
    // total.
    QTest::newRow("another day's invoice untouched today")
        << QVariantMap { { "memberId", "7" }, { "type", "Admission" }, { "date", "2025-06-08T09:00:00.000" },
               { "updatedAt", "2025-06-08T09:00:00.000" }, { "total", 1000 }, { "paid", 400 },
               { "remaining", 600 }, { "paymentsHistory", QVariantList { earlier } } }
        << 0.0 << qint64(600) << "";
}

// An invoice's part in today's revenue, the due and today's sets, as the backend counts them,
// moved together; taken out, the revenue and the due go back and the sets wait for the read.
void StoreCoreTest::todayFiguresOfAnInvoice()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(double, revenue);
    QFETCH(qint64, due);
    QFETCH(QString, set);
    Clock::setFixed(QDateTime(QDate(2025, 6, 10), QTime(12, 0), Qt::LocalTime));
    AppStore store(m_client.get());
    // Starts from a figure that is neither zero nor whole, so an update that overwrites the
    // revenue or drops its decimals shows up.
    store.dashboardStats.insert("todayRevenue", 1000.5);
    const QHash<QString, qint64> countsBefore = store.todayCounters;

    store._updateInvoiceStatsLocally(Row(invoice), true);
    QCOMPARE(store.dashboardStats.value("todayRevenue").toDouble(), 1000.5 + revenue);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("totalAmount").toLongLong(), due);
    // All three sets are checked, not just the expected one, so a member put into a wrong or
    // second set is noticed.
    for (const QString &name :
        { QStringLiteral("admissions"), QStringLiteral("renewals"), QStringLiteral("duePaid") }) {
        const qint64 joined = name == set ? 1 : 0;
        QCOMPARE(store.todayCounters.value(name), countsBefore.value(name) + joined);
        QCOMPARE(store.todayCounterMemberIds.value(name), joined ? QStringList { "7" } : QStringList());
    }
    // Added again (a payment puts the invoice back as it is now), the member is counted once.
    store._updateInvoiceStatsLocally(Row(invoice), false);
    store._updateInvoiceStatsLocally(Row(invoice), true);
    // Taking the invoice out left the member in its set, so the second adding finds it there and
    // the count stays one above the start. Cases without a set have no counter to look at.
    if (!set.isEmpty())
        QCOMPARE(store.todayCounters.value(set), countsBefore.value(set) + 1);

    store._updateInvoiceStatsLocally(Row(invoice), false);
    // Added twice and taken out twice, the invoice leaves the revenue where it began.
    QCOMPARE(store.dashboardStats.value("todayRevenue").toDouble(), 1000.5);
    QCOMPARE(store.invoiceStats.value("due").toMap().value("totalAmount").toLongLong(), 0);
}

void StoreCoreTest::pagedCopies()
{
    AppStore store(m_client.get());
    store.pagedMembers = { { { "id", "1" }, { "name", "A" } }, { { "id", "2" }, { "name", "B" } } };
    // The id is a number here and the text "2" in the call below; the copy must be found all the
    // same. The plan column exists only in this list.
    store.pagedExpiryMembers = { { { "id", 2 }, { "name", "B" }, { "plan", "Gold" } } };
    // The id 10 is listed twice on purpose, to show how updating and removing treat a repeated
    // invoice.
    store.pagedInvoices = { { { "id", "10" }, { "paid", 0 } }, { { "id", "11" } }, { { "id", "10" } } };

    store.syncPagedMember(QStringLiteral("2"), { { "name", "Bee" }, { "blocked", true } });
    QCOMPARE(store.pagedMembers.at(1).value("name").toString(), QStringLiteral("Bee"));
    QCOMPARE(store.pagedMembers.at(0).value("name").toString(), QStringLiteral("A"));
    QCOMPARE(store.pagedExpiryMembers.at(0).value("name").toString(), QStringLiteral("Bee"));
    // The given fields are merged into the copy; columns they do not name stay.
    QCOMPARE(store.pagedExpiryMembers.at(0).value("plan").toString(), QStringLiteral("Gold"));
    store.syncPagedMember(QStringLiteral("99"), { { "name", "nobody" } }); // not listed: nothing

    store.syncPagedInvoice(QStringLiteral("10"), { { "paid", 500 } });
    QCOMPARE(store.pagedInvoices.at(0).value("paid").toInt(), 500);
    QVERIFY(!store.pagedInvoices.at(2).contains("paid")); // the first copy only
    store.removePagedInvoice(QStringLiteral("10"));
    // Removing takes out both copies of 10, unlike the update above, so one of the three rows is
    // left.
    QCOMPARE(store.pagedInvoices.size(), 1);
    QCOMPARE(store.pagedInvoices.at(0).value("id").toString(), QStringLiteral("11"));
}

void StoreCoreTest::writeGuard()
{
    AppStore store(m_client.get());
    const Row row = { { "name", "A" } };
    try {
        AwaitTask::run(store.writeIfChanged(QStringLiteral("members"), QStringLiteral("1"), row));
        // Reached only if the awaited write came back without throwing.
        QFAIL("a write without a gym went through");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("❌ activeGymId is empty — write blocked"));
    }

    // Member mode writes nothing (the client points at nothing) and reports no failure.
    store.activeGymId = QStringLiteral("GYM001");
    // The gym is set as well, so the refusal for a missing gym is out of the way and member mode
    // alone decides.
    store.memberMode = true;
    // Has to be announced before the call. Qt Test fails the test if the message does not come, so
    // this also proves that the write ended at the member-mode check.
    QTest::ignoreMessage(QtInfoMsg, "🚫 Member mode: write blocked (payments/77)");
    AwaitTask::run(store.writeIfChanged(QStringLiteral("payments"), QStringLiteral("77"), row));
    QCOMPARE(row.size(), 1); // the caller's row is untouched
}

void StoreCoreTest::resume_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("gym");
    QTest::addColumn<bool>("memberMode");
    QTest::addColumn<int>("minutesAgo"); // -1: never synced
    QTest::addColumn<int>("extraSeconds");
    QTest::addColumn<int>("loads");

    // This row and the next sit on both sides of the limit, one second apart: 959 seconds since
    // the last sync do not load again, 960 do.
    QTest::newRow("15 min 59 s: no re-sync") << true << "GYM001" << false << 15 << 59 << 0;
    QTest::newRow("16 min: re-sync") << true << "GYM001" << false << 16 << 0 << 1;
    QTest::newRow("never synced: re-sync") << true << "GYM001" << false << -1 << 0 << 1;
    // This row and the two after it use a store that never synced, which would load by the row
    // above. What holds the load back is therefore the one condition each row names.
    QTest::newRow("member session") << true << "GYM001" << true << -1 << 0 << 0;
    QTest::newRow("no gym") << true << "" << false << -1 << 0 << 0;
    QTest::newRow("no auth session") << false << "GYM001" << false << -1 << 0 << 0;
}

void StoreCoreTest::resume()
{
    QFETCH(bool, session);
    QFETCH(QString, gym);
    QFETCH(bool, memberMode);
    QFETCH(int, minutesAgo);
    QFETCH(int, extraSeconds);
    QFETCH(int, loads);

    const QDateTime now(QDate(2025, 6, 10), QTime(12, 0), Qt::LocalTime);
    // The store measures the time since the last sync on the same clock, so the distance is exact
    // however slowly the test runs.
    Clock::setFixed(now);
    ProbeStore store(m_client.get());
    store.session = session;
    store.activeGymId = gym;
    store.memberMode = memberMode;
    // With -1 the sync time is left as a new store has it. Otherwise it is set back, for 15
    // minutes and 59 seconds by 15 * 60 + 59 = 959 seconds.
    if (minutesAgo >= 0)
        store.lastSyncAt = now.addSecs(-(minutesAgo * 60 + extraSeconds));
    // Only the row without a session expects the warning; an expected message that never comes
    // would fail the other rows.
    if (!session)
        QTest::ignoreMessage(QtWarningMsg, "⚠️ Session invalid on resume");

    AwaitTask::run(store.didChangeAppLifecycleState(AppLifecycleState::Paused));
    // Going to the background must not load, even in the rows where coming back does.
    QCOMPARE(store.loads, 0);
    AwaitTask::run(store.didChangeAppLifecycleState(AppLifecycleState::Resumed));
    QCOMPARE(store.loads, loads);
}

void StoreCoreTest::refreshUiSwallowsListenerFailure()
{
    AppStore store(m_client.get());
    int after = 0;
    // Stands for any listener that fails while it is being told of a change.
    connect(&store, &AppStore::changed, this, [] { throw std::runtime_error("listener broke"); });
    store.refreshUI(); // does not throw
    // The failing listener would otherwise run again on the next refresh, ahead of the counting
    // one connected after it.
    disconnect(&store, &AppStore::changed, this, nullptr);
    connect(&store, &AppStore::changed, this, [&after] { ++after; });
    store.refreshUI();
    // The earlier failure has not stopped the store from announcing: the new listener is reached,
    // and once.
    QCOMPARE(after, 1);
}

// Runs the tests with a core application, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(StoreCoreTest)
#include "tst_store_core.moc"
