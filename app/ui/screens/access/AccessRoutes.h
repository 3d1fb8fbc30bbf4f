#pragma once

#include "ui/nav/Navigator.h"

#include <QString>
#include <QStringList>

// The access screens by route name, wherever a navigator opens them: the root table and
// the owner's tabs.
//   "/access"        card holders of the active gym (no search text)
//   "/accessCard"    the same, searching for one member: the member row (its "id"), or a
//                    map with "memberId", or the member id as text
//   "/devices"       the active gym's gateways
//   "/attendanceLog" one member's attendance log; arguments as for "/accessCard"
namespace accessroutes {

QStringList names();
// The page for one of names(); null for any other name.
QWidget *page(const ui::RouteSettings &settings, const QString &activeGymId);
// The member id a route was given: "memberId", else "id" of a map, else the value as text.
QString memberIdOf(const QVariant &arguments);

} // namespace accessroutes
