#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class AppStore;
class QLabel;
namespace pageparts {
class ScrollPage;
}

// The member's front page: his gym's name, his details, his pass with the days left and
// what he owes over all his invoices, the fitness tools, a few alerts, his password change
// and his logout. Rebuilt from the member session whenever it changes.
class MemberDashboardScreen : public QWidget
{
    Q_OBJECT
public:
    // The pages the dashboard opens that live elsewhere; the shell sets them.
    struct Pages
    {
        // Each makes its page as a child of the given host (the navigator's page host).
        std::function<QWidget *(QWidget *)> fitnessCalculator;
        std::function<QWidget *(QWidget *)> dietPlan;
        std::function<QWidget *(QWidget *)> savedDietPlans;
        std::function<QWidget *(QWidget *)> logoutLoading;
    };
    static void setPages(Pages pages);

    explicit MemberDashboardScreen(QWidget *parent = nullptr);

    struct Notification
    {
        QString title;
        QString msg;
        QString type; // "alert", "expired", "global", "gym"
    };

    QString gymName() const { return m_gymName; }
    QCoro::Task<> _loadGymName();
    QCoro::Task<> _refreshData();
    QCoro::Task<> _showChangePasswordDialog();
    QCoro::Task<> _logoutMember();
    void _viewInvoices();

    // Whole calendar days from today to the end's day (MemberStatus); none without an end.
    static std::optional<int> daysLeft(const std::optional<QDateTime> &end, const QDateTime &now);
    // "No Plan", "ACTIVE", "EXPIRED" (or "BLOCKED"): the member's status as every list
    // shows it, a plan ending today expired.
    static QString statusFor(const QVariantMap &member, const QDate &today);
    static QList<Notification> _generateMemberNotifications(
        const std::optional<QDateTime> &end, const std::optional<int> &days);
    // 07-06-2025; "-" without a date.
    static QString _fmtDate(const std::optional<QDateTime> &date);
    // A name above 20 characters is cut to 17 and "...".
    static QString titleText(const QString &gymName);
    // What the password dialog says before it asks the store, or nothing when it may ask.
    static std::optional<QString> passwordFormError(
        const QString &oldPassword, const QString &newPassword, const QString &repeated, bool hasRecord);
    // The snack text of a failed change.
    static QString passwordChangeError(const QString &error);

private:
    QCoro::Task<> _savePassword(
        QPointer<QWidget> dialog, QString oldPassword, QString newPassword, QString repeated);
    void _rebuild();
    void _prepareGlyphs();
    // Builds the page again when what it shows has changed since it was built.
    void _rebuildIfChanged();
    // What the page shows, as one text: the member's record, his dues as shown, the dial code
    // and the day his days are counted on.
    QByteArray _shownState() const;
    void _snack(const QString &text);
    void _push(const std::function<QWidget *(QWidget *)> &make);
    QWidget *_headerCard(const QVariantMap &member);
    QWidget *_membershipBigCard(const QVariantMap &member, const std::optional<int> &days);
    QWidget *_fitnessToolsRow();
    QWidget *_notificationCard(const QList<Notification> &entries);

    AppStore &store;
    QString m_gymName = QStringLiteral("GYM");
    pageparts::ScrollPage *m_page = nullptr;
    bool m_refreshing = false;
    std::optional<QByteArray> m_shownState; // of the page as built last
    quint64 m_buildRun = 0; // the latest build; the later steps of an earlier one are dropped
};
