// The access hardware: gateways and their commands, the card holders, and the one request
// the application sends a gateway on the local network (the wipe on removal).
#include "data/desk_edits.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "supabase/BackendError.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RealtimeClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/AppSettings.h"
#include "utils/RowValues.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

namespace {

const QString kDevices = QStringLiteral("quembra_devices");
const QString kCommands = QStringLiteral("device_commands");
const QString kCardHolders = QStringLiteral("gym_members");
const QString kDeviceId = QStringLiteral("device_id");
const QString kStatus = QStringLiteral("status");

// The backend client; a store without one fails the call.
Supabase::SupabaseClient &backend(Supabase::SupabaseClient *client)
{
    if (!client)
        throw AppError(QStringLiteral("No backend connection"));
    return *client;
}

// Waits for the first answer of one command row: the row once its status is "completed",
// "failed" or "expired".
class CommandWatch : public QObject
{
    Q_OBJECT
public:
    void look(const RowList &rows)
    {
        if (m_answered || rows.isEmpty())
            return;
        const QString status = Rows::text(rows.first().value(kStatus));
        if (status == QLatin1String("completed") || status == QLatin1String("expired")
            || status == QLatin1String("failed")) {
            m_answered = true;
            m_row = rows.first();
            Q_EMIT done();
        }
    }
    bool answered() const { return m_answered; }
    Row row() const { return m_row; }

Q_SIGNALS:
    void done();

private:
    bool m_answered = false;
    Row m_row;
};

// Follows one command row on its live stream (whose first delivery carries the row as it
// is, so an answer written before the stream opened counts) for up to `wait`: the answered
// row, or none when no answer came.
QCoro::Task<std::optional<Row>> watchCommand(
    Supabase::SupabaseClient *client, QString commandId, std::chrono::milliseconds wait)
{
    Supabase::RealtimeClient *realtime = AppStore::realtimeOf(client);
    if (!realtime)
        throw AppError(QStringLiteral("No realtime connection"));
    CommandWatch watch;
    QPointer<CommandWatch> watchGuard(&watch);
    auto finished = qCoro(&watch, &CommandWatch::done, wait);
    std::unique_ptr<Supabase::RowStream> stream = realtime->streamChanges(
        kCommands, { QStringLiteral("id") }, Supabase::EqFilter { QStringLiteral("id"), commandId },
        [watchGuard](const Supabase::RowStream &rows, const Supabase::RowDelta &) {
            if (watchGuard)
                watchGuard->look(rows.rowList());
        },
        [](Supabase::ChannelStatus status, const QString &message) {
            // The wait goes on; it ends by its answer or its time-out.
            if (status == Supabase::ChannelStatus::ChannelError
                || status == Supabase::ChannelStatus::TimedOut)
                qWarning().noquote() << QStringLiteral("⚠️ Command stream: ") + message;
        });
    if (!watch.answered())
        co_await std::move(finished);
    stream.reset();
    if (!watch.answered())
        co_return std::nullopt;
    co_return watch.row();
}

} // namespace

std::optional<bool> AppStore::isGatewayOnline(const QVariant &lastSeen, const QDateTime &now)
{
    if (!lastSeen.isValid() || lastSeen.isNull())
        return false;
    QDateTime seen;
    if (lastSeen.typeId() == QMetaType::QDateTime) {
        seen = lastSeen.toDateTime();
    } else {
        const QString text = lastSeen.toString();
        if (text.trimmed().isEmpty())
            return false;
        const auto read = Rows::readIsoDateTime(text);
        if (!read)
            return std::nullopt;
        seen = *read;
    }
    if (!seen.isValid())
        return std::nullopt;
    const qint64 minutes = seen.msecsTo(now) / 60000; // whole minutes, cut toward zero
    return minutes < 8;
}

LiveListener AppStore::listenToGateways(QString gymId, std::function<void(const RowList &rows)> onRows,
    std::function<void(const QString &error)> onError)
{
    Supabase::RealtimeClient *realtime = realtimeOf(client);
    if (!realtime)
        return LiveListener();
    return LiveListener(realtime->streamChanges(
        kDevices, { kDeviceId }, Supabase::EqFilter { QStringLiteral("gymId"), gymId },
        [onRows = std::move(onRows)](const Supabase::RowStream &stream, const Supabase::RowDelta &) {
            if (onRows)
                onRows(stream.rowList());
        },
        [onError = std::move(onError)](Supabase::ChannelStatus status, const QString &message) {
            if (onError
                && (status == Supabase::ChannelStatus::ChannelError
                    || status == Supabase::ChannelStatus::TimedOut))
                onError(message);
        }));
}

namespace {

QString newCommandId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Stores a command row (with its id). True when it was stored, or may have been: a command
// whose answer was lost is followed as a stored one (its answer comes on its row, or it
// stays unanswered and void by its age).
QCoro::Task<bool> sendCommand(Supabase::SupabaseClient *client, QVariantMap command)
{
    try {
        const auto inserted = co_await backend(client)
                                  .from(kCommands)
                                  .insert(command)
                                  .returning(QStringLiteral("id"))
                                  .single()
                                  .execute();
        co_return !Rows::text(inserted.row().value(QStringLiteral("id"))).isEmpty();
    } catch (const std::exception &e) {
        if (!WriteKeys::outcomeUnknown(e))
            throw;
        qInfo().noquote() << QStringLiteral("⏳ The command got no answer: its row is followed all the same");
    }
    co_return true;
}

// Updates one gateway row by its id; fails when none was changed (gone, or not the
// caller's to change).
QCoro::Task<> updateGateway(Supabase::SupabaseClient *client, QString deviceId, QVariantMap values)
{
    const auto result = co_await backend(client)
                            .from(kDevices)
                            .update(values)
                            .eq(kDeviceId, deviceId)
                            .returning(kDeviceId)
                            .execute();
    if (result.rows().isEmpty())
        throw AppError(QStringLiteral("Gateway not found"));
}

} // namespace

QCoro::Task<> AppStore::approveGateway(QString deviceId, QString writeKey)
{
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    QVariantMap values;
    values.insert(kStatus, QStringLiteral("approved"));
    values.insert(QStringLiteral("approved_at"), Rows::isoLocal(Clock::now()));
    values.insert(WriteKeys::kColumn, key);
    Supabase::SupabaseClient *c = client;
    const StoreWrites::Write write = [c, deviceId, values]() -> QCoro::Task<> {
        const StoreWrites::Write update
            = [c, deviceId, values]() -> QCoro::Task<> { co_await updateGateway(c, deviceId, values); };
        co_await StoreWrites::once(update);
    };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(this, key, kDevices);
    co_await StoreWrites::orUnknown(write, lookUp);
}

QCoro::Task<> AppStore::renameGateway(
    QString deviceId, QString name, std::optional<QVariant> seen, QString writeKey)
{
    const QString kName = QStringLiteral("device_name");
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    Supabase::SupabaseClient *c = client;
    StoreWrites::Write write;
    if (!seen) {
        QVariantMap values;
        values.insert(kName, name);
        values.insert(WriteKeys::kColumn, key);
        write = [c, deviceId, values]() -> QCoro::Task<> {
            const StoreWrites::Write update
                = [c, deviceId, values]() -> QCoro::Task<> { co_await updateGateway(c, deviceId, values); };
            co_await StoreWrites::once(update);
        };
    } else {
        // Over the name the dialog showed: a name another desk gave the gateway meanwhile is
        // not written over.
        DeskEdits::ColumnWrite edit;
        edit.table = kDevices;
        edit.key = { { kDeviceId, deviceId } };
        edit.seen = { { kName, *seen } };
        edit.wanted = { { kName, name } };
        edit.alongside = { { WriteKeys::kColumn, key } };
        edit.label = [](const QString &) { return QStringLiteral("Name"); };
        write = [c, edit]() -> QCoro::Task<> { co_await DeskEdits::writeChangedColumns(&backend(c), edit); };
    }
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(this, key, kDevices);
    co_await StoreWrites::orUnknown(write, lookUp);
}

QCoro::Task<> AppStore::removeGateway(QString deviceId)
{
    Supabase::SupabaseClient *c = client;
    const StoreWrites::Write write = [c, deviceId]() -> QCoro::Task<> {
        const auto result = co_await backend(c)
                                .from(kDevices)
                                .remove()
                                .eq(kDeviceId, deviceId)
                                .returning(kDeviceId)
                                .execute();
        if (result.rows().isEmpty())
            throw AppError(QStringLiteral("Gateway not found"));
    };
    // A removal whose answer is lost is found out by whether the gateway is still there.
    const StoreWrites::RowFilters row = { { kDeviceId, deviceId } };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::goneLookUp(&backend(c), kDevices, row);
    co_await StoreWrites::orUnknown(write, lookUp);
}

QCoro::Task<std::optional<AppStore::GatewayChoice>> AppStore::chooseGateway(QString gymId)
{
    const auto result = co_await backend(client)
                            .from(kDevices)
                            .select(QStringLiteral("device_id,last_seen"))
                            .eq(QStringLiteral("gymId"), gymId)
                            .eq(kStatus, QStringLiteral("approved"))
                            .order(kDeviceId)
                            .execute();
    // A command for a gateway that is gone from the network waits unanswered while another
    // one could carry it out: an online gateway wins over the first one listed.
    const QDateTime now = Clock::now();
    std::optional<GatewayChoice> first;
    for (const Row &row : result.rows()) {
        GatewayChoice choice;
        choice.deviceId = Rows::text(row.value(kDeviceId));
        choice.online = isGatewayOnline(row.value(QStringLiteral("last_seen")), now).value_or(false);
        if (choice.online)
            co_return choice;
        if (!first)
            first = choice;
    }
    co_return first;
}

QCoro::Task<std::optional<QString>> AppStore::scanCardOnGateway(
    QString gymId, QString deviceId, std::chrono::milliseconds wait)
{
    // The keys in the order the gateways' firmware reads them.
    QVariantMap command;
    command.insert(QStringLiteral("gym_id"), gymId);
    command.insert(kDeviceId, deviceId);
    command.insert(QStringLiteral("command"), QStringLiteral("SCAN_NFC"));
    command.insert(kStatus, QStringLiteral("pending"));
    // The command's id is made here, so a command whose answer was lost can still be followed.
    const QString commandId = newCommandId();
    command.insert(QStringLiteral("id"), commandId);
    const bool sent = co_await sendCommand(client, command);
    if (!sent)
        throw AppError(QStringLiteral("The command was not stored"));
    co_return co_await awaitScanAnswer(commandId, wait);
}

QCoro::Task<std::optional<QString>> AppStore::awaitScanAnswer(
    QString commandId, std::chrono::milliseconds wait)
{
    const std::optional<Row> answer = co_await watchCommand(client, commandId, wait);
    if (!answer) {
        // Given up: the command is no longer awaited. Not awaited, and a failure is of no
        // further concern.
        (void)[](Supabase::SupabaseClient * c, QString id)->QCoro::Task<>
        {
            QVariantMap expired;
            expired.insert(kStatus, QStringLiteral("expired"));
            try {
                co_await c->from(kCommands).update(expired).eq(QStringLiteral("id"), id).execute();
            } catch (const std::exception &) { }
        }
        (client, commandId);
        co_return std::nullopt;
    }
    if (Rows::text(answer->value(kStatus)) != QLatin1String("completed"))
        co_return std::nullopt;
    const QString uid
        = Rows::text(answer->value(QStringLiteral("result")).toMap().value(QStringLiteral("scanned_uid")));
    if (uid.isEmpty())
        co_return std::nullopt;
    co_return uid;
}

QCoro::Task<AppStore::GateOutcome> AppStore::sendRemoteOpen(QString deviceId, std::chrono::milliseconds wait)
{
    // The keys in the order the gateways' firmware reads them.
    QVariantMap command;
    command.insert(kDeviceId, deviceId);
    command.insert(QStringLiteral("command"), QStringLiteral("REMOTE_OPEN"));
    command.insert(kStatus, QStringLiteral("pending"));
    command.insert(QStringLiteral("gym_id"), activeGymId);
    // The command's id is made here, so a command whose answer was lost can still be followed.
    const QString commandId = newCommandId();
    command.insert(QStringLiteral("id"), commandId);
    const bool sent = co_await sendCommand(client, command);
    if (!sent)
        throw AppError(QStringLiteral("The command was not stored"));

    const auto outcomeOf = [](const Row &row) {
        const QString status = Rows::text(row.value(kStatus));
        if (status == QLatin1String("completed"))
            return GateOutcome::Opened;
        if (status == QLatin1String("failed"))
            return GateOutcome::Failed;
        return GateOutcome::NoAnswer;
    };
    const std::optional<Row> answer = co_await watchCommand(client, commandId, wait);
    if (answer)
        co_return outcomeOf(*answer);

    // No answer in time: the command is void from now on. Only a pending command becomes
    // "expired"; one the gateway answered meanwhile keeps its answer, and that is the outcome.
    QVariantMap expired;
    expired.insert(kStatus, QStringLiteral("expired"));
    Supabase::QueryResult given;
    try {
        given = co_await backend(client)
                    .from(kCommands)
                    .update(expired)
                    .eq(QStringLiteral("id"), commandId)
                    .eq(kStatus, QStringLiteral("pending"))
                    .returning(QStringLiteral("id"))
                    .execute();
    } catch (const Supabase::BackendError &e) {
        // Not even the backend answered: the command is void by its age there all the same
        // (no gateway reads a command past its lifetime), so the door stays shut.
        if (!e.isNetwork())
            throw;
        qInfo().noquote() << QStringLiteral("⚠️ The gate command could not be given up now: ")
                + e.message();
        co_return GateOutcome::NoAnswer;
    }
    if (!given.rows().isEmpty())
        co_return GateOutcome::NoAnswer;
    const auto stored = co_await backend(client)
                            .from(kCommands)
                            .select(kStatus)
                            .eq(QStringLiteral("id"), commandId)
                            .maybeSingle()
                            .execute();
    co_return stored.hasRow() ? outcomeOf(stored.row()) : GateOutcome::NoAnswer;
}

QCoro::Task<RowList> AppStore::loadCardHolders(QString gymId)
{
    // The backend answers a read with at most a page of rows (1,000 on a hosted project), so a
    // large gym's card holders are read page by page until a page comes back empty; the
    // member id orders holders of the same name, so the pages neither overlap nor skip.
    constexpr qint64 kPage = 1000;
    RowList all;
    for (;;) {
        Supabase::QueryBuilder query = backend(client).from(kCardHolders);
        query.select()
            .eq(QStringLiteral("gym_id"), gymId)
            .order(QStringLiteral("name"), true)
            .order(QStringLiteral("member_id"), true)
            .range(all.size(), all.size() + kPage - 1);
        const Supabase::QueryResult result = co_await query.execute();
        const RowList page = result.rows();
        if (page.isEmpty())
            break;
        all.append(page);
    }
    co_return all;
}

QCoro::Task<> AppStore::assignCard(QString gymId, QString memberId, QString uid, QString writeKey)
{
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    QVariantMap values;
    values.insert(QStringLiteral("nfc_uid"), uid);
    values.insert(WriteKeys::kColumn, key);
    Supabase::SupabaseClient *c = client;
    const StoreWrites::Write update = [c, gymId, memberId, values]() -> QCoro::Task<> {
        const auto result = co_await backend(c)
                                .from(kCardHolders)
                                .update(values)
                                .eq(QStringLiteral("gym_id"), gymId)
                                .eq(QStringLiteral("member_id"), memberId)
                                .returning(QStringLiteral("member_id"))
                                .execute();
        if (result.rows().isEmpty())
            throw AppError(QStringLiteral("No card holder ") + memberId + QStringLiteral(" in this gym"));
    };
    const StoreWrites::Write write = [update]() -> QCoro::Task<> { co_await StoreWrites::once(update); };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(this, key, kCardHolders);
    co_await StoreWrites::orUnknown(write, lookUp);
}

std::optional<QUrl> AppStore::gatewayWipeUrl(const QVariant &ipAddress)
{
    if (!ipAddress.isValid() || ipAddress.isNull())
        return std::nullopt;
    const QString text = ipAddress.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("Unknown IP"))
        return std::nullopt;
    static const QRegularExpression v4(QStringLiteral(R"(^(\d{1,3}(?:\.\d{1,3}){3})(?::(\d{1,5}))?$)"));
    static const QRegularExpression v6(QStringLiteral(R"(^\[([0-9A-Fa-f:.]+)\](?::(\d{1,5}))?$)"));
    QRegularExpressionMatch match = v4.match(text);
    QAbstractSocket::NetworkLayerProtocol protocol = QAbstractSocket::IPv4Protocol;
    if (!match.hasMatch()) {
        match = v6.match(text);
        protocol = QAbstractSocket::IPv6Protocol;
        if (!match.hasMatch())
            return std::nullopt;
    }
    if (protocol == QAbstractSocket::IPv4Protocol) {
        for (const QString &part : match.captured(1).split(QLatin1Char('.'))) {
            if (part.toInt() > 255)
                return std::nullopt;
        }
    }
    const QHostAddress address(match.captured(1));
    if (address.isNull() || address.protocol() != protocol)
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    if (!match.captured(2).isEmpty()) {
        const int port = match.captured(2).toInt();
        if (port < 1 || port > 65535)
            return std::nullopt;
        url.setPort(port);
    }
    url.setPath(QStringLiteral("/setGymId"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<> AppStore::sendGatewayWipe(QVariant ipAddress)
{
    const std::optional<QUrl> url = gatewayWipeUrl(ipAddress);
    if (!url) {
        if (ipAddress.isValid() && !ipAddress.isNull()
            && Rows::text(ipAddress) != QLatin1String("Unknown IP"))
            qDebug().noquote() << QStringLiteral("Could not reach ESP locally to wipe memory: ")
                    + QStringLiteral("the address is no IP literal");
        co_return;
    }
    QNetworkAccessManager *manager = client ? client->networkAccessManager() : nullptr;
    std::unique_ptr<QNetworkAccessManager> own;
    if (!manager) {
        own = std::make_unique<QNetworkAccessManager>();
        manager = own.get();
    }
    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    // Only the gateway itself answers: a redirect is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Form fields in this order, each value percent-encoded as UTF-8.
    const auto field = [](const char *name, const QString &value) -> QByteArray {
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    };
    const QByteArray body = field("gym_id", QString()) + '&' + field("secret", QString()) + '&'
        + field("password", AppSettings::current().gatewayPassword);
    std::unique_ptr<QNetworkReply> reply(manager->post(request, body));
    const auto done = co_await qCoro(reply.get(), &QNetworkReply::finished, kGatewayWipeTimeout);
    if (!done) {
        reply->abort();
        qDebug().noquote() << QStringLiteral("Could not reach ESP locally to wipe memory: ")
                + QStringLiteral("no answer within 3 seconds");
        co_return;
    }
    // Whatever the gateway answered is not read; only a request that got no answer failed.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
        qDebug().noquote() << QStringLiteral("Could not reach ESP locally to wipe memory: ")
                + reply->errorString();
}

#include "store_access.moc"
