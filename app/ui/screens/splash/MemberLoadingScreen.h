#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
namespace ui {
class ProgressRing;
}

// Opens a member's session: saves it in the preferences (so the next start resumes it),
// records the member's gym in the account's `users` row, loads the member's read-only data
// and opens the member shell with nothing behind it. The row's key, when the sign-in read
// it, goes with the saved session: the row is found by it even when a desk changes its id
// before the load.
class MemberLoadingScreen : public QWidget
{
    Q_OBJECT
public:
    MemberLoadingScreen(
        QString gymId, QString memberId, QString phone, QWidget *parent = nullptr, QString memberKey = {});

    QString gymId() const { return m_gymId; }
    QString memberId() const { return m_memberId; }
    QString phone() const { return m_phone; }
    QString statusText() const { return _statusText; }
    double progress() const { return _progress; }

    static constexpr int kWelcomePauseMs = 500;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _handleLogin();
    void _updateStatus(const QString &text, double fraction);

    QString m_gymId;
    QString m_memberId;
    QString m_phone;
    QString m_memberKey;
    QString _statusText = QStringLiteral("Initializing session…");
    double _progress = 0.0;
    bool _started = false;
    ui::ProgressRing *m_ring;
    QLabel *m_status;
};
