#pragma once

#include "utils/RowValues.h"

#include <QVariant>
#include <QVariantMap>

#include <initializer_list>

// Readers of invoice rows the billing screens share.
namespace billing_rows {

// The first of the keys whose value is present and not null; an invalid value otherwise.
inline QVariant firstOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return v;
    }
    return {};
}

// A value that is a number, as a decimal; anything else (a text too) is 0.
inline double numberOr0(const QVariant &value)
{
    return Rows::isNumber(value) ? value.toDouble() : 0.0;
}

} // namespace billing_rows
