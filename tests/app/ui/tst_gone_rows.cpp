// The pages of a member (or of his invoice) open at one desk while another desk deletes him,
// both on the local backend: the process store is loaded as the application loads a gym (its
// feed lives), the other desk is a store of its own. Every page of the row says that it is
// gone and offers only the way back, instead of buttons that fail one by one; a desk whose
// feed missed the delete finds out when an action on the row fails.
#include "LocalbaseInfo.h" // these screens run against the local backend
#include "TestAccounts.h"
#include "data/models/WorkoutPlan.h"
#include "services/WorkoutLibrary.h"
#include "supabase/realtime/RowStream.h"
#include "tst_signup_support.h"
#include "ui/controls/TextField.h"
#include "ui/routes/route_names.h"
#include "ui/screens/billing/EditInvoiceScreen.h"
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "ui/screens/trainer/TrainerProfileScreen.h"
#include "ui/screens/workout/WorkoutDayDetailScreen.h"
#include "ui/screens/workout/WorkoutDaysScreen.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace screens_test;

namespace {

constexpr int kFeedMs = 15000; // the feed on a loaded 2-core machine

// The cover over `page`, or null.
QWidget *coverOf(QWidget *page)
{
    return page ? page->findChild<QWidget *>("goneCover", Qt::FindDirectChildrenOnly) : nullptr;
}

QString coverTitle(QWidget *page)
{
    QWidget *cover = coverOf(page);
    auto *title = cover ? cover->findChild<QLabel *>("goneTitle") : nullptr;
    return title ? title->text() : QString();
}

} // namespace

class GoneRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void deletedMembersPagesOfferOnlyTheWayBack_data();
    void deletedMembersPagesOfferOnlyTheWayBack();
    void missedDeleteIsFoundWhenAnActionFails();
    void ownIdChangeIsNoDeletion();
    void pagesFollowAMemberMovedAtAnotherDesk_data();
    void pagesFollowAMemberMovedAtAnotherDesk();
    void oneBackLeavesEveryGonePage();
    void paymentSaysItsInvoiceWasDeleted();
    void questionsOfAGonePageClose_data();
    void questionsOfAGonePageClose();

private:
    // A member with an admission invoice, stored by the other desk and held by this one.
    struct Added
    {
        QString id;
        QVariantMap row;
        QVariantMap invoice;
    };
    Added addMember(const QString &name);
    // The other desk gives the member a new id.
    void moveAtOtherDesk(const Added &member, const QString &newId);

    std::unique_ptr<Supabase::SupabaseClient> m_otherClient;
    std::unique_ptr<AppStore> m_other; // the desk beside this one
    QString m_gym;
    int m_next = 10;
};

void GoneRowsTest::initTestCase()
{
    QString error;
    QVERIFY2(setUpBackend(&error), qPrintable(error));
    const QString email = uniqueEmail(QStringLiteral("gone"));
    m_gym = signInOwnerWithGym(email, QStringLiteral("owner-pass-1"));
    QVERIFY(!m_gym.isEmpty());
    const QVariantList plans { QVariantMap { { "name", "Monthly" }, { "days", 30 }, { "price", 1000 } } };
    AwaitTask::run(client()
                       .from("categories")
                       .upsert(QVariantMap { { "gymId", m_gym }, { "id", "Gym" }, { "plans", plans } })
                       .execute());
    AwaitTask::run(WorkoutLibrary::instance().ensureLoaded());

    // The other desk: the owner at a second computer.
    m_otherClient = newClient();
    AwaitTask::run(m_otherClient->auth().signInWithPassword(email, QStringLiteral("owner-pass-1")));
    m_other = std::make_unique<AppStore>(m_otherClient.get());
    QVERIFY(AwaitTask::run(m_other->loadGym(m_gym), 60000));
}

void GoneRowsTest::init()
{
    ui::TestAnswers::clear();
    AppStore &store = AppStore::instance();
    QVERIFY(AwaitTask::run(store.loadGym(m_gym), 60000));
    QVERIFY(QTest::qWaitFor(
        [&store] {
            return store.membersSubscription
                && store.membersSubscription->phase() == Supabase::StreamPhase::Live
                && store.paymentsSubscription->phase() == Supabase::StreamPhase::Live;
        },
        kFeedMs));
}

GoneRowsTest::Added GoneRowsTest::addMember(const QString &name)
{
    Added added;
    added.id = QString::number(++m_next);
    const QDateTime now = QDateTime::currentDateTime();
    added.row = { { "gymId", m_gym }, { "id", added.id }, { "name", name }, { "nameLower", name.toLower() },
        { "phone", TestAccounts::digits(10) }, { "countryCode", "91" }, { "gender", "Female" },
        { "plan", "Monthly" }, { "startDate", Rows::isoLocal(now) },
        { "endDate", Rows::isoLocal(now.addDays(30)) }, { "vip", false }, { "blocked", false },
        { "markedOut", false } };
    AwaitTask::run(m_otherClient->from("members").insert(added.row).execute());
    added.invoice
        = { { "gymId", m_gym }, { "id", QString(m_gym + "-" + added.id) }, { "invoiceNo", qint64(m_next) },
              { "memberId", added.id }, { "memberName", name }, { "type", "Admission" },
              { "plan", "Monthly" }, { "date", Rows::isoLocal(now) }, { "startDate", Rows::isoLocal(now) },
              { "endDate", Rows::isoLocal(now.addDays(30)) }, { "price", qint64(1000) }, { "total", 1000.0 },
              { "paid", qint64(200) }, { "paymentMode", "Cash" }, { "paymentsHistory", QVariantList() } };
    AwaitTask::run(m_otherClient->from("payments").insert(added.invoice).execute());
    AppStore &store = AppStore::instance();
    const QString invoiceId = added.invoice.value("id").toString();
    const auto held = [&store, &added, &invoiceId] {
        if (!store.cachedMember(added.id))
            return false;
        for (const Row &row : store.payments) {
            if (Rows::text(row.value("id")) == invoiceId)
                return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(held, kFeedMs))
        qWarning() << "the feed did not bring member" << added.id;
    const auto held2 = [this, &added] { return m_other->cachedMember(added.id) != nullptr; };
    if (!QTest::qWaitFor(held2, kFeedMs))
        qWarning() << "the other desk's feed did not bring member" << added.id;
    return added;
}

void GoneRowsTest::deletedMembersPagesOfferOnlyTheWayBack_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    for (const char *page : { "profile", "payment", "edit", "extras", "workout" })
        QTest::newRow(page) << QString::fromLatin1(page) << QStringLiteral("Member deleted");
    QTest::newRow("invoice") << QStringLiteral("invoice") << QStringLiteral("Invoice deleted");
    QTest::newRow("renew") << QStringLiteral("renew") << QStringLiteral("Member deleted");
}

void GoneRowsTest::deletedMembersPagesOfferOnlyTheWayBack()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    const Added member = addMember(QStringLiteral("Gina ") + page);
    QVERIFY(AppStore::instance().cachedMember(member.id));
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost())); // where the way back leads
    const int depth = w.nav()->depth();
    QWidget *shown = nullptr; // the page (or sheet) that is to say the member is gone
    if (page == QLatin1String("renew")) {
        (void)w.nav()->pushNamed(routes::memberProfile, member.row);
        QTRY_VERIFY(w.page<MemberProfileScreen>());
        (void)RenewMemberSheet::show(w.nav()->currentPage(), member.row);
        QTRY_VERIFY((shown = w.frame->findChild<QWidget *>("renewMemberSheet")) && shown->isVisible());
    } else {
        const QString route = page == QLatin1String("profile") ? routes::memberProfile
            : page == QLatin1String("payment")                 ? routes::payment
            : page == QLatin1String("edit")                    ? routes::editMember
            : page == QLatin1String("extras")                  ? routes::extrasInvoice
            : page == QLatin1String("workout")                 ? routes::workoutPlan
                                                               : routes::invoice;
        const QVariant argument = page == QLatin1String("invoice") ? QVariant(member.invoice)
            : page == QLatin1String("workout")                     ? QVariant(member.id)
                                                                   : QVariant(member.row);
        (void)w.nav()->pushNamed(route, argument);
        QTRY_VERIFY((shown = w.nav()->currentPage()) && shown->isVisible());
    }
    QTest::qWait(50);
    QVERIFY(!coverOf(shown));

    // The other desk deletes him, with his invoices.
    QVERIFY(AwaitTask::run(m_other->deleteMember(member.id)));
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(shown), kFeedMs);
    // (A page of one of his invoices may hear of the invoice first.)
    QTRY_COMPARE(coverTitle(shown), title);
    QWidget *cover = coverOf(shown);
    // It covers the whole page, and its one control is the way back.
    QTRY_COMPARE(cover->geometry(), shown->rect());
    QCOMPARE(shown->childAt(shown->rect().center()) == cover
            || cover->isAncestorOf(shown->childAt(shown->rect().center())),
        true);
    const QList<QAbstractButton *> buttons = cover->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->objectName(), QStringLiteral("goneBack"));
    w.shot(QStringLiteral("gone-") + page);

    if (page == QLatin1String("renew")) {
        // The profile beneath says so too.
        auto *profile = w.page<MemberProfileScreen>();
        QTRY_VERIFY(profile && coverOf(profile));
    }
    // The way back leaves every page of his (the sheet and the profile under it alike).
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QTRY_VERIFY(!w.frame->findChild<QWidget *>("renewMemberSheet"));
    QTRY_COMPARE(w.nav()->depth(), depth);
}

void GoneRowsTest::missedDeleteIsFoundWhenAnActionFails()
{
    const Added member = addMember(QStringLiteral("Hana Missed"));
    AppStore &store = AppStore::instance();
    // This desk's feed is away while the other desk deletes him.
    store.membersSubscription.reset();
    store.paymentsSubscription.reset();
    QVERIFY(AwaitTask::run(m_other->deleteMember(member.id)));
    QVERIFY(store.cachedMember(member.id));

    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->pushNamed(routes::payment, member.row);
    PaymentScreen *payment = nullptr;
    QTRY_VERIFY((payment = w.page<PaymentScreen>()) && payment->selectedInvoice());
    auto *amount = payment->findChild<ui::TextField *>("amountField");
    QVERIFY(amount);
    amount->lineEdit()->selectAll();
    QTest::keyClicks(amount->lineEdit(), QStringLiteral("100"));
    ui::TestAnswers::push(ui::ModalKind::Confirm, true);
    payment->findChild<QAbstractButton *>("confirmPaymentButton")->click();

    // The payment finds nothing to book on; the desk reads whether he is still there, and
    // his pages let him go.
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(payment), 10000);
    QCOMPARE(coverTitle(payment), QStringLiteral("Member deleted"));
    QVERIFY(!store.cachedMember(member.id));
}

void GoneRowsTest::moveAtOtherDesk(const Added &member, const QString &newId)
{
    AppStore::MemberEdit edit;
    edit.oldId = member.id;
    edit.newId = newId;
    edit.name = member.row.value("name").toString();
    edit.phone = member.row.value("phone").toString();
    edit.gender = member.row.value("gender").toString();
    AwaitTask::run(m_other->saveMemberEdit(edit));
}

void GoneRowsTest::ownIdChangeIsNoDeletion()
{
    const Added member = addMember(QStringLiteral("Ida Moves"));
    const QString newId = QString::number(++m_next);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    (void)w.nav()->pushNamed(routes::memberProfile, member.row);
    MemberProfileScreen *profile = nullptr;
    QTRY_VERIFY(
        (profile = w.page<MemberProfileScreen>()) && profile->findChild<QAbstractButton *>("profileEdit"));
    const int depth = w.nav()->depth();
    profile->findChild<QAbstractButton *>("profileEdit")->click();
    QWidget *edit = nullptr;
    QTRY_VERIFY((edit = w.nav()->currentPage()) && edit->objectName() == QStringLiteral("editMemberSheet"));
    QPointer<QWidget> editPage(edit);
    // Nothing may ever say he was deleted, neither the editor nor the profile beneath it.
    QStringList covered;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *page : { static_cast<QWidget *>(profile), editPage.data() }) {
            if (page && coverOf(page) && !covered.contains(page->objectName()))
                covered << page->objectName();
        }
    });
    watch.start(5);

    auto *idField = edit->findChild<ui::TextField *>("memberIdField");
    idField->lineEdit()->selectAll();
    QTest::keyClicks(idField->lineEdit(), newId);
    edit->findChild<QAbstractButton *>("saveMemberButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.nav()->depth(), depth, 10000);
    QVERIFY(AppStore::instance().cachedMember(newId));
    // The profile is his under the new id, built again, and stays so once the feed brings the
    // move too.
    QTRY_COMPARE(profile->findChild<QLabel *>("profileId")->text(), QStringLiteral("ID: ") + newId);
    QTest::qWait(1500);
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1Char(','))));
    QCOMPARE(profile->findChild<QLabel *>("profileId")->text(), QStringLiteral("ID: ") + newId);
    QVERIFY(!AppStore::instance().cachedMember(member.id));
    int held = 0;
    for (const Row &row : AppStore::instance().members)
        held += Rows::text(row.value("id")) == newId;
    QCOMPARE(held, 1);
}

void GoneRowsTest::pagesFollowAMemberMovedAtAnotherDesk_data()
{
    QTest::addColumn<QString>("page");
    for (const char *page :
        { "profile", "payment", "edit", "extras", "renew", "workout", "invoiceEdit", "trainerProfile" })
        QTest::newRow(page) << QString::fromLatin1(page);
}

void GoneRowsTest::pagesFollowAMemberMovedAtAnotherDesk()
{
    QFETCH(QString, page);
    const Added member = addMember(QStringLiteral("Jo ") + page);
    const QString newId = QString::number(++m_next);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    QWidget *shown = nullptr;
    if (page == QLatin1String("renew")) {
        (void)RenewMemberSheet::show(w.nav()->currentPage(), member.row);
        QTRY_VERIFY((shown = w.frame->findChild<QWidget *>("renewMemberSheet")) && shown->isVisible());
    } else if (page == QLatin1String("trainerProfile")) {
        (void)w.nav()->push(new TrainerProfileScreen({}, w.nav()->pageHost()), {}, member.row);
        QTRY_VERIFY((shown = w.nav()->currentPage()) && shown->findChild<QLabel *>("profileMemberId"));
    } else {
        const QString route = page == QLatin1String("profile") ? routes::memberProfile
            : page == QLatin1String("payment")                 ? routes::payment
            : page == QLatin1String("edit")                    ? routes::editMember
            : page == QLatin1String("extras")                  ? routes::extrasInvoice
            : page == QLatin1String("workout")                 ? routes::workoutPlan
                                                               : routes::editInvoice;
        const QVariant argument = page == QLatin1String("invoiceEdit") ? QVariant(member.invoice)
            : page == QLatin1String("workout")                         ? QVariant(member.id)
                                                                       : QVariant(member.row);
        (void)w.nav()->pushNamed(route, argument);
        QTRY_VERIFY((shown = w.nav()->currentPage()) && shown->isVisible());
    }
    // The id the page holds (and shows).
    const auto heldId = [shown, page]() -> QString {
        const auto label = [shown](const char *name, const QString &prefix) {
            auto *l = shown->findChild<QLabel *>(QLatin1String(name));
            return l && l->text().startsWith(prefix) ? l->text().mid(prefix.size()) : QString();
        };
        if (page == QLatin1String("profile"))
            return label("profileId", QStringLiteral("ID: "));
        if (page == QLatin1String("payment"))
            return label("paymentMemberId", QStringLiteral("ID: "));
        if (page == QLatin1String("extras"))
            return label("extrasMemberId", QStringLiteral("ID: "));
        if (page == QLatin1String("renew"))
            return label("renewMemberId", QStringLiteral("ID: "));
        if (page == QLatin1String("trainerProfile"))
            return label("profileMemberId", QStringLiteral("Member ID: "));
        if (page == QLatin1String("edit"))
            return shown->findChild<ui::TextField *>("memberIdField")->text();
        if (page == QLatin1String("workout"))
            return static_cast<WorkoutDaysScreen *>(shown)->memberId();
        return Rows::text(static_cast<EditInvoiceScreen *>(shown)->editedInvoice().value("memberId"));
    };
    QTRY_COMPARE(heldId(), member.id);

    // The other desk gives him a new id: the page follows him there; he was not deleted.
    moveAtOtherDesk(member, newId);
    QTRY_VERIFY_WITH_TIMEOUT(AppStore::instance().cachedMember(newId), kFeedMs);
    QTRY_COMPARE(heldId(), newId);
    QTest::qWait(300);
    QVERIFY(!coverOf(shown));

    // It watches him under that id: deleted there, the page says so.
    QVERIFY(AwaitTask::run(m_other->deleteMember(newId)));
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(shown), kFeedMs);
    QTRY_COMPARE(coverTitle(shown), QStringLiteral("Member deleted"));
}

void GoneRowsTest::oneBackLeavesEveryGonePage()
{
    const Added member = addMember(QStringLiteral("Kai Stacked"));
    Window w;
    w.frame->resize(1280, 720);
    QWidget *alive = new QWidget(w.nav()->pageHost());
    (void)w.nav()->push(alive);
    // His profile, the editor over it and the payment over that; a sheet of his on top.
    (void)w.nav()->pushNamed(routes::memberProfile, member.row);
    (void)w.nav()->pushNamed(routes::editMember, member.row);
    (void)w.nav()->pushNamed(routes::payment, member.row);
    QTRY_VERIFY(w.page<PaymentScreen>() && w.page<PaymentScreen>()->selectedInvoice());
    (void)RenewMemberSheet::show(w.nav()->currentPage(), member.row);
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = w.frame->findChild<QWidget *>("renewMemberSheet")) && sheet->isVisible());

    QVERIFY(AwaitTask::run(m_other->deleteMember(member.id)));
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(sheet), kFeedMs);
    for (int i = 1; i < w.nav()->depth(); ++i)
        QTRY_VERIFY(coverOf(w.nav()->pageAt(i)));

    // One Back leaves them all, down to the page that is still alive.
    QTest::mouseClick(coverOf(sheet)->findChild<QAbstractButton *>("goneBack"), Qt::LeftButton);
    QTRY_VERIFY(!w.frame->findChild<QWidget *>("renewMemberSheet"));
    QTRY_COMPARE(w.nav()->depth(), 1);
    QCOMPARE(w.nav()->currentPage(), alive);
}

void GoneRowsTest::paymentSaysItsInvoiceWasDeleted()
{
    const Added member = addMember(QStringLiteral("Lia Unpaid"));
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    // Collect Payment opened for the member (as the profile opens it): his unpaid invoice is chosen.
    (void)w.nav()->pushNamed(routes::payment, member.row);
    PaymentScreen *payment = nullptr;
    QTRY_VERIFY((payment = w.page<PaymentScreen>()) && payment->selectedInvoice());
    QCOMPARE(payment->selectedInvoice()->value("id").toString(), member.invoice.value("id").toString());

    // The other desk deletes that invoice (the member stays).
    AwaitTask::run(m_otherClient->from("payments")
                       .remove()
                       .eq("gymId", m_gym)
                       .eq("id", member.invoice.value("id").toString())
                       .execute());
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(payment), kFeedMs);
    QCOMPARE(coverTitle(payment), QStringLiteral("Invoice deleted"));
}

void GoneRowsTest::questionsOfAGonePageClose_data()
{
    QTest::addColumn<QString>("question"); // what the page is asking when the member goes
    QTest::newRow("day name") << QStringLiteral("editDayNameDialog");
    QTest::newRow("delete day") << QStringLiteral("deleteDayDialog");
    QTest::newRow("exercise picker") << QStringLiteral("workoutPickerSheet");
}

void GoneRowsTest::questionsOfAGonePageClose()
{
    QFETCH(QString, question);
    const Added member = addMember(QStringLiteral("Nia ") + question);
    Window w;
    w.frame->resize(1280, 720);
    (void)w.nav()->push(new QWidget(w.nav()->pageHost()));
    (void)w.nav()->pushNamed(routes::workoutPlan, member.id);
    auto *week = w.page<WorkoutDaysScreen>();
    QVERIFY(week);
    const QVariantMap upper { { "dayKey", "day1" }, { "day", "Upper Day" }, { "muscle", "" },
        { "isRest", false }, { "exercises", QVariantList {} } };
    QWidget *page = week;
    QCoro::Task<> asking;
    if (question == QLatin1String("editDayNameDialog")) {
        asking = week->_editDayName(upper);
    } else if (question == QLatin1String("deleteDayDialog")) {
        asking = week->_deleteDay(upper);
    } else {
        auto *day = new WorkoutDayDetailScreen(member.id, QStringLiteral("Day 1"), w.nav()->pageHost());
        (void)w.nav()->push(day);
        QTRY_VERIFY(day->isLoaded());
        page = day;
        asking = day->_addWorkout();
    }
    QTRY_COMPARE(w.overlays()->modalCount(), 1);
    QTRY_VERIFY(w.frame->findChild<QWidget *>(question));

    // Deleted at the other desk while the question is open: the page says so and asks no more.
    QVERIFY(AwaitTask::run(m_other->deleteMember(member.id)));
    QTRY_VERIFY_WITH_TIMEOUT(coverOf(page), kFeedMs);
    QTRY_COMPARE(w.overlays()->modalCount(), 0);
    AwaitTask::run(std::move(asking), 5000);
    w.shot(QStringLiteral("gone-question-") + question);
    QCOMPARE(coverOf(page)->findChildren<QAbstractButton *>().size(), 1);
}

QTEST_MAIN(GoneRowsTest)
#include "tst_gone_rows.moc"
