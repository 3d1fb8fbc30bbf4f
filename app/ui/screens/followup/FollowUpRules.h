#pragma once

#include "data/store.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The rules of the follow-up lists that carry no widgets: amounts, phone numbers, reminder
// texts and links (dues, statuses and day windows are every screen's: data/member_dues.h,
// data/member_status.h). Each helper lives in the namespace of the screen that
// owns it; the due and expiry lists share the number rules of the due list on purpose,
// the inactive and enquiry lists build their WhatsApp numbers their own way.
namespace due_members_screen {

// The "of" amount of a card: the subtotal has no upper limit, and tax counts when the rate
// or the stored tax amount is above 0.
double effectiveTotal(const QVariantMap &invoice);
// Extras invoices: type "extra", or a session or session plan present.
bool isExtras(const QVariantMap &invoice);
// Listed: money owing (Dues::ofInvoice), a kind the list follows up, and a member who is
// not VIP.
bool isListed(const QVariantMap &invoice, bool memberIsVip);
// The history entries a card shows: for an extras card those of type "extra", for any
// other those of another type; entries without a type belong to the invoice they sit in
// and show on either card. Entries that are not maps are skipped.
QList<QVariantMap> historyEntries(const QVariantMap &invoice);

// The number a reminder is sent to: kept when it starts with "+", else "+" in front when
// it already starts with the calling code's digits, else the whole dial code in front.
QString numberToDial(const QString &phone, const QString &dialCode);
// Digits of a WhatsApp number: only 0-9 and "+" kept, then one leading "+" and one
// leading "00" dropped.
QString whatsAppDigits(const QString &phone);
// host + "/send?phone=" + digits, and "&text=" + the message percent-encoded as a URI
// component (spaces as %20) when a message goes along.
QUrl whatsAppSendLink(const QString &host, const QString &digits, const QString &message = {});
// The payment reminder, line by line, ending with a line break.
QString reminderMessage(
    const QString &name, const QString &invoiceNo, const QString &gymName, const QString &dueText);

} // namespace due_members_screen

namespace expiry_members_screen {

// "Expired", "Next 7 Days", ...
QString windowText(AppStore::ExpiryWindow window);
// The phrase of the reminder for d days ahead and the date text (5/3/2025).
QString phrase(int days, const QString &dateText);
QString reminderMessage(const QString &name, const QString &gymName, const QString &phrase);
// 5 Mar 2025.
QString fmt(const QDateTime &date);
// The badge: "3d ago", "Today", "Tomorrow", "in 5 days".
QString badgeText(int days);

} // namespace expiry_members_screen

namespace inactive_members_screen {

// The member's WhatsApp number: the phone's digits with the calling code put in front
// when they do not start with it already.
QString whatsAppDigits(const QString &phone, const QString &dialCode);

} // namespace inactive_members_screen

namespace enquiry_screen {

// An enquiry stores the national number of the country chosen when it was added; the link
// needs the whole number, so the gym's calling code goes in front. A number written with
// "+" already carries its code.
QString whatsAppDigits(const QString &phone, const QString &dialCode);
// 5 Mar 2025.
QString fmt(const QDateTime &date);
// "Enter a valid 10-digit mobile number".
QString phoneError(int digits);

} // namespace enquiry_screen
