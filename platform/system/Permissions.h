#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

// Run-time permissions the application may ask for before it uses a device or a folder.
class Permissions : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    enum class Permission { Camera, Photos, Storage, Notifications, Nfc };
    Q_ENUM(Permission)
    enum class Status { Granted, Denied, PermanentlyDenied };
    Q_ENUM(Status)

    virtual Status status(Permission permission) const = 0;
    virtual QCoro::Task<Status> request(Permission permission) = 0;
};

// The desktop grants every permission: access is governed by the user's account.
class DesktopPermissions : public Permissions
{
    Q_OBJECT
public:
    using Permissions::Permissions;
    Status status(Permission) const override { return Status::Granted; }
    QCoro::Task<Status> request(Permission) override { co_return Status::Granted; }
};

// Test double: every permission is granted unless the test says otherwise.
class FixedPermissions : public Permissions
{
    Q_OBJECT
public:
    using Permissions::Permissions;
    void set(Permission permission, Status status) { m_status.insert(permission, status); }
    Status status(Permission permission) const override
    {
        return m_status.value(permission, Status::Granted);
    }
    QCoro::Task<Status> request(Permission permission) override { co_return status(permission); }

private:
    QHash<Permission, Status> m_status;
};
