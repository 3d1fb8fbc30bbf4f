#include "AppInfo.h"

#include <QLocale>
#include <QTimeZone>

namespace AppInfo {

QString version()
{
    return QStringLiteral(KARVELLO_APP_VERSION);
}

QString buildNumber()
{
    return QStringLiteral(KARVELLO_APP_BUILD);
}

QString timeZoneId()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    // An id that is not a known IANA name (an abbreviation, an empty TZ) would be refused
    // by the backend's time-zone functions; UTC is the one safe answer then.
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
        return QStringLiteral("UTC");
    return QString::fromUtf8(id);
}

QString region()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(territory);
}

} // namespace AppInfo
