#include "UrlLauncher.h"

bool UrlLauncher::isLaunchableScheme(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"tel" || scheme == u"mailto" || scheme == u"sms")
        return !url.path().isEmpty();
    return scheme == u"whatsapp";
}
