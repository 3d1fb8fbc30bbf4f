// The rules of the access screens that need no backend: a gateway's online state, the
// address the wipe request may go to, the card holders' search and ranking, the end date
// text, and which attendance rows count as a success.
#include "data/store.h"
#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

// Leaves nfc_uid out of the row when uid is an invalid QVariant, the default. A QVariant holding
// nullptr is valid and is stored, so callers can build both a missing and a null card number.
Row holder(const QString &id, const QString &name, const QVariant &uid = QVariant())
{
    Row row;
    row.insert(QStringLiteral("member_id"), id);
    row.insert(QStringLiteral("name"), name);
    if (uid.isValid())
        row.insert(QStringLiteral("nfc_uid"), uid);
    return row;
}

// Keeps the order of the rows and turns the ids into text, so a numeric 4012 compares as "4012".
QStringList ids(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out.append(row.value(QStringLiteral("member_id")).toString());
    return out;
}

} // namespace

// Checks static rules of AppStore, MachineMembersScreen and AttendanceScreen by calling them
// directly, without creating a screen or a store. Most rules come as a pair: the _data function
// names the cases, and the function of the same name runs once for each of them. The tests share
// no fields. The one thing changed for the whole process is the TZ variable, which
// zoneDesignatorDecides puts back itself.
class AccessRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlineRule_data()
    {
        QTest::addColumn<QVariant>("lastSeen");
        QTest::addColumn<int>("expected"); // 1 online, 0 offline, -1 unreadable
        // onlineRule builds the same moment again. The two must stay equal, as the texts below are
        // given as ages relative to it.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
        const QDateTime nowUtc = now.toUTC();
        // Qt writes a local time without any zone suffix, which is the form under test here.
        const auto local = [&](int secsAgo) { return now.addSecs(-secsAgo).toString(Qt::ISODateWithMs); };
        // The explicit return type makes the lambda return a finished QString even where + builds
        // a lazy expression from temporaries.
        const auto utc = [&](int secsAgo) -> QString {
            return nowUtc.addSecs(-secsAgo).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
                + QLatin1Char('Z');
        };
        // The limit is 480 seconds and lies outside the online range: 479 is online, 480 is not.
        QTest::newRow("local 7:59 ago") << QVariant(local(479)) << 1;
        QTest::newRow("local 8:00 ago") << QVariant(local(480)) << 0;
        QTest::newRow("utc 7:59 ago") << QVariant(utc(479)) << 1;
        QTest::newRow("utc 8:00 ago") << QVariant(utc(480)) << 0;
        // A negative age: a clock running ahead of the PC counts as online.
        QTest::newRow("a minute ahead") << QVariant(local(-60)) << 1;
        // 19800 seconds are 5 hours 30 minutes. The text shows another clock time but the same
        // moment less 100 seconds, so the offset has to be applied for it to count as recent.
        QTest::newRow("offset +05:30")
            << QVariant(now.toOffsetFromUtc(19800).addSecs(-100).toString(Qt::ISODate)) << 1;
        // A gateway without a time is offline; the unreadable result is kept for text that is no
        // date.
        QTest::newRow("missing") << QVariant() << 0;
        QTest::newRow("null") << QVariant::fromValue(nullptr) << 0;
        QTest::newRow("not a date") << QVariant(QStringLiteral("yesterday")) << -1;
    }
    void onlineRule()
    {
        QFETCH(QVariant, lastSeen);
        QFETCH(int, expected);
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
        const std::optional<bool> online = AppStore::isGatewayOnline(lastSeen, now);
        // An empty optional becomes -1, which cannot be mixed up with the 0 or 1 of a bool.
        QCOMPARE(online ? int(*online) : -1, expected);
    }

    // Without a zone a text is the PC's local time, with "Z" UTC: the same text differs by
    // the zone's offset, so in a zone far from UTC only one of them is recent. The test
    // takes zones of its own, so it checks on every machine, one running in UTC too.
    void zoneDesignatorDecides_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("utcTextRecent"); // east of UTC the "Z" text lies ahead
        // A local 17:30 read as UTC lies five and a half hours ahead of now, and a time ahead
        // counts as online.
        QTest::newRow("India, east of UTC") << QByteArray("Asia/Kolkata") << true;
        // A local 12:00 read as UTC lies four or five hours back, depending on daylight saving,
        // far beyond the eight minutes.
        QTest::newRow("New York, west of UTC") << QByteArray("America/New_York") << false;
        QTest::newRow("Pago Pago, a day behind") << QByteArray("Pacific/Pago_Pago") << false;
        QTest::newRow("Kiritimati, a day ahead") << QByteArray("Pacific/Kiritimati") << true;
    }
    void zoneDesignatorDecides()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, utcTextRecent);
        // qgetenv gives a null array for an unset variable and an empty one for an empty value.
        // That is why isNull decides between removing and restoring it below.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        // Makes the C library read TZ again; setting the variable alone may leave the old zone in
        // use.
        tzset();
        // Runs on every way out, including the early return of a failed check, so later tests do
        // not run in a foreign zone.
        const auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", saved);
            tzset();
        });
        // Taken after the switch, so that it carries the offset of the new zone.
        const QDateTime now = QDateTime::currentDateTime();
        // The zones above are all at least four hours from UTC, so a smaller offset means that TZ
        // had no effect.
        QVERIFY2(qAbs(now.offsetFromUtc()) >= 3600, "the zone was not taken");
        // Cutting the milliseconds makes the text less than a second older than now, well inside
        // the limit.
        const QString text = now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        QVERIFY(*AppStore::isGatewayOnline(text, now));
        QCOMPARE(*AppStore::isGatewayOnline(QString(text + QLatin1Char('Z')), now), utcTextRecent);
    }

    // An empty url means that the address is refused. Accepted are an IPv4 address or a bracketed
    // IPv6 address, each with an optional port.
    void wipeAddress_data()
    {
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("ipv4") << QVariant("192.168.1.41") << "http://192.168.1.41/setGymId";
        QTest::newRow("ipv4 with port") << QVariant("10.0.0.5:8080") << "http://10.0.0.5:8080/setGymId";
        QTest::newRow("blanks around") << QVariant(" 10.0.0.5 ") << "http://10.0.0.5/setGymId";
        // The brackets separate the colons of the address from the one before the port; without
        // them the address is refused, as a row below shows.
        QTest::newRow("bracketed ipv6") << QVariant("[fe80::1]:81") << "http://[fe80::1]:81/setGymId";
        QTest::newRow("path and query") << QVariant("evil.example:8080/x?") << "";
        // In a URL the part before @ is user info, so the request would go to the host after it
        // and not to the IP address in front.
        QTest::newRow("user info") << QVariant("10.0.0.5@evil.example") << "";
        QTest::newRow("path after ip") << QVariant("10.0.0.5/x") << "";
        QTest::newRow("scheme") << QVariant("http://10.0.0.5") << "";
        QTest::newRow("host name") << QVariant("gateway.local") << "";
        QTest::newRow("octet too big") << QVariant("256.1.1.1") << "";
        QTest::newRow("port 0") << QVariant("10.0.0.5:0") << "";
        // Ports end at 65535, and 0 is refused as well.
        QTest::newRow("port too big") << QVariant("10.0.0.5:70000") << "";
        QTest::newRow("bare ipv6") << QVariant("fe80::1") << "";
        QTest::newRow("unknown") << QVariant("Unknown IP") << "";
        QTest::newRow("missing") << QVariant() << "";
    }
    void wipeAddress()
    {
        QFETCH(QVariant, address);
        QFETCH(QString, url);
        const std::optional<QUrl> built = AppStore::gatewayWipeUrl(address);
        // A refused address becomes a null QString, which compares equal to the empty text in the
        // table.
        QCOMPARE(built ? built->toString() : QString(), url);
    }

    void searchRanking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("order");
        // In name order, as the backend sends them.
        QTest::newRow("digits rank by id") << "12" << QStringList { "12", "120", "312", "4012" };
        QTest::newRow("blank query: all in name order")
            << "  " << QStringList { "312", "120", "7", "12", "5", "4012" };
        // "Anna" starts with the query and moves to the front. "Adrian Dean" and "Susan Moran"
        // merely contain it and keep their order from the input.
        QTest::newRow("names starting first") << "an" << QStringList { "7", "312", "12" };
        // Found in the middle of 04AB77CD, so a part of the card number is enough.
        QTest::newRow("card number in any case") << "aB77" << QStringList { "5" };
        QTest::newRow("query is trimmed and lower-cased") << " ANNA " << QStringList { "7" };
        QTest::newRow("an id kept as a number") << "401" << QStringList { "4012" };
    }
    void searchRanking()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, order);
        // The id is replaced by a number below, so the list holds ids of both kinds, text and
        // integer.
        Row numbered = holder(QString(), "Quinn");
        numbered.insert(QStringLiteral("member_id"), qint64(4012));
        const RowList all { holder("312", "Adrian Dean"), holder("120", "Bala"), holder("7", "Anna"),
            holder("12", "Susan Moran"), holder("5", "Zed", "04AB77CD"), numbered };
        QCOMPARE(ids(MachineMembersScreen::filterRows(all, query)), order);
    }

    void endDateText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ended");
        // Local noon, because the text shows the local date. Seconds are taken from it so that the
        // expected day is the same in any zone.
        const QDateTime future(QDate(2099, 7, 4), QTime(12, 0), Qt::LocalTime);
        const qint64 secs = future.toSecsSinceEpoch();
        QTest::newRow("whole number") << QVariant(secs) << "04/07/2099" << false;
        QTest::newRow("text of digits") << QVariant(QString::number(secs)) << "04/07/2099" << false;
        // Without a readable number the text is N/A and the holder counts as ended, not as
        // unlimited.
        QTest::newRow("not a number") << QVariant("soon") << "N/A" << true;
        QTest::newRow("missing") << QVariant() << "N/A" << true;
        // The expected day is computed, since second 0 is 01/01/1970 in UTC but still 31/12/1969
        // west of it.
        QTest::newRow("past") << QVariant(qint64(0))
                              << QDateTime::fromSecsSinceEpoch(0).toString("dd/MM/yyyy") << true;
    }
    void endDateText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(bool, ended);
        QCOMPARE(MachineMembersScreen::_formatEpoch(value), text);
        // This is the comparison that decides whether a holder has ended, so an unreadable value
        // must give seconds that lie before now.
        QCOMPARE(MachineMembersScreen::endSeconds(value) < QDateTime::currentSecsSinceEpoch(), ended);
    }

    // A card number of blanks, a missing one and a null one all count as not enrolled.
    void enrolledNeedsACardNumber()
    {
        QVERIFY(MachineMembersScreen::isEnrolled(holder("1", "A", "04A1")));
        QVERIFY(!MachineMembersScreen::isEnrolled(holder("1", "A", "   ")));
        QVERIFY(!MachineMembersScreen::isEnrolled(holder("1", "A")));
        QVERIFY(!MachineMembersScreen::isEnrolled(holder("1", "A", QVariant::fromValue(nullptr))));
    }

    void attendanceSuccess_data()
    {
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<bool>("success");
        for (const char *ok : { "Present", "GRANTED", "IN", "MANUAL_OPEN" })
            QTest::newRow(ok) << QVariant(QString::fromLatin1(ok)) << true;
        // The status is compared exactly; "Present" counts and "present" does not.
        QTest::newRow("lower-case present") << QVariant("present") << false;
        QTest::newRow("denied") << QVariant("DENIED") << false;
        QTest::newRow("missing") << QVariant() << false;
    }
    void attendanceSuccess()
    {
        QFETCH(QVariant, status);
        QFETCH(bool, success);
        QCOMPARE(AttendanceScreen::isSuccess(status), success);
    }

    // A UTC time shortly before midnight counts for the local day it falls on.
    void attendanceDayIsLocal()
    {
        const auto date = AttendanceScreen::rowDate(QStringLiteral("2026-03-01T23:50:00Z"));
        QVERIFY(date);
        // Converted by Qt and not written out, because the day depends on the zone: at +05:30 it
        // is 05:20 on 2 March, while in New York it is still 1 March.
        const QDateTime expected
            = QDateTime(QDate(2026, 3, 1), QTime(23, 50), QTimeZone::utc()).toLocalTime();
        QCOMPARE(date->date(), expected.date());
        // Text that is no date and a missing value both give an empty optional, not some default
        // day.
        QVERIFY(!AttendanceScreen::rowDate(QStringLiteral("not a date")));
        QVERIFY(!AttendanceScreen::rowDate(QVariant()));
    }
};

// Runs with a QCoreApplication and so needs no display.
QTEST_GUILESS_MAIN(AccessRulesTest)
#include "tst_access_rules.moc"
