/*
 * Calls the host's registration once and compares the interface names the registry recorded with a
 * fixed list, so a service added, dropped or moved fails the comparison.
 */
#include "PlatformServices.h"
#include "engine/PluginRegistry.h"
#include "system/DeepLinks.h"
#include "system/SingleInstance.h"

#include <QApplication>
#include <QTest>

// The host registers the desktop services in the order the application expects them.
class TstHostServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registersInTheHostsOrder()
    {
        QObject owner;
        SingleInstance channel(QStringLiteral("unused"));
        const QString link = QStringLiteral("com.karvello.gym://login-callback");
        registerPlatformServices(&owner, &channel, link, QStringLiteral("/opt/ravolin"));
        PluginRegistry &registry = PluginRegistry::instance();
        QCOMPARE(registry.registrationOrder(),
            (QStringList { QStringLiteral("DeepLinks"), QStringLiteral("Connectivity"),
                QStringLiteral("FileSelector"), QStringLiteral("SecureStore"), QStringLiteral("Permissions"),
                QStringLiteral("PdfPrinter"), QStringLiteral("Sharer"), QStringLiteral("UrlLauncher"),
                QStringLiteral("NfcReader") }));
        // The link given at registration must come back unchanged through the DeepLinks interface.
        QCOMPARE(registry.require<DeepLinks>()->initialLink(), link);
        // The registry is a shared instance that outlives this function, so it is emptied before
        // owner and channel are destroyed.
        registry.clear();
    }
};

QTEST_MAIN(TstHostServices)
#include "tst_hostservices.moc"
