// A member's details and id changed at the desk, against the local backend with the real
// schema: a new id moves the member and every row kept under his id in one transaction; a
// taken, blank or refused change leaves every row as it was; ids with filter characters are
// stored as typed; of two desks changing the same member's id at once, one wins and
// nothing is lost.
#include "data/desk_edits.h"
#include "store_changes_fixture.h"
#include "system/AppError.h"

using namespace ChangesFixture;

namespace {

// Saves member and invoice edits through AppStore objects that stand for separate desks of one
// gym, then compares what the database holds with what each store has cached. The gym in m_gym is
// opened once and serves the whole run, while the tests add members of their own and load a store
// afterwards, so that its cache includes them. A save returns a task; AwaitTask::run waits for it,
// and errorOf turns a thrown error into text that is empty on success. Edits come from editOf,
// which fills fixed details, or from sheetOf, which also carries the row the desk saw.
QVariantMap visitOf(const QString &gymId, const QString &memberId)
{
    return { { "gymId", gymId }, { "memberId", memberId }, { "date", Rows::isoLocal(Clock::now()) },
        { "status", "Present" } };
}

// Leaves seen unset, so the edit carries no record of what the row held before. Every detail other
// than the ids and the name is a fixed value, which lets a test compare the stored columns with
// known texts.
AppStore::MemberEdit editOf(const QString &oldId, const QString &newId, const QString &name = "Asha Rao")
{
    AppStore::MemberEdit edit;
    edit.oldId = oldId;
    edit.newId = newId;
    edit.name = name;
    edit.phone = "9876501234";
    edit.address = "2 Hill Road";
    edit.birthdate = QDate(1990, 3, 5);
    edit.gender = "Female";
    return edit;
}

// The edit as the sheet builds it from the member row it opened with: every field as shown.
AppStore::MemberEdit sheetOf(const Row &member)
{
    AppStore::MemberEdit edit;
    // Both ids start out equal, so a sheet changes details only, unless the caller overwrites
    // newId.
    edit.oldId = Rows::text(member.value("id"));
    edit.newId = edit.oldId;
    edit.name = Rows::text(member.value("name"));
    edit.phone = Rows::text(member.value("phone"));
    edit.address = Rows::text(member.value("address"));
    // The first ten characters are the date part: "1990-03-05T00:00:00" becomes "1990-03-05". An
    // empty or unreadable text gives an invalid QDate, which the next line turns into no birth
    // date.
    const QDate birth = QDate::fromString(Rows::text(member.value("birthdate")).left(10), Qt::ISODate);
    edit.birthdate = birth.isValid() ? std::optional<QDate>(birth) : std::nullopt;
    edit.gender = Rows::text(member.value("gender"));
    // The row as opened travels with the edit. The tests with two desks depend on it: a field that
    // still equals its seen value must not overwrite what another desk has stored meanwhile.
    edit.seen = member;
    return edit;
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase first and
// cleanupTestCase last; a slot ending in _data supplies the rows for the test of the same name.
// The tests do not use each other's members.
class MemberEditBackendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void detailsWithoutIdChange();
    void idChangeMovesEveryRow();
    void refusedChangesLeaveEveryRow_data();
    void refusedChangesLeaveEveryRow();
    void failureInsideTheTransactionLeavesEveryRow();
    void idsWithFilterCharactersAreStoredLiterally_data();
    void idsWithFilterCharactersAreStoredLiterally();
    void twoDesksChangeTheSameId();
    void twoDesksChangeDifferentDetails();
    void twoDesksChangeOneDetail();
    void invoiceEditFollowsLatestGymInvoice();

private:
    // Every row kept under the member id, as JSON texts per table.
    QStringList snapshot(const QString &id);
    // A member with an extra invoice, a visit and a notice besides his admission invoice.
    QString memberWithRows(const QString &name);

    // Shared by the whole run, and no test removes its members. Checks therefore look rows up by
    // member id, or compare with a count taken just before the change.
    Gym m_gym;
};

void MemberEditBackendTest::initTestCase()
{
    QString error;
    QVERIFY2(m_gym.open(QStringLiteral("memberedit"), &error), qPrintable(error));
    // With the clock held still, repeated calls of Clock::now() give one instant, so offsets such
    // as two days back are exact. The setting is global, which is why cleanupTestCase resets it.
    Clock::setFixed(QDateTime::currentDateTime());
}

void MemberEditBackendTest::cleanupTestCase()
{
    Clock::reset();
}

// The result has one text per table, even for a table without rows, which then gives just its name
// and a colon. Two snapshots are equal only if every column of every row read is equal, so a
// partly applied change shows up as well as a lost row.
QStringList MemberEditBackendTest::snapshot(const QString &id)
{
    QStringList out;
    const auto add = [&out](const QString &table, const RowList &rows) {
        QStringList texts;
        for (const Row &row : rows)
            texts.append(QString::fromUtf8(row.toJson()));
        // The queries ask for no order, so sorting the texts keeps a different row order from
        // looking like a change.
        texts.sort();
        out.append(table + ": " + texts.join(" | "));
    };
    add("members", m_gym.rows("members", "id", id));
    add("payments", m_gym.rows("payments", "memberId", id));
    add("attendance", m_gym.rows("attendance", "memberId", id));
    add("gym_notifications", m_gym.rows("gym_notifications", "memberId", id));
    // This table names its columns gym_id and member_id, unlike the gymId and memberId used for
    // the others, so it is queried through the client directly.
    add("gym_members",
        AwaitTask::run(m_gym.client->from("gym_members")
                           .select()
                           .eq("gym_id", m_gym.gymId)
                           .eq("member_id", id)
                           .execute())
            .rows());
    return out;
}

QString MemberEditBackendTest::memberWithRows(const QString &name)
{
    // Admission lies two days back, so its invoice and the extra one made below have different
    // dates. Together they are the two invoices that idChangeMovesEveryRow counts.
    const QString id = m_gym.addMember(name, Clock::now().addDays(-2), 500);
    // Loaded after the member was added, so the store already knows him when the extra invoice is
    // made.
    AppStore *store = m_gym.loadedStore();
    AwaitTask::run(store->addExtraInvoice(yogaInvoice(id, Clock::now(), 100)));
    // The visit and the notice are posted straight to the REST interface with the service role,
    // not through the store. A visit that is not stored only gives a warning here; tests that need
    // it check for it, as idChangeMovesEveryRow does.
    const auto visit = m_gym.http->json(
        "POST", "/rest/v1/attendance", visitOf(m_gym.gymId, id), m_gym.http->serviceRole());
    if (visit.status != 201)
        qWarning() << "visit not stored" << visit.body;
    const QVariantMap notice = { { "gymId", m_gym.gymId }, { "memberId", id }, { "type", "DUE" },
        { "createdAt", Rows::isoLocal(Clock::now()) } };
    m_gym.http->json("POST", "/rest/v1/gym_notifications", notice, m_gym.http->serviceRole());
    return id;
}

void MemberEditBackendTest::detailsWithoutIdChange()
{
    const QString id = m_gym.addMember("Ravi Kumar", Clock::now(), 0);
    AppStore *store = m_gym.loadedStore();
    // The new id is the old one with a space on each side. It has to be trimmed before the
    // comparison, so this counts as a change of details and not as a move to another id.
    const Row saved = AwaitTask::run(store->saveMemberEdit(editOf(id, " " + id + " ", "Ravi K")));
    QCOMPARE(Rows::text(saved.value("id")), id);
    const QVariantMap stored = m_gym.row("members", id);
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Ravi K"));
    // The edit has no field for this column; saving must derive it from the new name.
    QCOMPARE(stored.value("nameLower").toString(), QStringLiteral("ravi k"));
    QCOMPARE(stored.value("phone").toString(), QStringLiteral("9876501234"));
    QCOMPARE(stored.value("birthdate").toString().left(10), QStringLiteral("1990-03-05"));
    // Read from the same store without loading it again, so the save itself must have updated the
    // cache.
    QCOMPARE(Rows::text(cachedById(store->members, id).value("name")), QStringLiteral("Ravi K"));
    // Columns the sheet does not edit keep their values.
    QCOMPARE(stored.value("plan").toString(), QStringLiteral("Monthly"));
    QCOMPARE(stored.value("batch").toString(), QStringLiteral("Morning"));
}

void MemberEditBackendTest::idChangeMovesEveryRow()
{
    const QString oldId = memberWithRows("Asha Rao");
    const QStringList before = snapshot(oldId);
    AppStore *store = m_gym.loadedStore();
    const int invoices = m_gym.rows("payments", "memberId", oldId).size();
    QCOMPARE(invoices, 2);
    QVERIFY(!m_gym.rows("attendance", "memberId", oldId).isEmpty());

    // Putting a digit in front gives a different id that still shows where it came from: 1005
    // would become 91005.
    const QString newId = "9" + oldId;
    AwaitTask::run(store->saveMemberEdit(editOf(oldId, newId, "Asha R")));

    // An id that no member has gives a snapshot of bare table names, so equality means that all
    // five tables are empty under the old id.
    QCOMPARE(snapshot(oldId), snapshot("no-such-member")); // nothing is left under the old id
    QVERIFY(!m_gym.row("members", newId).isEmpty());
    // The id is also kept in idStr, which has to change together with id.
    QCOMPARE(m_gym.row("members", newId).value("idStr").toString(), newId);
    const RowList moved = m_gym.rows("payments", "memberId", newId);
    QCOMPARE(moved.size(), invoices);
    // Invoices hold their own copy of the member's name. A move to a new id rewrites it, whereas a
    // change of name alone does not, as twoDesksChangeDifferentDetails checks.
    for (const Row &invoice : moved)
        QCOMPARE(invoice.value("memberName").toString(), QStringLiteral("Asha R"));
    QCOMPARE(m_gym.rows("attendance", "memberId", newId).size(), 1);
    // One notice was added by memberWithRows; the lower bound leaves room for others under the
    // same id.
    QCOMPARE(m_gym.rows("gym_notifications", "memberId", newId).size() >= 1, true);
    QCOMPARE(AwaitTask::run(m_gym.client->from("gym_members")
                                .select()
                                .eq("gym_id", m_gym.gymId)
                                .eq("member_id", newId)
                                .execute())
                 .rows()
                 .size(),
        1);
    QVERIFY(!before.isEmpty());

    // The cache follows: the member under the new id only, his invoices carry it.
    QVERIFY(cachedById(store->members, oldId).isEmpty());
    QCOMPARE(Rows::text(cachedById(store->members, newId).value("name")), QStringLiteral("Asha R"));
    // Each comparison adds 0 or 1, so the sum is the number of cached invoices under the new id.
    // It must reach 2, which also shows that none was dropped from the cache.
    int cachedMoved = 0;
    for (const Row &invoice : store->payments) {
        QVERIFY(Rows::text(invoice.value("memberId")) != oldId);
        cachedMoved += Rows::text(invoice.value("memberId")) == newId;
    }
    QCOMPARE(cachedMoved, invoices);
}

// The text "taken" is a marker that the test replaces with the id of a real second member. An
// empty message means that any error will do, since only the refusal matters in that case.
void MemberEditBackendTest::refusedChangesLeaveEveryRow_data()
{
    QTest::addColumn<QString>("newId");
    QTest::addColumn<bool>("stranger");
    QTest::addColumn<QString>("message");
    QTest::newRow("taken id") << "taken" << false << "Member ID already exists";
    QTest::newRow("blank id") << "   " << false << "Enter member ID";
    QTest::newRow("not staff of the gym") << "free-id" << true << "";
}

void MemberEditBackendTest::refusedChangesLeaveEveryRow()
{
    QFETCH(QString, newId);
    QFETCH(bool, stranger);
    QFETCH(QString, message);
    const QString id = memberWithRows("Meera Iyer");
    if (newId == QLatin1String("taken"))
        newId = m_gym.addMember("Other Member", Clock::now(), 0);
    const QStringList before = snapshot(id);
    // Rows under the wanted id are recorded too. For the taken id these are the other member's
    // rows, which must survive; for the free id the snapshot is empty and must stay so.
    const QStringList targetBefore = snapshot(newId.trimmed());
    QString error;
    // The store for someone who is not staff may come back null with the reason in error, so it is
    // checked before its first use.
    AppStore *store = stranger ? m_gym.failingStore(false, &error) : m_gym.loadedStore();
    QVERIFY2(store, qPrintable(error));
    const int cachedMembers = store->members.size();

    const QString refused
        = errorOf([&] { AwaitTask::run(store->saveMemberEdit(editOf(id, newId, "Changed"))); });
    QVERIFY(!refused.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(refused, message);
    QCOMPARE(snapshot(id), before);
    QCOMPARE(snapshot(newId.trimmed()), targetBefore);
    QCOMPARE(store->members.size(), cachedMembers);
    // The store of someone who is not staff need not have the member in its cache, so this check
    // applies only to the ordinary desk.
    QVERIFY(!cachedById(store->members, id).isEmpty() || stranger);
}

void MemberEditBackendTest::failureInsideTheTransactionLeavesEveryRow()
{
    // The id is moved first; a detail that the database then refuses (a birth date that is
    // no date) undoes the move as well.
    const QString id = memberWithRows("Kiran Das");
    const QStringList before = snapshot(id);
    // Calls the database function directly, because MemberEdit holds its birth date as a QDate and
    // could not carry a text that is no date.
    const QVariantMap args
        = { { "target_gym_id", m_gym.gymId }, { "old_member_id", id }, { "new_member_id", QString("8" + id) },
              { "changes", QVariant(QVariantMap { { "name", "X" }, { "birthdate", "not-a-date" } }) } };
    QVERIFY(
        !errorOf([&] { AwaitTask::run(m_gym.client->rpc("save_member_edit", args).execute()); }).isEmpty());
    QCOMPARE(snapshot(id), before);
    // Together with the unchanged snapshot this shows that the move was undone: the old id has all
    // its rows and the new one has no member.
    QVERIFY(m_gym.row("members", "8" + id).isEmpty());
}

void MemberEditBackendTest::idsWithFilterCharactersAreStoredLiterally_data()
{
    QTest::addColumn<QString>("suffix");
    // In the REST filter syntax a comma separates conditions, parentheses group them, an asterisk
    // is a wildcard in pattern matches and double quotes enclose a value. Each suffix would change
    // the meaning of a filter if it were put in without encoding.
    QTest::newRow("comma") << ",1";
    QTest::newRow("parenthesis") << ")";
    QTest::newRow("asterisk") << "*";
    QTest::newRow("double quote") << "\"x";
    // Looks like the end of one condition and the start of another, so an id pasted in raw could
    // match the wrong member.
    QTest::newRow("filter text") << ",id.eq.1)";
}

void MemberEditBackendTest::idsWithFilterCharactersAreStoredLiterally()
{
    QFETCH(QString, suffix);
    const QString id = memberWithRows("Neha Shah");
    AppStore *store = m_gym.loadedStore();
    // With the id 1005 and the comma case, the new id is "1005,1".
    const QString newId = id + suffix;
    const int invoices = m_gym.rows("payments", "memberId", id).size();
    AwaitTask::run(store->saveMemberEdit(editOf(id, newId)));
    const QVariantMap stored = m_gym.row("members", newId);
    QCOMPARE(stored.value("id").toString(), newId);
    QVERIFY(m_gym.row("members", id).isEmpty());
    QCOMPARE(m_gym.rows("payments", "memberId", newId).size(), invoices);
    // Back again: the literal id is found by the same encoded filter.
    AwaitTask::run(store->saveMemberEdit(editOf(newId, id)));
    // The way back needs the odd id as the old id, so it is tested both as a value to store and as
    // a value to search for. The invoice count must be the same after both moves.
    QVERIFY(m_gym.row("members", newId).isEmpty());
    QCOMPARE(m_gym.rows("payments", "memberId", id).size(), invoices);
}

void MemberEditBackendTest::twoDesksChangeTheSameId()
{
    const QString id = memberWithRows("Tara Singh");
    const int invoices = m_gym.rows("payments", "memberId", id).size();
    // Both stores are loaded before either save, so each desk still has the member under his old
    // id.
    AppStore *deskA = m_gym.loadedStore();
    AppStore *deskB = m_gym.loadedStore();
    // Both requests are under way before either answer arrives.
    auto a = deskA->saveMemberEdit(editOf(id, "A" + id));
    // A QCoro task starts running when the function is called, not when it is awaited. Awaiting
    // the first save before making this call would put the two in sequence and leave nothing to
    // compete.
    auto b = deskB->saveMemberEdit(editOf(id, "B" + id));
    const QString errorA = errorOf([&] { AwaitTask::run(std::move(a)); });
    const QString errorB = errorOf([&] { AwaitTask::run(std::move(b)); });
    // Comparing the two flags for inequality is an exclusive or: it fails if both saves succeed
    // and also if both are refused.
    QVERIFY2(errorA.isEmpty() != errorB.isEmpty(), qPrintable(errorA + " / " + errorB));
    const QString winner = (errorA.isEmpty() ? "A" : "B") + id;
    const QString loser = (errorA.isEmpty() ? "B" : "A") + id;
    // The later request finds no member under the old id any more, so it is refused as not found.
    // Which desk that is depends on timing, hence the winner is worked out from the errors.
    QCOMPARE(errorA.isEmpty() ? errorB : errorA, QStringLiteral("Member not found"));
    QVERIFY(!m_gym.row("members", winner).isEmpty());
    QVERIFY(m_gym.row("members", loser).isEmpty());
    QVERIFY(m_gym.row("members", id).isEmpty());
    QCOMPARE(m_gym.rows("payments", "memberId", winner).size(), invoices);
    QCOMPARE(m_gym.rows("attendance", "memberId", winner).size(), 1);
}

void MemberEditBackendTest::twoDesksChangeDifferentDetails()
{
    // The owner changes the address while reception changes the name, both from the member
    // as they opened him, saved at the same moment: each keeps the other's change.
    const QString id = m_gym.addMember("Aarav Shah", Clock::now(), 0);
    AppStore *owner = m_gym.loadedStore();
    AppStore *reception = m_gym.loadedStore();
    // Each sheet is built from its own desk's cache, and then one field is changed. The other
    // fields still equal seen, including the one the other desk is changing.
    AppStore::MemberEdit address = sheetOf(cachedById(owner->members, id));
    address.address = "12 Park Street";
    AppStore::MemberEdit name = sheetOf(cachedById(reception->members, id));
    name.name = "Aarav S";
    auto a = owner->saveMemberEdit(address);
    auto b = reception->saveMemberEdit(name);
    const QString errorA = errorOf([&] { AwaitTask::run(std::move(a)); });
    const QString errorB = errorOf([&] { AwaitTask::run(std::move(b)); });
    QVERIFY2(errorA.isEmpty() && errorB.isEmpty(), qPrintable(errorA + " / " + errorB));

    const QVariantMap stored = m_gym.row("members", id);
    QCOMPARE(stored.value("address").toString(), QStringLiteral("12 Park Street"));
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Aarav S"));
    QCOMPARE(stored.value("nameLower").toString(), QStringLiteral("aarav s"));
    QCOMPARE(stored.value("gender").toString(), QStringLiteral("Female"));
    // Each cache is checked only for the change its own desk made.
    QCOMPARE(Rows::text(cachedById(owner->members, id).value("address")), QStringLiteral("12 Park Street"));
    QCOMPARE(Rows::text(cachedById(reception->members, id).value("name")), QStringLiteral("Aarav S"));
    // The invoices keep their member's name as it was: no id moved.
    QCOMPARE(m_gym.rows("payments", "memberId", id).value(0).value("memberName").toString(),
        QStringLiteral("Aarav Shah"));
}

void MemberEditBackendTest::twoDesksChangeOneDetail()
{
    // Both desks change the address at the same moment: one is stored, the other is told
    // which field the other desk changed and what it holds now, and nothing of it is stored.
    const QString id = m_gym.addMember("Diya Menon", Clock::now(), 0);
    AppStore *owner = m_gym.loadedStore();
    AppStore *reception = m_gym.loadedStore();
    AppStore::MemberEdit byOwner = sheetOf(cachedById(owner->members, id));
    byOwner.address = "3 Lake View";
    // A second change that the other desk does not make. If the owner loses, the name must stay
    // "Diya Menon", which shows that a refused edit is not stored in part.
    byOwner.name = "Diya M";
    AppStore::MemberEdit byReception = sheetOf(cachedById(reception->members, id));
    byReception.address = "9 Hill Side";
    auto a = owner->saveMemberEdit(byOwner);
    auto b = reception->saveMemberEdit(byReception);
    std::optional<EditConflict> conflict;
    int stored = 0;
    // Tasks can be moved but not copied, and the elements of an initializer list are const, so the
    // loop goes over pointers to them.
    for (QCoro::Task<Row> *task : { &a, &b }) {
        try {
            AwaitTask::run(std::move(*task));
            ++stored;
        } catch (const EditConflict &e) {
            // Only EditConflict counts as losing the race; any other exception leaves the loop.
            conflict = e;
        }
    }
    QCOMPARE(stored, 1);
    QVERIFY(conflict);
    const QVariantMap row = m_gym.row("members", id);
    const QString winner = row.value("address").toString();
    QVERIFY(winner == "3 Lake View" || winner == "9 Hill Side");
    // Either desk may win, so the stored address decides what the remaining checks expect.
    const bool ownerWon = winner == "3 Lake View";
    QCOMPARE(
        row.value("name").toString(), ownerWon ? QStringLiteral("Diya M") : QStringLiteral("Diya Menon"));
    // The name is not reported even when the owner loses, because reception never changed it: a
    // conflict needs the same field changed on both sides.
    QCOMPARE(conflict->fields().size(), 1);
    QCOMPARE(conflict->fields().first().column, QStringLiteral("address"));
    QCOMPARE(conflict->fields().first().stored.toString(), winner);
    QCOMPARE(QString::fromUtf8(conflict->what()),
        QStringLiteral("Another desk changed this member meanwhile: Address is now “%1”. Nothing was saved; "
                       "check and save again to keep your change.")
            .arg(winner));

    // The desk that was told sees the stored address; saving again writes its own knowingly.
    AppStore *loser = ownerWon ? reception : owner;
    AppStore::MemberEdit again = ownerWon ? byReception : byOwner;
    QCOMPARE(Rows::text(cachedById(loser->members, id).value("address")), winner);
    // The refusal has put the winner's address into the loser's cache. Taking that row as seen
    // makes the second save a change from the winner's address; with the first row still in place
    // it would again be measured against an outdated address.
    again.seen = cachedById(loser->members, id);
    AwaitTask::run(loser->saveMemberEdit(again));
    QCOMPARE(m_gym.row("members", id).value("address").toString(), again.address);
    // Without anything changed, nothing is written.
    const QVariantMap before = m_gym.row("members", id);
    // This sheet equals its seen row in every field. The whole stored row is compared, so a column
    // touched by a needless write would show too.
    AwaitTask::run(loser->saveMemberEdit(sheetOf(cachedById(loser->members, id))));
    QCOMPARE(m_gym.row("members", id), before);
}

void MemberEditBackendTest::invoiceEditFollowsLatestGymInvoice()
{
    const QDateTime start = Clock::now();
    const QString id = m_gym.addMember("Vikram Joshi", start.addDays(-40), 1000);
    AppStore *store = m_gym.loadedStore();
    // At this point the member has just his admission invoice, so the first row is the right one.
    const QString admissionId = Rows::text(m_gym.rows("payments", "memberId", id).value(0).value("id"));
    // The fixed clock does not advance by itself, so it is set two minutes ahead by hand before
    // the renewal. The last line of the test sets it back for whatever runs next.
    Clock::setFixed(start.addSecs(120));
    AppStore::RenewRequest renewal;
    renewal.id = id;
    renewal.plan = "Quarterly";
    renewal.startDate = start;
    renewal.discountType = "amount";
    renewal.paymentMode = "Cash";
    AwaitTask::run(store->renewMember(renewal));
    QString renewalId;
    for (const Row &row : m_gym.rows("payments", "memberId", id)) {
        // The renewal is recognised as the invoice that is not the admission.
        if (Rows::text(row.value("id")) != admissionId)
            renewalId = Rows::text(row.value("id"));
    }
    QVERIFY(!renewalId.isEmpty());
    const QVariantMap renewed = m_gym.row("members", id);
    QCOMPARE(renewed.value("plan").toString(), QStringLiteral("Quarterly"));

    // An older gym invoice is corrected: stored, but the member stays on his latest one.
    Row admission = cachedById(store->payments, admissionId);
    // The price is 1000: less 100 discount and without GST the total is 900, and with 900 paid
    // nothing remains.
    admission.insert("discount", qint64(100));
    admission.insert("discountType", "Amount");
    admission.insert("paid", qint64(900));
    admission.insert("gstEnabled", false);
    const Row saved = AwaitTask::run(store->saveInvoiceEdit(admission, "Monthly"));
    QCOMPARE(saved.value("total").toDouble(), 900.0);
    QCOMPARE(m_gym.row("payments", admissionId).value("total").toDouble(), 900.0);
    QCOMPARE(m_gym.row("payments", admissionId).value("remaining").toDouble(), 0.0);
    const QVariantMap afterOld = m_gym.row("members", id);
    QCOMPARE(afterOld.value("plan").toString(), QStringLiteral("Quarterly"));
    // The end date is compared as well as the plan, since correcting the old invoice could
    // otherwise pull the membership back to its earlier period.
    QVERIFY(same(afterOld.value("endDate"), renewed.value("endDate")));
    QCOMPARE(Rows::text(cachedById(store->members, id).value("plan")), QStringLiteral("Quarterly"));

    // The latest one is corrected: the member follows it.
    Row latest = cachedById(store->payments, renewalId);
    // Without a discount, 18 percent on 1000 adds 180, which gives the total of 1180 expected
    // below.
    latest.insert("gstEnabled", true);
    latest.insert("gstRate", 18.0);
    latest.insert("discount", qint64(0));
    latest.insert("paid", qint64(0));
    // The plan changes from Quarterly to Monthly here, so the member's plan shows whether he
    // followed the invoice.
    AwaitTask::run(store->saveInvoiceEdit(latest, "Monthly"));
    const QVariantMap stored = m_gym.row("payments", renewalId);
    QCOMPARE(stored.value("total").toDouble(), 1180.0);
    const QVariantMap afterLatest = m_gym.row("members", id);
    QCOMPARE(afterLatest.value("plan").toString(), QStringLiteral("Monthly"));
    QVERIFY(same(afterLatest.value("endDate"), stored.value("endDate")));

    // A write the backend refuses leaves the cached invoice as stored.
    QString error;
    AppStore *stranger = m_gym.failingStore(true, &error);
    QVERIFY2(stranger, qPrintable(error));
    const Row before = cachedById(stranger->payments, renewalId);
    // The changed row is a copy, so the cached invoice can differ afterwards only if the store
    // itself altered it.
    Row changed = before;
    changed.insert("paid", qint64(50));
    // Asks for Quarterly while Monthly is stored, so a cache updated before the backend had agreed
    // would show the wrong plan.
    QVERIFY(!errorOf([&] { AwaitTask::run(stranger->saveInvoiceEdit(changed, "Quarterly")); }).isEmpty());
    QCOMPARE(Rows::text(cachedById(stranger->payments, renewalId).value("plan")), QStringLiteral("Monthly"));
    QCOMPARE(m_gym.row("payments", renewalId).value("plan").toString(), QStringLiteral("Monthly"));
    Clock::setFixed(start);
}

// Runs the tests with a QCoreApplication, which gives an event loop without needing a display. The
// moc file is included after it because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(MemberEditBackendTest)
#include "tst_member_edit_backend.moc"
