#pragma once

#include "storage/StorageError.h"

#include <QObject>
#include <QStringList>

// The application's own folders, and their emptying at logout.
//
// Every folder here belongs to the application alone: where the system's folder is the
// user's own or shared with other programs (the Documents folder, the temporary folder),
// the application works in a folder of its own inside it, named after the application.
// Emptying therefore never reaches a file of the user. A folder that is one of the
// system's shared folders itself (home, Documents, the temporary folder, ...) or lies
// above one is refused outright.
class AppDirectories : public QObject
{
    Q_OBJECT
public:
    enum class Folder { Documents, Temporary, Support };

    struct Failure
    {
        QString path;
        QString error;
    };

    virtual QString path(Folder folder) const = 0;
    QString documentsDir() const { return path(Folder::Documents); }
    QString temporaryDir() const { return path(Folder::Temporary); }
    QString supportDir() const { return path(Folder::Support); }

    // The folder, created when missing; throws a StorageError when it cannot be.
    QString ensure(Folder folder) const;

    // Deletes the folder's direct entries: a folder with everything inside, a file; a link
    // is left where it is (and nothing it points to is touched). The folder itself stays.
    // Each entry that cannot be deleted is listed and the others are still deleted; a
    // missing folder gives nothing to do. A folder that is not the application's own is
    // refused with one failure for the folder and left untouched.
    QList<Failure> wipe(Folder folder) const;

    // Whether a folder may be emptied: not the root, the home folder, one of the system's
    // shared folders, or a folder above any of them.
    static bool isOwnFolder(const QString &path);

protected:
    using QObject::QObject;
};

// The folders of this user's session:
//   documents  <Documents>/<application>
//   temporary  <temp>/<application>-<user id>, created for the user alone (0700)
//   support    the application's data folder (<data>/<organisation>/<application>)
class StandardAppDirectories : public AppDirectories
{
    Q_OBJECT
public:
    explicit StandardAppDirectories(QObject *parent = nullptr);
    QString path(Folder folder) const override;

private:
    QString temporaryFolder() const;
};

// Test double: the three folders under one root ("documents", "temporary", "support").
class FixedAppDirectories : public AppDirectories
{
    Q_OBJECT
public:
    explicit FixedAppDirectories(const QString &root, QObject *parent = nullptr);
    QString path(Folder folder) const override;

private:
    QString m_root;
};

AppDirectories *createAppDirectories(QObject *parent = nullptr);
