// Member changes against the local backend with the real schema: the desk's main road from
// admission to deletion, renewal amounts and counts, block and mark-out, the member's own
// password, and failures (refused by the backend's rules, or no server at all) that leave
// the cache as the backend has it and tell the caller.
#include "data/store_admin.h"
#include "store_changes_fixture.h"
#include "supabase/storage/StorageClient.h"
#include "system/AppError.h"

#include <QTimeZone>

using namespace ChangesFixture;

namespace {

// The gym's activity-log rows about one target: action -> the rows.
QMultiHash<QString, QVariantMap> logsAbout(Gym &gym, const QStringList &targetIds)
{
    // All log rows of the gym are read and filtered here. The multi-hash keeps several rows under
    // one action: values() serves for counting, while value() gives just one of them and suits
    // actions logged once or checks that fit any of the rows.
    QMultiHash<QString, QVariantMap> found;
    for (const Row &row :
        AwaitTask::run(gym.client->from("logs").select().eq("gymId", gym.gymId).execute()).rows()) {
        if (targetIds.contains(row.value("targetId").toString()))
            found.insert(row.value("action").toString(), row);
    }
    return found;
}

} // namespace

// All tests share one gym, and the members they add stay in it. Checks therefore look up rows by
// the id of the test's own member, or compare a number with its earlier value, instead of
// expecting fixed totals for the gym.
class MemberChangesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mainRoad();
    void renewalAmountsAndCounts();
    void renewalRefusals();
    void renewalWhoseInvoiceIsRefusedIsUndone();
    void blockAndMarkOutMoveTheCounts();
    void changeStoredWithoutItsLogRow();
    void failedWritesLeaveCacheAsStored_data();
    void failedWritesLeaveCacheAsStored();
    void memberChangesOwnPassword();

private:
    // Moves the test's time and the held clock together by a minute. Calling it before a change
    // gives the next invoice another creation millisecond and so another id. Changing m_now alone
    // would leave the application at the old time.
    void step() { m_now = m_now.addSecs(60), Clock::setFixed(m_now); }

    Gym m_gym;
    QDateTime m_now;
    // The start time of the previous test, without the minutes its steps added. It is invalid
    // before the first test.
    QDateTime m_lastStart;
};

// Opening the gym is done once. If it fails, none of the tests run, so they use m_gym without
// checking it again.
void MemberChangesTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("members"), &error), qPrintable(error));
}

void MemberChangesTest::init()
{
    // A held clock, moved on by each step. Invoice ids are its milliseconds, so each test
    // starts at least a second after the one before: two begun within a few milliseconds
    // would give their invoices the same ids.
    const QDateTime now = QDateTime::currentDateTime();
    // If the last test started at 10:00:00.000 and this one begins at 10:00:00.005, it is moved to
    // 10:00:01.000. With a gap of a second or more the real time is taken.
    m_now = m_lastStart.isValid() && now < m_lastStart.addSecs(1) ? m_lastStart.addSecs(1) : now;
    m_lastStart = m_now;
    Clock::setFixed(m_now);
}

// The held clock is static state, so it is released once the last test is done.
void MemberChangesTest::cleanupTestCase()
{
    Clock::reset();
}

// One member is followed through all changes, and each section builds on the rows and ids left by
// the one before. After each change the backend row is read again and compared with the cached
// one, so a cache that only looks right is caught.
void MemberChangesTest::mainRoad()
{
    // Admission: Monthly (1000) from yesterday, 500 paid.
    const QString id = m_gym.addMember("Asha Rao", m_now.addDays(-1), 500);
    // The store is loaded after the member was added, so its cache starts with the member and the
    // admission invoice.
    AppStore *store = m_gym.loadedStore();
    const QString admissionId = Rows::text(m_gym.rows("payments", "memberId", id).value(0).value("id"));
    QVERIFY(!admissionId.isEmpty());

    // Collect the rest.
    step();
    // This copy is taken before the payment and kept to the end: its invoice number is needed for
    // the log check, when the invoice itself is long deleted.
    const Row admission = cachedById(store->payments, admissionId);
    // The admission costs 1000 and 500 is already paid, so another 500 leaves 0 and turns the
    // status to paid.
    const Row paidUp = AwaitTask::run(store->recordPayment(admission, 500, "UPI"));
    QCOMPARE(paidUp.value("status").toString(), QStringLiteral("paid"));
    Row stored = m_gym.row("payments", admissionId);
    QCOMPARE(stored.value("paid").toDouble(), 1000.0);
    QCOMPARE(stored.value("remaining").toDouble(), 0.0);
    QCOMPARE(stored.value("oldType").toString(), QStringLiteral("Admission"));
    // differs() returns a text naming what is unequal among the given keys, and an empty text
    // means equal. That is why the same call serves as the condition and as the message.
    QVERIFY2(differs(cachedById(store->payments, admissionId), stored, invoiceKeys()).isEmpty(),
        qPrintable(differs(cachedById(store->payments, admissionId), stored, invoiceKeys())));

    // Renew on the Quarterly plan from tomorrow.
    step();
    AppStore::RenewRequest renew;
    renew.id = id;
    renew.plan = "Quarterly";
    renew.startDate = m_now.addDays(1);
    renew.discountType = "amount";
    renew.discount = 200;
    renew.paid = 1000;
    renew.paymentMode = "Cash";
    AwaitTask::run(store->renewMember(renew));
    Row member = m_gym.row("members", id);
    QCOMPARE(member.value("plan").toString(), QStringLiteral("Quarterly"));
    // The plan runs 90 days from its start: starting tomorrow, day 1, it ends on day 91.
    QCOMPARE(AppStore::safeDate(member.value("endDate"))->date(), m_now.addDays(91).date());
    QVERIFY2(differs(cachedById(store->members, id), member, memberKeys()).isEmpty(),
        qPrintable(differs(cachedById(store->members, id), member, memberKeys())));
    const RowList afterRenew = m_gym.rows("payments", "memberId", id);
    QCOMPARE(afterRenew.size(), 2);
    QString renewalId;
    // renewMember() hands back no invoice, so the new one is found in the backend by its type. At
    // this point the member has the admission and one renewal.
    for (const Row &row : afterRenew) {
        if (row.value("type").toString() == "Renewal")
            renewalId = row.value("id").toString();
    }
    QVERIFY(!renewalId.isEmpty());
    stored = m_gym.row("payments", renewalId);
    // The total is already reduced by the discount of 200. With 1000 paid, 2500 - 1000 leaves
    // 1500.
    QCOMPARE(stored.value("total").toDouble(), 2500.0);
    QCOMPARE(stored.value("remaining").toDouble(), 1500.0); // kept by the backend

    // An extra session: Yoga 10 (800) from today, 300 paid.
    step();
    const AppStore::ExtraInvoiceRequest extra = yogaInvoice(id, m_now, 300, "Card");
    const Row extraRow = AwaitTask::run(store->addExtraInvoice(extra));
    const QString extraId = extraRow.value("id").toString();
    stored = m_gym.row("payments", extraId);
    QCOMPARE(stored.value("type").toString(), QStringLiteral("extra"));
    // 800 for the session minus 300 paid leaves 500.
    QCOMPARE(stored.value("remaining").toDouble(), 500.0);
    QVERIFY(differs(cachedById(store->payments, extraId), stored, invoiceKeys()).isEmpty());
    member = m_gym.row("members", id);
    QCOMPARE(member.value("plan").toString(), QStringLiteral("Quarterly")); // an extra moves no plan

    // Change the renewal's plan back to Monthly, as the invoice editor does: the store
    // re-prices it and moves the member, the editor stores the invoice.
    step();
    // The cached row is copied and only its start date is moved, to the day after tomorrow. The
    // store does the pricing from the plan name passed along.
    Row edited = cachedById(store->payments, renewalId);
    edited.insert("startDate", Rows::isoLocal(m_now.addDays(2)));
    AwaitTask::run(store->updateInvoiceWithNewPlan(edited, "Monthly"));
    const Row repriced = cachedById(store->payments, renewalId);
    QCOMPARE(repriced.value("price").toLongLong(), 1000);
    QCOMPARE(repriced.value("total").toDouble(), 800.0); // 1000 - 200 discount
    // The row written is the one read back from the cache after the re-pricing. Storing the edited
    // copy instead would bring back the old price.
    AwaitTask::run(store->writeIfChanged("payments", renewalId, repriced));
    member = m_gym.row("members", id);
    QCOMPARE(member.value("plan").toString(), QStringLiteral("Monthly"));
    // Monthly is 30 days, so a start on day 2 gives an end on day 32. The member follows the
    // invoice although only the invoice was edited.
    QCOMPARE(AppStore::safeDate(member.value("endDate"))->date(), m_now.addDays(32).date());
    QVERIFY(differs(cachedById(store->members, id), member, memberKeys()).isEmpty());

    // Renew once more, then delete that latest gym invoice: the member goes back to the
    // period of the (re-priced) renewal before it.
    step();
    // Read from the backend after the re-pricing, this row holds the period the member must return
    // to once the next renewal is deleted. Its invoice number is used again in the log check.
    const Row firstRenewal = m_gym.row("payments", renewalId);
    // The request from the first renewal is reused, so the member, the discount type and the
    // payment mode stay as set there. Discount and payment are cleared explicitly, otherwise the
    // old 200 and 1000 would apply again.
    renew.plan = "Quarterly";
    renew.startDate = m_now.addDays(40);
    renew.discount = 0;
    renew.paid = 0;
    AwaitTask::run(store->renewMember(renew));
    QCOMPARE(m_gym.row("members", id).value("plan").toString(), QStringLiteral("Quarterly"));
    QString secondRenewalId;
    for (const Row &row : m_gym.rows("payments", "memberId", id)) {
        // Two renewals exist now, so the known one is excluded by its id to find the new one.
        if (row.value("type").toString() == "Renewal" && row.value("id").toString() != renewalId)
            secondRenewalId = row.value("id").toString();
    }
    QVERIFY(!secondRenewalId.isEmpty());
    step();
    // The number has to be read before the deletion. Afterwards neither the cache nor the backend
    // has the row, and the log names invoices by number.
    const QString secondRenewalNo
        = Rows::text(cachedById(store->payments, secondRenewalId).value("invoiceNo"));
    AwaitTask::run(store->deleteInvoiceWithRollback(cachedById(store->payments, secondRenewalId)));
    QVERIFY(m_gym.row("payments", secondRenewalId).isEmpty());
    QVERIFY(cachedById(store->payments, secondRenewalId).isEmpty());
    member = m_gym.row("members", id);
    QCOMPARE(member.value("plan").toString(), QStringLiteral("Monthly"));
    // Dates are compared after parsing, so a different spelling of the same moment in the two rows
    // does not matter.
    QCOMPARE(
        AppStore::safeDate(member.value("startDate")), AppStore::safeDate(firstRenewal.value("startDate")));
    QCOMPARE(AppStore::safeDate(member.value("endDate")), AppStore::safeDate(firstRenewal.value("endDate")));
    QVERIFY(differs(cachedById(store->members, id), member, memberKeys()).isEmpty());
    // The paged list is a second cached copy of the member and has to follow the rollback too.
    QVERIFY(differs(cachedById(store->pagedMembers, id), member, memberKeys()).isEmpty());

    // An older invoice (the admission) and the extra one go alone: the member is untouched.
    step();
    // Taken just before the two deletions. The comparison below includes updatedAt, so a write
    // that kept the values but moved that stamp would show as well.
    const Row before = m_gym.row("members", id);
    AwaitTask::run(store->deleteInvoiceWithRollback(cachedById(store->payments, admissionId)));
    AwaitTask::run(store->deleteInvoiceWithRollback(cachedById(store->payments, extraId)));
    QVERIFY(m_gym.row("payments", admissionId).isEmpty());
    QVERIFY(m_gym.row("payments", extraId).isEmpty());
    QVERIFY(cachedById(store->payments, admissionId).isEmpty());
    QVERIFY(differs(m_gym.row("members", id), before, memberKeys() + QStringList { "updatedAt" }).isEmpty());
    QVERIFY(differs(cachedById(store->members, id), before, memberKeys()).isEmpty());

    // The first renewal is now the only gym invoice: it cannot go.
    const QString refused = errorOf(
        [&] { AwaitTask::run(store->deleteInvoiceWithRollback(cachedById(store->payments, renewalId))); });
    // The exact text is checked because it is what the caller gets to hear. The invoice has to
    // remain in the backend and in the cache, as there is no earlier period the member could go
    // back to.
    QCOMPARE(
        refused, QStringLiteral("No previous invoice found. Deletion cancelled to prevent data corruption."));
    QVERIFY(!m_gym.row("payments", renewalId).isEmpty());
    QVERIFY(!cachedById(store->payments, renewalId).isEmpty());

    // Delete the member: invoices, attendance, notifications, the row and the photo.
    step();
    // Attendance and the notification are inserted straight through the REST interface with the
    // service role. They exist so that the deletion has dependent rows to remove; without them the
    // empty results below would say nothing.
    const QVariantMap visit = { { "gymId", m_gym.gymId }, { "memberId", id },
        { "date", Rows::isoLocal(m_now) }, { "status", "Present" } };
    QCOMPARE(m_gym.http->json("POST", "/rest/v1/attendance", visit, m_gym.http->serviceRole()).status, 201);
    const QVariantMap notice = { { "gymId", m_gym.gymId }, { "memberId", id }, { "type", "DUE" },
        { "createdAt", Rows::isoLocal(m_now) } };
    const auto noticeResult
        = m_gym.http->json("POST", "/rest/v1/gym_notifications", notice, m_gym.http->serviceRole());
    QVERIFY2(noticeResult.status == 201, noticeResult.body.constData());
    // The same query runs before and after the deletion. Finding exactly one card first shows that
    // the query can match, so finding none later means the card is gone.
    const QString cardQuery
        = "/rest/v1/gym_members?select=member_id&gym_id=eq." + m_gym.gymId + "&member_id=eq." + id;
    QCOMPARE(m_gym.http->get(cardQuery, m_gym.http->serviceRole()).array().size(),
        1); // the backend's card holder row
    const QString photo = "members/" + m_gym.gymId + "/" + id + "/avatar.jpg";
    // With upsert an object already stored under this path is replaced instead of causing an
    // error.
    Supabase::UploadOptions upload;
    upload.upsert = true;
    AwaitTask::run(m_gym.client->storage()
                       .from("gym_uploads")
                       .upload(photo, QByteArray("\xff\xd8\xff\xe0 jpeg", 9), upload));
    // Other tests add members to the same gym, so the total is compared with its value just before
    // the deletion.
    const qint64 totalBefore = store->memberCounts.value("total");

    // deleteMember() reports by its return value. The failure test below relies on it answering
    // false instead of throwing.
    QVERIFY(AwaitTask::run(store->deleteMember(id)));
    QVERIFY(m_gym.row("members", id).isEmpty());
    QVERIFY(m_gym.rows("payments", "memberId", id).isEmpty());
    QVERIFY(m_gym.rows("attendance", "memberId", id).isEmpty());
    // Only the backend's own "DELETED" notice of today is left.
    for (const Row &row : m_gym.rows("gym_notifications", "memberId", id))
        QCOMPARE(row.value("type").toString(), QStringLiteral("DELETED"));
    // The status is checked before the content, so that a refused query is not mistaken for an
    // empty result.
    const auto cards = m_gym.http->get(cardQuery, m_gym.http->serviceRole());
    QCOMPARE(cards.status, 200);
    QVERIFY2(cards.array().isEmpty(), "the member's access card was left");
    // Removing from storage answers with the objects it really removed. Asking to remove the photo
    // once more must therefore give an empty list; an entry in it would mean that deleteMember()
    // had left the photo behind.
    const QVariantList left = AwaitTask::run(m_gym.client->storage().from("gym_uploads").remove({ photo }));
    QVERIFY2(left.isEmpty(), "the member's photo was still stored");
    QVERIFY(cachedById(store->members, id).isEmpty());
    QVERIFY(cachedById(store->pagedMembers, id).isEmpty());
    // std::as_const keeps the loop from detaching the shared list.
    for (const Row &row : std::as_const(store->payments))
        QVERIFY(Rows::text(row.value("memberId")) != id);
    QCOMPARE(store->memberCounts.value("total"), totalBefore - 1);

    // One log row for each change, naming what it changed.
    const QString admissionNo = Rows::text(admission.value("invoiceNo"));
    const QString renewalNo = Rows::text(firstRenewal.value("invoiceNo"));
    // Invoice rows name the invoice by its number, deletions too, and whom it was for.
    const QString extraNo = Rows::text(extraRow.value("invoiceNo"));
    const auto logs = logsAbout(m_gym, { id, admissionNo, renewalNo, secondRenewalNo, extraNo });
    QCOMPARE(logs.values("ADD_PAYMENT").size(), 1);
    const QVariantMap payment = logs.value("ADD_PAYMENT");
    QCOMPARE(payment.value("targetId").toString(), admissionNo);
    QCOMPARE(payment.value("targetName").toString(), QStringLiteral("Asha Rao"));
    QCOMPARE(payment.value("meta").toMap().value("amount").toLongLong(), 500);
    QCOMPARE(payment.value("meta").toMap().value("mode").toString(), QStringLiteral("UPI"));
    // Two renewals were made, one before and one after the plan change.
    QCOMPARE(logs.values("RENEW_MEMBER").size(), 2);
    QCOMPARE(logs.values("UPDATE_INVOICE_PLAN").size(), 1);
    QCOMPARE(logs.value("UPDATE_INVOICE_PLAN").value("targetId").toString(), renewalNo);
    QCOMPARE(logs.value("UPDATE_INVOICE_PLAN").value("targetName").toString(), QStringLiteral("Asha Rao"));
    // The three are the second renewal, the admission and the extra session. The refused deletion
    // of the first renewal must not appear, and the invoices that went together with the member
    // are not logged this way either.
    QCOMPARE(logs.values("DELETE_INVOICE_ROLLBACK").size(), 3);
    for (const QVariantMap &deletion : logs.values("DELETE_INVOICE_ROLLBACK"))
        QCOMPARE(deletion.value("targetName").toString(), QStringLiteral("Asha Rao"));
    QCOMPARE(logs.values("DELETE_MEMBER").size(), 1);
    // The phone is taken from the earlier copy, because the member's row can no longer be read.
    QCOMPARE(logs.value("DELETE_MEMBER").value("targetPhone").toString(), before.value("phone").toString());
}

void MemberChangesTest::renewalAmountsAndCounts()
{
    // Plan ended yesterday: an expired member, marked out.
    const QString id = m_gym.addMember("Ben Cole", m_now.addDays(-31), 1000);
    // The flag is set directly in the backend before the store is loaded, so the cache starts out
    // with a member who is both expired and marked out.
    AwaitTask::run(m_gym.client->from("members")
                       .update({ { "markedOut", true } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", id)
                       .execute());
    AppStore *store = m_gym.loadedStore();
    // The statistics cover the whole gym, renewals from other tests included, so only the change
    // of one is checked later.
    const QVariantMap statsBefore = store->invoiceStats;

    step();
    AppStore::RenewRequest renew;
    renew.id = id;
    renew.plan = "Monthly";
    renew.startDate = m_now;
    // Ten percent of the Monthly price of 1000 is 100, which leaves a total of 900. The invoice
    // stores the computed 100 as its discount, not the 10 entered here.
    renew.discountType = "percent";
    renew.discount = 10;
    renew.paid = 0;
    renew.paymentMode = "Cash";

    // The counts move in the cache; with a gym the dashboard read that follows replaces
    // them with the backend's, so they are watched on a store without one.
    AppStore cacheOnly(m_gym.client.get());
    // This store gets the cached members and categories it needs for the renewal, but its
    // activeGymId is left unset.
    cacheOnly.members = store->members;
    cacheOnly.categories = store->categories;
    // The five add up as 3 + 1 + 0 + 1, each member in one group. The renewal moves one from
    // marked out to active: markedOut goes from 1 to 0, active from 3 to 4, and expired stays at
    // 1. Counting the member as expired would wrongly give 0 there.
    cacheOnly.memberCounts
        = { { "total", 5 }, { "active", 3 }, { "expired", 1 }, { "blocked", 0 }, { "markedOut", 1 } };
    AwaitTask::run(cacheOnly.renewMember(renew));
    // A marked-out member counts as marked out, not as expired, until the renewal.
    QCOMPARE(cacheOnly.memberCounts.value("markedOut"), 0);
    QCOMPARE(cacheOnly.memberCounts.value("expired"), 1);
    QCOMPARE(cacheOnly.memberCounts.value("active"), 4);
    QCOMPARE(cachedById(cacheOnly.members, id).value("markedOut").toBool(), false);

    AwaitTask::run(store->renewMember(renew));

    // Soon after the write the store holds the backend's own counts (read again beside the
    // desk's next step, not awaited by the renewal).
    const QVariantMap counts
        = AwaitTask::run(m_gym.client
                             ->rpc("get_realtime_dashboard_stats",
                                 QVariantMap { { "target_gym_id", m_gym.gymId },
                                     { "p_timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId()) } })
                             .execute())
              .data.toMap();
    // QTRY_COMPARE keeps the event loop running while it repeats the comparison, so the pending
    // read can finish. A plain QCOMPARE could run before the reply has arrived.
    QTRY_COMPARE(store->memberCounts.value("expired"), counts.value("expired").toLongLong());
    QTRY_COMPARE(store->memberCounts.value("active"), counts.value("active").toLongLong());
    Row invoice;
    for (const Row &row : std::as_const(store->payments)) {
        if (row.value("memberId").toString() == id && row.value("type").toString() == "Renewal")
            invoice = row;
    }
    QVERIFY(!invoice.isEmpty());
    // The cached invoice must have exactly the renewal columns. The sizes are compared first, and
    // the next line names two keys that must not slip in.
    QCOMPARE(invoice.keys().size(), InvoiceAmounts::renewalColumns().size());
    QVERIFY(!invoice.contains("subtotal") && !invoice.contains("remaining"));
    QCOMPARE(invoice.value("discount").toLongLong(), 100);
    QCOMPARE(invoice.value("discountType").toString(), QStringLiteral("percent"));
    QCOMPARE(invoice.value("total").toDouble(), 900.0);
    // Nothing was paid, so there must be no history entry, not even one with an amount of 0.
    QCOMPARE(invoice.value("paymentsHistory").toList().size(), 0);
    QCOMPARE(
        store->invoiceStats.value("renewals").toLongLong(), statsBefore.value("renewals").toLongLong() + 1);
    const Row member = m_gym.row("members", id);
    // The renewal also clears the mark-out in the backend, not just in the cached counts.
    QCOMPARE(member.value("markedOut").toBool(), false);
    QVERIFY(member.value("extraSession").isNull());
    QVERIFY(differs(cachedById(store->members, id), member, memberKeys()).isEmpty());
    QVERIFY(differs(invoice, m_gym.row("payments", invoice.value("id").toString()),
        InvoiceAmounts::renewalColumns().mid(1) /* all but the id */)
                .isEmpty());
}

void MemberChangesTest::renewalRefusals()
{
    // Both members are added, and the VIP flag is set, before the store is loaded. The flag is
    // written directly to the row.
    const QString vip = m_gym.addMember("Vera Ip", m_now, 0);
    AwaitTask::run(m_gym.client->from("members")
                       .update({ { "vip", true } })
                       .eq("gymId", m_gym.gymId)
                       .eq("id", vip)
                       .execute());
    const QString notCached = m_gym.addMember("Nora Late", m_now.addDays(-40), 0);
    AppStore *store = m_gym.loadedStore();
    // Removing the row from the cache imitates a member the store has not loaded. The backend
    // still has the member, and this is what the last part of the test depends on.
    store->members.removeIf([&](const Row &r) { return r.value("id").toString() == notCached; });
    // Counted after loading, so the admission invoices are included and only a wrongly added
    // renewal would change it.
    const int invoicesBefore = store->payments.size();

    // One request serves all three cases, and only the id changes between them.
    AppStore::RenewRequest renew;
    renew.plan = "Monthly";
    renew.startDate = m_now;
    renew.discountType = "amount";
    renew.paymentMode = "Cash";

    renew.id = vip;
    QCOMPARE(errorOf([&] { AwaitTask::run(store->renewMember(renew)); }),
        QStringLiteral("VIP members are not renewed"));
    renew.id = "999999";
    QCOMPARE(errorOf([&] { AwaitTask::run(store->renewMember(renew)); }), QStringLiteral("Member not found"));
    // A refusal must come before anything is written: no invoice more in the cache, and for the
    // VIP member still just the admission invoice in the backend.
    QCOMPARE(store->payments.size(), invoicesBefore);
    QCOMPARE(m_gym.rows("payments", "memberId", vip).size(), 1);

    // Not cached but in the gym: read, cached, renewed.
    step();
    renew.id = notCached;
    AwaitTask::run(store->renewMember(renew));
    QVERIFY(!cachedById(store->members, notCached).isEmpty());
    // The admission and the new renewal make two invoices.
    QCOMPARE(m_gym.rows("payments", "memberId", notCached).size(), 2);
    QVERIFY(differs(cachedById(store->members, notCached), m_gym.row("members", notCached), memberKeys())
                .isEmpty());
}

// The member row is written before the invoice, so a refused invoice has to undo a change that is
// already stored. The test provokes this by occupying the invoice ids in advance.
void MemberChangesTest::renewalWhoseInvoiceIsRefusedIsUndone()
{
    // Another gym already holds invoices under the id (creation millisecond) the renewal
    // will take and under every id it may move on to: the member row is written, the
    // invoice is refused.
    const QString service = m_gym.http->serviceRole();
    // The rows of the other gym are written with the service role, since the test's own account
    // has no part in that gym. A gym and a member come first because the invoices refer to both.
    const QString otherGym = QStringLiteral("GYM") + digits(8);
    QCOMPARE(m_gym.http
                 ->json("POST", "/rest/v1/gyms",
                     QVariantMap { { "gymId", otherGym }, { "name", "Other" },
                         { "ownerUid", "00000000-0000-0000-0000-000000000001" } },
                     service)
                 .status,
        201);
    QCOMPARE(
        m_gym.http
            ->json("POST", "/rest/v1/members",
                QVariantMap { { "gymId", otherGym }, { "id", "1" }, { "name", "Other Member" } }, service)
            .status,
        201);
    step();
    // The id follows the held clock, and the renewal below takes its id from the same moment. A
    // step() between here and the renewal would move it to a free id, and the invoice would be
    // accepted.
    const QString takenId = QString::number(m_now.toMSecsSinceEpoch());
    QVariantList taken;
    // Thirty consecutive ids are taken, from takenId + 0 to takenId + 29. If the store were
    // changed to try more ids than that after a refusal, this range would have to grow with it.
    for (qint64 step = 0; step < 30; ++step)
        taken << QVariantMap { { "gymId", otherGym }, { "id", QString::number(takenId.toLongLong() + step) },
            { "memberId", "1" }, { "invoiceNo", step + 1 }, { "type", "Admission" } };
    QCOMPARE(m_gym.http->json("POST", "/rest/v1/payments", taken, service).status, 201);

    const QString id = m_gym.addMember("Una Undone", m_now.addDays(-35), 1000);
    AppStore *store = m_gym.loadedStore();
    // The counts are set by hand to known values after loading, so any movement that is not taken
    // back shows up in the last comparison.
    store->memberCounts = { { "total", 2 }, { "active", 1 }, { "expired", 1 }, { "blocked", 0 } };
    const auto counts = store->memberCounts;
    const int invoices = store->payments.size();
    // The stored row as it is before the renewal, with the Monthly period that ended five days
    // ago: -35 + 30 = -5.
    const Row before = m_gym.row("members", id);

    AppStore::RenewRequest renew;
    renew.id = id;
    renew.plan = "Quarterly";
    renew.startDate = m_now;
    renew.discountType = "amount";
    renew.paid = 500;
    renew.paymentMode = "Cash";
    QVERIFY(!errorOf([&] { AwaitTask::run(store->renewMember(renew)); }).isEmpty());

    const Row stored = m_gym.row("members", id);
    // updatedAt is compared too, so the undo has to bring back the old stamp along with the plan
    // and the dates.
    QVERIFY2(differs(before, stored, memberKeys() + QStringList { "updatedAt" }).isEmpty(),
        qPrintable("the member stayed renewed: " + differs(before, stored, memberKeys())));
    QVERIFY(differs(cachedById(store->members, id), stored, memberKeys()).isEmpty());
    // Only the admission invoice may be left, and the cached list must be as long as before.
    QCOMPARE(m_gym.rows("payments", "memberId", id).size(), 1);
    QCOMPARE(store->payments.size(), invoices);
    QCOMPARE(store->memberCounts, counts);
}

// Two members go through a chain of changes. After each one the counters moved in the cache are
// compared with those the backend computes, which covers a member who is blocked and marked out at
// once.
void MemberChangesTest::blockAndMarkOutMoveTheCounts()
{
    // The Monthly plan of 30 days is still running for the first member, 25 days from now. For the
    // second it ended 7 days ago, as -37 + 30 = -7.
    const QString active = m_gym.addMember("Cara Active", m_now.addDays(-5), 1000);
    const QString expired = m_gym.addMember("Eli Expired", m_now.addDays(-37), 1000); // ended last week
    AppStore *store = m_gym.loadedStore();
    // Awaited here, so that the counters start from the backend's figures and not from a read
    // still under way.
    AwaitTask::run(store->fetchRealtimeDashboardStats());
    // What the backend counts now, read by a store of its own.
    const auto backend = [&] {
        // A new store is used for each reading, so the comparison never refreshes the counters of
        // the store under test and cannot hide an error in them.
        AppStore probe(m_gym.client.get());
        probe.activeGymId = m_gym.gymId;
        AwaitTask::run(probe.fetchRealtimeDashboardStats());
        return std::make_pair(probe.memberCounts, probe.dashboardStats.value("markedOut").toLongLong());
    };
    // The chain returns both members to their first state, so these counts have to come back at
    // its end.
    const auto counts = store->memberCounts;

    // Each change moves the cached counters the way the backend counts the member: the
    // dashboard shows the right figure without a reload.
    const QList<std::pair<const char *, std::function<QCoro::Task<>()>>> steps {
        { "block a running member", [&] { return store->setMemberBlocked(active, true); } },
        { "unblock it", [&] { return store->setMemberBlocked(active, false); } },
        { "mark out a running member", [&] { return store->setMemberMarkedOut(active, true); } },
        { "mark out an expired member", [&] { return store->setMemberMarkedOut(expired, true); } },
        { "block a marked-out member", [&] { return store->setMemberBlocked(expired, true); } },
        { "mark in a blocked member", [&] { return store->setMemberMarkedOut(expired, false); } },
        { "unblock it again", [&] { return store->setMemberBlocked(expired, false); } },
        { "mark the running member in", [&] { return store->setMemberMarkedOut(active, false); } },
    };
    // Each entry holds a function, so a change starts only when its turn comes and meets the state
    // left by the one before. The second member, for example, goes from expired to marked out,
    // then blocked as well, then just blocked, and finally back to expired.
    for (const auto &[what, change] : steps) {
        AwaitTask::run(change());
        const auto [stored, markedOut] = backend();
        // The name of the step is the failure message, so a wrong counter points to the change
        // that caused it.
        QVERIFY2(store->memberCounts == stored, what);
        QVERIFY2(store->dashboardStats.value("markedOut").toLongLong() == markedOut, what);
    }
    QCOMPARE(store->memberCounts, counts);
    QCOMPARE(m_gym.row("members", expired).value("markedOut").toBool(), false);
    const auto logs = logsAbout(m_gym, { active, expired });
    // One row for each member: both were blocked, unblocked and marked out once.
    QCOMPARE(logs.values("BLOCK_MEMBER").size(), 2);
    QCOMPARE(logs.values("UNBLOCK_MEMBER").size(), 2);
    QCOMPARE(logs.values("MARK_OUT_MEMBER").size(), 2);
    // Either of the two rows may be returned here, which is enough, as both need a name.
    QCOMPARE(logs.value("BLOCK_MEMBER").value("targetName").toString().isEmpty(), false);
    QVERIFY(
        differs(cachedById(store->members, expired), m_gym.row("members", expired), memberKeys()).isEmpty());
    QVERIFY(differs(cachedById(store->pagedMembers, expired), m_gym.row("members", expired), memberKeys())
                .isEmpty());

    // The workout plan is stored whole and read back as copies.
    const QVariantList plan = { QVariantMap { { "dayKey", "mon" }, { "day", "Monday" }, { "isRest", false },
        { "exercises", QVariantList { QVariantMap { { "name", "Squat" }, { "sets", 3 } } } } } };
    AwaitTask::run(store->setMemberPlan(active, plan));
    // The plans are compared as JSON text, because numbers may come back from the backend in
    // another QVariant type than they were written with.
    QCOMPARE(Json::serialize(m_gym.row("members", active).value("workoutPlan")), Json::serialize(plan));
    QCOMPARE(Json::serialize(store->getMemberPlan(active)), Json::serialize(plan));
    // An unknown member gives an empty plan and no error.
    QCOMPARE(store->getMemberPlan("no such member"), QVariantList {});
}

void MemberChangesTest::changeStoredWithoutItsLogRow()
{
    // The log writer's account may not write this gym's log: the block is stored, the
    // caller hears that only its log row is missing, and the cache keeps the block.
    const QString id = m_gym.addMember("Lou Log", m_now, 1000);
    AppStore *store = m_gym.loadedStore();
    // A second account is signed in that has no rights in this gym. It takes the place of the log
    // writer only, while the store keeps its own client and can still store the block.
    QString error;
    auto stranger
        = m_gym.signedInClient(uniqueName("logless").toLower() + "@changes.test", "Pw-logless-1", &error);
    QVERIFY2(stranger, qPrintable(error));
    AdminStore &admin = AdminStore::instance();
    // The log is written through the shared AdminStore instance, so its client is remembered
    // before it is replaced.
    Supabase::SupabaseClient *logWriter = admin.client;
    admin.client = stranger.get();
    error = errorOf([&] { AwaitTask::run(store->setMemberBlocked(id, true)); });
    // The old client is put back before any check, because a failed QVERIFY leaves the function at
    // once. The shared instance would then keep a pointer to stranger, which is destroyed on
    // return, and later tests would use it.
    admin.client = logWriter;

    QVERIFY2(error.startsWith("Saved, but the activity log row could not be written"), qPrintable(error));
    // The row and the cache must agree on the block: a missing log row is reported, but it is no
    // reason to undo the change.
    QCOMPARE(m_gym.row("members", id).value("blocked").toBool(), true);
    QCOMPARE(cachedById(store->members, id).value("blocked").toBool(), true);
}

// Five operations, each with two causes of failure, give ten rows.
void MemberChangesTest::failedWritesLeaveCacheAsStored_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("unreachable");
    for (const char *op : { "renew", "block", "markOut", "workoutPlan", "delete" }) {
        QTest::addRow("%s, no server", op) << QString::fromLatin1(op) << true;
        QTest::addRow("%s, another gym's owner", op) << QString::fromLatin1(op) << false;
    }
}

void MemberChangesTest::failedWritesLeaveCacheAsStored()
{
    QFETCH(QString, operation);
    QFETCH(bool, unreachable);

    // The plan ended ten days ago. The member and the one admission invoice are made with the
    // working client, before the failing store comes into play.
    const QString id = m_gym.addMember("Fay Fail", m_now.addDays(-40), 500);
    // Out of reach, or signed in and allowed nothing in this gym: the backend's rules refuse.
    QString why;
    AppStore *store = m_gym.failingStore(unreachable, &why);
    // On a problem in the preparation the store is null and why holds the reason.
    QVERIFY2(store, qPrintable(why));
    // Counts and statistics are set by hand, so they have known contents that a change applied too
    // early and not taken back would alter.
    store->memberCounts
        = { { "total", 3 }, { "active", 1 }, { "expired", 2 }, { "blocked", 0 }, { "markedOut", 0 } };
    store->invoiceStats = { { "invoices", QVariantMap { { "total", qint64(4) } } },
        { "due",
            QVariantMap {
                { "totalAmount", qint64(500) }, { "invoices", qint64(1) }, { "members", qint64(1) } } },
        { "collection", 0.0 }, { "paidCount", qint64(0) },
        { "admissions", QVariantMap { { "total", qint64(0) } } }, { "renewals", qint64(0) } };
    const auto counts = store->memberCounts;
    const auto stats = store->invoiceStats;
    const int invoices = store->payments.size();
    // Read through the gym's working client. The same client reads the row again at the end, so
    // the comparison shows the real state of the backend even when the store has no server.
    const Row memberBefore = m_gym.row("members", id);
    step();

    QString error;
    if (operation == "renew") {
        AppStore::RenewRequest renew;
        renew.id = id;
        renew.plan = "Quarterly";
        renew.startDate = m_now;
        renew.discountType = "amount";
        renew.paid = 100;
        renew.paymentMode = "Cash";
        error = errorOf([&] { AwaitTask::run(store->renewMember(renew)); });
    } else if (operation == "block") {
        error = errorOf([&] { AwaitTask::run(store->setMemberBlocked(id, true)); });
    } else if (operation == "markOut") {
        error = errorOf([&] { AwaitTask::run(store->setMemberMarkedOut(id, true)); });
    } else if (operation == "workoutPlan") {
        const QVariantList plan = { QVariantMap { { "dayKey", "tue" }, { "isRest", true } } };
        error = errorOf([&] { AwaitTask::run(store->setMemberPlan(id, plan)); });
    } else if (operation == "delete") {
        // A failed deletion is answered with false and throws nothing. The placeholder text lets
        // this case pass the common check below, which expects some error from every operation.
        QVERIFY(!AwaitTask::run(store->deleteMember(id)));
        error = QStringLiteral("(answered false)");
    }
    QVERIFY2(!error.isEmpty(), "the failure was not reported");

    const Row stored = m_gym.row("members", id);
    QVERIFY2(differs(memberBefore, stored, memberKeys()).isEmpty(), "the backend changed");
    // The cache is compared with the row as stored, which catches both a change left in it and one
    // undone only in part. The paged copy is checked in the same way.
    QVERIFY2(differs(cachedById(store->members, id), stored, memberKeys()).isEmpty(),
        qPrintable(differs(cachedById(store->members, id), stored, memberKeys())));
    QVERIFY(differs(cachedById(store->pagedMembers, id), stored, memberKeys()).isEmpty());
    QCOMPARE(store->memberCounts, counts);
    QCOMPARE(store->invoiceStats, stats);
    QCOMPARE(store->payments.size(), invoices);
    // Only the admission invoice may exist, so a failed renewal has left no invoice behind.
    QCOMPARE(m_gym.rows("payments", "memberId", id).size(), 1);
}

// The account under test is created by the backend when the member is added. Password checks go
// through the separate HTTP helper, so they do not replace the session of the member's client.
void MemberChangesTest::memberChangesOwnPassword()
{
    // The backend makes the member's sign-in account with the default password.
    const QString id = m_gym.addMember("Mia Member", m_now, 0);
    const QString phone = m_gym.row("members", id).value("phone").toString();
    const QString email = phone + "@members.karvello.app";
    // The member gets a client of its own, apart from the gym owner's client that adds and reads
    // the rows.
    Supabase::SupabaseClient memberClient(m_gym.settings(m_gym.http->info().url));
    AwaitTask::run(memberClient.auth().signInWithPassword(email, "123456"));
    // The token is kept to show at the end that the change did not replace the session.
    const QString session = memberClient.auth().currentSession()->accessToken;
    AppStore store(&memberClient);
    // The client is signed in at this point, but the store is not in member mode yet. The refusal
    // therefore depends on the state of the store, which the next lines fill in.
    QCOMPARE(errorOf([&] { AwaitTask::run(store.memberChangePassword("new-pass-1", "123456")); }),
        QStringLiteral("Member session expired"));
    store.memberMode = true;
    store.memberId = id;
    store.memberRecord = m_gym.row("members", id);

    // The old password given is wrong. The sign-in that follows has to work with the unchanged
    // password, so the refusal came before any change.
    QCOMPARE(errorOf([&] { AwaitTask::run(store.memberChangePassword("new-pass-1", "654321")); }),
        QStringLiteral("Old password is incorrect"));
    QString error;
    QVERIFY2(!m_gym.http->signIn(email, "123456", &error).isEmpty(), "a refused change changed the password");

    AwaitTask::run(store.memberChangePassword("new-pass-1", "123456"));
    // The old password must now be refused and the new one accepted; either check alone would miss
    // a change that went only half way.
    QVERIFY(m_gym.http->signIn(email, "123456", &error).isEmpty());
    QVERIFY2(!m_gym.http->signIn(email, "new-pass-1", &error).isEmpty(), qPrintable(error));
    // The member stays signed in on the same session, and no password reaches a row.
    QCOMPARE(memberClient.auth().currentSession()->accessToken, session);
    // Neither the record held by the store nor the row in the backend may have a password column.
    QVERIFY(!store.memberRecord->contains("password"));
    QVERIFY(!m_gym.row("members", id).contains("password"));
}

QTEST_GUILESS_MAIN(MemberChangesTest)
#include "tst_member_changes.moc"
