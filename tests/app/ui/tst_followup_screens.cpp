// The follow-up lists driven offscreen on a gym of the local backend: enquiry writes the
// backend refuses or never receives are reported and the list put back; a due card shows
// the payment history the store's payment writer stored, and a payment shows on its card
// while the other cards stay; the expiry windows agree with the
// store's reads at a day's edges; a filter of the inactive list that leaves no rows keeps
// the search and the filters on screen; an inactive tile's due follows its member's invoices
// changed after the list was made, and the other tiles stay as they were.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "SeedIds.h"
#include "TestAccounts.h"
#include "config/ResponsiveLayout.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "json/Json.h"
#include "system/Clock.h"
#include "system/UrlLauncher.h"
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/Selection.h"
#include "ui/controls/TextArea.h"
#include "ui/controls/TextField.h"
#include "ui/country/Countries.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/overlay/OverlayManager.h"
#include "ui/overlay/SnackBarWidget.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/followup/EnquiryScreen.h"
#include "ui/screens/followup/ExpiryMembersScreen.h"
#include "ui/screens/followup/InactiveMembersScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QUrlQuery>

using namespace screens_test;

namespace {

RowList gymRows(const QString &table, const QString &gymId)
{
    return AwaitTask::run(client().from(table).select("*").eq("gymId", gymId).execute()).rows();
}

void type(QWidget *root, const QString &field, const QString &text)
{
    auto *f = root->findChild<ui::TextField *>(field);
    QVERIFY2(f, qPrintable(field));
    f->lineEdit()->selectAll();
    QTest::keyClicks(f->lineEdit(), text);
}

QStringList labels(QWidget *root, const QString &name)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>(name)) {
        if (l->isVisibleTo(root))
            out.append(l->text());
    }
    return out;
}

// A member row of the gym written to the backend.
void seedMember(const QString &gym, const QString &id, const QString &name, const QVariantMap &extra = {})
{
    QVariantMap member = { { "gymId", gym }, { "id", id }, { "name", name }, { "nameLower", name.toLower() },
        { "gender", "Female" }, { "phone", QString("98" + QString::number(10000000 + id.toInt())) },
        { "plan", "Monthly" }, { "startDate", Rows::isoLocal(Clock::now().addDays(-30)) },
        { "endDate", Rows::isoLocal(Clock::now()) } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        member.insert(it.key(), it.value());
    AwaitTask::run(client().from("members").upsert(member).execute());
}

qint64 s_invoiceId = 0;

// An unpaid invoice of the member, with an empty payment history.
QVariantMap seedInvoice(
    const QString &gym, const QString &memberId, qint64 price, const QVariantMap &extra = {})
{
    if (s_invoiceId == 0)
        s_invoiceId = SeedIds::firstInvoiceId(Clock::now());
    const QString id = QString::number(++s_invoiceId);
    QVariantMap invoice = { { "gymId", gym }, { "id", id }, { "invoiceNo", s_invoiceId % 100000 },
        { "memberId", memberId }, { "type", "Renewal" }, { "date", Rows::isoLocal(Clock::now()) },
        { "startDate", Rows::isoLocal(Clock::now()) },
        { "endDate", Rows::isoLocal(Clock::now().addDays(30)) }, { "plan", "Monthly" }, { "price", price },
        { "total", double(price) }, { "paid", qint64(0) }, { "paymentMode", "Cash" },
        { "paymentsHistory", QVariantList() } };
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        invoice.insert(it.key(), it.value());
    AwaitTask::run(client().from("payments").insert(invoice).execute());
    return invoice;
}

} // namespace

class FollowUpScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void enquiryAddRefusedIsReportedAndPutBack();
    void enquiryDeleteFailureIsReportedAndPutBack();
    void longEnquiryTextsWrapInTheirCard();
    void enquiryDialogFitsTheSmallestWindow();
    void enquiryPhoneSaysWhatIsWrongWhileTyping();
    void dueCardShowsStoredHistory();
    void dueListFollowsPayments();
    void dueListMakesEveryCard();
    void dueSearchWithoutHitsSaysSo();
    void dueCardShowsTheMembersNameAsItIsNow();
    void reminderShowsTheNumberItGoesTo_data();
    void reminderShowsTheNumberItGoesTo();
    void reminderNamesTheStoredNumber_data();
    void reminderNamesTheStoredNumber();
    void expiryWindowsAtDayEdges();
    void inactiveFilterWithoutRowsKeepsFilters();
    void inactiveDueFollowsInvoices();

private:
    QString m_gym;
};

void FollowUpScreensTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("followup")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    AppStore &store = AppStore::instance();
    store.currencyCode = QStringLiteral("INR");
    store.countryDialCode = QStringLiteral("+91");
}

void FollowUpScreensTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.memberMode = false;
}

void FollowUpScreensTest::enquiryAddRefusedIsReportedAndPutBack()
{
    AppStore &store = AppStore::instance();
    store.enquiries = gymRows("enquiries", m_gym);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QVERIFY(screen);
    screen->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    QCOMPARE(dialog->country().code, QStringLiteral("IN"));
    type(dialog, "enquiryNameField", "Asha");
    type(dialog, "enquiryPhoneField", "98765432101"); // the eleventh digit is not taken
    QCOMPARE(dialog->findChild<ui::TextField *>("enquiryPhoneField")->text(), QStringLiteral("9876543210"));
    dialog->findChild<ui::TextArea *>("enquiryCommentsField")->setText(QStringLiteral("Wants mornings"));

    // A gym this operator may not write: the backend refuses the row.
    store.activeGymId = QStringLiteral("GYM000000001");
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith("Could not add the enquiry: "), 10000);
    store.activeGymId = m_gym;
    QVERIFY(w.frame->findChild<AddEnquiryDialog *>()); // still open, with what was typed
    QCOMPARE(dialog->findChild<ui::TextField *>("enquiryNameField")->text(), QStringLiteral("Asha"));
    QVERIFY(store.enquiries.isEmpty());
    QVERIFY(screen->shownRows().isEmpty());
    QVERIFY(gymRows("enquiries", m_gym).isEmpty());
    w.overlays()->clearSnackBars();

    // Tried again with the gym's rights, the row is stored and the dialog closes.
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText(), QStringLiteral("Enquiry added successfully ✅"), 10000);
    QTRY_VERIFY(!w.frame->findChild<AddEnquiryDialog *>());
    QCOMPARE(screen->shownRows().size(), 1);
    QCOMPARE(gymRows("enquiries", m_gym).size(), 1);
    w.overlays()->clearSnackBars();

    // The same phone under another name is refused before anything is written.
    screen->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    dialog = w.frame->findChild<AddEnquiryDialog *>();
    type(dialog, "enquiryNameField", "Someone Else");
    type(dialog, "enquiryPhoneField", "9876543210");
    dialog->findChild<ui::TextArea *>("enquiryCommentsField")->setText(QStringLiteral("Again"));
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    QTRY_COMPARE(
        w.overlays()->currentSnackBarText(), QStringLiteral("This number already exists in enquiries"));
    QCOMPARE(gymRows("enquiries", m_gym).size(), 1);
    // The message leaves the dialog's buttons free to click.
    const QList<ui::SnackBarWidget *> snacks = w.frame->findChildren<ui::SnackBarWidget *>();
    QVERIFY(!snacks.isEmpty());
    const QWidget *snack = snacks.constLast();
    for (const char *name : { "enquiryAddButton", "enquiryCancelButton" }) {
        auto *button = dialog->findChild<QWidget *>(QLatin1String(name));
        QVERIFY(!snack->geometry().intersects(QRect(button->mapTo(w.frame.get(), QPoint()), button->size())));
    }
    // A tap beside the dialog does not close it; Esc is its "Cancel", once the details typed
    // into it are given up.
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    QTest::keyClick(dialog->findChild<ui::TextField *>("enquiryNameField")->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(!w.frame->findChild<AddEnquiryDialog *>());
    QCOMPARE(
        ui::TestAnswers::asked(ui::ModalKind::Confirm).constLast(), QStringLiteral("discardEditsDialog"));
    QCOMPARE(gymRows("enquiries", m_gym).size(), 1);
}

void FollowUpScreensTest::enquiryDeleteFailureIsReportedAndPutBack()
{
    AppStore &store = AppStore::instance();
    AwaitTask::run(store.addEnquiry("", "Call back", "Male", "Ravi", "9000000001"));
    store.enquiries = gymRows("enquiries", m_gym);
    const int before = store.enquiries.size();
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QCOMPARE(screen->shownRows().size(), before);
    const QString id = Rows::text(screen->shownRows().first().value("id"));

    // The server is gone: the delete fails, the row comes back and the user is told.
    Supabase::SupabaseClient *real = store.client;
    auto gone = std::make_unique<Supabase::SupabaseClient>(
        TestAccounts::settings(TestAccounts::closedPortUrl(), info()->anonKey, 3000));
    store.client = gone.get();
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    (void)screen->_confirmDelete(screen->shownRows().first());
    QTRY_VERIFY_WITH_TIMEOUT(
        w.overlays()->currentSnackBarText().startsWith("Could not delete the enquiry: "), 15000);
    store.client = real;
    QCOMPARE(screen->shownRows().size(), before);
    QCOMPARE(Rows::text(screen->shownRows().first().value("id")), id);
    QCOMPARE(gymRows("enquiries", m_gym).size(), before);
    w.overlays()->clearSnackBars();

    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    (void)screen->_confirmDelete(screen->shownRows().first());
    QTRY_COMPARE_WITH_TIMEOUT(w.overlays()->currentSnackBarText(), QStringLiteral("Enquiry deleted"), 10000);
    QCOMPARE(screen->shownRows().size(), before - 1);
    QCOMPARE(gymRows("enquiries", m_gym).size(), before - 1);
}

// A long name, address or comment, of words or of one long word, wraps inside its card: the
// card is no wider than the list, and each text lies inside it.
void FollowUpScreensTest::longEnquiryTextsWrapInTheirCard()
{
    AppStore &store = AppStore::instance();
    const QString words = QStringLiteral("Flat 12 Rose Garden Lane ").repeated(20);
    const QString word = QStringLiteral("x").repeated(300);
    AwaitTask::run(
        store.addEnquiry(words, word, "Female", QStringLiteral("Meena").repeated(40), "9000000002"));
    store.enquiries = gymRows("enquiries", m_gym);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QVERIFY(screen);
    // The card and its texts, found by what they say.
    const auto labelOf = [](QWidget *in, const QString &start) -> QLabel * {
        for (QLabel *l : in->findChildren<QLabel *>()) {
            if (l->text().remove(QChar(0x200B)).startsWith(start))
                return l;
        }
        return nullptr;
    };
    ui::Card *card = nullptr;
    for (auto *c : screen->findChildren<ui::Card *>(QStringLiteral("enquiryTile"))) {
        if (labelOf(c, QStringLiteral("Meena")))
            card = c;
    }
    QVERIFY(card);
    auto *area = screen->findChild<QScrollArea *>();
    QVERIFY(area);
    area->ensureWidgetVisible(card);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 20));
    QLabel *name = labelOf(card, QStringLiteral("Meena"));
    QLabel *address = labelOf(card, QStringLiteral("📍"));
    QLabel *comments = labelOf(card, QStringLiteral("💬"));
    QVERIFY(name && address && comments);
    QTRY_VERIFY(address->isVisible() && comments->isVisible());
    QApplication::processEvents();
    w.shot(QStringLiteral("enquiry-long-texts"));
    QVERIFY2(card->width() <= area->viewport()->width(),
        qPrintable(QStringLiteral("%1 > %2").arg(card->width()).arg(area->viewport()->width())));
    for (QLabel *label : { name, address, comments }) {
        const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
        QVERIFY2(card->rect().contains(inCard), qPrintable(label->text().left(20)));
        QVERIFY2(label->height() > 2 * label->fontMetrics().height(), qPrintable(label->text().left(20)));
    }
}

// The payment writer stores history entries without a type; both kinds of card list them.
void FollowUpScreensTest::dueCardShowsStoredHistory()
{
    AppStore &store = AppStore::instance();
    seedMember(m_gym, "301", "Due Dana");
    const QVariantMap gymInvoice = seedInvoice(m_gym, "301", 2000);
    const QVariantMap extraInvoice = seedInvoice(
        m_gym, "301", 900, { { "type", "extra" }, { "extraSession", "Yoga" }, { "plan", "Yoga" } });
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    AwaitTask::run(store.recordPayment(Row(gymInvoice), 500, QStringLiteral("UPI")));
    AwaitTask::run(store.recordPayment(Row(extraInvoice), 300, QStringLiteral("Card")));

    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->shownInvoices().size() >= 2, 10000);
    for (const auto &[invoice, line] : { std::pair { gymInvoice, QStringLiteral(" via UPI") },
             std::pair { extraInvoice, QStringLiteral(" via Card") } }) {
        ui::Card *card = nullptr;
        for (auto *c : screen->findChildren<ui::Card *>("dueCard")) {
            if (c->property("invoiceId") == invoice.value("id"))
                card = c;
        }
        QVERIFY(card);
        Q_EMIT card->clicked();
        const QStringList entries = labels(card, "dueHistoryEntry");
        QCOMPARE(entries.size(), 1);
        QVERIFY2(entries.first().endsWith(line), qPrintable(entries.first()));
    }
}

// A part payment shows on its invoice's card at once while the other cards stay as they
// were; an invoice paid in full leaves the list.
void FollowUpScreensTest::dueListFollowsPayments()
{
    AppStore &store = AppStore::instance();
    seedMember(m_gym, "501", "Paying Pia");
    const QVariantMap first = seedInvoice(m_gym, "501", 1000);
    const QVariantMap second = seedInvoice(m_gym, "501", 800);
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    const auto cardOf = [screen](const QVariantMap &invoice) -> ui::Card * {
        for (auto *card : screen->findChildren<ui::Card *>("dueCard")) {
            if (card->property("invoiceId") == invoice.value("id"))
                return card;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(cardOf(first) && cardOf(second), 10000);
    const QPointer<ui::Card> untouched = cardOf(second);

    AwaitTask::run(store.recordPayment(Row(first), 400, QStringLiteral("UPI")));
    QTRY_VERIFY(labels(cardOf(first), "dueCardAmounts").value(0).startsWith(store.formatCurrency(600)));
    QCOMPARE(cardOf(second), untouched.data());

    AwaitTask::run(store.recordPayment(Row(second), 800, QStringLiteral("Cash")));
    QTRY_VERIFY(!cardOf(second));
    QVERIFY(cardOf(first));
}

// A long due list makes the cards of its first view at once and the others in the turns after:
// in the end every invoice listed has its card, in the list's order.
void FollowUpScreensTest::dueListMakesEveryCard()
{
    AppStore &store = AppStore::instance();
    seedMember(m_gym, "611", "Many Dues");
    for (int i = 0; i < 14; ++i)
        seedInvoice(m_gym, "611", 1100 + 10 * i);
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(screen->shownInvoices().size() >= 14, 10000);
    const auto cardIds = [screen] {
        QStringList ids;
        for (auto *card : screen->findChildren<ui::Card *>("dueCard")) {
            if (card->isVisible())
                ids.append(card->property("invoiceId").toString());
        }
        return ids;
    };
    QStringList listed;
    for (const QVariantMap &invoice : screen->shownInvoices())
        listed.append(invoice.value("id").toString());
    QTRY_COMPARE(cardIds(), listed);
}

// A search of the due list that finds nothing says so: "No dues pending!" is not said of a
// list that holds dues.
void FollowUpScreensTest::dueSearchWithoutHitsSaysSo()
{
    AppStore &store = AppStore::instance();
    seedMember(m_gym, "401", "Owes Olga");
    seedInvoice(m_gym, "401", 1000);
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->shownInvoices().isEmpty(), 10000);
    auto *empty = screen->findChild<QLabel *>(QStringLiteral("dueEmptyText"));
    QVERIFY(empty && !empty->isVisible());
    type(screen, QStringLiteral("dueSearchField"), QStringLiteral("Zed Nobody"));
    QTRY_VERIFY(empty->isVisible());
    QCOMPARE(empty->text(),
        QStringLiteral("No dues match \"Zed Nobody\"")
            + (store.invoicesHasMore ? QStringLiteral(" among those loaded") : QString()));
    w.shot(QStringLiteral("due-search-no-hits"));
    type(screen, QStringLiteral("dueSearchField"), QStringLiteral("olga"));
    QTRY_VERIFY(!empty->isVisible());
}

// An invoice keeps the name its member had when it was written; his due card shows his name
// as it is now, after a rename at this desk and after one another desk made, and a search of
// the list finds him by it.
void FollowUpScreensTest::dueCardShowsTheMembersNameAsItIsNow()
{
    AppStore &store = AppStore::instance();
    seedMember(m_gym, "601", "Rita Old");
    const QVariantMap invoice = seedInvoice(m_gym, "601", 1200, { { "memberName", "Rita Old" } });
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    store.payments = AwaitTask::run(AppStore::readGymRows(store.client, "payments", m_gym));
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    const auto nameOnCard = [screen, &invoice]() -> QString {
        for (auto *card : screen->findChildren<ui::Card *>("dueCard")) {
            if (card->property("invoiceId") == invoice.value("id")) {
                const auto *name = card->findChild<QLabel *>(QStringLiteral("dueCardName"));
                return name ? name->text() : QString();
            }
        }
        return {};
    };
    QTRY_COMPARE_WITH_TIMEOUT(nameOnCard(), QStringLiteral("Rita Old"), 10000);

    // Renamed here: the card takes the new name.
    AppStore::MemberEdit edit;
    edit.oldId = edit.newId = QStringLiteral("601");
    edit.name = QStringLiteral("Rita New");
    const Row *cached = store.cachedMember(QStringLiteral("601"));
    QVERIFY(cached);
    edit.phone = Rows::text(cached->value("phone"));
    edit.gender = Rows::text(cached->value("gender"));
    AwaitTask::run(store.saveMemberEdit(edit));
    QTRY_COMPARE(nameOnCard(), QStringLiteral("Rita New"));

    // Renamed at another desk: the feed's row replaces the cached one.
    Row renamed = *store.cachedMember(QStringLiteral("601"));
    renamed.insert(QStringLiteral("name"), QStringLiteral("Rita Third"));
    store.replaceListRow(store.members, store.memberPosition(QStringLiteral("601")), renamed);
    store.notify(StoreArea::members, RowChanges::changedRow(QStringLiteral("601")));
    QTRY_COMPARE(nameOnCard(), QStringLiteral("Rita Third"));
    type(screen, QStringLiteral("dueSearchField"), QStringLiteral("third"));
    QTRY_COMPARE(screen->shownInvoices().size(), 1);
    QCOMPARE(nameOnCard(), QStringLiteral("Rita Third"));
    w.shot(QStringLiteral("due-card-renamed"));
}

// Two members, one ending at the last minute of the seventh day ahead, one at the first
// minute of the eighth: each is read and shown under its own window only.
// The reminder's question shows the number the message goes to: a member of another country
// with his own calling code, one of the gym's country with the gym's.
void FollowUpScreensTest::reminderShowsTheNumberItGoesTo_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("countryCode");
    QTest::addColumn<QString>("number");
    QTest::newRow("due list, member abroad") << "due"
                                             << "501234567"
                                             << "+971"
                                             << "+971501234567";
    QTest::newRow("expiring members, member abroad") << "expiry"
                                                     << "501234567"
                                                     << "+971"
                                                     << "+971501234567";
    QTest::newRow("due list, member at home") << "due"
                                              << "9876543210" << QString() << "+919876543210";
}

void FollowUpScreensTest::reminderShowsTheNumberItGoesTo()
{
    QFETCH(QString, list);
    QFETCH(QString, phone);
    QFETCH(QString, countryCode);
    QFETCH(QString, number);
    AppStore &store = AppStore::instance();
    const bool wasAdmin = std::exchange(AdminStore::instance().isAdmin, true);
    const auto restore = qScopeGuard([wasAdmin] { AdminStore::instance().isAdmin = wasAdmin; });
    static int lastId = 700;
    const QString id = QString::number(++lastId);
    // Outside every expiry window and without an invoice stored: the other lists' tests
    // do not meet him.
    QVariantMap extra { { "phone", phone }, { "endDate", Rows::isoLocal(Clock::now().addDays(90)) } };
    if (!countryCode.isEmpty())
        extra.insert("countryCode", countryCode);
    seedMember(m_gym, id, "Omar Abroad", extra);
    const QVariantMap invoice { { "id", QString("reminder-" + id) }, { "invoiceNo", 1 }, { "memberId", id },
        { "price", 900 }, { "paid", 0 } };
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    const Row *member = store.cachedMember(id);
    QVERIFY(member);

    Window w;
    if (list == QLatin1String("due")) {
        (void)w.nav()->pushNamed(QStringLiteral("/due"));
        auto *screen = w.page<DueMembersScreen>();
        QVERIFY(screen);
        (void)screen->_sendReminder(invoice);
    } else {
        (void)w.nav()->pushNamed(QStringLiteral("/expiry"), QStringLiteral("in7"));
        auto *screen = w.page<ExpiryMembersScreen>();
        QVERIFY(screen);
        (void)screen->_sendWhatsAppReminder(QVariantMap(*member));
    }
    QLabel *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = w.frame->findChild<QLabel *>(QStringLiteral("confirmText"))), 10000);
    QVERIFY2(
        question->text().endsWith(QStringLiteral("\n\nNumber: ") + number), qPrintable(question->text()));
    ui::closeModal(question);
    QTRY_VERIFY(!w.frame->findChild<QLabel *>(QStringLiteral("confirmText")));
}

// The reminder names the invoice by the number the member finds on his receipt, as the store
// holds it when the reminder goes: a new invoice the server has not numbered yet sends nothing
// (the desk is told it waits), and one whose number came after its card was made goes with it.
void FollowUpScreensTest::reminderNamesTheStoredNumber_data()
{
    QTest::addColumn<QVariant>("cardNumber"); // the card's copy; null: pending
    QTest::addColumn<QVariant>("storedNumber"); // the store's copy; null: its answer has not come
    QTest::addColumn<QString>("named"); // what the message names; empty: nothing goes out
    const QVariant pending = Json::nullValue();
    QTest::newRow("stored invoice") << QVariant(qint64(4321)) << QVariant(qint64(4321)) << "#004321";
    QTest::newRow("its number came after the card was made")
        << pending << QVariant(qint64(4322)) << "#004322";
    QTest::newRow("new invoice, its answer not in yet") << pending << pending << QString();
}

void FollowUpScreensTest::reminderNamesTheStoredNumber()
{
    QFETCH(QVariant, cardNumber);
    QFETCH(QVariant, storedNumber);
    QFETCH(QString, named);
    AppStore &store = AppStore::instance();
    RecordingUrlLauncher launcher;
    PluginRegistry::instance().add<UrlLauncher>(&launcher);
    const auto unregister
        = qScopeGuard([] { PluginRegistry::instance().remove(PluginRegistry::nameOf<UrlLauncher>()); });
    static int lastId = 750;
    const QString id = QString::number(++lastId);
    seedMember(m_gym, id, "Numbered Payer", { { "endDate", Rows::isoLocal(Clock::now().addDays(90)) } });
    store.members = AwaitTask::run(AppStore::readGymRows(store.client, "members", m_gym));
    const QString invoiceId = QStringLiteral("reminder-number-") + id;
    Row cached(QVariantMap { { "id", invoiceId }, { "invoiceNo", storedNumber }, { "memberId", id },
        { "price", 900 }, { "total", 900.0 }, { "paid", 0 }, { "remaining", 900 } });
    if (!Json::isNull(storedNumber))
        cached.insert(QStringLiteral("rowVersion"), 2); // read back from the backend
    store.payments.append(cached);
    const auto forget = qScopeGuard([&store, invoiceId] {
        store.payments.removeIf([&](const Row &row) { return Rows::text(row.value("id")) == invoiceId; });
    });
    QVariantMap card(cached);
    card.insert(QStringLiteral("invoiceNo"), cardNumber);
    if (Json::isNull(cardNumber))
        card.remove(QStringLiteral("rowVersion"));

    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/due"));
    auto *screen = w.page<DueMembersScreen>();
    QVERIFY(screen);
    ui::TestAnswers::push(ui::ModalKind::Confirm, true); // "Send"
    (void)screen->_sendReminder(card);
    if (named.isEmpty()) {
        QTRY_COMPARE(w.overlays()->currentSnackBarText(),
            QStringLiteral("Waiting for the server to store this invoice and give its number. "
                           "The reminder can be sent once it has."));
        QVERIFY(ui::TestAnswers::has(ui::ModalKind::Confirm)); // nothing was asked
        QVERIFY(launcher.launched().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(launcher.launched().size(), 1, 10000);
    const QString text
        = QUrlQuery(launcher.launched().first()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    QVERIFY2(
        text.contains(QStringLiteral("Your invoice *") + named + QStringLiteral("* has a pending due of")),
        qPrintable(text));
}

void FollowUpScreensTest::expiryWindowsAtDayEdges()
{
    const QDate today = Clock::today();
    seedMember(m_gym, "401", "Seventh Day",
        { { "endDate", Rows::isoLocal(QDateTime(today.addDays(7), QTime(23, 59, 59))) } });
    seedMember(m_gym, "402", "Eighth Day",
        { { "endDate", Rows::isoLocal(QDateTime(today.addDays(8), QTime(0, 0))) } });
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/expiry"), QStringLiteral("in7"));
    auto *screen = w.page<ExpiryMembersScreen>();
    QVERIFY(screen);
    QCOMPARE(screen->window(), AppStore::ExpiryWindow::in7);
    const auto names = [screen] {
        QStringList out;
        for (const QVariantMap &m : screen->shownMembers())
            out.append(m.value("name").toString());
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList { "Seventh Day" }, 10000);
    screen->_selectWindow(AppStore::ExpiryWindow::in10);
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList { "Eighth Day" }, 10000);
}

void FollowUpScreensTest::inactiveFilterWithoutRowsKeepsFilters()
{
    seedMember(m_gym, "501", "Gone Gita", { { "markedOut", true } });
    seedMember(m_gym, "502", "Here Hema");
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/inactive"));
    auto *screen = w.page<InactiveMembersScreen>();
    QVERIFY(screen);
    const auto shown = [screen] {
        QStringList out;
        for (auto *tile : screen->findChildren<ui::Card *>("inactiveTile")) {
            if (tile->isVisibleTo(screen))
                out.append(tile->property("memberId").toString());
        }
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList { "501" }, 10000);

    // No marked-out man: the empty text shows under the search and the filters, which stay.
    screen->_setGender(QStringLiteral("Male"));
    QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QLabel *>("inactiveEmptyText")->isVisibleTo(screen), 10000);
    QVERIFY(shown().isEmpty());
    QVERIFY(screen->findChild<ui::TextField *>("inactiveSearchField")->isVisibleTo(screen));
    QVERIFY(screen->findChild<ui::Chip *>("inactiveGenderChip_All")->isVisibleTo(screen));
    w.shot(QStringLiteral("followup-inactive-filter-empty"));

    // Back to all: the marked-out member again, never the active one.
    screen->findChild<ui::Chip *>("inactiveGenderChip_All")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringList { "501" }, 10000);
    QCOMPARE(screen->genderFilter(), QStringLiteral("All"));
}

void FollowUpScreensTest::inactiveDueFollowsInvoices()
{
    seedMember(m_gym, "601", "Owing Olga", { { "markedOut", true } });
    seedMember(m_gym, "602", "Paid Priya", { { "markedOut", true } });
    AppStore &store = AppStore::instance();
    store.payments.clear();
    store.refreshUI();
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/inactive"));
    auto *screen = w.page<InactiveMembersScreen>();
    QVERIFY(screen);
    const auto tileOf = [screen](const QString &id) -> QWidget * {
        for (auto *tile : screen->findChildren<ui::Card *>("inactiveTile")) {
            if (tile->isVisibleTo(screen) && tile->property("memberId").toString() == id)
                return tile;
        }
        return nullptr;
    };
    const auto dueOf = [&](const QString &id) {
        QWidget *tile = tileOf(id);
        auto *due = tile ? tile->findChild<QLabel *>("inactiveDue") : nullptr;
        return due ? due->text() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(tileOf("601") && tileOf("602"), 10000);
    QCOMPARE(dueOf("601"), store.formatCurrency(0));
    QWidget *other = tileOf("602");

    // The store takes in an invoice of Olga's, then a payment on it, then loses it: her due
    // moves each time, Priya's tile is the one made before.
    const Row invoice(QVariantMap {
        { "id", "inv-601" }, { "memberId", "601" }, { "price", qint64(700) }, { "paid", qint64(0) } });
    store.payments.append(invoice);
    store.notify(StoreArea::payments, RowChanges::addedRow("inv-601"));
    QTRY_COMPARE(dueOf("601"), store.formatCurrency(700));
    Row paid = invoice;
    paid.insert(QStringLiteral("paid"), qint64(500));
    store.payments.last() = paid;
    store.notify(StoreArea::payments, RowChanges::changedRow("inv-601"));
    QTRY_COMPARE(dueOf("601"), store.formatCurrency(200));
    // Other lists reloaded: the same invoices, nothing made again.
    QWidget *olga = tileOf("601");
    store.refreshUI();
    QCOMPARE(tileOf("601"), olga);
    store.payments.removeLast();
    store.notify(StoreArea::payments, RowChanges::removedRow("inv-601"));
    QTRY_COMPARE(dueOf("601"), store.formatCurrency(0));
    QCOMPARE(tileOf("602"), other);
}

// In the smallest window the program allows, the add dialog's fields scroll: a phone's
// error line lies over no other field, and the buttons stay in the window.
void FollowUpScreensTest::enquiryDialogFitsTheSmallestWindow()
{
    AppStore::instance().enquiries = gymRows("enquiries", m_gym);
    Window w;
    w.frame->resize(ResponsiveLayout::minimumWindowSize());
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QVERIFY(screen);
    screen->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    type(dialog, "enquiryNameField", "Kiran Rao");
    type(dialog, "enquiryPhoneField", "987654321");
    dialog->findChild<QAbstractButton *>("enquiryAddButton")->click();
    auto *phone = dialog->findChild<ui::TextField *>("enquiryPhoneField");
    QTRY_VERIFY(!phone->errorText().isEmpty());
    QApplication::processEvents();
    w.shot(QStringLiteral("enquiry-dialog-smallest-window"));
    const QRect phoneBox(phone->mapTo(w.frame.get(), QPoint(0, 0)), phone->size());
    for (const char *name : { "enquiryAddressField", "enquiryNameField" }) {
        auto *other = dialog->findChild<ui::TextField *>(QLatin1String(name));
        const QRect box(other->mapTo(w.frame.get(), QPoint(0, 0)), other->size());
        QVERIFY2(!phoneBox.intersects(box), name);
    }
    for (const char *name : { "enquiryAddButton", "enquiryCancelButton" }) {
        auto *button = dialog->findChild<QAbstractButton *>(QLatin1String(name));
        const QRect box(button->mapTo(w.frame.get(), QPoint(0, 0)), button->size());
        QVERIFY2(w.frame->rect().contains(box), name);
    }
    w.overlays()->closeAllModals();
}

// While typing, the phone field says the dialog's text beside its count of digits; a change
// of country says its shorter text, and a number typed for the old one is kept.
void FollowUpScreensTest::enquiryPhoneSaysWhatIsWrongWhileTyping()
{
    AppStore &store = AppStore::instance();
    store.enquiries = gymRows("enquiries", m_gym);
    Window w;
    (void)w.nav()->pushNamed(QStringLiteral("/enquiry"));
    auto *screen = w.page<EnquiryScreen>();
    QVERIFY(screen);
    screen->findChild<QAbstractButton *>("enquiryNewButton")->click();
    QTRY_VERIFY(w.frame->findChild<AddEnquiryDialog *>());
    auto *dialog = w.frame->findChild<AddEnquiryDialog *>();
    auto *phone = dialog->findChild<ui::TextField *>("enquiryPhoneField");
    QCOMPARE(dialog->country().code, QStringLiteral("IN"));
    type(dialog, "enquiryPhoneField", "98765");
    QCOMPARE(phone->errorText(), QStringLiteral("Enter a valid 10-digit mobile number"));
    QCOMPARE(phone->countText(), QStringLiteral("5 of 10 digits"));
    w.shot(QStringLiteral("enquiry-phone-while-typing"));
    type(dialog, "enquiryPhoneField", "9876543210");
    QCOMPARE(phone->errorText(), QString());

    // Another country; the gym's code is left alone (no gym active for the change).
    store.activeGymId.clear();
    const auto restore = qScopeGuard([&] {
        store.activeGymId = m_gym;
        store.countryDialCode = QStringLiteral("+91");
    });
    dialog->_setCountry(*ui::Countries::byCode(QStringLiteral("AE")));
    QCOMPARE(phone->text(), QStringLiteral("9876543210"));
    QCOMPARE(phone->errorText(), QStringLiteral("Enter valid 9-digit number"));
    QCOMPARE(phone->countText(), QStringLiteral("10 digits: 1 too many"));
    dialog->_setCountry(*ui::Countries::byCode(QStringLiteral("IN")));
    QCOMPARE(phone->errorText(), QString());
    w.overlays()->closeAllModals();
}

QTEST_MAIN(FollowUpScreensTest)
#include "tst_followup_screens.moc"
