// The application's entry, run by the host's engine: brings up the backend client, the
// deep links, the local store and the network check in that order, then shows MyApp on
// the initial route "/".
#include "data/SecureAuthStorage.h"
#include "data/kept_plans.h"
#include "data/store.h"
#include "data/store_admin.h"
#include "engine/PluginRegistry.h"
#include "models/SavedDietPlan.h"
#include "services/AuthLinks.h"
#include "services/DeepLinkService.h"
#include "services/NetworkService.h"
#include "services/pdf/PdfLayer.h"
#include "storage/AppDirectories.h"
#include "storage/Preferences.h"
#include "storage/SecureStore.h"
#include "storage/SqliteLocalStore.h"
#include "supabase/SupabaseClient.h"
#include "supabase/auth/AuthClient.h"
#include "supabase/storage/StorageClient.h"
#include "system/DeepLinks.h"
#include "system/UrlLauncher.h"
#include "theme/AppTheme.h"
#include "ui/controls/Avatar.h"
#include "ui/routes/routes.h"
#include "ui/screens/account/PasswordScreens.h"
#include "ui/system/ImageTools.h"
#include "ui/widgets/AppLogoutServices.h"
#include "ui/widgets/MyApp.h"
#include "ui/widgets/NoInternetBlocker.h"
#include "utils/AppSettings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

namespace {

Supabase::SupabaseClient *createBackendClient(QObject *owner)
{
    const AppSettings &settings = AppSettings::current();
    if (!settings.hasBackend())
        qWarning().noquote() << "⚠️ No backend key in the settings (" + settings.settingsFile
                + "); start the local backend or set backend/baseUrl and backend/anonKey";
    qInfo().noquote() << "Backend: " + settings.describe();

    SecureStore *secrets = PluginRegistry::instance().find<SecureStore>();
    if (!secrets)
        secrets = createSecureStore(owner);
    Supabase::SupabaseSettings clientSettings;
    clientSettings.baseUrl = settings.baseUrl;
    clientSettings.anonKey = settings.anonKey;
    clientSettings.autoRefreshToken = true;
    auto opener = [](const QUrl &url) {
        UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
        return launcher && launcher->launch(url);
    };
    return new Supabase::SupabaseClient(
        clientSettings, std::make_shared<SecureAuthStorage>(secrets), opener, owner);
}

// The local store with the saved diet plans. A box that cannot be read is set aside (kept,
// out of the way) and the application starts with it empty.
LocalStore *openLocalStore(QObject *owner)
{
    try {
        AppDirectories *dirs = PluginRegistry::instance().find<AppDirectories>();
        if (!dirs) {
            dirs = createAppDirectories(owner);
            PluginRegistry::instance().add<AppDirectories>(dirs);
        }
        LocalStore *store = createLocalStore(dirs->ensure(AppDirectories::Folder::Documents), owner);
        QString damage;
        SavedDietPlans::openBox(*store, &damage);
        if (!damage.isEmpty())
            qWarning().noquote() << "⚠️ Saved diet plans could not be read and were set aside: " + damage;
        try {
            kept_plans::dropLeftovers(*store);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Plans an earlier version kept could not be deleted: ")
                    + QString::fromUtf8(e.what());
        }
        return store;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Local store failed: ") + QString::fromUtf8(e.what());
        return nullptr;
    }
}

void setUpPictureFolder()
{
    StandardAppDirectories standard;
    const AppDirectories *dirs = PluginRegistry::instance().find<AppDirectories>();
    const QString temporary = (dirs ? dirs : &standard)->temporaryDir();
    if (temporary.isEmpty())
        return;
    const QString pictures = QDir(temporary).filePath(QStringLiteral("pictures"));
    const QFileInfo info(pictures);
    if (info.isDir() && !info.isSymLink())
        QDir(pictures).removeRecursively();
    ImageTools::setPictureFolder(pictures);
}

QCoro::Task<> startUp(QPointer<MyApp> app)
{
    QObject *owner = qApp;

    // Backend client; a saved session is loaded here, its renewal runs in the background.
    Supabase::SupabaseClient *client = createBackendClient(owner);
    try {
        co_await client->auth().initialize();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Saved session not restored: ")
                + QString::fromUtf8(e.what());
    }

    // Deep links: registers the scheme, reads the starting link, listens for later ones.
    co_await DeepLinkService::instance().init();
    // A recovery link's session opens the new-password page; installed before the links
    // are read so the starting link's recovery is not missed.
    routeRecoveryToNewPassword(client, navigatorKey());
    // The client turns a sign-in callback link (the start link too) into a session.
    if (DeepLinks *links = PluginRegistry::instance().find<DeepLinks>())
        auth::completeSignInsFromLinks(*links, client->auth());

    LocalStore *localStore = openLocalStore(owner);
    // Receipts an earlier run handed to sharing (and a logout that never came) go now.
    pdf::removeSharedFiles();
    // Pictures picked or taken for a member wait for their upload in a folder of the
    // application's own, emptied at logout with it; what an earlier run left goes now.
    setUpPictureFolder();

    // First network check (its result is not used here: the overlay follows the service).
    co_await NetworkService::instance().check();

    AppStore::setProcessServices(client, localStore);
    // Photos and signatures live in a private bucket: pictures with a link of our storage
    // are read with the session's token.
    ui::Avatar::setFetcher(
        { [client](const QUrl &url) { return client->storage().objectOfUrl(url).has_value(); },
            [](QUrl url) { return AdminStore::instance().downloadUpload(url.toString()); } });
    // The preferences and the folders are found by the services that need them (the gateway
    // address, the member session, the logout) in the plug-in registry.
    if (!PluginRegistry::instance().find<Preferences>())
        PluginRegistry::instance().add<Preferences>(createPreferences(owner));
    AppStore::setProcessLogoutServices(appLogoutServices(navigatorKey()));
    AppStore &store = AppStore::instance();
    AdminStore::instance();
    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, &store, [&store](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                (void)store.didChangeAppLifecycleState(AppLifecycleState::Resumed);
            else if (s == Qt::ApplicationInactive)
                (void)store.didChangeAppLifecycleState(AppLifecycleState::Inactive);
            else if (s == Qt::ApplicationHidden)
                (void)store.didChangeAppLifecycleState(AppLifecycleState::Hidden);
            else if (s == Qt::ApplicationSuspended)
                (void)store.didChangeAppLifecycleState(AppLifecycleState::Paused);
        });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &store, [&store] { store.dispose(); });

    if (app)
        app->start();
}

} // namespace

extern "C" Q_DECL_EXPORT int appMain(QObject *window, const QStringList *arguments)
{
    Q_UNUSED(arguments); // the host's arguments are handed over but not read
    auto *host = qobject_cast<QWidget *>(window);
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!host || !application)
        return 1;
    buildAppTheme(*application);

    NetworkSettings network;
    network.probeAddresses = AppSettings::current().probeAddresses;
    NetworkService::setDefaultSettings(network);

    auto *app = new MyApp([](ui::Navigator *navigator) {
        routes::installRootRoutes(*navigator, { [] { return AppStore::instance().activeGymId; } });
    });
    routes::routeLoginCallbacks(DeepLinkService::instance(), navigatorKey());
    app->setFrameLayerFactory([] { return NoInternetBlocker::boundTo(NetworkService::instance()); });
    if (auto *mainWindow = qobject_cast<QMainWindow *>(host)) {
        mainWindow->setCentralWidget(app);
    } else {
        if (!host->layout())
            new QVBoxLayout(host);
        host->layout()->addWidget(app);
    }
    (void)startUp(app);
    return 0;
}
