#pragma once

// What the benchmarks that open screens on a seeded local backend share: a backend client
// signed in as the seeded account, and turning the event loop until something happened.
#include "common/BenchWait.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

namespace Bench {

// A client of the backend the information file describes, signed in; none when the file
// cannot be read.
inline Supabase::SupabaseClient *signedInClient(
    const QString &infoPath, const QString &email, const QString &password, QObject *parent)
{
    QFile f(infoPath);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QVariantMap info = Json::parseObject(f.readAll());
    Supabase::SupabaseSettings settings;
    settings.baseUrl = QUrl(info.value("url").toString());
    settings.anonKey = info.value("anon_key").toString();
    settings.timeoutMs = 300000;
    auto *client = new Supabase::SupabaseClient(settings, nullptr, {}, parent);
    Bench::wait(client->auth().signInWithPassword(email, password));
    return client;
}

// Turns the event loop until done() holds; false when timeoutMs passed first.
inline bool turnUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace Bench
