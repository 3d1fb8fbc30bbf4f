/*
 * Keeps two maps, from member to invoice ids and from invoice id to member, beside a table of row
 * positions. The first lookup fills the maps; each lookup then turns the member's ids into
 * positions and copies those rows from the store. A store change edits the maps in place, and only
 * a change of everything discards them, so update has to hear of a change before the next lookup.
 */
#include "ui/screens/members/MemberInvoiceIndex.h"

#include "data/store_writes.h"

#include <algorithm>

MemberInvoiceIndex::MemberInvoiceIndex(const AppStore &store, MemberOf memberOf)
    : m_store(store), m_memberOf(std::move(memberOf))
{ }

void MemberInvoiceIndex::build() const
{
    m_byMember.clear();
    m_memberOfInvoice.clear();
    for (const Row &invoice : m_store.payments) {
        const QString member = m_memberOf(invoice);
        if (member.isEmpty())
            continue;
        const QString id = StoreWrites::idOf(invoice);
        m_byMember[member].append(id);
        m_memberOfInvoice.insert(id, member);
    }
    m_built = true;
}

RowList MemberInvoiceIndex::invoicesOf(const QString &memberId) const
{
    if (!m_built)
        build();
    RowList rows;
    const auto it = m_byMember.constFind(memberId);
    if (it == m_byMember.constEnd())
        return rows;
    // An edited invoice is filed again at the end of its member's ids, so the positions are sorted
    // to restore the table's order: 7, 2, 5 gives rows 2, 5, 7.
    QList<int> positions;
    for (const QString &id : it.value()) {
        const int at = positionOf(id);
        if (at >= 0)
            positions.append(at);
    }
    std::sort(positions.begin(), positions.end());
    for (int at : positions)
        rows.append(m_store.payments.at(at));
    return rows;
}

int MemberInvoiceIndex::positionOf(const QString &invoiceId) const
{
    const RowList &payments = m_store.payments;
    if (!m_positionsValid) {
        m_positions.clear();
        m_positions.reserve(payments.size());
        for (int i = 0; i < payments.size(); ++i)
            m_positions.insert(StoreWrites::idOf(payments.at(i)), i);
        m_positionsValid = true;
    }
    // A remembered position counts only while that row still carries the id; otherwise a shifted
    // table would hand out another invoice.
    const int at = m_positions.value(invoiceId, -1);
    if (at >= 0 && at < payments.size() && StoreWrites::idOf(payments.at(at)) == invoiceId)
        return at;
    // The table moved under the index without a change reaching it: look once, and build
    // the places again on the next call.
    m_positionsValid = false;
    return StoreWrites::indexById(payments, invoiceId);
}

std::optional<QSet<QString>> MemberInvoiceIndex::update(const RowChanges &changes)
{
    if (changes.all || !changes.added.isEmpty() || !changes.removed.isEmpty())
        m_positionsValid = false;
    if (changes.all) {
        m_built = false;
        return std::nullopt;
    }
    QSet<QString> touched;
    // Reports the old owner as well, so an invoice edited from member A to B touches both.
    const auto forget = [&](const QString &id) {
        const QString old = m_memberOfInvoice.take(id);
        if (old.isEmpty())
            return;
        touched.insert(old);
        auto it = m_byMember.find(old);
        if (it != m_byMember.end()) {
            it->removeAll(id);
            if (it->isEmpty())
                m_byMember.erase(it);
        }
    };
    for (const QString &id : changes.removed)
        forget(id);
    for (const QStringList *ids : { &changes.added, &changes.changed }) {
        for (const QString &id : *ids) {
            forget(id);
            const int at = StoreWrites::indexById(m_store.payments, id);
            if (at < 0)
                continue;
            const QString member = m_memberOf(m_store.payments.at(at));
            if (member.isEmpty())
                continue;
            touched.insert(member);
            // Maps not built yet stay empty, since build will read this row itself.
            if (m_built) {
                m_byMember[member].append(id);
                m_memberOfInvoice.insert(id, member);
            }
        }
    }
    return touched;
}
