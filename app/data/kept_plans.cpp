#include "data/kept_plans.h"

#include "storage/LocalStore.h"

namespace kept_plans {

void dropLeftovers(LocalStore &store)
{
    // Deleted unread: its entries are other accounts' records, for nobody to open.
    store.deleteBoxFromDisk(QStringLiteral("kept_plans"));
}

} // namespace kept_plans
