// Loading a gym's rows through the backend client against a bare QNetworkAccessManager
// fetch of the same pages (bytes only), in one run.
//
// Start a local server with the client test tables, e.g. the test fixture:
//   ctest --test-dir <build> -R localbase_start
// then run:
//   KARVELLO_LOCALBASE_INFO=<build>/localbase-test/endpoint.json <build>/bin/bench_supabase_load [repetitions]
// It seeds 1,500 member rows and 20,000 invoice rows into a gym of its own (service key),
// reads both in 1,000-row pages both ways, alternating, and prints the medians and ratio.
// Freshly written pages are slower to read until the database has settled; with
//   KARVELLO_LOCALBASE_DATA=<the server's data folder>
// it runs VACUUM ANALYZE on the server's database after seeding (psql on its socket), as a
// day-old database would be. Without it the figures flatter the client.
#include "common/BenchWait.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Supabase;

namespace {

using Bench::wait;

QVariantMap memberRow(const QString &gym, int i)
{
    const QDateTime start(QDate(2024, 1, 1).addDays(i % 365), QTime(9, 30));
    return {{"gymId", gym},
            {"id", QString::number(100000 + i)},
            {"name", QStringLiteral("Member %1 Kumar").arg(i)},
            {"plan", i % 3 ? "Gold" : "Silver"},
            {"vip", i % 17 == 0},
            {"markedOut", i % 23 == 0},
            {"endDate", start.addDays(30)},
            {"total", 1180.0},
            {"paid", 1000},
            {"note", QStringLiteral("Morning batch, prefers trainer %1").arg(i % 7)},
            {"data", QVariantMap{{"address", QStringLiteral("%1, MG Road, Bengaluru").arg(i)},
                                 {"gender", i % 2 ? "Male" : "Female"},
                                 {"countryCode", "91"},
                                 {"phone", QStringLiteral("98%1").arg(10000000 + i)},
                                 {"nameLower", QStringLiteral("member %1 kumar").arg(i)},
                                 {"idStr", QString::number(100000 + i)},
                                 {"startDate", start},
                                 {"createdAt", start},
                                 {"updatedAt", start.addDays(2)},
                                 {"batch", "Morning"},
                                 {"avatarUrl", QStringLiteral("https://example.test/storage/v1/object/public/gym_uploads/members/G/%1/avatar.jpg?t=1700000000000").arg(i)},
                                 {"blocked", false}}}};
}

QVariantMap invoiceRow(const QString &gym, int i)
{
    const QDateTime date(QDate(2023, 1, 1).addDays(i % 700), QTime(11, 15, 7, 123));
    const double gst = (i % 5) ? 180.0 : 0.0;
    return {{"id", QStringLiteral("%1-%2").arg(gym).arg(1700000000000LL + i)},
            {"gymId", gym},
            {"memberId", QString::number(100000 + i % 1500)},
            {"amount", 1000 + gst},
            {"date", date},
            {"data", QVariantMap{{"invoiceNo", 1000 + i},
                                 {"memberName", QStringLiteral("Member %1 Kumar").arg(i % 1500)},
                                 {"type", i % 4 ? "Renewal" : "Admission"},
                                 {"startDate", date},
                                 {"endDate", date.addDays(30)},
                                 {"plan", "Gold"},
                                 {"vip", false},
                                 {"batch", "Morning"},
                                 {"price", 1000},
                                 {"extraSession", QVariant::fromValue(nullptr)},
                                 {"extraPrice", 0},
                                 {"enrollmentFee", i % 4 ? 0 : 500},
                                 {"discountType", "amount"},
                                 {"discount", 0},
                                 {"gstEnabled", gst > 0},
                                 {"gstRate", 18.0},
                                 {"gstAmount", gst},
                                 {"total", 1000 + gst},
                                 {"paid", 1000},
                                 {"paymentMode", "Cash"},
                                 {"remaining", gst},
                                 {"paymentsHistory", QVariantList{QVariantMap{{"amount", 1000}, {"mode", "Cash"}, {"time", date}}}},
                                 {"updatedAt", date}}}};
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QFile infoFile(qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"));
    if (!infoFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "set KARVELLO_LOCALBASE_INFO to the running server's endpoint file\n");
        return 2;
    }
    const QVariantMap info = Json::parse(infoFile.readAll()).toMap();
    SupabaseSettings settings;
    settings.baseUrl = QUrl(info.value("url").toString());
    settings.anonKey = info.value("service_key").toString();
    settings.autoRefreshToken = false;
    SupabaseClient client(settings);

    const QString gym = QStringLiteral("BENCH%1").arg(QDateTime::currentMSecsSinceEpoch());
    try {
        wait(client.from("clt_gyms").insert(QVariantMap{{"gymId", gym}, {"name", "Bench gym"}}).execute());
        for (int from = 0; from < 1500; from += 500) {
            QVariantList rows;
            for (int i = from; i < std::min(1500, from + 500); ++i)
                rows.append(memberRow(gym, i));
            wait(client.from("clt_members").insert(rows).execute());
        }
        for (int from = 0; from < 20000; from += 1000) {
            QVariantList rows;
            for (int i = from; i < from + 1000; ++i)
                rows.append(invoiceRow(gym, i));
            wait(client.from("clt_payments").insert(rows).execute());
        }
    } catch (const BackendError &e) {
        std::fprintf(stderr, "seeding failed: %s\n", e.what());
        return 1;
    }
    const QString dataDir = qEnvironmentVariable("KARVELLO_LOCALBASE_DATA");
    if (dataDir.isEmpty()) {
        std::printf("not settled (set KARVELLO_LOCALBASE_DATA): the ratio is flattered\n");
    } else {
        QProcess psql;
        psql.start(QStringLiteral("psql"), {"-X", "-q", "-h", dataDir + "/run", "-U", "postgres", "-d", "postgres",
                                            "-c", "VACUUM ANALYZE"});
        if (!psql.waitForFinished(600000) || psql.exitCode() != 0) {
            std::fprintf(stderr, "settling failed: %s\n", psql.readAllStandardError().constData());
            return 1;
        }
    }

    // The same page requests both ways.
    QList<HttpRequest> pages;
    for (int from = 0; from < 1500; from += 1000)
        pages.append(client.from("clt_members").select().eq("gymId", gym).order("id").range(from, from + 999).request());
    for (int from = 0; from < 20000; from += 1000)
        pages.append(client.from("clt_payments").select().eq("gymId", gym).order("id").range(from, from + 999).request());

    QNetworkAccessManager bare;
    auto fetchBare = [&]() -> qint64 {
        qint64 bytes = 0;
        for (const HttpRequest &p : pages) {
            QNetworkRequest r(p.url);
            for (const auto &[n, v] : p.headers)
                r.setRawHeader(n, v);
            r.setRawHeader("apikey", settings.anonKey.toUtf8());
            r.setRawHeader("Authorization", "Bearer " + settings.anonKey.toUtf8());
            QNetworkReply *reply = bare.get(r);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            bytes += reply->readAll().size();
            reply->deleteLater();
        }
        return bytes;
    };
    auto fetchClient = [&]() -> qint64 {
        qint64 rows = 0;
        for (int from = 0; from < 1500; from += 1000)
            rows += wait(client.from("clt_members").select().eq("gymId", gym).order("id").range(from, from + 999).execute()).rows().size();
        for (int from = 0; from < 20000; from += 1000)
            rows += wait(client.from("clt_payments").select().eq("gymId", gym).order("id").range(from, from + 999).execute()).rows().size();
        return rows;
    };

    fetchBare(); // warm both paths (connections, server caches)
    fetchClient();
    QList<double> bareMs, clientMs;
    qint64 bytes = 0, rows = 0;
    for (int rep = 0; rep < reps; ++rep) {
        QElapsedTimer t;
        if (rep % 2 == 0) {
            t.start();
            bytes = fetchBare();
            bareMs.append(t.nsecsElapsed() / 1e6);
            t.restart();
            rows = fetchClient();
            clientMs.append(t.nsecsElapsed() / 1e6);
        } else {
            t.start();
            rows = fetchClient();
            clientMs.append(t.nsecsElapsed() / 1e6);
            t.restart();
            bytes = fetchBare();
            bareMs.append(t.nsecsElapsed() / 1e6);
        }
    }
    const double b = median(bareMs), c = median(clientMs);
    std::printf("pages: %lld, rows: %lld, bytes: %lld, repetitions: %d\n", qlonglong(pages.size()), qlonglong(rows),
                qlonglong(bytes), reps);
    std::printf("bare QNetworkAccessManager (bytes only): median %.1f ms\n", b);
    std::printf("backend client (rows as QVariantMap):    median %.1f ms\n", c);
    std::printf("ratio client/bare: %.2f (target <= 1.30)\n", b > 0 ? c / b : 0.0);
    return 0;
}
