// Counts failed password sign-ins within a sliding window, per client address and per
// account from that address, and refuses further sign-ins from an address, or of an account
// from an address, that reached its limit until its oldest failure of the window has aged
// out. Failures hold back only where they came from: the account's owner signing in from
// anywhere else is answered as usual, so nobody can keep another person out by guessing his
// password. Refused sign-ins check no password, so they tell a guesser nothing
// and cost the server no hashing.
//
// Which addresses count as one differs between the two counts. The address count holds back
// one client: a global IPv6 address counts by its /64, the block one client is given; every
// other address counts alone, a link-local one with its zone, so one device of a LAN keeps no
// other device out. The account count holds back the range a sender may take addresses from
// at will: that same client where nobody can pick addresses beyond it, but every link-local
// address of one link, a unique-local /64, a Teredo client's or a 6to4 site's IPv4 address
// as one, so that walking them buys no further guesses at one account. A global IPv6
// subscriber may also walk the /64s of the /56 or /48 he was delegated: an account's failures
// from one /48 are counted too, with kBlockFactor times the account's limit. The owner
// signing in from outside that block is answered as usual; the right password forgives his
// failures from his own range, not the block's, so a guesser there gains nothing by it.
//
// Whatever is sent, the memory stays bounded: an entry is keyed by a fixed-size digest of
// the account and address (never by the text sent), keeps no more failures than its limit,
// and each table holds at most kMaxEntries entries (the entries whose last failure is the
// oldest make room for new ones).
#pragma once

#include "AuthSettings.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>
#include <vector>

class SignInGuard
{
public:
    struct Refusal
    {
        qint64 retryAfterMs = 0;
        bool byAddress = false; // the client's address reached its limit (else the account from it)
    };

    static constexpr qsizetype kMaxEntries = 50000;
    static constexpr int kBlockFactor = 3;

    explicit SignInGuard(const AuthSettings &settings);

    // The range of addresses a sender may take at will that `address` is of, as one text: the
    // range an account's guesses are counted by (a global IPv6 /64, every link-local address
    // of one link, a unique-local /64, a Teredo client's or a 6to4 site's IPv4 address; any
    // other address alone). Who else needs to tell senders apart by their address counts them
    // by this too, so walking the addresses of a range buys nothing anywhere.
    static QString senderRange(const QString &address);

    // Whether a sign-in of `account` from `address` may check its password now.
    std::optional<Refusal> check(const QString &account, const QString &address);
    // A wrong password (or an unknown account): counts for the address and for the account
    // from that address.
    void failed(const QString &account, const QString &address);
    // The right password: the account's failures from this address are forgiven; the
    // address's stay.
    void succeeded(const QString &account, const QString &address);

private:
    struct Key
    {
        quint64 hi = 0, lo = 0;
        bool operator==(const Key &o) const { return hi == o.hi && lo == o.lo; }
    };
    friend size_t qHash(const Key &key, size_t seed) noexcept { return qHashMulti(seed, key.hi, key.lo); }
    using Stamps = std::vector<qint64>; // failure times, oldest first
    using Table = QHash<Key, Stamps>;

    static qint64 nowMs();
    static Key addressKey(const QString &address);
    static Key accountKey(const QString &account, const QString &address);
    // The account within the global IPv6 block of the address; none for other addresses.
    static std::optional<Key> accountBlockKey(const QString &account, const QString &address);
    int blockLimit() const;
    // Milliseconds until `stamps` holds fewer than `limit` failures of the window, 0 if it does.
    qint64 waitFor(Stamps &stamps, int limit, qint64 now) const;
    void count(Table &table, const Key &key, int limit, qint64 now);
    // Drops the keys whose failures all aged out, at most once a window.
    void sweep(qint64 now);
    // Room for one more key in a full table: what aged out goes first, then the keys whose
    // last failure is the oldest.
    void makeRoom(Table &table, qint64 now);

    const AuthSettings &m_settings;
    QMutex m_lock;
    Table m_accounts; // account from address
    Table m_accountBlocks; // account from a global IPv6 block
    Table m_addresses;
    qint64 m_lastSweep = 0;
};
