// Editing one plan of the catalogue: the plan shown is replaced in its place, also under a
// new name, and the new name is checked against the other plans of its list.

#include "data/store.h"
#include "data/store_writes.h"
#include "system/AppError.h"
#include "utils/RowValues.h"

namespace {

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
        if (Rows::text(categories.at(i).value(QStringLiteral("id"))).toLower() == id.toLower())
            return i;
    }
    return -1;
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

} // namespace

QCoro::Task<> AppStore::storeCatalogueRow(QString id, Row row)
{
    std::function<QCoro::Task<>()> write;
    if (!activeGymId.isEmpty()) {
        Row stored = row;
        stored.remove(kName);
        write = [this, id, stored]() -> QCoro::Task<> {
            co_await writeIfChanged(QStringLiteral("categories"), id, stored);
        };
    }
    // Catalogue rows are found by id in any letter case.
    const auto key = [](const Row &r) { return Rows::text(r.value(QStringLiteral("id"))).toLower(); };
    co_await StoreWrites::optimisticWrite(
        this, &AppStore::categories, StoreArea::catalogue, QStringLiteral("Saving catalogue ") + id,
        [&](RowList &list) {
            const int i = rowIndex(list, id);
            if (i < 0)
                list.append(row);
            else
                list[i] = row;
        },
        write, key);
}

QCoro::Task<> AppStore::replaceGymPlan(QString oldName, QString name, qint64 days, qint64 price)
{
    const int i = rowIndex(categories, QStringLiteral("Gym"));
    Row row = i < 0 ? Row { { QStringLiteral("id"), QStringLiteral("Gym") }, { kPlans, QVariantList {} } }
                    : categories.at(i);
    row.insert(kPlans,
        replacedPlan(row.value(kPlans).toList(), oldName, name, days, price,
            QStringLiteral("A GYM plan named '") + name.trimmed() + QStringLiteral("' already exists.")));
    co_await storeCatalogueRow(
        i < 0 ? QStringLiteral("Gym") : Rows::text(row.value(QStringLiteral("id"))), row);
}

QCoro::Task<> AppStore::replaceSessionPlan(
    QString session, QString oldName, QString name, qint64 days, qint64 price)
{
    const int i = rowIndex(categories, QStringLiteral("extras"));
    if (i < 0)
        throw AppError(QStringLiteral("Session not found: ") + session);
    Row row = categories.at(i);
    QVariantList sessions = row.value(kSessions).toList();
    for (QVariant &entry : sessions) {
        if (entry.typeId() != QMetaType::QVariantMap || !sameText(entry, session))
            continue;
        QVariantMap map = entry.toMap();
        map.insert(kPlans,
            replacedPlan(map.value(kPlans).toList(), oldName, name, days, price,
                QStringLiteral("A plan named '") + name.trimmed() + QStringLiteral("' already exists in ")
                    + session + QStringLiteral(".")));
        entry = map;
        row.insert(kSessions, sessions);
        co_await storeCatalogueRow(Rows::text(row.value(QStringLiteral("id"))), row);
        co_return;
    }
    throw AppError(QStringLiteral("Session not found: ") + session);
}
