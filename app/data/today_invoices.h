#pragma once

#include "data/store.h"
#include "supabase/rest/Filter.h"

#include <QDate>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <optional>

// Today's member sets behind the dashboards' "Admission", "Renewal" and "Due Paid" figures
// and lists: the one rule every dashboard, tile list and store count uses, so a figure and
// the list it opens always name the same members.
//   - A renewal (its `type`, or for a paid "Due" its earlier `oldType`) dated today (its
//     `date`, else `time`, else `createdAt`) is today's renewal.
//   - An admission (read the same way) is today's admission when it is dated today, as the
//     backend's statistics count today's admissions, or when its member joined today (the
//     member's `createdAt`, where the read embedded the member as `members`) whatever date
//     it carries. No other kind is an admission: an extras invoice of a member who joined
//     before is not.
//   - Any other invoice that was updated today (its `updatedAt`, else `paidAt`) is a due
//     paid today: an admission or renewal made and paid today stays that, never a paid due.
// Every set holds each member (`memberId`, else `member`) once, in the order the invoices
// first name him.
namespace TodaySets {

enum class Kind { Admission, Renewal, DuePaid };

// Which of today's sets the invoice puts its member in, if any.
std::optional<Kind> kindOf(const Row &invoice, const QDate &today);

struct Sets
{
    QStringList admissions;
    QStringList renewals;
    QStringList duePaid;
    const QStringList &of(Kind kind) const;
};
Sets of(const RowList &invoices, const QDate &today);

// The invoices a read of today's sets needs: those dated or updated on `today`, as one
// condition of the backend's filter.
Supabase::Condition touchingDay(const QDate &today);

} // namespace TodaySets

// The cached invoices that carry today's date in one of the keys today's figures read
// (`date`, `time`, `createdAt`, `updatedAt`, `paidAt`), kept up to date from the store's
// invoice changes. Screens that count today's admissions, renewals and paid dues look at
// these few rows instead of every invoice of a large gym on each change: a change of a few
// invoices moves only those. A large table is searched off the UI thread; until that answer
// is in, rows() has none and changed() follows it.
class TodayInvoices : public QObject
{
    Q_OBJECT
public:
    // Tables up to this size are searched at once on the calling thread.
    static constexpr qsizetype kSearchInPlaceLimit = 2000;
    // A change of more invoices than this is followed by a new search.
    static constexpr qsizetype kFollowLimit = 64;

    explicit TodayInvoices(AppStore &store, QObject *parent = nullptr);

    // Today's invoices in `id` order (those without an id last); none while they are being
    // found. A new day starts a new search.
    std::optional<RowList> rows();

    // Whether a row's date value falls on `day` (local calendar), read as AppStore::safeDate
    // reads it.
    static bool isOnDay(const QVariant &value, const QDate &day);
    // Whether the invoice carries `day` in one of the keys above.
    static bool touchesDay(const Row &invoice, const QDate &day);
    // The invoices of `payments` that carry `day`, in their order.
    static RowList ofDay(const RowList &payments, const QDate &day);

Q_SIGNALS:
    // Today's invoices may have changed (a search ended, or invoices changed).
    void changed();

private:
    void search();
    void take(const RowList &found);
    void follow(const RowChanges &changes);
    void followIds(const RowChanges &changes);

    AppStore &m_store;
    QDate m_day;
    bool m_ready = false;
    bool m_searching = false;
    quint64 m_search = 0; // the latest search; an older one's answer is dropped
    QMap<QString, Row> m_byId;
    RowList m_withoutId;
    // Changes that arrived while a search ran, applied to its answer.
    RowChanges m_pending;
};
