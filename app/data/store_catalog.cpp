// The plan catalogue, the batches and the walk-in enquiries of the active gym: look-ups that
// price and date invoices, and the small writes of the plans, batches and enquiry screens.
#include "data/store.h"
#include "data/store_admin.h"
#include "data/store_writes.h"
#include "json/Json.h"
#include "supabase/SupabaseClient.h"
#include "system/Clock.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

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

bool present(const Row &row, const QString &key)
{
    return !Json::isNull(row.value(key));
}

// The key a catalogue row is known by: `id` (else `name`), or `name` (else `id`).
QString rowKey(const Row &row, bool nameFirst)
{
    const QString first = nameFirst ? kName : kId;
    const QString second = nameFirst ? kId : kName;
    return Rows::text(present(row, first) ? row.value(first) : row.value(second));
}

int catalogIndex(const RowList &categories, const QString &which, bool nameFirst)
{
    for (int i = 0; i < categories.size(); ++i) {
        if (rowKey(categories.at(i), nameFirst).toLower() == which.toLower())
            return i;
    }
    return -1;
}

bool sameName(const QVariant &entry, const QString &name)
{
    return Rows::text(entry.toMap().value(kName)).toLower() == name.toLower();
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

QVariantList mapEntries(const QVariant &list)
{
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
    for (const Row &entry : store.getPlansForSession(session)) {
        if (Rows::text(entry.value(kName)).toLower() == plan.toLower())
            return entry;
    }
    return std::nullopt;
}

QVariantMap planEntry(const QString &name, qint64 days, qint64 price)
{
    return { { kName, name.trimmed() }, { QStringLiteral("days"), days },
        { QStringLiteral("price"), price } };
}

// Puts a plan entry in the list: in place of the entry called `name`, else at the end.
void putPlan(QVariantList &plans, const QVariantMap &plan, const QString &name)
{
    for (QVariant &existing : plans) {
        if (sameName(existing, name)) {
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

// A catalogue row by the key it is found by (id, else name), in any letter case.
QString catalogKey(const Row &row)
{
    return rowKey(row, false).toLower();
}

// Puts the catalogue row into the cache (in place of the row at `at`; appended when -1) and
// writes it (always without `name`) when a gym is active. A failed write undoes the cached
// change, unless a realtime delivery replaced the row with the backend's meanwhile.
QCoro::Task<> putCatalogRow(AppStore *store, QString id, int at, Row row)
{
    std::function<QCoro::Task<>()> write;
    if (!store->activeGymId.isEmpty()) {
        Row stored = row;
        stored.remove(kName);
        write = [store, id, stored]() -> QCoro::Task<> {
            co_await store->writeIfChanged(QStringLiteral("categories"), id, stored);
        };
    }
    co_await StoreWrites::optimisticWrite(
        store, &AppStore::categories, StoreArea::catalogue, QStringLiteral("Saving catalogue ") + id,
        [&](RowList &list) {
            if (at < 0)
                list.append(row);
            else
                list[at] = row;
        },
        write, catalogKey);
}

} // namespace

// --- Look-ups ------------------------------------------------------------------------------

qint64 AppStore::planPrice(const QString &plan) const
{
    const auto entry = gymPlan(categories, plan);
    if (!entry)
        return 0;
    return storedWhole(entry->value(QStringLiteral("price"))).value_or(0);
}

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

RowList AppStore::getPlansForSession(const QString &session) const
{
    RowList plans;
    for (const QVariant &entry : catalogEntries(categories, kExtrasRow, kSessions)) {
        if (!sameName(entry, session))
            continue;
        for (const QVariant &plan : mapEntries(entry.toMap().value(kPlans)))
            plans.append(plan.toMap());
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
    const bool on = gstEnabled || Rows::flag(receiptSettings.value(QStringLiteral("enableGst")));
    return on && gstRate > 0;
}

QStringList AppStore::batchNames() const
{
    QStringList names;
    for (const Row &batch : batches) {
        const QString name = Rows::text(batch.value(kName));
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
    return names;
}

// --- Catalogue changes ---------------------------------------------------------------------

QCoro::Task<> AppStore::addPlanToCategory(QString name, qint64 days, qint64 price)
{
    const int i = catalogIndex(categories, kGymRow, false);
    Row row = i < 0 ? Row { { kId, kGymRow }, { kPlans, QVariantList {} } } : categories.at(i);
    QVariantList plans = mapEntries(row.value(kPlans));
    putPlan(plans, planEntry(name, days, price), name);
    row.insert(kPlans, plans);
    co_await putCatalogRow(this, kGymRow, i, row);
}

QCoro::Task<> AppStore::removePlanFromCategory(QString name)
{
    const int i = catalogIndex(categories, kGymRow, true);
    if (i < 0)
        co_return;
    Row row = categories.at(i);
    QVariantList plans = row.value(kPlans).toList();
    plans.removeIf([&](const QVariant &entry) { return isMap(entry) && sameName(entry, name); });
    row.insert(kPlans, plans);
    co_await putCatalogRow(this, kGymRow, i, row);
}

namespace {

// The extras row and its index (-1: the gym has none yet, a new one is given).
std::pair<int, Row> extrasRow(const RowList &categories)
{
    const int i = catalogIndex(categories, kExtrasRow, false);
    if (i >= 0)
        return { i, categories.at(i) };
    return { -1, Row { { kId, kExtrasRow }, { kSessions, QVariantList {} }, { kPlans, QVariantList {} } } };
}

} // namespace

QCoro::Task<> AppStore::addExtraSession(QString name)
{
    auto [i, row] = extrasRow(categories);
    QVariantList sessions = sessionEntries(row.value(kSessions));
    const QString trimmed = name.trimmed();
    for (const QVariant &s : std::as_const(sessions)) {
        if (sameName(s, trimmed))
            co_return; // nothing new to keep
    }
    sessions.append(QVariantMap { { kName, trimmed }, { kPlans, QVariantList {} } });
    row.insert(kSessions, sessions);
    co_await putCatalogRow(this, kExtrasRow, i, row);
}

QCoro::Task<> AppStore::removeExtraSession(QString name)
{
    const int i = catalogIndex(categories, kExtrasRow, false);
    if (i < 0)
        co_return;
    Row row = categories.at(i);
    QVariantList sessions = mapEntries(row.value(kSessions));
    sessions.removeIf([&](const QVariant &s) { return sameName(s, name); });
    row.insert(kSessions, sessions);
    co_await putCatalogRow(this, kExtrasRow, i, row);
}

QCoro::Task<> AppStore::addPlanToSession(QString session, QString name, qint64 days, qint64 price)
{
    auto [i, row] = extrasRow(categories);
    QVariantList sessions = sessionEntries(row.value(kSessions));
    const QString sessionName = session.trimmed();
    int at = -1;
    for (int s = 0; s < sessions.size(); ++s) {
        if (rowKey(sessions.at(s).toMap(), true).toLower() == sessionName.toLower()) {
            at = s;
            break;
        }
    }
    if (at < 0) {
        sessions.append(QVariantMap { { kName, sessionName }, { kPlans, QVariantList {} } });
        at = int(sessions.size()) - 1;
    }
    QVariantMap entry = sessions.at(at).toMap();
    QVariantList plans = mapEntries(entry.value(kPlans));
    putPlan(plans, planEntry(name, days, price), name.trimmed());
    entry.insert(kPlans, plans);
    sessions[at] = entry;
    row.insert(kSessions, sessions);
    co_await putCatalogRow(this, kExtrasRow, i, row);
}

QCoro::Task<> AppStore::removePlanFromSession(QString session, QString name)
{
    const int i = catalogIndex(categories, kExtrasRow, true);
    if (i < 0)
        co_return;
    Row row = categories.at(i);
    QVariantList sessions = row.value(kSessions).toList();
    int at = -1;
    for (int s = 0; s < sessions.size(); ++s) {
        if (isMap(sessions.at(s)) && rowKey(sessions.at(s).toMap(), true).toLower() == session.toLower()) {
            at = s;
            break;
        }
    }
    if (at < 0)
        co_return;
    QVariantMap entry = sessions.at(at).toMap();
    QVariantList plans = entry.value(kPlans).toList();
    plans.removeIf([&](const QVariant &p) { return isMap(p) && sameName(p, name); });
    entry.insert(kPlans, plans);
    sessions[at] = entry;
    row.insert(kSessions, sessions);
    co_await putCatalogRow(this, kExtrasRow, i, row);
}

// --- Batches -------------------------------------------------------------------------------

QCoro::Task<> AppStore::addOrUpdateBatch(QString from, QString name, QString to)
{
    // The cached batch carries its key (the name is the row's id), so the realtime delivery
    // of the row written below replaces it instead of standing beside it.
    Row batch
        = { { kId, name }, { kName, name }, { QStringLiteral("from"), from }, { QStringLiteral("to"), to } };
    if (!activeGymId.isEmpty())
        batch.insert(QStringLiteral("gymId"), activeGymId);
    const auto apply = [&](RowList &list) {
        for (Row &existing : list) {
            if (Rows::text(existing.value(kName)) == name) {
                existing = batch;
                return;
            }
        }
        list.append(batch);
    };
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        const Row stored = { { kId, name }, { QStringLiteral("gymId"), activeGymId }, { kName, name },
            { QStringLiteral("from"), from }, { QStringLiteral("to"), to } };
        // The store's client as the write starts (after the change was announced), not as it was asked.
        write = [this, stored]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await c->from(QStringLiteral("batches")).upsert(stored, QStringLiteral("gymId,id")).execute();
        };
    }
    co_await StoreWrites::optimisticWrite(this, &AppStore::batches, StoreArea::catalogue,
        QStringLiteral("Saving batch ") + name, apply, write, batchName);
}

QCoro::Task<> AppStore::removeBatch(QString name)
{
    const auto apply = [&](RowList &list) {
        list.removeIf([&](const Row &b) { return Rows::text(b.value(kName)) == name; });
    };
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        write = [this, gym = activeGymId, name]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await StoreWrites::deleteRow(c, QStringLiteral("batches"), gym, name);
        };
    }
    co_await StoreWrites::optimisticWrite(this, &AppStore::batches, StoreArea::catalogue,
        QStringLiteral("Removing batch ") + name, apply, write, batchName);
}

// --- Enquiries -----------------------------------------------------------------------------

QCoro::Task<> AppStore::addEnquiry(
    QString address, QString comments, QString gender, QString name, QString phone)
{
    const QString id = QString::number(Clock::now().toMSecsSinceEpoch());
    const Row enquiry = { { kId, id }, { kName, name }, { QStringLiteral("gender"), gender },
        { QStringLiteral("phone"), phone }, { QStringLiteral("address"), address },
        { QStringLiteral("comments"), comments },
        { QStringLiteral("createdAt"), Rows::isoLocal(Clock::now()) } };
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        Row stored = enquiry;
        stored.insert(QStringLiteral("gymId"), activeGymId);
        write = [this, stored]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await c->from(QStringLiteral("enquiries")).insert(stored).execute();
        };
    }
    const bool toStore = bool(write);
    QPointer<AppStore> self(this);
    co_await StoreWrites::optimisticWrite(
        this, &AppStore::enquiries, StoreArea::enquiries, QStringLiteral("Adding enquiry"),
        [&](RowList &list) { list.append(enquiry); }, write);
    if (!self || !toStore)
        co_return;
    co_await logAction(QStringLiteral("ADD_ENQUIRY"), QStringLiteral("ENQUIRY"), id, name, phone);
}

QCoro::Task<> AppStore::deleteEnquiry(QString id)
{
    // The log row names the enquirer, taken before the row leaves the cache.
    QString name, phone;
    for (const Row &e : std::as_const(enquiries)) {
        if (Rows::text(e.value(kId)) == id) {
            name = Rows::text(e.value(kName));
            phone = Rows::text(e.value(QStringLiteral("phone")));
            break;
        }
    }
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        write = [this, gym = activeGymId, id]() -> QCoro::Task<> {
            Supabase::SupabaseClient *c = client;
            co_await StoreWrites::deleteRow(c, QStringLiteral("enquiries"), gym, id);
        };
    }
    const bool toStore = bool(write);
    QPointer<AppStore> self(this);
    co_await StoreWrites::optimisticWrite(
        this, &AppStore::enquiries, StoreArea::enquiries, QStringLiteral("Deleting enquiry ") + id,
        [&](RowList &list) { list.removeIf([&](const Row &e) { return Rows::text(e.value(kId)) == id; }); },
        write);
    if (self && toStore)
        co_await logAction(QStringLiteral("DELETE_ENQUIRY"), QStringLiteral("ENQUIRY"), id, name, phone);
    if (self)
        co_await _save();
}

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
