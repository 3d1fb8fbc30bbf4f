/*
 * Makes the member and catalogue pages behind plain functions that return QWidget, so a caller
 * needs none of the screens' own headers. Each call builds a new screen owned by the given parent;
 * with a null parent the caller has to take ownership.
 */
#include "ui/screens/members/MemberScreens.h"

#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "ui/screens/settings/PlansScreen.h"

namespace memberscreens {
QWidget *memberForm(QWidget *parent)
{
    return new MemberFormScreen(parent);
}
QWidget *plans(QWidget *parent)
{
    return new PlansScreen(parent);
}
QWidget *members(QWidget *parent)
{
    return new MembersScreen(parent);
}
QWidget *membersFiltered(QWidget *parent)
{
    return new MembersFilteredScreen(parent);
}
QWidget *memberProfile(QWidget *parent)
{
    return new MemberProfileScreen(parent);
}
QWidget *batches(QWidget *parent)
{
    return new BatchesScreen(parent);
}
} // namespace memberscreens
