// Screens whose write got no answer, driven offscreen against the local backend through a
// relay that freezes as the write goes out (a stopped backend process): the screen says it is
// checking whether the write was stored (never that it failed), stays usable, and once the
// backend answers again says what it found: stored, it ends as a stored write does; not
// stored, it offers the same write again, which is then stored once. A logout while a write is
// unanswered says so first, and a frozen backend never holds the sign-out for long.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "data/write_outcome.h"
#include "supabase/auth/AuthClient.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QAbstractButton>

using namespace screens_test;

namespace {

QVariantMap storedRow(const QString &table, const QString &gym, const QString &id)
{
    return AwaitTask::run(client().from(table).select().eq("gymId", gym).eq("id", id).maybeSingle().execute())
        .row();
}

} // namespace

class UnansweredWritesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void paymentWhoseAnswerNeverCame_data();
    void paymentWhoseAnswerNeverCame();
    void enrollmentFeeWhoseAnswerNeverCame();
    void logoutWhileAPaymentIsUnanswered();
    void signOutDoesNotWaitForAFrozenBackend();

private:
    // A member with an unpaid admission invoice of ₹1,000, in the store; the invoice's id.
    QString unpaidInvoice();
    // The payment screen on that invoice with the amount typed, in `w`.
    PaymentScreen *paymentScreen(Window &w, const QString &invoiceId, const QString &amount);

    QString m_gym;
    std::unique_ptr<BackendRelay> m_relay;
    // The owner's desk through the relay, with a short time limit: a write without an answer
    // gives up within seconds.
    std::unique_ptr<Supabase::SupabaseClient> m_desk;
    QPointer<Supabase::SupabaseClient> m_direct;
    int m_members = 0;
};

void UnansweredWritesTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("unanswered"));
    m_gym = signInOwnerWithGym(email, QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    m_relay = std::make_unique<BackendRelay>(info()->url);
    QVERIFY(m_relay->start());
    Supabase::SupabaseSettings settings;
    settings.baseUrl = m_relay->url();
    settings.anonKey = info()->anonKey;
    settings.timeoutMs = 2000;
    m_desk = std::make_unique<Supabase::SupabaseClient>(
        settings, std::make_shared<Supabase::MemoryAuthStorage>());
    AwaitTask::run(m_desk->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    AppStore &store = AppStore::instance();
    m_direct = store.client;
    store.client = m_desk.get();
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
}

void UnansweredWritesTest::init()
{
    ui::TestAnswers::clear();
    AppStore::instance().activeGymId = m_gym;
}

void UnansweredWritesTest::cleanup()
{
    m_relay->thaw();
}

void UnansweredWritesTest::paymentWhoseAnswerNeverCame_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::newRow("stored when the backend resumes") << true;
    QTest::newRow("lost on its way") << false;
}

void UnansweredWritesTest::paymentWhoseAnswerNeverCame()
{
    QFETCH(bool, delivered);
    AppStore &store = AppStore::instance();
    const QString id = unpaidInvoice();
    Window w;
    PaymentScreen *screen = paymentScreen(w, id, QStringLiteral("200"));

    // The backend stops as the payment goes out.
    m_relay->freezeAtNextWrite("/rpc/record_payment");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    const QString checking
        = QStringLiteral("The server did not answer in time. Checking whether the payment was stored…");
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(), checking, 15000);
    w.shot(QStringLiteral("payment-checking"));
    // Still on the screen, nothing offered twice: Confirm waits for the answer.
    QCOMPARE(w.nav()->depth(), 2);
    QVERIFY(screen->isRecording());
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QVERIFY(ui::TestAnswers::has(ui::ModalKind::Confirm)); // no second question was asked
    ui::TestAnswers::clear();

    m_relay->thaw(delivered);
    if (delivered) {
        // Found stored: the screen ends as after any recorded payment.
        QTRY_COMPARE_WITH_TIMEOUT(w.nav()->depth(), 1, 20000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
            QStringLiteral("The payment of %1 was not stored. Check it and confirm again to record it.")
                .arg(store.formatCurrency(200)),
            20000);
        QCOMPARE(w.nav()->depth(), 2);
        QVERIFY(!screen->isRecording());
        w.shot(QStringLiteral("payment-not-stored"));
        QCOMPARE(screen->findChild<ui::TextField *>("amountField")->text(), QStringLiteral("200"));
        ui::TestAnswers::push(ui::ModalKind::Confirm, true);
        screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.nav()->depth(), 1, 15000);
    }
    const QVariantMap stored = storedRow("payments", m_gym, id);
    QCOMPARE(stored.value("paid").toLongLong(), 200);
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 1);
}

void UnansweredWritesTest::enrollmentFeeWhoseAnswerNeverCame()
{
    AppStore &store = AppStore::instance();
    store.enrollmentFee = 500;
    Window w;
    (void)w.nav()->push(new SettingsScreen);
    auto *hub = w.page<SettingsScreen>();
    (void)hub->_showEnrollmentFeeDialog();
    QTRY_VERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
    w.frame->findChild<ui::TextField *>("enrollmentFeeField")->setText(QStringLiteral("750"));
    m_relay->freezeAtNextWrite("/rest/v1/settings");
    w.frame->findChild<QAbstractButton *>("feeSaveButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("The server did not answer in time. Checking whether the enrollment fee was saved…"),
        15000);
    m_relay->thaw();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(),
        QStringLiteral("Enrollment fee set: ") + store.formatCurrency(750), 20000);
    QCOMPARE(store.enrollmentFee, qint64(750));
    QVERIFY(!w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
    QCOMPARE(storedRow("settings", m_gym, "app").value("enrollmentFee").toLongLong(), 750);
}

QString UnansweredWritesTest::unpaidInvoice()
{
    AppStore &store = AppStore::instance();
    const QString member = QString::number(300 + ++m_members);
    const QString id = QString::number(SeedIds::firstInvoiceId(Clock::now()) + m_members);
    const QString now = Rows::isoLocal(Clock::now());
    AwaitTask::run(
        client()
            .from("members")
            .insert(QVariantMap { { "gymId", m_gym }, { "id", member }, { "name", "Frozen Payer" },
                { "phone", QStringLiteral("97%1").arg(10000000 + m_members) }, { "plan", "Monthly" },
                { "startDate", now }, { "endDate", Rows::isoLocal(Clock::now().addDays(30)) } })
            .execute());
    AwaitTask::run(
        client()
            .from("payments")
            .insert(QVariantMap { { "gymId", m_gym }, { "id", id }, { "invoiceNo", 500 + m_members },
                { "memberId", member }, { "memberName", "Frozen Payer" }, { "type", "Admission" },
                { "date", now }, { "plan", "Monthly" }, { "price", 1000 }, { "total", 1000.0 }, { "paid", 0 },
                { "paymentsHistory", QVariantList() } })
            .execute());
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    return id;
}

PaymentScreen *UnansweredWritesTest::paymentScreen(Window &w, const QString &invoiceId, const QString &amount)
{
    QVariantMap invoice;
    for (const Row &row : std::as_const(AppStore::instance().payments)) {
        if (Rows::text(row.value("id")) == invoiceId)
            invoice = QVariantMap(row);
    }
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    auto *screen = w.page<PaymentScreen>();
    if (!QTest::qWaitFor([&] { return screen->findChild<ui::TextField *>("amountField") != nullptr; }))
        return screen;
    screen->findChild<ui::TextField *>("amountField")->setText(amount);
    return screen;
}

void UnansweredWritesTest::logoutWhileAPaymentIsUnanswered()
{
    AppStore &store = AppStore::instance();
    const QString id = unpaidInvoice();
    Window w;
    PaymentScreen *screen = paymentScreen(w, id, QStringLiteral("100"));
    m_relay->freezeAtNextWrite("/rpc/record_payment");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QTRY_VERIFY(m_relay->isFrozen());

    // You → Log out while the payment has no answer: the desk says so, and "Wait" stays.
    auto *you = new YouScreen;
    you->setParent(w.frame.get());
    ui::TestAnswers::clear();
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    AwaitTask::run(you->_confirmLogout());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { "logoutUnansweredDialog" });
    QCOMPARE(store.unansweredWrites(), QStringList { "the payment of " + store.formatCurrency(100) });
    QCOMPARE(w.nav()->depth(), 2);
    const ui::ConfirmDialog asked = writeoutcome::logoutWithUnansweredWrites(store.unansweredWrites());
    QCOMPARE(asked.text,
        QStringLiteral("The server has not answered the payment of %1 yet, so whether it was stored is not "
                       "known. Wait for the answer, or log out without knowing.")
            .arg(store.formatCurrency(100)));

    // The answer comes (the payment stored), and a logout asks its usual question again.
    m_relay->thaw();
    QTRY_COMPARE_WITH_TIMEOUT(w.nav()->depth(), 1, 20000);
    QTRY_VERIFY(store.unansweredWrites().isEmpty());
    ui::TestAnswers::clear();
    ui::TestAnswers::push(ui::ModalKind::Confirm, false);
    AwaitTask::run(you->_confirmLogout());
    QCOMPARE(ui::TestAnswers::asked(ui::ModalKind::Confirm), QStringList { "logoutDialog" });
    QCOMPARE(storedRow("payments", m_gym, id).value("paid").toLongLong(), 100);
    delete you;
}

void UnansweredWritesTest::signOutDoesNotWaitForAFrozenBackend()
{
    // A desk with the usual long time limit, through the relay.
    Supabase::SupabaseSettings settings;
    settings.baseUrl = m_relay->url();
    settings.anonKey = info()->anonKey;
    settings.timeoutMs = 60000;
    Supabase::SupabaseClient desk(settings, std::make_shared<Supabase::MemoryAuthStorage>());
    const QString email = uniqueEmail(QStringLiteral("signout"));
    (void)signInOwnerWithGym(email, QStringLiteral("owner-pass-2"));
    AwaitTask::run(desk.auth().signInWithPassword(email, QStringLiteral("owner-pass-2")));
    QVERIFY(desk.auth().currentUser());
    m_relay->freeze();
    // Long before the client's own limit: the session is gone locally, and the server is
    // told only as long as a short wait allows.
    AwaitTask::run(desk.auth().signOut(), 20000);
    QVERIFY(!desk.auth().currentUser());
}

QTEST_MAIN(UnansweredWritesTest)
#include "tst_unanswered_writes.moc"
