// Ids for invoices a test writes straight into the shared test server. Invoice ids are
// creation times in milliseconds, and the test programs run side by side against one
// server: counting up from "a day ago" in every program made two programs started in the
// same few milliseconds seed the same ids. Each program starts at its own random point of
// the day before, still older than any invoice the application makes now.
#pragma once

#include <QDateTime>
#include <QRandomGenerator>

namespace SeedIds {

// The first id of this program's run of seeded invoices, below `now`.
inline qint64 firstInvoiceId(const QDateTime &now)
{
    static const qint64 offset = 86400000 + qint64(QRandomGenerator::global()->bounded(86400000));
    return now.toMSecsSinceEpoch() - offset;
}

} // namespace SeedIds
