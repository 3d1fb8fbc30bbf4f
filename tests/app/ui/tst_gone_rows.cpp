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
#include "ui/screens/billing/PaymentScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/RenewMemberSheet.h"
#include "utils/RowValues.h"

#include <QAbstractButton>
#include <QLabel>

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

private:
    // A member with an admission invoice, stored by the other desk and held by this one.
    struct Added
    {
        QString id;
        QVariantMap row;
        QVariantMap invoice;
    };
    Added addMember(const QString &name);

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
    QCOMPARE(coverTitle(shown), title);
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

    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    if (page == QLatin1String("renew")) {
        QTRY_VERIFY(!w.frame->findChild<QWidget *>("renewMemberSheet"));
        // The profile beneath says so too; its own way back leaves it.
        auto *profile = w.page<MemberProfileScreen>();
        QVERIFY(profile && coverOf(profile));
        QTest::mouseClick(coverOf(profile)->findChild<QAbstractButton *>("goneBack"), Qt::LeftButton);
    }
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

QTEST_MAIN(GoneRowsTest)
#include "tst_gone_rows.moc"
