// The money of the extras sheet and the invoice editor: amount tables (discount with tax,
// percentages above 100, amounts above the price), the paid amount held to the total after
// any change (a lower rate included), an invoice saved with a percentage discount reopened
// in that kind, and the editor's button staying put while a discount is typed. Screens run offscreen on a
// store filled here; nothing is stored.
#include "data/store.h"
#include "ui/anim/Animation.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/nav/AppFrame.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/routes.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/ExtrasInvoiceSheet.h"
#include "ui/screens/members/EditMemberSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Enters text as real key events, so the field's own handling runs after each key just as it does
// for a user. Selecting everything first makes the first key replace the old content, and an empty
// text becomes one Backspace on that selection. A missing field is recorded as a failure, but
// QVERIFY2 returns from this helper and not from the calling test.
void type(QWidget *root, const char *field, const QString &text)
{
    auto *f = root->findChild<ui::TextField *>(QLatin1String(field));
    QVERIFY2(f, field);
    f->lineEdit()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(f->lineEdit(), Qt::Key_Backspace);
    else
        QTest::keyClicks(f->lineEdit(), text);
}

QString textOf(QWidget *root, const char *field)
{
    // A missing field yields a marker text instead of a null access, so the caller's comparison
    // fails and prints what went wrong.
    auto *f = root->findChild<ui::TextField *>(QLatin1String(field));
    return f ? f->text() : QStringLiteral("<missing>");
}

// Builds a stored invoice for member 42 with a price of 1000 and no enrollment fee, so expected
// totals can be worked out from the arguments. The discount is money whatever the kind: 150 with
// kind "percent" stands for 15 % of 1000, not for 150 %. The rate is 18 even when gst is false;
// the flag decides whether tax is charged.
Row gymInvoice(const QString &id, const QString &discountType, qint64 discount, qint64 paid, bool gst)
{
    return QVariantMap { { "id", id }, { "invoiceNo", qint64(7) }, { "memberId", "42" },
        { "memberName", "Asha" }, { "type", "Renewal" }, { "date", "2026-12-01T10:00:00" },
        { "startDate", "2026-12-01T00:00:00" }, { "endDate", "2026-12-31T00:00:00" }, { "plan", "Monthly" },
        { "price", qint64(1000) }, { "discountType", discountType }, { "discount", discount },
        { "paid", paid }, { "gstEnabled", gst }, { "gstRate", 18.0 }, { "enrollmentFee", qint64(0) } };
}

} // namespace

// Qt Test runs the private slots in the order declared and calls each one once per row of the slot
// with the same name plus _data. The tests share the AppStore singleton, so what one writes there
// is still present in the next; the tests that need an invoice replace store.payments before they
// open a screen.
class CorrectionSheetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot by its name, once, before the first test.
    void initTestCase();
    void extrasAmounts_data();
    void extrasAmounts();
    void editorAmounts_data();
    void editorAmounts();
    void discountTextOfStoredInvoice_data();
    void discountTextOfStoredInvoice();
    void extrasSheetHoldsPaidToTotal();
    void extrasSheetSaysWhyItCuts();
    void editorReopensInvoiceInItsDiscountKind_data();
    void editorReopensInvoiceInItsDiscountKind();
    void editorLowerRateCapsPaid();
    void editorSaveStaysWhileDiscountIsTyped();
    void typingKeepsTheViewWhereItIs_data();
    void typingKeepsTheViewWhereItIs();
    void numberShowsAsItReadsOnceLeft_data();
    void numberShowsAsItReadsOnceLeft();
    void birthDateTexts_data();
    void birthDateTexts();
    void editMemberSavesOnEnter_data();
    void editMemberSavesOnEnter();
    void storedMemberPhoneIsEditedAsDigits_data();
    void storedMemberPhoneIsEditedAsDigits();
};

// Fills the shared store with what the screens look up: the currency, the tax label that the
// expected hints spell out as GST, two plan categories and member 42. The sheet tests rely on this
// catalogue, above all on "Yoga 10" costing 800, so a changed price here changes their expected
// amounts.
void CorrectionSheetsTest::initTestCase()
{
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    const QVariantList plans = { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
    // Extras are nested one level deeper than gym plans: a session holds its own plans. That is
    // why the sheet tests choose "Yoga" first and "Yoga 10" after it.
    const QVariantList sessions = { QVariantMap { { "name", "Yoga" },
        { "plans",
            QVariantList { QVariantMap { { "name", "Yoga 10" }, { "days", 10 }, { "price", 800 } } } } } };
    // The plan list of the extras category itself is empty; its plans come from the sessions.
    store.categories = { Row(QVariantMap { { "id", "Gym" }, { "plans", plans } }),
        Row(QVariantMap { { "id", "extras" }, { "sessions", sessions }, { "plans", QVariantList {} } }) };
    // The id matches the memberId in gymInvoice and the id passed to the extras sheets.
    store.members = { Row(QVariantMap { { "id", "42" }, { "name", "Asha" } }) };
}

// The first six columns are the arguments of ExtrasSheet::amounts, the last five the expected
// results. The qint64 casts are needed because a value streamed into a row must have exactly its
// column's type, and a bare 1000 would be an int.
void CorrectionSheetsTest::extrasAmounts_data()
{
    QTest::addColumn<qint64>("price");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("typedDiscount");
    QTest::addColumn<bool>("tax");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("typedPaid");
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<double>("taxAmount");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<double>("remaining");
    QTest::newRow("plain") << qint64(1000) << "amount" << qint64(0) << false << 18.0 << qint64(400)
                           << qint64(0) << 0.0 << qint64(1000) << qint64(400) << 600.0;
    // The paid amount is held to the total with the discount and its tax taken off, not
    // to the taxed price less the discount (1080).
    QTest::newRow("amount discount with tax")
        << qint64(1000) << "amount" << qint64(100) << true << 18.0 << qint64(1080) << qint64(100) << 162.0
        << qint64(1062) << qint64(1062) << 0.0;
    // Discount and tax are each rounded to whole rupees. 15 % of 999 is 149.85, so 150; 18 % of
    // the remaining 849 is 152.82, so 153; the total is 849 + 153 = 1002.
    QTest::newRow("percent discount with tax")
        << qint64(999) << "percent" << qint64(15) << true << 18.0 << qint64(0) << qint64(150) << 153.0
        << qint64(1002) << qint64(0) << 1002.0;
    // 150 % would take 1200 off a price of 800. The discount stops at 800, which leaves no taxable
    // amount, so tax and total are 0 and the typed 50 is cut to 0 as well.
    QTest::newRow("percent above 100") << qint64(800) << "percent" << qint64(150) << true << 18.0
                                       << qint64(50) << qint64(800) << 0.0 << qint64(0) << qint64(0) << 0.0;
    // The same limit for a money discount: 5000 becomes the price of 800, and the total ends at 0
    // instead of below it.
    QTest::newRow("amount above price") << qint64(800) << "amount" << qint64(5000) << false << 18.0
                                        << qint64(10) << qint64(800) << 0.0 << qint64(0) << qint64(0) << 0.0;
    // A rate of 0 is a valid rate and must not fall back to a default: the total stays 800, and
    // the typed 900 is cut to it.
    QTest::newRow("tax on at rate 0") << qint64(800) << "amount" << qint64(0) << true << 0.0 << qint64(900)
                                      << qint64(0) << 0.0 << qint64(800) << qint64(800) << 0.0;
    // Price 0 is the state before a plan is chosen. Both typed tens must come out as 0, as there
    // is nothing to discount or to pay.
    QTest::newRow("no plan") << qint64(0) << "amount" << qint64(10) << true << 18.0 << qint64(10) << qint64(0)
                             << 0.0 << qint64(0) << qint64(0) << 0.0;
}

// Checks the sheet's arithmetic through its static function, without building a widget. Each QTEST
// compares a result with the named column of the current row.
void CorrectionSheetsTest::extrasAmounts()
{
    QFETCH(qint64, price);
    QFETCH(QString, kind);
    QFETCH(qint64, typedDiscount);
    QFETCH(bool, tax);
    QFETCH(double, rate);
    QFETCH(qint64, typedPaid);
    const ExtrasSheet::Amounts a = ExtrasSheet::amounts(price, kind, typedDiscount, tax, rate, typedPaid);
    QTEST(a.discount, "discount");
    QTEST(a.tax, "taxAmount");
    QTEST(a.limit, "total");
    QTEST(a.paid, "paid");
    QTEST(a.remaining, "remaining");
    // What is stored adds up: subtotal + tax = total, and paid never passes it.
    QCOMPARE(double(a.subtotal) + a.tax, a.total);
    // Holds for the rows with a total of 0 too, where paid has to be 0.
    QVERIFY(double(a.paid) <= a.total);
}

// Gym price, extras price and enrollment fee are separate inputs that together form the base for
// discount and tax. The typed discount is a double here, since a percentage can have decimals, as
// 28.22 does in the discount text table.
void CorrectionSheetsTest::editorAmounts_data()
{
    QTest::addColumn<qint64>("gym");
    QTest::addColumn<qint64>("extra");
    QTest::addColumn<qint64>("fee");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("typed");
    QTest::addColumn<bool>("gst");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<double>("discount");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("due");
    // The fee belongs to the discounted and taxed base: 1000 + 500 - 100 = 1400, tax 252, total
    // 1652, and 600 paid leaves 1052 due.
    QTest::newRow("fee, amount discount, tax")
        << qint64(1000) << qint64(0) << qint64(500) << "Amount" << 100.0 << true << 18.0 << qint64(600)
        << 100.0 << qint64(1652) << qint64(1052);
    // 15 % of 1000 is 150, the tax on 850 is 153, and the total is 1003.
    QTest::newRow("percent of the whole base")
        << qint64(1000) << qint64(0) << qint64(0) << "Percent" << 15.0 << true << 18.0 << qint64(0) << 150.0
        << qint64(1003) << qint64(1003);
    QTest::newRow("percent above 100") << qint64(1000) << qint64(0) << qint64(0) << "Percent" << 150.0 << true
                                       << 18.0 << qint64(0) << 1000.0 << qint64(0) << qint64(0);
    // The base comes from the extras price alone. A discount of 900 is cut to 800, so the total is
    // 0.
    QTest::newRow("amount above base") << qint64(0) << qint64(800) << qint64(0) << "Amount" << 900.0 << false
                                       << 18.0 << qint64(0) << 800.0 << qint64(0) << qint64(0);
    // Paid is 500 more than the total, and due still ends at 0, not at -500. With tax off the rate
    // of 18 has no effect.
    QTest::newRow("tax off") << qint64(1000) << qint64(0) << qint64(0) << "Amount" << 0.0 << false << 18.0
                             << qint64(1500) << 0.0 << qint64(1000) << qint64(0);
    QTest::newRow("rate 0") << qint64(1000) << qint64(0) << qint64(0) << "Amount" << 0.0 << true << 0.0
                            << qint64(0) << 0.0 << qint64(1000) << qint64(1000);
}

// Calls the editor's static calculation directly, so a failure here points at the arithmetic and
// not at the loading or the fields of the screen.
void CorrectionSheetsTest::editorAmounts()
{
    QFETCH(qint64, gym);
    QFETCH(qint64, extra);
    QFETCH(qint64, fee);
    QFETCH(QString, kind);
    QFETCH(double, typed);
    QFETCH(bool, gst);
    QFETCH(double, rate);
    QFETCH(qint64, paid);
    const EditInvoiceScreen::Amounts a
        = EditInvoiceScreen::_calculateAmounts(gym, extra, fee, kind, typed, gst, rate, paid);
    QTEST(a.discount, "discount");
    QTEST(a.roundedTotal, "total");
    QTEST(a.due, "due");
}

// An invoice stores its discount as money, and the editor has to turn that back into the text of
// the discount field: the money itself for an amount, its share of the base for a percentage.
void CorrectionSheetsTest::discountTextOfStoredInvoice_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("base");
    QTest::addColumn<QString>("text");
    QTest::newRow("amount") << 150.0 << "Amount" << 1000.0 << "150";
    QTest::newRow("whole percentage") << 150.0 << "Percent" << 1000.0 << "15";
    // 333 of 1180 is 28.2203 %, shown with two decimals. A whole 28 would give 330.40 when applied
    // again and so change the stored discount.
    QTest::newRow("fractional percentage") << 333.0 << "Percent" << 1180.0 << "28.22";
    // With a base of 0 no share can be computed; the text must be "0" and not the outcome of a
    // division by zero.
    QTest::newRow("no base") << 150.0 << "Percent" << 0.0 << "0";
}

// Tests the text, and for percentages the way back as well, so that opening and saving an invoice
// does not shift its discount.
void CorrectionSheetsTest::discountTextOfStoredInvoice()
{
    QFETCH(double, stored);
    QFETCH(QString, kind);
    QFETCH(double, base);
    QFETCH(QString, text);
    QCOMPARE(EditInvoiceScreen::discountText(stored, kind, base), text);
    // Applied again, the percentage gives the stored money amount back.
    if (kind == QLatin1String("Percent") && base > 0) {
        // The whole base goes in as the gym price, with no fee and no tax, so that the discount is
        // the one thing measured.
        const auto a
            = EditInvoiceScreen::_calculateAmounts(qint64(base), 0, 0, kind, text.toDouble(), false, 0, 0);
        // Rounding is part of the comparison: 28.22 % of 1180 is 332.996, which counts as the
        // stored 333.
        QCOMPARE(qint64(std::llround(a.discount)), qint64(stored));
    }
}

// Follows one sheet through a chain of changes, each starting from the state the last one left:
// plan, discount, tax, lower rate, percentage. The steps cannot be reordered without working out
// the expected amounts again.
void CorrectionSheetsTest::extrasSheetHoldsPaidToTotal()
{
    ExtrasSheet sheet(QVariantMap { { "id", "42" }, { "name", "Asha" } });
    sheet.resize(720, 900);
    // Calling through QWidget picks QWidget::show, whatever the sheet class itself declares under
    // the name show.
    static_cast<QWidget &>(sheet).show();
    auto *session = sheet.findChild<ui::DropDown *>(QStringLiteral("extrasSessionDropDown"));
    auto *plan = sheet.findChild<ui::DropDown *>(QStringLiteral("extrasPlanDropDown"));
    QVERIFY(session && plan);
    // The plan list depends on the session, so it is disabled until one is chosen. Setting the
    // plan before the session would not match the way the sheet is used.
    QVERIFY(!plan->isEnabled());
    session->setValue(QStringLiteral("Yoga"));
    QVERIFY(plan->isEnabled());
    plan->setValue(QStringLiteral("Yoga 10"));
    QCOMPARE(sheet.currentAmounts().price, qint64(800));

    type(&sheet, "extrasDiscountField", QStringLiteral("100"));
    type(&sheet, "extrasPaidField", QStringLiteral("5000"));
    // 800 - 100 = 700 with tax still off. The keys 5, 50 and 500 fit under that limit, and the
    // fourth one passes it and is cut.
    QCOMPARE(textOf(&sheet, "extrasPaidField"), QStringLiteral("700"));
    // The hint names the amount the field was cut to, the discount taken off.
    auto *hint = sheet.findChild<QLabel *>(QStringLiteral("extrasMaxPayable"));
    QVERIFY(hint);
    const AppStore &store = AppStore::instance();
    QCOMPARE(hint->text(),
        QStringLiteral("💡 Max payable ") + store.formatCurrency(700) + QStringLiteral(" (incl. GST)"));
    // Tax on: the total grows, the paid amount may grow to it.
    sheet.findChild<QCheckBox *>(QStringLiteral("extrasTaxCheck"))->setChecked(true);
    type(&sheet, "extrasPaidField", QStringLiteral("5000"));
    // 700 plus 18 % tax of 126 is 826. Typing 5000 again shows that the limit has moved up from
    // the earlier 700.
    QCOMPARE(textOf(&sheet, "extrasPaidField"), QStringLiteral("826"));
    QCOMPARE(hint->text(),
        QStringLiteral("💡 Max payable ") + store.formatCurrency(826) + QStringLiteral(" (incl. GST)"));
    // A lower rate takes the paid amount down with the total at once.
    sheet._setTaxRate(5);
    // 700 plus 5 % is 735. Nothing was typed after the rate changed, so the sheet itself has to
    // rewrite the field; otherwise 826 would stay above the total.
    QCOMPARE(textOf(&sheet, "extrasPaidField"), QStringLiteral("735"));
    QCOMPARE(sheet.currentAmounts().remaining, 0.0);

    auto *kind = sheet.findChild<ui::DropDown *>(QStringLiteral("extrasDiscountType"));
    kind->setValue(QStringLiteral("percent"));
    // 1 and 15 are valid percentages on the way to 150, and the last key passes 100 and is cut.
    // The full discount leaves a total of 0, which takes the paid field to 0 too.
    type(&sheet, "extrasDiscountField", QStringLiteral("150"));
    QCOMPARE(textOf(&sheet, "extrasDiscountField"), QStringLiteral("100"));
    QCOMPARE(textOf(&sheet, "extrasPaidField"), QStringLiteral("0"));

    // Another session clears the plan.
    session->setValue(QVariant());
    // Without this, the plan of the former session could still be priced and sold under no session
    // at all.
    QVERIFY(sheet.selectedPlan().isEmpty());
}

// As the other payment forms: an amount cut to what the field takes says why, an empty
// discount stays empty, and keys typed after a cut to 0 do not pile up zeros.
void CorrectionSheetsTest::extrasSheetSaysWhyItCuts()
{
    const AppStore &store = AppStore::instance();
    ExtrasSheet sheet(QVariantMap { { "id", "42" }, { "name", "Asha" } });
    sheet.resize(720, 900);
    static_cast<QWidget &>(sheet).show();
    auto *paid = sheet.findChild<ui::TextField *>(QStringLiteral("extrasPaidField"));
    auto *discount = sheet.findChild<ui::TextField *>(QStringLiteral("extrasDiscountField"));

    // Nothing chosen yet: the total is 0.
    type(&sheet, "extrasPaidField", QStringLiteral("500"));
    // The first key, 5, is already over the total of 0. The two zeros typed after it must leave
    // "0" and not "000".
    QCOMPARE(paid->text(), QStringLiteral("0"));
    QCOMPARE(paid->helperText(),
        QStringLiteral("Max ") + store.formatCurrency(0) + QStringLiteral(" (incl. GST)"));
    // Handling the paid field must not write a 0 into the discount field, which nobody has
    // touched.
    QCOMPARE(discount->text(), QString());

    sheet.findChild<ui::DropDown *>(QStringLiteral("extrasSessionDropDown"))
        ->setValue(QStringLiteral("Yoga"));
    sheet.findChild<ui::DropDown *>(QStringLiteral("extrasPlanDropDown"))
        ->setValue(QStringLiteral("Yoga 10"));
    // Choosing a plan recalculates the amounts, and that also leaves the empty discount alone.
    QCOMPARE(discount->text(), QString());
    type(&sheet, "extrasPaidField", QStringLiteral("300"));
    QCOMPARE(paid->text(), QStringLiteral("300"));
    // 300 fits under the new total of 800, so the note from the earlier cut has to be gone.
    QCOMPARE(paid->helperText(), QString());
    type(&sheet, "extrasDiscountField", QStringLiteral("900"));
    QCOMPARE(discount->text(), QStringLiteral("800"));
    // The limit of a discount is the price of 800 before tax, so this note carries no tax words,
    // unlike the one under the paid field.
    QCOMPARE(discount->helperText(), QStringLiteral("Max ") + store.formatCurrency(800));
    type(&sheet, "extrasDiscountField", QStringLiteral("50"));
    QCOMPARE(discount->helperText(), QString());
    type(&sheet, "extrasDiscountField", QString());
    QCOMPARE(discount->text(), QString());
    // The empty field counts as a discount of 0 in the amounts while its text stays empty.
    QCOMPARE(sheet.currentAmounts().discount, qint64(0));
    sheet.findChild<ui::DropDown *>(QStringLiteral("extrasDiscountType"))
        ->setValue(QStringLiteral("percent"));
    type(&sheet, "extrasDiscountField", QStringLiteral("150"));
    QCOMPARE(discount->text(), QStringLiteral("100"));
    // In the percentage kind the limit is a share, so the note names 100% and not a money amount.
    QCOMPARE(discount->helperText(), QStringLiteral("Max 100%"));
}

// The stored kind may be written in either case, while the editor uses the capitalised form. All
// rows hold the same 150 of money, which reads as 15 in the percentage kind and as 150 in the
// amount kind.
void CorrectionSheetsTest::editorReopensInvoiceInItsDiscountKind_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("saved as percent") << "Percent"
                                      << "Percent"
                                      << "15";
    QTest::newRow("saved as percent, lower case") << "percent"
                                                  << "Percent"
                                                  << "15";
    QTest::newRow("saved as amount") << "amount"
                                     << "Amount"
                                     << "150";
}

// Opens a real editor on each stored invoice and checks the kind, the field text and the resulting
// money together. A percentage reopened as an amount of 15 would show in the last two checks.
void CorrectionSheetsTest::editorReopensInvoiceInItsDiscountKind()
{
    QFETCH(QString, stored);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    AppStore &store = AppStore::instance();
    const Row invoice = gymInvoice("5001", stored, 150, 0, false);
    store.payments = { invoice };
    // Here the invoice map is passed as it is; the other editor tests wrap it under the key
    // "invoice". The screen has to accept both forms.
    EditInvoiceScreen screen(QVariant(invoice.toMap()));
    screen.show();
    // The screen loads after it is shown, so the fields are read once loading has ended, with a
    // limit of two seconds.
    QVERIFY(QTest::qWaitFor([&screen] { return !screen.isLoading(); }, 2000));
    // discountType is called on the class, not on this screen object, so the value is not tied to
    // one editor and has to be read while this one is the latest opened.
    QCOMPARE(EditInvoiceScreen::discountType(), kind);
    QCOMPARE(textOf(&screen, "discountField"), text);
    // The money is the stored money, whatever the kind.
    QCOMPARE(screen.currentAmounts().discount, 150.0);
    // 1000 - 150 = 850, with tax off.
    QCOMPARE(screen.currentAmounts().roundedTotal, qint64(850));
}

// The editor's counterpart to the rate step of the extras sheet: a payment already stored has to
// follow a total that drops below it.
void CorrectionSheetsTest::editorLowerRateCapsPaid()
{
    AppStore &store = AppStore::instance();
    // Paid in full at 18 %: 1000 - 100 + 162.
    const Row invoice = gymInvoice("5002", "amount", 100, 1062, true);
    store.payments = { invoice };
    EditInvoiceScreen screen(QVariant(QVariantMap { { "invoice", invoice.toMap() } }));
    screen.show();
    QVERIFY(QTest::qWaitFor([&screen] { return !screen.isLoading(); }, 2000));
    QCOMPARE(textOf(&screen, "paidAmountField"), QStringLiteral("1062"));
    QCOMPARE(screen.currentAmounts().due, qint64(0));
    screen._setTaxRate(5);
    // The base stays 900, and 5 % tax is 45, so the total is 945. The stored 1062 would otherwise
    // be 117 more than the invoice is worth.
    QCOMPARE(textOf(&screen, "paidAmountField"), QStringLiteral("945"));
    QCOMPARE(screen.currentAmounts().roundedTotal, qint64(945));
}

// The summary's discount line comes with the first rupee of discount; the button under the
// summary stays where the pointer is.
void CorrectionSheetsTest::editorSaveStaysWhileDiscountIsTyped()
{
    AppStore &store = AppStore::instance();
    const Row invoice = gymInvoice("5003", "amount", 0, 0, false);
    store.payments = { invoice };
    EditInvoiceScreen screen(QVariant(QVariantMap { { "invoice", invoice.toMap() } }));
    screen.resize(900, 600); // the page scrolls, as at 1280 x 720
    screen.show();
    QVERIFY(QTest::qWaitFor([&screen] { return !screen.isLoading(); }, 2000));
    auto *save = screen.findChild<QWidget *>(QStringLiteral("saveInvoiceButton"));
    QVERIFY(save);
    // Pending events are processed first because layouts are updated through posted events;
    // without that, the old geometry would be read and a jump would go unnoticed.
    const auto place = [&screen, save] {
        QApplication::processEvents();
        return QRect(save->mapTo(&screen, QPoint(0, 0)), save->size());
    };
    const QRect before = place();
    type(&screen, "discountField", QStringLiteral("150"));
    QCOMPARE(screen.currentAmounts().discount, 150.0);
    QCOMPARE(place(), before);
    // Back to 0 is the opposite change, where the summary loses its discount line again. The
    // button must not move up either.
    type(&screen, "discountField", QStringLiteral("0"));
    QCOMPARE(place(), before);
}

// A field typed into while the form is scrolled to its end, key by key as typing arrives: the
// boxes and the summary that follow each key are made anew without the page ever being
// shorter for a moment, so the view keeps its place and the button under the pointer stays
// (it had been pulled up by the summary's height, and stayed there).
void CorrectionSheetsTest::typingKeepsTheViewWhereItIs_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button");
    QTest::newRow("extras, paid") << "extras"
                                  << "extrasPaidField"
                                  << "99999"
                                  << "createExtrasButton";
    QTest::newRow("extras, discount") << "extras"
                                      << "extrasDiscountField"
                                      << "150"
                                      << "createExtrasButton";
    QTest::newRow("invoice editor, paid") << "editor"
                                          << "paidAmountField"
                                          << "99999"
                                          << "saveInvoiceButton";
    QTest::newRow("invoice editor, discount") << "editor"
                                              << "discountField"
                                              << "150"
                                              << "saveInvoiceButton";
}

// Runs the same scroll check on either form, which is why the widgets are looked up by the names
// in the row.
void CorrectionSheetsTest::typingKeepsTheViewWhereItIs()
{
    QFETCH(QString, form);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, button);
    AppStore &store = AppStore::instance();
    const Row invoice = gymInvoice("5004", "amount", 0, 0, true);
    store.payments = { invoice };
    // Owns whichever form the row asks for, so it is deleted even when a check returns early.
    std::unique_ptr<QWidget> root;
    if (form == QLatin1String("extras")) {
        auto *sheet = new ExtrasSheet(QVariantMap { { "id", "42" }, { "name", "Asha" } });
        root.reset(sheet);
        // A plan is needed for a total above 0, or the first key in the paid field would already
        // be cut to 0.
        sheet->findChild<ui::DropDown *>(QStringLiteral("extrasSessionDropDown"))
            ->setValue(QStringLiteral("Yoga"));
        sheet->findChild<ui::DropDown *>(QStringLiteral("extrasPlanDropDown"))
            ->setValue(QStringLiteral("Yoga 10"));
    } else {
        root = std::make_unique<EditInvoiceScreen>(QVariant(QVariantMap { { "invoice", invoice.toMap() } }));
    }
    // The low height makes the form taller than its window. Without a scroll range there would be
    // no area to find below.
    root->resize(720, 420);
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QTest::qWait(100);
    QScrollArea *area = nullptr;
    // Picks a visible area that can really scroll, as a form may contain others with nothing to
    // scroll. If none qualifies, the check after the loop fails instead of the test passing
    // without testing anything.
    for (QScrollArea *a : root->findChildren<QScrollArea *>()) {
        if (a->isVisible() && a->verticalScrollBar()->maximum() > 0)
            area = a;
    }
    QVERIFY(area);
    QScrollBar *bar = area->verticalScrollBar();
    auto *f = root->findChild<ui::TextField *>(field);
    auto *b = root->findChild<QWidget *>(button);
    QVERIFY(f && b);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int scrolled = bar->value();
    const QPoint place = b->mapTo(root.get(), QPoint(0, 0));
    // Records each value the bar takes while typing. A jump that is undone at once would leave the
    // final value correct and show up only here.
    QList<int> moves;
    // Connected after the scroll to the end, so that this deliberate move is not in the list.
    connect(bar, &QScrollBar::valueChanged, [&moves](int v) { moves << v; });
    QTest::mouseClick(f->lineEdit(), Qt::LeftButton);
    // Events are processed after each key, so the layout settles between keys as in real typing;
    // sent in one go, the steps in between could be missed.
    for (const QChar c : typed) {
        QTest::keyClick(f->lineEdit(), c.toLatin1());
        QApplication::processEvents();
    }
    // Gives work that is delayed by a short timer time to move the view before the final checks.
    QTest::qWait(50);
    QCOMPARE(moves, QList<int> {});
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(b->mapTo(root.get(), QPoint(0, 0)), place);
}

// A number field keeps every key typed, and once the user leaves it (Tab) it shows the number
// it reads as: a discount typed "000" no longer stays "000". What reads as no number stays as
// typed, with its note.
void CorrectionSheetsTest::numberShowsAsItReadsOnceLeft_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileIn");
    QTest::addColumn<QString>("left");
    QTest::newRow("zeros") << "extrasDiscountField"
                           << "000"
                           << "000"
                           << "0";
    QTest::newRow("leading zeros") << "extrasDiscountField"
                                   << "0050"
                                   << "0050"
                                   << "50";
    QTest::newRow("grouped") << "extrasDiscountField"
                             << "1,00"
                             << "1,00"
                             << "1,00";
    QTest::newRow("paid, leading zero") << "extrasPaidField"
                                        << "0700"
                                        << "0700"
                                        << "700";
    QTest::newRow("plain") << "extrasPaidField"
                           << "700"
                           << "700"
                           << "700";
}

// Types without the type() helper, because the focus matters here: the field is entered by a click
// and left by Tab, and the text is checked on both sides of that.
void CorrectionSheetsTest::numberShowsAsItReadsOnceLeft()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    ExtrasSheet sheet(QVariantMap { { "id", "42" }, { "name", "Asha" } });
    sheet.resize(720, 900);
    static_cast<QWidget &>(sheet).show();
    // Focus changes take effect in an active window, so the click and the Tab below would prove
    // nothing before that.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    // With a plan chosen the total is 800. Without one, 0700 in the paid field would be cut to 0
    // before the Tab.
    sheet.findChild<ui::DropDown *>(QStringLiteral("extrasSessionDropDown"))
        ->setValue(QStringLiteral("Yoga"));
    sheet.findChild<ui::DropDown *>(QStringLiteral("extrasPlanDropDown"))
        ->setValue(QStringLiteral("Yoga 10"));
    auto *f = sheet.findChild<ui::TextField *>(field);
    QVERIFY(f);
    QTest::mouseClick(f->lineEdit(), Qt::LeftButton);
    QVERIFY(f->lineEdit()->hasFocus());
    QTest::keyClicks(f->lineEdit(), typed);
    QTEST(f->text(), "whileIn");
    QTest::keyClick(f->lineEdit(), Qt::Key_Tab);
    QVERIFY(!f->lineEdit()->hasFocus());
    QTEST(f->text(), "left");
}

// Covers the forms a birth date can arrive in: text, text with a time, and a QDate. Days have two
// digits, so the 5th reads "05", and whatever is not a date gives an empty text.
void CorrectionSheetsTest::birthDateTexts_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("date text") << QVariant("1990-03-05") << "05 Mar 1990";
    QTest::newRow("date and time") << QVariant("1990-03-05T00:00:00") << "05 Mar 1990";
    QTest::newRow("date value") << QVariant(QDate(2001, 12, 9)) << "09 Dec 2001";
    QTest::newRow("empty") << QVariant("") << "";
    QTest::newRow("unreadable") << QVariant("March") << "";
    QTest::newRow("none") << QVariant() << "";
}

void CorrectionSheetsTest::birthDateTexts()
{
    QFETCH(QVariant, value);
    QTEST(EditMemberSheet::_formatBirth(value), "text");
}

// The member editor, as the profile opens it (a page of the window) and as a sheet: Enter
// walks its fields (past the read-only birth date) and in the last one saves, whose checks
// then speak.
void CorrectionSheetsTest::editMemberSavesOnEnter_data()
{
    QTest::addColumn<bool>("sheet");
    QTest::newRow("page") << false;
    QTest::newRow("sheet") << true;
}

void CorrectionSheetsTest::editMemberSavesOnEnter()
{
    QFETCH(bool, sheet);
    // Switched off for the whole class of animations, and nothing here turns it on again, so the
    // tests that follow run without them too. Focus and geometry then do not wait for a
    // transition.
    ui::Animation::setEnabled(false);
    ui::AppFrame frame;
    // The routes have to be installed before pushNamed can find "/editMember".
    routes::installRootRoutes(*frame.navigator());
    frame.resize(1000, 760);
    (void)frame.navigator()->push(new QWidget);
    const QVariantMap member { { "id", "42" }, { "name", "Asha" }, { "phone", "9876543210" },
        { "countryCode", "91" }, { "address", "1 Main St" }, { "gender", "Female" } };
    if (sheet)
        (void)EditMemberSheet::show(&frame, member);
    else
        (void)frame.navigator()->pushNamed(QStringLiteral("/editMember"), member);
    frame.show();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    // The editor is looked up repeatedly until it exists, since opening it may take a turn of the
    // event loop.
    QTRY_VERIFY(frame.findChild<EditMemberSheet *>());
    auto *editor = frame.findChild<EditMemberSheet *>();
    auto *name = editor->findChild<ui::TextField *>(QStringLiteral("nameField"));
    // The empty name makes saving stop at a check, which gives the test a visible sign that saving
    // was attempted.
    name->setText(QString()); // a check that fails on saving
    auto *id = editor->findChild<ui::TextField *>(QStringLiteral("memberIdField"));
    id->lineEdit()->setFocus();
    const QStringList walk { "nameField", "addressField", "mobileField" };
    for (const QString &next : walk) {
        // The key goes to whatever has the focus at that moment, so one wrong step in the walk
        // breaks the comparison right after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), editor->findChild<ui::TextField *>(next)->lineEdit());
    }
    // Still no error after three Enters: they moved the focus and did not try to save. The next
    // one, in the mobile field, does.
    QCOMPARE(name->errorText(), QString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(name->errorText(), QStringLiteral("Enter member name"));
}

// A member's stored phone as the editor shows it: its digits without the gym's calling code,
// which take the user's edits and are counted while he types.
void CorrectionSheetsTest::storedMemberPhoneIsEditedAsDigits_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("code"); // the row's countryCode
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << "9876543210"
                            << "91"
                            << "9876543210";
    QTest::newRow("calling code and blanks") << "+91 98765 43210"
                                             << "91"
                                             << "9876543210";
    QTest::newRow("trunk zero") << "09876543210"
                                << "91"
                                << "9876543210";
    // The row says the member's country: the sheet opens under it, gym in India or not.
    QTest::newRow("the member's own country") << "501234567"
                                              << "971"
                                              << "501234567";
}

// Opens the sheet on each stored form, then deletes and retypes two digits to show that the
// cleaned number can be edited like any other.
void CorrectionSheetsTest::storedMemberPhoneIsEditedAsDigits()
{
    QFETCH(QString, stored);
    QFETCH(QString, code);
    QFETCH(QString, shown);
    ui::Animation::setEnabled(false);
    // The gym's code has a plus sign while the row's code has none. It stays +91 in every row, so
    // the 971 row shows that the member's own code wins.
    AppStore::instance().countryDialCode = QStringLiteral("+91");
    ui::AppFrame frame;
    routes::installRootRoutes(*frame.navigator());
    frame.resize(1000, 760);
    (void)frame.navigator()->push(new QWidget);
    const QVariantMap member { { "id", "42" }, { "name", "Asha" }, { "phone", stored },
        { "countryCode", code }, { "address", "1 Main St" }, { "gender", "Female" } };
    (void)EditMemberSheet::show(&frame, member);
    frame.show();
    QTRY_VERIFY(frame.findChild<EditMemberSheet *>());
    auto *mobile
        = frame.findChild<EditMemberSheet *>()->findChild<ui::TextField *>(QStringLiteral("mobileField"));
    QCOMPARE(mobile->text(), shown);
    // A complete number shows no count; the count appears while digits are missing.
    QCOMPARE(mobile->countText(), QString());
    auto *country = frame.findChild<EditMemberSheet *>()->findChild<QAbstractButton *>("countryButton");
    // The blank after the code makes sure the whole code is matched and not just the beginning of
    // a longer one.
    QVERIFY(country->text().contains(QLatin1Char('+') + code + QLatin1Char(' ')));
    mobile->lineEdit()->setFocus();
    QTest::keyClick(mobile->lineEdit(), Qt::Key_End);
    QTest::keyClick(mobile->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(mobile->lineEdit(), Qt::Key_Backspace);
    // Two digits fewer give "8 of 10 digits" for an Indian number and "7 of 9 digits" for the one
    // under 971.
    QCOMPARE(mobile->countText(), QStringLiteral("%1 of %2 digits").arg(shown.size() - 2).arg(shown.size()));
    QTest::keyClicks(mobile->lineEdit(), QStringLiteral("19"));
    // 9876543210 becomes 9876543219. With the length complete again, the count has to disappear.
    QCOMPARE(mobile->text(), shown.left(shown.size() - 2) + QStringLiteral("19"));
    QCOMPARE(mobile->countText(), QString());
}

// Supplies main() with an application object and runs the class. The moc include has to stay below
// it, because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(CorrectionSheetsTest)
#include "tst_correction_sheets.moc"
