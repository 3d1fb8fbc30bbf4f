/*
 * Gives the account pages the store's own backend client and a preferences object, both looked up
 * afresh on each call.
 */
#include "ui/screens/account/AccountServices.h"

#include "data/store.h"

#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"

#include <QCoreApplication>
#include <QPointer>

namespace accountservices {

Supabase::SupabaseClient *backend()
{
    return AppStore::instance().client;
}

Preferences *preferences()
{
    if (Preferences *registered = PluginRegistry::instance().find<Preferences>())
        return registered;
    // A QPointer turns null when its object is destroyed, so a later call creates a new one.
    static QPointer<Preferences> fallback;
    if (!fallback)
        fallback = createPreferences(QCoreApplication::instance());
    return fallback;
}

} // namespace accountservices
