// Paging and search of the member, expiry and invoice lists, and the dashboard search.
//
// Every value a user typed or picked reaches the backend only as a filter value of the
// query builder, which quotes it; texts meant to match literally have their LIKE wildcards
// escaped, so "50%" finds "50%" and "a,b)" cannot add a branch to an or-filter.
#include "data/member_status.h"
#include "data/page_rules.h"
#include "data/store.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <exception>

using Supabase::Condition;
using Supabase::Is;
using Supabase::QueryBuilder;
namespace Like = Supabase::Like;

namespace {

const QString kMembers = QStringLiteral("members");
const QString kPayments = QStringLiteral("payments");

bool isDigits(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// The digit text as an invoice number, when it fits one.
std::optional<qint64> asInteger(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Asks for the page after the rows the list holds.
void askNextPage(QueryBuilder &query, const RowList &list)
{
    const qint64 offset = list.size();
    query.range(offset, offset + AppStore::kPageSize - 1);
}

// Adds a delivered page to the list; a short or empty page is the last one. A row the list
// already holds (the realtime feed put it in while the page was on its way) is not added twice.
void takePage(RowList &list, bool &hasMore, const RowList &rows)
{
    if (rows.isEmpty()) {
        hasMore = false;
        return;
    }
    QSet<QString> held;
    for (const Row &row : std::as_const(list))
        held.insert(Rows::text(row.value(QStringLiteral("id"))));
    for (const Row &row : rows) {
        if (!held.contains(Rows::text(row.value(QStringLiteral("id")))))
            list.append(row);
    }
    if (rows.size() < AppStore::kPageSize)
        hasMore = false;
}

// "Empty or false" of a flag column, as an or-filter.
Condition emptyOrFalse(const QString &column)
{
    return Condition::anyOf({ Condition::is(column, Is::Null), Condition::eq(column, false) });
}

// The text condition of a member search: digits look in the id and phone texts, anything
// else in the lower-cased name.
Condition memberTextCondition(const QString &text)
{
    if (isDigits(text))
        return Condition::anyOf({ Condition::ilike(QStringLiteral("idStr"), Like::contains(text)),
            Condition::ilike(QStringLiteral("phoneStr"), Like::contains(text)) });
    return Condition::ilike(QStringLiteral("nameLower"), Like::contains(text.toLower()));
}

// A text of a row value with a fallback column when the first holds no value.
QString trimmedOr(const Row &row, const QString &first, const QString &second)
{
    const QVariant v = row.value(first);
    return Rows::text(v.isNull() ? row.value(second) : v).trimmed();
}

} // namespace

AppStore::MemberFilter::MemberFilter()
    : statusFilter(QStringLiteral("all")), genderFilter(QStringLiteral("All")),
      batchFilter(QStringLiteral("All")), planFilter(QStringLiteral("All")), inactiveOnly(false)
{ }

// The member filter shared by the member pages and the member search.
static void applyMemberFilter(QueryBuilder &query, const QString &gymId, const AppStore::MemberFilter &f)
{
    query.eq(QStringLiteral("gymId"), gymId);
    if (f.inactiveOnly)
        query.eq(QStringLiteral("markedOut"), true);
    else
        query.where(emptyOrFalse(QStringLiteral("markedOut")));
    if (f.genderFilter != QLatin1String("All"))
        query.ilike(QStringLiteral("gender"), Like::literal(f.genderFilter));
    if (f.batchFilter != QLatin1String("All"))
        query.eq(QStringLiteral("batch"), f.batchFilter);
    if (f.planFilter != QLatin1String("All"))
        query.ilike(QStringLiteral("plan"), Like::literal(f.planFilter));
    if (f.inactiveOnly)
        return;
    // Whole days, as every status and count: a plan ending today has expired.
    const QString activeFrom = Rows::isoLocal(MemberStatus::activeFrom(Clock::today()));
    if (f.statusFilter == QLatin1String("active")) {
        query.where(emptyOrFalse(QStringLiteral("blocked")));
        query.or_({ Condition::eq(QStringLiteral("vip"), true),
            Condition::gte(QStringLiteral("endDate"), activeFrom) });
    } else if (f.statusFilter == QLatin1String("expired")) {
        query.where(emptyOrFalse(QStringLiteral("vip")));
        query.where(emptyOrFalse(QStringLiteral("blocked")));
        query.lt(QStringLiteral("endDate"), activeFrom);
    } else if (f.statusFilter == QLatin1String("blocked")) {
        query.eq(QStringLiteral("blocked"), true);
    }
}

bool AppStore::searchIdLess(const Row &a, const Row &b, const QString &text)
{
    const QString idA = trimmedOr(a, QStringLiteral("idStr"), QStringLiteral("id"));
    const QString idB = trimmedOr(b, QStringLiteral("idStr"), QStringLiteral("id"));
    const bool eqA = idA == text, eqB = idB == text;
    if (eqA != eqB)
        return eqA;
    const bool startA = idA.startsWith(text), startB = idB.startsWith(text);
    if (startA != startB)
        return startA;
    const auto numA = asInteger(idA), numB = asInteger(idB);
    if (startA) {
        if (numA && numB)
            return *numA < *numB;
        if (idA.size() != idB.size())
            return idA.size() < idB.size();
        return idA < idB;
    }
    const bool phoneA = trimmedOr(a, QStringLiteral("phoneStr"), QStringLiteral("phone")).startsWith(text);
    const bool phoneB = trimmedOr(b, QStringLiteral("phoneStr"), QStringLiteral("phone")).startsWith(text);
    if (phoneA != phoneB)
        return phoneA;
    if (numA && numB)
        return *numA < *numB;
    return false;
}

bool AppStore::searchNameLess(const Row &a, const Row &b, const QString &lowerText)
{
    const QString nameA = Rows::text(a.value(QStringLiteral("nameLower")));
    const QString nameB = Rows::text(b.value(QStringLiteral("nameLower")));
    const bool startA = nameA.startsWith(lowerText), startB = nameB.startsWith(lowerText);
    if (startA != startB)
        return startA;
    return nameA < nameB;
}

QCoro::Task<> AppStore::loadMemberPage(bool reset, MemberSort sort, MemberFilter filter)
{
    if (memberMode || activeGymId.isEmpty())
        co_return;
    if (reset) {
        searchActive = false;
        searchQuery.clear();
    }
    if (searchActive)
        co_return;
    if (reset)
        (void)fetchRealtimeDashboardStats(); // started, not awaited
    if (membersLoading || (!reset && !membersHasMore))
        co_return;

    QPointer<AppStore> self(this);
    membersLoading = true;
    membersReadError.clear();
    const quint64 run = ++memberListRun;
    if (reset || pagedMembers.isEmpty())
        _setPageRule(PagedList::members, PageRules::memberPage(sort, filter, Clock::today()));
    if (reset) {
        pagedMembers.clear();
        membersHasMore = true;
    }
    try {
        QueryBuilder query = client->from(kMembers).select();
        applyMemberFilter(query, activeGymId, filter);
        switch (sort) {
        case MemberSort::az:
            query.order(QStringLiteral("nameLower"), true, false);
            break;
        case MemberSort::za:
            query.order(QStringLiteral("nameLower"), false, false);
            break;
        case MemberSort::newest:
            query.order(QStringLiteral("startDate"), false, false);
            break;
        case MemberSort::oldest:
            query.order(QStringLiteral("startDate"), true, false);
            break;
        }
        askNextPage(query, pagedMembers);
        const Supabase::QueryResult result = co_await query.execute();
        if (!self)
            co_return;
        // A search or a newer page load took the list meanwhile: this page is stale.
        if (run == memberListRun && !searchActive) {
            takePage(pagedMembers, membersHasMore, result.rows());
            // Nothing at all may be an account the owner removed: then that is what the list
            // says, not that the gym has nobody.
            if (pagedMembers.isEmpty()) {
                const bool lost = co_await emptyBecauseAccessEnded();
                if (!self)
                    co_return;
                if (lost && run == memberListRun && !searchActive)
                    membersReadError = standingText(standing);
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("❌ loadMemberPage failed: ") + errorText(e);
        if (run == memberListRun && !searchActive)
            membersReadError = errorText(e);
    }
    if (run == memberListRun)
        membersLoading = false;
    refreshUI();
}

QCoro::Task<> AppStore::searchMembers(QString query, bool reset, MemberFilter filter)
{
    if (activeGymId.isEmpty())
        co_return;
    const QString text = query.trimmed();
    if (text.isEmpty()) {
        clearMemberSearch();
        co_return;
    }
    QPointer<AppStore> self(this);

    // The same search again reveals the next hits, after a short pause, without a read.
    if (!reset && searchActive && searchQuery == text) {
        if (!membersHasMore || membersLoading)
            co_return;
        membersLoading = true;
        const quint64 run = ++memberListRun;
        refreshUI();
        co_await QCoro::sleepFor(std::chrono::milliseconds(kRevealDelayMs));
        if (!self || run != memberListRun)
            co_return; // a newer load or search owns the list now
        if (searchActive && searchQuery == text) {
            const qsizetype shown = pagedMembers.size();
            pagedMembers.append(searchResults.mid(shown, kPageSize));
            membersHasMore = pagedMembers.size() < searchResults.size();
        }
        membersLoading = false;
        refreshUI();
        co_return;
    }
    if (membersLoading && searchQuery == text && !reset)
        co_return;

    searchActive = true;
    searchQuery = text;
    membersLoading = true;
    membersReadError.clear();
    const quint64 run = ++memberListRun;
    pagedMembers.clear();
    searchResults.clear();
    membersHasMore = true;
    _setPageRule(PagedList::memberSearch, PageRules::memberSearch(text, filter, Clock::today()));
    refreshUI();

    try {
        QueryBuilder read = client->from(kMembers).select();
        applyMemberFilter(read, activeGymId, filter);
        read.where(memberTextCondition(text)).limit(kSearchLimit);
        const Supabase::QueryResult result = co_await read.execute();
        if (!self)
            co_return;
        // Dropped when the user left search mode, typed something else or searched anew.
        if (run == memberListRun && searchActive && searchQuery == text) {
            RowList hits = result.rows();
            const bool digits = isDigits(text);
            if (digits) {
                std::stable_sort(hits.begin(), hits.end(),
                    [&text](const Row &a, const Row &b) { return searchIdLess(a, b, text); });
            } else {
                const QString lower = text.toLower();
                std::stable_sort(hits.begin(), hits.end(),
                    [&lower](const Row &a, const Row &b) { return searchNameLess(a, b, lower); });
            }
            // A digit text that finds no member may be an invoice number: its members.
            const auto number = digits ? asInteger(text) : std::nullopt;
            if (hits.isEmpty() && number) {
                const QString gym = activeGymId;
                const Supabase::QueryResult invoices = co_await client->from(kPayments)
                                                           .select(QStringLiteral("memberId"))
                                                           .eq(QStringLiteral("gymId"), gym)
                                                           .eq(QStringLiteral("invoiceNo"), *number)
                                                           .limit(10)
                                                           .execute();
                if (!self)
                    co_return;
                QVariantList ids;
                QSet<QString> seen;
                for (const Row &invoice : invoices.rows()) {
                    const QString id = Rows::text(invoice.value(QStringLiteral("memberId")));
                    if (id.isEmpty() || seen.contains(id))
                        continue;
                    seen.insert(id);
                    if (ids.size() < 10)
                        ids.append(id);
                }
                if (!ids.isEmpty()) {
                    const Supabase::QueryResult owners = co_await client->from(kMembers)
                                                             .select()
                                                             .eq(QStringLiteral("gymId"), gym)
                                                             .in(QStringLiteral("id"), ids)
                                                             .execute();
                    if (!self)
                        co_return;
                    hits = owners.rows();
                    // Found through an invoice number, not by their own values: the hits stay
                    // current, and no other member joins them.
                    _setPageRule(PagedList::memberSearch, PageRules::Rule());
                }
            }
            if (run == memberListRun && searchActive && searchQuery == text) {
                searchResults = hits;
                pagedMembers = hits.mid(0, kPageSize);
                membersHasMore = hits.size() > kPageSize;
            }
            // No hit may be an account the owner removed: the search then says so instead.
            if (hits.isEmpty()) {
                const bool lost = co_await emptyBecauseAccessEnded();
                if (!self)
                    co_return;
                if (lost && run == memberListRun && searchActive && searchQuery == text)
                    membersReadError = standingText(standing);
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("❌ searchMembers failed: ") + errorText(e);
        if (run == memberListRun && searchActive && searchQuery == text)
            membersReadError = errorText(e);
    }
    if (run == memberListRun)
        membersLoading = false;
    refreshUI();
}

void AppStore::clearMemberSearch()
{
    (void)reloadMemberPage(MemberSort::az, MemberFilter()); // started, not awaited
}

QCoro::Task<> AppStore::loadExpiryPage(bool reset, ExpirySort sort, ExpiryWindow window)
{
    if (activeGymId.isEmpty())
        co_return;
    if (expiryLoading || (!reset && !expiryHasMore))
        co_return;
    QPointer<AppStore> self(this);
    expiryLoading = true;
    expiryReadError.clear();
    if (reset || pagedExpiryMembers.isEmpty())
        _setPageRule(PagedList::expiry, PageRules::expiryPage(sort, window, Clock::today()));
    if (reset) {
        pagedExpiryMembers.clear();
        expiryHasMore = true;
    }
    try {
        QueryBuilder query = client->from(kMembers).select();
        query.eq(QStringLiteral("gymId"), activeGymId)
            .eq(QStringLiteral("vip"), false)
            .eq(QStringLiteral("blocked"), false)
            .eq(QStringLiteral("markedOut"), false);
        // Half-open windows of whole days (those of every list and count): an end at any
        // time of its last day belongs to the window, and every moment falls in exactly one.
        const QString endDate = QStringLiteral("endDate");
        const MemberStatus::Interval bounds = MemberStatus::boundsOf(window, Clock::today());
        if (bounds.from.isValid())
            query.gte(endDate, Rows::isoLocal(bounds.from));
        query.lt(endDate, Rows::isoLocal(bounds.until));
        const bool descending
            = window == ExpiryWindow::expired ? sort == ExpirySort::earliest : sort == ExpirySort::oldest;
        query.order(endDate, !descending, false);
        askNextPage(query, pagedExpiryMembers);
        const Supabase::QueryResult result = co_await query.execute();
        if (!self)
            co_return;
        takePage(pagedExpiryMembers, expiryHasMore, result.rows());
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("❌ loadExpiryPage failed: ") + errorText(e);
        expiryReadError = errorText(e);
    }
    expiryLoading = false;
    refreshUI();
}

QCoro::Task<> AppStore::loadInvoicePage(bool reset, bool dueOnly)
{
    if (activeGymId.isEmpty() || invoicesLoading)
        co_return;
    if (!reset && dueOnly != invoicesDueOnly)
        reset = true;
    if (!reset && !invoicesHasMore)
        co_return;
    QPointer<AppStore> self(this);
    invoicesLoading = true;
    invoicesReadError.clear();
    if (reset || pagedInvoices.isEmpty())
        _setPageRule(PagedList::invoices, PageRules::invoicePage(dueOnly));
    if (reset) {
        pagedInvoices.clear();
        invoicesHasMore = true;
        invoicesDueOnly = dueOnly;
    }
    try {
        // A member session reads the member's own invoices only; without a member id it
        // has nothing of its own to read.
        if (memberMode && !(memberId && !memberId->isEmpty())) {
            invoicesHasMore = false;
        } else {
            QueryBuilder query = client->from(kPayments).select();
            query.eq(QStringLiteral("gymId"), activeGymId);
            if (dueOnly)
                query.gt(QStringLiteral("remaining"), 0);
            if (memberMode)
                query.eq(QStringLiteral("memberId"), *memberId);
            query.order(QStringLiteral("date"), false, false);
            askNextPage(query, pagedInvoices);
            const Supabase::QueryResult result = co_await query.execute();
            if (!self)
                co_return;
            takePage(pagedInvoices, invoicesHasMore, result.rows());
            if (pagedInvoices.isEmpty()) {
                const bool lost = co_await emptyBecauseAccessEnded();
                if (!self)
                    co_return;
                if (lost)
                    invoicesReadError = standingText(standing);
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qWarning().noquote() << QStringLiteral("❌ loadInvoicePage failed: ") + errorText(e);
        invoicesReadError = errorText(e);
    }
    invoicesLoading = false;
    refreshUI();
}

QCoro::Task<AppStore::SearchResult> AppStore::searchDashboard(QString text)
{
    const QString trimmed = text.trimmed();
    if (activeGymId.isEmpty() || trimmed.isEmpty())
        co_return SearchResult {};
    QPointer<AppStore> self(this);
    QueryBuilder query = client->from(kMembers).select();
    query.eq(QStringLiteral("gymId"), activeGymId).where(memberTextCondition(trimmed)).limit(10);
    const Supabase::QueryResult members = co_await query.execute();
    SearchResult result;
    result.members = members.rows();
    if (!self)
        co_return result;
    // The invoice half reports its own failure as no invoices: the members found stay.
    try {
        result.invoices = co_await searchInvoices(10, trimmed);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ searchInvoices failed: ") + errorText(e);
    }
    // Nothing found may be an account that lost the gym: that is no "nothing found".
    if (self && result.members.isEmpty() && result.invoices.isEmpty()) {
        const bool lost = co_await emptyBecauseAccessEnded();
        if (self && lost)
            throw AppError(standingText(standing));
    }
    co_return result;
}

QCoro::Task<RowList> AppStore::searchInvoices(int limit, QString text)
{
    const QString trimmed = text.trimmed();
    if (activeGymId.isEmpty() || trimmed.isEmpty())
        co_return RowList {};
    QueryBuilder query = client->from(kPayments).select();
    query.eq(QStringLiteral("gymId"), activeGymId);
    const auto number = isDigits(trimmed) ? asInteger(trimmed) : std::nullopt;
    if (number) {
        query.eq(QStringLiteral("invoiceNo"), *number);
    } else {
        const QString pattern = Like::contains(trimmed.toLower());
        query.or_({ Condition::ilike(QStringLiteral("memberName"), pattern),
            Condition::ilike(QStringLiteral("memberId"), pattern) });
        query.order(QStringLiteral("date"), false, false);
    }
    query.limit(limit);
    const Supabase::QueryResult result = co_await query.execute();
    co_return result.rows();
}
