// The store's member, expiry and invoice pages and its searches against the local backend
// with the real schema: page boundaries, every filter and order, the search orders and
// reveal, expiry windows by whole days, and typed text that must match literally.
#include "TestAccounts.h"
#include "data/member_status.h"
#include "data/store.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QTest>

namespace {

// The moment every test of this file lives at: afternoon, so "today" and "now" differ. In
// the past, so the signed-in session never looks expired.
const QDateTime kNow(QDate(2020, 3, 10), QTime(15, 0));

// Gives the ISO text of local time `days` away from the fixed day, at midnight unless a time is
// given. With the day at 10 March 2020, at(-30) is 9 February 00:00 and at(30) is 9 April 00:00.
QString at(int days, QTime time = QTime(0, 0))
{
    return Rows::isoLocal(QDateTime(kNow.date().addDays(days), time));
}

// A member row; `extra` overrides the plain active member's columns.
Row member(const QString &id, const QVariant &name, const Row &extra = {})
{
    // The lower-case name is worked out from `name` before `extra` is applied, so a name passed
    // through `extra` would leave nameLower at the old value. A null name gives a null nameLower,
    // not an empty text.
    Row row = {
        { "id", id },
        { "idStr", id },
        { "name", name },
        { "nameLower", name.isNull() ? Json::nullValue() : QVariant(name.toString().toLower()) },
        { "gender", "Male" },
        { "plan", "Gold" },
        { "batch", "Morning" },
        { "vip", false },
        { "blocked", false },
        { "markedOut", false },
        { "startDate", at(-30) },
        { "endDate", at(30) },
    };
    // Inserting replaces a value already under that key, which is what lets `extra` win over the
    // defaults; keys it lacks keep the plain active member's values.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Keeps the order of the rows, so comparing its result checks the sort order as well as the
// membership.
QStringList idsOf(const RowList &rows)
{
    QStringList ids;
    for (const Row &r : rows)
        ids << r.value("id").toString();
    return ids;
}

// Works on its own copy and orders as text. For tests that ask which rows came back, not in which
// order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The tests share one signed-in owner and a few gyms that are filled once and then only read,
// while each test takes new stores from storeFor(), so paging and search state never carries over
// from one test to the next. The clock is global state: init() fixes it again before every test
// and data row.
class PagingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void memberPagesEndOnAnEmptyPage();
    // Qt Test pairs this slot with the test of the same name by the _data ending and runs that
    // test once for each row added here.
    void memberFiltersAndSorts_data();
    void memberFiltersAndSorts();
    void resetEndsTheSearch();
    void searchOrders_data();
    void searchOrders();
    void searchRevealsTwentyFiveAtATime();
    void digitSearchFallsBackToInvoiceNumber();
    void staleSearchResultIsDropped();
    void expiryWindows_data();
    void expiryWindows();
    void countsMatchTheLists();
    void invoicePagesAndDueOnly();
    void memberSessionReadsOwnInvoicesOnly();
    void invoiceSearchMatchesLiterally_data();
    void invoiceSearchMatchesLiterally();
    void dashboardSearch();

private:
    // Makes a gym holding these rows and returns its id. The rows need no gymId of their own.
    QString newGym(const RowList &members, const RowList &invoices = {});
    AppStore *storeFor(const QString &gym);
    // An invoice to add; the database numbers a new gym's invoices 1, 2, ... in the order they
    // are added.
    Row invoice(const QString &memberId, const QString &memberName, int day, double remaining = 0);

    // Members are destroyed in reverse order, so the stores go first, then the client they hold a
    // plain pointer to, then this. Keep the declarations in this order.
    std::unique_ptr<TestHttp> m_http;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    std::vector<std::unique_ptr<AppStore>> m_stores;
    QString m_filterGym; // filters, sorts and searches
    QString m_pagesGym; // 50 look-alike members
    // Left empty until the first row of expiryWindows() fills it; later rows reuse it.
    QString m_expiryGym;
    // Filled by invoicePagesAndDueOnly(), which the member session test calls itself when it finds
    // this empty.
    QString m_invoiceGym;
    // Counts up from the real time in milliseconds times 100, so ids from separate runs on one
    // backend stay apart. It reads the system time and not Clock, whose fixed moment would give
    // the same start on every run.
    qint64 m_nextInvoiceId = QDateTime::currentMSecsSinceEpoch() * 100;
};

// Qt runs this once, before the first init(), so the owner signs in under the real clock. The rows
// made here still date from kNow, because at() counts from that constant and not from the clock.
void PagingTest::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    // A failure in this slot keeps Qt from running the tests at all, so a missing server shows as
    // one clear message.
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);
    m_client
        = TestAccounts::newOwner(*m_http, QStringLiteral("paging"), QStringLiteral("paging.test"), &error);
    QVERIFY2(m_client, qPrintable(error));

    // Each member departs from the plain one in just the columns some filter or order looks at.
    // Member 6 has neither name nor start date, to show where nulls sort; plan "500" is there to
    // be caught if "50%" were read as a pattern; batch "a,b)" holds characters that have a meaning
    // in the backend's filter syntax.
    m_filterGym = newGym({
        member("1", "Asha", { { "gender", "Female" }, { "startDate", at(-10) } }),
        member("2", "bina",
            { { "gender", "female" }, { "plan", "gold" }, { "batch", "Evening" }, { "endDate", at(-2) },
                { "startDate", at(-40) } }),
        member("3", "Chet",
            { { "vip", true }, { "plan", "Silver" }, { "endDate", at(-5) }, { "startDate", at(-20) } }),
        member("4", "Dev", { { "blocked", true }, { "startDate", at(-5) } }),
        member("5", "Esha", { { "gender", "Female" }, { "markedOut", true }, { "startDate", at(-1) } }),
        member("6", Json::nullValue(), { { "startDate", Json::nullValue() } }),
        member(
            "7", "Farah", { { "plan", "50%" }, { "startDate", at(-3) }, { "endDate", at(0, QTime(16, 0)) } }),
        member("8", "Gopal",
            { { "plan", "500" }, { "batch", "a,b)" }, { "startDate", at(-60) },
                { "endDate", at(0, QTime(14, 0)) } }),
    });

    // Fifty is exactly two pages of 25, so the end can be found only by a third, empty read. The
    // number is padded to two digits so that text order is number order: without it "Member 10"
    // would come before "Member 2".
    RowList many;
    for (int i = 1; i <= 50; ++i)
        many << member(QString::number(100 + i), QStringLiteral("Member %1").arg(i, 2, 10, QLatin1Char('0')));
    m_pagesGym = newGym(many);
}

void PagingTest::init()
{
    // Set before every test and not once, because countsMatchTheLists() goes back to the real
    // clock.
    Clock::setFixed(kNow);
}

void PagingTest::cleanupTestCase()
{
    Clock::reset();
}

// The gym comes first, since its id is written into each row, then the members, then the invoices.
// Invoices go in as one list in the caller's order, which the tests rely on when they name an
// invoice by its number.
QString PagingTest::newGym(const RowList &members, const RowList &invoices)
{
    const QString gym = TestAccounts::newGym(*m_client, QStringLiteral("Paging Gym"), 9);
    QVariantList rows;
    // Taken by value, so stamping the gym id leaves the caller's list as it was.
    for (Row r : members) {
        r.insert("gymId", gym);
        rows << r;
    }
    // An empty list sends no request; most gyms here are made without invoices.
    if (!rows.isEmpty())
        AwaitTask::run(m_client->from("members").insert(rows).execute());
    rows.clear();
    for (Row r : invoices) {
        r.insert("gymId", gym);
        rows << r;
    }
    if (!rows.isEmpty())
        AwaitTask::run(m_client->from("payments").insert(rows).execute());
    return gym;
}

// Sets the active gym without loading it, so the store's lists start empty and hold just what the
// test asks for. m_stores keeps the store to the end of the run, and because it holds pointers,
// adding more stores does not move the ones already handed out.
AppStore *PagingTest::storeFor(const QString &gym)
{
    m_stores.push_back(std::make_unique<AppStore>(m_client.get()));
    m_stores.back()->activeGymId = gym;
    return m_stores.back().get();
}

// The paid part follows from the due, so total = paid + remaining holds: a due of 250 gives 750
// paid of 1000. Every invoice is dated 09:00, so `day` alone decides the order by date.
Row PagingTest::invoice(const QString &memberId, const QString &memberName, int day, double remaining)
{
    return { { "id", QString::number(++m_nextInvoiceId) }, { "memberId", memberId },
        { "memberName", memberName }, { "type", "Admission" }, { "date", at(day, QTime(9, 0)) },
        { "total", 1000.0 }, { "paid", 1000.0 - remaining }, { "remaining", remaining } };
}

// Walks 50 members in pages: 25 rows, then 50, then an empty page that adds nothing and clears
// membersHasMore. After the second page the store cannot know it is at the end, since that page
// was as full as the first.
void PagingTest::memberPagesEndOnAnEmptyPage()
{
    AppStore *store = storeFor(m_pagesGym);
    AwaitTask::run(store->loadMemberPage(true));
    QCOMPARE(store->pagedMembers.size(), 25);
    QVERIFY(store->membersHasMore);
    QVERIFY(!store->membersLoading);
    QCOMPARE(store->pagedMembers.first().value("name").toString(), QStringLiteral("Member 01"));

    AwaitTask::run(store->loadMemberPage());
    QCOMPARE(store->pagedMembers.size(), 50);
    QVERIFY2(store->membersHasMore, "a full page must keep asking");
    QCOMPARE(store->pagedMembers.last().value("name").toString(), QStringLiteral("Member 50"));

    AwaitTask::run(store->loadMemberPage());
    QCOMPARE(store->pagedMembers.size(), 50);
    QVERIFY(!store->membersHasMore);

    // Nothing more is read once the end is known; a reset starts over.
    AwaitTask::run(store->loadMemberPage());
    QCOMPARE(store->pagedMembers.size(), 50);
    AwaitTask::run(store->loadMemberPage(true));
    QCOMPARE(store->pagedMembers.size(), 25);
    QVERIFY(store->membersHasMore);
}

// The expected ids are in list order. Member 5 is marked out and so is missing from every row
// except the one for inactive members.
void PagingTest::memberFiltersAndSorts_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("gender");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("inactiveOnly");
    QTest::addColumn<QStringList>("ids");

    using S = AppStore::MemberSort;
    // Now is 15:00: Farah ends at 16:00 today (still active), Gopal at 14:00 (expired).
    QTest::newRow("all, a to z, nameless last")
        << int(S::az) << "all"
        << "All"
        << "All"
        << "All" << false << QStringList { "1", "2", "3", "4", "7", "8", "6" };
    // This is not the first order turned round: the names reverse, but nameless member 6 stays at
    // the end.
    QTest::newRow("z to a, nameless last")
        << int(S::za) << "all"
        << "All"
        << "All"
        << "All" << false << QStringList { "8", "7", "4", "3", "2", "1", "6" };
    // The starts lie 3, 5, 10, 20, 40 and 60 days back, in that order; member 6 has none and comes
    // last both here and under "oldest".
    QTest::newRow("newest, no start last")
        << int(S::newest) << "all"
        << "All"
        << "All"
        << "All" << false << QStringList { "7", "4", "1", "3", "2", "8", "6" };
    QTest::newRow("oldest, no start last")
        << int(S::oldest) << "all"
        << "All"
        << "All"
        << "All" << false << QStringList { "8", "2", "3", "1", "4", "7", "6" };
    // Whole days: a plan ending later today (7, 8) has expired, as every status says.
    QTest::newRow("active: vip or ending after today, not blocked")
        << int(S::az) << "active"
        << "All"
        << "All"
        << "All" << false << QStringList { "1", "3", "6" };
    // Member 3 ended five days ago but is a VIP, so he is in the active list and not here. Member
    // 7 ends an hour after the fixed now and is listed all the same, because the day decides.
    QTest::newRow("expired: ending today or before, not vip, not blocked")
        << int(S::az) << "expired"
        << "All"
        << "All"
        << "All" << false << QStringList { "2", "7", "8" };
    QTest::newRow("blocked") << int(S::az) << "blocked"
                             << "All"
                             << "All"
                             << "All" << false << QStringList { "4" };
    // The stored values are "Female" and "female", and the filter is given in a third spelling, so
    // neither side's case may matter.
    QTest::newRow("gender any case") << int(S::az) << "all"
                                     << "FEMALE"
                                     << "All"
                                     << "All" << false << QStringList { "1", "2" };
    QTest::newRow("batch") << int(S::az) << "all"
                           << "All"
                           << "Evening"
                           << "All" << false << QStringList { "2" };
    // A comma separates conditions and a parenthesis closes a group in the backend's filter
    // syntax, so this batch is found only if the value is quoted on its way there.
    QTest::newRow("batch with filter marks") << int(S::az) << "all"
                                             << "All"
                                             << "a,b)"
                                             << "All" << false << QStringList { "8" };
    // Member 2 has "gold" and the others the default "Gold"; 3, 7 and 8 have plans of their own.
    QTest::newRow("plan any case") << int(S::az) << "all"
                                   << "All"
                                   << "All"
                                   << "GOLD" << false << QStringList { "1", "2", "4", "6" };
    // Read as a pattern, "50%" would match "500" too and bring in member 8.
    QTest::newRow("plan with a percent sign is literal") << int(S::az) << "all"
                                                         << "All"
                                                         << "All"
                                                         << "50%" << false << QStringList { "7" };
    // The status asked for is "blocked", yet blocked member 4 is left out and member 5, who is
    // marked out but not blocked, is the one found.
    QTest::newRow("inactive only ignores the status") << int(S::az) << "blocked"
                                                      << "All"
                                                      << "All"
                                                      << "All" << true << QStringList { "5" };
    // Members 1, 3 and 6 are active, and of these only Asha is female. Bina is female with a gold
    // plan but has expired and trains in the evening.
    QTest::newRow("filters combine") << int(S::az) << "active"
                                     << "Female"
                                     << "Morning"
                                     << "Gold" << false << QStringList { "1" };
}

void PagingTest::memberFiltersAndSorts()
{
    QFETCH(int, sort);
    QFETCH(QString, status);
    QFETCH(QString, gender);
    QFETCH(QString, batch);
    QFETCH(QString, plan);
    QFETCH(bool, inactiveOnly);
    QFETCH(QStringList, ids);

    AppStore *store = storeFor(m_filterGym);
    AppStore::MemberFilter filter;
    filter.statusFilter = status;
    filter.genderFilter = gender;
    filter.batchFilter = batch;
    filter.planFilter = plan;
    filter.inactiveOnly = inactiveOnly;
    // A new store and a reset, so one read gives the whole answer. No row expects more than 7
    // members, and a page shorter than 25 ends the list without a further read.
    AwaitTask::run(store->loadMemberPage(true, AppStore::MemberSort(sort), filter));
    QCOMPARE(idsOf(store->pagedMembers), ids);
    QVERIFY(!store->membersHasMore);
}

// Search hits and normal pages share pagedMembers, so the store has to know which of the two it is
// showing. Covers both ways back from a search: a page load with reset, and a blank query.
void PagingTest::resetEndsTheSearch()
{
    AppStore *store = storeFor(m_filterGym);
    AwaitTask::run(store->searchMembers("asha"));
    QVERIFY(store->searchActive);
    QCOMPARE(idsOf(store->pagedMembers), QStringList { "1" });

    // A page without reset leaves the hits alone; a reset leaves search mode.
    AwaitTask::run(store->loadMemberPage());
    QCOMPARE(idsOf(store->pagedMembers), QStringList { "1" });
    AwaitTask::run(store->loadMemberPage(true));
    QVERIFY(!store->searchActive);
    QVERIFY(store->searchQuery.isEmpty());
    // Seven of the eight members, as the marked-out one is in no normal page.
    QCOMPARE(store->pagedMembers.size(), 7);

    // A blank search ends search mode the same way.
    AwaitTask::run(store->searchMembers("asha"));
    AwaitTask::run(store->searchMembers("   "));
    QVERIFY(!store->searchActive);
    // Polled, because the normal page may still be loading when the blank search's own task has
    // ended.
    QTRY_COMPARE(store->pagedMembers.size(), 7);
}

void PagingTest::searchOrders_data()
{
    QTest::addColumn<RowList>("members");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");

    // Chosen so that order by number and by text differ: as text "004210" comes before "00423", as
    // numbers 423 comes before 4210. Member 7's phone starts with 0042, while member 5's phone and
    // the id 90042 only contain it.
    const RowList byId = {
        member("5", "E", { { "phoneStr", "12004234" } }), member("90042", "F"), member("004210", "D"),
        member("7", "G", { { "phoneStr", "00429911" } }), member("00423", "C"), member("0042", "A"),
        member("00421", "B"), member("8", "H"), // no 0042 anywhere
    };
    // The blanks round the query must be trimmed before it can count as digits or equal an id.
    QTest::newRow("digits: exact id, ids by number, phone, rest by number")
        << byId << " 0042 " << QStringList { "0042", "00421", "00423", "004210", "7", "5", "90042" };

    // "shan" and "Shreya" start with the query, "Asha" and "Esha" only contain it, and "Bob" must
    // not show. The mixed case checks that neither the match nor the order depends on it.
    const RowList byName = {
        member("1", "Asha"),
        member("2", "Shreya"),
        member("3", "Esha"),
        member("4", "shan"),
        member("5", "Bob"),
    };
    QTest::newRow("name: starts first, then text order")
        << byName << "SH" << QStringList { "4", "2", "1", "3" };
    QTest::newRow("name with wildcards matches literally")
        << RowList { member("1", "50% off"), member("2", "500 club"), member("3", "a_b"), member("4", "axb") }
        << "50%" << QStringList { "1" };
    // In a LIKE pattern an underscore stands for any one character, so without escaping "axb"
    // would be found as well.
    QTest::newRow("underscore is no wildcard")
        << RowList { member("1", "a_b"), member("2", "axb") } << "a_b" << QStringList { "1" };
}

void PagingTest::searchOrders()
{
    QFETCH(RowList, members);
    QFETCH(QString, query);
    QFETCH(QStringList, ids);

    // Each data row gets a gym of its own, so the same ids can be used again and no other row's
    // members turn up among the hits.
    AppStore *store = storeFor(newGym(members));
    AwaitTask::run(store->searchMembers(query));
    QVERIFY(store->searchActive);
    // The stored query is trimmed but keeps its case: "SH" stays "SH".
    QCOMPARE(store->searchQuery, query.trimmed());
    QCOMPARE(idsOf(store->searchResults), ids);
    // With fewer than 25 hits the first reveal shows them all, so the shown list equals the full
    // result.
    QCOMPARE(idsOf(store->pagedMembers), ids);
    QVERIFY(!store->membersHasMore);
    QVERIFY(!store->membersLoading);
}

// The search reads all 50 hits at once into searchResults and shows 25 of them in pagedMembers.
// Searching again for the same text is how a caller asks for the next 25.
void PagingTest::searchRevealsTwentyFiveAtATime()
{
    AppStore *store = storeFor(m_pagesGym);
    AwaitTask::run(store->searchMembers("member"));
    QCOMPARE(store->searchResults.size(), 50);
    QCOMPARE(store->pagedMembers.size(), 25);
    QVERIFY(store->membersHasMore);

    int notified = 0;
    bool loadingSeen = false;
    // Connected only after the first search, so the count covers the reveal alone: one signal for
    // the loading state and one for the new hits.
    connect(store, &AppStore::changed, this, [&] {
        ++notified;
        loadingSeen = loadingSeen || store->membersLoading;
    });
    // The reveal shows its loading state first and the hits only after its pause.
    auto reveal = store->searchMembers("member");
    // Checked before the task is awaited: it has already run up to its first pause, and by then
    // the loading state must have been announced while the list is still at 25.
    QVERIFY(loadingSeen);
    QCOMPARE(store->pagedMembers.size(), 25);
    AwaitTask::run(std::move(reveal));
    QCOMPARE(notified, 2);
    QCOMPARE(store->pagedMembers.size(), 50);
    QCOMPARE(store->pagedMembers.at(25).value("name").toString(), QStringLiteral("Member 26"));
    QVERIFY(!store->membersHasMore);
    QVERIFY(!store->membersLoading);

    // With every hit shown, asking once more must neither repeat rows nor start the list over.
    AwaitTask::run(store->searchMembers("member"));
    QCOMPARE(store->pagedMembers.size(), 50);
}

// A number is looked for among the members first; when that finds nobody, it is read as an invoice
// number and that invoice's member is shown.
void PagingTest::digitSearchFallsBackToInvoiceNumber()
{
    // Invoices #1 (Kim) and #2 (Jai); no member's id holds the digit 2.
    const QString gym = newGym({ member("55", "Ira"), member("56", "Jai"), member("57", "Kim") },
        { invoice("57", "Kim", -1), invoice("56", "Jai", -1) });
    AppStore *store = storeFor(gym);
    // The status filter would exclude Jai (not blocked); the invoice's member shows anyway.
    AppStore::MemberFilter blockedOnly;
    blockedOnly.statusFilter = QStringLiteral("blocked");
    AwaitTask::run(store->searchMembers("2", false, blockedOnly));
    QCOMPARE(idsOf(store->pagedMembers), QStringList { "56" });

    // A number that is no invoice finds nothing.
    AwaitTask::run(store->searchMembers("4444"));
    // Also checks that the previous hit is gone, since the same store still showed Jai.
    QVERIFY(store->pagedMembers.isEmpty());
    QVERIFY(!store->membersHasMore);
}

// Starts loads that overlap and awaits them in different orders. Each answer has to check, when it
// arrives, that the store still wants it before it touches the lists or the loading flag.
void PagingTest::staleSearchResultIsDropped()
{
    AppStore *store = storeFor(m_filterGym);
    // Two searches in flight: whichever answer comes last, the list holds the newer one's.
    auto older = store->searchMembers("asha");
    auto newer = store->searchMembers("bina");
    // Awaiting the newer search first gives the older one the chance to finish last, when it could
    // overwrite the newer hits.
    AwaitTask::run(std::move(newer));
    AwaitTask::run(std::move(older));
    QCOMPARE(store->searchQuery, QStringLiteral("bina"));
    QCOMPARE(idsOf(store->searchResults), QStringList { "2" });
    QCOMPARE(idsOf(store->pagedMembers), QStringList { "2" });

    // A search that ends after the user left search mode changes nothing.
    auto left = store->searchMembers("chet");
    // Clearing starts a load of the normal page that nothing here can await, so its result is
    // polled for below.
    store->clearMemberSearch();
    AwaitTask::run(std::move(left));
    QVERIFY(!store->searchActive);
    QVERIFY(store->searchResults.isEmpty());
    QTRY_COMPARE(store->pagedMembers.size(), 7);
    QTRY_VERIFY(!store->membersLoading);

    // A page that arrives after a search began is not mixed into the hits.
    auto page = store->loadMemberPage(true);
    auto search = store->searchMembers("dev");
    AwaitTask::run(std::move(search));
    AwaitTask::run(std::move(page));
    QCOMPARE(idsOf(store->pagedMembers), QStringList { "4" });
    QVERIFY(!store->membersLoading);

    // Leaving search mode during a reveal's pause: the reveal adds nothing, and the page
    // load that clearing started keeps its loading state until its page is in.
    AppStore *many = storeFor(m_pagesGym);
    // The first search shows 25 of the 50 hits, which makes the second, with the same text, a
    // reveal and not a new search.
    AwaitTask::run(many->searchMembers("member"));
    auto reveal = many->searchMembers("member");
    many->clearMemberSearch();
    // This loading state belongs to the page load. The reveal ends first and must not switch it
    // off.
    QVERIFY(many->membersLoading);
    AwaitTask::run(std::move(reveal));
    QTRY_VERIFY(!many->membersLoading);
    QVERIFY(!many->searchActive);
    // A count of 50 would mean the reveal had still added its hits to the page.
    QCOMPARE(many->pagedMembers.size(), 25);
    QCOMPARE(many->pagedMembers.first().value("name").toString(), QStringLiteral("Member 01"));
}

// The windows do not overlap: expired is today and before, then come days 1 to 7, 8 to 10, 11 to
// 15 and 16 to 30. Each is tested by a member on its first day and one on its last.
void PagingTest::expiryWindows_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("ids");
    using W = AppStore::ExpiryWindow;
    using S = AppStore::ExpirySort;
    // For plans that have ended, "earliest" puts the most recent end first, so today's e0 comes
    // before yesterday's e1. For the windows ahead it puts the nearest end first, and "oldest"
    // turns either one round.
    QTest::newRow("expired, earliest: latest end first")
        << int(W::expired) << int(S::earliest) << QStringList { "e0", "e1" };
    QTest::newRow("expired, oldest") << int(W::expired) << int(S::oldest) << QStringList { "e1", "e0" };
    QTest::newRow("in7 keeps all of day 7") << int(W::in7) << int(S::earliest) << QStringList { "e2", "e3" };
    QTest::newRow("in7, oldest") << int(W::in7) << int(S::oldest) << QStringList { "e3", "e2" };
    QTest::newRow("in10") << int(W::in10) << int(S::earliest) << QStringList { "e4", "e5" };
    QTest::newRow("in15") << int(W::in15) << int(S::earliest) << QStringList { "e6", "e7" };
    QTest::newRow("in30 stops before day 31")
        << int(W::in30) << int(S::earliest) << QStringList { "e8", "e9" };
}

void PagingTest::expiryWindows()
{
    QFETCH(int, window);
    QFETCH(int, sort);
    QFETCH(QStringList, ids);
    // Built by whichever row runs first. Members e10, v, b and m are expected in no window: e10
    // ends a day too late, v would count as expired were he not a VIP, and b and m would fall in
    // the 7 days were they not blocked or marked out.
    if (m_expiryGym.isEmpty()) {
        m_expiryGym = newGym({
            member("e0", "Today late", { { "endDate", at(0, QTime(23, 59)) } }),
            member("e1", "Yesterday", { { "endDate", at(-1, QTime(10, 0)) } }),
            member("e2", "Tomorrow", { { "endDate", at(1) } }),
            member("e3", "Day seven", { { "endDate", at(7, QTime(10, 0)) } }),
            member("e4", "Day eight", { { "endDate", at(8) } }),
            member("e5", "Day ten late", { { "endDate", at(10, QTime(23, 59, 59)) } }),
            member("e6", "Day eleven", { { "endDate", at(11) } }),
            member("e7", "Day fifteen", { { "endDate", at(15, QTime(12, 0)) } }),
            member("e8", "Day sixteen", { { "endDate", at(16) } }),
            member("e9", "Day thirty", { { "endDate", at(30, QTime(23, 0)) } }),
            member("e10", "Day thirty-one", { { "endDate", at(31) } }),
            member("v", "Vip", { { "vip", true }, { "endDate", at(-1) } }),
            member("b", "Blocked", { { "blocked", true }, { "endDate", at(2) } }),
            member("m", "Out", { { "markedOut", true }, { "endDate", at(2) } }),
        });
    }
    AppStore *store = storeFor(m_expiryGym);
    AwaitTask::run(store->loadExpiryPage(true, AppStore::ExpirySort(sort), AppStore::ExpiryWindow(window)));
    QCOMPARE(idsOf(store->pagedExpiryMembers), ids);
    QVERIFY(!store->expiryHasMore);
    QVERIFY(!store->expiryLoading);
}

void PagingTest::countsMatchTheLists()
{
    // The dashboard's counts come from the backend at its own "now": this gym lives today.
    Clock::reset();
    const QDate today = QDate::currentDate();
    // Stands in for at(), which counts from the fixed day in 2020 and would put every one of these
    // ends far in the past.
    const auto on
        = [&today](int days, QTime time) { return Rows::isoLocal(QDateTime(today.addDays(days), time)); };
    const QString gym = newGym({
        member("c1", "Ended yesterday", { { "endDate", on(-1, QTime(10, 0)) } }),
        member("c2", "Ends today at midnight", { { "endDate", on(0, QTime(0, 0)) } }),
        member("c3", "Ends tonight", { { "endDate", on(0, QTime(23, 59)) } }),
        member("c4", "Ends tomorrow", { { "endDate", on(1, QTime(0, 0)) } }),
        member("c5", "Ends in a week", { { "endDate", on(7, QTime(12, 0)) } }),
        member("c6", "Vip", { { "vip", true }, { "endDate", on(-5, QTime(0, 0)) } }),
        member("c7", "Blocked", { { "blocked", true }, { "endDate", on(-5, QTime(0, 0)) } }),
        member("c8", "Left", { { "markedOut", true }, { "endDate", on(-5, QTime(0, 0)) } }),
        member("c9", "No plan end", { { "endDate", Json::nullValue() } }),
    });
    AppStore *store = storeFor(gym);
    // Brings in the counts that the checks below compare with the lists.
    AwaitTask::run(store->fetchRealtimeDashboardStats());
    // Reloads pagedMembers on every call, so a loop over the rows of one status has to run before
    // the next status is asked for. The ids are sorted because only membership matters here.
    const auto listed = [store](const QString &status) {
        AppStore::MemberFilter filter;
        filter.statusFilter = status;
        AwaitTask::run(store->loadMemberPage(true, AppStore::MemberSort::az, filter));
        return sorted(idsOf(store->pagedMembers));
    };

    // Each chip's count is the number of members its list shows, and every member listed
    // carries the chip's status.
    const QStringList expired = listed("expired");
    // Ending at midnight as today begins and ending at 23:59 tonight are treated alike: both have
    // expired today.
    QCOMPARE(expired, QStringList({ "c1", "c2", "c3" }));
    QCOMPARE(store->expiredMembersCount(), qint64(expired.size()));
    QCOMPARE(store->dashboardStats.value("expired").toLongLong(), qint64(expired.size()));
    for (const Row &row : std::as_const(store->pagedMembers))
        QVERIFY(MemberStatus::of(row, today).status == MemberStatus::Status::Expired);
    const QStringList active = listed("active");
    // c4 ends at the first moment of tomorrow and is still active; c6 ended five days ago but
    // stays in as a VIP.
    QCOMPARE(active, QStringList({ "c4", "c5", "c6" }));
    QCOMPARE(store->activeMembersCount(), qint64(active.size()));
    for (const Row &row : std::as_const(store->pagedMembers)) {
        const MemberStatus::Status status = MemberStatus::of(row, today).status;
        QVERIFY(status == MemberStatus::Status::Active || status == MemberStatus::Status::Vip);
    }
    QCOMPARE(store->blockedMembersCount(), qint64(listed("blocked").size()));
    QCOMPARE(store->markedOutMembersCount(), qint64(1));
    // The total takes in the blocked and the marked-out member too: 3 expired, 3 active, 1
    // blocked, 1 marked out and 1 without an end make 9.
    QCOMPARE(store->totalMembersCount(), qint64(9)); // the member without a plan end is in "All" alone

    // The expired window of the follow-up list holds the same members as the expired chip.
    AwaitTask::run(
        store->loadExpiryPage(true, AppStore::ExpirySort::earliest, AppStore::ExpiryWindow::expired));
    QCOMPARE(sorted(idsOf(store->pagedExpiryMembers)), expired);
    AwaitTask::run(store->loadExpiryPage(true, AppStore::ExpirySort::earliest, AppStore::ExpiryWindow::in7));
    QCOMPARE(sorted(idsOf(store->pagedExpiryMembers)), QStringList({ "c4", "c5" }));
}

void PagingTest::invoicePagesAndDueOnly()
{
    if (m_invoiceGym.isEmpty()) {
        RowList invoices;
        // Invoice i is dated i days back, so number 1 is the newest. Odd numbers are Ann's and
        // even ones Ben's, 15 each, and every sixth has a due of 250: 6, 12, 18, 24 and 30.
        for (int i = 1; i <= 30; ++i)
            invoices << invoice(i % 2 ? "a" : "b", i % 2 ? "Ann" : "Ben", -i, i % 6 == 0 ? 250.0 : 0.0); // #i
        m_invoiceGym = newGym({ member("a", "Ann"), member("b", "Ben") }, invoices);
    }
    AppStore *store = storeFor(m_invoiceGym);
    AwaitTask::run(store->loadInvoicePage(true));
    QCOMPARE(store->pagedInvoices.size(), 25);
    QVERIFY(store->invoicesHasMore);
    QCOMPARE(store->pagedInvoices.first().value("invoiceNo").toLongLong(), 1); // newest date first

    // Asking for due invoices starts over from the first page, even without reset.
    AwaitTask::run(store->loadInvoicePage(false, true));
    QVERIFY(store->invoicesDueOnly);
    QStringList numbers;
    for (const Row &r : store->pagedInvoices)
        numbers << r.value("invoiceNo").toString();
    // Five due invoices, newest first. Leftovers of the 25 shown before would appear here if
    // changing the filter did not clear the list.
    QCOMPARE(numbers, (QStringList { "6", "12", "18", "24", "30" }));
    QVERIFY(!store->invoicesHasMore);

    // And back to all invoices.
    AwaitTask::run(store->loadInvoicePage(false, false));
    QCOMPARE(store->pagedInvoices.size(), 25);
    AwaitTask::run(store->loadInvoicePage());
    // The last five invoices make a short page, 25 + 5 = 30, which is enough to end the list
    // without an empty read.
    QCOMPARE(store->pagedInvoices.size(), 30);
    QVERIFY(!store->invoicesHasMore);
}

void PagingTest::memberSessionReadsOwnInvoicesOnly()
{
    // Lets this test run by itself: the other test's body is what fills the gym.
    if (m_invoiceGym.isEmpty())
        invoicePagesAndDueOnly();
    AppStore *store = storeFor(m_invoiceGym);
    // The client is still signed in as the owner, who can read all 30 invoices, so the limit to
    // one member checked here is the store's own.
    store->memberMode = true;
    store->memberId = QStringLiteral("b");
    AwaitTask::run(store->loadInvoicePage(true));
    // Ben has the 15 even-numbered invoices, few enough for one page.
    QCOMPARE(store->pagedInvoices.size(), 15);
    for (const Row &r : store->pagedInvoices)
        QCOMPARE(r.value("memberId").toString(), QStringLiteral("b"));

    // A member session without a member id reads nobody's invoices.
    AppStore *anonymous = storeFor(m_invoiceGym);
    // The member id is left unset. The store must take that as "no invoices" and not as "no
    // limit".
    anonymous->memberMode = true;
    AwaitTask::run(anonymous->loadInvoicePage(true));
    QVERIFY(anonymous->pagedInvoices.isEmpty());
    QVERIFY(!anonymous->invoicesHasMore);

    // Member mode loads no member pages.
    AwaitTask::run(store->loadMemberPage(true));
    QVERIFY(store->pagedMembers.isEmpty());
}

// The texts hold characters that mean something in a filter list or a LIKE pattern, and each must
// find just the name that contains them as typed. The texts are in lower case where the names are
// not, so the match must ignore case too.
void PagingTest::invoiceSearchMatchesLiterally_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("comma and parentheses") << "rao, asha (" << QStringList { "Rao, Asha (VIP)" };
    QTest::newRow("closing parenthesis after a comma") << "a,b)" << QStringList { "Club a,b) x" };
    QTest::newRow("percent is no wildcard") << "50%" << QStringList { "50% Club" };
    QTest::newRow("double quotes") << "\"x\"" << QStringList { "Quote \"x\" Man" };
    // In C++ source this is a, one backslash, b. LIKE takes a backslash as its escape character,
    // so it has to be escaped itself to be found.
    QTest::newRow("backslash") << "a\\b" << QStringList { "Path a\\b" };
    QTest::newRow("full stop and colon") << "dr. k:" << QStringList { "Dr. K: Iyer" };
    QTest::newRow("plain text, newest first") << "rao" << QStringList { "Rao, Asha (VIP)", "Rao Asha" };
    // This id is in no member's name, so the hit can come only from the member id.
    QTest::newRow("member id") << "mid-7" << QStringList { "Seven" };
    // The fourth invoice added is the one for "50% Club". "500 Club" has the member id m4 and must
    // not be found through the digit in it.
    QTest::newRow("invoice number") << "4" << QStringList { "50% Club" };
}

void PagingTest::invoiceSearchMatchesLiterally()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    // Kept between the data rows, so the gym is filled once and the invoice numbers stay 1 to 9
    // for every row.
    static QString gym;
    if (gym.isEmpty()) {
        const QStringList all = { "Rao, Asha (VIP)", "Rao Asha", "Club a,b) x", "50% Club", "500 Club",
            "Quote \"x\" Man", "Path a\\b", "Dr. K: Iyer", "Seven" };
        RowList members, invoices;
        for (int i = 0; i < all.size(); ++i) {
            const QString id = i == all.size() - 1 ? QStringLiteral("mid-7") : QStringLiteral("m%1").arg(i);
            members << member(id, all.at(i));
            // Each invoice is a day older than the one before, so newest first is the order of the
            // names above.
            invoices << invoice(id, all.at(i), -i);
        }
        gym = newGym(members, invoices);
    }
    AppStore *store = storeFor(gym);
    const RowList rows = AwaitTask::run(store->searchInvoices(10, text));
    QStringList got;
    for (const Row &r : rows)
        got << r.value("memberName").toString();
    QCOMPARE(got, names);
}

void PagingTest::dashboardSearch()
{
    // Invoices #1 (Asha) and #2 (Bina).
    const QString gym = newGym(
        { member("0001", "Asha"), member("9", "Ravi", { { "phoneStr", "9000010" } }), member("3", "Bina") },
        { invoice("0001", "Asha", -1), invoice("3", "Bina", -2) });
    AppStore *store = storeFor(gym);
    // The blanks and the capitals must not matter: the text finds the member by name and the
    // invoice by its member's name.
    AppStore::SearchResult r = AwaitTask::run(store->searchDashboard("  ASH "));
    QCOMPARE(idsOf(r.members), QStringList { "0001" });
    QCOMPARE(r.invoices.size(), 1);
    QCOMPARE(r.invoices.first().value("invoiceNo").toLongLong(), 1);

    r = AwaitTask::run(store->searchDashboard("0001"));
    // Asha matches by her id and Ravi by his phone, as 9000010 contains 0001. Sorted, since the
    // order of the two is not what is tested.
    QCOMPARE(sorted(idsOf(r.members)), (QStringList { "0001", "9" }));
    QCOMPARE(r.invoices.size(), 1); // the digits read as the invoice number 1
    QCOMPARE(r.invoices.first().value("memberId").toString(), QStringLiteral("0001"));

    // The result still holds the previous hits until it is assigned, so empty lists show that a
    // blank text really gives none.
    r = AwaitTask::run(store->searchDashboard("   "));
    QVERIFY(r.members.isEmpty());
    QVERIFY(r.invoices.isEmpty());
}

// Runs the tests with an event loop but no window system. The moc include after it is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(PagingTest)
#include "tst_paging.moc"
