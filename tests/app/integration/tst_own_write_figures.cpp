// The figures a desk shows after its own money write (a payment, an admission, a renewal, an
// extras invoice, an invoice edit or deletion, a member's deletion) are the stored ones and
// the other desk's, whether the live feed brings the stored statistics before the write's
// answer comes, only after it, or is down when it comes. Two desks of one gym on the local
// backend, loaded as the application loads them; the writing desk talks to the backend
// through a relay that keeps either the write's answer or its feed back for a while.
#include "BackendRelay.h"
#include "data/desk_edits.h"
#include "data/member_dues.h"
#include "data/today_invoices.h"
#include "store_changes_fixture.h"
#include "supabase/realtime/RowStream.h"

#include <QTimeZone>

using namespace ChangesFixture;

namespace {

constexpr int kFeedMs = 15000; // the feed on a loaded 2-core machine

QVariant at(const QVariantMap &row, const QString &path)
{
    QVariant v = row;
    for (const QString &key : path.split(QLatin1Char('.')))
        v = v.toMap().value(key);
    return v;
}

// A figure as the dashboard shows it: money to the cent, counts whole.
QString money(const QVariant &v)
{
    return QString::number(Rows::number(v), 'f', 2);
}

} // namespace

class OwnWriteFiguresTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void figuresAfterOwnWrite_data();
    void figuresAfterOwnWrite();
    void todaysAdmissionsAreTheBackendsAtBothDesks();
    void heldPaymentMovesItsFiguresTogether_data();
    void heldPaymentMovesItsFiguresTogether();
    void paymentAnsweredWhileTheFeedIsDown_data();
    void paymentAnsweredWhileTheFeedIsDown();

private:
    Supabase::SupabaseClient *staffClient(const QString &role);
    AppStore *desk(Supabase::SupabaseClient *client);
    // What a desk shows of the gym's figures: the due total and its invoices, today's
    // collection and revenue, the member counts and today's sets.
    QString figures(const AppStore &desk) const;
    // The same figures as the backend holds them now.
    QString storedFigures();
    // The write of that kind, made by `desk` on a member made for it.
    QCoro::Task<> write(AppStore *desk, QString kind, QString member);
    // Where the write's answer comes from.
    static QByteArray pathOf(const QString &kind);

    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_clients;
    Gym m_gym;
    std::unique_ptr<BackendRelay> m_relay;
    AppStore *m_owner = nullptr; // the writing desk, through the relay
    AppStore *m_reception = nullptr;
    AppStore *m_reader = nullptr; // reads today's sets as stored
};

void OwnWriteFiguresTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("figures"), &error), qPrintable(error));
    // Some dues before the writes begin, so a figure taken off twice shows.
    for (int i = 0; i < 3; ++i)
        m_gym.addMember(QStringLiteral("Earlier %1").arg(i), Clock::now().addDays(-i), 300);

    m_relay = std::make_unique<BackendRelay>(m_gym.http->info().url);
    QVERIFY(m_relay->start());
    // A time limit well above how long the relay keeps an answer back.
    auto relayed = std::make_unique<Supabase::SupabaseClient>(
        TestAccounts::settings(m_relay->url(), m_gym.http->info().anonKey, 30000));
    AwaitTask::run(relayed->auth().signInWithPassword(m_gym.ownerEmail, m_gym.ownerPassword));
    m_clients.push_back(std::move(relayed));
    m_owner = desk(m_clients.back().get());
    auto *receptionClient = staffClient(QStringLiteral("reception"));
    QVERIFY(receptionClient);
    m_reception = desk(receptionClient);
    QVERIFY(m_owner && m_reception);
    m_gym.stores.push_back(std::make_unique<AppStore>(m_gym.client.get()));
    m_reader = m_gym.stores.back().get();
    m_reader->activeGymId = m_gym.gymId;
}

void OwnWriteFiguresTest::cleanup()
{
    m_relay->thaw();
    m_relay->releaseAnswers();
    m_relay->holdFeed(false);
}

Supabase::SupabaseClient *OwnWriteFiguresTest::staffClient(const QString &role)
{
    const QString run = uniqueName(role).toLower();
    const QString email = QStringLiteral("%1-%2@figures.test").arg(role, run);
    const QVariantMap staff { { "id", run }, { "gymId", m_gym.gymId }, { "name", "Sam Staff" },
        { "email", email }, { "role", role } };
    AwaitTask::run(m_gym.client->from("staff").insert(staff).execute());
    QString error;
    auto client = m_gym.signedInClient(email, QStringLiteral("Pw-") + run, &error);
    if (!client) {
        qWarning() << error;
        return nullptr;
    }
    m_clients.push_back(std::move(client));
    return m_clients.back().get();
}

AppStore *OwnWriteFiguresTest::desk(Supabase::SupabaseClient *client)
{
    m_gym.stores.push_back(std::make_unique<AppStore>(client));
    AppStore *store = m_gym.stores.back().get();
    if (!AwaitTask::run(store->loadGym(m_gym.gymId), 60000))
        return nullptr;
    const auto live = [store] {
        for (const auto *stream : { store->membersSubscription.get(), store->paymentsSubscription.get(),
                 store->invoiceStatsSubscription.get() }) {
            if (!stream || stream->phase() != Supabase::StreamPhase::Live)
                return false;
        }
        return true;
    };
    return QTest::qWaitFor(live, kFeedMs) ? store : nullptr;
}

QString OwnWriteFiguresTest::figures(const AppStore &desk) const
{
    const QVariantMap stats = desk.invoiceStats;
    return QStringList { QStringLiteral("due ") + money(at(stats, "due.totalAmount")),
        QStringLiteral("due invoices ") + money(at(stats, "due.invoices")),
        QStringLiteral("invoices ") + money(at(stats, "invoices.total")),
        QStringLiteral("collection ") + money(at(stats, "collection")),
        QStringLiteral("revenue ") + money(desk.dashboardStats.value("todayRevenue")),
        QStringLiteral("members ") + QString::number(desk.memberCounts.value("total")),
        QStringLiteral("active ") + QString::number(desk.memberCounts.value("active")),
        QStringLiteral("admissions ") + QString::number(desk.todayCounters.value("admissions")),
        QStringLiteral("renewals ") + QString::number(desk.todayCounters.value("renewals")),
        QStringLiteral("due paid ") + QString::number(desk.todayCounters.value("duePaid")) }
        .join(QStringLiteral(", "));
}

QString OwnWriteFiguresTest::storedFigures()
{
    const QVariantMap stats = m_gym.row("stats", "counts");
    const QVariantMap args { { "target_gym_id", m_gym.gymId },
        { "p_timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId()) } };
    const QVariantMap dashboard
        = AwaitTask::run(m_gym.client->rpc("get_realtime_dashboard_stats", args).execute()).data.toMap();
    const TodaySets::Sets today = AwaitTask::run(m_reader->readTodaySets(m_gym.gymId, Clock::today()));
    return QStringList { QStringLiteral("due ") + money(at(stats, "due.totalAmount")),
        QStringLiteral("due invoices ") + money(at(stats, "due.invoices")),
        QStringLiteral("invoices ") + money(at(stats, "invoices.total")),
        QStringLiteral("collection ") + money(at(stats, "collection")),
        QStringLiteral("revenue ") + money(dashboard.value("todayRevenue")),
        QStringLiteral("members ") + QString::number(dashboard.value("total").toLongLong()),
        QStringLiteral("active ") + QString::number(dashboard.value("active").toLongLong()),
        QStringLiteral("admissions ") + QString::number(today.admissions.size()),
        QStringLiteral("renewals ") + QString::number(today.renewals.size()),
        QStringLiteral("due paid ") + QString::number(today.duePaid.size()) }
        .join(QStringLiteral(", "));
}

QByteArray OwnWriteFiguresTest::pathOf(const QString &kind)
{
    if (kind == QLatin1String("payment"))
        return "/rpc/record_payment";
    if (kind == QLatin1String("admission"))
        return "/rpc/admit_member";
    if (kind == QLatin1String("renewal"))
        return "/rpc/renew_member";
    if (kind == QLatin1String("extras"))
        return "/rpc/add_extra_invoice";
    if (kind == QLatin1String("edit"))
        return "/rpc/save_invoice_edit";
    if (kind == QLatin1String("delete"))
        return "/rpc/delete_invoice";
    return "DELETE /rest/v1/payments"; // a member's deletion takes his invoices first
}

QCoro::Task<> OwnWriteFiguresTest::write(AppStore *desk, QString kind, QString member)
{
    const auto invoiceOf = [desk, member](const QString &type) {
        for (const Row &row : desk->payments) {
            if (Rows::text(row.value("memberId")) == member
                && Rows::text(row.value("type")).compare(type, Qt::CaseInsensitive) == 0)
                return row;
        }
        return Row();
    };
    if (kind == QLatin1String("payment")) {
        co_await desk->recordPayment(invoiceOf("Admission"), 250, QStringLiteral("Cash"));
    } else if (kind == QLatin1String("admission")) {
        AppStore::NewMember in;
        in.id = co_await desk->generateNewMemberIdOnline();
        in.name = QStringLiteral("Nina New");
        in.address = QStringLiteral("2 High St");
        in.gender = QStringLiteral("Female");
        in.countryCode = QStringLiteral("91");
        in.phone = TestAccounts::digits(10);
        in.plan = QStringLiteral("Monthly");
        in.startDate = Clock::now();
        in.paid = 350;
        co_await desk->addMemberWithFinancials(in);
    } else if (kind == QLatin1String("renewal")) {
        AppStore::RenewRequest renew;
        renew.id = member;
        renew.plan = QStringLiteral("Quarterly");
        renew.startDate = Clock::now();
        renew.discountType = QStringLiteral("amount");
        renew.paid = 700;
        renew.paymentMode = QStringLiteral("Cash");
        co_await desk->renewMember(renew);
    } else if (kind == QLatin1String("extras")) {
        co_await desk->addExtraInvoice(yogaInvoice(member, Clock::now(), 150));
    } else if (kind == QLatin1String("edit")) {
        Row edited = invoiceOf("Admission");
        edited.insert("discount", qint64(120));
        edited.insert("discountType", "amount");
        co_await desk->saveInvoiceEdit(edited, QStringLiteral("Monthly"));
    } else if (kind == QLatin1String("delete")) {
        co_await desk->deleteInvoiceWithRollback(invoiceOf("extra"));
    } else {
        if (!co_await desk->deleteMember(member))
            throw std::runtime_error("the member was not deleted");
    }
}

void OwnWriteFiguresTest::figuresAfterOwnWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("feedFirst"); // the feed brings the stored figures before the answer
    for (const char *kind :
        { "payment", "admission", "renewal", "extras", "edit", "delete", "member delete" }) {
        QTest::addRow("%s, feed first", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, answer first", kind) << QString::fromLatin1(kind) << false;
    }
}

void OwnWriteFiguresTest::figuresAfterOwnWrite()
{
    QFETCH(QString, kind);
    QFETCH(bool, feedFirst);

    // A member of his own with a due (and for a deletion an unpaid extras invoice), known at
    // both desks before the write.
    const QString member = m_gym.addMember(QStringLiteral("Figure %1").arg(kind), Clock::now(), 400);
    if (kind == QLatin1String("delete")) {
        // The desk adds extras only for a member it knows: wait for the feed to bring him.
        QTRY_VERIFY_WITH_TIMEOUT(m_reception->cachedMember(member), kFeedMs);
        AwaitTask::run(m_reception->addExtraInvoice(yogaInvoice(member, Clock::now())));
    }
    for (AppStore *d : { m_owner, m_reception }) {
        QTRY_VERIFY_WITH_TIMEOUT(d->cachedMember(member), kFeedMs);
        QTRY_COMPARE_WITH_TIMEOUT(d->ledger().invoicesOf(member).size(),
            qsizetype(kind == QLatin1String("delete") ? 2 : 1), kFeedMs);
    }
    QString stored = storedFigures();
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), stored, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_reception), stored, kFeedMs);

    if (feedFirst) {
        // The write is served and its answer kept back until the feed has brought the stored
        // figures to the writing desk.
        m_relay->holdAnswerOf(pathOf(kind));
        QCoro::Task<> writing = write(m_owner, kind, member);
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->answerHeld(), kFeedMs);
        QVERIFY(storedFigures() != stored);
        const QString statsStored = Rows::text(m_gym.row("stats", "counts").value("updatedAt"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows::text(m_owner->invoiceStats.value("updatedAt")), statsStored, kFeedMs);
        m_relay->releaseAnswers();
        AwaitTask::run(std::move(writing), 30000);
    } else {
        // The answer comes first; the feed only once the desk has taken it.
        m_relay->holdFeed(true);
        AwaitTask::run(write(m_owner, kind, member), 30000);
        stored = storedFigures();
        QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), stored, kFeedMs);
        m_relay->holdFeed(false);
    }

    // Both desks show what is stored, and the writing desk keeps showing it once every
    // delivery of the feed and every read the write began is in.
    stored = storedFigures();
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), stored, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_reception), stored, kFeedMs);
    QTest::qWait(500);
    QCOMPARE(figures(*m_owner), storedFigures());
}

// An extras invoice made today for a member who joined before is no admission: the desks'
// count of today's admissions and the list behind it are the backend's, at both desks; his
// invoice made and paid today counts as money paid today.
void OwnWriteFiguresTest::todaysAdmissionsAreTheBackendsAtBothDesks()
{
    const QString earlier = Rows::isoLocal(Clock::now().addDays(-2));
    const QString member = m_gym.addMember(QStringLiteral("Joined Before"), Clock::now().addDays(-2), 1000);
    AwaitTask::run(m_gym.client->from("members")
                       .update(QVariantMap { { "createdAt", earlier }, { "updatedAt", earlier } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", member)
                       .execute());
    AwaitTask::run(m_gym.client->from("payments")
                       .update(QVariantMap { { "date", earlier }, { "updatedAt", earlier } })
                       .eq("gymId", m_gym.gymId)
                       .eq("memberId", member)
                       .execute());
    QTRY_VERIFY_WITH_TIMEOUT(m_reception->cachedMember(member), kFeedMs);
    AwaitTask::run(m_reception->addExtraInvoice(yogaInvoice(member, Clock::now(), 800)));

    const auto storedCount = [this](const char *path) {
        return Rows::wholeNumber(at(m_gym.row("stats", "counts"), QLatin1String(path))).value_or(-1);
    };
    for (AppStore *desk : { m_reception, m_owner }) {
        // (The writing desk counts him at once; the stored sets follow.)
        QTRY_VERIFY_WITH_TIMEOUT(desk->todayCounterMemberIds.value("duePaid").contains(member), kFeedMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            desk->todayCounters.value("admissions"), storedCount("admissions.total"), kFeedMs);
        QTRY_COMPARE_WITH_TIMEOUT(desk->todayCounters.value("renewals"), storedCount("renewals"), kFeedMs);
        QVERIFY(!desk->todayCounterMemberIds.value("admissions").contains(member));
        for (const char *set : { "admissions", "renewals", "duePaid" })
            QCOMPARE(qint64(desk->todayCounterMemberIds.value(set).size()), desk->todayCounters.value(set));
    }
}

void OwnWriteFiguresTest::heldPaymentMovesItsFiguresTogether_data()
{
    QTest::addColumn<bool>("refused"); // another desk collected the due meanwhile
    QTest::newRow("stored") << false;
    QTest::newRow("refused") << true;
}

// While a payment's answer is held, the writing desk shows every figure the payment moves
// moved together (the due, today's revenue, today's paid dues), with nothing from the feed;
// once answered they are the stored ones, and a refusal puts them all back.
void OwnWriteFiguresTest::heldPaymentMovesItsFiguresTogether()
{
    QFETCH(bool, refused);

    // A member who joined two days ago with all of his admission due: paid today, it is a
    // due paid today.
    const QString member = m_gym.addMember(QStringLiteral("Held Payment"), Clock::now().addDays(-2), 0);
    const QString earlier = Rows::isoLocal(Clock::now().addDays(-2));
    AwaitTask::run(m_gym.client->from("members")
                       .update(QVariantMap { { "createdAt", earlier }, { "updatedAt", earlier } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", member)
                       .execute());
    AwaitTask::run(m_gym.client->from("payments")
                       .update(QVariantMap { { "date", earlier }, { "updatedAt", earlier } })
                       .eq("gymId", m_gym.gymId)
                       .eq("memberId", member)
                       .execute());
    const auto invoiceAt = [&member](AppStore *desk) {
        for (const Row &row : desk->payments) {
            if (Rows::text(row.value("memberId")) == member)
                return row;
        }
        return Row();
    };
    // (By the moment: the stored text drops a last 0 of the milliseconds.)
    const auto dateAt = [&invoiceAt](AppStore *desk) {
        return AppStore::safeDate(invoiceAt(desk).value("date")).value_or(QDateTime());
    };
    const QDateTime earlierMoment = AppStore::safeDate(earlier).value_or(QDateTime());
    for (AppStore *d : { m_owner, m_reception })
        QTRY_COMPARE_WITH_TIMEOUT(dateAt(d), earlierMoment, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);

    // What the writing desk shows comes from itself alone until the test lets the feed go.
    m_relay->holdFeed(true);
    if (refused)
        AwaitTask::run(m_reception->recordPayment(invoiceAt(m_reception), 1000, QStringLiteral("Cash")));
    const QString shownBefore = figures(*m_owner);
    const qint64 dueBefore = Rows::wholeNumber(at(m_owner->invoiceStats, "due.totalAmount")).value_or(-1);
    const double revenueBefore = Rows::number(m_owner->dashboardStats.value("todayRevenue"));
    const qint64 duePaidBefore = m_owner->todayCounters.value("duePaid");
    QVERIFY(!m_owner->todayCounterMemberIds.value("duePaid").contains(member));

    m_relay->holdAnswerOf("/rpc/record_payment");
    bool refusal = false;
    QCoro::Task<> paying = [](AppStore *desk, Row invoice, bool *refusal) -> QCoro::Task<> {
        try {
            co_await desk->recordPayment(invoice, 250, QStringLiteral("Cash"));
        } catch (const EditConflict &) {
            *refusal = true;
        }
    }(m_owner, invoiceAt(m_owner), &refusal);
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->answerHeld(), kFeedMs);
    QCOMPARE(Rows::wholeNumber(at(m_owner->invoiceStats, "due.totalAmount")).value_or(-1), dueBefore - 250);
    QCOMPARE(money(m_owner->dashboardStats.value("todayRevenue")), money(revenueBefore + 250));
    QCOMPARE(m_owner->todayCounters.value("duePaid"), duePaidBefore + 1);
    QVERIFY(m_owner->todayCounterMemberIds.value("duePaid").contains(member));

    m_relay->releaseAnswers();
    AwaitTask::run(std::move(paying), 30000);
    QCOMPARE(refusal, refused);
    if (refused)
        QCOMPARE(figures(*m_owner), shownBefore);
    else
        QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);

    m_relay->holdFeed(false);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);
    QTest::qWait(500);
    QCOMPARE(figures(*m_owner), storedFigures());
}

void OwnWriteFiguresTest::paymentAnsweredWhileTheFeedIsDown_data()
{
    QTest::addColumn<bool>("deliveredMeanwhile"); // the other desk's row came while ours ran
    QTest::newRow("another desk's row delivered during the payment, then the feed drops") << true;
    QTest::newRow("the feed drops, then another desk pays") << false;
}

// A desk whose feed is down when its payment is answered reads the stored figures itself, also
// when the feed delivered a statistics row while the payment ran (another desk's, stored
// before it): they hold both desks' payments, and still do once the feed is back.
void OwnWriteFiguresTest::paymentAnsweredWhileTheFeedIsDown()
{
    QFETCH(bool, deliveredMeanwhile);

    const QString ours = m_gym.addMember(QStringLiteral("Feed Down Ours"), Clock::now(), 400);
    const QString theirs = m_gym.addMember(QStringLiteral("Feed Down Theirs"), Clock::now(), 400);
    const auto invoiceOf = [](AppStore *desk, const QString &member) {
        for (const Row &row : desk->payments) {
            if (Rows::text(row.value("memberId")) == member)
                return row;
        }
        return Row();
    };
    for (AppStore *d : { m_owner, m_reception }) {
        for (const QString &member : { ours, theirs })
            QTRY_VERIFY_WITH_TIMEOUT(!invoiceOf(d, member).isEmpty(), kFeedMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);

    // Our payment is kept from the backend while everything else goes both ways.
    m_relay->freezeAtNextWrite("/rpc/record_payment");
    QCoro::Task<Row> paying = m_owner->recordPayment(invoiceOf(m_owner, ours), 250, QStringLiteral("Cash"));
    QTRY_VERIFY_WITH_TIMEOUT(m_relay->isFrozen(), kFeedMs);
    m_relay->openKeepingHeld();

    const auto otherDeskPays = [&] {
        AwaitTask::run(
            m_reception->recordPayment(invoiceOf(m_reception, theirs), 300, QStringLiteral("Cash")));
    };
    if (deliveredMeanwhile) {
        otherDeskPays();
        const QString stamp = Rows::text(m_gym.row("stats", "counts").value("updatedAt"));
        QTRY_COMPARE_WITH_TIMEOUT(Rows::text(m_owner->invoiceStats.value("updatedAt")), stamp, kFeedMs);
    }
    // The feed drops, and stays down until the test lets it come back.
    m_relay->holdFeed(true);
    m_relay->cutFeed();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_owner->invoiceStatsSubscription->phase() != Supabase::StreamPhase::Live, kFeedMs);
    if (!deliveredMeanwhile)
        otherDeskPays();

    m_relay->deliverHeld();
    AwaitTask::run(std::move(paying), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);

    m_relay->holdFeed(false);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_owner->invoiceStatsSubscription->phase(), Supabase::StreamPhase::Live, 2 * kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(figures(*m_owner), storedFigures(), kFeedMs);
    QTest::qWait(500);
    QCOMPARE(figures(*m_owner), storedFigures());
}

QTEST_GUILESS_MAIN(OwnWriteFiguresTest)
#include "tst_own_write_figures.moc"
