#pragma once

#include "system/AppError.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Where the host registers the platform implementations (deep links, connectivity, file
// selection, secure storage, permissions, printing, sharing, URL launching, ...) and where
// the application finds them. Interfaces are QObjects; an implementation is registered
// under its interface's class name, so the application asks by interface type. Tests
// register doubles the same way.
//
// The registry does not own the implementations unless they are parented to it.
class PluginRegistry : public QObject
{
    Q_OBJECT
public:
    static PluginRegistry &instance();

    template<class Interface> void add(Interface *implementation)
    {
        addNamed(nameOf<Interface>(), implementation);
    }

    // The registered implementation, or nullptr when none is (or it was destroyed).
    template<class Interface> Interface *find() const
    {
        return qobject_cast<Interface *>(findNamed(nameOf<Interface>()));
    }

    // The registered implementation; throws AppError when this platform has none, so a
    // caller takes its error path as it would for any failing platform call.
    template<class Interface> Interface *require() const
    {
        if (Interface *implementation = find<Interface>())
            return implementation;
        throw AppError(
            QStringLiteral("This service is not available on this system (%1).").arg(nameOf<Interface>()));
    }

    template<class Interface> static QString nameOf()
    {
        return QString::fromLatin1(Interface::staticMetaObject.className());
    }

    void addNamed(const QString &name, QObject *implementation);
    QObject *findNamed(const QString &name) const;
    void remove(const QString &name);
    QStringList registrationOrder() const { return m_order; }
    void clear();

Q_SIGNALS:
    void registered(const QString &name);

private:
    PluginRegistry() = default;
    QHash<QString, QPointer<QObject>> m_plugins;
    QStringList m_order;
};
