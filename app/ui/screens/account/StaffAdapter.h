#pragma once

#include "data/store.h"

#include <QCoro/QCoroTask>

class AdminStore;

// The staff operations of AdminStore, kept here until the store carries them: the staff
// page calls them through this one place and moves to the store's own operations when
// those exist. Staff rows keep no password: staff sign in with their own e-mail accounts.
namespace staffadapter {

// Replaces AdminStore.staff with the gym's rows; a failed read is logged and the list stays.
QCoro::Task<> loadStaffForGym(AdminStore &store, QString gymId);
// Owner only. Fails with "Permission denied: admin only", "Staff phone number is required",
// "Admin number cannot be added as staff for this gym", "This phone number is already used
// by another staff member" or the backend's error; the list changes only after the write.
QCoro::Task<> addOrUpdateStaff(AdminStore &store, QString gymId, Row row);
// Owner only (fails with "Permission denied: admin only"); removes the row whose id or
// phone is idOrPhone. Backend failures are logged, not passed on.
QCoro::Task<> removeStaffById(AdminStore &store, QString gymId, QString idOrPhone);

// Phone comparison of the staff rules: blanks do not count, everything else does.
bool samePhone(const QString &a, const QString &b);

} // namespace staffadapter
