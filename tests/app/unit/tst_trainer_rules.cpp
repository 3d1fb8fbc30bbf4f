// The trainer portal's shared rules without a backend: rights and the owner's bypass, the
// phone mask, the member status, the call and WhatsApp link forms, the reminder text, the
// dues, today's member sets and the lists' row rules.
#include "data/member_dues.h"
#include "system/Clock.h"
#include "ui/screens/trainer/TrainerMemberLists.h"
#include "ui/screens/trainer/TrainerRules.h"
#include "utils/PhoneText.h"

#include <QTest>

using namespace trainer_rules;

namespace {

// Feeds hand-built members and invoices to the trainer screens' static list functions and to the
// shared rule functions, and compares what comes back with fixed texts, sums and id lists, or, for
// the memo, with a second reading made without it. The helpers build plain maps and reduce a list
// to its ids, so one comparison checks both which rows are kept and their order. Rules that depend
// on the day get it as an argument, 2 May 2024 throughout, so the results do not change with the
// day of the run. In the table-driven tests a _data slot supplies the rows that the slot of the
// same name fetches.
const QDateTime kNow(QDate(2024, 5, 2), QTime(12, 0));

// Builds the smallest member the list and status rules are tested with. The two flags are written
// even when false, while the end date is left out when the caller passes an empty QVariant. Other
// keys, such as phone or markedOut, are added by the test that needs them.
Row member(
    const QString &id, const QString &name, const QVariant &end, bool vip = false, bool blocked = false)
{
    Row row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("name"), name);
    // An invalid QVariant leaves the key out entirely, which is how the "no end date" cases are
    // made. A text that is no date, such as "soon", is still a valid QVariant and so goes into the
    // row.
    if (end.isValid())
        row.insert(QStringLiteral("endDate"), end);
    row.insert(QStringLiteral("vip"), vip);
    row.insert(QStringLiteral("blocked"), blocked);
    return row;
}

// Keeps the order of the rows, so comparing the result also checks sorting, not just membership.
QStringList ids(const RowList &rows)
{
    QStringList out;
    for (const Row &row : rows)
        out.append(row.value(QStringLiteral("id")).toString());
    return out;
}

Row invoice(const QVariantMap &values)
{
    // No defaults are filled in: a key a test leaves out stays missing, and several dues cases
    // depend on how a missing discount, fee or paid amount is counted.
    return Row(values);
}

} // namespace

class TrainerRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot by its name after each test function and each data row. Clock is
    // shared by the process, so resetting it here keeps one row's time from reaching the next.
    void cleanup() { Clock::reset(); }

    // Every combination of the personal-details right, the owner flag and a screen's bypass,
    // against phones around the 10-character limit.
    void rightsAndMask_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("bypass");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        const QString ten = QStringLiteral("9876543210");
        const QString masked = QStringLiteral("987XXXX210");
        // The bypass is on but the user is no owner, so the number stays masked: the bypass counts
        // only together with the owner flag.
        QTest::newRow("no right, trainer") << false << false << true << ten << masked;
        QTest::newRow("no right, owner with bypass") << false << true << true << ten << ten;
        // The reverse case: being the owner does not unmask the number on a screen that gives no
        // bypass.
        QTest::newRow("no right, owner without bypass") << false << true << false << ten << masked;
        QTest::newRow("right, trainer") << true << false << false << ten << ten;
        QTest::newRow("right, owner") << true << true << false << ten << ten;
        // A shorter number is a whole number in many countries: fewer characters are kept, at
        // least four always hidden.
        QTest::newRow("nine characters")
            << false << false << false << QStringLiteral("987654321") << QStringLiteral("98XXXX21");
        // Eight digits keep two at each end and hide exactly four. Nine digits also keep two at
        // each end, though five are hidden: the mask is four X in both cases, so its length does
        // not tell how many digits it stands for.
        QTest::newRow("eight digits")
            << false << false << false << QStringLiteral("98765432") << QStringLiteral("98XXXX32");
        // Keeping two at each end would hide only three of the seven digits, so one is kept at
        // each end and five are hidden.
        QTest::newRow("seven digits")
            << false << false << false << QStringLiteral("9876543") << QStringLiteral("9XXXX3");
        QTest::newRow("five digits hide all")
            << false << false << false << QStringLiteral("98765") << QStringLiteral("XXXX");
        QTest::newRow("eight digits with the right")
            << true << false << false << QStringLiteral("98765432") << QStringLiteral("98765432");
        // The length is taken from the text as stored, blank and plus included: the first three
        // characters are "+91", not the first three digits.
        QTest::newRow("blank and plus count")
            << false << false << false << QStringLiteral("+91 9876543210") << QStringLiteral("+91XXXX210");
        QTest::newRow("with the calling code")
            << false << false << false << QStringLiteral("+919876543210") << QStringLiteral("+91XXXX210");
    }
    void rightsAndMask()
    {
        QFETCH(bool, right);
        QFETCH(bool, owner);
        QFETCH(bool, bypass);
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        // The three flags become one yes or no before the phone text is formed, so the mask itself
        // knows nothing of owners or screens. For right=false, owner=true, bypass=true that answer
        // is yes and the ten digits come back unchanged.
        QCOMPARE(phone_text::shown(phone, granted(right, owner, bypass)), shown);
    }

    // The status every trainer screen shows is every screen's: whole days, a plan ending
    // today expired.
    void status_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("five");
        QTest::addColumn<QString>("profile");
        const QString past = QStringLiteral("2024-05-01T00:00:00");
        const QString future = QStringLiteral("2024-06-01T00:00:00");
        // Blocked is decided before VIP and before the end date: this member is VIP and runs until
        // June, yet both forms say blocked.
        QTest::newRow("blocked VIP") << member("1", "A", future, true, true) << "Blocked"
                                     << "BLOCKED";
        // VIP outranks a past end date. The two forms differ here: the label names VIP, while the
        // profile has no such word and counts him as active.
        QTest::newRow("VIP ended") << member("1", "A", past, true) << "VIP"
                                   << "ACTIVE";
        QTest::newRow("ended") << member("1", "A", past) << "Expired"
                               << "EXPIRED";
        QTest::newRow("running") << member("1", "A", future) << "Active"
                                 << "ACTIVE";
        QTest::newRow("no end date") << member("1", "A", QVariant()) << "Inactive"
                                     << "INACTIVE";
        // The clock time plays no part: an end at 12:00 and one at 00:00 on 2 May both give
        // Expired, and the first later day, 3 May at 00:00, gives Active.
        QTest::newRow("ends now, today")
            << member("1", "A", QStringLiteral("2024-05-02T12:00:00")) << "Expired"
            << "EXPIRED";
        QTest::newRow("ends today at 00:00")
            << member("1", "A", QStringLiteral("2024-05-02T00:00:00")) << "Expired"
            << "EXPIRED";
        QTest::newRow("ends tomorrow at 00:00")
            << member("1", "A", QStringLiteral("2024-05-03T00:00:00")) << "Active"
            << "ACTIVE";
        // An end date that cannot be read is treated like a missing one, not like a past one, so
        // the member is Inactive and not Expired.
        QTest::newRow("unreadable end") << member("1", "A", QStringLiteral("soon")) << "Inactive"
                                        << "INACTIVE";
    }
    void status()
    {
        QFETCH(Row, row);
        QFETCH(QString, five);
        QFETCH(QString, profile);
        // Both forms are checked on the same row and day, so a change to one rule that leaves the
        // other behind shows up here.
        QCOMPARE(statusLabel(memberStatus(row, kNow.date())), five);
        QCOMPARE(profileStatus(row, kNow.date()), profile);
    }

    void linkForms()
    {
        const QString chat = QStringLiteral("https://wa.me");
        const QString send = QStringLiteral("https://api.whatsapp.com");
        using phone_text::chatLink;
        using phone_text::sendLink;
        // The short link takes the international number without "+": one form for every chat.
        QCOMPARE(chatLink(chat, QStringLiteral("+919876543210")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://wa.me/919876543210"));
        // A number stored without "+" gives the same link as one stored with it.
        QCOMPARE(chatLink(chat, QStringLiteral("919876543210")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://wa.me/919876543210"));
        QCOMPARE(sendLink(send, QStringLiteral("919876543210")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.whatsapp.com/send?phone=919876543210"));
        // The message is one query component: its "&", "=", "#" and line breaks cannot add
        // parameters or cut the link.
        const QUrl withText
            = sendLink(send, QStringLiteral("919876543210"), QStringLiteral("Hi *A&B* =#\n💪"));
        // The fully encoded form is compared because a more readable form could show "&" or "#"
        // decoded and hide a difference. Blanks must be %20, the line break %0A, and the emoji its
        // four UTF-8 bytes.
        QCOMPARE(withText.toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.whatsapp.com/"
                           "send?phone=919876543210&text=Hi%20%2AA%26B%2A%20%3D%23%0A%F0%9F%92%AA"));
        // An unencoded "#" would have started a fragment and taken the rest of the message with
        // it.
        QCOMPARE(withText.fragment(), QString());
        // Nothing but digits reaches the path: a stored text cannot leave its segment.
        QCOMPARE(chatLink(chat, QStringLiteral("../91 98?x=1#y")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://wa.me/91981"));
    }

    void reminderPhrases_data()
    {
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("phrase");
        const QDate today(2024, 5, 2);
        // The day of expiry has its own wording with no day count, although the status rules
        // already call such a plan expired. Day and month are written without leading zeros.
        QTest::newRow("today at midnight")
            << QDateTime(today, QTime(0, 0)) << "expires *today* (on *2/5/2024*)";
        // One day takes the singular, here and in the future form below.
        QTest::newRow("yesterday 10:00")
            << QDateTime(today.addDays(-1), QTime(10, 0)) << "expired *1 day ago* (on *1/5/2024*)";
        // Days are counted from date to date, not in spans of 24 hours: from 29 April 23:00 to 2
        // May 00:00 is only 49 hours, yet the text says 3 days.
        QTest::newRow("three days ago")
            << QDateTime(today.addDays(-3), QTime(23, 0)) << "expired *3 days ago* (on *29/4/2024*)";
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), QTime(1, 0))
                                  << "will expire in *1 day* (on *3/5/2024*)";
    }
    void reminderPhrases()
    {
        QFETCH(QDateTime, end);
        QFETCH(QString, phrase);
        const QString text
            = reminderMessage(QStringLiteral("Asha"), QStringLiteral("Iron Den"), end, QDate(2024, 5, 2));
        // The whole message is compared, line breaks, asterisks and the final newline included;
        // only the phrase varies between rows. A change to the wording therefore fails every row
        // at once.
        QCOMPARE(text,
            QStringLiteral(
                "Hi Asha \U0001F44B,\n\nThis is a friendly reminder from *Iron Den*.\nYour membership plan ")
                + phrase
                + QStringLiteral(".\n\n*Please renew your membership soon to continue your training without "
                                 "interruption.*\n\n*Thank you* \U0001F4AA\n"));
    }

    void titles_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("title");
        // Twenty characters is the longest name shown in full.
        QTest::newRow("20 characters") << QVariant("ABCDEFGHIJKLMNOPQRST") << "ABCDEFGHIJKLMNOPQRST";
        // The dots count towards the limit: 17 letters, A to Q, and three dots make 20 characters
        // again.
        QTest::newRow("21 characters") << QVariant("ABCDEFGHIJKLMNOPQRSTU") << "ABCDEFGHIJKLMNOPQ...";
        // A name of blanks counts as no name, so it gets the same default title as a missing one.
        QTest::newRow("blanks") << QVariant("   ") << "Gym Dashboard";
        QTest::newRow("missing") << QVariant() << "Gym Dashboard";
    }
    void titles()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, title);
        QCOMPARE(gymTitle(name), title);
    }

    // The dashboard's due total and every list's member due are the one rule's sums; the
    // Parts' own cases with the discount, the fee and the tax counted.
    void dues()
    {
        // The tax is charged after the discount: 1000 - 100 = 900, 18 % of that is 162, and 1062 -
        // 500 paid leaves 562. A gstAmount of 0 counts as not stored, so the rate is used.
        const QVariantMap taxed { { "memberId", "7" }, { "price", 1000 }, { "discount", 100 },
            { "enrollmentFee", 0 }, { "gstEnabled", true }, { "gstRate", 18 }, { "gstAmount", 0 },
            { "paid", 500 } };
        QCOMPARE(Dues::ofInvoices({ invoice(taxed) }), 562);
        QVariantMap stored = taxed;
        // A stored tax amount above zero wins over the rate: 900 + 150 - 500 = 550, where the rate
        // would give 562.
        stored.insert("gstAmount", 150);
        QCOMPARE(Dues::ofInvoices({ invoice(stored) }), 550);
        // A tax flag written as text is the flag.
        QVariantMap textFlag = taxed;
        textFlag.insert("gstEnabled", QStringLiteral("true"));
        QCOMPARE(Dues::ofInvoices({ invoice(textFlag) }), 562);
        // Each invoice's due is rounded before the sum.
        const QVariantMap tenFour { { "price", 10.4 }, { "paid", 0 } };
        // 10.4 becomes 10 twice, which gives 20; rounding only the sum of 20.8 would give 21.
        QCOMPARE(Dues::ofInvoices({ invoice(tenFour), invoice(tenFour) }), 20);
        // A price written as text is read as a number and an unreadable one counts as 0. The
        // overpaid invoice also adds 0: its -200 must not lower what is owed on the others, or the
        // sum would be 1300.
        QCOMPARE(Dues::ofInvoices({ invoice({ { "price", QStringLiteral("1500") } }),
                     invoice({ { "price", QStringLiteral("lots") } }),
                     invoice({ { "price", 100 }, { "paid", 300 } }) }),
            1500);

        // The enrolment fee is taxed as well: 1000 - 100 + 200 = 1100, tax 198, total 1298, less
        // 500 paid is 798. No gstAmount key at all falls back to the rate just as a 0 does.
        const QVariantMap listCase { { "memberId", "7" }, { "price", 1000 }, { "discount", 100 },
            { "enrollmentFee", 200 }, { "gstEnabled", true }, { "gstRate", 18 }, { "paid", 500 } };
        QCOMPARE(Dues::ofInvoices({ invoice(listCase) }), 798);
        // 5 plus 10 % tax is 5.5, less 5 paid leaves 0.5, which rounds up to 1. Two such invoices
        // give 2, while rounding their sum would give 1.
        const QVariantMap half { { "memberId", "7" }, { "price", 5 }, { "gstEnabled", true },
            { "gstRate", 10 }, { "paid", 5 } };
        QCOMPARE(Dues::ofInvoices({ invoice(half), invoice(half) }), 2);
        // The active and today's lists no longer leave the discount out: 400, not 500.
        const QVariantMap simple { { "memberId", "7" }, { "price", 1000 }, { "discount", 100 },
            { "paid", 500 } };
        // The first invoice owes 1000 - 100 - 500 = 400. The overpaid one and the one with a
        // negative price add nothing and take nothing away.
        QCOMPARE(Dues::ofInvoices(
                     { invoice(simple), invoice({ { "memberId", "7" }, { "price", 100 }, { "paid", 300 } }),
                         invoice({ { "memberId", "7" }, { "price", -50 } }) }),
            400);
    }

    void todaySets()
    {
        const QDate today(2024, 5, 2);
        const QString now = QStringLiteral("2024-05-02T09:00:00");
        const QString yesterday = QStringLiteral("2024-05-01T09:00:00");
        // The rows differ in their keys on purpose: the member may stand under "memberId" or
        // "member", and the day under "date", "time", "createdAt", "updatedAt" or "paidAt". Each
        // kind must pick its own members out of this one list.
        const RowList payments = {
            invoice({ { "memberId", "1" }, { "type", "Admission" }, { "date", now } }),
            invoice({ { "memberId", "2" }, { "type", "Due" }, { "date", now }, { "updatedAt", now } }),
            invoice({ { "memberId", "3" }, { "type", "Due" }, { "date", yesterday }, { "updatedAt", now } }),
            invoice({ { "member", "4" }, { "type", "Due" }, { "time", yesterday }, { "paidAt", now } }),
            invoice({ { "memberId", "5" }, { "type", "Renewal" }, { "date", now } }),
            invoice({ { "memberId", "5" }, { "type", "renewal" }, { "createdAt", now } }),
            invoice({ { "memberId", "" }, { "type", "Renewal" }, { "date", now } }),
            invoice({ { "memberId", "6" }, { "type", "Admission" }, { "date", yesterday } }),
        };
        // A due invoice made and paid today is money paid today: its member joined before.
        QCOMPARE(todayMemberIds(payments, TodaySets::Kind::Admission, today), QStringList({ "1" }));
        // Member 5 has two renewals today, one typed in lower case and dated by createdAt, and is
        // listed once. The renewal with an empty member id is left out.
        QCOMPARE(todayMemberIds(payments, TodaySets::Kind::Renewal, today), QStringList({ "5" }));
        // A due counts on the day it was updated or paid, not the day it was made: the invoices of
        // members 3 and 4 date from yesterday and still belong to today.
        QCOMPARE(todayMemberIds(payments, TodaySets::Kind::DuePaid, today), QStringList({ "2", "3", "4" }));
    }

    void memberListFilters()
    {
        // Marked out but otherwise a running member, so that flag alone must keep him off the
        // members list.
        Row markedOut = member("1", "Zed", "2030-01-01");
        markedOut.insert("markedOut", true);
        Row blockedVip = member("2", "Bea", "2020-01-01", true, true);
        blockedVip.insert("phone", "555123");
        const RowList rows
            = { markedOut, blockedVip, member("3", "amy", "2030-01-01"), member("4", "Cal", "2020-01-01") };
        TrainerMembersScreen::Filters f;
        // With the filters untouched, blocked and expired members are listed too. The order is by
        // name without regard to case: "amy" comes before "Bea", where a plain comparison would
        // put the capitals first.
        QCOMPARE(ids(TrainerMembersScreen::filterMembers(rows, f, kNow)), QStringList({ "3", "2", "4" }));
        // A blocked VIP is blocked, as the chips count him.
        f.status = "active";
        QCOMPARE(ids(TrainerMembersScreen::filterMembers(rows, f, kNow)), QStringList({ "3" }));
        f.status = "blocked";
        QCOMPARE(ids(TrainerMembersScreen::filterMembers(rows, f, kNow)), QStringList({ "2" }));
        f.status = "expired";
        // Member 2 has ended as well but is not listed here: being blocked takes him out of the
        // expired group.
        QCOMPARE(ids(TrainerMembersScreen::filterMembers(rows, f, kNow)), QStringList({ "4" }));
        f.status = "all";
        // Matches inside the phone number 555123, not just at its start.
        f.search = "5512";
        QCOMPARE(ids(TrainerMembersScreen::filterMembers(rows, f, kNow)), QStringList({ "2" }));

        // The active list: VIP stays even when ended, blocked never.
        const RowList paged = { blockedVip, member("5", "Vic", "2020-01-01", true),
            member("4", "Cal", "2020-01-01"), member("3", "amy", "2030-01-01") };
        // The input is not in name order, so the result also shows the sorting: amy before Vic.
        // Cal has ended without being VIP and drops out.
        QCOMPARE(
            ids(TrainerActiveMemberScreen::activeMembers(paged, {}, "All", AppStore::MemberSort::az, kNow)),
            QStringList({ "3", "5" }));
    }

    // A list read through the shared memo (kept standings, kept order of names) comes out as
    // one read row by row, names that differ in case only keeping their order in the list;
    // and a list written to since is read anew, not from what was kept of its old copy.
    void memoListsMatchFreshReads_data()
    {
        // The status changes only the members list; the active list and the expiry windows have no
        // such argument. The sort order reaches the members and active lists, and the search all
        // three.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("search");
        for (const char *status : { "all", "active", "expired", "blocked" }) {
            QTest::addRow("%s, A to Z", status) << status << int(AppStore::MemberSort::az) << QString();
            QTest::addRow("%s, Z to A", status) << status << int(AppStore::MemberSort::za) << QString();
            QTest::addRow("%s, newest", status) << status << int(AppStore::MemberSort::newest) << QString();
        }
        QTest::addRow("search, A to Z") << "all" << int(AppStore::MemberSort::az) << "a";
        QTest::addRow("search, Z to A") << "all" << int(AppStore::MemberSort::za) << "a";
    }
    void memoListsMatchFreshReads()
    {
        QFETCH(QString, status);
        QFETCH(int, sort);
        QFETCH(QString, search);
        // The names amy, Amy and AMY, and Cal and cal, tie when case is ignored, so their order in
        // the result must come from their order in the list. The rows also cover a VIP, a blocked
        // member and one without an end date.
        RowList rows = { member("1", "amy", "2030-01-01"), member("2", "Cal", "2020-01-01"),
            member("3", "Amy", "2024-05-05", true), member("4", "bea", "2020-01-01", false, true),
            member("5", "AMY", "2024-05-10"), member("6", "Dan", QVariant()),
            member("7", "cal", "2024-05-20") };
        TrainerMembersScreen::Filters f;
        f.status = status;
        // The table carries the sort order as an int; it is cast back to the enum before use.
        f.sort = AppStore::MemberSort(sort);
        f.search = search;
        const AppStore::MemberSort order = AppStore::MemberSort(sort);
        using A = TrainerActiveMemberScreen;
        using E = TrainerExpiredMembersScreen;
        // One memo serves the three screens, both passes and both versions of the list. That
        // sharing is the point: an entry kept for one reading must not give another a wrong
        // answer.
        StandingMemo memo;
        // The expected value is the same call without the memo, so this checks agreement, not the
        // rules themselves; the filter and window tests do that with fixed ids.
        const auto same = [&](const RowList &list) {
            for (int pass = 0; pass < 2; ++pass) { // the second pass reads what the first kept
                QCOMPARE(ids(TrainerMembersScreen::filterMembers(list, f, kNow, &memo)),
                    ids(TrainerMembersScreen::filterMembers(list, f, kNow)));
                QCOMPARE(ids(A::activeMembers(list, search, "All", order, kNow, &memo)),
                    ids(A::activeMembers(list, search, "All", order, kNow)));
                for (const auto window :
                    { E::ExpiryWindow::expired, E::ExpiryWindow::in7, E::ExpiryWindow::in30 })
                    QCOMPARE(ids(E::windowMembers(
                                 list, window, E::ExpirySort::latest, search, kNow.date(), &memo)),
                        ids(E::windowMembers(list, window, E::ExpirySort::latest, search, kNow.date())));
            }
        };
        same(rows);
        // A failed QCOMPARE inside the lambda returns from the lambda only. Without this check the
        // test would go on, change the rows and report follow-up failures.
        if (QTest::currentTestFailed())
            return;
        // Written in place: a name that moves the row, an end that moves its standing.
        rows[0].insert("name", "Zoe");
        // Member 5 goes from 8 days ahead to long expired, so he must leave the active list and
        // enter the expired window. An answer kept from the first reading would still have him
        // active.
        rows[4].insert("endDate", "2020-01-01");
        // A longer list is the third kind of change. Ending in four days, this member is also the
        // first to fall in the in7 window: member 3, the other one due that soon, is VIP and is
        // not listed there.
        rows.append(member("8", "Al", "2024-05-06"));
        same(rows);
    }

    // The windows of every list and count: expired up to today, then 1-7, 8-10, 11-15 and
    // 16-30 days ahead, each member in one window.
    void expiryWindows_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("windows"); // of expired, in7, in10, in15, in30
        QTest::newRow("today 00:00") << "2024-05-02T00:00:00" << QStringList { "expired" };
        QTest::newRow("yesterday 00:00") << "2024-05-01T00:00:00" << QStringList { "expired" };
        QTest::newRow("yesterday 10:00") << "2024-05-01T10:00:00" << QStringList { "expired" };
        QTest::newRow("tomorrow 00:00") << "2024-05-03T00:00:00" << QStringList { "in7" };
        // The last minute of the seventh day still belongs to in7, because whole dates are
        // counted: 9 May is 7 days after 2 May.
        QTest::newRow("in 7 days, late") << "2024-05-09T23:59:00" << QStringList { "in7" };
        QTest::newRow("in 8 days") << "2024-05-10T09:00:00" << QStringList { "in10" };
        // 2 June is one day past the last window, so no window may list it.
        QTest::newRow("in 31 days") << "2024-06-02T09:00:00" << QStringList {};
    }
    void expiryWindows()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, windows);
        // The positions matter: the loops below turn the index into the enum with W(i), so the
        // names must stand in the order of its values.
        const QStringList names = { "expired", "in7", "in10", "in15", "in30" };
        using W = TrainerExpiredMembersScreen::ExpiryWindow;
        for (int i = 0; i < names.size(); ++i) {
            const RowList rows = TrainerExpiredMembersScreen::windowMembers({ member("1", "A", end) }, W(i),
                TrainerExpiredMembersScreen::ExpirySort::latest, {}, QDate(2024, 5, 2));
            // Checked for all five windows, not just the expected one, so a member listed in two
            // windows fails as well.
            QCOMPARE(rows.size() == 1, windows.contains(names.at(i)));
        }
        // VIP, blocked and members without an end date are never listed.
        const RowList never = { member("2", "V", end, true), member("3", "B", end, false, true),
            member("4", "N", QVariant()) };
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(TrainerExpiredMembersScreen::windowMembers(
                never, W(i), TrainerExpiredMembersScreen::ExpirySort::latest, {}, QDate(2024, 5, 2))
                        .isEmpty());
    }

    void expirySortAndSearch()
    {
        const RowList rows = { member("10", "Ann", "2024-04-20"), member("11", "Bob", "2024-04-01"),
            member("12", "Cy", "2024-04-25") };
        using E = TrainerExpiredMembersScreen;
        // The order called latest puts the earliest end first, 1 April, then 20 and 25 April;
        // oldest is the exact reverse. Go by these ids and not by the enum names when changing the
        // sort.
        QCOMPARE(ids(E::windowMembers(
                     rows, E::ExpiryWindow::expired, E::ExpirySort::latest, {}, QDate(2024, 5, 2))),
            QStringList({ "11", "10", "12" }));
        QCOMPARE(ids(E::windowMembers(
                     rows, E::ExpiryWindow::expired, E::ExpirySort::oldest, {}, QDate(2024, 5, 2))),
            QStringList({ "12", "10", "11" }));
        // The search ignores case and matches part of a name: "BO" finds Bob.
        QCOMPARE(ids(E::windowMembers(
                     rows, E::ExpiryWindow::expired, E::ExpirySort::latest, "BO", QDate(2024, 5, 2))),
            QStringList({ "11" }));
        // No name or date here contains "12", so the match comes from the member's id.
        QCOMPARE(ids(E::windowMembers(
                     rows, E::ExpiryWindow::expired, E::ExpirySort::latest, "12", QDate(2024, 5, 2))),
            QStringList({ "12" }));
    }
};

// Runs the tests under a QCoreApplication without a display. That is enough because the screens'
// list functions are called as static functions and no screen is created.
QTEST_GUILESS_MAIN(TrainerRulesTest)
#include "tst_trainer_rules.moc"
