// Billing: the local copy of the receipt settings, kept per gym so one gym's details never
// prefill another gym's receipt.
#include "data/store.h"
#include "storage/LocalStore.h"

namespace {

const QString kPrefsBox = QStringLiteral("app_prefs");
const QString kReceiptCacheKey = QStringLiteral("receipt_settings_cache");

} // namespace

std::optional<QVariantMap> AppStore::cachedReceiptSettings(const QString &gymId) const
{
    if (!localStore || gymId.isEmpty())
        return std::nullopt;
    try {
        LocalBox *box = localStore->box(kPrefsBox);
        if (!box || !box->contains(kReceiptCacheKey))
            return std::nullopt;
        const QVariant all = box->get(kReceiptCacheKey);
        if (all.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariant mine = all.toMap().value(gymId);
        if (mine.typeId() != QMetaType::QVariantMap || mine.toMap().isEmpty())
            return std::nullopt;
        return mine.toMap();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Receipt settings copy not readable: ")
                + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

void AppStore::cacheReceiptSettings(const QString &gymId, const QVariantMap &settings)
{
    if (!localStore || gymId.isEmpty())
        return;
    LocalBox *box = localStore->openBox(kPrefsBox);
    // Other gyms' copies stay; anything else under the entry (a single copy written before
    // the copies were kept per gym) belongs to no known gym and goes.
    QVariantMap all;
    const QVariant before = box->get(kReceiptCacheKey);
    if (before.typeId() == QMetaType::QVariantMap) {
        const QVariantMap old = before.toMap();
        for (auto it = old.cbegin(); it != old.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QVariantMap)
                all.insert(it.key(), it.value());
        }
    }
    all.insert(gymId, settings);
    box->put(kReceiptCacheKey, all);
}
