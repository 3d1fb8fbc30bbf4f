// What the trainer's shell leads to, driven with the mouse and keys on a gym of the local
// backend, signed in as one of its trainers: the search opens a member as the trainer's own
// lists do (the trainer's profile, without the personal details the gym keeps from him), an
// invoice and the due list offer no payment or deletion, the add form without plans says whom
// to ask instead of opening a plan editor, a number of any length is masked without the
// right to see it, and a notification tile opens nothing, in his shell and the owner's.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "tst_signup_support.h"
#include "ui/controls/Display.h"
#include "ui/controls/SearchField.h"
#include "ui/overlay/ModalLayer.h"
#include "ui/screens/billing/InvoiceScreen.h"
#include "ui/screens/followup/DueMembersScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/popups/NotificationsPopup.h"
#include "ui/screens/popups/SearchPopup.h"
#include "ui/screens/settings/PlansScreen.h"
#include "ui/screens/shell/HomeShell.h"
#include "ui/screens/shell/MemberHome.h"
#include "ui/screens/trainer/TrainerDashboardScreen.h"
#include "ui/screens/trainer/TrainerMembersFilteredScreen.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace screens_test;

namespace {

QString stamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

// A visible label under `root` whose text holds `text`; null when none.
QLabel *labelWith(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(text))
            return label;
    }
    return nullptr;
}

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The operator the screens see: one of the gym's trainers, or its owner.
void actAs(const QString &role)
{
    AdminStore &admin = AdminStore::instance();
    const bool trainer = role == QLatin1String("trainer");
    admin.isAdmin = !trainer;
    admin.isStaff = trainer;
    admin.staffRole = trainer ? std::optional<QString>(QStringLiteral("trainer")) : std::nullopt;
    admin.role = trainer ? QStringLiteral("trainer") : QStringLiteral("admin");
}

} // namespace

class TrainerRoutesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void searchOpensTheTrainersProfile();
    void invoiceFromTheSearchOffersOnlyWhatTheRoleMayDo_data();
    void invoiceFromTheSearchOffersOnlyWhatTheRoleMayDo();
    void dueListOffersPaymentAndDeletionToTheDeskOnly_data();
    void dueListOffersPaymentAndDeletionToTheDeskOnly();
    void shortNumbersAreMaskedToo();
    void addFormWithoutPlansSaysWhomToAsk();
    void notificationTilesOpenNothing_data();
    void notificationTilesOpenNothing();

private:
    TrainerHomeShell *openShell(Window &w);
    popups::SearchPopupPanel *search(Window &w, const QString &text);

    QString m_gym;
};

void TrainerRoutesTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    m_gym = signInOwnerWithGym(uniqueEmail(QStringLiteral("routes")), QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    // Two members who joined today, one with a number of 8 digits; each owes on his admission.
    const QDateTime now = QDateTime::currentDateTime();
    const QVariantList members {
        QVariantMap { { "gymId", m_gym }, { "id", "501" }, { "name", "Asha Rao" },
            { "nameLower", "asha rao" }, { "phone", "98765432" }, { "birthdate", "1994-03-08" },
            { "address", "12 Lake Road" }, { "gender", "Female" }, { "plan", "Monthly" },
            { "startDate", stamp(now) }, { "endDate", stamp(now.addDays(30)) } },
        QVariantMap { { "gymId", m_gym }, { "id", "502" }, { "name", "Ravi Kumar" },
            { "nameLower", "ravi kumar" }, { "phone", "9876543210" }, { "gender", "Male" },
            { "plan", "Monthly" }, { "startDate", stamp(now) }, { "endDate", stamp(now.addDays(30)) } },
    };
    AwaitTask::run(client().from("members").insert(members).execute());
    // The database numbers them: Asha's is the gym's invoice #1, Ravi's #2.
    QVariantList invoices;
    for (const auto &[member, number] : { std::pair { "501", 1 }, std::pair { "502", 2 } }) {
        invoices.append(QVariantMap { { "id", QStringLiteral("inv-%1").arg(number) }, { "gymId", m_gym },
            { "memberId", QString::fromLatin1(member) },
            { "memberName", QString::fromLatin1(member) == QLatin1String("501") ? "Asha Rao" : "Ravi Kumar" },
            { "type", "Admission" }, { "plan", "Monthly" }, { "price", qint64(1000) },
            { "paid", qint64(400) }, { "total", qint64(1000) }, { "date", stamp(now) },
            { "startDate", stamp(now) }, { "endDate", stamp(now.addDays(30)) } });
    }
    AwaitTask::run(client().from("payments").insert(invoices).execute());

    // The gym's trainer signs in with an account of his own.
    const QString email = uniqueEmail(QStringLiteral("coach"));
    const QVariantMap staff { { "id", uniqueName(QStringLiteral("coach")) }, { "gymId", m_gym },
        { "name", "Tariq Trainer" }, { "email", email }, { "role", "trainer" }, { "staffType", "trainer" } };
    AwaitTask::run(client().from("staff").insert(staff).execute());
    QVERIFY(!confirmedAccount(email, QStringLiteral("coach-pass-1")).isEmpty());
    AwaitTask::run(client().auth().signInWithPassword(email, QStringLiteral("coach-pass-1")));
    QVERIFY(AwaitTask::run(AppStore::instance().loadGym(m_gym)));
}

void TrainerRoutesTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    store.activeGymId = m_gym;
    store.trainerCanSeePersonalInfo = false;
    store.trainerCanCallMembers = false;
    actAs(QStringLiteral("trainer"));
}

TrainerHomeShell *TrainerRoutesTest::openShell(Window &w)
{
    w.frame->resize(1280, 720);
    auto *shell = new TrainerHomeShell(w.nav()->pageHost());
    (void)w.nav()->push(shell);
    return shell;
}

// Opens the search from the trainer's dashboard and types `text`; the panel once it shows
// the rows of that search.
popups::SearchPopupPanel *TrainerRoutesTest::search(Window &w, const QString &text)
{
    QAbstractButton *button = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (button = w.frame->findChild<QAbstractButton *>("trainerSearchButton")); }))
        return nullptr;
    click(button);
    popups::SearchPopupPanel *panel = nullptr;
    if (!QTest::qWaitFor([&] { return (panel = w.frame->findChild<popups::SearchPopupPanel *>()); }))
        return nullptr;
    QSignalSpy shown(panel, &popups::SearchPopupPanel::resultsShown);
    QTest::keyClicks(panel->field()->lineEdit(), text);
    if (!QTest::qWaitFor([&] { return shown.count() > 0 && !panel->rows().isEmpty(); }, 15000))
        return nullptr;
    return panel;
}

// A member picked in the search opens the trainer's profile, as his own lists do: neither
// the owner's profile with its desk actions nor the birth date and address the gym keeps
// from its trainers.
void TrainerRoutesTest::searchOpensTheTrainersProfile()
{
    Window w;
    openShell(w);
    popups::SearchPopupPanel *panel = search(w, QStringLiteral("asha"));
    QVERIFY(panel);
    click(panel->rows().first());
    QTRY_VERIFY(w.page<TrainerProfileScreen>());
    QCOMPARE(ui::Navigator::argumentsOf(w.nav()->currentPage()).toMap().value("id").toString(), "501");
    QTRY_VERIFY(labelWith(w.frame.get(), QStringLiteral("Member ID: 501")));
    QVERIFY(w.frame->findChildren<MemberProfileScreen *>().isEmpty());
    for (const QString &personal :
        { QStringLiteral("12 Lake Road"), QStringLiteral("1994"), QStringLiteral("98765432") })
        QVERIFY2(!labelWith(w.frame.get(), personal), qPrintable(personal));
    // Back returns to the shell as it was.
    QVERIFY(w.frame->requestBack());
    QTRY_COMPARE(w.nav()->depth(), 1);
}

// An invoice picked in the search shows its receipt to everyone; taking a payment and
// deleting the invoice, which the backend refuses a trainer, are offered to the desk only.
void TrainerRoutesTest::invoiceFromTheSearchOffersOnlyWhatTheRoleMayDo_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("deskActions");
    QTest::newRow("trainer") << "trainer" << false;
    QTest::newRow("owner") << "owner" << true;
}

void TrainerRoutesTest::invoiceFromTheSearchOffersOnlyWhatTheRoleMayDo()
{
    QFETCH(QString, role);
    QFETCH(bool, deskActions);
    actAs(role);
    Window w;
    openShell(w);
    popups::SearchPopupPanel *panel = search(w, QStringLiteral("000001"));
    QVERIFY(panel);
    QWidget *row = nullptr;
    for (QWidget *r : panel->rows()) {
        if (static_cast<QAbstractButton *>(r)->text().contains(QStringLiteral("000001")))
            row = r;
    }
    QVERIFY(row);
    click(row);
    QTRY_VERIFY(w.page<InvoiceScreen>());
    QWidget *page = w.nav()->currentPage();
    QAbstractButton *receipt = nullptr;
    QTRY_VERIFY(receipt = page->findChild<QAbstractButton *>("viewReceiptButton"));
    QTRY_VERIFY(receipt->isVisibleTo(page));
    for (const char *name : { "payDuesButton", "deleteInvoiceButton" }) {
        auto *button = page->findChild<QAbstractButton *>(QLatin1String(name));
        QCOMPARE(button && button->isVisibleTo(page), deskActions);
    }
}

// The due list the trainer opens from his dashboard follows the dues; it offers no payment
// and no deletion (before, "Pay" opened a second dashboard and "Delete" failed with the
// backend's refusal). The desk keeps both.
void TrainerRoutesTest::dueListOffersPaymentAndDeletionToTheDeskOnly_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("deskActions");
    QTest::newRow("trainer") << "trainer" << false;
    QTest::newRow("owner") << "owner" << true;
}

void TrainerRoutesTest::dueListOffersPaymentAndDeletionToTheDeskOnly()
{
    QFETCH(QString, role);
    QFETCH(bool, deskActions);
    actAs(role);
    Window w;
    openShell(w);
    QWidget *banner = nullptr;
    QTRY_VERIFY(banner = w.frame->findChild<QWidget *>("dueAmountBanner"));
    QTRY_VERIFY(banner->isVisible());
    click(banner);
    DueMembersScreen *due = nullptr;
    QTRY_VERIFY(due = w.frame->findChild<DueMembersScreen *>());
    QTRY_VERIFY_WITH_TIMEOUT(due->shownInvoices().size() >= 2, 15000);
    ui::Card *card = nullptr;
    QTRY_VERIFY(card = due->findChild<ui::Card *>("dueCard"));
    Q_EMIT card->clicked(); // a card's buttons are made when it opens
    QCOMPARE(bool(due->findChild<QAbstractButton *>("duePayButton")), deskActions);
    QCOMPARE(bool(due->findChild<QAbstractButton *>("dueDeleteButton")), deskActions);
}

// Without the right to see personal details every number is masked: one of 10 digits keeps
// its first and last three, one of 8 (a whole number in many countries) fewer.
void TrainerRoutesTest::shortNumbersAreMaskedToo()
{
    Window w;
    openShell(w);
    QWidget *tile = nullptr;
    QTRY_VERIFY(tile = w.frame->findChild<QWidget *>("todayTile_admission"));
    QTRY_VERIFY(tile->isVisible());
    click(tile);
    TrainerMembersFilteredScreen *today = nullptr;
    QTRY_VERIFY(today = w.frame->findChild<TrainerMembersFilteredScreen *>());
    QMap<QString, QString> shown;
    QTRY_VERIFY_WITH_TIMEOUT(today->findChildren<QWidget *>("todayMemberCard").size() == 2, 15000);
    for (QWidget *card : today->findChildren<QWidget *>("todayMemberCard"))
        shown.insert(card->property("memberId").toString(), card->findChild<QLabel *>("memberPhone")->text());
    QCOMPARE(shown.value("501"), QStringLiteral("98XXXX32"));
    QCOMPARE(shown.value("502"), QStringLiteral("987XXXX210"));
}

// A gym without plans: the trainer's add form tells him that plans are made by the owner or
// reception and closes, instead of opening a plan editor whose saves the backend refuses.
void TrainerRoutesTest::addFormWithoutPlansSaysWhomToAsk()
{
    QVERIFY(AppStore::instance().planNames().isEmpty());
    Window w;
    TrainerHomeShell *shell = openShell(w);
    QTRY_VERIFY(shell->bar()->isVisible());
    QTest::mouseClick(shell->bar(), Qt::LeftButton, {}, shell->bar()->entryRect(1).center().toPoint());
    QTRY_VERIFY(shell->isAddOpen());
    QAbstractButton *ok = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(ok = w.frame->findChild<QAbstractButton *>("noPlansOkButton"), 10000);
    QVERIFY(labelWith(w.frame.get(), QStringLiteral("Plans are created by the gym's owner or reception")));
    QVERIFY(!w.frame->findChild<QAbstractButton *>("createPlanButton"));
    click(ok);
    QTRY_VERIFY(!shell->isAddOpen());
    QCOMPARE(w.nav()->depth(), 1);
    QVERIFY(w.frame->findChildren<PlansScreen *>().isEmpty());
}

// A notification tile tells; a click on it opens nothing, in the trainer's shell (where it
// opened a second dashboard) and in the owner's.
void TrainerRoutesTest::notificationTilesOpenNothing_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("trainer") << "trainer";
    QTest::newRow("owner") << "owner";
}

void TrainerRoutesTest::notificationTilesOpenNothing()
{
    QFETCH(QString, role);
    actAs(role);
    Window w;
    w.frame->resize(1280, 720);
    ShellBase *shell = nullptr;
    if (role == QLatin1String("trainer"))
        shell = new TrainerHomeShell(w.nav()->pageHost());
    else
        shell = new HomeShell(w.nav()->pageHost());
    (void)w.nav()->push(shell);
    const char *bellName = role == QLatin1String("trainer") ? "trainerNotificationsButton" : "dashboardBell";
    QAbstractButton *bell = nullptr;
    QTRY_VERIFY(bell = w.frame->findChild<QAbstractButton *>(QLatin1String(bellName)));
    QTRY_VERIFY(bell->isVisible());
    click(bell);
    popups::NotificationsPanel *panel = nullptr;
    QTRY_VERIFY(panel = w.frame->findChild<popups::NotificationsPanel *>());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->tiles().isEmpty(), 15000);
    popups::NotificationTile *admission = nullptr;
    for (popups::NotificationTile *tile : panel->tiles()) {
        if (tile->kind() == QLatin1String("ADMISSION"))
            admission = tile;
    }
    QVERIFY(admission);
    const QWidget *home = shell->tabNavigator(0)->currentPage();
    click(admission);
    QCoreApplication::processEvents();
    QCOMPARE(w.overlays()->modalCount(), 1);
    QCOMPARE(shell->tabNavigator(0)->depth(), 1);
    QCOMPARE(shell->tabNavigator(0)->currentPage(), home);
    QCOMPARE(w.nav()->depth(), 1);
}

QTEST_MAIN(TrainerRoutesTest)
#include "tst_trainer_routes.moc"
