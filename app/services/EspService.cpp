/*
 * Reads and removes one preferences entry, looking the store up on each call unless one was given.
 */
#include "services/EspService.h"

#include "engine/PluginRegistry.h"
#include "storage/Preferences.h"

EspService::EspService(Preferences *preferences) : m_preferences(preferences)
{ }

Preferences *EspService::preferences() const
{
    if (m_preferences)
        return m_preferences;
    return PluginRegistry::instance().find<Preferences>();
}

QString EspService::address() const
{
    Preferences *prefs = preferences();
    return prefs ? prefs->string(kAddressKey) : QString();
}

QCoro::Task<> EspService::clearAddress()
{
    // Unlike address(), which treats a missing store as no address, this uses require() so that
    // its absence reaches the caller as a failure.
    Preferences *prefs
        = m_preferences ? m_preferences.data() : PluginRegistry::instance().require<Preferences>();
    prefs->remove(kAddressKey);
    co_return;
}
