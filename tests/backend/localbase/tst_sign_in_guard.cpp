// The sign-in limiter on its own: which addresses share their failures. An IPv6 client
// is given a global /64 of its own and may send from any address in it; the /64 of a
// link-local or unique-local address is a whole LAN's, and some ranges hold IPv4 clients.
// The address count holds back one client; the account count holds back every address a
// guesser could take at will.
#include "SignInGuard.h"

#include <QTest>

#include <functional>

using AddressOf = std::function<QString(int)>;
Q_DECLARE_METATYPE(AddressOf)

class TestSignInGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresCountPerNetwork_data();
    void failuresCountPerNetwork();
    void walkingAddressesBuysNoGuesses_data();
    void walkingAddressesBuysNoGuesses();
};

void TestSignInGuard::failuresCountPerNetwork_data()
{
    QTest::addColumn<QString>("guesser");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("accountHeldBack"); // the guessed account, signing in from `other`
    QTest::addColumn<bool>("addressHeldBack"); // any account from `other`, once the guesser's address is
    QTest::newRow("IPv4, the same address") << "203.0.113.7"
                                            << "203.0.113.7" << true << true;
    QTest::newRow("IPv4, the next address") << "203.0.113.7"
                                            << "203.0.113.8" << false << false;
    QTest::newRow("IPv6, the same /64") << "2001:db8:1:2::5"
                                        << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true << true;
    QTest::newRow("IPv6, written otherwise") << "2001:db8:1:2::5"
                                             << "2001:0DB8:0001:0002:0:0:0:9" << true << true;
    QTest::newRow("IPv6, the next /64") << "2001:db8:1:2::5"
                                        << "2001:db8:1:3::5" << false << false;
    QTest::newRow("link-local, another device") << "fe80::5%lo"
                                                << "fe80::6%lo" << true << false;
    QTest::newRow("link-local, the same device") << "fe80::5%lo"
                                                 << "fe80::5%lo" << true << true;
    QTest::newRow("link-local, the same address on another link") << "fe80::5%eth0"
                                                                  << "fe80::5%eth1" << false << false;
    QTest::newRow("link-local and a global address") << "fe80::5%eth0"
                                                     << "2001:db8:1:2::5" << false << false;
    QTest::newRow("unique-local, another device of the LAN") << "fd12:3456:789a:1::5"
                                                             << "fd12:3456:789a:1::6" << true << false;
    QTest::newRow("unique-local, another LAN of the site") << "fd12:3456:789a:1::5"
                                                           << "fd12:3456:789a:2::5" << false << false;
    QTest::newRow("site-local, another device of the LAN") << "fec0:0:0:1::5"
                                                           << "fec0:0:0:1::6" << true << false;
    QTest::newRow("loopback and an IPv4-mapped address") << "::1"
                                                         << "::ffff:203.0.113.7" << false << false;
    QTest::newRow("IPv4-mapped, the next address") << "::ffff:203.0.113.7"
                                                   << "::ffff:203.0.113.8" << false << false;
    QTest::newRow("IPv4-mapped, as the IPv4 address") << "::ffff:203.0.113.7"
                                                      << "203.0.113.7" << true << true;
    // 2001:0:<relay>:<flags>:<port>:<client's IPv4>, the last two sent inverted
    QTest::newRow("Teredo, another client of the relay")
        << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
        << "2001:0:4136:e378:8000:63bf:3fff:fdd3" << false << false;
    QTest::newRow("Teredo, the same client on another port")
        << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
        << "2001:0:4136:e378:8000:63be:3fff:fdd2" << true << false;
    QTest::newRow("Teredo, the same client through another relay")
        << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
        << "2001:0:c000:221:8000:63bf:3fff:fdd2" << true << false;
    QTest::newRow("Teredo, as the client's IPv4 address") << "2001:0:4136:e378:8000:63bf:3fff:fdd2"
                                                          << "192.0.2.45" << true << false;
    QTest::newRow("6to4, another /64 of the site") << "2002:cb00:7107:1::5"
                                                   << "2002:cb00:7107:2::5" << true << false;
    QTest::newRow("6to4, another site") << "2002:cb00:7107:1::5"
                                        << "2002:cb00:7108:1::5" << false << false;
}

void TestSignInGuard::failuresCountPerNetwork()
{
    QFETCH(QString, guesser);
    QFETCH(QString, other);
    QFETCH(bool, accountHeldBack);
    QFETCH(bool, addressHeldBack);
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
    QCOMPARE(guard.check(account, other).has_value(), accountHeldBack);
    QVERIFY(!guard.check(QStringLiteral("someone@members.test"), other));

    // Other accounts from the guesser's network until the network itself is held back.
    for (int i = 0; i < settings.failedSignInsPerAddress - settings.failedSignInsPerAccount; ++i)
        guard.failed(QStringLiteral("other%1@members.test").arg(i), guesser);
    const auto byAddress = guard.check(QStringLiteral("new@members.test"), other);
    QCOMPARE(byAddress.has_value(), addressHeldBack);
    if (byAddress)
        QVERIFY(byAddress->byAddress);
}

void TestSignInGuard::walkingAddressesBuysNoGuesses_data()
{
    QTest::addColumn<AddressOf>("addressOf"); // the guesser's n-th address
    QTest::addColumn<QString>("neighbour"); // another client where the guesser is
    QTest::addColumn<int>("factor"); // the guesses answered, in accounts' limits
    const auto hex = [](int n) { return QString::number(n + 1, 16); };
    QTest::newRow("link-local addresses of one link")
        << AddressOf([=](int n) { return QStringLiteral("fe80::%1%eth0").arg(hex(n)); }) << "fe80::abcd%eth0"
        << 1;
    QTest::newRow("unique-local addresses of one LAN")
        << AddressOf([=](int n) { return QStringLiteral("fd12:3456:789a:1::%1").arg(hex(n)); })
        << "fd12:3456:789a:1::abcd" << 1;
    QTest::newRow("Teredo ports of one client")
        << AddressOf([=](int n) { return QStringLiteral("2001:0:4136:e378:8000:%1:3fff:fdd2").arg(hex(n)); })
        << "2001:0:4136:e378:8000:63bf:3fff:fdd3" << 1;
    QTest::newRow("/64s of one 6to4 site")
        << AddressOf([=](int n) { return QStringLiteral("2002:cb00:7107:%1::5").arg(hex(n)); })
        << "2002:cb00:7108:1::5" << 1;
    QTest::newRow("addresses of one global /64")
        << AddressOf([=](int n) { return QStringLiteral("2001:db8:1:2::%1").arg(hex(n)); })
        << "2001:db8:1:3::5" << 1;
    QTest::newRow("/64s of one delegated /48")
        << AddressOf([=](int n) { return QStringLiteral("2001:db8:1:%1::5").arg(hex(n)); })
        << "2001:db8:1:abcd::5" << SignInGuard::kBlockFactor;
}

// With the default limits, a guesser sends every wrong password an address of his may send
// at one account from each of 30 addresses: the account from a further address of his is
// held back, while its owner elsewhere and a neighbour signing in to his own account are not.
void TestSignInGuard::walkingAddressesBuysNoGuesses()
{
    QFETCH(AddressOf, addressOf);
    QFETCH(QString, neighbour);
    QFETCH(int, factor);
    const AuthSettings settings;
    SignInGuard guard(settings);
    const QString account = QStringLiteral("9845012345@members.test");
    int answered = 0;
    for (int n = 0; n < 30; ++n) {
        for (int i = 0; i < settings.failedSignInsPerAccount; ++i) {
            if (guard.check(account, addressOf(n)))
                continue;
            ++answered;
            guard.failed(account, addressOf(n));
        }
    }
    QCOMPARE(answered, settings.failedSignInsPerAccount * factor);
    const auto refused = guard.check(account, addressOf(30));
    QVERIFY(refused);
    QVERIFY(!refused->byAddress);
    QVERIFY(!guard.check(account, QStringLiteral("198.51.100.7")));
    QVERIFY(!guard.check(account, QStringLiteral("2001:db8:99:1::7")));
    QVERIFY(!guard.check(QStringLiteral("neighbour@members.test"), neighbour));
}

QTEST_GUILESS_MAIN(TestSignInGuard)
#include "tst_sign_in_guard.moc"
