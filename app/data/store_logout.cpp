// The global logout: every trace of the signed-in user goes, step by step, each step on its
// own so that one failure (an unreachable server, a keyring that is gone) never keeps the
// next user from a clean start.
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "services/EspService.h"
#include "storage/AppDirectories.h"
#include "storage/LocalStore.h"
#include "storage/Preferences.h"
#include "storage/SecureStore.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "system/AppError.h"
#include "utils/CurrencyHelper.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

AppStore::LogoutServices &processServices()
{
    static AppStore::LogoutServices services;
    return services;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void warn(const QString &line)
{
    qWarning().noquote() << line;
}

void note(const QString &line)
{
    qInfo().noquote() << line;
}

// The boxes the application keeps; emptied one by one when the store cannot be deleted.
const QStringList kBoxes { QStringLiteral("app_prefs"), QStringLiteral("saved_diet_plans"),
    QStringLiteral("custom_workout_days"), QStringLiteral("custom_workout_exercises") };

// Empties one of the application's folders, logging every entry that stays.
void wipeFolder(AppDirectories &directories, AppDirectories::Folder folder)
{
    const auto failures = directories.wipe(folder);
    const QString path = directories.path(folder);
    for (const AppDirectories::Failure &failure : failures) {
        if (failure.path == path)
            warn(QStringLiteral("⚠️ Failed to process directory ") + failure.path + QStringLiteral(": ")
                + failure.error);
        else
            warn(QStringLiteral("⚠️ Failed to delete ") + failure.path + QStringLiteral(": ")
                + failure.error);
    }
}

} // namespace

void AppStore::setProcessLogoutServices(const LogoutServices &services)
{
    processServices() = services;
}

AppStore::LogoutServices AppStore::processLogoutServices()
{
    return processServices();
}

QCoro::Task<> AppStore::clearAll()
{
    QPointer<AppStore> self(this);
    co_await stopAllListeners();
    if (!self)
        co_return;

    activeGymId.clear();
    currencyCode = CurrencyHelper::defaultCurrencyCode();
    taxLabel = CurrencyHelper::defaultTaxLabel();
    countryDialCode = QStringLiteral("+91");

    members.clear();
    payments.clear();
    // A new invoice of the account that leaves is never followed into the next one's session.
    m_newInvoices.clear();
    batches.clear();
    categories.clear();
    enquiries.clear();
    pagedInvoices.clear();
    pagedMembers.clear();
    pagedExpiryMembers.clear();

    invoicesDueOnly = false;
    invoicesHasMore = true;
    invoicesLoading = false;
    expiryHasMore = true;
    expiryLoading = false;
    searchActive = false;
    searchQuery.clear();
    membersHasMore = true;
    membersLoading = false;
    membersReadError.clear();
    expiryReadError.clear();
    invoicesReadError.clear();
    gymReadError.clear();

    memberMode = false;
    memberId.reset();
    memberPhone.reset();
    memberRecord.reset();
    memberReadError.clear();
    memberMoves.clear();
    standing = Standing::Belongs;
    standingGym.clear();

    invoiceStats.clear();
    expiryStats.clear();
    todayNotifications.clear();
    invoiceStatsLoaded = false;
    notificationsLoading = false;
    dashboardStats = defaultDashboardStats();
    memberCounts = defaultMemberCounts();
    todayCounters = defaultTodayCounters();
    todayCounterMemberIds = defaultTodayCounterMemberIds();
    trainerCanSeePersonalInfo = false;
    trainerCanCallMembers = false;
    gstEnabled = false;
    gstRate = 18.0;
    receiptSettingsLoaded = false;
    resetReceiptSettingsCache();
    enrollmentFee = 0;
    lastInvoiceNo = 0;

    refreshUI();
    note(QStringLiteral("🧹 AppStore cleared completely"));
}

QCoro::Task<> AppStore::performGlobalLogout()
{
    QPointer<AppStore> self(this);
    LogoutServices services = logoutServices ? *logoutServices : processLogoutServices();
    PluginRegistry &registry = PluginRegistry::instance();
    if (!services.secureStore)
        services.secureStore = registry.find<SecureStore>();
    if (!services.preferences)
        services.preferences = registry.find<Preferences>();
    if (!services.directories)
        services.directories = registry.find<AppDirectories>();

    // Opens the sign-in page; false when the root navigator has no state.
    const auto openSignIn = [&services](bool afterNextFrame) {
        return services.openSignIn && services.openSignIn(afterNextFrame);
    };

    try {
        note(QStringLiteral("🚪 Starting Robust Global Logout (100% App Reset)..."));

        // 2. This store.
        co_await clearAll();
        if (!self)
            co_return;

        // 3. The operator store; it signs out of the backend itself.
        try {
            AdminStore *admin = services.adminStore ? services.adminStore.data() : &AdminStore::instance();
            co_await admin->logout();
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ AdminStore logout failed: ") + errorText(e));
        }
        if (!self)
            co_return;

        // 4. The backend session (dropped locally at once, even when the server is away).
        try {
            if (!client)
                throw AppError(QStringLiteral("No backend client"));
            co_await client->auth().signOut();
            note(QStringLiteral("🧹 Supabase Auth signed out"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Supabase signOut failed: ") + errorText(e));
        }
        if (!self)
            co_return;

        // 5. Google.
        try {
            if (!services.googleSignOut)
                throw AppError(QStringLiteral("Google Sign-In is not available on this platform"));
            co_await services.googleSignOut();
            note(QStringLiteral("🧹 Google Sign-In: Logged out and disconnected"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Google Sign-In cleanup failed: ") + errorText(e));
        }
        if (!self)
            co_return;

        // 6. The gateway address.
        try {
            EspService esp(services.preferences);
            co_await esp.clearAddress();
            note(QStringLiteral("🧹 EspService state cleared"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ EspService cleanup failed: ") + errorText(e));
        }
        if (!self)
            co_return;

        // 7. The secure store (session, code verifier and whatever else the app kept there).
        try {
            if (!services.secureStore)
                throw AppError(QStringLiteral("No secure store"));
            co_await services.secureStore->removeAll();
            note(QStringLiteral("🧹 Secure storage cleared"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Secure storage cleanup failed: ") + errorText(e));
        }
        if (!self)
            co_return;

        // 8. Every preference.
        try {
            if (!services.preferences)
                throw AppError(QStringLiteral("No preferences store"));
            services.preferences->clear();
            note(QStringLiteral("🧹 Preferences cleared"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Preferences cleanup failed: ") + errorText(e));
        }

        // 9. The local boxes; when the store cannot be deleted, each box is emptied.
        try {
            if (!localStore)
                throw AppError(QStringLiteral("No local store"));
            localStore->deleteAllBoxes();
            note(QStringLiteral("🧹 Local boxes deleted from disk"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Local boxes cleanup failed: ") + errorText(e));
            if (localStore) {
                for (const QString &name : kBoxes) {
                    try {
                        localStore->openBox(name)->clear();
                    } catch (...) {
                        // passed over: the next box is still emptied
                    }
                }
            }
        }

        // 10. The image caches.
        try {
            if (!services.clearImageCaches)
                throw AppError(QStringLiteral("No image cache"));
            services.clearImageCaches();
            note(QStringLiteral("🧹 Image Cache & Memory Image Cache cleared"));
        } catch (const std::exception &e) {
            warn(QStringLiteral("⚠️ Image Cache cleanup failed: ") + errorText(e));
        }

        // 11. The application's own folders: only its own entries, never the user's files
        // beside them (the folders are the application's own, see AppDirectories).
        const struct
        {
            AppDirectories::Folder folder;
            QString done;
            QString failed;
        } folders[] = {
            { AppDirectories::Folder::Documents, QStringLiteral("🧹 Application Documents directory wiped"),
                QStringLiteral("⚠️ Documents directory cleanup failed: ") },
            { AppDirectories::Folder::Temporary, QStringLiteral("🧹 Temporary directory wiped"),
                QStringLiteral("⚠️ Temporary directory cleanup failed: ") },
            { AppDirectories::Folder::Support, QStringLiteral("🧹 Application Support directory wiped"),
                QStringLiteral("⚠️ Support directory cleanup failed: ") },
        };
        for (const auto &entry : folders) {
            try {
                if (!services.directories)
                    throw AppError(QStringLiteral("No application folders"));
                wipeFolder(*services.directories, entry.folder);
                note(entry.done);
            } catch (const std::exception &e) {
                warn(entry.failed + errorText(e));
            }
        }
        // A desktop has no external storage folder: nothing to pass over.

        // 12, 13. The sign-in page with nothing behind it.
        note(QStringLiteral("🚀 Redirecting to Login screen..."));
        co_await QCoro::sleepFor(std::chrono::milliseconds(services.redirectDelayMs));
        if (!self)
            co_return;
        if (!openSignIn(true))
            warn(QStringLiteral("❌ navigatorKey.currentState is NULL - cannot navigate"));
        note(QStringLiteral("✅ 100% Reset Global Logout Complete."));
    } catch (const std::exception &e) {
        warn(QStringLiteral("❌ Global Logout Error: ") + errorText(e));
        openSignIn(false);
    } catch (...) {
        warn(QStringLiteral("❌ Global Logout Error: unknown failure"));
        openSignIn(false);
    }
}
