// The member hub's rules: the dues every list shows, the profile's invoice figures, the
// WhatsApp numbers each screen builds, the list's status words and today's sets.
#include "data/member_dues.h"
#include "data/member_status.h"
#include "data/store.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/members/MembersScreen.h"

#include <QTest>

namespace {

Row invoice(double price, double paid, const QVariantMap &more = {})
{
    QVariantMap row = { { "memberId", "7" }, { "price", price }, { "paid", paid } };
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        row.insert(it.key(), it.value());
    return Row(row);
}

} // namespace

class MemberHubRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dues_data();
    void dues();
    void profileInvoiceFigures();
    void latestGymInvoiceAndDays();
    void listStatus_data();
    void listStatus();
    void todaysInvoices_data();
    void todaysInvoices();
};

void MemberHubRulesTest::dues_data()
{
    // One rule on every screen: each invoice's due by the invoice amounts, rounded, added up.
    QTest::addColumn<RowList>("invoices");
    QTest::addColumn<qint64>("due");
    QTest::newRow("10.4 + 10.5") << RowList { invoice(110.4, 100), invoice(110.5, 100) } << qint64(21);
    QTest::newRow("two of 10.4") << RowList { invoice(110.4, 100), invoice(110.4, 100) } << qint64(20);
    QTest::newRow("tax without a stored amount")
        << RowList { invoice(1000, 1000, { { "gstEnabled", true }, { "gstRate", 18 } }) } << qint64(180);
    QTest::newRow("stored tax wins") << RowList {
        invoice(1000, 1000, { { "gstEnabled", true }, { "gstRate", 18 }, { "gstAmount", 50 } })
    } << qint64(50);
    QTest::newRow("rate written as text")
        << RowList { invoice(1000, 1000, { { "gstEnabled", true }, { "gstRate", "18" } }) } << qint64(180);
    QTest::newRow("discount above price and fee: base 0")
        << RowList { invoice(100, 0, { { "discount", 300 } }) } << qint64(0);
    QTest::newRow("overpaid counts 0, texts read") << RowList { invoice(100, 500),
        Row(QVariantMap { { "planPrice", "250.5" }, { "amountPaid", "50" } }) }
                                                   << qint64(201);
}

void MemberHubRulesTest::dues()
{
    QFETCH(RowList, invoices);
    QFETCH(qint64, due);
    QCOMPARE(Dues::ofInvoices(invoices), due);
}

void MemberHubRulesTest::profileInvoiceFigures()
{
    using namespace member_profile_screen;
    // The card reads `discount` alone; the dues total takes `discountAmount` too.
    // The card's due is every screen's (the discount under `discountAmount` counts).
    const QVariantMap other = { { "price", 1000 }, { "discountAmount", 200 }, { "paid", 0 } };
    QCOMPARE(cardAmounts(other).due, qint64(800));
    QCOMPARE(Dues::ofInvoice(other), qint64(800));
    // A discount above the price: the card's total goes below 0 and its due is 0.
    const QVariantMap negative = { { "price", 100 }, { "discount", 300 } };
    QCOMPARE(cardAmounts(negative).total, -200.0);
    QCOMPARE(cardAmounts(negative).due, qint64(0));
    const QVariantMap taxed = { { "price", 1000 }, { "gstEnabled", true }, { "gstRate", 18 }, { "paid", 0 } };
    QCOMPARE(cardAmounts(taxed).tax, 180.0);
    QCOMPARE(cardAmounts(taxed).total, 1180.0);

    // Paid and Due compare the stored values; a missing total falls back to the price.
    const QDateTime now(QDate(2025, 3, 5), QTime(12, 0));
    const QVariantMap covered
        = { { "price", 500 }, { "paid", 500 }, { "type", "Extras" }, { "endDate", "2025-03-01T00:00:00" } };
    QVERIFY(passesFilter(covered, "Paid", now));
    QVERIFY(!passesFilter(covered, "Due", now));
    QVERIFY(passesFilter(covered, "Extras", now));
    QVERIFY(!passesFilter(covered, "Gym", now));
    QVERIFY(passesFilter(covered, "Expired", now));
    QVERIFY(!passesFilter(covered, "Active", now));
    // A period ending today has expired, as every status says.
    QVariantMap endsToday = covered;
    endsToday.insert("endDate", "2025-03-05T23:00:00");
    QVERIFY(passesFilter(endsToday, "Expired", now));
    QVERIFY(!passesFilter(endsToday, "Active", now));
}

void MemberHubRulesTest::latestGymInvoiceAndDays()
{
    using namespace member_profile_screen;
    // The newer invoice by date ends earlier: the later end wins. "extras" counts as a gym
    // invoice here, "extra" does not.
    const QList<QVariantMap> invoices = {
        { { "type", "Renewal" }, { "plan", "Monthly" }, { "date", "2025-03-01" },
            { "endDate", "2025-03-31" } },
        { { "type", "Admission" }, { "plan", "Yearly" }, { "date", "2025-01-01" },
            { "endDate", "2025-12-31" } },
        { { "type", "extra" }, { "plan", "Yoga" }, { "date", "2025-02-01" }, { "endDate", "2026-12-31" } },
    };
    QCOMPARE(latestGymInvoice(invoices)->value("plan").toString(), QStringLiteral("Yearly"));
    const QList<QVariantMap> onlyExtra = { invoices.at(2) };
    QVERIFY(!latestGymInvoice(onlyExtra));
    QList<QVariantMap> withExtras = invoices;
    withExtras[2]["type"] = "extras";
    QCOMPARE(latestGymInvoice(withExtras)->value("plan").toString(), QStringLiteral("Yoga"));
}

void MemberHubRulesTest::listStatus_data()
{
    QTest::addColumn<QVariantMap>("member");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blocked beats VIP") << QVariantMap { { "blocked", true }, { "vip", true } } << "Blocked";
    QTest::newRow("VIP whatever the end")
        << QVariantMap { { "vip", true }, { "endDate", "2020-01-01" } } << "VIP";
    QTest::newRow("ended") << QVariantMap { { "endDate", "2025-03-01T00:00:00" } } << "Expired";
    QTest::newRow("ends later today") << QVariantMap { { "endDate", "2025-03-05T20:00:00" } } << "Expired";
    QTest::newRow("ends tomorrow") << QVariantMap { { "endDate", "2025-03-06T00:00:00" } } << "Active";
    QTest::newRow("running") << QVariantMap { { "endDate", "2025-04-01T00:00:00" } } << "Active";
    QTest::newRow("no end") << QVariantMap {} << "Inactive";
    // Read as the member counts read it.
    QTest::newRow("flag written as text") << QVariantMap { { "blocked", "true" } } << "Blocked";
}

void MemberHubRulesTest::listStatus()
{
    QFETCH(QVariantMap, member);
    QFETCH(QString, expected);
    QCOMPARE(MemberStatus::label(MemberStatus::of(Row(member), QDate(2025, 3, 5)).status), expected);
}

void MemberHubRulesTest::todaysInvoices_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QVariantMap>("invoice");
    QTest::addColumn<bool>("counts");
    const QString today = "2025-03-05T10:00:00";
    const QString yesterdayLate = "2025-03-04T23:30:00";
    // Only an admission is one: an extras invoice of a member who joined before is not.
    QTest::newRow("admission: an extra dated today")
        << "admission" << QVariantMap { { "type", "extra" }, { "date", today } } << false;
    QTest::newRow("admission: an admission dated today")
        << "admission" << QVariantMap { { "type", "Admission" }, { "date", today } } << true;
    QTest::newRow("admission: a paid admission dated today")
        << "admission" << QVariantMap { { "type", "Due" }, { "oldType", "Admission" }, { "date", today } }
        << true;
    QTest::newRow("admission: a due of another kind dated today")
        << "admission" << QVariantMap { { "type", "Due" }, { "oldType", "extra" }, { "date", today } }
        << false;
    QTest::newRow("admission: not a renewal")
        << "admission" << QVariantMap { { "type", "Renewal" }, { "date", today } } << false;
    QTest::newRow("renewal: today") << "renewal" << QVariantMap { { "type", "Renewal" }, { "date", today } }
                                    << true;
    QTest::newRow("duePaid: an admission made and paid today")
        << "duePaid" << QVariantMap { { "type", "Admission" }, { "date", today }, { "updatedAt", today } }
        << false;
    QTest::newRow("duePaid: an extra made and paid today")
        << "duePaid" << QVariantMap { { "type", "extra" }, { "date", today }, { "updatedAt", today } }
        << true;
    QTest::newRow("duePaid: yesterday 23:30, paid today")
        << "duePaid" << QVariantMap { { "date", yesterdayLate }, { "updatedAt", today } } << true;
    // Without an invoice date it was not made today.
    QTest::newRow("duePaid: no date") << "duePaid" << QVariantMap { { "updatedAt", today } } << true;
    QTest::newRow("another filter") << "enquiry" << QVariantMap { { "date", today } } << false;
}

void MemberHubRulesTest::todaysInvoices()
{
    QFETCH(QString, filter);
    QFETCH(QVariantMap, invoice);
    QFETCH(bool, counts);
    QCOMPARE(AppStore::countsForToday(Row(invoice), filter, QDate(2025, 3, 5)), counts);
}

QTEST_GUILESS_MAIN(MemberHubRulesTest)
#include "tst_member_hub_rules.moc"
