// Money writes of two desks and of a desk whose backend stops answering, against the local
// backend with the real schema: a renewal, an extras invoice and a deletion are made over the
// member and the invoice as the desk saw them, so a second desk never doubles the first one's
// work; a write whose answer never came is looked up once the backend answers (stored whole
// with its log row, or not at all), a look-up that finds it not stored makes that true for
// the write still on its way, and a write key answers "stored already" only for its own
// account's same write.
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
    void writeArrivingAfterNotStoredIsRefused_data();
    void writeArrivingAfterNotStoredIsRefused();
    void keyAnswersOnlyForItsOwnWrite_data();
    void keyAnswersOnlyForItsOwnWrite();

private:
    Supabase::SupabaseClient *secondDesk();
    AppStore::RenewRequest renewal(AppStore *desk, const QString &member) const;
    // One money write of a kind ("payment", "renewal", "extras", "admission", "edit",
    // "deletion") on a member made for it, as the desk makes it, and what it leaves stored.
    struct Scenario;
    std::unique_ptr<Scenario> scenario(const QString &kind);
    int logRows(const QString &action);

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

struct DeskWritesTest::Scenario
{
    QString kind;
    QString member; // the member the write is about (the new one for an admission)
    QString admission; // the member's admission invoice
    Row toDelete; // the invoice a deletion deletes
    AppStore *desk = nullptr;
    QString key; // the write's key, made when the user confirms
    QString logAction; // the activity-log row it stores (none for an extras invoice)
    QByteArray path; // what the desk's write request goes to
    std::function<QCoro::Task<>()> write;
    std::function<QString()> stored; // what it leaves stored, as one text
    QString once; // that text once it is stored
};

std::unique_ptr<DeskWritesTest::Scenario> DeskWritesTest::scenario(const QString &kind)
{
    auto sc = std::make_unique<Scenario>();
    Scenario *c = sc.get();
    c->kind = kind;
    const QString existing = m_gym.addMember(QStringLiteral("Frozen ") + kind, m_now.addDays(-25), 0);
    c->admission = Rows::text(m_gym.rows("payments", "memberId", existing).value(0).value("id"));
    QString renewalId;
    if (kind == QLatin1String("deletion")) {
        AppStore *owner = m_gym.loadedStore();
        AwaitTask::run(owner->renewMember(renewal(owner, existing)));
        for (const Row &row : m_gym.rows("payments", "memberId", existing)) {
            if (typed(row, "Renewal"))
                renewalId = Rows::text(row.value("id"));
        }
    }
    c->desk = m_gym.loadedStore(m_relayed.get());
    c->toDelete = cachedById(c->desk->payments, renewalId);
    c->member = kind == QLatin1String("admission")
        ? QString::number(90000 + QRandomGenerator::global()->bounded(9999))
        : existing;
    c->key = WriteKeys::make();
    c->logAction = kind == "payment" ? "ADD_PAYMENT"
        : kind == "renewal"          ? "RENEW_MEMBER"
        : kind == "admission"        ? "New_Member_Added"
        : kind == "edit"             ? "UPDATE_INVOICE_PLAN"
        : kind == "deletion"         ? "DELETE_INVOICE_ROLLBACK"
                                     : "";
    c->path = kind == "renewal" ? "/rpc/renew_member"
        : kind == "extras"      ? "/rpc/add_extra_invoice"
        : kind == "deletion"    ? "/rpc/delete_invoice"
        : kind == "admission"   ? "/rpc/admit_member"
        : kind == "edit"        ? "/rpc/save_invoice_edit"
                                : "/rpc/record_payment";
    c->write = [this, c]() -> QCoro::Task<> {
        AppStore *desk = c->desk;
        if (c->kind == QLatin1String("payment")) {
            co_await desk->recordPayment(cachedById(desk->payments, c->admission), 200, "Cash", c->key);
        } else if (c->kind == QLatin1String("renewal")) {
            AppStore::RenewRequest request = renewal(desk, c->member);
            request.writeKey = c->key;
            co_await desk->renewMember(request);
        } else if (c->kind == QLatin1String("extras")) {
            AppStore::ExtraInvoiceRequest request = yogaInvoice(c->member, m_now, 300);
            request.writeKey = c->key;
            co_await desk->addExtraInvoice(request);
        } else if (c->kind == QLatin1String("admission")) {
            AppStore::NewMember in;
            in.id = c->member;
            in.name = QStringLiteral("New Frozen");
            in.phone = digits(10);
            in.gender = QStringLiteral("Male");
            in.plan = QStringLiteral("Monthly");
            in.startDate = m_now;
            in.paid = 400;
            in.writeKey = c->key;
            co_await desk->addMemberWithFinancials(in);
        } else if (c->kind == QLatin1String("edit")) {
            Row edited = cachedById(desk->payments, c->admission);
            edited.insert("paid", qint64(300));
            co_await desk->saveInvoiceEdit(edited, "Monthly", c->key);
        } else {
            co_await desk->deleteInvoiceWithRollback(c->toDelete, c->key);
        }
    };
    // Stored once is one text, twice another.
    c->stored = [this, c]() -> QString {
        const RowList invoices = m_gym.rows("payments", "memberId", c->member);
        const QVariantMap first = m_gym.row("payments", c->admission);
        if (c->kind == QLatin1String("payment") || c->kind == QLatin1String("edit"))
            return QStringLiteral("paid %1, %2 payments")
                .arg(first.value("paid").toLongLong())
                .arg(first.value("paymentsHistory").toList().size());
        if (c->kind == QLatin1String("renewal"))
            return QStringLiteral("%1 renewals").arg(countOf(invoices, [](const Row &r) {
                return typed(r, "Renewal");
            }));
        if (c->kind == QLatin1String("extras"))
            return QStringLiteral("%1 extras").arg(countOf(invoices, [](const Row &r) {
                return typed(r, "extra");
            }));
        if (c->kind == QLatin1String("admission"))
            return QStringLiteral("member %1, %2 invoices")
                .arg(m_gym.row("members", c->member).isEmpty() ? "absent" : "stored")
                .arg(invoices.size());
        return QStringLiteral("%1 invoices, ends %2")
            .arg(invoices.size())
            .arg(Rows::text(m_gym.row("members", c->member).value("endDate")));
    };
    c->once = kind == "payment" ? QStringLiteral("paid 200, 1 payments")
        : kind == "edit"        ? QStringLiteral("paid 300, 0 payments")
        : kind == "renewal"     ? QStringLiteral("1 renewals")
        : kind == "extras"      ? QStringLiteral("1 extras")
        : kind == "admission"   ? QStringLiteral("member stored, 1 invoices")
                                : QStringLiteral("1 invoices, ends ")
            + Rows::text(m_gym.row("payments", c->admission).value("endDate"));
    return sc;
}

int DeskWritesTest::logRows(const QString &action)
{
    return action.isEmpty() ? 0 : int(m_gym.rows("logs", "action", action).size());
}

void DeskWritesTest::unansweredWriteIsLookedUpAndStoredOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("delivered"); // the server gets the write when it resumes
    QTest::newRow("payment, stored late") << "payment" << true;
    QTest::newRow("payment, lost") << "payment" << false;
    QTest::newRow("renewal, stored late") << "renewal" << true;
    QTest::newRow("renewal, lost") << "renewal" << false;
    QTest::newRow("extras invoice, stored late") << "extras" << true;
    QTest::newRow("admission, stored late") << "admission" << true;
    QTest::newRow("admission, lost") << "admission" << false;
    QTest::newRow("invoice edit, stored late") << "edit" << true;
    QTest::newRow("deletion, done late") << "deletion" << true;
}

void DeskWritesTest::unansweredWriteIsLookedUpAndStoredOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, delivered);
    const std::unique_ptr<Scenario> c = scenario(kind);
    const QString before = c->stored();
    const int logsBefore = logRows(c->logAction);

    // The backend stops answering as the write goes out.
    m_relay->freezeAtNextWrite(c->path);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(c->write());
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    } catch (const std::exception &e) {
        QFAIL(qPrintable(QStringLiteral("the write failed instead: ") + QString::fromUtf8(e.what())));
    }
    QVERIFY2(unknown, "the write reported success without an answer");
    QVERIFY(m_relay->isFrozen());
    // A new invoice stays shown until the look-up tells (its member too), its number pending:
    // the database has issued none to this desk.
    const QString newType = kind == "renewal" ? QStringLiteral("Renewal")
        : kind == "extras"                    ? QStringLiteral("extra")
        : kind == "admission"                 ? QStringLiteral("Admission")
                                              : QString();
    const auto numbersOf = [&](const RowList &rows) {
        QStringList numbers;
        for (const Row &row : rows) {
            if (Rows::text(row.value("memberId")) == c->member && Rows::text(row.value("type")) == newType)
                numbers << AppStore::resolveInvoiceNo(row);
        }
        return numbers;
    };
    if (!newType.isEmpty()) {
        QCOMPARE(numbersOf(c->desk->payments), QStringList { AppStore::kPendingInvoiceNo });
        QVERIFY(c->desk->cachedMember(c->member));
    }

    // The backend resumes: it stores the write it was given whole, its log row with it, or
    // never heard of it; nobody looked anything up yet.
    QSignalSpy thawed(m_relay.get(), &BackendRelay::thawed);
    m_relay->thaw(delivered);
    QVERIFY(thawed.wait(10000) || !m_relay->isFrozen());
    QCOMPARE(c->stored(), delivered ? c->once : before);
    QCOMPARE(logRows(c->logAction) - logsBefore, delivered && !c->logAction.isEmpty() ? 1 : 0);

    // The desk finds out what became of it once the backend answers: the new invoice shows the
    // number it was stored under, or is gone (with the member it admitted).
    QCOMPARE(AwaitTask::run(c->desk->settleWrite(*unknown), 30000), delivered);
    if (!newType.isEmpty()) {
        const QStringList stored = numbersOf(m_gym.rows("payments", "memberId", c->member));
        QCOMPARE(stored.size(), delivered ? 1 : 0);
        QCOMPARE(numbersOf(c->desk->payments), stored);
        QCOMPARE(c->desk->cachedMember(c->member) != nullptr, delivered || kind != "admission");
    }

    // Found stored, sent again with its key, from this desk or another of the account: stored
    // once. Found not stored, its key is given up: confirmed again, it goes with a new one.
    if (!delivered)
        c->key = WriteKeys::make();
    AwaitTask::run(c->write());
    QCOMPARE(c->stored(), c->once);
    c->desk = m_gym.loadedStore(m_relayed.get());
    AwaitTask::run(c->write());
    QCOMPARE(c->stored(), c->once);
    QCOMPARE(logRows(c->logAction) - logsBefore, c->logAction.isEmpty() ? 0 : 1);
}

void DeskWritesTest::writeArrivingAfterNotStoredIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("payment") << "payment";
    QTest::newRow("renewal") << "renewal";
    QTest::newRow("extras invoice") << "extras";
    QTest::newRow("admission") << "admission";
    QTest::newRow("invoice edit") << "edit";
}

void DeskWritesTest::writeArrivingAfterNotStoredIsRefused()
{
    QFETCH(QString, kind);
    const std::unique_ptr<Scenario> c = scenario(kind);
    const QString before = c->stored();
    const int logsBefore = logRows(c->logAction);

    m_relay->freezeAtNextWrite(c->path);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        AwaitTask::run(c->write());
    } catch (const WriteOutcomeUnknown &e) {
        unknown = e;
    }
    QVERIFY(unknown);

    // The backend answers the look-up while the write is still on its way to it.
    m_relay->openKeepingHeld();
    QCOMPARE(m_relay->heldRequests(), 1);
    QCOMPARE(AwaitTask::run(c->desk->settleWrite(*unknown), 30000), false);

    // The write arrives after that: refused, so "not stored" stays true, log row included.
    QSignalSpy thawed(m_relay.get(), &BackendRelay::thawed);
    m_relay->deliverHeld();
    QVERIFY(thawed.count() > 0 || thawed.wait(10000));
    QCOMPARE(c->stored(), before);
    QCOMPARE(logRows(c->logAction), logsBefore);

    // Confirmed again (a new key), it is stored once, not beside a late copy of itself.
    c->key = WriteKeys::make();
    AwaitTask::run(c->write());
    QCOMPARE(c->stored(), c->once);
    QCOMPARE(logRows(c->logAction) - logsBefore, c->logAction.isEmpty() ? 0 : 1);
    // The extras invoice it shows is this desk's own: billed again it is "another", not its own.
    if (kind == QLatin1String("extras")) {
        const QStringList seen = c->desk->extraInvoiceIds(c->member, "Yoga");
        QCOMPARE(seen.size(), 1);
    }
}

void DeskWritesTest::keyAnswersOnlyForItsOwnWrite_data()
{
    QTest::addColumn<QString>("other"); // who takes the desk's key first, and how
    QTest::newRow("the gym's trainer, on an admission of his own") << "trainer";
    QTest::newRow("the gym's trainer, with an insert that stores nothing") << "ignored";
    QTest::newRow("the desk's own account, on another write") << "same account";
}

void DeskWritesTest::keyAnswersOnlyForItsOwnWrite()
{
    QFETCH(QString, other);
    // Reception's admission goes with key K; K is taken first by someone else.
    const QString key = WriteKeys::make();
    const QString theirMember = QString::number(80000 + QRandomGenerator::global()->bounded(9999));
    const QString ourMember = QString::number(70000 + QRandomGenerator::global()->bounded(9999));
    std::unique_ptr<Supabase::SupabaseClient> trainer;
    if (other != QLatin1String("same account")) {
        const QString run = QString::number(QRandomGenerator::global()->bounded(1000000));
        const QString email = QStringLiteral("trainer-%1@keys.test").arg(run);
        AwaitTask::run(
            m_gym.client->from("staff")
                .insert(QVariantMap { { "id", QStringLiteral("t%1").arg(run) }, { "gymId", m_gym.gymId },
                    { "name", "Tom" }, { "email", email }, { "role", "trainer" } })
                .execute());
        QString error;
        trainer = m_gym.signedInClient(email, QStringLiteral("Pw-trainer-") + run, &error);
        QVERIFY2(trainer, qPrintable(error));
        // He reads no key of the desk.
        QCOMPARE(AwaitTask::run(trainer->from("write_keys").select().execute()).rows().size(), 0);
    }
    const QVariantMap theirs = { { "gymId", m_gym.gymId }, { "id", theirMember }, { "name", "Their Member" },
        { "phone", digits(10) }, { "writeKey", key } };
    if (other == QLatin1String("trainer")) {
        AwaitTask::run(trainer->from("members").insert(theirs).execute());
        AwaitTask::run(
            trainer->from("payments")
                .insert(QVariantMap { { "gymId", m_gym.gymId }, { "id", QString(theirMember + "01") },
                    { "memberId", theirMember }, { "type", "Admission" }, { "total", 100 }, { "paid", 100 },
                    { "writeKey", key } })
                .execute());
    } else if (other == QLatin1String("ignored")) {
        // Over a member who is there already: nothing is stored.
        QVariantMap over = theirs;
        over.insert("id", m_gym.addMember(QStringLiteral("Stays As He Is"), m_now, 0));
        AwaitTask::run(trainer->from("members").upsert(over, {}, true).execute());
    } else {
        // Another desk of the same account stores an extras invoice under K.
        const QString member = m_gym.addMember(QStringLiteral("Yoga Keyed"), m_now, 0);
        AppStore *desk = m_gym.loadedStore();
        AppStore::ExtraInvoiceRequest request = yogaInvoice(member, m_now, 800);
        request.writeKey = key;
        AwaitTask::run(desk->addExtraInvoice(request));
    }

    // Reception's admission with K, a moment later (invoice ids are the clock's milliseconds).
    Clock::setFixed(m_now.addMSecs(500));
    AppStore *reception = m_gym.loadedStore();
    AppStore::NewMember in;
    in.id = ourMember;
    in.name = QStringLiteral("Keyed Admission");
    in.phone = digits(10);
    in.gender = QStringLiteral("Female");
    in.plan = QStringLiteral("Monthly");
    in.startDate = m_now;
    in.paid = 1000;
    in.writeKey = key;
    const QString error = errorOf([&] { AwaitTask::run(reception->addMemberWithFinancials(in)); });
    const RowList ours = m_gym.rows("payments", "memberId", ourMember);
    if (other == QLatin1String("same account")) {
        // The key's write is another one: not taken for this admission, which was not stored.
        QCOMPARE(error, QStringLiteral("This was not stored. Check it and confirm again."));
        QVERIFY(m_gym.row("members", ourMember).isEmpty());
        QCOMPARE(countOf(reception->payments,
                     [&](const Row &r) { return Rows::text(r.value("memberId")) == ourMember; }),
            0);
        return;
    }
    // Another account's key is its own: the admission is stored, and shown as this desk's.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(ours.size(), 1);
    QCOMPARE(ours.first().value("paid").toLongLong(), 1000);
    const RowList cached = [&] {
        RowList rows;
        for (const Row &r : reception->payments) {
            if (Rows::text(r.value("memberId")) == ourMember)
                rows.append(r);
        }
        return rows;
    }();
    QCOMPARE(cached.size(), 1);
    QCOMPARE(Rows::text(cached.first().value("id")), Rows::text(ours.first().value("id")));
}

QTEST_GUILESS_MAIN(DeskWritesTest)
#include "tst_desk_writes.moc"
