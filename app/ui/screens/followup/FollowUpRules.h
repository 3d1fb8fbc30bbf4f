#pragma once

#include "data/store.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The rules of the follow-up lists that carry no widgets: amounts and reminder texts (dues,
// statuses and day windows are every screen's: data/member_dues.h, data/member_status.h;
// phone numbers and their links every screen's too: utils/PhoneText.h). Each helper lives
// in the namespace of the screen that owns it.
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

namespace enquiry_screen {

// 5 Mar 2025.
QString fmt(const QDateTime &date);
// "Enter a valid 10-digit mobile number".
QString phoneError(int digits);

} // namespace enquiry_screen
