#pragma once

// A gym of its own on the test server for one test program: an owner account signed in on
// a backend client, the gym row, and ways to add a staff account or a client that cannot
// reach any server.
#include "AwaitTask.h"
#include "LocalbaseInfo.h"
#include "TestHttp.h"

#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <QRandomGenerator>
#include <QTcpServer>

#include <memory>

struct OwnerGym
{
    std::optional<LocalbaseInfo> info;
    std::unique_ptr<TestHttp> http;
    std::unique_ptr<Supabase::SupabaseClient> client;
    QString gymId;
    QString ownerUid;

    static QString digits(int n)
    {
        QString s = QString::number(QRandomGenerator::global()->bounded(6, 10));
        while (s.size() < n)
            s += QString::number(QRandomGenerator::global()->bounded(10));
        return s;
    }

    static Supabase::SupabaseSettings settingsFor(const QUrl &url, const QString &anonKey)
    {
        Supabase::SupabaseSettings settings;
        settings.baseUrl = url;
        settings.anonKey = anonKey;
        settings.timeoutMs = 5000;
        return settings;
    }

    // A client signed in as a new account (made on the way).
    std::unique_ptr<Supabase::SupabaseClient> signedInClient(const QString &email, const QString &password,
                                                              QString *error)
    {
        if (http->signUp(email, password, {}, error).isEmpty())
            return nullptr;
        auto c = std::make_unique<Supabase::SupabaseClient>(settingsFor(info->url, info->anonKey));
        const Supabase::Session session = AwaitTask::run(c->auth().signInWithPassword(email, password));
        if (session.accessToken.isEmpty()) {
            *error = QStringLiteral("no session");
            return nullptr;
        }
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
        client = signedInClient(QStringLiteral("owner-%1@writes.test").arg(run), QStringLiteral("Pw-") + run, error);
        if (!client)
            return false;
        ownerUid = client->auth().currentUser()->id;
        gymId = QStringLiteral("GYM") + digits(9);
        const QVariantMap gym = { { "gymId", gymId }, { "name", "Writes Gym" }, { "ownerUid", ownerUid } };
        AwaitTask::run(client->from("gyms").insert(gym).execute());
        return true;
    }

    // A staff account of the gym ("trainer" or "reception"), signed in.
    std::unique_ptr<Supabase::SupabaseClient> staffClient(const QString &role, QString *error)
    {
        const QString run = uniqueName(role).toLower();
        const QString email = QStringLiteral("%1-%2@writes.test").arg(role, run);
        const QVariantMap row = { { "id", run }, { "gymId", gymId }, { "name", role }, { "email", email },
            { "role", role } };
        AwaitTask::run(client->from("staff").insert(row).execute());
        return signedInClient(email, QStringLiteral("Pw-") + run, error);
    }

    // A client whose server is gone: a port that was free a moment ago and is closed now.
    static std::unique_ptr<Supabase::SupabaseClient> unreachableClient(const QString &anonKey)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(port);
        return std::make_unique<Supabase::SupabaseClient>(settingsFor(url, anonKey));
    }

    QList<QVariantMap> rows(const QString &table, const QString &columns = QStringLiteral("*"))
    {
        return AwaitTask::run(client->from(table).select(columns).eq("gymId", gymId).execute()).rows();
    }
};
