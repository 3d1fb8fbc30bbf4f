// The follow-up lists' rules: expiry day windows, invoice dues and history, masked phones,
// WhatsApp numbers and links, call links, inactive dues and the enquiry list's order.
#include "data/member_dues.h"
#include "data/member_status.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/followup/FollowUpRules.h"
#include "utils/PhoneText.h"

#include <QTest>
#include <QUrlQuery>

using Window = AppStore::ExpiryWindow;

// Checks the rules behind the follow-up lists by calling them as plain functions on dates, invoice
// maps and enquiry rows, with no screen built. Most rules are table-driven: a _data() function
// fills rows and the function of the same name runs once per row. Expiry is tested in two steps,
// from end date to days left and from days left to a window, and then as a sweep over consecutive
// days. The invoice, link, wording and enquiry tests are independent of each other and share no
// state. Where a rule needs the current time, the test passes a fixed one, so results do not
// depend on the day of the run.
class FollowUpRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiryWindows_data();
    void expiryWindows();
    void everyDayInOneWindow();
    void invoiceDue_data();
    void invoiceDue();
    void historyEntries_data();
    void historyEntries();
    void whatsAppLinkEncoding_data();
    void whatsAppLinkEncoding();
    void reminderTexts();
    void enquiryOrder_data();
    void enquiryOrder();
};

// Twelve end times are crossed with three times of day for "now". The expected days and window are
// the same for all three, which pins the rule that only calendar dates count, not elapsed hours.
void FollowUpRulesTest::expiryWindows_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<int>("days");
    // Windows travel as plain integers, so the enum needs no metatype registration and -1 can mean
    // that no window applies.
    QTest::addColumn<int>("window"); // -1: none
    const QDate today(2025, 3, 10);
    const QTime lastMinute(23, 59);
    const QTime midnight(0, 0);
    const auto at = [&](int days, QTime time) { return QDateTime(today.addDays(days), time); };
    for (const QTime &nowTime : { midnight, QTime(12, 0), lastMinute }) {
        const QDateTime now(today, nowTime);
        const QString when = nowTime.toString(QStringLiteral("HH:mm"));
        // Puts the time of day into the row name so that the 36 names stay distinct. The returned
        // byte array is a temporary that lives until the end of the newRow() statement, long
        // enough for constData() to be read there.
        const auto row = [&](const char *what) {
            return (QStringLiteral("now %1, ").arg(when) + QLatin1String(what)).toUtf8();
        };
        QTest::newRow(row("ended yesterday 23:59").constData())
            << now << at(-1, lastMinute) << -1 << int(Window::expired);
        // A membership ending today has 0 days left and already belongs to the expired window,
        // whatever the hour. With "now" at 23:59 this end lies almost a day back, yet the count is
        // still 0 and not -1.
        QTest::newRow(row("ends today 00:00").constData())
            << now << at(0, midnight) << 0 << int(Window::expired);
        QTest::newRow(row("ends today 23:59").constData())
            << now << at(0, lastMinute) << 0 << int(Window::expired);
        // With "now" at 23:59 this end is one minute away but counts as 1 day, because the date
        // has changed.
        QTest::newRow(row("ends tomorrow 00:00").constData())
            << now << at(1, midnight) << 1 << int(Window::in7);
        QTest::newRow(row("ends day 7 at 23:59").constData())
            << now << at(7, lastMinute) << 7 << int(Window::in7);
        // Windows do not overlap: in10 starts at day 8, where in7 stops, so a member is listed
        // under the nearest window only. In the same way in15 covers days 11 to 15 and in30 days
        // 16 to 30.
        QTest::newRow(row("ends day 8 at 00:00").constData())
            << now << at(8, midnight) << 8 << int(Window::in10);
        QTest::newRow(row("ends day 10 at 23:59").constData())
            << now << at(10, lastMinute) << 10 << int(Window::in10);
        QTest::newRow(row("ends day 11").constData())
            << now << at(11, QTime(9, 0)) << 11 << int(Window::in15);
        QTest::newRow(row("ends day 15 at 23:59").constData())
            << now << at(15, lastMinute) << 15 << int(Window::in15);
        QTest::newRow(row("ends day 16").constData()) << now << at(16, midnight) << 16 << int(Window::in30);
        QTest::newRow(row("ends day 30 at 23:59").constData())
            << now << at(30, lastMinute) << 30 << int(Window::in30);
        // Day 31 is the first day past the last window, so the member appears in none of the five.
        QTest::newRow(row("ends day 31").constData()) << now << at(31, midnight) << 31 << -1;
    }
}

void FollowUpRulesTest::expiryWindows()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, end);
    QFETCH(int, days);
    QFETCH(int, window);
    // daysLeft() may return no value; -999 is expected by no row, so a missing result fails the
    // comparison instead of passing as a real count.
    QCOMPARE(MemberStatus::daysLeft(end, now.date()).value_or(-999), qint64(days));
    // Comparing against all five windows proves the expected one matches and the other four do
    // not. The days come from the table, so a mistake in daysLeft() cannot hide one in windowOf().
    for (Window w : { Window::expired, Window::in7, Window::in10, Window::in15, Window::in30 })
        QCOMPARE(MemberStatus::windowOf(days) == w, window == int(w));
}

// Over a month and a half around today, at the first and the last minute of each day: no
// day falls in two windows or between them.
void FollowUpRulesTest::everyDayInOneWindow()
{
    // From this date, offset 2 is already 1 January 2026, so a count based on the day of the year
    // would go wrong inside the first window.
    const QDateTime now(QDate(2025, 12, 30), QTime(23, 59)); // the year turns inside the windows
    for (int offset = -5; offset <= 35; ++offset) {
        for (const QTime &time : { QTime(0, 0), QTime(23, 59, 59) }) {
            const QDateTime end(now.date().addDays(offset), time);
            int windows = 0;
            for (Window w : { Window::expired, Window::in7, Window::in10, Window::in15, Window::in30 })
                windows += MemberStatus::windowOf(*MemberStatus::daysLeft(end, now.date())) == w ? 1 : 0;
            // Offsets -5 to 30 must match exactly one window: a sum of 0 would be a gap and 2 an
            // overlap. From 31 on the sum must be 0. The end date is printed on failure because
            // the loop has no row name.
            QVERIFY2(windows == (offset <= 30 ? 1 : 0), qPrintable(end.toString(Qt::ISODate)));
        }
    }
}

// "due" is the whole amount still owed, "total" the amount shown for the invoice, and "listed"
// tells whether the dues list shows it. The first two can differ in more than the payment, as the
// tax and cap rows show. Rows without a "type" are still listed when something is owed.
void FollowUpRulesTest::invoiceDue_data()
{
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<qint64>("due");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("listed");
    QTest::newRow("plain, part paid")
        << QVariantMap { { "price", 1000 }, { "paid", 400 }, { "type", "Renewal" } } << qint64(600) << 1000.0
        << true;
    // The fallback key names feed the same sum: 1500 - 100 + 200 = 1600, less 600 paid, leaves
    // 1000.
    QTest::newRow("older keys") << QVariantMap { { "planPrice", 1500 }, { "discountAmount", 100 },
        { "enrollment", 200 }, { "amountPaid", 600 } }
                                << qint64(1000) << 1600.0 << true;
    QTest::newRow("stored tax amount") << QVariantMap { { "price", 1000 }, { "gstEnabled", true },
        { "gstRate", 18 }, { "gstAmount", 180.0 }, { "type", "gym" } }
                                       << qint64(1180) << 1180.0 << true;
    // The tax is worked out from the rate: 10% of 1005 is 100.5. The total keeps the half at
    // 1105.5, while the due is a whole number and rounds up to 1106.
    QTest::newRow("rate only, half rounds up") << QVariantMap { { "price", 1005 }, { "gstEnabled", true },
        { "gstRate", 10 }, { "type", "admission" } }
                                               << qint64(1106) << 1105.5 << true;
    QTest::newRow("tax flag off") << QVariantMap { { "price", 1000 }, { "gstEnabled", false },
        { "gstRate", 18 } } << qint64(1000)
                                  << 1000.0 << true;
    // Without a rate the due ignores the stored 50, but the total still adds it, so the two differ
    // by the tax although nothing was paid.
    QTest::newRow("stored tax without a rate: shown total only")
        << QVariantMap { { "price", 1000 }, { "gstEnabled", true }, { "gstAmount", 50 } } << qint64(1000)
        << 1050.0 << true;
    // The due is computed from price and paid; the stale "remaining" of 800 is not believed,
    // otherwise a settled invoice would stay on the list.
    QTest::newRow("fully paid by paid")
        << QVariantMap { { "price", 800 }, { "paid", 800 }, { "remaining", 800 } } << qint64(0) << 800.0
        << false;
    // Paying 900 for 800 gives 0 and not -100, so an over-payment never shows as a negative due.
    QTest::newRow("over-paid") << QVariantMap { { "price", 800 }, { "paid", 900 } } << qint64(0) << 800.0
                               << false;
    // The due stops at 999999, while the total shows the full price.
    QTest::newRow("subtotal capped for the due only")
        << QVariantMap { { "price", 1500000 }, { "paid", 0 } } << qint64(999999) << 1500000.0 << true;
    QTest::newRow("discount above the price")
        << QVariantMap { { "price", 100 }, { "discount", 300 } } << qint64(0) << 0.0 << false;
    // The type "other" is not what gets this invoice listed: the session name marks it as an
    // extra. The locker row below has no such name and stays off the list although 500 is owed.
    QTest::newRow("extras by session")
        << QVariantMap { { "price", 500 }, { "type", "other" }, { "extraSession", "Yoga" } } << qint64(500)
        << 500.0 << true;
    QTest::newRow("another type") << QVariantMap { { "price", 500 }, { "type", "locker" } } << qint64(500)
                                  << 500.0 << false;
}

void FollowUpRulesTest::invoiceDue()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(qint64, due);
    QFETCH(double, total);
    QFETCH(bool, listed);
    QCOMPARE(Dues::ofInvoice(invoice), due);
    QCOMPARE(due_members_screen::effectiveTotal(invoice), total);
    QCOMPARE(due_members_screen::isListed(invoice, false), listed);
    QVERIFY(!due_members_screen::isListed(invoice, true)); // VIP members are never listed
}

void FollowUpRulesTest::historyEntries_data()
{
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<QList<int>>("amounts");
    // The mix covers a typed entry of each kind, one with no type, one with an empty type and one
    // that is not a map. The last must be skipped without disturbing the entries after it.
    const QVariantList history { QVariantMap { { "amount", 100 }, { "type", "renewal" } },
        QVariantMap { { "amount", 200 }, { "type", "extra" } }, QVariantMap { { "amount", 300 } },
        QVariant(QStringLiteral("not a map")), QVariantMap { { "amount", 400 }, { "type", "" } } };
    // The extra payment of 200 is left out, since it belongs to another kind of invoice. The
    // entries of 300 and 400 carry no usable type, so they count here and in the extras row alike.
    QTest::newRow("gym invoice: its own and untyped entries") << QVariantMap { { "type", "renewal" },
        { "paymentsHistory", history } } << QList<int> { 100, 300, 400 };
    QTest::newRow("extras invoice: extra and untyped entries") << QVariantMap { { "type", "extra" },
        { "paymentsHistory", history } } << QList<int> { 200, 300, 400 };
    QTest::newRow("no history") << QVariantMap { { "type", "renewal" } } << QList<int> {};
}

void FollowUpRulesTest::historyEntries()
{
    QFETCH(QVariantMap, invoice);
    QFETCH(QList<int>, amounts);
    QList<int> got;
    for (const QVariantMap &entry : due_members_screen::historyEntries(invoice))
        got.append(entry.value("amount").toInt());
    QCOMPARE(got, amounts);
}

void FollowUpRulesTest::whatsAppLinkEncoding_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("link");
    const QString host = QStringLiteral("https://api.whatsapp.com/send?phone=919876543210");
    // An empty message leaves the text key out altogether instead of sending "&text=".
    QTest::newRow("no message") << "919876543210"
                                << "" << host;
    QTest::newRow("spaces") << "919876543210"
                            << "Hi there" << host + "&text=Hi%20there";
    QTest::newRow("ampersand and hash") << "919876543210"
                                        << "A & B #12" << host + "&text=A%20%26%20B%20%2312";
    // A bare plus is often read as a space in a query, so it must be sent as %2B; the line break
    // becomes %0A.
    QTest::newRow("plus, equals, line break") << "919876543210"
                                              << "1+1=2\nok" << host + "&text=1%2B1%3D2%0Aok";
    // The emoji is encoded as its four UTF-8 bytes, each written as a percent pair.
    QTest::newRow("emoji and stars") << "919876543210"
                                     << "*Thank you* 💪" << host + "&text=%2AThank%20you%2A%20%F0%9F%92%AA";
    // Spaces and the ampersand are dropped from the number. Left in, the ampersand would end the
    // phone value and start another key.
    QTest::newRow("only digits of the number") << "91 98765&43210"
                                               << "x" << host + "&text=x";
}

void FollowUpRulesTest::whatsAppLinkEncoding()
{
    QFETCH(QString, digits);
    QFETCH(QString, message);
    QFETCH(QString, link);
    const QUrl url = phone_text::sendLink(QStringLiteral("https://api.whatsapp.com"), digits, message);
    QCOMPARE(url.toString(QUrl::FullyEncoded), link);
    // The message comes back whole: nothing in it ends the text or starts another key.
    const QUrlQuery query(url);
    // In the row without a message the key is absent and the query returns an empty string, which
    // equals the expected one.
    QCOMPARE(query.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);
    QCOMPARE(query.allQueryItemValues(QStringLiteral("phone")).size(), 1);
}

void FollowUpRulesTest::reminderTexts()
{
    // The whole text is compared, including blank lines and the final line break. The asterisks
    // are WhatsApp's bold marks and must stay paired. The invoice number is passed as text, which
    // keeps its leading zeros.
    QCOMPARE(due_members_screen::reminderMessage("Asha", "000123", "Iron Gym", "₹600"),
        QStringLiteral(
            "Hi Asha 👋,\n\nThis is a friendly reminder from *Iron Gym*.\nYour invoice *#000123* has a "
            "pending due of ₹600.\n\n*Please make your payment soon to continue your membership.*\n\n"
            "*Thank you* 💪\n"));
    // One day takes the singular, in the past and in the future; the sign of the count chooses the
    // wording and is not printed.
    QCOMPARE(
        expiry_members_screen::phrase(-1, "9/3/2025"), QStringLiteral("expired *1 day ago* (on *9/3/2025*)"));
    QCOMPARE(expiry_members_screen::phrase(-3, "7/3/2025"),
        QStringLiteral("expired *3 days ago* (on *7/3/2025*)"));
    QCOMPARE(
        expiry_members_screen::phrase(0, "10/3/2025"), QStringLiteral("expires *today* (on *10/3/2025*)"));
    QCOMPARE(expiry_members_screen::phrase(1, "11/3/2025"),
        QStringLiteral("will expire in *1 day* (on *11/3/2025*)"));
    // The phrase is inserted right after "Your membership plan", so phrase() must return a piece
    // of a sentence with no capital and no full stop.
    QCOMPARE(expiry_members_screen::reminderMessage("Asha", "GYM", "expires *today* (on *10/3/2025*)"),
        QStringLiteral(
            "Hi Asha 👋,\n\nThis is a friendly reminder from *GYM*.\nYour membership plan expires *today* "
            "(on *10/3/2025*).\n\n*Please renew your membership soon to continue your training without "
            "interruption.*\n\n*Thank you* 💪\n"));
    // The badge uses a shorter wording than the message, and has words of its own for 0 and 1.
    QCOMPARE(expiry_members_screen::badgeText(-3), QStringLiteral("3d ago"));
    QCOMPARE(expiry_members_screen::badgeText(0), QStringLiteral("Today"));
    QCOMPARE(expiry_members_screen::badgeText(1), QStringLiteral("Tomorrow"));
    QCOMPARE(expiry_members_screen::badgeText(5), QStringLiteral("in 5 days"));
}

void FollowUpRulesTest::enquiryOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QStringList>("names");
    // An enquiry without a date takes the current time passed in, 1 June 2025, which is later than
    // March, February and January, so it comes first.
    QTest::newRow("newest: undated counts as now")
        << ""
        << "All"
        << "Newest" << QStringList { "Undated", "Zoe", "alice", "Bob" };
    // The oldest comes first here, so the same undated enquiry moves to the end.
    QTest::newRow("by date: undated last") << ""
                                           << "All"
                                           << "By Date" << QStringList { "Bob", "alice", "Zoe", "Undated" };
    // Capitals sort before small letters: "Z" is 90 and "a" is 97, so alice follows Zoe.
    QTest::newRow("A-Z by character codes") << ""
                                            << "All"
                                            << "A-Z" << QStringList { "Bob", "Undated", "Zoe", "alice" };
    // Bob matches by phone, alice by her address "Sector 98" and Zoe by the phone replaced in the
    // test. Undated has no 98 anywhere and drops out.
    QTest::newRow("search in phone, name and address") << "98"
                                                       << "All"
                                                       << "A-Z" << QStringList { "Bob", "Zoe", "alice" };
    // alice is stored as "female" and Zoe as "Female"; both must pass the filter.
    QTest::newRow("gender case-blind") << ""
                                       << "Female"
                                       << "A-Z" << QStringList { "Zoe", "alice" };
}

void FollowUpRulesTest::enquiryOrder()
{
    QFETCH(QString, query);
    QFETCH(QString, gender);
    QFETCH(QString, sort);
    QFETCH(QStringList, names);
    const RowList rows { Row(QVariantMap { { "id", "1" }, { "name", "Bob" }, { "gender", "Male" },
                             { "phone", "9811111111" }, { "createdAt", "2025-01-05T10:00:00" } }),
        Row(QVariantMap { { "id", "2" }, { "name", "alice" }, { "gender", "female" },
            { "phone", "7000000000" }, { "address", "Sector 98" }, { "createdAt", "2025-02-05T10:00:00" } }),
        Row(QVariantMap { { "id", "3" }, { "name", "Zoe" }, { "gender", "Female" }, { "phone", "7000000001" },
            { "address", "Lake Road" }, { "comments", "x" }, { "createdAt", "2025-03-05T10:00:00" } }),
        Row(QVariantMap {
            { "id", "4" }, { "name", "Undated" }, { "gender", "Male" }, { "phone", "7000000002" } }) };
    // Zoe's name holds no "98": give her a phone that does for the search row.
    RowList data = rows;
    // Index 2 is Zoe, and insert() replaces her phone in the copy. The change applies to every
    // run, but only the search for "98" depends on it.
    data[2].insert("phone", "7098000001");
    QStringList got;
    for (const QVariantMap &row :
        EnquiryScreen::shownList(data, query, gender, sort, QDateTime(QDate(2025, 6, 1), QTime(9, 0))))
        got.append(row.value("name").toString());
    // Comparing names in order checks filtering and sorting at once.
    QCOMPARE(got, names);
}

// A core application without a GUI is enough, because shownList() is called on the class and no
// EnquiryScreen is created. The moc file is included below because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(FollowUpRulesTest)
#include "tst_followup_rules.moc"
