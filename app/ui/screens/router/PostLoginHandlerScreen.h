#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
namespace ui {
class ProgressRing;
}

// Where every owner and staff sign-in lands (and the splash, when a session exists): decides
// who the signed-in user is and in which gym they work, records the choice in the account's
// `users` row, prepares the stores and opens the role's home with nothing behind it. Shows a
// progress ring with one status line; a failure shows its text in red and returns to the
// sign-in screen after 3 seconds.
class PostLoginHandlerScreen : public QWidget
{
    Q_OBJECT
public:
    explicit PostLoginHandlerScreen(QWidget *parent = nullptr);

    QString statusText() const { return _statusText; }
    double progress() const { return _progress; }
    std::optional<QString> errorText() const { return _errorText; }

    static constexpr int kSessionLooks = 30;
    static constexpr int kSessionLookMs = 100;
    static constexpr int kFailureDelayMs = 3000;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _handleLogin();
    QCoro::Task<> _staffLookup(AppStore::AccountUser user, QString email);
    QCoro::Task<> _handleAppRestore(AppStore::AccountUser user);
    QCoro::Task<> _handleMember(QString uid, QString phone, QString gymId);
    QCoro::Task<> _handleAdmin(QString uid, QString phone, Row userRow);
    QCoro::Task<> _createNewAdminWorkspace(AppStore::AccountUser user, QString ownerName, QString phone);
    QCoro::Task<> _setupNewStaffSession(AppStore::AccountUser user, Row staffRow);
    QCoro::Task<> _showStaffGymSelectionSheet(AppStore::AccountUser user, RowList rows);
    QCoro::Task<> _showProfileCompletionDialog(AppStore::AccountUser user);
    QCoro::Task<QString> ownedGymOrFallback(QString uid, QString gymId);
    void _goHomeByRole();
    void _goHomeMember();
    void _updateStatus(const QString &text, double fraction);
    QCoro::Task<> _fail(QString message);
    bool isShown() const;

    QString _statusText = QStringLiteral("Checking account…");
    double _progress = 0.0;
    std::optional<QString> _errorText;
    bool _started = false;

    QWidget *m_logo;
    ui::ProgressRing *m_ring;
    QLabel *m_status;
    QLabel *m_returning;
};
