// The store's look-ups of members and invoices by key, through indexes that follow every
// change of the lists: what a screen or the live feed finds by id or number costs the same on
// a gym of any size.
#include "data/member_dues.h"
#include "data/row_index.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "system/WhenReady.h"
#include "system/Workers.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

// Lists up to this size are indexed on the spot when first asked; larger ones on a worker as
// soon as they are replaced (tens of thousands of keys take longer than a frame).
constexpr qsizetype kIndexedAheadFrom = 2000;

} // namespace

RowIndex *AppStore::_indexOf(const RowList &list) const
{
    if (&list == &members)
        return m_memberIndex.get();
    if (&list == &payments)
        return m_invoiceIndex.get();
    return nullptr;
}

const Row *AppStore::cachedMember(const QString &id) const
{
    const qsizetype at = memberPosition(id);
    return at < 0 ? nullptr : &members.at(at);
}

qsizetype AppStore::memberPosition(const QString &id) const
{
    return m_memberIndex->positionOf(members, id);
}

const Row *AppStore::cachedInvoice(const QString &id) const
{
    const qsizetype at = invoicePosition(id);
    return at < 0 ? nullptr : &payments.at(at);
}

qsizetype AppStore::invoicePosition(const QString &id) const
{
    return m_invoiceIndex->positionOf(payments, id);
}

const Row *AppStore::cachedInvoiceByNumber(const QString &number) const
{
    const qsizetype at = m_invoiceIndex->positionOfNumber(payments, number);
    return at < 0 ? nullptr : &payments.at(at);
}

qsizetype AppStore::positionIn(const RowList &list, const QString &id) const
{
    if (RowIndex *index = _indexOf(list))
        return index->positionOf(list, id);
    return StoreWrites::indexById(list, id);
}

void AppStore::replaceListRow(RowList &list, qsizetype at, const Row &row)
{
    const Row was = list.at(at);
    _beforeListWrite(list);
    list[at] = row;
    if (RowIndex *index = _indexOf(list))
        index->replaced(list, at, was);
    _afterListWrite(list);
}

void AppStore::appendListRow(RowList &list, const Row &row)
{
    _beforeListWrite(list);
    list.append(row);
    if (RowIndex *index = _indexOf(list))
        index->inserted(list, list.size() - 1);
    _afterListWrite(list);
}

void AppStore::removeListRow(RowList &list, qsizetype at)
{
    const Row was = list.at(at);
    _beforeListWrite(list);
    list.removeAt(at);
    if (RowIndex *index = _indexOf(list))
        index->removed(list, was, at);
    _afterListWrite(list);
}

void AppStore::_followIndex(StoreArea area, const RowChanges &rows)
{
    if (area == StoreArea::members) {
        m_memberIndex->follow(members, rows);
        _indexAhead(&AppStore::members, m_memberIndex.get(), &AppStore::m_memberIndexComing);
    } else if (area == StoreArea::payments) {
        m_invoiceIndex->follow(payments, rows);
        _indexAhead(&AppStore::payments, m_invoiceIndex.get(), &AppStore::m_invoiceIndexComing);
    }
}

void AppStore::_indexAhead(RowList AppStore::*list, RowIndex *index, bool AppStore::*coming)
{
    const RowList &rows = this->*list;
    if (this->*coming || rows.size() < kIndexedAheadFrom || index->isReady(rows))
        return;
    this->*coming = true;
    // The worker reads its own copy of the list: rows are shared, never written there.
    QFuture<std::shared_ptr<RowIndex::Table>> made = QtConcurrent::run(
        Workers::pool(), [rows, numbers = index->numberColumn()] { return RowIndex::make(rows, numbers); });
    whenReady(this, made, [this, list, index, coming](std::shared_ptr<RowIndex::Table> table) {
        this->*coming = false;
        // Taken while the list is the one it was made of; a list written meanwhile is made
        // again (unless a look-up made it on the spot).
        if (!index->take(std::move(table), this->*list))
            _indexAhead(list, index, coming);
    });
}

void AppStore::_beforeListWrite(const RowList &list) const
{
    if (RowIndex *index = _indexOf(list))
        index->letGo(list);
    if (&list == &payments)
        m_ledger->letGo();
}

void AppStore::_afterListWrite(const RowList &list) const
{
    if (RowIndex *index = _indexOf(list))
        index->seeAgain(list);
    if (&list == &payments)
        m_ledger->seeAgain();
}
