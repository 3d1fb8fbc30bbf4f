#pragma once

// Accounts and clients for the session, staff and logout tests: confirmed e-mail accounts
// made through the local backend, and clients signed in to them.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/auth/AuthStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <memory>

namespace SessionAccounts {

// A random run of digits starting with 6..9 (a plausible national mobile number).
inline QString digits(int n)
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

// A confirmed account; false (with the reason) when it could not be made.
inline bool makeAccount(TestHttp &http, const QString &email, const QString &password, QString *error)
{
    QString token = http.signUp(email, password, {}, error);
    if (token.isEmpty() && confirmFromOutbox(http, email))
        token = http.signIn(email, password, error);
    return !token.isEmpty();
}

inline std::unique_ptr<Supabase::SupabaseClient> client(const LocalbaseInfo &info,
    std::shared_ptr<Supabase::AuthStorage> storage = {})
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = info.url;
    settings.anonKey = info.anonKey;
    if (storage)
        return std::make_unique<Supabase::SupabaseClient>(settings, storage);
    return std::make_unique<Supabase::SupabaseClient>(settings);
}

// A client signed in with the password; null when the sign-in failed.
inline std::unique_ptr<Supabase::SupabaseClient> signedIn(const LocalbaseInfo &info, const QString &email,
    const QString &password, std::shared_ptr<Supabase::AuthStorage> storage = {})
{
    auto c = client(info, storage);
    const Supabase::Session session = AwaitTask::run(c->auth().signInWithPassword(email, password));
    if (session.accessToken.isEmpty())
        return nullptr;
    return c;
}

inline QString newGymId()
{
    return QStringLiteral("GYM") + digits(8);
}

// Rows the gateways write; the application only reads them, so the service key puts them in.
inline bool addAttendance(TestHttp &http, const QString &gymId, const QString &memberId, const QString &date,
    const QString &status = QStringLiteral("granted"))
{
    const QVariantMap row { { "gymId", gymId }, { "memberId", memberId }, { "date", date }, { "status", status },
        { "method", "nfc" } };
    const HttpResult r = http.json("POST", QStringLiteral("/rest/v1/attendance"), row, http.serviceRole());
    return r.status >= 200 && r.status < 300;
}

} // namespace SessionAccounts
