#pragma once

#include <QString>

// Money text by currency code, without decimals, and the currency code and tax label that
// suit the computer's locale. Never fails: an unusable locale falls back to a symbol table
// and the rounded amount.
class CurrencyHelper
{
public:
    static QString format(double amount, const QString &currencyCode);
    static QString defaultCurrencyCode();
    static QString defaultTaxLabel();

    // The same for a named locale ("en_IN"), for tests and callers that know the locale.
    static QString format(double amount, const QString &currencyCode, const QString &localeName);
    static QString defaultCurrencyCode(const QString &localeName);
    static QString defaultTaxLabel(const QString &localeName);

    // The fallback symbol of a code ("$" for usd); any other code as given.
    static QString fallbackSymbol(const QString &currencyCode);
    // The system's locale name ("en_IN").
    static QString systemLocaleName();
};
