// Workout plan edits: the plan editors' changes of a member's plan, each stored whole.
#include "data/store.h"
#include "system/AppError.h"

QCoro::Task<> AppStore::changeMemberPlan(QString memberId, std::function<bool(QVariantList &)> change)
{
    // A member's session reads the plan the gym set and never writes it; say so rather
    // than look as if it was saved.
    if (memberMode)
        throw AppError(QStringLiteral("A member cannot change the plan the gym set"));
    QVariantList plan = getMemberPlan(memberId);
    if (!change(plan))
        throw AppError(QStringLiteral("This exercise is no longer in the stored plan"));
    co_await setMemberPlan(memberId, plan);
}
