// A member's standing across the day boundaries: the status label, the days left and the
// expiry window must agree for every end date, and the window's query bounds must hold
// exactly the ends that the window's rule puts in it; the member counts move with it.
#include "data/member_status.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

// Checks how a member's end date and flags turn into a status, days left, an expiry window and a
// count, with this fixed date as today. The helpers build member rows from day offsets, so a row
// states its distance from a boundary and not a date. One test goes from rows to standings;
// another walks through the days and compares the window rule with the query bounds; the last
// moves a member out of the counts and back in.
const QDate kToday(2025, 3, 5);

// Gives the local ISO text of a time on a day counted from kToday; negative offsets lie in the
// past.
QString at(int days, const QTime &time)
{
    return Rows::isoLocal(QDateTime(kToday.addDays(days), time));
}

// An invalid end leaves the endDate key out instead of storing an empty value, so the row stands
// for a member without one.
Row member(const QVariant &end, const QVariantMap &flags = {})
{
    QVariantMap row = flags;
    if (end.isValid())
        row.insert(QStringLiteral("endDate"), end);
    return Row(row);
}

// The enum's value is the index into the names, so both must keep the same order; a new window
// needs its name here too.
QString windowName(const std::optional<AppStore::ExpiryWindow> &window)
{
    if (!window)
        return QStringLiteral("none");
    const char *names[] = { "expired", "in7", "in10", "in15", "in30" };
    return QLatin1String(names[int(*window)]);
}

} // namespace

class MemberStatusTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void standing_data();
    void standing();
    void boundsHoldTheirDays();
    void counts_data();
    void counts();
};

void MemberStatusTest::standing_data()
{
    QTest::addColumn<Row>("member");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("daysLeft"); // -999: none
    QTest::addColumn<QString>("window");
    const QTime midnight(0, 0);
    const QTime late(23, 59, 59);
    QTest::newRow("yesterday 23:59") << member(at(-1, late)) << "Expired" << -1 << "expired";
    // The day of the end already counts as expired, from its first minute to its last: the hour
    // doesn't matter, only the calendar day.
    QTest::newRow("today 00:00") << member(at(0, midnight)) << "Expired" << 0 << "expired";
    QTest::newRow("today 23:59") << member(at(0, late)) << "Expired" << 0 << "expired";
    QTest::newRow("tomorrow 00:00") << member(at(1, midnight)) << "Active" << 1 << "in7";
    QTest::newRow("today+7 23:59") << member(at(7, late)) << "Active" << 7 << "in7";
    // The windows don't overlap: day 8 is in in10 only, which therefore holds the days 8 to 10.
    QTest::newRow("today+8 00:00") << member(at(8, midnight)) << "Active" << 8 << "in10";
    QTest::newRow("today+10 23:59") << member(at(10, late)) << "Active" << 10 << "in10";
    QTest::newRow("today+11 00:00") << member(at(11, midnight)) << "Active" << 11 << "in15";
    QTest::newRow("today+15 23:59") << member(at(15, late)) << "Active" << 15 << "in15";
    QTest::newRow("today+16 00:00") << member(at(16, midnight)) << "Active" << 16 << "in30";
    QTest::newRow("today+30 23:59") << member(at(30, late)) << "Active" << 30 << "in30";
    QTest::newRow("today+31 00:00") << member(at(31, midnight)) << "Active" << 31 << "none";
    // The literal is kToday's date, so it has to change if kToday does.
    QTest::newRow("a date without a time")
        << member(QStringLiteral("2025-03-05")) << "Expired" << 0 << "expired";
    QTest::newRow("no end") << member(QVariant()) << "Inactive" << -999 << "none";
    QTest::newRow("unreadable end") << member(QStringLiteral("soon")) << "Inactive" << -999 << "none";
    // Flags: the status first, the follow-up windows never.
    const QVariantMap vip { { "vip", true } };
    const QVariantMap blocked { { "blocked", true } };
    const QVariantMap out { { "markedOut", true } };
    // VIP outranks the expired end in the label, but the days left are still counted.
    QTest::newRow("VIP ended long ago") << member(at(-40, midnight), vip) << "VIP" << -40 << "none";
    // Blocked outranks VIP.
    QTest::newRow("blocked VIP") << member(at(3, midnight), { { "vip", true }, { "blocked", true } })
                                 << "Blocked" << 3 << "none";
    QTest::newRow("blocked, ended") << member(at(-2, midnight), blocked) << "Blocked" << -2 << "none";
    QTest::newRow("marked out keeps its status")
        << member(at(-2, midnight), out) << "Expired" << -2 << "none";
}

void MemberStatusTest::standing()
{
    QFETCH(Row, member);
    QFETCH(QString, label);
    QFETCH(int, daysLeft);
    QFETCH(QString, window);
    const MemberStatus::Standing s = MemberStatus::of(member, kToday);
    QCOMPARE(MemberStatus::label(s.status), label);
    // The table can't hold an empty optional, so -999 stands for it; it lies far outside the
    // offsets used here.
    QCOMPARE(s.daysLeft.has_value(), daysLeft != -999);
    if (s.daysLeft)
        QCOMPARE(*s.daysLeft, qint64(daysLeft));
    QCOMPARE(windowName(s.window), window);
    // Compares the optionals themselves, so a missing end must come out empty by both routes.
    QVERIFY(MemberStatus::daysLeft(member.value(QStringLiteral("endDate")), kToday) == s.daysLeft);
}

void MemberStatusTest::boundsHoldTheirDays()
{
    // The backend is asked for a window by its bounds: every end of every day holds in the
    // bounds of exactly the window the rule gives it, and in no other.
    const QList<AppStore::ExpiryWindow> windows
        = { AppStore::ExpiryWindow::expired, AppStore::ExpiryWindow::in7, AppStore::ExpiryWindow::in10,
              AppStore::ExpiryWindow::in15, AppStore::ExpiryWindow::in30 };
    // The range passes every edge of the windows, 0/1, 7/8, 10/11, 15/16 and 30/31, with days
    // outside on the far end.
    for (int day = -3; day <= 33; ++day) {
        for (const QTime &time : { QTime(0, 0), QTime(12, 0), QTime(23, 59, 59, 999) }) {
            const QDateTime end(kToday.addDays(day), time);
            const auto wanted = MemberStatus::windowOf(day);
            for (const AppStore::ExpiryWindow window : windows) {
                const MemberStatus::Interval b = MemberStatus::boundsOf(window, kToday);
                // An invalid lower bound means that the window is open to the past. The upper
                // bound is exclusive, so the last millisecond of a day still belongs to it and the
                // next midnight doesn't.
                const bool inside = (!b.from.isValid() || end >= b.from) && end < b.until;
                // When the rule gives no window, wanted equals none of them, so days 31 to 33 must
                // fall outside all five bounds.
                QVERIFY2(inside == (wanted == window),
                    qPrintable(
                        QStringLiteral("%1 in %2").arg(end.toString(Qt::ISODate), windowName(window))));
            }
        }
    }
    // Active begins at tomorrow's midnight, right where the expired days stop, so no end falls
    // between the two.
    QCOMPARE(MemberStatus::activeFrom(kToday), QDateTime(kToday.addDays(1), QTime(0, 0)));
}

void MemberStatusTest::counts_data()
{
    // The counts of the dashboards: each member under one entry, as the backend counts.
    QTest::addColumn<Row>("member");
    QTest::addColumn<QString>("key");
    QTest::newRow("ends today") << member(at(0, QTime(9, 0))) << "expired";
    QTest::newRow("ends tomorrow") << member(at(1, QTime(0, 0))) << "active";
    // VIP makes a member count as active even without an end; the next row, without the flag, is
    // counted nowhere.
    QTest::newRow("VIP without an end") << member(QVariant(), { { "vip", true } }) << "active";
    QTest::newRow("no end") << member(QVariant()) << "";
    // Blocked goes before marked out, and marked out before active in the row below, so a member
    // with several flags is counted once.
    QTest::newRow("blocked and marked out")
        << member(at(-1, QTime(0, 0)), { { "blocked", true }, { "markedOut", true } }) << "blocked";
    QTest::newRow("marked out, running")
        << member(at(5, QTime(0, 0)), { { "markedOut", true } }) << "markedOut";
}

void MemberStatusTest::counts()
{
    QFETCH(Row, member);
    QFETCH(QString, key);
    QCOMPARE(MemberStatus::countKey(member, kToday), key);

    // A member removed lowers only his own count, never below 0; one added raises it.
    QHash<QString, qint64> figures { { "active", 3 }, { "expired", 2 }, { "blocked", 1 },
        { "markedOut", 0 } };
    const QHash<QString, qint64> before = figures;
    // The arguments are the figures, the key left and the key entered; an empty key means there is
    // nothing to change on that side.
    MemberStatus::moveCount(figures, key, QString());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(figures.value(it.key()), it.key() == key ? std::max<qint64>(0, it.value() - 1) : it.value());
    MemberStatus::moveCount(figures, QString(), key);
    // Removing and adding cancel out, for example expired 2 to 1 to 2. markedOut doesn't return to
    // its start: 0 stays 0 on removal and becomes 1 on adding.
    if (key != QLatin1String("markedOut"))
        QVERIFY(figures == before);
}

QTEST_GUILESS_MAIN(MemberStatusTest)
#include "tst_member_status.moc"
