/*
 * Derives a member's standing from its row and a day passed in as `today`, so nothing here reads
 * the clock. The end date becomes a count of whole days, and the flags and that count select the
 * status and the expiry window. One table of day ranges serves both the day count and the date
 * intervals, so a member's window and the bounds of that window agree. The count key is chosen
 * from the flags first and from the standing after them, and moving a count needs the key from
 * before and after a change.
 */
#include "data/member_status.h"

#include "utils/RowValues.h"

#include <algorithm>

namespace MemberStatus {

namespace {

// The columns a standing reads, found by their place in the row: a standing is read for every
// member of a list, and a look-up by name searches the row's columns each time.
struct Columns
{
    Row::Column endDate { QStringLiteral("endDate") };
    Row::Column blocked { QStringLiteral("blocked") };
    Row::Column vip { QStringLiteral("vip") };
    Row::Column markedOut { QStringLiteral("markedOut") };
};
const Columns &columns()
{
    static const Columns made;
    return made;
}

bool flag(const Row &member, const Row::Column &key)
{
    return Rows::flag(member.value(key));
}

QDateTime midnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), Qt::LocalTime);
}

// The windows ahead of today by their days left: from `first` to before `pastLast`.
struct AheadWindow
{
    AppStore::ExpiryWindow window;
    int first;
    int pastLast;
};
// The ranges must stay adjacent, since a gap would leave some day counts without a window. With 8
// days left the first range fails (8 < 8 is false) and the second, 8 to before 11, takes it.
constexpr AheadWindow kAhead[] = {
    { AppStore::ExpiryWindow::in7, 1, 8 },
    { AppStore::ExpiryWindow::in10, 8, 11 },
    { AppStore::ExpiryWindow::in15, 11, 16 },
    { AppStore::ExpiryWindow::in30, 16, 31 },
};

} // namespace

std::optional<qint64> daysLeft(const QVariant &endDate, const QDate &today)
{
    const auto end = AppStore::safeDate(endDate);
    if (!end)
        return std::nullopt;
    // Only the calendar day of the end is used, so an end at 23:59 today still gives 0.
    return today.daysTo(end->date());
}

std::optional<AppStore::ExpiryWindow> windowOf(qint64 daysLeft)
{
    if (daysLeft <= 0)
        return AppStore::ExpiryWindow::expired;
    for (const AheadWindow &w : kAhead) {
        if (daysLeft >= w.first && daysLeft < w.pastLast)
            return w.window;
    }
    return std::nullopt;
}

Interval boundsOf(AppStore::ExpiryWindow window, const QDate &today)
{
    for (const AheadWindow &w : kAhead) {
        // For `in7` on 1 March this gives 2 March 00:00 up to, but not including, 9 March 00:00.
        if (w.window == window)
            return { midnight(today.addDays(w.first)), midnight(today.addDays(w.pastLast)) };
    }
    return { QDateTime(), midnight(today.addDays(1)) }; // expired: every end before tomorrow
}

QDateTime activeFrom(const QDate &today)
{
    return midnight(today.addDays(1));
}

Standing of(const Row &member, const QDate &today)
{
    Standing s;
    s.end = AppStore::safeDate(member.value(columns().endDate));
    if (s.end)
        s.daysLeft = today.daysTo(s.end->date());
    const bool blocked = flag(member, columns().blocked);
    const bool vip = flag(member, columns().vip);
    if (blocked)
        s.status = Status::Blocked;
    else if (vip)
        s.status = Status::Vip;
    else if (!s.daysLeft)
        s.status = Status::NoEnd;
    else if (*s.daysLeft <= 0)
        s.status = Status::Expired;
    else
        s.status = Status::Active;
    // Being marked out leaves the status as it is and only withholds the window.
    if (!blocked && !vip && !flag(member, columns().markedOut) && s.daysLeft)
        s.window = windowOf(*s.daysLeft);
    return s;
}

QString countKey(const Row &member, const QDate &today)
{
    // As the dashboard statistics count: blocked first, then marked out, then by the plan.
    if (flag(member, columns().blocked))
        return QStringLiteral("blocked");
    if (flag(member, columns().markedOut))
        return QStringLiteral("markedOut");
    // VIPs count as active even when their end has passed, because the status ranks VIP above the
    // date.
    switch (of(member, today).status) {
    case Status::Vip:
    case Status::Active:
        return QStringLiteral("active");
    case Status::Expired:
        return QStringLiteral("expired");
    case Status::Blocked:
    case Status::NoEnd:
        break;
    }
    return {};
}

void moveCount(QHash<QString, qint64> &counts, const QString &before, const QString &after)
{
    // Equal keys must stop here: with a stored count of 0, the decrement would be held at 0 and
    // the increment would then make it 1.
    if (before == after)
        return;
    if (!before.isEmpty())
        counts.insert(before, std::max<qint64>(0, counts.value(before, 0) - 1));
    if (!after.isEmpty())
        counts.insert(after, counts.value(after, 0) + 1);
}

QString label(Status status)
{
    switch (status) {
    case Status::Blocked:
        return QStringLiteral("Blocked");
    case Status::Vip:
        return QStringLiteral("VIP");
    case Status::Expired:
        return QStringLiteral("Expired");
    case Status::Active:
        return QStringLiteral("Active");
    case Status::NoEnd:
        break;
    }
    return QStringLiteral("Inactive");
}

} // namespace MemberStatus
