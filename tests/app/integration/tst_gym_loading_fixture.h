/*
 * Connects to a local backend, makes accounts and signed-in clients on it, and builds gym, member
 * and invoice rows for tests to store. A Backend must be started first, since accounts and clients
 * rest on the info that start() loads. A test then signs a client in, creates a gym through it and
 * sends built rows through upsert. The row builders only return maps; invoice ids come from one
 * shared counter.
 */
#pragma once

// Owners, clients and gyms on the local backend for the store's loading, settings and
// operator tests: each test makes its own owner and gyms.
#include "TestAccounts.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <QDateTime>
#include <QTest>

#include <memory>

namespace GymFixture {

struct Account
{
    QString email;
    QString password;
};

class Backend
{
public:
    bool start(QString *error)
    {
        const auto loaded = LocalbaseInfo::load(error);
        if (!loaded)
            return false;
        info = *loaded;
        http = std::make_unique<TestHttp>(info);
        return true;
    }

    // A new confirmed account; empty email on failure (*error says why).
    Account newAccount(const QString &prefix, QString *error)
    {
        const QString run = uniqueName(prefix).toLower();
        Account a { QStringLiteral("%1@gymload.test").arg(run), QStringLiteral("Pw-") + run };
        if (!TestAccounts::makeAccount(*http, a.email, a.password, error))
            a.email.clear();
        return a;
    }

    std::unique_ptr<Supabase::SupabaseClient> newClient() const
    {
        return std::make_unique<Supabase::SupabaseClient>(TestAccounts::settings(info.url, info.anonKey));
    }

    std::unique_ptr<Supabase::SupabaseClient> signedIn(const Account &a) const
    {
        auto client = newClient();
        AwaitTask::run(client->auth().signInWithPassword(a.email, a.password));
        return client;
    }

    LocalbaseInfo info;
    std::unique_ptr<TestHttp> http;
};

// A gym of the signed-in owner of `client`.
inline QString newGym(Supabase::SupabaseClient &client, const QString &name)
{
    const QString gym = TestAccounts::newGymId();
    // The client must be signed in already: the gym's owner is read from its current user.
    const QString uid = client.auth().currentUser()->id;
    AwaitTask::run(client.from("gyms")
                       .insert(QVariantMap { { "gymId", gym }, { "name", name }, { "ownerUid", uid } })
                       .execute());
    return gym;
}

inline void upsert(Supabase::SupabaseClient &client, const QString &table, const QVariant &rows)
{
    AwaitTask::run(client.from(table).upsert(rows).execute());
}

inline QString iso(const QDateTime &moment)
{
    // No offset is written, so the text holds the moment's own clock digits, and two time zones
    // give different texts for one instant.
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

inline QVariantMap member(const QString &gym, const QString &id, const QString &name,
    const QDateTime &created, const QDateTime &end, const QVariantMap &extra = {})
{
    QVariantMap m { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() },
        { "idStr", id }, { "plan", "Gold" }, { "startDate", iso(created) }, { "endDate", iso(end) },
        { "createdAt", iso(created) }, { "updatedAt", iso(created) }, { "vip", false }, { "blocked", false },
        { "markedOut", false } };
    // Extra values go in last and replace defaults of the same key. nameLower comes from the name
    // argument, so an extra name needs its own nameLower.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

inline qint64 &invoiceCounter()
{
    // Ten ids per millisecond of the start time, so a later run starts above the ids of an earlier
    // one that made fewer than that.
    static qint64 next = QDateTime::currentMSecsSinceEpoch() * 10;
    return next;
}

// An invoice with a fresh id; ids grow in the order invoices are made.
inline QVariantMap invoice(const QString &gym, const QString &memberId, const QString &type,
    const QDateTime &date, const QDateTime &updated, const QVariantMap &extra = {})
{
    const qint64 id = ++invoiceCounter();
    // Paid in full by default, and remaining is not worked out again: an extra with paid 400 needs
    // remaining 600 beside it. invoiceNo is the id's last nine digits: 17123456789012 gives
    // 456789012.
    QVariantMap p { { "id", QString::number(id) }, { "gymId", gym }, { "invoiceNo", id % 1000000000 },
        { "memberId", memberId }, { "type", type }, { "date", iso(date) }, { "startDate", iso(date) },
        { "endDate", iso(date.addDays(30)) }, { "plan", "Gold" }, { "price", qint64(1000) },
        { "total", qint64(1000) }, { "paid", qint64(1000) }, { "remaining", qint64(0) },
        { "paymentMode", "Cash" }, { "updatedAt", iso(updated) } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

} // namespace GymFixture
