#include "SignInGuard.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <chrono>

namespace {

// The first 128 bits of SHA-256 over the parts, each preceded by its length: two different
// pairs never make the same text, and no sender can choose texts that meet.
template<typename... Parts> std::pair<quint64, quint64> digest(const Parts &...parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString &part) {
        const QByteArray utf8 = part.toUtf8();
        const quint64 size = qToBigEndian(quint64(utf8.size()));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        hash.addData(utf8);
    };
    (add(parts), ...);
    const QByteArray d = hash.result();
    return { qFromBigEndian<quint64>(d.constData()), qFromBigEndian<quint64>(d.constData() + 8) };
}

// The client a failure is held against when it counts for the address. A global unicast IPv6
// address (2000::/3) counts by its /64, the block one subscriber is given, so that walking
// the addresses of one's own block buys no further guesses. Every other address counts alone:
// an IPv4 address, one mapped into IPv6 (as the IPv4 address it is), and the IPv6 addresses
// whose /64 is no one client's, each with its zone: link-local ones (fe80::/10, the same /64
// on every link, and shared by every device of a LAN), unique-local ones (fc00::/7, handed
// out per LAN, not per device), loopback and the other special ranges, and Teredo's
// (2001::/32, whose /64 names the relay that all its clients share). One device's failures so
// hold back no other device of its LAN from signing in.
QString client(const QHostAddress &host, const QString &address)
{
    if (host.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool mapped = false;
    const quint32 ipv4 = host.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(ipv4).toString();
    Q_IPV6ADDR bytes = host.toIPv6Address();
    const bool globalUnicast = (bytes.c[0] & 0xe0) == 0x20;
    const bool teredo = bytes.c[0] == 0x20 && bytes.c[1] == 0x01 && bytes.c[2] == 0 && bytes.c[3] == 0;
    if (!globalUnicast || teredo)
        return host.toString(); // with its zone, when it has one
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int at)
{
    return quint32(bytes.c[at]) << 24 | quint32(bytes.c[at + 1]) << 16 | quint32(bytes.c[at + 2]) << 8
        | quint32(bytes.c[at + 3]);
}

// Where guesses at one account come from: the whole range a sender may take addresses from at
// will, so that walking them buys no further guesses at that account. That is the client of
// the address count where a client cannot pick its addresses beyond it (an IPv4 address, a
// global /64), and wider where it can: every link-local address of one link (any device on
// it may take any of them), a unique-local or site-local /64 (the LAN's, where any device may
// take any address), a Teredo client's public IPv4 address (its port and flags are the
// client's to choose), and a 6to4 site's IPv4 address (its whole /48 is that one address's).
// The account's owner signing in from outside that range is answered as usual.
QString source(const QHostAddress &host, const QString &address)
{
    bool mapped = false;
    if (host.protocol() != QAbstractSocket::IPv6Protocol || (host.toIPv4Address(&mapped), mapped))
        return client(host, address);
    Q_IPV6ADDR bytes = host.toIPv6Address();
    const bool linkLocal = bytes.c[0] == 0xfe && (bytes.c[1] & 0xc0) == 0x80;
    const bool siteLocal = bytes.c[0] == 0xfe && (bytes.c[1] & 0xc0) == 0xc0;
    const bool uniqueLocal = (bytes.c[0] & 0xfe) == 0xfc;
    const bool teredo = bytes.c[0] == 0x20 && bytes.c[1] == 0x01 && bytes.c[2] == 0 && bytes.c[3] == 0;
    const bool sixToFour = bytes.c[0] == 0x20 && bytes.c[1] == 0x02;
    if (linkLocal)
        return QStringLiteral("fe80::/10%") + host.scopeId();
    if (teredo) // the client's address, sent inverted
        return QHostAddress(~ipv4At(bytes, 12)).toString();
    if (sixToFour)
        return QHostAddress(ipv4At(bytes, 2)).toString();
    if (siteLocal || uniqueLocal) {
        std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
        return QHostAddress(bytes).toString() + QStringLiteral("/64");
    }
    return client(host, address);
}

// The block a global unicast IPv6 address was delegated in, for an account's guesses: one
// subscriber is routed a /56 or a /48 (a free tunnel account gives a /48), and may take any of
// its /64s at will. Counted with a wider limit than one /64, so that a household or an office
// whose devices mistype a password now and then keeps signing in, while walking the /64s of
// a block buys only that limit. None for every other address: their range is `source`.
std::optional<QString> block(const QHostAddress &host)
{
    bool mapped = false;
    if (host.protocol() != QAbstractSocket::IPv6Protocol || (host.toIPv4Address(&mapped), mapped))
        return std::nullopt;
    Q_IPV6ADDR bytes = host.toIPv6Address();
    const bool globalUnicast = (bytes.c[0] & 0xe0) == 0x20;
    const bool teredo = bytes.c[0] == 0x20 && bytes.c[1] == 0x01 && bytes.c[2] == 0 && bytes.c[3] == 0;
    const bool sixToFour = bytes.c[0] == 0x20 && bytes.c[1] == 0x02;
    if (!globalUnicast || teredo || sixToFour)
        return std::nullopt;
    std::fill(std::begin(bytes.c) + 6, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/48");
}

} // namespace

SignInGuard::SignInGuard(const AuthSettings &settings) : m_settings(settings)
{ }

QString SignInGuard::senderRange(const QString &address)
{
    return source(QHostAddress(address), address);
}

qint64 SignInGuard::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SignInGuard::Key SignInGuard::addressKey(const QString &address)
{
    const auto [hi, lo] = digest(QStringLiteral("address"), client(QHostAddress(address), address));
    return Key { hi, lo };
}

SignInGuard::Key SignInGuard::accountKey(const QString &account, const QString &address)
{
    const auto [hi, lo] = digest(QStringLiteral("account"), account, source(QHostAddress(address), address));
    return Key { hi, lo };
}

std::optional<SignInGuard::Key> SignInGuard::accountBlockKey(const QString &account, const QString &address)
{
    const std::optional<QString> wide = block(QHostAddress(address));
    if (!wide)
        return std::nullopt;
    const auto [hi, lo] = digest(QStringLiteral("account in block"), account, *wide);
    return Key { hi, lo };
}

int SignInGuard::blockLimit() const
{
    return m_settings.failedSignInsPerAccount * kBlockFactor;
}

qint64 SignInGuard::waitFor(Stamps &stamps, int limit, qint64 now) const
{
    const qint64 window = qint64(m_settings.signInWindowSeconds) * 1000;
    const auto fresh = std::find_if(stamps.begin(), stamps.end(), [&](qint64 t) { return t > now - window; });
    stamps.erase(stamps.begin(), fresh);
    if (limit <= 0 || qsizetype(stamps.size()) < limit)
        return 0;
    // the failure whose ageing out leaves limit - 1 in the window
    return std::max<qint64>(1, stamps[stamps.size() - size_t(limit)] + window - now);
}

std::optional<SignInGuard::Refusal> SignInGuard::check(const QString &account, const QString &address)
{
    const Key byAccountKey = accountKey(account, address), byAddressKey = addressKey(address);
    const std::optional<Key> byBlockKey = accountBlockKey(account, address);
    QMutexLocker lock(&m_lock);
    const qint64 now = nowMs();
    sweep(now);
    qint64 byAddress = 0, byAccount = 0;
    if (auto it = m_addresses.find(byAddressKey); it != m_addresses.end())
        byAddress = waitFor(*it, m_settings.failedSignInsPerAddress, now);
    if (auto it = m_accounts.find(byAccountKey); it != m_accounts.end())
        byAccount = waitFor(*it, m_settings.failedSignInsPerAccount, now);
    if (byBlockKey) {
        if (auto it = m_accountBlocks.find(*byBlockKey); it != m_accountBlocks.end())
            byAccount = std::max(byAccount, waitFor(*it, blockLimit(), now));
    }
    if (byAddress == 0 && byAccount == 0)
        return std::nullopt;
    return Refusal { std::max(byAddress, byAccount), byAddress >= byAccount };
}

void SignInGuard::count(Table &table, const Key &key, int limit, qint64 now)
{
    if (limit <= 0)
        return;
    auto it = table.find(key);
    if (it == table.end()) {
        if (table.size() >= kMaxEntries)
            makeRoom(table, now);
        it = table.insert(key, {});
    }
    Stamps &stamps = *it;
    stamps.push_back(now);
    // Only the last `limit` failures decide a wait.
    if (qsizetype(stamps.size()) > limit)
        stamps.erase(stamps.begin(), stamps.end() - limit);
}

void SignInGuard::failed(const QString &account, const QString &address)
{
    const Key byAccountKey = accountKey(account, address), byAddressKey = addressKey(address);
    const std::optional<Key> byBlockKey = accountBlockKey(account, address);
    QMutexLocker lock(&m_lock);
    const qint64 now = nowMs();
    count(m_accounts, byAccountKey, m_settings.failedSignInsPerAccount, now);
    if (byBlockKey)
        count(m_accountBlocks, *byBlockKey, blockLimit(), now);
    count(m_addresses, byAddressKey, m_settings.failedSignInsPerAddress, now);
}

void SignInGuard::succeeded(const QString &account, const QString &address)
{
    const Key key = accountKey(account, address);
    QMutexLocker lock(&m_lock);
    m_accounts.remove(key);
}

void SignInGuard::sweep(qint64 now)
{
    const qint64 window = qint64(m_settings.signInWindowSeconds) * 1000;
    if (now - m_lastSweep < window)
        return;
    m_lastSweep = now;
    for (Table *table : { &m_accounts, &m_accountBlocks, &m_addresses })
        table->removeIf([&](const Table::iterator &it) { return it->empty() || it->back() <= now - window; });
}

void SignInGuard::makeRoom(Table &table, qint64 now)
{
    const qint64 window = qint64(m_settings.signInWindowSeconds) * 1000;
    table.removeIf([&](const Table::iterator &it) { return it->empty() || it->back() <= now - window; });
    if (table.size() < kMaxEntries)
        return;
    // Still full of failures of this window: the eighth whose last failure is the oldest
    // goes, so a flood of new keys does not scan the table for every one of them.
    std::vector<qint64> last;
    last.reserve(size_t(table.size()));
    for (const Stamps &stamps : std::as_const(table))
        last.push_back(stamps.back());
    const auto cut = last.begin() + std::ptrdiff_t(last.size() / 8);
    std::nth_element(last.begin(), cut, last.end());
    const qint64 before = *cut;
    table.removeIf([&](const Table::iterator &it) { return it->back() < before; });
    if (table.size() >= kMaxEntries) // many of one moment: any of them
        table.erase(table.begin());
}
