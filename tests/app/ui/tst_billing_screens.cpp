// The billing screens driven offscreen on a gym of the local backend: a payment capped at
// the due and recorded once however often Confirm (or Enter) is pressed (booked on the invoice id, with
// the remaining amount and the statistics following), a failed payment shown and put back,
// the delete countdown and the member rollback rule from the invoice view, the invoice
// list's pages and literal search, the receipt screen, and receipt settings kept per gym.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "services/pdf/PdfLayer.h"
#include "storage/AppDirectories.h"
#include "system/Clock.h"
#include "system/FileSelector.h"
#include "system/Sharing.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/DataLabel.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/InvoicesScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/billing/ReceiptInvoiceSettingsScreen.h"
#include "ui/screens/billing/ReceiptScreen.h"
#include "utils/RowValues.h"
#include "utils/ScreenHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>

using namespace screens_test;

namespace {

RowList gymRows(
    const QString &table, const QString &gymId, const QString &column = {}, const QString &value = {})
{
    auto q = client().from(table).select("*");
    q.eq("gymId", gymId);
    if (!column.isEmpty())
        q.eq(column, value);
    return AwaitTask::run(q.execute()).rows();
}

QVariantMap rowById(const QString &table, const QString &gymId, const QString &id)
{
    return QVariantMap(gymRows(table, gymId, "id", id).value(0));
}

QString labelText(QWidget *root, const QString &name)
{
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("(no %1)").arg(name);
}

void type(QWidget *root, const QString &field, const QString &text)
{
    auto *f = root->findChild<ui::TextField *>(field);
    QVERIFY2(f, qPrintable(field));
    f->lineEdit()->selectAll();
    if (text.isEmpty())
        f->lineEdit()->clear();
    else
        QTest::keyClicks(f->lineEdit(), text);
}

// The text of a PDF's first page.
QString pdfText(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.pageCount() > 0 ? doc.getAllText(0).text() : QString();
}

qint64 s_invoiceId = 0;
qint64 s_invoiceNo = 0;

// A member and invoices of the gym, written to the backend. Each invoice: {plan, price,
// paid, startDate offset in days, type}.
struct Seed
{
    QString plan;
    qint64 price = 1000;
    qint64 paid = 0;
    int daysAgo = 0;
    QString type = QStringLiteral("Admission");
};

QStringList seedMember(
    const QString &gym, const QString &memberId, const QString &name, const QList<Seed> &invoices)
{
    const QString now = Rows::isoLocal(Clock::now());
    const QVariantMap member = { { "gymId", gym }, { "id", memberId }, { "name", name },
        { "address", "1 Main St" }, { "gender", "Female" }, { "countryCode", "91" },
        { "phone", QString(QStringLiteral("98") + QString::number(10000000 + memberId.toInt())) },
        { "plan", invoices.last().plan }, { "vip", false }, { "nameLower", name.toLower() },
        { "startDate", Rows::isoLocal(Clock::now().addDays(-invoices.last().daysAgo)) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(30 - invoices.last().daysAgo)) },
        { "createdAt", now }, { "updatedAt", now }, { "batch", "Morning" } };
    AwaitTask::run(client().from("members").upsert(member).execute());
    QStringList ids;
    for (const Seed &s : invoices) {
        if (s_invoiceId == 0)
            s_invoiceId = SeedIds::firstInvoiceId(Clock::now());
        const QString id = QString::number(++s_invoiceId);
        const QDateTime start = Clock::now().addDays(-s.daysAgo);
        const QVariantMap invoice
            = { { "gymId", gym }, { "id", id }, { "invoiceNo", ++s_invoiceNo }, { "memberId", memberId },
                  { "memberName", name }, { "type", s.type }, { "date", Rows::isoLocal(start) },
                  { "startDate", Rows::isoLocal(start) }, { "endDate", Rows::isoLocal(start.addDays(30)) },
                  { "plan", s.plan }, { "vip", false }, { "batch", "Morning" }, { "price", s.price },
                  { "extraPrice", qint64(0) }, { "enrollmentFee", qint64(0) }, { "discountType", "amount" },
                  { "discount", qint64(0) }, { "subtotal", s.price }, { "gstEnabled", false },
                  { "gstRate", 18.0 }, { "gstAmount", 0.0 }, { "total", double(s.price) }, { "paid", s.paid },
                  { "paymentMode", "Cash" }, { "updatedAt", now }, { "paymentsHistory", QVariantList() } };
        // The database issues the number: the one named is taken for nothing, the stored one
        // is what the screens show.
        const auto stored = AwaitTask::run(client().from("payments").insert(invoice).select().execute());
        if (!stored.rows().isEmpty())
            s_invoiceNo = stored.rows().first().value(QStringLiteral("invoiceNo")).toLongLong();
        ids.append(id);
    }
    return ids;
}

// A new gym of the signed-in owner.
QString ownedGym(const QString &name)
{
    const QString gym = newGymId();
    AwaitTask::run(client()
                       .from("gyms")
                       .insert(QVariantMap { { "gymId", gym }, { "name", name },
                           { "ownerUid", client().auth().currentUser()->id } })
                       .execute());
    return gym;
}

// Makes the gym the operator's and the store's, with no receipt settings read yet.
void enterGym(const QString &gym)
{
    AppStore::instance().activeGymId = gym;
    AdminStore::instance().profile->insert(QStringLiteral("activeGymId"), gym);
    AppStore::instance().resetReceiptSettingsCache();
}

// Opens the receipt settings above a page a close returns to; waits for its start.
ReceiptInvoiceSettingsScreen *openReceiptSettings(Window &w)
{
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/receiptInvoiceSettings"));
    auto *screen = w.page<ReceiptInvoiceSettingsScreen>();
    if (screen)
        (void)QTest::qWaitFor([screen] { return !screen->isStarting(); }, 10000);
    return screen;
}

// The store's cache of the gym as the application loads it.
void loadGym(const QString &gym)
{
    AppStore &store = AppStore::instance();
    store.activeGymId = gym;
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", gym));
    store.memberMode = false;
    // As the application's gym load does: the figures are read in this PC's zone, which the
    // backend notes as the gym's, so "today" of the figures is this desk's today.
    AwaitTask::run(store.fetchRealtimeDashboardStats());
}

} // namespace

class BillingScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void paymentCapsAndRecordsOnce();
    void failedPaymentIsShownAndPutBack();
    void paymentAfterAnotherDeskCollectedIsRefused();
    void longNameLeavesConfirmInView_data();
    void longNameLeavesConfirmInView();
    void deleteCountdown();
    void deleteFromTheViewFollowsTheRollbackRule();
    void invoiceListPagesAndSearchesLiterally();
    void invoiceShowsWhenTheMemberJoined_data();
    void invoiceShowsWhenTheMemberJoined();
    void invoiceIsDrawnOnceAndAgainWhenBackOnTop();
    void receiptScreen();
    void receiptShowsWhatTheOperatorMaySee_data();
    void receiptShowsWhatTheOperatorMaySee();
    void receiptSettingsPerGym();
    void receiptSettingsSaveOnlyWhatChanged();
    void storedReceiptPhoneIsEdited_data();
    void storedReceiptPhoneIsEdited();

private:
    QString m_gym;
};

void BillingScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("billing")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
}

void BillingScreensTest::init()
{
    ui::TestAnswers::clear();
    AppStore::instance().activeGymId = m_gym;
}

void BillingScreensTest::paymentCapsAndRecordsOnce()
{
    const QString id = seedMember(m_gym, "101", "Pay Once", { { "Monthly", 2000, 500, 0 } }).first();
    loadGym(m_gym);
    AppStore &store = AppStore::instance();
    const QVariantMap statsBefore = rowById("stats", m_gym, "counts");
    QVariantMap invoice;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("id")) == id)
            invoice = QVariantMap(row);
    }
    QVERIFY(!invoice.isEmpty());

    Window w;
    (void)w.nav()->push(new QWidget); // the page below, which a close returns to
    (void)w.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    auto *screen = w.page<PaymentScreen>();
    QVERIFY(screen);
    QTRY_VERIFY(!screen->isLoading());
    QTRY_VERIFY(screen->findChild<ui::TextField *>("amountField"));
    auto *amount = screen->findChild<ui::TextField *>("amountField");
    QCOMPARE(amount->text(), QStringLiteral("1500"));
    QVERIFY(labelText(screen, "summaryTotal").endsWith(store.formatCurrency(2000)));
    QVERIFY(labelText(screen, "summaryDue").endsWith(store.formatCurrency(1500)));

    // Typing above the due is capped, with the snack bar that says so.
    type(screen, "amountField", "1600");
    QCOMPARE(amount->text(), QStringLiteral("1500"));
    QTRY_VERIFY(w.overlays()->currentSnackBarText().startsWith("Auto-capped to "));
    QVERIFY(w.overlays()->currentSnackBarText().endsWith(" (incl. GST)"));
    w.overlays()->clearSnackBars();
    type(screen, "amountField", "0");
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QTRY_COMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Enter valid amount"));
    w.overlays()->clearSnackBars();

    // "Bank Transfer" records "Bank"; a double press records one payment.
    screen->findChild<ui::DropDown *>("paymentModeDropDown")->setValue(QStringLiteral("Bank"));
    QCOMPARE(screen->paymentMode(), QStringLiteral("Bank"));
    type(screen, "amountField", "700");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    // Enter in the amount confirms as the button does; a press on top of it adds nothing.
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    amount->lineEdit()->setFocus();
    QTest::keyClick(amount->lineEdit(), Qt::Key_Return);
    auto *confirm = screen->findChild<QAbstractButton *>("confirmPaymentButton");
    confirm->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm).size(), 1);

    const QVariantMap stored = rowById("payments", m_gym, id);
    QCOMPARE(stored.value("paid").toLongLong(), 1200);
    QCOMPARE(stored.value("remaining").toDouble(), 800.0);
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 1);
    QCOMPARE(stored.value("paymentsHistory").toList().first().toMap().value("mode").toString(),
        QStringLiteral("Bank"));
    const QVariantMap statsAfter = rowById("stats", m_gym, "counts");
    QCOMPARE(statsAfter.value("collection").toDouble() - statsBefore.value("collection").toDouble(), 700.0);
    QCOMPARE(statsBefore.value("due").toMap().value("totalAmount").toDouble()
            - statsAfter.value("due").toMap().value("totalAmount").toDouble(),
        700.0);
    // The activity log has the payment once.
    const RowList logs = gymRows("logs", m_gym, "action", "ADD_PAYMENT");
    QCOMPARE(logs.size(), 1);
}

void BillingScreensTest::longNameLeavesConfirmInView_data()
{
    QTest::addColumn<bool>("byMember");
    QTest::newRow("opened on the invoice") << false;
    QTest::newRow("opened on the member") << true;
}

void BillingScreensTest::longNameLeavesConfirmInView()
{
    QFETCH(bool, byMember);
    const QString name = QStringLiteral("Venkata Subramanian ").repeated(250).trimmed();
    // A gym of its own: the gym of the other tests keeps its invoice numbers.
    const QString gym = anotherGymOfTheOwner(QStringLiteral("Long Names"));
    const QString now = Rows::isoLocal(Clock::now());
    AwaitTask::run(client()
                       .from("members")
                       .insert(QVariantMap { { "gymId", gym }, { "id", "1" }, { "name", name },
                           { "phone", "9810000120" }, { "plan", "Monthly" }, { "startDate", now },
                           { "endDate", Rows::isoLocal(Clock::now().addDays(30)) } })
                       .execute());
    const QString id = QString::number(SeedIds::firstInvoiceId(Clock::now()) + 777);
    AwaitTask::run(
        client()
            .from("payments")
            .insert(QVariantMap { { "gymId", gym }, { "id", id }, { "memberId", "1" }, { "memberName", name },
                { "type", "Admission" }, { "date", now }, { "plan", "Monthly" }, { "price", 1000 },
                { "total", 1000.0 }, { "paid", 0 }, { "paymentsHistory", QVariantList() } })
            .execute());
    AppStore::instance().activeGymId = gym;
    loadGym(gym);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(
        QStringLiteral("/payment"), byMember ? rowById("members", gym, "1") : rowById("payments", gym, id));
    auto *screen = w.page<PaymentScreen>();
    QTRY_VERIFY(screen->findChild<QAbstractButton *>("confirmPaymentButton"));
    QTest::qWait(100);
    // One line, cut with "…", the whole name kept for the pointer.
    auto *label = screen->findChild<ui::DataLabel *>("paymentMemberName");
    QVERIFY(label);
    QCOMPARE(label->text(), name);
    QVERIFY(label->isCut());
    QVERIFY2(
        label->height() < 2 * label->fontMetrics().height(), qPrintable(QString::number(label->height())));
    // Confirm is on the first screen, without scrolling.
    auto *confirm = screen->findChild<QAbstractButton *>("confirmPaymentButton");
    const QRect shown(confirm->mapTo(w.frame.get(), QPoint(0, 0)), confirm->size());
    QVERIFY2(w.frame->rect().contains(shown),
        qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.bottom())));
    w.shot(QStringLiteral("payment-long-name"));
}

void BillingScreensTest::failedPaymentIsShownAndPutBack()
{
    const QString id = seedMember(m_gym, "102", "Pay Fail", { { "Monthly", 1000, 0, 0 } }).first();
    loadGym(m_gym);
    AppStore &store = AppStore::instance();
    QVariantMap invoice;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("id")) == id)
            invoice = QVariantMap(row);
    }
    Window w;
    (void)w.nav()->push(new QWidget); // the page below, which a close returns to
    (void)w.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    auto *screen = w.page<PaymentScreen>();
    QTRY_VERIFY(screen->findChild<ui::TextField *>("amountField"));
    // A store whose gym the operator may not write: the backend refuses the payment.
    store.activeGymId = QStringLiteral("GYM000000001");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.overlays()->currentSnackBarText().startsWith("Error: "), 10000);
    QCOMPARE(w.nav()->depth(), 2);
    QVERIFY(!screen->isRecording());
    store.activeGymId = m_gym;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("id")) == id) {
            QCOMPARE(row.value("paid").toLongLong(), 0);
            QCOMPARE(row.value("paymentsHistory").toList().size(), 0);
        }
    }
}

void BillingScreensTest::paymentAfterAnotherDeskCollectedIsRefused()
{
    const QString id = seedMember(m_gym, "105", "Two Desks", { { "Monthly", 2006, 1500, 0 } }).first();
    loadGym(m_gym);
    AppStore &store = AppStore::instance();
    QVariantMap invoice;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("id")) == id)
            invoice = QVariantMap(row);
    }
    Window w;
    (void)w.nav()->push(new QWidget); // the page below, which a close returns to
    (void)w.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    auto *screen = w.page<PaymentScreen>();
    QTRY_VERIFY(screen->findChild<ui::TextField *>("amountField"));
    QCOMPARE(screen->findChild<ui::TextField *>("amountField")->text(), QStringLiteral("506"));

    // Reception collects the due on its own desk while this screen is open.
    AppStore reception(store.client);
    reception.activeGymId = m_gym;
    reception.currencyCode = store.currencyCode;
    reception.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    AwaitTask::run(reception.recordPayment(Row(invoice), 506, QStringLiteral("UPI")));

    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.overlays()->currentSnackBarText().isEmpty(), 10000);
    const QString told = w.overlays()->currentSnackBarText();
    QVERIFY2(told.startsWith(QStringLiteral("Another desk collected ") + store.formatCurrency(506) + " at ")
            && told.endsWith(QStringLiteral("; nothing is due now")),
        qPrintable(told));
    // The screen stays, showing the invoice as stored; the payment is stored once.
    QCOMPARE(w.nav()->depth(), 2);
    QVERIFY(!screen->isRecording());
    QVERIFY(labelText(screen, "summaryPaid").endsWith(store.formatCurrency(2006)));
    QVERIFY(labelText(screen, "summaryDue").endsWith(store.formatCurrency(0)));
    const QVariantMap stored = rowById("payments", m_gym, id);
    QCOMPARE(stored.value("paid").toLongLong(), 2006);
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 1);
    int logged = 0;
    for (const Row &log : gymRows("logs", m_gym, "action", "ADD_PAYMENT"))
        logged += Rows::text(log.value("targetId")) == Rows::text(invoice.value("invoiceNo"));
    QCOMPARE(logged, 1);
}

void BillingScreensTest::deleteCountdown()
{
    Window w;
    bool ran = false;
    auto task = invoice_screen::DeleteConfirmDialog::ask(w.frame.get(), [&ran] { ran = true; });
    QTRY_VERIFY(w.frame->findChild<invoice_screen::DeleteConfirmDialog *>());
    auto *dialog = w.frame->findChild<invoice_screen::DeleteConfirmDialog *>();
    auto *button = dialog->findChild<QAbstractButton *>("deleteConfirmButton");
    QCOMPARE(
        labelText(dialog, "deleteConfirmText"), QStringLiteral("Delete button will enable in 2 seconds..."));
    QCOMPARE(button->text(), QStringLiteral("Wait (2)"));
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Wait (1)"), 1500);
    QCOMPARE(
        labelText(dialog, "deleteConfirmText"), QStringLiteral("Delete button will enable in 1 second..."));
    button->click(); // disabled: nothing
    QVERIFY(!ran);
    w.shot(QStringLiteral("billing-delete-countdown"));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 1500);
    QCOMPARE(button->text(), QStringLiteral("Delete"));
    QCOMPARE(labelText(dialog, "deleteConfirmText"), QStringLiteral("You can now delete this invoice."));
    // Cancel deletes nothing.
    dialog->findChild<QAbstractButton *>("deleteCancelButton")->click();
    QTRY_VERIFY(!w.frame->findChild<invoice_screen::DeleteConfirmDialog *>());
    QVERIFY(!ran);
}

// Opening the invoice draws it once; when a page over it closes, it shows the invoice as the
// store holds it now.
void BillingScreensTest::invoiceIsDrawnOnceAndAgainWhenBackOnTop()
{
    const QStringList ids = seedMember(m_gym, "108", "Once Drawn", { { "Monthly", 1000, 1000, 5 } });
    loadGym(m_gym);
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/invoice"), rowById("payments", m_gym, ids.first()));
    // Every part made by the opening is still there once the events are handed out: none was
    // made to be thrown away by a second drawing.
    auto *view = w.page<InvoiceScreen>();
    QVERIFY(view);
    QList<QPointer<QWidget>> made;
    for (QWidget *part : view->findChildren<QWidget *>())
        made.append(part);
    QVERIFY(!made.isEmpty());
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(std::all_of(
        made.cbegin(), made.cend(), [](const QPointer<QWidget> &part) { return !part.isNull(); }));
    QPointer<QLabel> plan = view->findChild<QLabel *>("invoicePlanText");
    QVERIFY(plan);
    QCOMPARE(plan->text(), QStringLiteral("Monthly"));

    AppStore &store = AppStore::instance();
    (void)w.nav()->push(new QWidget);
    for (Row &row : store.payments) {
        if (Rows::text(row.value(QStringLiteral("id"))) == ids.first())
            row.insert(QStringLiteral("plan"), QStringLiteral("Quarterly"));
    }
    w.nav()->pop();
    QTRY_VERIFY(!plan);
    QTRY_COMPARE(labelText(w.frame.get(), "invoicePlanText"), QStringLiteral("Quarterly"));
}

void BillingScreensTest::deleteFromTheViewFollowsTheRollbackRule()
{
    // Three gym invoices: January, February, March (the latest) and an extra one.
    const QStringList ids = seedMember(m_gym, "103", "Roll Back",
        { { "Jan Plan", 1000, 1000, 60 }, { "Feb Plan", 1000, 1000, 30 }, { "Mar Plan", 1000, 0, 0 } });
    loadGym(m_gym);
    const auto openAndDelete = [&](const QString &id) -> QString {
        Window w;
        (void)w.nav()->push(new QWidget);
        QVariantMap invoice = rowById("payments", m_gym, id);
        (void)w.nav()->pushNamed(QStringLiteral("/invoice"), invoice);
        auto *view = w.page<InvoiceScreen>();
        if (!view)
            return QStringLiteral("no view");
        (void)QTest::qWaitFor(
            [view] { return view->findChild<QAbstractButton *>("deleteInvoiceButton"); }, 3000);
        ui::TestAnswers::push(ui::ModalKind::Dialog, true); // Delete, after its countdown
        view->findChild<QAbstractButton *>("deleteInvoiceButton")->click();
        (void)QTest::qWaitFor(
            [&] { return w.nav()->depth() == 1 || !w.overlays()->currentSnackBarText().isEmpty(); }, 10000);
        return w.overlays()->currentSnackBarText();
    };

    // A non-latest invoice goes alone: the member stays on March.
    QCOMPARE(openAndDelete(ids.at(0)), QString());
    QVERIFY(rowById("payments", m_gym, ids.at(0)).isEmpty());
    QCOMPARE(rowById("members", m_gym, "103").value("plan").toString(), QStringLiteral("Mar Plan"));
    // The latest goes back to the one before it.
    QCOMPARE(openAndDelete(ids.at(2)), QString());
    QVERIFY(rowById("payments", m_gym, ids.at(2)).isEmpty());
    QCOMPARE(rowById("members", m_gym, "103").value("plan").toString(), QStringLiteral("Feb Plan"));
    // The only one left is refused with the store's message; the view stays.
    const QString refused = openAndDelete(ids.at(1));
    QCOMPARE(refused,
        QStringLiteral("Error deleting invoice: Exception: No previous invoice found. Deletion cancelled to "
                       "prevent data corruption."));
    QVERIFY(!rowById("payments", m_gym, ids.at(1)).isEmpty());
}

void BillingScreensTest::invoiceListPagesAndSearchesLiterally()
{
    // A gym of its own: 30 invoices, one member called "100% Fit_Club".
    const QString gym = newGymId();
    const QString uid = client().auth().currentUser()->id;
    AwaitTask::run(client()
                       .from("gyms")
                       .insert(QVariantMap { { "gymId", gym }, { "name", "List Gym" }, { "ownerUid", uid } })
                       .execute());
    QList<Seed> many;
    for (int i = 0; i < 29; ++i)
        many.append({ QStringLiteral("P%1").arg(i), 1000, i % 2 ? 1000 : 0, 29 - i });
    seedMember(gym, "1", "Plain Member", many);
    seedMember(gym, "2", "100% Fit_Club", { { "Solo", 500, 0, 40 } });
    loadGym(gym);
    AppStore::instance().pagedInvoices.clear();

    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/invoices"));
    auto *screen = w.page<InvoicesScreen>();
    QVERIFY(screen);
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChildren<ui::Card *>("invoiceTile").size(), 25, 10000);
    w.shot(QStringLiteral("billing-invoice-list"));
    // Near the end the next page comes.
    auto *scroll = screen->findChild<QScrollArea *>("invoicesPageScroll");
    QVERIFY(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChildren<ui::Card *>("invoiceTile").size(), 30, 10000);

    // "%" and "_" are letters here, not wildcards.
    const auto titles = [screen] {
        QStringList out;
        for (auto *tile : screen->findChildren<ui::Card *>("invoiceTile")) {
            out.append(tile->findChild<QLabel *>("invoiceTileMember")->text());
        }
        return out;
    };
    type(screen, "invoiceSearchField", "0% F");
    QTRY_COMPARE_WITH_TIMEOUT(titles(), QStringList { "100% Fit_Club" }, 10000);
    type(screen, "invoiceSearchField", "t_C");
    QTRY_COMPARE_WITH_TIMEOUT(titles(), QStringList { "100% Fit_Club" }, 10000);
    type(screen, "invoiceSearchField", "%");
    QTRY_COMPARE_WITH_TIMEOUT(titles(), QStringList { "100% Fit_Club" }, 10000);
    type(screen, "invoiceSearchField", "n_m");
    QTRY_VERIFY_WITH_TIMEOUT(titles().isEmpty(), 10000);
    // Nothing found is said as such, not as a gym without invoices.
    QCOMPARE(labelText(screen, "invoicesEmptyText"), QStringLiteral("No invoices match \"n_m\""));
    // A number finds the invoice with it, zeros in front or not.
    const qint64 solo = s_invoiceNo;
    type(screen, "invoiceSearchField", QStringLiteral("000") + QString::number(solo));
    QTRY_COMPARE_WITH_TIMEOUT(titles(), QStringList { "100% Fit_Club" }, 10000);
    QVERIFY(screen->isSearching());
    // Emptying the field by hand shows the pages again.
    type(screen, "invoiceSearchField", "");
    QTRY_COMPARE(titles().size(), 30);
    QVERIFY(!screen->isSearching());
    AppStore::instance().activeGymId = m_gym;
}

// "Joined" on an invoice is the member's joining: the start of his admission, else the day
// his row was made; a renewal's own start is no joining.
void BillingScreensTest::invoiceShowsWhenTheMemberJoined_data()
{
    QTest::addColumn<QString>("memberId");
    QTest::addColumn<bool>("admissionHeld");
    QTest::newRow("a renewal, the admission held") << "107" << true;
    QTest::newRow("a renewal, no admission held") << "108" << false;
}

void BillingScreensTest::invoiceShowsWhenTheMemberJoined()
{
    QFETCH(QString, memberId);
    QFETCH(bool, admissionHeld);
    AppStore &store = AppStore::instance();
    const QStringList ids = seedMember(m_gym, memberId, "Long Timer",
        { { "Monthly", 1000, 1000, 400, QStringLiteral("Admission") },
            { "Monthly", 1000, 1000, 10, QStringLiteral("Renewal") } });
    loadGym(m_gym);
    if (!admissionHeld) {
        for (qsizetype i = store.payments.size() - 1; i >= 0; --i) {
            if (Rows::text(store.payments.at(i).value("id")) == ids.first())
                store.payments.removeAt(i);
        }
    }
    const QVariantMap admission = rowById("payments", m_gym, ids.first());
    const QVariantMap member = rowById("members", m_gym, memberId);
    const QDateTime joined
        = *AppStore::safeDate(admissionHeld ? admission.value("startDate") : member.value("createdAt"));

    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/invoice"), rowById("payments", m_gym, ids.last()));
    QTRY_VERIFY(w.frame->findChild<QLabel *>("joinedRowValue"));
    QCOMPARE(w.frame->findChild<QLabel *>("joinedRowValue")->text(), invoice_screen::formatDate(joined));
    QVERIFY(invoice_screen::formatDate(joined)
        != invoice_screen::formatDate(
            *AppStore::safeDate(rowById("payments", m_gym, ids.last()).value("startDate"))));
}

void BillingScreensTest::receiptScreen()
{
    AppStore &store = AppStore::instance();
    const QString id = seedMember(m_gym, "104", "Receipt Holder", { { "Monthly", 1200, 200, 0 } }).first();
    loadGym(m_gym);
    const QVariantMap invoice = rowById("payments", m_gym, id);
    // No settings row yet: nothing to preview.
    store.resetReceiptSettingsCache();
    {
        Window w;
        (void)w.nav()->pushNamed(QStringLiteral("/receipt"), invoice);
        auto *screen = w.page<ReceiptScreen>();
        QTRY_VERIFY_WITH_TIMEOUT(store.receiptSettingsLoaded, 5000);
        QVERIFY(screen->findChild<QLabel *>("receiptNotConfiguredText"));
        QVERIFY(!screen->findChild<QAbstractButton *>("receiptDownloadButton"));
    }
    QVariantMap settings { { "gymId", m_gym }, { "id", "receipt" }, { "gymName", "Iron Temple" },
        { "address", "12 Mill Road" }, { "comments", "No refunds" } };
    AwaitTask::run(client().from("settings").upsert(settings).execute());
    store.resetReceiptSettingsCache();

    QTemporaryDir dir;
    auto *selector = new QueuedFileSelector(qApp);
    auto *sharer = new RecordingSharer(qApp);
    PluginRegistry::instance().add<FileSelector>(selector);
    PluginRegistry::instance().add<Sharer>(sharer);
    // The application's own folders, as start-up registers them.
    QTemporaryDir home;
    auto *folders = new FixedAppDirectories(home.path(), qApp);
    PluginRegistry::instance().add<AppDirectories>(folders);
    const auto unregister
        = qScopeGuard([] { PluginRegistry::instance().remove(PluginRegistry::nameOf<AppDirectories>()); });
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/receipt"), invoice);
    auto *screen = w.page<ReceiptScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->previewBytes().isEmpty(), 10000);
    QVERIFY(screen->previewBytes().startsWith("%PDF"));
    QTest::qWait(300);
    w.shot(QStringLiteral("billing-receipt"));

    const QString number = AppStore::resolveInvoiceNo(invoice);
    selector->queueAnswer(dir.filePath(QStringLiteral("saved.pdf")));
    screen->findChild<QAbstractButton *>("receiptDownloadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(QStringLiteral("saved.pdf"))), 10000);
    QCOMPARE(selector->requests().last().suggestedName,
        QStringLiteral("invoice_") + number + QStringLiteral(".pdf"));
    // The save says where the file went.
    QTRY_COMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral("✅ Saved saved.pdf in ")
            + QDir::toNativeSeparators(QFileInfo(dir.path()).absoluteFilePath()));
    w.shot(QStringLiteral("billing-receipt-saved"));
    w.overlays()->clearSnackBars();
    screen->findChild<QAbstractButton *>("receiptShareButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(sharer->shared().size(), 1, 10000);
    QVERIFY(sharer->shared().first().filePath.endsWith(
        QStringLiteral("/invoice_") + number + QStringLiteral(".pdf")));
    QCOMPARE(sharer->shared().first().text,
        QStringLiteral("Here is your invoice #") + number + QStringLiteral(" from Iron Temple."));
    // The shared file, with the member's phone and address, lies in the application's own
    // temporary folder and only this account reads it; start-up takes away what is left.
    const QFileInfo sharedFile(sharer->shared().first().filePath);
    QVERIFY(sharedFile.exists());
    QCOMPARE(sharedFile.absolutePath(), QDir(folders->temporaryDir()).filePath(QStringLiteral("shared")));
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(int(sharedFile.permissions() & others), 0);
    QCOMPARE(int(QFileInfo(sharedFile.absolutePath()).permissions() & others), 0);
    QVERIFY(sharedFile.permissions().testFlag(QFileDevice::ReadOwner));
    pdf::removeSharedFiles();
    QVERIFY(!QFileInfo::exists(sharedFile.filePath()));
    // A file that cannot be written is reported.
    selector->queueAnswer(dir.filePath(QStringLiteral("no/such/folder/x.pdf")));
    screen->findChild<QAbstractButton *>("receiptDownloadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith("❌ Error sharing invoice: "), 10000);
}

void BillingScreensTest::receiptShowsWhatTheOperatorMaySee_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("right"); // the gym lets trainers see personal details
    QTest::addColumn<bool>("whole");
    QTest::newRow("trainer without the right") << "trainer" << false << false;
    QTest::newRow("trainer with the right") << "trainer" << true << true;
    QTest::newRow("reception, the right off") << "reception" << false << true;
    QTest::newRow("owner, the right off") << "admin" << false << true;
}

void BillingScreensTest::receiptShowsWhatTheOperatorMaySee()
{
    QFETCH(QString, role);
    QFETCH(bool, right);
    QFETCH(bool, whole);
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    const QString id = seedMember(m_gym, "105", "Kiran Shah", { { "Monthly", 1200, 200, 0 } }).first();
    AwaitTask::run(client()
                       .from("members")
                       .update(QVariantMap { { "phone", "9845012345" }, { "address", "7 Lake View Road" } })
                       .eq("gymId", m_gym)
                       .eq("id", "105")
                       .execute());
    AwaitTask::run(
        client()
            .from("settings")
            .upsert(QVariantMap { { "gymId", m_gym }, { "id", "receipt" }, { "gymName", "Iron Temple" } })
            .execute());
    store.resetReceiptSettingsCache();
    loadGym(m_gym);
    // The operator's role as the sign-in sets it; the store's rows stay the owner's.
    const bool wasAdmin = admin.isAdmin;
    const auto restore = qScopeGuard([&] {
        admin.isStaff = false;
        admin.staffRole.reset();
        admin.isAdmin = wasAdmin;
        store.trainerCanSeePersonalInfo = false;
    });
    admin.isAdmin = role == QLatin1String("admin");
    admin.isStaff = !admin.isAdmin;
    admin.staffRole = admin.isStaff ? std::optional<QString>(role) : std::nullopt;
    store.trainerCanSeePersonalInfo = right;

    // From the invoice as his lists open it, "View Receipt".
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/invoice"), rowById("payments", m_gym, id));
    QTRY_VERIFY(w.frame->findChild<QAbstractButton *>("viewReceiptButton"));
    w.frame->findChild<QAbstractButton *>("viewReceiptButton")->click();
    QTRY_VERIFY(w.page<ReceiptScreen>());
    auto *screen = w.page<ReceiptScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(!screen->previewBytes().isEmpty(), 10000);
    const QString text = pdfText(screen->previewBytes());
    QVERIFY2(text.contains(QStringLiteral("KIRAN SHAH")), qPrintable(text));
    QCOMPARE(text.contains(QStringLiteral("9845012345")), whole);
    QCOMPARE(text.contains(QStringLiteral("7 Lake View Road")), whole);
    QCOMPARE(text.contains(QStringLiteral("984XXXX345")), !whole);

    // What he downloads is the same document.
    QTemporaryDir dir;
    auto *selector = new QueuedFileSelector(qApp);
    PluginRegistry::instance().add<FileSelector>(selector);
    selector->queueAnswer(dir.filePath(QStringLiteral("saved.pdf")));
    screen->findChild<QAbstractButton *>("receiptDownloadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(QStringLiteral("saved.pdf"))), 10000);
    QFile saved(dir.filePath(QStringLiteral("saved.pdf")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString savedText = pdfText(saved.readAll());
    QCOMPARE(savedText.contains(QStringLiteral("9845012345")), whole);
    QCOMPARE(savedText.contains(QStringLiteral("7 Lake View Road")), whole);

    // The owner turns the right over while the receipt is open: the preview follows at once
    // for a trainer (what he may see now), and stays whole for anyone else.
    store.trainerCanSeePersonalInfo = !right;
    store.notify(StoreArea::settings);
    const bool wholeNow = role == QLatin1String("trainer") ? !right : true;
    QTRY_VERIFY_WITH_TIMEOUT(
        pdfText(screen->previewBytes()).contains(QStringLiteral("9845012345")) == wholeNow, 10000);
    const QString followed = pdfText(screen->previewBytes());
    QCOMPARE(followed.contains(QStringLiteral("7 Lake View Road")), wholeNow);
    QCOMPARE(followed.contains(QStringLiteral("984XXXX345")), !wholeNow);
}

void BillingScreensTest::receiptSettingsPerGym()
{
    AppStore &store = AppStore::instance();
    AdminStore &admin = AdminStore::instance();
    const QString gymB = ownedGym("Gym B");
    const QString gymA = ownedGym("Gym A");

    // Gym A: saved, logged and kept on this machine.
    enterGym(gymA);
    {
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        QCOMPARE(admin.activeGymId(), gymA);
        type(screen, "gymNameField", "Gym A Fitness");
        type(screen, "taxNumberField", "gst29");
        QCOMPARE(screen->findChild<ui::TextField *>("taxNumberField")->text(), QStringLiteral("GST29"));
        type(screen, "termField1", "First");
        type(screen, "termField3", "Third");
        type(screen, "cgstField", "9");
        w.shot(QStringLiteral("billing-receipt-settings"));
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    }
    const QVariantMap rowA = rowById("settings", gymA, "receipt");
    QCOMPARE(rowA.value("gymName").toString(), QStringLiteral("Gym A Fitness"));
    QCOMPARE(rowA.value("gstNumber").toString(), QStringLiteral("GST29"));
    QCOMPARE(rowA.value("comments").toString(), QStringLiteral("First\nThird"));
    QCOMPARE(rowA.value("cgst").toDouble(), 9.0);
    QCOMPARE(gymRows("logs", gymA, "action", "UPDATE_RECEIPT_SETTINGS").size(), 1);
    QVERIFY(store.cachedReceiptSettings(gymA));

    // Gym B has no row: the form opens empty, never with gym A's copy.
    enterGym(gymB);
    {
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        QCOMPARE(screen->findChild<ui::TextField *>("gymNameField")->text(), QString());
        QCOMPARE(screen->findChild<ui::TextField *>("termField1")->text(), QString());
    }
    QVERIFY(!store.cachedReceiptSettings(gymB));

    // A save the backend refuses (a gym this account does not own) is shown; nothing is
    // logged or kept.
    const QString foreign = QStringLiteral("GYM000000002");
    enterGym(foreign);
    {
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        type(screen, "gymNameField", "Not Mine");
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.overlays()->currentSnackBarText().startsWith("Error: "), 10000);
        QCOMPARE(w.nav()->depth(), 2);
        QVERIFY(!screen->isSaving());
    }
    QVERIFY(!store.cachedReceiptSettings(foreign));
    enterGym(m_gym);
}

// A save writes back only what the user changed: a stored phone in another form (shown as
// its digits), a rate
// stored as a whole number and terms beyond the fifth stay as they are, and the log row
// names only the changed fields.
void BillingScreensTest::receiptSettingsSaveOnlyWhatChanged()
{
    AppStore &store = AppStore::instance();
    const QString gym = ownedGym("Gym C");
    const QString comments = QStringLiteral("One\nTwo\nThree\nFour\nFive\nSix\nSeven");
    AwaitTask::run(client()
                       .from("settings")
                       .upsert(QVariantMap { { "gymId", gym }, { "id", "receipt" }, { "gymName", "Gym C" },
                           { "contactPhone", "+91 80 4000 1234" }, { "contactEmail", "desk@gymc.test" },
                           { "gstNumber", "29abcde1234f1z5" }, { "enableGst", true }, { "cgst", qint64(9) },
                           { "sgst", 9.0 }, { "comments", comments } })
                       .execute());
    enterGym(gym);
    const auto logged = [&] {
        QList<QStringList> out;
        for (const Row &row : gymRows("logs", gym, "action", "UPDATE_RECEIPT_SETTINGS"))
            out << row.value("meta").toMap().value("changedFields").toStringList();
        return out;
    };
    const QString dialCode = store.countryDialCode;
    {
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        auto *phone = screen->findChild<ui::TextField *>("contactPhoneField");
        // Shown as its digits for editing; left so, it is saved as it was stored.
        QCOMPARE(phone->text(), QStringLiteral("8040001234"));
        // A country of fewer digits does not shorten it either; its count says so.
        ui::TestAnswers::push(ui::ModalKind::Sheet, QStringLiteral("AU"));
        screen->findChild<QAbstractButton *>("countryButton")->click();
        QTRY_COMPARE(phone->label(), QStringLiteral("Contact Phone (9 digits)"));
        QCOMPARE(phone->text(), QStringLiteral("8040001234"));
        QCOMPARE(phone->countText(), QStringLiteral("10 digits: 1 too many"));
        w.shot(QStringLiteral("billing-receipt-settings-stored-phone"));
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    }
    Row row = rowById("settings", gym, "receipt");
    QCOMPARE(row.value("contactPhone").toString(), QStringLiteral("+91 80 4000 1234"));
    QCOMPARE(row.value("gstNumber").toString(), QStringLiteral("29abcde1234f1z5"));
    QCOMPARE(row.value("comments").toString(), comments);
    QCOMPARE(row.value("cgst").typeId(), QMetaType::LongLong);
    QCOMPARE(logged(), QList<QStringList> { { "updatedAt" } });

    // A changed e-mail is what the save writes and logs; typing into the phone field
    // still takes digits only.
    store.resetReceiptSettingsCache();
    {
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        type(screen, "contactEmailField", "front@gymc.test");
        type(screen, "contactPhoneField", "98-450 12345");
        QCOMPARE(
            screen->findChild<ui::TextField *>("contactPhoneField")->text(), QStringLiteral("984501234"));
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    }
    row = rowById("settings", gym, "receipt");
    QCOMPARE(row.value("contactEmail").toString(), QStringLiteral("front@gymc.test"));
    QCOMPARE(row.value("contactPhone").toString(), QStringLiteral("984501234"));
    QCOMPARE(row.value("comments").toString(), comments);
    QCOMPARE(logged().size(), 2);
    QVERIFY(logged().contains(QStringList { "contactPhone", "contactEmail", "updatedAt" }));
    AppStore::LocaleChoice back;
    back.dialCode = dialCode;
    AwaitTask::run(store.updateLocaleSettings(back));
    enterGym(m_gym);
}

// The stored phone, with its "+" and blanks, is edited key by key as it stands: a Backspace
// takes its last digit and nothing else. The country's digit count speaks at Save, for a
// phone the user changed: the screen stays and stores nothing until the phone has them.
void BillingScreensTest::storedReceiptPhoneIsEdited_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with the gym's calling code") << "+91 80 4000 1234"
                                                 << "8040001234";
    QTest::newRow("with a trunk zero") << "080-4000 1234"
                                       << "8040001234";
    // More digits than the country's count: every one of them shows.
    QTest::newRow("longer than the count") << "804000123456"
                                           << "804000123456";
    QTest::newRow("another country's number") << "+971 50 123 4567"
                                              << "971501234567";
}

void BillingScreensTest::storedReceiptPhoneIsEdited()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    const QString gym = ownedGym("Gym D");
    AwaitTask::run(client()
                       .from("settings")
                       .upsert(QVariantMap { { "gymId", gym }, { "id", "receipt" }, { "gymName", "Gym D" },
                           { "contactPhone", stored } })
                       .execute());
    enterGym(gym);
    AppStore::instance().countryDialCode = QStringLiteral("+91");
    {
        // Saved without touching the phone: it stays as it was stored.
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        auto *phone = screen->findChild<ui::TextField *>("contactPhoneField");
        QCOMPARE(phone->text(), shown);
        // A longer number is counted as it is, not cut to the count.
        QCOMPARE(
            phone->countText(), shown.size() == 10 ? QString() : QStringLiteral("12 digits: 2 too many"));
        type(screen, "gymNameField", "Gym D2");
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    }
    QCOMPARE(rowById("settings", gym, "receipt").value("contactPhone").toString(), stored);
    AppStore::instance().resetReceiptSettingsCache();
    if (shown.size() != 10) {
        enterGym(m_gym);
        return;
    }
    {
        // Two digits deleted and two typed: the field takes them and counts as they go.
        Window w;
        auto *screen = openReceiptSettings(w);
        QVERIFY(screen);
        auto *phone = screen->findChild<ui::TextField *>("contactPhoneField");
        QCOMPARE(phone->expectedDigits(), 10);
        phone->lineEdit()->setFocus();
        QTest::keyClick(phone->lineEdit(), Qt::Key_End);
        QTest::keyClick(phone->lineEdit(), Qt::Key_Backspace);
        QTest::keyClick(phone->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(phone->text(), QStringLiteral("80400012"));
        QCOMPARE(phone->countText(), QStringLiteral("8 of 10 digits"));
        w.shot(QStringLiteral("billing-receipt-settings-phone-count"));
        // Saved short, the form says so at the phone and stores nothing.
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_COMPARE(phone->errorText(), QStringLiteral("Enter 10 digits"));
        QVERIFY(phone->lineEdit()->hasFocus());
        QCOMPARE(rowById("settings", gym, "receipt").value("contactPhone").toString(), stored);
        QTest::keyClick(phone->lineEdit(), Qt::Key_End);
        QTest::keyClicks(phone->lineEdit(), QStringLiteral("56"));
        QCOMPARE(phone->text(), QStringLiteral("8040001256"));
        QCOMPARE(phone->countText(), QString());
        screen->findChild<QAbstractButton *>("saveSettingsButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.nav()->depth() == 1, 10000);
    }
    QCOMPARE(
        rowById("settings", gym, "receipt").value("contactPhone").toString(), QStringLiteral("8040001256"));
    enterGym(m_gym);
}

QTEST_MAIN(BillingScreensTest)
#include "tst_billing_screens.moc"
