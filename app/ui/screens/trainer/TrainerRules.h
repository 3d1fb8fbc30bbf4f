#pragma once

#include "data/member_status.h"
#include "data/today_invoices.h"
#include "json/Row.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The rules the trainer's screens share: the two rights and the owner's bypass, the member
// status, the WhatsApp links and today's member sets. Nothing here touches a store or a
// widget.
namespace trainer_rules {

// --- Rights -------------------------------------------------------------------------------
// Whether the operator sees a right: the gym's right, or the owner where a screen lets the
// owner bypass it.
inline bool granted(bool right, bool isOwner, bool ownerBypass)
{
    return right || (ownerBypass && isOwner);
}

// Whether the operator sees members' personal details (whole phone numbers, addresses,
// birthdays) where a page is not a trainer's own list (an invoice's receipt, today's
// notifications): the desk and the member himself do; a trainer only with the gym's right.
inline bool seesPersonalDetails(bool operatorIsTrainer, bool right)
{
    return !operatorIsTrainer || right;
}

// --- Member status ------------------------------------------------------------------------
// The status of every member everywhere (MemberStatus): a tile's five states, and the
// profile header's "BLOCKED", "EXPIRED", "ACTIVE" (or "INACTIVE" without a plan end).
using Status = MemberStatus::Status;
Status memberStatus(const Row &member, const QDate &today);
QString statusLabel(Status status); // "Blocked", "VIP", "Expired", "Active", "Inactive"
QString profileStatus(const Row &member, const QDate &today);

// Member standings read once each: a row's standing is kept while the row stays the same
// shared copy and the day the same, so a list made again over thousands of members reads
// only the rows that came or changed.
//
// A whole list is kept too, while it is the same shared copy of the list (a list written to
// since is another copy): its standings by place, and the order of its members' names, so a
// list opened again over the same rows neither looks a row up nor sorts.
class StandingMemo
{
public:
    const MemberStatus::Standing &of(const Row &member, const QDate &today);
    // The standings of every row of `members`, by place.
    const QList<MemberStatus::Standing> &ofList(const RowList &members, const QDate &today);
    // The places of `members`' rows in the order of their names, lower-cased (A to Z, or Z to
    // A); rows with the same name keep their order in the list.
    const QList<qsizetype> &byName(const RowList &members, bool ascending);
    // Whether that order of this very list is kept (byName then answers at once).
    bool hasByName(const RowList &members, bool ascending) const;
    // The order byName keeps, read anew; touches no memo, so a worker thread may read it
    // from its own copy of the list.
    static QList<qsizetype> readByName(const RowList &members, bool ascending);
    // Keeps an order read by readByName for `members` (the very list it was read from).
    void keepByName(const RowList &members, bool ascending, QList<qsizetype> order);
    // The memo of the window's thread, for lists built there.
    static StandingMemo &shared();

private:
    struct Kept
    {
        RowList rows; // holding the copy keeps it from being written in place
        QDate day;
        std::optional<QList<MemberStatus::Standing>> standings;
        std::optional<QList<qsizetype>> ascending;
        std::optional<QList<qsizetype>> descending;
    };
    // The kept entry of this very list, made (in place of the one used longest ago) when none.
    Kept &kept(const RowList &members);
    const Kept *find(const RowList &members) const;

    QDate m_day;
    QHash<QString, std::pair<Row, MemberStatus::Standing>> m_known;
    // The gym's members and its paged members are the lists read over and over.
    static constexpr int kKeptLists = 3;
    QList<Kept> m_lists; // the one used last first
};
// The standing from `memo` when there is one, else read now.
MemberStatus::Standing standing(StandingMemo *memo, const Row &member, const QDate &today);

// --- Reminders ----------------------------------------------------------------------------
// The renewal reminder's text for a member whose plan ends at `end`, as of `today`.
QString reminderMessage(
    const QString &name, const QString &gymName, const QDateTime &end, const QDate &today);

// --- Titles -------------------------------------------------------------------------------
// A title of more than 20 characters as its first 17 and "...".
QString cutTitle(const QString &title);
// The dashboard's title from the receipt's gym name ("Gym Dashboard" when blank).
QString gymTitle(const QVariant &gymName);

// --- Today's member sets --------------------------------------------------------------------
// The distinct member ids of today's admissions, renewals or paid dues among the given
// invoices (TodaySets), in order of first occurrence.
QStringList todayMemberIds(const RowList &payments, TodaySets::Kind kind, const QDate &today);
// Today's enquiries among the cached enquiry rows.
int todayEnquiries(const RowList &enquiries, const QDate &today);

} // namespace trainer_rules
