// The member portal's rules that decide what a member sees: which of his plan's entries a
// day lists, the week's default days, which attendance statuses count as success, what he
// owes, his pass and alerts, and what the password form refuses before asking anyone.
#include "data/models/WorkoutPlan.h"
#include "data/store.h"
#include "storage/MemoryLocalStore.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "ui/screens/memberportal/MemberDashboardScreen.h"
#include "ui/screens/memberportal/MemberOnlyAttendance.h"
#include "ui/screens/memberportal/MemberOnlyInvoices.h"
#include "ui/screens/memberportal/MemberWDayScreen.h"
#include "ui/screens/memberportal/MemberWDetailScreen.h"

#include <QTest>

#include <ctime>

// Runs the member portal's decision functions against tables of plans, invoices, statuses and
// dates, and compares the answers with fixed expectations. Most tests are a pair of slots: Qt Test
// calls the _data slot first, then runs the slot of the same name once per row, which fetches the
// columns by their names. The functions are called directly, without building a screen. Only the
// dues test builds an AppStore, and it borrows the client that initTestCase makes and this object
// owns. Rules that depend on the current time get a fixed moment, so the day of the run doesn't
// matter.
class MemberPortalRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dayListsEntriesByKeyOrName_data();
    void dayListsEntriesByKeyOrName();
    void dayTitle_data();
    void dayTitle();
    void weekDaysDefault_data();
    void weekDaysDefault();
    void ownDayFromDialogIsTrimmed();
    void attendanceStatus_data();
    void attendanceStatus();
    void attendanceMomentIsLocalTime();
    void dues_data();
    void dues();
    void invoiceMoneyAndStatus_data();
    void invoiceMoneyAndStatus();
    void invoiceKind_data();
    void invoiceKind();
    void invoiceSearchUsesDisplayNumber();
    void passAndAlerts_data();
    void passAndAlerts();
    void gymTitleIsCut();
    void passwordForm_data();
    void passwordForm();

private:
    std::unique_ptr<Supabase::SupabaseClient> m_client;
};

// Qt Test calls this slot once, before the first test. The client exists because an AppStore is
// constructed with one; the dues rows take their invoices from the table, not from this address.
void MemberPortalRulesTest::initTestCase()
{
    Supabase::SupabaseSettings s;
    s.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    s.anonKey = QStringLiteral("test");
    m_client = std::make_unique<Supabase::SupabaseClient>(s);
}

namespace {

// Builds an exercise entry, which a plan mixes with its day entries: it carries a workoutId but
// neither muscle nor isRest. Name and key are QVariants so that a row can pass a null for either.
QVariantMap exercise(const QString &id, const QVariant &day, const QVariant &dayKey)
{
    return { { "workoutId", id }, { "sets", 3 }, { "reps", 10 }, { "restSec", QVariant::fromValue(nullptr) },
        { "weight", QVariant::fromValue(nullptr) }, { "day", day }, { "dayKey", dayKey } };
}

// A valid QVariant that holds a null, unlike the invalid QVariant() of an absent value. It stands
// for a key that is present with nothing in it.
const QVariant kNull = QVariant::fromValue(nullptr);

} // namespace

void MemberPortalRulesTest::dayListsEntriesByKeyOrName_data()
{
    QTest::addColumn<QVariantList>("plan");
    QTest::addColumn<QString>("dayKey");
    QTest::addColumn<QStringList>("listed");
    // The day's own entry. It makes Monday the current name of day1, and that is the name an
    // exercise without a key has to carry.
    const QVariantMap monday { { "dayKey", "day1" }, { "day", "Monday" }, { "muscle", "Chest" },
        { "isRest", false } };
    QTest::newRow("trainer entry named by the day's current name")
        << QVariantList { monday, exercise("a", "Monday", kNull) } << "day1" << QStringList { "a" };
    // The title resolves to Monday, so an exercise that says "Day 1" and has a null key matches
    // neither by name nor by key.
    QTest::newRow("entry under an older name of the day is not listed")
        << QVariantList { monday, exercise("a", "Day 1", kNull) } << "day1" << QStringList {};
    // The key alone is enough here, so renaming a day doesn't lose the entries that carry its key.
    QTest::newRow("own entry by its key, whatever its name")
        << QVariantList { monday, exercise("a", "Old name", "day1") } << "day1" << QStringList { "a" };
    // Entry a fails on both name and key; b has no key and gets in by its name.
    QTest::newRow("other day's entries stay out") << QVariantList { monday, exercise("a", "Tuesday", "day2"),
        exercise("b", "Monday", kNull) } << "day1" << QStringList { "b" };
    // b matches by name and a by key, with the day entry between them. The list follows the plan
    // and doesn't group the two kinds of match.
    QTest::newRow("plan order is kept")
        << QVariantList { exercise("b", "Monday", kNull), monday, exercise("a", "x", "day1") } << "day1"
        << QStringList { "b", "a" };
    // The name does match the day, so it is the spelling of the id key that keeps this entry out.
    QTest::newRow("capital WorkoutId is no exercise entry")
        << QVariantList { monday, QVariantMap { { "WorkoutId", "a" }, { "day", "Monday" } } } << "day1"
        << QStringList {};
    // Nothing in the plan has the key day3, so the title falls back to "Day 3", and the exercise
    // is compared with that.
    QTest::newRow("day without entry matches by its default title")
        << QVariantList { exercise("a", "Day 3", kNull) } << "day3" << QStringList { "a" };
}

void MemberPortalRulesTest::dayListsEntriesByKeyOrName()
{
    QFETCH(QVariantList, plan);
    QFETCH(QString, dayKey);
    QFETCH(QStringList, listed);
    // The title must be resolved from the same plan before listing, because entries without a key
    // are matched against it.
    const QString title = member_w_detail_screen::trainerDayTitle(plan, dayKey);
    QStringList ids;
    // The ids are collected in the order returned, so the comparison also catches a changed order
    // or an entry listed twice.
    for (const WorkoutPlanItem &item : member_w_detail_screen::trainerDayExercises(plan, dayKey, title))
        ids << item.workoutId;
    QCOMPARE(ids, listed);
}

void MemberPortalRulesTest::dayTitle_data()
{
    QTest::addColumn<QVariantList>("plan");
    QTest::addColumn<QString>("dayKey");
    QTest::addColumn<QString>("title");
    QTest::newRow("no entry") << QVariantList {} << "day3"
                              << "Day 3";
    QTest::newRow("entry's name") << QVariantList { QVariantMap { { "dayKey", "day2" },
        { "day", "Legs day" } } } << "day2"
                                  << "Legs day";
    // A name that is present but null counts as no name: the default is built from the key, day2
    // giving "Day 2".
    QTest::newRow("entry with a null name")
        << QVariantList { QVariantMap { { "dayKey", "day2" }, { "day", kNull } } } << "day2"
        << "Day 2";
    // With a duplicate key the earlier entry wins, so the order of the plan decides the title.
    QTest::newRow("first of two entries with the key")
        << QVariantList { QVariantMap { { "dayKey", "day2" }, { "day", "First" } },
               QVariantMap { { "dayKey", "day2" }, { "day", "Second" } } }
        << "day2"
        << "First";
}

void MemberPortalRulesTest::dayTitle()
{
    QFETCH(QVariantList, plan);
    QFETCH(QString, dayKey);
    QFETCH(QString, title);
    QCOMPARE(member_w_detail_screen::trainerDayTitle(plan, dayKey), title);
}

void MemberPortalRulesTest::weekDaysDefault_data()
{
    QTest::addColumn<QVariantList>("plan");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("rest");
    // The member's week reads a plan as the staff's editor does: no entry, a rest day.
    QTest::newRow("empty plan: a rest day") << QVariantList {} << 4 << "Day 5" << true;
    QTest::newRow("trainer's rest day")
        << QVariantList { QVariantMap { { "dayKey", "day1" }, { "day", "Sunday" }, { "isRest", true } } } << 0
        << "Sunday" << true;
    // The entry says isRest false, yet true is expected: that shows the default was used and not
    // this entry's values.
    QTest::newRow("entry without dayKey is no day")
        << QVariantList { QVariantMap { { "day", "Sunday" }, { "isRest", false } } } << 0 << "Day 1" << true;
    // An exercise has a day name too, but its null dayKey keeps it from being taken for the day's
    // entry.
    QTest::newRow("exercise entries are no day")
        << QVariantList { exercise("a", "Monday", kNull) } << 0 << "Day 1" << true;
}

void MemberPortalRulesTest::weekDaysDefault()
{
    QFETCH(QVariantList, plan);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(bool, rest);
    // The index counts from 0 while keys and default names count from 1: index 4 is the key day5
    // and the name "Day 5".
    const QVariantMap day = workout_plan::dayEntry(plan, index);
    QCOMPARE(day.value("day").toString(), name);
    QCOMPARE(day.value("isRest").toBool(), rest);
    // The own week's default has the same shape: key, "Day n", no muscle group, no rest.
    const QVariantMap own = member_w_day_screen::defaultOwnDay(index);
    // QVariantMap sorts by key, so keys() comes back in alphabetical order. The expected list must
    // stay alphabetical, and an added or missing key fails here.
    QCOMPARE(own.keys(), (QStringList { "day", "dayKey", "isRest", "muscle" }));
    QCOMPARE(own.value("dayKey").toString(), QStringLiteral("day%1").arg(index + 1));
    QCOMPARE(own.value("day").toString(), QStringLiteral("Day %1").arg(index + 1));
}

void MemberPortalRulesTest::ownDayFromDialogIsTrimmed()
{
    // Blanks are removed at the ends only; those around the ampersand have to survive.
    const QVariantMap day
        = member_w_day_screen::ownDayFromDialog("day2", "  Monday ", " Chest & Triceps  ", true);
    QCOMPARE(day.value("day").toString(), QStringLiteral("Monday"));
    QCOMPARE(day.value("muscle").toString(), QStringLiteral("Chest & Triceps"));
    QCOMPARE(day.value("isRest"), QVariant(true));
    // A name of blanks is empty after trimming and becomes the plain "Day", without the number
    // from the key.
    QCOMPARE(member_w_day_screen::ownDayFromDialog("day2", "   ", "", false).value("day").toString(),
        QStringLiteral("Day"));
}

void MemberPortalRulesTest::attendanceStatus_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<bool>("success");
    QTest::newRow("present") << QVariant("present") << true;
    // A capital letter must not turn a success into a failure.
    QTest::newRow("Granted") << QVariant("Granted") << true;
    QTest::newRow("in") << QVariant("in") << true;
    QTest::newRow("manual_open") << QVariant("manual_open") << true;
    QTest::newRow("DENIED") << QVariant("DENIED") << false;
    QTest::newRow("OUT") << QVariant("OUT") << false;
    // Begins with the accepted "in" but is no success: the whole word is compared, not its start.
    QTest::newRow("inside") << QVariant("inside") << false;
    // An absent status and a stored null are different QVariants, so each has its own row; both
    // count as no success.
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("null") << kNull << false;
}

void MemberPortalRulesTest::attendanceStatus()
{
    QFETCH(QVariant, status);
    QFETCH(bool, success);
    QCOMPARE(MemberOnlyAttendance::isSuccessStatus(status), success);
}

void MemberPortalRulesTest::attendanceMomentIsLocalTime()
{
    // A UTC text is shown in local time; the test pins the zone five and a half hours ahead.
    qputenv("TZ", "Asia/Kolkata");
    // The C library reads TZ again on this call; without it the change of the variable might not
    // reach the conversion to local time.
    tzset();
    // 23:30 UTC plus 5:30 is 05:00 on the next day, so the expected date moves from 7 to 8 June. A
    // conversion of the time alone would fail.
    QCOMPARE(MemberOnlyAttendance::momentText(QStringLiteral("2025-06-07T23:30:00Z")),
        QStringLiteral("08 Jun 2025 • 05:00 AM"));
    QCOMPARE(MemberOnlyAttendance::momentText(QVariant()), QStringLiteral("-"));
    // This format writes the day without a leading zero, while the moment text above pads it to
    // "08".
    QCOMPARE(MemberOnlyAttendance::_formatDate(QDate(2025, 6, 7)), QStringLiteral("7 Jun 2025"));
    qunsetenv("TZ");
    tzset();
}

void MemberPortalRulesTest::dues_data()
{
    QTest::addColumn<QVariantList>("invoices");
    QTest::addColumn<qint64>("dues");
    // Makes an invoice of member 7 with no enrollment fee and a rate of 18. The tax flag is a
    // QVariant so that a row can pass it as text.
    const auto invoice = [](qint64 price, qint64 discount, QVariant tax, qint64 gstAmount, qint64 paid) {
        return QVariantMap { { "memberId", "7" }, { "price", price }, { "discount", discount },
            { "enrollmentFee", qint64(0) }, { "gstEnabled", tax }, { "gstRate", qint64(18) },
            { "gstAmount", gstAmount }, { "paid", paid } };
    };
    // A stored tax of 0 means that it is computed: 1000 - 100 = 900, 18% of that is 162, and 1062
    // - 500 leaves 562.
    QTest::newRow("tax worked out") << QVariantList { invoice(1000, 100, true, 0, 500) } << qint64(562);
    // A stored amount above 0 is taken instead of the computed 162: 900 + 150 - 500 = 550.
    QTest::newRow("stored tax amount") << QVariantList { invoice(1000, 100, true, 150, 500) } << qint64(550);
    // Every screen's rule, with the extra price billed on the member's own view.
    QTest::newRow("tax flag written as text")
        << QVariantList { invoice(1000, 100, "true", 0, 500) } << qint64(562);
    // Each invoice is floored at 0 before the sum: 1000 - 1200 counts as 0, so the second one's
    // 500 stays whole instead of dropping to 300.
    QTest::newRow("an overpaid invoice owes nothing and lowers nothing")
        << QVariantList { invoice(1000, 0, false, 0, 1200), invoice(500, 0, false, 0, 0) } << qint64(500);
    QTest::newRow("extra price counts")
        << QVariantList { QVariantMap { { "memberId", "7" }, { "price", 500 }, { "extraPrice", 500 } } }
        << qint64(1000);
    // Price and extraPrice both hold the session's 800 here. For the type Extra they are not
    // added: 800 - 400 = 400, where adding them would give 1200.
    QTest::newRow("extra-session invoice bills its session once") << QVariantList { QVariantMap {
        { "memberId", "7" }, { "type", "Extra" }, { "price", 800 }, { "extraPrice", 800 }, { "paid", 400 } } }
                                                                  << qint64(400);
    // The id is also read from member_id, so the second invoice counts although it lacks memberId.
    QTest::newRow("other members never count")
        << QVariantList { QVariantMap { { "memberId", "8" }, { "price", 500 } },
               QVariantMap { { "member_id", "7" }, { "price", 300 } } }
        << qint64(300);
    // The number 7 must match the id text "7", and " 800 " is read despite its blanks: 800 - 300 =
    // 500.
    QTest::newRow("amounts as texts")
        << QVariantList { QVariantMap { { "memberId", 7 }, { "price", " 800 " }, { "paid", "300" } } }
        << qint64(500);
    // A discount above the price makes an invoice worth nothing, never a credit.
    QTest::newRow("discount above price is no credit")
        << QVariantList { invoice(100, 600, false, 0, 0), invoice(400, 0, false, 0, 0) } << qint64(400);
    QTest::newRow("nothing owed") << QVariantList {} << qint64(0);
}

void MemberPortalRulesTest::dues()
{
    QFETCH(QVariantList, invoices);
    QFETCH(qint64, dues);
    // Each row gets a fresh store, so invoices of an earlier row can't add to this one's sum.
    AppStore store(m_client.get());
    for (const QVariant &invoice : invoices)
        store.payments.append(Row(invoice.toMap()));
    QCOMPARE(store.memberDues("7").dues, dues);
}

void MemberPortalRulesTest::invoiceMoneyAndStatus_data()
{
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("due");
    QTest::addColumn<QString>("status");
    // The total is 1000 + 500 - 200 = 1300 in each row that uses this; only the paid amount
    // changes the status.
    const auto plain = [](qint64 paid) {
        return QVariantMap { { "price", 1000 }, { "enrollmentFee", 500 }, { "discount", 200 },
            { "paid", paid } };
    };
    QTest::newRow("paid in full") << plain(1300) << qint64(1300) << qint64(0) << "PAID";
    QTest::newRow("nothing paid") << plain(0) << qint64(1300) << qint64(1300) << "UNPAID";
    QTest::newRow("part paid") << plain(300) << qint64(1300) << qint64(1000) << "PARTIAL";
    // The due amount stops at 0 instead of going to -3700.
    QTest::newRow("paid above total") << plain(5000) << qint64(1300) << qint64(0) << "PAID";
    QTest::newRow("tax worked out") << QVariantMap { { "price", 1000 }, { "gstEnabled", true },
        { "gstRate", 18 }, { "gstAmount", 0 }, { "paid", 500 } }
                                    << qint64(1180) << qint64(680) << "PARTIAL";
    QTest::newRow("rate 0 adds no tax")
        << QVariantMap { { "price", 1000 }, { "gstEnabled", true }, { "gstRate", 0 }, { "paid", 0 } }
        << qint64(1000) << qint64(1000) << "UNPAID";
    // 10% of 1005 is 100.5, which becomes 101, so the total is 1106. Having paid 1105 leaves 1 due
    // and the status stays PARTIAL.
    QTest::newRow("half rounds up") << QVariantMap { { "price", 1005 }, { "gstEnabled", true },
        { "gstRate", 10 }, { "paid", 1105 } }
                                    << qint64(1106) << qint64(1) << "PARTIAL";
    QTest::newRow("half rounds up, paid")
        << QVariantMap { { "price", 1005 }, { "gstEnabled", true }, { "gstRate", 10 }, { "paid", 1106 } }
        << qint64(1106) << qint64(0) << "PAID";
    // Nothing is due, yet the status is UNPAID: a due amount of 0 alone doesn't make an invoice
    // PAID.
    QTest::newRow("discount above price and fee")
        << QVariantMap { { "price", 100 }, { "discount", 500 } } << qint64(0) << qint64(0) << "UNPAID";
    // The same sum under the alternative key names: 800 - 100 + 100 = 800, all of it paid.
    QTest::newRow("fallback keys") << QVariantMap { { "planPrice", 800 }, { "discountAmount", 100 },
        { "enrollment", 100 }, { "amountPaid", 800 } }
                                   << qint64(800) << qint64(0) << "PAID";
}

void MemberPortalRulesTest::invoiceMoneyAndStatus()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(qint64, total);
    QFETCH(qint64, due);
    QFETCH(QString, status);
    const member_only_invoices::Amounts money = member_only_invoices::amounts(invoice);
    QCOMPARE(money.total, total);
    QCOMPARE(money.due, due);
    QCOMPARE(member_only_invoices::status(money), status);
}

void MemberPortalRulesTest::invoiceKind_data()
{
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<QString>("label");
    QTest::newRow("extra without session") << QVariantMap { { "type", "Extra" } } << "Extra";
    // A named session outranks the type: the label is the session's name even on an admission.
    QTest::newRow("session named") << QVariantMap { { "type", "Admission" }, { "extraSession", "Zumba" } }
                                   << "Zumba";
    // An empty session text counts as no session, so the label falls back to "Gym".
    QTest::newRow("empty session, admission")
        << QVariantMap { { "type", "Admission" }, { "extraSession", "" } } << "Gym";
    QTest::newRow("session key") << QVariantMap { { "session", "Yoga" } } << "Yoga";
}

void MemberPortalRulesTest::invoiceKind()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(QString, label);
    QCOMPARE(member_only_invoices::kindLabel(invoice), label);
    // The two functions must agree: "Gym" is the label of an invoice that isn't extra, and the
    // other labels here belong to extra ones.
    QCOMPARE(member_only_invoices::isExtra(invoice), label != QLatin1String("Gym"));
}

void MemberPortalRulesTest::invoiceSearchUsesDisplayNumber()
{
    const QList<QVariantMap> rows { { { "invoiceNo", 12 } }, { { "invoiceNo", "120" } },
        { { "invoiceNo", "1234" } }, { { "invoiceNo", "123" } }, { { "invoiceNo", "9" } } };
    // Turns the kept rows into their six-digit display numbers, so 12 and "120" compare in one
    // form whether stored as number or text.
    const auto numbers = [](const QList<QVariantMap> &kept) {
        QStringList out;
        for (const QVariantMap &row : kept)
            out << AppStore::resolveInvoiceNo(row);
        return out;
    };
    QCOMPARE(numbers(MemberOnlyInvoices::_applySearch(rows, "12")),
        (QStringList { "000012", "000120", "001234", "000123" }));
    // The padding zeros can be searched: 000123 contains 0001, but 001234 doesn't. The stored
    // values without padding would match nothing.
    QCOMPARE(numbers(MemberOnlyInvoices::_applySearch(rows, "0001")),
        (QStringList { "000012", "000120", "000123" }));
    // An empty search keeps every row instead of none.
    QCOMPARE(MemberOnlyInvoices::_applySearch(rows, "").size(), rows.size());
    QVERIFY(MemberOnlyInvoices::_applySearch(rows, "777").isEmpty());
}

void MemberPortalRulesTest::passAndAlerts_data()
{
    QTest::addColumn<int>("endInDays"); // end date at 00:00 this many days from today; 99: none
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("alertTypes");
    const QStringList fixed { "global", "gym" };
    // The last day is the day the plan expires, as every list says, and the alert says so too.
    QTest::newRow("ends today") << 0 << "EXPIRED" << QStringList { "expired", "global", "gym" };
    QTest::newRow("ends tomorrow") << 1 << "ACTIVE" << QStringList { "alert", "global", "gym" };
    // Five days is the last distance that raises the plan alert; the next row, at six, has only
    // the two fixed ones.
    QTest::newRow("five days ahead") << 5 << "ACTIVE" << QStringList { "alert", "global", "gym" };
    QTest::newRow("six days ahead") << 6 << "ACTIVE" << fixed;
    QTest::newRow("ended yesterday") << -1 << "EXPIRED" << QStringList { "expired", "global", "gym" };
    QTest::newRow("no end date") << 99 << "No Plan" << fixed;
}

void MemberPortalRulesTest::passAndAlerts()
{
    QFETCH(int, endInDays);
    QFETCH(QString, status);
    QFETCH(QStringList, alertTypes);
    // The afternoon hour matters: an end at 00:00 tomorrow is only 8.5 hours ahead but must count
    // as one day.
    const QDateTime now(QDate(2025, 6, 2), QTime(15, 30));
    std::optional<QDateTime> end;
    if (endInDays != 99)
        end = QDateTime(now.date().addDays(endInDays), QTime(0, 0));
    const std::optional<int> days = MemberDashboardScreen::daysLeft(end, now);
    QVariantMap member;
    // Without an end the key is left out altogether, which is the case that gives "No Plan".
    if (end)
        member.insert(QStringLiteral("endDate"), *end);
    QCOMPARE(MemberDashboardScreen::statusFor(member, now.date()), status);
    QStringList types;
    // The status came from the member's map, the alerts come from the end and the days left.
    // Checking both keeps the two routes in step, and the order of the alerts counts.
    for (const auto &entry : MemberDashboardScreen::_generateMemberNotifications(end, days))
        types << entry.type;
    QCOMPARE(types, alertTypes);
}

void MemberPortalRulesTest::gymTitleIsCut()
{
    const QDateTime now(QDate(2025, 6, 2), QTime(0, 0));
    // Whole calendar days: 36 hours ahead of midnight is tomorrow, 12 hours before is yesterday.
    QCOMPARE(*MemberDashboardScreen::daysLeft(now.addSecs(36 * 3600), now), 1);
    // Dividing the hours by 24 and cutting the fraction would give 0 here, and the plan would look
    // as if it ended today.
    QCOMPARE(*MemberDashboardScreen::daysLeft(now.addSecs(-12 * 3600), now), -1);
    const QDateTime end(QDate(2025, 6, 7), QTime(0, 0));
    QCOMPARE(MemberDashboardScreen::_fmtDate(end), QStringLiteral("07-06-2025"));
    // The plan alert comes before the fixed ones, so first() finds it. Its date has no leading
    // zeros, unlike the 07-06-2025 above.
    QCOMPARE(MemberDashboardScreen::_generateMemberNotifications(end, 5).first().msg,
        QStringLiteral("Your plan expires in 5 day(s) on 7-6-2025."));
    // 20 characters is the longest title kept whole. One more cuts it to 17 plus three dots, which
    // is 20 again.
    QCOMPARE(MemberDashboardScreen::titleText(QString(20, 'a')), QString(20, 'a'));
    QCOMPARE(
        MemberDashboardScreen::titleText(QString(21, 'a')), QString(QString(17, QLatin1Char('a')) + "..."));
}

void MemberPortalRulesTest::passwordForm_data()
{
    QTest::addColumn<QStringList>("typed"); // old, new, repeated
    QTest::addColumn<bool>("hasRecord");
    QTest::addColumn<QString>("error"); // empty: the store is asked
    QTest::newRow("a field empty") << QStringList { "old", "", "" } << true << "All fields are required 🛑";
    // The blanks are empty after trimming and also differ from "new", so this row shows that the
    // check for empty fields comes before the mismatch.
    QTest::newRow("blanks only") << QStringList { "old", "   ", "new" } << true
                                 << "All fields are required 🛑";
    QTest::newRow("mismatch") << QStringList { "old", "new1", "new2" } << true
                              << QString::fromUtf8("Passwords do not match \U0001F645\u2642\uFE0F");
    QTest::newRow("blanks around the same") << QStringList { "old", " new1 ", "new1  " } << true << "";
    // Without a record the form answers with the same text as for a wrong old password.
    QTest::newRow("no member record")
        << QStringList { "old", "new1", "new1" } << false << "Old password is incorrect ❌";
}

void MemberPortalRulesTest::passwordForm()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, hasRecord);
    QFETCH(QString, error);
    // The fields are trimmed before the call, which is what makes " new1 " and "new1  " equal.
    const std::optional<QString> problem = MemberDashboardScreen::passwordFormError(
        typed.at(0).trimmed(), typed.at(1).trimmed(), typed.at(2).trimmed(), hasRecord);
    // No problem is an empty optional; value_or turns it into the empty text that the table uses
    // for it.
    QCOMPARE(problem.value_or(QString()), error);
    QCOMPARE(MemberDashboardScreen::passwordChangeError("Old password is incorrect"),
        QStringLiteral("Old password is incorrect ❌"));
    // A message other than the known one loses its "Exception: " prefix and gets "Error: " in its
    // place.
    QCOMPARE(MemberDashboardScreen::passwordChangeError("Exception: Network down"),
        QStringLiteral("Error: Network down"));
}

QTEST_GUILESS_MAIN(MemberPortalRulesTest)
#include "tst_member_portal_rules.moc"
