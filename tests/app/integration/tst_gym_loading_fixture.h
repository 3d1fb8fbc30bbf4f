#pragma once

// Owners, clients and gyms on the local backend for the store's loading, settings and
// operator tests: each test makes its own owner and gyms.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

namespace GymFixture {

inline QString randomDigits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// Confirms a sign-up from the local backend's outbox when it asks for confirmation.
inline bool confirmFromOutbox(TestHttp &http, const QString &email)
{
    const QString outbox = qEnvironmentVariable("KARVELLO_LOCALBASE_OUTBOX");
    if (outbox.isEmpty())
        return false;
    const QDir dir(outbox);
    for (const QString &name : dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name | QDir::Reversed)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QVariantMap mail = Json::parseObject(f.readAll());
        if (mail.value("to").toString().compare(email, Qt::CaseInsensitive) != 0)
            continue;
        const QUrl link(mail.value("link").toString());
        http.send("GET", link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded));
        return true;
    }
    return false;
}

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
        QString token = http->signUp(a.email, a.password, {}, error);
        if (token.isEmpty() && confirmFromOutbox(*http, a.email))
            token = http->signIn(a.email, a.password, error);
        if (token.isEmpty())
            a.email.clear();
        return a;
    }

    std::unique_ptr<Supabase::SupabaseClient> newClient() const
    {
        Supabase::SupabaseSettings settings;
        settings.baseUrl = info.url;
        settings.anonKey = info.anonKey;
        return std::make_unique<Supabase::SupabaseClient>(settings);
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
    const QString gym = QStringLiteral("GYM") + randomDigits(8);
    const QString uid = client.auth().currentUser()->id;
    AwaitTask::run(client.from("gyms").insert(QVariantMap { { "gymId", gym }, { "name", name }, { "ownerUid", uid } }).execute());
    return gym;
}

inline void upsert(Supabase::SupabaseClient &client, const QString &table, const QVariant &rows)
{
    AwaitTask::run(client.from(table).upsert(rows).execute());
}

inline QString iso(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

inline QVariantMap member(const QString &gym, const QString &id, const QString &name, const QDateTime &created,
                          const QDateTime &end, const QVariantMap &extra = {})
{
    QVariantMap m { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() }, { "idStr", id },
        { "plan", "Gold" }, { "startDate", iso(created) }, { "endDate", iso(end) }, { "createdAt", iso(created) },
        { "updatedAt", iso(created) }, { "vip", false }, { "blocked", false }, { "markedOut", false } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

inline qint64 &invoiceCounter()
{
    static qint64 next = QDateTime::currentMSecsSinceEpoch() * 10;
    return next;
}

// An invoice with a fresh id; ids grow in the order invoices are made.
inline QVariantMap invoice(const QString &gym, const QString &memberId, const QString &type, const QDateTime &date,
                           const QDateTime &updated, const QVariantMap &extra = {})
{
    const qint64 id = ++invoiceCounter();
    QVariantMap p { { "id", QString::number(id) }, { "gymId", gym }, { "invoiceNo", id % 1000000000 },
        { "memberId", memberId }, { "type", type }, { "date", iso(date) }, { "startDate", iso(date) },
        { "endDate", iso(date.addDays(30)) }, { "plan", "Gold" }, { "price", qint64(1000) }, { "total", qint64(1000) },
        { "paid", qint64(1000) }, { "remaining", qint64(0) }, { "paymentMode", "Cash" }, { "updatedAt", iso(updated) } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

} // namespace GymFixture
