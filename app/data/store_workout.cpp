// Workout plan edits: the plan editors' changes of a member's plan, each stored whole.
#include "data/store.h"
#include "data/store_writes.h"
#include "system/AppError.h"

#include <QPointer>

QCoro::Task<> AppStore::changeMemberPlan(QString memberId, std::function<bool(QVariantList &)> change)
{
    QPointer<AppStore> self(this);
    // A member's session reads the plan the gym set and never writes it; say so rather
    // than look as if it was saved.
    if (memberMode)
        throw AppError(QStringLiteral("A member cannot change the plan the gym set"));
    const int index = StoreWrites::indexById(members, memberId);
    if (index < 0)
        throw AppError(QStringLiteral("Member not found"));
    const QString key = QStringLiteral("workoutPlan");
    const QString missing = QStringLiteral("This exercise is no longer in the stored plan");
    QVariantList plan = getMemberPlan(memberId);
    if (!change(plan))
        throw AppError(missing);
    const Row seen = members.at(index);

    StoreWrites::OptimisticChange cache(
        this, QStringLiteral("Saving the workout plan of member ") + memberId);
    cache.change(members, StoreArea::members, [&](RowList &list) { list[index].insert(key, plan); });
    // The edit is made on the plan as stored: when another desk changed the member's plan
    // meanwhile, that change stays and this one is made on top of it.
    const std::function<Row(const Row &)> edited = [change, key, missing](const Row &stored) {
        QVariantList current = StoreWrites::workoutPlanOf(stored.value(key));
        if (!change(current))
            throw AppError(missing);
        return Row { { key, current } };
    };
    Row stored;
    const StoreWrites::Write write = [this, memberId, seen, edited, &stored]() -> QCoro::Task<> {
        stored = co_await writeOverSeen(QStringLiteral("members"), memberId, seen, edited);
    };
    co_await cache.write(write);
    if (!self || stored.isEmpty())
        co_return;
    const Row asStored = { { key, stored.value(key) },
        { QStringLiteral("rowVersion"), stored.value(QStringLiteral("rowVersion")) } };
    StoreWrites::mergeInto(cache, members, StoreArea::members, memberId, asStored);
    cache.announce();
}
