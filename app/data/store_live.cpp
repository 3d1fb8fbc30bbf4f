// The realtime feed of members and invoices into the store: the gym's lists take each change
// in place, the pages loaded from the server follow it by the rules they were read with
// (page_rules.h), and a member moved between the counts reads the dashboard figures again.
// Every desk thus shows what another desk changed, without a reload.
#include "data/member_status.h"
#include "data/page_rules.h"
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

struct AppStore::PageRulesHeld
{
    PageRules::Rule members;
    PageRules::Rule memberSearch;
    PageRules::Rule expiry;
    PageRules::Rule invoices;
};

namespace {

const QString kId = QStringLiteral("id");
const QString kGymId = QStringLiteral("gymId");

// More changed rows than this at once (a whole table read again after a reconnect) are not
// looked at one by one for the pages: their rows are taken again as the lists hold them.
constexpr qsizetype kChangesFollowedOneByOne = 512;

qsizetype countOf(const RowChanges &c)
{
    return c.added.size() + c.changed.size() + c.removed.size();
}

// The page's own rows as the list holds them now: for a change too large to follow row by
// row. Rows gone from the list leave the page; nothing joins.
RowChanges refreshHeld(RowList &page, const std::function<const Row *(const QString &)> &rowOf)
{
    RowChanges out;
    for (qsizetype i = page.size() - 1; i >= 0; --i) {
        const QString id = Rows::text(page.at(i).value(kId));
        const Row *now = rowOf(id);
        if (!now) {
            page.removeAt(i);
            out.removed.append(id);
        } else if (!page.at(i).isSharedWith(*now) && page.at(i) != *now) {
            page[i] = *now;
            out.changed.append(id);
        }
    }
    return out;
}

RowChanges followPage(RowList &page, bool hasMore, const PageRules::Rule *rule, const RowChanges &changes,
    const std::function<const Row *(const QString &)> &rowOf)
{
    if (page.isEmpty() && (!rule || !rule->holds))
        return {};
    if (!rule || countOf(changes) > kChangesFollowedOneByOne)
        return refreshHeld(page, rowOf);
    return PageRules::follow(page, hasMore, *rule, changes, rowOf);
}

} // namespace

void AppStore::_setPageRule(PagedList list, const PageRules::Rule &rule)
{
    if (!m_pageRules)
        m_pageRules = std::make_shared<PageRulesHeld>();
    switch (list) {
    case PagedList::members:
        m_pageRules->members = rule;
        break;
    case PagedList::memberSearch:
        m_pageRules->memberSearch = rule;
        break;
    case PagedList::expiry:
        m_pageRules->expiry = rule;
        break;
    case PagedList::invoices:
        m_pageRules->invoices = rule;
        break;
    }
}

void AppStore::_takeMemberDelivery(const Supabase::RowStream &stream, const Supabase::RowDelta &delta)
{
    // A stream started from the very rows the list holds (the gym load's seed) changes nothing.
    if (delta.reset && stream.sharesRowsWith(members))
        return;
    _applyMemberDelta(delta.reset ? stream.rowList() : RowList(), delta);
}

void AppStore::_applyMemberDelta(const RowList &streamRows, const Supabase::RowDelta &delta)
{
    const QDate today = Clock::today();
    // Where each member delivered stood in the counts before, to tell whether the figures moved.
    bool countsMoved = delta.reset;
    QHash<QString, QString> countBefore;
    if (!delta.reset) {
        for (const RowList *rows : { &delta.upserted, &delta.removed }) {
            for (const Row &row : *rows) {
                const QString id = Rows::text(row.value(kId));
                const Row *cached = cachedMember(id);
                countBefore.insert(id, cached ? MemberStatus::countKey(*cached, today) : QStringLiteral("-"));
            }
        }
    }
    const QHash<QString, QVariant> beingWritten = _plansBeingWritten();
    // The whole set read again holds what the backend stored: the new member of an admission
    // of this desk still on its way, or whose lost answer is being looked up, is not in it yet.
    // He stays, as his invoice does; the answer or the look-up settles him.
    const RowList unanswered = delta.reset ? _unansweredNewMembers() : RowList();

    const bool hadMembers = !members.isEmpty();
    RowChanges changes = applyRowDelta(members, streamRows, delta);
    for (const Row &row : std::as_const(unanswered)) {
        const QString id = Rows::text(row.value(kId));
        if (cachedMember(id))
            continue;
        appendListRow(members, row);
        if (!changes.removed.removeOne(id))
            changes.added.append(id);
    }
    if (changes.isEmpty())
        return;
    // A member another desk moved to a new id is the same member: pages follow him there.
    for (const Supabase::RowDelta::Move &move : delta.moved) {
        const QString from = Rows::text(move.from.value(kId));
        const QString to = Rows::text(move.to.value(kId));
        if (changes.removed.contains(from) && cachedMember(to))
            changes.moved.insert(from, to);
    }
    // Every member gone at once, read again after a reconnect: the gym may not have lost its
    // members, the account may have lost the gym.
    if (delta.reset && hadMembers && members.isEmpty())
        checkStanding();
    for (auto it = beingWritten.cbegin(); it != beingWritten.cend(); ++it) {
        if (changes.changed.contains(it.key()))
            _takeDeliveredPlan(it.key(), it.value());
    }

    const auto rowOf = [this](const QString &id) { return cachedMember(id); };
    const PageRules::Rule *rules = m_pageRules ? &m_pageRules->members : nullptr;
    const PageRules::Rule *searchRule = m_pageRules ? &m_pageRules->memberSearch : nullptr;
    followPage(pagedMembers, membersHasMore, searchActive ? searchRule : rules, changes, rowOf);
    if (searchActive)
        followPage(searchResults, searchResults.size() >= kSearchLimit, searchRule, changes, rowOf);
    followPage(
        pagedExpiryMembers, expiryHasMore, m_pageRules ? &m_pageRules->expiry : nullptr, changes, rowOf);

    if (!countsMoved) {
        for (const QStringList *ids : { &changes.added, &changes.changed, &changes.removed }) {
            for (const QString &id : *ids) {
                const Row *now = rowOf(id);
                const QString after = now ? MemberStatus::countKey(*now, today) : QStringLiteral("-");
                if (countBefore.value(id, QStringLiteral("-")) != after)
                    countsMoved = true;
            }
        }
    }
    notify(StoreArea::members, changes);
    // (Member counts are the dashboard statistics'; the row "counts" has invoices only.)
    if (countsMoved)
        _followFigures(false);
}

void AppStore::_takeInvoiceDelivery(const Supabase::RowStream &stream, const Supabase::RowDelta &delta)
{
    if (delta.reset && stream.sharesRowsWith(payments))
        return;
    _applyInvoiceDelta(delta.reset ? stream.rowList() : RowList(), delta);
}

void AppStore::_applyInvoiceDelta(const RowList &streamRows, const Supabase::RowDelta &delta)
{
    // The whole set read again holds what the backend stored: this desk's new invoices that
    // are still on their way, or whose lost answer is being looked up, are not in it yet. They
    // stay; the answer or the look-up settles them.
    const RowList unanswered = delta.reset ? _unansweredNewInvoices() : RowList();
    RowChanges changes = applyRowDelta(payments, streamRows, delta);
    for (const Row &row : std::as_const(unanswered)) {
        const QString id = Rows::text(row.value(kId));
        if (cachedInvoice(id))
            continue;
        appendListRow(payments, row);
        if (!changes.removed.removeOne(id))
            changes.added.append(id);
    }
    if (changes.isEmpty())
        return;
    const auto rowOf = [this](const QString &id) { return cachedInvoice(id); };
    followPage(
        pagedInvoices, invoicesHasMore, m_pageRules ? &m_pageRules->invoices : nullptr, changes, rowOf);
    notify(StoreArea::payments, changes);
}

// --- Rows deleted while the feed did not say so -------------------------------------------

QCoro::Task<bool> AppStore::memberStillStored(QString memberId)
{
    // The new member of an admission still on its way may be stored a moment later.
    for (const Row &row : _unansweredNewMembers()) {
        if (Rows::text(row.value(kId)) == memberId)
            co_return true;
    }
    co_return co_await _stillStored(QStringLiteral("members"), memberId);
}

QCoro::Task<bool> AppStore::invoiceStillStored(QString invoiceId)
{
    // Not found while its write is still on its way is not gone: it may be stored a moment
    // later, and its answer or the look-up settles it.
    if (m_newInvoices.contains(invoiceId)) {
        const Row *cached = cachedInvoice(invoiceId);
        if (cached && invoiceNoPending(*cached))
            co_return true;
    }
    co_return co_await _stillStored(QStringLiteral("payments"), invoiceId);
}

QCoro::Task<bool> AppStore::_stillStored(QString table, QString id)
{
    if (!client || activeGymId.isEmpty() || memberMode || id.isEmpty())
        co_return true;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    try {
        const Supabase::QueryResult found
            = co_await client->from(table).select(kId).eq(kGymId, gym).eq(kId, id).maybeSingle().execute();
        if (!self || found.hasRow() || gym != activeGymId)
            co_return true;
        // Nothing is what a removed account reads too: that is not the row's loss.
        const Standing account = co_await readStanding();
        if (!self || gym != activeGymId)
            co_return true;
        if (account != Standing::Belongs) {
            reportStanding(account);
            co_return true;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read whether %1 %2 is still stored: %3")
                                    .arg(table, id, QString::fromUtf8(e.what()));
        co_return true;
    }
    // Gone: the lists let go of it as the feed's delete would have.
    Supabase::RowDelta delta;
    Row gone;
    gone.insert(kId, id);
    gone.insert(kGymId, gym);
    delta.removed.append(gone);
    if (table == QLatin1String("members"))
        _applyMemberDelta({}, delta);
    else
        _applyInvoiceDelta({}, delta);
    co_return false;
}
