#pragma once

#include "json/Row.h"
#include "utils/RowValues.h"

// How screens and the store name an invoice and its member in rows written by different
// versions of the application.
namespace InvoiceKeys {

// The member id of an invoice: the first present of memberId, memberid, memberID, member,
// member_id.
inline QString memberId(const Row &invoice)
{
    for (const char *key : { "memberId", "memberid", "memberID", "member", "member_id" }) {
        const QVariant v = invoice.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return Rows::text(v);
    }
    return {};
}

// The invoice's `id`, else its number, as text.
inline QString key(const Row &invoice)
{
    const QVariant id = invoice.value(QStringLiteral("id"));
    return Rows::text(id.isValid() && !id.isNull() ? id : invoice.value(QStringLiteral("invoiceNo")));
}

// An extra-session invoice, as the store's rollback rule counts it: type (or, after a
// payment turned it into "Due", the old type) "extra", or an extra session named.
inline bool isExtraSession(const Row &invoice)
{
    const auto is = [&invoice](const char *key) {
        return Rows::text(invoice.value(QLatin1String(key))).trimmed().toLower() == QLatin1String("extra");
    };
    return is("type") || is("oldType")
        || !Rows::text(invoice.value(QStringLiteral("extraSession"))).trimmed().isEmpty();
}

} // namespace InvoiceKeys
