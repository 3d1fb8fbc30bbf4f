/*
 * Admits links from a fixed list of schemes, with an extra check of host, path or number for all
 * but whatsapp, and refuses the rest.
 */
#include "UrlLauncher.h"

#include <QRegularExpression>

bool UrlLauncher::isLaunchableScheme(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"tel" || scheme == u"sms") {
        // Call and message links carry only digits and a leading "+".
        static const QRegularExpression number(QStringLiteral("^\\+?[0-9]{3,20}$"));
        // The path is the number itself: tel:+12345 passes, tel:12 is too short.
        return number.match(url.path()).hasMatch() && !url.hasQuery() && !url.hasFragment();
    }
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return scheme == u"whatsapp";
}
