#pragma once

// What the benchmarks that open screens on a seeded local backend share: the application
// set up with a backend client signed in as the seeded account, and turning the event loop
// until something happened.
#include "common/BenchWait.h"
#include "data/store.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "theme/AppTheme.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Motion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>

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

// The application as it looks and runs, without its log lines and animations (they would
// be measured too), and the store on a client signed in from the command line: argv[1..3]
// are INFO_JSON EMAIL PASSWORD. None when the information file cannot be read.
inline Supabase::SupabaseClient *startScreens(QApplication &app, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    buildAppTheme(app);
    ui::Animation::setEnabled(false);
    ui::motion::setEnabled(false);
    auto *client = signedInClient(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
        QString::fromLocal8Bit(argv[3]), &app);
    if (client)
        AppStore::setProcessServices(client, nullptr);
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
