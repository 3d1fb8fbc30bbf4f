// REST against a real localbase: select grammar, embeds, filters and their quoting,
// paging and counting, writes, rpc, errors and row-level security.

#include "TestHttp.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {
// Percent-encodes all but letters, digits and - . _ ~, so an &, + or = inside a value cannot end
// the parameter or be read as something else. The result is plain ASCII, which makes fromLatin1
// lossless: "a+b&c=d" becomes "a%2Bb%26c%3Dd".
QString enc(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

// A value for in.(...) / or=(...): always quoted, with \ and " escaped.
QString quoted(QString v)
{
    v.replace('\\', QStringLiteral("\\\\"));
    v.replace('"', QStringLiteral("\\\""));
    return '"' + v + '"';
}
// Asks for the written rows in the answer. It is the default of post(), so a case that wants the
// bare answer has to pass empty headers itself, as writes() does first.
const Headers kRepr = { { "Prefer", "return=representation" } };
} // namespace

// The cases share one gym with three members and three invoices, written once by initTestCase()
// and counted exactly by many of them. So a case that writes uses a key of its own (writes(),
// quoting()) or sends a write that must be refused or rolled back. A row added to the shared gym
// breaks the counts in embeds(), orderAndPaging() and rpc().
class TestLocalbaseRest : public QObject
{
    Q_OBJECT
private:
    // Empty until initTestCase() has loaded the server's address and keys. Qt Test runs no case
    // when initTestCase() fails, so the cases use it without checking.
    std::optional<TestHttp> http;
    // Key of the shared rows. Each read of them filters on it, which keeps rows of other gyms in
    // the same tables out of the counts.
    QString gym;

    // The empty fourth argument is the place of an account's token, which rowLevelSecurity() fills
    // in by calling json() directly.
    HttpResult post(const QString &path, const QVariant &body, const Headers &extra = kRepr)
    {
        return http->json("POST", path, body, {}, extra);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        auto info = LocalbaseInfo::load(&error);
        // Has to come before the dereference below: QVERIFY2 returns from the function when
        // nothing was loaded.
        QVERIFY2(info, qPrintable(error));
        http.emplace(*info);
        gym = uniqueName(QStringLiteral("g"));
        // The gym goes in before its members, because a member naming a gym that does not exist
        // breaks the foreign key (see the "foreign key" row of badRequests_data()).
        QCOMPARE(post("/rest/v1/lbt_gyms", QVariantMap { { "gymId", gym }, { "name", "Iron" } }).status, 201);
        // The values are picked for the cases: a whole fee, a fractional one and none, which add
        // up to 2360.5 in rpc(), and one missing email for the null filters. Names and numbers
        // rise together, so order=no also gives Ann, Bob, Cy.
        const QVariantList members = {
            QVariantMap { { "gymId", gym }, { "no", 1 }, { "name", "Ann" }, { "fee", 1180 },
                { "email", "ann@x.test" } },
            QVariantMap { { "gymId", gym }, { "no", 2 }, { "name", "Bob" }, { "fee", 1180.5 },
                { "email", QVariant() } },
            QVariantMap { { "gymId", gym }, { "no", 3 }, { "name", "Cy" }, { "fee", QVariant() },
                { "email", "cy@x.test" } },
        };
        QCOMPARE(post("/rest/v1/lbt_members", members).status, 201);
        // Two invoices of Ann, on either side of the 15 that embeds() filters by, and one without
        // a member, which tells an inner embed from a plain one.
        QCOMPARE(post("/rest/v1/lbt_invoices",
                     QVariantList { QVariantMap { { "gymId", gym }, { "memberNo", 1 }, { "amount", 10 } },
                         QVariantMap { { "gymId", gym }, { "memberNo", 1 }, { "amount", 20 } },
                         QVariantMap { { "gymId", gym }, { "memberNo", QVariant() }, { "amount", 5 } } })
                     .status,
            201);
    }

    void numbersComeBackAsWritten()
    {
        // The fee is selected last, so in the text it is followed directly by the closing brace.
        // That makes "1180}" an exact match: neither 1180.0 nor 1180.5 would pass for it.
        const auto r = http->get("/rest/v1/lbt_members?select=no,fee&order=no&gymId=eq." + enc(gym));
        QCOMPARE(r.status, 200);
        // The raw text is compared, not parsed values, since a parsed 1180.0 equals 1180 and would
        // hide a changed notation. Spaces and line breaks go first, so the layout of the JSON does
        // not matter.
        const QByteArray compact = QByteArray(r.body).replace(" ", "").replace("\n", "");
        QVERIFY2(compact.contains("\"fee\":1180}"), r.body.constData());
        QVERIFY2(compact.contains("\"fee\":1180.5}"), r.body.constData());
        QVERIFY2(compact.contains("\"fee\":null}"), r.body.constData());
    }

    void embeds()
    {
        // to-one object, alias and cast; to-many array through a composite key; !inner
        auto r = http->get(
            "/rest/v1/lbt_members?select=name,number:no::text,gym:lbt_gyms(name),lbt_invoices(amount)"
            "&order=no&gymId=eq."
            + enc(gym));
        QCOMPARE(r.status, 200);
        const QVariantList rows = r.array();
        QCOMPARE(rows.size(), 3);
        const QVariantMap ann = rows[0].toMap();
        QCOMPARE(ann["number"].toString(), QStringLiteral("1"));
        // toString() gives "1" for a JSON number too, so only the type shows that the cast to text
        // took place.
        QCOMPARE(ann["number"].typeId(), QMetaType::QString);
        QCOMPARE(ann["gym"].toMap()["name"].toString(), QStringLiteral("Iron"));
        QCOMPARE(ann["lbt_invoices"].toList().size(), 2);
        QCOMPARE(rows[1].toMap()["lbt_invoices"].toList().size(), 0);

        r = http->get("/rest/v1/lbt_invoices?select=amount,lbt_members!inner(name)&gymId=eq." + enc(gym));
        QCOMPARE(r.array().size(), 2); // the invoice without a member is dropped
        // Without !inner the third invoice stays. Its amount of 5 is the lowest, so ordering by
        // amount puts it at index 0, where its embed must be null.
        r = http->get(
            "/rest/v1/lbt_invoices?select=amount,lbt_members(name)&gymId=eq." + enc(gym) + "&order=amount");
        QCOMPARE(r.array().size(), 3);
        QVERIFY(r.array()[0].toMap()["lbt_members"].isNull());

        // a to-one embed spread into the row, and ordering by a to-one embed's column
        r = http->get("/rest/v1/lbt_invoices?select=amount,...lbt_members(memberName:name)&gymId=eq."
            + enc(gym) + "&memberNo=not.is.null&order=lbt_members(name).desc,amount.desc");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array()[0].toMap()["memberName"].toString(), QStringLiteral("Ann"));
        QCOMPARE(r.array()[0].toMap()["amount"].toInt(), 20);

        // embedded filters trim the embed only; an embed filter on a missing embed is refused
        r = http->get(
            "/rest/v1/lbt_members?select=no,lbt_invoices(amount)&lbt_invoices.amount=gt.15&no=eq.1&gymId=eq."
            + enc(gym));
        QCOMPARE(r.array()[0].toMap()["lbt_invoices"].toList().size(), 1);
        // The same filter as above, but the select no longer embeds lbt_invoices. It must be
        // refused, since ignoring it would return members as if the filter had been applied.
        r = http->get("/rest/v1/lbt_members?select=no&lbt_invoices.amount=gt.15");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST108"));
        r = http->get("/rest/v1/lbt_members?select=no,nothere(name)");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST200"));
    }

    // Each row gives a filter and the names it must leave, in order of no and joined by commas.
    // The filters run against the three members of the shared gym.
    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("names");
        QTest::newRow("eq") << "name=eq.Ann"
                            << "Ann";
        QTest::newRow("neq") << "name=neq.Ann"
                             << "Bob,Cy";
        QTest::newRow("gt") << "no=gt.1"
                            << "Bob,Cy";
        QTest::newRow("lte") << "no=lte.2"
                             << "Ann,Bob";
        QTest::newRow("like star") << "name=like.*o*"
                                   << "Bob";
        QTest::newRow("ilike") << "name=ilike.a*"
                               << "Ann";
        QTest::newRow("is null") << "email=is.null"
                                 << "Bob";
        QTest::newRow("not is null") << "email=not.is.null"
                                     << "Ann,Cy";
        QTest::newRow("in") << "no=in.(1,3)"
                            << "Ann,Cy";
        QTest::newRow("not in") << "no=not.in.(1,3)"
                                << "Bob";
        QTest::newRow("or") << "or=(no.eq.1,name.eq.Cy)"
                            << "Ann,Cy";
        // The first branch takes Ann. The inner and needs a number above 1 as well as no email,
        // which holds for Bob but not for Cy.
        QTest::newRow("or nested and") << "or=(no.eq.1,and(no.gt.1,email.is.null))"
                                       << "Ann,Bob";
        QTest::newRow("not.or") << "not.or=(no.eq.1,no.eq.2)"
                                << "Cy";
        QTest::newRow("and with not inside") << "and=(no.gte.1,name.not.eq.Bob)"
                                             << "Ann,Cy";
        // The bound equals Bob's fee, so it is inclusive, and Ann's 1180 is below it by the
        // fraction alone. Cy has no fee, and a comparison with null is not true, so that row drops
        // out as well.
        QTest::newRow("fee gte decimal") << "fee=gte.1180.5"
                                         << "Bob";
    }
    void filters()
    {
        QFETCH(QString, query);
        QFETCH(QString, names);
        QString q = query;
        // Encodes just the comma and the star, so the server has to decode the query before it
        // reads the filter grammar. enc() on the whole string would not do, as it would also
        // encode the = between column and filter.
        q.replace(',', QStringLiteral("%2C")).replace('*', QStringLiteral("%2A"));
        const auto r = http->get("/rest/v1/lbt_members?select=name&order=no&gymId=eq." + enc(gym) + '&' + q);
        QCOMPARE(r.status, 200);
        QStringList got;
        for (const QVariant &row : r.array())
            got << row.toMap()["name"].toString();
        // Comparing the joined names checks number and order of the rows at once: a row too many
        // or out of place changes the text.
        QCOMPARE(got.join(','), names);
    }

    // Values with the grammar's special characters reach the database as the same text.
    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("comma") << "a,b";
        QTest::newRow("parens") << "f(x)";
        QTest::newRow("close paren") << "x)";
        QTest::newRow("double quote") << "say \"hi\"";
        // The value ends in a backslash. Left unescaped inside quotes, it would take the closing
        // quote with it.
        QTest::newRow("backslash") << "c:\\dir\\";
        QTest::newRow("star") << "a*b";
        QTest::newRow("percent underscore") << "50%_off";
        QTest::newRow("dots") << "a.b.eq.c";
        // The last character lies outside the 16-bit range: a surrogate pair in QString and four
        // bytes in UTF-8, so a step that handles single units would break it.
        QTest::newRow("unicode") << QStringLiteral("Zoë — 東京 🏋️");
        QTest::newRow("spaces") << "  padded  ";
        // Read as grammar, this value would close its quotes and add value.neq."zzz" to the or
        // list. The row "other" would then match too, and the case would see two rows instead of
        // one.
        QTest::newRow("tree injection") << "x\",value.neq.\"zzz";
        // Split at its inner quotes, this would be the two list members 1 and 2. Neither is
        // stored, so the in query would find no row.
        QTest::newRow("list injection") << "1\",\"2";
        QTest::newRow("plus and ampersand") << "a+b&c=d";
    }
    void quoting()
    {
        QFETCH(QString, value);
        const QString run = uniqueName(QStringLiteral("q"));
        // The second row shows that the filter narrows at all: if it were ignored, both rows of
        // the run would come back and the size check below would fail.
        QCOMPARE(post("/rest/v1/lbt_texts",
                     QVariantList { QVariantMap { { "run", run }, { "value", value } },
                         QVariantMap { { "run", run }, { "value", "other" } } })
                     .status,
            201);
        const QString base = "/rest/v1/lbt_texts?select=value&run=eq." + enc(run) + '&';
        // The places a value can stand in: bare after eq., in a list, in an or tree and in an and
        // tree. The bare form goes without quotes, since there the value runs to the end of the
        // parameter. In the others quoted() works first and enc() around it, because the server
        // undoes the URL encoding before it reads the quotes. The "nothing" alternatives match no
        // row but make the server find the separator after the value.
        const QStringList queries = {
            "value=eq." + enc(value),
            "value=in." + enc('(' + quoted(value) + ",\"nothing\")"),
            "or=" + enc("(value.eq." + quoted(value) + ",value.eq.\"nothing\")"),
            "and=" + enc("(value.eq." + quoted(value) + ",run.eq." + quoted(run) + ')'),
        };
        for (const QString &q : queries) {
            const auto r = http->get(base + q);
            QVERIFY2(r.status == 200, qPrintable(q + ": " + QString::fromUtf8(r.body)));
            const QVariantList rows = r.array();
            QVERIFY2(rows.size() == 1, qPrintable(q + ": " + QString::fromUtf8(r.body)));
            QCOMPARE(rows[0].toMap()["value"].toString(), value);
        }
    }

    void orderAndPaging()
    {
        const QString g = "&gymId=eq." + enc(gym);
        // Cy has no fee, so where nulls go decides the first row. With nullslast it is Bob, whose
        // 1180.5 is just above Ann's 1180.
        auto r = http->get("/rest/v1/lbt_members?select=name&order=fee.desc.nullsfirst" + g);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("Cy"));
        r = http->get("/rest/v1/lbt_members?select=name&order=fee.desc.nullslast" + g);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("Bob"));
        // Row positions count from 0, so offset 1 with limit 1 is the range 1-1. The total is *
        // because no count was asked for.
        r = http->get("/rest/v1/lbt_members?select=name&order=no&limit=1&offset=1" + g);
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("Bob"));
        QCOMPARE(r.header("content-range"), QByteArray("1-1/*"));

        // Both ends of the range are included: 0-1 is two rows. As three exist, the answer is
        // partial and has status 206, while the same count with all rows returned below gives 200.
        r = http->get("/rest/v1/lbt_members?select=name&order=no" + g, {},
            { { "Range", "0-1" }, { "Prefer", "count=exact" } });
        QCOMPARE(r.status, 206);
        QCOMPARE(r.header("content-range"), QByteArray("0-1/3"));
        QCOMPARE(r.array().size(), 2);
        r = http->get("/rest/v1/lbt_members?select=name" + g, {}, { { "Prefer", "count=exact" } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("content-range"), QByteArray("0-2/3"));
        // A HEAD request has no body to read, so the count can be learned from the header alone.
        r = http->send(
            "HEAD", "/rest/v1/lbt_members?gymId=eq." + enc(gym), {}, { { "Prefer", "count=exact" } });
        QCOMPARE(r.header("content-range"), QByteArray("0-2/3"));
        r = http->get("/rest/v1/lbt_members?offset=10" + g, {}, { { "Prefer", "count=exact" } });
        QCOMPARE(r.status, 416);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST103"));
        r = http->get("/rest/v1/lbt_members?name=eq.nobody" + g, {}, { { "Prefer", "count=exact" } });
        QCOMPARE(r.header("content-range"), QByteArray("*/0"));
    }

    void singleObject()
    {
        // Asks for one bare object in place of an array. The answer is 406 unless exactly one row
        // matches: three rows and no row are both refused below.
        const Headers one = { { "Accept", "application/vnd.pgrst.object+json" } };
        auto r = http->get("/rest/v1/lbt_members?select=name&no=eq.2&gymId=eq." + enc(gym), {}, one);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["name"].toString(), QStringLiteral("Bob"));
        r = http->get("/rest/v1/lbt_members?gymId=eq." + enc(gym), {}, one);
        QCOMPARE(r.status, 406);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST116"));
        r = http->get("/rest/v1/lbt_members?no=eq.99&gymId=eq." + enc(gym), {}, one);
        QCOMPARE(r.status, 406);
        // a write that hits more than one row with the singular Accept is rolled back
        r = http->json("PATCH", "/rest/v1/lbt_members?gymId=eq." + enc(gym),
            QVariantMap { { "status", "x" } }, {}, { { "Accept", "application/vnd.pgrst.object+json" } });
        QCOMPARE(r.status, 406);
        // The 406 alone does not show that the update was undone. That no member has the status
        // "x" does, and it also means the shared rows are unchanged for the later cases.
        r = http->get("/rest/v1/lbt_members?status=eq.x&gymId=eq." + enc(gym));
        QCOMPARE(r.array().size(), 0);
    }

    void writes()
    {
        // A gym of its own, so that the updates and deletes below do not touch the shared members.
        const QString g = uniqueName(QStringLiteral("w"));
        // The empty headers replace the default of post(), so no rows are asked for and the body
        // must be empty.
        auto r = post(
            "/rest/v1/lbt_gyms", QVariantMap { { "gymId", g }, { "name", "A" }, { "city", "Pune" } }, {});
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.isEmpty());
        // The same key again without a resolution is a conflict. The database's own code for a
        // unique violation comes through, and the message names the constraint that was hit.
        r = post("/rest/v1/lbt_gyms", QVariantMap { { "gymId", g }, { "name", "again" } });
        QCOMPARE(r.status, 409);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("23505"));
        QVERIFY(r.object()["message"].toString().contains("lbt_gyms_pkey"));
        // merge: the columns sent overwrite, the others keep their values
        r = post("/rest/v1/lbt_gyms", QVariantMap { { "gymId", g }, { "name", "B" } },
            { { "Prefer", "resolution=merge-duplicates, return=representation" } });
        QCOMPARE(r.status, 201);
        QCOMPARE(r.array()[0].toMap()["city"].toString(), QStringLiteral("Pune"));
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("B"));
        // upsert on a composite unique key
        QCOMPARE(post("/rest/v1/lbt_members",
                     QVariantMap { { "gymId", g }, { "no", 1 }, { "name", "X" }, { "email", "keep@x" } })
                     .status,
            201);
        // Names the columns whose unique key decides the conflict. The row with this gym and
        // number exists, so its name changes and the email, which is not sent, stays.
        r = post("/rest/v1/lbt_members?on_conflict=gymId,no",
            QVariantMap { { "gymId", g }, { "no", 1 }, { "name", "Y" } },
            { { "Prefer", "resolution=merge-duplicates,return=representation" } });
        QCOMPARE(r.status, 201);
        QCOMPARE(r.array()[0].toMap()["email"].toString(), QStringLiteral("keep@x"));
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("Y"));
        // update and delete
        r = http->json(
            "PATCH", "/rest/v1/lbt_members?gymId=eq." + enc(g), QVariantMap { { "fee", 99.5 } }, {}, kRepr);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array()[0].toMap()["fee"].toDouble(), 99.5);
        // Without return=representation an update has nothing to send back, hence 204 instead of
        // the 200 above.
        r = http->json("PATCH", "/rest/v1/lbt_members?gymId=eq." + enc(g), QVariantMap { { "fee", 1 } });
        QCOMPARE(r.status, 204);
        // Without a filter the update would reach the members of every gym, the shared ones
        // included, so the cases after this one depend on the refusal here and on that of the
        // DELETE below.
        r = http->json("PATCH", "/rest/v1/lbt_members", QVariantMap { { "fee", 1 } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["message"].toString(), QStringLiteral("UPDATE requires a WHERE clause"));
        r = http->json("DELETE", "/rest/v1/lbt_members", QVariant());
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["message"].toString(), QStringLiteral("DELETE requires a WHERE clause"));
        // One deleted row also confirms the upsert above: had it inserted instead of merging,
        // there would be two.
        r = http->json("DELETE", "/rest/v1/lbt_members?gymId=eq." + enc(g), QVariant(), {}, kRepr);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 1);
        // bulk insert: a key missing from one element becomes NULL
        r = post("/rest/v1/lbt_members?columns=%22gymId%22,%22no%22,%22name%22,%22status%22",
            QVariantList { QVariantMap { { "gymId", g }, { "no", 5 }, { "name", "P" }, { "status", "vip" } },
                QVariantMap { { "gymId", g }, { "no", 6 }, { "name", "Q" } } });
        QCOMPARE(r.status, 201);
        QVERIFY(r.array()[1].toMap()["status"].isNull());
    }

    void rpc()
    {
        auto r = http->json("POST", "/rest/v1/rpc/lbt_add", QVariantMap { { "a", 2 }, { "b", 40 } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("42"));
        // Only a is sent and the answer is 3, so the missing b takes the function's default of 1.
        r = http->json("POST", "/rest/v1/rpc/lbt_add", QVariantMap { { "a", 2 } });
        QCOMPARE(r.body, QByteArray("3"));
        // With GET the arguments come from the query string, as text, and must still be added as
        // numbers: 10, not 55.
        r = http->get("/rest/v1/rpc/lbt_add?a=5&b=5");
        QCOMPARE(r.body, QByteArray("10"));
        r = http->json("POST", "/rest/v1/rpc/lbt_stats", QVariantMap { { "p_gym", gym } });
        QCOMPARE(r.object()["count"].toInt(), 3);
        // 1180 + 1180.5, with Cy's missing fee left out of the sum but Cy still in the count of 3.
        // The text is compared so that the notation of the number counts as well.
        QVERIFY(QByteArray(r.body).replace(" ", "").contains("\"fees\":2360.5"));
        // The rows a function returns can be selected, ordered and limited like a table's: numbers
        // 3 and 2 are left, Cy first.
        r = http->json("POST", "/rest/v1/rpc/lbt_members_of?select=name&order=no.desc&limit=2",
            QVariantMap { { "p_gym", gym } });
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 2);
        QCOMPARE(r.array()[0].toMap()["name"].toString(), QStringLiteral("Cy"));
        // An error raised inside the function reaches the client with its own text and the code of
        // a raised exception.
        r = http->json("POST", "/rest/v1/rpc/lbt_fail", QVariantMap { { "p_text", "no entry" } });
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("P0001"));
        QCOMPARE(r.object()["message"].toString(), QStringLiteral("no entry"));
        // The function exists but takes no argument x. That counts as not found, the same status
        // as for a function that does not exist.
        r = http->json("POST", "/rest/v1/rpc/lbt_add", QVariantMap { { "x", 1 } });
        QCOMPARE(r.status, 404);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST202"));
        r = http->json("POST", "/rest/v1/rpc/lbt_missing", QVariantMap {});
        QCOMPARE(r.status, 404);
    }

    // A slow call on one connection does not hold back a single-row read on another: the
    // read, sent after the call started, finishes first.
    void slowRequestDoesNotBlockOthers()
    {
        // One manager is enough here: it opens further connections to the same host, so the read
        // does not queue behind the slow call on the client's side.
        QNetworkAccessManager nam;
        const auto request = [&](const QString &path) {
            QNetworkRequest r(QUrl(http->info().url.toString() + path));
            r.setRawHeader("apikey", http->serviceRole().toUtf8());
            r.setRawHeader("Authorization", "Bearer " + http->serviceRole().toUtf8());
            r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            return r;
        };
        // Names in the order the replies finish. The handlers run in this thread's event loop,
        // which the waiting macros keep turning, so no lock is needed.
        QStringList finished;
        QNetworkReply *slow = nam.post(request(QStringLiteral("/rest/v1/rpc/lbt_slow")), R"({"seconds": 2})");
        connect(slow, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("slow"); });
        // the call is running on the server before the read goes out
        QTRY_VERIFY_WITH_TIMEOUT(
            http->json("POST", "/rest/v1/rpc/lbt_slow_running", QVariantMap {}, {}, {}).body == "true",
            10000);
        QNetworkReply *read = nam.get(request("/rest/v1/lbt_gyms?select=name&gymId=eq." + enc(gym)));
        connect(read, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("read"); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QCOMPARE(finished, QStringList({ "read", "slow" }));
        QCOMPARE(read->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(slow->readAll(), QByteArray(R"("slept")"));
        slow->deleteLater();
        read->deleteLater();
    }

    // Reads of many rows take turns in a lane of their own: with more of them running than
    // the server has request threads, a single-row read sent afterwards still goes first.
    void bulkReadsLeaveRoomForShortOnes()
    {
        const auto request = [&](const QString &path) {
            QNetworkRequest r(QUrl(http->info().url.toString() + path));
            r.setRawHeader("apikey", http->serviceRole().toUtf8());
            r.setRawHeader("Authorization", "Bearer " + http->serviceRole().toUtf8());
            return r;
        };
        // one more than the server's request threads (one per core, 3 to 16); a manager
        // opens six connections to a host, so several send them at once
        const int bulk = qBound(3, QThread::idealThreadCount(), 16) + 1;
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        QStringList finished;
        QList<QNetworkReply *> naps;
        for (int i = 0; i < bulk; ++i) {
            if (i % 6 == 0)
                nams.push_back(std::make_unique<QNetworkAccessManager>());
            // The limit of 1000 puts the call in the lane for reads of many rows, where the server
            // decides by what is asked for and not by the single row that comes back.
            QNetworkReply *nap
                = nams.back()->get(request(QStringLiteral("/rest/v1/rpc/lbt_nap?seconds=1.5&limit=1000")));
            connect(nap, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("nap"); });
            naps << nap;
        }
        // One running call is all that can be waited for: the lane has fewer threads than the
        // calls sent, and how many run at once is up to the server.
        QTRY_VERIFY_WITH_TIMEOUT(
            http->json("POST", "/rest/v1/rpc/lbt_naps_running", QVariantMap {}, {}, {}).body.toInt() > 0,
            10000);
        // A manager of its own, because the last one above may have all six connections taken by
        // slow calls, and the read would then wait in the client.
        QNetworkAccessManager nam;
        QNetworkReply *read = nam.get(request("/rest/v1/lbt_gyms?select=name&gymId=eq." + enc(gym)));
        connect(read, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("read"); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), bulk + 1, 60000);
        QCOMPARE(finished.first(), QStringLiteral("read"));
        QCOMPARE(read->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        for (QNetworkReply *nap : std::as_const(naps)) {
            QCOMPARE(nap->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            nap->deleteLater();
        }
        read->deleteLater();
    }

    // One account's many slow requests hold at most all but one of a lane's threads, and a
    // thread that comes free goes to the caller served least of late: another account's read,
    // sent while they run, is answered before the second of them ends (in the order they came,
    // it waited for every one sent before it).
    void oneAccountLeavesRoomForAnother_data()
    {
        // Empty for the ordinary lane. It is added to the slow calls and to the other account's
        // read alike, so that both compete for the same threads.
        QTest::addColumn<QString>("lane"); // query that sends a request to its lane
        QTest::addColumn<int>("threads"); // the lane's threads, as the server counts them
        QTest::newRow("requests") << QString() << qBound(3, QThread::idealThreadCount(), 16);
        // With 8 cores this gives 6 threads. With 2 cores the difference is 0 and the lower bound
        // makes it 1, the case in which one account can hold the whole lane.
        QTest::newRow("reads of many rows")
            << QStringLiteral("&limit=1000") << qBound(1, QThread::idealThreadCount() - 2, 8);
    }

    void oneAccountLeavesRoomForAnother()
    {
        QFETCH(QString, lane);
        QFETCH(int, threads);
        QString error;
        const QString busy
            = http->signUp(uniqueName(QStringLiteral("busy")) + "@lbt.test", "secret-b1", {}, &error);
        QVERIFY2(!busy.isEmpty(), qPrintable(error));
        const QString other
            = http->signUp(uniqueName(QStringLiteral("other")) + "@lbt.test", "secret-o1", {}, &error);
        QVERIFY2(!other.isEmpty(), qPrintable(error));
        const auto request = [&](const QString &path, const QString &token) {
            QNetworkRequest r(QUrl(http->info().url.toString() + path));
            // The API key is the same for both accounts, so the bearer token is what tells the
            // server whose request it is.
            r.setRawHeader("apikey", http->info().anonKey.toUtf8());
            r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            return r;
        };
        // more than the lane's threads, from one account; a manager opens six connections to
        // a host, so several send them at once
        const int slow = threads + 2;
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        QStringList finished;
        QList<QNetworkReply *> naps;
        for (int i = 0; i < slow; ++i) {
            if (i % 6 == 0)
                nams.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkReply *nap = nams.back()->get(request("/rest/v1/rpc/lbt_nap?seconds=3" + lane, busy));
            connect(nap, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("nap"); });
            naps << nap;
        }
        // the account holds every thread it may have before the read goes out
        QTRY_VERIFY_WITH_TIMEOUT(
            http->json("POST", "/rest/v1/rpc/lbt_naps_running", QVariantMap {}, {}, {}).body.toInt()
                >= qMax(1, threads - 1),
            20000);
        QNetworkAccessManager nam;
        QNetworkReply *read
            = nam.get(request("/rest/v1/lbt_gyms?select=name&gymId=eq." + enc(gym) + lane, other));
        connect(read, &QNetworkReply::finished, this, [&] { finished << QStringLiteral("read"); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), slow + 1, 120000);
        // One slow request may end first, which is what happens in a lane of one thread: the read
        // has to wait for the running call but must go ahead of the waiting ones. The wait above
        // makes sure the read is in the list, so indexOf() does not give -1 here.
        QVERIFY2(finished.indexOf(QStringLiteral("read")) < 2, qPrintable(finished.join(' ')));
        QCOMPARE(read->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(read->readAll(), QByteArray(R"([{"name":"Iron"}])"));
        // every one of the account's requests is answered, as it would have been
        for (QNetworkReply *nap : std::as_const(naps)) {
            QCOMPARE(nap->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            QCOMPARE(nap->readAll(), QByteArray(R"(["slept"])"));
            nap->deleteLater();
        }
        read->deleteLater();
    }

    // More accounts than the lane has threads each send one slow request at a time, waiting
    // for each answer. Another account, which asked for one small read before, asks for one
    // more: it takes the first thread that frees, ahead of the slow requests waiting, so no
    // more of them are answered before it than were running when it came.
    void manyAccountsLeaveRoomForOneThatAsksLittle()
    {
        const int threads = qBound(3, QThread::idealThreadCount(), 16);
        // With 8 threads this is 24 accounts: 8 requests run while about 16 wait, so the read
        // meets a full queue.
        const int accounts = 3 * threads;
        QString error;
        QStringList tokens;
        for (int i = 0; i < accounts; ++i) {
            tokens << http->signUp(uniqueName(QStringLiteral("many")) + "@lbt.test", "secret-m1", {}, &error);
            QVERIFY2(!tokens.back().isEmpty(), qPrintable(error));
        }
        const QString reader
            = http->signUp(uniqueName(QStringLiteral("reader")) + "@lbt.test", "secret-r1", {}, &error);
        QVERIFY2(!reader.isEmpty(), qPrintable(error));
        const QString readPath = "/rest/v1/lbt_gyms?select=name&gymId=eq." + enc(gym);
        // The read before the load gives the reader a history with the server, so the case does
        // not rest on how an account never seen before is treated.
        QCOMPARE(http->get(readPath, reader).status, 200);

        const auto request = [&](const QString &path, const QString &token) {
            QNetworkRequest r(QUrl(http->info().url.toString() + path));
            r.setRawHeader("apikey", http->info().anonKey.toUtf8());
            r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            return r;
        };
        QStringList answered; // "nap" or "read", as the answers came
        // naps counts the answers each account got, and badNaps keeps the statuses other than 200.
        // They are checked at the end, because a failed check inside a handler would return from
        // the handler alone.
        QList<int> naps(accounts, 0), badNaps;
        int outstanding = 0;
        bool stop = false;
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        // A std::function because the body calls itself by name, which a lambda held in auto
        // cannot do. Each call sends one request for account i, and its answer sends the next, so
        // an account has one request under way at a time until stop is set.
        std::function<void(int)> nap = [&](int i) {
            ++outstanding;
            QNetworkReply *reply
                = nams[size_t(i)]->get(request("/rest/v1/rpc/lbt_nap?seconds=0.5", tokens[i]));
            // reply and i are captured by value, since they belong to a call of nap that has
            // returned by the time the answer comes. The rest is captured by reference and has to
            // outlive the last answer, which stopAll sees to.
            connect(reply, &QNetworkReply::finished, this, [&, reply, i] {
                reply->deleteLater();
                --outstanding;
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                    badNaps << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answered << QStringLiteral("nap");
                ++naps[i];
                if (!stop)
                    nap(i);
            });
        };
        for (int i = 0; i < accounts; ++i) {
            // The account's manager must be in the list before nap(i) looks it up by index.
            nams.push_back(std::make_unique<QNetworkAccessManager>());
            nap(i);
        }
        // the requests in flight are answered before what they use goes, whatever failed
        const auto stopAll = qScopeGuard([&] {
            stop = true;
            if (!QTest::qWaitFor([&] { return outstanding == 0; }, 60000))
                qWarning("%d slow requests still unanswered", outstanding);
        });
        // every account has been answered and asks again: none of them is new
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(naps.cbegin(), naps.cend(), [](int n) { return n >= 1; }), 60000);

        // The number of answers when the read is sent. If it is 40 and the read ends up at index
        // 45, then five slow requests were answered in between.
        const qsizetype before = answered.size();
        QNetworkAccessManager nam;
        QNetworkReply *read = nam.get(request(readPath, reader));
        connect(read, &QNetworkReply::finished, this, [&] { answered << QStringLiteral("read"); });
        QTRY_VERIFY_WITH_TIMEOUT(read->isFinished(), 60000);
        const qsizetype napsBefore = answered.lastIndexOf(QStringLiteral("read")) - before;
        QCOMPARE(read->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(read->readAll(), QByteArray(R"([{"name":"Iron"}])"));
        read->deleteLater();
        // The read takes the first thread that comes free, but the other calls running at that
        // moment may still end before it is answered. Hence the bound is the number of threads and
        // not 1.
        QVERIFY2(napsBefore <= threads,
            qPrintable(QStringLiteral("%1 slow requests answered before the read, %2 threads")
                           .arg(napsBefore)
                           .arg(threads)));
        stop = true;
        QTRY_COMPARE_WITH_TIMEOUT(outstanding, 0, 60000);
        // Checked after the last answer, so failures among the final requests count too. The
        // message shows the first bad status.
        QVERIFY2(badNaps.isEmpty(), qPrintable(QString::number(badNaps.value(0))));
    }

    // Codes that begin with PGRST come from the API itself. The five-character ones are the
    // database's own error codes, passed on to the client.
    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown table")
            << QByteArray("GET") << "/rest/v1/lbt_nothing" << QByteArray() << 404 << "PGRST205";
        QTest::newRow("unknown column")
            << QByteArray("GET") << "/rest/v1/lbt_gyms?select=nope" << QByteArray() << 400 << "42703";
        QTest::newRow("unknown write column")
            << QByteArray("POST") << "/rest/v1/lbt_gyms" << QByteArray(R"({"nope":1})") << 400 << "PGRST204";
        QTest::newRow("malformed json")
            << QByteArray("POST") << "/rest/v1/lbt_gyms" << QByteArray("{\"gymId\":") << 400 << "PGRST102";
        // Valid JSON, but neither an object nor an array of objects, so there is no row in it.
        QTest::newRow("scalar json") << QByteArray("POST") << "/rest/v1/lbt_gyms" << QByteArray("42") << 400
                                     << "PGRST102";
        QTest::newRow("bad operator")
            << QByteArray("GET") << "/rest/v1/lbt_gyms?name=xx.1" << QByteArray() << 400 << "PGRST100";
        QTest::newRow("open tree") << QByteArray("GET") << "/rest/v1/lbt_gyms?or=(name.eq.1" << QByteArray()
                                   << 400 << "PGRST100";
        QTest::newRow("bad is") << QByteArray("GET") << "/rest/v1/lbt_gyms?name=is.maybe" << QByteArray()
                                << 400 << "PGRST100";
        QTest::newRow("bad limit") << QByteArray("GET") << "/rest/v1/lbt_gyms?limit=-1" << QByteArray() << 400
                                   << "PGRST100";
        QTest::newRow("bad cast") << QByteArray("GET") << "/rest/v1/lbt_gyms?select=name::evil"
                                  << QByteArray() << 400 << "PGRST100";
        QTest::newRow("bad value type")
            << QByteArray("GET") << "/rest/v1/lbt_members?no=eq.abc" << QByteArray() << 400 << "22P02";
        // The request looks like a good one here: badRequests() adds the header that names the
        // other schema when it sees this tag. Renaming the row means changing the comparison
        // there.
        QTest::newRow("other schema")
            << QByteArray("GET") << "/rest/v1/lbt_gyms" << QByteArray() << 406 << "PGRST106";
        QTest::newRow("anon on ungranted table")
            << QByteArray("GET") << "/rest/v1/lbt_notes" << QByteArray() << 401 << "42501";
        // The brackets are balanced, so it is the depth of 2000 that must be refused, with an
        // ordinary 400 and not by running out of stack.
        QTest::newRow("deep select") << QByteArray(
            "GET") << "/rest/v1/lbt_gyms?select=" + QString("a(").repeated(2000) + QString(")").repeated(2000)
                                     << QByteArray() << 400 << "PGRST100";
        // 2001 closing brackets: one for each of the 2000 inner groups and one for the outer, so
        // that this tree is not refused for being open.
        QTest::newRow("deep tree") << QByteArray("GET")
                                   << "/rest/v1/lbt_gyms?or=(" + QString("or(").repeated(2000) + "a.eq.1"
                + QString(")").repeated(2001)
                                   << QByteArray() << 400 << "PGRST100";
        QTest::newRow("not null") << QByteArray("POST") << "/rest/v1/lbt_gyms"
                                  << QByteArray(R"({"gymId":"nn"})") << 400 << "23502";
        QTest::newRow("foreign key") << QByteArray("POST") << "/rest/v1/lbt_members"
                                     << QByteArray(R"({"gymId":"no-such-gym","no":1,"name":"x"})") << 409
                                     << "23503";
    }
    void badRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        Headers h = { { "Content-Type", "application/json" } };
        if (QByteArray(QTest::currentDataTag()) == "other schema")
            h.append(qMakePair(QByteArray("Accept-Profile"), QByteArray("private")));
        const auto r = http->send(method, path, body, h);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(r.object()["code"].toString(), code);
        // The error object has all its keys even where there is nothing to say, so a client can
        // read them without checking for each.
        QVERIFY(r.object().contains("message"));
        QVERIFY(r.object().contains("details"));
        QVERIFY(r.object().contains("hint"));
        // the server is still answering and no transaction was left open
        QCOMPARE(http->get("/rest/v1/lbt_gyms?select=gymId&gymId=eq." + enc(gym)).array().size(), 1);
    }

    void keysAndTokens()
    {
        // An empty key is answered as a missing one, not as a wrong one: the message differs from
        // that of the next request.
        auto r = http->send("GET", "/rest/v1/lbt_gyms", {}, { { "apikey", "" }, { "Authorization", "" } });
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object()["message"].toString(), QStringLiteral("No API key found in request"));
        r = http->send("GET", "/rest/v1/lbt_gyms", {}, { { "apikey", "wrong" } });
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object()["message"].toString(), QStringLiteral("Invalid API key"));
        r = http->send("GET", "/rest/v1/lbt_gyms", {}, { { "Authorization", "Bearer abc" } });
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("PGRST301"));
        QVERIFY(r.header("www-authenticate").startsWith("Bearer error=\"invalid_token\""));
        // Cuts a genuine token at its last dot and puts another signature there: aaa.bbb.ccc
        // becomes aaa.bbb.AAAA. Header and claims stay as issued, so the signature check is what
        // has to refuse it.
        const QString forged = http->info().anonKey.left(http->info().anonKey.lastIndexOf('.')) + ".AAAA";
        r = http->send("GET", "/rest/v1/lbt_gyms", {}, { { "Authorization", "Bearer " + forged.toUtf8() } });
        QCOMPARE(r.status, 401);
    }

    void rowLevelSecurity()
    {
        const QString a = uniqueName(QStringLiteral("rls-a")) + "@lbt.test";
        const QString b = uniqueName(QStringLiteral("rls-b")) + "@lbt.test";
        QString error;
        const QString ta = http->signUp(a, "secret-a1", {}, &error);
        QVERIFY2(!ta.isEmpty(), qPrintable(error));
        const QString tb = http->signUp(b, "secret-b1", {}, &error);
        QVERIFY2(!tb.isEmpty(), qPrintable(error));
        // The note names no owner, yet the first account sees it and the second does not, so the
        // owner has to come from the token of the request.
        QCOMPARE(
            http->json("POST", "/rest/v1/lbt_notes", QVariantMap { { "body", "mine" } }, ta).status, 201);
        QCOMPARE(http->get("/rest/v1/lbt_notes", ta).array().size(), 1);
        QCOMPARE(http->get("/rest/v1/lbt_notes", tb).array().size(), 0);
        // writing a row for somebody else is refused by the policy: 403 for a signed-in user
        auto r = http->json("POST", "/rest/v1/lbt_notes",
            QVariantMap { { "body", "x" }, { "owner", "a0000000-0000-4000-8000-000000000001" } }, tb);
        // The database's code is the same 42501 as for the ungranted table in badRequests_data(),
        // where the status is 401. With a signed-in user it is 403, since signing in would not
        // help.
        QCOMPARE(r.status, 403);
        QCOMPARE(r.object()["code"].toString(), QStringLiteral("42501"));
        r = http->json("POST", "/rest/v1/rpc/lbt_whoami", QVariantMap {}, ta);
        // Compared in lower case, because the server keeps addresses that way whatever case they
        // were signed up with.
        QCOMPARE(r.object()["email"].toString(), a.toLower());
        QCOMPARE(r.object()["role"].toString(), QStringLiteral("authenticated"));
        // the service role bypasses row-level security
        QVERIFY(http->get("/rest/v1/lbt_notes", http->serviceRole()).array().size() >= 1);
    }
};

// Runs the cases under a QCoreApplication, which gives the network classes their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestLocalbaseRest)
#include "tst_localbase_rest.moc"
