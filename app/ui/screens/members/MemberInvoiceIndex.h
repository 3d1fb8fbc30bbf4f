#pragma once

#include "data/store.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

// Which cached invoices belong to which member, kept up to date from the store's invoice
// changes, so a list of thousands of members finds each member's invoices without scanning
// every invoice for every tile. Built on first use; a change of a few invoices moves only
// those.
class MemberInvoiceIndex
{
public:
    // memberOf: the member id an invoice row belongs to (as text; empty: none).
    using MemberOf = std::function<QString(const Row &)>;
    explicit MemberInvoiceIndex(const AppStore &store, MemberOf memberOf);

    // The member's invoices in the store's order of `payments`.
    RowList invoicesOf(const QString &memberId) const;
    // Follows a change of `payments`; returns the members whose invoices may have changed,
    // or none (nullopt) when every member may have.
    std::optional<QSet<QString>> update(const RowChanges &changes);

private:
    void build() const;
    // Where each invoice id stands in `payments`, so a tile finds its invoices without a
    // scan of the whole table per invoice.
    int positionOf(const QString &invoiceId) const;

    const AppStore &m_store;
    MemberOf m_memberOf;
    mutable bool m_built = false;
    mutable QHash<QString, QStringList> m_byMember; // member id -> invoice ids
    mutable QHash<QString, QString> m_memberOfInvoice; // invoice id -> member id
    // Valid until invoices are added or removed (a row changed in place keeps its place).
    mutable QHash<QString, int> m_positions;
    mutable bool m_positionsValid = false;
};
