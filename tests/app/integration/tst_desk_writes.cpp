// Money writes of two desks and of a desk whose backend stops answering, against the local
// backend with the real schema: a renewal, an extras invoice and a deletion are made over the
// member and the invoice as the desk saw them, so a second desk never doubles the first one's
// work; a write whose answer never came is looked up once the backend answers, and sent again
// with its key it is stored once.
#include "BackendRelay.h"
#include "data/write_outcome.h"
#include "store_changes_fixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

using namespace ChangesFixture;

namespace {

int countOf(const RowList &rows, const std::function<bool(const Row &)> &which)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), which));
}

bool typed(const Row &invoice, const QString &type)
{
    return Rows::text(invoice.value("type")).compare(type, Qt::CaseInsensitive) == 0
        || Rows::text(invoice.value("oldType")).compare(type, Qt::CaseInsensitive) == 0;
}

QString dayText(const QDateTime &time)
{
    return QLocale::c().toString(time.date(), QStringLiteral("dd MMM yyyy"));
}

} // namespace

class DeskWritesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void oneRenewalOfTwoDesks_data();
    void oneRenewalOfTwoDesks();
    void oneExtrasInvoiceOfTwoDesks();
    void deletionAfterAnotherDeskCollectedIsRefused();
    void unansweredWriteIsLookedUpAndStoredOnce_data();
    void unansweredWriteIsLookedUpAndStoredOnce();

private:
    Supabase::SupabaseClient *secondDesk();
    AppStore::RenewRequest renewal(AppStore *desk, const QString &member) const;

    Gym m_gym;
    std::vector<std::unique_ptr<Supabase::SupabaseClient>> m_desks;
    std::unique_ptr<BackendRelay> m_relay;
    std::unique_ptr<Supabase::SupabaseClient> m_relayed; // the owner, through the relay
    QDateTime m_now;
};

void DeskWritesTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("deskwrites"), &error), qPrintable(error));
    m_relay = std::make_unique<BackendRelay>(m_gym.http->info().url);
    QVERIFY(m_relay->start());
    // A short time limit, so a write that gets no answer gives up quickly.
    Supabase::SupabaseSettings settings = m_gym.settings(m_relay->url());
    settings.timeoutMs = 2000;
    m_relayed = std::make_unique<Supabase::SupabaseClient>(settings);
    AwaitTask::run(m_relayed->auth().signInWithPassword(m_gym.ownerEmail, m_gym.ownerPassword));
}

void DeskWritesTest::init()
{
    // Invoice ids are the clock's milliseconds: each test a second after the one before.
    const QDateTime now = QDateTime::currentDateTime();
    m_now = m_now.isValid() && now < m_now.addSecs(1) ? m_now.addSecs(1) : now;
    Clock::setFixed(m_now);
    m_relay->thaw();
}

void DeskWritesTest::cleanupTestCase()
{
    Clock::reset();
}

Supabase::SupabaseClient *DeskWritesTest::secondDesk()
{
    auto desk = std::make_unique<Supabase::SupabaseClient>(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(desk->auth().signInWithPassword(m_gym.ownerEmail, m_gym.ownerPassword));
    m_desks.push_back(std::move(desk));
    return m_desks.back().get();
}

AppStore::RenewRequest DeskWritesTest::renewal(AppStore *desk, const QString &member) const
{
    // As the renew sheet makes it: from the end of the member's period, ₹100 paid.
    const Row *cached = desk->cachedMember(member);
    AppStore::RenewRequest request;
    request.id = member;
    request.plan = QStringLiteral("Quarterly");
    request.startDate = cached ? AppStore::safeDate(cached->value("endDate")).value_or(m_now) : m_now;
    request.discountType = QStringLiteral("amount");
    request.paid = 100;
    request.paymentMode = QStringLiteral("Cash");
    if (cached)
        request.seen = *cached;
    return request;
}

void DeskWritesTest::oneRenewalOfTwoDesks_data()
{
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("both confirm at once") << true;
    QTest::newRow("the second a moment later") << false;
}

void DeskWritesTest::oneRenewalOfTwoDesks()
{
    QFETCH(bool, atOnce);
    const QString member = m_gym.addMember(QStringLiteral("Ravi Twice"), m_now.addDays(-20), 1000);
    AppStore *owner = m_gym.loadedStore();
    AppStore *reception = m_gym.loadedStore(secondDesk());
    // Both desks open Renew on the member as he stands.
    const AppStore::RenewRequest first = renewal(owner, member);
    const AppStore::RenewRequest second = renewal(reception, member);
    QString errorOwner;
    QString errorReception;
    if (atOnce) {
        auto a = owner->renewMember(first);
        auto b = reception->renewMember(second);
        errorOwner = errorOf([&] { AwaitTask::run(std::move(a)); });
        errorReception = errorOf([&] { AwaitTask::run(std::move(b)); });
    } else {
        errorOwner = errorOf([&] { AwaitTask::run(owner->renewMember(first)); });
        errorReception = errorOf([&] { AwaitTask::run(reception->renewMember(second)); });
    }
    QVERIFY2(
        errorOwner.isEmpty() != errorReception.isEmpty(), qPrintable(errorOwner + " / " + errorReception));

    // One renewal invoice is stored; the member owes what that one leaves due.
    const RowList invoices = m_gym.rows("payments", "memberId", member);
    QCOMPARE(countOf(invoices, [](const Row &r) { return typed(r, "Renewal"); }), 1);
    double due = 0;
    for (const Row &invoice : invoices)
        due += invoice.value("remaining").toDouble();
    QCOMPARE(due, 2700.0 - 100.0);
    const QDateTime end = first.startDate.addDays(90);
    QCOMPARE(AppStore::safeDate(m_gym.row("members", member).value("endDate")), std::optional(end));

    // The desk that came second is told what the other did, and shows the member as stored.
    AppStore *refused = errorOwner.isEmpty() ? reception : owner;
    QCOMPARE(errorOwner + errorReception,
        QStringLiteral("Another desk renewed Ravi Twice at %1 until %2. This renewal was not stored.")
            .arg(m_now.toString("HH:mm"), dayText(end)));
    QCOMPARE(AppStore::safeDate(refused->cachedMember(member)->value("endDate")), std::optional(end));
    QCOMPARE(
        countOf(refused->payments,
            [&](const Row &r) { return Rows::text(r.value("memberId")) == member && typed(r, "Renewal"); }),
        0);
}

void DeskWritesTest::oneExtrasInvoiceOfTwoDesks()
{
    const QString member = m_gym.addMember(QStringLiteral("Yoga Twice"), m_now.addDays(-5), 1000);
    AppStore *owner = m_gym.loadedStore();
    AppStore *reception = m_gym.loadedStore(secondDesk());
    // Both desks bill the member for the same session, seeing no extras of it yet.
    AppStore::ExtraInvoiceRequest a = yogaInvoice(member, m_now, 800);
    AppStore::ExtraInvoiceRequest b = yogaInvoice(member, m_now, 800, QStringLiteral("UPI"));
    a.seenExtraIds = owner->extraInvoiceIds(member, "Yoga");
    b.seenExtraIds = reception->extraInvoiceIds(member, "Yoga");
    AwaitTask::run(owner->addExtraInvoice(a));
    const QString refused = errorOf([&] { AwaitTask::run(reception->addExtraInvoice(b)); });

    QCOMPARE(refused,
        QStringLiteral("Another desk added Yoga (Yoga 10) for Yoga Twice at %1, until %2. "
                       "This invoice was not stored.")
            .arg(m_now.toString("HH:mm"), dayText(m_now.addDays(10))));
    const RowList invoices = m_gym.rows("payments", "memberId", member);
    QCOMPARE(countOf(invoices, [](const Row &r) { return typed(r, "extra"); }), 1);

    // Having seen it, the desk may bill a second one on purpose.
    m_gym.reload(reception);
    b.seenExtraIds = reception->extraInvoiceIds(member, "Yoga");
    QCOMPARE(b.seenExtraIds->size(), 1);
    AwaitTask::run(reception->addExtraInvoice(b));
    QCOMPARE(
        countOf(m_gym.rows("payments", "memberId", member), [](const Row &r) { return typed(r, "extra"); }),
        2);
}

void DeskWritesTest::deletionAfterAnotherDeskCollectedIsRefused()
{
    const QString member = m_gym.addMember(QStringLiteral("Delete Meanwhile"), m_now.addDays(-40), 0);
    AppStore *owner = m_gym.loadedStore();
    AwaitTask::run(owner->addExtraInvoice(yogaInvoice(member, m_now)));
    AppStore *deleting = m_gym.loadedStore();
    AppStore *collecting = m_gym.loadedStore(secondDesk());
    Row extra;
    for (const Row &row : deleting->payments) {
        if (Rows::text(row.value("memberId")) == member && typed(row, "extra"))
            extra = row;
    }
    QVERIFY(!extra.isEmpty());
    const QString id = Rows::text(extra.value("id"));

    // The invoice view shows the invoice; another desk collects on it before Delete.
    AwaitTask::run(collecting->recordPayment(cachedById(collecting->payments, id), 300, "UPI"));
    const QString refused = errorOf([&] { AwaitTask::run(deleting->deleteInvoiceWithRollback(extra)); });
    QCOMPARE(refused,
        QStringLiteral("Another desk collected %1 on this invoice at %2; the invoice was not deleted.")
            .arg(deleting->formatCurrency(300), m_now.toString("HH:mm")));
    const QVariantMap stored = m_gym.row("payments", id);
    QCOMPARE(stored.value("paid").toLongLong(), 300);
    QCOMPARE(cachedById(deleting->payments, id).value("paid").toLongLong(), 300);

    // Seen as it stands now, it goes.
    AwaitTask::run(deleting->deleteInvoiceWithRollback(cachedById(deleting->payments, id)));
    QVERIFY(m_gym.row("payments", id).isEmpty());
}

void DeskWritesTest::unansweredWriteIsLookedUpAndStoredOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("delivered"); // the server gets the write when it resumes
    QTest::addColumn<bool>("foundStored");
    QTest::newRow("payment, stored late") << "payment" << true << true;
    QTest::newRow("payment, lost") << "payment" << false << false;
    QTest::newRow("renewal, stored late") << "renewal" << true << true;
    QTest::newRow("renewal, lost") << "renewal" << false << false;
    QTest::newRow("extras invoice, stored late") << "extras" << true << true;
    // The member is stored, his invoice never went: not stored, and sent again it is.
    QTest::newRow("admission, member stored late") << "admission" << true << false;
    QTest::newRow("admission, lost") << "admission" << false << false;
    QTest::newRow("invoice edit, stored late") << "edit" << true << true;
    QTest::newRow("deletion, done late") << "deletion" << true << true;
}

void DeskWritesTest::unansweredWriteIsLookedUpAndStoredOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, delivered);
    QFETCH(bool, foundStored);
    const QString member = m_gym.addMember(QStringLiteral("Frozen ") + kind, m_now.addDays(-25), 0);
    const QString admission = Rows::text(m_gym.rows("payments", "memberId", member).value(0).value("id"));
    QString renewalId;
    if (kind == QLatin1String("deletion")) {
        AppStore *owner = m_gym.loadedStore();
        AwaitTask::run(owner->renewMember(renewal(owner, member)));
        for (const Row &row : m_gym.rows("payments", "memberId", member)) {
            if (typed(row, "Renewal"))
                renewalId = Rows::text(row.value("id"));
        }
    }
    AppStore *desk = m_gym.loadedStore(m_relayed.get());
    const Row toDelete = cachedById(desk->payments, renewalId);
    const QString newMember = QString::number(90000 + QRandomGenerator::global()->bounded(9999));

    // The same write each time: the key is made once, when the user confirms.
    const QString key = WriteKeys::make();
    const std::function<QCoro::Task<>()> write = [&]() -> QCoro::Task<> {
        if (kind == QLatin1String("payment")) {
            co_await desk->recordPayment(cachedById(desk->payments, admission), 200, "Cash", key);
        } else if (kind == QLatin1String("renewal")) {
            AppStore::RenewRequest request = renewal(desk, member);
            request.writeKey = key;
            co_await desk->renewMember(request);
        } else if (kind == QLatin1String("extras")) {
            AppStore::ExtraInvoiceRequest request = yogaInvoice(member, m_now, 300);
            request.writeKey = key;
            co_await desk->addExtraInvoice(request);
        } else if (kind == QLatin1String("admission")) {
            AppStore::NewMember in;
            in.id = newMember;
            in.name = QStringLiteral("New Frozen");
            in.phone = digits(10);
            in.gender = QStringLiteral("Male");
            in.plan = QStringLiteral("Monthly");
            in.startDate = m_now;
            in.paid = 400;
            in.writeKey = key;
            co_await desk->addMemberWithFinancials(in);
        } else if (kind == QLatin1String("edit")) {
            Row edited = cachedById(desk->payments, admission);
            edited.insert("paid", qint64(300));
            co_await desk->saveInvoiceEdit(edited, "Monthly", key);
        } else {
            co_await desk->deleteInvoiceWithRollback(toDelete, key);
        }
    };
    // What the write leaves stored, as one text: stored once is one text, twice another.
    const auto stored = [&]() -> QString {
        const RowList invoices = m_gym.rows("payments", "memberId", kind == "admission" ? newMember : member);
        const QVariantMap first = m_gym.row("payments", admission);
        if (kind == QLatin1String("payment") || kind == QLatin1String("edit"))
            return QStringLiteral("paid %1, %2 payments")
                .arg(first.value("paid").toLongLong())
                .arg(first.value("paymentsHistory").toList().size());
        if (kind == QLatin1String("renewal"))
            return QStringLiteral("%1 renewals").arg(countOf(invoices, [](const Row &r) {
                return typed(r, "Renewal");
            }));
        if (kind == QLatin1String("extras"))
            return QStringLiteral("%1 extras").arg(countOf(invoices, [](const Row &r) {
                return typed(r, "extra");
            }));
        if (kind == QLatin1String("admission"))
            return QStringLiteral("member %1, %2 invoices")
                .arg(m_gym.row("members", newMember).isEmpty() ? "absent" : "stored")
                .arg(invoices.size());
        return QStringLiteral("%1 invoices, ends %2")
            .arg(invoices.size())
            .arg(Rows::text(m_gym.row("members", member).value("endDate")));
    };
    const QString before = stored();
    // What it leaves once stored, as the write itself leaves it on a desk that gets answers.
    const QString once = [&]() -> QString {
        if (kind == QLatin1String("payment"))
            return QStringLiteral("paid 200, 1 payments");
        if (kind == QLatin1String("edit"))
            return QStringLiteral("paid 300, 0 payments");
        if (kind == QLatin1String("renewal"))
            return QStringLiteral("1 renewals");
        if (kind == QLatin1String("extras"))
            return QStringLiteral("1 extras");
        if (kind == QLatin1String("admission"))
            return QStringLiteral("member stored, 1 invoices");
        return QStringLiteral("1 invoices, ends ")
            + Rows::text(m_gym.row("payments", admission).value("endDate"));
    }();

    // The backend stops answering as the write goes out.
    const QByteArray path = kind == "renewal" ? "/rpc/renew_member"
        : kind == "extras"                    ? "/rpc/add_extra_invoice"
        : kind == "deletion"                  ? "/rpc/delete_invoice"
        : kind == "admission"                 ? "/rest/v1/members"
                                              : "/rest/v1/payments";
    m_relay->freezeAtNextWrite(path);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(write());
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("the write failed instead: ") + QString::fromUtf8(e.what())));
    }
    QVERIFY2(unknown, "the write reported success without an answer");
    QVERIFY(m_relay->isFrozen());

    // The backend resumes: it stores the write it was given, or never heard of it.
    QSignalSpy thawed(m_relay.get(), &BackendRelay::thawed);
    m_relay->thaw(delivered);
    QVERIFY(thawed.wait(10000) || !m_relay->isFrozen());
    const QString afterResume = stored();
    QVERIFY2(afterResume == (delivered && kind != "admission" ? once : before)
            || (kind == "admission" && delivered && afterResume == "member stored, 0 invoices"),
        qPrintable(afterResume));

    // The desk finds out what became of it once the backend answers.
    QCOMPARE(AwaitTask::run(desk->settleWrite(*unknown), 30000), foundStored);

    // Sent again with its key, whoever sends it: stored once.
    AwaitTask::run(write());
    QCOMPARE(stored(), once);
    desk = m_gym.loadedStore(m_relayed.get());
    AwaitTask::run(write());
    QCOMPARE(stored(), once);
}

QTEST_GUILESS_MAIN(DeskWritesTest)
#include "tst_desk_writes.moc"
