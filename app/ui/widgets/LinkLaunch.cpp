#include "ui/widgets/LinkLaunch.h"

#include "engine/PluginRegistry.h"
#include "system/UrlLauncher.h"
#include "ui/overlay/OverlayManager.h"

#include <QDebug>
#include <QWidget>

namespace link_launch {

bool open(QWidget *context, const QUrl &link, const QString &failure, const QString &objectName)
{
    UrlLauncher *launcher = PluginRegistry::instance().find<UrlLauncher>();
    if (launcher && link.isValid() && !link.isEmpty() && launcher->launch(link))
        return true;
    // Scheme and host only: a number, a message or a code in the link stays out of the log.
    qWarning().noquote() << QStringLiteral("❌ Link not opened: ") + link.scheme() + QStringLiteral("://")
            + link.host();
    if (context) {
        ui::SnackBar bar;
        bar.text = failure;
        bar.kind = ui::SnackKind::Error;
        bar.durationMs = 4000;
        bar.objectName = objectName;
        ui::OverlayManager::of(context)->showSnackBar(bar);
    }
    return false;
}

} // namespace link_launch
