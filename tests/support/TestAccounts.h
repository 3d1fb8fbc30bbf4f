#pragma once

// Accounts and clients on the test server, shared by the integration and UI tests: random
// digits for phone numbers and gym ids, confirmed e-mail accounts, clients signed in to
// them, and a client whose server is gone. Header-only: the tests that use it link the
// application's backend client already.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUrl>

#include <memory>

namespace TestAccounts {

// A random run of digits starting with 6..9 (a plausible national mobile number).
inline QString digits(int n)
{
    QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
    while (s.size() < n)
        s += QString::number(QRandomGenerator::global()->bounded(10));
    return s;
}

// A gym id no other test uses.
inline QString newGymId(int digitCount = 8)
{
    return QStringLiteral("GYM") + digits(digitCount);
}

// Confirms a sign-up from the local backend's outbox when it asks for confirmation.
inline bool confirmFromOutbox(TestHttp &http, const QString &email)
{
    const QString outbox = qEnvironmentVariable("KARVELLO_LOCALBASE_OUTBOX");
    if (outbox.isEmpty())
        return false;
    const QDir dir(outbox);
    for (const QString &name :
        dir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name | QDir::Reversed)) {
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

// A confirmed account; false (with the reason) when it could not be made.
inline bool makeAccount(TestHttp &http, const QString &email, const QString &password, QString *error)
{
    QString token = http.signUp(email, password, {}, error);
    if (token.isEmpty() && confirmFromOutbox(http, email))
        token = http.signIn(email, password, error);
    return !token.isEmpty();
}

// Client settings for a server; timeoutMs 0 keeps the client's default.
inline Supabase::SupabaseSettings settings(const QUrl &url, const QString &anonKey, int timeoutMs = 0)
{
    Supabase::SupabaseSettings s;
    s.baseUrl = url;
    s.anonKey = anonKey;
    if (timeoutMs > 0)
        s.timeoutMs = timeoutMs;
    return s;
}

// A client signed in with the password; null when the sign-in gave no session.
inline std::unique_ptr<Supabase::SupabaseClient> signedIn(
    const Supabase::SupabaseSettings &settings, const QString &email, const QString &password)
{
    auto c = std::make_unique<Supabase::SupabaseClient>(settings);
    const Supabase::Session session = AwaitTask::run(c->auth().signInWithPassword(email, password));
    if (session.accessToken.isEmpty())
        return nullptr;
    return c;
}

// A new owner account ("owner-<run>@<domain>", run made unique from `tag`) and a client
// signed in to it; null (and why) when the test server refused either step.
inline std::unique_ptr<Supabase::SupabaseClient> newOwner(
    TestHttp &http, const QString &tag, const QString &domain, QString *error, int timeoutMs = 0)
{
    const QString run = uniqueName(tag).toLower();
    const QString email = QStringLiteral("owner-%1@%2").arg(run, domain);
    const QString password = QStringLiteral("Pw-") + run;
    if (!makeAccount(http, email, password, error))
        return nullptr;
    auto c = signedIn(settings(http.info().url, http.info().anonKey, timeoutMs), email, password);
    if (!c)
        *error = QStringLiteral("no session for ") + email;
    return c;
}

// A gym of the signed-in owner of `client`; returns its id.
inline QString newGym(Supabase::SupabaseClient &client, const QString &name, int digitCount = 8)
{
    const QString gym = newGymId(digitCount);
    const QString uid = client.auth().currentUser()->id;
    const QVariantMap row { { "gymId", gym }, { "name", name }, { "ownerUid", uid } };
    AwaitTask::run(client.from("gyms").insert(row).execute());
    return gym;
}

// A URL on this machine where no server listens: a port that was free a moment ago and is
// closed now.
inline QUrl closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    return url;
}

} // namespace TestAccounts
