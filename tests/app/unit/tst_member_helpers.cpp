// The member screens' shared helpers: date texts, number readers, national digit counts,
// the form amounts (admission and renewal), the photo re-encoder, the batch dialog's checks
// and the renewal's duplicate-number guard.
#include "ui/country/Countries.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberPhoto.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "utils/PhoneText.h"
#include "utils/ScreenHelpers.h"

#include <QRandomGenerator>
#include <QTest>

// Feeds table rows and a few fixed cases to the small functions behind the member, invoice and
// settings screens, without opening a screen. Several tests share one table between functions of
// the same purpose: a text column names the function, or the row goes through all of them so that
// they cannot drift apart. The slots keep no state in the object, so they do not depend on each
// other's order. Expected texts are literal, which means that a changed wording or date pattern
// has to be changed here as well.
class MemberHelpersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dateTexts_data();
    void dateTexts();
    void numberReaders_data();
    void numberReaders();
    void phoneDigits_data();
    void phoneDigits();
    void callLinks_data();
    void callLinks();
    void internationalNumbers_data();
    void internationalNumbers();
    void nationalDigitsFollowTheFieldsTable();
    void storedPhoneAsFieldDigits_data();
    void storedPhoneAsFieldDigits();
    void formAmounts_data();
    void formAmounts();
    void photoReencoding_data();
    void photoReencoding();
    void batchChecks_data();
    void batchChecks();
    void batchDialogTimes();
    void duplicateInvoiceNumbers();
    void initialCountry();
};

void MemberHelpersTest::dateTexts_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    // A one-digit day shows whether a format pads it. 9 December, used below, also shows the order
    // of day and month, since 09/12 and 12/09 differ.
    const QDate march5(2025, 3, 5);
    const QDate dec9(2025, 12, 9);
    QTest::newRow("list date, day unpadded") << "fmt" << march5 << "5 Mar 2025";
    // Rows without a date are given only to the two helpers that accept an empty moment.
    QTest::newRow("list date, none") << "fmt" << QDate() << "-";
    QTest::newRow("profile date, day padded") << "fmtDate" << march5 << "05 Mar 2025";
    QTest::newRow("profile date, none") << "fmtDate" << QDate() << "-";
    QTest::newRow("invoice date") << "formatDate" << march5 << "05 Mar 2025";
    QTest::newRow("renew date with slashes") << "renew" << dec9 << "09/12/2025";
    QTest::newRow("profile header with hyphens, four-digit year") << "ddmmyy" << dec9 << "09-12-2025";
}

void MemberHelpersTest::dateTexts()
{
    QFETCH(QString, helper);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    // The evening time must leave no trace in the texts. An invalid date becomes an empty
    // optional; the branches below that dereference it need a row with a valid date.
    const std::optional<QDateTime> moment
        = date.isValid() ? std::optional<QDateTime>(QDateTime(date, QTime(18, 30))) : std::nullopt;
    QString got;
    // The last branch takes any name not listed before it, so a misspelt helper in a new row would
    // be tested as the hyphen format.
    if (helper == "fmt")
        got = members_screen::fmt(moment);
    else if (helper == "fmtDate")
        got = member_profile_screen::fmtDate(moment);
    else if (helper == "formatDate")
        got = invoice_screen::formatDate(*moment);
    else if (helper == "renew")
        got = renew_member_sheet::fmtDate(*moment);
    else
        got = member_profile_screen::fmtDdMmYy(*moment);
    QCOMPARE(got, expected);
}

void MemberHelpersTest::numberReaders_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("form: empty text") << "form" << QVariant("") << 0.0;
    // The form reader wants a whole number in the text: 7.5 is not cut to 7 but gives 0, while
    // surrounding blanks and a sign are accepted.
    QTest::newRow("form: decimal text") << "form" << QVariant("7.5") << 0.0;
    QTest::newRow("form: blanks and sign") << "form" << QVariant("  -3 ") << -3.0;
    QTest::newRow("form: spaces around 42") << "form" << QVariant(" 42 ") << 42.0;
    // Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3.
    QTest::newRow("list: 2.5 rounds up") << "list" << QVariant(2.5) << 3.0;
    QTest::newRow("list: -2.5 rounds away") << "list" << QVariant(-2.5) << -3.0;
    // The list reader takes numbers only. Text and bool give 0 even where QVariant itself could
    // convert them.
    QTest::newRow("list: 2.5 as text") << "list" << QVariant("2.5") << 0.0;
    QTest::newRow("list: absent") << "list" << QVariant() << 0.0;
    QTest::newRow("list: bool") << "list" << QVariant(true) << 0.0;
    QTest::newRow("list: whole number") << "list" << QVariant(qint64(12)) << 12.0;
    // safeNum does read numeric text and keeps the fraction, unlike the two readers above; a bool
    // still gives 0.
    QTest::newRow("safeNum: text 3") << "safe" << QVariant("3") << 3.0;
    QTest::newRow("safeNum: text 12.50") << "safe" << QVariant("12.50") << 12.5;
    QTest::newRow("safeNum: absent") << "safe" << QVariant() << 0.0;
    QTest::newRow("safeNum: word") << "safe" << QVariant("abc") << 0.0;
    QTest::newRow("safeNum: true") << "safe" << QVariant(true) << 0.0;
    // For the month rows the expected number is the month after clamping, not a value returned by
    // the reader.
    QTest::newRow("month 0 clamps to Jan") << "month" << QVariant(0) << 1.0;
    QTest::newRow("month 13 clamps to Dec") << "month" << QVariant(13) << 12.0;
    QTest::newRow("month 12") << "month" << QVariant(12) << 12.0;
}

void MemberHelpersTest::numberReaders()
{
    QFETCH(QString, reader);
    QFETCH(QVariant, value);
    QFETCH(double, expected);
    if (reader == "form") {
        // The cast lets one double column hold the expected results of integer and floating
        // readers alike.
        QCOMPARE(double(member_form_screen::asInt(value.toString())), expected);
    } else if (reader == "list") {
        QCOMPARE(double(invoices_screen::asInt(value)), expected);
    } else if (reader == "safe") {
        QCOMPARE(member_profile_screen::safeNum(value), expected);
    } else {
        const QString month = invoices_screen::shortMonth(value.toInt());
        // Month 13 must give the same text as month 12. This compares two helpers with each other,
        // so the next check ties the abbreviations to a literal as well.
        QCOMPARE(month, screenhelpers::monthAbbreviation(int(expected)));
        QCOMPARE(screenhelpers::monthAbbreviation(3), QStringLiteral("Mar"));
    }
}

void MemberHelpersTest::phoneDigits_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("digits");
    QTest::newRow("in (lower case)") << "in" << 10;
    QTest::newRow("ZA") << "ZA" << 9;
    QTest::newRow("AE") << "AE" << 9;
    QTest::newRow("GB") << "GB" << 10;
    // A country without a length of its own counts as ten digits.
    QTest::newRow("DE (any other)") << "DE" << 10;
}

void MemberHelpersTest::phoneDigits()
{
    QFETCH(QString, code);
    QFETCH(int, digits);
    // Two screens have a function of this name. Both go through the same rows, so a length changed
    // in one alone fails here.
    QCOMPARE(member_form_screen::expectedPhoneLength(code), digits);
    QCOMPARE(receipt_invoice_settings_screen::expectedPhoneLength(code), digits);
}

// A stored phone as a phone field shows it: digits only, without the gym's calling code or
// a trunk zero when what is left is a whole number of the country; else every digit.
void MemberHelpersTest::storedPhoneAsFieldDigits_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("dialCode");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("shown");
    QTest::newRow("national digits") << "9845012345"
                                     << "+91" << 10 << "9845012345";
    QTest::newRow("calling code, blanks") << "+91 80 4000 1234"
                                          << "+91" << 10 << "8040001234";
    // Twelve digits beginning with 91 leave ten without it, a whole national number, so the code
    // is taken off even with no plus.
    QTest::newRow("calling code without plus") << "918040001234"
                                               << "+91" << 10 << "8040001234";
    QTest::newRow("international prefix 00") << "0091 80 4000 1234"
                                             << "+91" << 10 << "8040001234";
    // Without the hyphen and blank there are eleven digits; dropping the leading 0 leaves the ten
    // wanted.
    QTest::newRow("trunk zero, hyphen") << "080-4000 1234"
                                        << "+91" << 10 << "8040001234";
    // The digits do not begin with 91, so nothing is cut and all twelve are shown rather than a
    // wrong ten.
    QTest::newRow("another country's code kept whole") << "+44 20 7946 0958"
                                                       << "+91" << 10 << "442079460958";
    // Seven digits are no whole number of the country, but they stay visible so that the user can
    // complete them.
    QTest::newRow("short number kept") << "98450 12"
                                       << "+91" << 10 << "9845012";
    QTest::newRow("nine-digit country") << "+971 50 123 4567"
                                        << "+971" << 9 << "501234567";
    // Ten digits are already complete. Cutting the 91 would leave only eight, so the length has to
    // be looked at before the beginning.
    QTest::newRow("national number beginning with the code") << "9198765432"
                                                             << "+91" << 10 << "9198765432";
    QTest::newRow("no digits") << "n/a"
                               << "+91" << 10 << "";
}

void MemberHelpersTest::storedPhoneAsFieldDigits()
{
    QFETCH(QString, stored);
    QFETCH(QString, dialCode);
    QFETCH(int, digits);
    // QTEST fetches the column "shown" itself and compares it with the result, which is why there
    // is no QFETCH for it.
    QTEST(phone_text::fieldDigits(stored, dialCode, digits), "shown");
}

// Every call link of the application carries only digits and one leading "+", whatever
// the stored text holds.
void MemberHelpersTest::callLinks_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("link"); // "" for no link
    QTest::newRow("national") << "9876543210"
                              << "tel:9876543210";
    QTest::newRow("blank inside") << "98765 43210"
                                  << "tel:9876543210";
    QTest::newRow("plus, blanks, hyphen") << " +91 98765-43210 "
                                          << "tel:+919876543210";
    // Only the signs are dropped, not the digits after them: the 1 of ext=1 joins the number and
    // makes it eleven digits long.
    QTest::newRow("link syntax dropped") << "9876543210;ext=1?x=y#z"
                                         << "tel:98765432101";
    QTest::newRow("plus inside dropped") << "98+765"
                                         << "tel:98765";
    QTest::newRow("second plus dropped") << "++91 98765"
                                         << "tel:+9198765";
    // A plus counts only when no other text but blanks or a further plus comes before it; after
    // letters it is lost and the digits remain.
    QTest::newRow("plus after letters dropped") << "tel +9198765"
                                                << "tel:9198765";
    QTest::newRow("no digits") << "n/a"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void MemberHelpersTest::callLinks()
{
    QFETCH(QString, phone);
    QFETCH(QString, link);
    const std::optional<QUrl> url = phone_text::callLink(phone);
    // No link and an empty column both become an empty string, so the rows without digits need no
    // branch of their own.
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), link);
    // mid(4) cuts off "tel:", leaving the number that dialNumber() must give. For an empty link it
    // yields an empty string, which matches the missing number.
    QCOMPARE(phone_text::dialNumber(phone).value_or(QString()), link.mid(4));
}

// Every chat, call and reminder link and every shown international number is made by one
// rule: a member row keeps the national digits and the calling code apart, so a number of
// the country's length always takes the code, whatever digits it begins with.
void MemberHelpersTest::internationalNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("international"); // "" for none
    QTest::addColumn<QString>("chat"); // "" for a number no chat reaches
    QTest::addColumn<QString>("shown");
    // Ten digits are a full national number here, so 91 is put in front although the number
    // already begins with 91. Looking at the beginning alone would leave it without its code.
    QTest::newRow("national number beginning with the code's digits") << "9123456789"
                                                                      << "91"
                                                                      << "919123456789"
                                                                      << "919123456789"
                                                                      << "+91 9123456789";
    QTest::newRow("national number with a blank") << "98765 43210"
                                                  << "+91"
                                                  << "919876543210"
                                                  << "919876543210"
                                                  << "+91 9876543210";
    // Twelve digits are 91 plus a full national number, so the code is not added a second time.
    QTest::newRow("stored whole with its code") << "919876543210"
                                                << "91"
                                                << "919876543210"
                                                << "919876543210"
                                                << "+91 9876543210";
    QTest::newRow("trunk 0 before the national digits") << "09876543210"
                                                        << "91"
                                                        << "919876543210"
                                                        << "919876543210"
                                                        << "+91 9876543210";
    // The leading 0 belongs to the number and stays, unlike in the row above, where eleven digits
    // lose it.
    QTest::newRow("national number beginning with 0") << "0412345678"
                                                      << "39"
                                                      << "390412345678"
                                                      << "390412345678"
                                                      << "+39 0412345678";
    QTest::newRow("the member's own country") << "501234567"
                                              << "971"
                                              << "971501234567"
                                              << "971501234567"
                                              << "+971 501234567";
    // Nine digits are complete under this code, so 971 appears twice in the result; removing it as
    // a repeat would leave six digits.
    QTest::newRow("nine digits under the code of 97 starts") << "971234567"
                                                             << "971"
                                                             << "971971234567"
                                                             << "971971234567"
                                                             << "+971 971234567";
    // A leading + means that the number brings its own code, so the 91 of the row is ignored. The
    // shown text then has no blank after the code.
    QTest::newRow("written with +") << "+44 7700 900123"
                                    << "91"
                                    << "447700900123"
                                    << "447700900123"
                                    << "+447700900123";
    QTest::newRow("written with 00") << "0044 7700900123"
                                     << "91"
                                     << "447700900123"
                                     << "447700900123"
                                     << "+447700900123";
    // Both marks may stand together; the 00 must go as well, or the number would start with 0044.
    QTest::newRow("+ and 00 together") << "+0044 7700900123"
                                       << "91"
                                       << "447700900123"
                                       << "447700900123"
                                       << "+447700900123";
    // Eleven digits that begin with neither 0 nor the code fit no rule for cutting, so all of them
    // are kept behind the 91.
    QTest::newRow("longer, another beginning") << "98765432101"
                                               << "91"
                                               << "9198765432101"
                                               << "9198765432101"
                                               << "+91 98765432101";
    QTest::newRow("eight national digits") << "81234567"
                                           << "65"
                                           << "6581234567"
                                           << "6581234567"
                                           << "+65 81234567";
    // The number can still be shown and dialled, but chatDigits() gives nothing for it.
    QTest::newRow("too short for a chat") << "12345"
                                          << "91"
                                          << "9112345"
                                          << ""
                                          << "+91 12345";
    QTest::newRow("link syntax stays out") << "98765-43210;ext=1"
                                           << "91"
                                           << "9198765432101"
                                           << "9198765432101"
                                           << "+91 98765432101";
    // Without a digit there is no number to build, and the shown text falls back to what was
    // stored.
    QTest::newRow("no digits") << "n/a"
                               << "91"
                               << ""
                               << ""
                               << "n/a";
}

void MemberHelpersTest::internationalNumbers()
{
    QFETCH(QString, stored);
    QFETCH(QString, code);
    QFETCH(QString, international);
    QFETCH(QString, chat);
    QFETCH(QString, shown);
    QCOMPARE(phone_text::internationalDigits(stored, code).value_or(QString()), international);
    QCOMPARE(phone_text::chatDigits(stored, code).value_or(QString()), chat);
    QCOMPARE(phone_text::internationalNumber(stored, code).value_or(QString()),
        international.isEmpty() ? QString() : QLatin1Char('+') + international);
    QCOMPARE(phone_text::withCode(stored, code), shown);
    // A member row's own calling code decides; the gym's only stands in for a row without.
    const QVariantMap member { { "phone", stored }, { "countryCode", code } };
    // The gym's code handed in is +1, which no row uses. If it were taken in place of the
    // member's, the national numbers would come out with a wrong beginning.
    QCOMPARE(
        phone_text::internationalDigits(stored, phone_text::callingCodeOf(member, "+1")).value_or(QString()),
        international);
    QCOMPARE(phone_text::callingCodeOf(QVariantMap { { "phone", stored } }, "+1"), QStringLiteral("+1"));
    // The condition is the international number, not the chat column: the too short row also
    // builds links here, so the length limit lies in chatDigits() and not in the link makers.
    if (!international.isEmpty()) {
        // The chat takes the international digits alone, with or without the "+" handed in.
        QCOMPARE(phone_text::chatLink("https://wa.me", QLatin1Char('+') + international)
                     .toString(QUrl::FullyEncoded),
            QStringLiteral("https://wa.me/") + international);
        QCOMPARE(phone_text::sendLink("https://api.whatsapp.com", international).toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.whatsapp.com/send?phone=") + international);
    }
}

// The digit count a calling code gives is the one the phone fields count with for the
// country that owns the code.
void MemberHelpersTest::nationalDigitsFollowTheFieldsTable()
{
    // Counts the countries compared, because a loop that skips them all would otherwise pass
    // without having checked anything.
    int checked = 0;
    for (const ui::Country &country : ui::Countries::all()) {
        const std::optional<ui::Country> owner = ui::Countries::mainForCallingCode(country.callingCode);
        // Several countries can share a calling code, as the United States and Canada share +1.
        // The code alone can give only one digit count, so just the country it leads to is
        // compared.
        if (!owner || owner->code != country.code)
            continue;
        QCOMPARE(
            phone_text::nationalDigits(country.dialCode()), screenhelpers::expectedPhoneDigits(country.code));
        ++checked;
    }
    QVERIFY(checked > 100);
}

void MemberHelpersTest::formAmounts_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("fee");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("typed");
    QTest::addColumn<bool>("taxOn");
    QTest::addColumn<double>("taxable");
    QTest::addColumn<double>("gst");
    QTest::addColumn<double>("total");
    QTest::newRow("base 1000, 10 %, 18 % tax")
        << 1000.0 << 0.0 << "percent" << qint64(10) << true << 900.0 << 162.0 << 1062.0;
    // The fee joins the base before the percentage is taken: 800 + 200 = 1000, less 10 % is 900,
    // and 18 % of that is 162.
    QTest::newRow("fee counts in the base")
        << 800.0 << 200.0 << "percent" << qint64(10) << true << 900.0 << 162.0 << 1062.0;
    // The percentage stops at 100, so the taxable part is 0 and not -500.
    QTest::newRow("percent 150 counts as 100")
        << 1000.0 << 0.0 << "percent" << qint64(150) << true << 0.0 << 0.0 << 0.0;
    QTest::newRow("amount above the base")
        << 1000.0 << 0.0 << "amount" << qint64(5000) << true << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative amount counts as 0")
        << 1000.0 << 0.0 << "amount" << qint64(-50) << false << 1000.0 << 0.0 << 1000.0;
    // The form keeps fractions where the invoice writers round: 999 less 5 % is 949.05, its 18 %
    // is 170.829, together 1119.879.
    QTest::newRow("nothing rounded") << 999.0 << 0.0 << "percent" << qint64(5) << true << 949.05 << 170.829
                                     << 1119.879;
    QTest::newRow("no tax") << 1000.0 << 0.0 << "amount" << qint64(100) << false << 900.0 << 0.0 << 900.0;
}

void MemberHelpersTest::formAmounts()
{
    QFETCH(double, price);
    QFETCH(double, fee);
    QFETCH(QString, kind);
    QFETCH(qint64, typed);
    QFETCH(bool, taxOn);
    QFETCH(double, taxable);
    QFETCH(double, gst);
    QFETCH(double, total);
    // The rate is 18 for all rows; the switch alone decides whether it is applied.
    const screenhelpers::FormAmounts a = screenhelpers::formAmounts(price, fee, kind, typed, taxOn, 18.0);
    QCOMPARE(a.base, price + fee);
    // Decimals such as 170.829 have no exact binary form, so a small fixed distance is allowed. It
    // also works for the rows expecting 0, where a comparison relative to the value would allow no
    // distance at all.
    QVERIFY(qAbs(a.taxable - taxable) < 1e-9);
    QVERIFY(qAbs(a.gst - gst) < 1e-9);
    QVERIFY(qAbs(a.total - total) < 1e-9);
}

void MemberHelpersTest::photoReencoding_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<int>("quality");
    QTest::newRow("small picture stays at 80") << 200 << false << 80;
    // Random pixels hardly compress, which forces the encoder down to its lowest step; a plain
    // picture of the same size would not.
    QTest::newRow("noise stays large: quality 20") << 1600 << true << 20;
}

void MemberHelpersTest::photoReencoding()
{
    QFETCH(int, side);
    QFETCH(bool, noise);
    QFETCH(int, quality);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    if (noise) {
        // The fixed seed gives the same pixels on every run, so the encoded size and the quality
        // reached do not vary by chance.
        QRandomGenerator random(7);
        for (int y = 0; y < side; ++y) {
            // A line of Format_RGB32 holds one 32-bit value per pixel, which makes the cast to
            // QRgb valid. The format expects the alpha byte to be 0xFF, hence the OR on the random
            // value.
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < side; ++x)
                line[x] = random.generate() | 0xFF000000u;
        }
    }
    const memberphoto::Encoded encoded = memberphoto::reencode(image);
    QCOMPARE(encoded.quality, quality);
    // Also in the oversized case the bytes must still decode as a JPEG picture.
    QVERIFY(!QImage::fromData(encoded.bytes, "JPEG").isNull());
    // Stopping above the last quality must mean that the size limit is met. At the last quality
    // the test expects bytes that are still too large, so a new row ending there needs a picture
    // that does not fit even then.
    if (quality > memberphoto::kLastQuality)
        QVERIFY(encoded.bytes.size() <= memberphoto::kMaxBytes);
    else
        QVERIFY(encoded.bytes.size() > memberphoto::kMaxBytes);
}

void MemberHelpersTest::batchChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("expected");
    const QTime ten(10, 0);
    // The times are equal and allowed, so the message can only come from the name, which is
    // nothing but blanks.
    QTest::newRow("blank name") << "   " << ten << ten << ""
                                << "Please enter batch name";
    QTest::newRow("end before start") << "Noon" << ten << QTime(9, 59) << ""
                                      << "End time must be after start time";
    // Only an end earlier than the start is refused; equal times pass.
    QTest::newRow("end equal to start") << "Noon" << ten << ten << ""
                                        << "";
    // Times carry no date: 00:30 counts as earlier than 23:30, so a batch running past midnight is
    // refused.
    QTest::newRow("23:30 plus an hour wraps") << "Late" << QTime(23, 30) << QTime(0, 30) << ""
                                              << "End time must be after start time";
    QTest::newRow("taken in other case") << "morning" << ten << ten << ""
                                         << "Batch with this name already exists";
    // Case, outer blanks and the number of inner blanks do not matter, so this equals the stored
    // "Late Night".
    QTest::newRow("taken with other blanks") << "  Late   night " << ten << ten << ""
                                             << "Batch with this name already exists";
    QTest::newRow("taken by a stored name with blanks") << "weekend" << ten << ten << ""
                                                        << "Batch with this name already exists";
    QTest::newRow("editing keeps its own name") << "Morning" << ten << ten << "Morning"
                                                << "";
    // The batch being edited is left out of the search; otherwise changing only the case of its
    // name would clash with itself.
    QTest::newRow("editing into other case") << "morning" << ten << ten << "Morning"
                                             << "";
    QTest::newRow("editing into another batch") << "Evening" << ten << ten << "Morning"
                                                << "Batch with this name already exists";
}

void MemberHelpersTest::batchChecks()
{
    QFETCH(QString, name);
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(QString, edited);
    QFETCH(QString, expected);
    // " Weekend " is stored with blanks on purpose: the cleaning must apply to the stored names
    // too, not just to the typed one.
    const RowList batches = { Row { { "name", "Morning" } }, Row { { "name", "Evening" } },
        Row { { "name", "Late Night" } }, Row { { "name", " Weekend " } } };
    // An empty column means a new batch, for which no stored name is left out of the search.
    QCOMPARE(BatchesScreen::checkBatch(
                 name, from, to, batches, edited.isEmpty() ? std::nullopt : std::optional<QString>(edited)),
        expected);
}

void MemberHelpersTest::batchDialogTimes()
{
    const QTime now(23, 30, 42);
    // Without a batch to edit the dialog starts at the current minute and ends an hour later. The
    // 42 seconds are dropped, and the end wraps past midnight to 00:30.
    auto [from, to] = BatchesScreen::initialTimes(std::nullopt, now);
    QCOMPARE(from, QTime(23, 30));
    QCOMPARE(to, QTime(0, 30));
    // std::tie writes into the two variables bound above, since a structured binding can only
    // declare new names.
    std::tie(from, to)
        = BatchesScreen::initialTimes(QVariantMap { { "from", "1000" }, { "to", "12:ab" } }, now);
    QCOMPARE(from, QTime(23, 30)); // no colon: now
    QCOMPARE(to, QTime(12, 0)); // letters read as 0
}

void MemberHelpersTest::duplicateInvoiceNumbers()
{
    const RowList payments
        = { { { "invoiceNo", qint64(12) } }, { { "invoiceNo", qint64(12) } }, { { "invoiceNo", qint64(12) } },
              { { "invoiceNo", "13" } }, { { "invoiceNo", "13" } }, { { "invoiceNo", 14 } } };
    // The result has one entry per repeat, not per number: three payments with 12 give 12 twice.
    // The 13 stored as text is not counted although it appears twice, and 14 appears once.
    QCOMPARE(RenewMemberSheet::duplicateInvoiceNumbers(payments), (QList<qint64> { 12, 12 }));
    QVERIFY(
        RenewMemberSheet::duplicateInvoiceNumbers({ { { "invoiceNo", "13" } }, { { "invoiceNo", "13" } } })
            .isEmpty());
}

void MemberHelpersTest::initialCountry()
{
    // The calling code goes before the country code: +91 gives IN although US is handed in.
    QCOMPARE(MemberFormScreen::_detectInitialCountry("+91", "US").code, QStringLiteral("IN"));
    QCOMPARE(MemberFormScreen::_detectInitialCountry("+971", "").code, QStringLiteral("AE"));
    // With no calling code the country code decides. ZR is the former code of Zaire and is carried
    // over to CD, its present one.
    QCOMPARE(MemberFormScreen::_detectInitialCountry("", "ZR").code, QStringLiteral("CD"));
    // A plus without digits counts as no calling code, and with the country code empty too the
    // choice falls back to IN.
    QCOMPARE(MemberFormScreen::_detectInitialCountry(" + ", "").code, QStringLiteral("IN"));
}

// Unlike QTEST_GUILESS_MAIN, this creates an application object with GUI support when the Qt GUI
// or Widgets module is used, as the screen headers and QImage here suggest.
QTEST_MAIN(MemberHelpersTest)
#include "tst_member_helpers.moc"
