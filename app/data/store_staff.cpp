// The gym's staff list with its owner-only writes, the trainers, and the attendance rows the
// gateways write.
#include "data/desk_edits.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/rest/Filter.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QHash>
#include <QPointer>
#include <QTimeZone>

#include <algorithm>

namespace {

using Supabase::Condition;

// Both owner-only writes throw this before they read or change anything, so a refused caller finds
// the list as it was.
const QString kAdminOnly = QStringLiteral("Permission denied: admin only");

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// `id` = value or `phone` = value: the value is quoted by the query builder, so commas,
// dots or parentheses in it cannot change the filter.
Condition idOrPhoneIs(const QString &value)
{
    // Each caller adds the gym filter beside this condition, so whichever half matches, the row
    // must also lie in that gym.
    return Condition::anyOf(
        { Condition::eq(QStringLiteral("id"), value), Condition::eq(QStringLiteral("phone"), value) });
}

// The moment of an attendance row for sorting; a missing or unreadable date is the start of
// 1970 (UTC), so such rows come last.
QDateTime attendanceMoment(const Row &row)
{
    static const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
    const auto moment = AppStore::safeDate(row.value(QStringLiteral("date")));
    return moment ? *moment : epoch;
}

} // namespace

// Replaces the whole cached staff list with the gym's rows. A failed read keeps the rows of the
// last good one and puts the reason in staffReadError, so a failure can be told from a gym without
// staff. Listeners are notified either way.
QCoro::Task<> AdminStore::loadStaffForGym(QString gymId)
{
    // The store can be destroyed while the query runs. The pointer then turns null, and it is
    // tested after the await before any member is touched.
    QPointer<AdminStore> self(this);
    try {
        const auto result = co_await client->from(QStringLiteral("staff"))
                                .select()
                                .eq(QStringLiteral("gymId"), gymId)
                                .execute();
        if (!self)
            co_return;
        staff = result.rows();
        // Cleared before the notification, so that listeners do not meet fresh rows together with
        // the error of an earlier read.
        staffReadError.clear();
        notify(StoreArea::staff);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadStaffForGym failed: ") + errorText(e);
        if (self) {
            staffReadError = errorText(e);
            notify(StoreArea::staff);
        }
    }
}

// Announces its result under the staff area, so one listener hears of both lists. A failure is
// only logged: the old trainers stay and nobody is notified.
QCoro::Task<> AdminStore::loadTrainersForGym(QString gymId)
{
    QPointer<AdminStore> self(this);
    try {
        const auto result = co_await client->from(QStringLiteral("trainers"))
                                .select()
                                .eq(QStringLiteral("gymId"), gymId)
                                .execute();
        if (!self)
            co_return;
        trainers = result.rows();
        notify(StoreArea::staff);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadTrainersForGym failed: ") + errorText(e);
    }
}

// Replaces the attendance of every member at once, where loadAttendanceForMember exchanges the
// rows of one member only. A failed read leaves the cache alone.
QCoro::Task<> AdminStore::loadAttendanceForGym(QString gymId)
{
    QPointer<AdminStore> self(this);
    try {
        const auto result = co_await client->from(QStringLiteral("attendance"))
                                .select()
                                .eq(QStringLiteral("gymId"), gymId)
                                .execute();
        if (!self)
            co_return;
        attendance = result.rows();
        notify(StoreArea::attendance);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadAttendanceForGym failed: ") + errorText(e);
    }
}

// Asks the backend rather than the cached list, and compares the phone as given, without the
// tolerance for spaces that _samePhone has. An empty result means no such row; a failed query
// throws to the caller. The limit of one keeps two rows with the same phone from giving more than
// one answer.
QCoro::Task<std::optional<Row>> AdminStore::getStaffByPhone(QString gymId, QString phone)
{
    const auto result = co_await client->from(QStringLiteral("staff"))
                            .select()
                            .eq(QStringLiteral("gymId"), gymId)
                            .eq(QStringLiteral("phone"), phone)
                            .limit(1)
                            .maybeSingle()
                            .execute();
    if (!result.hasRow())
        co_return std::nullopt;
    const Row row = result.row();
    co_return row;
}

bool AdminStore::_samePhone(const QString &a, const QString &b)
{
    // Only spaces are ignored: "98 765" equals "98765", but "98-765" does not. Two empty numbers
    // count as equal, which is why both callers rule out an empty stored number first.
    QString left = a;
    QString right = b;
    left.remove(QLatin1Char(' '));
    right.remove(QLatin1Char(' '));
    return left == right;
}

bool AdminStore::_isAdminPhone(const QString &phone) const
{
    // Without a loaded profile, or with one that has no phone, the own number is empty and no
    // number is taken for the owner's.
    const QString own = profile ? Rows::text(profile->value(QStringLiteral("phone"))) : QString();
    return !own.isEmpty() && _samePhone(own, phone);
}

// Looks only through the cached staff list. The row being edited may keep its own number: with id
// "7" stored under "98 765", saving id "7" with "98765" passes, while saving id "8" with it is
// refused.
bool AdminStore::_isDuplicateStaffPhone(const QString &phone, const QString &id) const
{
    return std::any_of(staff.cbegin(), staff.cend(), [&](const Row &row) {
        const QString other = Rows::text(row.value(QStringLiteral("phone")));
        if (other.isEmpty() || !_samePhone(other, phone))
            return false;
        const QVariant otherId = row.value(QStringLiteral("id"));
        // A row without an id cannot be shown to be the one being edited, so it counts as somebody
        // else's.
        return !otherId.isValid() || otherId.isNull() || Rows::text(otherId) != id;
    });
}

// Checks and completes the row, shows it in the list, then writes it: an edit sends the changed
// columns, anything else the whole row. The refusals come before the list is touched. A caller
// that sends the same save again passes the same writeKey, so that both attempts can be recognised
// as one.
QCoro::Task<> AdminStore::addOrUpdateStaff(QString gymId, Row row, std::optional<Row> seen, QString writeKey)
{
    QPointer<AdminStore> self(this);
    if (!isAdmin)
        throw AppError(kAdminOnly);
    const QString phone = Rows::text(row.value(QStringLiteral("phone")));
    QString id = Rows::text(row.value(QStringLiteral("id")));
    if (phone.isEmpty())
        throw AppError(QStringLiteral("Staff phone number is required"));
    if (_isAdminPhone(phone))
        throw AppError(QStringLiteral("Admin number cannot be added as staff for this gym"));
    if (_isDuplicateStaffPhone(phone, id))
        throw AppError(QStringLiteral("This phone number is already used by another staff member"));
    // A new member of staff gets the current time in milliseconds as id, such as "1700000000000".
    // It goes into the row here, before the copies are made, so the cached row and the stored one
    // share it.
    if (id.isEmpty()) {
        id = QString::number(Clock::now().toMSecsSinceEpoch());
        row.insert(QStringLiteral("id"), id);
    }
    row.insert(QStringLiteral("phone"), phone);
    // Staff sign in with accounts of their own: a staff row never carries a password.
    row.remove(QStringLiteral("password"));
    // A missing name and a null one both read as null and are replaced by the phone number; an
    // empty string is not null and stays.
    if (row.value(QStringLiteral("name")).isNull())
        row.insert(QStringLiteral("name"), phone);

    // The write's key: looked up by it when the answer is lost, stored once when sent again.
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    // This copy with the gym and the key is what an insert sends. The cached list is given `row`
    // itself, so the write key does not get into it from here.
    Row stored = row;
    stored.insert(QStringLiteral("gymId"), gymId);
    stored.insert(WriteKeys::kColumn, key);
    // A seen row counts only if it has the id being saved. A newly generated id, or a seen row of
    // someone else, takes the path of a whole-row upsert.
    const bool editing = seen && Rows::text(seen->value(QStringLiteral("id"))) == id;
    StoreWrites::OptimisticChange change(this, QStringLiteral("Saving staff ") + id);
    // The list changes before the backend is asked, so the screen shows the save at once. An
    // existing row is replaced in its place, which keeps the order; a new one goes to the end.
    change.change(staff, StoreArea::staff, [&](RowList &list) {
        const int at = StoreWrites::indexById(list, id);
        if (at >= 0)
            list[at] = row;
        else
            list.append(row);
    });
    // Filled by the edit path only; after an upsert it stays empty and the second list change is
    // skipped. The write captures it by reference, which holds because this coroutine's frame
    // lives until the awaited write is over.
    std::optional<Row> saved;
    StoreWrites::Write write;
    if (editing) {
        // Only what was changed in the editor, over what it showed: another desk's change of
        // the other fields stays.
        DeskEdits::ColumnWrite edit;
        edit.table = QStringLiteral("staff");
        edit.key = { { QStringLiteral("gymId"), gymId }, { QStringLiteral("id"), id } };
        edit.seen = *seen;
        edit.wanted = row;
        // The id and the gym say which row to write, so they are taken out of the wanted values
        // and cannot count as changed columns.
        edit.wanted.remove(QStringLiteral("id"));
        edit.wanted.remove(QStringLiteral("gymId"));
        // Turns a column name into the word used for it on screen. Two columns share "Role", and a
        // column not listed here goes by its own name.
        edit.label = [](const QString &column) {
            static const QHash<QString, QString> labels
                = { { QStringLiteral("name"), QStringLiteral("Name") },
                      { QStringLiteral("email"), QStringLiteral("Email") },
                      { QStringLiteral("phone"), QStringLiteral("Phone") },
                      { QStringLiteral("role"), QStringLiteral("Role") },
                      { QStringLiteral("staffType"), QStringLiteral("Role") } };
            return labels.value(column, column);
        };
        // The key travels with the changed columns too, so the look-up below works for an edit
        // just as for an insert.
        edit.alongside = { { WriteKeys::kColumn, key } };
        write = [this, edit, &saved]() -> QCoro::Task<> {
            saved = co_await DeskEdits::writeChangedColumns(client, edit);
        };
    } else {
        write = [this, stored]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            // The inner write holds the client pointer and the row as copies of its own, so it
            // does not reach through the store when it runs.
            const StoreWrites::Write upsert = [c, stored]() -> QCoro::Task<> {
                co_await c->from(QStringLiteral("staff")).upsert(stored).execute();
            };
            co_await StoreWrites::once(upsert);
        };
    }
    const WriteOutcomeUnknown::Check lookUp
        = StoreWrites::keyLookUp(QPointer<AppStore>(&app()), key, QStringLiteral("staff"));
    // Nothing is caught here: a refused or unknown outcome goes on to the caller, and the code
    // below runs only after a write that returned normally.
    co_await change.write(write, lookUp);
    if (self && saved) {
        // The row as stored, with what another desk changed of it.
        change.change(staff, StoreArea::staff, [&](RowList &list) {
            // The position is looked up again, since the list may have been reloaded during the
            // await. A row that has left the list meanwhile is not put back.
            const int at = StoreWrites::indexById(list, id);
            if (at >= 0)
                list[at] = *saved;
        });
    }
}

// Removes by id or by phone, then ends the person's session in this gym. An ordinary failure is
// logged and not passed on; the caller hears only of a missing permission or of a write whose
// outcome is unknown.
QCoro::Task<> AdminStore::removeStaffById(QString gymId, QString idOrPhone)
{
    if (!isAdmin)
        throw AppError(kAdminOnly);
    std::optional<WriteOutcomeUnknown> unknown;
    try {
        // Read before the removal, because the phone is needed to find the session and the id to
        // check a lost answer, and neither can be read once the row is gone. If no row is found,
        // the phone stays empty and the session step is skipped.
        const auto found = co_await client->from(QStringLiteral("staff"))
                               .select(QStringLiteral("id,phone"))
                               .eq(QStringLiteral("gymId"), gymId)
                               .where(idOrPhoneIs(idOrPhone))
                               .maybeSingle()
                               .execute();
        const QString phone
            = found.hasRow() ? Rows::text(found.row().value(QStringLiteral("phone"))) : QString();

        StoreWrites::OptimisticChange change(this, QStringLiteral("Removing staff ") + idOrPhone);
        change.change(staff, StoreArea::staff, [&](RowList &list) {
            list.removeIf([&idOrPhone](const Row &r) {
                return Rows::text(r.value(QStringLiteral("id"))) == idOrPhone
                    || Rows::text(r.value(QStringLiteral("phone"))) == idOrPhone;
            });
        });
        const StoreWrites::Write write = [this, gymId, idOrPhone, phone]() -> QCoro::Task<> {
            // The row goes first and the session after it, inside one write, so a failed removal
            // leaves the session as it was and a failure of either step fails the whole write.
            co_await client->from(QStringLiteral("staff"))
                .remove()
                .eq(QStringLiteral("gymId"), gymId)
                .where(idOrPhoneIs(idOrPhone))
                .execute();
            // A removed staff member's session in this gym ends with the row.
            if (!phone.isEmpty()) {
                // The columns are sent as explicit nulls, since a column left out of an update
                // would keep its value.
                Row cleared;
                cleared.insert(QStringLiteral("activeRole"), Json::nullValue());
                cleared.insert(QStringLiteral("activeGymId"), Json::nullValue());
                AccountMatch sessions; // built before the await (GCC 12 and braced lists inside co_await)
                sessions.append({ QStringLiteral("phone"), phone });
                // Gym and role narrow the match, so an account with this phone that is working in
                // another gym, or in another role, keeps its session.
                sessions.append({ QStringLiteral("activeGymId"), gymId });
                sessions.append({ QStringLiteral("activeRole"), QStringLiteral("staff") });
                co_await writeAccountRow(sessions, cleared);
            }
        };
        // A removal whose answer is lost is found out by whether the row is still there.
        const QString id = found.hasRow() ? Rows::text(found.row().value(QStringLiteral("id"))) : idOrPhone;
        // The look-up needs the real id. If the caller passed the phone "98765" for the row with
        // id "7", asking for id "98765" would find nothing and make a removal that failed look
        // done.
        const StoreWrites::RowFilters left
            = { { QStringLiteral("gymId"), gymId }, { QStringLiteral("id"), id } };
        const WriteOutcomeUnknown::Check lookUp
            = StoreWrites::goneLookUp(client, QStringLiteral("staff"), left);
        co_await change.write(write, lookUp);
    } catch (const WriteOutcomeUnknown &e) {
        // This handler stands first, so that an unknown outcome is kept for the caller and does
        // not end in the general handler, which only logs.
        unknown = e;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ removeStaffById failed: ") + errorText(e);
    }
    if (unknown)
        throw *unknown;
}

// Returns an empty string on success and the error text on failure, so the caller can show the
// reason without catching anything. A store destroyed during the read also gives an empty string.
QCoro::Task<QString> AdminStore::loadAttendanceForMember(QString gymId, QString memberId)
{
    QPointer<AdminStore> self(this);
    try {
        const auto result = co_await client->from(QStringLiteral("attendance"))
                                .select()
                                .eq(QStringLiteral("gymId"), gymId)
                                .eq(QStringLiteral("memberId"), memberId)
                                .execute();
        if (!self)
            co_return QString();
        // The old rows go only after the read succeeded, so a failure keeps them, and before the
        // new ones are added, so a repeated load makes no duplicates. Rows of other members stay.
        attendance.erase(std::remove_if(attendance.begin(), attendance.end(),
                             [&](const Row &r) {
                                 return Rows::text(r.value(QStringLiteral("gymId"))) == gymId
                                     && Rows::text(r.value(QStringLiteral("memberId"))) == memberId;
                             }),
            attendance.end());
        attendance.append(result.rows());
        notify(StoreArea::attendance);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadAttendanceForMember failed: ") + errorText(e);
        co_return errorText(e);
    }
    co_return QString();
}

// Works on the cache alone, whichever of the two loads filled it. The caller gets a sorted copy
// and the cache keeps its order.
RowList AdminStore::getAttendanceForMember(const QString &memberId) const
{
    RowList rows;
    for (const Row &row : attendance) {
        if (Rows::text(row.value(QStringLiteral("memberId"))) == memberId)
            rows.append(row);
    }
    // Newest first: rows dated 2 May, undated and 5 May come out as 5 May, 2 May, undated. Rows of
    // the same moment keep their cached order.
    std::stable_sort(rows.begin(), rows.end(),
        [](const Row &a, const Row &b) { return attendanceMoment(a) > attendanceMoment(b); });
    return rows;
}
