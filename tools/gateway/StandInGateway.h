#pragma once

#include <QAbstractHttpServer>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace Supabase {
class SupabaseClient;
class RowStream;
} // namespace Supabase

// What the stand-in gateway does; set from the command line.
struct GatewayOptions
{
    QUrl url;
    QString anonKey;
    QString email; // the gateway's own account
    QString password; // its password
    QString deviceId; // the MAC address it reports
    QString gymId; // the gym it asks to join at start ("" waits for /setGymId)
    QString firmware = QStringLiteral("2.4.0");
    QString gatewayPassword; // what "/setGymId" must carry in "password"
    enum class Answer { Completed, Failed, Silent };
    Answer scanAnswer = Answer::Completed;
    Answer openAnswer = Answer::Completed; // a gate that is stuck, or a gateway that hangs
    QString uid = QStringLiteral("04A1B2C3D4E5F6");
    int answerDelayMs = 300;
    int heartbeatMs = 60000;
    quint16 port = 0; // loopback port of "/setGymId"; 0: any free one
};

// A gateway as the backend sees one: it signs in with its own account, asks to join a gym
// (a pending pairing request), reports its last sign of life, watches the commands sent to
// it over the realtime protocol and answers card scans. On the local network it serves the
// form POST "/setGymId", which, with the right password, makes it forget its gym (an empty
// "gym_id") or join another. Every step is printed as one JSON line on standard output.
class StandInGateway : public QAbstractHttpServer
{
    Q_OBJECT
public:
    explicit StandInGateway(GatewayOptions options, QObject *parent = nullptr);
    ~StandInGateway() override;

    // Listens, signs in and joins the gym given at start; throws when it cannot.
    QCoro::Task<> start();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QCoro::Task<> join(QString gymId);
    QCoro::Task<> heartbeat();
    QCoro::Task<> answer(QString commandId, QString command);
    void leave();
    void watchCommands();
    QString address() const;

    GatewayOptions m_options;
    std::unique_ptr<Supabase::SupabaseClient> m_client;
    std::unique_ptr<Supabase::RowStream> m_commands;
    QSet<QString> m_seen;
    QTimer m_heartbeat;
    QString m_gymId;
    quint16 m_port = 0;
};

// One event line on standard output.
void emitEvent(const QVariantMap &event);
