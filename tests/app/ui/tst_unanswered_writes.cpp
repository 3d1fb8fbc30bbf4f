// Screens whose write got no answer, driven offscreen against the local backend through a
// relay that freezes as the write goes out (a stopped backend process): the screen says it is
// checking whether the write was stored (never that it failed), stays usable, and once the
// backend answers again says what it found: stored, it ends as a stored write does; not
// stored, it offers the same write again, which is then stored once. A logout while a write is
// unanswered says so first, and a frozen backend never holds the sign-out for long. Leaving a
// page or dialog whose write is unanswered says so too ("Not answered yet"), whichever way it is
// left, never that the write is discarded; a page left anyway is told nothing of the answer.
#include "BackendRelay.h"
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "data/desk_edits.h"
#include "data/models/WorkoutPlan.h"
#include "data/write_outcome.h"
#include "services/WorkoutLibrary.h"
#include "supabase/BackendError.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/realtime/RowStream.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/nav/Completion.h"
#include "ui/nav/UnsavedEdits.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/ExtrasInvoiceSheet.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/billing/ReceiptScreen.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/settings/PlansScreen.h"
#include "ui/screens/settings/SettingsScreen.h"
#include "ui/screens/settings/YouScreen.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/widgets/GonePage.h"
#include "ui/widgets/WriteOutcomeNotice.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QNetworkReply>

using namespace screens_test;

namespace {

QVariantMap storedRow(const QString &table, const QString &gym, const QString &id)
{
    return AwaitTask::run(client().from(table).select().eq("gymId", gym).eq("id", id).maybeSingle().execute())
        .row();
}

// What the cover over `page` is titled; empty when the page is not covered.
QString coverTitle(QWidget *page)
{
    QWidget *cover = page ? page->findChild<QWidget *>("goneCover", Qt::FindDirectChildrenOnly) : nullptr;
    auto *title = cover ? cover->findChild<QLabel *>("goneTitle") : nullptr;
    return title ? title->text() : QString();
}

// The number the member profile's card of this invoice shows; null when it shows no such card.
QString profileCardNumber(QWidget *profile, const QString &invoiceId)
{
    const QString prefix = QStringLiteral("Invoice No ");
    for (auto *card : profile->findChildren<QWidget *>("profileInvoiceCard")) {
        if (card->property("invoiceId").toString() != invoiceId)
            continue;
        for (auto *label : card->findChildren<QLabel *>()) {
            if (label->text().startsWith(prefix))
                return label->text().mid(prefix.size()).section(QStringLiteral(" — "), 0, 0);
        }
    }
    return {};
}

AppStore::ExtraInvoiceRequest yogaFor(const QString &memberId)
{
    AppStore::ExtraInvoiceRequest extra;
    extra.memberId = memberId;
    extra.extraSession = QStringLiteral("Yoga");
    extra.plan = QStringLiteral("Yoga 10");
    extra.startDate = Clock::now();
    extra.discountType = QStringLiteral("amount");
    extra.paymentMode = QStringLiteral("Cash");
    return extra;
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
    void leavingWhileAWriteIsUnanswered_data();
    void leavingWhileAWriteIsUnanswered();
    void leavingAPaymentAnyway();
    void leavingADialogAnywayAsksOnce();
    void aWriteIsToldOnlyToAPageStillThere_data();
    void aWriteIsToldOnlyToAPageStillThere();
    void extrasLeftBeforeTheirAnswer_data();
    void extrasLeftBeforeTheirAnswer();
    void ordinaryWritesStoreAndClose_data();
    void ordinaryWritesStoreAndClose();
    void receiptWaitsForTheStoredNumber();
    void newInvoiceWhoseAnswerWasLost_data();
    void newInvoiceWhoseAnswerWasLost();
    void newMemberWhoseAdmissionWasLost_data();
    void newMemberWhoseAdmissionWasLost();
    void checkingSaysHowTheAnswerWasLost_data();
    void checkingSaysHowTheAnswerWasLost();
    void signOutDoesNotWaitForAFrozenBackend();

private:
    // A member with an unpaid admission invoice of ₹1,000, in the store; the invoice's id.
    QString unpaidInvoice();
    // The payment screen on that invoice with the amount typed, in `w`.
    PaymentScreen *paymentScreen(Window &w, const QString &invoiceId, const QString &amount);
    // A member without invoices, in the store, and the gym's Monthly plan and Yoga session in
    // its catalogue; the member's row.
    QVariantMap memberForExtras();

    QString m_gym;
    QString m_email;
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
    m_email = email;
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

namespace {

// The question over the window while a write is unanswered, as the user sees it; null when
// none is up.
QWidget *leaveQuestion(const Window &w)
{
    return w.frame->findChild<QWidget *>(QStringLiteral("leaveUnansweredDialog"));
}

QString questionText(const Window &w)
{
    QWidget *question = leaveQuestion(w);
    auto *text = question ? question->findChild<QLabel *>(QStringLiteral("confirmText")) : nullptr;
    return text ? text->text() : QString();
}

void answerQuestion(const Window &w, bool leaveAnyway)
{
    QWidget *question = leaveQuestion(w);
    QVERIFY(question);
    auto *button = question->findChild<QAbstractButton *>(
        leaveAnyway ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), leaveAnyway ? QStringLiteral("Leave anyway") : QStringLiteral("Wait"));
    button->click();
    QTRY_VERIFY(!leaveQuestion(w));
}

// Esc as the user presses it: to the control that has the focus (a button pressed with the
// mouse keeps it while it waits), else to the window.
void pressEscape(const Window &w)
{
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != w.frame->window())
        target = w.frame->window()->focusWidget();
    QTest::keyClick(target ? target : w.frame.get(), Qt::Key_Escape);
}

// A click on the dimmed window beside the open dialog or sheet.
void clickBeside(const Window &w)
{
    ui::ModalLayer *top = w.overlays()->topModal();
    QVERIFY(top);
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(4, 4));
}

} // namespace

void UnansweredWritesTest::leavingWhileAWriteIsUnanswered_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("way");
    QTest::newRow("collect payment (Esc)") << QStringLiteral("payment") << QStringLiteral("Esc");
    QTest::newRow("collect payment (back)") << QStringLiteral("payment") << QStringLiteral("back");
    QTest::newRow("collect payment (a tab)") << QStringLiteral("payment") << QStringLiteral("tab");
    QTest::newRow("enrollment fee dialog (Esc)") << QStringLiteral("fee") << QStringLiteral("Esc");
    QTest::newRow("enrollment fee dialog (a click beside)")
        << QStringLiteral("fee") << QStringLiteral("beside");
    QTest::newRow("membership plan dialog (Esc)") << QStringLiteral("plan") << QStringLiteral("Esc");
    QTest::newRow("membership plan dialog (its Cancel)")
        << QStringLiteral("plan") << QStringLiteral("Cancel");
    QTest::newRow("new enquiry dialog (Esc)") << QStringLiteral("enquiry") << QStringLiteral("Esc");
    QTest::newRow("new enquiry dialog (its Cancel)") << QStringLiteral("enquiry") << QStringLiteral("Cancel");
    QTest::newRow("extras invoice (Esc)") << QStringLiteral("extras") << QStringLiteral("Esc");
    QTest::newRow("workout day editor (back)") << QStringLiteral("workout") << QStringLiteral("back");
}

void UnansweredWritesTest::leavingWhileAWriteIsUnanswered()
{
    QFETCH(QString, page);
    QFETCH(QString, way);
    AppStore &store = AppStore::instance();
    Window w;
    w.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    // Each page sends its write as the backend stops answering, pressed as the user presses it;
    // `left` says whether it went, `what` names the write as the question does.
    int depth = 0;
    std::function<bool()> left = [&w, &depth] { return w.nav()->depth() < depth; };
    QString cancelButton;
    QString what;
    QString phone;
    if (page == QLatin1String("payment")) {
        PaymentScreen *screen = paymentScreen(w, unpaidInvoice(), QStringLiteral("300"));
        m_relay->freezeAtNextWrite("/rpc/record_payment");
        ui::TestAnswers::push(ui::ModalKind::Confirm, true);
        QTest::mouseClick(screen->findChild<QAbstractButton *>("confirmPaymentButton"), Qt::LeftButton);
        what = QStringLiteral("the payment of ") + store.formatCurrency(300);
    } else if (page == QLatin1String("fee")) {
        store.enrollmentFee = 500;
        (void)w.nav()->push(new QWidget);
        (void)w.nav()->push(new SettingsScreen);
        (void)w.page<SettingsScreen>()->_showEnrollmentFeeDialog();
        QTRY_VERIFY(w.frame->findChild<ui::TextField *>("enrollmentFeeField"));
        auto *field = w.frame->findChild<ui::TextField *>("enrollmentFeeField");
        field->setText(QStringLiteral("650"));
        ui::markEdited(field);
        m_relay->freezeAtNextWrite("/rest/v1/settings");
        QTest::mouseClick(w.frame->findChild<QAbstractButton *>("feeSaveButton"), Qt::LeftButton);
        left = [&w] { return !w.frame->findChild<ui::TextField *>("enrollmentFeeField"); };
        what = QStringLiteral("the enrollment fee");
    } else if (page == QLatin1String("plan")) {
        store.categories = AwaitTask::run(AppStore::readGymRows(store.client, "categories", m_gym));
        (void)w.nav()->push(new QWidget);
        (void)w.nav()->push(new PlansScreen);
        w.page<PlansScreen>()->findChild<QAbstractButton *>("addGymPlanButton")->click();
        QTRY_VERIFY(w.frame->findChild<QWidget *>("planDialog"));
        auto *name = w.frame->findChild<ui::TextField *>("planNameField");
        name->setText(QStringLiteral("Waiting Plan %1").arg(++m_members));
        ui::markEdited(name);
        m_relay->freezeAtNextWrite("/rest/v1/categories");
        QTest::mouseClick(w.frame->findChild<QAbstractButton *>("planSaveButton"), Qt::LeftButton);
        cancelButton = QStringLiteral("planCancelButton");
        left = [&w] { return !w.frame->findChild<QWidget *>("planDialog"); };
        what = QStringLiteral("the plan change");
    } else if (page == QLatin1String("enquiry")) {
        store.enquiries
            = AwaitTask::run(client().from("enquiries").select().eq("gymId", m_gym).execute()).rows();
        phone = QStringLiteral("98765%1").arg(52000 + ++m_members);
        (void)w.nav()->push(new QWidget);
        (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
        w.page<EnquiryScreen>()->findChild<QAbstractButton *>("enquiryNewButton")->click();
        QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
        auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
        dialog->findChild<ui::TextField *>("enquiryNameField")->setText(QStringLiteral("Waiting Caller"));
        dialog->findChild<ui::TextField *>("enquiryPhoneField")->setText(phone);
        dialog->findChild<ui::TextArea *>("enquiryCommentsField")->setText(QStringLiteral("Morning batch"));
        ui::markEdited(dialog->findChild<ui::TextField *>("enquiryNameField"));
        m_relay->freezeAtNextWrite("/rest/v1/enquiries");
        QTest::mouseClick(dialog->findChild<QAbstractButton *>("enquiryAddButton"), Qt::LeftButton);
        cancelButton = QStringLiteral("enquiryCancelButton");
        left = [&w] { return !w.frame->findChild<AddEnquiryDialog *>(); };
        what = QStringLiteral("the enquiry");
    } else if (page == QLatin1String("extras")) {
        const QVariantMap member = memberForExtras();
        (void)w.nav()->push(new QWidget);
        (void)w.nav()->pushNamed(routes::extrasInvoice, member);
        QTRY_VERIFY(w.page<ExtrasSheet>());
        auto *sheet = w.page<ExtrasSheet>();
        sheet->findChild<ui::DropDown *>("extrasSessionDropDown")->setValue(QStringLiteral("Yoga"));
        sheet->findChild<ui::DropDown *>("extrasPlanDropDown")->setValue(QStringLiteral("Yoga 10"));
        m_relay->freezeAtNextWrite("/rpc/add_extra_invoice");
        QTest::mouseClick(sheet->findChild<QAbstractButton *>("createExtrasButton"), Qt::LeftButton);
        what = QStringLiteral("the extras invoice");
    } else {
        AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());
        const QString member = QString::number(300 + ++m_members);
        const QVariantList plan { QVariantMap { { "dayKey", "day1" }, { "day", "Legs" }, { "muscle", "" },
            { "isRest", false }, { "exercises", QVariantList {} } } };
        AwaitTask::run(
            client()
                .from("members")
                .insert(QVariantMap { { "gymId", m_gym }, { "id", member }, { "name", "Waiting Trainee" },
                    { "phone", QStringLiteral("96%1").arg(10000000 + m_members) }, { "workoutPlan", plan } })
                .execute());
        store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
        auto *screen = new WorkoutDayDetailScreen(member, QStringLiteral("Legs"));
        (void)w.nav()->push(new QWidget);
        (void)w.nav()->push(screen);
        QTRY_VERIFY(screen->isLoaded());
        m_relay->freezeAtNextWrite("/rest/v1/members");
        (void)screen->_addItem(WorkoutPlanItem { WorkoutLibrary::instance().all().first().id, 3, 10, 60,
            std::nullopt, std::nullopt, std::nullopt });
        what = QStringLiteral("the workout plan");
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), 10000);
    depth = w.nav()->depth();
    const std::function<void()> leave = [&w, way, cancelButton] {
        if (way == QLatin1String("Esc")) {
            pressEscape(w);
        } else if (way == QLatin1String("back")) {
            w.nav()->maybePop();
        } else if (way == QLatin1String("tab")) {
            w.nav()->maybePopToRoot();
        } else if (way == QLatin1String("beside")) {
            clickBeside(w);
        } else if (auto *cancel = w.frame->findChild<QAbstractButton *>(cancelButton)) {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    };

    // Left while the write is on its way: the question says what it is, never "discard".
    ui::TestAnswers::clear();
    leave();
    QTRY_VERIFY(leaveQuestion(w));
    QCOMPARE(questionText(w),
        QStringLiteral("The server has not answered ") + what
            + QStringLiteral(
                " yet, so whether it was stored is not known: it may still be stored. Wait for the "
                "answer, or leave without knowing."));
    QVERIFY(!w.frame->findChild<QWidget *>(QStringLiteral("discardEditsDialog")));
    w.shot(QStringLiteral("leave-unanswered-") + page + QLatin1Char('-') + way);
    answerQuestion(w, false);
    QVERIFY(!left());
    QCOMPARE(w.nav()->depth(), depth);

    // Still asked while the answer is looked up after the client gave up waiting.
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith(QStringLiteral("The server")), 15000);
    leave();
    QTRY_VERIFY(leaveQuestion(w));
    answerQuestion(w, false);
    QVERIFY(!left());

    // The answer comes: the page ends as after any stored write, or, still open, leaves
    // without a question about that write.
    m_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(
        !w.overlays()->currentSnackBarText().startsWith(QStringLiteral("The server")), 20000);
    if (!left()) {
        w.nav()->maybePop();
        if (!left())
            w.overlays()->handleBack();
        QTRY_VERIFY(left());
    }
    QVERIFY(!leaveQuestion(w));
    if (page == QLatin1String("enquiry")) {
        QTRY_COMPARE(AwaitTask::run(
                         client().from("enquiries").select().eq("gymId", m_gym).eq("phone", phone).execute())
                         .rows()
                         .size(),
            1);
    }
}

void UnansweredWritesTest::leavingAPaymentAnyway()
{
    AppStore &store = AppStore::instance();
    const QString id = unpaidInvoice();
    Window w;
    PaymentScreen *screen = paymentScreen(w, id, QStringLiteral("250"));
    m_relay->freezeAtNextWrite("/rpc/record_payment");
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    screen->findChild<QAbstractButton *>("confirmPaymentButton")->click();
    QTRY_VERIFY(m_relay->isFrozen());
    ui::TestAnswers::clear();

    // "Leave anyway": the page goes at once, with no second question about discarding.
    w.nav()->maybePop();
    QTRY_VERIFY(leaveQuestion(w));
    answerQuestion(w, true);
    QTRY_COMPARE(w.nav()->depth(), 1);
    QVERIFY(!w.frame->findChild<QWidget *>(QStringLiteral("discardEditsDialog")));
    // The desk still knows the payment is unanswered, and finds it stored once the backend is back.
    QCOMPARE(store.unansweredWrites(), QStringList { "the payment of " + store.formatCurrency(250) });
    m_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(store.unansweredWrites().isEmpty(), 20000);
    const QVariantMap stored = storedRow("payments", m_gym, id);
    QCOMPARE(stored.value("paid").toLongLong(), 250);
    QCOMPARE(stored.value("paymentsHistory").toList().size(), 1);
}

void UnansweredWritesTest::leavingADialogAnywayAsksOnce()
{
    AppStore &store = AppStore::instance();
    store.enquiries = AwaitTask::run(client().from("enquiries").select().eq("gymId", m_gym).execute()).rows();
    const QString phone = QStringLiteral("98765%1").arg(52000 + ++m_members);
    Window w;
    w.frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.frame.get()));
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    w.page<EnquiryScreen>()->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    dialog->findChild<ui::TextField *>("enquiryNameField")->setText(QStringLiteral("Leaving Caller"));
    dialog->findChild<ui::TextField *>("enquiryPhoneField")->setText(phone);
    dialog->findChild<ui::TextArea *>("enquiryCommentsField")->setText(QStringLiteral("Evening batch"));
    m_relay->freezeAtNextWrite("/rest/v1/enquiries");
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("enquiryAddButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), 10000);

    // Esc on a dialog that a click beside does not close is its Cancel: one question, and
    // "Leave anyway" is the answer for that Cancel too.
    ui::TestAnswers::clear();
    pressEscape(w);
    QTRY_VERIFY(leaveQuestion(w));
    answerQuestion(w, true);
    QTRY_VERIFY(!w.frame->findChild<AddEnquiryDialog *>());
    QVERIFY(!leaveQuestion(w));
    QCOMPARE(w.nav()->depth(), 2);

    // The desk still finds out: the enquiry is stored once.
    m_relay->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(store.unansweredWrites().isEmpty(), 20000);
    QTRY_COMPARE(
        AwaitTask::run(client().from("enquiries").select().eq("gymId", m_gym).eq("phone", phone).execute())
            .rows()
            .size(),
        1);
}

void UnansweredWritesTest::aWriteIsToldOnlyToAPageStillThere_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("page");
    for (const char *answer :
        { "stored", "refused", "failed", "lost, found stored", "lost, found not stored" }) {
        for (const char *page : { "still open", "destroyed", "taken off its navigator", "sheet closed" })
            QTest::addRow("%s, %s", answer, page) << QString::fromLatin1(answer) << QString::fromLatin1(page);
    }
}

void UnansweredWritesTest::aWriteIsToldOnlyToAPageStillThere()
{
    QFETCH(QString, answer);
    QFETCH(QString, page);
    AppStore &store = AppStore::instance();
    Window w;
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    QPointer<QWidget> target;
    if (page == QLatin1String("sheet closed")) {
        target = new QWidget;
        (void)w.overlays()->showBottomSheet(target, {});
    } else {
        target = new QWidget(w.nav()->pageHost());
        (void)w.nav()->push(target);
    }
    // The backend's answer comes when the test gives it; a lost one is looked up.
    const ui::Completion<bool> answered;
    bool lookedUp = false;
    const std::function<QCoro::Task<>()> write = [answered, answer, &lookedUp]() -> QCoro::Task<> {
        co_await answered;
        if (answer == QLatin1String("refused"))
            throw EditConflict(QStringLiteral("Another desk changed it meanwhile"), {},
                Row(QVariantMap { { "id", "77" }, { "paid", 300 } }));
        if (answer == QLatin1String("failed"))
            throw AppError(QStringLiteral("Invoice not found"));
        if (answer.startsWith(QLatin1String("lost"))) {
            const bool stored = answer.endsWith(QLatin1String("found stored"));
            throw WriteOutcomeUnknown([stored, &lookedUp]() -> QCoro::Task<bool> {
                lookedUp = true;
                co_return stored;
            });
        }
    };
    writeoutcome::Texts texts;
    texts.what = QStringLiteral("the test write");
    texts.again = QStringLiteral("Try it again.");
    QCoro::Task<std::optional<writeoutcome::Outcome>> sent = writeoutcome::send(target, store, write, texts);
    QCOMPARE(ui::unansweredWrites(target), QStringList { texts.what });

    // Left before the answer, or after the answer was given but before the page heard it (the
    // page lives on until the event loop deletes it).
    if (page == QLatin1String("destroyed")) {
        delete target;
        answered.complete(true);
    } else if (page == QLatin1String("taken off its navigator")) {
        answered.complete(true);
        QVERIFY(w.nav()->pop());
    } else if (page == QLatin1String("sheet closed")) {
        answered.complete(true);
        QVERIFY(ui::closeModal(target));
    } else {
        answered.complete(true);
    }
    const std::optional<writeoutcome::Outcome> outcome = AwaitTask::run(std::move(sent), 15000);
    // A lost answer is looked up whether or not anybody is told.
    QCOMPARE(lookedUp, answer.startsWith(QLatin1String("lost")));
    if (page != QLatin1String("still open")) {
        QVERIFY(!outcome);
        QVERIFY(!w.overlays()->currentSnackBarText().contains(QStringLiteral("test write")));
        return;
    }
    QVERIFY(outcome);
    QVERIFY(ui::unansweredWrites(target).isEmpty());
    QCOMPARE(
        outcome->stored, answer == QLatin1String("stored") || answer.endsWith(QLatin1String("found stored")));
    QCOMPARE(outcome->lookedUp, answer.startsWith(QLatin1String("lost")));
    QCOMPARE(outcome->failed(), answer == QLatin1String("refused") || answer == QLatin1String("failed"));
    // A refusal comes back as thrown, with what the backend holds.
    const std::optional<EditConflict> refusal = outcome->failureAs<EditConflict>();
    QCOMPARE(refusal.has_value(), answer == QLatin1String("refused"));
    if (refusal) {
        QCOMPARE(refusal->stored().value("id").toString(), QStringLiteral("77"));
        QCOMPARE(outcome->error, QStringLiteral("Another desk changed it meanwhile"));
    }
    if (answer == QLatin1String("failed"))
        QCOMPARE(outcome->error, QStringLiteral("Invoice not found"));
    if (answer.endsWith(QLatin1String("not stored")))
        QCOMPARE(w.overlays()->currentSnackBarText(),
            QStringLiteral("The test write was not stored. Try it again."));
}

QVariantMap UnansweredWritesTest::memberForExtras()
{
    AppStore &store = AppStore::instance();
    const QVariantList sessions = { QVariantMap { { "name", "Yoga" },
        { "plans",
            QVariantList { QVariantMap { { "name", "Yoga 10" }, { "days", 10 }, { "price", 800 } } } } } };
    AwaitTask::run(client()
                       .from("categories")
                       .upsert(QVariantMap { { "gymId", m_gym }, { "id", "extras" }, { "sessions", sessions },
                           { "plans", QVariantList {} } })
                       .execute());
    if (!store.planDays(QStringLiteral("Monthly"))) {
        const QVariantList plans
            = { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
        AwaitTask::run(client()
                           .from("categories")
                           .upsert(QVariantMap { { "gymId", m_gym }, { "id", "Gym" }, { "plans", plans } })
                           .execute());
    }
    const QString member = QString::number(300 + ++m_members);
    const QVariantMap row { { "gymId", m_gym }, { "id", member }, { "name", "Extras Payer" },
        { "phone", QStringLiteral("94%1").arg(10000000 + m_members) }, { "plan", "Monthly" } };
    AwaitTask::run(client().from("members").insert(row).execute());
    store.categories = AwaitTask::run(AppStore::readGymRows(store.client, "categories", m_gym));
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    return QVariantMap(*store.cachedMember(member));
}

void UnansweredWritesTest::extrasLeftBeforeTheirAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("extrasStored");
    QTest::newRow("stored") << QStringLiteral("stored") << 1;
    QTest::newRow("refused: another desk added extras meanwhile") << QStringLiteral("refused") << 1;
    QTest::newRow("failed: another desk deleted the member") << QStringLiteral("failed") << 0;
    QTest::newRow("lost, then looked up") << QStringLiteral("lost") << 1;
}

void UnansweredWritesTest::extrasLeftBeforeTheirAnswer()
{
    QFETCH(QString, answer);
    QFETCH(int, extrasStored);
    AppStore &store = AppStore::instance();
    const QVariantMap member = memberForExtras();
    const QString id = Rows::text(member.value("id"));
    Window w;
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    (void)w.nav()->pushNamed(routes::extrasInvoice, member);
    QTRY_VERIFY(w.page<ExtrasSheet>());
    QPointer<ExtrasSheet> sheet = w.page<ExtrasSheet>();
    sheet->findChild<ui::DropDown *>("extrasSessionDropDown")->setValue(QStringLiteral("Yoga"));
    sheet->findChild<ui::DropDown *>("extrasPlanDropDown")->setValue(QStringLiteral("Yoga 10"));

    // Confirmed as the backend stops answering, then left anyway.
    m_relay->freezeAtNextWrite("/rpc/add_extra_invoice");
    sheet->findChild<QAbstractButton *>("createExtrasButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), 10000);
    ui::TestAnswers::clear();
    w.nav()->maybePop();
    QTRY_VERIFY(leaveQuestion(w));
    answerQuestion(w, true);
    QTRY_COMPARE(w.nav()->depth(), 1);
    QTRY_VERIFY(!sheet);

    // Meanwhile the other desk, straight to the backend.
    if (answer == QLatin1String("refused")) {
        const QString now = Rows::isoLocal(Clock::now());
        AwaitTask::run(
            m_direct->from("payments")
                .insert(QVariantMap { { "gymId", m_gym },
                    { "id", QString::number(SeedIds::firstInvoiceId(Clock::now()) + 700 + m_members) },
                    { "memberId", id }, { "memberName", "Extras Payer" }, { "type", "extra" },
                    { "extraSession", "Yoga" }, { "extraPlan", "Yoga 10" }, { "plan", "Yoga 10" },
                    { "date", now }, { "startDate", now }, { "price", 800 }, { "total", 800.0 },
                    { "paid", 0 }, { "paymentsHistory", QVariantList() } })
                .execute());
    } else if (answer == QLatin1String("failed")) {
        AwaitTask::run(m_direct->from("members").remove().eq("gymId", m_gym).eq("id", id).execute());
    } else if (answer == QLatin1String("lost")) {
        // The desk gives up waiting, and looks the write up once the backend answers again.
        QTRY_VERIFY_WITH_TIMEOUT(store.client && !store.client->isReachable(), 10000);
    }
    m_relay->thaw();

    // Whatever the answer, the desk finds out what became of the write, and the page that was
    // left hears nothing of it.
    QTRY_VERIFY_WITH_TIMEOUT(store.unansweredWrites().isEmpty(), 20000);
    QTest::qWait(200);
    QCOMPARE(w.nav()->depth(), 1);
    const QString shown = w.overlays()->currentSnackBarText();
    QVERIFY2(!shown.contains(QStringLiteral("xtras")), qPrintable(shown));
    const RowList stored
        = AwaitTask::run(m_direct->from("payments").select().eq("gymId", m_gym).eq("memberId", id).execute())
              .rows();
    QCOMPARE(int(stored.size()), extrasStored);
}

void UnansweredWritesTest::ordinaryWritesStoreAndClose_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("extras invoice") << QStringLiteral("extras");
    QTest::newRow("renewal") << QStringLiteral("renew");
}

void UnansweredWritesTest::ordinaryWritesStoreAndClose()
{
    QFETCH(QString, page);
    AppStore &store = AppStore::instance();
    const QVariantMap member = memberForExtras();
    const QString id = Rows::text(member.value("id"));
    Window w;
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    // One desk, no fault: the write is answered, stored once, and the page closes as it did.
    if (page == QLatin1String("extras")) {
        (void)w.nav()->pushNamed(routes::extrasInvoice, member);
        QTRY_VERIFY(w.page<ExtrasSheet>());
        auto *sheet = w.page<ExtrasSheet>();
        sheet->findChild<ui::DropDown *>("extrasSessionDropDown")->setValue(QStringLiteral("Yoga"));
        sheet->findChild<ui::DropDown *>("extrasPlanDropDown")->setValue(QStringLiteral("Yoga 10"));
        sheet->findChild<QAbstractButton *>("createExtrasButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.nav()->depth(), 1, 15000);
        QCOMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Extras invoice created successfully"));
    } else {
        (void)RenewMemberSheet::show(w.nav()->currentPage(), member);
        QTRY_VERIFY(w.frame->findChild<RenewMemberSheet *>());
        w.frame->findChild<RenewMemberSheet *>()->findChild<QAbstractButton *>("renewButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.frame->findChild<QWidget *>("memberRenewedDialog"), 15000);
        QTRY_VERIFY(!w.frame->findChild<RenewMemberSheet *>());
    }
    QVERIFY(store.unansweredWrites().isEmpty());
    const RowList stored
        = AwaitTask::run(m_direct->from("payments").select().eq("gymId", m_gym).eq("memberId", id).execute())
              .rows();
    QCOMPARE(stored.size(), 1);
}

void UnansweredWritesTest::receiptWaitsForTheStoredNumber()
{
    AppStore &store = AppStore::instance();
    const QVariantList plans = { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
    AwaitTask::run(client()
                       .from("categories")
                       .upsert(QVariantMap { { "gymId", m_gym }, { "id", "Gym" }, { "plans", plans } })
                       .execute());
    store.categories = AwaitTask::run(AppStore::readGymRows(store.client, "categories", m_gym));
    store.enrollmentFee = 0;
    AwaitTask::run(
        client()
            .from("settings")
            .upsert(QVariantMap { { "gymId", m_gym }, { "id", "receipt" }, { "gymName", "Iron Temple" } })
            .execute());
    store.resetReceiptSettingsCache();
    AwaitTask::run(store.loadReceiptSettings());
    (void)unpaidInvoice(); // the desk holds every invoice of the gym so far
    const QString payer = QString::number(300 + m_members);
    // Another desk issues the next number, unseen here: this desk's stand-in is that number.
    const QString other = QString::number(SeedIds::firstInvoiceId(Clock::now()) + 900 + m_members);
    AwaitTask::run(client()
                       .from("payments")
                       .insert(QVariantMap { { "gymId", m_gym }, { "id", other }, { "memberId", payer },
                           { "memberName", "Other Desk" }, { "type", "Admission" },
                           { "date", Rows::isoLocal(Clock::now()) }, { "plan", "Monthly" }, { "price", 1000 },
                           { "total", 1000.0 }, { "paid", 0 }, { "paymentsHistory", QVariantList() } })
                       .execute());

    // A desk that waits long for an answer: the admission is answered late, not lost.
    Supabase::SupabaseSettings settings;
    settings.baseUrl = m_relay->url();
    settings.anonKey = info()->anonKey;
    settings.timeoutMs = 60000;
    Supabase::SupabaseClient patient(settings, std::make_shared<Supabase::MemoryAuthStorage>());
    AwaitTask::run(patient.auth().signInWithPassword(m_email, QStringLiteral("owner-pass-1")));
    store.client = &patient;
    const auto restore = qScopeGuard([&store, this] { store.client = m_desk.get(); });

    AppStore::NewMember m;
    m.id = AwaitTask::run(store.generateNewMemberIdOnline());
    m.name = QStringLiteral("Stand In");
    m.gender = QStringLiteral("Male");
    m.countryCode = QStringLiteral("91");
    m.phone = QStringLiteral("95%1").arg(10000000 + ++m_members);
    m.plan = QStringLiteral("Monthly");
    m.startDate = Clock::now();
    m.paid = 400;
    // The admission goes out as the backend stops answering: its invoice shows a stand-in.
    m_relay->freezeAtNextWrite();
    QCoro::Task<> admission = store.addMemberWithFinancials(m);
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), 10000);
    QVariantMap invoice;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("memberId")) == m.id)
            invoice = QVariantMap(row);
    }
    QVERIFY(!invoice.isEmpty());
    const QString standIn = AppStore::resolveInvoiceNo(invoice);
    QCOMPARE(standIn, AppStore::kPendingInvoiceNo);
    QVERIFY(!store.invoiceNumberKnown(invoice));

    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(routes::invoice, invoice);
    auto *page = w.page<InvoiceScreen>();
    QVERIFY(page);
    QTRY_COMPARE(page->findChild<QLabel *>("invoicePageTitle")->text(), QStringLiteral("Invoice #pending"));
    (void)w.nav()->pushNamed(routes::receipt, invoice);
    auto *receipt = w.page<ReceiptScreen>();
    QVERIFY(receipt);
    // Nothing that carries a number is made or offered yet.
    QTRY_VERIFY(receipt->findChild<QLabel *>("receiptWaitingText"));
    QVERIFY(!receipt->numberKnown());
    QVERIFY(!receipt->findChild<QAbstractButton *>("receiptDownloadButton"));
    QVERIFY(!receipt->findChild<QAbstractButton *>("receiptPrintButton"));
    QVERIFY(!receipt->findChild<QAbstractButton *>("receiptShareButton"));
    w.shot(QStringLiteral("receipt-waiting-for-number"));
    // Collect Payment for the member lists his unpaid invoice as pending too.
    Window payWindow;
    (void)payWindow.nav()->push(new QWidget);
    (void)payWindow.nav()->pushNamed(QStringLiteral("/payment"), QVariantMap(*store.cachedMember(m.id)));
    auto *payment = payWindow.page<PaymentScreen>();
    QVERIFY(payment);
    const auto cardTitles = [payment] {
        QStringList titles;
        for (const QWidget *card : payment->findChildren<QWidget *>("unpaidInvoiceCard")) {
            for (const QLabel *label : card->findChildren<QLabel *>())
                if (label->text().startsWith(QStringLiteral("Invoice #")))
                    titles.append(label->text().section(QStringLiteral(" — "), 0, 0));
        }
        return titles;
    };
    QTRY_COMPARE(cardTitles(), QStringList { QStringLiteral("Invoice #pending") });

    // The backend answers with the number it issued, which is not the stand-in.
    m_relay->thaw();
    AwaitTask::run(std::move(admission), 30000);
    const QVariantMap stored = AwaitTask::run(
        client().from("payments").select().eq("gymId", m_gym).eq("memberId", m.id).maybeSingle().execute())
                                   .row();
    const QString number = AppStore::resolveInvoiceNo(stored);
    QVERIFY2(number != standIn, qPrintable(number + " / " + standIn));
    QTRY_VERIFY(receipt->findChild<QAbstractButton *>("receiptDownloadButton"));
    QVERIFY(receipt->numberKnown());
    QVERIFY(!receipt->findChild<QLabel *>("receiptWaitingText"));
    QVERIFY(receipt->findChild<QAbstractButton *>("receiptShareButton"));
    // The invoice page under it, found by its id, shows the stored number too, and so does
    // Collect Payment.
    QTRY_COMPARE(AppStore::resolveInvoiceNo(page->shownInvoice()), number);
    QTRY_COMPARE(cardTitles(), QStringList { QStringLiteral("Invoice #") + number });
    QCOMPARE(Rows::text(page->shownInvoice().value("id")), Rows::text(stored.value("id")));
    QVERIFY(ReceiptScreen::shareText(page->shownInvoice(), QVariantMap(store.receiptSettings))
                .startsWith(QStringLiteral("Here is your invoice #") + number + QStringLiteral(" from ")));
}

// A new extras invoice whose answer never came, its page and the member's profile open, while
// another desk bills a member of the gym meanwhile and so takes the next number: both pages show
// the invoice's number as pending, never a number the database gave another invoice, and stay
// on it after the answer was lost, also when the live feed or a reload of the gym (the
// dashboard's refresh) reads the gym's invoices again meanwhile. Then the re-read or the look-up
// tells: stored, both show the number it was stored under; not stored, the page says so; stored
// but deleted at another desk since, the page says that.
void UnansweredWritesTest::newInvoiceWhoseAnswerWasLost_data()
{
    QTest::addColumn<QString>("outcome");
    // what reads the invoice again before the look-up: nothing, "feed", "reload", or "check"
    // (a failed action asks whether it is still stored)
    QTest::addColumn<QString>("reread");
    QTest::addColumn<QString>("cover"); // what the invoice page ends on; empty: the invoice
    QTest::newRow("stored, its answer lost") << QStringLiteral("stored") << QString() << QString();
    QTest::newRow("stored, the feed brings it first")
        << QStringLiteral("stored") << QStringLiteral("feed") << QString();
    QTest::newRow("stored, a reload brings it first")
        << QStringLiteral("stored") << QStringLiteral("reload") << QString();
    QTest::newRow("lost on its way") << QStringLiteral("lost") << QString()
                                     << QStringLiteral("Invoice not stored");
    QTest::newRow("lost on its way, the feed read again meanwhile")
        << QStringLiteral("lost") << QStringLiteral("feed") << QStringLiteral("Invoice not stored");
    QTest::newRow("lost on its way, the gym reloaded meanwhile")
        << QStringLiteral("lost") << QStringLiteral("reload") << QStringLiteral("Invoice not stored");
    QTest::newRow("lost on its way, a failed action's check meanwhile")
        << QStringLiteral("lost") << QStringLiteral("check") << QStringLiteral("Invoice not stored");
    QTest::newRow("stored, then deleted at another desk")
        << QStringLiteral("deleted") << QString() << QStringLiteral("Invoice deleted");
    QTest::newRow("stored, a reload brings it, then deleted at another desk")
        << QStringLiteral("deleted") << QStringLiteral("reload") << QStringLiteral("Invoice deleted");
}

void UnansweredWritesTest::newInvoiceWhoseAnswerWasLost()
{
    QFETCH(QString, outcome);
    QFETCH(QString, reread);
    QFETCH(QString, cover);
    AppStore &store = AppStore::instance();
    const QString memberId = Rows::text(store.cachedInvoice(unpaidInvoice())->value("memberId"));
    const QString otherMember = Rows::text(store.cachedInvoice(unpaidInvoice())->value("memberId"));
    const QVariantList sessions = { QVariantMap { { "name", "Yoga" },
        { "plans",
            QVariantList { QVariantMap { { "name", "Yoga 10" }, { "days", 10 }, { "price", 800 } } } } } };
    store.categories.removeIf([](const Row &row) { return Rows::text(row.value("id")) == "extras"; });
    store.categories.append(
        Row(QVariantMap { { "id", "extras" }, { "sessions", sessions }, { "plans", QVariantList {} } }));
    // The desk beside this one, on the same account, straight to the backend.
    AppStore other(m_direct.data());
    other.activeGymId = m_gym;
    other.categories = store.categories;
    other.members = store.members;
    // What the backend holds, read past the relay (which may be holding this desk's write).
    const auto stored = [this](const QString &id) {
        return AwaitTask::run(
            m_direct->from("payments").select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute())
            .row();
    };

    const QByteArray path = "/rpc/add_extra_invoice";
    if (outcome == QLatin1String("lost"))
        m_relay->freezeAtNextWrite(path);
    else
        m_relay->holdAnswerOf(path); // the backend stores it; its answer never reaches the desk
    QCoro::Task<Row> billing = store.addExtraInvoice(yogaFor(memberId));
    QString id;
    for (const Row &row : std::as_const(store.payments)) {
        if (Rows::text(row.value("memberId")) == memberId && Rows::text(row.value("type")) == "extra")
            id = Rows::text(row.value("id"));
    }
    QVERIFY(!id.isEmpty());

    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(routes::memberProfile, QVariantMap(*store.cachedMember(memberId)));
    auto *profile = w.page<MemberProfileScreen>();
    QVERIFY(profile);
    (void)w.nav()->pushNamed(routes::invoice, QVariantMap(*store.cachedInvoice(id)));
    auto *page = w.page<InvoiceScreen>();
    QVERIFY(page);
    const auto title = [page] { return page->findChild<QLabel *>("invoicePageTitle")->text(); };
    QTRY_COMPARE(title(), QStringLiteral("Invoice #pending"));
    QTRY_COMPARE(profileCardNumber(profile, id), AppStore::kPendingInvoiceNo);

    // Another desk bills meanwhile: its invoice takes the gym's next number.
    const Row theirs = AwaitTask::run(other.addExtraInvoice(yogaFor(otherMember)));
    const QString theirNumber = AppStore::resolveInvoiceNo(stored(Rows::text(theirs.value("id"))));
    QVERIFY(!theirNumber.isEmpty() && theirNumber != AppStore::kPendingInvoiceNo);

    // The desk gives up waiting: whether it was stored is not known, and the invoice stays shown
    // as it was, its number pending, not called deleted.
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(std::move(billing), 20000);
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    }
    QVERIFY(unknown);
    QCOMPARE(unknown->description(), QStringLiteral("the extras invoice of Frozen Payer"));
    QTest::qWait(100);
    QCOMPARE(coverTitle(page), QString());
    QCOMPARE(title(), QStringLiteral("Invoice #pending"));
    QCOMPARE(profileCardNumber(profile, id), AppStore::kPendingInvoiceNo);
    w.shot(QStringLiteral("new-invoice-pending-") + outcome);

    if (outcome == QLatin1String("lost")) {
        m_relay->openKeepingHeld(); // the server answers again; the write is still on its way
    } else {
        m_relay->releaseAnswers();
        QVERIFY(!stored(id).isEmpty());
    }
    if (!reread.isEmpty()) {
        // The feed, or a reload of the gym, reads the gym's invoices whole, or a check reads
        // this one: the stored invoice comes with its number; one still on its way is not
        // found, and stays shown as it was. (They go straight to the backend: the relay holds
        // this desk's write alone.)
        const auto stop = qScopeGuard([&store] {
            for (auto *stream : { &store.membersSubscription, &store.paymentsSubscription,
                     &store.categoriesSubscription, &store.enquiriesSubscription, &store.batchesSubscription,
                     &store.settingsSubscription, &store.invoiceStatsSubscription,
                     &store.expiryStatsSubscription, &store.accessSubscription })
                stream->reset();
        });
        store.client = m_direct.data();
        if (reread == QLatin1String("feed")) {
            store.startPaymentListener();
            QTRY_VERIFY_WITH_TIMEOUT(
                store.paymentsSubscription->phase() == Supabase::StreamPhase::Live, 15000);
        } else if (reread == QLatin1String("reload")) {
            const auto library
                = std::exchange(store.ensureExerciseLibrary, []() -> QCoro::Task<> { co_return; });
            AwaitTask::run(store.initForGymSupabase(m_gym), 30000);
            store.ensureExerciseLibrary = library;
        } else {
            AwaitTask::run(store.invoiceStillStored(id), 20000);
        }
        store.client = m_desk.get();
        QVERIFY(store.cachedInvoice(id));
        QCOMPARE(coverTitle(page), QString());
        if (outcome == QLatin1String("lost")) {
            QCOMPARE(title(), QStringLiteral("Invoice #pending"));
            QTRY_COMPARE(profileCardNumber(profile, id), AppStore::kPendingInvoiceNo);
        } else {
            QTRY_COMPARE(title(), QStringLiteral("Invoice #") + AppStore::resolveInvoiceNo(stored(id)));
        }
    }
    if (outcome == QLatin1String("deleted")) {
        AwaitTask::run(m_direct->from("payments").remove().eq("gymId", m_gym).eq("id", id).execute());
        // Seen stored already, the desk hears of the deletion before its look-up ends (as a
        // failed action's check, or the feed, tells it): deleted, not "not stored".
        if (!reread.isEmpty())
            QVERIFY(!AwaitTask::run(store.invoiceStillStored(id), 20000));
    }
    QCOMPARE(AwaitTask::run(store.settleWrite(*unknown), 30000), outcome != QLatin1String("lost"));
    m_relay->thaw(false);

    QTRY_COMPARE(coverTitle(page), cover);
    if (cover.isEmpty()) {
        const QString number = AppStore::resolveInvoiceNo(stored(id));
        QVERIFY2(number != theirNumber && number != AppStore::kPendingInvoiceNo, qPrintable(number));
        QTRY_COMPARE(title(), QStringLiteral("Invoice #") + number);
        QTRY_COMPARE(profileCardNumber(profile, id), number);
    } else {
        QTRY_COMPARE(profileCardNumber(profile, id), QString());
    }
    w.shot(QStringLiteral("new-invoice-settled-") + outcome);
}

// A new member whose admission's answer never came, his profile open: the feed or a reload
// reading the gym's members again, or a failed action's check, does not take him for deleted
// while the look-up has not told, as his invoice is not; found stored he stays, found not
// stored he goes.
void UnansweredWritesTest::newMemberWhoseAdmissionWasLost_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("reread"); // "feed", "reload" or "check"
    QTest::newRow("stored, the feed reads the members again") << true << QStringLiteral("feed");
    QTest::newRow("lost on its way, the feed reads the members again") << false << QStringLiteral("feed");
    QTest::newRow("lost on its way, the gym reloaded meanwhile") << false << QStringLiteral("reload");
    QTest::newRow("lost on its way, a failed action's check meanwhile") << false << QStringLiteral("check");
}

void UnansweredWritesTest::newMemberWhoseAdmissionWasLost()
{
    QFETCH(bool, stored);
    QFETCH(QString, reread);
    AppStore &store = AppStore::instance();
    const QVariantList plans = { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
    AwaitTask::run(client()
                       .from("categories")
                       .upsert(QVariantMap { { "gymId", m_gym }, { "id", "Gym" }, { "plans", plans } })
                       .execute());
    store.categories = AwaitTask::run(AppStore::readGymRows(store.client, "categories", m_gym));
    store.enrollmentFee = 0;
    AppStore::NewMember m;
    m.id = AwaitTask::run(store.generateNewMemberIdOnline());
    m.name = QStringLiteral("Walk In");
    m.gender = QStringLiteral("Female");
    m.countryCode = QStringLiteral("91");
    m.phone = QStringLiteral("96%1").arg(10000000 + ++m_members);
    m.plan = QStringLiteral("Monthly");
    m.startDate = Clock::now();

    const QByteArray path = "/rpc/admit_member";
    if (stored)
        m_relay->holdAnswerOf(path); // stored; its answer never reaches the desk
    else
        m_relay->freezeAtNextWrite(path);
    QCoro::Task<> admission = store.addMemberWithFinancials(m);
    QVERIFY(store.cachedMember(m.id));
    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(routes::memberProfile, QVariantMap(*store.cachedMember(m.id)));
    auto *profile = w.page<MemberProfileScreen>();
    QVERIFY(profile);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(std::move(admission), 20000);
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    }
    QVERIFY(unknown);
    if (stored)
        m_relay->releaseAnswers();
    else
        m_relay->openKeepingHeld(); // the server answers again; the admission is still on its way

    {
        // Straight to the backend: the relay holds this desk's write alone.
        const auto stop = qScopeGuard([&store] {
            for (auto *stream : { &store.membersSubscription, &store.paymentsSubscription,
                     &store.categoriesSubscription, &store.enquiriesSubscription, &store.batchesSubscription,
                     &store.settingsSubscription, &store.invoiceStatsSubscription,
                     &store.expiryStatsSubscription, &store.accessSubscription })
                stream->reset();
        });
        store.client = m_direct.data();
        if (reread == QLatin1String("feed")) {
            store.startMemberListener();
            QTRY_VERIFY_WITH_TIMEOUT(
                store.membersSubscription->phase() == Supabase::StreamPhase::Live, 15000);
        } else if (reread == QLatin1String("reload")) {
            const auto library
                = std::exchange(store.ensureExerciseLibrary, []() -> QCoro::Task<> { co_return; });
            AwaitTask::run(store.initForGymSupabase(m_gym), 30000);
            store.ensureExerciseLibrary = library;
        } else {
            AwaitTask::run(store.memberStillStored(m.id), 20000);
        }
        store.client = m_desk.get();
    }
    QVERIFY(store.cachedMember(m.id));
    QCOMPARE(coverTitle(profile), QString());

    QCOMPARE(AwaitTask::run(store.settleWrite(*unknown), 30000), stored);
    m_relay->thaw(false);
    if (stored) {
        QVERIFY(store.cachedMember(m.id));
        QCOMPARE(coverTitle(profile), QString());
    } else {
        QTRY_VERIFY(!store.cachedMember(m.id));
    }
}

void UnansweredWritesTest::checkingSaysHowTheAnswerWasLost_data()
{
    QTest::addColumn<int>("qtError");
    QTest::addColumn<QString>("checking");
    QTest::newRow("timed out")
        << int(QNetworkReply::OperationCanceledError)
        << QStringLiteral("The server did not answer in time. Checking whether the payment was stored…");
    QTest::newRow("connection closed")
        << int(QNetworkReply::RemoteHostClosedError)
        << QStringLiteral("The server closed the connection. Checking whether the payment was stored…");
}

void UnansweredWritesTest::checkingSaysHowTheAnswerWasLost()
{
    QFETCH(int, qtError);
    QFETCH(QString, checking);
    // As the store makes it: while the network's failure is handled, and again for the same
    // write with another look-up.
    std::optional<WriteOutcomeUnknown> lost;
    try {
        Supabase::BackendError e = Supabase::BackendError::network(qtError, {});
        e.setOutcomeUnknown(true);
        throw e;
    } catch (const std::exception &) {
        lost.emplace([]() -> QCoro::Task<bool> { co_return false; });
    }
    const WriteOutcomeUnknown again(*lost, lost->isStored(), {});
    for (const WriteOutcomeUnknown &unknown : { *lost, again }) {
        QCOMPARE(
            WriteKeys::checkingText(QStringLiteral("the payment"), QStringLiteral("stored"), unknown.cause()),
            checking);
        QVERIFY(QString::fromUtf8(unknown.what())
                    .endsWith(QStringLiteral(", so whether this was stored is not known yet")));
    }
}

QTEST_MAIN(UnansweredWritesTest)
#include "tst_unanswered_writes.moc"
