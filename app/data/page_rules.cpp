/*
 * Decides which rows belong on a loaded page of members, expiring memberships or invoices and in
 * what order, and keeps such a page in step with row changes. The page functions build a Rule from
 * a filter (holds) and an ordering (before). follow applies that rule to changed rows, inserting,
 * moving, updating or dropping them, while keepCurrent refreshes or drops rows without a rule.
 * Both edit the caller's list in place and return the ids they touched.
 */
#include "data/page_rules.h"

#include "data/member_status.h"
#include "json/Json.h"
#include "utils/RowValues.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace PageRules {

namespace {

const QString kId = QStringLiteral("id");

bool isNull(const QVariant &value)
{
    return !value.isValid() || Json::isNull(value);
}

// `ilike` with a literal pattern: the whole text, letter case aside.
bool sameTextIgnoringCase(const QVariant &value, const QString &text)
{
    return !isNull(value) && Rows::text(value).compare(text, Qt::CaseInsensitive) == 0;
}

bool isDigits(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

// The member filter of the pages and the search (store_paging's applyMemberFilter).
bool passesMemberFilter(const Row &row, const AppStore::MemberFilter &f, const QDate &today)
{
    // A marked-out member shows only in the inactive view and others only outside it; that view
    // also skips the status filter further down.
    const bool markedOut = Rows::flag(row.value(QStringLiteral("markedOut")));
    if (markedOut != f.inactiveOnly)
        return false;
    if (f.genderFilter != QLatin1String("All")
        && !sameTextIgnoringCase(row.value(QStringLiteral("gender")), f.genderFilter))
        return false;
    if (f.batchFilter != QLatin1String("All")) {
        const QVariant batch = row.value(QStringLiteral("batch"));
        if (isNull(batch) || Rows::text(batch) != f.batchFilter)
            return false;
    }
    if (f.planFilter != QLatin1String("All")
        && !sameTextIgnoringCase(row.value(QStringLiteral("plan")), f.planFilter))
        return false;
    if (f.inactiveOnly)
        return true;
    const bool blocked = Rows::flag(row.value(QStringLiteral("blocked")));
    const bool vip = Rows::flag(row.value(QStringLiteral("vip")));
    const std::optional<QDateTime> end = AppStore::safeDate(row.value(QStringLiteral("endDate")));
    const QDateTime activeFrom = MemberStatus::activeFrom(today);
    // Blocked outranks vip, and vip outranks the end date: a vip whose date has passed is still
    // active. Someone who is neither vip nor blocked and has no end date matches neither active
    // nor expired.
    if (f.statusFilter == QLatin1String("active"))
        return !blocked && (vip || (end && *end >= activeFrom));
    if (f.statusFilter == QLatin1String("expired"))
        return !vip && !blocked && end && *end < activeFrom;
    if (f.statusFilter == QLatin1String("blocked"))
        return blocked;
    return true;
}

// An order by one column with nulls last, as the server's `order(column, ascending, false)`.
template<class Key> std::function<bool(const Row &, const Row &)> byColumn(Key key, bool ascending)
{
    return [key, ascending](const Row &a, const Row &b) {
        const auto ka = key(a);
        const auto kb = key(b);
        // Two missing keys compare as equal and a missing one goes after a present one in both
        // directions, which keeps this a strict weak ordering, as std::upper_bound in follow
        // needs.
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        return ascending ? *ka < *kb : *kb < *ka;
    };
}

std::optional<QString> textKey(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    return isNull(v) ? std::nullopt : std::optional<QString>(Rows::text(v));
}

std::function<bool(const Row &, const Row &)> byText(const QString &column, bool ascending)
{
    return byColumn([column](const Row &row) { return textKey(row, column); }, ascending);
}

std::function<bool(const Row &, const Row &)> byDate(const QString &column, bool ascending)
{
    return byColumn([column](const Row &row) { return AppStore::safeDate(row.value(column)); }, ascending);
}

} // namespace

Rule memberPage(AppStore::MemberSort sort, const AppStore::MemberFilter &filter, const QDate &today)
{
    Rule rule;
    // Filter and date are captured by value, so the rule can outlive this call and keeps judging
    // by the day it was built for.
    rule.holds = [filter, today](const Row &row) { return passesMemberFilter(row, filter, today); };
    switch (sort) {
    case AppStore::MemberSort::az:
        rule.before = byText(QStringLiteral("nameLower"), true);
        break;
    case AppStore::MemberSort::za:
        rule.before = byText(QStringLiteral("nameLower"), false);
        break;
    case AppStore::MemberSort::newest:
        rule.before = byDate(QStringLiteral("startDate"), false);
        break;
    case AppStore::MemberSort::oldest:
        rule.before = byDate(QStringLiteral("startDate"), true);
        break;
    }
    return rule;
}

Rule memberSearch(const QString &query, const AppStore::MemberFilter &filter, const QDate &today)
{
    const QString text = query.trimmed();
    Rule rule;
    // Digits are looked for anywhere in ids and phone numbers, so "12" finds 3124; other text
    // searches names. An empty query is not digits and lets through the members that pass the
    // filter, as any text contains the empty one.
    if (isDigits(text)) {
        rule.holds = [text, filter, today](const Row &row) {
            return passesMemberFilter(row, filter, today)
                && (Rows::text(row.value(QStringLiteral("idStr"))).contains(text)
                    || Rows::text(row.value(QStringLiteral("phoneStr"))).contains(text));
        };
        rule.before = [text](const Row &a, const Row &b) { return AppStore::searchIdLess(a, b, text); };
    } else {
        const QString lower = text.toLower();
        rule.holds = [lower, filter, today](const Row &row) {
            return passesMemberFilter(row, filter, today)
                && Rows::text(row.value(QStringLiteral("nameLower"))).contains(lower, Qt::CaseInsensitive);
        };
        rule.before = [lower](const Row &a, const Row &b) { return AppStore::searchNameLess(a, b, lower); };
    }
    return rule;
}

Rule expiryPage(AppStore::ExpirySort sort, AppStore::ExpiryWindow window, const QDate &today)
{
    const MemberStatus::Interval bounds = MemberStatus::boundsOf(window, today);
    Rule rule;
    rule.holds = [bounds](const Row &row) {
        if (Rows::flag(row.value(QStringLiteral("vip"))) || Rows::flag(row.value(QStringLiteral("blocked")))
            || Rows::flag(row.value(QStringLiteral("markedOut"))))
            return false;
        const std::optional<QDateTime> end = AppStore::safeDate(row.value(QStringLiteral("endDate")));
        // The range is half-open: a row ending exactly at until is out. An invalid from means no
        // lower limit, and a row without an end date does not hold.
        return end && (!bounds.from.isValid() || *end >= bounds.from) && *end < bounds.until;
    };
    // The expired window reads the sort the other way round: there earliest gives descending end
    // dates, while elsewhere oldest does.
    const bool descending = window == AppStore::ExpiryWindow::expired ? sort == AppStore::ExpirySort::earliest
                                                                      : sort == AppStore::ExpirySort::oldest;
    rule.before = byDate(QStringLiteral("endDate"), !descending);
    return rule;
}

Rule invoicePage(bool dueOnly)
{
    Rule rule;
    rule.holds = [dueOnly](const Row &row) {
        return !dueOnly || Rows::number(row.value(QStringLiteral("remaining"))) > 0;
    };
    rule.before = byDate(QStringLiteral("date"), false);
    return rule;
}

// The page must already be sorted by rule.before. The lists in rows only say which ids to look at;
// the outcome depends on what rowOf returns now, so an id listed as removed whose row still exists
// is treated like a changed one. Rows dropped here are not replaced from later pages.
RowChanges follow(RowList &page, bool hasMore, const Rule &rule, const RowChanges &rows,
    const std::function<const Row *(const QString &id)> &rowOf)
{
    RowChanges out;
    if (rows.isEmpty())
        return out;
    QSet<QString> inPage;
    inPage.reserve(page.size());
    for (const Row &row : std::as_const(page))
        inPage.insert(Rows::text(row.value(kId)));

    const auto indexOf = [&page](const QString &id) -> qsizetype {
        for (qsizetype i = 0; i < page.size(); ++i) {
            if (Rows::text(page.at(i).value(kId)) == id)
                return i;
        }
        return -1;
    };
    // Where a row goes in the page: after the rows it does not come before; none when it
    // falls after the loaded rows while later pages hold such rows.
    const auto placeOf = [&](const Row &row) -> std::optional<qsizetype> {
        // With keys 10, 20, 20, 30 a new 20 goes to index 3, after its equals. Index 4 is accepted
        // only when no more pages follow, as rows not loaded yet could belong before it.
        const auto at = std::upper_bound(page.cbegin(), page.cend(), row, rule.before) - page.cbegin();
        if (at == page.size() && hasMore)
            return std::nullopt;
        return at;
    };
    const auto take = [&](const QString &id) {
        const Row *now = rowOf(id);
        const bool held = inPage.contains(id);
        if (!held) {
            // A rule lacking either function admits no new rows, but rows already on the page are
            // still updated or removed.
            if (!now || !rule.holds || !rule.before || !rule.holds(*now))
                return;
            if (const auto at = placeOf(*now)) {
                page.insert(*at, *now);
                inPage.insert(id);
                out.added.append(id);
            }
            return;
        }
        const qsizetype i = indexOf(id);
        if (!now || (rule.holds && !rule.holds(*now))) {
            page.removeAt(i);
            inPage.remove(id);
            out.removed.append(id);
            return;
        }
        if (page.at(i).isSharedWith(*now) || page.at(i) == *now)
            return;
        // A row that still fits between its neighbours keeps its index, even among equal keys,
        // instead of jumping behind them. Without an ordering it also stays, so placeOf is not
        // reached with an empty function.
        const bool inPlace = !rule.before
            || ((i == 0 || !rule.before(*now, page.at(i - 1)))
                && (i + 1 == page.size() || !rule.before(page.at(i + 1), *now)));
        if (inPlace) {
            page[i] = *now;
            out.changed.append(id);
            return;
        }
        // The old copy is taken out first so the binary search sees a sorted page. A row that now
        // falls past the loaded part leaves the page and is reported as removed.
        page.removeAt(i);
        if (const auto at = placeOf(*now)) {
            page.insert(*at, *now);
            out.changed.append(id);
        } else {
            inPage.remove(id);
            out.removed.append(id);
        }
    };
    for (const QStringList *ids : { &rows.removed, &rows.changed, &rows.added }) {
        for (const QString &id : *ids)
            take(id);
    }
    return out;
}

RowChanges keepCurrent(
    RowList &rows, const RowChanges &changes, const std::function<const Row *(const QString &id)> &rowOf)
{
    RowChanges out;
    // Runs backwards so that removing a row does not shift the ones still to be visited; the
    // returned ids are therefore in reverse row order.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const QString id = Rows::text(rows.at(i).value(kId));
        if (changes.removed.contains(id)) {
            rows.removeAt(i);
            out.removed.append(id);
            continue;
        }
        if (!changes.changed.contains(id) && !changes.added.contains(id))
            continue;
        // A row the lookup does not find stays as it is: only ids listed as removed take rows out,
        // and none is added or moved.
        const Row *now = rowOf(id);
        if (now && !rows.at(i).isSharedWith(*now) && rows.at(i) != *now) {
            rows[i] = *now;
            out.changed.append(id);
        }
    }
    return out;
}

} // namespace PageRules
