#pragma once

#include "data/store.h"

namespace ui {
class NavigatorKey;
}

// The logout's reach into the window: the image caches of the avatars and the root
// navigator, which opens the sign-in page with nothing behind it. The storage services are
// left empty here (the logout finds the process's in the plug-in registry).
AppStore::LogoutServices appLogoutServices(ui::NavigatorKey *key);
