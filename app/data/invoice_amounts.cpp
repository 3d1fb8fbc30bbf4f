/*
 * Works out invoice amounts in two directions. admission, renewal, extra and planChange turn
 * entered figures into amounts to store, taking the discount off before any tax is added and the
 * paid sum off last. The read overloads go the other way through one template, readFrom, which
 * handles maps and rows alike by way of the get overloads and prefers a stored total to a computed
 * one. The column lists at the end name the fields of the rows.
 */
#include "data/invoice_amounts.h"

#include "utils/RowValues.h"

#include <algorithm>
#include <cmath>

namespace InvoiceAmounts {

namespace {

// Upper bound for single figures such as a remaining amount or a shown base; the totals themselves
// are not held to it.
constexpr double kMaxAmount = 999999;

// A column read from maps by name and from rows through a Row::Column (a comparison of two
// pointers where a search by name was: the dues of a whole gym are read through here).
struct Key
{
    // `name` is declared before `column` and so is ready when `column` is built from it. The
    // `this->` is needed because the bare name means the parameter.
    explicit Key(const char *name) : name(QString::fromLatin1(name)), column(this->name) { }
    QString name;
    Row::Column column;
};

QVariant get(const QVariantMap &map, const Key &key)
{
    return map.value(key.name);
}

QVariant get(const Row &row, const Key &key)
{
    return row.value(key.column);
}

// The first key that is present decides, even when it holds 0: a price of 0 does not fall through
// to planPrice. With no key present the result is 0.
template<class Map> double value(const Map &row, std::initializer_list<const Key *> keys)
{
    for (const Key *k : keys) {
        const QVariant v = get(row, *k);
        if (v.isValid() && !v.isNull())
            return Rows::number(v);
    }
    return 0;
}

} // namespace

// On a base of 1500, 10 percent gives 150 and a typed amount of 2000 gives 1500. The clamps keep
// the discount from turning negative or exceeding a positive base.
qint64 discountAmount(double base, const QString &kind, double typed)
{
    if (kind == QLatin1String("percent"))
        return qint64(Rows::roundHalfAway(base * Rows::clamp(typed, 0, 100) / 100.0));
    return qint64(Rows::roundHalfAway(Rows::clamp(typed, 0, base)));
}

// Price 1500 and fee 500 make a base of 2000; 10 percent off leaves 1800 taxable, 18 percent tax
// adds 324, and the total is 2124. With 1000 paid, 1124 remains. An overpayment leaves 0.
Stored admission(double price, double enrollmentFee, const QString &discountKind, double discount,
    bool taxWanted, double rate, double paid)
{
    Stored s;
    s.base = qint64(Rows::roundHalfAway(price + enrollmentFee));
    s.discountAmount = discountAmount(double(s.base), discountKind, discount);
    s.taxable = s.base - s.discountAmount;
    s.tax = (taxWanted && rate > 0) ? Rows::roundHalfAway(double(s.taxable) * rate / 100.0) : 0.0;
    s.total = double(s.taxable) + s.tax;
    s.subtotal = s.base;
    s.remaining = Rows::clamp(s.total - paid, 0, kMaxAmount);
    return s;
}

// Same steps as admission, but no payment is taken in, so `remaining` and `subtotal` keep their 0.
Stored renewal(double price, double enrollmentFee, const QString &discountKind, double discount,
    bool taxWanted, double rate)
{
    Stored s;
    s.base = qint64(Rows::roundHalfAway(price + enrollmentFee));
    s.discountAmount = discountAmount(double(s.base), discountKind, discount);
    s.taxable = qint64(Rows::clamp(double(s.base - s.discountAmount), 0, double(s.base)));
    s.tax = (taxWanted && rate > 0) ? Rows::roundHalfAway(double(s.taxable) * rate / 100.0) : 0.0;
    s.total = double(s.taxable) + s.tax;
    return s;
}

// The tax is added as given, not computed or rounded here: price 1000 less 100, plus 162 tax,
// makes 1062, and 500 paid leaves 562.
Stored extra(double price, const QString &discountKind, double discount, double tax, double paid)
{
    Stored s;
    s.base = qint64(Rows::roundHalfAway(price));
    s.discountAmount = discountAmount(double(s.base), discountKind, discount);
    s.subtotal = qint64(Rows::clamp(double(s.base - s.discountAmount), 0, kMaxAmount));
    s.taxable = s.subtotal;
    s.tax = tax;
    s.total = double(s.subtotal) + tax;
    s.remaining = Rows::clamp(s.total - paid, 0, kMaxAmount);
    return s;
}

// The discount is already an amount, so no percentage is applied. The subtotal uses it as passed
// in; only the copy in `discountAmount` is rounded. 2000 less 200 gives 1800, 18 percent tax adds
// 324, and the total is 2124.
Stored planChange(double price, double extraPrice, double enrollmentFee, double discountAmount_,
    bool gstEnabled, double rate, double paid)
{
    Stored s;
    s.discountAmount = qint64(Rows::roundHalfAway(discountAmount_));
    s.subtotalReal = Rows::clamp(price + extraPrice + enrollmentFee - discountAmount_, 0, kMaxAmount);
    s.tax = gstEnabled ? Rows::roundHalfAway(s.subtotalReal * rate / 100.0) : 0.0;
    s.total = s.subtotalReal + s.tax;
    // The upper bound is the total itself, so a negative `paid` cannot raise the remaining amount
    // above it.
    s.remaining = Rows::clamp(s.total - paid, 0, s.total);
    return s;
}

namespace {

template<class Map> std::optional<double> storedTotalOf(const Map &invoice)
{
    static const Key total("total");
    const QVariant v = get(invoice, total);
    if (Rows::isNumber(v)) {
        const double d = v.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// Read from rows as kept (the dues of every invoice of a large gym are summed without a
// copy of each) and from maps alike.
template<class Map> Shown readFrom(const Map &invoice, bool withExtraPrice)
{
    // Static, so the keys are built once per map type and not again for each invoice.
    static const Key price("price"), planPrice("planPrice"), amount("amount"), discount_("discount"),
        discountAmount_("discountAmount"), enrollmentFee("enrollmentFee"), enrollment_("enrollment"),
        type("type"), oldType("oldType"), extraPrice_("extraPrice"), gstRate("gstRate"),
        gstEnabled("gstEnabled"), gstAmount("gstAmount"), paid_("paid"), amountPaid("amountPaid");
    Shown shown;
    const double price_ = value(invoice, { &price, &planPrice, &amount });
    const double discount = value(invoice, { &discount_, &discountAmount_ });
    const double enrollment = value(invoice, { &enrollmentFee, &enrollment_ });
    // An extra-session invoice bills the session as its price and keeps the same amount as
    // its extra price: the session is billed once.
    const auto isExtraType = [&invoice](const Key &key) {
        return Rows::text(get(invoice, key)).trimmed().toLower() == QLatin1String("extra");
    };
    // oldType is asked too, because a payment can turn the type into "Due", and the session would
    // then be added a second time.
    const bool sessionInvoice = isExtraType(type) || isExtraType(oldType);
    const double extraPrice = withExtraPrice && !sessionInvoice ? value(invoice, { &extraPrice_ }) : 0.0;
    shown.base = Rows::clamp(price_ - discount + enrollment + extraPrice, 0, kMaxAmount);
    const double rate = value(invoice, { &gstRate });
    if (Rows::flag(get(invoice, gstEnabled)) && rate > 0) {
        const double stored = value(invoice, { &gstAmount });
        // A stored tax amount above 0 wins over the rate; otherwise the tax is worked out from the
        // base and left unrounded.
        shown.tax = stored > 0 ? stored : shown.base * rate / 100.0;
    }
    if (const std::optional<double> stored = storedTotalOf(invoice))
        shown.total = *stored + extraPrice;
    else
        shown.total = shown.base + shown.tax;
    const double paid = value(invoice, { &paid_, &amountPaid });
    // The inner max keeps the upper bound from falling below the lower one when a stored total is
    // negative; the due amount is then 0.
    shown.due = Rows::roundHalfAway(Rows::clamp(shown.total - paid, 0, std::max(shown.total, 0.0)));
    return shown;
}

} // namespace

Shown read(const QVariantMap &invoice, bool withExtraPrice)
{
    return readFrom(invoice, withExtraPrice);
}

Shown read(const Row &invoice, bool withExtraPrice)
{
    return readFrom(invoice, withExtraPrice);
}

std::optional<double> storedTotal(const QVariantMap &invoice)
{
    return storedTotalOf(invoice);
}

std::optional<double> storedTotal(const Row &invoice)
{
    return storedTotalOf(invoice);
}

QStringList admissionColumns()
{
    return { "id", "invoiceNo", "memberId", "memberName", "type", "date", "startDate", "endDate", "plan",
        "vip", "batch", "price", "extraSession", "extraPlan", "extraPrice", "enrollmentFee", "discountType",
        "discount", "subtotal", "gstEnabled", "gstRate", "gstAmount", "total", "paid", "paymentMode",
        "remaining", "updatedAt", "paymentsHistory" };
}

// Has no `subtotal` or `remaining`, in line with renewal, which leaves both unset.
QStringList renewalColumns()
{
    return { "id", "invoiceNo", "memberId", "memberName", "type", "date", "startDate", "endDate", "plan",
        "vip", "batch", "price", "extraSession", "extraPlan", "extraPrice", "enrollmentFee", "gstEnabled",
        "gstRate", "gstAmount", "total", "paid", "paymentMode", "discountType", "discount", "paymentsHistory",
        "updatedAt" };
}

// Unlike the two lists above, this one has no vip, batch or enrollmentFee.
QStringList extraColumns()
{
    return { "id", "invoiceNo", "memberId", "memberName", "type", "extraSession", "extraPlan", "extraPrice",
        "plan", "price", "discountType", "discount", "subtotal", "gstEnabled", "gstRate", "gstAmount",
        "total", "paid", "remaining", "paymentMode", "startDate", "endDate", "date", "updatedAt",
        "paymentsHistory" };
}

QStringList memberColumns()
{
    return { "id", "name", "address", "gender", "countryCode", "phone", "plan", "extraSession", "extraPlan",
        "vip", "birthdate", "nameLower", "phoneStr", "idStr", "startDate", "endDate", "createdAt",
        "updatedAt", "avatarUrl", "batch" };
}

} // namespace InvoiceAmounts
