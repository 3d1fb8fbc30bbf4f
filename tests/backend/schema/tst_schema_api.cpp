// The schema through the real protocol: signed-in users of the test server's auth service
// reading and writing through its REST layer and calling its functions.
//
// Every run makes its own gyms and accounts (unique names), so it shares no rows with
// other tests.

#include "TestHttp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace {

// One sign-in at the auth service. An empty token means the sign-in did not succeed, or for "anon"
// that there is none, and an empty token gives an empty uid, because the uid is read out of the
// token.
struct Account
{
    QString email;
    QString password;
    QString token;
    QString uid;
};

// Builds a JSON object in place from braces. Entries go in one by one, so a key given twice keeps
// its last value, and the map is ordered by key rather than by the order written.
QVariantMap vm(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto &e : entries)
        m.insert(e.first, e.second);
    return m;
}

// Returns n random decimal digits. The first is 6 to 9 (the upper bound of bounded is exclusive),
// so there is no leading zero and the text has exactly n characters for n of 1 or more. digits(7)
// may give "8204615".
QString digits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// Takes the user id out of an access token: the middle of the three dot-separated parts is
// base64url-coded JSON whose "sub" claim is the user. An empty token splits into a single part and
// gives an empty string, so callers can pass the result of a failed sign-in straight on.
QString subjectOf(const QString &jwt)
{
    const QList<QString> parts = jwt.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("sub")).toString();
}

// One row of the grid: where a table's cases aim.
struct Target
{
    // Table name as it stands in the REST path, also used to name the test rows.
    QString table;
    // These columns together must find exactly one row, since serviceRow returns nothing for two
    // matches. Where a case does not choose the row's own id, as in logs or attendance, a text
    // column filled with a unique value serves as the key.
    QStringList key; // key columns
    // Called with the case number. Invoice ids have a random part, so two calls with the same
    // number can differ; accessMatrix calls it once per case and keeps the result.
    std::function<QVariantMap(int)> target; // a fresh row (or the fixed row) to aim at
    // For a fixed row each case works on the same row, so what an update or delete did must be put
    // back before the next case or another test reads it.
    bool fixed = false; // the row is shared: restore it after writes
    // Called with the case number and the caller's uid, which only the tables that store a user
    // (gyms and users) put in the row.
    std::function<QVariantMap(int, const QString &)> insert; // a row the caller tries to add
    // The added row is searched by this column alone, without the gym, so its value has to be
    // unique in the whole table.
    QString insertMarker; // column that finds the added row
    // The values must differ from those of the target row; otherwise an update that was ignored
    // would look like one that was carried out.
    QVariantMap patch; // what an update tries
    // Six groups separated by single spaces, in the order of kCallers. A letter present means that
    // the operation is allowed: with "SIUD SIUD SI-- S--- ---- ----" the trainer, group 2 counted
    // from 0, may select and insert but not update or delete.
    QString expect; // ownerA receptionA trainerA memberA ownerB anon, each SIUD or '-'
};

} // namespace

// Runs against one live test server. initTestCase signs up the accounts, makes gyms A and B with
// staff and members, and fills the matrix targets; the test functions then run in the order
// declared and share gym A. Requests made as a caller are what is under test, while requests with
// the service key prepare rows and look at the result. Tests that need an unused member or invoice
// get one from the fresh helpers, so a test does not depend on rows left by another, but shared
// rows such as the gym's name must be left as they were found.
class SchemaApiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void accessMatrix_data();
    void accessMatrix();
    void memberAccountFlow();
    void functionsRefuseOtherGyms();
    void statisticsThroughApi();
    void embedsTheApplicationUses();
    void uploads_data();
    void uploads();
    void photoReplacement_data();
    void photoReplacement();
    void invoiceForMemberWithInvoices_data();
    void invoiceForMemberWithInvoices();
    void moneyIsFinite_data();
    void moneyIsFinite();
    void newInvoicePaidWithinTotal_data();
    void newInvoicePaidWithinTotal();
    void namedNumberIsNotTaken_data();
    void namedNumberIsNotTaken();
    void storedInvoiceKeepsNumberAndGym_data();
    void storedInvoiceKeepsNumberAndGym();

private:
    Account makeAccount(const QString &email, const QString &password);
    Account memberAccount(const QString &phone, const QString &password);
    bool confirmFromOutbox(const QString &email);
    HttpResult service(
        const QByteArray &method, const QString &path, const QVariant &body = {}, const Headers &extra = {});
    QVariantMap serviceRow(const QString &table, const QVariantMap &keys);
    QString filter(const QVariantMap &keys) const;
    QString tokenOf(const QString &who) const;
    QString uidOf(const QString &who) const;
    HttpResult upload(
        const QByteArray &method, const QString &who, const QString &name, const QByteArray &bytes);
    void buildTargets();
    // A write as `who` (an account, or "service" for the service key) with a raw JSON body.
    HttpResult writeAs(const QString &who, const QByteArray &method, const QString &path,
        const QByteArray &body, const Headers &extra = {});
    // Gym A's statistics as its owner reads them: the row "counts" and the dashboard's figures.
    QVariantMap countsOfGymA();
    QVariantMap dashboardOfGymA();
    // A member of gym A without invoices, and an invoice id and number nobody else uses.
    QString freshMember();
    QString freshInvoiceId();
    int freshInvoiceNo();
    // A second gym of gym A's owner, made when first asked for.
    QString secondGymOfOwnerA();

    // Created in initTestCase once the server's details are loaded; every request from the main
    // thread goes through it.
    std::unique_ptr<TestHttp> m_http;
    // Lower-case text unique to this run. It is part of the mail addresses and of most row ids,
    // which keeps repeated runs against the same database apart.
    QString m_run;
    QString m_gymA;
    QString m_gymB;
    // Empty until secondGymOfOwnerA has made the gym.
    QString m_gymA2;
    // The phone of member m1, and so the sign-in name of memberA. The members targets of the
    // matrix carry it too.
    QString m_memberPhone;
    // Keyed by the names in kCallers. A name that is not in the table yields an empty token, just
    // as "anon" does.
    QHash<QString, Account> m_accounts;
    // Filled once by buildTargets; the "target" column of accessMatrix is an index into this list.
    QList<Target> m_targets;
    // Only ever counts up, and is shared by the matrix cases and the fresh invoice helpers, so the
    // numbers derived from it do not repeat within a run except where they are cut to one digit.
    int m_counter = 0;
};

// The position in this list is the "caller" column of accessMatrix and also the position of the
// caller's group in Target::expect. Reordering it, or adding a name, means changing every expect
// string as well.
static const QStringList kCallers { QStringLiteral("ownerA"), QStringLiteral("receptionA"),
    QStringLiteral("trainerA"), QStringLiteral("memberA"), QStringLiteral("ownerB"), QStringLiteral("anon") };
// A member signs in with his phone digits in front of this domain. It has to match the address the
// server gives the account it makes for a member row.
static const QString kMemberDomain = QStringLiteral("members.karvello.app");
// The password the server sets for a new member's account and sets again on a reset. The tests do
// not send it with the member row; they only try to sign in with it.
static const QString kDefaultPassword = QStringLiteral("123456");

// Sends a request with the service key. Tests use it for rows the callers may not write themselves
// and for judging results apart from what a caller is allowed to see. The rules on amounts and
// invoice numbers hold for this key too, which several cases check.
HttpResult SchemaApiTest::service(
    const QByteArray &method, const QString &path, const QVariant &body, const Headers &extra)
{
    return m_http->json(method, path, body, m_http->serviceRole(), extra);
}

// Turns column values into equality conditions of the REST layer, joined by "&" and
// percent-encoded. A gymId of GYM82046151 and an id of m1 give "gymId=eq.GYM82046151&id=eq.m1".
QString SchemaApiTest::filter(const QVariantMap &keys) const
{
    QUrlQuery q;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        q.addQueryItem(it.key(), QStringLiteral("eq.") + it.value().toString());
    return q.toString(QUrl::FullyEncoded);
}

// Reads one row with the service key. No match, several matches and a failed request all give an
// empty map, so an empty result means "not exactly one row" and callers choose keys that can match
// only one.
QVariantMap SchemaApiTest::serviceRow(const QString &table, const QVariantMap &keys)
{
    // Both values go into a single arg call. That call replaces the markers in one pass, so
    // percent escapes inside the encoded filter are not mistaken for further place markers.
    const HttpResult r = m_http->get(
        QStringLiteral("/rest/v1/%1?select=*&%2").arg(table, filter(keys)), m_http->serviceRole());
    const QVariantList rows = r.array();
    return rows.size() == 1 ? rows.first().toMap() : QVariantMap {};
}

QString SchemaApiTest::tokenOf(const QString &who) const
{
    return m_accounts.value(who).token;
}

QString SchemaApiTest::uidOf(const QString &who) const
{
    return m_accounts.value(who).uid;
}

// Confirms a sign-up when the server writes its mails to a folder instead of sending them. It
// looks for the mail to this address and opens its link. True means that a link was requested, not
// that the confirmation worked; the sign-in that follows in makeAccount shows that.
bool SchemaApiTest::confirmFromOutbox(const QString &email)
{
    // Without this variable there is no folder to search, and the caller is left with the empty
    // token from the sign-up.
    const QString outbox = qEnvironmentVariable("KARVELLO_LOCALBASE_OUTBOX");
    if (outbox.isEmpty())
        return false;
    const QDir dir(outbox);
    // Reverse name order: of several mails to one address, the one whose file name sorts last is
    // used.
    const QStringList files
        = dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        // A file that cannot be opened is passed over, and one that is not valid JSON yields an
        // empty object whose missing "to" does not match the address.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject mail = QJsonDocument::fromJson(f.readAll()).object();
        if (mail.value(QStringLiteral("to")).toString().compare(email, Qt::CaseInsensitive) != 0)
            continue;
        const QUrl link(mail.value(QStringLiteral("link")).toString());
        // Only the path and query of the link are used, so the request goes to the server this
        // client is set up for, whatever host the mail names.
        m_http->send("GET", link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded));
        return true;
    }
    return false;
}

// Signs up a new user. A server that confirms at once returns the token from the sign-up; if the
// token is empty, the mail is confirmed from the outbox and an ordinary sign-in fetches it. On
// failure the account comes back with an empty token and a warning, and initTestCase stops the
// run.
Account SchemaApiTest::makeAccount(const QString &email, const QString &password)
{
    Account a { email, password, {}, {} };
    QString error;
    a.token = m_http->signUp(email, password, {}, &error);
    if (a.token.isEmpty() && confirmFromOutbox(email))
        a.token = m_http->signIn(email, password, &error);
    if (a.token.isEmpty())
        qWarning() << "account" << email << "not usable:" << error;
    a.uid = subjectOf(a.token);
    return a;
}

// Signs in as a member but creates nothing: the account has to exist already through the member's
// row. An empty token means that the sign-in was refused, and memberAccountFlow uses exactly that
// to test whether a phone and password pair still works.
Account SchemaApiTest::memberAccount(const QString &phone, const QString &password)
{
    Account a { phone + QLatin1Char('@') + kMemberDomain, password, {}, {} };
    a.token = m_http->signIn(a.email, password);
    a.uid = subjectOf(a.token);
    return a;
}

// Prepares what all tests share. The order matters: accounts come first because gyms store their
// owner's uid, gyms before staff and members, members before memberA can sign in, and buildTargets
// last because it copies the gym id and the run's name. If a step fails, Qt Test runs none of the
// test functions.
void SchemaApiTest::initTestCase()
{
    QString error;
    const auto info = LocalbaseInfo::load(&error);
    if (!info)
        QFAIL(qPrintable(QStringLiteral("no test server: ") + error));
    m_http = std::make_unique<TestHttp>(*info);

    m_run = uniqueName(QStringLiteral("s")).toLower();
    // Both gym ids share seven random digits and differ in the last one, so they cannot be equal:
    // 8204615 gives GYM82046151 and GYM82046152.
    const QString n = digits(7);
    m_gymA = QStringLiteral("GYM") + n + QStringLiteral("1");
    m_gymB = QStringLiteral("GYM") + n + QStringLiteral("2");
    m_memberPhone = digits(10);

    const QString pw = QStringLiteral("Pw-") + m_run;
    m_accounts.insert(
        QStringLiteral("ownerA"), makeAccount(QStringLiteral("owner-a-%1@schema.test").arg(m_run), pw));
    m_accounts.insert(
        QStringLiteral("receptionA"), makeAccount(QStringLiteral("desk-a-%1@schema.test").arg(m_run), pw));
    m_accounts.insert(
        QStringLiteral("trainerA"), makeAccount(QStringLiteral("coach-a-%1@schema.test").arg(m_run), pw));
    m_accounts.insert(
        QStringLiteral("ownerB"), makeAccount(QStringLiteral("owner-b-%1@schema.test").arg(m_run), pw));
    // Stops here with the account's name. Going on would send empty uids and tokens, and the
    // errors would then show up in requests that have nothing to do with the cause.
    for (const QString &who : { QStringLiteral("ownerA"), QStringLiteral("receptionA"),
             QStringLiteral("trainerA"), QStringLiteral("ownerB") })
        QVERIFY2(!tokenOf(who).isEmpty(), qPrintable(who + QStringLiteral(" cannot sign in")));

    // The owners create their gyms themselves, as the application does.
    HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
        vm({ { "gymId", m_gymA }, { "name", "Gym A" }, { "ownerUid", uidOf("ownerA") } }), tokenOf("ownerA"),
        { { "Prefer", "return=representation" } });
    QCOMPARE(r.status, 201);
    QCOMPARE(r.array().value(0).toMap().value("gymId").toString(), m_gymA);
    r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
        vm({ { "gymId", m_gymB }, { "name", "Gym B" }, { "ownerUid", uidOf("ownerB") } }), tokenOf("ownerB"));
    QCOMPARE(r.status, 201);
    // The same id again fails with the unique-key error the application looks for.
    r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
        vm({ { "gymId", m_gymA }, { "name", "Again" }, { "ownerUid", uidOf("ownerB") } }), tokenOf("ownerB"));
    QCOMPARE(r.status, 409);
    // 23505 is PostgreSQL's code for a unique violation. The id is taken by ownerA's gym and the
    // request comes from ownerB, so the conflict is reported even to a user who cannot read that
    // gym.
    QVERIFY(r.body.contains("23505"));

    // The staff rows tie the two accounts to gym A by their mail address. Reception's address is
    // stored in upper case although the account uses lower case, so each test that acts as
    // reception also checks that the match ignores case.
    r = m_http->json("POST", QStringLiteral("/rest/v1/staff"),
        QVariantList { vm({ { "id", QString("s-rec-" + m_run) }, { "gymId", m_gymA }, { "name", "Rita" },
                           { "email", m_accounts["receptionA"].email.toUpper() }, { "role", "reception" },
                           { "staffType", "admin_like" } }),
            vm({ { "id", QString("s-tr-" + m_run) }, { "gymId", m_gymA }, { "name", "Tom" },
                { "email", m_accounts["trainerA"].email }, { "role", "trainer" },
                { "staffType", "trainer" } }) },
        tokenOf("ownerA"));
    QCOMPARE(r.status, 201);

    // The member's row makes his sign-in account.
    r = m_http->json("POST", QStringLiteral("/rest/v1/members"),
        QVariantList {
            vm({ { "gymId", m_gymA }, { "id", "m1" }, { "name", "Mona" }, { "phone", m_memberPhone },
                { "plan", "Monthly" }, { "endDate", "2099-01-31T10:00:00.000" } }),
            vm({ { "gymId", m_gymA }, { "id", "m2" }, { "name", "Max" }, { "phone", digits(10) },
                { "plan", "Monthly" }, { "endDate", "2099-01-31T10:00:00.000" } }) },
        tokenOf("receptionA"));
    QCOMPARE(r.status, 201);
    const Account member = memberAccount(m_memberPhone, kDefaultPassword);
    QVERIFY2(!member.token.isEmpty(), "the member cannot sign in with the default password");
    m_accounts.insert(QStringLiteral("memberA"), member);
    // The anonymous caller is an entry with empty fields, so that the tests can look up all six
    // callers in the same way.
    m_accounts.insert(QStringLiteral("anon"), Account {});

    // Commands go only to an approved gateway of the gym; gateways are written by the
    // gateways, here by the service.
    r = service("POST", QStringLiteral("/rest/v1/quembra_devices"),
        vm({ { "device_id", QString("gw-" + m_run) }, { "gymId", m_gymA }, { "status", "approved" } }));
    QCOMPARE(r.status, 201);

    buildTargets();
}

// Fills the grid for accessMatrix. The gym id and the run's name are copied into the lambdas here,
// so both must be set before this is called; uids, mail addresses and the member's phone are read
// through this when a case runs. Each entry gives the table, key columns, target row, whether it
// is fixed, the row to insert, its marker, the patch and the expected rights.
void SchemaApiTest::buildTargets()
{
    const QString a = m_gymA;
    const QString run = m_run;
    // Joins prefix, run name and case number with dashes. The target and the insert of one table
    // use different prefixes, such as "m" and "mn", so the row a case adds cannot be the row it
    // aims at.
    auto fresh
        = [run](const QString &prefix, int n) { return QStringLiteral("%1-%2-%3").arg(prefix, run).arg(n); };
    // Makes a 13-digit id: a random number of thousands on top of a fixed start, plus n. A draw of
    // 25 and n of 7 give 1700000025007. The draw is new on every call.
    auto invoiceId = [](int n) {
        return QString::number(1700000000000LL + QRandomGenerator::global()->bounded(1000000) * 1000 + n);
    };

    m_targets = {
        { "gyms", { "gymId" },
            [this, a](int) {
                // Names the owner again because the same map is sent to restore the row after a
                // rename. Other tests expect the name "Gym A".
                return vm({ { "gymId", a }, { "name", "Gym A" }, { "ownerUid", uidOf("ownerA") } });
            },
            true,
            [](int n, const QString &uid) {
                // Each signed-in caller may add a gym that he owns himself, hence his own uid. A
                // draw of 12345678 in case 37 gives 123456780 + 7 and so the id GYM9123456787.
                return vm({ { "gymId",
                                QStringLiteral("GYM9%1").arg(
                                    QRandomGenerator::global()->bounded(100000000) * 10 + n % 10) },
                    { "name", "New" }, { "ownerUid", uid } });
            },
            "gymId", vm({ { "name", "Renamed" } }), "SIU- SI-- SI-- SI-- -I-- ----" },
        { "users", { "id" },
            [this](int) {
                // The target is ownerA's row, so the grid lets only him read and change it. The
                // other signed-in callers have just an I, which stands for inserting a row of
                // their own.
                return vm({ { "id", uidOf("ownerA") }, { "name", "Owner A" } });
            },
            true,
            [](int, const QString &uid) {
                return vm({ { "id", uid }, { "name", "Me" } });
            },
            "id", vm({ { "name", "Renamed" } }),
            // an owner's own row exists already: his insert is a duplicate
            "S-U- -I-- -I-- -I-- -I-- ----" },
        { "staff", { "id" },
            [this, a](int) {
                // This is the row that makes receptionA a member of staff. The owner's delete case
                // really removes it, and the restore must bring back mail address, role and staff
                // type, or reception's later cases would run without it.
                return vm({ { "id", QString("s-rec-" + m_run) }, { "gymId", a }, { "name", "Rita" },
                    { "email", m_accounts["receptionA"].email.toUpper() }, { "role", "reception" },
                    { "staffType", "admin_like" } });
            },
            true,
            [a, fresh](int n, const QString &) {
                return vm({ { "id", fresh("s", n) }, { "gymId", a }, { "email", "x@y.test" } });
            },
            "id", vm({ { "name", "Renamed" } }), "SIUD S--- ---- ---- ---- ----" },
        { "trainers", { "id" },
            [a, fresh](int n) {
                return vm({ { "id", fresh("t", n) }, { "gymId", a }, { "name", "Tom" } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "id", fresh("tn", n) }, { "gymId", a } });
            },
            "id", vm({ { "name", "Renamed" } }), "S--- ---- ---- ---- ---- ----" },
        { "members", { "gymId", "id" },
            [this, a, fresh](int n) {
                // Carries memberA's phone. A member reads only his own rows, so the S in his group
                // needs a target that belongs to him.
                return vm({ { "gymId", a }, { "id", fresh("m", n) }, { "name", "Mia" },
                    { "phone", m_memberPhone } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "id", fresh("mn", n) }, { "name", "New" } });
            },
            "id", vm({ { "name", "Renamed" } }), "SIUD SIUD SI-- S--- ---- ----" },
        { "payments", { "id" },
            [a, invoiceId](int n) {
                // Belongs to m1, which is memberA, so that he can read it. It is partly paid, 400
                // of 1000, and the patch that pays the full 1000 is therefore a visible change.
                return vm({ { "id", invoiceId(n) }, { "gymId", a }, { "invoiceNo", 100000 + n },
                    { "memberId", "m1" }, { "type", "Admission" }, { "total", 1000 }, { "paid", 400 } });
            },
            false,
            // the admission invoice of a new member (accessMatrix adds the member first)
            [a, invoiceId, fresh](int n, const QString &) {
                // Offsets keep this invoice apart from the target of the same case: 500000 on the
                // id and another hundred thousand on the number. The member must have no invoice
                // yet, because a trainer may only write a member's first one.
                return vm({ { "id", invoiceId(n + 500000) }, { "gymId", a }, { "invoiceNo", 200000 + n },
                    { "memberId", fresh("pm", n) }, { "type", "Admission" }, { "total", 500 },
                    { "paid", 500 } });
            },
            "id", vm({ { "paid", 1000 } }), "SIUD SIUD SI-- S--- ---- ----" },
        { "batches", { "gymId", "id" },
            [a, fresh](int n) {
                return vm({ { "gymId", a }, { "id", fresh("b", n) }, { "name", "B" } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "id", fresh("bn", n) } });
            },
            "id", vm({ { "to", "09:00" } }), "SIUD SIUD S--- ---- ---- ----" },
        { "categories", { "gymId", "id" },
            [a, fresh](int n) {
                return vm({ { "gymId", a }, { "id", fresh("c", n) } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "id", fresh("cn", n) } });
            },
            "id", vm({ { "name", "Renamed" } }), "SIUD SIUD S--- ---- ---- ----" },
        { "enquiries", { "id" },
            [a, fresh](int n) {
                return vm({ { "id", fresh("e", n) }, { "gymId", a }, { "name", "Eve" } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "id", fresh("en", n) }, { "gymId", a } });
            },
            "id", vm({ { "comments", "called" } }), "SIUD SIUD SI-D ---- ---- ----" },
        { "settings", { "gymId", "id" },
            [a](int) {
                return vm({ { "gymId", a }, { "id", "receipt" }, { "gymName", "Gym A" } });
            },
            true,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "id", fresh("x", n) } });
            },
            "id", vm({ { "gymName", "Renamed" } }), "SIU- SIU- S--- S--- ---- ----" },
        { "stats", { "gymId", "id" },
            [a](int) {
                // The gym's statistics row. Staff read it and no caller may write it, so the
                // patched value of 99 must never show up in it.
                return vm({ { "gymId", a }, { "id", "counts" } });
            },
            true,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "id", fresh("st", n) } });
            },
            "id", vm({ { "renewals", 99 } }), "S--- S--- S--- ---- ---- ----" },
        { "logs", { "targetId" },
            [a, fresh](int n) {
                // The row names no id of its own, so the unique targetId is what finds it again.
                return vm({ { "gymId", a }, { "action", "X" }, { "targetId", fresh("l", n) } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "action", "X" }, { "targetId", fresh("ln", n) } });
            },
            "targetId", vm({ { "action", "Y" } }), "SI-- SI-- -I-- ---- ---- ----" },
        { "gym_notifications", { "memberName" },
            [a, fresh](int n) {
                // The unique text sits in memberName, which is both key and marker here; memberId
                // names the existing member m2.
                return vm({ { "gymId", a }, { "memberId", "m2" }, { "memberName", fresh("g", n) },
                    { "type", "DUE" } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "memberName", fresh("gn", n) }, { "type", "DUE" } });
            },
            "memberName", vm({ { "type", "RENEWAL" } }), "S--D S--D S--- ---- ---- ----" },
        { "quembra_devices", { "device_id" },
            [a, fresh](int n) {
                return vm({ { "device_id", fresh("d", n) }, { "gymId", a } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "device_id", fresh("dn", n) }, { "gymId", a } });
            },
            "device_id", vm({ { "device_name", "Front door" } }), "S-UD S-UD S--- ---- ---- ----" },
        { "device_commands", { "id" },
            [a, fresh, run](int n) {
                // Goes to the gateway approved in initTestCase. This table and gym_members call
                // the gym column gym_id, not gymId.
                return vm({ { "id", fresh("k", n) }, { "gym_id", a }, { "device_id", QString("gw-" + run) },
                    { "command", "SCAN_NFC" }, { "status", "pending" } });
            },
            false,
            [a, fresh, run](int n, const QString &) {
                return vm({ { "id", fresh("kn", n) }, { "gym_id", a }, { "device_id", QString("gw-" + run) },
                    { "command", "SCAN_NFC" }, { "status", "pending" } });
            },
            "id", vm({ { "status", "expired" } }), "SIU- SIU- SIU- ---- ---- ----" },
        { "gym_members", { "gym_id", "member_id" },
            [a, fresh](int n) {
                return vm({ { "gym_id", a }, { "member_id", fresh("h", n) }, { "name", "H" } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gym_id", a }, { "member_id", fresh("hn", n) } });
            },
            "member_id", vm({ { "nfc_uid", "04A1B2C3" } }), "S-U- S-U- S-U- ---- ---- ----" },
        { "attendance", { "method" },
            [a, fresh](int n) {
                // Belongs to m1 so that memberA has a row to read. The method column holds the
                // unique text by which the row is found.
                return vm({ { "gymId", a }, { "memberId", "m1" }, { "status", "GRANTED" },
                    { "method", fresh("a", n) } });
            },
            false,
            [a, fresh](int n, const QString &) {
                return vm({ { "gymId", a }, { "memberId", "m1" }, { "method", fresh("an", n) } });
            },
            "method", vm({ { "status", "DENIED" } }), "S--D S--D S--- S--- ---- ----" },
    };
}

// Makes one test row for each table, caller and operation: 17 tables, 6 callers and 4 operations
// give 408 cases, with names such as "members/trainerA/update".
void SchemaApiTest::accessMatrix_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("caller");
    QTest::addColumn<QString>("op");
    // The targets come from initTestCase. If it has not filled them there is nothing to combine,
    // and only the columns are declared.
    if (m_targets.isEmpty())
        return;
    for (int t = 0; t < m_targets.size(); ++t)
        for (int c = 0; c < kCallers.size(); ++c)
            for (const QString &op : { QStringLiteral("select"), QStringLiteral("insert"),
                     QStringLiteral("update"), QStringLiteral("delete") })
                QTest::addRow(
                    "%s/%s/%s", qPrintable(m_targets[t].table), qPrintable(kCallers[c]), qPrintable(op))
                    << t << c << op;
}

// Each case makes its own target row (as the service), acts as the caller, and judges by
// what the service then sees: an allowed operation did what it asked, a refused write left
// the rows as they were.
void SchemaApiTest::accessMatrix()
{
    QFETCH(int, target);
    QFETCH(int, caller);
    QFETCH(QString, op);
    const Target &t = m_targets[target];
    const QString who = kCallers[caller];
    const int n = ++m_counter;
    // Takes the caller's group and looks for the operation's first letter in upper case. For
    // "update" by the trainer on members the group is "SI--", which has no U, so a refusal is
    // wanted.
    const bool want = t.expect.split(QLatin1Char(' ')).value(caller).contains(op.at(0).toUpper());

    // Built once and reused for the insert, the keys and the restore, because another call could
    // give another random invoice id.
    const QVariantMap row = t.target(n);
    // A fixed row exists already after its first case, and a plain insert would then end in a
    // conflict. Merging duplicates lets the same request create the row or reset the columns it
    // names.
    const HttpResult made = service("POST", QStringLiteral("/rest/v1/") + t.table, row,
        { { "Prefer", "resolution=merge-duplicates,return=minimal" } });
    QVERIFY2(made.status == 201, made.body.constData());
    QVariantMap keys;
    for (const QString &k : t.key)
        keys.insert(k, row.value(k));
    // Keeps the whole row as the service sees it, including columns the server filled in, so that
    // a refused write can be checked for side effects in any column.
    const QVariantMap before = serviceRow(t.table, keys);
    QVERIFY2(!before.isEmpty(), "target row not found");

    const QString token = tokenOf(who);
    const QString path = QStringLiteral("/rest/v1/") + t.table;
    bool did = false;
    bool intact = true;
    HttpResult r;
    if (op == QLatin1String("select")) {
        r = m_http->get(path + QStringLiteral("?select=*&") + filter(keys), token);
        // A row hidden by the access rules is not an error for the REST layer: it answers 200 with
        // an empty list. The number of rows therefore has to be checked along with the status.
        did = r.status == 200 && r.array().size() == 1;
    } else if (op == QLatin1String("insert")) {
        // The anonymous caller has no uid, so his row gets a placeholder in the form of one. An
        // empty text could be turned down for its format before the access rules are reached.
        const QVariantMap ins = t.insert(
            n, uidOf(who).isEmpty() ? QStringLiteral("00000000-0000-0000-0000-000000000000") : uidOf(who));
        // The invoice needs its member to exist. The service adds him, so the answer to the next
        // request depends only on the caller's right to write the invoice.
        if (t.table == QLatin1String("payments")) {
            const HttpResult member = service("POST", QStringLiteral("/rest/v1/members"),
                vm({ { "gymId", ins.value("gymId") }, { "id", ins.value("memberId") }, { "name", "New" } }));
            QVERIFY2(member.status == 201, member.body.constData());
        }
        r = m_http->json("POST", path, ins, token, { { "Prefer", "return=minimal" } });
        const QVariantMap stored = serviceRow(t.table, { { t.insertMarker, ins.value(t.insertMarker) } });
        did = r.status == 201 && !stored.isEmpty();
        // A refused insert must leave no row behind. Users is the exception: ownerA's own row was
        // there before his duplicate insert, so finding one says nothing about whether the insert
        // had an effect.
        intact = did || stored.isEmpty() || t.table == QLatin1String("users");
    } else if (op == QLatin1String("update")) {
        r = m_http->json("PATCH", path + QLatin1Char('?') + filter(keys), t.patch, token,
            { { "Prefer", "return=minimal" } });
        const QVariantMap after = serviceRow(t.table, keys);
        // A PATCH whose filter finds no row the caller may change can still answer with a success
        // status. The status alone proves nothing, so every patched column is compared with what
        // the service reads afterwards.
        did = r.status >= 200 && r.status < 300;
        // Compared as text, because a number in the patch and the same number read from JSON may
        // be held in different types. A paid of 1000 matches as "1000" either way.
        for (auto it = t.patch.begin(); it != t.patch.end() && did; ++it)
            did = after.value(it.key()).toString() == it.value().toString();
        intact = did || after == before;
    } else {
        // Sent without the json helper, so the headers are put together here. A caller without a
        // token sends none at all.
        r = m_http->send("DELETE", path + QLatin1Char('?') + filter(keys), {},
            token.isEmpty() ? Headers {}
                            : Headers { { "Authorization", "Bearer " + token.toUtf8() },
                                { "apikey", m_http->info().anonKey.toUtf8() } });
        const QVariantMap after = serviceRow(t.table, keys);
        // As with PATCH, a delete that reached no row can report success, so the row also has to
        // be gone.
        did = r.status >= 200 && r.status < 300 && after.isEmpty();
        intact = did || after == before;
    }
    // Restored before the verdict, since a failing QVERIFY2 leaves the function at once and would
    // hand the altered row to the cases that follow. The select case changes nothing and skips
    // this.
    if (t.fixed && op != QLatin1String("select"))
        service("POST", QStringLiteral("/rest/v1/") + t.table, row,
            { { "Prefer", "resolution=merge-duplicates,return=minimal" } });

    // The response body is filled in last and cut to 200 bytes, so percent signs in it are not
    // read as place markers. Both checks are needed: this one tells allowed from refused, the next
    // catches a refusal that still had an effect.
    QVERIFY2(did == want,
        qPrintable(QStringLiteral("%1 %2 as %3: wanted %4, got %5 (HTTP %6 %7)")
                       .arg(t.table, op, who, want ? "allowed" : "refused", did ? "allowed" : "refused")
                       .arg(r.status)
                       .arg(QString::fromUtf8(r.body.left(200)))));
    QVERIFY2(intact, "a refused write changed the row");
}

// Follows one member's login through its whole life: created with the row, own password, changed
// phone, reset by the owner, removed with the row. It uses a member of its own, because changing
// the password or phone of m1 would break the memberA account that other tests use.
void SchemaApiTest::memberAccountFlow()
{
    const QString rpc = QStringLiteral("/rest/v1/rpc/reset_member_password");
    const QString phone = digits(10);
    HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/members"),
        vm({ { "gymId", m_gymA }, { "id", QString("flow-" + m_run) }, { "name", "Nina" },
            { "phone", phone } }),
        tokenOf("ownerA"));
    QCOMPARE(r.status, 201);

    // signs in with digits + domain and the default password; sees only his own member row
    Account member = memberAccount(phone, kDefaultPassword);
    QVERIFY(!member.token.isEmpty());
    // The request has no filter on purpose: the single row that comes back is the work of the
    // access rules alone, since gym A has several members by now.
    r = m_http->get(QStringLiteral("/rest/v1/members?select=id,gymId"), member.token);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.array().size(), 1);
    QCOMPARE(r.array().first().toMap().value("id").toString(), QString("flow-" + m_run));
    r = m_http->get(QStringLiteral("/rest/v1/gyms?select=name"), member.token);
    QCOMPARE(r.array().size(), 1);

    // changes his password in the auth service
    r = m_http->json("PUT", QStringLiteral("/auth/v1/user"), vm({ { "password", QString("Mine-" + m_run) } }),
        member.token);
    QCOMPARE(r.status, 200);
    // The old password must stop working. Without this check, a server that accepted the change
    // and ignored it would pass.
    QVERIFY(memberAccount(phone, kDefaultPassword).token.isEmpty());

    // the phone changes: the login follows and keeps the password
    const QString newPhone = digits(10);
    r = m_http->json("PATCH", QStringLiteral("/rest/v1/members?gymId=eq.%1&id=eq.flow-%2").arg(m_gymA, m_run),
        vm({ { "phone", newPhone } }), tokenOf("receptionA"));
    QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
    // Tried with the password that is right by now, so that the failure is down to the old phone
    // and not to a wrong password.
    QVERIFY(memberAccount(phone, QString("Mine-" + m_run)).token.isEmpty());
    member = memberAccount(newPhone, QString("Mine-" + m_run));
    QVERIFY(!member.token.isEmpty());

    // reception, trainer and another gym's owner may not reset; the owner may
    const QVariantMap args
        = vm({ { "target_gym_id", m_gymA }, { "target_member_id", QString("flow-" + m_run) } });
    // memberA is a member of the same gym but not the one to be reset, so the list also covers one
    // member acting on another.
    for (const QString &who : { QStringLiteral("receptionA"), QStringLiteral("trainerA"),
             QStringLiteral("ownerB"), QStringLiteral("memberA") }) {
        r = m_http->json("POST", rpc, args, tokenOf(who));
        QVERIFY2(r.status == 403, qPrintable(who + QStringLiteral(": HTTP ") + QString::number(r.status)));
    }
    // Without a sign-in the server may answer either that it does not know the caller or that he
    // is not allowed; both count as a refusal.
    r = m_http->json("POST", rpc, args);
    QVERIFY(r.status == 401 || r.status == 403);
    // The member's own password still works, which shows that none of the refused calls reset it
    // in spite of their error status.
    QVERIFY(!memberAccount(newPhone, QString("Mine-" + m_run)).token.isEmpty());
    r = m_http->json("POST", rpc, args, tokenOf("ownerA"));
    QVERIFY2(r.status == 200 || r.status == 204, r.body.constData());
    QVERIFY(!memberAccount(newPhone, kDefaultPassword).token.isEmpty());
    // The default password working is only half of a reset; his own one must have stopped working
    // as well.
    QVERIFY(memberAccount(newPhone, QString("Mine-" + m_run)).token.isEmpty());

    // deleting the member row removes the login
    r = m_http->send("DELETE",
        QStringLiteral("/rest/v1/members?gymId=eq.%1&id=eq.flow-%2").arg(m_gymA, m_run), {},
        { { "Authorization", "Bearer " + tokenOf("ownerA").toUtf8() },
            { "apikey", m_http->info().anonKey.toUtf8() } });
    QVERIFY2(r.status == 204 || r.status == 200, r.body.constData());
    QVERIFY(memberAccount(newPhone, kDefaultPassword).token.isEmpty());
}

// Calls the gym functions first as people of gym A, then as an outsider, a member and without a
// sign-in. The calls that succeed matter for the rest: they show that the arguments are valid, so
// the 403 answers that follow are about the caller and not about a malformed request.
void SchemaApiTest::functionsRefuseOtherGyms()
{
    const QVariantMap args = vm({ { "target_gym_id", m_gymA }, { "p_timezone", "Asia/Kolkata" } });
    HttpResult r = m_http->json(
        "POST", QStringLiteral("/rest/v1/rpc/get_realtime_dashboard_stats"), args, tokenOf("trainerA"));
    QCOMPARE(r.status, 200);
    // One known field is enough to tell the statistics object from an error or an empty answer.
    QVERIFY(r.object().contains("total"));
    r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/get_today_notifications"), args, tokenOf("ownerA"));
    QCOMPARE(r.status, 200);
    // The result must be a list even when there is nothing to report today; an object or null
    // would fail here.
    QVERIFY(r.json().typeId() == QMetaType::QVariantList);
    r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/recalculate_revenue"),
        vm({ { "target_gym_id", m_gymA } }), tokenOf("ownerA"));
    QCOMPARE(r.status, 200);

    for (const QString &fn :
        { QStringLiteral("get_realtime_dashboard_stats"), QStringLiteral("get_today_notifications") }) {
        for (const QString &who : { QStringLiteral("ownerB"), QStringLiteral("memberA") }) {
            r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/") + fn, args, tokenOf(who));
            QVERIFY2(r.status == 403,
                qPrintable(
                    fn + QLatin1Char(' ') + who + QStringLiteral(": HTTP ") + QString::number(r.status)));
        }
        r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/") + fn, args);
        QVERIFY2(r.status == 401 || r.status == 403,
            qPrintable(fn + QStringLiteral(" anon: HTTP ") + QString::number(r.status)));
    }

    // The money writes refuse another gym's staff and the gym's members, whatever they send.
    const QList<QPair<QString, QVariantMap>> money = {
        { QStringLiteral("record_payment"),
            vm({ { "target_gym_id", m_gymA }, { "invoice_id", "1" }, { "seen_version", 1 },
                { "payment", vm({ { "paid", 1 } }) } }) },
        { QStringLiteral("save_invoice_edit"),
            vm({ { "target_gym_id", m_gymA }, { "invoice_id", "1" }, { "seen_version", 1 },
                { "changes", vm({ { "paid", 1 } }) } }) },
        { QStringLiteral("admit_member"),
            vm({ { "target_gym_id", m_gymA },
                { "member", vm({ { "id", "9999" }, { "name", "Nobody" } }) } }) },
    };
    for (const auto &[fn, call] : money) {
        for (const QString &who : { QStringLiteral("ownerB"), QStringLiteral("memberA") }) {
            r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/") + fn, call, tokenOf(who));
            QVERIFY2(r.status == 403,
                qPrintable(
                    fn + QLatin1Char(' ') + who + QStringLiteral(": HTTP ") + QString::number(r.status)));
        }
    }
}

// Invoices written through the API keep their remaining amount and the gym's statistics
// row current, also when two clients write at the same time.
void SchemaApiTest::statisticsThroughApi()
{
    // Nine digits after GYM, one more than gyms A and B have, and ending in 3 where the owner's
    // second gym ends in 9, so the ids cannot meet.
    const QString gym = QStringLiteral("GYM") + digits(8) + QStringLiteral("3");
    const QString owner = tokenOf("ownerA");
    HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
        vm({ { "gymId", gym }, { "name", "Gym C" }, { "ownerUid", uidOf("ownerA") } }), owner);
    QCOMPARE(r.status, 201);
    // the gym's day is taken in the zone its dashboards report
    r = m_http->json("POST", QStringLiteral("/rest/v1/rpc/get_realtime_dashboard_stats"),
        vm({ { "target_gym_id", gym }, { "p_timezone", "UTC" } }), owner);
    QCOMPARE(r.status, 200);
    // UTC, like the zone sent to the dashboard above, so the invoices fall on the day the gym
    // counts as today.
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // invoice ids are unique across gyms: this run's own range
    const qint64 base = 1000000000000LL + qint64(QRandomGenerator::global()->bounded(800000000)) * 10000;
    auto idAt = [base](int i) { return QString::number(base + i); };
    r = m_http->json("POST", QStringLiteral("/rest/v1/members"),
        vm({ { "gymId", gym }, { "id", "1" }, { "name", "Ravi" }, { "phone", digits(10) },
            { "createdAt", now } }),
        owner);
    QCOMPARE(r.status, 201);

    // Makes an invoice with one cash payment equal to its paid amount. The number sent is the last
    // four digits of the id: idAt(2) ends in 0002 and gives 2. No remaining amount is set, so the
    // server has to work it out unless the caller adds one.
    auto invoice = [&](const QString &id, const QString &type, int total, int paid) {
        return vm({ { "id", id }, { "gymId", gym }, { "invoiceNo", id.right(4).toInt() }, { "memberId", "1" },
            { "type", type }, { "date", now }, { "plan", "Monthly" }, { "total", total }, { "paid", paid },
            { "updatedAt", now },
            { "paymentsHistory",
                QVariantList { vm({ { "amount", paid }, { "mode", "Cash" }, { "time", now } }) } } });
    };
    const Headers upsert { { "Prefer", "resolution=merge-duplicates,return=minimal" } };
    // The only write here that sends a remaining amount, 1000 - 400 = 600. When the same invoice
    // is paid later without that field, a server that kept the stored 600 would be found out.
    QVariantMap admission = invoice(idAt(1), QStringLiteral("Admission"), 1000, 400);
    admission.insert(QStringLiteral("remaining"), 600);
    QCOMPARE(m_http->json("POST", QStringLiteral("/rest/v1/payments"), admission, owner, upsert).status, 201);
    // the renewal writer sends no remaining amount
    QCOMPARE(m_http
                 ->json("POST", QStringLiteral("/rest/v1/payments"),
                     invoice(idAt(2), QStringLiteral("Renewal"), 800, 300), owner, upsert)
                 .status,
        201);
    // the payment writer sends the whole row again, without the remaining amount
    QVariantMap paid = invoice(idAt(1), QStringLiteral("Due"), 1000, 1000);
    paid.insert(QStringLiteral("oldType"), QStringLiteral("Admission"));
    paid.insert(QStringLiteral("status"), QStringLiteral("paid"));
    QCOMPARE(m_http->json("POST", QStringLiteral("/rest/v1/payments"), paid, owner, upsert).status, 201);

    r = m_http->get(
        QStringLiteral("/rest/v1/payments?select=id,remaining&gymId=eq.%1&order=id").arg(gym), owner);
    // Two rows, because the second write of idAt(1) updated it. The ids have the same length, so
    // ordering by id puts the paid invoice first with 1000 - 1000 = 0, then the renewal with 800 -
    // 300 = 500.
    QCOMPARE(r.array().size(), 2);
    QCOMPARE(r.array().at(0).toMap().value("remaining").toInt(), 0);
    QCOMPARE(r.array().at(1).toMap().value("remaining").toInt(), 500);

    // two clients add 25 invoices each at the same time
    const LocalbaseInfo info = m_http->info();
    QList<QThread *> writers;
    // One slot per writer. Each thread counts only in its own, and the list is read after both
    // have finished.
    QList<int> failures(2, 0);
    for (int w = 0; w < 2; ++w) {
        // w is captured by value because the loop goes on changing it; the rest is captured by
        // reference, so these locals have to outlive the threads.
        writers << QThread::create([&, w] {
            TestHttp http(info);
            for (int i = 0; i < 25; ++i) {
                // Writer 0 uses offsets 1000 to 1024 and writer 1 uses 1100 to 1124. No id is
                // written twice, so any failure comes from the two clients getting in each other's
                // way.
                const QString id = idAt(1000 + w * 100 + i);
                const HttpResult res = http.json("POST", QStringLiteral("/rest/v1/payments"),
                    invoice(id, QStringLiteral("Admission"), 100, 40), owner);
                if (res.status != 201)
                    ++failures[w];
            }
        });
        writers.last()->start();
    }
    for (QThread *t : writers) {
        // Waits up to two minutes per thread. The statistics may only be read once all 50 inserts
        // have been answered.
        QVERIFY(t->wait(120000));
        delete t;
    }
    QCOMPARE(failures, QList<int>({ 0, 0 }));

    r = m_http->get(QStringLiteral("/rest/v1/stats?select=*&gymId=eq.%1&id=eq.counts").arg(gym), owner);
    QCOMPARE(r.array().size(), 1);
    const QVariantMap counts = r.array().first().toMap();
    // The two invoices written first plus 2 * 25 from the threads make 52. An update lost between
    // the two writers would leave this or one of the sums below too low.
    QCOMPARE(counts.value("invoices").toMap().value("total").toInt(), 52);
    const QVariantMap due = counts.value("due").toMap();
    // The paid-off admission owes nothing, the renewal owes 500, and each of the 50 owes 100 - 40
    // = 60: 500 + 3000 = 3500. That leaves 51 invoices with a due, all of the one member.
    QCOMPARE(due.value("totalAmount").toInt(), 500 + 50 * 60);
    QCOMPARE(due.value("invoices").toInt(), 51);
    QCOMPARE(due.value("members").toInt(), 1);
    QCOMPARE(counts.value("paidCount").toInt(), 52);
    // 1000 from the admission, of which 400 came first and must not be counted twice, 300 from the
    // renewal and 50 * 40 = 2000 from the threads: 3300. All of it is dated today, so the day's
    // collection and the total revenue agree.
    QCOMPARE(counts.value("collection").toInt(), 1000 + 300 + 50 * 40);
    QCOMPARE(counts.value("totalRevenue").toInt(), 1000 + 300 + 50 * 40);
    QCOMPARE(counts.value("renewals").toInt(), 1);
}

// The embedded reads of today's counters and of the staff router.
void SchemaApiTest::embedsTheApplicationUses()
{
    const qint64 id = 1000000000000LL + qint64(QRandomGenerator::global()->bounded(800000000)) * 10000;
    // Adds one invoice first, so the list below cannot be empty when this test runs by itself.
    HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", QString::number(id) }, { "gymId", m_gymA }, { "invoiceNo", 900000 + int(id % 10000) },
            { "memberId", "m1" }, { "type", "Admission" }, { "total", 100 }, { "paid", 100 } }),
        tokenOf("ownerA"));
    QCOMPARE(r.status, 201);
    r = m_http->get(
        QStringLiteral(
            "/rest/v1/"
            "payments?select=type,oldType,date,updatedAt,memberId,members!inner(createdAt)&gymId=eq.")
            + m_gymA,
        tokenOf("ownerA"));
    QVERIFY2(r.status == 200, r.body.constData());
    QVERIFY(!r.array().isEmpty());
    // The column must be present in each embedded member; its value does not matter here. The
    // inner join leaves out payments without a member, so each row has one.
    for (const QVariant &row : r.array())
        QVERIFY(row.toMap().value("members").toMap().contains("createdAt"));

    // The address is stored in upper case and asked for in lower case, which ilike accepts. It is
    // percent-encoded because it becomes part of the URL.
    r = m_http->get(QStringLiteral("/rest/v1/staff?select=*,gyms(name)&email=ilike.")
            + QString::fromUtf8(QUrl::toPercentEncoding(m_accounts["receptionA"].email)),
        tokenOf("receptionA"));
    QVERIFY2(r.status == 200, r.body.constData());
    // The gym name read here is the one the matrix renames, so this also relies on accessMatrix
    // having put "Gym A" back.
    QCOMPARE(r.array().size(), 1);
    QCOMPARE(
        r.array().first().toMap().value("gyms").toMap().value("name").toString(), QStringLiteral("Gym A"));
}

// Staff of any role may add a member photo, but a trainer may not add the receipt signature.
// Members, other gyms' owners and anonymous callers add nothing.
void SchemaApiTest::uploads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("trainer adds a member photo") << "trainerA"
                                                 << "members" << true;
    QTest::newRow("reception adds a member photo") << "receptionA"
                                                   << "members" << true;
    QTest::newRow("owner adds a signature") << "ownerA"
                                            << "receipt" << true;
    QTest::newRow("trainer adds no signature") << "trainerA"
                                               << "receipt" << false;
    QTest::newRow("other gym's owner adds nothing") << "ownerB"
                                                    << "members" << false;
    QTest::newRow("member adds nothing") << "memberA"
                                         << "members" << false;
    QTest::newRow("anonymous adds nothing") << "anon"
                                            << "members" << false;
}

// Sends bytes to the storage service as the given caller. x-upsert asks it to overwrite an object
// of the same name, which is what makes a POST in photoReplacement an attempt to replace. A caller
// without a token sends the public key but no Authorization header.
HttpResult SchemaApiTest::upload(
    const QByteArray &method, const QString &who, const QString &name, const QByteArray &bytes)
{
    Headers headers { { "Content-Type", "image/jpeg" }, { "x-upsert", "true" },
        { "apikey", m_http->info().anonKey.toUtf8() } };
    if (!tokenOf(who).isEmpty())
        headers.append({ "Authorization", "Bearer " + tokenOf(who).toUtf8() });
    return m_http->send(method, QStringLiteral("/storage/v1/object/gym_uploads/") + name, bytes, headers);
}

void SchemaApiTest::uploads()
{
    QFETCH(QString, who);
    QFETCH(QString, folder);
    QFETCH(bool, allowed);
    // The folder decides which rule applies, and the gym id in the path says whose file it is. The
    // unique part makes each upload a new object, so this tests adding and never overwriting.
    const QString name = folder == QLatin1String("members")
        ? QStringLiteral("members/%1/m1/avatar-%2.jpg").arg(m_gymA, uniqueName("p"))
        : QStringLiteral("receipt/%1/%2_signature.png").arg(m_gymA, uniqueName("s"));
    const HttpResult r = upload("POST", who, name, QByteArray("\x89PNG fake"));
    // Exactly 200 counts as stored. Any other status is a refusal here, since the service may
    // express it with different codes.
    QVERIFY2((r.status == 200) == allowed,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    if (!allowed)
        return;
    // The bucket is private: the public link gives nothing; reads go by the caller. The
    // member reads his own photo (m1 is memberA) and his gym's signature.
    QVERIFY(
        m_http->send("GET", QStringLiteral("/storage/v1/object/public/gym_uploads/") + name).status >= 400);
    // Reads the object just uploaded as the given account and returns only the status. The path
    // asks for authenticated access, so the answer depends on the reader's token.
    const auto readBy = [&](const QString &reader) {
        return m_http
            ->get(QStringLiteral("/storage/v1/object/authenticated/gym_uploads/") + name, tokenOf(reader))
            .status;
    };
    QCOMPARE(readBy(QStringLiteral("ownerA")), 200);
    QCOMPARE(readBy(QStringLiteral("trainerA")), 200);
    QCOMPARE(readBy(QStringLiteral("memberA")), 200);
    QVERIFY(readBy(QStringLiteral("ownerB")) >= 400);
    QVERIFY(readBy(QStringLiteral("anon")) >= 400);
}

// Both ways of replacing are tried for each role, because the service may apply different rules to
// an overwriting POST and to a PUT.
void SchemaApiTest::photoReplacement_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("allowed");
    for (const char *method : { "POST", "PUT" }) {
        QTest::addRow("owner, %s", method) << "ownerA" << QByteArray(method) << true;
        QTest::addRow("reception, %s", method) << "receptionA" << QByteArray(method) << true;
        QTest::addRow("trainer, %s", method) << "trainerA" << QByteArray(method) << false;
    }
}

// A stored photo is replaced by the owner and reception (an upload that overwrites, or an
// update of the object); a trainer's attempt is refused and the bytes stay as they were.
void SchemaApiTest::photoReplacement()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(bool, allowed);
    // Each case has its own object, so bytes left by an earlier case cannot make this one pass.
    const QString name = QStringLiteral("members/%1/%2/avatar.jpg").arg(m_gymA, uniqueName("r"));
    HttpResult r = upload("POST", QStringLiteral("ownerA"), name, "old photo");
    QVERIFY2(r.status == 200, r.body.constData());

    r = upload(method, who, name, "new photo");
    QVERIFY2((r.status == 200) == allowed,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    // The owner reads the object back after an allowed and after a refused attempt. Comparing the
    // bytes catches a write that took effect although the answer was an error, and one that was
    // answered with 200 but not stored.
    r = m_http->get(
        QStringLiteral("/storage/v1/object/authenticated/gym_uploads/") + name, tokenOf("ownerA"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, allowed ? QByteArray("new photo") : QByteArray("old photo"));
}

void SchemaApiTest::invoiceForMemberWithInvoices_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("owner") << "ownerA" << true;
    QTest::newRow("reception") << "receptionA" << true;
    QTest::newRow("trainer") << "trainerA" << false;
}

// A member who has his admission invoice gets further invoices from the owner and reception
// only: a trainer's invoice (of any amount) is refused and leaves no due on him.
void SchemaApiTest::invoiceForMemberWithInvoices()
{
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    const QString member = uniqueName(QStringLiteral("inv"));
    const qint64 base = 1000000000000LL + qint64(QRandomGenerator::global()->bounded(800000000)) * 10000;
    // An even offset, so the pair number and number + 1 does not overlap the pair of another draw:
    // a draw of 4 gives 3000008 and 3000009, a draw of 5 starts at 3000010.
    const qint64 number = 3000000 + QRandomGenerator::global()->bounded(1000000) * 2;
    HttpResult r = service("POST", QStringLiteral("/rest/v1/members"),
        vm({ { "gymId", m_gymA }, { "id", member }, { "name", "Ira" } }));
    QCOMPARE(r.status, 201);
    r = service("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", QString::number(base) }, { "gymId", m_gymA }, { "invoiceNo", number },
            { "memberId", member }, { "type", "Admission" }, { "total", 1000 }, { "paid", 1000 } }));
    QCOMPARE(r.status, 201);

    r = m_http->json("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", QString::number(base + 1) }, { "gymId", m_gymA }, { "invoiceNo", number + 1 },
            { "memberId", member }, { "type", "Admission" }, { "total", 50000 }, { "paid", 0 } }),
        tokenOf(who));
    QVERIFY2((r.status == 201) == allowed,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    // A refusal must be about rights, 403. Any other error would mean that the invoice failed for
    // a different reason and the rule was not tested.
    if (!allowed)
        QCOMPARE(r.status, 403);
    r = m_http->get(
        QStringLiteral("/rest/v1/payments?select=id&gymId=eq.%1&memberId=eq.%2").arg(m_gymA, member),
        m_http->serviceRole());
    // Counted with the service key, so that an invoice hidden from the caller would still be
    // noticed.
    QCOMPARE(r.array().size(), allowed ? 2 : 1);
}

// Sends the body byte for byte. Values at the edge, such as 9223372036854775807, reach the server
// just as the test row spells them, without passing through a QVariant and a JSON writer first.
HttpResult SchemaApiTest::writeAs(const QString &who, const QByteArray &method, const QString &path,
    const QByteArray &body, const Headers &extra)
{
    const QString token = who == QLatin1String("service") ? m_http->serviceRole() : tokenOf(who);
    Headers headers = extra;
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    return m_http->send(method, path, body, headers);
}

// Without a statistics row the list is empty and value(0) gives an empty map, so numbers taken
// from it read as 0 and do not crash the test.
QVariantMap SchemaApiTest::countsOfGymA()
{
    const HttpResult r = m_http->get(
        QStringLiteral("/rest/v1/stats?select=*&gymId=eq.%1&id=eq.counts").arg(m_gymA), tokenOf("ownerA"));
    return r.array().value(0).toMap();
}

// Asks in UTC, the zone in which the tests date their invoices, so an invoice written now counts
// for today.
QVariantMap SchemaApiTest::dashboardOfGymA()
{
    return m_http
        ->json("POST", QStringLiteral("/rest/v1/rpc/get_realtime_dashboard_stats"),
            vm({ { "target_gym_id", m_gymA }, { "p_timezone", "UTC" } }), tokenOf("ownerA"))
        .object();
}

// Returns an empty string if the member could not be added; callers check for that first, since an
// invoice for an empty member id would fail for the wrong reason.
QString SchemaApiTest::freshMember()
{
    const QString id = uniqueName(QStringLiteral("mf"));
    const HttpResult r = service("POST", QStringLiteral("/rest/v1/members"),
        vm({ { "gymId", m_gymA }, { "id", id }, { "name", "Fin" } }));
    return r.status == 201 ? id : QString();
}

// A random block of 10000 ids plus the counter. A draw of 123 with the counter at 45 gives
// 1000001230045. Within a run the counter keeps ids apart even if the same block is drawn twice;
// between runs the random block does.
QString SchemaApiTest::freshInvoiceId()
{
    return QString::number(
        1000000000000LL + qint64(QRandomGenerator::global()->bounded(800000000)) * 10000 + ++m_counter);
}

// Stays between 5000000 and 14999999 and so fits an int. A draw of 12 with a counter ending in 7
// gives 5000127.
int SchemaApiTest::freshInvoiceNo()
{
    return 5000000 + QRandomGenerator::global()->bounded(1000000) * 10 + (++m_counter % 10);
}

// Covers invoices, payment histories, settings and plan prices, written by different roles. NaN
// and Infinity are sent as strings because JSON has no literal for them.
void SchemaApiTest::moneyIsFinite_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("table");
    // raw JSON ($GYM, $MEMBER, $ID and $NO stand for the target's values)
    QTest::addColumn<QByteArray>("body");
    // The beginning of an invoice, left open: each row adds its total and paid amounts and the
    // closing brace.
    const QByteArray admission = R"({"id":"$ID","gymId":"$GYM","invoiceNo":$NO,"memberId":"$MEMBER",)"
                                 R"("type":"Admission","date":"$NOW",)";
    QTest::newRow("trainer's admission paid NaN")
        << "trainerA" << QByteArray("POST") << "payments" << admission + R"("total":1000,"paid":"NaN"})";
    // Finite numbers, so a check for NaN and Infinity alone would let them through. Paid equals
    // total, so the rule that compares the two is not what refuses them.
    QTest::newRow("service key's amounts beyond every bound")
        << "service" << QByteArray("POST") << "payments" << admission + R"("total":1e16,"paid":1e16})";
    // PostgreSQL sorts NaN above all other numbers, so a plain test that paid is at most total
    // would accept a million paid against it. The Infinity case below is its twin.
    QTest::newRow("reception's total NaN and a million paid")
        << "receptionA" << QByteArray("PATCH") << "payments"
        << QByteArray(R"({"total":"NaN","paid":1000000})");
    QTest::newRow("reception's total Infinity and a million paid")
        << "receptionA" << QByteArray("PATCH") << "payments"
        << QByteArray(R"({"total":"Infinity","paid":1000000})");
    QTest::newRow("owner's discount -Infinity")
        << "ownerA" << QByteArray("PATCH") << "payments" << QByteArray(R"({"discount":"-Infinity"})");
    // Only the second entry is bad. The first repeats the stored payment of 400, so each entry has
    // to be checked, not just the first.
    QTest::newRow("reception's payment of NaN in the history")
        << "receptionA" << QByteArray("PATCH") << "payments"
        << QByteArray(R"({"paymentsHistory":[{"amount":400},{"amount":"NaN","mode":"Cash"}]})");
    QTest::newRow("owner's tax rate NaN") << "ownerA" << QByteArray("POST") << "settings"
                                          << QByteArray(R"({"gymId":"$GYM","id":"app","gstRate":"NaN"})");
    QTest::newRow("owner's enrollment fee Infinity")
        << "ownerA" << QByteArray("POST") << "settings"
        << QByteArray(R"({"gymId":"$GYM","id":"app","enrollmentFee":"Infinity"})");
    QTest::newRow("owner's plan priced Infinity")
        << "ownerA" << QByteArray("POST") << "categories"
        << QByteArray(
               R"({"gymId":"$GYM","id":"Gym-$ID","plans":[{"name":"Monthly","days":30,"price":"Infinity"}]})");
    // The amount is nested three levels down, in a plan of a session, beside a session that is a
    // bare string. 1e400 is written in digits but is larger than a double can hold.
    QTest::newRow("reception's extra session plan priced 1e400")
        << "receptionA" << QByteArray("POST") << "categories"
        << QByteArray(
               R"({"gymId":"$GYM","id":"extras-$ID","plans":[],)"
               R"("sessions":["Yoga",{"name":"Swim","plans":[{"name":"Month","days":30,"price":"1e400"}]}]})");
}

// No amount of any table takes NaN, Infinity or a value beyond every bound, whoever writes
// it; the refused write changes nothing and no statistic reads NaN.
void SchemaApiTest::moneyIsFinite()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, table);
    QFETCH(QByteArray, body);
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // an invoice of today, partly paid, that a PATCH aims at
    const QString member = freshMember();
    QVERIFY(!member.isEmpty());
    const QString stored = freshInvoiceId();
    HttpResult r = service("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", stored }, { "gymId", m_gymA }, { "invoiceNo", freshInvoiceNo() }, { "memberId", member },
            { "type", "Renewal" }, { "date", now }, { "total", 1000 }, { "paid", 400 },
            { "paymentsHistory", QVariantList { vm({ { "amount", 400 } }) } } }));
    QVERIFY2(r.status == 201, r.body.constData());
    // Both snapshots are taken before the write. The settings row may not exist, in which case the
    // map is empty and must be empty again afterwards.
    const QVariantMap storedRow = serviceRow(QStringLiteral("payments"), vm({ { "id", stored } }));
    const QVariantMap settingsBefore
        = serviceRow(QStringLiteral("settings"), vm({ { "gymId", m_gymA }, { "id", "app" } }));

    // A second member without invoices for the rows that insert one. Using the member above would
    // get the trainer's admission refused for having an invoice already, and the amount would not
    // be tested.
    const QString fresh = freshMember();
    QVERIFY(!fresh.isEmpty());
    const QString id = freshInvoiceId();
    // $NOW has to be replaced before $NO, which is its beginning; the other way round, the date
    // would become the invoice number followed by a W.
    body.replace("$GYM", m_gymA.toUtf8())
        .replace("$MEMBER", fresh.toUtf8())
        .replace("$ID", id.toUtf8())
        .replace("$NOW", now.toUtf8())
        .replace("$NO", QByteArray::number(freshInvoiceNo()));
    QString path = QStringLiteral("/rest/v1/") + table;
    Headers extra;
    // A PATCH goes to the stored invoice. A POST to settings merges with an existing row, so that
    // a conflict on the key cannot stand in for the refusal of the amount.
    if (method == "PATCH")
        path += QStringLiteral("?id=eq.") + stored;
    else if (table == QLatin1String("settings"))
        extra.append(qMakePair(QByteArray("Prefer"), QByteArray("resolution=merge-duplicates")));
    r = writeAs(who, method, path, body, extra);
    QVERIFY2(r.status == 400,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    // 23514 is PostgreSQL's code for a check violation. Together with the 400 it shows that the
    // value was refused, and not the caller or the form of the request.
    QCOMPARE(r.object().value("code").toString(), QStringLiteral("23514"));

    // nothing changed
    QCOMPARE(serviceRow(QStringLiteral("payments"), vm({ { "id", stored } })), storedRow);
    QVERIFY(serviceRow(QStringLiteral("payments"), vm({ { "id", id } })).isEmpty());
    QCOMPARE(
        serviceRow(QStringLiteral("settings"), vm({ { "gymId", m_gymA }, { "id", "app" } })), settingsBefore);
    QVERIFY(
        serviceRow(QStringLiteral("categories"), vm({ { "gymId", m_gymA }, { "id", QString("Gym-" + id) } }))
            .isEmpty());

    // every figure is a number
    const QVariantMap counts = countsOfGymA();
    const QVariantMap dashboard = dashboardOfGymA();
    // Takes the sums from both places that report money, the stored statistics row and the
    // dashboard computed on request.
    const QList<QPair<QString, QVariant>> figures
        = { { "collection", counts.value("collection") }, { "totalRevenue", counts.value("totalRevenue") },
              { "thisMonth.amount", counts.value("thisMonth").toMap().value("amount") },
              { "due.totalAmount", counts.value("due").toMap().value("totalAmount") },
              { "todayRevenue", dashboard.value("todayRevenue") } };
    // A NaN cannot be a JSON number, so it would arrive as a string or null and fail the type
    // test. A figure that is missing from the answer is an invalid value and fails as well.
    for (const auto &[name, value] : figures)
        QVERIFY2(value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong
                || value.typeId() == QMetaType::Int,
            qPrintable(name + QStringLiteral(" reads ") + value.toString()));
}

// Each bound is tried from both sides: paid above the total and below zero, payments in the
// history that exceed the paid amount or are negative, and three invoices that must be stored.
void SchemaApiTest::newInvoicePaidWithinTotal_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QVariant>("historyAmount"); // invalid: no history
    QTest::addColumn<bool>("stored");
    QTest::newRow("trainer, paid beyond the total") << "trainerA" << 100.0 << 100000.0 << QVariant() << false;
    QTest::newRow("trainer, paid below zero") << "trainerA" << 100.0 << -100000.0 << QVariant() << false;
    // The smallest overstep in whole units, to be set against the rounding case below, which is
    // accepted.
    QTest::newRow("owner, paid one beyond the total") << "ownerA" << 100.0 << 101.0 << QVariant() << false;
    QTest::newRow("service key, paid beyond the total") << "service" << 100.0 << 200.0 << QVariant() << false;
    QTest::newRow("reception, history beyond the paid amount")
        << "receptionA" << 1000.0 << 0.0 << QVariant(5000) << false;
    QTest::newRow("reception, a negative payment in the history")
        << "receptionA" << 1000.0 << 400.0 << QVariant(-400) << false;
    QTest::newRow("trainer, paid in full") << "trainerA" << 500.0 << 500.0 << QVariant(500) << true;
    // A total of 99.6 is shown as 100, and someone who pays the amount shown pays 0.4 more than
    // the exact total. That is stored, whereas 101 on a total of 100 is not.
    QTest::newRow("reception, paid up to the total as shown")
        << "receptionA" << 99.6 << 100.0 << QVariant(100) << true;
    QTest::newRow("owner, paid in part") << "ownerA" << 1000.0 << 400.0 << QVariant(400) << true;
}

// A new invoice is stored only with 0 <= paid <= total, whoever inserts it; one that is
// refused adds nothing to the gym's revenue.
void SchemaApiTest::newInvoicePaidWithinTotal()
{
    QFETCH(QString, who);
    QFETCH(double, total);
    QFETCH(double, paid);
    QFETCH(QVariant, historyAmount);
    QFETCH(bool, stored);
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const QString member = freshMember();
    QVERIFY(!member.isEmpty());
    // Gym A has revenue from other tests, so the check works with the difference. This holds
    // because the cases run one after another and nobody else writes to this run's gym.
    const double revenueBefore = countsOfGymA().value("totalRevenue").toDouble();
    const QString id = freshInvoiceId();
    QVariantMap invoice
        = vm({ { "id", id }, { "gymId", m_gymA }, { "invoiceNo", freshInvoiceNo() }, { "memberId", member },
            { "type", "Admission" }, { "date", now }, { "total", total }, { "paid", paid } });
    // An invalid QVariant leaves the history out of the request altogether, which is not the same
    // as sending an empty one.
    if (historyAmount.isValid())
        invoice.insert(
            "paymentsHistory", QVariantList { vm({ { "amount", historyAmount }, { "mode", "Cash" } }) });
    const HttpResult r = who == QLatin1String("service")
        ? service("POST", QStringLiteral("/rest/v1/payments"), invoice)
        : m_http->json("POST", QStringLiteral("/rest/v1/payments"), invoice, tokenOf(who));
    QVERIFY2((r.status == 201) == stored,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    if (!stored)
        QCOMPARE(r.object().value("code").toString(), QStringLiteral("23514"));
    QCOMPARE(serviceRow(QStringLiteral("payments"), vm({ { "id", id } })).isEmpty(), !stored);
    // A stored invoice adds exactly its paid amount: paying 400 of 1000 raises the revenue by 400,
    // not by the total. A refused one leaves it unchanged.
    QCOMPARE(countsOfGymA().value("totalRevenue").toDouble(), revenueBefore + (stored ? paid : 0.0));
}

// Makes the gym on first use and remembers it only if the server accepted it. After a failure the
// member stays empty, so the caller's check fails and the next call tries again.
QString SchemaApiTest::secondGymOfOwnerA()
{
    if (m_gymA2.isEmpty()) {
        const QString id = m_gymA + QStringLiteral("9");
        const HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
            vm({ { "gymId", id }, { "name", "Gym A2" }, { "ownerUid", uidOf("ownerA") } }),
            tokenOf("ownerA"));
        if (r.status == 201)
            m_gymA2 = id;
    }
    return m_gymA2;
}

// The numbers are kept as text because they go into the body unquoted and unchanged. The first is
// the largest signed 64-bit value, after which a counter that followed it could not go on.
void SchemaApiTest::namedNumberIsNotTaken_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("trainer's admission, the largest number")
        << "trainerA" << QByteArray("9223372036854775807");
    QTest::newRow("reception, 10^12") << "receptionA" << QByteArray("1000000000000");
    QTest::newRow("owner, below zero") << "ownerA" << QByteArray("-1");
    QTest::newRow("service key, 10^12") << "service" << QByteArray("1000000000000");
}

// A number named for a new invoice is not taken, whoever names it: the answer carries the
// number the database issued, and the desk's next invoice follows it.
void SchemaApiTest::namedNumberIsNotTaken()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, named);
    const QString member = freshMember();
    QVERIFY(!member.isEmpty());
    const QString id = freshInvoiceId();
    // Put together by hand so that the named number appears in the JSON exactly as the row gives
    // it. The other fields form an ordinary, fully paid admission.
    const QByteArray body = R"({"id":")" + id.toUtf8() + R"(","gymId":")" + m_gymA.toUtf8()
        + R"(","invoiceNo":)" + named + R"(,"memberId":")" + member.toUtf8()
        + R"(","type":"Admission","total":100,"paid":100})";
    // Asks for the stored row in the answer, since this is how a client learns which number its
    // invoice was given.
    HttpResult r = writeAs(who, "POST", QStringLiteral("/rest/v1/payments"), body,
        { qMakePair(QByteArray("Prefer"), QByteArray("return=representation")) });
    QVERIFY2(r.status == 201,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    const qint64 issued = r.array().value(0).toMap().value("invoiceNo").toLongLong();
    // The issued number must be positive and differ from the one named. The stored row is then
    // compared too, so the answer cannot show one number while the table holds another.
    QVERIFY2(issued > 0 && QByteArray::number(issued) != named, r.body.constData());
    QCOMPARE(
        serviceRow(QStringLiteral("payments"), vm({ { "id", id } })).value("invoiceNo").toLongLong(), issued);

    const QString next = freshInvoiceId();
    // Names no number at all, like an ordinary invoice from the desk. It must get the one right
    // after the issued number; if the named one had moved the gym's counter, the gap would show
    // here. Nothing else may write an invoice to gym A in between.
    r = m_http->json("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", next }, { "gymId", m_gymA }, { "memberId", member }, { "type", "Renewal" },
            { "total", 100 }, { "paid", 0 } }),
        tokenOf("receptionA"), { qMakePair(QByteArray("Prefer"), QByteArray("return=representation")) });
    QCOMPARE(r.status, 201);
    QCOMPARE(r.array().value(0).toMap().value("invoiceNo").toLongLong(), issued + 1);
}

// An empty code marks the one case that must be stored; the others name the error they expect.
// 428C9 is the code PostgreSQL uses for writing to a generated column, 23514 the one for a check
// violation.
void SchemaApiTest::storedInvoiceKeepsNumberAndGym_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    // $ID, $NO, $GYM, $GYM2 and $MEMBER stand for the stored invoice's id, its number, its
    // gym, the owner's other gym and its member
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("owner's update of the number")
        << "ownerA" << QByteArray("PATCH") << "/rest/v1/payments?id=eq.$ID"
        << QByteArray(R"({"invoiceNo":1})") << 400 << "428C9";
    QTest::newRow("service key's update of the number")
        << "service" << QByteArray("PATCH") << "/rest/v1/payments?id=eq.$ID"
        << QByteArray(R"({"invoiceNo":9223372036854775807})") << 400 << "428C9";
    // Clients send back whole rows, so a number that is the same as the stored one must not be
    // treated as a change. The paid amount in the same request proves that the write went through.
    QTest::newRow("reception's update naming the number it has")
        << "receptionA" << QByteArray("PATCH") << "/rest/v1/payments?id=eq.$ID"
        << QByteArray(R"({"invoiceNo":$NO,"paid":50})") << 204 << "";
    // An insert that names an existing id and becomes an update by merging. It must not open a way
    // to a new number that the plain PATCH refuses.
    QTest::newRow("owner's upsert over it with another number")
        << "ownerA" << QByteArray("POST") << "/rest/v1/payments"
        << QByteArray(
               R"({"id":"$ID","gymId":"$GYM","memberId":"$MEMBER","invoiceNo":1000000000000,"total":100})")
        << 400 << "428C9";
    QTest::newRow("reception's payment naming another number")
        << "receptionA" << QByteArray("POST") << "/rest/v1/rpc/record_payment"
        << QByteArray(R"({"target_gym_id":"$GYM","invoice_id":"$ID","seen_version":1,)"
                      R"("payment":{"invoiceNo":1000000000000,"paid":50}})")
        << 400 << "428C9";
    // Both gyms belong to the same owner, so he has the right to write in either; only the rule
    // that an invoice stays in its gym can refuse this.
    QTest::newRow("owner's move of the invoice to his other gym")
        << "ownerA" << QByteArray("PATCH") << "/rest/v1/payments?id=eq.$ID"
        << QByteArray(R"({"gymId":"$GYM2"})") << 400 << "23514";
    QTest::newRow("owner's move of its member to his other gym")
        << "ownerA" << QByteArray("PATCH") << "/rest/v1/members?gymId=eq.$GYM&id=eq.$MEMBER"
        << QByteArray(R"({"gymId":"$GYM2"})") << 400 << "23514";
}

// A stored invoice keeps its number and its gym, and its member stays in the gym: a write
// naming its own number is stored, one naming another number or gym is refused with a clear
// error and changes nothing.
void SchemaApiTest::storedInvoiceKeepsNumberAndGym()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    const QString gym2 = secondGymOfOwnerA();
    QVERIFY(!gym2.isEmpty());
    const QString member = freshMember();
    QVERIFY(!member.isEmpty());
    // the same member id in the other gym, so that nothing but the rule refuses the move
    QCOMPARE(service("POST", QStringLiteral("/rest/v1/members"),
                 vm({ { "gymId", gym2 }, { "id", member }, { "name", "Fin" } }))
                 .status,
        201);
    const QString id = freshInvoiceId();
    // Leaves the number out and reads the issued one from the answer. Each case needs it, either
    // to send it back or to check that it has stayed.
    HttpResult r = service("POST", QStringLiteral("/rest/v1/payments"),
        vm({ { "id", id }, { "gymId", m_gymA }, { "memberId", member }, { "type", "Renewal" },
            { "total", 100 }, { "paid", 0 } }),
        { qMakePair(QByteArray("Prefer"), QByteArray("return=representation")) });
    QCOMPARE(r.status, 201);
    const qint64 number = r.array().value(0).toMap().value("invoiceNo").toLongLong();

    // Works on a copy of the text, so the fetched values stay as they are. $GYM2 goes before $GYM:
    // the shorter name would otherwise match first and leave gym A's id with a 2 at its end.
    const auto fill = [&](QByteArray text) {
        return text.replace("$ID", id.toUtf8())
            .replace("$NO", QByteArray::number(number))
            .replace("$GYM2", gym2.toUtf8())
            .replace("$GYM", m_gymA.toUtf8())
            .replace("$MEMBER", member.toUtf8());
    };
    Headers extra;
    // Only the plain POST is an upsert and needs the merge header; without it the repeated id
    // would end in a conflict. A function call goes without it.
    if (method == "POST" && !path.contains(QLatin1String("/rpc/")))
        extra.append(qMakePair(QByteArray("Prefer"), QByteArray("resolution=merge-duplicates")));
    r = writeAs(who, method, QString::fromUtf8(fill(path.toUtf8())), fill(body), extra);
    QVERIFY2(r.status == status,
        qPrintable(QStringLiteral("HTTP %1 %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    if (!code.isEmpty()) {
        QCOMPARE(r.object().value("code").toString(), code);
        // The message must not be empty, because it is what a client can show for the refusal.
        QVERIFY(!r.object().value("message").toString().isEmpty());
    }

    // Read back by id alone, so the invoice would be found, with the wrong gym, even if it had
    // moved.
    const QVariantMap stored = serviceRow(QStringLiteral("payments"), vm({ { "id", id } }));
    QCOMPARE(stored.value("invoiceNo").toLongLong(), number);
    QCOMPARE(stored.value("gymId").toString(), m_gymA);
    // The stored case pays 50. In the refused record_payment case the 50 came in the same request
    // as the wrong number, so a paid of 0 shows that the request was refused as a whole.
    QCOMPARE(stored.value("paid").toDouble(), code.isEmpty() ? 50.0 : 0.0);
    // Looked up in gym A; the twin in the other gym has the same id but cannot match this filter.
    QCOMPARE(serviceRow(QStringLiteral("members"), vm({ { "gymId", m_gymA }, { "id", member } }))
                 .value("id")
                 .toString(),
        member);
}

QTEST_GUILESS_MAIN(SchemaApiTest)
#include "tst_schema_api.moc"
