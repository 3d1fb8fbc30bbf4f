// The access hardware against the local backend and stand-in gateways (karvello-gateway):
// pairing, card scans answered, refused, late or never, the wipe request on the local
// network, card numbers, the remote open, and who may do which of it.
#include "data/store.h"
#include "json/Json.h"
#include "owner_gym_fixture.h"
#include "supabase/realtime/RowStream.h"
#include "system/AppError.h"
#include "utils/AppSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Drives AppStore's gateway and card methods against a real backend while child processes play the
// gateways. A test acts through a store and then checks both ends: the events a process printed,
// taken with Gateway::waitFor, and the database rows, read with deviceRow and commandRow.
// initTestCase makes two gyms with the same member ids, so a call that strays into the wrong gym
// shows up. Some gateways stay running in members of the test class and serve later tests. The
// password below goes both to the processes and into AppSettings, and the two must agree for a
// wipe to be accepted.
const QString kGatewayPassword = QStringLiteral("gate-test-pw");

// Runs the task to its end and gives the text of the std::exception it threw; an empty text stands
// for success, and the task's own result is dropped. The task is taken by value, so one held in a
// variable has to be moved in. An exception of another type passes through.
template<typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        AwaitTask::run(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// One running stand-in gateway and the events it printed. A gateway started again with the
// same account is the same gateway back on the network.
class Gateway
{
public:
    // Starts the process and returns without waiting for it; callers wait for the "registered"
    // event before they rely on it. The sign-in address and password both derive from the account
    // name, so passing the name of an earlier gateway signs in as that same account, while an
    // empty one gets a fresh unique name.
    Gateway(const QString &deviceId, const QString &gymId, const QStringList &extra, QString account = {})
        : deviceId(deviceId),
          account(account.isEmpty() ? uniqueName(QStringLiteral("gw")).toLower() : account)
    {
        // The parameter hides the member of the same name and may be empty, so the name is read
        // from the member, which the initialiser list has already filled.
        const QString &run = this->account;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KARVELLO_GATEWAY_PASSWORD"), kGatewayPassword);
        process.setProcessEnvironment(env);
        // Standard output carries the events that waitFor parses. Standard error is passed on to
        // the test's own, so diagnostics can be read in the log and do not mix with the events.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args { QStringLiteral("--info"), qEnvironmentVariable("KARVELLO_LOCALBASE_INFO"),
            QStringLiteral("--email"), QStringLiteral("%1@gateways.test").arg(run),
            QStringLiteral("--password"), QStringLiteral("Pw-") + run, QStringLiteral("--device-id"),
            deviceId, QStringLiteral("--gym"), gymId };
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/karvello-gateway"),
            args + extra);
    }
    // Blocks until the process has ended: a polite stop first, a kill after 3 seconds, then
    // another wait so that the killed process is collected. Resetting a slot therefore means that
    // the gateway is gone before the next statement runs, which
    // gatewayBackOnTheNetworkTakesNoOldCommand needs.
    ~Gateway()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }

    // The first event named `name` (with every key of `match`) not taken before, waiting up
    // to `waitMs` (0: only among the events printed so far).
    std::optional<QVariantMap> waitFor(const QString &name, const QVariantMap &match = {}, int waitMs = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        // Each round reads what has arrived, searches the stored events, and only then looks at
        // the time. With waitMs 0 there is still one full read and search, which is how tests
        // assert that no further command was printed.
        for (;;) {
            // canReadLine holds back a line that is only partly there, so half an event is not
            // parsed; its rest is picked up in a later round.
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                // A line that parseObject rejects is skipped, so stray output does not end the
                // wait.
                try {
                    events.append(Json::parseObject(line));
                } catch (const std::exception &) { }
            }
            // The search starts at the oldest event each time, because events of other names that
            // an earlier call passed over are kept and may be the ones wanted now.
            for (int i = 0; i < events.size(); ++i) {
                if (used.contains(i))
                    continue;
                const QVariantMap &e = events.at(i);
                bool fits = e.value(QStringLiteral("event")).toString() == name;
                // The loop stops at the first key that differs. A key missing from the event gives
                // an invalid value, which does not equal the text asked for, so such an event does
                // not fit.
                for (auto it = match.cbegin(); fits && it != match.cend(); ++it)
                    fits = e.value(it.key()) == it.value();
                if (fits) {
                    // Marks the event as taken, so the next call with the same name returns a
                    // later one instead of this one again.
                    used.insert(i);
                    return e;
                }
            }
            // A process that has ended can print nothing new, so the wait stops early instead of
            // using up its time. Its remaining lines were read and searched just above.
            if (clock.elapsed() >= waitMs || process.state() == QProcess::NotRunning)
                return std::nullopt;
            // Waiting in slices of at most 100 ms lets processEvents run in between; otherwise
            // timers and network replies of the test's own clients would stand still for the whole
            // wait.
            process.waitForReadyRead(100);
            QCoreApplication::processEvents();
        }
    }

    QString deviceId;
    QString account;
    QProcess process;
    QList<QVariantMap> events;
    // Positions in `events`, so that list may only grow at its end; removing or reordering entries
    // would mark the wrong ones as taken.
    QSet<int> used;
};

} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here: the
// "completed" row of scanAnswers starts the gateway in m_completing, which four later tests use.
// Those tests check the pointer first, so running one of them alone fails at that check instead of
// dereferencing null.
class AccessBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void pairingRequestIsApprovedRenamedAndRemoved();
    void scanAnswers_data();
    void scanAnswers();
    void lateAnswerAfterExpiryIsIgnored();
    void answerBeforeTheWaitIsSeenInTheSnapshot();
    void gymWithoutApprovedGatewayWritesNoCommand();
    void wipeGoesOnlyToLiteralAddresses();
    void unreachableGatewayDoesNotFailRemoval();
    void cardNumberChangesOneRow();
    void remoteOpenReachesTheGateway();
    void lookAlikeDeviceIdIsTheSameGateway();
    void remoteOpenWaitsForTheAnswer_data();
    void remoteOpenWaitsForTheAnswer();
    void gatewayBackOnTheNetworkTakesNoOldCommand();
    void commandsGoOnlyToTheGymsApprovedGateways();
    void whoMayDoWhat();

private:
    QString newDeviceId(const QString &tag);
    std::unique_ptr<AppStore> storeOn(Supabase::SupabaseClient *client);
    std::optional<Row> deviceRow(const QString &deviceId);
    std::optional<Row> commandRow(const QString &id);
    // The process belongs to `slot` and lives as long as it does: a member slot keeps the gateway
    // for later tests, a local one stops it when the test returns.
    QString approvedGateway(const QString &tag, const QStringList &extra, std::unique_ptr<Gateway> &slot);

    OwnerGym m_gym;
    OwnerGym m_otherGym;
    // Null until scanAnswers or lateAnswerAfterExpiryIsIgnored fills them, and emptied in
    // cleanupTestCase.
    std::unique_ptr<Gateway> m_completing;
    std::unique_ptr<Gateway> m_failing;
    std::unique_ptr<Gateway> m_empty;
    std::unique_ptr<Gateway> m_late;
    // Number of device ids handed out so far; newDeviceId uses it to keep the ids of one run
    // apart.
    int m_devices = 0;
};

// Qt Test runs no test function when this one fails, so the others can count on both gyms, the
// members and the password being in place.
void AccessBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.setUp(&error), qPrintable(error));
    QVERIFY2(m_otherGym.setUp(&error), qPrintable(error));
    // The settings are shared by the whole process, so a copy is changed in one field and put back
    // whole, which leaves the other values as they were.
    AppSettings settings = AppSettings::current();
    settings.gatewayPassword = kGatewayPassword;
    AppSettings::set(settings);
    // Card holders come with the members.
    for (OwnerGym *gym : { &m_gym, &m_otherGym }) {
        // The ids overlap on purpose of the check: "12" is a part of both "120" and "312", so a
        // write that matched on part of an id would touch several rows. The same three exist in
        // both gyms, so a write that left out the gym would show too.
        for (const char *id : { "12", "120", "312" }) {
            QVariantMap member;
            member.insert("gymId", gym->gymId);
            member.insert("id", QString::fromLatin1(id));
            member.insert("name", QString(QStringLiteral("Member ") + QString::fromLatin1(id)));
            member.insert("phone", TestAccounts::digits(10));
            member.insert("plan", "Gold");
            AwaitTask::run(gym->client->from("members").insert(member).execute());
        }
    }
}

// Each reset runs the Gateway destructor, which can take up to about 6 seconds for a process that
// does not stop; a slot that was never filled costs nothing.
void AccessBackendTest::cleanupTestCase()
{
    m_completing.reset();
    m_failing.reset();
    m_empty.reset();
    m_late.reset();
}

// The active gym is m_gym whatever the client belongs to. Tests that act as the other gym's owner
// or as a member build their own AppStore instead. The client stays owned by the caller.
std::unique_ptr<AppStore> AccessBackendTest::storeOn(Supabase::SupabaseClient *client)
{
    auto store = std::make_unique<AppStore>(client);
    store->activeGymId = m_gym.gymId;
    return store;
}

// Reads as the owner of m_gym and matches the exact spelling of the id, which lets
// lookAlikeDeviceIdIsTheSameGateway show that no row exists under the other spelling. No row gives
// nullopt, so callers that dereference at once count on the row being there.
std::optional<Row> AccessBackendTest::deviceRow(const QString &deviceId)
{
    const auto r = AwaitTask::run(
        m_gym.client->from("quembra_devices").select().eq("device_id", deviceId).maybeSingle().execute());
    if (!r.hasRow())
        return std::nullopt;
    return Row(r.row());
}

// Looks a command up by its id, which tests mostly take from the gateway's "command" event because
// the store's calls do not return it.
std::optional<Row> AccessBackendTest::commandRow(const QString &id)
{
    const auto r
        = AwaitTask::run(m_gym.client->from("device_commands").select().eq("id", id).maybeSingle().execute());
    if (!r.hasRow())
        return std::nullopt;
    return Row(r.row());
}

// A device id no other run against the same backend has used: the tag, then a number of this
// run's own.
QString AccessBackendTest::newDeviceId(const QString &tag)
{
    // The random start is drawn once per process and has 24 bits; adding the counter and masking
    // lets it wrap round at 0xFFFFFF. With a start of 0x0A0B0C and tag "AA", the first call has
    // m_devices 1 and n 0x0A0B0D, giving "02:AA:0A:0B:0D:01": tag, the three bytes of n, then the
    // low byte of the counter.
    static const quint32 run = QRandomGenerator::global()->bounded(0x1000000u);
    const quint32 n = (run + quint32(++m_devices)) & 0xFFFFFFu;
    return QStringLiteral("02:%1:%2:%3:%4:%5")
        .arg(tag)
        .arg(n >> 16, 2, 16, QLatin1Char('0'))
        .arg((n >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(n & 0xFF, 2, 16, QLatin1Char('0'))
        .arg(m_devices & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// A gateway of the test gym, started, paired and approved by the owner.
QString AccessBackendTest::approvedGateway(
    const QString &tag, const QStringList &extra, std::unique_ptr<Gateway> &slot)
{
    const QString deviceId = newDeviceId(tag);
    slot = std::make_unique<Gateway>(deviceId, m_gym.gymId, extra);
    // The approval needs the gateway's row, so the request has to be registered first. If either
    // event fails to come, the empty id tells the caller, while `slot` still holds the process.
    if (!slot->waitFor(QStringLiteral("registered")) || !slot->waitFor(QStringLiteral("watching")))
        return {};
    auto store = storeOn(m_gym.client.get());
    AwaitTask::run(store->approveGateway(deviceId));
    return deviceId;
}

// Follows one gateway from its request to its removal and checks each step in the database, in the
// gateway's own events or in the live list. Its short heartbeat lets the gateway notice the
// approval within about a second.
void AccessBackendTest::pairingRequestIsApprovedRenamedAndRemoved()
{
    const QString deviceId = newDeviceId(QStringLiteral("AA"));
    Gateway gateway(deviceId, m_gym.gymId, { QStringLiteral("--heartbeat-ms"), QStringLiteral("1000") });
    const auto registered = gateway.waitFor(QStringLiteral("registered"));
    QVERIFY(registered);
    QCOMPARE(registered->value("status").toString(), QStringLiteral("pending"));
    // waitFor has stored the events by now, so the list is not empty. The first one carries the
    // port the gateway listens on, and the address built from it has to equal the ip_address in
    // the row.
    const auto listening = gateway.events.first();
    const QString address = QStringLiteral("127.0.0.1:") + listening.value("port").toString();

    std::optional<Row> row = deviceRow(deviceId);
    QVERIFY(row);
    QCOMPARE(row->value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(row->value("ip_address").toString(), address);
    // The answer may be absent, and an absent one counts as offline, which fails the check.
    QVERIFY(AppStore::isGatewayOnline(row->value("last_seen"), QDateTime::currentDateTime()).value_or(false));

    // The live list of the gym sees the request, then the approval.
    auto store = storeOn(m_gym.client.get());
    // The callback writes to this list by reference. It is declared before `stream`, so the stream
    // is destroyed first and cannot call back into a list that is gone.
    RowList seen;
    auto stream = store->listenToGateways(m_gym.gymId, [&](const RowList &rows) { seen = rows; }, {});
    // Waits for the first list before approving, so that the approval has to arrive as a change to
    // a stream already running.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
    AwaitTask::run(store->approveGateway(deviceId));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(seen.cbegin(), seen.cend(),
                                 [&](const Row &r) {
                                     return r.value("device_id").toString() == deviceId
                                         && r.value("status").toString() == QLatin1String("approved");
                                 }),
        10000);
    QVERIFY(!deviceRow(deviceId)->value("approved_at").toString().isEmpty());
    // Heartbeats printed while the request was still pending do not match and are passed over.
    QVERIFY(gateway.waitFor(QStringLiteral("heartbeat"), { { "status", "approved" } }));

    AwaitTask::run(store->renameGateway(deviceId, QStringLiteral("Main Entrance")));
    QCOMPARE(deviceRow(deviceId)->value("device_name").toString(), QStringLiteral("Main Entrance"));
    // Two desks rename it at the same moment from the name both showed: one name is stored,
    // the other desk is told what the gateway is called now.
    auto otherDesk = storeOn(m_gym.client.get());
    // The last argument is the name the desk had on screen. A QCoro::Task starts as soon as it is
    // made, so both renames are under way before either is awaited.
    auto front = store->renameGateway(deviceId, QStringLiteral("Front Door"), QVariant("Main Entrance"));
    auto side = otherDesk->renameGateway(deviceId, QStringLiteral("Side Door"), QVariant("Main Entrance"));
    const QString frontError = failureOf(std::move(front));
    const QString sideError = failureOf(std::move(side));
    // Comparing the two flags with != demands that exactly one of them failed; two successes or
    // two failures both end the test here.
    QVERIFY2(frontError.isEmpty() != sideError.isEmpty(), qPrintable(frontError + " / " + sideError));
    const QString named = deviceRow(deviceId)->value("device_name").toString();
    QCOMPARE(named, frontError.isEmpty() ? QStringLiteral("Front Door") : QStringLiteral("Side Door"));
    // One of the two texts is empty, so joining them gives the loser's message without asking
    // which desk lost. It has to quote the name that was stored.
    QCOMPARE(frontError + sideError,
        QStringLiteral("Changed on another desk meanwhile: Name is now “%1”. Nothing was saved; check and "
                       "save again.")
            .arg(named));

    // Removal: the wipe reaches the gateway with the form fields in order, then the row goes.
    AwaitTask::run(store->sendGatewayWipe(address));
    const auto wipe = gateway.waitFor(QStringLiteral("setGymId"));
    QVERIFY(wipe);
    QCOMPARE(wipe->value("fields").toStringList(), (QStringList { "gym_id", "secret", "password" }));
    QCOMPARE(wipe->value("gym_id").toString(), QString());
    QCOMPARE(wipe->value("secret").toString(), QString());
    // The gateway compares with the password from its environment, so this holds only while
    // initTestCase puts the same one into AppSettings.
    QVERIFY(wipe->value("password_ok").toBool());
    QVERIFY(wipe->value("content_type")
                .toString()
                .startsWith(QStringLiteral("application/x-www-form-urlencoded")));
    QVERIFY(wipe->value("content_type").toString().contains(QStringLiteral("charset=utf-8")));
    AwaitTask::run(store->removeGateway(deviceId));
    QVERIFY(!deviceRow(deviceId));
    // Removing a gateway that is already gone has to be reported as an error and must not pass as
    // a removal of nothing.
    QVERIFY(!failureOf(store->removeGateway(deviceId)).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(seen.cbegin(), seen.cend(),
                                 [&](const Row &r) { return r.value("device_id").toString() == deviceId; }),
        10000);
}

// `mode` picks both the member that keeps the gateway and its start arguments, `uid` is the card
// number expected (empty for none), and `status` is the state the command row must end in.
void AccessBackendTest::scanAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("status");
    QTest::newRow("completed") << "completed"
                               << "04A1B2C3D4E5F6"
                               << "completed";
    QTest::newRow("failed ends the wait") << "failed"
                                          << ""
                                          << "failed";
    QTest::newRow("completed without number") << "empty"
                                              << ""
                                              << "completed";
}

void AccessBackendTest::scanAnswers()
{
    QFETCH(QString, mode);
    QFETCH(QString, uid);
    QFETCH(QString, status);
    // A reference to the member, so the gateway started through it outlives this test; the one for
    // "completed" is used again later.
    std::unique_ptr<Gateway> &slot = mode == QLatin1String("completed") ? m_completing
        : mode == QLatin1String("failed")                               ? m_failing
                                                                        : m_empty;
    QStringList extra;
    if (mode == QLatin1String("empty"))
        extra = { QStringLiteral("--uid"), QString() };
    else
        extra = { QStringLiteral("--scan"), mode };
    const QString deviceId = approvedGateway(QStringLiteral("5C"), extra, slot);
    QVERIFY(!deviceId.isEmpty());

    auto store = storeOn(m_gym.client.get());
    // A wait far longer than the answer takes: a "failed" ends it, not the time-out.
    QElapsedTimer clock;
    clock.start();
    const std::optional<QString> answer
        = AwaitTask::run(store->scanCardOnGateway(m_gym.gymId, deviceId, 15s));
    // Two checks, because value_or gives an empty text both for no answer and for an answer that
    // is empty. For the "failed" row uid is empty, so the second check demands that there is no
    // value at all.
    QCOMPARE(answer.value_or(QString()), uid);
    QCOMPARE(answer.has_value(), !uid.isEmpty());
    QVERIFY(clock.elapsed() < 15000);
    // The scan returns only the card number, so the id of its command comes from the gateway's
    // event.
    const auto event = slot->waitFor(QStringLiteral("command"));
    QVERIFY(event);
    const auto row = commandRow(event->value("id").toString());
    QVERIFY(row);
    QCOMPARE(row->value("status").toString(), status);
    QCOMPARE(row->value("command").toString(), QStringLiteral("SCAN_NFC"));
    QCOMPARE(row->value("gym_id").toString(), m_gym.gymId);
}

// The store waits 1 second and the gateway answers after 2.5. So the store gives up and the row
// becomes "expired"; the answer that follows must be turned down and leave both status and result
// untouched.
void AccessBackendTest::lateAnswerAfterExpiryIsIgnored()
{
    const QString deviceId = approvedGateway(
        QStringLiteral("1A"), { QStringLiteral("--answer-delay-ms"), QStringLiteral("2500") }, m_late);
    QVERIFY(!deviceId.isEmpty());
    auto store = storeOn(m_gym.client.get());
    const std::optional<QString> answer = AwaitTask::run(store->scanCardOnGateway(m_gym.gymId, deviceId, 1s));
    QVERIFY(!answer);
    const auto late = m_late->waitFor(QStringLiteral("command"));
    QVERIFY(late);
    QCOMPARE(late->value("answer").toString(), QStringLiteral("completed"));
    QVERIFY(!late->value("accepted").toBool());
    const auto row = commandRow(late->value("id").toString());
    QVERIFY(row);
    QCOMPARE(row->value("status").toString(), QStringLiteral("expired"));
    QVERIFY(row->value("result").isNull() || !row->value("result").isValid());
}

// Writes the command by hand and lets the gateway finish it before anyone waits. No further change
// will come for that row, so awaitScanAnswer can succeed only by reading the state already there;
// relying on notifications alone would run into its 10 seconds.
void AccessBackendTest::answerBeforeTheWaitIsSeenInTheSnapshot()
{
    QVERIFY(m_completing);
    const QVariantMap command { { "gym_id", m_gym.gymId }, { "device_id", m_completing->deviceId },
        { "command", "SCAN_NFC" }, { "status", "pending" } };
    const auto inserted = AwaitTask::run(
        m_gym.client->from("device_commands").insert(command).returning().single().execute());
    const QString id = inserted.row().value("id").toString();
    QVERIFY(m_completing->waitFor(QStringLiteral("command"), { { "id", id } }));
    QCOMPARE(commandRow(id)->value("status").toString(), QStringLiteral("completed"));
    auto store = storeOn(m_gym.client.get());
    QCOMPARE(AwaitTask::run(store->awaitScanAnswer(id, 10s)).value_or(QString()),
        QStringLiteral("04A1B2C3D4E5F6"));
}

// Uses a store made directly on the other gym's client, since storeOn would set m_gym as the
// active gym. The empty command list also depends on no earlier test having sent a command in that
// gym.
void AccessBackendTest::gymWithoutApprovedGatewayWritesNoCommand()
{
    // A pending request does not count.
    Gateway pending(newDeviceId(QStringLiteral("0E")), m_otherGym.gymId, {});
    QVERIFY(pending.waitFor(QStringLiteral("registered")));
    AppStore store(m_otherGym.client.get());
    QVERIFY(!AwaitTask::run(store.chooseGateway(m_otherGym.gymId)));
    const RowList commands = AwaitTask::run(
        m_otherGym.client->from("device_commands").select().eq("gym_id", m_otherGym.gymId).execute())
                                 .rows();
    QVERIFY(commands.isEmpty());
    // Nor does another gym's approved gateway: this owner sees none of it.
    QVERIFY(!AwaitTask::run(store.chooseGateway(m_gym.gymId)));
}

// The check is that none of these calls throws, for text that is not a literal address as well as
// for a value that is not set.
void AccessBackendTest::wipeGoesOnlyToLiteralAddresses()
{
    // A name or a URL in ip_address never gets a request: nothing is sent, nothing fails.
    auto store = storeOn(m_gym.client.get());
    for (const QString &address :
        { QStringLiteral("evil.example:8080/x?"), QStringLiteral("10.0.0.5@evil.example"),
            QStringLiteral("Unknown IP"), QStringLiteral("localhost:1") })
        AwaitTask::run(store->sendGatewayWipe(address));
    AwaitTask::run(store->sendGatewayWipe(QVariant()));
}

void AccessBackendTest::unreachableGatewayDoesNotFailRemoval()
{
    // A gateway that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held.append(silent.nextPendingConnection()); });
    const QString deviceId = newDeviceId(QStringLiteral("DE"));
    Gateway gateway(deviceId, m_gym.gymId, {});
    QVERIFY(gateway.waitFor(QStringLiteral("registered")));
    auto store = storeOn(m_gym.client.get());
    AwaitTask::run(
        store->sendGatewayWipe(QString(QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort()))));
    // Proves that the wipe did connect; without it the test would also pass if nothing had been
    // sent. That the call returned at all shows that it gives up on a peer that accepts but does
    // not reply.
    QCOMPARE(held.size(), 1);
    AwaitTask::run(store->removeGateway(deviceId));
    QVERIFY(!deviceRow(deviceId));
}

void AccessBackendTest::cardNumberChangesOneRow()
{
    auto store = storeOn(m_gym.client.get());
    AwaitTask::run(store->assignCard(m_gym.gymId, QStringLiteral("120"), QStringLiteral("04:AB:CD")));
    const RowList mine = AwaitTask::run(store->loadCardHolders(m_gym.gymId));
    // Holds only while the gym has the three members of initTestCase; whoMayDoWhat adds a fourth,
    // after its own count.
    QCOMPARE(mine.size(), 3);
    for (const Row &row : mine)
        QCOMPARE(row.value("nfc_uid").toString(),
            row.value("member_id").toString() == QLatin1String("120") ? QStringLiteral("04:AB:CD")
                                                                      : QString());
    // The other gym has a member "120" as well, who must still be without a card.
    AppStore other(m_otherGym.client.get());
    for (const Row &row : AwaitTask::run(other.loadCardHolders(m_otherGym.gymId)))
        QVERIFY(row.value("nfc_uid").isNull());
    // An id no member has must give an error, otherwise the desk would believe that the card was
    // stored.
    QVERIFY(!failureOf(store->assignCard(m_gym.gymId, QStringLiteral("999"), QStringLiteral("X"))).isEmpty());
}

void AccessBackendTest::remoteOpenReachesTheGateway()
{
    QVERIFY(m_completing);
    auto store = storeOn(m_gym.client.get());
    QCOMPARE(AwaitTask::run(store->sendRemoteOpen(m_completing->deviceId)), AppStore::GateOutcome::Opened);
    // The match on REMOTE_OPEN passes over scan commands this shared gateway may have printed
    // earlier.
    const auto opened = m_completing->waitFor(QStringLiteral("command"), { { "command", "REMOTE_OPEN" } });
    QVERIFY(opened);
    QVERIFY(opened->value("accepted").toBool());
    QCOMPARE(
        commandRow(opened->value("id").toString())->value("status").toString(), QStringLiteral("completed"));
}

// "failed" is a gateway that reports that the gate did not open, "silent" one that does not report
// at all. The first ends the wait with Failed, the second lets it run out, and the row then has to
// be "expired".
void AccessBackendTest::remoteOpenWaitsForTheAnswer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<AppStore::GateOutcome>("outcome");
    QTest::addColumn<QString>("status");
    QTest::newRow("gate stuck") << "failed" << AppStore::GateOutcome::Failed << "failed";
    QTest::newRow("no answer") << "silent" << AppStore::GateOutcome::NoAnswer << "expired";
}

// The desk hears how the gate's command ended; one that no gateway takes up in time is void.
void AccessBackendTest::remoteOpenWaitsForTheAnswer()
{
    QFETCH(QString, mode);
    QFETCH(AppStore::GateOutcome, outcome);
    QFETCH(QString, status);
    std::unique_ptr<Gateway> gateway;
    const QString deviceId
        = approvedGateway(QStringLiteral("0A"), { QStringLiteral("--open"), mode }, gateway);
    QVERIFY(!deviceId.isEmpty());
    auto store = storeOn(m_gym.client.get());
    QCOMPARE(AwaitTask::run(store->sendRemoteOpen(deviceId, 3s)), outcome);
    // Even the silent gateway prints the command it saw, so both rows can find the command's id
    // this way.
    const auto seen = gateway->waitFor(QStringLiteral("command"), { { "command", "REMOTE_OPEN" } });
    QVERIFY(seen);
    QCOMPARE(commandRow(seen->value("id").toString())->value("status").toString(), status);
}

// A gateway that dropped off the network still counts as online at the desk for minutes.
// The gate commands sent meanwhile, the one the desk gave up on and one whose desk went away
// without giving it up, are void when the gateway comes back: it carries out the next one
// only.
void AccessBackendTest::gatewayBackOnTheNetworkTakesNoOldCommand()
{
    // The short beat keeps last_seen fresh up to the stop, and makes the restarted gateway report
    // soon, which the last check waits for.
    const QStringList beat { QStringLiteral("--heartbeat-ms"), QStringLiteral("1000") };
    std::unique_ptr<Gateway> gateway;
    const QString deviceId = approvedGateway(QStringLiteral("BA"), beat, gateway);
    QVERIFY(!deviceId.isEmpty());
    // Copied before the reset destroys the object; the second gateway needs the name to sign in as
    // the same account.
    const QString account = gateway->account;
    gateway.reset();
    QVERIFY(AppStore::isGatewayOnline(deviceRow(deviceId)->value("last_seen"), QDateTime::currentDateTime())
                .value_or(false));

    auto store = storeOn(m_gym.client.get());
    QCOMPARE(AwaitTask::run(store->sendRemoteOpen(deviceId, 2s)), AppStore::GateOutcome::NoAnswer);
    const auto given = AwaitTask::run(m_gym.client->from("device_commands")
                                          .select("id,status")
                                          .eq("gym_id", m_gym.gymId)
                                          .eq("device_id", deviceId)
                                          .execute())
                           .rows();
    QCOMPARE(given.size(), 1);
    QCOMPARE(given.first().value("status").toString(), QStringLiteral("expired"));
    // Inserted directly and not through the store, so no desk is waiting that would mark it as
    // expired when its time runs out.
    const QVariantMap command { { "device_id", deviceId }, { "command", "REMOTE_OPEN" },
        { "status", "pending" }, { "gym_id", m_gym.gymId } };
    const QString left
        = AwaitTask::run(m_gym.client->from("device_commands").insert(command).returning().single().execute())
              .row()
              .value("id")
              .toString();
    // Sent half a minute ago, by the database's clock.
    const HttpResult aged
        = m_gym.http->json("PATCH", QStringLiteral("/rest/v1/device_commands?id=eq.") + left,
            QVariantMap {
                { "created_at", QDateTime::currentDateTimeUtc().addSecs(-30).toString(Qt::ISODateWithMs) } },
            m_gym.http->serviceRole());
    // If the change were refused, the command would still be fresh and the gateway could rightly
    // carry it out, so the rest of the test would prove nothing.
    QVERIFY2(aged.status >= 200 && aged.status < 300, aged.body.constData());

    Gateway back(deviceId, m_gym.gymId, beat, account);
    // The row survived the stop, so the same id and account come back already approved, without a
    // second approval.
    QVERIFY(back.waitFor(QStringLiteral("registered"), { { "status", "approved" } }));
    QVERIFY(back.waitFor(QStringLiteral("watching")));
    QCOMPARE(AwaitTask::run(store->sendRemoteOpen(deviceId)), AppStore::GateOutcome::Opened);
    const auto taken = back.waitFor(QStringLiteral("command"));
    QVERIFY(taken);
    // The first command taken after the return must be the new one, neither the one left pending
    // nor the one the desk gave up on. The next check then makes sure that no second one was
    // printed.
    QVERIFY(taken->value("id").toString() != left
        && taken->value("id").toString() != given.first().value("id").toString());
    QVERIFY(!back.waitFor(QStringLiteral("command"), {}, 0));
    // Its next sign of life marks the command left pending as void.
    QVERIFY(back.waitFor(QStringLiteral("heartbeat")));
    QCOMPARE(commandRow(left)->value("status").toString(), QStringLiteral("expired"));
}

// A command names an approved gateway of the desk's own gym: another gym's gateway, a request
// not approved yet and an id nobody has are refused with the reason.
void AccessBackendTest::commandsGoOnlyToTheGymsApprovedGateways()
{
    std::unique_ptr<Gateway> elsewhere
        = std::make_unique<Gateway>(newDeviceId(QStringLiteral("0B")), m_otherGym.gymId, QStringList {});
    QVERIFY(elsewhere->waitFor(QStringLiteral("registered")));
    // The unnamed store lives until the end of the full statement, and AwaitTask::run finishes the
    // task within it.
    AwaitTask::run(AppStore(m_otherGym.client.get()).approveGateway(elsewhere->deviceId));
    Gateway pending(newDeviceId(QStringLiteral("0C")), m_gym.gymId, {});
    QVERIFY(pending.waitFor(QStringLiteral("registered")));

    QString error;
    auto reception = m_gym.staffClient(QStringLiteral("reception"), &error);
    QVERIFY2(reception, qPrintable(error));
    auto trainer = m_gym.staffClient(QStringLiteral("trainer"), &error);
    QVERIFY2(trainer, qPrintable(error));
    const QString reason = QStringLiteral("The command names no approved gateway of this gym");
    // Three devices with three calls each make nine refusals, all with the same reason. The
    // trainer asks for a scan because whoMayDoWhat shows that trainers are refused the gate even
    // on an approved gateway.
    for (const QString &device :
        { elsewhere->deviceId, pending.deviceId, newDeviceId(QStringLiteral("0D")) }) {
        for (Supabase::SupabaseClient *client : { m_gym.client.get(), reception.get() })
            QCOMPARE(failureOf(storeOn(client)->sendRemoteOpen(device, 2s)), reason);
        QCOMPARE(failureOf(storeOn(trainer.get())->scanCardOnGateway(m_gym.gymId, device, 2s)), reason);
    }
    // The refusals must leave no row behind. Only the two real devices are asked for, since the
    // third id was made inside the loop and not kept.
    QVERIFY(AwaitTask::run(m_gym.client->from("device_commands")
                               .select()
                               .eq("gym_id", m_gym.gymId)
                               .in("device_id", QVariantList { elsewhere->deviceId, pending.deviceId })
                               .execute())
                .rows()
                .isEmpty());
    QVERIFY(!elsewhere->waitFor(QStringLiteral("command"), {}, 0));
}

// A device id in another spelling (case, separators) is the same gateway: another account
// cannot ask to pair it, and a command that spells it so still reaches the gateway.
void AccessBackendTest::lookAlikeDeviceIdIsTheSameGateway()
{
    QVERIFY(m_completing);
    const QString device = m_completing->deviceId;
    // For example, "02:5C:0A:0B:0D:03" becomes "02-5c-0a-0b-0d-03".
    const QString lookAlike = device.toLower().replace(QLatin1Char(':'), QLatin1Char('-'));
    Gateway squatter(lookAlike, m_gym.gymId, {});
    const auto failed = squatter.waitFor(QStringLiteral("failed"));
    QVERIFY(failed);
    QVERIFY2(failed->value("message").toString().contains(QStringLiteral("belongs to another account")),
        qPrintable(failed->value("message").toString()));
    // deviceRow compares the exact text, so this shows that the refused request left no second
    // row; the next check shows that the real gateway kept its approval.
    QVERIFY(!deviceRow(lookAlike));
    QCOMPARE(deviceRow(device)->value("status").toString(), QStringLiteral("approved"));

    const QVariantMap command { { "gym_id", m_gym.gymId }, { "device_id", lookAlike },
        { "command", "SCAN_NFC" }, { "status", "pending" } };
    const auto inserted = AwaitTask::run(
        m_gym.client->from("device_commands").insert(command).returning().single().execute());
    const QString id = inserted.row().value("id").toString();
    // Matching on the id makes sure that this very command arrived, as the shared gateway has
    // printed others before.
    const auto answered = m_completing->waitFor(QStringLiteral("command"), { { "id", id } });
    QVERIFY(answered);
    QVERIFY(answered->value("accepted").toBool());
    QCOMPARE(commandRow(id)->value("status").toString(), QStringLiteral("completed"));
}

// Goes through the roles one after another on the shared gateway and reads the outcome back as the
// owner at the end. The order counts: member "77" is added only after the desk has counted three
// card holders.
void AccessBackendTest::whoMayDoWhat()
{
    QString error;
    auto reception = m_gym.staffClient(QStringLiteral("reception"), &error);
    QVERIFY2(reception, qPrintable(error));
    auto trainer = m_gym.staffClient(QStringLiteral("trainer"), &error);
    QVERIFY2(trainer, qPrintable(error));
    QVERIFY(m_completing);
    const QString device = m_completing->deviceId;

    // Reception: cards, gateways, commands.
    auto desk = storeOn(reception.get());
    AwaitTask::run(desk->assignCard(m_gym.gymId, QStringLiteral("312"), QStringLiteral("DESK01")));
    AwaitTask::run(desk->renameGateway(device, QStringLiteral("Desk named")));
    QCOMPARE(AwaitTask::run(desk->loadCardHolders(m_gym.gymId)).size(), 3);
    // The outcome is not compared; what matters is that the receptionist's command is not refused
    // with an exception.
    AwaitTask::run(desk->sendRemoteOpen(device));

    // Trainer: cards and scans, not gateways nor the gate.
    auto coach = storeOn(trainer.get());
    AwaitTask::run(coach->assignCard(m_gym.gymId, QStringLiteral("12"), QStringLiteral("COACH1")));
    QCOMPARE(AwaitTask::run(coach->scanCardOnGateway(m_gym.gymId, device, 15s)).value_or(QString()),
        QStringLiteral("04A1B2C3D4E5F6"));
    QVERIFY(!failureOf(coach->renameGateway(device, QStringLiteral("Trainer named"))).isEmpty());
    QVERIFY(!failureOf(coach->sendRemoteOpen(device)).isEmpty());

    // Another gym's owner: nothing of this gym.
    AppStore stranger(m_otherGym.client.get());
    // Points the other owner's store at this gym, so the calls below name m_gym throughout and the
    // refusals depend on who is signed in.
    stranger.activeGymId = m_gym.gymId;
    QVERIFY(
        !failureOf(stranger.assignCard(m_gym.gymId, QStringLiteral("12"), QStringLiteral("EVIL"))).isEmpty());
    QVERIFY(!failureOf(stranger.approveGateway(device)).isEmpty());
    QVERIFY(!failureOf(stranger.removeGateway(device)).isEmpty());
    // Reading is not refused with an error: rows the caller may not see are simply left out, so
    // the list is empty.
    QVERIFY(AwaitTask::run(stranger.loadCardHolders(m_gym.gymId)).isEmpty());
    QVERIFY(!failureOf(stranger.sendRemoteOpen(device)).isEmpty());

    // A member of the gym: his own rows only.
    const QString phone = TestAccounts::digits(10);
    const QVariantMap member { { "gymId", m_gym.gymId }, { "id", "77" }, { "name", "Card Member" },
        { "phone", phone }, { "plan", "Gold" } };
    AwaitTask::run(m_gym.client->from("members").insert(member).execute());
    const AppSettings &settings = AppSettings::current();
    // No account is made here beforehand, so this sign-in works only if the backend creates one
    // from the member row just inserted, with the phone number at the member mail domain and the
    // default password.
    auto memberClient = TestAccounts::signedIn(OwnerGym::settingsFor(m_gym.info->url, m_gym.info->anonKey),
        phone + QLatin1Char('@') + settings.memberMailDomain, settings.defaultPassword);
    QVERIFY(memberClient);
    AppStore self(memberClient.get());
    self.activeGymId = m_gym.gymId;
    QVERIFY(!failureOf(self.assignCard(m_gym.gymId, QStringLiteral("77"), QStringLiteral("MINE"))).isEmpty());
    QVERIFY(!failureOf(self.approveGateway(device)).isEmpty());
    QVERIFY(!failureOf(self.sendRemoteOpen(device)).isEmpty());
    QVERIFY(AwaitTask::run(self.loadCardHolders(m_gym.gymId)).isEmpty());

    // The owner sees what the allowed ones wrote, and nothing else changed.
    const RowList holders = AwaitTask::run(storeOn(m_gym.client.get())->loadCardHolders(m_gym.gymId));
    // "312" and "12" carry what reception and trainer wrote, which also shows that the other
    // owner's attempt on "12" changed nothing, and "77" has no card because the member could not
    // give himself one. "120" is left out, as cardNumberChangesOneRow gave it a card earlier.
    for (const Row &row : holders) {
        const QString id = row.value("member_id").toString();
        if (id == QLatin1String("312"))
            QCOMPARE(row.value("nfc_uid").toString(), QStringLiteral("DESK01"));
        else if (id == QLatin1String("12"))
            QCOMPARE(row.value("nfc_uid").toString(), QStringLiteral("COACH1"));
        else if (id == QLatin1String("77"))
            QVERIFY(row.value("nfc_uid").isNull());
    }
    // Reception's name still stands, so the trainer's rename had no effect, and the row is there
    // to be read although the other gym's owner tried to remove it.
    QCOMPARE(deviceRow(device)->value("device_name").toString(), QStringLiteral("Desk named"));
}

// Creates a QCoreApplication without a display, which the event loop and applicationDirPath need.
// The moc output is included below because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(AccessBackendTest)
#include "tst_access_backend.moc"
