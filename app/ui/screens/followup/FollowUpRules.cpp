/*
 * Works out amounts, listing rules and message texts for the follow-up lists, as plain functions
 * that keep no changing state and can be called in any order. Invoices arrive as loose maps whose
 * values may sit under several keys; the helpers at the top turn them into a tax switch and a
 * subtotal, and dates into text. The functions below build on those helpers.
 */
#include "ui/screens/followup/FollowUpRules.h"

#include "data/invoice_amounts.h"
#include "data/member_dues.h"
#include "ui/screens/billing/BillingRows.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

using billing_rows::firstOf;
using member_profile_screen::safeNum;

// Only a real boolean true switches tax on; the text "true" or the number 1 leaves it off, because
// the type is tested before the value.
bool taxOn(const QVariantMap &invoice)
{
    const QVariant v = invoice.value(QStringLiteral("gstEnabled"));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Price less discount plus enrollment: 1000 - 100 + 50 gives 950. A discount larger than the rest
// makes this negative; effectiveTotal clamps it.
double subtotalOf(const QVariantMap &invoice)
{
    return safeNum(firstOf(invoice, { "price", "planPrice", "amount" }))
        - safeNum(firstOf(invoice, { "discount", "discountAmount" }))
        + safeNum(firstOf(invoice, { "enrollmentFee", "enrollment" }));
}

// Takes the day in the time zone the date itself carries. Expects a valid date, as QDate answers 0
// for the parts of an invalid one.
QString dayMonthYear(const QDateTime &date)
{
    const QDate d = date.date();
    return QString::number(d.day()) + QLatin1Char(' ') + screenhelpers::monthAbbreviation(d.month())
        + QLatin1Char(' ') + QString::number(d.year());
}

} // namespace

namespace due_members_screen {

// A total stored on the invoice wins and nothing is recomputed. Otherwise the subtotal, held at 0
// or above, gets tax on top.
double effectiveTotal(const QVariantMap &invoice)
{
    if (const std::optional<double> stored = InvoiceAmounts::storedTotal(invoice))
        return *stored;
    const double subtotal = std::max(0.0, subtotalOf(invoice));
    const double rate = safeNum(invoice.value(QStringLiteral("gstRate")));
    const double stored = safeNum(invoice.value(QStringLiteral("gstAmount")));
    // A stored tax amount beats the rate. With a subtotal of 950 and a rate of 18, tax is 171 and
    // the total 1121; a stored amount of 150 makes it 1100 whatever the rate says.
    double tax = 0;
    if (taxOn(invoice) && (rate > 0 || stored > 0))
        tax = stored > 0 ? stored : subtotal * (rate / 100.0);
    return subtotal + tax;
}

bool isExtras(const QVariantMap &invoice)
{
    return Rows::text(invoice.value(QStringLiteral("type"))) == QLatin1String("extra")
        || firstOf(invoice, { "extraSession" }).isValid() || firstOf(invoice, { "extraPlan" }).isValid();
}

bool isListed(const QVariantMap &invoice, bool memberIsVip)
{
    if (memberIsVip || Dues::ofInvoice(Row(invoice)) <= 0)
        return false;
    // The empty entry lets an invoice without a type through. A type outside these kinds is still
    // listed when a session or session plan is present.
    static const QStringList kinds = { QString(), QStringLiteral("gym"), QStringLiteral("extra"),
        QStringLiteral("admission"), QStringLiteral("renewal"), QStringLiteral("due") };
    const QString type = Rows::text(invoice.value(QStringLiteral("type"))).toLower();
    return kinds.contains(type) || firstOf(invoice, { "extraSession" }).isValid()
        || firstOf(invoice, { "extraPlan" }).isValid();
}

QList<QVariantMap> historyEntries(const QVariantMap &invoice)
{
    QList<QVariantMap> out;
    const QVariant history = invoice.value(QStringLiteral("paymentsHistory"));
    if (history.typeId() != QMetaType::QVariantList)
        return out;
    const bool extras = isExtras(invoice);
    for (const QVariant &entry : history.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QString type = Rows::text(map.value(QStringLiteral("type")));
        if (type.isEmpty() || (extras ? type == QLatin1String("extra") : type != QLatin1String("extra")))
            out.append(map);
    }
    return out;
}

QString reminderMessage(
    const QString &name, const QString &invoiceNo, const QString &gymName, const QString &dueText)
{
    return QStringLiteral("Hi ") + name + QStringLiteral(" 👋,\n\n")
        + QStringLiteral("This is a friendly reminder from *") + gymName + QStringLiteral("*.\n")
        + QStringLiteral("Your invoice *#") + invoiceNo + QStringLiteral("* has a pending due of ") + dueText
        + QStringLiteral(".\n\n")
        + QStringLiteral("*Please make your payment soon to continue your membership.*\n\n")
        + QStringLiteral("*Thank you* 💪\n");
}

} // namespace due_members_screen

namespace expiry_members_screen {

QString windowText(AppStore::ExpiryWindow window)
{
    switch (window) {
    case AppStore::ExpiryWindow::expired:
        return QStringLiteral("Expired");
    case AppStore::ExpiryWindow::in7:
        return QStringLiteral("Next 7 Days");
    case AppStore::ExpiryWindow::in10:
        return QStringLiteral("Next 10 Days");
    case AppStore::ExpiryWindow::in15:
        return QStringLiteral("Next 15 Days");
    case AppStore::ExpiryWindow::in30:
        return QStringLiteral("Next 30 Days");
    }
    // The switch has no default, so a compiler can warn about a new window that lacks a text; a
    // value outside the enumerators gets an empty one.
    return {};
}

QString phrase(int days, const QString &dateText)
{
    // Asterisks make text bold in WhatsApp. Of the day counts tested below, -1 has its own
    // singular, -3 gives "expired *3 days ago*" with the sign dropped, 0 is today, and what
    // remains is above 0.
    const QString on = QStringLiteral(" (on *") + dateText + QStringLiteral("*)");
    if (days == -1)
        return QStringLiteral("expired *1 day ago*") + on;
    if (days < -1)
        return QStringLiteral("expired *") + QString::number(-days) + QStringLiteral(" days ago*") + on;
    if (days == 0)
        return QStringLiteral("expires *today*") + on;
    return QStringLiteral("will expire in *") + screenhelpers::dayCount(days) + QStringLiteral("*") + on;
}

QString reminderMessage(const QString &name, const QString &gymName, const QString &phrase)
{
    return QStringLiteral("Hi ") + name + QStringLiteral(" 👋,\n\n")
        + QStringLiteral("This is a friendly reminder from *") + gymName + QStringLiteral("*.\n")
        + QStringLiteral("Your membership plan ") + phrase + QStringLiteral(".\n\n")
        + QStringLiteral(
            "*Please renew your membership soon to continue your training without interruption.*\n\n")
        + QStringLiteral("*Thank you* 💪\n");
}

QString fmt(const QDateTime &date)
{
    return dayMonthYear(date);
}

QString badgeText(int days)
{
    // -3 gives "3d ago", 0 and 1 get words of their own, and from 2 up the plural fits: "in 2
    // days".
    if (days < 0)
        return QString::number(-days) + QStringLiteral("d ago");
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Tomorrow");
    return QStringLiteral("in ") + QString::number(days) + QStringLiteral(" days");
}

} // namespace expiry_members_screen

namespace enquiry_screen {

QString fmt(const QDateTime &date)
{
    return dayMonthYear(date);
}

QString phoneError(int digits)
{
    return QStringLiteral("Enter a valid ") + QString::number(digits)
        + QStringLiteral("-digit mobile number");
}

} // namespace enquiry_screen
