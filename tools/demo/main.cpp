// karvello-demo: fills a running local backend with the demo gym.
//
//   karvello-demo --info FILE [--domain DOMAIN] [--password TEXT] [--phone-prefix DIGITS] [--members N]
//
// FILE is the information file localbase writes (url, anon_key, service_key). Running it
// again adds only what is missing. Exit code 0 on success, 1 on a failure (printed).

#include "DemoSeeder.h"
#include "json/Json.h"
#include "supabase/BackendError.h"
#include "system/AppError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

// Every outcome of seed() goes through here to set the process exit code. QCoreApplication::exit()
// does nothing while no event loop is running, so a direct call from a task that ends early would
// be lost and main() would then wait in exec() for good.
void finish(int code)
{
    // Leaves the event loop once it runs, also when the task ends before exec().
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}

// Takes the options by value because a coroutine copies its parameters into its own frame, where
// they outlast any suspension. Each branch must end in finish(), since nothing else here stops the
// event loop.
QCoro::Task<> seed(DemoOptions options)
{
    try {
        DemoSeeder seeder(options);
        const DemoResult r = co_await seeder.run();
        if (r.complete)
            std::printf("demo gym %s is complete\n", qPrintable(r.gymId));
        else
            std::printf("demo gym %s: added %d members and %d invoices\n", qPrintable(r.gymId),
                r.membersAdded, r.invoicesAdded);
        finish(0);
    } catch (const Supabase::BackendError &e) {
        // Handled apart from the general case below to print the status and code as well, which a
        // plain std::exception does not carry.
        std::fprintf(stderr, "karvello-demo: %s (%d %s)\n", e.what(), e.status(), qPrintable(e.code()));
        finish(1);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "karvello-demo: %s\n", e.what());
        finish(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("karvello-demo"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Fills a local backend with the demo gym"));
    cli.addHelpOption();
    // Supplies the defaults shown by --help, so they stay in step with the struct: without
    // --members, the parser returns "40".
    DemoOptions defaults;
    cli.addOptions({
        { "info", "The local backend's information file (url and keys).", "FILE" },
        { "domain", "Mail domain of the owner, reception and trainer accounts.", "DOMAIN",
            defaults.mailDomain },
        { "password", "Password of the owner, reception and trainer accounts.", "TEXT", defaults.password },
        { "phone-prefix", "First 5 digits of the members' phone numbers.", "DIGITS", defaults.phonePrefix },
        { "members", "How many members (at most 40).", "N", QString::number(defaults.members) },
        { "verbose", "Print every request." },
    });
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // declared above.
    cli.process(app);
    // Silences debug and info output of the karvello categories; their warnings still appear.
    if (!cli.isSet("verbose"))
        QLoggingCategory::setFilterRules(QStringLiteral("karvello.*.debug=false\nkarvello.*.info=false"));
    if (!cli.isSet("info")) {
        std::fprintf(stderr, "karvello-demo: --info FILE is required\n");
        // Problems with the command line or the information file return 2 before the event loop
        // starts, which sets them apart from a failed seeding run.
        return 2;
    }
    QFile file(cli.value("info"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "karvello-demo: cannot read %s\n", qPrintable(file.fileName()));
        return 2;
    }
    DemoOptions options;
    try {
        const QVariantMap info = Json::parseObject(file.readAll());
        // A key absent from the map yields an empty string instead of an exception, so the check
        // after this block has to catch it.
        options.url = QUrl(info.value(QStringLiteral("url")).toString());
        options.anonKey = info.value(QStringLiteral("anon_key")).toString();
        options.serviceKey = info.value(QStringLiteral("service_key")).toString();
    } catch (const Json::ParseError &e) {
        std::fprintf(
            stderr, "karvello-demo: %s is no information file: %s\n", qPrintable(file.fileName()), e.what());
        return 2;
    }
    if (!options.url.isValid() || options.anonKey.isEmpty() || options.serviceKey.isEmpty()) {
        std::fprintf(
            stderr, "karvello-demo: %s lacks url, anon_key or service_key\n", qPrintable(file.fileName()));
        return 2;
    }
    // Domain and prefix are normalised, so " DemoGym.Test " becomes "demogym.test"; the password
    // is kept exactly as typed, as spaces may belong to it.
    options.mailDomain = cli.value("domain").trimmed().toLower();
    options.password = cli.value("password");
    options.phonePrefix = cli.value("phone-prefix").trimmed();
    options.members = cli.value("members").toInt();

    // The coroutine starts running here, up to its first suspension; exec() then drives the rest
    // and returns the code passed to finish().
    auto task = seed(options);
    return app.exec();
}
