#include "data/store.h"

// Placeholder bodies until the settings rows land: they keep the application building.
QCoro::Task<> AppStore::updateLocaleSettings(LocaleChoice) { co_return; }
QCoro::Task<> AppStore::loadSettings() { co_return; }
QCoro::Task<> AppStore::saveSettings() { co_return; }
QCoro::Task<> AppStore::setEnrollmentFee(qint64) { co_return; }
QCoro::Task<> AppStore::setTrainerPermissions(std::optional<bool>, std::optional<bool>) { co_return; }
QCoro::Task<> AppStore::loadReceiptSettings() { co_return; }
QCoro::Task<> AppStore::saveReceiptSettings(Row) { co_return; }
void AppStore::resetReceiptSettingsCache() { receiptSettings = defaultReceiptSettings(); receiptSettingsLoaded = false; }
