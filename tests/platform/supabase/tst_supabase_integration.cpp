// The backend client against a running localbase: every builder feature on small tables,
// the auth flows (the test plays the browser and reads the mail outbox) and storage.
#include "LocalbaseInfo.h"
#include "TestAsync.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"
#include "supabase/rest/PagedRead.h"
#include "supabase/storage/StorageClient.h"
#include "system/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

using namespace Supabase;
using TestAsync::run;
using C = Condition;

namespace {

// An app-style address that no web server answers. Confirmation, recovery and OAuth answers end in
// a redirect to it, so the tests read the Location header and hand that address to
// sessionFromUrl().
const QString kRedirect = QStringLiteral("com.karvello.gym://login-callback");

// Plays the user's web browser. Both methods block on a local event loop, so a test can write a
// chain of page visits as straight-line code.
struct Browser
{
    // Shared by the requests of one Browser, so cookies set by one answer go out with the next, as
    // in the two steps of oauthWithPkce().
    QNetworkAccessManager nam;

    // One GET without following redirects; returns the status and the Location header.
    QPair<int, QUrl> get(const QUrl &url)
    {
        QNetworkRequest r(url);
        // Without the manual policy Qt 6 would handle the redirect itself and the test would lose
        // the 302 or 303 reply whose Location it needs.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = nam.get(r);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after 15 seconds even if the reply never finishes; the status attribute is
        // then unset and reads as 0. The loop is the timer's context, so a timer still pending
        // when the function returns is dropped with it.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // fromEncoded() takes the header as already percent-encoded text, so codes and messages
        // inside the address aren't escaped a second time. A reply without the header gives an
        // empty URL.
        const QUrl location = QUrl::fromEncoded(reply->rawHeader("Location"));
        reply->deleteLater();
        return { status, location };
    }
    // Fetches a page's content under Qt's default redirect policy, unlike get(). The status is
    // written on each call and is 0 when no HTTP answer came in time.
    QByteArray body(const QUrl &url, int *status)
    {
        QNetworkReply *reply = nam.get(QNetworkRequest(url));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray data = reply->readAll();
        reply->deleteLater();
        return data;
    }
};

} // namespace

// The tests share one running server and its database, so each works on gyms or mail addresses
// made with uniqueName() and filters by them. Rows left by another test then don't change its
// results.
class TestSupabaseIntegration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the tests, and a skip or failure here keeps all of them from
    // running.
    void initTestCase();
    // Runs after each test function and each data row, even when a check returned early. A clock
    // fixed in renewalAndSignOut() therefore can't leak into the next test.
    void cleanup() { Clock::reset(); }

    void filtersAndQuoting();
    void orderRangeCount();
    void pagedReadsByKey_data();
    void pagedReadsByKey();
    void singleRows();
    void embeds();
    void writes();
    void rpcAndErrors();
    void signUpConfirmAndSignIn();
    void renewalAndSignOut();
    void oauthWithPkce();
    void recoveryMail();
    void storageRoundTrip();

private:
    std::unique_ptr<SupabaseClient> newClient(std::shared_ptr<MemoryAuthStorage> storage = {});
    QString newGym();
    QVariantMap latestMail(const QString &to, const QString &type);
    Session confirmedUser(SupabaseClient &client, const QString &email, const QString &password);

    // Address and anonymous key of the server, filled in by initTestCase() and read by
    // newClient().
    LocalbaseInfo m_info;
    // Folder where the server drops its mails as JSON files; latestMail() searches it.
    QString m_outbox;
    // Addresses that clients from newClient() asked to open. The list belongs to the test object,
    // not to one client, so a test that counts entries clears it first.
    QList<QUrl> m_opened;
};

void TestSupabaseIntegration::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    // Skips only when there is no endpoint file at all. A file that exists but can't be loaded
    // falls through to the check below and fails the run, so a broken setup isn't mistaken for an
    // absent server.
    if (!info && !QFileInfo::exists(qEnvironmentVariable("KARVELLO_LOCALBASE_INFO")))
        QSKIP("no local server is running for this test run");
    QVERIFY2(info, qPrintable(error));
    m_info = *info;
    // The fixture keeps its data folder next to the endpoint file.
    m_outbox = QFileInfo(qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"))
                   .dir()
                   .filePath(QStringLiteral("data/outbox"));
}

// Builds an independent client for the local server. Passing the storage of an earlier client
// models an app restart, because the new one finds the session saved there; without an argument it
// starts signed out.
std::unique_ptr<SupabaseClient> TestSupabaseIntegration::newClient(std::shared_ptr<MemoryAuthStorage> storage)
{
    SupabaseSettings s;
    s.baseUrl = m_info.url;
    s.anonKey = m_info.anonKey;
    s.timeoutMs = 15000;
    if (!storage)
        storage = std::make_shared<MemoryAuthStorage>();
    // Stands in for opening the system browser: it records the address and reports success. It
    // captures the test object, so a client must not outlive it; the tests hold their clients as
    // locals.
    return std::make_unique<SupabaseClient>(s, storage, [this](const QUrl &u) {
        m_opened.append(u);
        return true;
    });
}

// Inserts a fresh gym through its own client and returns its id. The id comes back even if the
// insert failed, with only a warning, since QVERIFY can't return from a function with a result;
// the caller's later checks then show the problem.
QString TestSupabaseIntegration::newGym()
{
    auto client = newClient();
    const QString gym = uniqueName(QStringLiteral("GYM"));
    // The name is always "Gym " plus the id, which embeds() relies on when it compares the joined
    // name.
    const auto r = run(client->from("clt_gyms")
                           .insert(QVariantMap { { "gymId", gym }, { "name", QString("Gym " + gym) } })
                           .execute());
    if (!r.ok())
        qWarning() << "gym insert failed:" << r.describe();
    return gym;
}

// Finds the newest mail of one type to one address, or an empty map. It looks once and doesn't
// wait, so the mail must already be in the folder when the request that caused it returns.
QVariantMap TestSupabaseIntegration::latestMail(const QString &to, const QString &type)
{
    QDir dir(m_outbox);
    // Names are walked from last to first, so "newest" holds as long as the server's file names
    // sort by time. This matters after a resend, when one address can have several mails of the
    // same type.
    const auto files = dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QVariantMap mail = Json::parse(f.readAll()).toMap();
        if (mail.value("to").toString() == to && mail.value("type").toString() == type)
            return mail;
    }
    return {};
}

// Signs up a user and completes the confirmation, leaving this client signed in. On failure it
// warns and returns an empty Session, so callers check that accessToken isn't empty before going
// on.
Session TestSupabaseIntegration::confirmedUser(
    SupabaseClient &client, const QString &email, const QString &password)
{
    const auto up = run(client.auth().signUp(
        email, password, { { "full_name", "Test Owner" }, { "role", "owner" } }, kRedirect));
    if (!up.ok()) {
        qWarning() << "sign-up failed:" << up.describe();
        return {};
    }
    if (up.value->session)
        return *up.value->session; // the server confirms accounts at once
    const QVariantMap mail = latestMail(email, QStringLiteral("signup"));
    Browser browser;
    // Opening the link makes the server confirm the account and redirect to kRedirect. The status
    // isn't checked here, because a bad link shows up as an error from sessionFromUrl().
    const auto [status, location] = browser.get(QUrl(mail.value("link").toString()));
    Q_UNUSED(status)
    const auto s = run(client.auth().sessionFromUrl(location));
    // Prints only the scheme of the address, which keeps any code or token it carries out of the
    // log.
    if (!s.ok())
        qWarning() << "confirmation failed:" << s.describe() << location.scheme();
    // After an error the value is unset, and value_or turns that into the empty Session callers
    // test for.
    return s.value.value_or(Session());
}

// Sizes are picked against the six ids per gym: 1 gives six pages, 3 gives two full ones, 4 gives
// four rows and then two, 1000 fits all in one. Over two gyms there are twelve rows, and with
// pages of 2 the third page ends exactly where the first gym does.
void TestSupabaseIntegration::pagedReadsByKey_data()
{
    QTest::addColumn<qint64>("pageSize");
    QTest::addColumn<bool>("twoGyms"); // key (gymId, id) over two gyms, else id within one
    QTest::newRow("one row a page") << qint64(1) << false;
    QTest::newRow("pages fill exactly") << qint64(3) << false;
    QTest::newRow("last page short") << qint64(4) << false;
    QTest::newRow("one page") << qint64(1000) << false;
    QTest::newRow("two-column key, across gyms") << qint64(2) << true;
}

// Reads the same rows twice, once whole and once by pages, and expects identical lists. The server
// sorts both, so the test needs no assumption about how its collation orders ids such as "10", "9"
// or "q\"x".
void TestSupabaseIntegration::pagedReadsByKey()
{
    QFETCH(qint64, pageSize);
    QFETCH(bool, twoGyms);
    auto client = newClient();
    const QStringList gyms = twoGyms ? QStringList { newGym(), newGym() } : QStringList { newGym() };
    // Keys that sort as text ("10" before "9"), keys that need quoting in a filter, and
    // values that look like JSON keys or close objects, so a page's last key is read right.
    const QStringList ids { "1", "10", "9", "a,b (c)", "q\"x", "z}{" };
    QVariantList rows;
    // Both gyms get the same ids, so across gyms only the pair (gymId, id) is unique. Paging by id
    // alone would then skip or repeat rows at a page border.
    for (const QString &gym : gyms) {
        for (qsizetype i = 0; i < ids.size(); ++i)
            rows.append(QVariantMap { { "gymId", gym }, { "id", ids.at(i) },
                { "name", QStringLiteral("{\"id\": \"zz\"}, ] \\ %1").arg(i) },
                { "data", QVariantMap { { "id", "nested" }, { "list", QVariantList { 1, "]" } } } } });
    }
    const auto inserted = run(client->from("clt_members").insert(rows).execute());
    QVERIFY2(inserted.ok(), qPrintable(inserted.describe()));

    // Gives a new builder on each call, because order() changes the builder it is called on. The
    // paged read gets one without any order and is told the key separately.
    const auto query = [&] {
        QueryBuilder q = client->from("clt_members").select("*");
        if (twoGyms)
            q.in("gymId", { gyms.at(0), gyms.at(1) });
        else
            q.eq("gymId", gyms.at(0));
        return q;
    };
    const QStringList key = twoGyms ? QStringList { "gymId", "id" } : QStringList { "id" };
    QueryBuilder whole = query();
    for (const QString &column : key)
        whole.order(column);
    const auto expected = run(whole.execute());
    QVERIFY2(expected.ok(), qPrintable(expected.describe()));
    // Without this count, two reads that both lost the same rows would still agree and pass.
    QCOMPARE(expected.value->rows().size(), rows.size());

    const auto paged = run(readAllPages(client.get(), query(), key, pageSize));
    QVERIFY2(paged.ok(), qPrintable(paged.describe()));
    // Compares whole rows, nested data included, so order, gaps, repeats and damaged values all
    // count as failures.
    QCOMPARE(*paged.value, expected.value->rows());
}

void TestSupabaseIntegration::filtersAndQuoting()
{
    auto client = newClient();
    const QString gym = newGym();
    // Each name carries characters that mean something to a filter, a LIKE pattern or a URL:
    // commas, brackets, quotes, backslash, percent, underscore, star, plus, ampersand and hash.
    // Names 3 and 4 are a pair, as an unescaped "50%_off" pattern would match "50ab off" too.
    const QStringList hostile { QStringLiteral("a,b (c)"), QStringLiteral("q\"x\\y"),
        QStringLiteral("50%_off"), QStringLiteral("50ab off"), QStringLiteral("Zoë 北京"),
        QStringLiteral("dot.colon:star*"), QStringLiteral("plus+amp&eq=hash#") };
    QVariantList rows;
    // The expected lists below follow from this table. Index i becomes id i + 1 with paid = i *
    // 100, so ids 1 to 7 hold 0 to 600. The odd ids are vip. markedOut is null for id 1, true for
    // id 2 and false for the rest.
    for (int i = 0; i < hostile.size(); ++i)
        rows.append(QVariantMap { { "gymId", gym }, { "id", QString::number(i + 1) }, { "name", hostile[i] },
            { "paid", i * 100 }, { "vip", i % 2 == 0 },
            { "markedOut", i == 0 ? QVariant() : QVariant(i == 1) } });
    const auto inserted = run(client->from("clt_members").insert(rows).execute());
    QVERIFY2(inserted.ok(), qPrintable(inserted.describe()));

    // Runs a query and returns the matching ids in order. On an error the list holds the error
    // text instead, so the failing QCOMPARE prints the reason and an expected list can't match by
    // accident. Ids are single digits, so text order equals number order.
    auto ids = [&](QueryBuilder q) {
        const auto r = run(q.order("id").execute());
        QStringList out;
        if (!r.ok()) {
            out.append(r.describe());
            return out;
        }
        for (const Row &row : r.value->rows())
            out.append(row.value("id").toString());
        return out;
    };
    // The starting point of each check, limited to this test's gym; filters added later are
    // combined with it by AND.
    auto members = [&] { return client->from("clt_members").select("id").eq("gymId", gym); };

    // Each hostile text matches exactly its own row at the top level, in a list and in a tree.
    for (int i = 0; i < hostile.size(); ++i) {
        const QString id = QString::number(i + 1);
        QCOMPARE(ids(members().eq("name", hostile[i])), QStringList { id });
        QCOMPARE(ids(members().in("name", { hostile[i], "none" })), QStringList { id });
        QCOMPARE(ids(members().or_({ C::eq("name", hostile[i]), C::eq("id", "none") })), QStringList { id });
        // Like::literal() has to escape the pattern characters. Otherwise "50%_off" would also
        // find id 4, and the backslash in name 2 would be read as an escape and no longer match
        // itself.
        QCOMPARE(ids(members().ilike("name", Like::literal(hostile[i]))), QStringList { id });
    }
    // Unescaped, these two characters would match any text of at least one character and return
    // all seven rows.
    QCOMPARE(ids(members().ilike("name", Like::contains("%_"))), QStringList { "3" });
    // The upper-case Ë checks that case is ignored beyond ASCII letters as well.
    QCOMPARE(ids(members().ilike("name", Like::startsWith("ZOË"))), QStringList { "5" });
    // Here the percent sign is a real wildcard: like() takes a raw pattern, and both names
    // starting with 50 match.
    QCOMPARE(ids(members().like("name", "50%")), (QStringList { "3", "4" }));
    // The middle entry matches no id. It is there because a list that wasn't quoted would split at
    // its comma and break at its brackets.
    QCOMPARE(ids(members().in("id", { "1", "a,b (c)", "3" })), (QStringList { "1", "3" }));

    // Comparisons, null and booleans.
    QCOMPARE(ids(members().gte("paid", 500)), (QStringList { "6", "7" }));
    // Two filters on one column must both reach the server: above 500 drops id 6, up to 600 keeps
    // id 7.
    QCOMPARE(ids(members().gt("paid", 500).lte("paid", 600)), QStringList { "7" });
    QCOMPARE(ids(members().lt("paid", 100)), QStringList { "1" });
    QCOMPARE(ids(members().neq("paid", 0).lte("paid", 200)), (QStringList { "2", "3" }));
    // A null value has to become an IS NULL test, since in SQL a comparison with null is never
    // true and would return nothing.
    QCOMPARE(ids(members().eq("markedOut", QVariant())), QStringList { "1" });
    // Null or false covers ids 1 and 3 to 7; the vip filter outside the group then removes 4 and
    // 6.
    QCOMPARE(ids(members().or_({ C::is("markedOut", Is::Null), C::eq("markedOut", false) }).eq("vip", true)),
        (QStringList { "1", "3", "5", "7" }));
    QCOMPARE(ids(members().eq("markedOut", true)), QStringList { "2" });
    // The first negation leaves 2, 4 and 6, the second takes out 2.
    QCOMPARE(ids(members().not_(C::eq("vip", true)).not_(C::in("id", { "2" }))), (QStringList { "4", "6" }));
    // Negates a whole OR group: a row must be neither vip nor null in markedOut. Id 1 fails on
    // both counts.
    QCOMPARE(ids(members().not_(C::anyOf({ C::eq("vip", true), C::is("markedOut", Is::Null) }))),
        (QStringList { "2", "4", "6" }));
    // An AND group nested in an OR. Of the rows that aren't vip, ids 2, 4 and 6 hold 100, 300 and
    // 500, so only 6 is strictly above 300; id 1 comes in through the other branch.
    QCOMPARE(ids(members().or_({ C::eq("id", "1"), C::allOf({ C::eq("vip", false), C::gt("paid", 300) }) })),
        (QStringList { "1", "6" }));
}

void TestSupabaseIntegration::orderRangeCount()
{
    auto client = newClient();
    const QString gym = newGym();
    QVariantList rows;
    // Ids are padded to two digits so that text order equals number order. Ids 10, 20 and 30 get
    // no date; the others get 8:00 on the January day of the same number.
    for (int i = 1; i <= 30; ++i)
        rows.append(QVariantMap { { "gymId", gym }, { "id", QStringLiteral("%1").arg(i, 2, 10, QChar(u'0')) },
            { "endDate", i % 10 == 0 ? QVariant() : QVariant(QDateTime(QDate(2025, 1, i), QTime(8, 0))) } });
    QVERIFY(run(client->from("clt_members").insert(rows).execute()).ok());

    // The range is zero-based and includes both ends. It asks for rows 25 to 49 of 30, and the
    // server returns the five that exist rather than an error. Ordering by id as well fixes the
    // order of the rows without a date, which tie on the first column.
    const auto page = run(client->from("clt_members")
                              .select("id", Count::Exact)
                              .eq("gymId", gym)
                              .order("endDate", false, false)
                              .order("id")
                              .range(25, 49)
                              .execute());
    QVERIFY2(page.ok(), qPrintable(page.describe()));
    // The exact count covers all rows that match the filters, not just the five in this range.
    QCOMPARE(page.value->count.value_or(-1), 30);
    QStringList got;
    for (const auto &r : page.value->rows())
        got.append(r.value("id").toString());
    // 27 rows with a date in descending order, then the 3 without one (nulls last).
    QCOMPARE(got.size(), 5);
    QCOMPARE(got.mid(0, 2), (QStringList { "02", "01" }));
    QCOMPARE(got.mid(2), (QStringList { "10", "20", "30" }));

    const auto first = run(client->from("clt_members")
                               .select("id")
                               .eq("gymId", gym)
                               .order("endDate", true, true)
                               .limit(2)
                               .execute());
    QCOMPARE(first.value->rows().value(0).value("id").toString(), QStringLiteral("10"));
    QCOMPARE(first.value->rows().value(1).value("id").toString(), QStringLiteral("20"));

    // The third argument asks for the count alone, so no rows travel. January 1 to 4 at 8:00 lie
    // before midnight of the 5th, which gives 4; rows with a null date don't pass a less-than
    // test.
    const auto headOnly = run(client->from("clt_members")
                                  .select("*", Count::Exact, true)
                                  .eq("gymId", gym)
                                  .lt("endDate", QDateTime(QDate(2025, 1, 5), QTime(0, 0)))
                                  .execute());
    QVERIFY2(headOnly.ok(), qPrintable(headOnly.describe()));
    QCOMPARE(headOnly.value->count.value_or(-1), 4);
    QVERIFY(Json::isNull(headOnly.value->data));
}

// Shows how single() and maybeSingle() differ: none is an error only for the first, while two rows
// are an error for both.
void TestSupabaseIntegration::singleRows()
{
    auto client = newClient();
    const QString gym = newGym();
    QVERIFY(
        run(client->from("clt_members")
                .insert(QVariantList { QVariantMap { { "gymId", gym }, { "id", "1" }, { "plan", "Gold" } },
                    QVariantMap { { "gymId", gym }, { "id", "2" }, { "plan", "Gold" } } })
                .execute())
            .ok());
    auto q = [&] { return client->from("clt_members").select().eq("gymId", gym); };

    const auto one = run(q().eq("id", "1").single().execute());
    QVERIFY2(one.ok(), qPrintable(one.describe()));
    QCOMPARE(one.value->row().value("plan").toString(), QStringLiteral("Gold"));

    const auto none = run(q().eq("id", "9").single().execute());
    QVERIFY(none.error);
    // The server itself refuses to send zero rows as one object; its status and code must reach
    // the caller unchanged.
    QCOMPARE(none.error->status(), 406);
    QCOMPARE(none.error->code(), QStringLiteral("PGRST116"));

    const auto maybeNone = run(q().eq("id", "9").maybeSingle().execute());
    QVERIFY(maybeNone.ok());
    // No row is a success here, so callers must ask hasRow() before using row().
    QVERIFY(!maybeNone.value->hasRow());

    // Both rows have the plan Gold. maybeSingle() forgives a missing row but not an ambiguous one.
    const auto maybeTwo = run(q().eq("plan", "Gold").maybeSingle().execute());
    QVERIFY(maybeTwo.error);
    QCOMPARE(maybeTwo.error->code(), QStringLiteral("PGRST116"));
}

// Reads related tables in one query, with the related row arriving as a nested object under its
// table's name.
void TestSupabaseIntegration::embeds()
{
    auto client = newClient();
    const QString gym = newGym();
    QVERIFY(run(
        client->from("clt_members")
            .insert(QVariantMap { { "gymId", gym }, { "id", "1" }, { "createdAt", "2025-02-03T04:05:06" } })
            .execute())
                .ok());
    // One payment belongs to member 1 and the other has no member, so the inner join below has
    // something to drop.
    QVERIFY(run(client->from("clt_payments")
                    .insert(QVariantList { QVariantMap { { "id", QString(gym + "-p1") }, { "gymId", gym },
                                               { "memberId", "1" }, { "amount", 100 } },
                        QVariantMap { { "id", QString(gym + "-p2") }, { "gymId", gym },
                            { "memberId", QVariant() }, { "amount", 50 } } })
                    .execute())
                .ok());

    // With !inner, a payment without a member is left out, so one of two rows remains. A plain
    // embed would keep it, with null in place of the member.
    const auto joined = run(client->from("clt_payments")
                                .select("id, memberId, clt_members!inner(createdAt)")
                                .eq("gymId", gym)
                                .execute());
    QVERIFY2(joined.ok(), qPrintable(joined.describe()));
    QCOMPARE(joined.value->rows().size(), 1);
    QCOMPARE(joined.value->rows().first().value("clt_members").toMap().value("createdAt").toString(),
        QStringLiteral("2025-02-03T04:05:06"));

    const auto withGym
        = run(client->from("clt_members").select("*, clt_gyms(name)").eq("gymId", gym).single().execute());
    QVERIFY2(withGym.ok(), qPrintable(withGym.describe()));
    QCOMPARE(withGym.value->row().value("clt_gyms").toMap().value("name").toString(), "Gym " + gym);
}

// Follows one member through insert, upsert, update and delete. The steps build on each other: id
// 7 stays to the end, while id 8 exists only to be removed.
void TestSupabaseIntegration::writes()
{
    auto client = newClient();
    const QString gym = newGym();
    // A write returns its rows only because select() is added; single() then unwraps the one row.
    const auto inserted = run(client->from("clt_members")
                                  .insert(QVariantMap { { "gymId", gym }, { "id", "7" }, { "name", "Asha" },
                                      { "plan", "Gold" }, { "total", 1180.0 }, { "paid", 1180 },
                                      { "data", QVariantMap { { "k", QVariantList { 1, 2.5 } } } } })
                                  .select()
                                  .single()
                                  .execute());
    QVERIFY2(inserted.ok(), qPrintable(inserted.describe()));
    const QVariantMap row = inserted.value->row();
    // Both columns were sent as 1180, yet total must come back as a floating-point number and paid
    // as an integer. The 2.5 inside the nested JSON must keep its type too.
    QCOMPARE(row.value("total").typeId(), QMetaType::Double);
    QCOMPARE(row.value("paid").typeId(), QMetaType::LongLong);
    QCOMPARE(row.value("data").toMap().value("k").toList().value(1).typeId(), QMetaType::Double);

    // Upsert merges: the unsent columns keep their values.
    const auto merged
        = run(client->from("clt_members")
                  .upsert(QVariantMap { { "gymId", gym }, { "id", "7" }, { "plan", "Silver" } }, "gymId,id")
                  .select()
                  .execute());
    QVERIFY2(merged.ok(), qPrintable(merged.describe()));
    QCOMPARE(merged.value->rows().value(0).value("plan").toString(), QStringLiteral("Silver"));
    QCOMPARE(merged.value->rows().value(0).value("name").toString(), QStringLiteral("Asha"));
    // The same call with a key not yet in the table inserts the row instead of merging.
    QVERIFY(run(client->from("clt_members")
                    .upsert(QVariantMap { { "gymId", gym }, { "id", "8" }, { "name", "New" } }, "gymId,id")
                    .execute())
                .ok());

    // The note holds characters that separate form or query fields, so it would come back cut or
    // changed if it were encoded as such.
    const auto updated = run(client->from("clt_members")
                                 .update({ { "note", "a&b=c+d" } })
                                 .eq("gymId", gym)
                                 .eq("id", "7")
                                 .select("id, note")
                                 .execute());
    QVERIFY2(updated.ok(), qPrintable(updated.describe()));
    QCOMPARE(updated.value->rows().value(0).value("note").toString(), QStringLiteral("a&b=c+d"));

    const auto nothing = run(
        client->from("clt_members").update({ { "note", "x" } }).eq("gymId", gym).eq("id", "nope").execute());
    // An update that matches no row is still a success. Code that must know whether something
    // changed has to ask for the rows back.
    QVERIFY(nothing.ok());

    const auto removed
        = run(client->from("clt_members").remove().eq("gymId", gym).eq("id", "8").select().execute());
    QVERIFY2(removed.ok(), qPrintable(removed.describe()));
    // The deleted row is returned, and the read after it finds one member left, so both filters
    // limited the delete.
    QCOMPARE(removed.value->rows().size(), 1);
    const auto left = run(client->from("clt_members").select("id").eq("gymId", gym).execute());
    QCOMPARE(left.value->rows().size(), 1);

    // A second insert of a key fails with the database's words.
    const auto dup = run(
        client->from("clt_gyms").insert(QVariantMap { { "gymId", gym }, { "name", "again" } }).execute());
    // Unlike upsert(), a plain insert doesn't merge. The caller can tell this case by code 23505,
    // PostgreSQL's unique violation, and the message names the constraint.
    QVERIFY(dup.error);
    QCOMPARE(dup.error->status(), 409);
    QCOMPARE(dup.error->code(), QStringLiteral("23505"));
    QVERIFY(dup.error->message().contains(QLatin1String("duplicate key")));
    QVERIFY(dup.error->message().contains(QLatin1String("clt_gyms_pkey")));
}

// Calls database functions and checks how their results and failures arrive, then asks for a
// function and a table that don't exist.
void TestSupabaseIntegration::rpcAndErrors()
{
    auto client = newClient();
    const QString gym = newGym();
    QVERIFY(run(client->from("clt_members").insert(QVariantMap { { "gymId", gym }, { "id", "1" } }).execute())
                .ok());

    // Arguments travel as JSON values, so the comma, quote and brackets need no filter quoting,
    // and the number must return as an integer rather than text.
    const auto echo = run(client->rpc("clt_echo", { { "p_text", "a,b\"(c)" }, { "p_n", 5 } }).execute());
    QVERIFY2(echo.ok(), qPrintable(echo.describe()));
    QCOMPARE(echo.value->data.toMap().value("text").toString(), QStringLiteral("a,b\"(c)"));
    QCOMPARE(echo.value->data.toMap().value("n").typeId(), QMetaType::LongLong);

    const auto count = run(client->rpc("clt_member_count", { { "p_gym", gym } }).execute());
    QVERIFY2(count.ok(), qPrintable(count.describe()));
    // This function returns a bare number, so data holds the value itself and not a row or map.
    QCOMPARE(count.value->data.toLongLong(), 1);

    const auto failed = run(client->rpc("clt_fail", { { "p_reason", "closed" } }).execute());
    QVERIFY(failed.error);
    // An exception raised inside the function arrives as status 400 with PostgreSQL's code P0001,
    // its text unchanged.
    QCOMPARE(failed.error->status(), 400);
    QCOMPARE(failed.error->code(), QStringLiteral("P0001"));
    QCOMPARE(failed.error->message(), QStringLiteral("refused: closed"));

    const auto missingFn = run(client->rpc("clt_nothing_here").execute());
    QVERIFY(missingFn.error);
    QCOMPARE(missingFn.error->status(), 404);

    const auto missingTable = run(client->from("clt_no_table").select().execute());
    QVERIFY(missingTable.error);
    QCOMPARE(missingTable.error->status(), 404);
    // Kind::Http marks an answer the server did give, as opposed to a request that got none.
    QCOMPARE(missingTable.error->kind(), BackendError::Kind::Http);
}

// Takes one account from sign-up to a changed password. It accepts servers that confirm at once
// and servers that send a mail; both paths meet with a session in hand.
void TestSupabaseIntegration::signUpConfirmAndSignIn()
{
    // Kept by the test so it can look into the storage after the client has written to it.
    auto storage = std::make_shared<MemoryAuthStorage>();
    auto client = newClient(storage);
    QList<AuthEvent> events;
    client->auth().onAuthStateChange(
        this, [&](AuthEvent e, const std::optional<Session> &) { events.append(e); });
    // Lower case because the address is compared exactly with the one the server returns and the
    // one in the mail.
    const QString email = uniqueName(QStringLiteral("owner")).toLower() + QStringLiteral("@example.com");

    const auto up = run(client->auth().signUp(
        email, "first-pass-1", { { "full_name", "Asha Rao" }, { "role", "owner" } }, kRedirect));
    QVERIFY2(up.ok(), qPrintable(up.describe()));
    QCOMPARE(up.value->user->email, email);
    std::optional<Session> session = up.value->session;
    if (!session) {
        // The server waits for the confirmation mail: sign-in is refused until its link is opened.
        const auto early = run(client->auth().signInWithPassword(email, "first-pass-1"));
        // The password is right, so the refusal can only be about the missing confirmation, and
        // its code lets an app offer to resend the mail.
        QVERIFY(early.error);
        QCOMPARE(early.error->code(), QStringLiteral("email_not_confirmed"));
        QVERIFY2(run(client->auth().resend(ResendType::Signup, email)).ok(), "resend");
        const QVariantMap mail = latestMail(email, QStringLiteral("signup"));
        QVERIFY2(!mail.isEmpty(), qPrintable(m_outbox));
        Browser browser;
        const auto [status, location] = browser.get(QUrl(mail.value("link").toString()));
        QCOMPARE(status, 303);
        QVERIFY(AuthClient::isAuthCallback(location));
        // Trades the redirect address for a session, which also becomes the client's current one.
        const auto confirmed = run(client->auth().sessionFromUrl(location));
        QVERIFY2(confirmed.ok(), qPrintable(confirmed.describe()));
        session = confirmed.value;
    }
    QCOMPARE(session->user.email, email);
    QCOMPARE(session->user.userMetadata.value("full_name").toString(), QStringLiteral("Asha Rao"));
    QVERIFY(session->user.createdAt.isValid());
    // The session must be in three places by now: returned to the caller, current in the client
    // and saved in the storage.
    QCOMPARE(client->auth().currentUser()->id, session->user.id);
    QVERIFY(storage->value(client->sessionStorageKey()));

    const auto wrong = run(client->auth().signInWithPassword(email, "not-it"));
    QVERIFY(wrong.error);
    QCOMPARE(wrong.error->status(), 400);
    QCOMPARE(wrong.error->code(), QStringLiteral("invalid_credentials"));
    QCOMPARE(wrong.error->message(), QStringLiteral("Invalid login credentials"));

    const auto signedIn = run(client->auth().signInWithPassword(email, "first-pass-1"));
    QVERIFY2(signedIn.ok(), qPrintable(signedIn.describe()));
    // Asks the server who the current session belongs to, which proves that the new token is
    // accepted and not just stored.
    const auto user = run(client->auth().fetchUser());
    QVERIFY2(user.ok(), qPrintable(user.describe()));
    QCOMPARE(user.value->id, signedIn.value->user.id);

    const auto changed = run(client->auth().changePassword("second-pass-2"));
    QVERIFY2(changed.ok(), qPrintable(changed.describe()));
    // The old password must stop working at once, otherwise the change only looked successful.
    QVERIFY(run(client->auth().signInWithPassword(email, "first-pass-1")).error);
    QVERIFY(run(client->auth().signInWithPassword(email, "second-pass-2")).ok());
    // Gives notifications still waiting in the event loop a chance to arrive. Only their presence
    // is checked, as the full sequence depends on which sign-up path ran.
    TestAsync::spin(10);
    QVERIFY(events.contains(AuthEvent::SignedIn));
    QVERIFY(events.contains(AuthEvent::UserUpdated));
}

// Follows a session through renewal, restart, refusal of an old refresh token and global sign-out.
// Three clients take part: the original, one sharing its storage, and one given the outdated
// session.
void TestSupabaseIntegration::renewalAndSignOut()
{
    auto storage = std::make_shared<MemoryAuthStorage>();
    auto client = newClient(storage);
    const QString email = uniqueName(QStringLiteral("staff")).toLower() + QStringLiteral("@example.com");
    const Session first = confirmedUser(*client, email, "pass-word-1");
    QVERIFY(!first.accessToken.isEmpty());

    // Near the token's end the next call renews it first, once.
    QList<AuthEvent> events;
    client->auth().onAuthStateChange(
        this, [&](AuthEvent e, const std::optional<Session> &) { events.append(e); });
    // Lets events from sign-in or subscribing arrive and then discards them, so the list below
    // holds only what the renewal causes.
    TestAsync::spin(10);
    events.clear();
    // Moves the clock to 30 seconds before the token ends instead of waiting for it. It must stay
    // fixed until both requests are done.
    Clock::setFixed(QDateTime::fromSecsSinceEpoch(first.expiresAt - 30));
    // Both requests are created before either is waited for. The exact event list then proves that
    // one renewal served the two of them; a second would add another entry.
    auto a = client->from("clt_gyms").select().limit(1).execute();
    auto b = client->from("clt_gyms").select().limit(1).execute();
    QVERIFY(run(std::move(a)).ok());
    QVERIFY(run(std::move(b)).ok());
    QCOMPARE(events, QList<AuthEvent> { AuthEvent::TokenRefreshed });
    const Session renewed = *client->auth().currentSession();
    // The server hands out a new refresh token with each renewal, which is why the copy kept in
    // first can play the outdated session later.
    QVERIFY(renewed.refreshToken != first.refreshToken);
    Clock::reset();

    // A restart restores the saved session without the network.
    auto restarted = newClient(storage);
    QVERIFY(run(restarted->auth().initialize()).ok());
    // The same access token shows that the session was taken over as saved and not renewed on the
    // way.
    QCOMPARE(restarted->auth().currentSession()->accessToken, renewed.accessToken);

    // The used refresh token is refused by the server: that session is over.
    Session stale = first;
    auto other = std::make_shared<MemoryAuthStorage>();
    // Plants the first session where a client expects its own. The key works for staleClient too,
    // because newClient() gives both the same settings.
    other->setValue(client->sessionStorageKey(), QString::fromUtf8(Json::serialize(stale.toJson())));
    auto staleClient = newClient(other);
    // Loading the old session succeeds; only the refresh that follows reveals that the server no
    // longer takes its token.
    QVERIFY(run(staleClient->auth().initialize()).ok());
    const auto refused = run(staleClient->auth().refreshSession());
    QVERIFY(refused.error);
    // A final refusal, unlike a passing network fault, ends the session, so the client must have
    // dropped it by the next line.
    QVERIFY(!refused.error->isTransient());
    QVERIFY(!staleClient->auth().currentSession());

    // Ends the user's sessions everywhere. Locally the session and its saved copy must go, and
    // restarted, which still holds the renewed token, must then fail to refresh.
    QVERIFY(run(client->auth().signOut(SignOutScope::Global)).ok());
    QVERIFY(!client->auth().currentSession());
    QVERIFY(!storage->value(client->sessionStorageKey()));
    // The server forgot the session too.
    QVERIFY(run(restarted->auth().refreshSession()).error);
}

// Goes through an OAuth sign-in by hand, with the test acting as both browser and provider. The
// same client must start and finish it, because PKCE redeems the code with a secret kept on the
// starting side.
void TestSupabaseIntegration::oauthWithPkce()
{
    auto client = newClient();
    // Other tests' clients write to the same list, and the check below expects exactly one
    // address.
    m_opened.clear();
    // Success only means that the login page was opened; the session comes later, through
    // sessionFromUrl().
    const auto started = run(client->auth().signInWithOAuth("google", kRedirect));
    QVERIFY2(started.ok(), qPrintable(started.describe()));
    QCOMPARE(m_opened.size(), 1);

    Browser browser;
    const auto [s1, providerPage] = browser.get(m_opened.first());
    QCOMPARE(s1, 302);
    // The state ties the provider's answer to this sign-in attempt, so it has to be returned
    // unchanged in the callback.
    const QString state = QUrlQuery(providerPage).queryItemValue("state");
    QVERIFY(!state.isEmpty());
    const QString email = uniqueName(QStringLiteral("google")).toLower() + QStringLiteral("@example.com");
    // Skips the provider's page and calls the server's callback directly, as a provider would
    // after login. The local server takes the email and name from the query.
    QUrl callback = m_info.url;
    callback.setPath(QStringLiteral("/auth/v1/callback"));
    QUrlQuery q;
    q.addQueryItem("state", state);
    q.addQueryItem("email", email);
    q.addQueryItem("name", "Google User");
    callback.setQuery(q);
    const auto [s2, back] = browser.get(callback);
    QVERIFY2(s2 == 302 || s2 == 303, qPrintable(QString::number(s2)));
    QVERIFY(back.toString().startsWith(kRedirect));
    // The app address receives a one-time code in its query, which sessionFromUrl() exchanges for
    // the session.
    QVERIFY(QUrlQuery(back).hasQueryItem("code"));

    const auto session = run(client->auth().sessionFromUrl(back));
    QVERIFY2(session.ok(), qPrintable(session.describe()));
    QCOMPARE(session.value->user.email, email);
    QCOMPARE(client->auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::SignedIn));

    // The same code cannot be used twice.
    const auto again = run(client->auth().sessionFromUrl(back));
    QVERIFY(again.error);
}

// Resets a forgotten password through the mailed link, then opens the link again to see how a used
// one is reported.
void TestSupabaseIntegration::recoveryMail()
{
    auto client = newClient();
    const QString email = uniqueName(QStringLiteral("forgot")).toLower() + QStringLiteral("@example.com");
    QVERIFY(!confirmedUser(*client, email, "old-pass-1").accessToken.isEmpty());
    // Signing out first makes sure the session below can only have come from the recovery link.
    QVERIFY(run(client->auth().signOut()).ok());

    QVERIFY(run(client->auth().resetPasswordForEmail(email, kRedirect)).ok());
    const QVariantMap mail = latestMail(email, QStringLiteral("recovery"));
    QVERIFY(!mail.isEmpty());
    Browser browser;
    const auto [status, location] = browser.get(QUrl(mail.value("link").toString()));
    QCOMPARE(status, 303);
    const auto s = run(client->auth().sessionFromUrl(location));
    QVERIFY2(s.ok(), qPrintable(s.describe()));
    // The event differs from a normal sign-in, so an app can tell that it should now ask for a new
    // password.
    QCOMPARE(client->auth().lastEvent(), std::optional<AuthEvent>(AuthEvent::PasswordRecovery));
    // Works without the old password, since the recovery link has already signed the user in.
    QVERIFY(run(client->auth().changePassword("new-pass-2")).ok());
    QVERIFY(run(client->auth().signInWithPassword(email, "new-pass-2")).ok());

    // A used link answers with the error in the redirect.
    const auto [status2, location2] = browser.get(QUrl(mail.value("link").toString()));
    // A used link redirects with the same status as a good one. The failure is only in the
    // address, so the client has to read it there.
    QCOMPARE(status2, 303);
    const auto e = run(client->auth().sessionFromUrl(location2));
    QVERIFY(e.error);
    QCOMPARE(e.error->code(), QStringLiteral("otp_expired"));
}

// Uploads, overwrites, reads, refuses and deletes files as a signed-in user; the checks depend on
// this order.
void TestSupabaseIntegration::storageRoundTrip()
{
    auto client = newClient();
    const QString email = uniqueName(QStringLiteral("photo")).toLower() + QStringLiteral("@example.com");
    const Session s = confirmedUser(*client, email, "photo-pass-1");
    QVERIFY(!s.accessToken.isEmpty());
    const StorageBucket bucket = client->storage().from("clt_public");
    // The first folder is the user's own id, which the upload rule requires, as the refused upload
    // further down shows. The space in the second folder checks that paths are encoded in requests
    // and in the public address.
    const QString path = s.user.id + QStringLiteral("/members 7/avatar.jpg");

    UploadOptions overwrite;
    overwrite.upsert = true;
    const auto up = run(bucket.upload(path, QByteArray("first"), overwrite));
    QVERIFY2(up.ok(), qPrintable(up.describe()));
    // The result is the path including the bucket name, not the path that was passed in.
    QCOMPARE(*up.value, QStringLiteral("clt_public/") + path);
    QVERIFY(run(bucket.upload(path, QByteArray("second"), overwrite)).ok());

    // Without the upsert option an existing file is protected and the upload is refused as a
    // conflict.
    const auto dup = run(bucket.upload(path, QByteArray("third")));
    QVERIFY(dup.error);
    QCOMPARE(dup.error->status(), 409);

    Browser browser;
    int status = 0;
    // Reading through a plain Browser proves that the address works without a login. The content
    // must be the second upload, so the refused third one left no trace.
    QCOMPARE(browser.body(QUrl(bucket.publicUrl(path)), &status), QByteArray("second"));
    QCOMPARE(status, 200);

    const auto otherFolder = run(bucket.upload(QStringLiteral("someone-else/x.png"), QByteArray("x")));
    QVERIFY(otherFolder.error);
    QCOMPARE(otherFolder.error->status(), 403);

    const auto removed = run(bucket.remove({ path, s.user.id + QStringLiteral("/missing.jpg") }));
    QVERIFY2(removed.ok(), qPrintable(removed.describe()));
    // Deleting a file that doesn't exist is no error; it is just absent from the returned list,
    // which names one of the two paths.
    QCOMPARE(removed.value->size(), 1);
    browser.body(QUrl(bucket.publicUrl(path)), &status);
    // Any client error will do for a missing file, but a server fault or a timeout, which reads as
    // 0, still fails the test.
    QVERIFY2(status >= 400 && status < 500, qPrintable(QString::number(status)));
}

// The tests need an event loop for network replies but no window system, so they can run on a
// machine without a display.
QTEST_GUILESS_MAIN(TestSupabaseIntegration)
#include "tst_supabase_integration.moc"
