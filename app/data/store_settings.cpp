// The gym's settings rows "app" and "receipt", and the regional choices kept in the local
// box "app_prefs".
#include "data/store.h"
#include "json/Json.h"
#include "storage/LocalStore.h"
#include "supabase/SupabaseClient.h"
#include "system/AppError.h"
#include "system/Clock.h"
#include "utils/CurrencyHelper.h"
#include "utils/RowValues.h"

#include <QPointer>

namespace {

const QString kPrefsBox = QStringLiteral("app_prefs");
const QString kCurrencyKey = QStringLiteral("currencyCode");
const QString kTaxKey = QStringLiteral("taxLabel");
const QString kDialKey = QStringLiteral("countryDialCode");

constexpr qint64 kMaxEnrollmentFee = 1000000000;

QString nowText()
{
    return Rows::isoLocal(Clock::now());
}

} // namespace

void AppStore::loadLocaleSettings()
{
    if (!localStore)
        return;
    try {
        LocalBox *box = localStore->box(kPrefsBox);
        if (!box)
            return;
        // A value that is not text ends the reading; what came before it stays.
        const auto read = [box](const QString &key, const QString &fallback) -> std::optional<QString> {
            if (!box->contains(key))
                return fallback;
            const QVariant v = box->get(key);
            if (v.typeId() != QMetaType::QString)
                return std::nullopt;
            return v.toString();
        };
        const auto currency = read(kCurrencyKey, CurrencyHelper::defaultCurrencyCode());
        if (!currency)
            return;
        currencyCode = *currency;
        const auto tax = read(kTaxKey, CurrencyHelper::defaultTaxLabel());
        if (!tax)
            return;
        taxLabel = *tax;
        const auto dial = read(kDialKey, QStringLiteral("+91"));
        if (!dial)
            return;
        countryDialCode = *dial;
    } catch (const std::exception &) {
        // An unreadable box leaves the values in place.
    }
}

QCoro::Task<> AppStore::updateLocaleSettings(LocaleChoice choice)
{
    if (choice.currency)
        currencyCode = *choice.currency;
    if (choice.tax)
        taxLabel = *choice.tax;
    if (choice.dialCode)
        countryDialCode = *choice.dialCode;

    // A store without local storage (tests, tools) keeps the choices in memory only.
    if (localStore) {
        LocalBox *box = localStore->openBox(kPrefsBox);
        if (choice.currency)
            box->put(kCurrencyKey, *choice.currency);
        if (choice.tax)
            box->put(kTaxKey, *choice.tax);
        if (choice.dialCode)
            box->put(kDialKey, *choice.dialCode);
    }

    QPointer<AppStore> self(this);
    if (!activeGymId.isEmpty() && !memberMode) {
        co_await saveSettings();
        if (!self)
            co_return;
    }
    refreshUI();
}

QCoro::Task<> AppStore::loadSettings()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const Supabase::QueryResult result = co_await client->from(QStringLiteral("settings"))
                                             .select()
                                             .eq(QStringLiteral("gymId"), activeGymId)
                                             .eq(QStringLiteral("id"), QStringLiteral("app"))
                                             .maybeSingle()
                                             .execute();
    if (!self)
        co_return;
    if (!result.hasRow()) {
        // A gym without its row "app" gives trainers no extra rights, whatever the gym
        // loaded before allowed.
        if (trainerCanSeePersonalInfo || trainerCanCallMembers) {
            trainerCanSeePersonalInfo = false;
            trainerCanCallMembers = false;
            refreshUI();
        }
        co_return;
    }
    const Row row = result.row();
    applyAppSettingsRow(row);
    // The regional choices only where the gym's row carries them.
    const auto regional = [&row](const QString &column, QString &field) {
        const QVariant v = row.value(column);
        if (!Json::isNull(v))
            field = Rows::text(v);
    };
    regional(kCurrencyKey, currencyCode);
    regional(kTaxKey, taxLabel);
    regional(kDialKey, countryDialCode);
    refreshUI();
}

QCoro::Task<> AppStore::saveSettings()
{
    QPointer<AppStore> self(this);
    if (activeGymId.isEmpty())
        throw AppError(QStringLiteral("❌ activeGymId is empty — write blocked"));
    const Row row { { QStringLiteral("gymId"), activeGymId }, { QStringLiteral("id"), QStringLiteral("app") },
        { QStringLiteral("gstEnabled"), gstEnabled }, { QStringLiteral("gstRate"), double(gstRate) },
        { QStringLiteral("enrollmentFee"), enrollmentFee }, { kCurrencyKey, currencyCode },
        { kTaxKey, taxLabel }, { kDialKey, countryDialCode }, { QStringLiteral("updatedAt"), nowText() } };
    co_await client->from(QStringLiteral("settings")).upsert(row).execute();
    if (self)
        refreshUI();
}

QCoro::Task<> AppStore::setEnrollmentFee(qint64 fee)
{
    QPointer<AppStore> self(this);
    const qint64 previous = enrollmentFee;
    const qint64 wanted = std::clamp<qint64>(fee, 0, kMaxEnrollmentFee);
    enrollmentFee = wanted;
    try {
        co_await saveSettings();
    } catch (...) {
        // The fee that was not saved does not stay behind (unless a newer value came in
        // meanwhile, from the settings listener or another save).
        if (self && enrollmentFee == wanted && wanted != previous) {
            enrollmentFee = previous;
            refreshUI();
        }
        throw;
    }
}

QCoro::Task<> AppStore::setTrainerPermissions(
    std::optional<bool> canSeePersonalInfo, std::optional<bool> canCallMembers)
{
    if (activeGymId.isEmpty() || memberMode)
        co_return;
    QPointer<AppStore> self(this);
    Row row { { QStringLiteral("gymId"), activeGymId }, { QStringLiteral("id"), QStringLiteral("app") } };
    if (canSeePersonalInfo) {
        trainerCanSeePersonalInfo = *canSeePersonalInfo;
        row.insert(QStringLiteral("trainerCanSeePersonalInfo"), *canSeePersonalInfo);
    }
    if (canCallMembers) {
        trainerCanCallMembers = *canCallMembers;
        row.insert(QStringLiteral("trainerCanCallMembers"), *canCallMembers);
    }
    row.insert(QStringLiteral("updatedAt"), nowText());
    co_await client->from(QStringLiteral("settings")).upsert(row).execute();
    if (self)
        refreshUI();
}

QCoro::Task<> AppStore::loadReceiptSettings()
{
    if (activeGymId.isEmpty())
        co_return;
    QPointer<AppStore> self(this);
    const QString gym = activeGymId;
    try {
        const Supabase::QueryResult result = co_await client->from(QStringLiteral("settings"))
                                                 .select()
                                                 .eq(QStringLiteral("gymId"), gym)
                                                 .eq(QStringLiteral("id"), QStringLiteral("receipt"))
                                                 .maybeSingle()
                                                 .execute();
        // A late answer for a gym that is no longer active is dropped.
        if (!self || self->activeGymId != gym)
            co_return;
        receiptSettings = result.hasRow() ? Row(result.row()) : Row();
        receiptSettingsLoaded = true;
        refreshUI();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ loadReceiptSettings failed: ")
                + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> AppStore::saveReceiptSettings(Row row)
{
    if (activeGymId.isEmpty() || memberMode)
        co_return;
    QPointer<AppStore> self(this);
    try {
        Row stored = row;
        stored.insert(QStringLiteral("gymId"), activeGymId);
        stored.insert(QStringLiteral("id"), QStringLiteral("receipt"));
        stored.insert(QStringLiteral("updatedAt"), nowText());
        co_await client->from(QStringLiteral("settings")).upsert(stored).execute();
        if (!self)
            co_return;
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            receiptSettings.insert(it.key(), it.value());
        receiptSettingsLoaded = true;
        refreshUI();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ saveReceiptSettings failed: ")
                + QString::fromUtf8(e.what());
        throw;
    }
}

void AppStore::resetReceiptSettingsCache()
{
    receiptSettingsLoaded = false;
    receiptSettings = defaultReceiptSettings();
}
