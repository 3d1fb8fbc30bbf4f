/*
 * Plays a gateway towards the backend and serves one form on the loopback address, with coroutines
 * on the Qt event loop doing the waiting. start() has to come first: it opens the port, signs in,
 * subscribes to the commands and then joins a gym if one was given. Pending command rows go from
 * the stream to answer(), while a timer started by join() and stopped by leave() drives
 * heartbeat(). The form handler uses the same join() and leave(), so the gym can change while the
 * stream keeps running.
 */
#include "StandInGateway.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "supabase/realtime/SupabaseRealtime.h"
#include "system/AppError.h"

#include <QCoro/QCoroTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QUrlQuery>

#include <cstdio>

void emitEvent(const QVariantMap &event)
{
    const QByteArray line = Json::serialize(event) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output into a pipe is block buffered, so without the flush a program waiting for an event
    // would see it late.
    std::fflush(stdout);
}

namespace {

QString text(const QVariant &value)
{
    // Null and invalid values both give an empty string, so callers can compare the result without
    // a check of their own.
    return value.isNull() ? QString() : value.toString();
}

QCoro::Task<> pauseMs(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// A device id in the one form the backend compares ids in: upper case, without spaces and
// separators. "aa:bb:cc:00:00:01" and "AA-BB-CC-00-00-01" are the same gateway.
QString deviceKey(const QString &deviceId)
{
    QString key = deviceId.toUpper();
    key.removeIf([](QChar c) { return c.isSpace() || c == u':' || c == u'-' || c == u'.' || c == u'_'; });
    return key;
}

// One call of a backend function with named arguments.
QCoro::Task<QVariant> call(Supabase::SupabaseClient &client, QString function, QVariantMap args)
{
    // The name and the arguments are the coroutine's own copies, so they last while the request is
    // suspended. The client is only a reference and must outlive the call.
    const auto result = co_await client.rpc(function, args).execute();
    co_return result.data;
}

} // namespace

StandInGateway::StandInGateway(GatewayOptions options, QObject *parent)
    : QAbstractHttpServer(parent), m_options(std::move(options))
{
    Supabase::SupabaseSettings settings;
    settings.baseUrl = m_options.url;
    settings.anonKey = m_options.anonKey;
    m_client = std::make_unique<Supabase::SupabaseClient>(settings);
    m_heartbeat.setInterval(m_options.heartbeatMs);
    // Dropping the task does not stop it: a QCoro task starts at once and runs on without its Task
    // object. The timer itself is first started by join().
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { (void)heartbeat(); });
}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types.
StandInGateway::~StandInGateway() = default;

QString StandInGateway::address() const
{
    // Uses the port really bound, so the address is meaningful only after start() has begun to
    // listen; until then it ends in ":0".
    return QStringLiteral("127.0.0.1:") + QString::number(m_port);
}

QCoro::Task<> StandInGateway::start()
{
    auto *tcp = new QTcpServer(this);
    if (!tcp->listen(QHostAddress::LocalHost, m_options.port))
        throw AppError(QStringLiteral("cannot listen on port ") + QString::number(m_options.port));
    // The server must already be listening when it is bound. With port 0 the system picks a port,
    // which is why m_port is read back from the server and not from the options.
    bind(tcp);
    m_port = tcp->serverPort();
    emitEvent(
        { { QStringLiteral("event"), QStringLiteral("listening") }, { QStringLiteral("port"), m_port } });

    // The gateway's own account: signed up on first start.
    bool signedIn = false;
    // A refusal by the backend leads to the sign-up below, since the account may not exist yet. A
    // network error says nothing about the account and is passed on. The flag is needed because
    // co_await is not allowed inside a catch handler.
    try {
        co_await m_client->auth().signInWithPassword(m_options.email, m_options.password);
        signedIn = true;
    } catch (const Supabase::BackendError &e) {
        if (e.isNetwork())
            throw;
    }
    if (!signedIn) {
        const Supabase::AuthResponse answer
            = co_await m_client->auth().signUp(m_options.email, m_options.password);
        // A sign-up can succeed without opening a session, when the address has to be confirmed
        // first. Start ends here then, before anything that needs the account.
        if (!answer.session)
            throw AppError(QStringLiteral("the gateway account waits for its confirmation mail"));
    }
    emitEvent({ { QStringLiteral("event"), QStringLiteral("signed_in") } });
    // Comes after the sign-in because the account decides which command rows are visible. It runs
    // once per start; join() and leave() do not touch the stream.
    watchCommands();
    if (!m_options.gymId.isEmpty())
        co_await join(m_options.gymId);
}

QCoro::Task<> StandInGateway::join(QString gymId)
{
    QVariantMap args;
    args.insert(QStringLiteral("p_device_id"), m_options.deviceId);
    args.insert(QStringLiteral("p_gym_id"), gymId);
    args.insert(QStringLiteral("p_ip_address"), address());
    args.insert(QStringLiteral("p_firmware_version"), m_options.firmware);
    // The gym and the timer change only after this call has returned. If it throws, the former gym
    // and its heartbeat stay as they were.
    const QVariant status = co_await call(*m_client, QStringLiteral("gateway_register"), args);
    m_gymId = gymId;
    // Starting a timer that already runs only restarts its interval, so joining a second gym does
    // not double the heartbeats.
    m_heartbeat.start();
    QVariantMap event;
    event.insert(QStringLiteral("event"), QStringLiteral("registered"));
    event.insert(QStringLiteral("gym_id"), gymId);
    event.insert(QStringLiteral("status"), text(status));
    emitEvent(event);
}

QCoro::Task<> StandInGateway::heartbeat()
{
    QVariantMap args;
    args.insert(QStringLiteral("p_device_id"), m_options.deviceId);
    args.insert(QStringLiteral("p_ip_address"), address());
    args.insert(QStringLiteral("p_firmware_version"), m_options.firmware);
    QVariantMap event;
    // A failure becomes an "error" event and does not leave the coroutine, so the timer keeps
    // running and the next tick tries again.
    try {
        const QVariant status = co_await call(*m_client, QStringLiteral("gateway_heartbeat"), args);
        event.insert(QStringLiteral("event"), QStringLiteral("heartbeat"));
        event.insert(QStringLiteral("status"), text(status));
    } catch (const std::exception &e) {
        event.insert(QStringLiteral("event"), QStringLiteral("error"));
        event.insert(QStringLiteral("message"), QString::fromUtf8(e.what()));
    }
    emitEvent(event);
}

// Changes local state only: the backend is not told, and the command stream stays subscribed.
void StandInGateway::leave()
{
    m_gymId.clear();
    m_heartbeat.stop();
}

void StandInGateway::watchCommands()
{
    Supabase::RealtimeClient *realtime = Supabase::createRealtimeClient(m_client.get());
    // Becomes null when the gateway is destroyed, so a late delivery to the callback returns
    // before it touches a member.
    QPointer<StandInGateway> self(this);
    // The backend shows the gateway's account only the commands of its approved gateways,
    // whichever way a command writes the device id; of those, this gateway's are the ones
    // whose id is its own in any spelling (no text filter on the server would find them all).
    m_commands = realtime->streamChanges(
        QStringLiteral("device_commands"), { QStringLiteral("id") }, std::nullopt,
        [self, key = deviceKey(m_options.deviceId)](
            const Supabase::RowStream &stream, const Supabase::RowDelta &) {
            if (!self)
                return;
            // This walks the stream's rows, not the delta, so a command can turn up again while it
            // is still pending; m_seen keeps it from being answered twice. Both sides are
            // normalised: with the own id "aa:bb:cc:00:00:01", a row holding "AABBCC000001"
            // matches.
            for (const Row &row : stream.rowList()) {
                const QString id = text(row.value(QStringLiteral("id")));
                if (text(row.value(QStringLiteral("status"))) != QLatin1String("pending")
                    || deviceKey(text(row.value(QStringLiteral("device_id")))) != key
                    || self->m_seen.contains(id))
                    continue;
                // Recorded before the answer starts, because answer() suspends and more changes
                // can arrive meanwhile. The id stays recorded whatever the outcome, so a command
                // is taken up once per run.
                self->m_seen.insert(id);
                (void)self->answer(id, text(row.value(QStringLiteral("command"))));
            }
        },
        [](Supabase::ChannelStatus status, const QString &message) {
            if (status == Supabase::ChannelStatus::Subscribed)
                emitEvent({ { QStringLiteral("event"), QStringLiteral("watching") } });
            else
                emitEvent({ { QStringLiteral("event"), QStringLiteral("stream_error") },
                    { QStringLiteral("message"), message } });
        });
}

QCoro::Task<> StandInGateway::answer(QString commandId, QString command)
{
    QPointer<StandInGateway> self(this);
    QVariantMap event;
    event.insert(QStringLiteral("event"), QStringLiteral("command"));
    event.insert(QStringLiteral("id"), commandId);
    event.insert(QStringLiteral("command"), command);
    const bool open = command == QLatin1String("REMOTE_OPEN");
    const GatewayOptions::Answer mode = open ? m_options.openAnswer : m_options.scanAnswer;
    // An unknown command is treated like silent mode: it is printed with the answer "none" and
    // nothing is sent to the backend. The scan mode it was given above has no effect then.
    if ((!open && command != QLatin1String("SCAN_NFC")) || mode == GatewayOptions::Answer::Silent) {
        event.insert(QStringLiteral("answer"), QStringLiteral("none"));
        emitEvent(event);
        co_return;
    }
    // The gate opens at once; a card takes its time to be read.
    co_await pauseMs(open ? 50 : m_options.answerDelayMs);
    // The gateway may have been destroyed during the pause, and the code below uses its options
    // and client.
    if (!self)
        co_return;
    const bool completed = mode == GatewayOptions::Answer::Completed;
    QVariantMap result;
    if (open && completed)
        result.insert(QStringLiteral("opened"), true);
    else if (completed)
        result.insert(QStringLiteral("scanned_uid"), m_options.uid);
    QVariantMap args;
    args.insert(QStringLiteral("p_command_id"), commandId);
    args.insert(
        QStringLiteral("p_status"), completed ? QStringLiteral("completed") : QStringLiteral("failed"));
    // A completed SCAN_NFC sends "completed" with the card number under "scanned_uid"; a failed
    // one sends "failed" with an explicit null in place of an empty object.
    args.insert(QStringLiteral("p_result"), completed ? QVariant(result) : Json::nullValue());
    try {
        const QVariant accepted = co_await call(*m_client, QStringLiteral("gateway_answer"), args);
        event.insert(QStringLiteral("answer"), args.value(QStringLiteral("p_status")));
        // Kept apart from "answer": that is what the gateway sent, this is what the backend
        // returned. An empty reply counts as false.
        event.insert(QStringLiteral("accepted"), accepted.toBool());
    } catch (const std::exception &e) {
        event.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
    emitEvent(event);
}

bool StandInGateway::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Returning false hands the request to missingHandler(), which replies 404. Returning true
    // means that a response was written here, so each such path has to write one.
    if (request.url().path() != QLatin1String("/setGymId"))
        return false;
    auto responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Post) {
        responder.write(QHttpServerResponder::StatusCode::MethodNotAllowed);
        return true;
    }
    const QByteArray type = request.value("content-type");
    QString body = QString::fromUtf8(request.body());
    // Form encoding writes a space as a plus, which QUrlQuery leaves alone. This has to happen
    // before decoding, while a real plus is still "%2B": "a+b%2Bc" becomes "a b+c".
    body.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QUrlQuery form(body);
    const QString gymId = form.queryItemValue(QStringLiteral("gym_id"), QUrl::FullyDecoded);
    const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    // With no password configured every request is refused; otherwise a form without the field
    // would match the empty string.
    const bool passwordOk = !m_options.gatewayPassword.isEmpty() && password == m_options.gatewayPassword;
    QStringList fields;
    for (const auto &item : form.queryItems())
        fields.append(item.first);
    // The password itself is never printed.
    emitEvent({ { QStringLiteral("event"), QStringLiteral("setGymId") }, { QStringLiteral("fields"), fields },
        { QStringLiteral("content_type"), QString::fromUtf8(type) }, { QStringLiteral("gym_id"), gymId },
        { QStringLiteral("secret"), form.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded) },
        { QStringLiteral("password_ok"), passwordOk } });
    if (!passwordOk) {
        responder.write(QHttpServerResponder::StatusCode::Forbidden);
        return true;
    }
    // OK acknowledges the form, not the registration: join() still has its backend call ahead and
    // reports success later as a "registered" event. A missing "gym_id" reads as empty and so
    // means leaving.
    responder.write(QByteArray("OK"), "text/plain", QHttpServerResponder::StatusCode::Ok);
    if (gymId.isEmpty())
        leave();
    else
        (void)join(gymId);
    return true;
}

void StandInGateway::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
