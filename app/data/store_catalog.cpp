// The plan catalogue, the batches and the walk-in enquiries of the active gym: look-ups that
// price and date invoices, and the small writes of the plans, batches and enquiry screens.
#include "data/catalog_edits.h"
#include "data/desk_edits.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

// Look-ups read the cached `categories`, `batches` and `receiptSettings` without touching the
// backend, and fall back to fixed values when an entry is missing. Catalogue changes are functions
// that turn a base row into a new one, handed to editCatalogueRow, so they must work from the row
// they are given and not from the cache. Batch and enquiry changes go into the cached list through
// an OptimisticChange first and are then written, with a look-up that can settle a write whose
// answer was lost. Code that resumes after such a write checks a QPointer before it uses the store
// again.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kPlans = QStringLiteral("plans");
const QString kSessions = QStringLiteral("sessions");
const QString kGymRow = QStringLiteral("Gym");
const QString kExtrasRow = QStringLiteral("extras");

QString batchName(const Row &row)
{
    return Rows::text(row.value(kName));
}

// Labels the two time columns in a batch edit. Anything other than `from` comes out as "To", so a
// third column added to the edit would need its own case here.
QString batchTimeLabel(const QString &column)
{
    return column == QLatin1String("from") ? QStringLiteral("From") : QStringLiteral("To");
}

bool present(const Row &row, const QString &key)
{
    return !Json::isNull(row.value(key));
}

// The key a catalogue row is known by: `id` (else `name`), or `name` (else `id`).
QString rowKey(const Row &row, bool nameFirst)
{
    // Null counts as absent, so a row with a null `id` and the name "Gym" is known as "Gym" even
    // when the id is asked for first.
    const QString first = nameFirst ? kName : kId;
    const QString second = nameFirst ? kId : kName;
    return Rows::text(present(row, first) ? row.value(first) : row.value(second));
}

int catalogIndex(const RowList &categories, const QString &which, bool nameFirst)
{
    // Case is ignored and the first match wins: "gym" finds a row keyed "Gym". Callers must check
    // for -1 before they index the list.
    for (int i = 0; i < categories.size(); ++i) {
        if (rowKey(categories.at(i), nameFirst).toLower() == which.toLower())
            return i;
    }
    return -1;
}

bool sameName(const QVariant &entry, const QString &name)
{
    // Ignores case but not spaces: "monthly" matches "Monthly", while "Monthly " does not.
    return Rows::text(entry.toMap().value(kName)).toLower() == name.toLower();
}

bool isMap(const QVariant &v)
{
    // The type is checked because toMap() gives an empty map for a value it cannot convert, which
    // would pass for an entry without fields.
    return v.typeId() == QMetaType::QVariantMap;
}

QVariantList mapEntries(const QVariant &list)
{
    // A missing or null list gives an empty one, since toList() returns nothing for a value that
    // is no list. Callers can therefore pass a column straight from a row.
    QVariantList out;
    for (const QVariant &v : list.toList()) {
        if (isMap(v))
            out.append(v);
    }
    return out;
}

// Session entries as the writers keep them: texts become sessions without plans.
QVariantList sessionEntries(const QVariant &list)
{
    // For example, a list holding the text "Yoga" and the number 5 becomes one session named
    // "Yoga" with an empty plan list; the number is dropped.
    QVariantList out;
    for (const QVariant &v : list.toList()) {
        if (isMap(v))
            out.append(v);
        else if (v.typeId() == QMetaType::QString)
            out.append(QVariantMap { { kName, v.toString() }, { kPlans, QVariantList {} } });
    }
    return out;
}

// A whole number stored as one (or as a decimal with a whole value).
std::optional<qint64> storedWhole(const QVariant &v)
{
    // Texts are turned away here whatever isNumber says of them. sessionNumber relies on this to
    // parse texts by itself.
    if (!Rows::isNumber(v) || v.typeId() == QMetaType::QString)
        return std::nullopt;
    return Rows::wholeNumber(v);
}

// A session plan's number: a whole number, or a text of one.
qint64 sessionNumber(const QVariant &v)
{
    if (const auto n = storedWhole(v))
        return *n;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // " 45 " gives 45, while "12.5", an empty text or a number too large for 64 bits fails to
        // parse and gives 0.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

std::optional<QVariantMap> gymPlan(const RowList &categories, const QString &plan)
{
    const int i = catalogIndex(categories, kGymRow, true);
    if (i < 0)
        return std::nullopt;
    for (const QVariant &entry : categories.at(i).value(kPlans).toList()) {
        if (isMap(entry) && sameName(entry, plan))
            return entry.toMap();
    }
    return std::nullopt;
}

std::optional<QVariantMap> sessionPlan(const AppStore &store, const QString &session, const QString &plan)
{
    // An unknown session yields an empty list, so a missing session and a missing plan both end as
    // nullopt.
    for (const Row &entry : store.getPlansForSession(session)) {
        if (Rows::text(entry.value(kName)).toLower() == plan.toLower())
            return entry;
    }
    return std::nullopt;
}

QVariantMap planEntry(const QString &name, qint64 days, qint64 price)
{
    // Days and price are stored as whole numbers, the form storedWhole accepts when the look-ups
    // read them back.
    return { { kName, name.trimmed() }, { QStringLiteral("days"), days },
        { QStringLiteral("price"), price } };
}

// Puts a plan entry in the list: in place of the entry called `name`, else at the end.
void putPlan(QVariantList &plans, const QVariantMap &plan, const QString &name)
{
    for (QVariant &existing : plans) {
        if (sameName(existing, name)) {
            // The entry is swapped as a whole, not merged: fields of the old entry that the new
            // one lacks are gone. Its position in the list stays the same.
            existing = plan;
            return;
        }
    }
    plans.append(plan);
}

// The map entries of one list of a catalogue row (found by id first); none without the row.
QVariantList catalogEntries(const RowList &categories, const QString &which, const QString &key)
{
    const int i = catalogIndex(categories, which, false);
    return i < 0 ? QVariantList {} : mapEntries(categories.at(i).value(key));
}

} // namespace

// --- Look-ups ------------------------------------------------------------------------------

qint64 AppStore::planPrice(const QString &plan) const
{
    const auto entry = gymPlan(categories, plan);
    if (!entry)
        return 0;
    // A price kept as text is not read for gym plans: "1500" gives 0 here, where
    // planPriceForSession would give 1500.
    return storedWhole(entry->value(QStringLiteral("price"))).value_or(0);
}

// A plan that is missing, or whose days are not a stored whole number, counts as 30 days. Session
// plans differ: planDaysForSession gives 0 in those cases.
qint64 AppStore::planDays(const QString &plan) const
{
    const auto entry = gymPlan(categories, plan);
    if (!entry)
        return 30;
    return storedWhole(entry->value(QStringLiteral("days"))).value_or(30);
}

QStringList AppStore::planNames() const
{
    QStringList names;
    const int i = catalogIndex(categories, kGymRow, true);
    if (i < 0)
        return names;
    for (const QVariant &entry : categories.at(i).value(kPlans).toList()) {
        const QString name = Rows::text(entry.toMap().value(kName));
        // Nameless entries are left out, so positions in this list need not match positions in the
        // stored plans.
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

RowList AppStore::getGymPlans() const
{
    RowList plans;
    for (const QVariant &entry : catalogEntries(categories, kGymRow, kPlans))
        plans.append(entry.toMap());
    return plans;
}

QStringList AppStore::getExtraSessions() const
{
    QStringList names;
    for (const QVariant &entry : catalogEntries(categories, kExtrasRow, kSessions))
        names.append(Rows::text(entry.toMap().value(kName)));
    return names;
}

// Takes the plans of the first session whose name matches, ignoring case. The plans come back as
// copies, so changing them does not change the catalogue.
RowList AppStore::getPlansForSession(const QString &session) const
{
    RowList plans;
    for (const QVariant &entry : catalogEntries(categories, kExtrasRow, kSessions)) {
        if (!sameName(entry, session))
            continue;
        for (const QVariant &plan : mapEntries(entry.toMap().value(kPlans)))
            plans.append(plan.toMap());
        // Plans of a second session with the same name are not added to the first one's.
        break;
    }
    return plans;
}

qint64 AppStore::planPriceForSession(const QString &session, const QString &plan) const
{
    const auto entry = sessionPlan(*this, session, plan);
    return entry ? sessionNumber(entry->value(QStringLiteral("price"))) : 0;
}

qint64 AppStore::planDaysForSession(const QString &session, const QString &plan) const
{
    const auto entry = sessionPlan(*this, session, plan);
    return entry ? sessionNumber(entry->value(QStringLiteral("days"))) : 0;
}

bool AppStore::isGstActive() const
{
    // Either switch is enough, the store's own flag or the one in the receipt settings, but the
    // rate must also be above zero: switched on with a rate of 0 still counts as inactive.
    const bool on = gstEnabled || Rows::flag(receiptSettings.value(QStringLiteral("enableGst")));
    return on && gstRate > 0;
}

QStringList AppStore::batchNames() const
{
    QStringList names;
    for (const Row &batch : batches) {
        const QString name = Rows::text(batch.value(kName));
        // Blank names are skipped, but the others are returned untrimmed, because batches are
        // found and removed by their exact name.
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
    return names;
}

// --- Catalogue changes ---------------------------------------------------------------------

QCoro::Task<> AppStore::addPlanToCategory(QString name, qint64 days, qint64 price, QString writeKey)
{
    const QVariantMap entry = planEntry(name, days, price);
    // The base row may be newer than the cached one, so the plan list is rebuilt from it on each
    // call. `seen` supplies the plans to compare with, so that a plan changed elsewhere can be
    // told from one this desk changed.
    const CatalogueEdit edit = [this, name, entry](const Row &base, const Row &seen) {
        QVariantList plans = mapEntries(base.value(kPlans));
        // Has to run before putPlan: afterwards `plans` would hold the new entry and the stored
        // one could no longer be compared.
        CatalogEdits::refuseChangedPlan(*this, mapEntries(seen.value(kPlans)), plans, name, entry);
        putPlan(plans, entry, name);
        // Copying the base row first keeps its other columns; only the plan list is replaced.
        Row row = base;
        row.insert(kPlans, plans);
        return row;
    };
    co_await editCatalogueRow(kGymRow, edit, writeKey);
}

// Does nothing when the cache has no gym row. Otherwise it removes each plan entry with that name,
// ignoring case, and leaves entries that are not maps where they are.
QCoro::Task<> AppStore::removePlanFromCategory(QString name, QString writeKey)
{
    if (catalogIndex(categories, kGymRow, true) < 0)
        co_return;
    const CatalogueEdit edit = [name](const Row &base, const Row &) {
        QVariantList plans = base.value(kPlans).toList();
        plans.removeIf([&](const QVariant &entry) { return isMap(entry) && sameName(entry, name); });
        Row row = base;
        row.insert(kPlans, plans);
        return row;
    };
    co_await editCatalogueRow(kGymRow, edit, writeKey);
}

namespace {

// The index of the session called `name` in a list of sessions, or -1.
int sessionIndex(const QVariantList &sessions, const QString &name)
{
    for (int s = 0; s < sessions.size(); ++s) {
        // A session without a name is matched by its id, as rowKey falls back to it. Plain texts
        // are passed over, so callers that want them matched run the list through sessionEntries
        // first.
        if (isMap(sessions.at(s)) && rowKey(sessions.at(s).toMap(), true).toLower() == name.toLower())
            return s;
    }
    return -1;
}

} // namespace

QCoro::Task<> AppStore::addExtraSession(QString name, QString writeKey)
{
    const QString trimmed = name.trimmed();
    const int i = catalogIndex(categories, kExtrasRow, false);
    if (i >= 0) {
        // Checked against the cache to spare a write. The edit below checks again, because the row
        // it is given may already hold the session.
        for (const QVariant &s : sessionEntries(categories.at(i).value(kSessions))) {
            if (sameName(s, trimmed))
                co_return; // nothing new to keep
        }
    }
    const CatalogueEdit edit = [trimmed](const Row &base, const Row &) {
        QVariantList sessions = sessionEntries(base.value(kSessions));
        for (const QVariant &s : std::as_const(sessions)) {
            if (sameName(s, trimmed))
                return base; // another desk added it meanwhile
        }
        sessions.append(QVariantMap { { kName, trimmed }, { kPlans, QVariantList {} } });
        Row row = base;
        row.insert(kSessions, sessions);
        return row;
    };
    co_await editCatalogueRow(kExtrasRow, edit, writeKey);
}

// The session's plans are nested in its own entry, so they go with it and need no removal of their
// own.
QCoro::Task<> AppStore::removeExtraSession(QString name, QString writeKey)
{
    if (catalogIndex(categories, kExtrasRow, false) < 0)
        co_return;
    const CatalogueEdit edit = [name](const Row &base, const Row &) {
        QVariantList sessions = mapEntries(base.value(kSessions));
        sessions.removeIf([&](const QVariant &s) { return sameName(s, name); });
        Row row = base;
        row.insert(kSessions, sessions);
        return row;
    };
    co_await editCatalogueRow(kExtrasRow, edit, writeKey);
}

// Creates the session when the base row does not have it, then adds the plan or replaces the one
// of the same name. Both names are trimmed before they are compared or stored.
QCoro::Task<> AppStore::addPlanToSession(
    QString session, QString name, qint64 days, qint64 price, QString writeKey)
{
    const QString sessionName = session.trimmed();
    const QVariantMap plan = planEntry(name, days, price);
    const CatalogueEdit edit = [this, sessionName, name, plan](const Row &base, const Row &seen) {
        QVariantList sessions = sessionEntries(base.value(kSessions));
        int at = sessionIndex(sessions, sessionName);
        if (at < 0) {
            sessions.append(QVariantMap { { kName, sessionName }, { kPlans, QVariantList {} } });
            // The index of the session just appended: with two sessions before, the new one is at
            // 2. From here on new and existing sessions take the same path.
            at = int(sessions.size()) - 1;
        }
        const QVariantList seenSessions = sessionEntries(seen.value(kSessions));
        const int seenAt = sessionIndex(seenSessions, sessionName);
        // A session absent from the seen row counts as seen without plans, rather than as an
        // error.
        const QVariantList seenPlans
            = seenAt < 0 ? QVariantList {} : mapEntries(seenSessions.at(seenAt).toMap().value(kPlans));
        QVariantMap entry = sessions.at(at).toMap();
        QVariantList plans = mapEntries(entry.value(kPlans));
        CatalogEdits::refuseChangedPlan(*this, seenPlans, plans, name.trimmed(), plan);
        putPlan(plans, plan, name.trimmed());
        entry.insert(kPlans, plans);
        // toMap() and toList() return copies, so the changed plans must be put back into the
        // session, the session into the list and the list into the row. Leaving out one step would
        // lose the change.
        sessions[at] = entry;
        Row row = base;
        row.insert(kSessions, sessions);
        return row;
    };
    co_await editCatalogueRow(kExtrasRow, edit, writeKey);
}

QCoro::Task<> AppStore::removePlanFromSession(QString session, QString name, QString writeKey)
{
    const int i = catalogIndex(categories, kExtrasRow, true);
    if (i < 0 || sessionIndex(categories.at(i).value(kSessions).toList(), session) < 0)
        co_return;
    const CatalogueEdit edit = [session, name](const Row &base, const Row &) {
        // The raw list is used, so sessions kept as plain texts stay as they are; sessionIndex
        // never picks one of them.
        QVariantList sessions = base.value(kSessions).toList();
        const int at = sessionIndex(sessions, session);
        if (at < 0)
            return base; // removed with its plans on another desk meanwhile
        QVariantMap entry = sessions.at(at).toMap();
        QVariantList plans = entry.value(kPlans).toList();
        plans.removeIf([&](const QVariant &p) { return isMap(p) && sameName(p, name); });
        entry.insert(kPlans, plans);
        sessions[at] = entry;
        Row row = base;
        row.insert(kSessions, sessions);
        return row;
    };
    co_await editCatalogueRow(kExtrasRow, edit, writeKey);
}

// --- Batches -------------------------------------------------------------------------------

QCoro::Task<> AppStore::addOrUpdateBatch(
    QString from, QString name, QString to, std::optional<Row> seen, QString writeKey)
{
    // The cached batch carries its key (the name is the row's id), so the realtime delivery
    // of the row written below replaces it instead of standing beside it.
    Row batch
        = { { kId, name }, { kName, name }, { QStringLiteral("from"), from }, { QStringLiteral("to"), to } };
    if (!activeGymId.isEmpty())
        batch.insert(QStringLiteral("gymId"), activeGymId);
    // Batches match by exact name, unlike plans: "Morning" and "morning" are two batches. A match
    // is replaced as a whole row, otherwise the batch is appended.
    const auto apply = [&](RowList &list) {
        for (Row &existing : list) {
            if (Rows::text(existing.value(kName)) == name) {
                existing = batch;
                return;
            }
        }
        list.append(batch);
    };
    QPointer<AppStore> self(this);
    // The same key goes into the stored row and into the look-up below; that is how a write whose
    // answer was lost can be recognised. A caller that sends the batch again should pass the key
    // it used before.
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    std::optional<Row> saved;
    // Stays empty without an active gym. The lambda is a coroutine, so its captures live in this
    // object, and `saved` is captured by reference: both must outlive the awaited write.
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        const Row stored = { { kId, name }, { QStringLiteral("gymId"), activeGymId }, { kName, name },
            { QStringLiteral("from"), from }, { QStringLiteral("to"), to } };
        // Only a seen row of the same name makes this an edit of single columns. Without one, as
        // when renameBatch calls, the whole row is upserted on gym and id, so an existing batch of
        // that name is overwritten.
        const bool editing = seen && Rows::text(seen->value(kName)) == name;
        // The store's client as the write starts (after the change was announced), not as it was asked.
        write = [this, stored, editing, seen, key, &saved]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            if (!editing) {
                Row keyed = stored;
                keyed.insert(WriteKeys::kColumn, key);
                const StoreWrites::Write upsert = [c, keyed]() -> QCoro::Task<> {
                    co_await c->from(QStringLiteral("batches"))
                        .upsert(keyed, QStringLiteral("gymId,id"))
                        .execute();
                };
                co_await StoreWrites::once(upsert);
                co_return;
            }
            // The batch as the editor showed it: only a time changed there is written, and
            // only while it still holds what was shown.
            DeskEdits::ColumnWrite edit;
            edit.table = QStringLiteral("batches");
            edit.key = { { QStringLiteral("gymId"), stored.value(QStringLiteral("gymId")) },
                { kId, stored.value(kId) } };
            edit.seen = *seen;
            // Only the times can change here; the name is the row's id and a new one goes through
            // renameBatch.
            edit.wanted = { { QStringLiteral("from"), stored.value(QStringLiteral("from")) },
                { QStringLiteral("to"), stored.value(QStringLiteral("to")) } };
            edit.label = batchTimeLabel;
            edit.alongside = { { WriteKeys::kColumn, key } };
            saved = co_await DeskEdits::writeChangedColumns(c, edit);
        };
    }
    {
        // The block ends this change before the correcting one below is made, so the two never
        // overlap on the batch list.
        StoreWrites::OptimisticChange change(this, QStringLiteral("Saving batch ") + name);
        change.change(batches, StoreArea::catalogue, apply, batchName);
        const WriteOutcomeUnknown::Check lookUp
            = StoreWrites::keyLookUp(self, key, QStringLiteral("batches"));
        co_await change.write(write, lookUp);
    }
    // `saved` is filled only on the editing path. The store may have been destroyed during the
    // write, so `self` is tested before `this` is used again.
    if (self && saved) {
        // The batch as stored, with the time another desk set.
        StoreWrites::OptimisticChange shown(this, QStringLiteral("Showing batch ") + name);
        shown.change(
            batches, StoreArea::catalogue,
            [&](RowList &list) {
                // Only replaces: a batch that left the cache during the write is not brought back.
                for (Row &existing : list) {
                    if (Rows::text(existing.value(kName)) == name)
                        existing = *saved;
                }
            },
            batchName);
    }
}

// Removes by exact name, which is also the row id in the backend. renameBatch calls this last,
// once the new row is written.
QCoro::Task<> AppStore::removeBatch(QString name)
{
    const auto apply = [&](RowList &list) {
        list.removeIf([&](const Row &b) { return Rows::text(b.value(kName)) == name; });
    };
    // Copied once, so the deletion and its look-up stay with this gym even if the active gym
    // changes during the wait.
    const QString gym = activeGymId;
    std::function<QCoro::Task<>()> write;
    if (!gym.isEmpty()) {
        write = [this, gym, name]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await StoreWrites::deleteRow(c, QStringLiteral("batches"), gym, name);
        };
    }
    StoreWrites::OptimisticChange change(this, QStringLiteral("Removing batch ") + name);
    change.change(batches, StoreArea::catalogue, apply, batchName);
    // A removal whose answer is lost is found out by whether the batch is still there.
    const StoreWrites::RowFilters row = { { QStringLiteral("gymId"), gym }, { kId, name } };
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::goneLookUp(client, QStringLiteral("batches"), row);
    co_await change.write(write, lookUp);
}

// --- Enquiries -----------------------------------------------------------------------------

namespace {

// An enquiry's log row, once the change of it is stored.
QCoro::Task<> logEnquiry(QPointer<AppStore> store, QString action, QString id, QString name, QString phone)
{
    if (store)
        co_await store->logAction(action, QStringLiteral("ENQUIRY"), id, name, phone);
}

} // namespace

QCoro::Task<> AppStore::addEnquiry(
    QString address, QString comments, QString gender, QString name, QString phone, QString writeKey)
{
    // The id is the clock's milliseconds as text and is made here, so the cached row, the stored
    // row and the log row share it without waiting for the backend.
    const QString id = QString::number(Clock::now().toMSecsSinceEpoch());
    const Row enquiry = { { kId, id }, { kName, name }, { QStringLiteral("gender"), gender },
        { QStringLiteral("phone"), phone }, { QStringLiteral("address"), address },
        { QStringLiteral("comments"), comments },
        { QStringLiteral("createdAt"), Rows::isoLocal(Clock::now()) } };
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        // Gym and write key go only into the stored copy; the cached enquiry is kept without them.
        Row stored = enquiry;
        stored.insert(QStringLiteral("gymId"), activeGymId);
        stored.insert(WriteKeys::kColumn, key);
        write = [this, stored]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            const StoreWrites::Write insert = [c, stored]() -> QCoro::Task<> {
                co_await c->from(QStringLiteral("enquiries")).insert(stored).execute();
            };
            co_await StoreWrites::once(insert);
        };
    }
    // Noted before the wait: without a gym there is no stored enquiry, and then no log row is
    // written either.
    const bool toStore = bool(write);
    QPointer<AppStore> self(this);
    // The log row follows the enquiry once it is stored, also when that is found out later.
    const WriteOutcomeUnknown::Then logged = [self, id, name, phone]() -> QCoro::Task<> {
        // Not a coroutine itself: the values are copied into logEnquiry's own parameters, so the
        // log can still be written after this lambda is gone. A co_await here would tie it to the
        // lambda's lifetime.
        return logEnquiry(self, QStringLiteral("ADD_ENQUIRY"), id, name, phone);
    };
    StoreWrites::OptimisticChange change(this, QStringLiteral("Adding enquiry"));
    change.change(enquiries, StoreArea::enquiries, [&](RowList &list) { list.append(enquiry); });
    const WriteOutcomeUnknown::Check lookUp = StoreWrites::keyLookUp(self, key, QStringLiteral("enquiries"));
    co_await change.write(write, lookUp, logged);
    if (!self || !toStore)
        co_return;
    co_await logged();
}

QCoro::Task<> AppStore::deleteEnquiry(QString id)
{
    // The log row names the enquirer, taken before the row leaves the cache.
    QString name, phone;
    // An id that is not in the cache leaves both texts empty; the deletion and its log row still
    // go ahead.
    for (const Row &e : std::as_const(enquiries)) {
        if (Rows::text(e.value(kId)) == id) {
            name = Rows::text(e.value(kName));
            phone = Rows::text(e.value(QStringLiteral("phone")));
            break;
        }
    }
    const QString gym = activeGymId;
    std::function<QCoro::Task<>()> write;
    if (!gym.isEmpty()) {
        write = [this, gym, id]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await StoreWrites::deleteRow(c, QStringLiteral("enquiries"), gym, id);
        };
    }
    const bool toStore = bool(write);
    QPointer<AppStore> self(this);
    const WriteOutcomeUnknown::Then logged = [self, id, name, phone]() -> QCoro::Task<> {
        return logEnquiry(self, QStringLiteral("DELETE_ENQUIRY"), id, name, phone);
    };
    StoreWrites::OptimisticChange change(this, QStringLiteral("Deleting enquiry ") + id);
    change.change(enquiries, StoreArea::enquiries,
        [&](RowList &list) { list.removeIf([&](const Row &e) { return Rows::text(e.value(kId)) == id; }); });
    // A deletion whose answer is lost is found out by whether the enquiry is still there.
    const StoreWrites::RowFilters row = { { QStringLiteral("gymId"), gym }, { kId, id } };
    const WriteOutcomeUnknown::Check lookUp
        = StoreWrites::goneLookUp(client, QStringLiteral("enquiries"), row);
    co_await change.write(write, lookUp, logged);
    if (self && toStore)
        co_await logged();
    // Runs without a gym too, unlike the log row. `self` is tested again because the store may
    // have gone while the log was written.
    if (self)
        co_await _save();
}

// Gives "GYM" without an active gym, when no row is found, when the name is blank and when the
// query throws, so callers need no error handling for a failed read. The store is not used after
// the wait, so no QPointer is needed.
QCoro::Task<QString> AppStore::getGymName()
{
    const QString fallback = QStringLiteral("GYM");
    if (activeGymId.isEmpty())
        co_return fallback;
    try {
        const auto result = co_await client->from(QStringLiteral("gyms"))
                                .select(kName)
                                .eq(QStringLiteral("gymId"), activeGymId)
                                .limit(1)
                                .execute();
        const RowList rows = result.rows();
        const QString name = rows.isEmpty() ? QString() : Rows::text(rows.first().value(kName)).trimmed();
        co_return name.isEmpty() ? fallback : name;
    } catch (const std::exception &) {
        co_return fallback;
    }
}
