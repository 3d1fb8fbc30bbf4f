#pragma once

#include "json/Row.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The money of an invoice: what each writer stores, and what the screens show.
//
// Rows keep whole numbers and decimals apart: amounts worked out through a tax percentage
// (gstAmount, total, remaining and a plan change's subtotal) are stored as doubles with
// whole values, the others as whole numbers. "Round" is half away from zero.
namespace InvoiceAmounts {

// What a writer stores. Unused parts stay 0.
struct Stored
{
    qint64 base = 0; // price + enrollment fee (Admission, Renewal); price (extra)
    qint64 discountAmount = 0; // the discount in currency units
    qint64 taxable = 0; // base - discount
    double tax = 0; // gstAmount
    double total = 0;
    qint64 subtotal = 0; // Admission: base; extra: base - discount (0..999999)
    double subtotalReal = 0; // plan change
    double remaining = 0; // Admission, extra, plan change
};

// Discount kinds as the forms give them; anything but "percent" is an amount.
qint64 discountAmount(double base, const QString &kind, double typed);

// Admission and Renewal. taxWanted: the form asked for tax and tax is active for the gym.
Stored admission(double price, double enrollmentFee, const QString &discountKind, double discount,
    bool taxWanted, double rate, double paid);
Stored renewal(double price, double enrollmentFee, const QString &discountKind, double discount,
    bool taxWanted, double rate);
// Extra-session invoices: the tax amount comes from the caller.
Stored extra(double price, const QString &discountKind, double discount, double tax, double paid);
// Plan change: discountAmount as stored on the invoice; extraPrice only for extra invoices.
Stored planChange(double price, double extraPrice, double enrollmentFee, double discountAmount,
    bool gstEnabled, double rate, double paid);

// What the invoice, payment, profile and portal screens show. The total is the invoice's
// stored `total` when it has one: the figure the backend's `remaining`, the due list's
// filter and a payment's refusal go by, so every screen owes what is stored. Only an
// invoice without one has its total worked out from its parts.
struct Shown
{
    double base = 0; // price - discount + enrollment fee (+ extra price), 0..999999
    double tax = 0;
    double total = 0;
    double due = 0; // total - paid, 0..total, rounded
};
// withExtraPrice: the receipt and the member's own dues add `extraPrice` (not on an
// extra-session invoice, whose price already is the session's).
Shown read(const QVariantMap &invoice, bool withExtraPrice = false);
Shown read(const Row &invoice, bool withExtraPrice = false);

// The invoice's stored `total` when it holds a number (or a text that reads as one).
std::optional<double> storedTotal(const QVariantMap &invoice);
std::optional<double> storedTotal(const Row &invoice);

// Columns of the invoice rows as each writer builds them, in order (gymId not included).
QStringList admissionColumns();
QStringList renewalColumns();
QStringList extraColumns();
// Columns of a new member row, in order (no password: sign-in secrets live in the auth
// service).
QStringList memberColumns();

} // namespace InvoiceAmounts
