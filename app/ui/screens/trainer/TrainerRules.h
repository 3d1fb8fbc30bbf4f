#pragma once

#include "json/Row.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The rules the trainer's screens share: the two rights and the owner's bypass, the member
// status, the WhatsApp links, the dues and today's member sets. Nothing here touches a store
// or a widget.
namespace trainer_rules {

// --- Rights -------------------------------------------------------------------------------
// Whether the operator sees a right: the gym's right, or the owner where a screen lets the
// owner bypass it.
inline bool granted(bool right, bool isOwner, bool ownerBypass)
{
    return right || (ownerBypass && isOwner);
}

// --- Member status ------------------------------------------------------------------------
enum class Status { Blocked, Vip, Expired, Active, Inactive };
// The five-state status of a list tile, first match wins.
Status memberStatus(const Row &member, const QDateTime &now);
QString statusLabel(Status status); // "Blocked", "VIP", "Expired", "Active", "Inactive"
// The profile header's three states: "BLOCKED", "EXPIRED" or "ACTIVE".
QString profileStatus(const Row &member, const QDateTime &now);

// Whole days from `from` to `to`, the fraction dropped toward zero.
qint64 wholeDays(const QDateTime &from, const QDateTime &to);

// --- Links --------------------------------------------------------------------------------
// The gym's calling code without its "+" ("+91" gives "91").
QString dialDigits(const QString &dialCode);
// The phone's digits with the gym's calling code in front unless they already begin with it.
QString internationalDigits(const QString &phone, const QString &dialCode);
// The member list's chat number: "+" and the digits, one leading "0" dropped before the
// calling code goes in front; none when fewer than 12 digits result.
std::optional<QString> memberListChatNumber(const QString &phone, const QString &dialCode);
// The reminder's number: "+" kept, the calling code put in front of a number without one,
// then digits only with one leading "+" and then a leading "00" dropped.
QString reminderDigits(const QString &phone, const QString &dialCode);
// The click-to-chat short link: the host, "/" and the number as one encoded path component.
QUrl chatLink(const QString &host, const QString &number);
// The send link: "/send?phone=" + digits and, with a message, "&text=" + the encoded message.
QUrl sendLink(const QString &host, const QString &digits, const QString &message = {});

// The renewal reminder's text for a member whose plan ends at `end`, as of `today`.
QString reminderMessage(
    const QString &name, const QString &gymName, const QDateTime &end, const QDate &today);

// --- Titles -------------------------------------------------------------------------------
// A title of more than 20 characters as its first 17 and "...".
QString cutTitle(const QString &title);
// The dashboard's title from the receipt's gym name ("Gym Dashboard" when blank).
QString gymTitle(const QVariant &gymName);

// --- Dues ---------------------------------------------------------------------------------
// One invoice's open amount with discount, enrollment and tax (taken only when
// "gstEnabled" is the boolean true), unrounded. paidFallback: the key read when "paid" is
// missing.
double invoiceDue(const Row &invoice, const QString &paidFallback);
// The dashboard's estimate of every open due, rounded once at the end.
qint64 estimateTotalDue(const RowList &payments);
// The member list's due: each invoice's due rounded before the sum.
qint64 memberListDue(const RowList &payments, const QString &memberId);
// The active-member list's due: price − paid per invoice, limited to 0..999999.
qint64 activeListDue(const RowList &payments, const QString &memberId);
// Today's lists' due: price − paid per invoice, limited to 0..price.
qint64 todayListDue(const RowList &payments, const QString &memberId);

// --- Today's member sets --------------------------------------------------------------------
enum class TodayKind { Admission, Renewal, DuePaid };
// The distinct member ids of today's admissions, renewals or paid dues among the cached
// invoices, in order of first occurrence.
QStringList todayMemberIds(const RowList &payments, TodayKind kind, const QDate &today);
// Today's enquiries among the cached enquiry rows.
int todayEnquiries(const RowList &enquiries, const QDate &today);

} // namespace trainer_rules
