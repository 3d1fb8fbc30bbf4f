// Requests as the client builds them, checked as text without a server.
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/rest/Filter.h"
#include "supabase/storage/StorageClient.h"

#include <QTest>

#include <functional>

using namespace Supabase;
using Build = std::function<HttpRequest(SupabaseClient &)>;
// Registers Build with Qt's meta-type system so that a test row can carry a callable and QFETCH
// can take it back out. It has to come before the first addColumn<Build>(). Because rows hold a
// callable and not a finished request, the building, and any exception from it, happens inside the
// test function.
Q_DECLARE_METATYPE(Build)

namespace {

// The scheme and host here are repeated literally in queries() and in the exact URL comparisons,
// so a change to baseUrl must be made there too. endpoints() overrides only baseUrl.
SupabaseSettings settings()
{
    SupabaseSettings s;
    s.baseUrl = QUrl(QStringLiteral("https://abcdefghij.supabase.co"));
    s.anonKey = QStringLiteral("anon-key");
    return s;
}

// The query as decoded "key=value" lines; the raw query may hold only unreserved
// characters, '%' escapes and the separators.
QStringList decodedParams(const QUrl &url)
{
    // The check runs on the encoded text because after decoding, an escaped character and a bare
    // one look the same. A fully encoded query is plain ASCII, so toLatin1() loses nothing.
    const QByteArray raw = url.query(QUrl::FullyEncoded).toLatin1();
    for (const char c : raw) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '%' || c == '&' || c == '=';
        // The message takes the place of the parameter list, so the comparison in queries() fails
        // and prints the offending character without a separate error path.
        if (!ok)
            return { QStringLiteral("unencoded character '%1' in %2")
                         .arg(QChar::fromLatin1(c))
                         .arg(QString::fromLatin1(raw)) };
    }
    QStringList out;
    // Splitting an empty byte array still gives one empty element, which would turn into a bogus
    // "=" entry. Returning here lets a URL without a query equal an empty QStringList.
    if (raw.isEmpty())
        return out;
    // Splitting comes before decoding, so an escaped '&' inside a value stays in that value. Order
    // and repeated keys survive, which makes the expected params order-sensitive.
    for (const QByteArray &pair : raw.split('&')) {
        // Only the first '=' separates key from value; later ones stay in the value.
        const qsizetype eq = pair.indexOf('=');
        out.append(
            QUrl::fromPercentEncoding(pair.left(eq)) + u'=' + QUrl::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return out;
}

// Sorted "name: value" lines make the comparison independent of the order in which headers were
// added. Letter case still counts, in names as well as values.
QStringList headerLines(const HttpRequest &r)
{
    QStringList out;
    for (const auto &[name, value] : r.headers)
        out.append(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value));
    out.sort();
    return out;
}

// Expected for GET and HEAD rows: the schema is named by Accept-Profile, and there is no content
// header.
const QStringList kRead { QStringLiteral("Accept-Profile: public"),
    QStringLiteral("Accept: application/json") };
// Expected for POST, PATCH and DELETE rows, where Content-Profile replaces Accept-Profile. The
// DELETE row carries these headers too, although its body is empty.
const QStringList kWrite { QStringLiteral("Accept: application/json"),
    QStringLiteral("Content-Profile: public"), QStringLiteral("Content-Type: application/json") };

// The base list is taken by value, so adding a row's extra headers leaves the shared kRead and
// kWrite untouched.
QStringList with(QStringList base, const QStringList &more)
{
    base += more;
    base.sort();
    return base;
}

// Builds a local wall-clock time. The rows expect that same clock reading with no offset, so the
// result does not depend on the time zone of the machine running the test.
QDateTime local(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

} // namespace

// QTest pairs each slot with the slot of the same name ending in _data, if there is one, and runs
// it once per row. The class is declared in a .cpp file, so the generated .moc must be included at
// the end for Q_OBJECT to link.
class TestSupabaseRequests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endpoints_data();
    void endpoints();
    void queries_data();
    void queries();
    void reservedCharactersAreEncoded();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void likeLiteral_data();
    void likeLiteral();
    void storageRequests();
};

// The realtime scheme follows the base scheme, https giving wss and http giving ws. The storage
// key is built from the host up to its first dot.
void TestSupabaseRequests::endpoints_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("realtime");
    QTest::addColumn<QString>("storageKey");
    // The base ends in a slash here, yet the expected URLs have a single slash before "rest" and
    // "realtime".
    QTest::newRow("hosted") << "https://abcdefghij.supabase.co/"
                            << "https://abcdefghij.supabase.co/rest/v1"
                            << "wss://abcdefghij.supabase.co/realtime/v1"
                            << "sb-abcdefghij-auth-token";
    QTest::newRow("loopback") << "http://127.0.0.1:54321"
                              << "http://127.0.0.1:54321/rest/v1"
                              << "ws://127.0.0.1:54321/realtime/v1"
                              << "sb-127-auth-token";
    // A host without a dot is used whole in the key.
    QTest::newRow("localhost") << "http://localhost:3000"
                               << "http://localhost:3000/rest/v1"
                               << "ws://localhost:3000/realtime/v1"
                               << "sb-localhost-auth-token";
}

void TestSupabaseRequests::endpoints()
{
    QFETCH(QString, base);
    SupabaseSettings s = settings();
    s.baseUrl = QUrl(base);
    SupabaseClient client(s);
    QFETCH(QString, rest);
    QFETCH(QString, realtime);
    QFETCH(QString, storageKey);
    QCOMPARE(client.restUrl().toString(), rest);
    QCOMPARE(client.realtimeUrl().toString(), realtime);
    QCOMPARE(client.sessionStorageKey(), storageKey);
    // The verifier key is the session key plus a suffix, so both change together when the host
    // does.
    QCOMPARE(client.auth().verifierKey(), storageKey + QStringLiteral("-code-verifier"));
    // Only the path suffix is checked for these three; the full base is compared for the REST and
    // realtime URLs above.
    QVERIFY(client.authUrl().toString().endsWith(QLatin1String("/auth/v1")));
    QVERIFY(client.storageUrl().toString().endsWith(QLatin1String("/storage/v1")));
    QVERIFY(client.functionsUrl().toString().endsWith(QLatin1String("/functions/v1")));
}

// Each row pairs a builder with the request it must give. Params are written decoded for
// readability and must be in the order the builder emits them, while headers may be listed in any
// order.
void TestSupabaseRequests::queries_data()
{
    QTest::addColumn<Build>("build");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("headers");
    // QTest turns a string literal streamed into a row into a QString, so bodies have to be
    // wrapped in QByteArray explicitly to match this column.
    QTest::addColumn<QByteArray>("body");

    using C = Condition;
    const QString members = QStringLiteral("/rest/v1/members");

    QTest::newRow("select all") << Build(
        [](SupabaseClient &c) { return c.from("members").select().request(); })
                                << "GET" << members << QStringList { "select=*" } << kRead << QByteArray();
    // The space after the comma in the select list is dropped. maybeSingle() leaves the Accept
    // header at plain JSON, unlike single() further down.
    QTest::newRow("embed, eq, maybeSingle") << Build([](SupabaseClient &c) {
        return c.from("staff").select("*, gyms(name)").eq("email", "owner@gym.in").maybeSingle().request();
    }) << "GET"
                                            << "/rest/v1/staff"
                                            << QStringList { "select=*,gyms(name)", "email=eq.owner@gym.in" }
                                            << kRead << QByteArray();
    QTest::newRow("inner embed")
        << Build([](SupabaseClient &c) {
               return c.from("payments")
                   .select("type, oldType, date, updatedAt, memberId, members!inner(createdAt)")
                   .eq("gymId", "GYM001")
                   .request();
           })
        << "GET"
        << "/rest/v1/payments"
        << QStringList { "select=type,oldType,date,updatedAt,memberId,members!inner(createdAt)",
               "gymId=eq.GYM001" }
        << kRead << QByteArray();
    // A value outside a list or group is not quoted or backslash-escaped; percent encoding alone
    // protects it. With no select() call, no select parameter is sent.
    QTest::newRow("top-level value verbatim") << Build([](SupabaseClient &c) {
        return c.from("members").eq("name", R"(a,b (c) "d" \e *%_.:)").request();
    }) << "GET" << members << QStringList { R"(name=eq.a,b (c) "d" \e *%_.:)" }
                                              << kRead << QByteArray();
    QTest::newRow("unicode") << Build([](SupabaseClient &c) {
        return c.from("members").eq("name", "Zoë 北京 🏋").request();
    }) << "GET" << members << QStringList { "name=eq.Zoë 北京 🏋" }
                             << kRead << QByteArray();
    // Equality with null has to become an "is" test, since in SQL a comparison with NULL is never
    // true. An invalid QVariant and one holding nullptr are both treated as null.
    QTest::newRow("nulls") << Build([](SupabaseClient &c) {
        return c.from("members")
            .eq("batch", QVariant())
            .neq("plan", QVariant::fromValue(nullptr))
            .is("vip", Is::NotNull)
            .request();
    }) << "GET" << members << QStringList { "batch=is.null", "plan=not.is.null", "vip=is.not_null" }
                           << kRead << QByteArray();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Passing it through a double would
    // give ...992, so this row proves that 64-bit integers are written as integers.
    QTest::newRow("booleans and numbers") << Build([](SupabaseClient &c) {
        return c.from("payments")
            .eq("gstEnabled", true)
            .eq("vip", false)
            .eq("invoiceNo", 1180)
            .gt("remaining", 0.5)
            .lte("big", qint64(9007199254740993))
            .request();
    }) << "GET"
                                          << "/rest/v1/payments"
                                          << QStringList { "gstEnabled=eq.true", "vip=eq.false",
                                                 "invoiceNo=eq.1180", "remaining=gt.0.5",
                                                 "big=lte.9007199254740993" }
                                          << kRead << QByteArray();
    // A QDateTime is written with milliseconds and no zone, a QDate as the day alone. Two filters
    // on endDate both stay in the query, which is how a half-open period is expressed.
    QTest::newRow("dates") << Build([](SupabaseClient &c) {
        return c.from("members")
            .gte("endDate", local(2025, 1, 31))
            .lt("endDate", local(2025, 2, 1, 13, 5))
            .eq("birthdate", QDate(2000, 2, 29))
            .request();
    }) << "GET" << members
                           << QStringList { "endDate=gte.2025-01-31T00:00:00.000",
                                  "endDate=lt.2025-02-01T13:05:00.000", "birthdate=eq.2000-02-29" }
                           << kRead << QByteArray();
    // List elements are quoted without regard to content, even the number 42. Inside the quotes, a
    // double quote and a backslash each get a backslash, so s\t becomes "s\\t". The leading space
    // is kept.
    QTest::newRow("in quotes every element") << Build([](SupabaseClient &c) {
        return c.from("members").in("id", { "7", "a,b", R"(q"x)", R"(s\t)", "(p)", " lead", 42 }).request();
    }) << "GET" << members << QStringList { R"~(id=in.("7","a,b","q\"x","s\\t","(p)"," lead","42"))~" }
                                             << kRead << QByteArray();
    // An empty list still sends its filter. Leaving it out would widen the query from no rows to
    // all of them.
    QTest::newRow("in empty") << Build(
        [](SupabaseClient &c) { return c.from("members").in("id", {}).request(); })
                              << "GET" << members << QStringList { "id=in.()" } << kRead << QByteArray();
    // Two or_() calls give two separate "or" parameters, which the server combines with AND.
    // Inside a group booleans stay bare, while the date text is quoted.
    QTest::newRow("or of typed conditions")
        << Build([](SupabaseClient &c) {
               return c.from("members")
                   .or_({ C::is("markedOut", Is::Null), C::eq("markedOut", false) })
                   .or_({ C::eq("vip", true), C::gte("endDate", local(2025, 3, 1, 9, 30)) })
                   .request();
           })
        << "GET" << members
        << QStringList { "or=(markedOut.is.null,markedOut.eq.false)",
               R"(or=(vip.eq.true,endDate.gte."2025-03-01T09:30:00.000"))" }
        << kRead << QByteArray();
    // Text inside a group is quoted even when it holds no special character, as "Admission" shows,
    // and allOf() becomes a nested and(...).
    QTest::newRow("or with nested and")
        << Build([](SupabaseClient &c) {
               return c.from("payments")
                   .or_({ C::eq("type", "Admission"),
                       C::allOf({ C::eq("type", "Due"), C::gte("date", "2025-01-01T00:00:00"),
                           C::lte("date", "2025-01-31T23:59:59") }) })
                   .request();
           })
        << "GET"
        << "/rest/v1/payments"
        << QStringList { R"(or=(type.eq."Admission",and(type.eq."Due",date.gte."2025-01-01T00:00:00",date.lte."2025-01-31T23:59:59")))" }
        << kRead << QByteArray();
    // Two escapings apply in sequence. Like::contains() turns the tail *%_ into _\%\_ and wraps
    // the text in %, then quoting doubles those backslashes and escapes the inner quote. In the eq
    // condition, the quotes keep the closing parenthesis from ending the group and adding a
    // condition of its own.
    QTest::newRow("or with hostile text")
        << Build([](SupabaseClient &c) {
               const QString typed = QStringLiteral(R"(jo"e,(x)*%_)");
               return c.from("payments")
                   .or_({ C::ilike("memberName", Like::contains(typed)),
                       C::ilike("memberId", Like::contains(typed)), C::eq("id", R"~(1),id.neq.(2))~"),
                       C::in("memberId", { "a)", R"~(b\))~" }) })
                   .request();
           })
        << "GET"
        << "/rest/v1/payments"
        << QStringList { R"~(or=(memberName.ilike."%jo\"e,(x)_\\%\\_%",memberId.ilike."%jo\"e,(x)_\\%\\_%",id.eq."1),id.neq.(2)",memberId.in.("a)","b\\)")))~" }
        << kRead << QByteArray();
    // For a column condition "not." goes before the operator, but for a group it goes into the
    // parameter name, giving not.or. The plain value "paid" stays unquoted, as in other top-level
    // filters.
    QTest::newRow("not") << Build([](SupabaseClient &c) {
        return c.from("payments")
            .not_(C::eq("status", "paid"))
            .not_(C::in("id", { "1", "2" }))
            .not_(C::anyOf({ C::is("vip", Is::True), C::eq("blocked", true) }))
            .request();
    }) << "GET"
                         << "/rest/v1/payments"
                         << QStringList { "status=not.eq.paid", R"(id=not.in.("1","2"))",
                                "not.or=(vip.is.true,blocked.eq.true)" }
                         << kRead << QByteArray();
    // Patterns pass through unchanged, so % and * given by the caller remain wildcards. Text to be
    // matched as it stands has to go through Like::literal() first.
    QTest::newRow("like patterns") << Build([](SupabaseClient &c) {
        return c.from("members")
            .ilike("nameLower", "%ravi%")
            .ilike("gender", Like::literal("ma_le%"))
            .like("plan", "Gold*")
            .request();
    }) << "GET" << members
                                   << QStringList { "nameLower=ilike.%ravi%", R"(gender=ilike.ma\_le\%)",
                                          "plan=like.Gold*" }
                                   << kRead << QByteArray();
    // Both order() calls merge into one parameter, in call order, and the nulls suffix appears
    // only when the third argument is given. range() includes both ends: 25 to 49 gives offset 25
    // and limit 49 - 25 + 1 = 25.
    QTest::newRow("order, range") << Build([](SupabaseClient &c) {
        return c.from("members")
            .select()
            .order("nameLower", true, false)
            .order("id", false)
            .range(25, 49)
            .request();
    }) << "GET" << members
                                  << QStringList { "select=*", "order=nameLower.asc.nullslast,id.desc",
                                         "offset=25", "limit=25" }
                                  << kRead << QByteArray();
    QTest::newRow("order nulls first, limit") << Build([](SupabaseClient &c) {
        return c.from("payments").order("date", false, true).limit(1).request();
    }) << "GET"
                                              << "/rest/v1/payments"
                                              << QStringList { "order=date.desc.nullsfirst", "limit=1" }
                                              << kRead << QByteArray();
    // single() changes only the Accept header, asking the server for one object instead of an
    // array. No limit is added to the URL.
    QTest::newRow("single") << Build([](SupabaseClient &c) {
        return c.from("gyms").select("name").eq("gymId", "GYM001").single().request();
    }) << "GET"
                            << "/rest/v1/gyms" << QStringList { "select=name", "gymId=eq.GYM001" }
                            << QStringList { "Accept-Profile: public",
                                   "Accept: application/vnd.pgrst.object+json" }
                            << QByteArray();
    // The third argument of select() switches the method to HEAD, so the count comes back without
    // rows.
    QTest::newRow("count only") << Build([](SupabaseClient &c) {
        return c.from("members").select("*", Count::Exact, true).eq("gymId", "G").request();
    }) << "HEAD" << members << QStringList { "select=*", "gymId=eq.G" }
                                << with(kRead, { "Prefer: count=exact" }) << QByteArray();
    // An offset of 0 is still written out, and counting alone does not change the method from GET.
    QTest::newRow("count with rows") << Build([](SupabaseClient &c) {
        return c.from("members").select("id", Count::Exact).range(0, 24).request();
    }) << "GET" << members << QStringList { "select=id", "offset=0", "limit=25" }
                                     << with(kRead, { "Prefer: count=exact" }) << QByteArray();
    // QVariantMap keeps its keys sorted, which is what makes the JSON text predictable enough to
    // compare byte for byte. Without select() no Prefer header is sent.
    QTest::newRow("insert") << Build([](SupabaseClient &c) {
        return c.from("enquiries")
            .insert(QVariantMap { { "id", "1700000000000" }, { "name", "Asha" } })
            .request();
    }) << "POST"
                            << "/rest/v1/enquiries" << QStringList {} << kWrite
                            << QByteArray(R"({"id":"1700000000000","name":"Asha"})");
    // select() after a write asks for the written rows through both the select parameter and the
    // Prefer header. The headers are spelled out because single() replaces the Accept value in
    // kWrite, which with() cannot do.
    QTest::newRow("insert returning one row")
        << Build([](SupabaseClient &c) {
               return c.from("device_commands")
                   .insert(QVariantMap { { "command", "SCAN_NFC" } })
                   .select()
                   .single()
                   .request();
           })
        << "POST"
        << "/rest/v1/device_commands" << QStringList { "select=*" }
        << QStringList { "Accept: application/vnd.pgrst.object+json", "Content-Profile: public",
               "Content-Type: application/json", "Prefer: return=representation" }
        << QByteArray(R"({"command":"SCAN_NFC"})");
    // The rows have different keys, so the columns parameter carries their union: a and b from the
    // first, c from the second. The body is left as given, with no nulls filled in.
    QTest::newRow("bulk insert names all columns") << Build([](SupabaseClient &c) {
        return c.from("logs")
            .insert(QVariantList {
                QVariantMap { { "a", 1 }, { "b", 2 } }, QVariantMap { { "a", 3 }, { "c", "x" } } })
            .request();
    }) << "POST"
                                                   << "/rest/v1/logs"
                                                   << QStringList { R"(columns="a","b","c")" } << kWrite
                                                   << QByteArray(R"([{"a":1,"b":2},{"a":3,"c":"x"}])");
    // The double 18.0 keeps its decimal point while the integer 500 has none, so a number's type
    // stays visible in the JSON. The space in "gymId, id" is dropped.
    QTest::newRow("upsert merge on composite key keeps decimals")
        << Build([](SupabaseClient &c) {
               return c.from("settings")
                   .upsert(QVariantMap { { "gymId", "G" }, { "id", "app" }, { "gstRate", 18.0 },
                               { "enrollmentFee", 500 } },
                       "gymId, id")
                   .request();
           })
        << "POST"
        << "/rest/v1/settings" << QStringList { "on_conflict=gymId,id" }
        << with(kWrite, { "Prefer: resolution=merge-duplicates" })
        << QByteArray(R"({"enrollmentFee":500,"gstRate":18.0,"gymId":"G","id":"app"})");
    // Both preferences share one Prefer header, joined by a comma, with the conflict rule first.
    QTest::newRow("upsert returning")
        << Build([](SupabaseClient &c) {
               return c.from("users").upsert(QVariantMap { { "id", "u1" } }).select().request();
           })
        << "POST"
        << "/rest/v1/users" << QStringList { "select=*" }
        << with(kWrite, { "Prefer: resolution=merge-duplicates,return=representation" })
        << QByteArray(R"({"id":"u1"})");
    // A null in the body becomes JSON null and clears the column, whereas in a filter it would
    // become an "is" test. Filters go to the URL and never into the body.
    QTest::newRow("update") << Build([](SupabaseClient &c) {
        return c.from("members")
            .update({ { "blocked", true }, { "avatarUrl", QVariant() } })
            .eq("gymId", "G")
            .eq("id", "7")
            .request();
    }) << "PATCH" << members << QStringList { "gymId=eq.G", "id=eq.7" }
                            << kWrite << QByteArray(R"({"avatarUrl":null,"blocked":true})");
    // The '&' belongs to the value. It comes back intact only because it was escaped when the URL
    // was built.
    QTest::newRow("delete") << Build([](SupabaseClient &c) {
        return c.from("batches").remove().eq("gymId", "G").eq("id", "Morning & Evening").request();
    }) << "DELETE"
                            << "/rest/v1/batches" << QStringList { "gymId=eq.G", "id=eq.Morning & Evening" }
                            << kWrite << QByteArray();
    QTest::newRow("rpc") << Build([](SupabaseClient &c) {
        return c
            .rpc("get_today_notifications",
                { { "target_gym_id", "GYM001" }, { "p_timezone", "Asia/Kolkata" } })
            .request();
    }) << "POST"
                         << "/rest/v1/rpc/get_today_notifications" << QStringList {} << kWrite
                         << QByteArray(R"({"p_timezone":"Asia/Kolkata","target_gym_id":"GYM001"})");
    // A call without arguments still sends an empty JSON object, and filters on the result go into
    // the query string as they do for a table.
    QTest::newRow("rpc without args, filtered")
        << Build([](SupabaseClient &c) { return c.rpc("list_things").eq("kind", "x").limit(5).request(); })
        << "POST"
        << "/rest/v1/rpc/list_things" << QStringList { "kind=eq.x", "limit=5" } << kWrite << QByteArray("{}");
}

void TestSupabaseRequests::queries()
{
    QFETCH(Build, build);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, params);
    QFETCH(QStringList, headers);
    QFETCH(QByteArray, body);

    // A new client for each row keeps one row from influencing the next.
    SupabaseClient client(settings());
    const HttpRequest r = build(client);
    QCOMPARE(QString::fromLatin1(r.method), method);
    QCOMPARE(r.url.scheme(), QStringLiteral("https"));
    QCOMPARE(r.url.host(), QStringLiteral("abcdefghij.supabase.co"));
    QCOMPARE(r.url.path(), path);
    // This also fails on badly encoded characters, since decodedParams() then returns its message
    // instead of the parameters.
    QCOMPARE(decodedParams(r.url), params);
    QStringList expected = headers;
    expected.sort();
    QCOMPARE(headerLines(r), expected);
    QCOMPARE(r.body, body);
}

// Compares the encoded bytes, which the decoded rows above cannot pin down. '+' becomes %2B
// because a server may read a bare plus as a space, and a space becomes %20. The "%2B" already in
// the input is treated as text, so its percent sign is escaped again to %252B.
void TestSupabaseRequests::reservedCharactersAreEncoded()
{
    SupabaseClient client(settings());
    const HttpRequest r = client.from("members").eq("note", "a+b&c=d#e?f g%2B;/").request();
    QCOMPARE(r.url.toEncoded(),
        QByteArray(
            "https://abcdefghij.supabase.co/rest/v1/members?note=eq.a%2Bb%26c%3Dd%23e%3Ff%20g%252B%3B%2F"));
    // The URL as it goes on the wire is the one built, not a re-normalised one.
    QCOMPARE(QUrl::fromEncoded(r.url.toEncoded()).toEncoded(), r.url.toEncoded());
}

// Each row must throw while the request is being built. Values can be escaped, as the rows of
// queries_data() show, but names with syntax in them are refused outright.
void TestSupabaseRequests::refusedBeforeSending_data()
{
    QTest::addColumn<Build>("build");
    QTest::newRow("column with syntax")
        << Build([](SupabaseClient &c) { return c.from("members").eq("name,id", "x").request(); });
    QTest::newRow("column in or") << Build(
        [](SupabaseClient &c) { return c.from("members").or_({ Condition::eq("a)", "x") }).request(); });
    // An accepted slash would let the table name alter the URL path.
    QTest::newRow("table with slash")
        << Build([](SupabaseClient &c) { return c.from("members/../x").select().request(); });
    QTest::newRow("list as eq value") << Build([](SupabaseClient &c) {
        return c.from("members").eq("id", QVariantList { 1, 2 }).request();
    });
    // eq() and neq() can turn null into an "is" test, but an ordering comparison has no such form.
    QTest::newRow("null in gt") << Build(
        [](SupabaseClient &c) { return c.from("members").gt("endDate", QVariant()).request(); });
    // Null is refused inside a list as well, although eq() accepts it on its own.
    QTest::newRow("null in list") << Build([](SupabaseClient &c) {
        return c.from("members").in("id", { "1", QVariant() }).request();
    });
    // Unlike an empty in() list, which is sent as in.(), a group without conditions is an error.
    QTest::newRow("empty or") << Build([](SupabaseClient &c) { return c.from("members").or_({}).request(); });
    // Direction and further columns must come through the arguments and repeated order() calls,
    // not inside the name.
    QTest::newRow("bad order column")
        << Build([](SupabaseClient &c) { return c.from("members").order("name.desc,id").request(); });
    // The last index lies before the first; by the inclusive rule the limit would be 5 - 10 + 1 =
    // -4.
    QTest::newRow("bad range") << Build(
        [](SupabaseClient &c) { return c.from("members").range(10, 5).request(); });
    QTest::newRow("bad conflict column") << Build([](SupabaseClient &c) {
        return c.from("members").upsert(QVariantMap { { "id", 1 } }, "id;drop").request();
    });
    // Storage paths may contain slashes, so they are checked by segment: ".." is refused here and
    // an empty segment in the next row.
    QTest::newRow("storage path up") << Build([](SupabaseClient &c) {
        return c.storage().from("gym_uploads").uploadRequest("members/../../x.jpg", "x");
    });
    QTest::newRow("storage empty segment") << Build([](SupabaseClient &c) {
        return c.storage().from("gym_uploads").uploadRequest("members//x.jpg", "x");
    });
}

// Passes whether the exception comes from a filter call or from the final request(), so checks may
// move between them. The kind must be Request, and the message must not be empty.
void TestSupabaseRequests::refusedBeforeSending()
{
    QFETCH(Build, build);
    SupabaseClient client(settings());
    try {
        build(client);
        QFAIL("the request was built");
    } catch (const BackendError &e) {
        QCOMPARE(e.kind(), BackendError::Kind::Request);
        QVERIFY(!e.message().isEmpty());
    }
}

void TestSupabaseRequests::likeLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "Gold Plan"
                           << "Gold Plan";
    QTest::newRow("wildcards") << "50%_off"
                               << R"(50\%\_off)";
    QTest::newRow("backslash") << R"(a\b)"
                               << R"(a\\b)";
    // A star cannot stay as it is, because PostgREST reads it as an alias for % in like patterns.
    // The one-character wildcard stands in for it, so a_b still matches "a*b" but also matches
    // "axb".
    QTest::newRow("star matches one character") << "a*b"
                                                << "a_b";
}

void TestSupabaseRequests::likeLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(Like::literal(text), literal);
    // contains() must escape exactly as literal() does; only the two outer percent signs act as
    // wildcards added by it.
    QCOMPARE(Like::contains(text), u'%' + literal + u'%');
}

void TestSupabaseRequests::storageRequests()
{
    SupabaseClient client(settings());
    const StorageBucket bucket = client.storage().from("gym_uploads");

    UploadOptions overwrite;
    overwrite.upsert = true;
    // The options set nothing but upsert and the body is not real image data, so the expected
    // image/jpeg follows from the .jpg extension.
    const HttpRequest up = bucket.uploadRequest("members/GYM001/7/avatar.jpg", "JPEG", overwrite);
    QCOMPARE(up.method, QByteArray("POST"));
    QCOMPARE(up.url.toEncoded(),
        QByteArray(
            "https://abcdefghij.supabase.co/storage/v1/object/gym_uploads/members/GYM001/7/avatar.jpg"));
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into separate macro arguments.
    QCOMPARE(headerLines(up),
        (QStringList { "cache-control: max-age=3600", "content-type: image/jpeg", "x-upsert: true" }));
    QCOMPARE(up.body, QByteArray("JPEG"));

    // Segments are percent-encoded as UTF-8, so ü becomes %C3%BC and the space %20, while the
    // slashes stay as separators. With no options passed, x-upsert is sent as "false" and not left
    // out.
    const HttpRequest sig = bucket.uploadRequest("receipt/GYM 1/ü_1_signature.png", "PNG");
    QCOMPARE(sig.url.toEncoded(),
        QByteArray("https://abcdefghij.supabase.co/storage/v1/object/gym_uploads/receipt/GYM%201/"
                   "%C3%BC_1_signature.png"));
    QCOMPARE(sig.header("content-type"), QByteArray("image/png"));
    QCOMPARE(sig.header("x-upsert"), QByteArray("false"));

    // The public address differs from the upload address by the "public" segment before the bucket
    // name.
    QCOMPARE(bucket.publicUrl("members/GYM001/7/avatar.jpg"),
        QStringLiteral("https://abcdefghij.supabase.co/storage/v1/object/public/gym_uploads/members/GYM001/7/"
                       "avatar.jpg"));

    // Removal addresses the bucket itself and lists the object paths in the JSON body, so one
    // request can name several objects.
    const HttpRequest rm = bucket.removeRequest({ "members/GYM001/7/avatar.jpg" });
    QCOMPARE(rm.method, QByteArray("DELETE"));
    QCOMPARE(rm.url.toEncoded(), QByteArray("https://abcdefghij.supabase.co/storage/v1/object/gym_uploads"));
    QCOMPARE(rm.body, QByteArray(R"({"prefixes":["members/GYM001/7/avatar.jpg"]})"));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSupabaseRequests)
#include "tst_supabase_requests.moc"
