#include "data/member_dues.h"

#include "data/invoice_amounts.h"
#include "data/invoice_keys.h"
#include "data/store_writes.h"

#include <algorithm>

namespace Dues {

qint64 ofInvoice(const Row &invoice, bool withExtraPrice)
{
    return qint64(InvoiceAmounts::read(invoice, withExtraPrice).due);
}

qint64 ofInvoices(const RowList &invoices, bool withExtraPrice)
{
    qint64 sum = 0;
    for (const Row &invoice : invoices)
        sum += ofInvoice(invoice, withExtraPrice);
    return sum;
}

} // namespace Dues

MemberLedger::MemberLedger(const AppStore &store, QObject *parent) : QObject(parent), m_store(store)
{ }

void MemberLedger::build() const
{
    m_byMember.clear();
    m_memberOfInvoice.clear();
    m_dues.clear();
    for (const Row &invoice : m_store.payments) {
        const QString member = InvoiceKeys::memberId(invoice);
        if (member.isEmpty())
            continue;
        const QString id = StoreWrites::idOf(invoice);
        m_byMember[member].append(id);
        m_memberOfInvoice.insert(id, member);
    }
    m_built = true;
}

RowList MemberLedger::invoicesOf(const QString &memberId) const
{
    if (!m_built)
        build();
    RowList rows;
    const auto it = m_byMember.constFind(memberId);
    if (it == m_byMember.constEnd())
        return rows;
    QList<int> positions;
    for (const QString &id : it.value()) {
        const int at = positionOf(id);
        if (at >= 0)
            positions.append(at);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int at : positions)
        rows.append(m_store.payments.at(at));
    return rows;
}

qint64 MemberLedger::dueOf(const QString &memberId) const
{
    if (!m_built)
        build();
    const auto known = m_dues.constFind(memberId);
    if (known != m_dues.constEnd())
        return known.value();
    const qint64 due = Dues::ofInvoices(invoicesOf(memberId));
    m_dues.insert(memberId, due);
    return due;
}

int MemberLedger::positionOf(const QString &invoiceId) const
{
    const RowList &payments = m_store.payments;
    if (!m_positionsValid) {
        m_positions.clear();
        m_positions.reserve(payments.size());
        for (int i = 0; i < payments.size(); ++i)
            m_positions.insert(StoreWrites::idOf(payments.at(i)), i);
        m_positionsValid = true;
    }
    const int at = m_positions.value(invoiceId, -1);
    if (at >= 0 && at < payments.size() && StoreWrites::idOf(payments.at(at)) == invoiceId)
        return at;
    // The table moved under the ledger without a change reaching it: look once, and build
    // the places again on the next call.
    m_positionsValid = false;
    return StoreWrites::indexById(payments, invoiceId);
}

void MemberLedger::follow(const RowChanges &changes)
{
    if (changes.isEmpty())
        return;
    if (changes.all || !changes.added.isEmpty() || !changes.removed.isEmpty())
        m_positionsValid = false;
    if (changes.all) {
        // Built again on the next question.
        m_built = false;
        m_dues.clear();
        Q_EMIT duesChanged({}, true);
        return;
    }
    if (!m_built)
        return; // nobody asked since the last rebuild: nothing to follow or announce
    QSet<QString> touched;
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
            const QString member = InvoiceKeys::memberId(m_store.payments.at(at));
            if (member.isEmpty())
                continue;
            touched.insert(member);
            m_byMember[member].append(id);
            m_memberOfInvoice.insert(id, member);
        }
    }
    for (const QString &member : std::as_const(touched))
        m_dues.remove(member);
    if (!touched.isEmpty())
        Q_EMIT duesChanged(touched, false);
}

qint64 AppStore::memberDue(const QString &memberId) const
{
    return m_ledger->dueOf(memberId);
}
