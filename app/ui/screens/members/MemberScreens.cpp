#include "ui/screens/members/MemberScreens.h"

#include "ui/screens/members/MemberFormScreen.h"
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
QWidget *batches()
{
    return new BatchesScreen;
}
} // namespace memberscreens
