// Screens whose write got no answer, driven offscreen against the local backend through a
// relay that freezes as the write goes out (a stopped backend process): the screen says it is
// checking whether the write was stored (never that it failed), stays usable, and once the
// backend answers again says what it found: stored, it ends as a stored write does; not
// stored, it offers the same write again, which is then stored once.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "data/write_outcome.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/TextField.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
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

private:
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
    QVariantMap invoice;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("id")) == id)
            invoice = QVariantMap(row);
    }
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/payment"), invoice);
    auto *screen = w.page<PaymentScreen>();
    QTRY_VERIFY(screen->findChild<ui::TextField *>("amountField"));
    screen->findChild<ui::TextField *>("amountField")->setText(QStringLiteral("200"));

    // The backend stops as the payment goes out.
    m_relay->freezeAtNextWrite("/rest/v1/payments");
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

QTEST_MAIN(UnansweredWritesTest)
#include "tst_unanswered_writes.moc"
