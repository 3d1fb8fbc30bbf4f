#include "data/store.h"

#include <QPointer>

// Batches are keyed by gym and name: a new name is a new row. The new row is written first
// and the old one removed only then, so a failure on the way never loses the batch (the
// old one stays beside the new one and the failure reaches the caller).
QCoro::Task<> AppStore::renameBatch(QString oldName, QString from, QString name, QString to)
{
    QPointer<AppStore> self(this);
    co_await addOrUpdateBatch(from, name, to);
    if (!self || oldName == name)
        co_return;
    co_await removeBatch(oldName);
}
