#pragma once

#include "json/Row.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class AppStore;
class QLabel;
namespace pageparts {
class ScrollPage;
}

// "Member Profile": the trainer's view of one member (status, photo, contact buttons under
// the gym's rights, personal details, latest plans, "Assign Workout", billing history).
// Its input is the member row of its route's arguments; it reads only the store's caches.
class TrainerProfileScreen : public QWidget
{
    Q_OBJECT
public:
    // arguments: the member row; without one the page's route arguments are read when it is
    // first shown.
    explicit TrainerProfileScreen(const QVariant &arguments = {}, QWidget *parent = nullptr);

    // The membership (kind "gym") or personal-training (kind "extra") invoice with the
    // latest end date; an invoice without a readable end date comes last.
    static std::optional<Row> _getLatestInvoice(const RowList &payments, const QString &memberId, bool extra);
    // The member's invoices, newest first by "date".
    static RowList billingHistory(const RowList &payments, const QString &memberId);

    int shownInvoices() const { return _shownInvoices; }
    void _loadMoreInvoices();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _setArguments(const QVariant &arguments);
    void _build();
    void _fillView();
    Row _memberRow() const;
    // The page's pieces, made with their parent.
    QWidget *_headerCard(const Row &member, const QString &name, const QString &phone, QWidget *parent);
    QWidget *_personalInfoCard(const Row &member, QWidget *parent);
    QWidget *_planSection(const std::optional<Row> &gym, const std::optional<Row> &extra, QWidget *parent);
    QWidget *_planCard(const QString &title, const Row &invoice, const QString &glyph, QWidget *parent);
    QWidget *_assignWorkoutButton(QWidget *parent);
    QWidget *_invoiceCard(const Row &invoice, QWidget *parent);
    // The phone and the calling code it was stored under.
    void _launchPhone(const QString &phone, const QString &code);
    void _launchWhatsApp(const QString &phone, const QString &code);

    AppStore &_store;
    bool _argumentsRead = false;
    QVariantMap _route;
    QString _memberId;
    int _shownInvoices = 3;
    QStringList _shownInvoiceIds;
    pageparts::ScrollPage *m_page = nullptr;
    QLabel *m_notFound = nullptr;
    // "Scroll down to load more" under the invoices shown while more are left.
    QLabel *m_moreHint = nullptr;
};
