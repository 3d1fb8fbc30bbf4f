#pragma once

#include "data/store.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

// What members owe. Every screen's due of a member and every due total comes from here, so
// a member owes the same amount on every list, card, banner and profile.
namespace Dues {

// What is still owed on one invoice, in whole currency units, by the rule for invoice
// amounts (InvoiceAmounts::read): price + enrollment fee - discount, plus the tax when the
// invoice carries it, less what was paid; never below 0 nor above the total; rounded.
// withExtraPrice: the member's own view, which also bills an invoice's extra price.
qint64 ofInvoice(const Row &invoice, bool withExtraPrice = false);
// The sum of the invoices' dues: what one member owes over his invoices, or a due total.
qint64 ofInvoices(const RowList &invoices, bool withExtraPrice = false);

} // namespace Dues

// The store's invoices by member and what each member owes, built on first use and kept up
// to date from the store's changes of its invoices (the store's first listener of them), so
// a list of thousands of members finds a member's invoices and due without walking every
// invoice per member.
class MemberLedger : public QObject
{
    Q_OBJECT
public:
    explicit MemberLedger(const AppStore &store, QObject *parent = nullptr);

    // The member's invoices, in the store's order of `payments`.
    RowList invoicesOf(const QString &memberId) const;
    // What the member owes over them (Dues::ofInvoices).
    qint64 dueOf(const QString &memberId) const;

    // Follows a change of the store's `payments` and says whose dues it moved.
    void follow(const RowChanges &changes);

Q_SIGNALS:
    // The dues of these members may have changed; of every member when `all`.
    void duesChanged(const QSet<QString> &members, bool all);

private:
    void build() const;
    // Where each invoice id stands in `payments`, so a member's invoices are found without a
    // scan of the whole table per invoice.
    int positionOf(const QString &invoiceId) const;

    const AppStore &m_store;
    mutable bool m_built = false;
    mutable QHash<QString, QStringList> m_byMember; // member id -> invoice ids
    mutable QHash<QString, QString> m_memberOfInvoice; // invoice id -> member id
    mutable QHash<QString, qint64> m_dues; // member id -> due, as worked out last
    // Valid until invoices are added or removed (a row changed in place keeps its place).
    mutable QHash<QString, int> m_positions;
    mutable bool m_positionsValid = false;
};
