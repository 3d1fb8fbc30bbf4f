// Loading a whole gym into the application's store: the five tables, the settings rows,
// the seven listeners' first lists, the dashboard statistics and today's counters.
// Run through run.sh, which starts a throwaway localbase with the real schema:
//   bench_store_load seed INFO_JSON MEMBERS INVOICES   -> prints "EMAIL PASSWORD GYM"
//   bench_store_load load INFO_JSON EMAIL PASSWORD GYM -> wall times and peak memory
// Seeding and loading run in separate processes, so the peak memory is the load's own.
#include "data/store.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

using namespace Supabase;

namespace {

template<typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    auto driver = [&](QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            value = co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto d = driver(std::move(task));
    if (!value && !error)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void waitVoid(QCoro::Task<> task)
{
    wait([](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

// kB from /proc/self/status ("VmHWM" peak, "VmRSS" now).
long procKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

std::unique_ptr<SupabaseClient> clientFor(const QString &infoPath)
{
    QFile f(infoPath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the info file");
    const QVariantMap info = Json::parseObject(f.readAll());
    SupabaseSettings settings;
    settings.baseUrl = QUrl(info.value("url").toString());
    settings.anonKey = info.value("anon_key").toString();
    settings.timeoutMs = 300000;
    return std::make_unique<SupabaseClient>(settings);
}

QString iso(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int seed(const QString &infoPath, int members, int invoices)
{
    auto client = clientFor(infoPath);
    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString email = QStringLiteral("bench-%1@store.bench").arg(run);
    const QString password = QStringLiteral("Bench-") + run;
    wait(client->auth().signUp(email, password));
    wait(client->auth().signInWithPassword(email, password));
    const QString uid = client->auth().currentUser()->id;
    const QString gym = QStringLiteral("GYM") + run.right(9);
    wait(client->from("gyms").insert(QVariantMap { { "gymId", gym }, { "name", "Bench Gym" }, { "ownerUid", uid } }).execute());
    wait(client->from("settings")
             .upsert(QVariantMap { { "gymId", gym }, { "id", "app" }, { "gstEnabled", true }, { "gstRate", 18.0 },
                 { "enrollmentFee", qint64(500) } })
             .execute());

    const QDateTime now = QDateTime::currentDateTime();
    QVariantList batch;
    const auto flush = [&](const char *table) {
        if (batch.isEmpty())
            return;
        wait(client->from(QString::fromLatin1(table)).insert(batch).execute());
        batch.clear();
    };
    for (int i = 0; i < members; ++i) {
        const QDateTime start = now.addDays(-(i % 400));
        const QString name = QStringLiteral("Member %1 Kumar").arg(i);
        batch << QVariantMap { { "gymId", gym }, { "id", QString::number(i + 1) }, { "name", name },
            { "nameLower", name.toLower() }, { "idStr", QString::number(i + 1) }, { "plan", i % 3 ? "Gold" : "Silver" },
            { "vip", i % 97 == 0 }, { "blocked", i % 53 == 0 }, { "markedOut", i % 61 == 0 }, { "startDate", iso(start) },
            { "endDate", iso(start.addDays(30 * (1 + i % 6))) }, { "createdAt", iso(start) }, { "updatedAt", iso(start) },
            { "batch", "Morning" } };
        if (batch.size() == 1000)
            flush("members");
    }
    flush("members");
    for (int i = 0; i < invoices; ++i) {
        const int member = i % members;
        const QDateTime date = now.addDays(-(i % 700));
        const bool due = i % 11 == 0;
        batch << QVariantMap { { "id", QString::number(qint64(1700000000000) + i) }, { "gymId", gym },
            { "invoiceNo", qint64(i + 1) }, { "memberId", QString::number(member + 1) },
            { "memberName", QStringLiteral("Member %1 Kumar").arg(member) },
            { "type", i < members ? "Admission" : (due ? "Due" : "Renewal") }, { "oldType", due ? "Renewal" : "" },
            { "date", iso(date) }, { "startDate", iso(date) }, { "endDate", iso(date.addDays(30)) }, { "plan", "Gold" },
            { "price", qint64(1000) }, { "subtotal", 1000.0 }, { "gstEnabled", true }, { "gstRate", 18.0 },
            { "gstAmount", 180.0 }, { "total", 1180.0 }, { "paid", due ? 500.0 : 1180.0 }, { "paymentMode", "Cash" },
            { "paymentsHistory",
                QVariantList { QVariantMap { { "amount", due ? 500.0 : 1180.0 }, { "mode", "Cash" }, { "time", iso(date) } } } },
            { "updatedAt", iso(date) } };
        if (batch.size() == 2000)
            flush("payments");
    }
    flush("payments");
    std::printf("%s %s %s\n", qPrintable(email), qPrintable(password), qPrintable(gym));
    return 0;
}

int load(const QString &infoPath, const QString &email, const QString &password, const QString &gym)
{
    auto client = clientFor(infoPath);
    wait(client->auth().signInWithPassword(email, password));
    const long rssBefore = procKb("VmRSS:");

    AppStore store(client.get());
    QElapsedTimer clock;
    clock.start();
    waitVoid(store.initForGymSupabase(gym));
    const double loadMs = double(clock.nsecsElapsed()) / 1e6;
    if (!store.lastSyncAt) {
        std::fprintf(stderr, "the load did not complete\n");
        return 1;
    }

    // The listeners read their tables once more when they start; wait until every one of
    // them delivered its first list.
    const auto live = [&] {
        for (const auto *s : { &store.paymentsSubscription, &store.categoriesSubscription, &store.enquiriesSubscription,
                 &store.settingsSubscription, &store.batchesSubscription, &store.invoiceStatsSubscription,
                 &store.expiryStatsSubscription }) {
            if (!*s || (*s)->phase() != StreamPhase::Live)
                return false;
        }
        return true;
    };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (live() || clock.elapsed() > 600000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const double liveMs = double(clock.nsecsElapsed()) / 1e6;

    std::printf("gym of %lld members, %lld invoices: load %.0f ms, listeners live after %.0f ms; "
                "peak RSS %ld MB (%ld MB before the load); counted %lld members\n",
                qint64(store.members.size()), qint64(store.payments.size()), loadMs, liveMs, procKb("VmHWM:") / 1024,
                rssBefore / 1024, store.totalMembersCount());
    return live() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("BENCH_STORE_LOG")) // set it to see the store's own lines
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false\n*.debug=false"));
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args.at(1) == QLatin1String("seed"))
            return seed(args.at(2), args.at(3).toInt(), args.at(4).toInt());
        if (args.size() == 6 && args.at(1) == QLatin1String("load"))
            return load(args.at(2), args.at(3), args.at(4), args.at(5));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_store_load seed INFO MEMBERS INVOICES | load INFO EMAIL PASSWORD GYM\n");
    return 2;
}
