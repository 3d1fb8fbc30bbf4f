/*
 * Formats whole-number amounts of money and picks a default currency and tax label for a locale.
 * The overloads without a locale name pass the system's to the ones that do the work. format() and
 * defaultCurrencyCode() first ask knownLocale() whether Qt really knows the name, and otherwise
 * use fixed fallbacks. For a known locale, symbolOf() finds the currency's symbol in Qt's own
 * locale data.
 */
#include "utils/CurrencyHelper.h"

#include "utils/RowValues.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// A locale the formatting knows: a real language, and a territory when one was named.
bool knownLocale(const QString &name, QLocale *out)
{
    if (name.trimmed().isEmpty())
        return false;
    const QLocale locale(name);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return false;
    // QLocale falls back to the language's main locale for an unknown territory; an
    // unknown language gives C. Compare the language part the caller asked for.
    const QString asked = name.section(QRegularExpression(QStringLiteral("[_-]")), 0, 0).toLower();
    // For en_US both sides are "en". The result is written only after this test, so the caller's
    // locale is untouched when the answer is false.
    if (QLocale::languageToCode(locale.language()) != asked)
        return false;
    *out = locale;
    return true;
}

// The symbol of a currency as the locales that use it write it ("₹" for INR). Prefers a
// locale of the given language, so en_US writes CAD as "CA$"-like forms where Qt has them.
QString symbolOf(const QString &code, const QLocale &in)
{
    // Built once, on the first call, because it walks all of Qt's locales. It maps an ISO code
    // such as EUR to the locales that use it.
    static const QHash<QString, QList<QLocale>> byCode = [] {
        QHash<QString, QList<QLocale>> map;
        const auto all
            = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
        for (const QLocale &l : all) {
            const QString iso = l.currencySymbol(QLocale::CurrencyIsoCode);
            if (!iso.isEmpty())
                map[iso].append(l);
        }
        return map;
    }();
    // The caller's own locale comes first, then one that shares its language, then the first that
    // uses the currency. An empty result means no locale uses the code.
    if (in.currencySymbol(QLocale::CurrencyIsoCode) == code)
        return in.currencySymbol(QLocale::CurrencySymbol);
    const QList<QLocale> users = byCode.value(code);
    for (const QLocale &l : users) {
        if (l.language() == in.language())
            return l.currencySymbol(QLocale::CurrencySymbol);
    }
    if (!users.isEmpty())
        return users.first().currencySymbol(QLocale::CurrencySymbol);
    return {};
}

} // namespace

QString CurrencyHelper::systemLocaleName()
{
    return QLocale::system().name();
}

QString CurrencyHelper::fallbackSymbol(const QString &currencyCode)
{
    static const QHash<QString, QString> table {
        { QStringLiteral("USD"), QStringLiteral("$") },
        { QStringLiteral("EUR"), QStringLiteral("€") },
        { QStringLiteral("GBP"), QStringLiteral("£") },
        { QStringLiteral("INR"), QStringLiteral("₹") },
        { QStringLiteral("RUB"), QStringLiteral("₽") },
        { QStringLiteral("CNY"), QStringLiteral("¥") },
    };
    return table.value(currencyCode.toUpper(), currencyCode);
}

QString CurrencyHelper::format(double amount, const QString &currencyCode)
{
    return format(amount, currencyCode, systemLocaleName());
}

QString CurrencyHelper::format(double amount, const QString &currencyCode, const QString &localeName)
{
    // NaN and infinity count as zero: neither has a meaningful amount to show, and converting one
    // to qint64 below would be undefined.
    const double rounded = std::isfinite(amount) ? Rows::roundHalfAway(amount) : 0.0;
    QLocale locale;
    const QString code = currencyCode.trimmed().toUpper();
    if (knownLocale(localeName, &locale) && !code.isEmpty()) {
        QString symbol = symbolOf(code, locale);
        // toCurrencyString() puts in the locale's own currency when the symbol is empty, which
        // would label the amount with the wrong money; the code itself is shown instead.
        if (symbol.isEmpty())
            symbol = currencyCode;
        return locale.toCurrencyString(rounded, symbol, 0);
    }
    // No digit grouping here: 1250 INR under the locale name "C" gives "₹1250", and a code outside
    // the table is put in front as it was passed.
    return fallbackSymbol(currencyCode) + QString::number(qint64(rounded));
}

QString CurrencyHelper::defaultCurrencyCode()
{
    return defaultCurrencyCode(systemLocaleName());
}

QString CurrencyHelper::defaultCurrencyCode(const QString &localeName)
{
    QLocale locale;
    if (knownLocale(localeName, &locale)) {
        const QString iso = locale.currencySymbol(QLocale::CurrencyIsoCode);
        // A locale may name no currency, and then the same default applies as for an unknown
        // locale.
        if (!iso.isEmpty())
            return iso;
    }
    return QStringLiteral("INR");
}

QString CurrencyHelper::defaultTaxLabel()
{
    return defaultTaxLabel(systemLocaleName());
}

QString CurrencyHelper::defaultTaxLabel(const QString &localeName)
{
    // These are substring tests on the lower-cased name, and the first match decides: en_GB
    // becomes "en_gb", matches neither "in" nor "us", and gives VAT.
    const QString name = localeName.toLower();
    if (name.contains(QLatin1String("in")))
        return QStringLiteral("GST");
    if (name.contains(QLatin1String("us")))
        return QStringLiteral("Tax");
    if (name.contains(QLatin1String("gb")) || name.contains(QLatin1String("eu")))
        return QStringLiteral("VAT");
    return QStringLiteral("GST");
}
