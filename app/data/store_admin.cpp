/*
 * Keeps the signed-in operator's identity and the lists of the gym he works in, and tells
 * listeners when either changes. Identity arrives on two roads: loadUserProfile reads the account
 * row, setOperatorContext takes what its caller knows; logout drops both. switchGym runs the
 * longest path, from the account row through the cached profile and the gym store's load to the
 * operator lists, and can go back when the gym's rows never came. createGym tries numbered ids
 * until one is stored for this owner. Coroutines that use the store after a wait hold a QPointer
 * to it, because it can be destroyed while they are suspended.
 */
#include "data/store_admin.h"

#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>
#include <QRegularExpression>

namespace {
// Returns the pointer itself by reference, so instance() can fill it and the destructor can empty
// it through the same call. It starts null, and a function-local static exists before its first
// use.
AdminStore *&processAdmin()
{
    static AdminStore *store = nullptr;
    return store;
}
} // namespace

// The client is kept as a plain pointer and is not deleted here, so it has to outlive the store.
// It may be null: uid() and logEntry() then answer as if nobody were signed in.
AdminStore::AdminStore(Supabase::SupabaseClient *client_, QObject *parent) : QObject(parent), client(client_)
{ }

AdminStore::~AdminStore()
{
    // Stores can also be built directly. Destroying one of those must leave the process's store
    // registered; destroying the registered one empties the slot, so hasInstance() turns false and
    // instance() would build a new one.
    if (processAdmin() == this)
        processAdmin() = nullptr;
}

AdminStore &AdminStore::instance()
{
    // The client pointer is copied at this moment, so AppStore must have its client before the
    // first call; one set there later does not reach this store. The new store has no parent, so
    // no QObject parent deletes it.
    if (!processAdmin())
        processAdmin() = new AdminStore(AppStore::instance().client);
    return *processAdmin();
}

bool AdminStore::hasInstance()
{
    return processAdmin() != nullptr;
}

QString AdminStore::activeGymId() const
{
    // Reads the cached profile, not the gym store's own activeGymId. The two can differ for a
    // while during switchGym.
    return profile ? Rows::text(profile->value(QStringLiteral("activeGymId"))) : QString();
}

QString AdminStore::uid() const
{
    if (!client)
        return {};
    const auto user = client->auth().currentUser();
    return user ? user->id : QString();
}

void AdminStore::notifyListeners()
{
    const RowChanges all = RowChanges::everything();
    StoreSignals::guarded([&] { Q_EMIT staffChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT attendanceChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT membersChanged(all); });
    StoreSignals::guarded([&] { Q_EMIT sessionChanged(); });
    StoreSignals::guarded([&] { Q_EMIT changed(); });
}

void AdminStore::notify(StoreArea area, const RowChanges &rows)
{
    // An empty set of rows is no change: neither the area's signal nor changed() goes out. That
    // holds for the session area too, although its signal carries no rows.
    if (rows.isEmpty())
        return;
    StoreSignals::guarded([&] {
        switch (area) {
        case StoreArea::staff:
            Q_EMIT staffChanged(rows);
            break;
        case StoreArea::attendance:
            Q_EMIT attendanceChanged(rows);
            break;
        case StoreArea::members:
            Q_EMIT membersChanged(rows);
            break;
        case StoreArea::session:
            Q_EMIT sessionChanged();
            break;
        default:
            break; // the gym store's
        }
    });
    // Also reached for an area without a signal of its own here, so changed() is emitted for any
    // non-empty notification.
    StoreSignals::guarded([&] { Q_EMIT changed(); });
}

// --- Operator, gyms and account rows ---------------------------------------------------

namespace {

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// A context or profile value that holds a non-empty text.
std::optional<QString> nonEmptyText(const std::optional<Row> &row, const QString &key)
{
    // No row, no such key and a JSON null all count as no value, as does an empty text below.
    // logEntry relies on this to move on to its next source with value_or.
    if (!row || !row->contains(key) || Json::isNull(row->value(key)))
        return std::nullopt;
    const QString text = Rows::text(row->value(key));
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Whether a failed gym insert means the id is taken.
bool looksLikeDuplicate(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    // Only a BackendError carries a code and details. They are joined to the message so that one
    // search covers all three, and the text is lowered first because the patterns are in lower
    // case.
    if (const auto *backend = dynamic_cast<const Supabase::BackendError *>(&e))
        text += QLatin1Char(' ') + backend->code() + QLatin1Char(' ') + backend->details();
    text = text.toLower();
    // A match says only that the insert collided, not whose gym is stored. createGym therefore
    // asks ownsGym before it moves to another number.
    return text.contains(QLatin1String("23505")) || text.contains(QLatin1String("duplicate key"))
        || text.contains(QLatin1String("gyms_pkey")) || text.contains(QLatin1String("conflict"));
}

// Whether the gym with that id is stored and the account's own.
QCoro::Task<bool> ownsGym(Supabase::SupabaseClient *client, QString id, QString user)
{
    const auto result = co_await client->from(QStringLiteral("gyms"))
                            .select(QStringLiteral("ownerUid"))
                            .eq(QStringLiteral("gymId"), id)
                            .maybeSingle()
                            .execute();
    // False has two meanings, no row found or a row with another owner. In both cases the caller
    // must not treat the gym as its own.
    co_return result.hasRow() && Rows::text(result.row().value(QStringLiteral("ownerUid"))) == user;
}

// The parameters are taken by value because a coroutine keeps its own copies of them while
// suspended; references could dangle. A failed write leaves as an exception, so the only value
// returned is true.
QCoro::Task<bool> upsertAgain(Supabase::SupabaseClient *client, QString table, QVariantMap row)
{
    co_await client->from(table).upsert(row).execute();
    co_return true;
}

// Writes a whole row; when the answer is lost, writes it again once the backend answers (the
// same row stored twice is stored once).
QCoro::Task<> upsertUntilAnswered(
    AppStore &store, Supabase::SupabaseClient *client, QString table, QVariantMap row)
{
    // C++ does not allow co_await inside a catch handler. The handler only notes what happened,
    // and the second write is awaited after it.
    bool lost = false;
    QString cause;
    try {
        co_await client->from(table).upsert(row).execute();
    } catch (const std::exception &e) {
        // A definite refusal goes straight to the caller; only a write that may or may not have
        // been stored is worth sending again.
        if (!WriteKeys::outcomeUnknown(e))
            throw;
        lost = true;
        cause = WriteKeys::unansweredCause(e);
    }
    if (!lost)
        co_return;
    // Captures copies, so the check can run after this block's locals are gone. The lambda is no
    // coroutine itself: it hands the copies to upsertAgain, which keeps them in its own frame.
    const WriteOutcomeUnknown::Check again = [client, table, row] { return upsertAgain(client, table, row); };
    if (!co_await store.settleWrite(WriteOutcomeUnknown(again, {}, {}, cause)))
        throw AppError(cause.isEmpty() ? QStringLiteral("The server did not answer in time") : cause);
}

// Joins all digits of the id into one number: "GYM007" gives 7, "A1B2" gives 12. An id without
// digits, or with more than a qint64 holds, gives none.
std::optional<qint64> gymNumber(const QString &gymId)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    QString digits = gymId;
    digits.remove(nonDigits);
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

} // namespace

qint64 AdminStore::nextGymNumber(const QStringList &gymIds)
{
    // Starting at 0 makes the first number 1 when no id is readable. "GYM001" and "GYM012" give
    // 13; gaps below the highest are not filled.
    qint64 highest = 0;
    for (const QString &id : gymIds) {
        if (const auto n = gymNumber(id))
            highest = std::max(highest, *n);
    }
    return highest + 1;
}

AppStore &AdminStore::app() const
{
    return appStore ? *appStore : AppStore::instance();
}

QCoro::Task<> AdminStore::switchGym(QString gymId)
{
    QPointer<AdminStore> self(this);
    AppStore &store = app();
    QPointer<AppStore> storeGuard(&store);
    // Both values are taken before anything is awaited. The gym id is what the store goes back to,
    // and a changed lastSyncAt later shows that rows arrived.
    const QString storeGymBefore = store.activeGymId;
    const std::optional<QDateTime> syncBefore = store.lastSyncAt;
    // Two kinds of nothing are kept apart. An empty optional means the profile was not touched and
    // there is nothing to undo; an invalid QVariant inside it means the profile had no gym, and
    // undoing removes the key again.
    std::optional<QVariant> previousGym; // set once the profile's gym was changed
    QString user;
    // The failure is carried out of the handler because the way back awaits a write, which a
    // handler may not do. The caller gets this same exception at the end.
    std::exception_ptr failure;
    try {
        user = uid();
        if (user.isEmpty())
            throw AppError(QStringLiteral("Not authenticated"));
        Row change;
        change.insert(QStringLiteral("activeGymId"), gymId);
        // The account row is written first. If that fails, previousGym is still empty, so the
        // cached profile and the gym store keep their gym and the failure is simply passed on.
        co_await writeAccountRow(user, change, AccountWrite::Update);
        if (!self)
            co_return;
        if (!profile)
            profile = Row();
        previousGym = profile->value(QStringLiteral("activeGymId"));
        profile->insert(QStringLiteral("activeGymId"), gymId);

        const bool loaded = co_await store.loadGym(gymId);
        if (!self || !storeGuard)
            co_return;
        if (!loaded) {
            // Another switch took over meanwhile: it reports for itself.
            if (!store.activeGymId.isEmpty() && store.activeGymId != gymId)
                co_return;
            throw AppError(QStringLiteral("The gym's data could not be loaded"));
        }
        co_await loadAllAdminListsForGym(gymId);
        if (!self)
            co_return;
        co_await store.loadReceiptSettings();
        if (!self)
            co_return;
        notifyListeners();
        co_return;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ switchGym failed: ") + errorText(e);
        failure = std::current_exception();
    }
    // Without the store there is no profile left to set back, but the caller still learns of the
    // failure.
    if (!self)
        std::rethrow_exception(failure);

    // When the gym's rows never arrived, the store still holds the gym it had: the store,
    // the profile and the account row go back to that gym, so nothing names a gym whose
    // rows are not the ones shown. (Rows that did arrive stay, with the new gym.)
    const bool rowsArrived = storeGuard && storeGuard->lastSyncAt != syncBefore;
    // The profile must still name the gym that failed. If a switch from GYM001 to GYM002 fails
    // after another one has put GYM003 there, GYM003 stays; after a logout there is no profile to
    // restore either.
    if (previousGym && !rowsArrived && activeGymId() == gymId) {
        if (previousGym->isValid())
            profile->insert(QStringLiteral("activeGymId"), *previousGym);
        else
            profile->remove(QStringLiteral("activeGymId"));
        // The gym store is set back only while it still names the failed gym and is not in member
        // mode; otherwise something else has taken it over.
        if (storeGuard && storeGuard->activeGymId == gymId && !storeGuard->memberMode) {
            storeGuard->activeGymId = storeGymBefore;
            storeGuard->refreshUI();
        }
        // Listeners are told before the account row is written, so the screens do not wait for the
        // network to show the old gym.
        notifyListeners();
        try {
            Row back;
            // Removing the key is enough in the cache, but an update leaves out columns it does
            // not name. Clearing the stored gym needs an explicit null.
            back.insert(
                QStringLiteral("activeGymId"), previousGym->isValid() ? *previousGym : Json::nullValue());
            co_await writeAccountRow(user, back, AccountWrite::Update);
        } catch (const std::exception &e) {
            // Logged only, so that this second failure does not replace the one that made the
            // switch fail.
            qWarning().noquote() << QStringLiteral("⚠️ switchGym: the account's gym was not set back: ")
                    + errorText(e);
        }
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> AdminStore::loadAllAdminListsForGym(QString gymId)
{
    QPointer<AdminStore> self(this);
    // The four reads run at once; each replaces its own list when it completes.
    auto staffLoad = loadStaffForGym(gymId);
    auto trainerLoad = loadTrainersForGym(gymId);
    auto memberLoad = loadMembersForGym(gymId);
    auto attendanceLoad = loadAttendanceForGym(gymId);
    // The tasks were started above, so these awaits only collect them: the wait is about as long
    // as the slowest read, not the sum. The notification below then follows once, after all four
    // have ended.
    co_await std::move(staffLoad);
    co_await std::move(trainerLoad);
    co_await std::move(memberLoad);
    co_await std::move(attendanceLoad);
    if (self)
        notifyListeners();
}

QCoro::Task<> AdminStore::loadMembersForGym(QString gymId)
{
    QPointer<AdminStore> self(this);
    try {
        // Read into a local first and moved into the member only on success. A failed read is
        // logged, leaves the cached members as they were and is not reported to the caller.
        RowList loaded = co_await AppStore::readGymRows(client, QStringLiteral("members"), gymId);
        if (!self)
            co_return;
        members = std::move(loaded);
        notifyListeners();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadMembersForGym failed: ") + errorText(e);
    }
}

void AdminStore::setOperatorContext(std::optional<QString> name, QString phone, QString role_, QString uid_)
{
    // A missing or blank name falls back to the phone, so operatorName is empty only when both
    // are.
    const QString shownName = (!name || name->trimmed().isEmpty()) ? phone : *name;
    // The operator is whoever is signed in: a different id from the caller is not taken.
    const QString signedIn = uid();
    // With nobody signed in there is nothing to compare with, and the caller's id stands.
    if (!signedIn.isEmpty() && signedIn != uid_) {
        qWarning().noquote() << QStringLiteral(
            "⚠️ Operator id differs from the signed-in account; using the account's");
        uid_ = signedIn;
    }
    operatorContext = Row { { QStringLiteral("uid"), uid_ }, { QStringLiteral("phone"), phone },
        { QStringLiteral("role"), role_ }, { QStringLiteral("name"), shownName } };
    role = role_;
    operatorName = shownName;
    // The comparisons are exact and in lower case. "trainer" sets isStaff and staffRole, "admin"
    // sets isAdmin alone, and any other role leaves both flags false and staffRole empty.
    isAdmin = role_ == QLatin1String("admin");
    isStaff = role_ == QLatin1String("reception") || role_ == QLatin1String("trainer");
    staffRole = isStaff ? std::optional(role_) : std::nullopt;

    const QString gym = activeGymId();
    // The gym comes from the cached profile, so the profile has to be loaded before this call for
    // the gym store to follow. Without one only the operator fields change.
    if (!gym.isEmpty()) {
        AppStore &store = app();
        store.activeGymId = gym;
        (void)store.loadReceiptSettings(); // runs on; nothing waits for it
        store.refreshUI();
        store.startSettingsListener();
    }
    notifyListeners();
}

// Forgets who operates, not who is signed in: the profile, the lists and the auth session stay,
// unlike in logout().
void AdminStore::clearOperatorContext()
{
    operatorContext.reset();
    operatorName.clear();
    role.clear();
    isAdmin = false;
    isStaff = false;
    staffRole.reset();
    notifyListeners();
}

bool AdminStore::hasOperatorContext() const
{
    // Looks at the role and name fields, not at operatorContext itself, so a loadUserProfile that
    // filled both is enough.
    return !role.isEmpty() && !operatorName.isEmpty();
}

QCoro::Task<> AdminStore::loadUserProfile(QString uid_)
{
    QPointer<AdminStore> self(this);
    try {
        const Supabase::QueryResult result = co_await client->from(QStringLiteral("users"))
                                                 .select()
                                                 .eq(QStringLiteral("id"), uid_)
                                                 .maybeSingle()
                                                 .execute();
        // An account without a row leaves the profile, name and role as they were, and no listener
        // is called.
        if (!self || !result.hasRow())
            co_return;
        const Row row = result.row();
        profile = row;
        operatorName = Rows::text(row.value(QStringLiteral("name")));
        // Lowered to match the role names compared elsewhere. isAdmin, isStaff and staffRole are
        // not derived here; setOperatorContext sets them.
        role = Rows::text(row.value(QStringLiteral("activeRole"))).toLower();
        notifyListeners();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadUserProfile failed: ") + errorText(e);
    }
}

QString AdminStore::profileName() const
{
    if (!profile)
        return {};
    const QVariant name = profile->value(QStringLiteral("name"));
    // Only a real string counts; a null or a number gives "" instead of being turned into text.
    return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

QCoro::Task<QString> AdminStore::createGym(QString name)
{
    QPointer<AdminStore> self(this);
    try {
        const QString user = uid();
        if (user.isEmpty())
            throw AppError(QStringLiteral("Not authenticated"));

        // The highest number in use. The gyms the owner may see are read as the rows say;
        // the backend also tells the highest number of all gyms, which the owner cannot
        // see, so a new owner does not walk through every taken id.
        const Supabase::QueryResult visible
            = co_await client->from(QStringLiteral("gyms")).select(QStringLiteral("gymId")).execute();
        QStringList ids;
        for (const Row &row : visible.rows())
            ids.append(Rows::text(row.value(QStringLiteral("gymId"))));
        // One is taken off again because the highest number in use is wanted here; it is 0 when no
        // visible id has a number.
        qint64 highest = nextGymNumber(ids) - 1;
        try {
            const Supabase::QueryResult all
                = co_await client->rpc(QStringLiteral("highest_gym_number")).execute();
            if (const auto n = Rows::wholeNumber(all.data))
                highest = std::max(highest, *n);
        } catch (const Supabase::BackendError &e) {
            // Only a backend error is tolerated, and the visible gyms then decide alone. Other
            // exceptions reach the outer handler and end the creation.
            qWarning().noquote() << QStringLiteral("⚠️ highest_gym_number unavailable: ") + errorText(e);
        }
        // The task has to yield an id, so a store destroyed meanwhile ends it with an exception
        // and not a plain return.
        if (!self)
            throw AppError(QStringLiteral("Cancelled"));

        // With GYM001 and GYM004 visible and 12 reported by the backend, the first id tried is
        // GYM013. Three digits are a minimum width: 1000 becomes GYM1000.
        qint64 number = highest + 1;
        constexpr int kAttempts = 50;
        // Counts every insert, whether the one before was lost or its id taken. The loop has no
        // end condition of its own; it is left by returning the id or by throwing.
        for (int attempt = 1;; ++attempt) {
            const QString id
                = QStringLiteral("GYM") + QString::number(number).rightJustified(3, QLatin1Char('0'));
            const QVariantMap gym { { QStringLiteral("gymId"), id }, { QStringLiteral("name"), name },
                { QStringLiteral("ownerUid"), user },
                { QStringLiteral("createdAt"), Rows::isoLocal(Clock::now()) } };
            bool lost = false; // the insert got no answer
            bool taken = false; // the id is stored already
            try {
                co_await client->from(QStringLiteral("gyms")).insert(gym).execute();
            } catch (const std::exception &e) {
                lost = WriteKeys::outcomeUnknown(e);
                // A definite failure other than a duplicate ends the creation, as does a duplicate
                // on the last attempt. A lost answer passes even then, because the gym may be
                // stored and has to be looked for.
                if (!lost && (!looksLikeDuplicate(e) || attempt >= kAttempts))
                    throw;
                taken = !lost;
            }
            if (!self)
                throw AppError(QStringLiteral("Cancelled"));
            if (lost || taken) {
                // The id may be this creation's own: an insert whose answer was lost, stored
                // then or arriving late. Sending it again under the next id would make the
                // owner a second gym.
                Supabase::SupabaseClient *c = client;
                // Captures the copied client pointer and not this, so the check does not depend on
                // the store still being alive.
                const WriteOutcomeUnknown::Check ownGym = [c, id, user] { return ownsGym(c, id, user); };
                bool ours = false;
                if (lost) {
                    // A lost insert may still be on its way, so settleWrite decides when to ask. A
                    // duplicate is a definite answer, and ownsGym can be asked at once.
                    ours = co_await app().settleWrite(WriteOutcomeUnknown(ownGym));
                } else {
                    ours = co_await ownGym();
                }
                if (!self)
                    throw AppError(QStringLiteral("Cancelled"));
                if (!ours) {
                    if (attempt >= kAttempts)
                        throw AppError(QStringLiteral("The gym could not be created. Please try again."));
                    if (taken) {
                        qWarning().noquote() << QStringLiteral("⚠️ Gym ID ") + id
                                + QStringLiteral(" already exists, trying next candidate...");
                        // Only a taken id moves the number on: when GYM013 belongs to someone
                        // else, GYM014 is next.
                        ++number;
                    }
                    continue; // a lost insert that was not stored goes again under its id
                }
            }
            // Reached only once the gym is known to be this owner's, by an insert that succeeded
            // or by the check. The rows below carry its id.
            const QVariantMap settings { { QStringLiteral("gymId"), id },
                { QStringLiteral("id"), QStringLiteral("app") }, { QStringLiteral("darkMode"), false },
                { QStringLiteral("themeMode"), QStringLiteral("system") },
                { QStringLiteral("gstEnabled"), false }, { QStringLiteral("gstRate"), 18.0 },
                { QStringLiteral("enrollmentFee"), qint64(0) }, { QStringLiteral("notifyExpired"), true },
                { QStringLiteral("notifyDue"), true }, { QStringLiteral("notifyTrainerActivity"), false } };
            const QVariantMap catalogue { { QStringLiteral("gymId"), id },
                { QStringLiteral("id"), QStringLiteral("Gym") },
                { QStringLiteral("plans"), QVariantList() } };
            // Both rows are written whole: sent again after a lost answer they change nothing more.
            co_await upsertUntilAnswered(app(), client, QStringLiteral("settings"), settings);
            co_await upsertUntilAnswered(app(), client, QStringLiteral("categories"), catalogue);
            qInfo().noquote() << QStringLiteral("✅ Created gym ") + id + QStringLiteral(" (owner=") + user
                    + QLatin1Char(')');
            co_return id;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ createGym failed: ") + errorText(e);
        // Rethrows the same exception with its type kept, so the caller can still tell a backend
        // error from an AppError.
        throw;
    }
}

QCoro::Task<> AdminStore::logout()
{
    QPointer<AdminStore> self(this);
    qInfo().noquote() << QStringLiteral("🧹 AdminStore: Clearing session and identity…");
    try {
        co_await client->auth().signOut();
    } catch (const std::exception &e) {
        // Offline or refused: the identity is forgotten all the same.
        qWarning().noquote() << QStringLiteral("❌ AdminStore logout failed: ") + errorText(e);
    }
    if (!self)
        co_return;
    // Everything is cleared without a wait in between and the listeners are told once afterwards,
    // so they do not see a half-cleared identity. The client and the gym store are left as they
    // are.
    operatorContext.reset();
    profile.reset();
    operatorName.clear();
    role.clear();
    isAdmin = false;
    isStaff = false;
    staffRole.reset();
    trainers.clear();
    staff.clear();
    staffReadError.clear();
    members.clear();
    attendance.clear();
    notifyListeners();
    qInfo().noquote() << QStringLiteral("✅ AdminStore: Identity cleared.");
}

std::optional<QVariantMap> AdminStore::logEntry(
    const QString &action, const QString &gymId, const QString &target, const LogDetails &details) const
{
    // Without a signed-in account there is no row, even when an operator context is set.
    if (!client)
        return std::nullopt;
    const auto user = client->auth().currentUser();
    if (!user)
        return std::nullopt;

    // The context's name comes first, then operatorName, then "Unknown"; the role below falls back
    // in the same way.
    const QString name = nonEmptyText(operatorContext, QStringLiteral("name"))
                             .value_or(operatorName.isEmpty() ? QStringLiteral("Unknown") : operatorName);
    const QString opRole = nonEmptyText(operatorContext, QStringLiteral("role"))
                               .value_or(role.isEmpty() ? QStringLiteral("unknown") : role);
    QString phone;
    // Unlike name and role, an empty phone in the context counts as an answer. The profile's phone
    // is used only when the context has no such key or holds a null.
    if (operatorContext && operatorContext->contains(QStringLiteral("phone"))
        && !Json::isNull(operatorContext->value(QStringLiteral("phone"))))
        phone = Rows::text(operatorContext->value(QStringLiteral("phone")));
    else if (profile && !Json::isNull(profile->value(QStringLiteral("phone"))))
        phone = Rows::text(profile->value(QStringLiteral("phone")));

    // The uid is the auth session's, not the one in operatorContext, so the row names the account
    // that is really signed in.
    const QVariantMap op { { QStringLiteral("uid"), user->id }, { QStringLiteral("name"), name },
        { QStringLiteral("role"), opRole }, { QStringLiteral("phone"), phone } };
    // Optional texts left empty are stored as null, so "not given" does not look like an empty
    // value.
    const auto orNull
        = [](const QString &text) { return text.isEmpty() ? Json::nullValue() : QVariant(text); };
    // Anything but a map, including the invalid QVariant of a default LogDetails, becomes an empty
    // map; the row's meta is thus always an object.
    const QVariant meta
        = (details.meta.typeId() == QMetaType::QVariantMap) ? details.meta : QVariant(QVariantMap());
    return QVariantMap { { QStringLiteral("gymId"), gymId }, { QStringLiteral("action"), action },
        { QStringLiteral("target"), target }, { QStringLiteral("targetId"), orNull(details.targetId) },
        { QStringLiteral("targetName"), orNull(details.targetName) },
        { QStringLiteral("targetPhone"), orNull(details.targetPhone) }, { QStringLiteral("operator"), op },
        { QStringLiteral("meta"), meta }, { QStringLiteral("createdAt"), Rows::isoLocal(Clock::now()) } };
}

QCoro::Task<> AdminStore::writeLog(QString action, QString gymId, QString target, LogDetails details)
{
    // With nobody signed in this returns normally, so a caller cannot tell from it that nothing
    // was logged.
    const std::optional<QVariantMap> row = logEntry(action, gymId, target, details);
    if (!row)
        co_return;
    const QVariantMap op = row->value(QStringLiteral("operator")).toMap();
    const QString name = op.value(QStringLiteral("name")).toString();
    const QString opRole = op.value(QStringLiteral("role")).toString();
    qDebug().noquote() << QStringLiteral("📝 ATTEMPTING LOG: ") + action + QStringLiteral(" by ") + name;
    // After this wait only locals are used, so no QPointer to the store is needed here.
    co_await client->from(QStringLiteral("logs")).insert(*row).execute();
    qDebug().noquote() << QStringLiteral("✅ Log successful: ") + name + QStringLiteral(" (") + opRole
            + QLatin1Char(')');
}
