// The schema on the test server as on a hosted project: applied by the migration role
// postgres (no superuser, owner of nothing in auth and storage), and members' sign-in
// accounts written so that the hosted auth service can read them. The test server reads
// auth rows as strictly as that service: each column the service needs, set wrong on a
// member account the schema made, makes the sign-in fail.

#include "TestHttp.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

namespace {

// newMemberAccount() joins the phone number and this domain into the address it looks up in
// auth.users. It has to match the domain the schema writes, or the lookup finds no row and the
// user id comes back empty.
const QString kMemberDomain = QStringLiteral("members.karvello.app");
// signIn() sends this password. The two rows in wrongColumnRefused_data() that replace the stored
// hash spell out the same text, so there the form of storage differs and not the password; change
// them together.
const QString kDefaultPassword = QStringLiteral("123456");

// Ten digits with a first digit of 6 to 9, since the upper bound of bounded(6, 10) is excluded. A
// 7 followed by nine draws could give 7304418852.
QString phoneDigits()
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < 10)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

} // namespace

// initTestCase() fills the shared state once: the HTTP client, the gym and its owner. Each test
// then adds its own members to that gym, so no test depends on an account another one has altered.
class MemberLoginRowsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHttp> m_http;
    QString m_gym;
    // What signUp() returned for the gym's owner; passed with the requests that create the gym and
    // its members.
    QString m_owner;
    // Counts up over the whole run, giving the ids row-1, row-2 and so on, so that no two members
    // of the gym share an id.
    int m_members = 0;

    // One statement on the test server's database, as `role`; the rows as text.
    QString sql(const QString &statement, const QString &role = QStringLiteral("supabase_admin"))
    {
        const QString data = qEnvironmentVariable("KARVELLO_LOCALBASE_DATA");
        QProcess p;
        // A host that is an absolute path makes psql use the Unix socket in that directory. -X
        // ignores a personal psqlrc, and -At prints bare values without header or padding, which
        // lets the tests compare the output as plain text.
        p.start(QStandardPaths::findExecutable(QStringLiteral("psql")),
            { "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", data + QStringLiteral("/run"), "-U", role,
                "-d", "postgres", "-c", statement });
        // waitForFinished() is also false when psql could not start or ran over 30 seconds. The
        // marker returned here is what tests compare with, both to expect a refusal and to rule
        // one out.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            qWarning() << "psql failed:" << statement << p.readAllStandardError();
            return QStringLiteral("<failed>");
        }
        // Trimming drops the newline after the last row. A query without rows gives an empty
        // string, which callers use to notice a missing account.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // A member row with a new phone number (its account made by the schema); returns the
    // account's address, its user id in *uid.
    QString newMemberAccount(QString *uid)
    {
        const QString phone = phoneDigits();
        const HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/members"),
            QVariantMap { { "gymId", m_gym }, { "id", QStringLiteral("row-%1").arg(++m_members) },
                { "name", "Rowan" }, { "phone", phone }, { "plan", "Monthly" },
                { "endDate", "2099-01-31T10:00:00.000" } },
            m_owner);
        // Only a warning, because QVERIFY returns without a value and cannot be used in a function
        // that returns one. The callers check that the user id is not empty.
        if (r.status != 201)
            qWarning() << "member not added:" << r.status << r.body;
        const QString mail = phone + QLatin1Char('@') + kMemberDomain;
        *uid = sql(QStringLiteral("select id from auth.users where email = '%1'").arg(mail));
        return mail;
    }

    HttpResult signIn(const QString &mail)
    {
        // With this API version the service puts the error's name in the body's "code" field,
        // where wrongColumnRefused() reads it.
        return m_http->json("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
            QVariantMap { { "email", mail }, { "password", kDefaultPassword } }, {},
            { { "X-Supabase-Api-Version", "2024-01-01" } });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(
            !qEnvironmentVariable("KARVELLO_LOCALBASE_DATA").isEmpty(), "KARVELLO_LOCALBASE_DATA is not set");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("psql")).isEmpty(), "psql is not installed");
        QString error;
        const auto info = LocalbaseInfo::load(&error);
        QVERIFY2(info, qPrintable(error));
        m_http = std::make_unique<TestHttp>(*info);

        // Lower case because the lookup below compares the address exactly, while the auth service
        // stores addresses in lower case.
        const QString run = uniqueName(QStringLiteral("rows")).toLower();
        m_owner = m_http->signUp(QStringLiteral("owner-%1@rows.test").arg(run), QStringLiteral("Pw-") + run);
        QVERIFY(!m_owner.isEmpty());
        const QString uid
            = sql(QStringLiteral("select id from auth.users where email = 'owner-%1@rows.test'").arg(run));
        // The range yields seven digits, so the id is GYM, those digits and a closing 7, for
        // example GYM12345677.
        m_gym = QStringLiteral("GYM") + QString::number(QRandomGenerator::global()->bounded(1000000, 9999999))
            + "7";
        // The gym has to exist before any member row, as newMemberAccount() adds members to it
        // with the owner's access.
        const HttpResult r = m_http->json("POST", QStringLiteral("/rest/v1/gyms"),
            QVariantMap { { "gymId", m_gym }, { "name", "Rows" }, { "ownerUid", uid } }, m_owner);
        QCOMPARE(r.status, 201);
    }

    void schemaAppliedAsMigrationRole()
    {
        // postgres is no superuser, not in the services' admin roles, and owns what the
        // schema made while the services keep their own tables
        QCOMPARE(sql("select rolsuper from pg_roles where rolname = 'postgres'"), QStringLiteral("f"));
        // One "f" covers both roles: the "or" would turn true if postgres belonged to either,
        // directly or through another role.
        QCOMPARE(sql("select pg_has_role('postgres', 'supabase_auth_admin', 'member')"
                     " or pg_has_role('postgres', 'supabase_storage_admin', 'member')"),
            QStringLiteral("f"));
        // "distinct" folds the two tables into one name when the owner is the same; different
        // owners would give a comma-separated list and fail.
        QCOMPARE(sql("select string_agg(distinct relowner::regrole::text, ',') from pg_class"
                     " where oid in ('public.members'::regclass, 'public.gyms'::regclass)"),
            QStringLiteral("postgres"));
        QCOMPARE(sql("select relowner::regrole from pg_class where oid = 'auth.users'::regclass"),
            QStringLiteral("supabase_auth_admin"));
        QCOMPARE(sql("select relowner::regrole from pg_class where oid = 'storage.objects'::regclass"),
            QStringLiteral("supabase_storage_admin"));
        QCOMPARE(sql("select count(*) from pg_proc where proname = 'ensure_member_login' and proowner = "
                     "'postgres'::regrole"),
            QStringLiteral("1"));
        // and what a hosted project refuses it is refused here
        QCOMPARE(sql("create table auth.lbt_not_allowed ()", QStringLiteral("postgres")),
            QStringLiteral("<failed>"));
        // PostgreSQL lets only a table's owner or a superuser create a policy on it, so this fails
        // for postgres as long as the ownership checked above holds.
        QCOMPARE(
            sql("create policy lbt_not_allowed on auth.flow_state using (true)", QStringLiteral("postgres")),
            QStringLiteral("<failed>"));
    }

    // concat_ws() skips nulls together with their separator, so the comparison tells an empty
    // string from a null. The eight empty token and change columns put nine bars between the two
    // "t" values; a single null among them would leave eight.
    void schemaMadeAccountSignsIn()
    {
        QString uid;
        const QString mail = newMemberAccount(&uid);
        QVERIFY(!uid.isEmpty());
        // written as the hosted service writes a confirmed e-mail user of its admin interface
        QCOMPARE(
            sql(QStringLiteral(
                "select concat_ws('|', instance_id, aud, role, left(encrypted_password, 4),"
                " email_confirmed_at is not null, confirmation_token, recovery_token, email_change_token_new,"
                " email_change, email_change_token_current, phone_change, phone_change_token,"
                " reauthentication_token, phone is null, is_super_admin, is_sso_user, is_anonymous,"
                " raw_app_meta_data::text, raw_user_meta_data ->> 'email_verified')"
                " from auth.users where id = '%1'")
                    .arg(uid)),
            QStringLiteral(
                "00000000-0000-0000-0000-000000000000|authenticated|authenticated|$2a$|t|||||||||t|f|f|f|"
                "{\"provider\": \"email\", \"providers\": [\"email\"]}|true"));
        // The identity is keyed by the user id, not the address. The "?" operator tests only that
        // a key is present, whatever its value. arg() puts the address in both places marked %1.
        QCOMPARE(sql(QStringLiteral(
                     "select concat_ws('|', provider_id = user_id::text, provider, identity_data ->> 'sub' = "
                     "user_id::text, identity_data ->> 'email', identity_data ? 'email_verified',"
                     " identity_data ? 'phone_verified', last_sign_in_at is not null, email)"
                     " from auth.identities where user_id = '%1'")
                         .arg(uid)),
            QStringLiteral("t|email|t|%1|t|t|t|%1").arg(mail));

        // The sign-in has to return the very user the schema made, not just succeed.
        const HttpResult r = signIn(mail);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object()["user"].toMap()["id"].toString(), uid);
    }

    void wrongColumnRefused_data()
    {
        QTest::addColumn<QString>("change"); // %1 = the account's user id
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Both arguments are filled in at once, and the second is the text %1 itself, so a
        // placeholder survives for the user id. "aud = null" becomes: update auth.users set aud =
        // null where id = '%1'.
        const auto user = [](const char *set) {
            return QStringLiteral("update auth.users set %1 where id = '%2'")
                .arg(QLatin1String(set), QStringLiteral("%1"));
        };
        const auto identity = [](const char *set) {
            return QStringLiteral("update auth.identities set %1 where user_id = '%2'")
                .arg(QLatin1String(set), QStringLiteral("%1"));
        };
        // These nulls break the sign-in with a server error, 500, unlike the aud and instance_id
        // rows below, which are answered like a wrong login, 400.
        for (const char *column : { "confirmation_token", "recovery_token", "email_change_token_new",
                 "email_change_token_current", "email_change", "phone_change", "phone_change_token",
                 "reauthentication_token", "role", "created_at", "updated_at" })
            QTest::newRow(QByteArray(column).append(" null").constData())
                << user(QByteArray(column).append(" = null").constData()) << 500 << "unexpected_failure";
        QTest::newRow("aud null") << user("aud = null") << 400 << "invalid_credentials";
        QTest::newRow("aud other") << user("aud = 'members'") << 400 << "invalid_credentials";
        QTest::newRow("instance_id null") << user("instance_id = null") << 400 << "invalid_credentials";
        QTest::newRow("instance_id other")
            << user("instance_id = gen_random_uuid()") << 400 << "invalid_credentials";
        // A valid hash of the right password, but not of the $2a$ kind that
        // schemaMadeAccountSignsIn() expects.
        QTest::newRow("md5-crypt hash")
            << user("encrypted_password = extensions.crypt('123456', extensions.gen_salt('md5'))") << 400
            << "invalid_credentials";
        QTest::newRow("password in the clear")
            << user("encrypted_password = '123456'") << 400 << "invalid_credentials";
        QTest::newRow("identity keyed by address")
            << identity("provider_id = email") << 500 << "unexpected_failure";
        // The jsonb minus operator removes just that key and leaves the rest of the identity data
        // as it was.
        QTest::newRow("identity without sub")
            << identity("identity_data = identity_data - 'sub'") << 500 << "unexpected_failure";
        QTest::newRow("identity created_at null")
            << identity("created_at = null") << 500 << "unexpected_failure";
        // Written out because the helpers build only updates; it keeps the same %1 for the user
        // id.
        QTest::newRow("no identity") << QStringLiteral("delete from auth.identities where user_id = '%1'")
                                     << 500 << "unexpected_failure";
    }

    // Runs once per data row, each time with a new account, so one row's damage cannot affect the
    // next.
    void wrongColumnRefused()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, code);
        QString uid;
        const QString mail = newMemberAccount(&uid);
        QVERIFY(!uid.isEmpty());
        // Signing in before the change shows that the account worked, which ties the later refusal
        // to the changed column.
        QCOMPARE(signIn(mail).status, 200);
        QVERIFY(sql(change.arg(uid)) != QStringLiteral("<failed>"));
        const HttpResult r = signIn(mail);
        QCOMPARE(r.status, status);
        QCOMPARE(r.object()["code"].toString(), code);
    }
};

// Runs the test slots under a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(MemberLoginRowsTest)
#include "tst_member_login_rows.moc"
