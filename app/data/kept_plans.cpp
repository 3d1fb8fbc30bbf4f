#include "data/kept_plans.h"

#include "models/SavedDietPlan.h"
#include "storage/LocalStore.h"

namespace kept_plans {

namespace {

const QString kSetAsideBox = QStringLiteral("kept_plans");
const QString kKey = QStringLiteral("key");
const QString kValue = QStringLiteral("value");

// Diet plans are records: their adapters come before any box that may hold one opens (the
// application registers them at start; a store that opened boxes without them holds none).
LocalBox *open(LocalStore &store, const QString &name)
{
    if (store.openBoxNames().isEmpty())
        SavedDietPlans::registerAdapters(store);
    return store.openBox(name);
}

} // namespace

QStringList planBoxes()
{
    return { SavedDietPlans::kBoxName, QStringLiteral("custom_workout_days"),
        QStringLiteral("custom_workout_exercises") };
}

QVariantMap setAside(LocalStore *store)
{
    QVariantMap byAccount;
    if (!store)
        return byAccount;
    LocalBox *box = open(*store, kSetAsideBox);
    for (const BoxKey &key : box->keys()) {
        if (key.isText())
            byAccount.insert(key.text(), box->get(key));
    }
    return byAccount;
}

QVariantMap currentPlans(LocalStore *store)
{
    QVariantMap plans;
    if (!store)
        return plans;
    for (const QString &name : planBoxes()) {
        LocalBox *box = open(*store, name);
        QVariantList entries;
        for (const BoxKey &key : box->keys())
            entries.append(QVariantMap { { kKey, key.toVariant() }, { kValue, box->get(key) } });
        if (!entries.isEmpty())
            plans.insert(name, entries);
    }
    return plans;
}

void writeSetAside(LocalStore *store, const QVariantMap &byAccount)
{
    if (!store || byAccount.isEmpty())
        return;
    LocalBox *box = open(*store, kSetAsideBox);
    for (auto it = byAccount.cbegin(); it != byAccount.cend(); ++it)
        box->put(it.key(), it.value());
}

bool restore(LocalStore *store, const QString &accountId)
{
    if (!store || accountId.isEmpty())
        return false;
    LocalBox *aside = open(*store, kSetAsideBox);
    if (!aside->contains(accountId))
        return false;
    const QVariantMap plans = aside->get(accountId).toMap();
    bool any = false;
    for (const QString &name : planBoxes()) {
        const QVariantList entries = plans.value(name).toList();
        if (entries.isEmpty())
            continue;
        LocalBox *box = open(*store, name);
        for (const QVariant &entry : entries) {
            const QVariantMap map = entry.toMap();
            const BoxKey key = BoxKey::fromVariant(map.value(kKey));
            if (key.isNull())
                continue;
            const QVariant value = map.value(kValue);
            if (!box->contains(key))
                box->put(key, value);
            else if (key.isInteger())
                box->add(value);
            else
                continue;
            any = true;
        }
    }
    // Forgotten only once every entry is back in its box.
    aside->remove(accountId);
    return any;
}

} // namespace kept_plans
