// The rules the sign-in screens share, as tables: the e-mail pattern, the sign-in's
// auth-error texts, the national mobile length, the first country of a phone entry and the
// digits a member signs in with.
#include "data/store.h"
#include "ui/widgets/AuthParts.h"

#include <QTest>

// Checks the sign-in helpers as plain functions, with no screen built. Each rule has a _data
// function that fills a table and a test of the same name that Qt Test runs once per row, fetching
// the columns by name. The tables mostly pin what happens at the edges: which source wins when two
// disagree, what an unknown value falls back to, and which near misses must be left alone. A new
// case is normally just a new row.
class SignInRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emailPattern_data();
    void emailPattern();
    void authErrorText_data();
    void authErrorText();
    void phoneLength_data();
    void phoneLength();
    void loginCountry_data();
    void loginCountry();
    void workspaceCountry_data();
    void workspaceCountry();
    void memberDigits_data();
    void memberDigits();
};

void SignInRulesTest::emailPattern_data()
{
    // The column types must be those QFETCH names in the test; string literals in the rows are
    // turned into QString from UTF-8.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "owner@gym.com" << true;
    QTest::newRow("dots hyphens underscores before @") << "a.b-c_d@x.io" << true;
    QTest::newRow("several labels") << "me@mail.gym.co.in" << true;
    // A hyphen counts towards the last label's length like a letter: "c-m" is three characters,
    // within the two to four that the rows around it allow.
    QTest::newRow("hyphen in last label") << "me@gym.c-m" << true;
    QTest::newRow("four-letter last label") << "me@gym.info" << true;
    QTest::newRow("one-letter last label") << "me@gym.c" << false;
    QTest::newRow("five-letter last label") << "me@gym.comma" << false;
    QTest::newRow("no dot after @") << "me@localhost" << false;
    QTest::newRow("plus before @") << "me+tag@gym.com" << false;
    QTest::newRow("space inside") << "me @gym.com" << false;
    QTest::newRow("two @") << "a@b@gym.com" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("non-ASCII letter") << "jürgen@gym.de" << false;
    // In Perl-style patterns a plain $ also matches just before a final line break, so a pattern
    // anchored that way would let this address through.
    QTest::newRow("trailing line break") << "me@gym.com\n" << false;
    QTest::newRow("empty label") << "me@gym..com" << false;
}

void SignInRulesTest::emailPattern()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(auth::isValidEmail(address), valid);
}

void SignInRulesTest::authErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("credentials") << "Invalid login credentials"
                                 << "Incorrect email or password.";
    // The code is found inside a longer text, whatever its case, and with an underscore where the
    // row above has spaces.
    QTest::newRow("credentials code") << "error: INVALID_CREDENTIALS"
                                      << "Incorrect email or password.";
    QTest::newRow("not confirmed, any case") << "EMAIL Not Confirmed"
                                             << "Please verify your email address before signing in.";
    QTest::newRow("not_confirmed code") << "email_not_confirmed"
                                        << "Please verify your email address before signing in.";
    QTest::newRow("invalid email") << "Invalid email format"
                                   << "Please enter a valid email address.";
    // Both phrases are present, so the order in which they are tried decides the text shown.
    QTest::newRow("first row wins") << "invalid login credentials; email not confirmed"
                                    << "Incorrect email or password.";
    // Comes back with its capitals, so any lower-casing done for the match must not reach the
    // result.
    QTest::newRow("unknown stays as it came") << "Too Many Requests"
                                              << "Too Many Requests";
}

void SignInRulesTest::authErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(auth::mapAuthError(message), shown);
}

void SignInRulesTest::phoneLength_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<int>("digits");
    for (const char *c : { "IN", "US", "CA", "MX", "PH", "PK", "BD", "NP", "GB" })
        QTest::newRow(c) << c << 10;
    for (const char *c : { "AE", "SA", "AU", "FR", "SG", "LK", "ZA" })
        QTest::newRow(c) << c << 9;
    // Not in either list above, so it shows the fallback of 10 digits.
    QTest::newRow("DE: any other") << "DE" << 10;
    // Nine is not the fallback, so this passes only if "ae" is recognised as AE.
    QTest::newRow("lower case") << "ae" << 9;
}

void SignInRulesTest::phoneLength()
{
    QFETCH(QString, country);
    QFETCH(int, digits);
    QCOMPARE(auth::expectedPhoneLength(country), digits);
}

void SignInRulesTest::loginCountry_data()
{
    QTest::addColumn<QString>("dialCode");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("country");
    // The saved dial code is asked first; the locale matters only when the code is empty or
    // unknown, as the later rows show.
    QTest::newRow("saved UAE code") << "+971"
                                    << "DE"
                                    << "AE";
    QTest::newRow("saved code wins over locale") << "+91"
                                                 << "US"
                                                 << "IN";
    // Surrounding spaces and a missing plus do not matter: " 44 " is read as +44.
    QTest::newRow("code without plus, spaces") << " 44 "
                                               << ""
                                               << "GB";
    // The US and Canada share +1, so the code alone cannot tell them apart and one fixed answer is
    // needed.
    QTest::newRow("shared code: the plan's owner") << "+1"
                                                   << ""
                                                   << "US";
    QTest::newRow("empty code, locale region") << ""
                                               << "FR"
                                               << "FR";
    QTest::newRow("unknown code falls to the locale") << "+999"
                                                      << "SG"
                                                      << "SG";
    // ZR is the withdrawn code of Zaire; it is carried over to its successor CD instead of falling
    // through to India.
    QTest::newRow("retired region") << ""
                                    << "ZR"
                                    << "CD";
    QTest::newRow("nothing: India") << ""
                                    << ""
                                    << "IN";
    // QQ names no country, so a region that cannot be resolved ends where an empty one does.
    QTest::newRow("unknown region: India") << ""
                                           << "QQ"
                                           << "IN";
}

void SignInRulesTest::loginCountry()
{
    QFETCH(QString, dialCode);
    QFETCH(QString, locale);
    QFETCH(QString, country);
    // The arguments are both strings, and initialWorkspaceCountry takes them the other way round,
    // so a swap would still compile.
    QCOMPARE(auth::initialLoginCountry(dialCode, locale).code, country);
}

void SignInRulesTest::workspaceCountry_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("dialCode");
    QTest::addColumn<QString>("country");
    // The reverse of loginCountry: here the locale beats the dial code, which is used only when
    // there is no locale.
    QTest::newRow("locale first") << "DE"
                                  << "+971"
                                  << "DE";
    QTest::newRow("retired region") << "BU"
                                    << ""
                                    << "MM";
    QTest::newRow("no locale, 971") << ""
                                    << "+971"
                                    << "AE";
    QTest::newRow("no locale, 1") << ""
                                  << "1"
                                  << "US";
    QTest::newRow("no locale, 44") << ""
                                   << "+44"
                                   << "GB";
    // +33 is the code of France, yet the result is India: this fallback does not look up every
    // dial code as a country.
    QTest::newRow("no locale, other code") << ""
                                           << "+33"
                                           << "IN";
}

void SignInRulesTest::workspaceCountry()
{
    QFETCH(QString, locale);
    QFETCH(QString, dialCode);
    QFETCH(QString, country);
    QCOMPARE(auth::initialWorkspaceCountry(locale, dialCode).code, country);
}

void SignInRulesTest::memberDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("digits");
    QTest::newRow("ten digits") << "9876543210"
                                << "9876543210";
    // Twelve digits starting with 91 lose those two, leaving the ten of the national number.
    QTest::newRow("12 digits with 91") << "919876543210"
                                       << "9876543210";
    QTest::newRow("12 digits, other start") << "449876543210"
                                            << "449876543210";
    // The signs and spaces go first, giving 919876543210, and only then does the twelve-digit rule
    // apply; counting before stripping would miss it.
    QTest::newRow("formatted +91") << "+91 98765-43210"
                                   << "9876543210";
    // The length guards the prefix: cutting 91 from eleven digits would leave nine, and a
    // ten-digit number may itself begin with 91.
    QTest::newRow("11 digits with 91 stay") << "91987654321"
                                            << "91987654321";
}

void SignInRulesTest::memberDigits()
{
    QFETCH(QString, typed);
    QFETCH(QString, digits);
    QCOMPARE(AppStore::memberLookupDigits(typed), digits);
}

QTEST_GUILESS_MAIN(SignInRulesTest)
#include "tst_signin_rules.moc"
