#pragma once

#include "data/live_listener.h"
#include "json/Row.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class AppStore;
class QVBoxLayout;
namespace pageparts {
class ScrollPage;
}
namespace ui {
class Spinner;
}

// "Hardware Gateways": the gym's gateways, live. Pairing requests are approved or rejected;
// active machines show their name, online state, identity, firmware and address, and can
// be renamed or removed.
class DeviceManagementScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceManagementScreen(QString gymId, QWidget *parent = nullptr);
    ~DeviceManagementScreen() override;

    // One event of the stream: every row gets `is_online` as of `now`; pending and approved
    // rows go to their lists, others nowhere. False (and nothing changes) when a row's
    // `last_seen` cannot be read.
    bool _processDeviceData(const RowList &rows, const QDateTime &now);

    const RowList &pendingRows() const { return _pending; }
    const RowList &approvedRows() const { return _approved; }
    bool isLoading() const { return _loading; }

    QCoro::Task<> _approveDevice(QString deviceId);
    // storedName: the gateway's name as stored when the card was drawn (null: none); the
    // rename is made over it.
    QCoro::Task<> _showEditNameDialog(
        QString deviceId, QString currentName, std::optional<QVariant> storedName = std::nullopt);
    QCoro::Task<> _deleteDevice(QString deviceId, std::optional<QVariant> ipAddress = std::nullopt);

private:
    void _listenToDevices();
    void _rebuild();
    QWidget *_buildPendingCard(const Row &row);
    QWidget *_buildApprovedCard(const Row &row);

    AppStore &_store;
    QString _gymId;
    LiveListener _subscription;
    RowList _pending;
    RowList _approved;
    bool _loading = true;
    QString _listenError; // why the gateways could not be read, while none were

    pageparts::ScrollPage *m_page = nullptr;
    ui::Spinner *m_spinner = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};
