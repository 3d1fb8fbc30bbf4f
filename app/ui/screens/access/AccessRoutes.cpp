/*
 * Maps the access route names to freshly built screens, for any navigator that wants to offer
 * them. A caller registers what names() returns and later hands the route's settings to page,
 * which compares the name and extracts the member id where the screen needs one.
 */
#include "ui/screens/access/AccessRoutes.h"

#include "ui/screens/access/AttendanceScreen.h"
#include "ui/screens/access/DeviceManagementScreen.h"
#include "ui/screens/access/MachineMembersScreen.h"
#include "utils/RowValues.h"

#include <QVariantMap>

namespace accessroutes {

// Keep this list in step with page: a name added here without a branch there would be registered
// and then yield null.
QStringList names()
{
    return { QStringLiteral("/access"), QStringLiteral("/accessCard"), QStringLiteral("/devices"),
        QStringLiteral("/attendanceLog") };
}

QString memberIdOf(const QVariant &arguments)
{
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        // The presence of the key decides, not its value. A map with just "id" 7 gives the text of
        // 7, while a map with both keys uses "memberId" even when that is null.
        if (map.contains(QStringLiteral("memberId")))
            return Rows::text(map.value(QStringLiteral("memberId")));
        return Rows::text(map.value(QStringLiteral("id")));
    }
    return Rows::text(arguments);
}

QWidget *page(const ui::RouteSettings &settings, const QString &activeGymId)
{
    // The nullopt means that no member was asked for. "/accessCard" below opens the same screen
    // but always passes an optional that holds a value.
    if (settings.name == QLatin1String("/access"))
        return new MachineMembersScreen(activeGymId, std::nullopt, settings.host);
    if (settings.name == QLatin1String("/accessCard"))
        return new MachineMembersScreen(activeGymId, memberIdOf(settings.arguments), settings.host);
    if (settings.name == QLatin1String("/devices"))
        return new DeviceManagementScreen(activeGymId, settings.host);
    // Takes no gym id: the attendance screen asks the store for the active gym itself whenever it
    // loads.
    if (settings.name == QLatin1String("/attendanceLog"))
        return new AttendanceScreen(memberIdOf(settings.arguments), settings.host);
    return nullptr;
}

} // namespace accessroutes
