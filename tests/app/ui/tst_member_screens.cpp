// The add-member form, the renewal sheet and the plans and batches screens, driven offscreen
// on a gym of the local backend: the no-plans path, a member added through the form with
// its photo and read back (member, admission invoice, payment, log row), the submit checks
// in their order, the renewal guards and a renewal the store refuses, and saves of plans
// and batches.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "PointerDrags.h"
#include "supabase/realtime/RowStream.h"
#include "system/Clock.h"
#include "tst_signup_support.h"
#include "ui/controls/Avatar.h"
#include "ui/controls/Buttons.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextField.h"
#include "ui/screens/members/EditMemberSheet.h"
#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberPhoto.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "ui/screens/settings/PlansScreen.h"
#include "ui/system/ImageCropDialog.h"
#include "ui/system/ImageTools.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using namespace screens_test;

namespace {

// Reads straight from the backend and not from AppStore, so a check made with it sees what was
// really stored, even when the store's own lists lag behind or were changed by hand in a test.
RowList gymRows(const QString &table, const QString &gymId)
{
    return AwaitTask::run(client().from(table).select("*").eq("gymId", gymId).execute()).rows();
}

// Finds the text field by object name below `root` and types into it key by key, so the field's
// own handlers run as they do for a user. A failed QVERIFY2 here only leaves this helper: the
// calling test goes on and fails at its next check.
void type(QWidget *root, const char *field, const QString &text)
{
    auto *f = root->findChild<ui::TextField *>(QLatin1String(field));
    QVERIFY2(f, field);
    // The old content is selected so that the first key replaces it; without this, "500" typed
    // over "1180" would read "1180500".
    f->lineEdit()->selectAll();
    QTest::keyClicks(f->lineEdit(), text);
    // An empty text sends no key, so nothing would replace the selection. The field is cleared by
    // hand, which lets data rows ask for an emptied field.
    if (text.isEmpty())
        f->lineEdit()->clear();
}

} // namespace

// Qt Test runs these slots in the order they are declared, and they share one gym and its rows, so
// the order matters. The first slot creates the Monthly plan at 1000 that the later amounts are
// worked out from, the second adds member 1, and the submit checks count on that member being the
// only one. The slots that insert more members (77 to 80, 701 and the 72x ones) therefore stand
// after them.
class MemberScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void noPlansDialogOpensPlans();
    void addMemberThroughForm();
    void submitChecksInOrder_data();
    void submitChecksInOrder();
    void vipHidesPaymentAndCapsApply();
    void wheelScrollsTheFormPastItsDropDowns();
    void capsSayWhyTheyCut_data();
    void capsSayWhyTheyCut();
    void renewalGuards();
    void renewalOfVipMemberFails();
    void typingKeepsTheSheetWhereItIs_data();
    void typingKeepsTheSheetWhereItIs();
    void summaryFollowsEachKey();
    void plansAndBatchesScreens();
    void planDialogsSayWhatIsMissing();
    void planPriceKeepsWhatIsTyped();
    void batchesThroughTheScreen();
    void screensRebuildOnlyForWhatTheyShow();
    void editSheetSaysWhatAnotherDeskChanged();
    void editSheetStoresThePhoneWithItsCountry_data();
    void editSheetStoresThePhoneWithItsCountry();

private:
    // Null when the page did not come up or was still loading after five seconds; callers check it
    // before they touch a field.
    MemberFormScreen *openForm(Window &w);
    // Stores `member` and opens the renewal sheet for him, slid in; null when it did not open.
    RenewMemberSheet *openRenewSheet(Window &w, const QVariantMap &member);
    // Set once in initTestCase; the gym that the tests' rows are written under and read back by.
    QString m_gym;
};

// Runs once before the other slots. The gym must exist first, since the settings row is written
// under its id; a failure here makes Qt Test skip the test functions instead of letting them run
// without a backend.
void MemberScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("members")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // Tax on for the gym, in its settings row too (a settings load must not turn it off).
    QVariantMap app { { "gymId", m_gym }, { "id", "app" }, { "enrollmentFee", qint64(0) },
        { "gstEnabled", true }, { "gstRate", 18.0 } };
    AwaitTask::run(client().from("settings").upsert(app).execute());
    AppStore &store = AppStore::instance();
    // The store's own values are set next to the stored row, because the forms and the expected
    // texts below use them: the currency and tax label appear in the notes, and the dial code
    // "+91" is what member 1 is later stored with, as "91".
    store.currencyCode = QStringLiteral("INR");
    store.taxLabel = QStringLiteral("GST");
    store.countryDialCode = QStringLiteral("+91");
    store.gstEnabled = true;
    store.gstRate = 18;
}

// Runs before each test function and again before each data row. Answers left over from one test
// must not answer a dialog of the next, and the tax goes back to 18 % because the expected amounts
// depend on it. The enrollment fee is not reset here; tests that rely on it being 0 either set it
// or follow one that did.
void MemberScreensTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    store.gstEnabled = true;
    store.gstRate = 18;
    store.taxLabel = QStringLiteral("GST");
}

MemberFormScreen *MemberScreensTest::openForm(Window &w)
{
    (void)w.nav()->pushNamed(QStringLiteral("/memberForm"));
    auto *form = w.page<MemberFormScreen>();
    // The form fills in its plan and the suggested member id while it loads, so a test that typed
    // earlier would work on a form that is not settled yet.
    if (form && !QTest::qWaitFor([form] { return !form->isLoading(); }, 5000))
        return nullptr;
    return form;
}

// The row is inserted, not upserted, so each caller brings an id that no other test uses (78, 79
// and 80). It needs the gym's id in it as well, since nothing is added to it here.
RenewMemberSheet *MemberScreensTest::openRenewSheet(Window &w, const QVariantMap &member)
{
    AwaitTask::run(client().from("members").insert(member).execute());
    // A fixed size gives the sheet the same height in each run; at this one its content must be
    // taller than its viewport, which typingKeepsTheSheetWhereItIs checks before it scrolls.
    w.frame->resize(1280, 720);
    (void)RenewMemberSheet::show(w.frame.get(), member);
    if (!QTest::qWaitFor([&w] { return w.frame->findChild<RenewMemberSheet *>() != nullptr; }, 15000))
        return nullptr;
    // Callers compare positions on screen, and a sheet still moving would shift the button under
    // them.
    QTest::qWait(300); // the sheet has slid in
    // Looked up again after the wait, so a sheet that closed in the meantime comes back as null
    // and not as a dangling pointer.
    return w.frame->findChild<RenewMemberSheet *>();
}

// With no plan to choose, the form asks through a dialog and leads to the plans page. Once a plan
// is saved and that page is popped, the form underneath must have picked the plan up by itself.
void MemberScreensTest::noPlansDialogOpensPlans()
{
    AppStore &store = AppStore::instance();
    // Emptied before the form is opened, since the form decides from this list whether to ask.
    store.categories.clear();
    Window w;
    // Queued before the page is pushed: the dialog takes its answer from the queue when it is
    // asked, and no button is clicked for it here.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true); // "Create Plan"
    (void)w.nav()->pushNamed(QStringLiteral("/memberForm"));
    QTRY_VERIFY(w.page<PlansScreen>());
    QVERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("noPlansDialog")));
    w.shot(QStringLiteral("plans-empty"));
    // This plan, 30 days at 1000, stays for the tests that follow. With 18 % tax it gives the
    // total of 1180 they expect.
    AwaitTask::run(store.addPlanToCategory(QStringLiteral("Monthly"), 30, 1000));
    QVERIFY(w.nav()->pop());
    QTRY_VERIFY(w.page<MemberFormScreen>());
    auto *form = w.page<MemberFormScreen>();
    QTRY_VERIFY_WITH_TIMEOUT(!form->isLoading(), 5000);
    // The form was created while there was no plan, so a value here shows that it loaded after the
    // return. The id is "1" because the gym has no member yet.
    QCOMPARE(form->findChild<ui::DropDown *>("planDropDown")->value().toString(), QStringLiteral("Monthly"));
    QCOMPARE(form->findChild<ui::TextField *>("memberIdField")->text(), QStringLiteral("1"));
}

// Follows one member from the typed fields to the rows in the backend. Member 1 with the number
// 9876543210 stays stored afterwards; the submit checks use both as the taken values, and the
// renewal test opens its sheet for him.
void MemberScreensTest::addMemberThroughForm()
{
    AppStore &store = AppStore::instance();
    store.enrollmentFee = 0;
    Window w;
    MemberFormScreen *form = openForm(w);
    QVERIFY(form);
    w.shot(QStringLiteral("member-form-empty"));

    // A photo from the "gallery", cropped as it comes.
    const QString picture = ImageTools::temporaryFilePath(QStringLiteral("pick_"), QStringLiteral(".png"));
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(picture));
    // The path is captured by value because the picker stays set after this function has returned.
    memberphoto::setPickerForTests(
        [picture](memberphoto::Source) -> QCoro::Task<QString> { co_return picture; });
    // Both answers have to be waiting before the click: the sheet takes 2 as the chosen source,
    // the picker hands over the file, and the crop dialog then accepts without being operated.
    ImageCropDialog::queueAnswer(true);
    ui::TestAnswers::push(ui::ModalKind::Sheet, 2); // "Choose from Gallery"
    form->findChild<QAbstractButton *>("photoButton")->click();
    QTRY_VERIFY(!form->photoPath().isEmpty());
    // The picked file starts with "pick_", so the prefix "avatar_" shows that the form holds the
    // file made by the crop step and not the original.
    QVERIFY(QFileInfo(form->photoPath()).fileName().startsWith(QStringLiteral("avatar_")));

    // The blanks around the name are typed on purpose; the stored name is compared without them
    // further down.
    type(form, "nameField", QStringLiteral("  Asha Rao "));
    type(form, "addressField", QStringLiteral("12 Hill Road"));
    type(form, "mobileField", QStringLiteral("9876543210"));
    type(form, "paidField", QStringLiteral("5000"));
    // Paid is capped at the rounded total: 1000 + 18 % = 1180.
    QTRY_COMPARE(form->findChild<ui::TextField *>("paidField")->text(), QStringLiteral("1180"));
    // Below the cap, so it stays as typed, and the due amount follows: 1180 - 500 = 680.
    type(form, "paidField", QStringLiteral("500"));
    QTRY_COMPARE(form->due(), qint64(680));
    w.shot(QStringLiteral("member-form-filled"));

    form->findChild<QAbstractButton *>("submitButton")->click();
    // Either sign will do, the success dialog or the log row, whichever shows first. The log may
    // still be on its way when the dialog is up, which is why the log count has a wait of its own
    // at the end.
    QTRY_VERIFY_WITH_TIMEOUT(
        ui::TestAnswers::asked(ui::ModalKind::Status).contains(QStringLiteral("successDialog"))
            || !gymRows("logs", m_gym).isEmpty(),
        10000);

    const RowList members = gymRows("members", m_gym);
    QCOMPARE(members.size(), 1);
    const QVariantMap member = members.first();
    QCOMPARE(member.value("id").toString(), QStringLiteral("1"));
    QCOMPARE(member.value("name").toString(), QStringLiteral("Asha Rao"));
    QCOMPARE(member.value("phone").toString(), QStringLiteral("9876543210"));
    // The code is stored without the plus sign, although the store keeps "+91".
    QCOMPARE(member.value("countryCode").toString(), QStringLiteral("91"));
    QVERIFY(member.value("batch").isNull() || !member.value("batch").isValid());
    // The row holds an address ending in the uploaded file's name, not the path of the local crop.
    QVERIFY(member.value("avatarUrl").toString().contains(QStringLiteral("avatar.jpg")));
    // The invoice and its payment are one row of this table: the 500 paid counts in "paid" and is
    // also the single entry of "paymentsHistory".
    const RowList invoices = gymRows("payments", m_gym);
    QCOMPARE(invoices.size(), 1);
    const QVariantMap invoice = invoices.first();
    QCOMPARE(invoice.value("type").toString(), QStringLiteral("Admission"));
    QCOMPARE(invoice.value("memberId").toString(), QStringLiteral("1"));
    QCOMPARE(Rows::number(invoice.value("total")), 1180.0);
    QCOMPARE(Rows::number(invoice.value("paid")), 500.0);
    QCOMPARE(invoice.value("paymentsHistory").toList().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(gymRows("logs", m_gym).size(), 1, 5000);
    QCOMPARE(gymRows("logs", m_gym).first().value("action").toString(), QStringLiteral("New_Member_Added"));
}

// A row may be wrong in several ways at once, and `expected` names the check that must speak
// first. Together they fix the order: name, mobile length, mobile already taken, id too long, id
// not positive, id already taken. The taken values are those of the member added through the form
// before.
void MemberScreensTest::submitChecksInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name first, before a bad mobile") << ""
                                                     << "123"
                                                     << "0"
                                                     << "Please enter name";
    QTest::newRow("mobile length before the backend") << "Ravi"
                                                      << "98765"
                                                      << "0"
                                                      << "Enter a valid 10-digit mobile number";
    // The mobile is member 1's and the id has seven digits, so both are wrong; the message must be
    // about the mobile.
    QTest::newRow("taken mobile before the id") << "Ravi"
                                                << "9876543210"
                                                << "1234567"
                                                << "Mobile number already registered";
    QTest::newRow("seven-digit id") << "Ravi"
                                    << "9000000001"
                                    << "1234567"
                                    << "Invalid Member ID generated";
    QTest::newRow("id 0") << "Ravi"
                          << "9000000001"
                          << "0"
                          << "Member ID must be a positive number";
    // An emptied field is handled like 0 and gets the same message, not the one for a malformed
    // id.
    QTest::newRow("emptied id") << "Ravi"
                                << "9000000001"
                                << ""
                                << "Member ID must be a positive number";
    QTest::newRow("taken id") << "Ravi"
                              << "9000000001"
                              << "1"
                              << "Member ID already exists in this gym";
}

// Each row opens a fresh form, submits it and expects the first failing check in the snack bar,
// with no member added.
void MemberScreensTest::submitChecksInOrder()
{
    QFETCH(QString, name);
    QFETCH(QString, mobile);
    QFETCH(QString, id);
    QFETCH(QString, expected);
    Window w;
    MemberFormScreen *form = openForm(w);
    QVERIFY(form);
    type(form, "nameField", name);
    type(form, "mobileField", mobile);
    // While typing, the form's own text stands beside the count of digits.
    auto *mobileField = form->findChild<ui::TextField *>("mobileField");
    // The row without a name types "123", so the field must say "3 of 10 digits" beside its hint
    // before anything is submitted.
    if (mobile.size() != 10) {
        QCOMPARE(mobileField->errorText(), QStringLiteral("Enter 10 digits"));
        QCOMPARE(mobileField->countText(), QStringLiteral("%1 of 10 digits").arg(mobile.size()));
    } else {
        QVERIFY(mobileField->errorText() != QStringLiteral("Enter 10 digits"));
    }
    type(form, "memberIdField", id);
    form->findChild<QAbstractButton *>("submitButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(), expected, 5000);
    // Only the last check is also expected at the field itself, so that the user sees which entry
    // to change.
    if (QByteArray(QTest::currentDataTag()) == "taken id") {
        QTRY_VERIFY(!form->findChild<ui::TextField *>("memberIdField")->errorText().isEmpty());
        w.shot(QStringLiteral("member-form-errors"));
    }
    // Still only the member added through the form: a refused submit must not leave a row behind.
    // This count also needs the tests that insert members directly to run later.
    QCOMPARE(gymRows("members", m_gym).size(), 1);
    w.overlays()->clearSnackBars();
}

// Scrolling the form with the wheel while the pointer passes over its drop-downs scrolls the
// form; no choice changes on the way, and the keys typed next (digits, an arrow) still go to
// the field the user was in, not into the drop-down (it took the focus from the wheel, and an
// arrow then changed its choice).
void MemberScreensTest::wheelScrollsTheFormPastItsDropDowns()
{
    Window w;
    MemberFormScreen *form = openForm(w);
    QVERIFY(form);
    auto *area = form->findChild<QScrollArea *>();
    QVERIFY(area);
    auto *typedIn = form->findChild<ui::TextField *>("addressField");
    QVERIFY(typedIn);
    for (const char *name : { "paymentModeDropDown", "batchDropDown", "planDropDown" }) {
        // Emptied for each drop-down, so that "25" can be compared exactly and nothing is left
        // from the round before.
        typedIn->lineEdit()->clear();
        typedIn->lineEdit()->setFocus(Qt::MouseFocusReason);
        auto *box = form->findChild<ui::DropDown *>(QLatin1String(name));
        QVERIFY2(box, name);
        // The drop-down must lie inside the visible part of the form, with a margin of 80, or the
        // pointer could not be over it. The events are handled before any position is read, so
        // that the values below are those after the scroll.
        area->ensureWidgetVisible(box, 0, 80);
        QApplication::processEvents();
        const QVariant before = box->value();
        const int scrolled = area->verticalScrollBar()->value();
        const QPoint over = box->mapTo(w.frame.get(), box->rect().center());
        // Makes sure the wheel event will land on the drop-down itself; if another widget covered
        // it, the test would pass without having tried anything.
        QCOMPARE(w.frame->childAt(over), box);
        // Down when there is room below it, else up.
        const bool down = scrolled < area->verticalScrollBar()->maximum();
        drags::wheel(w.frame.get(), over, down ? -1 : 1);
        QCOMPARE(box->value(), before);
        QVERIFY2(down ? area->verticalScrollBar()->value() > scrolled
                      : area->verticalScrollBar()->value() < scrolled,
            name);
        QCOMPARE(QApplication::focusWidget(), typedIn->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(typedIn->text(), QStringLiteral("25"));
        QCOMPARE(box->value(), before);
    }
}

// Checks the caps of both kinds of discount and then the VIP switch. A percentage stops at 100 and
// an amount stops at the plan's price before tax, so 150 becomes 100 and 4000 becomes 1000.
void MemberScreensTest::vipHidesPaymentAndCapsApply()
{
    Window w;
    MemberFormScreen *form = openForm(w);
    QVERIFY(form);
    form->findChild<ui::DropDown *>("discountTypeDropDown")->setValue(QStringLiteral("percent"));
    type(form, "discountField", QStringLiteral("150"));
    QTRY_COMPARE(form->findChild<ui::TextField *>("discountField")->text(), QStringLiteral("100"));
    // With 100 % off there is nothing left to tax either, so the due amount is 0 and not the tax
    // on 1000.
    QCOMPARE(form->due(), qint64(0));
    form->findChild<ui::DropDown *>("discountTypeDropDown")->setValue(QStringLiteral("amount"));
    type(form, "discountField", QStringLiteral("4000"));
    QTRY_COMPARE(form->findChild<ui::TextField *>("discountField")->text(), QStringLiteral("1000"));
    // An emptied discount counts as none: 1000 plus 180 tax is due again. This gives the VIP
    // switch below an amount to take away.
    type(form, "discountField", QStringLiteral(""));
    QTRY_COMPARE(form->due(), qint64(1180));
    form->findChild<QCheckBox *>("vipCheck")->setChecked(true);
    // isVisibleTo asks whether the card was hidden within the form, whatever the state of the
    // window around it. The plan stays chosen, yet nothing is due and the end date shows its
    // placeholder text.
    QVERIFY(!form->findChild<QWidget *>("planDetailsCard")->isVisibleTo(form));
    QCOMPARE(form->due(), qint64(0));
    QCOMPARE(form->findChild<ui::TextField *>("endDateField")->text(), QStringLiteral("Auto by plan"));
}

// A cut value always comes with its note (also after the cut value comes back through the
// field), a hint names the very cap, and a paid amount never stays above a total that a
// discount brought down. Monthly at 1000 with 18 % tax, no fee; paid is typed first.
void MemberScreensTest::capsSayWhyTheyCut_data()
{
    // The texts are built with the store's own formatting, so they follow the currency set in
    // initTestCase and do not repeat its symbol here.
    const AppStore &store = AppStore::instance();
    const auto money = [&store](double v) { return store.formatCurrency(v); };
    const auto paidNote = [&](double v) -> QString {
        return QStringLiteral("Max ") + money(v) + QStringLiteral(" (incl. GST)");
    };
    // The hint for a field that was not cut: it says that a blank stands for zero and names the
    // current maximum.
    const auto paidHint = [&](double v) -> QString {
        return QStringLiteral("Leave blank = ") + money(0) + QStringLiteral(" (max ") + money(v)
            + QStringLiteral(")");
    };
    // Same wording, but the limit is the plan's price before tax, 1000, while the limit of the
    // paid field includes the tax.
    const QString discountHint = paidHint(1000);
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<QString>("paidShown");
    QTest::addColumn<QString>("paidHelper");
    QTest::addColumn<QString>("discountShown");
    QTest::addColumn<QString>("discountHelper");
    QTest::addColumn<qint64>("due");
    QTest::newRow("paid above the total")
        << "amount"
        << "3000" << QString() << "1180" << paidNote(1180) << QString() << discountHint << qint64(0);
    // The discount is cut from 5000 to 1000, which brings the total to 0. The 500 paid before then
    // stands above the total and must be cut to 0 as well, with its own note.
    QTest::newRow("discount above the price")
        << "amount"
        << "500"
        << "5000"
        << "0" << paidNote(0) << "1000" << QStringLiteral("Max ") + money(1000) << qint64(0);
    QTest::newRow("percent above 100")
        << "percent"
        << "500"
        << "150"
        << "0" << paidNote(0) << "100" << QStringLiteral("Max 100%") << qint64(0);
    // Nothing is cut: 1000 - 200 = 800, the tax on it is 144, the total 944, and with 500 paid 444
    // stay due. The paid hint must already name 944 and not the earlier 1180.
    QTest::newRow("within the caps") << "amount"
                                     << "500"
                                     << "200"
                                     << "500" << paidHint(944) << "200" << discountHint << qint64(444);
}

void MemberScreensTest::capsSayWhyTheyCut()
{
    QFETCH(QString, kind);
    QFETCH(QString, paid);
    QFETCH(QString, discount);
    QFETCH(QString, paidShown);
    QFETCH(QString, paidHelper);
    QFETCH(QString, discountShown);
    QFETCH(QString, discountHelper);
    QFETCH(qint64, due);
    // A fee would raise the total and with it each amount and note in the table.
    AppStore::instance().enrollmentFee = 0;
    Window w;
    MemberFormScreen *form = openForm(w);
    QVERIFY(form);
    // The kind is chosen first because it decides which cap applies to the digits typed after it:
    // 100 for a percentage, the price for an amount.
    form->findChild<ui::DropDown *>("discountTypeDropDown")->setValue(kind);
    // Paid goes in before the discount, so that a later discount has to lower an amount already
    // entered. Typed the other way round, the paid field would be cut by its own keys and that
    // path would not be tried.
    type(form, "paidField", paid);
    type(form, "discountField", discount);
    auto *paidField = form->findChild<ui::TextField *>("paidField");
    auto *discountField = form->findChild<ui::TextField *>("discountField");
    // Only the first comparison waits. By the time the paid text is right, the discount and the
    // notes are expected to be right too.
    QTRY_COMPARE(paidField->text(), paidShown);
    QCOMPARE(paidField->helperText(), paidHelper);
    QCOMPARE(discountField->text(), discountShown);
    QCOMPARE(discountField->helperText(), discountHelper);
    QCOMPARE(form->due(), due);
    if (QByteArray(QTest::currentDataTag()) == "discount above the price") {
        if (auto *area = form->findChild<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        w.shot(QStringLiteral("member-form-caps"));
    }
}

// A renewal can be turned down before the sheet opens: for a VIP member with a dialog, for
// duplicate invoice numbers with a snack bar. After both, the real sheet is opened for member 1
// and its amounts are checked.
void MemberScreensTest::renewalGuards()
{
    AppStore &store = AppStore::instance();
    Window w;
    (void)RenewMemberSheet::show(w.frame.get(), { { "id", "5" }, { "name", "Vee" }, { "vip", true } });
    // The VIP flag of the row handed over is enough for this guard; the gym has no member 5.
    QTRY_VERIFY(ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("vipMemberDialog")));
    w.overlays()->closeAllModals();

    // A sheet opened on the invoices as loaded first: a check made then does not stand for
    // the invoices as they are later.
    (void)RenewMemberSheet::show(w.frame.get(), { { "id", "1" }, { "name", "Asha Rao" } });
    QTRY_VERIFY(w.frame->findChild<RenewMemberSheet *>());
    w.overlays()->closeAllModals();
    // Waits until the first sheet is really gone, or the later search could find it and take it
    // for the new one.
    QTRY_VERIFY(!w.frame->findChild<RenewMemberSheet *>());

    // A copy of the loaded invoices, put back below. The two rows with number 12 exist only in the
    // store's list, never in the backend, and would block each later renewal if they stayed.
    const RowList saved = store.payments;
    store.payments.append(Row { { "invoiceNo", qint64(12) } });
    store.payments.append(Row { { "invoiceNo", qint64(12) } });
    (void)RenewMemberSheet::show(w.frame.get(), { { "id", "1" }, { "name", "Asha Rao" } });
    QTRY_COMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Duplicate invoice numbers found: 12"));
    // The message comes in place of the sheet, not on top of it.
    QCOMPARE(w.overlays()->modalCount(), 0);
    store.payments = saved;
    w.overlays()->clearSnackBars();

    // The sheet itself: base 1000, 10 %, 18 % tax gives 1062; paid is capped there.
    QVariantMap member = gymRows("members", m_gym).first();
    (void)RenewMemberSheet::show(w.frame.get(), member);
    QTRY_VERIFY(w.frame->findChild<RenewMemberSheet *>());
    auto *sheet = w.frame->findChild<RenewMemberSheet *>();
    // The discount is taken off before the tax: 1000 - 100 = 900, plus 162 tax, gives 1062. Taxing
    // first and then cutting 2000 to 1180 would show here.
    sheet->findChild<ui::DropDown *>("renewDiscountType")->setValue(QStringLiteral("percent"));
    type(sheet, "renewDiscountField", QStringLiteral("10"));
    type(sheet, "renewPaidField", QStringLiteral("2000"));
    QTRY_COMPARE(sheet->findChild<ui::TextField *>("renewPaidField")->text(), QStringLiteral("1062"));
    QCOMPARE(sheet->findChild<QLabel *>("summary_Due")->text(), store.formatCurrency(0));
    // The cut says why, until another amount is typed.
    QCOMPARE(sheet->findChild<ui::TextField *>("renewPaidField")->helperText(),
        QStringLiteral("Max ") + store.formatCurrency(1062) + QStringLiteral(" (incl. GST)"));
    QTest::qWait(300);
    w.shot(QStringLiteral("renew-sheet"));
    // Typing 100 over the cut value stays below the cap, so the note has to go away with it.
    type(sheet, "renewPaidField", QStringLiteral("100"));
    QTRY_COMPARE(sheet->findChild<ui::TextField *>("renewPaidField")->helperText(), QString());
    w.overlays()->closeAllModals();
}

// The renewal sheet scrolled to its end, a field typed into key by key as typing arrives:
// the summary that follows each key is made anew without the sheet being shorter for a moment,
// so the sheet keeps its place and Renew stays under the pointer (it was pulled up by the
// summary's height and stayed there).
void MemberScreensTest::typingKeepsTheSheetWhereItIs_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // Eight digits run far past the total of 1180, so the field is cut again and again while
    // typing: "1299" already becomes 1180, and each further 9 is cut back. This puts the cap as
    // well as the summary to work on each key.
    QTest::newRow("paid") << "renewPaidField"
                          << "12999999";
    QTest::newRow("discount") << "renewDiscountField"
                              << "15";
}

void MemberScreensTest::typingKeepsTheSheetWhereItIs()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    // A member of its own, renewed for the first time.
    const QVariantMap member { { "gymId", m_gym },
        { "id", field == QLatin1String("renewPaidField") ? QStringLiteral("78") : QStringLiteral("79") },
        { "name", "Tara" } };
    Window w;
    RenewMemberSheet *sheet = openRenewSheet(w, member);
    QVERIFY(sheet);
    QScrollBar *bar = sheet->findChild<QScrollArea *>()->verticalScrollBar();
    // The test means something only when the sheet can scroll; a sheet that fits its window would
    // keep its place whatever the summary did.
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int scrolled = bar->value();
    auto *renew = sheet->findChild<QWidget *>("renewButton");
    const QPoint place = renew->mapTo(w.frame.get(), QPoint(0, 0));
    // Collects each movement of the scroll bar. A jump up and back down would end on the same
    // value and pass the comparisons after it, but it leaves entries here.
    QList<int> moves;
    connect(bar, &QScrollBar::valueChanged, [&moves](int v) { moves << v; });
    auto *f = sheet->findChild<ui::TextField *>(field);
    QTest::mouseClick(f->lineEdit(), Qt::LeftButton);
    // The events are handled after each key, so the summary is renewed once per key and not only
    // once at the end.
    for (const QChar c : typed) {
        QTest::keyClick(f->lineEdit(), c.toLatin1());
        QApplication::processEvents();
    }
    // Leaves time for layout work that was put off, which could still move the sheet after the
    // last key.
    QTest::qWait(50);
    QCOMPARE(moves, QList<int> {});
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(renew->mapTo(w.frame.get(), QPoint(0, 0)), place);
    w.overlays()->closeAllModals();
}

// The renewal summary follows every key typed, in the lines it shows and in their amounts: a
// discount typed and taken back again, then an amount paid, Monthly at 1000 with 18 % tax.
void MemberScreensTest::summaryFollowsEachKey()
{
    AppStore &store = AppStore::instance();
    const QVariantMap member { { "gymId", m_gym }, { "id", "80" }, { "name", "Kiran" } };
    Window w;
    RenewMemberSheet *sheet = openRenewSheet(w, member);
    QVERIFY(sheet);
    // Returns a text instead of failing, so the failed comparison shows what was found. A line
    // counts as hidden when its row, the label's parent, was hidden; the label itself does not
    // tell.
    const auto shown = [sheet](const char *name) {
        const QList<QLabel *> found = sheet->findChildren<QLabel *>(QLatin1String(name));
        // One line of that name (a line made anew must not stay beside the one before it).
        if (found.size() != 1)
            return QStringLiteral("%1 lines").arg(found.size());
        return found.first()->parentWidget()->isHidden() ? QStringLiteral("hidden") : found.first()->text();
    };
    const auto summary = [&] {
        return QStringList { shown("summary_Subtotal"), shown("summary_Discount"), shown("summary_GST"),
            shown("summary_Total"), shown("summary_Paid"), shown("summary_Due") }
            .join(QStringLiteral(", "));
    };
    // Works the amounts out apart from the sheet. For a discount of 10 the tax is 18 % of 990,
    // 178.2, rounded to 178, and the total is 990 + 178 = 1168. The discount line is hidden while
    // there is no discount, and the due amount does not go below zero.
    const auto expected = [&store](qint64 discount, qint64 paid) {
        const qint64 tax = qint64(Rows::roundHalfAway((1000 - discount) * 0.18));
        const qint64 total = 1000 - discount + tax;
        return QStringList { store.formatCurrency(1000),
            discount >= 1 ? QStringLiteral("- ") + store.formatCurrency(double(discount))
                          : QStringLiteral("hidden"),
            store.formatCurrency(double(tax)), store.formatCurrency(double(total)),
            store.formatCurrency(double(paid)), store.formatCurrency(double(qMax<qint64>(0, total - paid))) }
            .join(QStringLiteral(", "));
    };
    QCOMPARE(summary(), expected(0, 0));
    auto *discount = sheet->findChild<ui::TextField *>("renewDiscountField");
    auto *paid = sheet->findChild<ui::TextField *>("renewPaidField");
    QTest::mouseClick(discount->lineEdit(), Qt::LeftButton);
    // The numbers are the field's content after each key, and the last digit is the key to press:
    // 1, then 0, then 0 again.
    for (const qint64 typed : { 1, 10, 100 }) {
        QTest::keyClick(discount->lineEdit(), QString::number(typed).back().toLatin1());
        QApplication::processEvents();
        QCOMPARE(summary(), expected(typed, 0));
    }
    // The same way back: deleting from 100 leaves 10, then 1, then an empty field, which counts as
    // 0 and must hide the discount line again.
    for (const qint64 left : { 10, 1, 0 }) {
        QTest::keyClick(discount->lineEdit(), Qt::Key_Backspace);
        QApplication::processEvents();
        QCOMPARE(summary(), expected(left, 0));
    }
    QTest::mouseClick(paid->lineEdit(), Qt::LeftButton);
    // Builds up to exactly the total of 1180, so the cap does not step in and the due amount ends
    // at 0.
    for (const qint64 typed : { 1, 11, 118, 1180 }) {
        QTest::keyClick(paid->lineEdit(), QString::number(typed).back().toLatin1());
        QApplication::processEvents();
        QCOMPARE(summary(), expected(0, typed));
    }
    w.overlays()->closeAllModals();
}

// The guard at opening only sees the row it is given. This test passes a row without the flag, so
// the sheet opens and the refusal has to come from the check made when renewing.
void MemberScreensTest::renewalOfVipMemberFails()
{
    // The row shown says not VIP, the gym's row says VIP: the store refuses and says so.
    AppStore &store = AppStore::instance();
    QVariantMap vip { { "gymId", m_gym }, { "id", "77" }, { "name", "Vikram" }, { "phone", "9000000077" },
        { "vip", true } };
    AwaitTask::run(client().from("members").insert(vip).execute());
    Window w;
    (void)RenewMemberSheet::show(w.frame.get(), { { "id", "77" }, { "name", "Vikram" } });
    QTRY_VERIFY(w.frame->findChild<RenewMemberSheet *>());
    w.frame->findChild<RenewMemberSheet *>()->findChild<QAbstractButton *>("renewButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith(QStringLiteral("Renewal failed: ")), 5000);
    QVERIFY(w.frame->findChild<RenewMemberSheet *>()); // stays open with its inputs
    // Looks in the backend, because a refused renewal must not have written an invoice before it
    // failed.
    for (const Row &invoice : gymRows("payments", m_gym))
        QVERIFY(invoice.value("memberId").toString() != QStringLiteral("77"));
    Q_UNUSED(store);
    w.overlays()->closeAllModals();
    w.overlays()->clearSnackBars();
}

// Saves plans and a batch through the store and then works the plan dialog: a duplicate name is
// refused, and the same dialog, still open, then saves a new plan.
void MemberScreensTest::plansAndBatchesScreens()
{
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.addPlanToCategory(QStringLiteral("Monthly"), 30, 1000));
    AwaitTask::run(store.addExtraSession(QStringLiteral("Yoga")));
    AwaitTask::run(store.addPlanToSession(QStringLiteral("Yoga"), QStringLiteral("Month"), 30, 800));
    AwaitTask::run(
        store.addOrUpdateBatch(QStringLiteral("06:00"), QStringLiteral("Morning"), QStringLiteral("07:00")));
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/plans"));
    QTRY_VERIFY(w.page<PlansScreen>());
    auto *plans = w.page<PlansScreen>();
    // A new plan whose name differs only in case is refused with the typed name.
    plans->findChild<QAbstractButton *>("addGymPlanButton")->click();
    QTRY_VERIFY(w.frame->findChild<QWidget *>("planDialog"));
    // Queued before Save is clicked, since the warning asks for its answer as soon as the
    // duplicate is noticed.
    ui::TestAnswers::push(ui::ModalKind::Dialog, true); // the duplicate warning's OK
    // Guarded, because the second save closes this dialog.
    QPointer<QWidget> dialog = w.frame->findChild<QWidget *>("planDialog");
    type(dialog, "planNameField", QStringLiteral("monthly"));
    dialog->findChild<QAbstractButton *>("planSaveButton")->click();
    QTRY_VERIFY(
        ui::TestAnswers::asked(ui::ModalKind::Dialog).contains(QStringLiteral("duplicateWarningDialog")));
    QVERIFY(w.frame->findChild<QWidget *>("planDialog")); // stays open
    type(dialog, "planNameField", QStringLiteral("Quarterly"));
    // The days are left empty on purpose; the plan is then saved with 30 days, as checked below.
    type(dialog, "planDaysField", QStringLiteral(""));
    dialog->findChild<QAbstractButton *>("planSaveButton")->click();
    QTRY_VERIFY(!w.frame->findChild<QWidget *>("planDialog"));
    QCOMPARE(store.planDays(QStringLiteral("Quarterly")), qint64(30));
    plans->findChild<QAbstractButton *>("sessionHeader")->click();
    w.shot(QStringLiteral("plans"));

    auto *batches = new BatchesScreen;
    (void)w.nav()->push(batches);
    QTRY_VERIFY(w.page<BatchesScreen>());
    w.shot(QStringLiteral("batches"));
}

// An empty name saves nothing and the field says so; "Cancel" closes a dialog unsaved.
void MemberScreensTest::planDialogsSayWhatIsMissing()
{
    AppStore &store = AppStore::instance();
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/plans"));
    QTRY_VERIFY(w.page<PlansScreen>());
    auto *plans = w.page<PlansScreen>();
    // Earlier tests leave plans behind, so the counts are taken here and compared at the end
    // instead of being fixed numbers.
    const qsizetype gymPlans = store.getGymPlans().size();
    const qsizetype sessions = store.getExtraSessions().size();
    // The plan and the session dialog must behave alike, so both run through the same steps with
    // their own button, field and message.
    for (const auto &[add, dialogName, field, message] :
        { std::tuple("addGymPlanButton", "planDialog", "planNameField", "Please enter a plan name"),
            std::tuple(
                "addSessionButton", "sessionDialog", "sessionNameField", "Please enter a session name") }) {
        plans->findChild<QAbstractButton *>(QLatin1String(add))->click();
        QTRY_VERIFY(w.frame->findChild<QWidget *>(QLatin1String(dialogName)));
        QWidget *dialog = w.frame->findChild<QWidget *>(QLatin1String(dialogName));
        auto *name = dialog->findChild<ui::TextField *>(QLatin1String(field));
        // Three blanks count as an empty name, just like a field left alone.
        type(dialog, field, QStringLiteral("   "));
        // Found by its type, which works in both dialogs whatever their save button is called.
        dialog->findChild<ui::PrimaryButton *>()->click();
        QTRY_COMPARE(name->errorText(), QString::fromLatin1(message));
        QVERIFY(w.frame->findChild<ui::TextField *>(QLatin1String(field))); // still open
        w.shot(QStringLiteral("plans-empty-name-") + QLatin1String(field));
        // Typing takes the message away.
        QTest::keyClicks(name->lineEdit(), QStringLiteral("Zumba"));
        QCOMPARE(name->errorText(), QString());
        // The name is valid by now, so Save would have added it. That the counts stay the same
        // therefore shows what Cancel does, and not just that an empty name is refused.
        dialog->findChild<QAbstractButton *>(QStringLiteral("planCancelButton"))->click();
        QTRY_VERIFY(!w.frame->findChild<ui::TextField *>(QLatin1String(field)));
    }
    QCOMPARE(store.getGymPlans().size(), gymPlans);
    QCOMPARE(store.getExtraSessions().size(), sessions);
}

// A price typed with decimals into the whole-number field stays as typed with its note, and
// the dialog saves nothing until it reads as a number; then it saves that number.
void MemberScreensTest::planPriceKeepsWhatIsTyped()
{
    AppStore &store = AppStore::instance();
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/plans"));
    QTRY_VERIFY(w.page<PlansScreen>());
    w.page<PlansScreen>()->findChild<QAbstractButton *>(QStringLiteral("addGymPlanButton"))->click();
    QTRY_VERIFY(w.frame->findChild<QWidget *>(QStringLiteral("planDialog")));
    QWidget *dialog = w.frame->findChild<QWidget *>(QStringLiteral("planDialog"));
    type(dialog, "planNameField", QStringLiteral("Decimal Plan"));
    auto *price = dialog->findChild<ui::TextField *>(QStringLiteral("planPriceField"));
    type(dialog, "planPriceField", QStringLiteral("999.50"));
    QCOMPARE(price->text(), QStringLiteral("999.50"));
    QCOMPARE(price->noticeText(), QStringLiteral("Whole numbers only"));
    w.shot(QStringLiteral("plans-price-decimal"));
    // Enter in the field and the button both leave the dialog open, nothing saved.
    QTest::keyClick(price->lineEdit(), Qt::Key_Return);
    dialog->findChild<ui::PrimaryButton *>()->click();
    QApplication::processEvents();
    QVERIFY(w.frame->findChild<QWidget *>(QStringLiteral("planDialog")));
    // The focus stays in the field with the problem, so that the user can go on typing there; the
    // backspaces below go to it.
    QVERIFY(price->lineEdit()->hasFocus());
    // An empty result means that no plan of this name exists; otherwise a copy of the plan's row
    // comes back for the price check.
    const auto named = [&store] {
        for (const Row &plan : store.getGymPlans()) {
            if (plan.value(QStringLiteral("name")).toString() == QLatin1String("Decimal Plan"))
                return std::optional<Row>(plan);
        }
        return std::optional<Row>();
    };
    QVERIFY(!named());
    // Takes ".50" away again, which leaves 999. The field did not change the text by itself
    // before: cutting at the point or dropping it (99950) would save a price nobody typed.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(price->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(price->text(), QStringLiteral("999"));
    QVERIFY(price->noticeText().isEmpty());
    dialog->findChild<ui::PrimaryButton *>()->click();
    // Saved: the dialog closes once the write is done.
    QTRY_VERIFY_WITH_TIMEOUT(!w.frame->findChild<QWidget *>(QStringLiteral("planDialog")), 10000);
    QVERIFY(named().has_value());
    QCOMPARE(named()->value(QStringLiteral("price")).toLongLong(), qint64(999));
}

// One "Add" is one batch, also once the realtime listener brings the written row back; a
// name already used (in any case, with any blanks) is refused; typed times are the stored
// times; "Remove" removes that batch alone.
void MemberScreensTest::batchesThroughTheScreen()
{
    // The dialog starts at the hour of the clock and ends an hour later: late in the evening
    // that runs past midnight, which a batch cannot. The day's middle, whenever this runs.
    Clock::setAdvancing(QDateTime(Clock::today(), QTime(10, 0)));
    // Puts the real clock back on each way out, also when a check fails and returns early, so
    // later tests do not run on the fixed time.
    const auto realClock = qScopeGuard([] { Clock::reset(); });
    AppStore &store = AppStore::instance();
    // The listener follows the active gym, and the list is filled from that gym's stored batches,
    // so the counts below start from what the backend holds.
    store.activeGymId = m_gym;
    store.batches = gymRows("batches", m_gym);
    store.startBatchListener();
    // The listener starts from a read of the table; one that lands after the add below was
    // read before it, and the list would lack the new batch until its own delivery came.
    QTRY_VERIFY_WITH_TIMEOUT(
        store.batchesSubscription && store.batchesSubscription->phase() == Supabase::StreamPhase::Live,
        10000);
    Window w;
    auto *screen = new BatchesScreen;
    (void)w.nav()->push(screen);
    QTRY_VERIFY(w.page<BatchesScreen>());
    // Counts and does not just look, because the risk is a batch listed twice: once from the save
    // and once from the realtime echo. The next lambda counts the same on the page.
    const auto named = [&store](const QString &name) {
        return std::count_if(store.batches.cbegin(), store.batches.cend(),
            [&](const Row &b) { return b.value("name").toString() == name; });
    };
    const auto tiles = [screen](const QString &title) {
        const auto all = screen->findChildren<ui::ListTile *>(QStringLiteral("batchTile"));
        return std::count_if(all.cbegin(), all.cend(), [&](ui::ListTile *t) { return t->title() == title; });
    };

    screen->findChild<QAbstractButton *>("addBatchBarButton")->click();
    QTRY_VERIFY(w.frame->findChild<QWidget *>("batchDialog"));
    QWidget *dialog = w.frame->findChild<QWidget *>("batchDialog");
    type(dialog, "batchNameField", QStringLiteral("Late Night"));
    // Times typed into the picker: the hour and minute are what the batch keeps.
    for (const auto &[which, typed] : { std::pair("from", "9:05 pm"), std::pair("to", "2230") }) {
        dialog->findChild<QAbstractButton *>(QStringLiteral("batch_") + QLatin1String(which) + "Pick")
            ->click();
        QTRY_VERIFY(w.frame->findChild<QLineEdit *>("timeEdit"));
        auto *edit = w.frame->findChild<QLineEdit *>("timeEdit");
        // Keys sent before the picker's field has the focus could be lost or go elsewhere.
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, QString::fromLatin1(typed));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(!w.frame->findChild<QLineEdit *>("timeEdit"));
    }
    w.shot(QStringLiteral("batch-add-typed-times"));
    dialog->findChild<QAbstractButton *>("batchSaveButton")->click();
    QTRY_VERIFY(!w.frame->findChild<QWidget *>("batchDialog"));
    QCOMPARE(named("Late Night"), 1);

    // Another desk's batch arrives through the same listener, after the echo of ours.
    AwaitTask::run(client()
                       .from("batches")
                       .upsert(QVariantMap { { "gymId", m_gym }, { "id", "Zulu" }, { "name", "Zulu" },
                           { "from", "05:00" }, { "to", "06:00" } })
                       .execute());
    // Once this batch is listed, the echo of the earlier add has had its turn as well. The count
    // of "Late Night" taken after it would therefore show a double.
    QTRY_COMPARE_WITH_TIMEOUT(named("Zulu"), 1, 10000);
    QCOMPARE(named("Late Night"), 1);
    QTRY_COMPARE(tiles("Late Night"), 1);
    // Looks the row up in the backend by id, which is the batch's name. When there is none, the
    // empty row makes the time comparisons fail.
    const Row stored = [&] {
        for (const Row &row : gymRows("batches", m_gym))
            if (row.value("id").toString() == "Late Night")
                return row;
        return Row();
    }();
    QCOMPARE(stored.value("from").toString(), QStringLiteral("21:05"));
    QCOMPARE(stored.value("to").toString(), QStringLiteral("22:30"));
    w.shot(QStringLiteral("batches-after-add"));

    // The same name again, in another case and with other blanks.
    screen->findChild<QAbstractButton *>("addBatchBarButton")->click();
    QTRY_VERIFY(w.frame->findChild<QWidget *>("batchDialog"));
    dialog = w.frame->findChild<QWidget *>("batchDialog");
    type(dialog, "batchNameField", QStringLiteral("  late   NIGHT "));
    dialog->findChild<QAbstractButton *>("batchSaveButton")->click();
    QTRY_COMPARE(w.overlays()->currentSnackBarText(), QStringLiteral("Batch with this name already exists"));
    QVERIFY(w.frame->findChild<QWidget *>("batchDialog"));
    dialog->findChild<QAbstractButton *>("batchCancelButton")->click();
    QTRY_VERIFY(!w.frame->findChild<QWidget *>("batchDialog"));
    QCOMPARE(named("Late Night"), 1);

    // Removing it removes it alone.
    for (ui::ListTile *tile : screen->findChildren<ui::ListTile *>(QStringLiteral("batchTile"))) {
        if (tile->title() == QLatin1String("Late Night")) {
            ui::TestAnswers::push(ui::ModalKind::Confirm, true);
            tile->findChild<QAbstractButton *>("removeBatchButton")->click();
            break;
        }
    }
    QTRY_COMPARE(named("Late Night"), 0);
    QTest::qWait(500); // a late delivery of the removal would land here
    QCOMPARE(named("Late Night"), 0);
    QCOMPARE(named("Zulu"), 1);
    // The backend is checked as well as the store, since a batch gone only from the list would
    // come back with the next read.
    QStringList left;
    for (const Row &row : gymRows("batches", m_gym))
        left << row.value("id").toString();
    QVERIFY(!left.contains("Late Night"));
    QVERIFY(left.contains("Zulu"));
    // Stops the deliveries, so that batches written by later tests do not change the store's list
    // behind their back.
    AwaitTask::run(store.stopAllListeners());
}

// The plans and batches pages share the catalogue area: each builds its list again only
// for a change of its own rows, never for invoices or statistics.
void MemberScreensTest::screensRebuildOnlyForWhatTheyShow()
{
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.addPlanToCategory(QStringLiteral("Monthly"), 30, 1000));
    AwaitTask::run(
        store.addOrUpdateBatch(QStringLiteral("06:00"), QStringLiteral("Morning"), QStringLiteral("07:00")));
    PlansScreen plans;
    BatchesScreen batches;
    // The pointer turns null when its widget is deleted, so it can still be asked after a rebuild.
    const auto first = [](QWidget *page, const char *name) {
        return QPointer<QWidget>(page->findChild<QWidget *>(QString::fromLatin1(name)));
    };
    QPointer<QWidget> plan = first(&plans, "planCard");
    QPointer<QWidget> batch = first(&batches, "batchTile");
    QVERIFY(plan && batch);

    // Invoices and statistics are announced without any change to plans or batches; both widgets
    // must live on inside their pages.
    store.notify(StoreArea::payments, RowChanges::changedRow(QStringLiteral("1")));
    store.notify(StoreArea::statistics);
    QVERIFY(plan && plans.isAncestorOf(plan));
    QVERIFY(batch && batches.isAncestorOf(batch));

    // The end time differs from the one saved before, 07:30 instead of 07:00, so this is a real
    // change of the row.
    AwaitTask::run(
        store.addOrUpdateBatch(QStringLiteral("06:00"), QStringLiteral("Morning"), QStringLiteral("07:30")));
    QVERIFY(plan && plans.isAncestorOf(plan)); // a batch is not a plan
    // Two cases count as replaced: the tile is already deleted, or it has been taken out of the
    // page and waits for its deletion.
    QVERIFY(!batch || !batches.isAncestorOf(batch));
    // Taken anew, since the old pointer no longer stands for what the page shows and the next step
    // needs a tile that is in it.
    batch = first(&batches, "batchTile");

    // The price goes up to 1100 and stays there. The tests that expect amounts from 1000 come
    // before this one.
    AwaitTask::run(store.addPlanToCategory(QStringLiteral("Monthly"), 30, 1100));
    QVERIFY(!plan || !plans.isAncestorOf(plan));
    QVERIFY(batch && batches.isAncestorOf(batch)); // a plan is not a batch
}

// The sheet keeps the row it was opened with, and the other desk writes to the backend directly.
// Saving must notice that the address was changed on both sides, stop once and tell the user, and
// go through when saved a second time.
void MemberScreensTest::editSheetSaysWhatAnotherDeskChanged()
{
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.memberMode = false;
    const QString now = Rows::isoLocal(Clock::now());
    const QVariantMap seeded { { "gymId", m_gym }, { "id", "701" }, { "name", "Aarav" },
        { "phone", "9812345670" }, { "phoneStr", "9812345670" }, { "address", "1 Main St" },
        { "gender", "Male" }, { "countryCode", "91" }, { "plan", "Monthly" }, { "vip", false },
        { "nameLower", "aarav" }, { "startDate", now },
        { "endDate", Rows::isoLocal(Clock::now().addDays(30)) }, { "createdAt", now }, { "updatedAt", now } };
    AwaitTask::run(client().from("members").upsert(seeded).execute());
    // Loads the store's list from the backend after the write, so that the sheet opens with the
    // row as stored and the later change is the only difference.
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    QVariantMap member;
    for (const Row &row : std::as_const(store.members)) {
        if (Rows::text(row.value("id")) == "701")
            member = QVariantMap(row);
    }
    QVERIFY(!member.isEmpty());

    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/editMember"), member);
    QTRY_VERIFY(w.frame->findChild<EditMemberSheet *>());
    auto *sheet = w.frame->findChild<EditMemberSheet *>();

    // While the sheet is open, the other desk renames him and changes his address.
    const QVariantMap other { { "name", "Aarav Kumar" }, { "address", "12 Park Street" } };
    // Only these two columns are written, past the store, so the open sheet still holds the old
    // name and address.
    AwaitTask::run(client().from("members").update(other).eq("gymId", m_gym).eq("id", "701").execute());

    type(sheet, "addressField", "7 Lake Road");
    sheet->findChild<QAbstractButton *>("saveMemberButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.overlays()->currentSnackBarText().isEmpty(), 10000);
    // The message names the address alone. The name was changed too, but this desk did not touch
    // it, so there is nothing to decide.
    QCOMPARE(w.overlays()->currentSnackBarText(),
        QStringLiteral(
            "Another desk changed this member meanwhile: Address is now “12 Park Street”. Nothing was "
            "saved; check and save again to keep your change."));
    // The field repeats the stored value, so the user still sees it after the snack bar has gone.
    QCOMPARE(sheet->findChild<ui::TextField *>("addressField")->helperText(),
        QStringLiteral("Changed on another desk; stored now: “12 Park Street”"));
    QVariantMap stored = AwaitTask::run(
        client().from("members").select().eq("gymId", m_gym).eq("id", "701").maybeSingle().execute())
                             .row();
    QCOMPARE(stored.value("address").toString(), QStringLiteral("12 Park Street"));
    // The sheet must be ready for another save, or the second attempt below could do nothing.
    QVERIFY(!sheet->isSaving());

    // Saved again: this desk's address goes in knowingly; the name the other desk gave stays.
    w.overlays()->clearSnackBars();
    sheet->findChild<QAbstractButton *>("saveMemberButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.frame->findChild<EditMemberSheet *>(), 10000);
    stored = AwaitTask::run(
        client().from("members").select().eq("gymId", m_gym).eq("id", "701").maybeSingle().execute())
                 .row();
    QCOMPARE(stored.value("address").toString(), QStringLiteral("7 Lake Road"));
    // The sheet was opened with "Aarav" and still shows it. That the new name survives means the
    // save does not write back fields that were left alone.
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Aarav Kumar"));
}

// Each row seeds a member of its own and tells what is picked and typed. The last two columns are
// what the backend must hold after the save.
void MemberScreensTest::editSheetStoresThePhoneWithItsCountry_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("storedPhone");
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<QString>("country"); // picked in the sheet; none: left as it opened
    QTest::addColumn<QString>("typed"); // none: the number left as shown
    QTest::addColumn<QString>("phone"); // stored afterwards
    QTest::addColumn<QString>("code");
    QTest::newRow("new number, same country") << "721"
                                              << "9812000721"
                                              << "91"
                                              << ""
                                              << "9812100721"
                                              << "9812100721"
                                              << "91";
    QTest::newRow("new number, another country") << "722"
                                                 << "9812000722"
                                                 << "91"
                                                 << "AE"
                                                 << "501000722"
                                                 << "501000722"
                                                 << "971";
    // No digit changes here, only the country, so the save has to notice a new code on its own: 91
    // becomes 1.
    QTest::newRow("same digits under another country") << "723"
                                                       << "9812000723"
                                                       << "91"
                                                       << "US"
                                                       << ""
                                                       << "9812000723"
                                                       << "1";
    // The desk's gym is in India: a member of another country keeps his code when only his
    // address changes.
    QTest::newRow("number unchanged keeps its code") << "724"
                                                     << "501000724"
                                                     << "971"
                                                     << ""
                                                     << ""
                                                     << "501000724"
                                                     << "971";
}

// Opens the edit sheet on a stored member, changes the country, the number, both or neither, and
// reads the phone and its code back from the backend.
void MemberScreensTest::editSheetStoresThePhoneWithItsCountry()
{
    QFETCH(QString, id);
    QFETCH(QString, storedPhone);
    QFETCH(QString, storedCode);
    QFETCH(QString, country);
    QFETCH(QString, typed);
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.memberMode = false;
    store.countryDialCode = QStringLiteral("+91");
    auto restoreDialCode = qScopeGuard([&store] { store.countryDialCode = QStringLiteral("+91"); });
    const QString now = Rows::isoLocal(Clock::now());
    const QVariantMap seeded { { "gymId", m_gym }, { "id", id }, { "name", "Zara" }, { "phone", storedPhone },
        { "phoneStr", storedPhone }, { "address", "1 Main St" }, { "gender", "Female" },
        { "countryCode", storedCode }, { "plan", "Monthly" }, { "nameLower", "zara" }, { "createdAt", now },
        { "updatedAt", now } };
    AwaitTask::run(client().from("members").upsert(seeded).execute());
    const QVariantMap member = AwaitTask::run(
        client().from("members").select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute())
                                   .row();

    Window w;
    (void)w.nav()->push(new QWidget);
    (void)w.nav()->pushNamed(QStringLiteral("/editMember"), member);
    QTRY_VERIFY(w.frame->findChild<EditMemberSheet *>());
    auto *sheet = w.frame->findChild<EditMemberSheet *>();
    if (!country.isEmpty()) {
        // The answer is the country's two-letter code and has to be queued before the click that
        // opens the list of countries.
        ui::TestAnswers::push(ui::ModalKind::Sheet, country);
        sheet->findChild<QAbstractButton *>("countryButton")->click();
        // The wait ends when the sheet has taken its answer; saving sooner could still use the old
        // country.
        QTRY_VERIFY(!ui::TestAnswers::has(ui::ModalKind::Sheet));
        QFETCH(QString, code);
        // The plus sign and the blank frame the code, so "+1 " does not match a button that still
        // shows "+91 ".
        QTRY_VERIFY(sheet->findChild<QAbstractButton *>("countryButton")
                        ->text()
                        .contains(QLatin1Char('+') + code + QLatin1Char(' ')));
    }
    if (!typed.isEmpty())
        type(sheet, "mobileField", typed);
    // The address changes in each row, so there is something to save even where number and country
    // stay as they were, which is the case where the code must not be replaced by the gym's own.
    type(sheet, "addressField", QStringLiteral("9 Palm Road"));
    sheet->findChild<QAbstractButton *>("saveMemberButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.frame->findChild<EditMemberSheet *>(), 10000);

    const QVariantMap stored = AwaitTask::run(
        client().from("members").select().eq("gymId", m_gym).eq("id", id).maybeSingle().execute())
                                   .row();
    QCOMPARE(stored.value("address").toString(), QStringLiteral("9 Palm Road"));
    // QTEST compares with the column of that name in the current data row, so these values need no
    // fetch of their own.
    QTEST(stored.value("phone").toString(), "phone");
    QTEST(stored.value("countryCode").toString(), "code");
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MemberScreensTest)
#include "tst_member_screens.moc"
