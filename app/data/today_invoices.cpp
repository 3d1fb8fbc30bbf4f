/*
 * Picks today's invoices out of the store's cached payments and sorts their members into renewals,
 * paid dues and admissions. The first rows() call starts a search, done at once for a short list
 * and on a worker for a long one. From then on the store's paymentsChanged signal keeps the result
 * current by id, or starts a new search when too much changed. Changes that arrive during a worker
 * search wait in m_pending and are replayed over its answer. The day searched is remembered, so
 * rows() searches again after midnight.
 */
#include "data/today_invoices.h"

#include "data/store_writes.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "system/WhenReady.h"
#include "system/Workers.h"
#include "utils/RowValues.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>

namespace {

// An invoice touches a day when any one of these falls on it, so this is wider than kindOf, which
// takes just the first time held.
const QString kDayKeys[] = { QStringLiteral("date"), QStringLiteral("time"), QStringLiteral("createdAt"),
    QStringLiteral("updatedAt"), QStringLiteral("paidAt") };

} // namespace

namespace TodaySets {

namespace {

// Order matters: a later key is read only when the earlier ones are missing or null. An invoice
// with yesterday's `date` and today's `createdAt` therefore counts as yesterday's.
QVariant firstHeld(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (v.isValid() && !Json::isNull(v))
            return v;
    }
    return {};
}

QString lowerText(const Row &row, const char *key)
{
    return Rows::text(row.value(QLatin1String(key))).trimmed().toLower();
}

// The creation time of the invoice's member when the read embedded it (`members`, a map or
// a list of one).
QVariant memberCreatedAt(const Row &invoice)
{
    // An empty list falls through to toMap(), which gives an empty map and so an invalid value
    // that isOnDay turns down.
    const QVariant embedded = invoice.value(QStringLiteral("members"));
    const QVariant member = embedded.typeId() == QMetaType::QVariantList && !embedded.toList().isEmpty()
        ? embedded.toList().first()
        : embedded;
    return member.toMap().value(QStringLiteral("createdAt"));
}

} // namespace

// The tests run from most to least specific, and the first that holds wins. A "due" invoice also
// counts as what its `oldType` names: type "due" with oldType "renewal", dated today, is a
// Renewal. One dated last week whose first held time of `updatedAt` and `paidAt` is today ends as
// DuePaid.
std::optional<Kind> kindOf(const Row &invoice, const QDate &today)
{
    const QString type = lowerText(invoice, "type");
    const QString previous = type == QLatin1String("due") ? lowerText(invoice, "oldType") : QString();
    const auto is
        = [&](const char *kind) { return type == QLatin1String(kind) || previous == QLatin1String(kind); };
    const bool datedToday
        = TodayInvoices::isOnDay(firstHeld(invoice, { "date", "time", "createdAt" }), today);
    if (datedToday && is("renewal"))
        return Kind::Renewal;
    // An admission dated today (what the backend's own count of today's admissions takes), or
    // the admission of a member who joined today, whatever date it carries. An extras invoice
    // made today, or any other kind, is no admission: its member joined on another day.
    if (is("admission") && (datedToday || TodayInvoices::isOnDay(memberCreatedAt(invoice), today)))
        return Kind::Admission;
    if (TodayInvoices::isOnDay(firstHeld(invoice, { "updatedAt", "paidAt" }), today))
        return Kind::DuePaid;
    return std::nullopt;
}

const QStringList &Sets::of(Kind kind) const
{
    switch (kind) {
    case Kind::Renewal:
        return renewals;
    case Kind::DuePaid:
        return duePaid;
    case Kind::Admission:
        break;
    }
    return admissions;
}

Sets of(const RowList &invoices, const QDate &today)
{
    Sets sets;
    // One set for each kind, indexed by the enum's value, so Kind must stay within 0 to 2. A
    // member is listed once within a kind but may stand in several kinds.
    QSet<QString> seen[3];
    for (const Row &invoice : invoices) {
        const QString member = Rows::text(firstHeld(invoice, { "memberId", "member" }));
        if (member.isEmpty())
            continue;
        const std::optional<Kind> kind = kindOf(invoice, today);
        if (!kind)
            continue;
        QSet<QString> &known = seen[int(*kind)];
        if (known.contains(member))
            continue;
        known.insert(member);
        (*kind == Kind::Renewal          ? sets.renewals
                : *kind == Kind::DuePaid ? sets.duePaid
                                         : sets.admissions)
            .append(member);
    }
    return sets;
}

// The day is half open: midnight today is in, midnight tomorrow is out. The end is built from the
// next date instead of adding 24 hours, so days when the clocks change keep their true length.
Supabase::Condition touchingDay(const QDate &today)
{
    const QString dayStart = Rows::isoLocal(QDateTime(today, QTime(0, 0)));
    const QString dayEnd = Rows::isoLocal(QDateTime(today.addDays(1), QTime(0, 0)));
    QList<Supabase::Condition> either;
    for (const char *key : { "date", "time", "updatedAt", "paidAt" }) {
        const QString column = QLatin1String(key);
        either.append(Supabase::Condition::allOf(
            { Supabase::Condition::gte(column, dayStart), Supabase::Condition::lt(column, dayEnd) }));
    }
    return Supabase::Condition::anyOf(either);
}

} // namespace TodaySets

TodayInvoices::TodayInvoices(AppStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    connect(&m_store, &AppStore::paymentsChanged, this, &TodayInvoices::follow);
}

bool TodayInvoices::isOnDay(const QVariant &value, const QDate &day)
{
    if (!value.isValid() || Json::isNull(value))
        return false;
    if (value.typeId() == QMetaType::QString) {
        // The common ISO text whose day lies more than a day away is turned down without
        // parsing it (no zone offset moves a reading by a whole day more).
        const QString text = value.toString();
        int start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        if (text.size() - start >= 10 && text.at(start + 4) == QLatin1Char('-')
            && text.at(start + 7) == QLatin1Char('-')) {
            bool okY = false, okM = false, okD = false;
            const int y = QStringView(text).mid(start, 4).toInt(&okY);
            const int m = QStringView(text).mid(start + 5, 2).toInt(&okM);
            const int d = QStringView(text).mid(start + 8, 2).toInt(&okD);
            const QDate prefix(y, m, d);
            // For 10 March, a text starting 2026-03-08 is two days off and is refused here;
            // 2026-03-09T23:30Z is one day off and goes on to the full parse, since it may be 10
            // March locally.
            if (okY && okM && okD && prefix.isValid() && std::abs(prefix.daysTo(day)) > 1)
                return false;
        }
    }
    const std::optional<QDateTime> date = AppStore::safeDate(value);
    return date && date->date() == day;
}

bool TodayInvoices::touchesDay(const Row &invoice, const QDate &day)
{
    for (const QString &key : kDayKeys) {
        if (isOnDay(invoice.value(key), day))
            return true;
    }
    return false;
}

// Also runs on a worker thread, so it must read nothing but its arguments.
RowList TodayInvoices::ofDay(const RowList &payments, const QDate &day)
{
    RowList found;
    for (const Row &invoice : payments) {
        if (touchesDay(invoice, day))
            found.append(invoice);
    }
    return found;
}

// No value means the search is still running and changed() will follow; an empty list means that
// nothing touches today.
std::optional<RowList> TodayInvoices::rows()
{
    if (!m_searching && (!m_ready || m_day != Clock::today()))
        search();
    if (!m_ready)
        return std::nullopt;
    RowList out;
    out.reserve(m_byId.size() + m_withoutId.size());
    for (const Row &row : std::as_const(m_byId))
        out.append(row);
    out.append(m_withoutId);
    return out;
}

void TodayInvoices::search()
{
    m_day = Clock::today();
    // Numbers the search, so that the answer of an older one still running is recognised and
    // dropped. Waiting changes can go too, as the list read below already holds them.
    const quint64 search = ++m_search;
    m_pending = RowChanges();
    if (m_store.payments.size() <= kSearchInPlaceLimit) {
        m_searching = false;
        take(ofDay(m_store.payments, m_day));
        return;
    }
    m_ready = false;
    m_searching = true;
    // The worker reads its own copy of the list: rows are shared, never written there.
    const RowList payments = m_store.payments;
    const QDate day = m_day;
    QFuture<RowList> found
        = QtConcurrent::run(Workers::pool(), [payments, day] { return ofDay(payments, day); });
    whenReady(this, found, [self = QPointer<TodayInvoices>(this), search](const RowList &rows) {
        if (!self || search != self->m_search)
            return;
        self->m_searching = false;
        self->take(rows);
        // Replayed after take(), because these changes are newer than the copy the worker read.
        // Emptied first, as followIds may start another search.
        const RowChanges pending = std::exchange(self->m_pending, RowChanges());
        if (!pending.isEmpty())
            self->followIds(pending);
        Q_EMIT self->changed();
    });
}

void TodayInvoices::take(const RowList &found)
{
    m_byId.clear();
    m_withoutId.clear();
    for (const Row &row : found) {
        const QString id = StoreWrites::idOf(row);
        // Rows without an id would replace one another under one empty key, so they are kept in a
        // list.
        if (id.isEmpty())
            m_withoutId.append(row);
        else
            m_byId.insert(id, row);
    }
    m_ready = true;
}

void TodayInvoices::follow(const RowChanges &changes)
{
    if (changes.isEmpty())
        return;
    // The worker's copy lacks these changes, so they are kept until its answer is in.
    if (m_searching && !changes.all) {
        m_pending.added += changes.added;
        m_pending.changed += changes.changed;
        m_pending.removed += changes.removed;
        return;
    }
    if (!m_ready && !m_searching)
        return; // found on first use
    // A replaced table is searched again (the running search's answer is dropped).
    if (m_searching)
        search();
    else
        followIds(changes);
    // A search that runs announces its own end.
    if (!m_searching)
        Q_EMIT changed();
}

void TodayInvoices::followIds(const RowChanges &changes)
{
    // Past the limit, one pass over the list replaces the look-ups by id.
    if (changes.all
        || changes.added.size() + changes.changed.size() + changes.removed.size() > kFollowLimit) {
        search();
        return;
    }
    for (const QString &id : changes.removed)
        m_byId.remove(id);
    QSet<QString> wanted;
    for (const QStringList *ids : { &changes.added, &changes.changed }) {
        for (const QString &id : *ids) {
            // Taken out first, so an invoice whose times moved off the day stays out unless the
            // check below puts it back.
            m_byId.remove(id);
            wanted.insert(id);
        }
    }
    // Each found by the store's index of the invoices.
    for (const QString &id : std::as_const(wanted)) {
        // Reads the row as the store holds it now, so the order of merged changes does not matter:
        // an id added and then removed is not found and stays out, while one removed and added
        // again comes back.
        const Row *row = m_store.cachedInvoice(id);
        if (row && touchesDay(*row, m_day))
            m_byId.insert(id, *row);
    }
}
