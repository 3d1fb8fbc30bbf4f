#include "ui/screens/members/MemberScreens.h"

#include "ui/screens/members/MemberFormScreen.h"
#include "ui/screens/members/MemberProfileScreen.h"
#include "ui/screens/members/MembersFilteredScreen.h"
#include "ui/screens/members/MembersScreen.h"
#include "ui/screens/settings/BatchesScreen.h"
#include "ui/screens/settings/PlansScreen.h"

namespace memberscreens {
QWidget *memberForm()
{
    return new MemberFormScreen;
}
QWidget *plans()
{
    return new PlansScreen;
}
QWidget *members()
{
    return new MembersScreen;
}
QWidget *membersFiltered()
{
    return new MembersFilteredScreen;
}
QWidget *memberProfile()
{
    return new MemberProfileScreen;
}
QWidget *batches()
{
    return new BatchesScreen;
}
} // namespace memberscreens
