#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

// Where the host registers the platform implementations (deep links, connectivity, file
// selection, secure storage, permissions, printing, sharing, URL launching, ...) and where
// the application finds them. Interfaces are QObjects; an implementation is registered
// under its interface's class name, so the application asks by interface type.
//
// The registry does not own the implementations unless they are parented to it.
class PluginRegistry : public QObject
{
    Q_OBJECT
public:
    static PluginRegistry &instance();

    template<class Interface>
    void add(Interface *implementation)
    {
        addNamed(QString::fromLatin1(Interface::staticMetaObject.className()), implementation);
    }

    template<class Interface>
    Interface *find() const
    {
        return qobject_cast<Interface *>(findNamed(QString::fromLatin1(Interface::staticMetaObject.className())));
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
