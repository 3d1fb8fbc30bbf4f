/*
 * Binds the platform interfaces to their desktop classes in the shared plug-in registry. The
 * program's main calls it after the single-instance channel has started and before the engine
 * loads, with the application as owner, so the services outlive the engine and the window.
 */
#include "PlatformServices.h"

#include "engine/PluginRegistry.h"
#include "storage/SecureStore.h"
#include "system/Connectivity.h"
#include "system/DeepLinks.h"
#include "system/NfcReader.h"
#include "system/Permissions.h"
#include "ui/system/DesktopFileSelector.h"
#include "ui/system/DesktopPdfPrinter.h"
#include "ui/system/DesktopUrlLauncher.h"

void registerPlatformServices(
    QObject *owner, SingleInstance *channel, const QString &initialLink, const QString &executable)
{
    PluginRegistry &registry = PluginRegistry::instance();
    // A link can come from this process's own command line (initialLink) or from a second start,
    // through channel.
    registry.add<DeepLinks>(new DesktopDeepLinks(channel, initialLink, executable, owner));
    registry.add<Connectivity>(new SystemConnectivity(owner));
    registry.add<FileSelector>(new DesktopFileSelector(owner));
    // The concrete store is left to a factory; the other services name their class here.
    registry.add<SecureStore>(createSecureStore(owner));
    registry.add<Permissions>(new DesktopPermissions(owner));
    registry.add<PdfPrinter>(new DesktopPdfPrinter(owner));
    registry.add<Sharer>(new DesktopSharer(DesktopSharer::Mode::OpenFolder, owner));
    registry.add<UrlLauncher>(new DesktopUrlLauncher(owner));
    registry.add<NfcReader>(new PcscNfcReader(owner));
}
