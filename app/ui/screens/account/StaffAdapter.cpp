/*
 * Reads, writes and removes the staff rows of a gym in the "staff" table and mirrors the result in
 * AdminStore::staff. An operation first applies its rules, then awaits the backend, tests through
 * a QPointer that the store still exists, and only then changes the list and calls
 * notifyListeners(). A failed backend call therefore leaves the list as it was. Loading and
 * removing log such a failure and return normally, whereas addOrUpdateStaff() logs it and throws
 * it on to its caller.
 */
#include "ui/screens/account/StaffAdapter.h"

#include "data/store_admin.h"
#include "utils/RowValues.h"

#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/rest/QueryBuilder.h"
#include "system/AppError.h"
#include "system/Clock.h"

#include <QDebug>

namespace staffadapter {

namespace {

const QString kStaff = QStringLiteral("staff");

// Without a profile, or with no phone in it, the answer is false and the rule blocks nothing.
bool isAdminPhone(const AdminStore &store, const QString &phone)
{
    const QString own = store.profile ? Rows::text(store.profile->value(QStringLiteral("phone"))) : QString();
    return !own.isEmpty() && samePhone(own, phone);
}

// Looks through the rows already loaded in store.staff. The row with the same id is the one being
// edited and does not count; a row without an id does, since it can't be shown to be the same.
// Saving id "7" with the phone that row "7" already holds passes, while the same phone with an
// empty id is a duplicate.
bool isDuplicateStaffPhone(const AdminStore &store, const QString &phone, const QString &id)
{
    for (const Row &row : store.staff) {
        const QString other = Rows::text(row.value(QStringLiteral("phone")));
        if (other.isEmpty() || !samePhone(other, phone))
            continue;
        const QVariant otherId = row.value(QStringLiteral("id"));
        if (otherId.isNull() || !otherId.isValid() || Rows::text(otherId) != id)
            return true;
    }
    return false;
}

// Tests one value against both columns, so a caller can name a row by whichever it has. Unlike
// samePhone(), blanks count here.
Supabase::Condition idOrPhoneIs(const QString &idOrPhone)
{
    return Supabase::Condition::anyOf(
        { Supabase::Condition::eq(QStringLiteral("id"), idOrPhone), Supabase::Condition::eq(QStringLiteral("phone"), idOrPhone) });
}

} // namespace

// Works on copies: "+91 98765" equals "+9198765", but "98765" and "+91-98765" do not.
bool samePhone(const QString &a, const QString &b)
{
    QString x = a;
    QString y = b;
    x.remove(QLatin1Char(' '));
    y.remove(QLatin1Char(' '));
    return x == y;
}

QCoro::Task<> loadStaffForGym(AdminStore &store, QString gymId)
{
    // gymId is passed by value and lives in the coroutine frame, but the store is only referenced,
    // so its existence has to be tested after the await.
    QPointer<AdminStore> guard(&store);
    try {
        const Supabase::QueryResult result = co_await store.client->from(kStaff).select().eq(QStringLiteral("gymId"), gymId).execute();
        if (!guard)
            co_return;
        // The rows are gathered aside and assigned in one step, so listeners find either the old
        // list or the complete new one.
        RowList rows;
        for (const QVariant &v : result.list())
            rows.append(v.toMap());
        store.staff = rows;
        store.notifyListeners();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadStaffForGym failed: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> addOrUpdateStaff(AdminStore &store, QString gymId, Row row)
{
    if (!store.isAdmin)
        throw AppError(QStringLiteral("Permission denied: admin only"));
    const QString phone = Rows::text(row.value(QStringLiteral("phone")));
    QString id = Rows::text(row.value(QStringLiteral("id")));
    if (phone.isEmpty())
        throw AppError(QStringLiteral("Staff phone number is required"));
    if (isAdminPhone(store, phone))
        throw AppError(QStringLiteral("Admin number cannot be added as staff for this gym"));
    if (isDuplicateStaffPhone(store, phone, id))
        throw AppError(QStringLiteral("This phone number is already used by another staff member"));
    // A new row gets the current time in milliseconds as its id. It is set before the upsert so
    // that the table and the list carry the same one.
    if (id.isEmpty()) {
        id = QString::number(Clock::now().toMSecsSinceEpoch());
        row.insert(QStringLiteral("id"), id);
    }
    row.insert(QStringLiteral("phone"), phone);
    // A missing or null name falls back to the phone; an empty string is kept as it is.
    if (!row.contains(QStringLiteral("name")) || row.value(QStringLiteral("name")).isNull())
        row.insert(QStringLiteral("name"), phone);
    // A staff row carries no password: the account's secret lives in the auth service.
    row.remove(QStringLiteral("password"));

    // gymId is added to the copy that is sent; the list below receives the row without this
    // addition.
    Row written = row;
    written.insert(QStringLiteral("gymId"), gymId);
    QPointer<AdminStore> guard(&store);
    try {
        co_await store.client->from(kStaff).upsert(written).execute();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ addOrUpdateStaff failed: ") + QString::fromUtf8(e.what());
        throw;
    }
    if (!guard)
        co_return;
    bool replaced = false;
    // An edited row is replaced in place and keeps its position; a row with a new id goes to the
    // end.
    for (Row &existing : store.staff) {
        if (Rows::text(existing.value(QStringLiteral("id"))) == id) {
            existing = row;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        store.staff.append(row);
    store.notifyListeners();
}

QCoro::Task<> removeStaffById(AdminStore &store, QString gymId, QString idOrPhone)
{
    // Stands outside the try block, so this refusal reaches the caller.
    if (!store.isAdmin)
        throw AppError(QStringLiteral("Permission denied: admin only"));
    QPointer<AdminStore> guard(&store);
    try {
        Supabase::SupabaseClient *client = store.client;
        // The phone has to be read before the delete, because the update of "users" below finds
        // its row by it.
        const Supabase::QueryResult found = co_await client->from(kStaff)
                                                 .select(QStringLiteral("phone"))
                                                 .eq(QStringLiteral("gymId"), gymId)
                                                 .where(idOrPhoneIs(idOrPhone))
                                                 .maybeSingle()
                                                 .execute();
        const QString phone = Rows::text(found.row().value(QStringLiteral("phone")));
        co_await client->from(kStaff).remove().eq(QStringLiteral("gymId"), gymId).where(idOrPhoneIs(idOrPhone)).execute();
        // Clears the active role only for a user who is acting as staff of this very gym; one
        // active elsewhere or in another role is left alone.
        if (!phone.isEmpty()) {
            QVariantMap cleared;
            cleared.insert(QStringLiteral("activeRole"), Json::nullValue());
            cleared.insert(QStringLiteral("activeGymId"), Json::nullValue());
            co_await client->from(QStringLiteral("users"))
                .update(cleared)
                .eq(QStringLiteral("phone"), phone)
                .eq(QStringLiteral("activeGymId"), gymId)
                .eq(QStringLiteral("activeRole"), QStringLiteral("staff"))
                .execute();
        }
        if (!guard)
            co_return;
        store.staff.erase(std::remove_if(store.staff.begin(), store.staff.end(),
                                         [&](const Row &r) {
                                             return Rows::text(r.value(QStringLiteral("id"))) == idOrPhone
                                                 || Rows::text(r.value(QStringLiteral("phone"))) == idOrPhone;
                                         }),
                          store.staff.end());
        store.notifyListeners();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ removeStaffById failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace staffadapter
