// karvello-gateway: a stand-in for the NFC gateway at a gym's door, for the tests and the
// local demo.
//
//   karvello-gateway --info FILE --email ADDRESS --password TEXT --device-id MAC
//                    [--gym GYM_ID] [--port N] [--scan completed|failed|silent] [--uid HEX]
//                    [--open completed|failed|silent]
//                    [--answer-delay-ms N] [--heartbeat-ms N] [--firmware VERSION]
//
// FILE is the information file localbase writes (url, anon_key). The gateway signs in with
// its own account (signed up when it does not exist yet), asks to join the gym as a
// pending pairing request, and answers the commands sent to it once staff approved it.
// The password that "/setGymId" checks is read from KARVELLO_GATEWAY_PASSWORD (default
// "admin"), never from the command line, so it stays out of process listings. Each step is
// one JSON line on standard output; the program runs until it is stopped.

#include "StandInGateway.h"
#include "json/Json.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<> run(StandInGateway *gateway)
{
    try {
        co_await gateway->start();
    } catch (const std::exception &e) {
        emitEvent({ { QStringLiteral("event"), QStringLiteral("failed") },
            { QStringLiteral("message"), QString::fromUtf8(e.what()) } });
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("karvello-gateway"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("A stand-in NFC gateway for the local backend"));
    cli.addHelpOption();
    GatewayOptions defaults;
    cli.addOptions({
        { "info", "The local backend's information file (url and keys).", "FILE" },
        { "email", "The gateway's account.", "ADDRESS" },
        { "password", "The password of the gateway's account.", "TEXT" },
        { "device-id", "The MAC address the gateway reports.", "MAC" },
        { "gym", "The gym to ask to join at start.", "GYM_ID" },
        { "port", "Loopback port of the /setGymId form (0: any).", "N", QStringLiteral("0") },
        { "scan", "How card scans are answered: completed, failed or silent.", "MODE",
            QStringLiteral("completed") },
        { "open", "How gate openings are answered: completed, failed or silent.", "MODE",
            QStringLiteral("completed") },
        { "uid", "The card number a completed scan reports.", "HEX", defaults.uid },
        { "answer-delay-ms", "Wait before answering a scan.", "N", QString::number(defaults.answerDelayMs) },
        { "heartbeat-ms", "Interval of the sign of life.", "N", QString::number(defaults.heartbeatMs) },
        { "firmware", "The firmware version reported.", "VERSION", defaults.firmware },
    });
    cli.process(app);
    QLoggingCategory::setFilterRules(QStringLiteral("karvello.*.debug=false\nkarvello.*.info=false"));
    if (!cli.isSet("info") || !cli.isSet("email") || !cli.isSet("password") || !cli.isSet("device-id")) {
        std::fprintf(stderr, "karvello-gateway: --info, --email, --password and --device-id are required\n");
        return 2;
    }
    QFile file(cli.value("info"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "karvello-gateway: cannot read %s\n", qPrintable(file.fileName()));
        return 2;
    }
    GatewayOptions options;
    try {
        const QVariantMap info = Json::parseObject(file.readAll());
        options.url = QUrl(info.value(QStringLiteral("url")).toString());
        options.anonKey = info.value(QStringLiteral("anon_key")).toString();
    } catch (const Json::ParseError &e) {
        std::fprintf(stderr, "karvello-gateway: %s: %s\n", qPrintable(file.fileName()), e.what());
        return 2;
    }
    options.email = cli.value("email");
    options.password = cli.value("password");
    options.deviceId = cli.value("device-id");
    options.gymId = cli.value("gym");
    options.port = quint16(cli.value("port").toUInt());
    options.uid = cli.value("uid");
    options.answerDelayMs = cli.value("answer-delay-ms").toInt();
    options.heartbeatMs = qMax(1000, cli.value("heartbeat-ms").toInt());
    options.firmware = cli.value("firmware");
    const auto answerOf = [&cli](const char *option, GatewayOptions::Answer *answer) {
        const QString mode = cli.value(QLatin1String(option));
        if (mode == QLatin1String("failed"))
            *answer = GatewayOptions::Answer::Failed;
        else if (mode == QLatin1String("silent"))
            *answer = GatewayOptions::Answer::Silent;
        else if (mode != QLatin1String("completed")) {
            std::fprintf(stderr, "karvello-gateway: --%s is completed, failed or silent\n", option);
            return false;
        }
        return true;
    };
    if (!answerOf("scan", &options.scanAnswer) || !answerOf("open", &options.openAnswer))
        return 2;
    const QByteArray password = qgetenv("KARVELLO_GATEWAY_PASSWORD");
    options.gatewayPassword = password.isEmpty() ? QStringLiteral("admin") : QString::fromUtf8(password);

    StandInGateway gateway(options);
    auto task = run(&gateway);
    return app.exec();
}
