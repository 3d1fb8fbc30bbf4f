#pragma once

#include "data/store.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// A member's standing on a given day: the one rule behind every status label, status
// filter, member count, expiry window and days-left figure, so a member reads the same on
// every list, chip, banner and profile, and a count always matches the list it opens.
//
// Days are whole calendar days, counted from today's date to the day of the plan's end. A
// plan whose end falls on today (at any time of the day) has 0 days left and counts as
// expired from today 00:00; one ending tomorrow has 1 day left and is active. The expiry
// windows follow the same count: expired up to 0 days left, then 1-7, 8-10, 11-15 and
// 16-30 days, each an interval of whole days from midnight to midnight.
namespace MemberStatus {

enum class Status {
    Blocked, // blocked, whatever the plan
    Vip, // not blocked, VIP: never expires
    Expired, // the end falls on today or earlier
    Active, // the end falls on tomorrow or later
    NoEnd, // no readable end (and not VIP): neither active nor expired
};

struct Standing
{
    Status status = Status::NoEnd;
    // The plan's end as rows store it, when it reads as a date.
    std::optional<QDateTime> end;
    // The end's calendar day minus today's, in days; none without an end.
    std::optional<qint64> daysLeft;
    // The expiry window the follow-up lists show the member in; none for VIP, blocked and
    // marked-out members, members without an end, and ends more than 30 days ahead.
    std::optional<AppStore::ExpiryWindow> window;
};

// The member row's standing on `today` (read from `blocked`, `vip`, `markedOut` and
// `endDate`; a missing flag is false).
Standing of(const Row &member, const QDate &today);
// The same for a plan end alone (what a profile's plan card shows).
std::optional<qint64> daysLeft(const QVariant &endDate, const QDate &today);

// The window of a number of days left (none beyond 30 days).
std::optional<AppStore::ExpiryWindow> windowOf(qint64 daysLeft);
// The ends a window holds on `today`, as a half-open interval [from, until) of local
// date-times; the expired window has no lower edge (from is invalid).
struct Interval
{
    QDateTime from;
    QDateTime until;
};
Interval boundsOf(AppStore::ExpiryWindow window, const QDate &today);
// The first moment that is not expired on `today`: tomorrow 00:00.
QDateTime activeFrom(const QDate &today);

// The entry of the gym's member counts ("blocked", "markedOut", "expired", "active") the
// member counts under, as the backend's dashboard statistics count them; empty for a member
// counted under none of them (no end date).
QString countKey(const Row &member, const QDate &today);
// Moves one member from the count of `before` to that of `after` (either may be empty: a
// member added or removed). The total is the caller's.
void moveCount(QHash<QString, qint64> &counts, const QString &before, const QString &after);

// "Blocked", "VIP", "Expired", "Active" or "Inactive".
QString label(Status status);

} // namespace MemberStatus
