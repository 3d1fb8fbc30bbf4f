#include "data/store.h"

#include "system/Clock.h"

// Placeholder bodies until the gym loader lands: they keep the application building.
QCoro::Task<> AppStore::initForGymSupabase(QString gymId)
{
    if (memberMode || !hasAuthSession() || gymId.isEmpty())
        co_return;
    activeGymId = gymId;
    lastSyncAt = Clock::now();
    refreshUI();
}

void AppStore::startPaymentListener() {}
void AppStore::startCategoryListener() {}
void AppStore::startEnquiryListener() {}
void AppStore::startSettingsListener() {}
void AppStore::startBatchListener() {}
void AppStore::startInvoiceStatsListener() {}
void AppStore::startExpiryStatsListener() {}
QCoro::Task<> AppStore::stopAllListeners() { co_return; }
QCoro::Task<> AppStore::fetchRealtimeDashboardStats() { co_return; }
QCoro::Task<> AppStore::fetchTodayCounters() { co_return; }
QCoro::Task<> AppStore::fetchTodayNotifications() { co_return; }
