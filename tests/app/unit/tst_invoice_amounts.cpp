// The money of invoices per writer and as the screens read it.
#include "data/invoice_amounts.h"
#include "json/Json.h"

#include <QTest>

using namespace InvoiceAmounts;

// Checks the amounts worked out for an admission, a renewal, an extra invoice and a plan change,
// then the total and due read back from a row of stored values. Qt Test runs the private slots in
// declared order and calls a test once per row of the slot with the same name ending in _data.
// Columns are fetched by name, so both slots must agree on name and type. A failed QCOMPARE leaves
// the test, so later comparisons for that row do not run.
class InvoiceAmountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void admissionAndRenewal_data();
    void admissionAndRenewal();
    void extraInvoice_data();
    void extraInvoice();
    void planChange();
    void reading_data();
    void reading();
    void columns();
};

void InvoiceAmountsTest::admissionAndRenewal_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("fee");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("discount");
    QTest::addColumn<bool>("tax");
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("paid");
    // The streamed value must have exactly this type. That is why the rows write qint64(0): a
    // plain 0 is an int and would stop the test on a type mismatch.
    QTest::addColumn<qint64>("discountAmount");
    QTest::addColumn<double>("gst");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("remaining");

    QTest::newRow("plain") << 1000.0 << 0.0 << "amount" << 0.0 << false << 18.0 << 1000.0 << qint64(0) << 0.0
                           << 1000.0 << 0.0;
    // The fee is discounted and taxed together with the price: 1000 + 200 - 100 = 1100, 18 % of it
    // is 198, the total 1298, and 500 paid leaves 798.
    QTest::newRow("fee and amount discount, tax 18") << 1000.0 << 200.0 << "amount" << 100.0 << true << 18.0
                                                     << 500.0 << qint64(100) << 198.0 << 1298.0 << 798.0;
    // 150 % counts as 100 %, so the discount takes the whole 1000 and nothing is left to tax.
    QTest::newRow("percent over 100 clamps")
        << 1000.0 << 0.0 << "percent" << 150.0 << true << 18.0 << 0.0 << qint64(1000) << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative amount clamps to 0")
        << 1000.0 << 0.0 << "amount" << -50.0 << false << 18.0 << 0.0 << qint64(0) << 0.0 << 1000.0 << 1000.0;
    QTest::newRow("amount above base clamps")
        << 500.0 << 0.0 << "amount" << 900.0 << false << 18.0 << 0.0 << qint64(500) << 0.0 << 0.0 << 0.0;
    // 10 % of 25 is 2.5, stored as 3. The total follows the rounded discount: 25 - 3 = 22, not
    // 22.5.
    QTest::newRow("percent half rounds away from zero")
        << 25.0 << 0.0 << "percent" << 10.0 << false << 18.0 << 0.0 << qint64(3) << 0.0 << 22.0 << 22.0;
    QTest::newRow("tax half rounds away from zero: 250 x 5 % = 12.5")
        << 250.0 << 0.0 << "amount" << 0.0 << true << 5.0 << 0.0 << qint64(0) << 13.0 << 263.0 << 263.0;
    QTest::newRow("tax asked, rate 0")
        << 1000.0 << 0.0 << "amount" << 0.0 << true << 0.0 << 0.0 << qint64(0) << 0.0 << 1000.0 << 1000.0;
    QTest::newRow("overpaid: remaining 0")
        << 1000.0 << 0.0 << "amount" << 0.0 << false << 18.0 << 5000.0 << qint64(0) << 0.0 << 1000.0 << 0.0;
}

void InvoiceAmountsTest::admissionAndRenewal()
{
    QFETCH(double, price);
    QFETCH(double, fee);
    QFETCH(QString, kind);
    QFETCH(double, discount);
    QFETCH(bool, tax);
    QFETCH(double, rate);
    QFETCH(double, paid);
    QFETCH(qint64, discountAmount);
    QFETCH(double, gst);
    QFETCH(double, total);
    QFETCH(double, remaining);

    const Stored a = admission(price, fee, kind, discount, tax, rate, paid);
    QCOMPARE(a.discountAmount, discountAmount);
    QCOMPARE(a.tax, gst);
    QCOMPARE(a.total, total);
    QCOMPARE(a.remaining, remaining);
    QCOMPARE(a.subtotal, qint64(price + fee)); // Admission stores the base before discount

    // The same row serves both writers. renewal() is given no paid amount, so only the discount,
    // tax and total are compared here.
    const Stored r = renewal(price, fee, kind, discount, tax, rate);
    QCOMPARE(r.discountAmount, discountAmount);
    QCOMPARE(r.tax, gst);
    QCOMPARE(r.total, total);
}

void InvoiceAmountsTest::extraInvoice_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("discount");
    // A sum of money, not a switch or a rate as in the admission rows: extra() adds it as handed
    // in.
    QTest::addColumn<double>("tax");
    QTest::addColumn<double>("paid");
    QTest::addColumn<qint64>("subtotal");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("remaining");
    // The subtotal here is the price after the discount, 2000 - 200 = 1800, while admission()
    // keeps it before. Adding 324 gives 2124, and 1000 paid leaves 1124.
    QTest::newRow("percent with tax from caller")
        << 2000.0 << "percent" << 10.0 << 324.0 << 1000.0 << qint64(1800) << 2124.0 << 1124.0;
    QTest::newRow("amount discount, no tax")
        << 800.0 << "amount" << 300.0 << 0.0 << 0.0 << qint64(500) << 500.0 << 500.0;
}

void InvoiceAmountsTest::extraInvoice()
{
    QFETCH(double, price);
    QFETCH(QString, kind);
    QFETCH(double, discount);
    QFETCH(double, tax);
    QFETCH(double, paid);
    QFETCH(qint64, subtotal);
    QFETCH(double, total);
    QFETCH(double, remaining);
    const Stored e = extra(price, kind, discount, tax, paid);
    QCOMPARE(e.subtotal, subtotal);
    QCOMPARE(e.total, total);
    QCOMPARE(e.remaining, remaining);
}

void InvoiceAmountsTest::planChange()
{
    // price 1500 + extra 500 + fee 200 - discount 100 = 2100; 18 % = 378.
    const Stored p = InvoiceAmounts::planChange(1500, 500, 200, 100, true, 18, 3000);
    QCOMPARE(p.subtotalReal, 2100.0);
    QCOMPARE(p.tax, 378.0);
    QCOMPARE(p.total, 2478.0);
    // 2478 - 3000 would be -522; an overpayment does not turn into a negative remainder.
    QCOMPARE(p.remaining, 0.0); // limited to 0..total
    // The namespace is spelled out because inside this slot the plain name finds the slot itself,
    // in spite of the using directive.
    const Stored off = InvoiceAmounts::planChange(1500, 0, 0, 0, false, 18, 500);
    QCOMPARE(off.tax, 0.0);
    QCOMPARE(off.remaining, 1000.0);
}

void InvoiceAmountsTest::reading_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<bool>("withExtra");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("due");

    QTest::newRow("stored tax wins") << QVariantMap { { "price", 1000 }, { "discount", 100 },
        { "enrollmentFee", 200 }, { "gstEnabled", true }, { "gstRate", 18.0 }, { "gstAmount", 198.0 },
        { "paid", 500 } } << false << 1298.0
                                     << 798.0;
    // A stored tax of 0 counts as none while the tax is on and has a rate, so 18 % of 1000 is
    // added.
    QTest::newRow("tax worked out when none stored")
        << QVariantMap { { "price", 1000 }, { "gstEnabled", true }, { "gstRate", 18.0 }, { "gstAmount", 0 } }
        << false << 1180.0 << 1180.0;
    QTest::newRow("tax flag off ignores stored tax") << QVariantMap { { "price", 1000 },
        { "gstEnabled", false }, { "gstRate", 18.0 }, { "gstAmount", 180.0 } }
                                                     << false << 1000.0 << 1000.0;
    // Switch and rate must both be set before a stored tax counts; here the 180 is left out
    // although the switch is on.
    QTest::newRow("rate 0 ignores stored tax")
        << QVariantMap { { "price", 1000 }, { "gstEnabled", true }, { "gstRate", 0 }, { "gstAmount", 180.0 } }
        << false << 1000.0 << 1000.0;
    // Second names are accepted for the price, discount, fee and paid amount: 900 - 100 + 50 =
    // 850, less 300 is 550.
    QTest::newRow("fallback keys") << QVariantMap { { "planPrice", 900 }, { "discountAmount", 100 },
        { "enrollment", 50 }, { "amountPaid", 300 } }
                                   << false << 850.0 << 550.0;
    QTest::newRow("extra price on receipts")
        << QVariantMap { { "price", 0 }, { "extraPrice", 700 }, { "paid", 0 } } << true << 700.0 << 700.0;
    // Only the due is rounded: the total keeps 1105.5, and 1105.5 - 1005 = 100.5 becomes 101.
    QTest::newRow("due rounds half away: 100.5")
        << QVariantMap { { "price", 1005 }, { "gstEnabled", true }, { "gstRate", 10.0 }, { "paid", 1005 } }
        << false << 1105.5 << 101.0;
    QTest::newRow("overpaid due 0") << QVariantMap { { "price", 100 }, { "paid", 500 } } << false << 100.0
                                    << 0.0;
    QTest::newRow("discount above price: base 0")
        << QVariantMap { { "price", 100 }, { "discount", 500 } } << false << 0.0 << 0.0;
    // A key that is present but holds a JSON null must not read as a price of 0; the reader goes
    // on to "amount".
    QTest::newRow("null price") << QVariantMap { { "price", Json::nullValue() }, { "amount", 300 } } << false
                                << 300.0 << 300.0;
}

void InvoiceAmountsTest::reading()
{
    QFETCH(QVariantMap, row);
    QFETCH(bool, withExtra);
    QFETCH(double, total);
    QFETCH(double, due);
    const Shown s = read(row, withExtra);
    QCOMPARE(s.total, total);
    QCOMPARE(s.due, due);
}

void InvoiceAmountsTest::columns()
{
    QVERIFY(!memberColumns().contains("password"));
    QVERIFY(!renewalColumns().contains("subtotal"));
    QVERIFY(!renewalColumns().contains("remaining"));
    // The count fails when a column is added or dropped without this test being changed too, but
    // it does not tell which one.
    QCOMPARE(admissionColumns().size(), 28);
    QCOMPARE(extraColumns().size(), 25);
}

// Runs with a core application only, so no display is needed. The moc include below belongs to it,
// since a Q_OBJECT class declared in a .cpp file needs its generated code compiled in the same
// file.
QTEST_GUILESS_MAIN(InvoiceAmountsTest)
#include "tst_invoice_amounts.moc"
