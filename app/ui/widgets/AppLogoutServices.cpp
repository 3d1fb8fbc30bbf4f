/*
 * Fills in two of the logout's callbacks: one empties the avatar image caches, the other opens the
 * sign-in page. The navigator is looked up when that callback runs, and false comes back when
 * there is none.
 */
#include "ui/widgets/AppLogoutServices.h"

#include "ui/controls/Avatar.h"
#include "ui/nav/Navigator.h"
#include "ui/routes/route_names.h"

#include <QPointer>
#include <QTimer>

AppStore::LogoutServices appLogoutServices(ui::NavigatorKey *key)
{
    AppStore::LogoutServices services;
    services.clearImageCaches = [] { ui::Avatar::clearImageCaches(); };
    services.openSignIn = [guard = QPointer<ui::NavigatorKey>(key)](bool afterNextFrame) {
        ui::Navigator *navigator = guard ? guard->currentNavigator() : nullptr;
        if (!navigator)
            return false;
        const QPointer<ui::Navigator> target(navigator);
        const auto open = [target] {
            if (target)
                (void)target->pushNamedAndRemoveUntil(routes::phoneAuth);
        };
        if (afterNextFrame) {
            // Queued behind the repaint the cleared stores asked for.
            navigator->update();
            // With the navigator as context object, the queued call is dropped if the navigator
            // dies first.
            QTimer::singleShot(0, navigator, open);
        } else {
            open();
        }
        return true;
    };
    return services;
}
