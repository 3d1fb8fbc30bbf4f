// Editing the plan catalogue: every change is made on the catalogue row as stored, over the
// version this desk read, so two desks changing plans at once keep each other's plans; the
// plan shown is replaced in its place, also under a new name, and the new name is checked
// against the other plans of its list.

#include "data/catalog_edits.h"
#include "data/desk_edits.h"
#include "data/store.h"
#include "data/store_writes.h"
#include "data/write_outcome.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kPlans = QStringLiteral("plans");
const QString kSessions = QStringLiteral("sessions");

bool sameText(const QVariant &entry, const QString &name)
{
    return Rows::text(entry.toMap().value(kName)).trimmed().toLower() == name.trimmed().toLower();
}

// The catalogue row of that id (any letter case), or -1.
int rowIndex(const RowList &categories, const QString &id)
{
    for (int i = 0; i < categories.size(); ++i) {
        if (Rows::text(categories.at(i).value(kId)).toLower() == id.toLower())
            return i;
    }
    return -1;
}

QString catalogueKey(const Row &row)
{
    return Rows::text(row.value(kId)).toLower();
}

std::optional<QVariantMap> planNamed(const QVariantList &plans, const QString &name)
{
    for (const QVariant &entry : plans) {
        if (entry.typeId() == QMetaType::QVariantMap && sameText(entry, name))
            return entry.toMap();
    }
    return std::nullopt;
}

bool samePlan(const QVariantMap &a, const QVariantMap &b)
{
    return sameText(a, Rows::text(b.value(kName)))
        && Rows::number(a.value(QStringLiteral("days"))) == Rows::number(b.value(QStringLiteral("days")))
        && Rows::number(a.value(QStringLiteral("price"))) == Rows::number(b.value(QStringLiteral("price")));
}

// Replaces the plan called oldName in the list by {name, days, price}, in its place;
// appended when the list has no such plan. Fails when another plan already has the new name.
QVariantList replacedPlan(QVariantList plans, const QString &oldName, const QString &name, qint64 days,
    qint64 price, const QString &takenMessage)
{
    const QVariantMap entry
        = { { kName, name.trimmed() }, { QStringLiteral("days"), days }, { QStringLiteral("price"), price } };
    int at = -1;
    for (int i = 0; i < plans.size(); ++i) {
        if (at < 0 && sameText(plans.at(i), oldName))
            at = i;
    }
    for (int i = 0; i < plans.size(); ++i) {
        if (i != at && plans.at(i).typeId() == QMetaType::QVariantMap && sameText(plans.at(i), name))
            throw AppError(takenMessage);
    }
    if (at < 0)
        plans.append(entry);
    else
        plans[at] = entry;
    return plans;
}

QVariantMap planOf(const QString &name, qint64 days, qint64 price)
{
    return { { kName, name.trimmed() }, { QStringLiteral("days"), days },
        { QStringLiteral("price"), price } };
}

} // namespace

namespace CatalogEdits {

void refuseChangedPlan(const AppStore &store, const QVariantList &seen, const QVariantList &stored,
    const QString &name, const std::optional<QVariantMap> &wanted)
{
    const std::optional<QVariantMap> saw = planNamed(seen, name);
    const std::optional<QVariantMap> now = planNamed(stored, name);
    if (!saw && !now)
        return;
    if (saw && now && samePlan(*saw, *now))
        return;
    if (wanted && now && samePlan(*wanted, *now))
        return; // the other desk made the same change
    const QString shownName = Rows::text((now ? now : saw)->value(kName));
    if (!now) {
        throw EditConflict(QStringLiteral("The plan '") + shownName
                + QStringLiteral("' was removed on another desk meanwhile. Nothing was saved."),
            {}, {});
    }
    const QString days = Rows::text(now->value(QStringLiteral("days")));
    const QString price = store.formatCurrency(Rows::number(now->value(QStringLiteral("price"))));
    throw EditConflict(QStringLiteral("The plan '") + shownName
            + QStringLiteral("' was changed on another desk meanwhile: it is now ") + days
            + QStringLiteral(" days for ") + price + QStringLiteral(". Nothing was saved."),
        {}, {});
}

} // namespace CatalogEdits

QCoro::Task<> AppStore::editCatalogueRow(QString which, CatalogueEdit edit, QString writeKey)
{
    QPointer<AppStore> self(this);
    const int i = rowIndex(categories, which);
    Row seen = i >= 0 ? categories.at(i) : Row { { kId, which }, { kPlans, QVariantList {} } };
    if (i < 0 && which.toLower() == QLatin1String("extras"))
        seen.insert(kSessions, QVariantList {});
    // Refusals of the edit itself (a taken name) come before anything changes.
    const Row row = edit(seen, seen);

    StoreWrites::OptimisticChange change(this, QStringLiteral("Saving catalogue ") + which);
    change.change(
        categories, StoreArea::catalogue,
        [&](RowList &list) {
            const int at = rowIndex(list, which);
            if (at < 0)
                list.append(row);
            else
                list[at] = row;
        },
        catalogueKey);
    if (activeGymId.isEmpty())
        co_return;

    // The write's key: looked up by it when its answer is lost, stored once when sent again.
    const QString key = writeKey.isEmpty() ? WriteKeys::make() : writeKey;
    Row stored;
    StoreWrites::Write write;
    if (i < 0) {
        // The gym's first row of this kind.
        Row fresh = row;
        fresh.remove(kName);
        fresh.insert(WriteKeys::kColumn, key);
        write = [this, which, fresh]() -> QCoro::Task<> {
            const StoreWrites::Write upsert = [this, which, fresh]() -> QCoro::Task<> {
                co_await writeIfChanged(QStringLiteral("categories"), which, fresh);
            };
            co_await StoreWrites::once(upsert);
        };
    } else {
        // Only the lists are written, worked out on the row as stored: when another desk
        // changed the catalogue since this desk read it, the edit is made again on that.
        const std::function<Row(const Row &)> listsOf = [edit, seen, key](const Row &base) {
            const Row next = edit(base, seen);
            Row columns;
            for (const QString &column : { kPlans, kSessions }) {
                if (next.contains(column))
                    columns.insert(column, next.value(column));
            }
            columns.insert(WriteKeys::kColumn, key);
            return columns;
        };
        const QString id = Rows::text(seen.value(kId));
        write = [this, id, seen, listsOf, &stored]() -> QCoro::Task<> {
            stored = co_await writeOverSeen(QStringLiteral("categories"), id, seen, listsOf);
        };
    }
    std::optional<EditConflict> conflict;
    try {
        const WriteOutcomeUnknown::Check lookUp
            = StoreWrites::keyLookUp(self, key, QStringLiteral("categories"));
        co_await change.write(write, lookUp);
    } catch (const EditConflict &e) {
        conflict = e;
    }
    if (conflict) {
        // The cache takes the row as stored, so the list shows what the other desk saved.
        if (self && i >= 0) {
            try {
                const auto current = co_await client->from(QStringLiteral("categories"))
                                         .select()
                                         .eq(QStringLiteral("gymId"), activeGymId)
                                         .eq(kId, Rows::text(seen.value(kId)))
                                         .maybeSingle()
                                         .execute();
                if (self && current.hasRow())
                    stored = current.row();
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ Catalogue not read again: ")
                        + QString::fromUtf8(e.what());
            }
        }
    }
    if (self && !stored.isEmpty()) {
        // The row as stored, with its new version (and the other desk's plans).
        change.change(
            categories, StoreArea::catalogue,
            [&](RowList &list) {
                const int at = rowIndex(list, which);
                if (at >= 0)
                    list[at] = stored;
            },
            catalogueKey);
    }
    if (conflict)
        throw *conflict;
}

QCoro::Task<> AppStore::replaceGymPlan(
    QString oldName, QString name, qint64 days, qint64 price, QString writeKey)
{
    const QString taken
        = QStringLiteral("A GYM plan named '") + name.trimmed() + QStringLiteral("' already exists.");
    const CatalogueEdit edit = [this, oldName, name, days, price, taken](const Row &base, const Row &seen) {
        const QVariantList plans = base.value(kPlans).toList();
        CatalogEdits::refuseChangedPlan(
            *this, seen.value(kPlans).toList(), plans, oldName, planOf(name, days, price));
        Row row = base;
        row.insert(kPlans, replacedPlan(plans, oldName, name, days, price, taken));
        return row;
    };
    co_await editCatalogueRow(QStringLiteral("Gym"), edit, writeKey);
}

QCoro::Task<> AppStore::replaceSessionPlan(
    QString session, QString oldName, QString name, qint64 days, qint64 price, QString writeKey)
{
    if (rowIndex(categories, QStringLiteral("extras")) < 0)
        throw AppError(QStringLiteral("Session not found: ") + session);
    const QString taken = QStringLiteral("A plan named '") + name.trimmed()
        + QStringLiteral("' already exists in ") + session + QStringLiteral(".");
    const auto plansOf = [session](const Row &row) -> std::optional<QVariantList> {
        for (const QVariant &entry : row.value(kSessions).toList()) {
            if (entry.typeId() == QMetaType::QVariantMap && sameText(entry, session))
                return entry.toMap().value(kPlans).toList();
        }
        return std::nullopt;
    };
    const CatalogueEdit edit
        = [this, session, oldName, name, days, price, taken, plansOf](const Row &base, const Row &seen) {
              QVariantList sessions = base.value(kSessions).toList();
              for (QVariant &entry : sessions) {
                  if (entry.typeId() != QMetaType::QVariantMap || !sameText(entry, session))
                      continue;
                  QVariantMap map = entry.toMap();
                  const QVariantList plans = map.value(kPlans).toList();
                  CatalogEdits::refuseChangedPlan(*this, plansOf(seen).value_or(QVariantList {}), plans,
                      oldName, planOf(name, days, price));
                  map.insert(kPlans, replacedPlan(plans, oldName, name, days, price, taken));
                  entry = map;
                  Row row = base;
                  row.insert(kSessions, sessions);
                  return row;
              }
              throw AppError(QStringLiteral("Session not found: ") + session);
          };
    co_await editCatalogueRow(QStringLiteral("extras"), edit, writeKey);
}
