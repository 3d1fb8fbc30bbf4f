// An invoice's money as stored, on every screen, against the local backend: the invoice
// editor keeps the enrollment fee the invoice was made with after the gym's fee changed,
// stores a row that adds up and lists what the edit changed; and for an invoice as stored,
// the invoice page, the profile, the due list and the payment sheet (its offer and what it
// accepts) all go by the stored figures.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "TestAccounts.h"
#include "data/member_dues.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

using namespace screens_test;

namespace {

QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("(no %1)").arg(name);
}

// The texts of the labels of that name (an invoice page's rows are labels in a row widget).
QStringList texts(QWidget *root, const QString &name)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>(name)) {
        QStringList parts;
        for (QLabel *l : w->findChildren<QLabel *>())
            parts.append(l->text());
        if (auto *l = qobject_cast<QLabel *>(w))
            parts.append(l->text());
        out.append(parts.join(QLatin1Char('|')));
    }
    return out;
}

void type(QWidget *root, const QString &field, const QString &text)
{
    auto *f = root->findChild<ui::TextField *>(field);
    QVERIFY2(f, qPrintable(field));
    f->lineEdit()->selectAll();
    QTest::keyClicks(f->lineEdit(), text);
}

QVariantMap storedInvoice(const QString &gym, const QString &memberId)
{
    const RowList rows = AwaitTask::run(
        client().from("payments").select().eq("gymId", gym).eq("memberId", memberId).execute())
                             .rows();
    return rows.isEmpty() ? QVariantMap() : QVariantMap(rows.first());
}

// The store's cache of the gym, read as the application reads it.
void loadGym(const QString &gym)
{
    AppStore &store = AppStore::instance();
    store.activeGymId = gym;
    store.memberMode = false;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", gym));
    store.categories = AwaitTask::run(AppStore::readGymRows(store.client, "categories", gym));
}

} // namespace

class InvoiceFiguresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void editKeepsTheFeeTheInvoiceWasMadeWith();
    void everyScreenGoesByTheStoredFigures();

private:
    // A gym of the owner with one plan (Monthly, 30 days, 1000), its store loaded.
    QString newGym(const QString &name);
};

void InvoiceFiguresTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    QVERIFY(!signInOwnerWithGym(uniqueEmail(QStringLiteral("figures")), QStringLiteral("owner-pass-1"))
                 .isEmpty());
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    Clock::setFixed(QDateTime::currentDateTime());
}

void InvoiceFiguresTest::init()
{
    ui::TestAnswers::clear();
}

void InvoiceFiguresTest::cleanupTestCase()
{
    Clock::reset();
}

QString InvoiceFiguresTest::newGym(const QString &name)
{
    const QString gym = anotherGymOfTheOwner(name);
    const QVariantList plans = { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
    AwaitTask::run(client()
                       .from("categories")
                       .upsert(QVariantMap { { "gymId", gym }, { "id", "Gym" }, { "plans", plans } })
                       .execute());
    AdminStore::instance().profile->insert(QStringLiteral("activeGymId"), gym);
    loadGym(gym);
    return gym;
}

void InvoiceFiguresTest::editKeepsTheFeeTheInvoiceWasMadeWith()
{
    const QString gym = newGym(QStringLiteral("Fee Gym"));
    AppStore &store = AppStore::instance();
    store.enrollmentFee = 500;

    // Admission with the gym's fee of 500: 1000 + 500, 1000 paid.
    AppStore::NewMember m;
    m.id = AwaitTask::run(store.generateNewMemberIdOnline());
    m.name = QStringLiteral("Fee Farah");
    m.gender = QStringLiteral("Female");
    m.countryCode = QStringLiteral("91");
    m.phone = TestAccounts::digits(10);
    m.plan = QStringLiteral("Monthly");
    m.startDate = Clock::now();
    m.includeEnrollment = true;
    m.paid = 1000;
    AwaitTask::run(store.addMemberWithFinancials(m));
    const QVariantMap made = storedInvoice(gym, m.id);
    QCOMPARE(made.value("total").toDouble(), 1500.0);

    // The owner raises the gym's fee; the invoice is edited afterwards.
    AwaitTask::run(store.setEnrollmentFee(700));
    QCOMPARE(store.enrollmentFee, 700);
    loadGym(gym);
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(routes::editInvoice, made);
    auto *editor = w.page<EditInvoiceScreen>();
    QVERIFY(editor);
    QTRY_VERIFY(!editor->isLoading());

    // Before anything is touched, the editor shows the invoice as it is.
    const auto boxes = [editor] { return texts(editor, QStringLiteral("infoBox")).join(QLatin1Char(' ')); };
    QVERIFY2(boxes().contains(store.formatCurrency(500)) && !boxes().contains(store.formatCurrency(700)),
        qPrintable(boxes()));
    QCOMPARE(editor->currentAmounts().roundedTotal, 1500);
    auto *feeBox = editor->findChild<QCheckBox *>(QStringLiteral("enrollmentCheck"));
    QVERIFY(feeBox->isChecked());
    // Ticked off and on again, the box gives the invoice's own fee back, not the gym's new one.
    feeBox->click();
    QCOMPARE(editor->currentAmounts().roundedTotal, 1000);
    feeBox->click();
    QCOMPARE(editor->currentAmounts().roundedTotal, 1500);

    // Only the discount is edited.
    type(editor, QStringLiteral("discountField"), QStringLiteral("100"));
    QCOMPARE(editor->currentAmounts().roundedTotal, 1400);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    editor->findChild<QAbstractButton *>(QStringLiteral("saveInvoiceButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(Rows::number(storedInvoice(gym, m.id).value("discount")) == 100, 10000);

    // The stored row adds up, with the fee it was made with.
    const QVariantMap stored = storedInvoice(gym, m.id);
    QCOMPARE(stored.value("enrollmentFee").toLongLong(), 500);
    QCOMPARE(stored.value("price").toLongLong(), 1000);
    QCOMPARE(stored.value("subtotal").toDouble(), 1400.0);
    QCOMPARE(stored.value("total").toDouble(), 1400.0);
    QCOMPARE(stored.value("paid").toLongLong(), 1000);
    QCOMPARE(stored.value("remaining").toDouble(), 400.0);
    QStringList said;
    for (const QVariant &entry : stored.value("modifications").toList())
        said.append(entry.toMap().value("desc").toString());
    QCOMPARE(said,
        QStringList({ "Discount changed from " + store.formatCurrency(0) + " to " + store.formatCurrency(100),
            "Total changed from " + store.formatCurrency(1500) + " to " + store.formatCurrency(1400) }));

    // The invoice page lists the changes and owes what is stored.
    (void)w.nav()->pushNamed(routes::invoice, stored);
    auto *page = w.page<InvoiceScreen>();
    QVERIFY(page);
    QTRY_VERIFY(!texts(page, QStringLiteral("remainingDueRow")).isEmpty());
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("noModificationsText")));
    QCOMPARE(texts(page, QStringLiteral("modificationRow")).size(), 2);
    QVERIFY2(texts(page, QStringLiteral("remainingDueRow")).value(0).contains(store.formatCurrency(400)),
        qPrintable(texts(page, QStringLiteral("remainingDueRow")).value(0)));
}

void InvoiceFiguresTest::everyScreenGoesByTheStoredFigures()
{
    // An invoice as an earlier edit left it: its total holds a fee of 700 while its fee says
    // 500. The backend has 200 due on it.
    const QString gym = newGym(QStringLiteral("Stored Gym"));
    AppStore &store = AppStore::instance();
    const QString now = Rows::isoLocal(Clock::now());
    const QString memberId = QStringLiteral("7");
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantMap { { "gymId", gym }, { "id", memberId }, { "name", "Stored Sara" },
                           { "phone", TestAccounts::digits(10) }, { "plan", "Monthly" }, { "startDate", now },
                           { "endDate", Rows::isoLocal(Clock::now().addDays(30)) }, { "vip", false } })
                       .execute());
    const QVariantMap invoice = { { "gymId", gym },
        { "id", QString::number(SeedIds::firstInvoiceId(Clock::now())) }, { "memberId", memberId },
        { "memberName", "Stored Sara" }, { "type", "Admission" }, { "date", now }, { "startDate", now },
        { "endDate", Rows::isoLocal(Clock::now().addDays(30)) }, { "plan", "Monthly" },
        { "price", qint64(1000) }, { "enrollmentFee", qint64(500) }, { "discount", qint64(0) },
        { "subtotal", 1700.0 }, { "gstEnabled", false }, { "total", 1700.0 }, { "paid", qint64(1500) },
        { "paymentMode", "Cash" }, { "updatedAt", now },
        { "paymentsHistory",
            QVariantList { QVariantMap { { "amount", 1500 }, { "mode", "Cash" }, { "time", now } } } } };
    AwaitTask::run(client().from("payments").insert(invoice).execute());
    const QVariantMap stored = storedInvoice(gym, memberId);
    QCOMPARE(stored.value("remaining").toDouble(), 200.0);
    loadGym(gym);

    // What the member owes, on the profile and by the store's figure.
    QCOMPARE(store.memberDue(memberId), 200);
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(routes::memberProfile, QVariantMap(*store.cachedMember(memberId)));
    QTRY_VERIFY(w.page<MemberProfileScreen>());
    QTRY_COMPARE(labelText(w.page<MemberProfileScreen>(), QStringLiteral("profileInfoDues")),
        store.formatCurrency(200));

    // The invoice page.
    (void)w.nav()->pushNamed(routes::invoice, stored);
    auto *page = w.page<InvoiceScreen>();
    QTRY_VERIFY(!texts(page, QStringLiteral("remainingDueRow")).isEmpty());
    QVERIFY2(texts(page, QStringLiteral("totalAmountRow")).value(0).contains(store.formatCurrency(1700)),
        qPrintable(texts(page, QStringLiteral("totalAmountRow")).value(0)));
    QVERIFY2(texts(page, QStringLiteral("remainingDueRow")).value(0).contains(store.formatCurrency(200)),
        qPrintable(texts(page, QStringLiteral("remainingDueRow")).value(0)));

    // The due list.
    (void)w.nav()->pushNamed(routes::due);
    auto *due = w.page<DueMembersScreen>();
    QVERIFY(due);
    QTRY_VERIFY_WITH_TIMEOUT(!due->shownInvoices().isEmpty(), 10000);
    QCOMPARE(due->shownInvoices().first().value("id").toString(), stored.value("id").toString());

    // The payment sheet offers what is due and takes it.
    (void)w.nav()->pushNamed(routes::payment, stored);
    auto *payment = w.page<PaymentScreen>();
    QVERIFY(payment);
    QTRY_VERIFY(payment->findChild<ui::TextField *>(QStringLiteral("amountField")));
    QCOMPARE(
        payment->findChild<ui::TextField *>(QStringLiteral("amountField"))->text(), QStringLiteral("200"));
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    payment->findChild<QAbstractButton *>(QStringLiteral("confirmPaymentButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(storedInvoice(gym, memberId).value("paid").toLongLong() == 1700, 10000);
    QCOMPARE(storedInvoice(gym, memberId).value("remaining").toDouble(), 0.0);
}

QTEST_MAIN(InvoiceFiguresTest)
#include "tst_invoice_figures.moc"
