// The sign-in limiter on its own: which addresses share their failures. An IPv6 client
// is given a global /64 of its own and may send from any address in it; the /64 of a
// link-local or unique-local address is a whole LAN's, and some ranges hold IPv4 clients.
#include "SignInGuard.h"

#include <QTest>

class TestSignInGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresCountPerNetwork_data();
    void failuresCountPerNetwork();
};

void TestSignInGuard::failuresCountPerNetwork_data()
{
    QTest::addColumn<QString>("guesser");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("otherHeldBack");
    QTest::newRow("IPv4, the same address") << "203.0.113.7"
                                            << "203.0.113.7" << true;
    QTest::newRow("IPv4, the next address") << "203.0.113.7"
                                            << "203.0.113.8" << false;
    QTest::newRow("IPv6, the same /64") << "2001:db8:1:2::5"
                                        << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
    QTest::newRow("IPv6, written otherwise") << "2001:db8:1:2::5"
                                             << "2001:0DB8:0001:0002:0:0:0:9" << true;
    QTest::newRow("IPv6, the next /64") << "2001:db8:1:2::5"
                                        << "2001:db8:1:3::5" << false;
    QTest::newRow("link-local, another device") << "fe80::5%lo"
                                                << "fe80::6%lo" << false;
    QTest::newRow("link-local, the same device") << "fe80::5%lo"
                                                 << "fe80::5%lo" << true;
    QTest::newRow("link-local, the same address on another link") << "fe80::5%eth0"
                                                                  << "fe80::5%eth1" << false;
    QTest::newRow("unique-local, another device of the LAN") << "fd12:3456:789a:1::5"
                                                             << "fd12:3456:789a:1::6" << false;
    QTest::newRow("loopback and an IPv4-mapped address") << "::1"
                                                         << "::ffff:203.0.113.7" << false;
    QTest::newRow("IPv4-mapped, the next address") << "::ffff:203.0.113.7"
                                                   << "::ffff:203.0.113.8" << false;
    QTest::newRow("IPv4-mapped, as the IPv4 address") << "::ffff:203.0.113.7"
                                                      << "203.0.113.7" << true;
    QTest::newRow("Teredo, another client of the relay") << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
                                                         << "2001:0:4136:e378:8000:63bf:3fff:fdd3" << false;
}

void TestSignInGuard::failuresCountPerNetwork()
{
    QFETCH(QString, guesser);
    QFETCH(QString, other);
    QFETCH(bool, otherHeldBack);
    AuthSettings settings;
    settings.failedSignInsPerAccount = 3;
    settings.failedSignInsPerAddress = 5;
    SignInGuard guard(settings);
    const QString account = QStringLiteral("9845012345@members.test");

    for (int i = 0; i < settings.failedSignInsPerAccount; ++i) {
        QVERIFY(!guard.check(account, guesser));
        guard.failed(account, guesser);
    }
    const auto refused = guard.check(account, guesser);
    QVERIFY(refused && !refused->byAddress && refused->retryAfterMs > 0);
    QCOMPARE(guard.check(account, other).has_value(), otherHeldBack);

    // Other accounts from the guesser's network until the network itself is held back.
    for (int i = 0; i < settings.failedSignInsPerAddress - settings.failedSignInsPerAccount; ++i)
        guard.failed(QStringLiteral("other%1@members.test").arg(i), guesser);
    const auto byAddress = guard.check(QStringLiteral("new@members.test"), other);
    QCOMPARE(byAddress.has_value(), otherHeldBack);
    if (byAddress)
        QVERIFY(byAddress->byAddress);
}

QTEST_GUILESS_MAIN(TestSignInGuard)
#include "tst_sign_in_guard.moc"
