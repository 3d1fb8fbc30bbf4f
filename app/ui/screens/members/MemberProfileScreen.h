#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
namespace ui {
class WindowCover;
}

// The profile's helpers other screens share.
namespace member_profile_screen {
// The amounts the invoice card shows (its subtotal is not limited; its due is the one rule
// of every screen, Dues::ofInvoice).
struct CardAmounts
{
    double price = 0;
    double discount = 0;
    double enrollment = 0;
    double paid = 0;
    double rate = 0;
    double tax = 0;
    double total = 0;
    qint64 due = 0;
};
CardAmounts cardAmounts(const QVariantMap &invoice);
// The member's gym invoice with the latest end (extras left out); none without one.
std::optional<QVariantMap> latestGymInvoice(const QList<QVariantMap> &invoices);
// Whether an invoice passes the section's filter chip.
bool passesFilter(const QVariantMap &invoice, const QString &filter, const QDateTime &now);
} // namespace member_profile_screen

// One member of the active gym: who he is, where his membership stands, his invoices, and
// the actions that lead to every member operation. The member row is the route argument;
// the screen reads the store's caches and follows their changes.
class MemberProfileScreen : public QWidget
{
    Q_OBJECT
public:
    explicit MemberProfileScreen(QWidget *parent = nullptr);
    ~MemberProfileScreen() override;

    // Takes the route argument (done on first show when not called before).
    void setArgument(const QVariant &argument);
    QString memberId() const { return _memberId; }
    // The member row as shown now (a copy).
    QVariantMap displayedRow() const;
    // The member's invoices, newest first.
    QList<QVariantMap> memberInvoices() const;
    bool isBusy() const { return _isBusy; }
    // Owner only: the View Password action is offered.
    static bool canResetPassword();

    QCoro::Task<> _confirmBlockToggle(QVariantMap row);
    QCoro::Task<> _confirmMarkOutToggle(QVariantMap row);
    QCoro::Task<> _confirmDelete(QVariantMap row);
    QCoro::Task<> _showPasswordDialog(QVariantMap row);
    QCoro::Task<> _pickAndCropAvatar(QVariantMap row);
    // The phone and the member row whose calling code it was stored under.
    QCoro::Task<> _launchWhatsApp(QString phone, QVariantMap member);
    void _launchPhone(const QString &phone, const QVariantMap &member);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _rebuild();
    QWidget *_headerCard(const QVariantMap &row);
    QWidget *_infoCard(const QVariantMap &row, const QList<QVariantMap> &invoices);
    QWidget *_actionRow(const QString &objectName, const QList<QWidget *> &buttons);
    QWidget *_scrollButton(const QString &objectName, const QColor &color, const QString &label,
        std::function<void()> action, bool guarded);
    QWidget *_invoiceSection(const QList<QVariantMap> &invoices);
    QWidget *_invoiceCard(const QVariantMap &invoice);
    void _showBlockedDialog();
    void _setBusy(bool busy);
    void _snack(const QString &text, bool error);
    bool _touchesMyInvoices(const RowChanges &changes) const;
    void _open(const QString &route, const QVariant &argument);
    enum class Read { Members, Payments, Settings };
    // Whether the store's rows or settings of that kind are those the profile was built from.
    bool _readSame(Read what) const;
    QString _settingsShown() const;
    void _openFullPage(const QString &route, const QVariant &argument);

    AppStore &_store;
    bool _argumentRead = false;
    QString _memberId;
    QString _memberName;
    QVariantMap _argument;
    bool _isUploadingAvatar = false;
    bool _isBusy = false;
    QString _invoiceFilter = QStringLiteral("All");
    QStringList _shownInvoiceIds;

    // What the profile was last built from: the store's lists as they were (shared, not
    // copied) and the settings that shape its texts.
    struct ReadState
    {
        RowList members;
        RowList pagedMembers;
        RowList payments;
        QString settings;
        // The member's row the profile shows (read from the lists above).
        QVariantMap row;
    };
    std::optional<ReadState> m_read;
    quint64 m_builds = 0; // each rebuild's number: a part made a turn later is for the latest only

    QVBoxLayout *m_column = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_notFound = nullptr;
    QPointer<QWidget> m_cover;
};
