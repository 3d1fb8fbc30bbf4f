// The demo gym seeder against the shared test server: it seeds a gym of its own (own mail
// domain, own phone numbers), a second run adds nothing, and the seeded accounts work with
// the rights the schema gives them.

#include "LocalbaseInfo.h"
#include "TestHttp.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

// Runs the demo seeder as a separate process, then reads what it stored back through the server's
// REST interface with the tokens of different accounts. initTestCase() must come first: it chooses
// the mail domain and phone prefix, seeds once, and keeps the owner's token and the gym id that
// the later slots filter by. Qt Test runs the slots in the order declared, so the rows are checked
// before the second run. The owner and staff sign in with the password given to the seeder.
class TestDemoSeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rowsAsSeeded();
    void secondRunAddsNothing();
    void accounts_data();
    void accounts();
    void memberSignsIn();

private:
    QString runSeeder(int *exitCode);
    int count(const QString &table, const QString &filter, const QString &token);

    std::optional<LocalbaseInfo> m_info;
    std::unique_ptr<TestHttp> m_http;
    QString m_domain;
    QString m_prefix;
    QString m_password = QStringLiteral("demo-test-1");
    QString m_ownerToken;
    QString m_gymId;
};

QString TestDemoSeed::runSeeder(int *exitCode)
{
    QProcess p;
    // Error output joins normal output, so the text returned here, which becomes the failure
    // message, holds both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DEMO_BINARY),
        { QStringLiteral("--info"), qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"),
            QStringLiteral("--domain"), m_domain, QStringLiteral("--password"), m_password,
            QStringLiteral("--phone-prefix"), m_prefix });
    // Waits up to two minutes. A seeder that is killed or crashes gives exit code -1, which the
    // callers' check for 0 turns into a failure.
    if (!p.waitForFinished(120000)) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        p.kill();
        p.waitForFinished();
        *exitCode = -1;
        return QStringLiteral("the seeder did not finish in time");
    }
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Counts the rows the token may see, not the rows that exist. A failed request gives -1, which no
// expected count equals, so it cannot pass for an empty table.
int TestDemoSeed::count(const QString &table, const QString &filter, const QString &token)
{
    const HttpResult r = m_http->get(QStringLiteral("/rest/v1/%1?select=*&%2").arg(table, filter), token);
    if (r.status != 200)
        qWarning() << table << r.status << r.body;
    return r.status == 200 ? int(r.array().size()) : -1;
}

void TestDemoSeed::initTestCase()
{
    QString error;
    m_info = LocalbaseInfo::load(&error);
    QVERIFY2(m_info, qPrintable(error));
    m_http = std::make_unique<TestHttp>(*m_info);
    // A new name for each run gives the seeder a gym that does not exist yet on the shared server,
    // which the exact counts below need.
    m_domain = uniqueName(QStringLiteral("demo")).toLower() + QStringLiteral(".example");
    // Member phone numbers are sign-in accounts across all gyms: a prefix of its own.
    m_prefix = QString::number(QRandomGenerator::global()->bounded(60000, 70000));

    int code = 0;
    const QString out = runSeeder(&code);
    QVERIFY2(code == 0, qPrintable(out));
    // The seeder's own summary must agree with the rows that rowsAsSeeded() counts: 40 members and
    // 49 invoices.
    QVERIFY2(out.contains(QLatin1String("added 40 members and 49 invoices")), qPrintable(out));

    m_ownerToken = m_http->signIn(QStringLiteral("owner@") + m_domain, m_password, &error);
    QVERIFY2(!m_ownerToken.isEmpty(), qPrintable(error));
    const HttpResult gyms = m_http->get(QStringLiteral("/rest/v1/gyms?select=gymId"), m_ownerToken);
    // The query has no filter, yet the owner's token must show one gym.
    QCOMPARE(gyms.array().size(), 1);
    m_gymId = gyms.array().first().toMap().value(QStringLiteral("gymId")).toString();
    QVERIFY(!m_gymId.isEmpty());
}

void TestDemoSeed::rowsAsSeeded()
{
    const QString gym = QStringLiteral("gymId=eq.") + m_gymId;
    QCOMPARE(count(QStringLiteral("members"), gym, m_ownerToken), 40);
    QCOMPARE(count(QStringLiteral("payments"), gym, m_ownerToken), 49);
    QCOMPARE(count(QStringLiteral("enquiries"), gym, m_ownerToken), 6);
    QCOMPARE(count(QStringLiteral("batches"), gym, m_ownerToken), 3);
    QCOMPARE(count(QStringLiteral("staff"), gym, m_ownerToken), 2);
    QCOMPARE(
        count(QStringLiteral("members"), gym + QStringLiteral("&vip=eq.true&endDate=is.null"), m_ownerToken),
        2);
    QCOMPARE(count(QStringLiteral("members"), gym + QStringLiteral("&blocked=eq.true"), m_ownerToken), 1);
    QVERIFY(count(QStringLiteral("attendance"), gym, m_ownerToken) > 40);
    // Partial and full payments: invoices still due, and dues cleared by a later payment.
    const int due = count(QStringLiteral("payments"), gym + QStringLiteral("&remaining=gt.0"), m_ownerToken);
    // A failed count is -1 and would fail here too. The number is used again below against the
    // statistics row.
    QVERIFY(due > 0);
    QVERIFY(count(QStringLiteral("payments"),
                gym + QStringLiteral("&type=eq.Due&status=eq.paid&remaining=eq.0"), m_ownerToken)
        > 0);
    // One gateway waiting for approval and one approved.
    QCOMPARE(
        count(QStringLiteral("quembra_devices"), gym + QStringLiteral("&status=eq.approved"), m_ownerToken),
        1);
    QCOMPARE(
        count(QStringLiteral("quembra_devices"), gym + QStringLiteral("&status=eq.pending"), m_ownerToken),
        1);

    // The database's own statistics rows follow the seeded invoices.
    const HttpResult stats
        = m_http->get(QStringLiteral("/rest/v1/stats?select=*&%1&order=id").arg(gym), m_ownerToken);
    QCOMPARE(stats.status, 200);
    const QVariantList rows = stats.array();
    // Ordering by id puts counts before expiry, so indexes 0 and 1 are stable.
    QCOMPARE(rows.size(), 2);
    const QVariantMap counts = rows.at(0).toMap();
    QCOMPARE(counts.value(QStringLiteral("id")).toString(), QStringLiteral("counts"));
    QCOMPARE(counts.value(QStringLiteral("invoices")).toMap().value(QStringLiteral("total")).toInt(), 49);
    // The database's own tally must equal the number of payments with something remaining, found
    // by the query above.
    QCOMPARE(counts.value(QStringLiteral("due")).toMap().value(QStringLiteral("invoices")).toInt(), due);
    QCOMPARE(rows.at(1).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("expiry"));
    QVERIFY(rows.at(1).toMap().value(QStringLiteral("expired")).toInt() > 0);
}

void TestDemoSeed::secondRunAddsNothing()
{
    int code = 0;
    const QString out = runSeeder(&code);
    QVERIFY2(code == 0, qPrintable(out));
    // The same domain, prefix and password as in initTestCase() make this a repeat; the seeder
    // must recognise its finished gym and still exit with 0.
    QVERIFY2(out.contains(QLatin1String("is complete")), qPrintable(out));
    const QString gym = QStringLiteral("gymId=eq.") + m_gymId;
    QCOMPARE(count(QStringLiteral("members"), gym, m_ownerToken), 40);
    QCOMPARE(count(QStringLiteral("payments"), gym, m_ownerToken), 49);
    QCOMPARE(count(QStringLiteral("enquiries"), gym, m_ownerToken), 6);
    QCOMPARE(count(QStringLiteral("staff"), gym, m_ownerToken), 2);
    const HttpResult gyms = m_http->get(QStringLiteral("/rest/v1/gyms?select=gymId"), m_ownerToken);
    QCOMPARE(gyms.array().size(), 1);
}

void TestDemoSeed::accounts_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("enquiries");
    QTest::newRow("reception") << QStringLiteral("reception") << 40 << 6;
    QTest::newRow("trainer") << QStringLiteral("trainer") << 40 << 6;
}

void TestDemoSeed::accounts()
{
    QFETCH(QString, account);
    QString error;
    const QString token = m_http->signIn(account + QLatin1Char('@') + m_domain, m_password, &error);
    QVERIFY2(!token.isEmpty(), qPrintable(error));
    const QString gym = QStringLiteral("gymId=eq.") + m_gymId;
    // QTEST compares with the named column of the current row. Both accounts see as many members
    // and enquiries as the owner does.
    QTEST(count(QStringLiteral("members"), gym, token), "members");
    QTEST(count(QStringLiteral("enquiries"), gym, token), "enquiries");
}

void TestDemoSeed::memberSignsIn()
{
    // The backend made the member's account when the member row arrived.
    QString error;
    // The sign-in name is the prefix plus 00001: a prefix of 61234 gives 6123400001.
    const QString token = m_http->signIn(
        m_prefix + QStringLiteral("00001@members.karvello.app"), QStringLiteral("123456"), &error);
    QVERIFY2(!token.isEmpty(), qPrintable(error));
    const HttpResult own = m_http->get(
        QStringLiteral("/rest/v1/members?select=id,name,gyms(name)&gymId=eq.") + m_gymId, token);
    QCOMPARE(own.status, 200);
    // The query filters by gym alone, so one row instead of 40 shows that the server limits a
    // member to their own record.
    QCOMPARE(own.array().size(), 1);
    const QVariantMap row = own.array().first().toMap();
    QCOMPARE(row.value(QStringLiteral("id")).toString(), QStringLiteral("1"));
    QCOMPARE(row.value(QStringLiteral("gyms")).toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("Iron Temple Fitness"));
    // At least one payment must be visible; -1 from a failed request fails this as well.
    QVERIFY(count(QStringLiteral("payments"), QStringLiteral("gymId=eq.") + m_gymId, token) >= 1);
}

QTEST_GUILESS_MAIN(TestDemoSeed)
#include "tst_demo_seed.moc"
