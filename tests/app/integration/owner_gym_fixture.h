#pragma once

// A gym of its own on the test server for one test program: an owner account signed in on
// a backend client, the gym row, and ways to add a staff account or a client that cannot
// reach any server.
#include "TestAccounts.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <memory>

struct OwnerGym
{
    std::optional<LocalbaseInfo> info;
    std::unique_ptr<TestHttp> http;
    std::unique_ptr<Supabase::SupabaseClient> client;
    QString gymId;
    QString ownerUid;

    static Supabase::SupabaseSettings settingsFor(const QUrl &url, const QString &anonKey)
    {
        return TestAccounts::settings(url, anonKey, 5000);
    }

    // A client signed in as a new account (made on the way).
    std::unique_ptr<Supabase::SupabaseClient> signedInClient(
        const QString &email, const QString &password, QString *error)
    {
        if (!TestAccounts::makeAccount(*http, email, password, error))
            return nullptr;
        auto c = TestAccounts::signedIn(settingsFor(info->url, info->anonKey), email, password);
        if (!c)
            *error = QStringLiteral("no session");
        return c;
    }

    // Owner account and gym; false (and why) when the test server is missing.
    bool setUp(QString *error)
    {
        info = LocalbaseInfo::load(error);
        if (!info)
            return false;
        http = std::make_unique<TestHttp>(*info);
        const QString run = uniqueName(QStringLiteral("gym")).toLower();
        client = signedInClient(
            QStringLiteral("owner-%1@writes.test").arg(run), QStringLiteral("Pw-") + run, error);
        if (!client)
            return false;
        ownerUid = client->auth().currentUser()->id;
        gymId = TestAccounts::newGymId(9);
        const QVariantMap gym = { { "gymId", gymId }, { "name", "Writes Gym" }, { "ownerUid", ownerUid } };
        AwaitTask::run(client->from("gyms").insert(gym).execute());
        return true;
    }

    // A staff account of the gym ("trainer" or "reception"), signed in.
    std::unique_ptr<Supabase::SupabaseClient> staffClient(const QString &role, QString *error)
    {
        const QString run = uniqueName(role).toLower();
        const QString email = QStringLiteral("%1-%2@writes.test").arg(role, run);
        const QVariantMap row
            = { { "id", run }, { "gymId", gymId }, { "name", role }, { "email", email }, { "role", role } };
        AwaitTask::run(client->from("staff").insert(row).execute());
        return signedInClient(email, QStringLiteral("Pw-") + run, error);
    }

    // A client whose server is gone: a port that was free a moment ago and is closed now.
    static std::unique_ptr<Supabase::SupabaseClient> unreachableClient(const QString &anonKey)
    {
        return std::make_unique<Supabase::SupabaseClient>(
            settingsFor(TestAccounts::closedPortUrl(), anonKey));
    }

    RowList rows(const QString &table, const QString &columns = QStringLiteral("*"))
    {
        return AwaitTask::run(client->from(table).select(columns).eq("gymId", gymId).execute()).rows();
    }
};
