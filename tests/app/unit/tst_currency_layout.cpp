// Money text per locale with its fallbacks, the locale's tax label, and the content width
// limits.
#include "config/ResponsiveLayout.h"
#include "utils/CurrencyHelper.h"

#include <QTest>

// Pins the results of CurrencyHelper and ResponsiveLayout for fixed input. Both are called as
// static functions with the locale or the width passed in, so the settings of the PC do not decide
// the outcome. The _data functions hold the cases and the functions beside them make one
// comparison per case; defaultCurrency has its few cases inline.
class CurrencyLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data();
    void format();
    void taxLabel_data();
    void taxLabel();
    void defaultCurrency();
    void maxWidth_data();
    void maxWidth();
};

// Two groups of rows: with an unknown or empty locale name the text is symbol plus rounded number
// without grouping; with a known one the locale decides the grouping and the place of the symbol.
void CurrencyLayoutTest::format_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // A locale the formatting does not know: table symbol (or the code) + rounded amount.
    QTest::newRow("unknown locale INR") << 1234.6 << "INR"
                                        << "zz_ZZ" << QStringLiteral("₹1235");
    // The code is matched in any letter case, and 10.5 rounds up to 11.
    QTest::newRow("unknown locale, lower-case code") << 10.5 << "usd"
                                                     << "zz_ZZ" << QStringLiteral("$11");
    // With no symbol in the table the code itself stands in front of the number, without a space.
    QTest::newRow("unknown locale, code outside table") << 99.4 << "XYZ"
                                                        << "zz_ZZ" << QStringLiteral("XYZ99");
    // Rounding upwards would give -2. The sign stands between the symbol and the digits.
    QTest::newRow("unknown locale, half away from zero") << -2.5 << "EUR"
                                                         << "zz_ZZ" << QStringLiteral("€-3");
    QTest::newRow("empty locale name") << 5.0 << "GBP"
                                       << "" << QStringLiteral("£5");
    // Known locales: the currency's own symbol, the locale's grouping, no decimals.
    QTest::newRow("en_IN INR") << 123456.4 << "INR"
                               << "en_IN" << QStringLiteral("₹1,23,456");
    // The half is rounded up to 1,235; rounding to the even neighbour would give 1,234.
    QTest::newRow("en_US USD") << 1234.5 << "USD"
                               << "en_US" << QStringLiteral("$1,235");
    // The symbol follows the currency and the grouping follows the locale, so rupees are grouped
    // in thousands here and not as in en_IN.
    QTest::newRow("en_US INR") << 1234.0 << "INR"
                               << "en_US" << QStringLiteral("₹1,234");
    QTest::newRow("de_DE EUR") << 1234.0 << "EUR"
                               << "de_DE" << QStringLiteral("1.234 €");
}

void CurrencyLayoutTest::format()
{
    QFETCH(double, amount);
    QFETCH(QString, code);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QString got = CurrencyHelper::format(amount, code, locale);
    // Locale data may put either of two no-break characters between number and symbol. The
    // expected texts hold a plain space, as in "1.234 €".
    got.replace(QChar(0x00A0), QLatin1Char(' ')); // no-break spaces read as spaces here
    got.replace(QChar(0x202F), QLatin1Char(' '));
    QCOMPARE(got, expected);
}

void CurrencyLayoutTest::taxLabel_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::newRow("en_IN") << "en_IN"
                           << "GST";
    QTest::newRow("hi_IN") << "hi_IN"
                           << "GST";
    QTest::newRow("en_US") << "en_US"
                           << "Tax";
    QTest::newRow("en_GB") << "en_GB"
                           << "VAT";
    // Not a real country code; the row shows that a name with EU in it gives VAT.
    QTest::newRow("de_EU") << "de_EU"
                           << "VAT";
    // A locale in Europe is not enough for VAT: this one gets the same label as India.
    QTest::newRow("fr_FR") << "fr_FR"
                           << "GST";
    QTest::newRow("substring: fin_FI has 'in'") << "fin_FI"
                                                << "GST";
}

void CurrencyLayoutTest::taxLabel()
{
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QCOMPARE(CurrencyHelper::defaultTaxLabel(locale), label);
}

void CurrencyLayoutTest::defaultCurrency()
{
    QCOMPARE(CurrencyHelper::defaultCurrencyCode(QStringLiteral("en_IN")), QStringLiteral("INR"));
    QCOMPARE(CurrencyHelper::defaultCurrencyCode(QStringLiteral("en_US")), QStringLiteral("USD"));
    // An unknown locale falls back to rupees.
    QCOMPARE(CurrencyHelper::defaultCurrencyCode(QStringLiteral("zz_ZZ")), QStringLiteral("INR"));
}

// The rows sit on both sides of each step: from 1024 the limit is 1100, from 600 to 1023 it is
// 800, and below 600 there is none.
void CurrencyLayoutTest::maxWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<qreal>("limit");
    // The limit is larger than the width here, so it narrows the content only once the window is
    // wider than 1100.
    QTest::newRow("1024") << 1024 << qreal(1100);
    QTest::newRow("1023") << 1023 << qreal(800);
    QTest::newRow("600") << 600 << qreal(800);
    QTest::newRow("599") << 599 << ResponsiveLayout::kUnbounded;
}

void CurrencyLayoutTest::maxWidth()
{
    QFETCH(int, width);
    QFETCH(qreal, limit);
    QCOMPARE(ResponsiveLayout::getMaxWidth(width), limit);
}

QTEST_GUILESS_MAIN(CurrencyLayoutTest)
#include "tst_currency_layout.moc"
