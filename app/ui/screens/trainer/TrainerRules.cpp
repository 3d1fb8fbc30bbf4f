/*
 * Works out what the trainer screens show about members: their status, the orders by name, the
 * reminder text, cut titles and today's counts. The rules themselves are plain functions of their
 * input and the given day. StandingMemo saves repeated work: it keeps standings per member for one
 * day, and for a few recent lists their standings and name orders. It recognises unchanged rows
 * and lists by shared data instead of comparing contents, so an edited copy is read afresh.
 */
#include "ui/screens/trainer/TrainerRules.h"

#include "data/store.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trainer_rules {

namespace {

// An empty text counts as present; only a missing or null value does not.
bool present(const Row &row, const QString &key)
{
    const QVariant v = row.value(key);
    return v.isValid() && !v.isNull();
}

// The first of the keys that the row carries (not null); invalid when none.
QVariant firstOf(const Row &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        if (present(row, name))
            return row.value(name);
    }
    return {};
}

// The time of day is ignored, and a value that cannot be read as a date lies on no day.
bool onDay(const QVariant &value, const QDate &day)
{
    const auto date = AppStore::safeDate(value);
    return date && date->date() == day;
}

} // namespace

Status memberStatus(const Row &member, const QDate &today)
{
    return MemberStatus::of(member, today).status;
}

// The reference points into the memo, and a call with another day clears it, so do not hold on to
// it across calls.
const MemberStatus::Standing &StandingMemo::of(const Row &member, const QDate &today)
{
    // A standing depends on the day, so a new day makes all the kept ones worthless.
    if (today != m_day) {
        m_known.clear();
        m_day = today;
    }
    static const Row::Column id(QStringLiteral("id"));
    auto &known = m_known[Rows::text(member.value(id))];
    // The entry keeps a copy of the row it was computed from. While the member's row still shares
    // that data the standing holds; an edited row no longer does and is computed again. Rows
    // without an id share one entry and merely replace each other there.
    if (!known.first.isSharedWith(member))
        known = { member, MemberStatus::of(member, today) };
    return known.second;
}

// Finds the entry of a list or makes one, and puts it in front. Entries move or drop out here, so
// a reference from an earlier call must not be used after the next one.
StandingMemo::Kept &StandingMemo::kept(const RowList &members)
{
    // Two lists share their rows' places only while they are copies of one another: a copy
    // written to has places of its own. The empty list is kept like any other.
    for (qsizetype i = 0; i < m_lists.size(); ++i) {
        const RowList &rows = m_lists.at(i).rows;
        if (rows.size() == members.size() && rows.constData() == members.constData()) {
            if (i > 0)
                m_lists.move(i, 0);
            return m_lists.first();
        }
    }
    // The last entry is the one unused for longest. It leaves before the new one enters, so there
    // are never more than kKeptLists.
    if (m_lists.size() == kKeptLists)
        m_lists.removeLast();
    m_lists.prepend(Kept { members, {}, {}, {}, {} });
    return m_lists.first();
}

const QList<MemberStatus::Standing> &StandingMemo::ofList(const RowList &members, const QDate &today)
{
    Kept &list = kept(members);
    // A new day replaces only the standings; the orders by name do not depend on the day and stay.
    // The reference survives the loop because of() touches m_known and not the lists.
    if (!list.standings || list.day != today) {
        QList<MemberStatus::Standing> standings;
        standings.reserve(members.size());
        for (const Row &member : members)
            standings.append(of(member, today));
        list.standings = std::move(standings);
        list.day = today;
    }
    return *list.standings;
}

const QList<qsizetype> &StandingMemo::byName(const RowList &members, bool ascending)
{
    Kept &list = kept(members);
    std::optional<QList<qsizetype>> &order = ascending ? list.ascending : list.descending;
    if (!order)
        order = readByName(members, ascending);
    return *order;
}

// Returns places in the list, not rows. For "bob", "Ann", "ann" ascending gives 1, 2, 0 and
// descending 0, 1, 2: equal names keep their list order both ways, so one is not the reverse of
// the other.
QList<qsizetype> StandingMemo::readByName(const RowList &members, bool ascending)
{
    static const Row::Column name(QStringLiteral("name"));
    QList<QString> names;
    names.reserve(members.size());
    for (const Row &member : members)
        names.append(Rows::text(member.value(name)).toLower());
    QList<qsizetype> places(members.size());
    std::iota(places.begin(), places.end(), qsizetype(0));
    std::stable_sort(places.begin(), places.end(), [&names, ascending](qsizetype a, qsizetype b) {
        return ascending ? names.at(a) < names.at(b) : names.at(b) < names.at(a);
    });
    return places;
}

// Unlike kept(), this neither adds an entry nor changes their order, so asking does not push
// another list out.
const StandingMemo::Kept *StandingMemo::find(const RowList &members) const
{
    for (const Kept &list : m_lists) {
        if (list.rows.size() == members.size() && list.rows.constData() == members.constData())
            return &list;
    }
    return nullptr;
}

bool StandingMemo::hasByName(const RowList &members, bool ascending) const
{
    const Kept *list = find(members);
    return list && (ascending ? list->ascending : list->descending).has_value();
}

void StandingMemo::keepByName(const RowList &members, bool ascending, QList<qsizetype> order)
{
    // An order of another length cannot belong to this list, and its places could point past the
    // end.
    if (order.size() != members.size())
        return;
    Kept &list = kept(members);
    (ascending ? list.ascending : list.descending) = std::move(order);
}

StandingMemo &StandingMemo::shared()
{
    static StandingMemo memo;
    return memo;
}

MemberStatus::Standing standing(StandingMemo *memo, const Row &member, const QDate &today)
{
    return memo ? memo->of(member, today) : MemberStatus::of(member, today);
}

QString statusLabel(Status status)
{
    return MemberStatus::label(status);
}

// VIP members read as ACTIVE here, and a member without an end date as INACTIVE.
QString profileStatus(const Row &member, const QDate &today)
{
    switch (memberStatus(member, today)) {
    case Status::Blocked:
        return QStringLiteral("BLOCKED");
    case Status::Expired:
        return QStringLiteral("EXPIRED");
    case Status::NoEnd:
        return QStringLiteral("INACTIVE");
    case Status::Vip:
    case Status::Active:
        break;
    }
    return QStringLiteral("ACTIVE");
}

QString reminderMessage(const QString &name, const QString &gymName, const QDateTime &end, const QDate &today)
{
    const QDate endDay = end.date();
    const QString dateText
        = QStringLiteral("%1/%2/%3").arg(endDay.day()).arg(endDay.month()).arg(endDay.year());
    // Negative once the end has passed: with today the 10th, an end on the 9th gives -1 and one on
    // the 12th gives 2. Exactly -1 has its own branch for the singular "day".
    const qint64 c = today.daysTo(endDay);
    QString phrase;
    if (c == -1)
        phrase = QStringLiteral("expired *1 day ago* (on *") + dateText + QStringLiteral("*)");
    else if (c < -1)
        phrase = QStringLiteral("expired *") + QString::number(-c) + QStringLiteral(" days ago* (on *")
            + dateText + QStringLiteral("*)");
    else if (c > 0)
        phrase = QStringLiteral("will expire in *") + screenhelpers::dayCount(c) + QStringLiteral("* (on *")
            + dateText + QStringLiteral("*)");
    else
        phrase = QStringLiteral("expires *today* (on *") + dateText + QStringLiteral("*)");
    // WhatsApp shows text between asterisks in bold, so each pair must stay closed.
    return QStringLiteral("Hi ") + name + QStringLiteral(" \U0001F44B,\n\nThis is a friendly reminder from *")
        + gymName + QStringLiteral("*.\nYour membership plan ") + phrase
        + QStringLiteral(".\n\n*Please renew your membership soon to continue your training without "
                         "interruption.*\n\n*Thank you* \U0001F4AA\n");
}

QString cutTitle(const QString &title)
{
    // Twenty characters still fit; 21 become 17 and three dots, which is 20 again.
    return title.size() > 20 ? title.left(17) + QStringLiteral("...") : title;
}

QString gymTitle(const QVariant &gymName)
{
    const QString name = Rows::text(gymName).trimmed();
    return cutTitle(name.isEmpty() ? QStringLiteral("Gym Dashboard") : name);
}

QStringList todayMemberIds(const RowList &payments, TodaySets::Kind kind, const QDate &today)
{
    return TodaySets::of(payments, today).of(kind);
}

int todayEnquiries(const RowList &enquiries, const QDate &today)
{
    return int(std::count_if(enquiries.cbegin(), enquiries.cend(), [&today](const Row &row) {
        // "date" is used only when "createdAt" is missing or null; a "createdAt" that cannot be
        // read does not fall back to it.
        return onDay(firstOf(row, { "createdAt", "date" }), today);
    }));
}

} // namespace trainer_rules
