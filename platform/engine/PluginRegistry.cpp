/*
 * Maps names to weakly held plug-ins, with a parallel list keeping registration order.
 */
#include "PluginRegistry.h"

PluginRegistry &PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::addNamed(const QString &name, QObject *implementation)
{
    // Re-registering a name moves it to the end, without a duplicate entry.
    m_order.removeAll(name);
    m_order.append(name);
    m_plugins.insert(name, implementation);
    // Emitted last, so a directly connected slot already finds the plug-in.
    Q_EMIT registered(name);
}

QObject *PluginRegistry::findNamed(const QString &name) const
{
    return m_plugins.value(name).data();
}

void PluginRegistry::remove(const QString &name)
{
    m_order.removeAll(name);
    m_plugins.remove(name);
}

void PluginRegistry::clear()
{
    m_order.clear();
    m_plugins.clear();
}
